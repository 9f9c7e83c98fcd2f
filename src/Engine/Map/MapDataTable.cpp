// The element kinds' handlers and the map types' element lists. Kinds whose
// elements are not built yet accept their chunks without keeping an object
// and have no bloat role, so their chunks are copied as they are.
#include <cstring>
#include <vector>

#include "Base/Os/OsFault.h"
#include "Base/Rtl/Assert.h"
#include "Base/Rtl/Log.h"
#include "Engine/Map/CubeMap/CubeMap.h"
#include "Engine/Map/Elements/MapCollision.h"
#include "Engine/Map/Env/Env.h"
#include "Engine/Map/Elements/MapLight.h"
#include "Engine/Map/Elements/MapLocations.h"
#include "Engine/Map/Elements/MapParams.h"
#include "Engine/Map/Elements/MapVisData.h"
#include "Engine/Map/Occluders/Occluders.h"
#include "Engine/Map/Shore/Shore.h"
#include "Engine/Map/Water/MapWater.h"
#include "Engine/Map/MapData.h"
#include "Engine/Map/Path/Path.h"
#include "Engine/Map/Path/PathApi.h"
#include "Engine/Map/Path/PathBuild.h"
#include "Engine/Map/PathEngine/PeApi.h"
#include "Engine/Map/Props/Props.h"
#include "Engine/Map/Sight/Sight.h"
#include "Engine/Map/Zones/Zones.h"
#include "Engine/Map/Sound/MapSound.h"
#include "Engine/Map/Terrain/Terrain.h"
#include "Engine/Map/Terrain/TrnData.h"
#include "Engine/Map/Terrain/TrnMap.h"

namespace {

// The roles carrying this check work with the bloated stage alone. The header, parameters,
// mission, vis data and collision loads leave their stage argument unnamed and read their bytes
// the same way whatever it is.
#define STAGE_BLOATED(stage) ASSERTMSG((stage) == MAP_STAGE_BLOAT, "No valid case for switch variable 'stage'")

// Bridges the parameters' Rect to the GridRect the path calls take, corners in the same order.
// Path create, load and bloat each go through it, so the three agree on the bounds; change the
// conversion here and not in one of them.
GridRect GridOf(const Rect& r) {
    return {r.x0, r.y0, r.x1, r.y1};
}

// ---- Header --------------------------------------------------------------------

bool HeaderLoad(MapStage, const char16_t[], uint32_t, uint32_t bytes, const uint8_t* data, const char16_t*,
                uint32_t, MsProgress*, CMap*) {
    // The length covers exactly the two words read below, so the cursor cannot run past the end: 7
    // bytes are refused, while 12 bytes pass with the last four left unread.
    if (!data || bytes < MAP_HEADER_BYTES)
        return false;
    MsChunkCursor c{data, data + bytes};
    // The cursor moves on with each read, so the magic has to be taken first and the version
    // second. A wrong magic fails without a log line; a wrong version is reported with both
    // numbers.
    if (c.U32() != MAP_HEADER_MAGIC)
        return false;
    const uint32_t version = c.U32();
    // The match is exact, with no range of accepted versions: 2 is refused just as 4 is.
    if (version != MAP_HEADER_VERSION) {
        LogMsg(LOG_ERROR, "Map incorrect header version (found %u, expected %u)", version, MAP_HEADER_VERSION);
        return false;
    }
    return true;
}

// ---- Terrain -------------------------------------------------------------------

void TerrainCreateRole(const Vec2&, uint32_t mapType, MapStage, MsProgress*, CMap* map) {
    ASSERTMSG(mapType == MAP_TYPE_CLIENT, "Client cannot create server maps");
    ASSERTMSG(!map->terrain, "!map->terrain");
    // Rectangle and flags come from map->params, so the parameters' create role has to run before
    // this one. The result may be null, which TerrainDestroyRole allows for.
    map->terrain = TerrainCreate(map->params.rect, map->params.flags);
}

// A refused rectangle leaves a created map without a terrain.
void TerrainDestroyRole(MapStage, CMap* map) {
    if (map->terrain)
        TerrainFree(map->terrain);
    map->terrain = nullptr;
}

bool TerrainLoadRole(MapStage stage, const char16_t[], uint32_t mapType, uint32_t bytes, const uint8_t* data,
                     const char16_t* names, uint32_t nameChars, MsProgress* progress, CMap* map) {
    STAGE_BLOATED(stage);
    ASSERTMSG(mapType != MAP_TYPE_SERVER, "Clients cannot create server maps");
    ASSERTMSG(!map->terrain, "!map->terrain");
    // The editor's bloated type gets no terrain object here and its terrain load fails, although
    // TerrainBloatRole does accept that type.
    if (mapType == MAP_TYPE_EDIT_BLOATED || !data)
        return false;
    map->terrain = TerrainImport(map->params.rect, map->params.flags, bytes, data, names, nameChars, progress);
    // The client and edit lists put the zones ahead of the terrain, so zones that loaded are
    // waiting for their ground by now. The link is made before the result is checked: after a
    // refused import the zones are handed null and the role then reports failure.
    if (map->zones)
        ZonesSetTerrain(map->zones, map->terrain);
    return map->terrain != nullptr;
}

bool TerrainBloatRole(MapStage target, uint32_t mapType, uint32_t bytes, const uint8_t* data,
                      const char16_t*, uint32_t, MapBloatState* state, MsProgress* progress,
                      TArray<uint8_t>* out) {
    // Any other target has nothing to build. Returning true with out left empty means the chunk is
    // taken over as it is, the same answer PeBloatRole gives at every stage.
    if (target != MAP_STAGE_BLOAT)
        return true;
    ASSERTMSG(mapType == MAP_TYPE_CLIENT || mapType == MAP_TYPE_EDIT_BLOATED, "Clients cannot bloat server maps");
    // The extent is the one ParamsBloatRole put into the bloat state, so the parameters must have
    // been bloated first. On failure the state keeps no terrain, and PathBloatRole then refuses
    // its own chunk.
    if (!data || !TerrainBloatRecords(state->params.rect, bytes, data, progress, out))
        return false;
    // The path build reads the heights alone: the copy in the bloat state
    // loads no tile textures (the download bloats before they are fetched).
    ASSERT(!state->terrain);
    // The import reads out from its first byte, so out must hold nothing but this chunk when the
    // role is entered. The props and zones roles remember a start offset instead and do not depend
    // on that.
    state->terrain = TerrainImport(state->params.rect, state->params.flags, out->Count(), out->Ptr(), nullptr, 0,
                                   progress);
    return state->terrain != nullptr;
}

// ---- Path and the outside path finder --------------------------------------------

void PathCreateRole(const Vec2&, uint32_t, MapStage, MsProgress*, CMap* map) {
    ASSERTMSG(!map->path, "!map->path");
    // Zero bytes and a null pointer give a path object with bounds but no chunk data behind it.
    map->path = PathCreate(GridOf(map->params.rect), 0, nullptr);
}

void PathDestroyRole(MapStage, CMap* map) {
    // A path object must exist when this runs. The terrain and zones destroy roles accept a
    // missing object; this one asserts on it.
    ASSERTMSG(map->path, "map->path");
    PathDestroy(map->path);
    map->path = nullptr;
}

bool PathLoadRole(MapStage stage, const char16_t[], uint32_t, uint32_t bytes, const uint8_t* data, const char16_t*,
                  uint32_t, MsProgress* progress, CMap* map) {
    STAGE_BLOATED(stage);
    ASSERTMSG(!map->path, "!map->path");
    if (!data)
        return false;
    // PathImport takes the data first and the byte count second, the reverse of most loaders
    // called here, so take care when copying a call from a neighbouring role.
    map->path = PathImport(GridOf(map->params.rect), data, bytes, progress);
    return map->path != nullptr;
}

// The path maps are built over the terrain, the collision element's outlines
// and the props' (in that order, each path map's run contiguous), with the
// zones' placements as obstacles. Without the terrain the bloat fails softly;
// a map without a props chunk has no prop outlines, which is no fault of its
// path chunk, so its ground is built alone.
bool PathBloatRole(MapStage target, uint32_t mapType, uint32_t bytes, const uint8_t* data, const char16_t*,
                   uint32_t, MapBloatState* state, MsProgress* progress, TArray<uint8_t>* out) {
    if (target != MAP_STAGE_BLOAT)
        return true;
    ASSERTMSG(mapType != MAP_TYPE_SERVER, "Only servers can bloat server maps");
    // The terrain test also guards the calls just below, which use the pointer without another
    // check. Collision, props and zones are optional and are tested where they are used.
    if (!state->terrain || !data)
        return false;

    // One rectangle drives both the iterator and the width and height given to PathBloat further
    // down. Taking the sizes from anywhere else could make them disagree with the number of
    // heights collected.
    const TrnRect        heightRect = TerrainGetHeightRect(state->terrain);
    TArray<float>        heights;
    TTileGridIter<float> it;
    TerrainMapHeightIter(&it, state->terrain, heightRect);
    // Flattens the tiled heights into one plain run, a float for each cell the iterator visits,
    // because the build input takes a bare pointer with two sizes and knows nothing of tiles.
    for (; !it.Done(); TileGridIterNext(&it))
        heights.Add(*it.cell);

    // Both lists are filled in two steps, first from the collision element and then from the
    // props, and reach the build as single runs.
    std::vector<PathOutlineVertex> outlines;
    std::vector<Vec2>              portalPoints;
    if (state->collision) {
        const MapCollision&                 c = *state->collision;
        std::vector<PathCollisionPoint>     points;
        std::vector<PathCollisionOutline>   lists;
        points.reserve(c.points.Count());
        // The points are copied complete before any outline is formed, since the outlines below
        // hold pointers into this vector. Adding a point after that could move the storage and
        // leave them dangling. The flags are cut down to their low 8 bits.
        for (const MapCollisionPoint& p : c.points)
            points.push_back({p.x, p.y, uint8_t(p.flags)});
        // The sum is made in 64 bits so that a huge first index cannot wrap: 0xFFFFFFFF plus 2
        // would be 1 in 32 bits and pass. With 10 points, first 8 and count 2 is kept (10 <= 10),
        // and count 3 is dropped (11). An outline out of range is skipped without failing the
        // bloat.
        for (const MapCollisionOutline& o : c.outlines)
            if (uint64_t(o.first) + o.count <= points.size())
                lists.push_back({points.data() + o.first, o.count});
        PathCollectCollision(lists.data(), uint32_t(lists.size()), &outlines, &portalPoints);
    }
    TArray<PropOutlineVertex> propVertices;
    TArray<Vec2>              propPortals;
    uint32_t                  ownerCount = 0;
    const uint16_t*           owners     = nullptr;
    // Without props the vertex and portal arrays stay empty, and owners stays null with a count of
    // 0, so the steps below need no second test.
    if (state->props) {
        PropsGetCollision(state->props, &propVertices, &propPortals);
        owners = PropsGetPolygonOwners(state->props, &ownerCount);
    }
    // The vertices are copied field by field, so equal sizes are not needed for the copy itself.
    // The check stops the build when one of the two structs grows and the other does not, which
    // would otherwise drop the new field silently.
    static_assert(sizeof(PropOutlineVertex) == sizeof(PathOutlineVertex));
    for (const PropOutlineVertex& v : propVertices)
        outlines.push_back({v.x, v.y, v.z, v.polygonId, v.flags, v.linkId, v.linkTarget});
    portalPoints.insert(portalPoints.end(), propPortals.begin(), propPortals.end());

    std::vector<PathObstaclePlacement> placements;
    // The state's zones exist only if ZonesBloatRole ran earlier in the same pass. The server list
    // has no zones element, so a build from that list has no placements.
    if (state->zones) {
        TArray<IZones::Placement> zonePlacements;
        ZonesGetPlacements(state->zones, 2, true, &zonePlacements);
        // An obstacle is a circle on the ground plane: x, y and the radius are kept and the height
        // is dropped.
        for (const IZones::Placement& p : zonePlacements)
            placements.push_back({{p.position.x, p.position.y}, p.radius});
    }

    // The input holds bare pointers into the local arrays above. They must be complete before this
    // point, must not grow while it is being filled, and must outlive the PathBloat call.
    PathBloatInput in;
    // Keeps the top 8 bits and clears the rest: flags of 0x05000013 would give 0x05000000.
    in.buildWord        = state->params.flags & 0xFF000000u;  // the build mode alone
    in.rect             = GridOf(state->params.rect);
    in.stripData        = data;
    in.stripBytes       = bytes;
    // The sizes are differences of the height rectangle's corners, so a rectangle from 0 to 96 on
    // one axis counts 96 cells there, with the x1 edge left out.
    in.terrain          = {heightRect.x1 - heightRect.x0, heightRect.y1 - heightRect.y0, heights.Ptr()};
    in.outlines         = outlines.data();
    in.outlineCount     = uint32_t(outlines.size());
    in.portalPoints     = portalPoints.data();
    in.portalPointCount = uint32_t(portalPoints.size());
    in.props            = owners;
    in.propCount        = ownerCount;
    in.placements       = placements.data();
    in.placementCount   = uint32_t(placements.size());
    return PathBloat(in, progress, out);
}

void PeCreateRole(const Vec2&, uint32_t, MapStage, MsProgress*, CMap* map) {
    ASSERTMSG(!map->pathEngine, "!map->pathEngine");
    // Needs neither the dimensions nor the parameters, so unlike the path object it does not
    // depend on what was created before it.
    map->pathEngine = PeCreate();
}

void PeDestroyRole(MapStage, CMap* map) {
    ASSERTMSG(map->pathEngine, "map->pathEngine");
    PeDestroy(map->pathEngine);
    map->pathEngine = nullptr;
}

bool PeLoadRole(MapStage stage, const char16_t[], uint32_t, uint32_t bytes, const uint8_t* data, const char16_t*,
                uint32_t, MsProgress*, CMap* map) {
    STAGE_BLOATED(stage);
    ASSERTMSG(!map->pathEngine, "!map->pathEngine");
    // With null data the count is forced to 0, so the importer cannot be given a length without a
    // buffer behind it. What becomes of an empty chunk is left to PeImport, whereas PathLoadRole
    // refuses it outright.
    map->pathEngine = PeImport(data, data ? bytes : 0);
    return map->pathEngine != nullptr;
}

// The mesh is the library's own: copied as it is.
bool PeBloatRole(MapStage, uint32_t, uint32_t, const uint8_t*, const char16_t*, uint32_t, MapBloatState*,
                 MsProgress*, TArray<uint8_t>*) {
    return true;
}

// ---- Parameters and mission ---------------------------------------------------------

void ParamsCreateRole(const Vec2& dims, uint32_t, MapStage, MsProgress*, CMap* map) {
    // The one create role that reads dims. The others that need an extent take it from
    // map->params, so this has to come first among them, as it does in the element lists.
    MapParamsInit(&map->params, dims);
}

bool ParamsLoadRole(MapStage, const char16_t file[], uint32_t, uint32_t bytes, const uint8_t* data,
                    const char16_t*, uint32_t, MsProgress*, CMap* map) {
    // The file name is part of the decoding and not just there for messages: the same bytes under
    // another name give another path rectangle.
    return MapParamsLoad(&map->params, file, bytes, data);
}

// Copied as it is; the copy in the bloat state is keyed with the fixed text
// the writers of stripped parameters use. (The same bytes loaded under the
// file's own name decode to another path rectangle, which the client never
// reads.)
bool ParamsBloatRole(MapStage target, uint32_t, uint32_t bytes, const uint8_t* data, const char16_t*, uint32_t,
                     MapBloatState* state, MsProgress*, TArray<uint8_t>* out) {
    if (target != MAP_STAGE_BLOAT)
        return true;
    // Loading comes before the copy, so refused parameters leave out untouched. The rectangle and
    // flags kept here are what the terrain, zones, props, path and sight bloats work from.
    if (!MapParamsLoad(&state->params, MAP_PARAMS_BLOAT_TEXT, bytes, data))
        return false;  // every later element needs the extent
    out->Add(data, bytes);
    return true;
}

void MissionCreateRole(const Vec2&, uint32_t, MapStage, MsProgress*, CMap* map) {
    // The mission is held in the map by value, as the parameters are, so there is nothing to free
    // and both rows in the table have no destroy role.
    MapMissionInit(&map->mission);
}

bool MissionLoadRole(MapStage, const char16_t[], uint32_t, uint32_t bytes, const uint8_t* data, const char16_t*,
                     uint32_t, MsProgress*, CMap* map) {
    return MapMissionLoad(&map->mission, bytes, data);
}

// ---- Light, vis data, collision, locations, cube maps ------------------------------------

void LightCreateRole(const Vec2&, uint32_t, MapStage, MsProgress*, CMap* map) {
    ASSERTMSG(!map->light, "!map->light");
    map->light = MapLightCreate();
}

void LightDestroyRole(MapStage stage, CMap* map) {
    STAGE_BLOATED(stage);
    ASSERTMSG(map->light, "map->light");
    MapLightDestroy(map->light);
    map->light = nullptr;
}

bool LightLoadRole(MapStage stage, const char16_t[], uint32_t, uint32_t bytes, const uint8_t* data, const char16_t*,
                   uint32_t, MsProgress*, CMap* map) {
    STAGE_BLOATED(stage);
    ASSERTMSG(!map->light, "!map->light");
    // The chunk is read into a light the map does not own yet. On failure it is freed here and
    // map->light stays null, so the map never holds a half-read light.
    MapLight* light = MapLightCreate();
    if (!MapLightLoad(light, bytes, data)) {
        MapLightDestroy(light);
        return false;
    }
    map->light = light;
    return true;
}

// A created map has no vis data: visData stays null, and VisDataDestroyRole passes that null on
// when the map is destroyed.
void VisDataCreateRole(const Vec2&, uint32_t, MapStage, MsProgress*, CMap*) {}

void VisDataDestroyRole(MapStage, CMap* map) {
    MapVisDataDestroy(map->visData);
    map->visData = nullptr;
}

// Damaged vis data only costs the visibility its heights: the map loads.
bool VisDataLoadRole(MapStage, const char16_t[], uint32_t, uint32_t bytes, const uint8_t* data, const char16_t*,
                     uint32_t, MsProgress*, CMap* map) {
    ASSERTMSG(!map->visData, "!map->visData");
    // Reads the map's parameters as well as the chunk, so it has to follow the parameters load.
    // The result is stored unchecked, and a null visData is a valid state of a loaded map.
    map->visData = MapVisDataLoad(map->params, bytes, data);
    return true;
}

void OccludersCreateRole(const Vec2&, uint32_t, MapStage, MsProgress*, CMap* map) {
    ASSERTMSG(!map->occluders, "!map->occluders");
    map->occluders = OccludersCreate();
}

void OccludersDestroyRole(MapStage, CMap* map) {
    OccludersDestroy(map->occluders);
    map->occluders = nullptr;
}

bool OccludersLoadRole(MapStage stage, const char16_t[], uint32_t, uint32_t bytes, const uint8_t* data,
                       const char16_t* names, uint32_t, MsProgress*, CMap* map) {
    STAGE_BLOATED(stage);
    ASSERTMSG(!map->occluders, "!map->occluders");
    // The names go in without their character count, so the empty name that ends the list is the
    // only mark of where it stops. The same holds for the water, environment, shore and cube map
    // loads.
    map->occluders = OccludersLoad(bytes, data, names);
    return map->occluders != nullptr;
}

void WaterCreateRole(const Vec2&, uint32_t, MapStage, MsProgress*, CMap* map) {
    ASSERTMSG(!map->water, "!map->water");
    map->water = MapWaterCreate();
}

void WaterDestroyRole(MapStage, CMap* map) {
    MapWaterDestroy(map->water);
    map->water = nullptr;
}

bool WaterLoadRole(MapStage stage, const char16_t[], uint32_t, uint32_t bytes, const uint8_t* data,
                   const char16_t* names, uint32_t, MsProgress*, CMap* map) {
    STAGE_BLOATED(stage);
    ASSERTMSG(!map->water, "!map->water");
    map->water = MapWaterCreateFromData(bytes, data, names);
    return map->water != nullptr;
}

// A map whose rectangle the terrain refused still gets its air and sky.
void EnvironmentCreateRole(const Vec2&, uint32_t, MapStage, MsProgress*, CMap* map) {
    ASSERTMSG(!map->environment, "!map->environment");
    map->environment = EnvCreate(map->params.rect);
}

void EnvironmentDestroyRole(MapStage stage, CMap* map) {
    STAGE_BLOATED(stage);
    EnvDestroy(map->environment);
    map->environment = nullptr;
}

bool EnvironmentLoadRole(MapStage stage, const char16_t[], uint32_t, uint32_t bytes, const uint8_t* data,
                         const char16_t* names, uint32_t, MsProgress*, CMap* map) {
    STAGE_BLOATED(stage);
    ASSERTMSG(!map->environment, "!map->environment");
    // Terrain and water are passed as they stand at this moment, null if the map has none, so both
    // have to load before the environment. The client and edit lists keep that order.
    map->environment = EnvCreateFromData(map->params.rect, bytes, data, names, map->terrain, map->water);
    // The zones load earlier than the environment and get it here, just as TerrainLoadRole gives
    // them the terrain. A refused environment reaches them as null before the role returns false.
    if (map->zones)
        ZonesSetEnvironment(map->zones, map->environment);
    return map->environment != nullptr;
}

// The shore calls take four plain floats, in the order x0, y0, x1, y1. Create and load share this
// helper, so both work on the same rectangle.
void ShoreRect(const CMap* map, float rect[4]) {
    rect[0] = map->params.rect.x0, rect[1] = map->params.rect.y0;
    rect[2] = map->params.rect.x1, rect[3] = map->params.rect.y1;
}

void ShoreCreateRole(const Vec2&, uint32_t, MapStage, MsProgress*, CMap* map) {
    ASSERTMSG(!map->shore, "!map->shore");
    float rect[4];
    ShoreRect(map, rect);
    map->shore = ShoreCreate(rect);
}

void ShoreDestroyRole(MapStage, CMap* map) {
    ShoreDestroy(map->shore);
    map->shore = nullptr;
}

bool ShoreLoadRole(MapStage stage, const char16_t[], uint32_t, uint32_t bytes, const uint8_t* data,
                   const char16_t* names, uint32_t, MsProgress*, CMap* map) {
    STAGE_BLOATED(stage);
    ASSERTMSG(!map->shore, "!map->shore");
    float rect[4];
    ShoreRect(map, rect);
    map->shore = ShoreLoad(rect, bytes, data, names);
    return map->shore != nullptr;
}

void CollisionCreateRole(const Vec2&, uint32_t, MapStage, MsProgress*, CMap* map) {
    ASSERTMSG(!map->collision, "!map->collision");
    map->collision = MapCollisionCreate();
}

void CollisionDestroyRole(MapStage, CMap* map) {
    ASSERTMSG(map->collision, "map->collision");
    MapCollisionDestroy(map->collision);
    map->collision = nullptr;
}

bool CollisionLoadRole(MapStage, const char16_t[], uint32_t, uint32_t bytes, const uint8_t* data, const char16_t*,
                       uint32_t, MsProgress*, CMap* map) {
    ASSERTMSG(!map->collision, "!map->collision");
    map->collision = MapCollisionLoad(bytes, data, false);
    return true;
}

bool CollisionBloatRole(MapStage target, uint32_t mapType, uint32_t bytes, const uint8_t* data, const char16_t*,
                        uint32_t, MapBloatState* state, MsProgress*, TArray<uint8_t>* out) {
    if (target != MAP_STAGE_BLOAT)
        return true;
    ASSERTMSG(mapType == MAP_TYPE_CLIENT || mapType == MAP_TYPE_EDIT_BLOATED, "Cannot bloat server collision data");
    if (!data)
        return false;
    // The bytes go out unchanged. Bloating this element is a copy, plus the object left in the
    // state for the path build.
    out->Add(data, bytes);
    ASSERT(!state->collision);
    // The path build reads the points and outlines of this object. It is loaded from the start of
    // out, so out must be empty on entry, as in TerrainBloatRole. The last argument is true here
    // and false in CollisionLoadRole.
    state->collision = MapCollisionLoad(out->Count(), out->Ptr(), true);
    return state->collision != nullptr;
}

void LocationsCreateRole(const Vec2&, uint32_t, MapStage, MsProgress*, CMap* map) {
    ASSERTMSG(!map->locations, "!map->locations");
    map->locations = MapLocationsCreate();
}

void LocationsDestroyRole(MapStage, CMap* map) {
    MapLocationsDestroy(map->locations);
    map->locations = nullptr;
}

bool LocationsLoadRole(MapStage stage, const char16_t[], uint32_t, uint32_t bytes, const uint8_t* data,
                       const char16_t*, uint32_t, MsProgress*, CMap* map) {
    STAGE_BLOATED(stage);
    ASSERTMSG(!map->locations, "!map->locations");
    map->locations = MapLocationsLoad(bytes, data);
    return map->locations != nullptr;
}

bool LocationsBloatRole(MapStage target, uint32_t mapType, uint32_t bytes, const uint8_t* data, const char16_t*,
                        uint32_t, MapBloatState*, MsProgress*, TArray<uint8_t>* out) {
    if (target != MAP_STAGE_BLOAT)
        return true;
    ASSERTMSG(mapType != MAP_TYPE_SERVER, "Only servers can bloat server maps");
    // Works from the chunk alone, without the extent or any earlier element, and leaves nothing in
    // the bloat state, so its place among the elements is free as far as this role goes.
    return MapLocationsBloat(bytes, data, out);
}

void CubeMapCreateRole(const Vec2&, uint32_t, MapStage, MsProgress*, CMap* map) {
    ASSERTMSG(!map->cubeMap, "!map->cubeMap");
    map->cubeMap = CubeMapCreate();
}

void CubeMapDestroyRole(MapStage, CMap* map) {
    ASSERTMSG(map->cubeMap, "map->cubeMap");
    CubeMapDestroy(map->cubeMap);
    map->cubeMap = nullptr;
}

bool CubeMapLoadRole(MapStage stage, const char16_t[], uint32_t, uint32_t bytes, const uint8_t* data,
                     const char16_t* names, uint32_t, MsProgress*, CMap* map) {
    STAGE_BLOATED(stage);
    ASSERTMSG(!map->cubeMap, "!map->cubeMap");
    map->cubeMap = CubeMapImport(bytes, data, names);
    return map->cubeMap != nullptr;
}

void SoundCreateRole(const Vec2&, uint32_t, MapStage, MsProgress*, CMap* map) {
    ASSERTMSG(!map->sound, "!map->sound");
    map->sound = MapSoundCreate();
}

void SoundDestroyRole(MapStage, CMap* map) {
    MapSoundDestroy(map->sound);
    map->sound = nullptr;
}

bool SoundLoadRole(MapStage stage, const char16_t[], uint32_t, uint32_t bytes, const uint8_t* data,
                   const char16_t* names, uint32_t nameChars, MsProgress*, CMap* map) {
    STAGE_BLOATED(stage);
    ASSERTMSG(!map->sound, "!map->sound");
    // The count travels with the names here, as in the terrain, props and zones loads, so the
    // loader can bound its walk through them.
    map->sound = MapSoundLoad(bytes, data, names, nameChars);
    return map->sound != nullptr;
}

// ---- Props ---------------------------------------------------------------------------------

void PropsCreateRole(const Vec2&, uint32_t, MapStage, MsProgress*, CMap* map) {
    ASSERTMSG(!map->props, "!map->props");
    map->props = PropsCreate(map->params.rect);
}

void PropsDestroyRole(MapStage, CMap* map) {
    PropsDestroy(map->props);
    map->props = nullptr;
}

bool PropsLoadRole(MapStage stage, const char16_t[], uint32_t, uint32_t bytes, const uint8_t* data,
                   const char16_t* names, uint32_t nameChars, MsProgress*, CMap* map) {
    STAGE_BLOATED(stage);
    ASSERTMSG(!map->props, "!map->props");
    // With this fault switched on the chunk is ignored and the map gets an empty props object. The
    // load still succeeds, so later code finds a non-null map->props.
    if (OsFault(OS_FAULT_PROPS)) {
        map->props = PropsCreate(map->params.rect);
        return true;
    }
    // An empty props chunk is an error with its own log line, while an absent one does not reach
    // this role at all.
    if (!data || !bytes) {
        LogMsg(LOG_ERROR, "Props: the chunk is empty");
        return false;
    }
    // The final false leaves out the outlines that the path build needs; PropsBloatRole passes
    // true to keep them.
    map->props = PropsImport(map->params.rect, bytes, data, names, nameChars, false);
    return map->props != nullptr;
}

// The bloated chunk is loaded again with its outlines kept, for the path
// bloat that comes after it.
bool PropsBloatRole(MapStage target, uint32_t, uint32_t bytes, const uint8_t* data, const char16_t* names,
                    uint32_t nameChars, MapBloatState* state, MsProgress* progress, TArray<uint8_t>* out) {
    if (target != MAP_STAGE_BLOAT)
        return true;
    if (!data || !bytes)
        return false;
    // Marks where this chunk begins in out. If 100 bytes are there already and the bloat adds 40,
    // the import below reads 40 bytes from offset 100.
    const uint32_t start = out->Count();
    if (!PropsBloat(bytes, data, names, nameChars, progress, out))
        return false;
    ASSERT(!state->props);
    // out->Ptr() is read again after the bloat because appending may have moved the buffer; a
    // pointer taken beside start could be stale. The names are those of the source chunk, so they
    // must still fit the bloated records.
    state->props = PropsImport(state->params.rect, out->Count() - start, out->Ptr() + start, names, nameChars, true);
    return state->props != nullptr;
}

// ---- Zones ---------------------------------------------------------------------------------

void ZonesCreateRole(const Vec2&, uint32_t, MapStage, MsProgress*, CMap* map) {
    ASSERTMSG(!map->zones, "!map->zones");
    map->zones = ZonesCreate(map->params.rect, map->params.flags);
}

void ZonesDestroyRole(MapStage, CMap* map) {
    // Zones may be missing, for example on a server map, whose list has no such element.
    if (map->zones)
        ZonesDestroy(map->zones);
    map->zones = nullptr;
}

bool ZonesLoadRole(MapStage stage, const char16_t[], uint32_t, uint32_t bytes, const uint8_t* data,
                   const char16_t* names, uint32_t nameChars, MsProgress*, CMap* map) {
    STAGE_BLOATED(stage);
    ASSERTMSG(!map->zones, "!map->zones");
    // Null data is passed on as a chunk of 0 bytes, so the importer decides whether empty zones
    // are acceptable.
    map->zones = ZonesImport(map->params.rect, map->params.flags, data ? bytes : 0, data, names, nameChars);
    return map->zones != nullptr;
}

// The bloated zones are loaded again for the builders after them.
bool ZonesBloatRole(MapStage target, uint32_t, uint32_t bytes, const uint8_t* data, const char16_t* names,
                    uint32_t nameChars, MapBloatState* state, MsProgress*, TArray<uint8_t>* out) {
    if (target != MAP_STAGE_BLOAT)
        return true;
    const uint32_t start = out->Count();
    // Unlike the props, empty input is not refused up front but handed over as 0 bytes. Only what
    // the bloat appended past start is imported below.
    if (!ZonesBloat(state->params.rect, state->params.flags, data ? bytes : 0, data, out))
        return false;
    ASSERT(!state->zones);
    // The path build takes its obstacles from this object and the sight build is given it too, so
    // the zones have to be bloated before both.
    state->zones = ZonesImport(state->params.rect, state->params.flags, out->Count() - start, out->Ptr() + start,
                               names, nameChars);
    return state->zones != nullptr;
}

// ---- Sight ---------------------------------------------------------------------------------

Rect PathRectOf(const MapParams& params) {
    // The parameters keep the path rectangle as raw storage, so its bytes are copied into a Rect
    // and not cast in place, which would break the aliasing rules. pathRect must hold at least
    // sizeof(Rect) bytes in Rect's own layout.
    Rect r;
    std::memcpy(&r, params.pathRect, sizeof(r));
    return r;
}

void SightCreateRole(const Vec2&, uint32_t, MapStage, MsProgress*, CMap* map) {
    ASSERTMSG(!map->sight, "!map->sight");
    // Sight works with two rectangles, the map's own and the path's. Create and load pass both in
    // the same order, and swapping them would still compile.
    map->sight = SightCreate(map->params.rect, PathRectOf(map->params));
}

void SightDestroyRole(MapStage, CMap* map) {
    SightDestroy(map->sight);
    map->sight = nullptr;
}

// A bad chunk fails the load, so the map is bloated again from its stripped copy.
bool SightLoadRole(MapStage stage, const char16_t[], uint32_t, uint32_t bytes, const uint8_t* data, const char16_t*,
                   uint32_t, MsProgress*, CMap* map) {
    STAGE_BLOATED(stage);
    ASSERTMSG(!map->sight, "!map->sight");
    map->sight = SightImport(map->params.rect, PathRectOf(map->params), data ? bytes : 0, data);
    return map->sight != nullptr;
}

// A map without a props chunk has no props to build from, which is no fault
// of its sight chunk: the build then files the ground cover alone.
bool SightBloatRole(MapStage target, uint32_t mapType, uint32_t bytes, const uint8_t* data, const char16_t*,
                    uint32_t, MapBloatState* state, MsProgress*, TArray<uint8_t>* out) {
    if (target != MAP_STAGE_BLOAT)
        return true;
    ASSERTMSG(mapType != MAP_TYPE_SERVER, "Only servers can bloat server maps");
    // Props and zones come from the bloat state and may each be null. Nothing is stored back, as
    // no later element reads the sight.
    return SightBloat(state->props, state->zones, state->params.rect, data ? bytes : 0, data, out);
}

// Rows are found by MapElement value, so their order must follow that enum, and an unused kind
// keeps its row so that the later ones do not shift. The handler columns run create, destroy,
// load, bloat, and a null means the kind has no such role. The costs add up to 1: 0.5 + 0.05 +
// 0.15 + 0.15 + 0.1 + 0.03 + 0.02.
const MapChunkInfo s_chunkInfo[MAP_CHUNK_INFOS] = {
    {nullptr, nullptr, HeaderLoad, nullptr, 0, "Header"},
    {nullptr, nullptr, nullptr, nullptr, 0, "Editor (old)"},
    {TerrainCreateRole, TerrainDestroyRole, TerrainLoadRole, TerrainBloatRole, 0.5f, "Terrain"},
    {ZonesCreateRole, ZonesDestroyRole, ZonesLoadRole, ZonesBloatRole, 0.05f, "Zones"},
    {PropsCreateRole, PropsDestroyRole, PropsLoadRole, PropsBloatRole, 0.15f, "Props"},
    {nullptr, nullptr, nullptr, nullptr, 0, "Obsolete (1)"},
    {WaterCreateRole, WaterDestroyRole, WaterLoadRole, nullptr, 0, "Water"},
    {MissionCreateRole, nullptr, MissionLoadRole, nullptr, 0, "Mission"},
    {PathCreateRole, PathDestroyRole, PathLoadRole, PathBloatRole, 0.15f, "Path"},
    {EnvironmentCreateRole, EnvironmentDestroyRole, EnvironmentLoadRole, nullptr, 0, "Environment"},
    {LocationsCreateRole, LocationsDestroyRole, LocationsLoadRole, LocationsBloatRole, 0, "Locations"},
    {nullptr, nullptr, nullptr, nullptr, 0, "Obsolete (2)"},
    {ParamsCreateRole, nullptr, ParamsLoadRole, ParamsBloatRole, 0, "Map Parameters"},
    {nullptr, nullptr, nullptr, nullptr, 0, "Editor"},
    {CollisionCreateRole, CollisionDestroyRole, CollisionLoadRole, CollisionBloatRole, 0, "Collision"},
    {LightCreateRole, LightDestroyRole, LightLoadRole, nullptr, 0, "Light"},
    {ShoreCreateRole, ShoreDestroyRole, ShoreLoadRole, nullptr, 0, "Shore"},
    {SightCreateRole, SightDestroyRole, SightLoadRole, SightBloatRole, 0.1f, "Sight"},
    {SoundCreateRole, SoundDestroyRole, SoundLoadRole, nullptr, 0, "Sound"},
    {CubeMapCreateRole, CubeMapDestroyRole, CubeMapLoadRole, nullptr, 0, "CubeMap"},
    {VisDataCreateRole, VisDataDestroyRole, VisDataLoadRole, nullptr, 0.03f, "VisData"},
    {OccludersCreateRole, OccludersDestroyRole, OccludersLoadRole, nullptr, 0.02f, "Occluders"},
    {PeCreateRole, PeDestroyRole, PeLoadRole, PeBloatRole, 0, "PathEngine"},
};

// The order carries the dependencies between roles. Parameters precede whatever reads the extent;
// zones come before terrain and environment, which link themselves into them; terrain and water
// come before environment; props, zones, collision and terrain come before path; props and zones
// come before sight. Moving an entry can leave a role with a null pointer where it expects an
// object.
const MapTypeElement s_clientElements[] = {
    {MAP_ELEMENT_HEADER, 0},      {MAP_ELEMENT_PARAMS, 0},     {MAP_ELEMENT_PROPS, 0},
    {MAP_ELEMENT_ZONES, 0},       {MAP_ELEMENT_COLLISION, 0},  {MAP_ELEMENT_CUBEMAP, 0},
    {MAP_ELEMENT_TERRAIN, 0},     {MAP_ELEMENT_MISSION, 0},    {MAP_ELEMENT_WATER, 0},
    {MAP_ELEMENT_PATH, 0},        {MAP_ELEMENT_ENVIRONMENT, 0}, {MAP_ELEMENT_LOCATIONS, 0},
    {MAP_ELEMENT_LIGHT, 0},       {MAP_ELEMENT_SHORE, 0},      {MAP_ELEMENT_SIGHT, 0},
    {MAP_ELEMENT_SOUND, 0},       {MAP_ELEMENT_VISDATA, 0},    {MAP_ELEMENT_OCCLUDERS, 0},
    {MAP_ELEMENT_PATHENGINE, 0},
};

// The client's list in the same order, with the old editor element after the parameters and the
// editor element at the end. Neither of those has handlers in the table. A change to the client
// order has to be repeated here.
const MapTypeElement s_editElements[] = {
    {MAP_ELEMENT_HEADER, 0},      {MAP_ELEMENT_PARAMS, 0},     {MAP_ELEMENT_EDITOR_OLD, 0},
    {MAP_ELEMENT_PROPS, 0},       {MAP_ELEMENT_ZONES, 0},      {MAP_ELEMENT_COLLISION, 0},
    {MAP_ELEMENT_CUBEMAP, 0},     {MAP_ELEMENT_TERRAIN, 0},    {MAP_ELEMENT_MISSION, 0},
    {MAP_ELEMENT_WATER, 0},       {MAP_ELEMENT_PATH, 0},       {MAP_ELEMENT_ENVIRONMENT, 0},
    {MAP_ELEMENT_LOCATIONS, 0},   {MAP_ELEMENT_LIGHT, 0},      {MAP_ELEMENT_SHORE, 0},
    {MAP_ELEMENT_SIGHT, 0},       {MAP_ELEMENT_SOUND, 0},      {MAP_ELEMENT_VISDATA, 0},
    {MAP_ELEMENT_OCCLUDERS, 0},   {MAP_ELEMENT_PATHENGINE, 0}, {MAP_ELEMENT_EDITOR, 0},
};

// No zones, collision, water or environment, so the roles that look for them find null. Props and
// terrain are flagged as carrying no dependency names. Props and terrain still come before path
// and sight.
const MapTypeElement s_serverElements[] = {
    {MAP_ELEMENT_HEADER, 0},   {MAP_ELEMENT_PARAMS, 0},
    {MAP_ELEMENT_PROPS, MAP_ELEMENT_FLAG_NO_DEPENDENCIES}, {MAP_ELEMENT_TERRAIN, MAP_ELEMENT_FLAG_NO_DEPENDENCIES},
    {MAP_ELEMENT_MISSION, 0},  {MAP_ELEMENT_PATH, 0},      {MAP_ELEMENT_LOCATIONS, 0},
    {MAP_ELEMENT_SIGHT, 0},    {MAP_ELEMENT_PATHENGINE, 0},
};

// Takes the array by reference, so its length is part of the type: adding an element updates the
// count by itself, and passing a plain pointer does not compile.
template <size_t N>
constexpr uint32_t CountOf(const MapTypeElement (&)[N]) {
    return uint32_t(N);
}

// One row for each MapType value, in enum order. The two editor types share one list and one riff
// type and differ in the load stage alone, raw for the first and bloated for the second. The
// client row is the one with its own riff type.
const MapTypeInfo s_mapTypes[MAP_TYPES] = {
    {CountOf(s_clientElements), s_clientElements, MAP_STAGE_BLOAT, MAP_RIFF_TYPE_CLIENT},
    {CountOf(s_editElements), s_editElements, MAP_STAGE_RAW, MAP_RIFF_TYPE_OTHER},
    {CountOf(s_serverElements), s_serverElements, MAP_STAGE_BLOAT, MAP_RIFF_TYPE_OTHER},
    {CountOf(s_editElements), s_editElements, MAP_STAGE_BLOAT, MAP_RIFF_TYPE_OTHER},
};

// Holds pointers to the static arrays above and copies nothing, so handlers and lists have a
// single definition.
const MapTables s_tables = {s_chunkInfo, MAP_CHUNK_INFOS, s_mapTypes};

}  // namespace

// The reference is to a constant with static lifetime, so a map can keep the address in its tables
// member and be destroyed through the same handlers that built it.
const MapTables& MapGetTables() {
    return s_tables;
}
