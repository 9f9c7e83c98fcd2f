// The map's props: every placed scenery object (a model file at a position,
// orientation and uniform scale). Shipped maps store them compactly (angles
// and scale as byte codes); the client bloats that once into vectors and
// floats and loads only the bloated form. Interactive thread only.
#pragma once
#include <cstdint>
#include <unordered_map>

#include "Base/Rtl/Array.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Math.h"
#include "Engine/Services/Partition.h"

class MsProgress;
DECLARE_HANDLE(HGrModel);
DECLARE_HANDLE(HGrTexture);

constexpr uint32_t PROPS_MAGIC            = 0x39583392;
constexpr uint8_t  PROPS_VERSION_WRITTEN  = 17;
constexpr uint8_t  PROPS_VERSION_NEWEST   = 18;
constexpr uint8_t  PROPS_TAG_PROPS        = 0;
constexpr uint8_t  PROPS_TAG_COLLISION    = 1;
constexpr uint8_t  PROPS_TAG_OWNERS       = 2;
constexpr uint8_t  PROPS_TAG_PORTALS      = 3;
constexpr uint8_t  PROPS_TAG_IDS          = 4;
constexpr uint8_t  PROPS_TAG_TEXTURES     = 6;
constexpr uint8_t  PROPS_TAG_END          = 255;
constexpr uint32_t PROPS_STRIPPED_RECORD  = 20;
constexpr uint32_t PROPS_BLOATED_RECORD   = 48;
constexpr uint32_t PROPS_OUTLINE_VERTEX   = 24;
constexpr float    PROPS_DEFAULT_RADIUS   = 200.0f;
// ModelSetScale's own range: a scale outside it cannot reach a model.
constexpr float    PROPS_MAX_SCALE        = 10000.0f;
constexpr float    PROPS_CELL_SIZE        = 1536.0f;  // 16 visibility tiles
constexpr uint32_t PROPS_CELL_TILES       = 16;
constexpr float    PROPS_FADE_MIN_TOP     = 36.0f;    // shorter props never hide the view target
constexpr float    PROPS_FADE_FLOOR       = 0.2f;
constexpr float    PROPS_FADE_DELAY       = 1.5f;     // before a fully opaque prop starts to fade
constexpr float    PROPS_FADE_IN_DELAY    = 0.5f;
constexpr float    PROPS_FADE_OUT_RATE    = 2.0f;     // opacity per second
constexpr float    PROPS_FADE_IN_RATE     = 4.0f;
constexpr uint32_t PROPS_MODEL_CATEGORY   = 3;

enum PropFlag : uint32_t {
    PROP_FLAG_NO_COLLISION  = 0x01,
    PROP_FLAG_ALWAYS        = 0x02,
    PROP_FLAG_KEEP_DETAIL   = 0x04,
    PROP_FLAG_MODEL_FLAG    = 0x08,
    PROP_FLAG_HAS_ID        = 0x10,
    PROP_FLAG_CUBE_MAP      = 0x20,
    PROP_FLAG_SURFACE       = 0x40,
    PROP_FLAG_NO_SIGHT      = 0x80,
};

// One outline point handed to the path builder; 24 bytes in the chunk.
struct PropOutlineVertex {
    float    x, y, z;
    uint32_t polygonId;
    uint32_t flags;
    uint16_t linkId;
    uint16_t linkTarget;
};

DECLARE_HANDLE(HModel);

struct PropModelData {
    char16_t* fileName = nullptr;  // own copy
    float     radius   = 0;
    float     top      = 0;
    float     bottom   = 0;
    uint32_t  flags    = 0;  // PROP_MODEL_*
};

enum PropModelFlag : uint32_t {
    PROP_MODEL_READ      = 0x01,  // radius, top and bottom come from a created model
    PROP_MODEL_NO_FADE   = 0x02,  // the file's flags exempt its props from fading
};

// A colour adjustment handed to GrTextureAdjust; key = XOR of the floats' bits.
struct PropTint {
    uint32_t key;
    float    values[5];
};

// Called with the texture, the caller's user value, and 1 for blit slot 2
// (0 for slot 1).
using PropColorCallback = void (*)(HGrTexture texture, uint32_t user, uint32_t fromSlot2);
struct PropColorEntry {
    uint32_t          user;
    PropColorCallback callback;
};

struct PropIdEntry {
    uint32_t key;
    uint32_t propIndex;
};

namespace IProps {
struct Prop {
    uint16_t       tintIndex      = 0;
    uint16_t       callbackIndex  = 0;
    IPartition::Record partition;
    uint32_t       viewStamp      = 0xFFFFFFFF;
    uint32_t       reflectStamp   = 0xFFFFFFFF;
    uint32_t       propIndex      = 0;
    Vec3           position{};
    Vec3           forward{};
    Vec3           up{};
    float          scale          = 1;
    float          radius         = 0;  // filing radius
    PropModelData* modelData      = nullptr;
    HModel         model          = nullptr;
    uint32_t       updateCounter  = 0;
    uint32_t       drawnFrame     = 0;
    uint32_t       grIndex        = 0;
    uint32_t       grCount        = 0;
    uint32_t       animId         = 0;
    uint32_t       animFlags      = 0;
    uint32_t       flags          = 0;
    float          opacity        = 1.0f;
    float          fadeDelay      = 1.5f;
    uint32_t       vertexCount    = 0;
    uint32_t       vertexOffset   = 0;
    PropIdEntry*   idEntry        = nullptr;
    char16_t*      textureName    = nullptr;
};
} // namespace IProps

// What the sight builder reads of each prop: fourteen 32-bit words.
struct PropPlacement {
    const char16_t* modelFileName;
    Vec3            position;
    Vec3            forward;
    Vec3            up;
    float           scale;
    int32_t         id;
    uint32_t        flags;
    uint32_t        propIndex;
};

struct CProps {
    std::unordered_map<uint32_t, PropIdEntry*>  ids;
    TArray<PropIdEntry*>                        idEntries{16};
    TArray<PropModelData*>                      modelData{8};
    TArray<Vec2>                                vertexPool{64};
    float                                       m_maxViewDist = 0;
    uint32_t                                    fadeDisabled  = 0;
    uint32_t                                    visMode       = 6;
    TArray<IProps::Prop*>                       alwaysList{64};
    TArray<IProps::Prop*>                       propArray{64};
    uint32_t                                    renderFrame = 1;
    TArray<PropTint>                            tints{10};
    TArray<PropColorEntry>                      callbacks{32};
    CPartition                                  partition;
    bool                                        filed = false;  // the partition made a grid
    // The view walk's copy of the grid: each cell's props in the cell's own
    // order, end to end (cell i's from cellStart[i] to cellStart[i + 1]), a
    // prop filed in that one cell alone with bit 0 set (listed without a
    // stamp); made again whenever the partition changed since.
    TArray<uintptr_t>                           cellProps{64};
    TArray<uint32_t>                            cellStart{64};
    uint32_t                                    cellPropsChanges = 0;
    bool                                        cellPropsMade = false;
    TArray<IProps::Prop*>                       viewList{64};
    TArray<IProps::Prop*>                       reflectList{64};
    TArray<HGrModel>                            grModels{64};
    HGrTexture                                  surface = nullptr;  // post-process surface 6 when last seen
    // The view of the last PropsSetView.
    Vec3                                        camera{};
    Vec3                                        toTarget{};
    float                                       distance = 0;
    Vec3                                        unitDir{};
    uint32_t                                    badViewFrame = 0;  // render frame whose bad direction was logged
    TArray<PropOutlineVertex>                   collisionVertices{10};
    TArray<uint16_t>                            polygonOwners{128};
    TArray<Vec2>                                portalPoints{32};
};

// The bloat's arithmetic, in single precision as the stored maps were made.
void  PropsBloatAngles(uint8_t ax, uint8_t ay, uint8_t az, Vec3* forward, Vec3* up);
float PropsBloatScale(uint8_t code);

CProps*  PropsCreate(const Rect& mapRect);
// The props of a Bloated chunk, or null (with one log line) when the chunk is
// short, malformed, names a model file or prop that does not exist, or holds
// a placement no model can take (not finite, or a scale outside (0, 10000)).
// Records 1 to 3 are kept only with keepBuildData.
CProps*  PropsImport(const Rect& mapRect, uint32_t bytes, const uint8_t* data, const char16_t* names,
                     uint32_t nameChars, bool keepBuildData);
// Appends the Bloated form of a Stripped chunk to the buffer, with the
// props' outlines from their model files; false when the chunk is short or
// malformed or a prop names no model file.
bool     PropsBloat(uint32_t bytes, const uint8_t* data, const char16_t* names, uint32_t nameChars,
                    MsProgress* progress, TArray<uint8_t>* buffer);
void     PropsDestroy(CProps* props);

uint32_t        PropsGetCount(const CProps* props);
int32_t         PropsFindById(const CProps* props, uint32_t id);
void            PropsGetPlacements(const CProps* props, TArray<PropPlacement>* out);
void            PropsSetDetail(uint32_t factor);
// A new model of the prop's file at its placement (the caller closes it);
// null for an index beside the props or a model that cannot be made.
HModel          PropsGetModel(const CProps* props, uint32_t propIndex);
// The prop's model file flags; false when it has no model.
bool            PropsGetModelFileFlags(const CProps* props, uint32_t propIndex, uint32_t* flags);
// The build records, empty unless the chunk was loaded right after its bloat:
// the owner array (entry k the prop of polygon k, entry 0 unused), and the
// outline vertices and portal points appended to the callers' arrays.
const uint16_t* PropsGetPolygonOwners(const CProps* props, uint32_t* count);
void            PropsGetCollision(const CProps* props, TArray<PropOutlineVertex>* collisionPoints,
                                  TArray<Vec2>* portalPoints);

// ---- Per frame ------------------------------------------------------------------------------

// view and reflection: the map's visibility bitmaps at the partition's level
// (MapGetVisBits), either may be null (no cell of that list).
void PropsSetView(CProps* props, const Vec3& camera, const Vec3& target, float viewDistance,
                  const uint32_t* view, const uint32_t* reflection);
// The main pass (reflection false) collects the drawn props' graphics models
// into models (and flag-0x40 props' into second, when given); the reflection
// pass only animates and collects. A prop met by both passes of one counter
// steps its animation once.
void PropsUpdate(CProps* props, bool reflection, float seconds, uint32_t updateCounter, TArray<HGrModel>* models,
                 TArray<HGrModel>* second);
// One fade step: blocked props wait out their delay then fade to the floor;
// free ones wait for the fade-in delay then return to full opacity.
void PropsFadeStep(bool blocked, float seconds, float* opacity, float* delay);
// Whether every prop the main pass drew last has its model settled (loaded,
// its textures in and faded in: the textures come after the prop is first
// seen).
bool PropsViewLoaded(const CProps* props);
void PropsSetFadeEnabled(CProps* props, bool enabled);
// The debug colouring of every prop's model: modes 0 to 5 in turn, then 6
// (none), then 0 again.
void PropsCycleVisMode(CProps* props);
// The debug colouring code a prop of these flags gets in the mode.
uint32_t PropsHighlightCode(uint32_t visMode, uint32_t flags);

// ---- Ray tests ------------------------------------------------------------------------------

// The prop's bounding cylinder; *dist becomes the horizontal distance to the
// entry point on a hit. No hit for a distance below 0.1.
bool PropsIntersectCylinder(const CProps* props, uint32_t propIndex, const Vec3& origin, const Vec3& dir,
                            float* dist);
// The graphics models the prop drew this frame, shortening *dist.
bool PropsIntersectModel(const CProps* props, uint32_t propIndex, const Vec3& origin, const Vec3& dir, float* dist);
// Every prop in view that has a model, by its collision layers: the nearest
// hit's prop and layer (both 0 for none).
bool PropsPickRay(const CProps* props, const Vec3& origin, const Vec3& dir, float* dist, uint32_t* propIndex,
                  uint32_t* propLayer);

// ---- Commands -------------------------------------------------------------------------------

const char16_t* PropsGetModelFileName(const CProps* props, uint32_t index);
void PropsPlayAnim(CProps* props, uint32_t index, uint32_t animId, uint32_t flags);
void PropsSetTint(CProps* props, uint32_t index, const float values[5]);
void PropsSetColorCallback(CProps* props, uint32_t index, uint32_t user, PropColorCallback callback);
// Back to what the chunk gave: the tint (what 1) or the colour callback (2).
void PropsReset(CProps* props, uint32_t index, uint32_t what);
void PropsUpdateBlitTexture(CProps* props, uint32_t index, uint32_t slot);
bool PropsQueryAltitude(const CProps* props, uint32_t index, uint32_t layer, const Vec3& point, float maxDistance,
                        float* altitude);
