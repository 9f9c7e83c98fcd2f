/*
 * Takes the map's kind, mission row and terrain rectangle once, in AvMapInit, and answers the
 * queries from these stored values; just the ground altitude is asked of the map at every call.
 * AvMapInit therefore has to run again for a new map. AvMapClear restores the state in which there
 * is no kind and no mission.
 */
#include "Client/AgentView/AvMap.h"

#include "Client/Const/ConstMission.h"
#include "Client/Const/ConstTypes.h"
#include "Client/Mission/Cli/MsCliApi.h"
#include "Engine/Map/Map.h"
#include "Base/Rtl/TileGrid.h"
#include "Engine/Map/Terrain/TrnQuery.h"

namespace {

uint32_t                      s_kind = AV_MAP_KIND_NONE;
const ConstMissionClientData* s_mission;
TerrainVertexRect             s_vertexRect;
// The terrain's tile bytes over the whole vertex rectangle, twice (the
// ground and the water walks of the map views to come); nothing reads them yet.
TTileGridIter<uint8_t>        s_tiles[2];

} // namespace

void AvMapInit() {
    s_kind           = MissionCliGetMap();
    MissionId mission = MissionCliGetMissionId();
    // Ids from CONST_MISSION_NONE up get no row, and the null pointer makes the flag and type
    // queries answer 0.
    s_mission        = mission < CONST_MISSION_NONE ? ConstMissionGetClientData(mission) : nullptr;
    MapGetTerrainVertexRect(&s_vertexRect);
    const TrnRect whole = {s_vertexRect.x0, s_vertexRect.y0, s_vertexRect.x1, s_vertexRect.y1};
    for (TTileGridIter<uint8_t>& tiles : s_tiles)
        MapQueryTerrainRect(&tiles, whole);
}

void AvMapClear() {
    s_kind       = AV_MAP_KIND_NONE;
    s_mission    = nullptr;
    s_vertexRect = {};
    for (TTileGridIter<uint8_t>& tiles : s_tiles)
        tiles = {};
}

uint32_t AvMapGetKind() {
    return s_kind;
}

uint32_t AvMapGetMissionFlags() {
    return s_mission ? s_mission->word[4] : 0;
}

uint32_t AvMapGetMissionType() {
    return s_mission ? s_mission->word[3] : 0;
}

void AvGroundPoint(Vec3* out, const Vec2& point, uint32_t plane) {
    PathPoint p{point, plane, nullptr};
    *out = {point.x, point.y, MapGetAltitude(p, 1.0f)};
}
