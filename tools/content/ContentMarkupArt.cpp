/*
 * Paints the bullet and the dialog icons by formula, texel by texel, and hands them to the texture
 * writer. The arg chooses the painter and the image size together; texels outside a shape are 0,
 * fully transparent.
 */
#include "content/ContentMarkupArt.h"

#include "content/ContentTexture.h"

namespace {

// A gold dot with a darker rim.
uint32_t Bullet(uint32_t x, uint32_t y) {
    // Doubled coordinates put the centre between texels 7 and 8: the dot's limit of 144 is a
    // radius of 12 half texels, so 6 texels, and the rim starts at 4.5.
    const int dx = 2 * int(x) - 15, dy = 2 * int(y) - 15, r2 = dx * dx + dy * dy;
    if (r2 > 144)
        return 0;
    return r2 > 81 ? 0xFFA07820u : 0xFFF0D060u;
}

// Four icons on a round plate each: 0 a warning bar and dot, 1 a question
// hook, 2 an information stem, 3 a cross; every one in its own colour.
uint32_t Icon(uint32_t x, uint32_t y) {
    const uint32_t i  = x / 64;
    const int      dx = int(x % 64) - 32, dy = int(y) - 32, r2 = dx * dx + dy * dy;
    static const uint32_t plates[4] = {0xFFD05020u, 0xFF3070D0u, 0xFF30A060u, 0xFFB02030u};
    if (r2 > 28 * 28)
        return 0;
    if (r2 > 26 * 26)
        return 0xFFF0F0F0u;
    bool mark = false;
    switch (i) {
        case 0: mark = (dx > -4 && dx < 4 && dy > -18 && dy < 6) || (dx * dx + (dy - 13) * (dy - 13) < 20); break;
        case 1: {
            const int hy = dy + 6, rr = dx * dx + hy * hy;
            // A ring between radii 7 and 12 with its lower left quarter cut away, then the short
            // stem and the dot.
            mark = (rr < 144 && rr > 49 && !(dy > -6 && dx < 0)) || (dx > -4 && dx < 4 && dy > 4 && dy < 10) ||
                   (dx * dx + (dy - 16) * (dy - 16) < 16);
            break;
        }
        case 2: mark = (dx > -4 && dx < 4 && dy > -4 && dy < 18) || (dx * dx + (dy + 12) * (dy + 12) < 20); break;
        // Two diagonal bars, cut off at radius 18.
        default: mark = (dx - dy < 5 && dy - dx < 5 && r2 < 324) || (dx + dy < 5 && -dx - dy < 5 && r2 < 324); break;
    }
    return mark ? 0xFFFFFFFFu : plates[i & 3];
}

}  // namespace

uint32_t ContentMarkupArtTexel(uint32_t kind, uint32_t x, uint32_t y) {
    return kind == CONTENT_MARKUP_ART_BULLET ? Bullet(x, y) : Icon(x, y);
}

void ContentWriteMarkupArt(ContentRng&, uint32_t arg, ContentBytes* out) {
    // An arg other than the icons' falls back to the bullet.
    const uint32_t kind = arg == CONTENT_MARKUP_ART_DIALOG_ICONS ? arg : CONTENT_MARKUP_ART_BULLET;
    const uint32_t w = kind ? 256 : 16, h = kind ? 64 : 16;
    ContentWriteAtexTexels(w, h, [kind](uint32_t x, uint32_t y) { return ContentMarkupArtTexel(kind, x, y); }, out);
}
