// Map overlays: textured decals (target rings, area markers, selection
// shapes) that the agent views lay on the ground or on a walkable prop
// surface and move every frame. Each overlay is reached through a handle
// ("HMapOverlay", key 'ovrl'); the map keeps every live overlay in its list,
// cuts its decal again from the terrain or the prop when it moved or the
// camera did, animates its texture layers (alpha pulse, scale pulse,
// rotation) and hands its model to the frame's render list.
//
// The overlay calls take the current map from the context (a map is
// required) and run on the interactive thread. Their assertions guard the
// callers' own arguments (indices, rectangles, scales, parameter sets).
//
// Names other parts of the program use for the decal builders:
// TrnBuildDecalSquare and TrnBuildDecalQuad are the terrain's
// TerrainQueryGeoCircle and TerrainQueryGeoQuad; ModelBuildDecal is
// ModelGetCollisionGeoset.
#pragma once
#include <cstdint>

#include "Base/Rtl/Array.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/List.h"
#include "Base/Rtl/Math.h"
#include "Engine/Gr/GrGeoset.h"
#include "Engine/Gr/GrMaterial.h"
#include "Engine/Gr/GrModel.h"

struct CMap;
DECLARE_HANDLE(HMapOverlay);
constexpr uint32_t MAP_OVERLAY_KEY = HandleKey("ovrl");

// Overlay flags.
constexpr uint32_t MAP_OVERLAY_FLAG_RADIUS = 0x1;  // a square of half-size radius round the position
constexpr uint32_t MAP_OVERLAY_FLAG_DIRTY  = 0x2;  // the decal must be cut again
constexpr uint32_t MAP_OVERLAY_FLAG_HIDDEN = 0x4;

// Layer flags.
constexpr uint32_t MAP_OVERLAY_LAYER_ALPHA_PULSE = 0x1;
constexpr uint32_t MAP_OVERLAY_LAYER_ARG_ALT     = 0x2;  // stage argument 0x99A instead of 0x980
constexpr uint32_t MAP_OVERLAY_LAYER_SCALE_PULSE = 0x4;
constexpr uint32_t MAP_OVERLAY_LAYER_OP_ALT      = 0x8;  // texture op 15 instead of 7
constexpr uint32_t MAP_OVERLAY_LAYER_ROTATE      = 0x10;

// Layer parameters: 0-2 the alpha pulse's depth in (0, 1], phase (seconds)
// and frequency (cycles a second, >= 0); 3-5 the scale pulse's; 6 the
// rotation speed (radians a second).
enum MapOverlayParam : uint32_t {
    MAP_OVERLAY_PARAM_ALPHA_DEPTH = 0,
    MAP_OVERLAY_PARAM_ALPHA_PHASE = 1,
    MAP_OVERLAY_PARAM_ALPHA_FREQ  = 2,
    MAP_OVERLAY_PARAM_SCALE_DEPTH = 3,
    MAP_OVERLAY_PARAM_SCALE_PHASE = 4,
    MAP_OVERLAY_PARAM_SCALE_FREQ  = 5,
    MAP_OVERLAY_PARAM_ROTATE_RATE = 6,
    MAP_OVERLAY_PARAMS            = 7,
};
extern const float MAP_OVERLAY_PARAM_DEFAULTS[MAP_OVERLAY_PARAMS];

// Where an overlay lies: a non-zero plane names a prop's path plane.
struct MapOverlayPosition {
    float    x, y;
    uint32_t plane;
    uint32_t word;  // kept with the position
};

struct MapOverlayParamEntry {
    uint32_t layerIndex;
    uint32_t param;
    float    value;
};

struct MapOverlayLayer {
    HGrTexture texture = nullptr;  // the layer's own reference
    uint32_t   flags   = 0;
    float      params[MAP_OVERLAY_PARAMS]{};
};

class CMapOverlay final : public HandleObject {
public:
    CMapOverlay() = default;
    ~CMapOverlay() override;

    uint32_t                decalWord = 0;
    uint32_t                color     = 0xFFFFFFFF;  // ARGB
    Vec2                    direction = {0, 1};      // (0, 1): unturned
    uint32_t                flags     = MAP_OVERLAY_FLAG_DIRTY;
    HGrGeoset               geoset    = nullptr;
    TArray<MapOverlayLayer> m_layerArray;
    HGrMaterial             material = nullptr;
    HGrModel                model    = nullptr;
    MapOverlayPosition      position = {0, 0, 0, 0};
    float                   radius   = 0;
    Rect                    rect     = {0, 0, 0, 0};
    Vec2                    texScale = {0, 0};
    float                   scaleFactor = 1;
    TLink                   link;
};

// The map's overlays. builds counts the decal requests made (tests).
struct MapOverlayList {
    double              clock         = 0;
    TList<CMapOverlay>  m_list;
    bool                cameraChanged = false;
    uint32_t            builds        = 0;
};

// ---- The map's overlay calls ------------------------------------------------------

// layerFlags may be null (no flags). A rectangle is raised to at least 1 x 1.
HMapOverlay MapOverlayCreateRect(const Rect& rect, uint32_t layerCount, const HGrTexture textures[],
                                 const uint32_t layerFlags[]);
// The radius is at least 1.
HMapOverlay MapOverlayCreateRadius(float radius, uint32_t layerCount, const HGrTexture textures[],
                                   const uint32_t layerFlags[]);
// A new reference to the layer's texture.
HGrTexture  MapOverlayGetTexture(HMapOverlay overlay, uint32_t layerIndex);
void        MapOverlaySetHidden(HMapOverlay overlay);
void        MapOverlayClearHidden(HMapOverlay overlay);
void        MapOverlaySetColor(HMapOverlay overlay, uint32_t argb);
void        MapOverlaySetAlpha(HMapOverlay overlay, uint8_t alpha);
void        MapOverlaySetParams(HMapOverlay overlay, uint32_t count, const MapOverlayParamEntry entries[]);
void        MapOverlaySetPosition(HMapOverlay overlay, const MapOverlayPosition& position, const Vec2& direction);
// scale in (0, 1]: the layers grow by its reciprocal.
void        MapOverlaySetScale(HMapOverlay overlay, float scale);
void        MapOverlaySetRect(HMapOverlay overlay, const Rect& rect);
void        MapOverlaySetRadius(HMapOverlay overlay, float radius);
void        MapOverlaySetTexture(HMapOverlay overlay, uint32_t layerIndex, HGrTexture texture);
// The overlay behind a handle (tests and the map's own code).
CMapOverlay* MapOverlayFromHandle(HMapOverlay overlay);

// ---- The map's side ---------------------------------------------------------------

void MapOverlayListInit(MapOverlayList* list);
// Every overlay handle must be closed before the map goes.
void MapOverlayListDestroy(MapOverlayList* list);
// Once a frame from the map's render pass: cuts what moved, animates the
// layers with the list clock and appends the visible overlays' models.
void MapOverlayListUpdate(MapOverlayList* list, CMap* map, double seconds, TArray<HGrModel>* renderList);
void MapOverlayListMarkCameraChanged(MapOverlayList* list);
