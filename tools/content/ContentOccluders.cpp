/*
 * Lays four random walls below the ground and serialises lists of such planes.
 * ContentOccludersMake replaces the caller's list from a fixed seed, so the same rectangle and
 * ground give the same walls. ContentOccludersWrite takes a list from any source, and neither
 * keeps state between calls.
 */
#include "content/ContentOccluders.h"

#include <algorithm>
#include <cmath>

void ContentOccludersMake(float x0, float y0, float x1, float y1, std::vector<ContentOccluderPlane>* planes,
                          const ContentGroundAt& groundAt) {
    planes->clear();
    ContentRng rng(0x0CC1);
    for (uint32_t i = 0; i < 4; ++i) {
        // A wall 600 to 1400 long and 300 to 900 high.
        const float cx = x0 + 500 + float(rng.Below(uint32_t(x1 - x0 - 1000)));
        // Both sides of the rectangle must exceed 1000, or the span handed to Below is not
        // positive.
        const float cy = y0 + 500 + float(rng.Below(uint32_t(y1 - y0 - 1000)));
        const float angle  = float(rng.Below(360)) * 3.14159265f / 180;
        const float half   = 300 + float(rng.Below(400));
        const float height = 300 + float(rng.Below(600));
        const float dx = std::cos(angle) * half, dy = std::sin(angle) * half;
        // The lowest ground along the wall, sampled every 16 units, ends included.
        float          lowest = -1e30f;
        // A half length of 300 gives ceil(600 / 16) = 38 steps, so 39 samples about 15.8 apart.
        const uint32_t steps  = uint32_t(std::ceil(2 * half / 16));
        for (uint32_t k = 0; k <= steps; ++k) {
            const float f = float(k) / float(steps) * 2 - 1;
            // Heights grow downward, so the largest value is the lowest ground.
            lowest        = std::max(lowest, groundAt ? groundAt(cx + f * dx, cy + f * dy) : 0.0f);
        }
        const float top = lowest + CONTENT_OCCLUDER_BURIED, bottom = top + height;
        ContentOccluderPlane p;
        p.value   = rng.Next();
        // The corners run along the bottom edge and back along the top, so consecutive ones share
        // an edge.
        p.corners = {{cx - dx, cy - dy, bottom}, {cx + dx, cy + dy, bottom}, {cx + dx, cy + dy, top},
                     {cx - dx, cy - dy, top}};
        planes->push_back(p);
    }
}

void ContentOccludersWrite(const std::vector<ContentOccluderPlane>& planes, ContentBytes* out) {
    ContentPutTag(out, "BCUF");
    ContentPut32(out, 1);
    ContentPut8(out, 0);
    ContentPut16(out, uint16_t(planes.size()));
    for (const ContentOccluderPlane& p : planes) {
        ContentPut8(out, uint8_t(p.corners.size()));
        ContentPut32(out, p.value);
        for (const auto& c : p.corners)
            for (float v : c)
                ContentPutF32(out, v);
    }
    ContentPut8(out, 255);
}
