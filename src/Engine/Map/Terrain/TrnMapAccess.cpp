#include "Base/Rtl/Assert.h"
#include "Engine/Map/Terrain/TrnPriv.h"

namespace {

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
    TerrainMapTileIter(&it, terrain, {tile.x, tile.y, tile.x + 1, tile.y + 1});
    uint32_t tileId = *it.cell;
    ASSERTMSG(tileId < terrain->mapMgr.GetTileCount(), "tileId < terrain->mapMgr.GetTileCount()");
    return terrain->mapMgr.tileInfo[tileId];
}

const uint32_t* TerrainMapGetTileTable(const CTerrain* terrain, uint32_t* count) {
    ASSERTMSG(terrain, "terrain");
    ASSERTMSG(count, "count");
    *count = terrain->mapMgr.GetTileCount();
    return terrain->mapMgr.tileInfo.Ptr();
}

void TerrainMapCopyHeights(const CTerrain* terrain, TrnCoord* dims, TArray<float>* values) {
    TrnCoord d = terrain->mapMgr.dims;
    *dims      = d;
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
    ASSERTMSG(chunk.x < m.dims.x / CHUNK_SIZE && index < (m.dims.x / CHUNK_SIZE) * (m.dims.y / CHUNK_SIZE),
              "index < m_count");
    float x = r.x0 + TERRAIN_CHUNK_SIZE * float(chunk.x), y = r.y1 - TERRAIN_CHUNK_SIZE * float(chunk.y);
    *box = {x, y - TERRAIN_CHUNK_SIZE, x + TERRAIN_CHUNK_SIZE, y, m.chunkBounds[index].min, m.chunkBounds[index].max};
}
