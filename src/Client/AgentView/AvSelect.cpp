/*
 * Keeps the player's manual and automatic target, the marked agent and the secondary one, and
 * tells the views, the server and the UI when they change. Manual and automatic changes go through
 * AvSelectSetState, whether they come from a click, from the cycling functions or from the
 * automatic search that AvSelectUpdate runs on every second call. The cycling part keeps a list of
 * visited views, threaded through the views themselves, so AvCycleViewRemoved has to hear of a
 * view before it is destroyed. Removed and suspended targets are remembered by id and restored
 * when possible.
 */
#include "Client/AgentView/AvSelect.h"

#include <cmath>
#include <cstddef>

#include "Base/Rtl/Array.h"
#include "Base/Rtl/Assert.h"
#include "Base/Rtl/File.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/List.h"
#include "Base/Rtl/Log.h"
#include "Client/AgentView/AvApi.h"
#include "Client/AgentView/AvCharRelation.h"
#include "Client/AgentView/AvCharStandIn.h"
#include "Client/AgentView/AvCharView.h"
#include "Client/AgentView/AvMap.h"
#include "Client/AgentView/AvMgr.h"
#include "Client/AgentView/AvSteps.h"
#include "Client/Char/Cli/ChCliApi.h"
#include "Client/Mission/Cli/MsCliApi.h"
#include "Engine/Frame/Frame.h"
#include "Engine/Gr/GrTex2d.h"
#include "Engine/Gr/GrTrans.h"

namespace {

constexpr float    SEL_FACING_RANGE_SQ   = 1562500.0f;  // 1250 units
constexpr float    SEL_NEAR_RANGE        = 168.0f;
constexpr float    SEL_FAR_RANGE         = 12499.997f;
constexpr float    SEL_CONE_RANGE        = 200.0f;
constexpr float    SEL_CONE_RANGE_SQ     = 40000.0f;
constexpr float    SEL_CONE_COS          = 0.93969f;  // 20 degrees
// One minus SEL_CONE_COS, so the aim in the cone runs from 0 at its edge to 1 dead ahead.
constexpr float    SEL_CONE_SPAN         = 0.06031f;
constexpr float    SEL_MANUAL_HOLD_SQ    = 4700224.0f;  // 2168 units
// The square of 0.2, the shortest movement vector that counts as moving.
constexpr float    SEL_MOVE_MIN_SQ       = 0.04f;
constexpr float    SEL_HOLD_TIME         = 0.5f;
constexpr float    SEL_SWITCH_WEIGHT     = 0.25f;
constexpr uint32_t SEL_EVAL_FRAMES       = 2;
constexpr uint32_t SEL_STATUS_HIDDEN     = 0x10000;
constexpr uint32_t SEL_FACING_MASK       = 0x1f800;
constexpr uint32_t SEL_NEAREST_MASK      = 0x301f800;
constexpr uint32_t SEL_FILTER_FACING     = 0x8;
constexpr uint32_t SEL_FILTER_NEAREST    = 0x680;
constexpr uint32_t SEL_FILTER_NEAREST2   = 0x131;
// Turns an angle of 0 to pi into 0 to 10 points, so facing straight away costs no more than 10
// units of distance.
constexpr float    SEL_CYCLE_ANGLE_SCALE = 3.1830988f;  // 10 / pi
constexpr float    SEL_CYCLE_BIAS        = 750.0f;
constexpr float    SEL_CYCLE_LIMIT       = 4500.0f;
constexpr float    SEL_PI                = 3.14159265358979f;

// An id of 0 means none. The manual target outranks the automatic one as the shown target, and the
// secondary is derived from both in AvSelectSetState. Pending is a manual target lost because its
// character's view was removed.
struct SelectState {
    AgentId  manual = 0, automatic = 0, pending = 0, marked = 0, secondary = 0;
    AgentId  suspendedManual = 0, suspendedMarked = 0;
    uint32_t mode          = AV_AUTO_TARGET_FACING;
    bool     facingOption  = false, nearestOption = false;
    bool     hold          = false;
    bool     moving        = false;
    Vec2     moveDir       = {0, 0};
    float    biasTimer     = 0;
    float    holdTimer     = 0;
    uint32_t countdown     = 0;
    float    accumulated   = 0;
};

// Being linked in the visited list is itself the mark of a visited view. The focus and heading are
// a snapshot that CycleBegin takes at the start of a cycling call.
struct CycleState {
    TListRaw  visited;
    CAvAgent* current = nullptr;
    uint32_t  mask    = 0;
    Vec3      focus   = {};
    float     heading = 0;
};

SelectState s_sel;
CycleState  s_cycle;

// The marker arts' textures, loaded with the views and released with them.
struct MarkerArt {
    HGrTexture dashed = nullptr;
    HGrTexture plain  = nullptr;
};
MarkerArt s_art;

HGrTexture SelLoadTexture(uint32_t fileId) {
    char16_t name[FILE_ID_MAX_PATH];
    FileIdToName(fileId, name);
    // One level: the decal is cut from whole ground triangles and its texture
    // clamps at the edge, so a smaller level's edge texels (averaged with the
    // ring) would tint every triangle the marker touches.
    return GrTextureCreateFromFile(name, GR_TEXTURE_SINGLE_LEVEL);
}

bool SelHidesCharacter(const CAvAgent* view) {
    if (view->m_type != AV_TYPE_CHAR)
        return false;
    auto* c = static_cast<const CAvChar*>(view);
    // Falls back to the view's own copy of the status when the character has no data record.
    return ((c->m_data ? c->m_data->status : c->m_dataVisible.status) & SEL_STATUS_HIDDEN) != 0;
}

// A view that may be restored as a target after it comes back or the
// selection resumes.
bool SelRestorable(AgentId agent) {
    CAvAgent* view = ManagerFindAgent(agent);
    return view && !SelHidesCharacter(view);
}

float SelHorizontalDistanceSq(const Vec3& a, const Vec3& b) {
    const float dx = b.x - a.x, dy = b.y - a.y;
    return dx * dx + dy * dy;
}

// Cosine between u and the horizontal direction from `from` to `to`; 0 when
// they stand on one spot.
float SelCosine(const Vec2& u, const Vec3& from, const Vec3& to) {
    const float dx = to.x - from.x, dy = to.y - from.y;
    const float len = std::sqrt(dx * dx + dy * dy);
    const float ulen = std::sqrt(u.x * u.x + u.y * u.y);
    if (!(len > 0) || !(ulen > 0))
        return 0;
    return (u.x * dx + u.y * dy) / (len * ulen);
}

void SelBroadcast(AgentId shown, bool shownChanged, bool autoChanged, bool manualChanged) {
    // The record lives on the stack, so receivers have to read it during the broadcast. The ids
    // come from s_sel, which must already hold the new state.
    const uintptr_t record[] = {shown, shownChanged, s_sel.automatic, autoChanged, s_sel.manual, manualChanged};
    FrameBroadcastMsg(AV_UI_SELECTION, uintptr_t(record), 0);
}

struct SelBest {
    AgentId id     = 0;
    float   score  = 0;
    float   weight = 0;
};

// Favours the current automatic target so that two close scores don't make it jump. Right after a
// change the factor is 1.1: a holder at 0.5 keeps its place against 0.54, which would need more
// than 0.55, but loses to 0.56. The factor sinks to 1 as the bias timer runs out.
void SelFacingSearch(const Vec2& u, uint32_t mask, SelBest* best) {
    TArray<AgentId> found;
    AvFindAgents(mask, &found);
    const Vec3  focus = AvGetFocusPoint();
    const float bias  = s_sel.biasTimer > 0 ? 1 + (s_sel.biasTimer / AV_SELECT_BIAS_TIME) * 0.1f : 1;
    for (AgentId id : found) {
        CAvAgent* view = ManagerFindAgent(id);
        float     score, aim;
        if (!view || !AvSelectFacingScore(u, focus, view->m_position, &score, &aim))
            continue;
        float needed = best->score;
        if (id == s_sel.automatic)
            needed = best->score / bias;
        else if (best->id && best->id == s_sel.automatic)
            needed = best->score * bias;
        if (score > needed)
            *best = {id, score, aim};
    }
    // Holds because a candidate has to beat a value of at least 0, so a winner's score is above 0.
    ASSERTMSG((!best->id && !best->score) || (best->id && best->score),
              "(!bestAgentId && !bestScore) || (bestAgentId && bestScore)");
}

// Adds to a result that an earlier search may already have filled: a candidate replaces it only
// with a higher score, and a tie keeps the earlier one.
void SelConeSearch(uint32_t mask, SelBest* best) {
    TArray<AgentId> found;
    AvFindAgents(mask, &found);
    const Vec3 focus = AvGetFocusPoint();
    for (AgentId id : found) {
        CAvAgent* view = ManagerFindAgent(id);
        float     score, w;
        if (view && AvSelectConeScore(s_sel.moveDir, focus, view->m_position, &score, &w) && score > best->score)
            *best = {id, score, w};
    }
}

AgentId SelNearestWithin(uint32_t mask) {
    TArray<AgentId> found;
    AvFindAgents(mask, &found);
    const Vec3 focus = AvGetFocusPoint();
    AgentId    best  = 0;
    // Starting at the range's square makes the one comparison below serve as both the range check
    // and the search for the nearest.
    float      bestSq = SEL_CONE_RANGE_SQ;
    for (AgentId id : found) {
        CAvAgent* view = ManagerFindAgent(id);
        if (!view)
            continue;
        const Vec3& p  = view->m_position;
        const float dx = p.x - focus.x, dy = p.y - focus.y, dz = p.z - focus.z;
        const float sq = dx * dx + dy * dy + dz * dz;
        if (sq <= bestSq) {
            best   = id;
            bestSq = sq;
        }
    }
    return best;
}

// Looks along the camera direction, and takes the nearest agent within 200 units only when that
// search finds none. With selection disabled the result is 0.
void SelAutoTargetFacing() {
    AgentId result = 0;
    if (AvSelectionEnabled()) {
        const uint32_t filter = AvGetSelectFilter();
        SelBest        best;
        if (s_sel.facingOption)
            SelFacingSearch(AvGetCameraDir2D(), (filter & SEL_FILTER_FACING) | SEL_FACING_MASK, &best);
        result = best.id;
        if (!result && s_sel.nearestOption)
            result = SelNearestWithin((filter & SEL_FILTER_NEAREST) | SEL_NEAREST_MASK);
    }
    if (result != s_sel.automatic) {
        s_sel.biasTimer = AV_SELECT_BIAS_TIME;
        AvSelectSetState(s_sel.manual, result);
    }
}

// Looks along the last movement direction and lets the facing and cone searches compete for one
// best score, unlike SelAutoTargetFacing, where the nearest agent is a fallback. The seconds are
// those since the last evaluation, not since the last frame.
void SelAutoTargetMoving(float seconds) {
    SelBest best;
    bool    stopped = false;
    // A manual target within 2168 units suspends the search, which also drops the automatic target
    // below. The hold option lifts this stop.
    if (AvSelectionEnabled() && !s_sel.hold && s_sel.manual) {
        CAvAgent* manual = ManagerFindAgent(s_sel.manual);
        stopped = manual && SelHorizontalDistanceSq(AvGetFocusPoint(), manual->m_position) <= SEL_MANUAL_HOLD_SQ;
    }
    if (AvSelectionEnabled() && !stopped) {
        const uint32_t filter = AvGetSelectFilter();
        // Never moved yet: the facing search has no direction to look along.
        const bool haveDir = s_sel.moveDir.x != 0 || s_sel.moveDir.y != 0;
        if (s_sel.facingOption && haveDir)
            SelFacingSearch(s_sel.moveDir, (filter & SEL_FILTER_FACING) | SEL_FACING_MASK, &best);
        if (s_sel.nearestOption) {
            SelConeSearch((filter & SEL_FILTER_NEAREST) | SEL_NEAREST_MASK, &best);
            SelConeSearch((filter & SEL_FILTER_NEAREST2) | SEL_NEAREST_MASK, &best);
        }
    }
    // Steering firmly towards another agent moves the manual target over to it. A weight of 0.25
    // needs an angle within about 35 degrees in the facing search and about 19 degrees in the cone
    // search.
    if (FeatureIsEnabled(FEATURE_GAMEPAD_AUTO_TARGET) && s_sel.moving && best.weight >= SEL_SWITCH_WEIGHT &&
        s_sel.manual && s_sel.manual != best.id) {
        s_sel.biasTimer = AV_SELECT_BIAS_TIME;
        AvSelectSetState(best.id, 0);
    } else if (best.id != s_sel.automatic) {
        s_sel.biasTimer = AV_SELECT_BIAS_TIME;
        AvSelectSetState(s_sel.manual, best.id);
    }
    // While moving, a well-aimed automatic target renews the hold and a poorly aimed one ends it
    // at once. After the movement stops, the hold runs out over half a second.
    if (s_sel.moving)
        s_sel.holdTimer = s_sel.automatic && best.weight >= SEL_SWITCH_WEIGHT ? SEL_HOLD_TIME : 0;
    else
        s_sel.holdTimer = std::fmax(0.0f, s_sel.holdTimer - seconds);
}

// ---- Cycling ----

TListRaw& CycleList(CAvAgent* any) {
    TListRaw& list = s_cycle.visited;
    if (list.LinkOffset() == LINK_OFFSET_UNINIT)
        list.SetLinkOffset(size_t(reinterpret_cast<uint8_t*>(&any->m_selectLink) - reinterpret_cast<uint8_t*>(any)));
    return list;
}

CAvAgent* CycleNode(void* node) {
    return static_cast<CAvAgent*>(node);
}

void CycleForget() {
    if (s_cycle.visited.LinkOffset() != LINK_OFFSET_UNINIT)
        s_cycle.visited.ListUnlinkAll();
    s_cycle.current = nullptr;
}

// The controlled agent's view gives the point and heading cycling scores
// from; a changed mask starts a new cycle.
bool CycleBegin(uint32_t mask) {
    // Scores under another mask are not comparable with the visited order, so the old order is
    // dropped.
    if (mask != s_cycle.mask) {
        CycleForget();
        s_cycle.mask = mask;
    }
    CAvAgent* focus = ManagerFindAgent(AvGetControlledAgent());
    // Without a controlled view there is nothing to score from; callers then choose null, which
    // clears the manual target.
    if (!focus)
        return false;
    s_cycle.focus   = focus->m_position;
    float heading   = std::atan2(focus->m_facing.y, focus->m_facing.x);
    s_cycle.heading = heading < 0 ? heading + 2 * SEL_PI : heading;
    return true;
}

// Lower is better: distance, plus up to 10 for the angle, plus 750 for each step of bias that
// TestFlags reports. A view 1000 units away, 90 degrees to the side, with bias 1 scores 5 + 1000 +
// 750 = 1755. Scores above 4500 are out of the cycle.
bool CycleScore(CAvAgent* view, float* score) {
    uint32_t bias = 0;
    if (!view->TestFlags(s_cycle.mask, &bias))
        return false;
    const float dx = view->m_position.x - s_cycle.focus.x, dy = view->m_position.y - s_cycle.focus.y;
    // One angle lies in -pi to pi and the other in 0 to 2 pi, so the raw difference can pass a
    // full turn. It is folded back to 0 to pi: -170 and 170 degrees differ by 340, which becomes
    // 20.
    float       angle = std::fabs(std::atan2(dy, dx) - s_cycle.heading);
    angle             = std::fmod(angle, 2 * SEL_PI);
    if (angle > SEL_PI)
        angle = 2 * SEL_PI - angle;
    *score = angle * SEL_CYCLE_ANGLE_SCALE + std::sqrt(dx * dx + dy * dy) + SEL_CYCLE_BIAS * float(bias);
    return *score <= SEL_CYCLE_LIMIT;
}

bool CycleScores(CAvAgent* view) {
    float score;
    return CycleScore(view, &score);
}

// The lowest (or highest) scoring view not on the visited list; ties go to
// the later view in table order for the lowest, the earlier for the highest.
CAvAgent* CycleBestUnvisited(bool lowest) {
    CAvAgent* best = nullptr;
    float     bestScore = 0;
    // The loop index serves as the agent id, since the table has a slot for each id up to the
    // highest.
    for (uint32_t i = 0; i < AvManagerTableSize(); ++i) {
        CAvAgent* view = ManagerFindAgent(i);
        float     score;
        if (!view || view->m_selectLink.IsLinked() || !CycleScore(view, &score))
            continue;
        if (!best || (lowest ? score <= bestScore : score > bestScore)) {
            best      = view;
            bestScore = score;
        }
    }
    return best;
}

// Makes the view the manual target and leaves the automatic one alone; null clears the manual
// target. The id is returned even when AvSelectSetState changes nothing, for instance while
// selection is disabled.
AgentId CycleChoose(CAvAgent* view) {
    s_cycle.current = view;
    const AgentId id = view ? view->m_agentId : 0;
    AvSelectSetState(id, s_sel.automatic);
    return id;
}

// Visited views from `node` on in one direction: the first that still scores,
// dropping those passed over that no longer do.
CAvAgent* CycleWalk(void* node, bool forward) {
    TListRaw& list = s_cycle.visited;
    while (node) {
        // Read before the node may be unlinked. A dropped view counts as unvisited again and can
        // come back once it scores.
        void* next = forward ? list.Next(node) : list.Prev(node);
        if (CycleScores(CycleNode(node)))
            return CycleNode(node);
        list.Unlink(node);
        node = next;
    }
    return nullptr;
}

// Tries three sources in turn: the next visited view beyond the current one, then the best
// unvisited view, then the visited list from its far end. Stepping forward over A, B and C first
// visits them by rising score; the fourth step finds no unvisited view and wraps round to A.
AgentId CycleStep(uint32_t mask, bool forward) {
    if (!CycleBegin(mask))
        return CycleChoose(nullptr);
    TListRaw& list = s_cycle.visited;
    if (list.LinkOffset() != LINK_OFFSET_UNINIT && s_cycle.current && s_cycle.current->m_selectLink.IsLinked()) {
        void* from = forward ? list.Next(s_cycle.current) : list.Prev(s_cycle.current);
        if (CAvAgent* view = CycleWalk(from, forward))
            return CycleChoose(view);
    }
    if (CAvAgent* view = CycleBestUnvisited(forward)) {
        // New views join at the end being walked towards, so a step the other way goes back over
        // the views in the order they were seen.
        if (forward)
            CycleList(view).InsertTail(view);
        else
            CycleList(view).InsertHead(view);
        return CycleChoose(view);
    }
    if (list.LinkOffset() == LINK_OFFSET_UNINIT)
        return CycleChoose(nullptr);
    CAvAgent* view = CycleWalk(forward ? list.Head() : list.Tail(), forward);
    if (view) {
        // The view wrapped to moves to the end where the walk continues: A, B, C becomes B, C, A,
        // so the next forward step wraps to B and a backward step gives C.
        if (forward)
            list.InsertTail(view);
        else
            list.InsertHead(view);
    }
    return CycleChoose(view);
}

// Screen x of a view in front of the camera and inside the screen.
bool CycleScreenX(CAvAgent* view, float* x) {
    Vec3 camera = view->m_position;
    GrTransTransformPoints(GR_TRANSFORM_VIEW, 0, 1, &camera);
    // Checked before projecting, because the perspective division would mirror a point behind the
    // camera onto the screen.
    if (!(camera.z > 0))
        return false;
    float screen[2];
    GrTransProjectPoint(screen, &view->m_position);
    if (!(screen[0] >= -1 && screen[0] <= 1 && screen[1] >= -1 && screen[1] <= 1))
        return false;
    *x = screen[0];
    return true;
}

// Finds in one pass both the closest view beyond the current one and the outermost view on the
// opposite side to wrap to. With views at -0.5, 0.1 and 0.7, going right from 0.1 gives 0.7, and
// going right from 0.7 gives -0.5.
AgentId CycleScreen(uint32_t mask, bool right) {
    if (!CycleBegin(mask))
        return CycleChoose(nullptr);
    // Without a current view on the screen each candidate lies beyond this start, so the search
    // begins at the screen's edge.
    float from = right ? -INFINITY : INFINITY;
    if (s_cycle.current && !CycleScreenX(s_cycle.current, &from))
        from = right ? -INFINITY : INFINITY;
    CAvAgent* next = nullptr;
    CAvAgent* wrap = nullptr;
    float     nextX = 0, wrapX = 0;
    for (uint32_t i = 0; i < AvManagerTableSize(); ++i) {
        CAvAgent* view = ManagerFindAgent(i);
        float     x;
        if (!view || view == s_cycle.current || !CycleScores(view) || !CycleScreenX(view, &x))
            continue;
        const bool beyond = right ? x > from : x < from;
        if (beyond && (!next || (right ? x < nextX : x > nextX))) {
            next  = view;
            nextX = x;
        }
        if (!wrap || (right ? x < wrapX : x > wrapX)) {
            wrap  = view;
            wrapX = x;
        }
    }
    CAvAgent* chosen = next ? next : wrap;
    // The loop skips the current view, so when it is the sole candidate it has to be kept here.
    if (!chosen && s_cycle.current && CycleScores(s_cycle.current))
        chosen = s_cycle.current;
    // Joining the visited list lets AvCycleNext and AvCyclePrevious carry on from a view that was
    // chosen by screen position.
    if (chosen)
        CycleList(chosen).InsertTail(chosen);
    return CycleChoose(chosen);
}

} // namespace

// ---- Queries and setters ----

AgentId AvSelectGetTarget() {
    return s_sel.manual ? s_sel.manual : s_sel.automatic;
}
AgentId AvSelectGetAutoTarget() {
    return s_sel.automatic;
}
AgentId AvSelectGetManualTarget() {
    return s_sel.manual;
}
AgentId AvSelectGetMarked() {
    return s_sel.marked;
}
AgentId AvSelectGetSecondary() {
    return s_sel.secondary;
}
AgentId AvSelectGetPendingManual() {
    return s_sel.pending;
}

void AvSelectSetTarget(uint32_t agent) {
    // The character client's tests watch its orders through the stand-in's tap.
    AvCharStandInReport("AvSelectSetTarget", 1, &agent);
    AvSelectSetState(agent, s_sel.automatic);
}

// Checks both ids before touching anything, so a refused call changes neither target. The old ids
// stay in s_sel until the end, because each step works out its change by comparing against them.
void AvSelectSetState(AgentId manual, AgentId automatic) {
    // The ids come from server orders and clicks: an agent the client shows
    // no view for leaves the state as it was.
    if (manual && !ManagerFindAgent(manual)) {
        LogMsg(LOG_ERROR, "AgentView: manual target %u has no view; selection unchanged", manual);
        return;
    }
    if (automatic && !ManagerFindAgent(automatic)) {
        LogMsg(LOG_ERROR, "AgentView: automatic target %u has no view; selection unchanged", automatic);
        return;
    }
    // Stands before the early return, so a valid manual choice cancels the pending target even
    // when selection is disabled or the target is already selected.
    if (manual)
        s_sel.pending = 0;
    // Setting the same pair again does nothing, which is why AvSelectRefresh has to clear an id
    // before setting it.
    if (!AvSelectionEnabled() || (manual == s_sel.manual && automatic == s_sel.automatic))
        return;

    const AgentId oldShown = s_sel.manual ? s_sel.manual : s_sel.automatic;
    const AgentId newShown = manual ? manual : automatic;
    const bool    shownChanged = oldShown != newShown;
    if (shownChanged) {
        if (CAvAgent* view = ManagerFindAgent(oldShown))
            view->AvViewSetSelected(false);
        if (CAvAgent* view = ManagerFindAgent(newShown))
            view->AvViewSetSelected(true);
    }

    // The automatic target becomes secondary when another target is selected by hand. In facing
    // mode a hostile manual target suppresses it: manual 5 and automatic 9 give secondary 0 if 5
    // is hostile, and 9 if it is not.
    AgentId secondary = 0;
    if (automatic && manual && manual != automatic) {
        CAvChar* manualChar = AvCharFind(manual);
        const bool hostile  = manualChar && manualChar->m_allegiance == AV_ALLEGIANCE_HOSTILE;
        if (!hostile || s_sel.mode == AV_AUTO_TARGET_MOVING)
            secondary = automatic;
    }
    const bool secondaryChanged = secondary != s_sel.secondary;
    if (secondaryChanged) {
        s_sel.holdTimer = 0;
        if (CAvAgent* view = ManagerFindAgent(s_sel.secondary))
            view->AvViewSetSecondary(false);
        if (CAvAgent* view = ManagerFindAgent(secondary))
            view->AvViewSetSecondary(true);
        s_sel.secondary = secondary;
    }
    // The server is told of the shown and secondary ids alone, so a change that leaves both as
    // they were sends nothing.
    if (shownChanged || secondaryChanged)
        CharCliSendSelection(newShown, secondary);

    const bool autoChanged   = automatic != s_sel.automatic;
    const bool manualChanged = manual != s_sel.manual;
    // Stored before the broadcast, which reads the new ids from s_sel.
    s_sel.manual             = manual;
    s_sel.automatic          = automatic;
    SelBroadcast(newShown, shownChanged, autoChanged, manualChanged);
}

// An id of 0 removes the marker. The old view is switched off before the new one is switched on,
// so marking the same agent again leaves its marker showing.
void AvSelectSetMarked(AgentId agent) {
    if (agent && !ManagerFindAgent(agent)) {
        LogMsg(LOG_ERROR, "AgentView: marked agent %u has no view; marker unchanged", agent);
        return;
    }
    if (CAvAgent* view = ManagerFindAgent(s_sel.marked))
        view->AvViewShowTarget(false);
    s_sel.marked = agent;
    if (CAvAgent* view = ManagerFindAgent(agent))
        view->AvViewShowTarget(true);
}

void AvSelectSetAutoTargetMode(uint32_t mode) {
    if (mode >= AV_AUTO_TARGET_MODES) {
        LogMsg(LOG_ERROR, "AgentView: auto-target mode %u ignored", mode);
        return;
    }
    s_sel.mode = mode;
}

uint32_t AvSelectGetAutoTargetMode() {
    return s_sel.mode;
}

void AvSelectSetFacingOption(bool on) {
    if (s_sel.facingOption == on)
        return;
    s_sel.facingOption = on;
    // Evaluates at once instead of waiting for AvSelectUpdate; the 0 seconds keep this extra run
    // from using up the hold timer.
    s_sel.mode == AV_AUTO_TARGET_MOVING ? SelAutoTargetMoving(0) : SelAutoTargetFacing();
}

void AvSelectSetNearestOption(bool on) {
    if (s_sel.nearestOption == on)
        return;
    s_sel.nearestOption = on;
    s_sel.mode == AV_AUTO_TARGET_MOVING ? SelAutoTargetMoving(0) : SelAutoTargetFacing();
}

void AvSelectSetHold(bool on) {
    s_sel.hold = on;
}

// A direction shorter than 0.2 ends the movement but keeps the last direction, which the searches
// go on using. AvSelectUpdate resets the moving flag after each evaluation, so the caller has to
// report a lasting movement again and again.
void AvSetMoveDirection(const Vec2& direction) {
    const float sq = direction.x * direction.x + direction.y * direction.y;
    if (sq >= SEL_MOVE_MIN_SQ) {
        const float len = std::sqrt(sq);
        s_sel.moveDir   = {direction.x / len, direction.y / len};
        s_sel.moving    = true;
    } else {
        s_sel.moving = false;
    }
}

bool AvSelectAutoTargetHeld() {
    return s_sel.holdTimer > 0;
}

// Mixes nearness with aim into a score from 0 to 1. Dead ahead at 168 units, near is 0, far about
// 0.987 and aim 1, giving 0.82. Behind at 84 units, near is 0.5 and aim 0, giving (0.15 + 0.5) /
// 1.2 = 0.54, so a good aim beats mere closeness.
bool AvSelectFacingScore(const Vec2& u, const Vec3& focus, const Vec3& position, float* score, float* weight) {
    const float sq = SelHorizontalDistanceSq(focus, position);
    if (sq > SEL_FACING_RANGE_SQ)
        return false;
    const float d    = std::sqrt(sq);
    const float near = std::fmax(0.0f, (SEL_NEAR_RANGE - d) / SEL_NEAR_RANGE);
    const float far  = std::fmax(0.0f, (SEL_FAR_RANGE - d) / SEL_FAR_RANGE);
    const float c    = SelCosine(u, focus, position);
    float       aim  = 0;
    // Aim counts within 60 degrees and rises with the cube: a cosine of 0.9 gives 0.8 cubed, about
    // 0.51.
    if (c > 0.5f) {
        const float t = (c - 0.5f) * 2;
        aim           = t * t * t;
    }
    const float n2 = (1 - near) * (1 - near);
    *score         = ((1 - n2) * 0.2f + near + (far - near) * aim) / 1.2f;
    *weight        = aim;
    return true;
}

// Blends two distance curves by the aim. At 100 units e is 0.25 and p about 0.65: an agent outside
// the 20 degrees scores 0.25 with weight 0, one dead ahead scores 0.65 with weight 1. The range is
// measured in three dimensions, the angle on the ground plane.
bool AvSelectConeScore(const Vec2& u, const Vec3& focus, const Vec3& position, float* score, float* weight) {
    const float dx = position.x - focus.x, dy = position.y - focus.y, dz = position.z - focus.z;
    const float sq = dx * dx + dy * dy + dz * dz;
    if (sq > SEL_CONE_RANGE_SQ)
        return false;
    const float d  = std::sqrt(sq);
    const float a  = std::fmax(0.0f, (SEL_CONE_RANGE - d) / SEL_CONE_RANGE);
    const float e  = a * a;
    const float n  = std::fmax(0.0f, (SEL_NEAR_RANGE - d) / SEL_NEAR_RANGE);
    const float p  = 1 - (1 - n) * (1 - n);
    const float c  = SelCosine(u, focus, position);
    const float k  = std::fmax(0.0f, (c - SEL_CONE_COS) / SEL_CONE_SPAN);
    const float k1 = 1 - k;
    // The fifth power makes the weight climb steeply just inside the cone's edge: halfway in, at k
    // = 0.5, it is already about 0.97.
    const float w  = 1 - k1 * k1 * k1 * k1 * k1;
    *score         = e + (p - e) * w;
    *weight        = w;
    return true;
}

// Clears and sets each role the agent holds, so that its view gets its selection and marker state
// again. The roles are checked one by one because an agent can hold several of them.
void AvSelectRefresh(AgentId agent) {
    if (!agent)
        return;
    if (agent == s_sel.automatic) {
        AvSelectSetState(s_sel.manual, 0);
        AvSelectSetState(s_sel.manual, agent);
    }
    if (agent == s_sel.manual) {
        AvSelectSetState(0, s_sel.automatic);
        AvSelectSetState(agent, s_sel.automatic);
    }
    if (agent == s_sel.marked) {
        AvSelectSetMarked(0);
        AvSelectSetMarked(agent);
    }
}

// ---- The manager's steps ----

void AvSelectInit() {
    // Written directly, without AvSelectSetState: no view, server or UI hears of this reset. The
    // auto-target mode and the hold option keep their values.
    s_sel.manual = s_sel.automatic = s_sel.pending = s_sel.marked = s_sel.secondary = 0;
    s_sel.suspendedManual = s_sel.suspendedMarked = 0;
    s_sel.facingOption = s_sel.nearestOption = false;
    s_sel.biasTimer = s_sel.holdTimer = 0;
    s_sel.countdown   = 0;
    s_sel.accumulated = 0;
    s_sel.moving      = false;
    // A new map: no movement direction to keep yet.
    s_sel.moveDir = {0, 0};
    CycleForget();
    AvSelectTextureInit();
}

// Leaves the ids in s_sel alone; AvSelectInit resets those.
void AvSelectClear() {
    CycleForget();
    AvSelectTextureClear();
}

void AvSelectUpdate(float seconds) {
    s_sel.biasTimer = std::fmax(0.0f, s_sel.biasTimer - seconds);
    s_sel.accumulated += seconds;
    // Counts 2, 1, 0: after an evaluation the next call returns here and the one after it
    // evaluates. The initial 0 makes the first call evaluate at once.
    if (s_sel.countdown && --s_sel.countdown)
        return;
    if (s_sel.mode == AV_AUTO_TARGET_MOVING)
        SelAutoTargetMoving(s_sel.accumulated);
    else
        SelAutoTargetFacing();
    s_sel.accumulated = 0;
    s_sel.countdown   = SEL_EVAL_FRAMES;
    s_sel.moving      = false;
}

// Gives a returning character its place as manual target, and AvSelectSetState then clears the
// pending id. If the character is hidden or the map is of kind 0, the id stays pending.
void AvSelectAgentAdded(AgentId agent) {
    ASSERTMSG(agent, "agentId");
    if (agent == s_sel.pending && AvMapGetKind() != 0 && SelRestorable(agent))
        AvSelectSetState(agent, s_sel.automatic);
}

void AvSelectAgentRemoved(AgentId agent, bool isCharacter) {
    if (agent == s_sel.automatic || agent == s_sel.manual) {
        const bool wasManual = agent == s_sel.manual;
        AvSelectSetState(wasManual ? 0 : s_sel.manual, agent == s_sel.automatic ? 0 : s_sel.automatic);
        // Set after AvSelectSetState and for characters alone, so the selection comes back if the
        // same id is added again before another manual target is chosen.
        if (wasManual && isCharacter)
            s_sel.pending = agent;
    }
    if (agent == s_sel.marked) {
        if (CAvAgent* view = ManagerFindAgent(agent))
            view->AvViewShowTarget(false);
        s_sel.marked = 0;
    }
    // Still needed when AvSelectSetState returned early and so did not work out the secondary
    // again.
    if (agent == s_sel.secondary)
        s_sel.secondary = 0;
}

// The ids have to be saved before they are cleared. The automatic target is not saved, since the
// next evaluation finds one anew. A resume forgets the saved ids whether or not they could be
// restored.
void AvSelectSuspend(bool suspend) {
    if (suspend) {
        s_sel.suspendedManual = s_sel.manual;
        s_sel.suspendedMarked = s_sel.marked;
        AvSelectSetState(0, 0);
        AvSelectSetMarked(0);
        return;
    }
    if (AvMapGetKind() != 0) {
        if (s_sel.suspendedManual && SelRestorable(s_sel.suspendedManual))
            AvSelectSetState(s_sel.suspendedManual, 0);
        if (s_sel.suspendedMarked && SelRestorable(s_sel.suspendedMarked))
            AvSelectSetMarked(s_sel.suspendedMarked);
    }
    s_sel.suspendedManual = s_sel.suspendedMarked = 0;
}

// ---- Cycling ----

AgentId AvCycleNearest(uint32_t mask) {
    if (!CycleBegin(mask))
        return CycleChoose(nullptr);
    CAvAgent* best      = nullptr;
    float     bestScore = 0;
    for (uint32_t i = 0; i < AvManagerTableSize(); ++i) {
        CAvAgent* view = ManagerFindAgent(i);
        float     score;
        if (view && CycleScore(view, &score) && (!best || score <= bestScore)) {
            best      = view;
            bestScore = score;
        }
    }
    if (best)
        CycleList(best).InsertTail(best);
    return CycleChoose(best);
}

AgentId AvCycleNext(uint32_t mask) {
    return CycleStep(mask, true);
}

AgentId AvCyclePrevious(uint32_t mask) {
    return CycleStep(mask, false);
}

AgentId AvCycleScreenRight(uint32_t mask) {
    return CycleScreen(mask, true);
}

AgentId AvCycleScreenLeft(uint32_t mask) {
    return CycleScreen(mask, false);
}

// Ends the cycle and drops the manual target and the marker, while the automatic target stays.
void AvCycleReset() {
    CycleForget();
    AvSelectSetState(0, s_sel.automatic);
    AvSelectSetMarked(0);
}

AgentId AvCycleGetCurrent() {
    return s_cycle.current ? s_cycle.current->m_agentId : 0;
}

void AvCycleViewRemoved(CAvAgent* view) {
    if (!view->m_selectLink.IsLinked()) {
        if (view == s_cycle.current)
            s_cycle.current = nullptr;
        return;
    }
    // The neighbour is read before the view is unlinked. The cycle moves on to the next visited
    // view that still scores from the last snapshot, or to none, and the selection itself is not
    // touched here.
    if (view == s_cycle.current) {
        TListRaw& list  = s_cycle.visited;
        void*     after = list.Next(view);
        list.Unlink(view);
        s_cycle.current = CycleWalk(after, true);
    }
    view->m_selectLink.Unlink();
}

float AvSelectGetBiasTimerForTest() {
    return s_sel.biasTimer;
}

float AvSelectGetHoldTimerForTest() {
    return s_sel.holdTimer;
}

// ---- Marker art ----

void AvSelectTextureInit() {
    // Closes textures left from an earlier load, so a repeated call does not leak them.
    AvSelectTextureClear();
    s_art.dashed = SelLoadTexture(AV_SELECT_TEXTURE_DASHED);
    s_art.plain  = SelLoadTexture(AV_SELECT_TEXTURE_PLAIN);
}

void AvSelectTextureClear() {
    HandleCloseOpt(HandleRecOf(s_art.dashed));
    HandleCloseOpt(HandleRecOf(s_art.plain));
    // Emptied handles make a second clear harmless and let AvSelectMakeMarker see that the art is
    // gone.
    s_art = {};
}

// The dashed art uses one layer, the double art stacks the plain texture twice, and the remaining
// art uses it once. Callers must expect null while the textures are not loaded.
HMapOverlay AvSelectMakeMarker(uint32_t art, float radius) {
    ASSERTMSG(art < SELECT_ART, "art < SELECT_ART");
    // Views made before the art was loaded (or after it went) show no marker.
    if (!s_art.plain || !s_art.dashed)
        return nullptr;
    // The layers take the overlay's colour (the view's style): with the
    // plain stage argument the art would show its own white whatever the
    // style says.
    const uint32_t tinted[2] = {MAP_OVERLAY_LAYER_ARG_ALT, MAP_OVERLAY_LAYER_ARG_ALT};
    if (art == AV_SELECT_ART_DASHED)
        return MapOverlayCreateRadius(radius, 1, &s_art.dashed, tinted);
    const HGrTexture layers[2] = {s_art.plain, s_art.plain};
    return MapOverlayCreateRadius(radius, art == AV_SELECT_ART_DOUBLE ? 2 : 1, layers, tinted);
}
