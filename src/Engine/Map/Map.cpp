// The map object's life cycle, preferences and the element access that only
// forwards: the map lives in module slot 5 of the interactive context.
#include "Engine/Map/Map.h"

#include "Base/Rtl/Assert.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Prop.h"
#include "Engine/Event/Evt.h"
#include "Engine/Gr/GrPathDebug.h"
#include "Engine/Map/CubeMap/CubeMap.h"
#include "Engine/Map/MapData.h"
#include "Engine/Map/MapPriv.h"
#include "Engine/Map/Occluders/Occluders.h"
#include "Engine/Map/Sound/MapSound.h"
#include "Engine/Map/Terrain/Terrain.h"
#include "Engine/Map/Vis/MapVis.h"
#include "Engine/Map/Vis/MapVisDebug.h"
#include "Engine/Model/Model.h"
#include "Engine/Sound/Sound.h"

namespace {

constexpr uint32_t DESTROY_FADE_MS     = 500;
constexpr float    DETAIL_LOD_FACTOR   = 10.0f;
constexpr uint32_t DETAIL_FACTOR       = 2;
// MapCinematicEnd sets the terrain budget back to 0, not to whatever it was before.
constexpr uint32_t CINEMATIC_BUDGET    = 1;

// Process-wide, so the values outlast any one map. Texture quality has no field here because the
// terrain keeps it and MapGetPref asks there.
struct MapPrefs {
    uint32_t debug          = 0;
    uint32_t reflections    = 2;
    bool     extendedDetail = false;
};

MapPrefs s_prefs;

// The context's slot outlives no map: a context that goes takes its map with it.
void DestroySlot(void* value) {
    MapDataDestroy(static_cast<CMap*>(value));
}

// The constructor runs during static initialisation, so the slot has its destroy function without
// any explicit set-up call.
struct SlotRegistration {
    SlotRegistration() { PropRegisterSlotDestroy(PROP_SLOT_MAP, DestroySlot); }
} s_slotRegistration;

// Not while a recording plays back.
bool LogAllowed() {
    // The context is looked up first so that EvtIsPlayback is asked only when there is one;
    // without a context logging is allowed.
    return !EvtFindCurrentContext() || !EvtIsPlayback();
}

// Turning it on gives detail factor 2 and LOD distance factor 10, turning it off gives 1 for both.
// Only the LOD distance takes a terrain, which is null when no map is loaded; the other three
// settings are made either way.
void ApplyExtendedDetail(CMap* map, bool on) {
    TerrainSetDetailFactor(on ? DETAIL_FACTOR : 1);
    TerrainSetLodDistanceFactor(map ? map->terrain : nullptr, on ? DETAIL_LOD_FACTOR : 1.0f);
    ModelForceFullLod(on);
    ModelForceNoImpostors(on);
}

}  // namespace

CMap* MapGetCurrent() {
    return static_cast<CMap*>(PropContextGetSlot(PROP_SLOT_MAP));
}

// For callers that cannot go on without a map; those that can take MapGetCurrent and test it.
CMap* MapRequire() {
    CMap* map = MapGetCurrent();
    ASSERTMSG(map, "map");
    return map;
}

// The slot is switched before the old map is destroyed, so it never points at a map being torn
// down. Storing the map that is already there destroys nothing, and null empties the slot.
void MapTestSetMap(CMap* map) {
    CMap* old = MapGetCurrent();
    PropContextSetSlot(PROP_SLOT_MAP, map);
    if (old != map)
        MapDataDestroy(old);
}

// The map forgets its own state during the loan, so the caller has to keep the returned pointer
// and lend it back.
PathState* MapTestLendPath(PathState* path) {
    CMap*      map = MapRequire();
    PathState* own = map->path;
    map->path      = path;
    return own;
}

// ---- Life cycle ------------------------------------------------------------------

bool MapCreate(const char16_t file[], MsProgressCallback callback, uint32_t user) {
    ASSERTMSG(file, "filename");
    MapVisReset();
    MsProgress progress(callback, user);
    CMap*      map = MapLoad(file, MAP_TYPE_CLIENT, &progress);
    // A file that cannot be loaded is no failure to the caller: an empty square map takes its
    // place.
    if (!map) {
        if (LogAllowed())
            LogMsg(LOG_ERROR, "Creating default map");
        // The failed load may have stopped partway, so the progress goes back to 0 before the
        // default map is built.
        progress.Set(0);
        map = MapDataCreateDefault(MAP_TYPE_CLIENT, {MAP_DEFAULT_SIDE, MAP_DEFAULT_SIDE}, &progress);
        ASSERTMSG(map, "map");
    }
    // The slot never holds a half-built map: the old one goes only now.
    MapTestSetMap(map);
    // The path walls' debug view stands on this map's ground.
    GrPathDebugInstall(MapGetAltitude);
    return true;
}

// The debug view lets go of MapGetAltitude before the map is freed, because that function answers
// from the current map. Calling this without a map still stops the sounds; emptying an empty slot
// does nothing.
void MapDestroy() {
    MapVisDebugFree();
    SoundStopAll(DESTROY_FADE_MS);
    GrPathDebugInstall(nullptr);
    MapTestSetMap(nullptr);
}

bool MapIsCreated() {
    return MapGetCurrent() != nullptr;
}

uint32_t MapGetId() {
    return MapRequire()->id;
}

void MapSetId(uint32_t id) {
    MapRequire()->id = id;
}

void MapGetRect(MapRect* rect) {
    *rect = MapRequire()->params.rect;
}

// ---- Preferences -------------------------------------------------------------------

uint32_t MapGetPref(uint32_t pref) {
    switch (pref) {
        case MAP_PREF_DEBUG:
            return s_prefs.debug;
        case MAP_PREF_REFLECTIONS:
            return s_prefs.reflections;
        case MAP_PREF_TEX_QUALITY:
            return TerrainPrefGet(MAP_PREF_TEX_QUALITY);
        default:
            // Extended detail ends up here too: MapSetPref takes it, but it cannot be read back.
            NO_VALID_CASE(pref);
    }
}

// The values come from the user's saved settings: the terrain refuses one
// out of range with a log line, and the map keeps what the terrain kept.
void MapSetPref(uint32_t pref, uint32_t value) {
    switch (pref) {
        case MAP_PREF_DEBUG:
            s_prefs.debug = value;
            break;
        case MAP_PREF_REFLECTIONS:
            TerrainPrefSet(MAP_PREF_REFLECTIONS, value);
            s_prefs.reflections = TerrainPrefGet(MAP_PREF_REFLECTIONS);
            break;
        case MAP_PREF_TEX_QUALITY:
            TerrainPrefSet(MAP_PREF_TEX_QUALITY, value);
            break;
        case MAP_PREF_EXTENDED_DETAIL: {
            const bool on = value != 0;
            // Any nonzero value counts as on, so going from 1 to 5 is no change and the terrain
            // and models are not touched again.
            if (on == s_prefs.extendedDetail)
                break;
            s_prefs.extendedDetail = on;
            // The preference may be set before any map exists, hence MapGetCurrent and not
            // MapRequire.
            ApplyExtendedDetail(MapGetCurrent(), on);
            break;
        }
        // An unknown preference is ignored here, whereas MapGetPref treats it as an error.
        default:
            break;
    }
}

void MapSetTerrainPrefs() {
    CMap* map = MapGetCurrent();
    if (map && map->terrain)
        TerrainPrefsApply(map->terrain);
}

// ---- Element access ------------------------------------------------------------------

void MapSetTerrainBudget(uint32_t budget) {
    CMap* map = MapRequire();
    if (map->terrain)
        TerrainSetBudget(map->terrain, budget);
}

void MapSetTerrainUpdates(bool on) {
    CMap* map = MapRequire();
    if (map->terrain)
        TerrainEnableTasks(map->terrain, on);
}

// Needs a map. It puts the listener at the camera, cuts the terrain budget to 1 and switches the
// map's sound element off; a map without terrain or sound skips that step.
void MapCinematicBegin() {
    CMap* map             = MapRequire();
    map->listenerAtCamera = true;
    if (map->terrain)
        TerrainSetBudget(map->terrain, CINEMATIC_BUDGET);
    if (map->sound)
        MapSoundEnable(map->sound, false, true);
}

// The map may have gone since MapCinematicBegin, in which case there is nothing to restore.
void MapCinematicEnd() {
    CMap* map = MapGetCurrent();
    if (!map)
        return;
    map->listenerAtCamera = false;
    if (map->terrain) {
        TerrainSetBudget(map->terrain, 0);
        // MapCinematicBegin leaves the tasks alone; this turns them on even if
        // MapSetTerrainUpdates switched them off in the meantime.
        TerrainEnableTasks(map->terrain, true);
    }
    if (map->sound)
        MapSoundEnable(map->sound, true, true);
}

void MapSetViewValue(uint32_t value) {
    MapRequire()->viewValue = value;
}

uint32_t MapGetViewValue() {
    return MapRequire()->viewValue;
}

void MapTerrainSetValue(uint32_t value) {
    MapRequire()->terrainValue = value;
}

uint32_t MapTerrainGetValue() {
    return MapRequire()->terrainValue;
}

void MapGetMissionCamera(Vec3* position, Vec3* target) {
    MapMissionGetCamera(MapRequire()->mission, position, target);
}

const MapMissionStart* MapGetMissionStart(uint32_t list, uint32_t index) {
    return MapMissionGetStart(MapRequire()->mission, list, index);
}

uint32_t MapGetMissionStartCount(uint32_t list) {
    return MapMissionGetStartCount(MapRequire()->mission, list);
}

HGrTexture MapGetCubeMapTexture(const Vec3& point) {
    CMap* map = MapGetCurrent();
    return map && map->cubeMap ? CubeMapGetNearest(map->cubeMap, point) : nullptr;
}

HGrTexture MapGetGlobalCubeMapTexture(uint32_t kind) {
    CMap* map = MapGetCurrent();
    return map && map->cubeMap ? CubeMapGetGlobal(map->cubeMap, kind) : nullptr;
}

void MapGetElementSize(Vec2* size, uint32_t element) {
    ASSERTMSG(element < MAP_ELEMENTS, "element < MAP_ELEMENTS");
    // The assertion leaves only chunk and tile, so everything but a chunk is a tile. A chunk side
    // of 3072 is 32 tiles of 96.
    float side = element == MAP_GRID_CHUNK ? 3072.0f : 96.0f;
    *size      = {side, side};
}

// ---- Visibility -----------------------------------------------------------------------

const uint32_t* MapGetVisBits(uint32_t visType, uint32_t level, const uint32_t** end) {
    return MapVisGetLevel(visType, level, end);
}

void MapToggleVisData() {
    MapVisToggleVisData();
}

void MapRenderOccluderDebug() {
    OccludersDebugRender();
}
