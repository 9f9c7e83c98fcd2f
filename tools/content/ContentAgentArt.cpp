#include "content/ContentAgentArt.h"

#include <algorithm>
#include <cmath>

#include "content/ContentTexture.h"

namespace {

// The sole on the upper half, its inner toe corner cut; the heel apart below
// (outside the 16 x 16 cell: no print).
bool PrintShape(int x, int y) {
    if (x < 0 || y < 0 || x >= 16 || y >= 16)
        return false;
    const bool sole = x >= 3 && x <= 12 && y >= 1 && y <= 8 && !(x < 6 && y < 3);
    const bool heel = x >= 5 && x <= 10 && y >= 10 && y <= 14;
    return sole || heel;
}

uint32_t BumpTexel(uint32_t x, uint32_t y) {
    const int   cx = int(x % 16), cy = int(y % 16);
    const float k  = y < 16 ? 0.5f : 1.0f;
    // The ground inside the print lies lower: its rim slopes towards it.
    const float gx = float(PrintShape(cx + 1, cy)) - float(PrintShape(cx - 1, cy));
    const float gy = float(PrintShape(cx, cy + 1)) - float(PrintShape(cx, cy - 1));
    const float nx = k * gx, ny = k * gy, len = std::sqrt(nx * nx + ny * ny + 1.0f);
    const auto  byte = [](float n) { return uint32_t(std::lround(127.5f + 127.5f * n)); };
    bool        near = false;
    for (int dy = -1; dy <= 1; ++dy)
        for (int dx = -1; dx <= 1; ++dx)
            near = near || PrintShape(cx + dx, cy + dy);
    const uint32_t a = near ? 0xFF : 0;
    return a << 24 | byte(nx / len) << 16 | byte(ny / len) << 8 | byte(1.0f / len);
}

}  // namespace

uint32_t ContentAgentArtTexel(uint32_t kind, uint32_t x, uint32_t y) {
    if (kind == CONTENT_AGENT_ART_PRINT)
        return PrintShape(int(x), int(y)) ? CONTENT_AGENT_ART_PRINT_SOLE : 0xFFFFFFFFu;
    if (kind == CONTENT_AGENT_ART_BUMP)
        return BumpTexel(x, y);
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
    const uint32_t width  = kind == CONTENT_AGENT_ART_BUMP ? CONTENT_AGENT_ART_BUMP_WIDTH : side;
    const uint32_t height = kind == CONTENT_AGENT_ART_BUMP ? CONTENT_AGENT_ART_BUMP_HEIGHT : side;
    ContentWriteAtexTexels(width, height, [kind](uint32_t x, uint32_t y) { return ContentAgentArtTexel(kind, x, y); },
                           out);
}
