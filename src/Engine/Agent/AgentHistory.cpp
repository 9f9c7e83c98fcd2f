// The movement history ties the client world to the sync world. It records
// the sync copies of server-moved agents and steers their client copies along
// the records, and it records the player's own moves on the client copy and
// checks the server's later version against them.
#include <cmath>

#include "Base/Rtl/Assert.h"
#include "Base/Rtl/Log.h"
#include "Engine/Agent/AgentInt.h"
#include "Engine/Map/Map.h"

namespace {

// Half-width in ms of the window around the asked time in which Locate may match a client copy to
// a record.
constexpr uint32_t TOLERANCE_TIME      = 250;
// A client copy within this path distance of its record is put straight on it; beyond it the copy
// has to walk.
constexpr float    SNAP_DISTANCE       = 25.0f;
constexpr float    SNAP_DISTANCE_SQ    = SNAP_DISTANCE * SNAP_DISTANCE;
constexpr float    VERIFY_TOLERANCE    = 100.0f;
constexpr float    FALLBACK_DISTANCE   = 300.0f;
// Keep the next three in rising order: an unchanged move gets a fresh node after 2500 ms, the
// keep-alive check asks for one after 3333 ms, and a block is recycled only after 5000 ms. With
// the world clocks in step, a live history is thus renewed before its newest node can be recycled.
constexpr uint32_t NODE_INTERVAL_MS    = 2500;
constexpr uint32_t KEEP_ALIVE_MS       = 3333;
constexpr uint32_t BLOCK_REUSE_MS      = 5000;
constexpr uint32_t FACING_MODE_PATH    = 9;
constexpr uint32_t VERIFY_PATH_POINTS  = 4;

float DistSq(const Vec2& a, const Vec2& b) {
    float dx = a.x - b.x, dy = a.y - b.y;
    return dx * dx + dy * dy;
}

// The plane counts, so points above one another differ; the hint is not compared.
bool SamePoint(const PathPoint& a, const PathPoint& b) {
    return a.position.x == b.position.x && a.position.y == b.position.y && a.plane == b.plane;
}

bool Standing(const HistoryNode* node) {
    return node->velocity.x == 0 && node->velocity.y == 0;
}

// Signed comparisons of clock times.
bool Later(uint32_t a, uint32_t b) {
    // The signed difference survives the wrap of the 32-bit clock: for a = 5 and b = 0xFFFFFFFB it
    // is 10, so a is later. It holds while the two times are less than 2^31 ms apart.
    return int32_t(a - b) > 0;
}

// Null for an id beyond the array. Do not keep the pointer across HistoryRegisterAgent, which can
// resize the array.
HistoryState* StateOf(AgentContext* context, AgentId id) {
    return id < context->historyStates.Count() ? &context->historyStates[id] : nullptr;
}

bool InBlock(const HistoryBlock* block, const HistoryNode* node) {
    return node >= block->nodes && node < block->nodes + HISTORY_BLOCK_NODES;
}

// A recycled block ends every history that reached into it.
void DetachBlock(AgentContext* context, const HistoryBlock* block) {
    for (HistoryState& state : context->historyStates) {
        if (state.history && InBlock(block, state.history))
            state.history = nullptr;
    }
    // Histories of different agents share blocks, so older links into the recycled block can sit
    // in any remaining one. Left in place, they would run into nodes that now belong to another
    // agent.
    for (HistoryBlock* other : context->historyBlocks) {
        for (uint32_t i = 0; i < other->count; ++i) {
            HistoryNode& node = other->nodes[i];
            if (node.next && InBlock(block, node.next))
                node.next = nullptr;
        }
    }
}

// Hands out nodes in order from the newest block. Nodes are not freed one by one; a whole block is
// reused once it is old enough. Only time and next are set here, and the other fields may still
// hold an earlier record.
HistoryNode* NewNode(AgentContext* context, uint32_t now) {
    TArray<HistoryBlock*>& blocks = context->historyBlocks;
    HistoryBlock* block = blocks.Count() ? blocks.Top() : nullptr;
    if (!block || block->count == HISTORY_BLOCK_NODES) {
        HistoryBlock* oldest = blocks.Count() ? blocks[0] : nullptr;
        // The last node used is the youngest of its block, so it alone decides. With a last time
        // of 10000 the block can be reused from 15001 on. Only the front block is tested, because
        // the list is ordered by age.
        if (oldest && (!oldest->count || Later(now, oldest->nodes[oldest->count - 1].time + BLOCK_REUSE_MS))) {
            // Taken out before the detach, so that the scan covers only the blocks that stay;
            // adding it again below puts it last, as the newest.
            blocks.DeleteOrdered(0);
            DetachBlock(context, oldest);
            block = oldest;
        } else {
            block = new HistoryBlock;
        }
        block->count = 0;
        blocks.Add(block);
    }
    HistoryNode* node = &block->nodes[block->count++];
    node->time = now;
    node->next = nullptr;
    return node;
}

// Adds a node when the move differs from the newest record or that record is older than
// NODE_INTERVAL_MS. Otherwise a moving copy needs nothing, and a standing one only has its record
// extended to now.
void RecordMove(AgentContext* context, HistoryState* state, CAgent* copy) {
    if (!PathPointIsValid(copy->m_point))
        return;
    uint32_t  now    = context->world[copy->GetWorld()].timerQueue.GetTime();
    PathPoint p      = copy->GetPointAt(now);
    bool      moving = copy->IsMoving();
    // For a moving copy the record ends where and when the segment will, which is usually still
    // ahead; for a standing one it ends here and now.
    PathPoint end    = moving ? copy->m_segmentPoint : p;
    uint32_t  endAt  = moving ? copy->m_timeStopMovement : now;
    const HistoryNode* newest = state->history;
    bool needed = !newest || Later(now, newest->time + NODE_INTERVAL_MS) || !SamePoint(end, state->lastPoint) ||
                  newest->velocity.x != copy->m_velocity.x || newest->velocity.y != copy->m_velocity.y ||
                  newest->maxSpeed != copy->m_maxSpeed || newest->moveSpeed != copy->m_moveSpeed ||
                  newest->facingMode != copy->m_facingMode;
    if (needed) {
        state->lastPoint = end;
        state->lastTime  = endAt;
        // Must come before state->history is read for the link: recycling may have just cleared
        // it. For the same reason newest must not be used after this call.
        HistoryNode* node = NewNode(context, now);  // may cut this history short
        *node = {now, state->history, {p.position, p.plane, nullptr}, copy->m_velocity, copy->m_maxSpeed,
                 copy->m_moveSpeed, copy->m_facingMode};
        state->history = node;
    } else if (!moving) {
        // Holds because an unchanged record has the copy's own velocity, which is zero for a copy
        // at rest.
        ASSERTMSG(!state->history->velocity.x, "!state->history->velocity.x");
        ASSERTMSG(!state->history->velocity.y, "!state->history->velocity.y");
        state->lastPoint = end;
        state->lastTime  = endAt;
    }
}

// Tests the straight distance to the nearest point of a-b first, then the walking distance, so a
// point close by but behind a wall does not pass. With a = (0,0), b = (200,0) and q = (50,30), f
// is 0.25, the nearest point is (50,0) and the straight distance 30.
bool NearSegment(const PathPoint& q, const PathPoint& a, const PathPoint& b, float tolerance) {
    float tolSq = tolerance * tolerance;
    // A segment without length would divide by zero below.
    if (a.position.x == b.position.x && a.position.y == b.position.y)
        return DistSq(q.position, a.position) < tolSq;
    Vec2  d   = {b.position.x - a.position.x, b.position.y - a.position.y};
    Vec2  w   = {q.position.x - a.position.x, q.position.y - a.position.y};
    float f   = (w.x * d.x + w.y * d.y) / (d.x * d.x + d.y * d.y);
    f         = std::fmin(std::fmax(f, 0.0f), 1.0f);
    Vec2 near = {a.position.x + d.x * f, a.position.y + d.y * f};
    if (DistSq(q.position, near) >= tolSq)
        return false;
    // The projected point takes the plane of a, which may be wrong at the far end, so there b
    // itself is used.
    PathPoint c = f >= 0.99f ? b : PathPoint{near, a.plane, nullptr};
    return MapQueryPathDistance(q, c, tolerance, false) < tolerance;
}

// True accepts the server's position. It is first sought along the recorded segments, newest to
// oldest, each running from a node's point to the start of the next newer one, or to lastPoint for
// the newest. Failing that, it is still accepted if the server's copy could plausibly walk to the
// client's.
bool Verify(AgentContext* context, HistoryState* state, CAgent* sync) {
    ASSERTMSG(state->clientControlled, "state->clientControlled");
    ASSERTMSG(sync->GetWorld() == WORLD_SYNC, "source.GetWorld() == WORLD_SYNC");
    if ((sync->IsMoving() && sync->m_facingMode == FACING_MODE_PATH) || !PathPointIsValid(sync->m_point))
        return true;
    HistoryNode* match    = nullptr;
    PathPoint    newerEnd = state->lastPoint;
    for (HistoryNode* node = state->history; node; node = node->next) {
        if (PathPointIsValid(newerEnd) && NearSegment(sync->m_point, node->point, newerEnd, VERIFY_TOLERANCE))
            match = node;  // the oldest match wins
        newerEnd = node->point;
    }
    if (match) {
        // Drops the records older than the match, so that a later server position cannot be
        // matched to a part already passed.
        match->next = nullptr;
        return true;
    }
    CAgent* client = AgentFind(context, WORLD_CLIENT, sync->GetId());
    if (!client)
        return true;
    // Each copy is read at its own world's clock, since the two clocks can differ.
    PathPoint sp = sync->GetPointAt(context->world[WORLD_SYNC].timerQueue.GetTime());
    PathPoint cp = client->GetPointAt(context->world[WORLD_CLIENT].timerQueue.GetTime());
    if (MapQueryPathDistance(sp, cp, FALLBACK_DISTANCE, true) > FALLBACK_DISTANCE)
        return false;
    PathPoint path[VERIFY_PATH_POINTS];
    uint32_t  count = 0;
    MapFindPathTo(sp, cp, FALLBACK_DISTANCE, VERIFY_PATH_POINTS, &count, path);
    // Only the first leg of the path is tested for contacts; no path at all means rejection.
    return count && AgentIsWayClear(sync, sp, path[0]);
}

// Velocity is per second and times are in ms: at 300 units per second, 200 ms after the node gives
// 60 units. The unsigned difference needs t to be no earlier than the node, apart from newerTime
// itself, which returns the exact end without rounding drift.
PathPoint HistoryPointAt(const HistoryNode* node, const PathPoint& newerEnd, uint32_t newerTime, uint32_t t) {
    if (t == newerTime)
        return newerEnd;
    float dt = float(t - node->time);
    return {{node->point.position.x + node->velocity.x * dt / 1000.0f,
             node->point.position.y + node->velocity.y * dt / 1000.0f},
            node->point.plane,
            nullptr};
}

uint32_t ClampTime(uint32_t t, uint32_t lo, uint32_t hi) {
    if (int32_t(t - lo) < 0)
        return lo;
    if (int32_t(t - hi) > 0)
        return hi;
    return t;
}

// The node comes along because Steer takes its speed and facing mode.
struct Located {
    HistoryNode* node;
    PathPoint    point;       // where the record has the agent at t
    PathPoint    segmentEnd;  // invalid when the record stands there
};

// Finds the place in the record that fits the client copy at p best, allowing TOLERANCE_TIME
// either way, so that a copy slightly early or late on the right path is not pulled about. Without
// a place within SNAP_DISTANCE, the place for time t itself is returned. It also trims the history
// behind the result.
Located Locate(uint32_t t, const PathPoint& p, bool clientStanding, HistoryState* state) {
    ASSERTMSG(state->history, "historyState->history");
    Located out = {state->history, state->lastPoint, PathPointInvalid()};
    // The whole record is over, so the agent stands at its end.
    if (Later(t, state->lastTime + TOLERANCE_TIME)) {
        if (!PathPointIsValid(out.point))
            out.point = state->history->point;
        return out;
    }
    HistoryNode* node      = state->history;
    PathPoint    newerEnd  = state->lastPoint;
    uint32_t     newerTime = state->lastTime;
    // Skips nodes that start too far after t. If even the oldest does, its starting point is the
    // best answer there is.
    while (Later(node->time, t + TOLERANCE_TIME)) {
        if (!node->next) {
            out = {node, node->point, PathPointInvalid()};
            node->next = nullptr;
            return out;
        }
        newerEnd  = node->point;
        newerTime = node->time;
        node      = node->next;
    }
    float        best   = SNAP_DISTANCE_SQ;
    HistoryNode* winner = nullptr;
    for (; node; newerEnd = node->point, newerTime = node->time, node = node->next) {
        uint32_t tt = ClampTime(t, node->time, newerTime);
        // The choice by time, used until a place near p is found. For t = 1000 and nodes starting
        // at 1100, 900 and 600, the first gives 1100, the second covers t and takes over, and the
        // third ends at 900, before t, so it is passed over.
        if (best == SNAP_DISTANCE_SQ && (!winner || int32_t(tt - t) >= 0)) {
            winner = node;
            out    = {node, PathPointIsValid(newerEnd) ? HistoryPointAt(node, newerEnd, newerTime, tt) : node->point,
                      Standing(node) ? PathPointInvalid() : newerEnd};
        }
        if (Standing(node)) {
            float d = DistSq(p.position, node->point.position);
            if (d <= best) {
                best   = d;
                winner = node;
                out    = {node, node->point, PathPointInvalid()};
            }
        } else {
            Vec2  seg   = {newerEnd.position.x - node->point.position.x, newerEnd.position.y - node->point.position.y};
            float lenSq = seg.x * seg.x + seg.y * seg.y;
            float f     = 0;
            // A segment shorter than one unit counts as its start, which keeps the division sound.
            if (lenSq >= 1) {
                Vec2 w = {p.position.x - node->point.position.x, p.position.y - node->point.position.y};
                f      = std::fmin(std::fmax((w.x * seg.x + w.y * seg.y) / lenSq, 0.0f), 1.0f);
            }
            // The time at which the record passed nearest to p, then held to the window. For a
            // node from 1000 to 2000 with f = 0.5 that is 1500; with t = 2000 it becomes 1750. If
            // the held time falls outside the segment, the node is no match by distance.
            uint32_t at = node->time + uint32_t(int32_t(std::lround(float(int32_t(newerTime - node->time)) * f)));
            at          = ClampTime(at, t - TOLERANCE_TIME, t + TOLERANCE_TIME);
            if (int32_t(at - node->time) >= 0 && int32_t(newerTime - at) >= 0) {
                PathPoint hp = HistoryPointAt(node, newerEnd, newerTime, at);
                float     d  = DistSq(p.position, hp.position);
                // On equal distances the older node wins.
                if (d <= best) {
                    best   = d;
                    winner = node;
                    out    = {node, hp, newerEnd};
                }
            }
        }
        // A standing copy takes the newest hit, while a moving one goes on looking for a closer
        // one. Nodes older than one that starts before the window end before it too, so the search
        // can stop.
        if ((clientStanding && best < SNAP_DISTANCE_SQ) || Later(t, node->time + TOLERANCE_TIME))
            break;
    }
    ASSERTMSG(winner, "returnedSegment");
    // Older records go, so the copy cannot be matched to them again on a later tick.
    winner->next = nullptr;
    return out;
}

void Steer(CAgent* client, const HistoryNode* node, const PathPoint& to) {
    client->SetMoveSpeed(node->moveSpeed, node->facingMode);
    client->MoveTo(to, 0, -1);
}

// Brings one client copy in line with its record: snap when near, walk when far, and leave it
// alone when it is already on its way.
void CorrectOne(AgentContext* context, AgentId id, HistoryState* state, uint32_t t) {
    CAgent* client = AgentFind(context, WORLD_CLIENT, id);
    if (!client || !client->IsInWorld())
        return;
    PathPoint p   = client->GetPointAt(t);
    Located   at  = Locate(t, p, !client->IsMoving(), state);
    ASSERTMSG(PathPointIsValid(at.point), "historyPoint.position != AGENT_INVALID_POSITION");
    bool      end = PathPointIsValid(at.segmentEnd);
    if (MapQueryPathDistance(at.point, p, SNAP_DISTANCE, false) <= SNAP_DISTANCE) {
        client->Teleport(at.point);
        // After the snap the copy must be sent on, unless the segment ends right there.
        if (end && !SamePoint(at.segmentEnd, at.point))
            Steer(client, at.node, at.segmentEnd);
    } else if (end && !SamePoint(at.segmentEnd, p) && !SamePoint(client->m_targetPoint, at.segmentEnd)) {
        // Too far to snap, so it heads for the segment's end; the check of its target keeps the
        // same order from being repeated every tick.
        Steer(client, at.node, at.segmentEnd);
    } else if (!end && !client->IsMoving() && !SamePoint(at.point, p) && !SamePoint(client->m_targetPoint, at.point)) {
        // The record stands (or ended before this clock) and so does the
        // copy, too far to snap: it walks there (once: a copy stopped short
        // is not sent again every tick), else a client clock that ran past a
        // whole server move would leave it where the move began.
        Steer(client, at.node, at.point);
    }
}

} // namespace

void HistoryRegisterAgent(AgentContext* context, AgentId id) {
    TArray<HistoryState>& states = context->historyStates;
    if (states.Count() <= id) {
        uint32_t had = states.Count();
        states.SetCount(id + 1);
        // New entries must start zeroed, since a null history and a clear control flag are what
        // the other functions test for.
        states.Zero(had, id + 1 - had);
    }
    ++context->historyAgentCount;
    // A reused id must not count as predicted because of an earlier agent that had it.
    if (id == context->lastControlled)
        context->lastControlled = 0;
}

// Clears the agent's entry; its nodes stay in the shared blocks until those are recycled or the
// last agent leaves.
void HistoryReleaseAgent(AgentContext* context, AgentId id) {
    if (HistoryState* state = StateOf(context, id))
        *state = {};
    ASSERTMSG(context->historyAgentCount, "m_agentCount");
    if (--context->historyAgentCount)
        return;
    context->lastControlled = 0;
    context->rateRemainder  = 0;
    context->prevSyncAgeMs  = 0;
    HistoryFreeAll(context);
}

// The states go with the blocks, as they point into them.
void HistoryFreeAll(AgentContext* context) {
    for (HistoryBlock* block : context->historyBlocks)
        delete block;
    context->historyBlocks.Clear();
    context->historyStates.Clear();
}

void HistoryMarkControlled(AgentContext* context, AgentId id) {
    HistoryState* state = StateOf(context, id);
    if (!state || state->clientControlled)
        return;
    context->lastControlled = id;
    state->clientControlled = 1;
    // The old records follow the sync copy and its clock; from here on the client copy is
    // recorded, and the two must not mix in one list.
    state->history          = nullptr;
}

// lastControlled stays, so HistoryIsPredicted still holds for this agent afterwards.
void HistoryReleaseControl(AgentContext* context, AgentId id) {
    HistoryState* state = StateOf(context, id);
    if (!state || !state->clientControlled)
        return;
    state->clientControlled = 0;
    state->history          = nullptr;
}

// Unlike HistoryReleaseControl, this also drops the records of an agent that is not controlled.
void HistoryClearState(AgentContext* context, AgentId id) {
    if (HistoryState* state = StateOf(context, id)) {
        state->clientControlled = 0;
        state->history          = nullptr;
    }
}

AgentId HistoryLastControlled(AgentContext* context) {
    return context->lastControlled;
}

bool HistoryIsPredicted(AgentContext* context, AgentId id) {
    HistoryState* state = StateOf(context, id);
    return (state && state->clientControlled) || (id && id == context->lastControlled);
}

// The unsigned addition wraps, so a shift backwards works too: 0xFFFFFF9C moves the times 100 ms
// earlier.
void HistoryShiftTimes(AgentContext* context, uint32_t world, uint32_t shift) {
    for (HistoryState& state : context->historyStates) {
        // A history records the client copy while the player controls the
        // agent and the sync copy otherwise.
        uint32_t recorded = state.clientControlled ? WORLD_CLIENT : WORLD_SYNC;
        if (!state.history || recorded != world)
            continue;
        // Moved together with the nodes, or the newest record would change its length.
        state.lastTime += shift;
        for (HistoryNode* node = state.history; node; node = node->next)
            node->time += shift;
    }
}

void HistoryDeferNewest(AgentContext* context, AgentId id, uint32_t now, uint32_t shift) {
    HistoryState* state = StateOf(context, id);
    if (!state || !state->clientControlled)
        return;
    if (state->lastTime == now)
        state->lastTime += shift;
    // Nodes run from newest to oldest, so those made at now are at the front and the first other
    // time ends the walk.
    for (HistoryNode* node = state->history; node && node->time == now; node = node->next)
        node->time += shift;
}

// Sorts a change by who moves the agent. If the server does, the sync copy is recorded and client
// changes are ignored, so steering does not feed back into the history. If the player does, the
// client copy is recorded and the sync copy is checked against it.
void HistoryOnMovementChange(CAgent* copy) {
    AgentContext* context = copy->m_context;
    AgentId       id      = copy->GetId();
    HistoryState* state   = StateOf(context, id);
    if (!state)
        return;
    bool sync = copy->GetWorld() == WORLD_SYNC;
    if (!state->clientControlled) {
        if (sync)
            RecordMove(context, state, copy);
        return;
    }
    if (!sync) {
        RecordMove(context, state, copy);
        return;
    }
    if (Verify(context, state, copy))
        return;
    // The server moved the player's agent elsewhere: the client world starts
    // over from the sync world. Said once, with both places, since everything
    // the player sees jumps with it.
    if (const CAgent* client = AgentFind(context, WORLD_CLIENT, id)) {
        const PathPoint sp = copy->GetPointAt(context->world[WORLD_SYNC].timerQueue.GetTime());
        const PathPoint cp = client->GetPointAt(context->world[WORLD_CLIENT].timerQueue.GetTime());
        LogMsg(LOG_DEBUG, "Agent %u movement verification rejected: the server has it at %.1f %.1f, the client at "
               "%.1f %.1f; the client world is rebuilt", id, double(sp.position.x), double(sp.position.y),
               double(cp.position.x), double(cp.position.y));
    }
    // Comes before RecordMove, so that the sync record starts a new list instead of linking to
    // client records.
    HistoryReleaseControl(context, id);
    RecordMove(context, state, copy);
    TArray<CAgent*>& clients = context->world[WORLD_CLIENT].agentArray;
    for (AgentId other = 0; other < clients.Count(); ++other) {
        CAgent* client = clients[other];
        if (!client || client->IsDestroying())
            continue;
        CAgent* otherSync = AgentFind(context, WORLD_SYNC, other);
        // Only agents present in both worlds can be matched up.
        if (!otherSync || !otherSync->IsInWorld() || !client->IsInWorld())
            continue;
        HistoryState& s   = context->historyStates[other];
        // Every resynced copy starts from the sync state, so its old records and client control no
        // longer apply.
        s.clientControlled = 0;
        s.history          = nullptr;
        client->ResyncFrom(otherSync, other != context->lastControlled);
    }
}

// The per-tick pass: corrects the client copies of server-moved agents, then renews records that
// have grown old.
void HistoryCorrectAll(AgentContext* context, uint32_t t) {
    TArray<HistoryState>& states = context->historyStates;
    for (AgentId id = 0; id < states.Count(); ++id) {
        if (states[id].history && !states[id].clientControlled)
            CorrectOne(context, id, &states[id], t);
        // Steering may have ended this agent or cleared the states.
        if (id >= states.Count())
            break;
        // Looked up afresh, because the correction above may have changed the entry.
        HistoryState& state = states[id];
        // A copy whose movement does not change may report nothing for a long time; without this
        // its records would age until their block is recycled.
        if (!state.history || !Later(t, state.history->time + KEEP_ALIVE_MS))
            continue;
        CAgent* copy = AgentFind(context, state.clientControlled ? WORLD_CLIENT : WORLD_SYNC, id);
        if (copy && copy->IsInWorld())
            RecordMove(context, &state, copy);
    }
}
