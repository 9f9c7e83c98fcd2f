/*
 * Keeps effect models, called ghosts, in the world for a set time and places them each frame.
 * Every way of creating one ends in NewGhost, which reuses or allocates a record, starts the
 * sequence and, unless the duration is infinite, arms the trigger that ends it. GhostCallback then
 * destroys the ghost or first lets its emitters run out. AvGhostRender moves ghosts along with
 * their agents and adds their models to the render list. Records pass from the live list to the
 * destroyed list and, at the next render, to the free list.
 */
#include "Client/AgentView/AvGhost.h"

#include <cmath>
#include <cstddef>

#include "Base/Rtl/Assert.h"
#include "Base/Rtl/Handle.h"
#include "Client/AgentView/AvMgr.h"
#include "Client/AgentView/AvUtil.h"
#include "Engine/Map/MapEnv.h"
#include "Engine/Model/MdlAnimModel.h"

using IAgentView::CTrigger;

namespace {

struct GhostLists {
    // The three lists share AvGhost::link, so a ghost is on one of them at a time, and InsertTail
    // moves it out of the list it was on.
    TList<AvGhost> live{offsetof(AvGhost, link)};
    TList<AvGhost> destroyed{offsetof(AvGhost, link)};
    TList<AvGhost> free{offsetof(AvGhost, link)};
    // Water-effect ghosts by the agent they follow. Nothing stops an agent from having several
    // entries; AvGhostFindByAgent returns the first.
    struct Entry {
        AgentId  agent;
        AvGhost* ghost;
    };
    TArray<Entry>  registry;
    AvGhostViewFn  viewForTest = nullptr;
};

GhostLists& Lists() {
    static GhostLists s_lists;
    return s_lists;
}

} // namespace

bool AvGhostViewOf(AgentId agent, AvGhostView* out) {
    // A test's function replaces the manager lookup entirely, agent 0 included. Without one, out
    // is written only when a view is found.
    if (Lists().viewForTest)
        return Lists().viewForTest(agent, out);
    CAvAgent* view = agent ? ManagerFindAgent(agent) : nullptr;
    if (!view)
        return false;
    *out = {view->m_position, view->m_facing, view->BodyHeight(), view->m_model,
            (view->m_flags & AV_FLAG_DRAWN) != 0};
    return true;
}

namespace {

bool ViewOf(AgentId agent, AvGhostView* out) {
    return AvGhostViewOf(agent, out);
}

// Closes the gaps in place and keeps the order. A ghost without an entry changes nothing, which
// matters because AvGhostEnd and AvGhostDestroy may both call this for the same ghost.
void Unregister(AvGhost* ghost) {
    auto& reg = Lists().registry;
    uint32_t kept = 0;
    for (uint32_t i = 0; i < reg.Count(); ++i) {
        if (reg[i].ghost != ghost)
            reg[kept++] = reg[i];
    }
    reg.SetCount(kept);
}

void GhostCallback(CTrigger* trigger);

// The trigger carries the ghost as its object for GhostCallback and is listed on it, so that
// AvGhostDestroy can cancel it before the record is reused.
void AddTrigger(AvGhost* ghost, uint32_t type, float delay) {
    CTrigger* t = AvTriggerCreateCallback(type, delay, GhostCallback, 0, ghost);
    ghost->triggers.InsertTail(t);
}

// Takes over the model handle, which AvGhostDestroy later closes or gives back. Callers whose own
// caller keeps its handle therefore pass a second one.
AvGhost* NewGhost(HModel model, uint32_t seqId, float duration, const Vec3& point, uint32_t flags) {
    ASSERTMSG(!(flags & GHOST_FLAG_CENTER_ON_BODY) || !(flags & GHOST_FLAG_WATER_EFFECT),
              "!(flags & GHOST_FLAG_CENTER_ON_BODY) || !(flags & GHOST_FLAG_WATER_EFFECT)");
    GhostLists& l     = Lists();
    AvGhost*    ghost = l.free.Head();
    if (ghost)
        l.free.Unlink(ghost);
    else
        ghost = new AvGhost;
    // A record from the free list still holds the values of its last use, so every field is set
    // again. Its trigger list needs no reset, because AvGhostDestroy emptied it.
    ghost->agent       = 0;
    ghost->attachKey   = 0;
    ghost->endCallback = nullptr;
    ghost->facing      = {1, 0};
    ghost->flags       = flags;
    ghost->model       = model;
    ghost->target      = 0;
    ghost->position    = point;
    ghost->live        = true;
    ghost->giveBack    = nullptr;
    ghost->lender      = nullptr;
    l.live.InsertTail(ghost);

    uint32_t count = 0, first = 0;
    ModelGetSequenceRange(model, seqId, &count, &first);
    // A sequence id that the model lacks plays sequence 0 instead.
    if (!count)
        first = 0;
    uint32_t playFlags = 2;
    // Duration 0 means the sequence's own length: for a sequence of 1.5 seconds the end trigger is
    // set to 1.5, with play flags 6. A duration of 3 keeps flags 2 and ends after 3 seconds, and
    // positive infinity arms no trigger, so that ghost stays until AvGhostEnd or AvGhostDestroy.
    if (duration == 0) {
        ModelSequenceInfo info{};
        ModelGetSequenceInfo(model, first, &info);
        duration  = info.duration;
        playFlags = 6;
    }
    ModelPlaySequence(model, first, playFlags);
    if (!(std::isinf(duration) && duration > 0))
        AddTrigger(ghost, TRIGGER_TYPE_GHOST_DESTROY_START, duration);
    return ghost;
}

HModel SecondHandle(HModel model) {
    return HModel(HandleDuplicate(HandleRecOf(model)));
}

void GhostCallback(CTrigger* trigger) {
    auto* ghost = static_cast<AvGhost*>(trigger->m_object);
    switch (trigger->GetType()) {
    case TRIGGER_TYPE_GHOST_DESTROY_FINAL:
        // Unlinked first, so that AvGhostDestroy does not cancel the trigger that is firing at
        // this moment.
        ghost->triggers.Unlink(trigger);
        AvGhostDestroy(ghost);
        return;
    case TRIGGER_TYPE_GHOST_DESTROY_START: {
        if (ghost->endCallback)
            ghost->endCallback(ghost);
        // The flag and target-cursor callbacks may destroy their own ghost:
        // its model is released and its triggers cancelled already.
        if (!ghost->live)
            return;
        ghost->triggers.Unlink(trigger);
        // Emitters get time to run out: with a life of 2 the ghost stays live and keeps being
        // updated for 2 more seconds, marked as ending. With a life of 0 it goes at once.
        const float linger = ModelGetEmitterLife(ghost->model, 1);
        if (linger == 0) {
            AvGhostDestroy(ghost);
            return;
        }
        AddTrigger(ghost, TRIGGER_TYPE_GHOST_DESTROY_FINAL, linger);
        ghost->flags |= GHOST_FLAG_ENDING;
        return;
    }
    case TRIGGER_TYPE_SEQUENCE_CHANGE:
        ModelPlayAnim(ghost->model, trigger->m_value, 0);
        ghost->triggers.Unlink(trigger);
        return;
    default:
        ASSERTMSG(false, "trigger->GetType() == TRIGGER_TYPE_GHOST_DESTROY_START || trigger->GetType() == "
                         "TRIGGER_TYPE_GHOST_DESTROY_FINAL || trigger->GetType() == TRIGGER_TYPE_SEQUENCE_CHANGE");
    }
}

Vec3 LoweredByHalfBody(const AvGhostView& v) {
    return {v.position.x, v.position.y, v.position.z - 0.5f * v.bodyHeight};
}

// An attachment point of the view's model, or its position lowered by half
// its body height.
Vec3 EndPoint(const AvGhostView& v, uint32_t key) {
    Vec3 p;
    return AvModelGetAttachPoint(v.model, key, &p) ? p : LoweredByHalfBody(v);
}

void Follow(AvGhost* g) {
    ASSERTMSG(g->flags & GHOST_FLAG_FOLLOW_AGENT, "m_flags & GHOST_FLAG_FOLLOW_AGENT");
    AvGhostView v;
    // When the agent has no view, the ghost keeps its last position.
    if (!ViewOf(g->agent, &v))
        return;
    g->flags |= GHOST_FLAG_PLACED;
    AvGhostView t;
    // Attachment points are read only from a drawn view; otherwise the ghost takes the position of
    // the view. If a drawn view lacks the point, the last position stays.
    if (g->attachKey && v.drawn) {
        // A beam needs both views drawn. Its two ends go into model parameters 1 and 2, while the
        // ghost itself sits at its agent's position.
        if ((g->flags & GHOST_FLAG_BEAM) && ViewOf(g->target, &t) && t.drawn) {
            const Vec3  a = EndPoint(v, g->attachKey), b = EndPoint(t, g->attachKey);
            const float pa[4] = {a.x, a.y, a.z, 0}, pb[4] = {b.x, b.y, b.z, 0};
            ModelSetParam(g->model, 1, pa);
            ModelSetParam(g->model, 2, pb);
            g->position = v.position;
        } else {
            Vec3 p;
            if (AvModelGetAttachPoint(v.model, g->attachKey, &p))
                g->position = p;
        }
    } else {
        g->position = g->flags & GHOST_FLAG_CENTER_ON_BODY ? LoweredByHalfBody(v) : v.position;
    }
    // Applied last, because it overrides the height from whichever branch ran above.
    if (g->flags & GHOST_FLAG_WATER_EFFECT)
        g->position.z = MapGetWaterHeight() - GHOST_WATER_OFFSET;
}

void UpdateGhost(AvGhost* g, float seconds, TArray<HGrModel>* list) {
    // Comes before the facing step, which measures the direction to the target from the position
    // set here.
    if (g->flags & GHOST_FLAG_FOLLOW_AGENT)
        Follow(g);
    AvGhostView v;
    if (g->flags & GHOST_FLAG_FACE_TARGET) {
        if (ViewOf(g->target, &v)) {
            const float dx = v.position.x - g->position.x, dy = v.position.y - g->position.y;
            const float s2 = dx * dx + dy * dy;
            if (s2 > 0) {
                // Scales the offset to length 1: an offset of (3, 4) gives s2 = 25 and r = 0.2,
                // hence a facing of (0.6, 0.8). A target on the very same spot has no direction
                // and gives zero, which is replaced below.
                const float r = 1.0f / std::sqrt(s2);
                g->facing     = {dx * r, dy * r};
            } else {
                g->facing = {0, 0};
            }
            g->flags |= GHOST_FLAG_PLACED;
        }
    } else if ((g->flags & GHOST_FLAG_FOLLOW_AGENT) && ViewOf(g->agent, &v)) {
        g->facing = v.facing;
        g->flags |= GHOST_FLAG_PLACED;
    }
    // The model needs a direction, so a zero facing, from the target, the view or
    // AvGhostSetFacing, becomes +x.
    if (g->facing.x == 0 && g->facing.y == 0)
        g->facing = {1, 0};
    // The mark lasts for one update. A ghost that neither follows nor faces anything skips this
    // call and stays as it was placed.
    if (g->flags & GHOST_FLAG_PLACED)
        ModelSetPositionFacing(g->model, g->position, {g->facing.x, g->facing.y, 0});
    // The render list holds references of its own, as the views' do.
    AvModelUpdateInto(g->model, seconds, list, g->flags & GHOST_FLAG_ENDING);
    g->flags &= ~GHOST_FLAG_PLACED;
}

} // namespace

AvGhost* AvGhostCreate(const char16_t fileName[], uint32_t seqId, float duration, const Vec3& point,
                       uint32_t flags) {
    // Unless the flag allows an unloaded file, a preload that reports false means no ghost, so
    // callers must expect null.
    if (!(flags & GHOST_FLAG_UNLOADED_OK) && !ModelPreload(fileName))
        return nullptr;
    HModel model = ModelCreate(fileName, point, flags & GHOST_FLAG_MODEL_FLAGS_10 ? 10 : 2, nullptr);
    if (!model)
        return nullptr;
    ModelSetCategory(model, 2);
    return NewGhost(model, seqId, duration, point, flags);
}

AvGhost* AvGhostCreateFromModel(HModel model, uint32_t seqId, float duration, const Vec3& point, uint32_t flags) {
    return NewGhost(SecondHandle(model), seqId, duration, point, flags);
}

AvGhost* AvGhostCreateOnAgent(HModel model, uint32_t seqId, float duration, AgentId agent, uint32_t flags) {
    AvGhostView v{};
    Vec3        point{0, 0, 0};
    // An agent without a view puts the model at the origin. This placement happens once: the
    // ghost's agent stays 0 until AvGhostAttachToAgent makes it follow.
    if (ViewOf(agent, &v))
        point = flags & GHOST_FLAG_CENTER_ON_BODY ? LoweredByHalfBody(v) : v.position;
    ModelSetPositionOnly(model, point);
    return NewGhost(SecondHandle(model), seqId, duration, point, flags);
}

AvGhost* AvGhostCreateLent(HModel model, uint32_t seqId, float duration, const Vec3& point, uint32_t flags,
                           AvGhostGiveBack giveBack, void* lender) {
    // Where and how a model stands when it is made: upright, facing +y.
    ModelSetPosition(model, point, {0, 1, 0}, {0, 0, -1});
    AvGhost* ghost  = NewGhost(model, seqId, duration, point, flags);
    // Set after NewGhost, which clears both fields. The lent handle went in without a duplicate,
    // so AvGhostDestroy hands back that very handle, or closes it if giveBack is null.
    ghost->giveBack = giveBack;
    ghost->lender   = lender;
    return ghost;
}

void AvGhostAttachToAgent(AvGhost* ghost, AgentId agent) {
    ghost->agent     = agent;
    // The key comes from the ghost's own model; with key 0 the ghost follows the position of the
    // view instead of an attachment point.
    ghost->attachKey = ModelGetLinkKey(ghost->model);
    ghost->flags |= GHOST_FLAG_PLACED | GHOST_FLAG_FOLLOW_AGENT;
    if (ghost->flags & GHOST_FLAG_WATER_EFFECT)
        Lists().registry.Add({agent, ghost});
}

void AvGhostSetBeamTarget(AvGhost* ghost, AgentId agent) {
    ghost->target = agent;
    // Follow is what draws the beam, so this has no effect until the ghost is attached to an agent
    // with a nonzero key. The target field is shared with AvGhostSetFacingTarget, and the later
    // call wins.
    ghost->flags |= GHOST_FLAG_BEAM | GHOST_FLAG_PLACED;
}

void AvGhostSetFacingTarget(AvGhost* ghost, AgentId agent) {
    ghost->target = agent;
    ghost->flags |= GHOST_FLAG_FACE_TARGET | GHOST_FLAG_PLACED;
}

void AvGhostSetFacing(AvGhost* ghost, const Vec2& direction) {
    ghost->facing = direction;
    // Dropping the target flag keeps the next update from turning the ghost back to its target. A
    // ghost that follows an agent still takes on that view's facing.
    ghost->flags  = (ghost->flags & ~GHOST_FLAG_FACE_TARGET) | GHOST_FLAG_PLACED;
}

void AvGhostSetScale(AvGhost* ghost, float scale) {
    if (scale != 0)
        ModelSetScale(ghost->model, scale);
}

void AvGhostSetSequence(AvGhost* ghost, uint32_t seqId) {
    ModelPlayAnim(ghost->model, seqId, 0);
}

void AvGhostSetEndCallback(AvGhost* ghost, AvGhostEndCallback callback) {
    ghost->endCallback = callback;
}

AvGhost* AvGhostFindByAgent(AgentId agent) {
    for (const auto& e : Lists().registry) {
        if (e.agent == agent)
            return e.ghost;
    }
    return nullptr;
}

void AvGhostEnd(AvGhost* ghost, float seconds) {
    // Taken out of the registry now rather than when the ghost goes, so that AvGhostFindByAgent no
    // longer returns one that is about to end.
    if (ghost->flags & GHOST_FLAG_WATER_EFFECT)
        Unregister(ghost);
    AddTrigger(ghost, TRIGGER_TYPE_GHOST_DESTROY_START, seconds);
}

// A second call for the same ghost does nothing while its record waits on the destroyed list. The
// end callback is not run here; that happens in GhostCallback.
void AvGhostDestroy(AvGhost* ghost) {
    if (!ghost->live)
        return;
    if (ghost->giveBack)
        ghost->giveBack(ghost->model, ghost->lender);
    else
        ModelClose(ghost->model);
    ghost->model = nullptr;
    while (CTrigger* t = ghost->triggers.Head()) {
        ghost->triggers.Unlink(t);
        AvTriggerCancel(t);
    }
    if (ghost->flags & GHOST_FLAG_WATER_EFFECT)
        Unregister(ghost);
    ghost->live = false;
    // Parked instead of freed, since NewGhost takes records from the free list: GhostCallback can
    // still read live after an end callback has destroyed the ghost. The next AvGhostRender
    // releases the record for reuse.
    Lists().destroyed.InsertTail(ghost);
}

bool AvGhostRender(float seconds, TArray<HGrModel>* renderList) {
    GhostLists& l = Lists();
    while (AvGhost* g = l.destroyed.Head())
        l.free.InsertTail(g);
    const uint32_t before = renderList->Count();
    for (AvGhost* g = l.live.Head(); g;) {
        AvGhost* next = l.live.Next(g);
        UpdateGhost(g, seconds, renderList);
        g = next;
    }
    return renderList->Count() != before;
}

void AvGhostClear() {
    GhostLists& l = Lists();
    // Destroying the live ghosts first releases their models and triggers and moves them to the
    // destroyed list, where the loop below deletes them. Ghost pointers kept by callers are
    // invalid afterwards.
    while (AvGhost* g = l.live.Head())
        AvGhostDestroy(g);
    for (TList<AvGhost>* list : {&l.destroyed, &l.free}) {
        while (AvGhost* g = list->Head()) {
            list->Unlink(g);
            delete g;
        }
    }
    l.registry.Clear();
}

uint32_t AvGhostLiveCount() {
    uint32_t n = 0;
    for (AvGhost* g = Lists().live.Head(); g; g = Lists().live.Next(g))
        ++n;
    return n;
}

// Ghosts destroyed since the last AvGhostRender are not counted yet.
uint32_t AvGhostFreeCount() {
    uint32_t n = 0;
    for (AvGhost* g = Lists().free.Head(); g; g = Lists().free.Next(g))
        ++n;
    return n;
}

void AvGhostSetViewForTest(AvGhostViewFn view) {
    Lists().viewForTest = view;
}

void AvGhostLiveForTest(TArray<const AvGhost*>* out) {
    out->Clear();
    for (AvGhost* g = Lists().live.Head(); g; g = Lists().live.Next(g))
        out->Add(g);
}
