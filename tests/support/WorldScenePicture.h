// The world scene's stored reference picture (tests/data/Engine/Scene/
// WorldScene.rgb.gz, looked at once by a person; KV_WRITE_REFERENCE=1 writes
// it again) and the comparison a frame of the set's map is held to.
#pragma once
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include "support/WorldScene.h"
#include "support/SourceTree.h"

inline std::string WorldReferencePath() {
    return (SourceTreePath("tests/support") / "../data/Engine/Scene/WorldScene.rgb.gz").string();
}

// The same scene with the mission camera's eye turned towards the sun, which
// stands west of the lake and so outside the mission camera's view.
inline std::string WorldSunwardReferencePath() {
    return (SourceTreePath("tests/support") / "../data/Engine/Scene/WorldSceneSunward.rgb.gz").string();
}

// The comparison: the mean over the channels, and the stray pixels (a
// channel more than 24 steps off). llvmpipe draws the same input to the same
// bytes, and every scene starts from the same model clock and wave phases:
// two scenes of one process draw the same frame (measured: no stray pixel).
// The limits leave room for a handful of pixels on an edge; every fault
// of the picture test moves more than 50 pixels.
struct WorldDifference {
    double   mean  = 0;
    uint32_t stray = 0;
    // The box of the stray pixels.
    uint32_t x0 = ~0u, y0 = ~0u, x1 = 0, y1 = 0;
    bool     Within() const { return mean <= 0.05 && stray <= 10; }
};

inline std::ostream& operator<<(std::ostream& out, const WorldDifference& d) {
    return out << "mean " << d.mean << ", " << d.stray << " stray pixels in " << d.x0 << "," << d.y0 << " - " << d.x1
               << "," << d.y1;
}

// RGB frames of the default setup's size; box (x0, y0, x1, y1) limits the
// comparison to it.
inline WorldDifference WorldCompare(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b,
                                    const uint32_t box[4] = nullptr) {
    const uint32_t  w = WorldSceneSetup{}.width, h = WorldSceneSetup{}.height;
    WorldDifference d;
    uint64_t        sum = 0;
    for (uint32_t y = 0; y < h; ++y)
        for (uint32_t x = 0; x < w; ++x) {
            if (box && (x < box[0] || y < box[1] || x > box[2] || y > box[3]))
                continue;
            int worst = 0;
            for (int c = 0; c < 3; ++c) {
                const size_t i   = (size_t(y) * w + x) * 3 + size_t(c);
                const int    off = std::abs(int(a[i]) - int(b[i]));
                sum += uint64_t(off);
                worst = std::max(worst, off);
            }
            if (worst > 24) {
                ++d.stray;
                d.x0 = std::min(d.x0, x), d.y0 = std::min(d.y0, y);
                d.x1 = std::max(d.x1, x), d.y1 = std::max(d.y1, y);
            }
        }
    const uint32_t n = box ? (box[2] - box[0] + 1) * (box[3] - box[1] + 1) : w * h;
    d.mean           = double(sum) / double(n * 3);
    return d;
}

// The pixels of a frame of the scene's size within `tolerance` of a colour
// (0xRRGGBB) on every channel, within `reach` pixels of (atX, atY): their
// number and their centre.
struct WorldColourFound {
    uint32_t n = 0;
    double   x = 0, y = 0;
};
inline WorldColourFound WorldFindColour(const std::vector<uint8_t>& frame, uint32_t colour, double atX, double atY,
                                        double reach, int tolerance) {
    const int      want[3] = {int(colour >> 16 & 0xFF), int(colour >> 8 & 0xFF), int(colour & 0xFF)};
    const uint32_t w = WorldSceneSetup{}.width, h = WorldSceneSetup{}.height;
    WorldColourFound f;
    for (uint32_t y = 0; y < h; ++y)
        for (uint32_t x = 0; x < w; ++x) {
            if (std::hypot(x + 0.5 - atX, y + 0.5 - atY) > reach)
                continue;
            const size_t i    = (size_t(y) * w + x) * 3;
            bool         near = true;
            for (int k = 0; k < 3; ++k)
                near = near && std::abs(int(frame[i + k]) - want[k]) <= tolerance;
            if (!near)
                continue;
            f.x += x + 0.5, f.y += y + 0.5, ++f.n;
        }
    if (f.n)
        f.x /= f.n, f.y /= f.n;
    return f;
}
