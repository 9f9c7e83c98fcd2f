// CAvAgent: the base of every agent view, the client-side presentation of one
// movement agent. A view follows the agent's point, velocity and facing every
// frame, keeps its model on the ground, fades it with distance from the
// camera and keeps the view flags that decide whether its name tag shows; the
// interface hears of tag changes through UI messages.
//
// Names other pieces use: ModelGetFlags = ModelGetSkeletonFlags,
// MapRayCast = MapIntersectTerrain.
#pragma once
#include <cstdint>

#include "Base/Rtl/Array.h"
#include "Base/Rtl/List.h"
#include "Base/Rtl/Math.h"
#include "Engine/Agent/Agent.h"
#include "Engine/Gr/GrModel.h"
#include "Engine/Map/Overlay/MapOverlay.h"
#include "Engine/Model/MdlApi.h"
#include "Engine/Services/Partition.h"

namespace IAgentView {
struct CTrigger;
}

// Type codes; also the kind bits of a test mask.
constexpr uint32_t AV_TYPE_CHAR   = 219;
constexpr uint32_t AV_TYPE_GADGET = 512;
constexpr uint32_t AV_TYPE_ITEM   = 1024;

// View flags.
constexpr uint32_t AV_FLAG_NO_GROUND     = 0x1;
constexpr uint32_t AV_FLAG_DRAWN         = 0x2;
constexpr uint32_t AV_FLAG_FADING        = 0x4;
constexpr uint32_t AV_FLAG_NEAR_CURSOR   = 0x8;
constexpr uint32_t AV_FLAG_TARGET        = 0x10;
constexpr uint32_t AV_FLAG_NEAR_FOCUS    = 0x20;
constexpr uint32_t AV_FLAG_GROUND_ALIGN  = 0x40;
constexpr uint32_t AV_FLAG_SELECTED      = 0x80;
constexpr uint32_t AV_FLAG_SECONDARY     = 0x100;
constexpr uint32_t AV_FLAG_NO_SELECT     = 0x200;
constexpr uint32_t AV_FLAG_HIGHLIGHT_A   = 0x400;
constexpr uint32_t AV_FLAG_NO_PROXIMITY  = 0x800;
constexpr uint32_t AV_FLAG_HIGHLIGHT_B   = 0x1000;
constexpr uint32_t AV_FLAG_TURNING_UP    = 0x2000;
constexpr uint32_t AV_FLAG_TURNING_DOWN  = 0x4000;

// The model skeleton's flag: the model tilts with the slope along its heading.
constexpr uint32_t AV_MODEL_FLAG_TILT = 0x8;

// UI messages of the name tag {AvNameTagMsg} and of its removal {agent id}.
constexpr uint32_t AV_UI_NAME_TAG_NEW     = 0x10000019;
constexpr uint32_t AV_UI_NAME_TAG_REMOVED = 0x1000001A;
constexpr uint32_t AV_UI_NAME_TAG_UPDATE  = 0x1000001B;
constexpr uint32_t AV_UI_FLOAT_TEXT       = 0x1000000D;
constexpr uint32_t AV_UI_FLOAT_VALUE      = 0x1000000F;
constexpr uint32_t AV_UI_FLOAT_ICON       = 0x10000011;

// Within this distance of the focus point a view carries AV_FLAG_NEAR_FOCUS.
constexpr float AV_FOCUS_RANGE = 1500.0f;

// The five words a kind fills for its name tag: text, shown anyway, colour,
// attention colour, a style word.
struct AvNameRecord {
    uintptr_t word[5];
};

// The record of the name-tag messages.
struct AvNameTagMsg {
    uintptr_t agentId;
    uintptr_t show;
    uintptr_t showAgain;
    uintptr_t text;
    uintptr_t markerState;
    uintptr_t colour;
    uintptr_t style;
    uintptr_t targetBit;  // 0x100 when the view is the target
    uintptr_t extra[3];
};

struct AvSelectionStyle {
    uint32_t colour;
    uint32_t art;
};

class CAvAgent;

// What the partition files for a view: its record (at offset 0) and the view.
struct AvPartitionEntry {
    IPartition::Record record;
    CAvAgent*          view;
};

class CAvAgent {
public:
    CAvAgent(AgentId agentId, uint32_t type);
    virtual ~CAvAgent();
    CAvAgent(const CAvAgent&)            = delete;
    CAvAgent& operator=(const CAvAgent&) = delete;

    virtual void     GetSelectionStyle(bool selected, AvSelectionStyle* style);
    virtual bool     GetNameColors(AvNameRecord* name, AvNameRecord* extra);
    virtual void     Update(float seconds);
    virtual void     FlushUpdates() {}
    virtual bool     PickTest(const Vec3& origin, const Vec3& dir, float* distance);
    virtual bool     Render(bool offscreen, float seconds, TArray<HGrModel>* renderList) = 0;
    virtual uint32_t TestFlags(uint32_t mask, uint32_t* extra);
    virtual void     OnEvent(IAgentView::CTrigger* trigger) { (void)trigger; }

    bool  UpdateFacing(float seconds);
    float GroundZ(const PathPoint& point, Vec3* normal);
    void  AvViewSetFlag(uint32_t mask, bool on);
    void  AvViewNameTagChanged(uint32_t oldFlags, uint32_t newFlags, bool force);
    void  AvViewShowTarget(bool show);
    void  AvViewSetSelected(bool on);
    void  AvViewSetSecondary(bool on) { AvViewSetFlag(AV_FLAG_SECONDARY, on); }
    // The ground marker in the view's selection style, round its body.
    void  CreateSelectionMarker(bool selected);
    void  ReleaseSelectionMarker();
    void  SetScale(float scale, bool applyToModel);
    void  SetModel(HModel model);
    void  SetGroundAlign(bool on);
    void  DetachModel();
    void  UpdateOpacity();
    void  GetAnchorPoint(uint32_t attachId, Vec3* point);
    void  GetVelocity(Vec3* velocity);
    bool  RayHitsBody(const Vec3& origin, const Vec3& dir, float maxDistance, float slack);
    bool  RayHitsModel(HGrModel model, const Vec3& origin, const Vec3& dir, float* distance);

    void ShowFloatingText(uint32_t kind, const char16_t text[], uint32_t colour, uint32_t a, uint32_t b);
    void ShowFloatingValue(int32_t value, uint32_t a, uint32_t b);
    void ShowFloatingIcon(const void* record, uint32_t a, uint32_t b, uint32_t c);

    float BodyRadius() const { return m_cylinders[1].radius; }
    float BodyHeight() const { return m_cylinders[1].height; }

    // The name-tag rule: whether the tag shows, and whether for attention.
    static void NameTagRule(uint32_t flags, bool* shown, bool* attention);

    TListRaw          m_attachedList;
    AvPartitionEntry  m_partition;
    int32_t           m_visibleStamp = -1;
    int32_t           m_nearStamp    = -1;
    TLink             m_managerLink;
    TLink             m_selectLink;
    AgentId           m_agentId;
    float             m_groundZ = 0;
    struct {
        float radius, height;
    } m_cylinders[3] = {};
    float             m_facingAngle = 0;
    Vec2              m_facing      = {1, 0};
    uint32_t          m_flags       = 0;
    uint32_t          m_plane       = 0;
    HModel            m_model       = nullptr;
    Vec3              m_groundNormal = {0, 0, -1};
    uint8_t           m_opacity     = 255;
    uint8_t           m_baseOpacity = 255;
    float             m_groundCacheX;
    float             m_groundCacheY;
    // -1 until the ground first answers. A view is made at the agent's point
    // with no height (the map may not be loaded yet), so one that stands still
    // from its start reads its ground at each update until the map answers:
    // it would otherwise stay at height 0 until it first moved.
    int32_t           m_groundCachePlane = -1;
    Vec3              m_position = {};
    uint16_t          m_renderCount = 0;
    uint16_t          m_renderFirst = 0;
    float             m_scale       = 1;
    HMapOverlay       m_selectionModel = nullptr;
    uint32_t          m_type;
    Vec3              m_velocity = {};
    Vec3              m_forward  = {1, 0, 0};
    Vec3              m_up       = {0, 0, -1};

private:
    void PlaceModel();
    void AlignAxes(const Vec3& normal);
    void BroadcastNameTag(uint32_t oldFlags, uint32_t newFlags, bool force);
};

// Ground queries asked of the map by all views since the count was reset.
uint32_t AvAgentGroundQueriesForTest();
void     AvAgentResetGroundQueriesForTest();
