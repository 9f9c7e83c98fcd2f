// A hollow in the set's map for the water frame's tests: a floor above the
// water's level ringed by a rim that rises far over an eye standing on the
// floor, so that the rim hides the lake from there; beyond the rim the hills
// are taken over again. Heights grow downward and stay on multiples of 16,
// as the terrain's blocks need.
#pragma once
#include <algorithm>
#include <cmath>
#include <cstdint>

#include "content/ContentMap.h"

struct MapHollow {
    static constexpr float x = 1600, y = 4400;         // its middle, north-west of the lake
    static constexpr float floor = -320, rim = -1400;  // the floor's and the rim's heights
    static constexpr float floorRadius = 450, rimRadius = 950, outerRadius = 1500;
};

inline void MapCarveHollow(ContentMap* m) {
    ContentTerrain& t   = m->terrain;
    const float     top = float(t.tilesY) * 96;
    auto            ease = [](float s) {
        s = std::clamp(s, 0.0f, 1.0f);
        return s * s * (3 - 2 * s);
    };
    for (uint32_t y = 0; y < t.tilesY; ++y)
        for (uint32_t x = 0; x < t.tilesX; ++x) {
            const float r = std::hypot(t.x0 + float(x) * 96 - MapHollow::x, top - float(y) * 96 - MapHollow::y);
            if (r >= MapHollow::outerRadius)
                continue;
            int32_t& h = t.heights[size_t(y) * t.tilesX + x];
            const float inside =
                MapHollow::floor + (MapHollow::rim - MapHollow::floor) *
                                       ease((r - MapHollow::floorRadius) / (MapHollow::rimRadius - MapHollow::floorRadius));
            const float w = ease((r - MapHollow::rimRadius) / (MapHollow::outerRadius - MapHollow::rimRadius));
            h             = 16 * int32_t(std::lround((inside * (1 - w) + float(h) * w) / 16));
        }
}
