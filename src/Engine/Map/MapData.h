// The map file: a chunk container holding each element's data (and its
// dependency names) at one stage, the table of element kinds with their
// handlers, the element lists of the map types, and the three passes over a
// file: load (file to map object), bloat (file at one stage to the next) and
// default creation; MapLoad adds the repair of a bad bloated copy from the
// stripped one.
#pragma once
#include <cstdint>

#include "Base/Rtl/Array.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Math.h"
#include "Engine/Gr/GrModel.h"
#include "Engine/Map/Elements/MapParams.h"
#include "Engine/Map/MsChunk.h"
#include "Engine/Map/Overlay/MapOverlay.h"

struct CEnvironment;
struct COccluders;
struct CShore;
struct CMapWater;
struct CProps;
struct CSight;
struct CTerrain;
namespace IZones {
struct CZones;
}
struct CubeMapSet;
struct MapCollision;
struct MapLight;
struct MapLocations;
struct MapSound;
struct MapVisData;
struct PathState;
struct PeObject;

enum MapType : uint32_t {
    MAP_TYPE_CLIENT       = 0,
    MAP_TYPE_EDIT         = 1,
    MAP_TYPE_SERVER       = 2,
    MAP_TYPE_EDIT_BLOATED = 3,
    MAP_TYPES             = 4,
};

constexpr uint32_t MAP_ELEMENT_FLAG_NO_DEPENDENCIES = 0x1;
constexpr uint32_t MAP_CHUNK_INFOS                  = 23;
constexpr uint32_t MAP_HEADER_MAGIC                 = 0x39871124;
constexpr uint32_t MAP_HEADER_VERSION               = 3;
constexpr uint32_t MAP_HEADER_BYTES                 = 8;
constexpr uint8_t  MAP_RIFF_TYPE_CLIENT             = 3;
constexpr uint8_t  MAP_RIFF_TYPE_OTHER              = 1;
constexpr uint8_t  MAP_STREAM_STRIPPED              = 0;
constexpr uint8_t  MAP_STREAM_BLOATED               = 1;
constexpr float    MAP_DEFAULT_SIDE                 = 6144.0f;

struct MapTables;

// The map of an area. Members of elements whose kinds are not built yet stay
// null (their chunks are accepted and not kept).
struct CMap {
    uint32_t         type = MAP_TYPE_CLIENT;
    MapParams        params{};
    MapLocations*    locations = nullptr;
    MapMission       mission;
    PathState*       path       = nullptr;
    PeObject*        pathEngine = nullptr;
    CProps*          props      = nullptr;
    CSight*          sight      = nullptr;
    CTerrain*        terrain    = nullptr;
    MapCollision*    collision  = nullptr;
    CubeMapSet*      cubeMap    = nullptr;
    CEnvironment*    environment = nullptr;
    MapLight*        light      = nullptr;
    COccluders*      occluders  = nullptr;
    CShore*          shore      = nullptr;
    MapSound*        sound      = nullptr;
    MapVisData*      visData    = nullptr;
    CMapWater*       water      = nullptr;
    IZones::CZones*  zones      = nullptr;
    // The handlers that built it, which destroy it.
    const MapTables* tables = nullptr;

    // The map object's own state (Map.cpp, MapView.cpp).
    uint32_t         id               = 0;
    uint32_t         frame            = 0;
    Vec3             eye              = {0, 0, 0};
    Vec3             target           = {0, 0, 0};
    Vec3             up               = {0, 0, 0};
    bool             listenerAtCamera = false;
    uint32_t         viewFlags        = 0;
    bool             pathDebug        = false;
    uint32_t         renderFlags      = ~0u;
    TArray<HGrModel> renderModels{64};
    MapOverlayList   overlays;
    uint32_t         viewValue        = 0;
    uint32_t         terrainValue     = 0;
};

// Scratch of one bloat pass: what the elements bloated first hand to the
// ones after them. Freed whenever the pass ends.
struct MapBloatState {
    MapParams     params{};
    CProps*       props     = nullptr;  // loaded with its build records
    IZones::CZones* zones   = nullptr;  // loaded after its bloat
    CTerrain*     terrain   = nullptr;
    MapCollision* collision = nullptr;
};

// names: NUL-terminated names ended by an empty one (nameChars characters
// in all), or null when the element has none.
using MapCreateProc  = void (*)(const Vec2& dims, uint32_t mapType, MapStage stage, MsProgress* progress,
                                CMap* map);
using MapDestroyProc = void (*)(MapStage stage, CMap* map);
using MapLoadProc    = bool (*)(MapStage stage, const char16_t file[], uint32_t mapType, uint32_t bytes,
                                const uint8_t* data, const char16_t* names, uint32_t nameChars,
                                MsProgress* progress, CMap* map);
using MapBloatProc   = bool (*)(MapStage target, uint32_t mapType, uint32_t bytes, const uint8_t* data,
                                const char16_t* names, uint32_t nameChars, MapBloatState* state,
                                MsProgress* progress, TArray<uint8_t>* out);

struct MapChunkInfo {
    MapCreateProc  create;
    MapDestroyProc destroy;
    MapLoadProc    load;
    MapBloatProc   bloat;
    float          cost;
    const char*    name;
};

struct MapTypeElement {
    uint32_t baseId;
    uint8_t  flags;
};

struct MapTypeInfo {
    uint32_t              count;
    const MapTypeElement* elements;
    MapStage              loadStage;
    uint8_t               riffType;
};

// The element kinds (indexed by MapElement) and the map types.
struct MapTables {
    const MapChunkInfo* chunkInfo;
    uint32_t            chunkInfoCount;
    const MapTypeInfo*  types;  // MAP_TYPES rows
};
const MapTables& MapGetTables();

// The dependency name mapper of a bloat: the name to store for a name.
using MapNameMapper = const char16_t* (*)(const char16_t name[], uint32_t capacity, char16_t out[], void* value);

CMap* MapDataLoad(uint32_t mapType, const char16_t file[], uint32_t size, const uint8_t* data, MsProgress* progress);
bool  MapDataBloat(const char16_t file[], uint32_t size, const uint8_t* data, uint32_t mapType, MapStage target,
                   MsProgress* progress, TArray<uint8_t>* out, MapNameMapper mapper, void* mapperValue);
CMap* MapDataCreateDefault(uint32_t mapType, const Vec2& dims, MsProgress* progress);
void  MapDataDestroy(CMap* map);
// The same passes over other handlers (tests).
CMap* MapDataLoadWith(const MapTables& tables, uint32_t mapType, const char16_t file[], uint32_t size,
                      const uint8_t* data, MsProgress* progress);
bool  MapDataBloatWith(const MapTables& tables, const char16_t file[], uint32_t size, const uint8_t* data,
                       uint32_t mapType, MapStage target, MsProgress* progress, TArray<uint8_t>* out,
                       MapNameMapper mapper, void* mapperValue);

// "Map '%s' %s chunk '%s %s %s'".
void MapDataLogChunkError(LogSeverity severity, const char16_t file[], const char word[], const char element[],
                          MapStage stage, MapChunkType type);

// The file-level load: "(null)" gives the default map; an archive file id
// loads its bloated copy and, when that fails, bloats its stripped copy
// again once.
CMap* MapLoad(const char16_t file[], uint32_t mapType, MsProgress* progress);
// Bloats stripped bytes and stores them as the file id's bloated copy.
bool  MapRebloat(uint32_t fileId, uint32_t mapType, uint32_t size, const uint8_t* data, TArray<uint8_t>* out,
                 MsProgress* progress);
// The download's map expansion: a client map's stripped bytes to its
// bloated copy.
bool  MapRebloatFile(uint32_t fileId, uint32_t size, const uint8_t* data);
