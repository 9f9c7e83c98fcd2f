// Ghosts: free-standing effect models shown for a while and removed on
// their own (a skill's effect on a character, a hit spark, the wake in
// water, a beam between two agents). A ghost owns its model, plays one
// sequence, follows an agent or stays at a point, and ends through callback
// triggers: at the end of its duration it stops (type 12), lets its
// particles die out for the model's linger time, then is destroyed (type 11).
//
// Records move between three lists: live, destroyed since the last render,
// and free; a destroyed record is reused only after a render pass, so
// destroying from a callback or an update is safe.
#pragma once
#include <cstdint>

#include "Base/Rtl/Array.h"
#include "Base/Rtl/List.h"
#include "Base/Rtl/Math.h"
#include "Client/AgentView/AvTrigger.h"
#include "Engine/Gr/GrModel.h"
#include "Engine/Model/MdlApi.h"

constexpr uint32_t GHOST_FLAG_CENTER_ON_BODY = 0x1;
constexpr uint32_t GHOST_FLAG_UNLOADED_OK    = 0x2;
constexpr uint32_t GHOST_FLAG_MODEL_FLAGS_10 = 0x4;
constexpr uint32_t GHOST_FLAG_WATER_EFFECT   = 0x8;
constexpr uint32_t GHOST_FLAG_ENDING         = 0x10;
constexpr uint32_t GHOST_FLAG_BEAM           = 0x20;
constexpr uint32_t GHOST_FLAG_PLACED         = 0x40;
constexpr uint32_t GHOST_FLAG_FOLLOW_AGENT   = 0x80;
constexpr uint32_t GHOST_FLAG_FACE_TARGET    = 0x100;

constexpr uint32_t TRIGGER_TYPE_GHOST_DESTROY_FINAL = 11;
constexpr uint32_t TRIGGER_TYPE_GHOST_DESTROY_START = 12;
constexpr uint32_t TRIGGER_TYPE_SEQUENCE_CHANGE     = 17;

// Half a unit above the surface (the world's z points down).
constexpr float GHOST_WATER_OFFSET = 0.5f;

struct AvGhost;
using AvGhostEndCallback = void (*)(AvGhost* ghost);
// Takes back the model lent to a ghost that ends (the ghost's reference).
using AvGhostGiveBack = void (*)(HModel model, void* lender);

struct AvGhost {
    AgentId            agent;
    uint32_t           attachKey;
    AvGhostEndCallback endCallback;
    Vec2               facing;
    uint32_t           flags;
    HModel             model;
    AgentId            target;
    Vec3               position;
    TList<IAgentView::CTrigger> triggers{offsetof(IAgentView::CTrigger, m_ownerLink)};
    TLink              link;
    bool               live;
    AvGhostGiveBack    giveBack;  // null: the ghost closes its model
    void*              lender;
};

// Null when the file is not loaded and the flags lack GHOST_FLAG_UNLOADED_OK.
// duration: seconds; 0 the sequence's own length, played once; +infinity endless.
AvGhost* AvGhostCreate(const char16_t fileName[], uint32_t seqId, float duration, const Vec3& point, uint32_t flags);
AvGhost* AvGhostCreateFromModel(HModel model, uint32_t seqId, float duration, const Vec3& point, uint32_t flags);
AvGhost* AvGhostCreateOnAgent(HModel model, uint32_t seqId, float duration, AgentId agent, uint32_t flags);
// A ghost at the point on a model lent to it with the caller's reference,
// placed there as a new model stands; the model goes back through giveBack
// when the ghost is destroyed.
AvGhost* AvGhostCreateLent(HModel model, uint32_t seqId, float duration, const Vec3& point, uint32_t flags,
                           AvGhostGiveBack giveBack, void* lender);

void     AvGhostAttachToAgent(AvGhost* ghost, AgentId agent);
void     AvGhostSetBeamTarget(AvGhost* ghost, AgentId agent);
void     AvGhostSetFacingTarget(AvGhost* ghost, AgentId agent);
void     AvGhostSetFacing(AvGhost* ghost, const Vec2& direction);
void     AvGhostSetScale(AvGhost* ghost, float scale);
void     AvGhostSetSequence(AvGhost* ghost, uint32_t seqId);
void     AvGhostSetEndCallback(AvGhost* ghost, AvGhostEndCallback callback);
// The water-effect ghost registered under the agent, or null.
AvGhost* AvGhostFindByAgent(AgentId agent);
void     AvGhostEnd(AvGhost* ghost, float seconds);
void     AvGhostDestroy(AvGhost* ghost);
// Answers whether the render list grew; the entries it adds are references
// the caller releases.
bool     AvGhostRender(float seconds, TArray<HGrModel>* renderList);
void     AvGhostClear();

uint32_t AvGhostLiveCount();
uint32_t AvGhostFreeCount();

// ---- Test seam ----
// What a ghost asks of an agent's view: false when the agent has none.
struct AvGhostView {
    Vec3   position;
    Vec2   facing;
    float  bodyHeight;
    HModel model;
    bool   drawn;  // drawn in this frame
};
using AvGhostViewFn = bool (*)(AgentId agent, AvGhostView* view);
// Null: the manager's views.
void AvGhostSetViewForTest(AvGhostViewFn view);
// The live ghosts, oldest first.
void AvGhostLiveForTest(TArray<const AvGhost*>* out);
// The agent's view as ghosts see it (the seam's answer while set).
bool AvGhostViewOf(AgentId agent, AvGhostView* view);
