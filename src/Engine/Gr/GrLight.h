// Lights and light zones. A light is directional or omni (point) with two
// colours, and belongs to a zone; models name the zone whose lights may light
// them. A zone keeps its directional and unattenuated omni lights in a list,
// and may keep a partition grid in which its attenuated omni lights are filed
// by the square their range covers on the ground, so that lighting a bound
// only looks at nearby lights. The back ends light with 32 device slots: the
// drawing code asks for a mask of slots holding the lights that touch each
// bound, and lights are uploaded (command 29) into slots free for the batch.
// Interactive thread only; the slot table is process-wide (one device in practice).
#pragma once
#include <cstdint>
#include <limits>

#include "Base/Rtl/Handle.h"
#include "Base/Rtl/List.h"
#include "Base/Rtl/Math.h"
#include "Engine/Gr/GrBound.h"
#include "Engine/Gr/GrDdi.h"
#include "Engine/Services/Partition.h"

DECLARE_HANDLE(HGrLight);
DECLARE_HANDLE(HGrLightZone);
constexpr uint32_t GR_LIGHT_KEY      = HandleKey("grlt");
constexpr uint32_t GR_LIGHT_ZONE_KEY = HandleKey("grlz");

using ColorArgb = uint32_t;  // 0xAARRGGBB; in memory the bytes B, G, R, A

constexpr uint32_t GR_LIGHTTYPES = 2;
// A near distance of this value means no attenuation.
constexpr float UNATTENUATING_NEAR_DIST = std::numeric_limits<float>::infinity();
// Zone flag: the default zone's lights are not added to this zone's.
constexpr uint32_t GR_LIGHT_ZONE_EXCLUSIVE = 0x1;
// Returned by slot acquisition when every slot is taken for the batch.
constexpr uint32_t GR_LIGHT_NO_SLOT = GR_LIGHT_SLOTS;

class CIGrLightZone;

// What a device slot receives after the slot index (command 29), in this order.
struct GrLightParams {
    uint32_t type;
    float    color[3];   // blue, green, red
    float    color2[3];  // blue, green, red
    float    vector[3];  // position (omni) or unit direction (directional)
    float    nearDist;
    float    farDist;
};
static_assert(sizeof(GrLightParams) == 48);

class CIGrLight;

// The light's place in its zone: the link of the zone's list and its tags in
// the zone's partition (the partition files this node, not the light).
struct GrLightNode {
    CIGrLight*         light;
    TLink              zoneLink;
    IPartition::Record cells;
};

class CIGrLight : public HandleObject {
public:
    CIGrLight(CIGrLightZone* zone, uint32_t type);
    ~CIGrLight() override;

    bool  IsOmni() const { return m_params.type != GR_LIGHT_DIRECTIONAL; }
    float GetFarDist() const { return m_params.farDist; }

    CIGrLightZone* m_zone;
    GrLightParams  m_params;
    uint32_t       m_enabled = 1;
    uint32_t       m_slot    = 0;  // the slot it was last uploaded to
    GrLightNode    m_node;
};

class CIGrLightZone : public HandleObject {
public:
    explicit CIGrLightZone(uint32_t flags);
    ~CIGrLightZone() override;

    TList<GrLightNode> m_lights;  // directional at the head, omni at the tail
    uint32_t         m_flags;
    CPartition*      m_partition = nullptr;
    PartitionRect    m_partitionRect{};
    uint32_t         m_partitionCellSize = 0;
};

// ---- Lights ------------------------------------------------------------------------

// color: the first three bytes in memory (blue, green, red) each / 255 x intensity.
HGrLight GrLightCreate(uint32_t type, const ColorArgb* color, float intensity);
HGrLight GrLightCreateInZone(HGrLightZone zone, uint32_t type, const ColorArgb* color, float intensity);
void     GrLightClose(HGrLight light);
void     GrLightSetColor(HGrLight light, const ColorArgb* color, float intensity);
void     GrLightSetSecondColor(HGrLight light, const ColorArgb* color, float intensity);
// Directional lights; with worldFrame the direction first goes through the 3x3
// part of the current world matrix. Stored unit length.
void     GrLightSetDirection(HGrLight light, const Vec3* direction, bool worldFrame);
// Omni lights; with worldFrame the point goes through the current world matrix.
void     GrLightSetPosition(HGrLight light, const Vec3* position, bool worldFrame);
void     GrLightSetRange(HGrLight light, float nearDist, float farDist);
void     GrLightDisable(HGrLight light);
void     GrLightEnable(HGrLight light);

// ---- Zones -------------------------------------------------------------------------

HGrLightZone GrLightZoneCreate(uint32_t flags);
void         GrLightZoneClose(HGrLightZone zone);
void         GrLightZoneSetCurrent(HGrLightZone zone);
// Makes the default zone (null before the first light) current and returns it.
CIGrLightZone* GrLightZoneResetCurrent();
// Null zone: the default zone (made when missing). The attenuated omni lights
// move into the new grid; a rectangle the grid refuses leaves the zone without
// one and its lights in its list.
void GrLightZoneSetPartition(HGrLightZone zone, const PartitionRect& rect, uint32_t cellSizeTiles);

// ---- For the graphics core ------------------------------------------------------------

CIGrLight*     IGrLightFromHandle(HGrLight light);
CIGrLightZone* IGrLightZoneFromHandle(HGrLightZone zone);
CIGrLightZone* IGrLightGetCurrentZone();
CIGrLightZone* IGrLightGetDefaultZone();
// Sets in *mask (and *batchMask) the slots of the lights that touch the bound,
// uploading those not yet in a slot into slots outside *batchMask. 0 when a
// light found no slot; the mask then holds what was assigned before.
uint32_t IGrLightChooseForBound(uint32_t deviceId, CIGrLightZone* zone, CIGrLightZone* zone2,
                                const GrBound& bound, bool allowOmni, uint32_t* mask,
                                uint32_t* batchMask);
// No operation sets another ambient colour.
uint32_t IGrLightGetAmbient();
// At every flush and end of frame: the slots lose their owners, so lights are
// uploaded again when next chosen.
void IGrLightEndFrame();
// At every end of frame: the most lights given to one bound go to the light counter.
void IGrLightEndFrameStats();

// For tests: the owner of a slot, and the slot order from least to most recently used.
const CIGrLight* IGrLightGetSlotOwner(uint32_t slot);
void             IGrLightGetSlotOrder(uint32_t order[GR_LIGHT_SLOTS]);
