// The agent module's context, API, clocks and the effects of the game
// server's agent messages.
#include "Engine/Agent/Agent.h"

#include <cmath>
#include <new>

#include "Base/Rtl/Assert.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Mem.h"
#include "Base/Rtl/Prop.h"
#include "Engine/Agent/AgentInt.h"
#include "Net/Msg/MsgConn.h"
#include "Net/Msg/MsgSchemas.h"

namespace {

// Clock rates are counted in 32nds of real time. The power of two lets RATE_REMAINDER serve as the
// mask for the part left over by the division.
constexpr uint32_t RATE_DENOM        = 32;
constexpr uint32_t RATE_REMAINDER    = RATE_DENOM - 1;
constexpr uint32_t SYNC_AGE_SLOWING  = 1250;
constexpr uint32_t SYNC_AGE_STOPPED  = 3250;
// The band without correction is lopsided: offsets of sync minus client from -50 to 250 run at the
// normal rate, so the client clock may trail further than it may lead.
constexpr int32_t  SYNC_AHEAD_MS     = 251;
constexpr int32_t  SYNC_BEHIND_MS    = -51;
constexpr int32_t  SYNC_JUMP_AHEAD   = 1000;
constexpr int32_t  SYNC_JUMP_BEHIND  = -10000;
// A server's time message never grants more than a minute: each due event of
// the span runs in the one call, and a larger grant is a stall, not a catch-up.
constexpr uint32_t SYNC_GRANT_MAX_MS = 60000;
constexpr uint32_t MSG_CLOCK_LAG     = 0x0C;
constexpr uint32_t MSG_CLOCK_RESUMED = 0x0D;
constexpr float    WORLD_MARGIN      = 1024.0f;
// The grid's cells are signed bytes: the world must fit in cells -128..127.
constexpr float    WORLD_MIN_COORD   = -128.0f * AGENT_CELL_SIZE;
// One cell is kept free at the top: a coordinate at this limit lies in cell 126, and
// AgentSetWorldRect adds 1 for the end cell, giving 127, the largest int8_t.
constexpr float    WORLD_MAX_COORD   = 126.0f * AGENT_CELL_SIZE;

void DeliverProc(void* param) {
    AgentNotifyDeliver(static_cast<AgentContext*>(param));
}

// A crowded instant is no fault but is worth a line: both worlds meet the
// same server slot, and a flooding server sends many.
void CrowdedProc(void* param, uint32_t time) {
    uint32_t unlogged;
    if (AgentLogDue(static_cast<AgentContext*>(param), 0, "crowded", &unlogged))
        LogMsg(LOG_ERROR, "Agent timer: more than %u events at %u ms (%u more since the last line)",
               AGENT_TIMER_REPS_FATAL - 1, time, unlogged);
}

// Placement new on MEMALLOC memory, so SlotDestroy has to run the destructor by hand and then use
// MemFree; a plain delete would not match.
void* SlotCreate() {
    return new (MEMALLOC(sizeof(AgentContext), 0)) AgentContext;
}

void SlotDestroy(void* value) {
    auto* context = static_cast<AgentContext*>(value);
    context->~AgentContext();
    MemFree(context);
}

// The initializer registers both slot functions as a side effect during static initialization; the
// bool exists only to make it run.
[[maybe_unused]] const bool s_registered = [] {
    PropRegisterSlotCreate(PROP_SLOT_AGENT, SlotCreate);
    PropRegisterSlotDestroy(PROP_SLOT_AGENT, SlotDestroy);
    return true;
}();

// The message is the bare 32-bit id with no payload. Without a connection it is dropped, and
// ScaleElapsed does not send it again later for the same crossing.
void SendClockMessage(AgentContext* context, uint32_t id) {
    if (context->connection)
        context->send(context->connection, &id, sizeof(id));
}

// Scales real elapsed time so that the client clock closes on the sync clock,
// and tells the server when its time messages stop coming.
uint32_t ScaleElapsed(AgentContext* context, uint32_t elapsedMs) {
    // A sum smaller than the old age has wrapped, so the age is held at its maximum; otherwise a
    // long silence would look like a fresh time message.
    uint32_t age = context->syncAgeMs + elapsedMs;
    context->syncAgeMs = age < context->syncAgeMs ? 0xFFFFFFFF : age;
    age = context->syncAgeMs;

    uint32_t rate;
    if (age < SYNC_AGE_SLOWING) {
        if (context->syncOffsetMs >= SYNC_AHEAD_MS)
            rate = RATE_DENOM + 1;
        else if (context->syncOffsetMs <= SYNC_BEHIND_MS)
            rate = RATE_DENOM - 1;
        else
            rate = RATE_DENOM;
    } else if (age < SYNC_AGE_STOPPED) {
        // Falls in steps from full speed towards a stop: age 1250 gives 32, age 2250 gives 32 -
        // 32000 / 2000 = 16, and age 3249 gives 32 - 31 = 1. The values are unsigned, so the check
        // below would also catch a subtraction that went under zero.
        rate = RATE_DENOM - (RATE_DENOM * age - 40000) / 2000;
        ASSERTMSG(rate <= RATE_DENOM + 1, "rate <= RATE_DENOM + 1");
    } else {
        rate = 0;
    }
    // The remainder carries fractions of a millisecond to the next tick. At rate 33, ticks of 10
    // ms make 330 / 32 = 10 with 10 left over; the fourth such tick has 330 + 30 = 360 and
    // advances 11. Without the carry, short ticks would lose the correction altogether.
    uint64_t scaled = uint64_t(elapsedMs) * rate + context->rateRemainder;
    context->rateRemainder = uint32_t(scaled & RATE_REMAINDER);

    // Comparing with the age of the previous tick sends one message per crossing of the limit
    // rather than one per tick. AgentMsgTime resets only syncAgeMs, so the resumed message goes
    // out from the next tick.
    if (context->prevSyncAgeMs < SYNC_AGE_SLOWING && age >= SYNC_AGE_SLOWING)
        SendClockMessage(context, MSG_CLOCK_LAG);
    else if (context->prevSyncAgeMs >= SYNC_AGE_SLOWING && age < SYNC_AGE_SLOWING)
        SendClockMessage(context, MSG_CLOCK_RESUMED);
    context->prevSyncAgeMs = age;
    return uint32_t(scaled / RATE_DENOM);
}

// Moves the client clock only; the sync clock advances in AgentMsgTime. Corrections from the
// history are applied at the present client time, before the client events of this tick run.
void TickSteps(AgentContext* context, uint32_t elapsedMs) {
    uint32_t scaled = ScaleElapsed(context, elapsedMs);
    context->clockLagging = context->syncAgeMs >= SYNC_AGE_SLOWING;
    CAgentTimerQueue& client = context->world[WORLD_CLIENT].timerQueue;
    HistoryCorrectAll(context, client.GetTime());
    client.Advance(scaled);
}

// The player's own agent changed at the client's present time after a tick
// that found the time messages late (an order given while the client clock
// stood, as in a long frame) starts at the far end of the catch-up jump: the
// server starts such an order when it arrives, on the clock the jump catches
// up to, and running it through the jump would turn or walk the agent for
// the whole jump.
void DeferOwnOrders(AgentContext* context, uint32_t now, uint32_t jump) {
    // Applies only to the last controlled agent, and only while its changes are predicted and the
    // last tick found the clock lagging.
    const AgentId id = HistoryLastControlled(context);
    if (!context->clockLagging || !HistoryIsPredicted(context, id))
        return;
    CAgent* agent = AgentFind(context, WORLD_CLIENT, id);
    // A time point equal to now marks a change made at the present client time. An agent that
    // neither moves nor turns has no course to put off.
    if (!agent || !agent->IsInWorld() || agent->m_timePoint != now || (!agent->IsMoving() && !agent->IsTurning()))
        return;
    // With the client at 3500 and a jump of 1500, a course begun at 3500 now begins at 5000, just
    // where the jump ends. The agent is rescheduled afterwards because its event times have moved,
    // and the history entry is deferred by the same amount.
    agent->ShiftTimes(jump);
    agent->Reschedule(agent->m_timePoint);
    HistoryDeferNewest(context, id, now, jump);
}

CAgent* ClientAgent(AgentId id) {
    return AgentGet(AgentContextGet(), WORLD_CLIENT, id);
}

// The edges count as inside. A NaN coordinate fails these checks too, since every comparison with
// NaN is false.
void AssertInsideWorld(const AgentContext* context, const Vec2& pos) {
    const AgentWorldRect& w = context->worldDims;
    ASSERTMSG(pos.x >= w.x0, "pos.x >= worldDims.x0");
    ASSERTMSG(pos.y >= w.y0, "pos.y >= worldDims.y0");
    ASSERTMSG(pos.x <= w.x1, "pos.x <= worldDims.x1");
    ASSERTMSG(pos.y <= w.y1, "pos.y <= worldDims.y1");
}

float ClampCoord(float v, bool* clamped) {
    // NaN passes both range comparisons below, so it needs a test of its own. The 0 is a
    // placeholder: AgentSetWorldRect replaces it with the outer limit of that side.
    if (std::isnan(v)) {
        *clamped = true;
        return 0;
    }
    if (v < WORLD_MIN_COORD || v > WORLD_MAX_COORD) {
        *clamped = true;
        return v < WORLD_MIN_COORD ? WORLD_MIN_COORD : WORLD_MAX_COORD;
    }
    return v;
}

// Rounds down rather than towards zero, so a coordinate just below 0 falls in cell -1 and not in
// cell 0. The value must already be clamped, or the cast to int8_t would not hold it.
int8_t CellOf(float v) {
    return int8_t(std::floor(v / AGENT_CELL_SIZE));
}

// Moves a sync-clock time into the client clock; 0 stays "none".
uint32_t ToClientTime(const AgentContext* context, uint32_t syncTime) {
    if (!syncTime)
        return 0;
    // The unsigned difference works whichever clock leads: with sync at 1000 and client at 900 the
    // shift wraps to -100, and a sync time of 1500 becomes 1400, still 500 ms ahead.
    uint32_t shift = context->world[WORLD_CLIENT].timerQueue.GetTime() -
                     context->world[WORLD_SYNC].timerQueue.GetTime();
    return AgentEventTime(syncTime + shift);
}

// What the create message carries that the copies rely on. A position off
// the world and a team radius beyond the agent's own are brought into range
// rather than losing the agent.
bool CreateParamsUsable(AgentContext* context, AgentCreateParams* p) {
    // The first fault found is the one reported. The definition's range is tested before it
    // indexes the table, and comparisons written as !(x >= limit) also refuse NaN, which x < limit
    // would let through. Movement fields are checked only with a stop time, as CreateCopy ignores
    // them otherwise.
    const char* fault = nullptr;
    if (!p->id || p->id >= AGENT_ID_LIMIT)
        fault = "id out of range";
    else if (!p->agentDef || p->agentDef >= AGENT_MAX_DEF_COUNT || !context->def[p->agentDef].classFactoryFunc)
        fault = "unknown definition";
    else if (AgentFind(context, WORLD_SYNC, p->id) || AgentFind(context, WORLD_CLIENT, p->id))
        fault = "id in use";
    else if (!AgentFinite(p->point.position))
        fault = "position not finite";
    else if (!AgentFinite(p->facing) || (p->facing.x == 0 && p->facing.y == 0) || p->facingMode & ~AGENT_FACING_MASK)
        fault = "bad facing";
    else if (!(p->maxSpeed >= 0) || !std::isfinite(p->maxSpeed) || !(p->moveSpeed >= AGENT_MIN_MOVE_SPEED) ||
             !(p->moveSpeed <= AGENT_MAX_MOVE_SPEED))
        fault = "bad speed";
    else if (!(p->boundingRadius >= 0) || !std::isfinite(p->boundingRadius) || !(p->teamRadius >= 0) ||
             !std::isfinite(p->teamRadius))
        fault = "bad radius";
    else if (p->stopTime && (!AgentFinite(p->velocity) || !AgentFinite(p->targetPoint.position) ||
                             !AgentFinite(p->segmentPoint.position)))
        fault = "bad movement";
    if (fault) {
        AgentMsgRefuse(context, p->id, 0x20, fault);
        return false;
    }
    if (p->teamRadius > p->boundingRadius)
        p->teamRadius = p->boundingRadius;
    // Clamping follows the finite checks, so it is given real coordinates. The changes land in the
    // caller's own copy of the parameters.
    p->point = AgentClampToWorld(context, p->point);
    if (p->stopTime) {
        p->targetPoint  = AgentClampToWorld(context, p->targetPoint);
        p->segmentPoint = AgentClampToWorld(context, p->segmentPoint);
    }
    return true;
}

// Builds the agent's copy in one world: enters it in the array, sets up its state in that world's
// clock, then its cells and radius, and schedules it last, when its event times are known. The
// sync copy alone also creates the client object and its notification entry. The id must be free
// in that world.
CAgent* CreateCopy(AgentContext* context, uint32_t world, const AgentCreateParams& p) {
    CAgentTimerQueue& queue = context->world[world].timerQueue;
    CAgent* agent = new CAgent(context, world, p);
    TArray<CAgent*>& array = context->world[world].agentArray;
    // The array is indexed by agent id and gaps are filled with null: id 5 in an empty array makes
    // six slots.
    while (array.Count() <= p.id)
        array.Add(nullptr);
    ASSERTMSG(!array[p.id], "!array[agent]");
    array[p.id] = agent;
    HistoryRegisterAgent(context, p.id);

    // The class factory runs once per agent, not once per copy. The create notification is only
    // posted here; AgentMsgCreate delivers it when both copies exist.
    if (world == WORLD_SYNC) {
        AgentNotifyFunc func = nullptr;
        void*    object      = nullptr;
        float    radii[3]    = {};
        uint32_t masks[2]    = {};
        context->def[p.agentDef].classFactoryFunc(p.id, p.classData, 0, &func, &object, radii, masks);
        ASSERTMSG(!radii[2], "!visibilityRadius[arrsize(m_visibilityRadius)]");
        ASSERTMSG(!radii[0], "context->contextType.IsServer() || !visibilityRadius[0]");
        AgentNotifyRegister(context, p.id, func, object);
        AgentNotifyPost(context, AGENT_NOTIFY_CREATE, p.id, 0, 0);
    }

    agent->m_flags |= INTERNAL_FLAG_IN_WORLD;
    agent->m_point     = {p.point.position, p.point.plane, nullptr};
    // The clock difference is applied directly, without ToClientTime, because here 0 is an
    // ordinary time and not the mark for none.
    agent->m_timePoint = world == WORLD_SYNC ? p.pointTime : p.pointTime + (queue.GetTime() -
                                               context->world[WORLD_SYNC].timerQueue.GetTime());
    if (p.stopTime) {
        agent->m_detourCount   = p.detourCount;
        agent->m_velocity      = p.velocity;
        agent->m_segmentPoint  = {p.segmentPoint.position, p.segmentPoint.plane, nullptr};
        agent->m_targetPoint   = {p.targetPoint.position, p.targetPoint.plane, nullptr};
        agent->m_targetAgent   = p.targetAgent;
        // The present segment ends somewhere other than the final target, in position or plane,
        // when the path goes round something.
        bool detour = p.segmentPoint.position.x != p.targetPoint.position.x ||
                      p.segmentPoint.position.y != p.targetPoint.position.y ||
                      p.segmentPoint.plane != p.targetPoint.plane;
        if (detour)
            agent->m_flags |= INTERNAL_FLAG_DETOUR;
        agent->m_timeStopMovement = world == WORLD_SYNC ? p.stopTime : ToClientTime(context, p.stopTime);
    }
    if (p.turnEnd)
        agent->m_timeTurnEnd = world == WORLD_SYNC ? p.turnEnd : ToClientTime(context, p.turnEnd);

    // Times the server gave that the clock has already passed come due at once.
    uint32_t now = queue.GetTime();
    if (agent->m_timeStopMovement && !AgentTimeReached(agent->m_timeStopMovement, now))
        agent->m_timeStopMovement = AgentEventTime(now);
    if (agent->m_timeTurnEnd && !AgentTimeReached(agent->m_timeTurnEnd, now))
        agent->m_timeTurnEnd = AgentEventTime(now);

    AgentUpdateCells(agent, now, agent->GetPointAt(now));
    // Both events are set due at the present time, so the new agent does not wait for a later
    // change before its obstacles and radius are looked at.
    agent->m_timeObstacleEvent = AgentEventTime(now);
    agent->m_timeRadiusEvent   = AgentEventTime(now);
    AgentUpdateOthersRadius(agent, now, agent->m_point, true, false);
    agent->Schedule();
    return agent;
}

} // namespace

AgentContext::AgentContext() : send(MsgConnSend) {
    for (AgentDef& d : def)
        d = {nullptr, 0};
    for (AgentWorld& w : world) {
        w.timerQueue.SetDeliver(DeliverProc, this);
        w.timerQueue.SetCrowded(CrowdedProc, this);
    }
}

AgentContext::~AgentContext() {
    // Agents should be cleared before; any left go without notifications.
    for (uint32_t w = 0; w < AGENT_WORLDS; ++w) {
        // Agents are marked as destroying and out of the world before the delete, which goes
        // straight to the destructor instead of through Destroy.
        TArray<CAgent*>& array = world[w].agentArray;
        for (uint32_t id = array.Count(); id-- > 0;) {
            if (CAgent* agent = array[id]) {
                agent->m_flags = (agent->m_flags | INTERNAL_FLAG_DESTROYING) & ~INTERNAL_FLAG_IN_WORLD;
                delete agent;
            }
        }
    }
}

// Makes the context on first use and stores it in the slot, so callers here need no null check.
AgentContext* AgentContextGet() {
    auto* context = static_cast<AgentContext*>(PropContextGetSlot(PROP_SLOT_AGENT));
    if (!context) {
        context = static_cast<AgentContext*>(SlotCreate());
        PropContextSetSlot(PROP_SLOT_AGENT, context);
    }
    return context;
}

// Gives null for an id beyond the array as well as for an empty slot; for ids that may be unknown,
// such as those in server messages. AgentGet asserts in both cases.
CAgent* AgentFind(AgentContext* context, uint32_t world, AgentId id) {
    TArray<CAgent*>& array = context->world[world].agentArray;
    return id < array.Count() ? array[id] : nullptr;
}

CAgent* AgentGet(AgentContext* context, uint32_t world, AgentId id) {
    TArray<CAgent*>& array = context->world[world].agentArray;
    ASSERTMSG(id < array.Count(), "index < m_count");
    CAgent* agent = array[id];
    ASSERTMSG(agent, "ptr");
    return agent;
}

int32_t AgentTick(uint32_t elapsedMs) {
    // The cast turns values of 2^31 and more negative, which catches an elapsed time computed
    // backwards.
    ASSERTMSG(int32_t(elapsedMs) >= 0, "(int)elapsedMs >= 0");
    TickSteps(AgentContextGet(), elapsedMs);
    return -1;
}

// Destroys the agents of all worlds that are not already being destroyed. With flush, a tick of 0
// ms runs before and after; it cannot move the client clock, because the carried remainder stays
// below 32. apiClearing is a counter, raised for the whole span, second tick included.
void AgentClearAll(uint32_t flush) {
    AgentContext* context = AgentContextGet();
    if (flush)
        TickSteps(context, 0);
    ++context->apiClearing;
    for (uint32_t w = 0; w < AGENT_WORLDS; ++w) {
        TArray<CAgent*>& array = context->world[w].agentArray;
        for (uint32_t id = array.Count(); id-- > 0;) {
            CAgent* agent = array[id];
            if (agent && !agent->IsDestroying())
                agent->Destroy();
        }
    }
    if (flush)
        TickSteps(context, 0);
    ASSERTMSG(context->apiClearing, "context->apiClearing");
    --context->apiClearing;
}

void AgentDefRegister(uint32_t agentDef, AgentClassFactory factory) {
    // Definition 0 is reserved: CreateParamsUsable treats it as unknown.
    ASSERTMSG(agentDef, "agentDef");
    ASSERTMSG(agentDef < AGENT_MAX_DEF_COUNT, "agentDef < AGENT_MAX_DEF_COUNT");
    AgentContext* context = AgentContextGet();
    context->def[agentDef] = {factory, AGENT_DEF_SPACING};
}

void AgentDisableSyncWarning() {
    AgentContextGet()->syncWarningDisabled = 1;
}

void AgentGetFacing(Vec2* facing, AgentId id) {
    CAgent* agent = ClientAgent(id);
    *facing = agent->GetFacingAt(AgentGetClientTime());
}

// The sync copy decides whether the agent exists, since the object is registered along with it. A
// result of 1 can still come with a null object.
uint32_t AgentGetObject(AgentId id, uint32_t* agentDef, void** object) {
    AgentContext* context = AgentContextGet();
    CAgent* sync = AgentFind(context, WORLD_SYNC, id);
    const TArray<AgentNotifyEntry>& entries = context->notifyQueue.entries;
    if (!sync) {
        *agentDef = 0;
        *object   = nullptr;
        return 0;
    }
    *agentDef = sync->m_agentDef;
    *object   = id < entries.Count() ? entries[id].object : nullptr;
    return 1;
}

void AgentGetPoint(PathPoint* point, AgentId id) {
    AgentContext* context = AgentContextGet();
    CAgent* agent = AgentGet(context, WORLD_CLIENT, id);
    *point = agent->GetPointAt(context->world[WORLD_CLIENT].timerQueue.GetTime());
    AssertInsideWorld(context, point->position);
}

// For an id without a sync copy this returns false and leaves the point as it was; AgentGetPoint
// asserts instead.
bool AgentGetSyncPoint(PathPoint* point, AgentId id) {
    AgentContext* context = AgentContextGet();
    const CAgent* sync    = AgentFind(context, WORLD_SYNC, id);
    if (!sync)
        return false;
    *point = sync->GetPointAt(context->world[WORLD_SYNC].timerQueue.GetTime());
    return true;
}

void AgentGetPosition(Vec2* position, AgentId id) {
    PathPoint point;
    AgentGetPoint(&point, id);
    *position = point.position;
}

uint32_t AgentGetTeamToken(AgentId id) {
    return ClientAgent(id)->m_teamToken;
}

void AgentGetVelocity(Vec2* velocity, AgentId id) {
    CAgent* agent = ClientAgent(id);
    // Once the stop time is reached the velocity reads as zero, even if the stored movement has
    // not yet been ended.
    bool arrived  = agent->IsMoving() && AgentTimeReached(AgentGetClientTime(), agent->m_timeStopMovement);
    *velocity     = arrived ? Vec2{0, 0} : agent->m_velocity;
}

uint32_t AgentGetSyncTime() {
    return AgentContextGet()->world[WORLD_SYNC].timerQueue.GetTime();
}

uint32_t AgentGetClientTime() {
    return AgentContextGet()->world[WORLD_CLIENT].timerQueue.GetTime();
}

uint32_t AgentIsValid(AgentId id) {
    CAgent* agent = AgentFind(AgentContextGet(), WORLD_CLIENT, id);
    // An agent being destroyed is still in the array but no longer counts as valid.
    return agent && !agent->IsDestroying() ? 1 : 0;
}

void AgentStop(AgentId id, uint32_t cookie) {
    CAgent* agent = ClientAgent(id);
    // The cookie is stored first so that it is already in place while Stop runs. AgentStopTurning,
    // AgentMoveTo and AgentTurn keep the same order.
    agent->m_stopCookie = cookie;
    agent->Stop();
}

void AgentStopTurning(AgentId id, uint32_t cookie) {
    CAgent* agent = ClientAgent(id);
    agent->m_turnCookie = cookie;
    agent->StopTurning();
}

void AgentSetFacing(AgentId id, const Vec2& direction, uint32_t facing) {
    ASSERTMSG(!(facing & ~AGENT_FACING_MASK), "!(facing & ~AGENT_FACING_MASK)");
    AgentContext* context = AgentContextGet();
    CAgent* agent = AgentGet(context, WORLD_CLIENT, id);
    // Marks the agent as controlled before changing it; AgentResyncAll and DeferOwnOrders later
    // ask the history which agent that was.
    HistoryMarkControlled(context, id);
    agent->SetFacing(direction, facing);
}

void AgentMoveTo(AgentId id, const PathPoint& target, float moveSpeed, uint32_t facing, uint32_t cookie) {
    AgentContext* context = AgentContextGet();
    ASSERTMSG(PathPointIsValid(target), "targetPoint.position != AGENT_INVALID_POSITION");
    ASSERTMSG(moveSpeed >= AGENT_MIN_MOVE_SPEED, "moveSpeed >= AGENT_MIN_MOVE_SPEED");
    ASSERTMSG(moveSpeed <= AGENT_MAX_MOVE_SPEED, "moveSpeed <= AGENT_MAX_MOVE_SPEED");
    AssertInsideWorld(context, target.position);
    CAgent* agent = AgentGet(context, WORLD_CLIENT, id);
    HistoryMarkControlled(context, id);
    facing &= AGENT_FACING_MASK;
    // Speed and facing mode are set before the move starts, and only when one of them differs. The
    // facing bits are masked here, whereas AgentSetFacing asserts on stray ones.
    if (moveSpeed != agent->m_moveSpeed || facing != agent->m_facingMode)
        agent->SetMoveSpeed(moveSpeed, facing);
    agent->m_stopCookie = cookie;
    agent->MoveTo(target, 0, -1);
}

void AgentTurn(AgentId id, float targetAngle, float rotationRate, uint32_t cookie) {
    // An infinite angle is accepted as a turn without a target angle; finite ones must lie within
    // -pi to pi.
    bool infinity = std::isinf(targetAngle);
    ASSERTMSG(infinity || targetAngle >= -AGENT_PI, "infinity || (targetAngle >= -PI)");
    ASSERTMSG(infinity || targetAngle <= AGENT_PI, "infinity || (targetAngle <= PI)");
    ASSERTMSG(rotationRate > 0, "rotationRate > 0");
    // A rate of zero or less is an error, but a positive one out of range is just brought to the
    // nearest limit.
    rotationRate = std::fmin(std::fmax(rotationRate, AGENT_MIN_ROTATION), AGENT_MAX_ROTATION);
    CAgent* agent = ClientAgent(id);
    agent->m_turnCookie = cookie;
    agent->Turn(targetAngle, rotationRate);
}

void AgentReleaseControl(AgentId id) {
    HistoryReleaseControl(AgentContextGet(), id);
}

void AgentResyncAll() {
    AgentContext* context = AgentContextGet();
    TArray<CAgent*>& clients = context->world[WORLD_CLIENT].agentArray;
    AgentId controlled = HistoryLastControlled(context);
    for (AgentId id = 0; id < clients.Count(); ++id) {
        CAgent* client = clients[id];
        if (!client || client->IsDestroying())
            continue;
        // The recorded state is cleared before the client copy takes over the sync copy's state.
        // Each live client copy must have a sync copy, or AgentGet asserts.
        HistoryClearState(context, id);
        // The player's own agent keeps the turn the player gave it.
        client->ResyncFrom(AgentGet(context, WORLD_SYNC, id), id != controlled);
    }
}

void AgentSetConnection(MsgConn* connection) {
    AgentContextGet()->connection = connection;
}

void AgentSetWorldRect(const AgentWorldRect& rect) {
    AgentContext* context = AgentContextGet();
    bool clamped = false;
    AgentWorldRect w = {ClampCoord(rect.x0 - WORLD_MARGIN, &clamped), ClampCoord(rect.y0 - WORLD_MARGIN, &clamped),
                        ClampCoord(rect.x1 + WORLD_MARGIN, &clamped), ClampCoord(rect.y1 + WORLD_MARGIN, &clamped)};
    // An edge that is not a number opens that side to the limit of the grid, in place of the 0
    // that ClampCoord gave.
    if (std::isnan(rect.x1))
        w.x1 = WORLD_MAX_COORD;
    if (std::isnan(rect.y1))
        w.y1 = WORLD_MAX_COORD;
    if (std::isnan(rect.x0))
        w.x0 = WORLD_MIN_COORD;
    if (std::isnan(rect.y0))
        w.y0 = WORLD_MIN_COORD;
    // A reversed rectangle shrinks to zero extent at its low edge, so the end cell never lies
    // before the first.
    if (w.x1 < w.x0 || w.y1 < w.y0) {
        clamped = true;
        w.x1 = std::fmax(w.x0, w.x1);
        w.y1 = std::fmax(w.y0, w.y1);
    }
    if (clamped)
        LogMsg(LOG_ERROR, "Agent world (%g, %g, %g, %g) does not fit the cell grid; clamped", double(rect.x0),
               double(rect.y0), double(rect.x1), double(rect.y1));
    context->worldDims = w;
    AgentCellRect cells = {CellOf(w.x0), CellOf(w.y0), int8_t(CellOf(w.x1) + 1), int8_t(CellOf(w.y1) + 1)};
    for (AgentWorld& world : context->world)
        world.cells.SetDims(cells);
}

// Timers run on the sync clock. A time already past is raised to the present, and a linked timer
// leaves the queue before its target changes, so calling this again moves the timer instead of
// adding it twice.
void AgentTimerSet(CAgentTimer* timer, uint32_t dueMs) {
    CAgentTimerQueue& queue = AgentContextGet()->world[WORLD_SYNC].timerQueue;
    if (!AgentTimeReached(dueMs, queue.GetTime()))
        dueMs = queue.GetTime();
    if (timer->IsLinked())
        queue.Remove(timer);
    timer->SetTargetMs(dueMs);
    queue.Insert(timer);
}

void AgentTimerRemove(CAgentTimer* timer) {
    if (timer->IsLinked())
        AgentContextGet()->world[WORLD_SYNC].timerQueue.Remove(timer);
}

bool AgentMsgTime(uint32_t elapsedMs) {
    AgentContext* context = AgentContextGet();
    if (int32_t(elapsedMs) < 0) {
        AgentMsgRefuse(context, 0, 0x1E, "time of 2^31 ms or more");
        return false;
    }
    if (elapsedMs > SYNC_GRANT_MAX_MS) {
        AgentMsgRefuse(context, 0, 0x1E, "time of more than 60000 ms at once");
        return false;
    }
    CAgentTimerQueue& sync   = context->world[WORLD_SYNC].timerQueue;
    CAgentTimerQueue& client = context->world[WORLD_CLIENT].timerQueue;
    // The sync clock goes first, so the offset includes this grant. Taken as a signed difference
    // it survives clock wrap: sync 5000 and client 3500 give 1500, over the limit of 1000, so the
    // client jumps. Smaller offsets are kept for ScaleElapsed to close at 33/32 or 31/32 speed.
    sync.Advance(elapsedMs);
    int32_t offset = int32_t(sync.GetTime() - client.GetTime());
    context->syncAgeMs    = 0;
    context->syncOffsetMs = offset;
    if (offset > SYNC_JUMP_AHEAD) {
        // Has to come before the advance, which would otherwise run the new order through the
        // whole jump.
        DeferOwnOrders(context, client.GetTime(), uint32_t(offset));
        client.Advance(uint32_t(offset));
        context->syncOffsetMs = 0;
    } else if (offset < SYNC_JUMP_BEHIND) {
        // Runs every pending client event; the clock then lies so far ahead
        // that the next time message finds it behind and catches it up.
        client.Advance(0x7FFFFFFF);
        context->syncOffsetMs = 0;
    }
    AgentNotifyDeliver(context);
    return true;
}

bool AgentMsgClockSet(uint32_t time) {
    AgentContext* context = AgentContextGet();
    // What the old clocks made due reaches the clients before the clocks move.
    AgentNotifyDeliver(context);
    context->syncOffsetMs = 0;
    context->syncAgeMs    = 0;
    // Counts down from WORLD_CLIENT to 0. Each world has its own shift, as the clocks may differ:
    // from 900 to 400 the shift wraps to -500, and a stop due at 1200 moves to 700, still 300 ms
    // away.
    for (uint32_t w = WORLD_CLIENT + 1; w-- > 0;) {
        AgentWorld& world = context->world[w];
        uint32_t shift    = time - world.timerQueue.GetTime();
        world.timerQueue.SetTime(time);
        // Stored times move with the clock, so every pending delay keeps its length.
        for (CAgent* agent : world.agentArray) {
            if (agent)
                agent->ShiftTimes(shift);
        }
        HistoryShiftTimes(context, w, shift);
    }
    return true;
}

bool AgentMsgCreate(const AgentCreateParams& sent) {
    AgentContext* context = AgentContextGet();
    // Works on a copy because the check may bring values into range, and every world's agent must
    // start from the same corrected values.
    AgentCreateParams params = sent;
    if (!CreateParamsUsable(context, &params))
        return false;
    for (uint32_t w = 0; w < AGENT_WORLDS; ++w) {
        CAgent* agent = CreateCopy(context, w, params);
        ASSERT(agent->IsInWorld());
        AssertInsideWorld(context, agent->m_point.position);
    }
    // Delivered only after the loop, so a receiver of the create notification finds the agent in
    // every world.
    AgentNotifyDeliver(context);
    return true;
}

bool AgentMsgDestroy(AgentId id) {
    AgentContext* context = AgentContextGet();
    CAgent* sync   = AgentFind(context, WORLD_SYNC, id);
    CAgent* client = AgentFind(context, WORLD_CLIENT, id);
    // Both copies are checked before either is destroyed, so a refused message changes neither
    // world.
    if (!sync || !client || sync->IsDestroying() || client->IsDestroying()) {
        AgentMsgRefuse(context, id, 0x21, "no such agent");
        return false;
    }
    sync->Destroy();
    client->Destroy();
    AgentNotifyDeliver(context);
    return true;
}
