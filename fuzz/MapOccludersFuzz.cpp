// Arbitrary bytes as a map's occluders chunk: the load refuses what it
// cannot walk, keeps only planes of four finite corners, and the search near
// a point drawn from the tail hands out four corners for each plane it finds,
// each plane at most once.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "Engine/Map/Occluders/Occluders.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (1u << 20))
        return 0;
    COccluders* o = OccludersLoad(uint32_t(size), size ? data : nullptr, nullptr);
    if (!o)
        return 0;
    for (const OccluderPlane* p : o->planes) {
        if (p->vertices.Count() != OCCLUDER_CORNERS)
            abort();
        for (const Vec3& v : p->vertices)
            if (!std::isfinite(v.x) || !std::isfinite(v.y) || !std::isfinite(v.z))
                abort();
    }
    Vec3 point{0, 0, 0};
    if (size >= 12)
        std::memcpy(&point, data + size - 12, 12);
    for (int pass = 0; pass < 2; ++pass) {
        TArray<Vec3> corners{OCCLUDER_VERTEX_GROWTH};
        uint32_t     count = 0;
        OccludersGetNear(o, point, &corners, &count);
        if (corners.Count() != count * OCCLUDER_CORNERS || count > o->planes.Count())
            abort();
        point = {0, 0, 0};
    }
    OccludersDestroy(o);
    return 0;
}
