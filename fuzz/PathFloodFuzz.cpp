// The terrain flood on arbitrary height grids, start points and portal
// points, then the ground's trapezoidation: the tracing and simplification
// never reach their assertions, and the build answers with a plane or a
// failure.
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "Engine/Map/Path/PathBuild.h"
#include "Engine/Map/Path/PathFlood.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 6 || size > 8192)
        return 0;
    const uint8_t* p   = data;
    const uint8_t* end = data + size;
    uint32_t       wv = 1 + p[0] % 40, hv = 1 + p[1] % 40;
    uint32_t       word  = uint32_t(p[2] & 1) | uint32_t(p[2] >> 6) << 24;
    float          scale = float(1 + p[3] % 64);
    uint32_t       starts = p[4] % 4, portals = p[5] % 4;
    p += 6;
    auto next = [&]() -> uint8_t { return p < end ? *p++ : 0; };
    std::vector<float> heights(size_t(wv) * hv);
    for (float& h : heights)
        h = float(int8_t(next())) * scale;
    auto point = [&]() {
        // Mostly inside the map, sometimes far off or not a number.
        uint8_t kind = next();
        float   x = float(next()) / 255.0f * 96.0f * float(wv + 2) - 96.0f;
        float   y = -(float(next()) / 255.0f * 96.0f * float(hv + 2) - 96.0f);
        if (kind == 0xFF)
            x = std::nanf("");
        else if (kind == 0xFE)
            y = 1e9f;
        return Vec2{x, y};
    };
    std::vector<Vec2> s, q;
    for (uint32_t i = 0; i < starts; ++i)
        s.push_back(point());
    for (uint32_t i = 0; i < 2 * portals; ++i)
        q.push_back(point());
    PathHeightGrid terrain = {wv, hv, heights.data()};
    std::vector<PathSegment> segments;
    PathFloodTerrain(word, terrain, 0, 0, s.data(), uint32_t(s.size()), q.data(),
                     uint32_t(q.size()), &segments);
    std::vector<PathBuildStart> builds;
    for (Vec2 v : s)
        if (std::isfinite(v.x) && std::isfinite(v.y))
            builds.push_back({v.x, v.y, 0});
    PathExtentTable extents;
    TArray<uint8_t> out;
    PathMapBuildOne(MAP_STAGE_BLOAT, 0, segments.data(), uint32_t(segments.size()), nullptr, 0,
                    builds.data(), uint32_t(builds.size()), nullptr, &extents, &out);
    return 0;
}
