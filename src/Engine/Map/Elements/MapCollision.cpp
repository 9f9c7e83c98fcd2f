/*
 * Reads collision outlines into two flat arrays: each outline holds the index of its first point
 * and a count, and its points lie together in the shared point array.
 */
#include "Engine/Map/Elements/MapCollision.h"

#include "Engine/Map/MsChunk.h"

MapCollision* MapCollisionCreate() {
    return new MapCollision;
}

MapCollision* MapCollisionLoad(uint32_t size, const uint8_t* data, bool parse) {
    // Without parse the data are not looked at, so even null data give an object.
    if (!parse)
        return new MapCollision;
    if (!data || size < MAP_COLLISION_HEAD_BYTES)
        return nullptr;
    MsChunkCursor c{data, data + size};
    if (c.U32() != MAP_COLLISION_MAGIC || c.U8() != MAP_COLLISION_VERSION)
        return nullptr;
    const uint32_t outlines = c.U16(), total = c.U16();
    MapCollision*  m        = new MapCollision;
    m->outlines.Reserve(outlines);
    m->points.Reserve(total);
    for (uint32_t i = 0; i < outlines; ++i) {
        const uint32_t first = m->points.Count();
        if (!c.Left())
            return MapCollisionDestroy(m), nullptr;
        const uint32_t count = c.U8();
        // The header's total caps the points: with a total of 10, an outline of 3 starting at 8 is
        // refused. Fewer points than the total are accepted.
        if (c.Left() < uint64_t(count) * MAP_COLLISION_POINT_BYTES || first + count > total)
            return MapCollisionDestroy(m), nullptr;
        m->outlines.Add(MapCollisionOutline{i, count, first, 1});
        for (uint32_t k = 0; k < count; ++k) {
            // Coordinates are stored as signed integers, not as float bits.
            const int32_t x = int32_t(c.U32()), y = int32_t(c.U32());
            m->points.Add(MapCollisionPoint{float(x), float(y), c.U8()});
        }
    }
    return m;
}

void MapCollisionDestroy(MapCollision* collision) {
    delete collision;
}
