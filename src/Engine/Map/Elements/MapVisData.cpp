/*
 * Reads a map's table of visibility heights and uses it to lower a chunk's 256 cells. Loading
 * checks the head, passes its allowance to the visibility module and keeps the bytes that follow;
 * applying finds a chunk through the offset table at their start and unpacks its run-length coded
 * heights.
 */
#include "Engine/Map/Elements/MapVisData.h"

#include <cmath>
#include <cstring>

#include "Engine/Map/Vis/MapVis.h"
#include "Engine/Map/MsChunk.h"

MapVisData* MapVisDataLoad(const MapParams& params, uint32_t size, const uint8_t* data) {
    if (!data || size < MAP_VISDATA_HEAD_BYTES)
        return nullptr;
    MsChunkCursor c{data, data + size};
    if (c.U32() != MAP_VISDATA_TAG || c.U32() != 0)
        return nullptr;
    const float    allowance = c.F32();
    const uint32_t count     = c.U32();
    if (c.Left() < count)
        return nullptr;
    // Set only once every check has passed, so a rejected block leaves the module's allowance as
    // it was.
    MapVisSetHeightAllowance(allowance);
    MapVisData* v = new MapVisData;
    // A partly covered chunk counts as a whole one: a map 2.5 chunks wide gets 3.
    v->chunksX    = uint32_t(std::ceil((params.rect.x1 - params.rect.x0) / CHUNK_DIMS));
    v->chunksY    = uint32_t(std::ceil((params.rect.y1 - params.rect.y0) / CHUNK_DIMS));
    v->heights.Add(c.p, count);
    return v;
}

void MapVisDataDestroy(MapVisData* visData) {
    delete visData;
}

void MapVisDataApply(const MapVisData* v, uint32_t cx, uint32_t cy, MapVisRecord out[MAP_VISDATA_OUTPUTS]) {
    if (!v || cx >= v->chunksX || cy >= v->chunksY)
        return;
    const uint8_t* data  = v->heights.Ptr();
    const uint64_t bytes = v->heights.Count();
    if (uint64_t(v->chunksX) * v->chunksY * 4 > bytes)
        return;
    // One 4-byte offset per chunk, row by row: with 3 chunks across, chunk (2, 1) has its entry at
    // byte (1 * 3 + 2) * 4 = 20.
    const uint64_t slot = (uint64_t(cy) * v->chunksX + cx) * 4;
    uint32_t       offset;
    std::memcpy(&offset, data + slot, 4);
    // Offsets count from the start of the whole block, table included. The sum is made in 64 bits,
    // so a huge offset cannot wrap past the test.
    if (offset == MAP_VISDATA_NO_CHUNK || uint64_t(offset) + MAP_VISDATA_CHUNK_HEAD > bytes)
        return;
    MsChunkCursor c{data + offset, data + bytes};
    const float   base = c.F32(), scale = c.F32();
    uint32_t      at   = 0;
    int32_t       prev = -1;  // no byte remembered
    while (at < MAP_VISDATA_OUTPUTS && c.Left()) {
        const uint8_t b      = c.U8();
        uint32_t      repeat = 1;
        // A byte equal to the one before it announces a run: 5 5 3 writes one 5, then 1 + 3 = 4
        // more, five in all.
        if (b == prev) {
            if (!c.Left())
                return;
            repeat = 1 + uint32_t(c.U8());  // the repeated byte, then the count
            prev   = -1;                    // a run is never chained
        } else {
            prev = b;
        }
        const float height = base + float(b) * scale;
        // A zero byte moves on without touching its outputs, and a run that goes past the last
        // output is cut there.
        for (uint32_t k = 0; k < repeat && at < MAP_VISDATA_OUTPUTS; ++k, ++at)
            if (b && height < out[at].height)
                out[at].height = height;
    }
}
