/*
 * Gives read access to the terrain's block-stored grids and keeps the height bounds in step with
 * them. The iterator functions hand a rectangle to one shared template, and the single-tile lookup
 * and the height copy are built on those iterators. Code that writes heights through an iterator
 * has to call TerrainMapHeightsChanged afterwards, because the chunk box and cell bounds queries
 * read stored bounds and never look at the heights themselves.
 */
#include <algorithm>
#include <cmath>

#include "Base/Rtl/Assert.h"
#include "Engine/Map/Terrain/TrnPriv.h"

namespace {

// The limits are dims + 1 because a sample grid has one more column and row than there are tiles.
// An empty rectangle (x0 == x1) passes the checks.
template <class T>
void GridIter(TTileGridIter<T>* it, const CTerrain* terrain, const TrnBlockGrid<T>& grid, const TrnRect& rect) {
    ASSERTMSG(terrain, "terrain");
    ASSERTMSG(rect.x1 <= terrain->mapMgr.dims.x + 1, "rect.x1 <= terrain->dims.x + 1");
    ASSERTMSG(rect.y1 <= terrain->mapMgr.dims.y + 1, "rect.y1 <= terrain->dims.y + 1");
    ASSERTMSG(rect.x0 <= rect.x1, "rect.x0 <= rect.x1");
    ASSERTMSG(rect.y0 <= rect.y1, "rect.y0 <= rect.y1");
    TileGridIterInit(it, grid.blocks, grid.blocksX, grid.blocksY, rect.x0, rect.y0, rect.x1, rect.y1);
}

}  // namespace

void TerrainMapHeightIter(TTileGridIter<float>* it, const CTerrain* terrain, const TrnRect& rect) {
    GridIter(it, terrain, terrain->mapMgr.heights, rect);
}

TrnRect TerrainGetHeightRect(const CTerrain* terrain) {
    ASSERTMSG(terrain, "terrain");
    return {0, 0, terrain->mapMgr.dims.x + 1, terrain->mapMgr.dims.y + 1};
}

void TerrainMapTileIter(TTileGridIter<uint8_t>* it, const CTerrain* terrain, const TrnRect& rect) {
    GridIter(it, terrain, terrain->mapMgr.tileIds, rect);
}

uint32_t TerrainMapGetTileInfo(const CTerrain* terrain, TrnCoord tile) {
    ASSERTMSG(terrain, "terrain");
    TTileGridIter<uint8_t> it;
    // A rectangle of one tile puts the iterator's first cell on the wanted tile id, so the block
    // layout need not be known here.
    TerrainMapTileIter(&it, terrain, {tile.x, tile.y, tile.x + 1, tile.y + 1});
    uint32_t tileId = *it.cell;
    ASSERTMSG(tileId < terrain->mapMgr.GetTileCount(), "tileId < terrain->mapMgr.GetTileCount()");
    return terrain->mapMgr.tileInfo[tileId];
}

const uint32_t* TerrainMapGetTileTable(const CTerrain* terrain, uint32_t* count) {
    ASSERTMSG(terrain, "terrain");
    ASSERTMSG(count, "count");
    *count = terrain->mapMgr.GetTileCount();
    // The count is the length of tileBytes, so it fits this table only while both arrays are
    // filled with the same number of tiles.
    return terrain->mapMgr.tileInfo.Ptr();
}

void TerrainMapCopyHeights(const CTerrain* terrain, TrnCoord* dims, TArray<float>* values) {
    TrnCoord d = terrain->mapMgr.dims;
    *dims      = d;
    // The last column and row of samples are left out: 64 x 64 tiles give 4096 values, not 65 x 65
    // = 4225. The iterator's rectangle must match this count, as the loop writes without a bound
    // of its own.
    values->SetCount(d.x * d.y);
    TTileGridIter<float> it;
    TerrainMapHeightIter(&it, terrain, {0, 0, d.x, d.y});
    for (float* to = values->Ptr(); !it.Done(); TileGridIterNext(&it))
        *to++ = *it.cell;
}

void TerrainMapGetChunkBox(const CTerrain* terrain, TrnCoord chunk, TerrainBox* box) {
    const Rect&     r      = terrain->rect;
    const TerrainMapData& m = terrain->mapMgr;
    uint32_t        index  = chunk.y * (m.dims.x / CHUNK_SIZE) + chunk.x;
    // chunk.x is checked by itself because an x too large can still give a valid index: on a map 4
    // chunks wide, (4, 0) gives index 4, which is chunk (0, 1).
    ASSERTMSG(chunk.x < m.dims.x / CHUNK_SIZE && index < (m.dims.x / CHUNK_SIZE) * (m.dims.y / CHUNK_SIZE),
              "index < m_count");
    // Chunk rows count down from the top edge r.y1, so y is the chunk's upper edge and its lower
    // one is a chunk size less.
    float x = r.x0 + TERRAIN_CHUNK_SIZE * float(chunk.x), y = r.y1 - TERRAIN_CHUNK_SIZE * float(chunk.y);
    *box = {x, y - TERRAIN_CHUNK_SIZE, x + TERRAIN_CHUNK_SIZE, y, m.chunkBounds[index].min, m.chunkBounds[index].max};
}

void TerrainMapHeightsChanged(CTerrain* terrain, const TrnRect& vertices) {
    ASSERTMSG(terrain, "terrain");
    TerrainMapData* map = &terrain->mapMgr;
    const uint32_t chunksX = map->dims.x / CHUNK_SIZE, chunksY = map->dims.y / CHUNK_SIZE;
    if (!chunksX || !chunksY || vertices.x0 >= vertices.x1 || vertices.y0 >= vertices.y1)
        return;
    // A vertex on a chunk's edge is a corner of the chunks on both sides.
    const auto first = [](uint32_t v) { return v ? (v - 1) >> CHUNK_SIZE_LOG2 : 0; };
    // Vertex 32 alone (x0 = 32, x1 = 33) gives first = 31 >> 5 = 0 and end = (32 >> 5) + 1 = 2, so
    // chunks 0 and 1. On a map 2 chunks wide, vertex 64 would give chunk 2, which the clamp turns
    // into chunk 1.
    TrnRect    chunks{first(vertices.x0), first(vertices.y0), std::min((vertices.x1 - 1) >> CHUNK_SIZE_LOG2, chunksX - 1) + 1,
                      std::min((vertices.y1 - 1) >> CHUNK_SIZE_LOG2, chunksY - 1) + 1};
    TerrainMapCalcChunkBounds(map, chunks);
}

TerrainChunkBounds TerrainMapCellBounds(const CTerrain* terrain, const TrnRect& cells) {
    const TerrainMapData* map = &terrain->mapMgr;
    const uint32_t     blocksX = map->dims.x / TRN_BOUND_BLOCK, blocksY = map->dims.y / TRN_BOUND_BLOCK;
    TerrainChunkBounds b{INFINITY, -INFINITY};
    const uint32_t     x1 = std::min(cells.x1, map->dims.x), y1 = std::min(cells.y1, map->dims.y);
    // Leaving here with the empty range also keeps x1 - 1 and y1 - 1 below from wrapping at 0.
    if (cells.x0 >= x1 || cells.y0 >= y1)
        return b;
    // Cells 3 to 4 (x0 = 3, x1 = 5) run from block 3 >> 2 = 0 up to bx1 = (4 >> 2) + 1 = 2, so
    // blocks 0 and 1 are read whole.
    const uint32_t bx1 = std::min(((x1 - 1) >> TRN_BOUND_BLOCK_LOG2) + 1, blocksX);
    const uint32_t by1 = std::min(((y1 - 1) >> TRN_BOUND_BLOCK_LOG2) + 1, blocksY);
    for (uint32_t by = cells.y0 >> TRN_BOUND_BLOCK_LOG2; by < by1; ++by) {
        const TerrainChunkBounds* row = map->blockBounds + size_t(by) * blocksX;
        for (uint32_t bx = cells.x0 >> TRN_BOUND_BLOCK_LOG2; bx < bx1; ++bx) {
            // A block of NaNs alone holds INF, -INF and so changes neither bound.
            b.min = row[bx].min < b.min ? row[bx].min : b.min;
            b.max = row[bx].max > b.max ? row[bx].max : b.max;
        }
    }
    return b;
}
