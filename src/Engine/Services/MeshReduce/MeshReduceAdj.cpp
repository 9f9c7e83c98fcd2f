/*
 * Joins the vertices used by the index list into position classes, then finds for each triangle
 * side a triangle that runs along it the other way, once by class and once by vertex index. The
 * classes must be complete first, because the side keys are made of class numbers. One pass fills
 * both side maps and a second searches them, so a partner may come later in the list.
 */
#include "Engine/Services/MeshReduce/MeshReduceAdj.h"

#include <cmath>
#include <cstring>
#include <unordered_map>

#include "Base/Rtl/Assert.h"
#include "Base/Rtl/Log.h"

namespace {

// The position is that of the vertex that opened the class and stays put, so members lie within
// the weld distance of it but may be up to twice that from each other.
struct PositionClass {
    float                 pos[3];
    std::vector<uint16_t> members;  // last joined first
};

// Pairs are keyed by both full members: packing two 32-bit values into one
// word would let different pairs meet.
struct PairHash {
    size_t operator()(uint64_t key) const { return size_t(key * 0x9E3779B97F4A7C15ull >> 17); }
};
using PairMap = std::unordered_map<uint64_t, int32_t, PairHash>;

uint64_t PairKey(uint32_t a, uint32_t b) {
    // Order counts: (1, 2) gives 0x100000002 and (2, 1) gives 0x200000001, so the two directions
    // of a side stay apart.
    return uint64_t(a) << 32 | b;
}

void ReadPosition(const uint8_t* base, uint32_t vertexSize, uint32_t v, float out[3]) {
    std::memcpy(out, base + size_t(v) * vertexSize, 12);
}

}  // namespace

MeshAdjResult MeshReduceAdjBuild(uint32_t vertexSize, uint32_t vertexCount, const void* vertices,
                                 uint32_t indexCount, const uint16_t* indices, float weld,
                                 MeshAdjacency* result) {
    ASSERTMSG(vertexSize >= 12, "vertexSize >= sizeof(Coord3f)");
    ASSERTMSG(indexCount % 3 == 0, "indexCount % 3 == 0");
    ASSERTMSG(vertexCount && vertices, "vertexCount && vertex");
    ASSERTMSG(indexCount && indices, "indexCount && index");
    ASSERTMSG(result, "result");
    const uint8_t* base = static_cast<const uint8_t*>(vertices);
    result->exact.assign(indexCount, -1);
    result->shared.assign(indexCount, -1);
    result->sharedLists.clear();

    for (uint32_t i = 0; i < indexCount; ++i) {
        if (indices[i] >= vertexCount) {
            LogMsg(LOG_ERROR, "MeshReduceAdjBuild: index %u of %u vertices", uint32_t(indices[i]), vertexCount);
            return MESH_ADJ_FAILED;
        }
    }

    // Position classes, found through buckets of the sum x + y + z.
    const double                bucket = 10.0 * double(weld);
    const float                 weldSq = weld * weld;
    std::vector<PositionClass>  classes;
    std::unordered_map<int64_t, std::vector<uint32_t>> buckets;
    std::vector<int32_t>        classOf(vertexCount, -1);
    for (uint32_t i = 0; i < indexCount; ++i) {
        uint16_t v = indices[i];
        if (classOf[v] >= 0)
            continue;
        float p[3];
        ReadPosition(base, vertexSize, v, p);
        if (!std::isfinite(p[0]) || !std::isfinite(p[1]) || !std::isfinite(p[2])) {
            LogMsg(LOG_ERROR, "MeshReduceAdjBuild: vertex %u has no finite position", uint32_t(v));
            return MESH_ADJ_FAILED;
        }
        double  s  = double(p[0]) + double(p[1]) + double(p[2]);
        double  kd = bucket > 0 ? std::trunc(s / bucket) : 0.0;
        // Limited before the cast, as a double beyond the int64_t range has no defined conversion;
        // 4e18 also leaves room for k - 1 and k + 1.
        kd         = kd > 4e18 ? 4e18 : (kd < -4e18 ? -4e18 : kd);
        int64_t k  = int64_t(kd);
        int32_t found = -1;
        // Positions within the weld distance differ in their sum by at most about 1.73 times it,
        // well under the bucket width, so the neighbouring buckets suffice. With a weld of 0.01,
        // sums of 0.999 and 1.001 fall in buckets 9 and 10 and still meet.
        for (int64_t probe = k - 1; probe <= k + 1 && found < 0; ++probe) {
            auto it = buckets.find(probe);
            if (it == buckets.end())
                continue;
            for (uint32_t c : it->second) {
                const float* q  = classes[c].pos;
                float        dx = p[0] - q[0], dy = p[1] - q[1], dz = p[2] - q[2];
                if (dx * dx + dy * dy + dz * dz <= weldSq) {
                    found = int32_t(c);
                    break;
                }
            }
        }
        if (found < 0) {
            found = int32_t(classes.size());
            classes.push_back({{p[0], p[1], p[2]}, {}});
            buckets[k].push_back(uint32_t(found));
        }
        classes[found].members.insert(classes[found].members.begin(), v);
        classOf[v] = found;
    }

    // Sides, directed: by position classes and by indices.
    MeshAdjResult flag = MESH_ADJ_MANIFOLD;
    PairMap       bySide, byIndex;
    uint32_t      triangles = indexCount / 3;
    bySide.reserve(indexCount);
    byIndex.reserve(indexCount);
    for (uint32_t t = 0; t < triangles; ++t) {
        for (uint32_t k = 0; k < 3; ++k) {
            uint16_t a = indices[3 * t + k], b = indices[3 * t + (k + 1) % 3];
            // For a repeated directed side emplace keeps the first triangle, so later ones are not
            // found as partners.
            if (!bySide.emplace(PairKey(uint32_t(classOf[a]), uint32_t(classOf[b])), int32_t(t)).second)
                flag = MESH_ADJ_NON_MANIFOLD;
            byIndex.emplace(PairKey(a, b), int32_t(t));
        }
    }
    for (uint32_t t = 0; t < triangles; ++t) {
        for (uint32_t k = 0; k < 3; ++k) {
            uint16_t a = indices[3 * t + k], b = indices[3 * t + (k + 1) % 3];
            // Neighbours of like winding run along their common side in opposite directions, hence
            // the swapped key: for triangles 0, 1, 2 and 2, 1, 3 the side 1-2 of the first finds
            // 2-1 of the second.
            auto     s = bySide.find(PairKey(uint32_t(classOf[b]), uint32_t(classOf[a])));
            auto     e = byIndex.find(PairKey(b, a));
            result->shared[3 * t + k] = s != bySide.end() ? s->second : -1;
            result->exact[3 * t + k]  = e != byIndex.end() ? e->second : -1;
        }
    }

    for (const PositionClass& c : classes) {
        if (c.members.size() < 2)
            continue;
        result->sharedLists.push_back(uint16_t(c.members.size()));
        result->sharedLists.insert(result->sharedLists.end(), c.members.begin(), c.members.end());
    }
    return flag;
}
