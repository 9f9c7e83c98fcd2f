#include <cmath>

#include "Base/Rtl/Assert.h"
#include "Engine/Map/Terrain/TrnPriv.h"

int TerrainQueryTileInfo(CTerrain* terrain, const Vec2& point, uint32_t* info) {
    ASSERTMSG(terrain, "terrain");
    // Rows count down from the terrain's top edge, as the vertex grid does.
    const float    fx = std::floor((point.x - terrain->rect.x0) / TERRAIN_TILE_SIZE);
    const float    fy = std::floor((terrain->rect.y1 - point.y) / TERRAIN_TILE_SIZE);
    const TrnCoord dims = terrain->mapMgr.dims;
    if (!(fx >= 0 && fy >= 0 && fx < float(dims.x) && fy < float(dims.y)))
        return 0;
    *info = TerrainMapGetTileInfo(terrain, {uint32_t(fx), uint32_t(fy)});
    return 1;
}
