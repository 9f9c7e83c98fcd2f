// Arbitrary bytes as the map's Shore chunk with its dependency names: the
// load refuses what it cannot walk, keeps chains of two points or more with
// an alpha in 0..1 and a texture among the names, and every chain's strip
// in the chunk of its first point stays within 16-bit indices.
#include <cstdlib>
#include <vector>

#include "Engine/Map/Shore/Shore.h"
#include "MapNamesFuzzInput.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    MapNamesFuzzInput in;
    if (!MapNamesFuzzSplit(data, size, &in))
        return 0;
    const float rect[4] = {0, 0, 9216, 6144};
    CShore*     s       = ShoreLoad(rect, in.size, in.chunk, in.names.c_str());
    if (!s)
        return 0;
    std::vector<ShrVertex> vertices;
    std::vector<uint16_t>  indices;
    const uint32_t         texture[2] = {128, 128};
    for (const ShrChain* c : s->chains) {
        if (c->points.Count() < 2 || !(c->alpha >= 0 && c->alpha <= 1) || !c->texture.Count() || !c->texture[0])
            abort();
        const ShrPoint& p     = c->points[0];
        const float     r[4]  = {p.x, p.y, p.x + SHORE_CHUNK_SIZE, p.y + SHORE_CHUNK_SIZE};
        ShrBuildStripData(r, c->points.Count(), c->points.Ptr(), c->lift, c->loop, texture, c->alpha, &vertices,
                          &indices);
        if (vertices.size() > SHR_MAX_VERTICES || indices.size() % 6)
            abort();
        for (uint16_t i : indices)
            if (i >= vertices.size())
                abort();
    }
    ShoreDestroy(s);
    return 0;
}
