#include "content/ContentAgentArt.h"

#include <algorithm>
#include <cmath>

#include "content/ContentTexture.h"

uint32_t ContentAgentArtTexel(uint32_t kind, uint32_t x, uint32_t y) {
    if (kind == CONTENT_AGENT_ART_PRINT) {
        // The sole on the upper half, its inner toe corner cut; the heel apart below.
        const bool sole = x >= 3 && x <= 12 && y >= 1 && y <= 8 && !(x < 6 && y < 3);
        const bool heel = x >= 5 && x <= 10 && y >= 10 && y <= 14;
        return sole || heel ? CONTENT_AGENT_ART_PRINT_SOLE : 0xFFFFFFFFu;
    }
    // Full strength over the inner half of the radius, then a smooth fall to
    // nothing at the rim, so the disc has no edge on the ground.
    const float half = CONTENT_AGENT_ART_BLOB_SIDE / 2.0f;
    const float dx = (float(x) + 0.5f - half) / half, dy = (float(y) + 0.5f - half) / half;
    const float d  = std::sqrt(dx * dx + dy * dy);
    const float t  = std::clamp((1.0f - d) / 0.5f, 0.0f, 1.0f);
    const float s  = t * t * (3 - 2 * t);
    const uint32_t g = uint32_t(std::lround(s * CONTENT_AGENT_ART_BLOB_STRENGTH));
    return g << 24 | g << 16 | g << 8 | g;
}

void ContentWriteAgentArt(ContentRng&, uint32_t arg, ContentBytes* out) {
    const uint32_t kind = arg < CONTENT_AGENT_ART_KINDS ? arg : CONTENT_AGENT_ART_BLOB;
    const uint32_t side = kind == CONTENT_AGENT_ART_PRINT ? CONTENT_AGENT_ART_PRINT_SIDE : CONTENT_AGENT_ART_BLOB_SIDE;
    ContentWriteAtexTexels(side, side, [kind](uint32_t x, uint32_t y) { return ContentAgentArtTexel(kind, x, y); },
                           out);
}
