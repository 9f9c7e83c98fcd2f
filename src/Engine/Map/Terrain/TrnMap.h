// The terrain's per-tile grids. Sample grids of (x + 1) x (y + 1) entries are
// kept in blocks of 32 x 32, one per chunk, so that a chunk's samples are
// close together; the samples of the last column and row live in packed
// extra blocks (32 block rows share one column block, 32 block columns one
// row block), so every sample is addressed the same way.
#pragma once
#include <cstdint>

#include "Base/Rtl/Array.h"
#include "Base/Rtl/Math.h"
#include "Base/Rtl/TileGrid.h"
#include "Engine/Map/Terrain/TrnTypes.h"

struct CTerrain;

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

// Height bounds are also kept for blocks of 4 x 4 cells (their 5 x 5
// corners), so that a segment a few cells long is ruled out without reading
// its cells.
constexpr uint32_t TRN_BOUND_BLOCK_LOG2 = 2;
constexpr uint32_t TRN_BOUND_BLOCK      = 1u << TRN_BOUND_BLOCK_LOG2;

constexpr uint32_t MAP_TILE_MAX_COUNT     = 63;  // tile ids the atlas has room for
constexpr uint32_t TRN_SHADOW_EXTRA_BYTES = 128;  // 32 x 32 bits: tiles wholly in shadow

// One chunk's shadow: its run-coded image in the shared data and its mask.
struct TerrainShadowRecord {
    uint32_t       size;
    const uint8_t* data;
    uint8_t*       extra;
};

struct TerrainShadows {
    uint32_t             chunks = 0;
    TerrainShadowRecord* records = nullptr;  // row-major over the chunk grid
    uint8_t*             extra   = nullptr;  // 128 bytes per chunk
    TArray<uint8_t>      m_shadowData;
};

struct TerrainMapData {
    TrnCoord                   dims{};
    TrnBlockGrid<float>        heights;
    TerrainChunkBounds*        chunkBounds = nullptr;
    TerrainChunkBounds*        blockBounds = nullptr;  // row-major, dims / 4 blocks a row
    TrnBlockGrid<uint8_t>      tileIds;
    TArray<uint32_t>           tileInfo;
    TArray<uint8_t>            tileBytes;
    TrnBlockGrid<uint8_t>      intensity;
    TrnCoord                   tileMapDims{};
    uint8_t*                   tileMap2 = nullptr;  // 2 bits per tile
    TerrainShadows             shadows;

    uint32_t GetTileCount() const { return tileBytes.Count(); }
};

void TerrainMapDataInit(TerrainMapData* map, TrnCoord dims);
void TerrainMapDataFree(TerrainMapData* map);
// Sets every sample of the full blocks (the extra column and row keep theirs).
void TerrainMapFillHeights(TerrainMapData* map, float value);
void TerrainMapFillTileIds(TerrainMapData* map, uint8_t value);
void TerrainMapFillIntensity(TerrainMapData* map, uint8_t value);

// Copies the last column and row of full blocks into the extra ones, so that
// every chunk reads 33 x 33 samples.
template <class T>
void TerrainMapFillEdges(TrnBlockGrid<T>* grid) {
    for (uint32_t y = 0; y < grid->dims.y; ++y)
        grid->At(grid->dims.x, y) = grid->At(grid->dims.x - 1, y);
    for (uint32_t x = 0; x <= grid->dims.x; ++x)
        grid->At(x, grid->dims.y) = grid->At(x, grid->dims.y - 1);
}

void TerrainMapSetTileInfo(TerrainMapData* map, uint32_t count, const uint32_t* values);
void TerrainMapSetTileBytes(TerrainMapData* map, uint32_t count, const uint8_t* bytes);
// The chunk and block height bounds of a chunk rectangle; NaN heights count
// in neither (a chunk or block of NaNs alone is the empty range INF, -INF).
void TerrainMapCalcChunkBounds(TerrainMapData* map, const TrnRect& chunks);
void TerrainMapCalcAllChunkBounds(TerrainMapData* map);
// After heights were written in place (through a height iterator): the bounds
// of the chunks holding the vertex rectangle again.
void TerrainMapHeightsChanged(CTerrain* terrain, const TrnRect& vertices);
// A range holding every height but NaNs of the corners of the cells
// [x0, x1) x [y0, y1) (clamped to the grid), from the blocks they lie in:
// wider than the corners' own range, never narrower.
TerrainChunkBounds TerrainMapCellBounds(const CTerrain* terrain, const TrnRect& cells);

void TerrainShadowsInit(TerrainShadows* shadows, uint32_t chunks);  // entries without data
void TerrainShadowsFree(TerrainShadows* shadows);
// Every chunk gets the run code of an image without shadow and a clear mask.
void TerrainMapInitShadows(TerrainShadows* shadows);
// Decodes a chunk's image into 272 rows of 34 bytes; false when its runs do not decode.
bool TerrainMapDecodeShadow(const TerrainShadows* shadows, TrnCoord chunk, uint32_t chunksX,
                            uint8_t* image);
// Appends per chunk: u32 size, the run bytes, the 128 mask bytes.
void TerrainMapWriteShadows(const TerrainShadows* shadows, TArray<uint8_t>* out);
// Reads one entry per chunk from [*cursor, end); fails, leaving the records
// as they were, when an entry does not fit.
bool TerrainMapReadShadows(TerrainShadows* shadows, const uint8_t** cursor, const uint8_t* end);
// Fills the row-major 2-bit tile map from blocks of 32 rows of 8 bytes in
// chunk order; false, leaving the cursor, when fewer bytes remain.
bool TerrainMapUnswizzle2Bit(TerrainMapData* map, const uint8_t** cursor, const uint8_t* end);

// Run iterators over a vertex rectangle (x1 and y1 exclusive, at most dims + 1).
void TerrainMapHeightIter(TTileGridIter<float>* it, const CTerrain* terrain, const TrnRect& rect);
void TerrainMapTileIter(TTileGridIter<uint8_t>* it, const CTerrain* terrain, const TrnRect& rect);
// The whole height grid: (0, 0, dims.x + 1, dims.y + 1).
TrnRect TerrainGetHeightRect(const CTerrain* terrain);
// The tile info of the tile id at a tile position.
uint32_t        TerrainMapGetTileInfo(const CTerrain* terrain, TrnCoord tile);
const uint32_t* TerrainMapGetTileTable(const CTerrain* terrain, uint32_t* count);
// The heights of columns 0..dims.x - 1 and rows 0..dims.y - 1, row by row.
void TerrainMapCopyHeights(const CTerrain* terrain, TrnCoord* dims, TArray<float>* values);

struct TerrainBox {
    float x0, y0, x1, y1, min, max;
};
// A chunk's extent in the terrain's rectangle and its height bounds.
void TerrainMapGetChunkBox(const CTerrain* terrain, TrnCoord chunk, TerrainBox* box);
