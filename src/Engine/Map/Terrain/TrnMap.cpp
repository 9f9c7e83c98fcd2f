#include "Engine/Map/Terrain/TrnMap.h"

#include <cstring>

#include "Base/Rtl/Mem.h"

constexpr uint32_t BLOCK_ENTRIES = CHUNK_SIZE * CHUNK_SIZE;

static uint32_t CeilBlocks(uint32_t n) {
    return (n + CHUNK_SIZE - 1) / CHUNK_SIZE;
}

template <class T>
static void GridInit(TrnBlockGrid<T>* grid, TrnCoord dims) {
    uint32_t nbx = dims.x / CHUNK_SIZE, nby = dims.y / CHUNK_SIZE;
    grid->dims       = dims;
    grid->blocksX    = nbx + 1;
    grid->blocksY    = nby + 1;
    grid->fullBlocks = nbx * nby;
    uint32_t columnBlocks = CeilBlocks(nby);       // the extra column of block rows 0..nby-1
    uint32_t rowBlocks    = CeilBlocks(nbx + 1);   // the extra row, corner included
    size_t   entries = size_t(grid->fullBlocks + columnBlocks + rowBlocks) * BLOCK_ENTRIES;
    grid->storage = static_cast<T*>(MemAlloc(entries * sizeof(T), MEM_FLAG_ZERO, __FILE__, __LINE__));
    grid->blocks  = static_cast<T**>(
        MemAlloc(sizeof(T*) * grid->blocksX * grid->blocksY, 0, __FILE__, __LINE__));
    T* column = grid->storage + size_t(grid->fullBlocks) * BLOCK_ENTRIES;
    T* row    = column + size_t(columnBlocks) * BLOCK_ENTRIES;
    for (uint32_t by = 0; by < grid->blocksY; ++by) {
        for (uint32_t bx = 0; bx < grid->blocksX; ++bx) {
            T* block;
            if (by < nby && bx < nbx)
                block = grid->storage + size_t(by * nbx + bx) * BLOCK_ENTRIES;
            else if (by < nby)  // each block row uses one column of a shared block
                block = column + size_t(by / CHUNK_SIZE) * BLOCK_ENTRIES + by % CHUNK_SIZE;
            else  // each block column uses one row of a shared block
                block = row + size_t(bx / CHUNK_SIZE) * BLOCK_ENTRIES + (bx % CHUNK_SIZE) * CHUNK_SIZE;
            grid->blocks[by * grid->blocksX + bx] = block;
        }
    }
}

template <class T>
static void GridFree(TrnBlockGrid<T>* grid) {
    MemFree(grid->storage);
    MemFree(grid->blocks);
    *grid = TrnBlockGrid<T>();
}

template <class T>
static void GridFillFull(TrnBlockGrid<T>* grid, T value) {
    size_t count = size_t(grid->fullBlocks) * BLOCK_ENTRIES;
    for (size_t i = 0; i < count; ++i)
        grid->storage[i] = value;
}

void TerrainMapDataInit(TerrainMapData* map, TrnCoord dims) {
    map->dims = dims;
    GridInit(&map->heights, dims);
    uint32_t chunks  = (dims.x / CHUNK_SIZE) * (dims.y / CHUNK_SIZE);
    map->chunkBounds = static_cast<TerrainChunkBounds*>(
        MemAlloc(sizeof(TerrainChunkBounds) * (chunks ? chunks : 1), MEM_FLAG_ZERO, __FILE__, __LINE__));
    GridInit(&map->tileIds, dims);
    GridInit(&map->intensity, dims);
    map->tileMapDims = dims;
    size_t tileMapBytes = size_t(dims.x) * dims.y / 4;
    map->tileMap2 = static_cast<uint8_t*>(
        MemAlloc(tileMapBytes ? tileMapBytes : 1, MEM_FLAG_ZERO, __FILE__, __LINE__));
}

void TerrainMapDataFree(TerrainMapData* map) {
    GridFree(&map->heights);
    MemFree(map->chunkBounds);
    map->chunkBounds = nullptr;
    GridFree(&map->tileIds);
    map->tileInfo.Clear();
    map->tileBytes.Clear();
    GridFree(&map->intensity);
    MemFree(map->tileMap2);
    map->tileMap2 = nullptr;
}

void TerrainMapFillHeights(TerrainMapData* map, float value) {
    GridFillFull(&map->heights, value);
}

void TerrainMapFillTileIds(TerrainMapData* map, uint8_t value) {
    GridFillFull(&map->tileIds, value);
}

void TerrainMapFillIntensity(TerrainMapData* map, uint8_t value) {
    GridFillFull(&map->intensity, value);
}
