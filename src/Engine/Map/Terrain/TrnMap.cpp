/*
 * Holds the per-tile and per-sample data of a terrain: heights, tile ids, light, two-bit variants,
 * height bounds and packed shadows. Heights, ids and light share one block grid, stored chunk by
 * chunk with an extra column and row so that samples at x = dims.x and y = dims.y exist. Data
 * arrives by filling or by reading file records, after which the bounds are worked out from the
 * heights. Shadows stay compressed in one array that the chunk records point into, and are
 * unpacked a chunk at a time on request.
 */
#include "Engine/Map/Terrain/TrnMap.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "Base/Rtl/Assert.h"
#include "Base/Rtl/Mem.h"
#include "Engine/Map/Terrain/TrnCodec.h"

constexpr uint32_t BLOCK_ENTRIES = CHUNK_SIZE * CHUNK_SIZE;

static uint32_t CeilBlocks(uint32_t n) {
    return (n + CHUNK_SIZE - 1) / CHUNK_SIZE;
}

// Lays out one allocation as full blocks, then blocks for the extra column, then blocks for the
// extra row. An edge block needs only one column or row of entries, so up to CHUNK_SIZE of them
// share a block. For 64 x 96 tiles and 32-tile chunks there are 6 full blocks plus 1 and 1 shared,
// 8 in all, behind a table of 3 x 4 pointers.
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
    // Not zeroed, because the loop below sets every pointer.
    grid->blocks  = static_cast<T**>(
        MemAlloc(sizeof(T*) * grid->blocksX * grid->blocksY, 0, __FILE__, __LINE__));
    T* column = grid->storage + size_t(grid->fullBlocks) * BLOCK_ENTRIES;
    T* row    = column + size_t(columnBlocks) * BLOCK_ENTRIES;
    for (uint32_t by = 0; by < grid->blocksY; ++by) {
        for (uint32_t bx = 0; bx < grid->blocksX; ++bx) {
            T* block;
            // Block row 1 of the extra column starts at entry 1 of its shared block, so its sample
            // in row 5 lies at 1 + 5 * 32 = 161. Block column 2 of the extra row starts at entry
            // 64. Going past dims in an edge block would therefore hit a neighbour's samples.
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

// The table's pointers lead into the storage, so two frees release everything; the reset leaves no
// stale pointer or size behind.
template <class T>
static void GridFree(TrnBlockGrid<T>* grid) {
    MemFree(grid->storage);
    MemFree(grid->blocks);
    *grid = TrnBlockGrid<T>();
}

template <class T>
static void GridFillFull(TrnBlockGrid<T>* grid, T value) {
    // The full blocks come first in the storage, so one straight pass reaches every entry below
    // dims.
    size_t count = size_t(grid->fullBlocks) * BLOCK_ENTRIES;
    for (size_t i = 0; i < count; ++i)
        grid->storage[i] = value;
}

void TerrainMapDataInit(TerrainMapData* map, TrnCoord dims) {
    map->dims = dims;
    GridInit(&map->heights, dims);
    uint32_t chunks  = (dims.x / CHUNK_SIZE) * (dims.y / CHUNK_SIZE);
    // A map without chunks still gets one entry, so no allocation here is of zero bytes.
    map->chunkBounds = static_cast<TerrainChunkBounds*>(
        MemAlloc(sizeof(TerrainChunkBounds) * (chunks ? chunks : 1), MEM_FLAG_ZERO, __FILE__, __LINE__));
    uint32_t blocks  = (dims.x / TRN_BOUND_BLOCK) * (dims.y / TRN_BOUND_BLOCK);
    map->blockBounds = static_cast<TerrainChunkBounds*>(
        MemAlloc(sizeof(TerrainChunkBounds) * (blocks ? blocks : 1), MEM_FLAG_ZERO, __FILE__, __LINE__));
    GridInit(&map->tileIds, dims);
    GridInit(&map->intensity, dims);
    map->tileMapDims = dims;
    // Two bits a tile, four tiles to a byte, in rows of dims.x / 4 bytes across the whole map.
    size_t tileMapBytes = size_t(dims.x) * dims.y / 4;
    map->tileMap2 = static_cast<uint8_t*>(
        MemAlloc(tileMapBytes ? tileMapBytes : 1, MEM_FLAG_ZERO, __FILE__, __LINE__));
    // Leaves the records without runs; TerrainMapInitShadows or TerrainMapReadShadows gives them
    // some.
    TerrainShadowsInit(&map->shadows, chunks);
}

void TerrainMapDataFree(TerrainMapData* map) {
    GridFree(&map->heights);
    MemFree(map->chunkBounds);
    map->chunkBounds = nullptr;
    MemFree(map->blockBounds);
    map->blockBounds = nullptr;
    GridFree(&map->tileIds);
    map->tileInfo.Clear();
    map->tileBytes.Clear();
    GridFree(&map->intensity);
    MemFree(map->tileMap2);
    map->tileMap2 = nullptr;
    TerrainShadowsFree(&map->shadows);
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

void TerrainMapSetTileInfo(TerrainMapData* map, uint32_t count, const uint32_t* values) {
    map->tileInfo.Clear();
    // The list is emptied first, so values must not point into it.
    map->tileInfo.Add(values, count);
}

void TerrainMapSetTileBytes(TerrainMapData* map, uint32_t count, const uint8_t* bytes) {
    map->tileBytes.Clear();
    map->tileBytes.Add(bytes, count);
}

// Works out the lowest and highest height of each bound block and, from those, of each chunk. The
// rectangle counts chunks and leaves out x1 and y1: {1, 0, 2, 1} does the single chunk at x 1, y
// 0. After a height on a chunk border changes, the chunks on both sides must be in the rectangle.
void TerrainMapCalcChunkBounds(TerrainMapData* map, const TrnRect& chunks) {
    constexpr uint32_t per = CHUNK_SIZE / TRN_BOUND_BLOCK;  // blocks a chunk side
    const uint32_t     chunksX = map->dims.x / CHUNK_SIZE, blocksX = map->dims.x / TRN_BOUND_BLOCK;
    for (uint32_t cy = chunks.y0; cy < chunks.y1; ++cy) {
        for (uint32_t cx = chunks.x0; cx < chunks.x1; ++cx) {
            float clo = INFINITY, chi = -INFINITY;
            for (uint32_t by = cy * per; by < (cy + 1) * per; ++by) {
                for (uint32_t bx = cx * per; bx < (cx + 1) * per; ++bx) {
                    float lo = INFINITY, hi = -INFINITY;
                    // The <= takes in the samples on the far border, which the next block counts
                    // too, since the ground between them belongs to this block. At the map's edge
                    // this reads the extra column and row.
                    for (uint32_t y = by * TRN_BOUND_BLOCK; y <= (by + 1) * TRN_BOUND_BLOCK; ++y) {
                        for (uint32_t x = bx * TRN_BOUND_BLOCK; x <= (bx + 1) * TRN_BOUND_BLOCK; ++x) {
                            float h = map->heights.At(x, y);
                            lo      = h < lo ? h : lo;
                            hi      = h > hi ? h : hi;
                        }
                    }
                    // Indexed across the whole map, not within the chunk.
                    map->blockBounds[by * blocksX + bx] = {lo, hi};
                    clo = lo < clo ? lo : clo;
                    chi = hi > chi ? hi : chi;
                }
            }
            map->chunkBounds[cy * chunksX + cx] = {clo, chi};
        }
    }
}

void TerrainMapCalcAllChunkBounds(TerrainMapData* map) {
    TerrainMapCalcChunkBounds(map, {0, 0, map->dims.x / CHUNK_SIZE, map->dims.y / CHUNK_SIZE});
}

void TerrainShadowsInit(TerrainShadows* shadows, uint32_t chunks) {
    shadows->chunks  = chunks;
    shadows->records = static_cast<TerrainShadowRecord*>(
        MemAlloc(sizeof(TerrainShadowRecord) * (chunks ? chunks : 1), MEM_FLAG_ZERO, __FILE__, __LINE__));
    shadows->extra = static_cast<uint8_t*>(
        MemAlloc(size_t(TRN_SHADOW_EXTRA_BYTES) * (chunks ? chunks : 1), MEM_FLAG_ZERO, __FILE__, __LINE__));
    // All extra bytes are in one allocation, and each record keeps its own fixed slice of it for
    // life. Only size and data change when shadows are loaded.
    for (uint32_t i = 0; i < chunks; ++i)
        shadows->records[i] = {0, nullptr, shadows->extra + size_t(i) * TRN_SHADOW_EXTRA_BYTES};
    shadows->m_shadowData.Clear();
}

void TerrainShadowsFree(TerrainShadows* shadows) {
    MemFree(shadows->records);
    MemFree(shadows->extra);
    shadows->records = nullptr;
    shadows->extra   = nullptr;
    shadows->chunks  = 0;
    shadows->m_shadowData.Clear();
}

// Gives every chunk the same blank shadow. One packed image is stored and all records point to it,
// so a record does not own its runs and they must not be edited in place.
void TerrainMapInitShadows(TerrainShadows* shadows) {
    static uint8_t empty[TRN_SHADOW_BYTES];
    // A blank row is a single run, and two bytes can code a run of up to 508 bits, as 255 and 254.
    uint8_t        runs[TRN_SHADOW_ROWS * 2];
    size_t         size   = 0;
    bool           result = TrnCodecShadowCompress(empty, TRN_SHADOW_BITS, TRN_SHADOW_STRIDE, TRN_SHADOW_ROWS,
                                                   runs, sizeof runs, &size);
    ASSERTMSG(result, "result");
    shadows->m_shadowData.Clear();
    shadows->m_shadowData.Add(runs, uint32_t(size));
    shadows->m_shadowData.SetCapacity(uint32_t(size));
    std::memset(shadows->extra, 0, size_t(TRN_SHADOW_EXTRA_BYTES) * shadows->chunks);
    for (uint32_t i = 0; i < shadows->chunks; ++i) {
        shadows->records[i].size = uint32_t(size);
        // Taken after the last change to the array, as growing or trimming it may move the bytes.
        shadows->records[i].data = shadows->m_shadowData.Ptr();
    }
}

// Unpacks one chunk's shadow into image, which must hold TRN_SHADOW_ROWS rows of TRN_SHADOW_STRIDE
// bytes. It is false when the runs do not fill the rows exactly, and the image may be partly
// written by then.
bool TerrainMapDecodeShadow(const TerrainShadows* shadows, TrnCoord chunk, uint32_t chunksX,
                            uint8_t* image) {
    uint32_t index = chunk.y * chunksX + chunk.x;
    ASSERTMSG(index < shadows->chunks, "index < m_count");
    const TerrainShadowRecord& r = shadows->records[index];
    return TrnCodecShadowDecompress(r.data, r.size, image, TRN_SHADOW_BITS, TRN_SHADOW_STRIDE,
                                    TRN_SHADOW_ROWS);
}

// Appends, for each chunk, a little-endian 32-bit size, the runs and the extra bytes, which is the
// layout TerrainMapReadShadows takes. Chunks that share runs in memory each get their own copy.
void TerrainMapWriteShadows(const TerrainShadows* shadows, TArray<uint8_t>* out) {
    for (uint32_t i = 0; i < shadows->chunks; ++i) {
        const TerrainShadowRecord& r = shadows->records[i];
        for (uint32_t b = 0; b < 4; ++b)
            out->Add(uint8_t(r.size >> (8 * b)));
        // A record without runs may have a null data pointer.
        if (r.size)
            out->Add(r.data, r.size);
        out->Add(r.extra, TRN_SHADOW_EXTRA_BYTES);
    }
}

bool TerrainMapReadShadows(TerrainShadows* shadows, const uint8_t** cursor, const uint8_t* end) {
    // Every entry is checked against the end before anything changes, so a
    // cut or lying record fails whole and the records stay usable.
    const uint8_t* p     = *cursor;
    uint64_t       total = 0;
    for (uint32_t i = 0; i < shadows->chunks; ++i) {
        if (end - p < 4)
            return false;
        uint32_t size = uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
        p += 4;
        // Added in 64 bits, because a size near the 32-bit limit would wrap and pass.
        if (uint64_t(end - p) < uint64_t(size) + TRN_SHADOW_EXTRA_BYTES)
            return false;
        p += size + TRN_SHADOW_EXTRA_BYTES;
        total += size;
    }
    shadows->m_shadowData.Clear();
    shadows->m_shadowData.SetCapacity(uint32_t(total));
    // Offsets are kept first and turned into pointers once all runs are in, so the array may move
    // while it grows.
    TArray<uint32_t> offsets;
    offsets.SetCount(shadows->chunks);
    p = *cursor;
    // Repeats the walk above without end checks, which the first pass has already made for the
    // same bytes.
    for (uint32_t i = 0; i < shadows->chunks; ++i) {
        uint32_t size = uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
        p += 4;
        offsets[i] = shadows->m_shadowData.Count();
        shadows->m_shadowData.Add(p, size);
        p += size;
        shadows->records[i].size = size;
        std::memcpy(shadows->records[i].extra, p, TRN_SHADOW_EXTRA_BYTES);
        p += TRN_SHADOW_EXTRA_BYTES;
    }
    for (uint32_t i = 0; i < shadows->chunks; ++i)
        shadows->records[i].data = shadows->m_shadowData.Ptr() + offsets[i];
    *cursor = p;
    return true;
}

// The file holds the variants chunk by chunk, while the map keeps them in rows across its whole
// width. With 32-tile chunks a chunk row is 8 bytes and a chunk 256. On a map 64 tiles wide, row 2
// of the second chunk is read at 256 + 16 = 272 and goes to 2 * 16 + 8 = 40.
bool TerrainMapUnswizzle2Bit(TerrainMapData* map, const uint8_t** cursor, const uint8_t* end) {
    constexpr uint32_t BLOCK_PITCH = CHUNK_SIZE / 4;
    TrnCoord dims  = map->tileMapDims;
    uint32_t pitch = dims.x / 4;
    uint64_t bytes = uint64_t(pitch) * dims.y;
    // Tested before anything is copied, so short data leaves both the map and the cursor as they
    // were.
    if (uint64_t(end - *cursor) < bytes)
        return false;
    const uint8_t* p = *cursor;
    for (uint32_t by = 0; by < dims.y / CHUNK_SIZE; ++by)
        for (uint32_t bx = 0; bx < dims.x / CHUNK_SIZE; ++bx)
            for (uint32_t row = 0; row < CHUNK_SIZE; ++row, p += BLOCK_PITCH)
                std::memcpy(map->tileMap2 + size_t(by * CHUNK_SIZE + row) * pitch + bx * BLOCK_PITCH, p,
                            BLOCK_PITCH);
    *cursor += bytes;
    return true;
}
