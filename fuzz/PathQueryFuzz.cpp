// Routes and straight walks with arbitrary points, directions, limits and
// closed planes on a slab map with prop layers and on a built map: no
// assertion, no count above the room given, and every point written lies on
// some plane (within the locating distance) or inside the 1024-unit margin
// around the map.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "../tests/support/PathBuilt.h"
#include "Engine/Map/Path/PathApi.h"
#include "Engine/Map/Path/PathLocate.h"
#include "content/ContentPath.h"

namespace {

constexpr size_t RECORD = 24;

PathState* Slab() {
    ContentRng     rng(5);
    ContentPathMap map;
    ContentPathSlabMap(rng, {0, 0, 3000, 3000, 14, 6, 3, 20}, &map);
    ContentBytes bytes;
    ContentPathWriteBloated(map, &bytes);
    return PathImport({0, 0, 3000, 3000}, bytes.data(), uint32_t(bytes.size()), nullptr);
}

PathState* Map(uint8_t which) {
    static PathState* maps[2] = {Slab(), PathBuiltWorld(8, 40, 32, 3, 3)};
    return maps[which % 2];
}

float F32(const uint8_t* p) {
    float f;
    std::memcpy(&f, p, 4);
    return f;
}

void Check(bool ok) {
    if (!ok)
        std::abort();
}

void CheckPoints(PathState* path, const PathPoint* points, uint32_t count, uint32_t maxCount) {
    Check(count <= maxCount);
    const GridRect& r = path->staticData->rect;
    for (uint32_t i = 0; i < count; ++i) {
        const PathPoint& p = points[i];
        Check(p.plane < path->staticData->map.Count());
        bool margin = p.position.x > r.x0 - 1024 && p.position.x < r.x1 + 1024 &&
                      p.position.y > r.y0 - 1024 && p.position.y < r.y1 + 1024;
        Check(margin || FindBufferTrapezoid(path, p));
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1 || size > 64 * RECORD)
        return 0;
    PathState* path = Map(data[0]);
    if (!path)
        return 0;
    uint32_t planes = path->staticData->map.Count();
    std::vector<PathPoint> points(256);
    for (size_t at = 1; at + RECORD <= size; at += RECORD) {
        const uint8_t* rec      = data + at;
        uint8_t        kind     = rec[0];
        uint32_t       from     = rec[1] % (planes + 1), to = (rec[1] >> 4) % (planes + 1);
        uint8_t        closed   = rec[2];
        uint32_t       maxCount = 1 + rec[3];
        Vec2           a = {F32(rec + 4), F32(rec + 8)}, b = {F32(rec + 12), F32(rec + 16)};
        float          limit = F32(rec + 20);
        for (uint32_t i = 1; i < planes && i <= 8; ++i)
            if (closed & (1u << (i - 1)))
                PathCloseMap(path, i);
            else
                PathOpenMap(path, i);
        uint32_t count = 0;
        if (kind & 1) {
            // The map object hands the walk a unit direction where it can.
            float len = std::sqrt(b.x * b.x + b.y * b.y);
            if (len > 0 && std::isfinite(len))
                b = {b.x / len, b.y / len};
            bool ok = PathQueryDir(path, {a, from, nullptr}, b, limit, kind & 2, maxCount, &count,
                                   points.data());
            Check(ok || count == 0);
        } else {
            PathQuery(path, {a, from, nullptr}, {b, to, nullptr}, limit, maxCount, &count,
                      points.data());
        }
        CheckPoints(path, points.data(), count, maxCount);
        // The search leaves nothing behind.
        Check(!path->openList.Count() && !path->nodeList.Count() && !path->crossingList.Count());
    }
    return 0;
}
