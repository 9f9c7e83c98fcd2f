#include "content/ContentUiArt.h"

#include "Base/Rtl/Mem.h"
#include "Engine/Gr/Img/ImgAtex.h"
#include "Engine/Gr/Img/ImgBlt.h"
#include "Engine/Gr/Img/ImgMem.h"
#include "content/ContentTexture.h"

namespace {

const ContentUiArtRow s_rows[CONTENT_UI_ART_KINDS] = {
    {64, 32, {0, 16, 48, 64}, {0, 8, 24, 32}},
    {64, 32, {0, 16, 32, 48}, {0, 16, 32, 32}},
    {32, 32, {0, 32, 32, 32}, {0, 32, 32, 32}},
};

// The region a coordinate lies in along one axis (edges e[0..3]; the atlas's
// fourth column runs to the width).
uint32_t Region(const uint32_t e[4], uint32_t extent, uint32_t v, uint32_t* low, uint32_t* high) {
    uint32_t r = 0;
    while (r < 3 && v >= e[r + 1] && e[r + 1] < extent)
        ++r;
    *low  = e[r];
    *high = r < 3 && e[r + 1] > e[r] ? e[r + 1] : extent;
    return r;
}

}  // namespace

const ContentUiArtRow& ContentUiArtGet(ContentUiArtKind kind) {
    return s_rows[kind < CONTENT_UI_ART_KINDS ? uint32_t(kind) : 0u];
}

uint32_t ContentUiArtColour(ContentUiArtKind kind, uint32_t column, uint32_t row) {
    if (kind == CONTENT_UI_ART_SLICED)
        return 0xFF000000 | (30 + 100 * column) << 16 | (20 + 110 * row) << 8 | (200 - 50 * column);
    return 0xFF000000 | (40 + 60 * column) << 16 | (50 + 120 * row) << 8 | 0x30;
}

uint32_t ContentUiArtTexel(ContentUiArtKind kind, uint32_t x, uint32_t y) {
    const ContentUiArtRow& row = ContentUiArtGet(kind);
    // The clear texels keep the border's colour, so that no DXT block holds
    // more than two colours.
    if (kind == CONTENT_UI_ART_GAMEPAD_CURSOR && x + y >= row.width)
        return CONTENT_UI_ART_BORDER & 0x00FFFFFF;
    if (kind == CONTENT_UI_ART_GAMEPAD_CURSOR && x + y + 1 == row.width)
        return CONTENT_UI_ART_BORDER;
    uint32_t               x0, x1, y0, y1;
    const uint32_t         c = Region(row.columns, row.width, x, &x0, &x1);
    const uint32_t         r = Region(row.rows, row.height, y, &y0, &y1);
    if (x == x0 || x + 1 == x1 || y == y0 || y + 1 == y1)
        return CONTENT_UI_ART_BORDER;
    return ContentUiArtColour(kind, c, r);
}

void ContentWriteUiArt(ContentRng&, uint32_t arg, ContentBytes* out) {
    const auto             kind = ContentUiArtKind(arg < CONTENT_UI_ART_KINDS ? arg : 0);
    const ContentUiArtRow& row  = ContentUiArtGet(kind);
    ContentWriteAtexTexels(row.width, row.height, [kind](uint32_t x, uint32_t y) { return ContentUiArtTexel(kind, x, y); },
                           out);
}
