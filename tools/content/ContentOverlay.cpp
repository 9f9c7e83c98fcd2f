/*
 * Computes ring and disc textures texel by texel from the distance and angle to the centre.
 * ContentWriteOverlayRing picks a kind and passes ContentOverlayRingTexel to the texture writer as
 * its callback, so the shapes need no stored image.
 */
#include "content/ContentOverlay.h"

#include <cmath>

#include "content/ContentTexture.h"

namespace {

constexpr uint32_t AREA_FILL = 0x6080C0F0;
constexpr uint32_t AREA_RIM  = 0xFFA0D0FF;
constexpr float    AREA_RIM_INNER = 0.82f, AREA_RIM_OUTER = 0.95f;

}  // namespace

uint32_t ContentOverlayRingTexel(uint32_t kind, uint32_t x, uint32_t y) {
    const float half = CONTENT_OVERLAY_RING_SIDE / 2.0f;
    // Texel centres are sampled: column 0 gives (0.5 - 32) / 32 = -0.984, and no texel falls on
    // the exact centre.
    const float dx = (float(x) + 0.5f - half) / half, dy = (float(y) + 0.5f - half) / half;
    const float d  = std::sqrt(dx * dx + dy * dy);
    if (kind == CONTENT_OVERLAY_SELECT_DASHED || kind == CONTENT_OVERLAY_SELECT_PLAIN) {
        if (d < CONTENT_OVERLAY_SELECT_INNER || d > CONTENT_OVERLAY_SELECT_OUTER)
            return 0x00FFFFFF;
        if (kind == CONTENT_OVERLAY_SELECT_PLAIN)
            return CONTENT_OVERLAY_SELECT_BAND;
        // Twelve dashes of 15 degrees with gaps of 15 between them.
        const float turns = (std::atan2(dy, dx) + 3.14159265f) / (2 * 3.14159265f);
        // Even steps are dashes: angle 0 gives turns 0.5 and step 12, a dash, while 20 degrees
        // gives step 13, a gap.
        return int(turns * 24) % 2 ? 0x00FFFFFF : CONTENT_OVERLAY_SELECT_DASH;
    }
    if (kind == CONTENT_OVERLAY_RING_AREA) {
        if (d > AREA_RIM_OUTER)
            return AREA_FILL & 0x00FFFFFF;
        return d >= AREA_RIM_INNER ? AREA_RIM : AREA_FILL;
    }
    if (d < CONTENT_OVERLAY_RING_INNER || d > CONTENT_OVERLAY_RING_OUTER)
        return CONTENT_OVERLAY_RING_BAND & 0x00FFFFFF;
    return dx > 0 && dy > 0 ? CONTENT_OVERLAY_RING_MARK : CONTENT_OVERLAY_RING_BAND;
}

void ContentWriteOverlayRing(ContentRng&, uint32_t arg, ContentBytes* out) {
    // An arg past the last kind falls back to the target ring.
    const uint32_t kind = arg < CONTENT_OVERLAY_RING_KINDS ? arg : CONTENT_OVERLAY_RING_TARGET;
    ContentWriteAtexTexels(CONTENT_OVERLAY_RING_SIDE, CONTENT_OVERLAY_RING_SIDE,
                           [kind](uint32_t x, uint32_t y) { return ContentOverlayRingTexel(kind, x, y); }, out);
}
