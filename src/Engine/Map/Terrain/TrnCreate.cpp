/*
 * Sizes, makes and frees the client's terrain object. A map rectangle is turned into tile counts
 * in whole chunks and the object is built on a grid of that size; TerrainCreate then fills it with
 * flat ground, while a caller of TerrainNew loads the data itself. An unusable rectangle gives
 * null, and a terrain that was returned goes back through TerrainFree.
 */
#include <cmath>

#include "Base/Rtl/Log.h"
#include "Base/Rtl/Mem.h"
#include "Engine/Map/Terrain/TrnPriv.h"
#include "Engine/Map/Terrain/TrnTable.h"

// Map extents come from map files: anything that cannot give a terrain is
// refused here rather than trusted.
static bool CalcAxis(float extent, uint32_t* tiles) {
    // Written as a negated >= so that NaN fails too.
    if (!(extent >= 0.0f) || !std::isfinite(extent))
        return false;
    float n = std::round(extent / TERRAIN_TILE_SIZE);
    // Tested while still a float: casting a value too large for uint32_t is undefined.
    if (n > float(TERRAIN_MAX_TILES))
        return false;
    uint32_t count = uint32_t(n);
    // An extent under half a tile rounds to no tiles and gets two chunks instead.
    if (!count)
        count = 2 * CHUNK_SIZE;
    *tiles = (count + CHUNK_SIZE - 1) & ~(CHUNK_SIZE - 1);
    // Rounding up to whole chunks can pass a limit that n met, so it is tested again. With 32-tile
    // chunks, 3200 units are 33 tiles of 96, which become 64.
    return *tiles <= TERRAIN_MAX_TILES;
}

bool TerrainCalcDims(const Rect& mapRect, TrnCoord* adjDims) {
    float width = mapRect.x1 - mapRect.x0, height = mapRect.y1 - mapRect.y0;
    if (CalcAxis(width, &adjDims->x) && CalcAxis(height, &adjDims->y))
        return true;
    LogMsg(LOG_ERROR, "Terrain: Map rectangle of %g x %g units gives no terrain (at most %u tiles a side).",
           double(width), double(height), TERRAIN_MAX_TILES);
    return false;
}

CTerrainUpdate::CTerrainUpdate() {
    lowVertices = static_cast<uint8_t*>(
        MemAlloc(CHUNK_VERTS * CHUNK_VERTS * TERRAIN_LOW_VERTEX_BYTES, 0, __FILE__, __LINE__));
}

CTerrainUpdate::~CTerrainUpdate() {
    MemFree(lowVertices);
    MemFree(highVertices);
}

CTerrain::CTerrain(TrnCoord dims, uint32_t createFlags, const Rect& terrainRect)
    : adjDims(dims),
      gridDims{dims.x / CHUNK_SIZE, dims.y / CHUNK_SIZE},
      flags(createFlags),
      rect(terrainRect),
      chunkMgr(dims) {
    TerrainMapDataInit(&mapMgr, dims);
    TerrainTexturesInit(&textures);
}

CTerrain::~CTerrain() {
    TerrainTexturesFree(&textures);
    TerrainMapDataFree(&mapMgr);
}

void TerrainAssertClient(const CTerrain* terrain) {
    ASSERTMSG(terrain, "terrainPtr");
    ASSERTMSG(terrain->type == TERRAIN_TYPE_CLIENT, "terrainPtr->type == TERRAIN_TYPE_CLIENT");
}

CTerrain* TerrainNew(TrnCoord dims, uint32_t flags, const Rect& mapRect) {
    TrnTableInit();
    // The grid keeps the map's left and top edges and may overhang right and bottom.
    Rect rect;
    rect.x0 = mapRect.x0;
    rect.y1 = mapRect.y1;
    rect.x1 = rect.x0 + TERRAIN_TILE_SIZE * float(dims.x);
    rect.y0 = rect.y1 - TERRAIN_TILE_SIZE * float(dims.y);

    CTerrain* terrain = new CTerrain(dims, flags, rect);
    TerrainPrefsApply(terrain);
    if (flags & TERRAIN_FLAG_ALT_MATERIALS)
        TerrainTexturesSetAltMaterials(terrain, 1);
    return terrain;
}

CTerrain* TerrainCreate(const Rect& mapRect, uint32_t flags) {
    TrnCoord dims;
    if (!TerrainCalcDims(mapRect, &dims))
        return nullptr;
    CTerrain* terrain = TerrainNew(dims, flags, mapRect);

    TerrainMapData* map = &terrain->mapMgr;
    TerrainMapFillHeights(map, -100.0f);
    // Reads the heights, so it has to follow the fill.
    TerrainMapCalcAllChunkBounds(map);
    TerrainMapFillTileIds(map, 0);
    // Tile id 0 now fills the grid, so both lists read by tile id need an entry 0.
    map->tileInfo.Add(0u);
    map->tileBytes.Add(uint8_t(0));
    TerrainMapInitShadows(&map->shadows);
    TerrainMapFillIntensity(map, TerrainTexturesDefaultLight(&terrain->textures));
    TerrainTexturesSetTiles(terrain, 0, nullptr);
    TerrainTexturesSetShadeColorRgb(terrain, 0, 0, 0);
    return terrain;
}

void TerrainFree(CTerrain* terrain) {
    ASSERTMSG(terrain, "terrain");
    TerrainAssertClient(terrain);
    // Has to come before the delete, which destroys the task queues along with the other members.
    TerrainFlushTasks(terrain);
    TerrainQueryFreeScratch();
    // Members go in reverse order: update state, texture set, task queues,
    // chunks, then the grids.
    delete terrain;
}

void TerrainToggleEdgeMarkers(CTerrain* terrain) {
    TerrainAssertClient(terrain);
    terrain->edgeMarkers ^= 1;
}
