// One copy of one agent in one world: piecewise straight movement and linear
// turns, woken by its world's timer queue only when an event comes due.
#include <cmath>

#include "Base/Rtl/Assert.h"
#include "Engine/Agent/AgentInt.h"

namespace {

float LengthSq(const Vec2& v) {
    return v.x * v.x + v.y * v.y;
}

// The squared length goes in through k and comes back as the factor that scales v to about unit
// length.
Vec2 NormaliseFast(const Vec2& v) {
    float k = LengthSq(v);
    MathFastRecipSqrt(&k);
    return {v.x * k, v.y * k};
}

// Corrects by one turn at most, so the input must lie within three half turns of zero. A
// difference of two wrapped angles does: 1.5 pi becomes -0.5 pi.
float WrapAngle(float a) {
    if (a > AGENT_PI)
        return a - 2 * AGENT_PI;
    if (a < -AGENT_PI)
        return a + 2 * AGENT_PI;
    return a;
}

// An infinite target angle means a turn with no end. Its sign still gives the direction, because
// wrapping leaves infinity unchanged.
bool IsEndless(float angle) {
    return std::isinf(angle);
}

// A grid event runs at the end of its 64-ms slot.
uint32_t SlotEnd(uint32_t t) {
    // With 64-ms slots, a time of 100 becomes 127.
    return t | AGENT_SLOT_MASK;
}

// An event time of 0 means that no event is set.
bool SlotDue(uint32_t event, uint32_t t) {
    return event && AgentTimeReached(t, SlotEnd(event));
}

} // namespace

// Only the low 16 bits of the given flags are taken. The three points stay invalid until the agent
// is placed, and an infinite m_angle means the angle has not yet been worked out from m_facing.
CAgent::CAgent(AgentContext* context, uint32_t world, const AgentCreateParams& p)
    : CAgentTimer(p.id, [](CAgentTimer* timer) { static_cast<CAgent*>(timer)->OnTimer(); }), m_context(context), m_id(p.id), m_classData(p.classData), m_agentDef(p.agentDef),
      m_flags(p.flags & 0xFFFF), m_world(world), m_maxSpeed(p.maxSpeed), m_moveSpeed(p.moveSpeed),
      m_point(PathPointInvalid()), m_segmentPoint(PathPointInvalid()), m_targetPoint(PathPointInvalid()),
      m_angle(HUGE_VALF), m_facing(p.facing), m_facingMode(p.facingMode & AGENT_FACING_MASK),
      m_boundingRadius(p.boundingRadius), m_teamToken(p.teamToken), m_teamRadius(p.teamRadius) {
    ASSERTMSG(m_teamRadius <= m_boundingRadius, "m_teamRadius <= m_boundingRadius");
}

// Destroy must have run first, since it sets and clears the flags asserted here. The agent also
// has to leave the timer queue, which would otherwise keep a pointer to freed memory.
CAgent::~CAgent() {
    ASSERTMSG(m_flags & INTERNAL_FLAG_DESTROYING, "m_flags & INTERNAL_FLAG_DESTROYING");
    ASSERTMSG(!(m_flags & INTERNAL_FLAG_IN_WORLD), "!(m_flags & INTERNAL_FLAG_IN_WORLD)");
    TArray<CAgent*>& array = m_context->world[m_world].agentArray;
    ASSERTMSG(m_id < array.Count() && array[m_id] == this, "context->world[m_world].agentArray[agent] == this");
    AgentNotifyUnregister(m_context, m_id);
    array[m_id] = nullptr;
    HistoryReleaseAgent(m_context, m_id);
    if (IsLinked())
        Queue().Remove(this);
}

CAgentCells& CAgent::Cells() const {
    return m_context->world[m_world].cells;
}

CAgentTimerQueue& CAgent::Queue() const {
    return m_context->world[m_world].timerQueue;
}

uint32_t CAgent::Now() const {
    return Queue().GetTime();
}

void CAgent::Post(uint32_t code, AgentId other, uint32_t value) {
    AgentNotifyPost(m_context, code, m_id, other, value);
}

PathPoint CAgent::ClampToWorld(PathPoint p) const {
    PathPoint clamped = AgentClampToWorld(m_context, p);
    clamped.hint      = p.hint;
    return clamped;
}

// Extrapolates from m_timePoint, with the rate in radians per second and the sign taken from the
// shorter way round. From 3.0 to -3.0 the raw difference of -6.0 wraps to about 0.28, so the angle
// grows: at rate 1 it is 3.1 after 100 ms. Nothing here stops at the target, so callers must not
// pass a time beyond the end of the turn.
float CAgent::GetAngleAt(uint32_t t) {
    if (std::isinf(m_angle))
        m_angle = std::atan2(m_facing.y, m_facing.x);
    if (!IsTurning())
        return m_angle;
    float delta = WrapAngle(m_targetAngle - m_angle);
    float rate  = delta >= 0 ? m_rotationRate : -m_rotationRate;
    // The remainder brings a long endless turn back within one full turn, which is the most
    // WrapAngle can correct.
    float a     = std::fmod(m_angle + rate * float(int32_t(t - m_timePoint)) / 1000.0f, 2 * AGENT_PI);
    return WrapAngle(a);
}

Vec2 CAgent::GetFacingAt(uint32_t t) {
    if (!IsTurning())
        return m_facing;
    // The signed difference keeps the comparison right when the clock wraps past zero.
    if (int32_t(t - m_timeTurnEnd) > 0)
        t = m_timeTurnEnd;
    float a = GetAngleAt(t);
    return {std::cos(a), std::sin(a)};
}

// Moves the base of all extrapolation to the present. The point and angle must be stored before
// m_timePoint changes, or the movement since the old base would be lost. Call it before changing a
// speed, rate or target.
void CAgent::UpdateToNow() {
    uint32_t now = Now();
    if (IsMoving()) {
        m_point = GetPointAt(now);
        Cells().AssertInside(m_point);
    }
    if (IsTurning()) {
        m_angle  = GetAngleAt(now);
        m_facing = {std::cos(m_angle), std::sin(m_angle)};
    }
    m_timePoint = now;
}

// Leaves m_angle and m_facing alone, so UpdateToNow has to run first if the agent is to keep the
// angle it has reached.
void CAgent::EndTurn() {
    m_rotationRate = 0;
    m_targetAngle  = 0;
    m_timeTurnEnd  = 0;
}

// Turns d by a fixed angle for each mode. For d = (1, 0), mode 2 points along (2, -1) and mode 3
// along (2, 1), about 27 degrees to either side; modes 5 and 6 give 135 degrees, 7 and 8 a right
// angle, and 4 the reverse. Modes 1, 4, 7 and 8 keep the length of d, while the others rescale it.
void CAgent::SetFacing(const Vec2& d, uint32_t mode) {
    ASSERTMSG(!(mode & ~AGENT_FACING_MASK), "!(facing & ~AGENT_FACING_MASK)");
    switch (mode) {
    case 1: m_facing = d; break;
    case 2: m_facing = NormaliseFast({2 * d.x + d.y, 2 * d.y - d.x}); break;
    case 3: m_facing = NormaliseFast({2 * d.x - d.y, 2 * d.y + d.x}); break;
    case 4: m_facing = {-d.x, -d.y}; break;
    case 5: m_facing = NormaliseFast({-d.x + d.y, -d.y - d.x}); break;
    case 6: m_facing = NormaliseFast({-d.x - d.y, -d.y + d.x}); break;
    case 7: m_facing = {d.y, -d.x}; break;
    case 8: m_facing = {-d.y, d.x}; break;
    default: return;  // 0 and 9..15 keep the facing
    }
    // The old angle no longer matches, so GetAngleAt works it out again from the new facing.
    m_angle = HUGE_VALF;
}

// Starts one straight leg from the present position. It sets the stop event but does not queue the
// timer, so the caller must end with Reschedule.
void CAgent::StartSegment(const PathPoint& point, bool detour, bool setFacing) {
    ASSERTMSG(PathPointIsValid(point), "segmentPoint.position != AGENT_INVALID_POSITION");
    ASSERTMSG(PathPointIsValid(m_point), "m_point.position != AGENT_INVALID_POSITION");
    Cells().AssertInside(point);
    UpdateToNow();
    uint32_t now = Now();
    // Without free facing, a move cancels the turn in progress. UpdateToNow has already stored the
    // angle reached.
    if (!(m_flags & AGENT_FLAG_FREE_FACING))
        EndTurn();
    if (detour) {
        m_flags |= INTERNAL_FLAG_DETOUR;
    } else {
        m_flags &= ~INTERNAL_FLAG_DETOUR;
        m_detourCount = 0;
    }
    m_segmentPoint = point;
    Vec2  d      = {point.position.x - m_point.position.x, point.position.y - m_point.position.y};
    float distSq = LengthSq(d);
    // A leg of one unit or less snaps to its end and stops one millisecond later, so arrival still
    // goes through OnTimer and not through this call. It also avoids dividing by a distance of
    // zero.
    if (distSq <= 1.0f) {
        m_point            = point;
        m_timeStopMovement = AgentEventTime(now + 1);
        m_velocity         = {0, 0};
        return;
    }
    float speed = m_maxSpeed * m_moveSpeed;
    // The negated test also catches a speed that is not a number.
    if (!(speed > 0)) {
        // Nothing moves at speed 0: the order ends where the agent stands,
        // as a blocked move does.
        if (m_world == WORLD_CLIENT) {
            Post(AGENT_NOTIFY_STOP, 0, m_stopCookie);
            m_stopCookie = 0;
        }
        StopAt(m_point);
        return;
    }
    float distance = std::sqrt(distSq);
    // A distance of 100 at speed 150 takes 666 ms. The limit is compared as a float, before the
    // conversion, because converting a value too large for uint32_t is undefined.
    float duration = std::floor(distance * 1000.0f / speed);
    // A segment that would outlast the longest delay stops there.
    uint32_t ms = duration < float(AGENT_MAX_DELAY_MS) ? uint32_t(duration) : AGENT_MAX_DELAY_MS;
    m_timeStopMovement = AgentEventTime(now + ms);
    m_velocity         = {d.x / distance * speed, d.y / distance * speed};
    if (setFacing)
        SetFacing({d.x / distance, d.y / distance}, m_facingMode);
    HistoryOnMovementChange(this);
}

// Replaces the current order with a direct leg to the target; a plane of -1 keeps the present one.
// The target may be a reference to m_targetPoint itself, which StopAt invalidates at speed 0, so
// it must not be read after StartSegment.
void CAgent::MoveTo(const PathPoint& target, AgentId targetAgent, int32_t plane) {
    ASSERTMSG(m_flags & INTERNAL_FLAG_IN_WORLD, "m_flags & INTERNAL_FLAG_IN_WORLD");
    m_flags &= ~INTERNAL_FLAG_MOVEMENT_STALE;
    if (plane != -1)
        m_point.plane = uint32_t(plane);
    m_segmentPoint = m_targetPoint = target;
    m_targetAgent  = targetAgent;
    StartSegment(target, false, true);
    // StartSegment has brought m_timePoint to now, so the updates below share one time and one
    // position. Reschedule comes last because it reads the event times they may have set.
    uint32_t  t = m_timePoint;
    PathPoint p = m_point;
    AgentUpdateCells(this, t, p);
    AgentCheckObstacles(this, t, p);
    AgentScanRadius(this, t, p, true);
    AgentUpdateOthersRadius(this, t, p, true, false);
    Reschedule(t);
}

// Ends movement but leaves a turn and the radius event in place, since a standing agent can still
// have both. The caller must reschedule, because the stop event may be the one the timer is queued
// for.
void CAgent::StopAt(const PathPoint& point) {
    ASSERTMSG(PathPointIsValid(point), "point.position != AGENT_INVALID_POSITION");
    UpdateToNow();
    m_velocity          = {0, 0};
    m_point             = point;
    m_segmentPoint      = PathPointInvalid();
    m_targetPoint       = PathPointInvalid();
    m_targetAgent       = 0;
    m_timeCellEvent     = 0;
    m_timeObstacleEvent = 0;
    m_timeStopMovement  = 0;
    HistoryOnMovementChange(this);
}

// The client copy posts its notice even if it was already standing. Clearing the cookie keeps a
// later notice from repeating it.
void CAgent::Stop() {
    if (!IsInWorld())
        return;
    if (m_world == WORLD_CLIENT) {
        Post(AGENT_NOTIFY_STOP, 0, m_stopCookie);
        m_stopCookie = 0;
    }
    UpdateToNow();
    StopAt(m_point);
    ASSERTMSG(m_timePoint == Queue().GetTime(), "time == context->world[m_world].timerQueue.GetTime()");
    AgentUpdateOthersRadius(this, m_timePoint, m_point, true, false);
    // The stop event is gone: the copy stays queued only for what is left.
    Reschedule(m_timePoint);
}

void CAgent::StopTurning() {
    if (!IsInWorld())
        return;
    if (m_world == WORLD_CLIENT) {
        Post(AGENT_NOTIFY_STOP_TURN, 0, m_turnCookie);
        m_turnCookie = 0;
    }
    UpdateToNow();
    EndTurn();
    Reschedule(m_timePoint);
}

// The rate must be above zero, because it divides the angle below; the direction comes from the
// target. A moving agent without free facing ignores the call and keeps its state.
void CAgent::Turn(float targetAngle, float rate) {
    ASSERTMSG(m_flags & INTERNAL_FLAG_IN_WORLD, "m_flags & INTERNAL_FLAG_IN_WORLD");
    if (IsMoving() && !(m_flags & AGENT_FLAG_FREE_FACING))
        return;
    // Bring a turn in progress up to now before its rate and target change.
    UpdateToNow();
    m_targetAngle  = targetAngle;
    m_rotationRate = rate;
    uint32_t now   = Now();
    // An endless turn still gets an end event, at the longest delay, and OnTimer then leaves the
    // agent at the angle it has reached.
    if (IsEndless(targetAngle)) {
        m_timeTurnEnd = AgentEventTime(now + AGENT_MAX_DELAY_MS);
    } else {
        if (std::isinf(m_angle))
            m_angle = std::atan2(m_facing.y, m_facing.x);
        float    delta    = WrapAngle(targetAngle - m_angle);
        // One radian at a rate of 2 takes 500 ms.
        float    duration = std::floor(std::fabs(delta) * 1000.0f / rate);
        uint32_t ms       = duration < float(AGENT_MAX_DELAY_MS) ? uint32_t(duration) : AGENT_MAX_DELAY_MS;
        m_timeTurnEnd     = AgentEventTime(now + ms);
    }
    Reschedule(now);
}

// Ends a move without posting a stop notice, then redoes the cells and radius contacts at the new
// place. SetFlags and Destroy use it on the agent's own position just to get those updates.
void CAgent::Teleport(const PathPoint& point) {
    uint32_t t = Now();
    if (IsMoving()) {
        StopAt(point);
    } else {
        m_point = point;
        HistoryOnMovementChange(this);
    }
    AgentUpdateCells(this, t, m_point);
    m_timeObstacleEvent = 0;
    AgentScanRadius(this, t, m_point, true);
    AgentUpdateOthersRadius(this, t, m_point, true, true);
    Reschedule(t);
}

// Does not retime the leg in progress. The stale flag stays until the next MoveTo, or until
// OnTimer restarts the order itself.
void CAgent::SetMoveSpeed(float moveSpeed, uint32_t facingMode) {
    ASSERTMSG(moveSpeed >= AGENT_MIN_MOVE_SPEED, "moveSpeed >= AGENT_MIN_MOVE_SPEED");
    ASSERTMSG(moveSpeed <= AGENT_MAX_MOVE_SPEED, "moveSpeed <= AGENT_MAX_MOVE_SPEED");
    ASSERTMSG(!(facingMode & ~AGENT_FACING_MASK), "!(facing & ~AGENT_FACING_MASK)");
    ASSERTMSG(m_flags & INTERNAL_FLAG_IN_WORLD, "m_flags & INTERNAL_FLAG_IN_WORLD");
    m_moveSpeed  = moveSpeed;
    m_facingMode = facingMode;
    m_flags |= INTERNAL_FLAG_MOVEMENT_STALE;
}

// The distance covered so far is fixed at the old speed before the new one is stored. A valid
// target means an order is in progress, and it restarts from here. At speed 0 the restart drops a
// target more than one unit away, so raising the speed later does not resume it.
void CAgent::SetMaxSpeed(float maxSpeed) {
    ASSERTMSG(maxSpeed >= 0, "maxSpeed >= 0");
    UpdateToNow();
    m_maxSpeed = maxSpeed;
    if (IsInWorld() && PathPointIsValid(m_targetPoint))
        MoveTo(m_targetPoint, m_targetAgent, -1);
}

void CAgent::SetFlags(uint32_t flags) {
    ASSERTMSG(m_flags & INTERNAL_FLAG_IN_WORLD, "m_flags & INTERNAL_FLAG_IN_WORLD");
    uint32_t was = m_flags;
    // The agent's own flags survive whatever the caller passes.
    m_flags      = (flags & ~AGENT_OWN_FLAGS) | (was & AGENT_OWN_FLAGS);
    if ((was ^ m_flags) & AGENT_FLAG_INVISIBLE) {
        // Only a standing agent can leave or join the blocking link.
        if (IsMoving())
            Stop();
        Teleport(m_point);
    }
}

void CAgent::SetTeamToken(uint32_t token) {
    m_teamToken = token;
    if (m_world == WORLD_CLIENT)
        Post(AGENT_NOTIFY_TEAM, 0, token);
}

// Queues the timer for the earliest event set, or takes it out of the queue if there is none. At t
// = 1000, a stop at 1400 and a cell event at 1100 give 1151, the end of the cell event's slot. No
// event may lie before t: the unsigned difference would be huge and the event would wait for the
// longest delay.
void CAgent::Reschedule(uint32_t t) {
    uint32_t delay = AGENT_MAX_DELAY_MS;
    bool     any   = false;
    auto consider  = [&](uint32_t event, bool slotted) {
        if (!event)
            return;
        any        = true;
        uint32_t d = (slotted ? SlotEnd(event) : event) - t;
        if (d < delay)
            delay = d;
    };
    consider(m_timeStopMovement, false);
    consider(m_timeTurnEnd, false);
    consider(m_timeCellEvent, true);
    consider(m_timeObstacleEvent, true);
    consider(m_timeRadiusEvent, true);
    if (!any) {
        if (IsLinked())
            Queue().Remove(this);
        return;
    }
    // The agent leaves the queue before its target time changes, then goes back in at the new one.
    if (IsLinked())
        Queue().Remove(this);
    SetTargetMs(t + delay);
    Queue().Insert(this);
}

// Works with the time the timer was set for. Reschedule aims at the earliest event, so the stop
// and turn events can be matched by equality. A wake caused by the delay limit finds nothing due
// and just queues the timer again.
void CAgent::OnTimer() {
    uint32_t t = GetTargetMs();
    if (m_flags & INTERNAL_FLAG_MOVEMENT_STALE) {
        // A new speed came without its move order: move on at the new speed,
        // as a new max speed does.
        if (IsInWorld() && PathPointIsValid(m_targetPoint)) {
            MoveTo(m_targetPoint, m_targetAgent, -1);
            return;
        }
        m_flags &= ~INTERNAL_FLAG_MOVEMENT_STALE;
    }
    // A target of 0 is a wrapped time like any other: the server sets the clocks.
    ASSERTMSG(IsLinked(), "IsLinked()");

    PathPoint p       = GetPointAt(t);
    bool      arrival = IsMoving() && t == m_timeStopMovement;
    if (arrival) {
        ASSERT(PathPointIsValid(p));
        ASSERT(PathPointIsValid(m_segmentPoint));
        ASSERT(PathPointIsValid(m_targetPoint));
        // The last leg puts the agent exactly on its target, removing the rounding of the travel
        // time. After a detour, a new leg to the real target starts with the facing unchanged.
        if (!(m_flags & INTERNAL_FLAG_DETOUR)) {
            Vec2 off = {m_targetPoint.position.x - p.position.x, m_targetPoint.position.y - p.position.y};
            ASSERTMSG(LengthSq(off) <= 1.0f, "MathMagnitudeSq(m_targetPoint.position - point.position) <= SQ(1.0f)");
            StopAt(m_targetPoint);
            if (m_world == WORLD_CLIENT) {
                Post(AGENT_NOTIFY_ARRIVE, 0, m_stopCookie);
                m_stopCookie = 0;
            }
        } else {
            StartSegment(m_targetPoint, false, false);
        }
        // Arrival may have moved the agent, and the updates below need its new position.
        p = m_point;
    }
    if (IsTurning() && t == m_timeTurnEnd) {
        // The angle must be read before the turn's fields are cleared. A finite turn ends exactly
        // on its target.
        float angle   = IsEndless(m_targetAngle) ? GetAngleAt(t) : m_targetAngle;
        m_timeTurnEnd = 0;
        UpdateToNow();
        m_angle  = angle;
        m_facing = {std::cos(angle), std::sin(angle)};
        m_rotationRate = 0;
        m_targetAngle  = 0;
        if (m_world == WORLD_CLIENT) {
            Post(AGENT_NOTIFY_TURN_DONE, 0, m_turnCookie);
            m_turnCookie = 0;
        }
    }
    // Each result feeds the next step: a change of cells forces an obstacle check, either of them
    // forces a radius scan, and any of the three updates the other agents. The order therefore
    // matters.
    bool changed = false, blocked = false, contact = false;
    if (SlotDue(m_timeCellEvent, t) || arrival)
        changed = AgentUpdateCells(this, t, p);
    if (SlotDue(m_timeObstacleEvent, t) || arrival || changed)
        blocked = AgentCheckObstacles(this, t, p);
    if (SlotDue(m_timeRadiusEvent, t) || arrival)
        contact = AgentScanRadius(this, t, p, true);
    else if (changed || blocked)
        contact = AgentScanRadius(this, t, p, blocked);
    if (arrival)
        AgentUpdateOthersRadius(this, t, p, true, false);
    else if (changed || blocked || contact)
        AgentUpdateOthersRadius(this, t, p, blocked || contact, false);
    Reschedule(t);
}

void CAgent::Destroy() {
    if (IsDestroying())
        return;
    PathPoint at = m_point;
    if (PathPointIsValid(m_point))
        at = GetPointAt(Now());
    // The position is taken before this flag goes, and Teleport runs after it, so the cell and
    // radius updates see an agent that has left the world.
    m_flags &= ~INTERNAL_FLAG_IN_WORLD;
    if (PathPointIsValid(at))
        Teleport(at);
    if (m_world == WORLD_SYNC)
        Post(AGENT_NOTIFY_DESTROY, 0, 0);
    // Set last, because AgentNotifyPost drops notices about an agent already marked, including the
    // destroy notice above. The copies are deleted once that notice has been delivered.
    m_flags |= INTERNAL_FLAG_DESTROYING;
}

// Places this copy where the sync copy is at this copy's own time, since the two clocks can
// differ. The move is taken over only if this clock has reached the sync clock and the sync copy's
// leg has not ended by then.
void CAgent::ResyncFrom(CAgent* sync, bool withTurn) {
    uint32_t ts = sync->Now(), tc = Now();
    if (IsMoving())
        Stop();
    PathPoint p = sync->GetPointAt(tc);
    ASSERTMSG(PathPointIsValid(p), "syncPoint.position != AGENT_INVALID_POSITION");
    Teleport(p);
    bool current = AgentTimeReached(tc, ts);
    if (sync->IsMoving() && current && AgentTimeReached(sync->m_timeStopMovement, tc)) {
        SetMoveSpeed(sync->m_moveSpeed, sync->m_facingMode);
        MoveTo(sync->m_targetPoint, sync->m_targetAgent, -1);
    }
    if (!withTurn)
        return;
    if (IsMoving())
        StopTurning();
    UpdateToNow();
    EndTurn();
    uint32_t at = tc;
    // Past the end of the turn, GetAngleAt would run beyond the target.
    if (sync->IsTurning() && int32_t(at - sync->m_timeTurnEnd) > 0)
        at = sync->m_timeTurnEnd;
    m_angle  = sync->GetAngleAt(at);
    m_facing = {std::cos(m_angle), std::sin(m_angle)};
    if (sync->IsTurning() && current && AgentTimeReached(sync->m_timeTurnEnd, tc))
        Turn(sync->m_targetAngle, sync->m_rotationRate);
    else
        Reschedule(Now());
}

// Moves the stored times along with a clock that is set anew; a time of 0 still means no event.
// The timer's own target time is not changed here.
void CAgent::ShiftTimes(uint32_t shift) {
    auto exact = [shift](uint32_t& t) {
        if (t)
            t = AgentEventTime(t + shift);
    };
    // A grid event keeps the end of its slot, so it never falls into the past.
    auto slotted = [shift](uint32_t& t) {
        // An event at 100 is due at 127, so a shift of 10 must not let it run before 137. Shifting
        // 100 itself would give 110, which is due at 127 and thus too early.
        if (t)
            t = AgentEventTime(SlotEnd(t) + shift);
    };
    exact(m_timeStopMovement);
    exact(m_timeTurnEnd);
    slotted(m_timeCellEvent);
    slotted(m_timeObstacleEvent);
    slotted(m_timeRadiusEvent);
    m_timePoint += shift;
}
