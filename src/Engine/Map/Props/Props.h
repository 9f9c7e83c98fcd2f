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

class MsProgress;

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
    uint32_t  flags    = 0;
};

struct PropIdEntry {
    uint32_t key;
    uint32_t propIndex;
};

namespace IProps {
struct Prop {
    uint16_t       tintIndex      = 0;
    uint16_t       callbackIndex  = 0;
    uint32_t       viewStamp      = 0xFFFFFFFF;
    uint32_t       reflectStamp   = 0xFFFFFFFF;
    uint32_t       propIndex      = 0;
    Vec3           position{};
    Vec3           forward{};
    Vec3           up{};
    float          scale          = 1;
    float          radius         = 0;  // filing radius
    PropModelData* modelData      = nullptr;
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
// The build records, empty unless the chunk was loaded right after its bloat:
// the owner array (entry k the prop of polygon k, entry 0 unused), and the
// outline vertices and portal points appended to the callers' arrays.
const uint16_t* PropsGetPolygonOwners(const CProps* props, uint32_t* count);
void            PropsGetCollision(const CProps* props, TArray<PropOutlineVertex>* collisionPoints,
                                  TArray<Vec2>* portalPoints);
