// The terrain's per-tile grids. Sample grids of (x + 1) x (y + 1) entries are
// kept in blocks of 32 x 32, one per chunk, so that a chunk's samples are
// close together; the samples of the last column and row live in packed
// extra blocks (32 block rows share one column block, 32 block columns one
// row block), so every sample is addressed the same way.
#pragma once
#include <cstdint>

#include "Base/Rtl/Array.h"
#include "Engine/Map/Terrain/TrnTypes.h"

template <class T>
struct TrnBlockGrid {
    TrnCoord  dims{};               // tiles
    uint32_t  blocksX = 0, blocksY = 0;  // dims / 32 + 1
    T**       blocks  = nullptr;
    T*        storage = nullptr;
    uint32_t  fullBlocks = 0;       // the first fullBlocks x 1024 entries of storage

    T& At(uint32_t x, uint32_t y) {
        T* block = blocks[(y >> CHUNK_SIZE_LOG2) * blocksX + (x >> CHUNK_SIZE_LOG2)];
        return block[(y & (CHUNK_SIZE - 1)) * CHUNK_SIZE + (x & (CHUNK_SIZE - 1))];
    }
};

struct TerrainChunkBounds {
    float min, max;
};

struct TerrainMapData {
    TrnCoord                   dims{};
    TrnBlockGrid<float>        heights;
    TerrainChunkBounds*        chunkBounds = nullptr;
    TrnBlockGrid<uint8_t>      tileIds;
    TArray<uint32_t>           tileInfo;
    TArray<uint8_t>            tileBytes;
    TrnBlockGrid<uint8_t>      intensity;
    TrnCoord                   tileMapDims{};
    uint8_t*                   tileMap2 = nullptr;  // 2 bits per tile
};

void TerrainMapDataInit(TerrainMapData* map, TrnCoord dims);
void TerrainMapDataFree(TerrainMapData* map);
// Sets every sample of the full blocks (the extra column and row keep theirs).
void TerrainMapFillHeights(TerrainMapData* map, float value);
void TerrainMapFillTileIds(TerrainMapData* map, uint8_t value);
void TerrainMapFillIntensity(TerrainMapData* map, uint8_t value);
