// Per map chunk, the heights the visibility module lowers its cells to.
#pragma once
#include <cstdint>

#include "Base/Rtl/Array.h"
#include "Engine/Map/Elements/MapParams.h"

constexpr uint32_t MAP_VISDATA_TAG        = 0x44534956;  // "VISD"
constexpr uint32_t MAP_VISDATA_HEAD_BYTES = 16;
constexpr uint32_t MAP_VISDATA_OUTPUTS    = 256;
constexpr uint32_t MAP_VISDATA_NO_CHUNK   = 0xFFFFFFFF;
constexpr uint32_t MAP_VISDATA_CHUNK_HEAD = 8;  // base and scale

struct MapVisData {
    uint32_t        chunksX = 0, chunksY = 0;
    TArray<uint8_t> heights;
};

// The first float of each output record is its height.
struct MapVisRecord {
    float height;
    float reserved[3];
};

// Null when the chunk's fields or data do not lie inside it.
MapVisData* MapVisDataLoad(const MapParams& params, uint32_t size, const uint8_t* data);
void        MapVisDataDestroy(MapVisData* visData);
// Lowers each of the 256 outputs to the chunk's stored height where that is
// lower. Data that break the format's bounds stop the walk for that chunk.
void        MapVisDataApply(const MapVisData* visData, uint32_t cx, uint32_t cy,
                            MapVisRecord out[MAP_VISDATA_OUTPUTS]);
