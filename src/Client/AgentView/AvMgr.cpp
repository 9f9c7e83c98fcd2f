/*
 * Owns the agent views and takes them through the frame. A new view goes into a table indexed by
 * agent id, a draw list and the map partition; removal undoes all three and deletes it. AvUpdate
 * moves the views and their partition circles. AvRender marks partition cells, stamps the views in
 * them with the pass number and collects the drawn models in a list kept until the next pass.
 * Picking reads those stamps and that list, so it depends on the last AvRender. The state lives in
 * one Manager record, between AvInit and AvClear.
 */
#include "Client/AgentView/AvMgr.h"

#include <bit>
#include <cmath>
#include <cstddef>
#include <iterator>

#include "Base/Rtl/Assert.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Log.h"
#include "Client/AgentView/AvCharBarDraw.h"
#include "Client/AgentView/AvCharView.h"
#include "Client/AgentView/AvDecal.h"
#include "Client/AgentView/AvFootprint.h"
#include "Client/AgentView/AvGadget.h"
#include "Client/AgentView/AvItem.h"
#include "Client/AgentView/AvMap.h"
#include "Client/AgentView/AvMusic.h"
#include "Client/AgentView/AvFlag.h"
#include "Client/AgentView/AvSelect.h"
#include "Client/AgentView/AvSeq.h"
#include "Client/AgentView/AvShadow.h"
#include "Client/AgentView/AvSound.h"
#include "Client/AgentView/AvStandIn.h"
#include "Client/AgentView/AvSteps.h"
#include "Client/AgentView/AvTrigger.h"
#include "Client/AgentView/AvUtil.h"
#include "Client/Char/Cli/ChCliApi.h"
#include "Client/Char/Cli/ChCliMarker.h"
#include "Client/Download/DnApi.h"
#include "Client/Mission/Cli/MsCliApi.h"
#include "Engine/Frame/Frame.h"
#include "Engine/Gr/GrTrans.h"
#include "Engine/Map/Map.h"
#include "Engine/Map/Vis/MapVis.h"

namespace {

constexpr uint32_t PARTITION_LEVELS   = 8;
constexpr float    PICK_NEAR_DEFAULT  = 500.0f;
// With the controlled agent's view 1000 units from the ray's origin, cylinder hits at 900 or
// nearer are passed over, so what stands between camera and agent does not take the pick.
constexpr float    PICK_NEAR_FRACTION = 0.9f;
// Added to a hit's distance for each step of the bias that TestFlags reports: a hit at 1000 with
// bias 2 competes as 1400.
constexpr float    PICK_BIAS_UNITS    = 200.0f;
constexpr float    PICK_MODEL_MIN     = 20.0f;
// A body needs the small slack to join the cursor set but just the larger one to stay, so a cursor
// resting on its edge does not make the flag flicker.
constexpr float    CURSOR_SLACK_ENTER = 0.025f;
constexpr float    CURSOR_SLACK_STAY  = 0.125f;
constexpr uint32_t MODE_CINEMATIC     = 0x1;
constexpr uint32_t MODE_OBSERVING     = 0x4;
constexpr uint32_t MUSIC_THEME_MAX    = 22;
constexpr uint32_t AV_PREF_SHADOW     = 0;

struct Manager {
    bool               initialized = false;
    // Indexed by agent id, with null where an id has no view. The table owns the views, and a
    // removal trims the nulls at its end.
    TArray<CAvAgent*>  table;
    TListRaw           chars;
    TListRaw           others;
    CPartition         partition;
    // Views close to the cursor. Those in it carry AV_FLAG_NEAR_CURSOR, which lets
    // AvManagerRemoveView skip the search for the others.
    TArray<CAvAgent*>  nearCursor;
    TArray<HModel>     deferred;
    // What the last pass drew, with a reference held for each entry; the views' m_renderFirst and
    // m_renderCount index into it when picking by model.
    TArray<HGrModel>   renderList;
    // The controlled agent and the marker exclude each other: setting one puts the other to 0.
    AgentId            controlled  = 0;
    uint32_t           marker      = 0;
    Vec3               focus       = {};
    Vec3               eye         = {}, target = {}, dir = {};
    Vec2               dir2d       = {};
    uint32_t           highlightA  = 0, highlightB = 0;
    // Zero or more means selection is on; below zero it counts the disables still to be undone.
    int32_t            selectDepth = 0;
    uint32_t           mode        = 0;
    uint32_t           alerts      = 0;
    uint32_t           skillTextMode = 0;
    uint32_t           selectFilter  = 0;
    uint32_t           savedShadowMode = 0;
    // Counts the renders. A view is seen when one of its stamps equals this number, so raising it
    // makes the older stamps stale without visiting the views.
    int32_t            pass = 0;
};

Manager           s_m;
TArray<CAvAgent*> s_reusableAgentArray;

TListRaw& ListFor(const CAvAgent* view) {
    TListRaw& list = view->m_type == AV_TYPE_CHAR ? s_m.chars : s_m.others;
    // The link's offset is measured on the first view that comes. Until then the list has none and
    // must not be walked, which RenderViews and AvUpdate check.
    if (list.LinkOffset() == LINK_OFFSET_UNINIT)
        list.SetLinkOffset(size_t(reinterpret_cast<const uint8_t*>(&view->m_managerLink) -
                                  reinterpret_cast<const uint8_t*>(view)));
    return list;
}

// Walks by index and reads the count again at each step, so a table that grows or shrinks under
// the callback is not read past its end.
template <class F>
void ForEachView(F f) {
    for (uint32_t i = 0; i < s_m.table.Count(); ++i)
        if (CAvAgent* v = s_m.table[i])
            f(v);
}

CAvAgent* FindOfType(AgentId agent, uint32_t type) {
    CAvAgent* v = ManagerFindAgent(agent);
    return v && v->m_type == type ? v : nullptr;
}

// Ids come from the server through the agent notifications: one line and no
// view for an id the table must not grow to, or an agent movement lacks.
bool AcceptAgent(const char what[], AgentId agent) {
    if (!s_m.initialized)
        return false;
    // Zero means no agent. The upper limit bounds the memory a single id can claim, since the
    // table grows up to the id itself.
    if (!agent || agent > AGENT_ID_LIMIT) {
        LogMsg(LOG_ERROR, "AgentView: %s for agent %u refused: id out of range", what, agent);
        return false;
    }
    if (!AgentIsValid(agent)) {
        LogMsg(LOG_ERROR, "AgentView: %s for agent %u refused: no such agent", what, agent);
        return false;
    }
    return true;
}

// A view without a body yet still has a place: a circle of one unit.
constexpr float PARTITION_MIN_RADIUS = 1.0f;

// Has to run after a view moves, or the cells it is culled and found by are those of its old
// place; AvUpdate calls it after each view's update.
void PlacePartition(CAvAgent* v) {
    if (s_m.partition.m_created)
        PartitionUpdateCircle(&s_m.partition, &v->m_partition, v->m_position.x, v->m_position.y,
                              std::fmax(v->BodyRadius(), PARTITION_MIN_RADIUS));
}

void SetHighlight(uint32_t* stored, uint32_t flag, uint32_t mask) {
    // An unchanged mask needs no walk, since views added later get their flags from
    // AvViewApplyHighlights. A zero mask takes the flag off without testing the views.
    if (*stored == mask)
        return;
    ForEachView([&](CAvAgent* v) {
        uint32_t extra;
        v->AvViewSetFlag(flag, mask && v->TestFlags(mask, &extra));
    });
    *stored = mask;
}

bool SeenThisPass(const CAvAgent* v) {
    return v->m_visibleStamp == s_m.pass || v->m_nearStamp == s_m.pass;
}

void ReleaseRenderList() {
    for (HGrModel h : s_m.renderList)
        HandleClose(HandleRecOf(h));
    s_m.renderList.Clear();
}

void ReleaseDeferred() {
    for (HModel h : s_m.deferred)
        HandleClose(HandleRecOf(h));
    s_m.deferred.Clear();
}

void RenderViews(TListRaw& list, float seconds) {
    if (list.LinkOffset() == LINK_OFFSET_UNINIT)
        return;
    for (void* node = list.Head(); node; node = list.Next(node)) {
        auto*    v      = static_cast<CAvAgent*>(node);
        // A view in no marked cell is still called, with offscreen set, and decides for itself
        // what to do without being drawn.
        bool     off    = !SeenThisPass(v);
        uint32_t before = s_m.renderList.Count();
        if (v->Render(off, seconds, &s_m.renderList)) {
            // Remembers the view's slice of the render list: with 12 entries before and 15 after,
            // it starts at 12 and has 3.
            v->m_renderFirst = uint16_t(before);
            v->m_renderCount = uint16_t(s_m.renderList.Count() - before);
        } else {
            // A view that declined must not keep its slice of the last pass, which would now point
            // at the entries of other views.
            v->m_renderFirst = v->m_renderCount = 0;
        }
    }
}

void Broadcast(uint32_t msg, uintptr_t word) {
    FrameBroadcastMsg(msg, word, 0);
}

} // namespace

// ---- Manager ----

CAvAgent* ManagerFindAgent(AgentId agent) {
    return agent < s_m.table.Count() ? s_m.table[agent] : nullptr;
}
CAvAgent* AvFindChar(AgentId agent) {
    return FindOfType(agent, AV_TYPE_CHAR);
}
CAvAgent* AvFindGadget(AgentId agent) {
    return FindOfType(agent, AV_TYPE_GADGET);
}
CAvAgent* AvFindItem(AgentId agent) {
    return FindOfType(agent, AV_TYPE_ITEM);
}

// Takes over the view. An earlier view of the same id has to be removed first, because its slot is
// overwritten here and the table would lose it.
void AvManagerAddView(CAvAgent* view) {
    AgentId id = view->m_agentId;
    // Fills up with nulls as far as the id: id 5 in an empty table makes six entries.
    while (s_m.table.Count() <= id)
        s_m.table.Add(nullptr);
    s_m.table[id] = view;
    ListFor(view).InsertTail(view);
    PlacePartition(view);
    AvViewApplyHighlights(view);
}

// Takes the view out of the cursor set, the draw list, the table and the partition, then deletes
// it; the caller's pointer is dead on return.
void AvManagerRemoveView(CAvAgent* view) {
    // Out of the target cycle before anything else sees it go.
    AvCycleViewRemoved(view);
    if (view->m_flags & AV_FLAG_NEAR_CURSOR) {
        for (uint32_t i = 0; i < s_m.nearCursor.Count(); ++i)
            if (s_m.nearCursor[i] == view) {
                s_m.nearCursor.DeleteUnordered(i);
                break;
            }
    }
    AvSelectAgentRemoved(view->m_agentId, view->m_type == AV_TYPE_CHAR);
    view->FlushUpdates();
    view->m_managerLink.Unlink();
    AgentId id = view->m_agentId;
    if (id < s_m.table.Count() && s_m.table[id] == view) {
        s_m.table[id] = nullptr;
        uint32_t count = s_m.table.Count();
        // Nulls at the end are cut off: with views at ids 2 and 7, removing 7 shortens the table
        // from 8 entries to 3. The loop in AvClear counts on this.
        while (count && !s_m.table[count - 1])
            --count;
        s_m.table.SetCountFewer(count);
    }
    if (s_m.partition.m_created)
        PartitionRemove(&s_m.partition, &view->m_partition);
    delete view;
}

// Takes over a reference to the model and closes it at the next AvUpdate with time in it, or at
// AvClear.
void AvManagerDeferRelease(HModel model) {
    s_m.deferred.Add(model);
}

void AvViewApplyHighlights(CAvAgent* v) {
    uint32_t extra;
    v->AvViewSetFlag(AV_FLAG_HIGHLIGHT_A, s_m.highlightA && v->TestFlags(s_m.highlightA, &extra));
    v->AvViewSetFlag(AV_FLAG_HIGHLIGHT_B, s_m.highlightB && v->TestFlags(s_m.highlightB, &extra));
}

uint32_t AvManagerTableSize() {
    return s_m.table.Count();
}

int32_t AvManagerPass() {
    return s_m.pass;
}

CPartition* AvManagerPartition() {
    return &s_m.partition;
}

// Cells within the view range of the camera are visible, and those within
// the fade distance beyond it near; the map's visibility bits refine this
// once the in-game view hands them over.
void AvManagerMarkCells() {
    CPartition& p = s_m.partition;
    if (!p.m_created)
        return;
    // Before the map's first view there are no bitmaps: the map then draws
    // everything, and so do the views.
    Vec2 northWest{};
    if (!MapIsCreated() || !MapGetVisWindow(&northWest)) {
        PartitionMarkAll(&p);
        return;
    }
    const uint32_t  level  = PartitionVisLevel(&p);
    const uint32_t* view   = MapGetVisBits(MAP_VIS_VIEW, level, nullptr);
    const uint32_t* water  = MapGetVisBits(MAP_VIS_WATER, level, nullptr);
    const float     eye[2] = {s_m.eye.x, s_m.eye.y}, corner[2] = {northWest.x, northWest.y};
    PartitionMarkVisible(&p, eye, view, water, corner);
}

// ---- Life cycle ----

void AvInit() {
    // Starting over a running state clears that first, so no view or partition of the previous map
    // is carried along.
    if (s_m.initialized)
        AvClear();
    AvSeqRegisterVariants();
    MapRect rect;
    MapGetRect(&rect);
    PartitionInit(&s_m.partition);
    s_m.partition.m_recordOffset = offsetof(AvPartitionEntry, record);
    if (!PartitionCreate(&s_m.partition, {rect.x0, rect.y0, rect.x1, rect.y1}, PARTITION_LEVELS))
        LogMsg(LOG_ERROR, "AgentView: the map rectangle makes no partition; views are not culled");
    s_m.focus       = {};
    s_m.controlled  = 0;
    s_m.marker      = 0;
    s_m.highlightA  = s_m.highlightB = 0;
    s_m.alerts      = 0;
    s_m.mode        = 0;
    s_m.selectDepth = 0;
    s_m.pass        = 0;
    s_m.initialized = true;

    // No manifest lists the blob shadow's, the footprints' and the selection
    // markers' textures, nor the map flags' and the target cursor's models
    // (the model system fetches nothing itself), nor the items' sparkle and
    // spawn effect: they are asked for as the view starts, and come while the
    // map is played.
    uint32_t files[5 + AV_FLAGS + 1] = {AV_SHADOW_BLOB_TEXTURE, AV_FOOTPRINT_TEXTURE_PLAIN, AV_FOOTPRINT_TEXTURE_BUMP,
                                        AV_SELECT_TEXTURE_DASHED, AV_SELECT_TEXTURE_PLAIN};
    // The five textures come first, then a model for each map flag, then the target cursor in the
    // last slot; the array's size has to follow a change in these.
    for (uint32_t flag = 0; flag < AV_FLAGS; ++flag)
        files[5 + flag] = AvFlagModelFileId(flag);
    files[5 + AV_FLAGS] = AvSelectTargetCursorFileId();
    DnRequestFiles(uint32_t(std::size(files)), files, DOWNLOAD_FLAG_URGENT);
    uint32_t        itemModels   = 0;
    const uint32_t* itemModelIds = AvItemModelFileIds(&itemModels);
    DnRequestFiles(itemModels, itemModelIds, DOWNLOAD_FLAG_URGENT);
    AvMapInit();
    AvDecalInit();
    AvFootprintInit();
    AvShadowInit();
    AvCharStaticsInit();
    AvSelectInit();
    AvSoundInit();
    AvMusicInit();
    AvTriggerResetClock();
}

void AvClear() {
    if (!s_m.initialized)
        return;
    AgentClearAll(1);
    AvActionPointsClear();
    // The flags destroy their ghosts before the ghost records are freed.
    AvMapFlagsClear();
    AvGhostClear();
    AvStreakClear();
    AvProjClear();
    AvMusicClear();
    AvSoundClear();
    AvTriggerClear();
    AvSelectClear();
    AvExpectedItemsClear();
    AvCharStaticsClear();
    AvMannequinClear();
    AvCharAnimStaticsClear();
    AvGadgetPendingDropsClear();
    AvShadowClear();
    AvFootprintClear();
    AvDecalClear();
    AvMapClear();
    AvCharPoolsClear();
    // Views still left go from the end. AvManagerRemoveView shortens the table itself and Pop
    // drops an empty last slot, so each turn brings the count nearer to zero.
    while (s_m.table.Count()) {
        CAvAgent* last = s_m.table[s_m.table.Count() - 1];
        if (last)
            AvManagerRemoveView(last);
        else
            s_m.table.Pop();
    }
    s_m.nearCursor.Clear();
    // Comes after the views are deleted, so that models deferred during their removal are closed
    // too. The partition must also last until then, as each removal takes a record out of it.
    ReleaseDeferred();
    ReleaseRenderList();
    s_m.table.Clear();
    PartitionDestroy(&s_m.partition);
    s_m.initialized = false;
}

bool AvIsInitialized() {
    return s_m.initialized;
}

void AvUpdate(float seconds) {
    // In a frame without time the views keep their place, and the models on the deferred list stay
    // open.
    if (seconds == 0)
        return;
    AvCharRetryGhosts();
    AvDecalUpdate(seconds);
    AvMusicUpdate(seconds);
    AvTriggerUpdate(seconds);

    ReleaseDeferred();
    AvCharStepAllBars(seconds);
    AvCharBarAdvanceClock(seconds);
    // Stale actions are flushed for the carrier and the whole character list in one go, without
    // waiting for the single views to get to them.
    if (AvCharActionsStale()) {
        LogMsg(LOG_ERROR, "Sequence queue congestion");
        AvCharFlushCarrier();
        if (s_m.chars.LinkOffset() != LINK_OFFSET_UNINIT)
            for (void* n = s_m.chars.Head(); n; n = s_m.chars.Next(n))
                static_cast<CAvAgent*>(n)->FlushUpdates();
    }
    for (uint32_t i = 0; i < s_m.table.Count(); ++i) {
        if (CAvAgent* v = s_m.table[i]) {
            v->Update(seconds);
            PlacePartition(v);
        }
    }

    AvSelectUpdate(seconds);
    AvShadowUpdateTransitions();
}

namespace {

// The model update lists the models' own handles; the caller closes what it
// gets, so each gets a reference of its own.
void OwnRenderEntries(TArray<HGrModel>* renderList, uint32_t from) {
    for (uint32_t i = from; i < renderList->Count(); ++i)
        (*renderList)[i] = reinterpret_cast<HGrModel>(HandleDuplicate(HandleRecOf((*renderList)[i])));
}

} // namespace

// Appends footprints, ghosts, views with mannequins, projectiles and streaks, in this order;
// `first` and `count` bound the views and mannequins alone.
void AvRender(float seconds, TArray<HGrModel>* renderList, uint32_t* first, uint32_t* count) {
    AvCompositeUpdate();
    AvShadowProximityUpdate(s_m.controlled);
    AvFootprintRender(seconds, renderList);
    // The ghosts hand references of their own; the projectiles' are taken here.
    AvGhostRender(seconds, renderList);

    *first = renderList->Count();
    AvCharPassClockStep();
    // The last pass's list is kept until now because picks made between two renders read it.
    ReleaseRenderList();
    AvManagerMarkCells();
    // The cells are marked afresh from the camera, then the number rises. Views in marked cells
    // get the new number, so nothing has to be reset from the last pass.
    ++s_m.pass;
    if (s_m.partition.m_created) {
        CPartition& p = s_m.partition;
        for (uint32_t i = 0; i < p.m_cellCount; ++i) {
            const uint32_t marks = p.m_cells[i].user;
            if (!marks)
                continue;
            for (IPartition::Tag* tag = p.m_cells[i].tags.Head(); tag; tag = p.m_cells[i].tags.Next(tag)) {
                CAvAgent* v = static_cast<AvPartitionEntry*>(tag->object)->view;
                // A view whose circle covers several cells comes by once for each of them; a
                // single visible cell is enough to stamp it visible.
                if (marks & AV_CELL_VISIBLE)
                    v->m_visibleStamp = s_m.pass;
                if (marks & AV_CELL_NEAR)
                    v->m_nearStamp = s_m.pass;
            }
        }
    }
    RenderViews(s_m.chars, seconds);
    RenderViews(s_m.others, seconds);
    AvMannequinRender(seconds, &s_m.renderList);
    // The caller closes the handles it gets while the manager keeps its own for picking, so each
    // entry is duplicated.
    for (HGrModel h : s_m.renderList)
        renderList->Add(reinterpret_cast<HGrModel>(HandleDuplicate(HandleRecOf(h))));
    *count = renderList->Count() - *first;

    const uint32_t projFrom = renderList->Count();
    AvProjRenderAll(seconds, renderList);
    OwnRenderEntries(renderList, projFrom);
    AvStreakRenderAll(seconds, renderList);
}

// ---- Views made and removed ----

void AvCharCreateEx(uint32_t agent, uint32_t classId, uint32_t playerId) {
    if (!AcceptAgent("character view", agent))
        return;
    // The character client removes first; a view left over goes now.
    if (CAvAgent* old = ManagerFindAgent(agent))
        AvManagerRemoveView(old);
    AvManagerAddView(AvCharMakeView(agent, classId, playerId));
    // The selection is told once the view is in the table and can be looked up; the broadcast
    // comes last, so its listeners find the view complete.
    AvSelectAgentAdded(agent);
    Broadcast(AV_UI_VIEW_CREATED, agent);
}

void AvCharCreate(uint32_t agent, uint32_t classId) {
    AvCharCreateEx(agent, classId, 0);
}

void AvCharDestroy(uint32_t agent) {
    if (CAvAgent* v = AvFindChar(agent))
        AvManagerRemoveView(v);
    // Sent whether or not there was a view, and after its deletion, so listeners have the id to go
    // by and no view to look up.
    Broadcast(AV_UI_VIEW_REMOVED, agent);
}

void AvGadgetCreate(uint32_t agent, uint32_t definition) {
    AvStandInTap("AvGadgetCreate", {double(agent), double(definition)});
    if (!AcceptAgent("gadget view", agent))
        return;
    // An id has one view: what stands there, of whatever type, is removed before the new view
    // takes the slot.
    if (CAvAgent* old = ManagerFindAgent(agent)) {
        LogMsg(LOG_ERROR, "Agentview type %d replaced by gadget", int32_t(old->m_type));
        AvManagerRemoveView(old);
    }
    AvManagerAddView(AvGadgetMakeView(agent, definition));
}

void AvGadgetDestroy(uint32_t agent) {
    AvStandInTap("AvGadgetDestroy", {double(agent)});
    if (!s_m.initialized)
        return;
    CAvAgent* v = AvFindGadget(agent);
    if (!v) {
        LogMsg(LOG_ERROR, "AgentView: no gadget view for agent %u to remove", agent);
        return;
    }
    AvManagerRemoveView(v);
}

void AvItemCreate(uint32_t agentId, uint32_t itemId) {
    if (!AcceptAgent("item view", agentId))
        return;
    if (CAvAgent* old = ManagerFindAgent(agentId)) {
        LogMsg(LOG_ERROR, "Agentview type %d replaced by item", int32_t(old->m_type));
        AvManagerRemoveView(old);
    }
    AvManagerAddView(AvItemMakeView(agentId, itemId));
}

void AvItemDestroy(uint32_t agentId) {
    if (CAvAgent* v = AvFindItem(agentId))
        AvManagerRemoveView(v);
}

// ---- Queries ----

bool AvValidate(uint32_t agent) {
    if (ManagerFindAgent(agent))
        return AgentIsValid(agent) != 0;
    return AvStandInViewQuery(agent, nullptr, nullptr);
}

uint32_t AvGetType(uint32_t agent) {
    CAvAgent* v = ManagerFindAgent(agent);
    return v ? v->m_type : 0;
}

bool AvGetPosition(uint32_t agent, Vec3* position) {
    if (CAvAgent* v = ManagerFindAgent(agent)) {
        *position = v->m_position;
        return true;
    }
    return AvStandInViewQuery(agent, position, nullptr);
}

bool AvGetHeight(uint32_t agent, float* height) {
    if (CAvAgent* v = ManagerFindAgent(agent)) {
        *height = v->BodyHeight();
        return true;
    }
    return AvStandInViewQuery(agent, nullptr, height);
}

bool AvGetFacing(uint32_t agent, Vec2* facing) {
    CAvAgent* v = ManagerFindAgent(agent);
    if (v)
        *facing = v->m_facing;
    return v != nullptr;
}

bool AvGetVelocity(uint32_t agent, Vec3* velocity) {
    CAvAgent* v = ManagerFindAgent(agent);
    if (v)
        v->GetVelocity(velocity);
    return v != nullptr;
}

// The stored id may name an agent whose view has not come yet or is gone; the answer is then 0, as
// if none were controlled.
uint32_t AvGetControlledAgent() {
    return ManagerFindAgent(s_m.controlled) ? s_m.controlled : 0;
}

bool AvControlledIsDrawn() {
    const CAvAgent* v = ManagerFindAgent(s_m.controlled);
    return v && v->m_renderCount > 0;
}

uint32_t AvGetFollowedMarker() {
    return s_m.marker;
}

Vec3 AvGetFocusPoint() {
    return s_m.focus;
}

void AvFindAgents(uint32_t mask, TArray<AgentId>* out) {
    ForEachView([&](CAvAgent* v) {
        uint32_t extra;
        if (v->TestFlags(mask, &extra))
            out->Add(v->m_agentId);
    });
}

void AvFindAgentsInRect(const Rect& rect, uint32_t mask, TArray<AgentId>* out) {
    // The scratch list is shared, so a call made from inside another one would mix the two
    // results.
    ASSERTMSG(!s_reusableAgentArray.Count(), "!s_reusableAgentArray.Count()");
    CPartition& p = s_m.partition;
    if (!p.m_created)
        return;
    uint32_t cells[4];
    PartitionGetCellRect(&p, cells, {rect.x0, rect.y0, rect.x1, rect.y1});
    // The query leaves the last result in place for an empty rectangle.
    p.m_result.SetCount(0);
    PartitionQuery(&p, cells);
    // A fresh stamp for the query marks the views already taken: one whose circle lies in three
    // cells is met three times but added once.
    const uint32_t stamp = ++p.m_queryCounter;
    for (PartitionCell* cell : p.m_result) {
        for (IPartition::Tag* tag = cell->tags.Head(); tag; tag = cell->tags.Next(tag)) {
            auto* entry = static_cast<AvPartitionEntry*>(tag->object);
            if (entry->record.stamps[0] == stamp)
                continue;
            entry->record.stamps[0] = stamp;
            s_reusableAgentArray.Add(entry->view);
        }
    }
    // The answer is as coarse as the cells: a view in a touched cell is returned even if it stands
    // outside the rectangle itself.
    for (CAvAgent* v : s_reusableAgentArray) {
        uint32_t extra;
        if (v->TestFlags(mask, &extra))
            out->Add(v->m_agentId);
    }
    s_reusableAgentArray.Clear();
}

AgentId AvPick(uint32_t mask, const Vec2& screenPoint) {
    Vec3 nearPoint, farPoint;
    // Depths 0 and 1 give the near and far ends of the line under the screen point, and their
    // difference gives the ray's direction.
    GrTransUnprojectPoint(&nearPoint, screenPoint.x, screenPoint.y, 0);
    GrTransUnprojectPoint(&farPoint, screenPoint.x, screenPoint.y, 1);
    Vec3  d   = {farPoint.x - nearPoint.x, farPoint.y - nearPoint.y, farPoint.z - nearPoint.z};
    float len = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
    if (!(len > 0))
        return 0;
    return AvPickRay(mask, nearPoint, {d.x / len, d.y / len, d.z / len});
}

// Expects `d` to have length one, since the distances along it are compared with limits in world
// units.
AgentId AvPickRay(uint32_t mask, const Vec3& o, const Vec3& d) {
    float limit = AV_VIEW_RANGE;
    // Terrain in the way shortens the reach, so a view behind a hill is not picked.
    if (MapIsCreated())
        MapIntersectTerrain(o, d, &limit);
    float nearLimit = PICK_NEAR_DEFAULT;
    if (CAvAgent* c = ManagerFindAgent(s_m.controlled)) {
        float dx = c->m_position.x - o.x, dy = c->m_position.y - o.y, dz = c->m_position.z - o.z;
        nearLimit = PICK_NEAR_FRACTION * std::sqrt(dx * dx + dy * dy + dz * dz);
    }
    const bool selecting = AvSelectionEnabled();

    // The views of the last pick are tested first, with the wider slack, and lose their flag if
    // they fail. The table walk below rebuilds the list from the flags that remain. With selection
    // off none is kept and the set stays empty.
    for (CAvAgent* v : s_m.nearCursor) {
        uint32_t extra;
        bool keep = SeenThisPass(v) && v->TestFlags(mask, &extra) && selecting &&
                    v->RayHitsBody(o, d, limit, CURSOR_SLACK_STAY);
        if (!keep)
            v->AvViewSetFlag(AV_FLAG_NEAR_CURSOR, false);
    }
    s_m.nearCursor.Clear();

    AgentId cylinderPick = 0, modelPick = 0;
    float   bestCylinder = limit, bestModel = limit;
    for (uint32_t i = 0; i < s_m.table.Count(); ++i) {
        CAvAgent* v = s_m.table[i];
        uint32_t  bias = 0;
        if (!v || !SeenThisPass(v) || !v->TestFlags(mask, &bias))
            continue;
        if (selecting) {
            if (v->m_flags & AV_FLAG_NEAR_CURSOR) {
                s_m.nearCursor.Add(v);
            } else if (v->RayHitsBody(o, d, limit, CURSOR_SLACK_ENTER)) {
                s_m.nearCursor.Add(v);
                v->AvViewSetFlag(AV_FLAG_NEAR_CURSOR, true);
            }
        }
        float t     = bestCylinder;
        bool  taken = false;
        if (v->PickTest(o, d, &t)) {
            // The cap keeps a biased hit in the running: it can lose to other views, but is not
            // dropped because the bias carried it past the limit.
            float dist = std::fmin(t + PICK_BIAS_UNITS * float(bias), limit);
            if (dist > nearLimit && dist <= bestCylinder) {
                cylinderPick = v->m_agentId;
                bestCylinder = dist;
                taken        = true;
            }
        }
        // A view too near for its cylinder may still be picked by its model.
        if (!taken && !cylinderPick) {
            // Tried as long as no cylinder has been picked. A cylinder found later in the walk
            // still wins at the end, however near the model was.
            for (uint32_t k = 0; k < v->m_renderCount; ++k) {
                uint32_t at = v->m_renderFirst + k;
                if (at >= s_m.renderList.Count())
                    break;
                float tm = limit;
                if (!v->RayHitsModel(s_m.renderList[at], o, d, &tm))
                    continue;
                float dist = std::fmin(tm + PICK_BIAS_UNITS * float(bias), limit);
                if (dist > PICK_MODEL_MIN && dist <= bestModel) {
                    modelPick = v->m_agentId;
                    bestModel = dist;
                }
            }
        }
    }
    return cylinderPick ? cylinderPick : modelPick;
}

uint32_t AvTestFlags(uint32_t agent, uint32_t mask) {
    CAvAgent* v = ManagerFindAgent(agent);
    ASSERTMSG(v, "ptr");
    uint32_t extra;
    return v->TestFlags(mask, &extra);
}

bool AvIsCinematic() {
    return (s_m.mode & MODE_CINEMATIC) != 0;
}

bool AvIsObserving() {
    return MissionCliIsObserver() || (s_m.mode & MODE_OBSERVING);
}

bool AvAlertActive() {
    return s_m.alerts != 0;
}

// Needs one AvAlertRelease to match it; the alert lasts as long as the count is above zero.
void AvAlertAddRef() {
    ++s_m.alerts;
}

void AvAlertRelease() {
    ASSERTMSG(s_m.alerts, "s_refCountAlert");
    --s_m.alerts;
}

// ---- Setters ----

void AvSetControlledAgent(uint32_t agent) {
    AgentId old    = s_m.controlled;
    s_m.controlled = agent;
    s_m.marker     = 0;
    AgentId own    = CharCliPlayerGetAgentId(MissionCliGetPlayerId());
    // Controlling an agent other than the player's own counts as observing. Going back to the own
    // one ends it, also when AvFollowMarker had set the bit.
    s_m.mode       = agent != own ? (s_m.mode | MODE_OBSERVING) : (s_m.mode & ~MODE_OBSERVING);
    if (CAvAgent* v = ManagerFindAgent(old))
        AvViewApplyHighlights(v);
    if (CAvAgent* v = ManagerFindAgent(agent))
        AvViewApplyHighlights(v);
    Broadcast(AV_UI_CONTROLLED_AGENT, agent);
}

void AvFollowMarker(uint32_t markerId) {
    CharCliMarker marker;
    if (!CharCliMarkerGet(markerId, &marker)) {
        // The marker id comes from the server's cinematic or observer script.
        LogMsg(LOG_ERROR, "AgentView: camera asked to follow unknown marker %u", markerId);
        return;
    }
    AgentId old    = s_m.controlled;
    s_m.mode      |= MODE_OBSERVING;
    s_m.controlled = 0;
    s_m.marker     = markerId;
    PathPoint at{{marker.x, marker.y}, marker.plane, nullptr};
    s_m.focus = {marker.x, marker.y, MapIsCreated() ? MapGetAltitude(at, 1.0f) : 0.0f};
    if (CAvAgent* v = ManagerFindAgent(old))
        AvViewApplyHighlights(v);
    // The record lives on this function's stack, so listeners must copy what they want to keep.
    // The coordinates travel as float bits in integer words.
    const uintptr_t record[] = {markerId, std::bit_cast<uint32_t>(marker.x), std::bit_cast<uint32_t>(marker.y),
                                marker.plane, marker.word};
    FrameBroadcastMsg(AV_UI_FOLLOW_MARKER, uintptr_t(record), 0);
}

void AvSetFocusPoint(const Vec3& point) {
    s_m.focus = point;
}

void AvSetHighlightA(uint32_t mask) {
    SetHighlight(&s_m.highlightA, AV_FLAG_HIGHLIGHT_A, mask);
}

void AvSetHighlightB(uint32_t mask) {
    SetHighlight(&s_m.highlightB, AV_FLAG_HIGHLIGHT_B, mask);
}

void AvSetOpacity(uint32_t agent, uint8_t opacity) {
    CAvAgent* v = ManagerFindAgent(agent);
    ASSERTMSG(v, "ptr");
    v->m_baseOpacity = opacity;
}

void AvSetSkillTextMode(uint32_t value) {
    s_m.skillTextMode = value;
}

uint32_t AvGetSkillTextMode() {
    return s_m.skillTextMode;
}

void AvSetCamera(const Vec3& eye, const Vec3& target) {
    s_m.eye    = eye;
    s_m.target = target;
    Vec3  d    = {target.x - eye.x, target.y - eye.y, target.z - eye.z};
    float len  = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
    // With eye and target on one point there is no direction, and zero vectors are stored. The
    // flat one is also zero when the camera looks straight up or down.
    s_m.dir    = len > 0 ? Vec3{d.x / len, d.y / len, d.z / len} : Vec3{0, 0, 0};
    float h    = std::sqrt(d.x * d.x + d.y * d.y);
    s_m.dir2d  = h > 0 ? Vec2{d.x / h, d.y / h} : Vec2{0, 0};
}

Vec3 AvGetCameraPos() {
    return s_m.eye;
}

Vec2 AvGetCameraDir2D() {
    return s_m.dir2d;
}

float AvDistanceToCamera(const Vec3& p) {
    float dx = p.x - s_m.eye.x, dy = p.y - s_m.eye.y, dz = p.z - s_m.eye.z;
    return std::sqrt(dx * dx + dy * dy + dz * dz);
}

void AvClearNearCursor() {
    for (CAvAgent* v : s_m.nearCursor)
        v->AvViewSetFlag(AV_FLAG_NEAR_CURSOR, false);
    s_m.nearCursor.Clear();
}

void AvBeginCinematic() {
    AvStandInTap("AvBeginCinematic", {});
    s_m.mode |= MODE_CINEMATIC;
    AvDisableSelection();
    s_m.savedShadowMode = AvShadowGetMode();
    AvShadowSetMode(1);
}

void AvEndCinematic() {
    AvStandInTap("AvEndCinematic", {});
    s_m.mode &= ~MODE_CINEMATIC;
    AvEnableSelection();
    // The character views play their idle and re-equip here once built.
    AvShadowSetMode(s_m.savedShadowMode);
}

void AvDisableSelection() {
    // Already off, so this only adds to the count: two disables make -2, and it takes two enables
    // to bring selection back.
    if (s_m.selectDepth < 0) {
        --s_m.selectDepth;
        return;
    }
    AvSelectSuspend(true);
    ForEachView([](CAvAgent* v) { v->AvViewSetFlag(AV_FLAG_NO_SELECT, true); });
    // Set outright and not counted down, so that surplus enables, which push the depth above zero,
    // do not cancel this disable.
    s_m.selectDepth = -1;
}

void AvEnableSelection() {
    // The step from -1 to 0 is the one that turns selection on. Coming from -2 it stays off, and
    // above 0 it was on already.
    if (++s_m.selectDepth != 0)
        return;
    ForEachView([](CAvAgent* v) { v->AvViewSetFlag(AV_FLAG_NO_SELECT, false); });
    AvSelectSuspend(false);
}

bool AvSelectionEnabled() {
    return s_m.selectDepth >= 0;
}

void AvSetPref(uint32_t pref, uint32_t value) {
    switch (pref) {
        case AV_PREF_SHADOW:
            AvShadowSetMode(value);
            break;
        default:
            NO_VALID_CASE(pref);
    }
}

uint32_t AvGetPref(uint32_t pref) {
    switch (pref) {
        case AV_PREF_SHADOW:
            return AvShadowGetMode();
        default:
            NO_VALID_CASE(pref);
    }
    return 0;
}

void AvSetSelectFilter(uint32_t bits, uint32_t mask) {
    // Bits under `mask` are replaced and the rest kept: filter 6 with mask 3 and bits 1 becomes 4
    // | 1 = 5. Bits given outside the mask are added too.
    s_m.selectFilter = bits | (s_m.selectFilter & ~mask);
}

uint32_t AvGetSelectFilter() {
    return s_m.selectFilter;
}

void AvLogSaved() {
    LogMsg(LOG_ERROR, "AgentView log saved to disk");
}

void AvSetMusicTheme(uint32_t theme) {
    // A theme past the last one is dropped without a log line, and the theme set before stays.
    if (theme <= MUSIC_THEME_MAX)
        AvMusicSetTheme(theme);
}
