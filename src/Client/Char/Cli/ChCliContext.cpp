// The character records of the agents: made by the agent world's factory for
// definition KV_AGENTDEF_CHAR, told of every change of their agent, and, for
// the controlled character, the steering that turns the player's movement
// input into agent moves and turn requests. The server checks the moves, so
// the arithmetic stays as it is, float for float.
#include <bit>
#include <cmath>
#include <limits>

#include "Base/Rtl/Assert.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Math.h"
#include "Client/AgentView/AvApi.h"
#include "Client/AgentView/AvChar.h"
#include "Client/AgentView/AvCharStandIn.h"
#include "Client/Char/CharData.h"
#include "Client/Char/CharMsg.h"
#include "Client/Char/CharUiMsg.h"
#include "Client/Char/Cli/ChCliContext.h"
#include "Client/Item/Cli/ItemCliContext.h"
#include "Engine/Agent/Agent.h"
#include "Engine/Frame/Frame.h"
#include "Engine/Map/Map.h"
#include "Engine/Text/Text.h"

namespace {

// The agent and map services under the names the character records use.
inline void AgentStopMove(AgentId agent, uint32_t token) { AgentStop(agent, token); }
inline void AgentStopTurn(AgentId agent, uint32_t token) { AgentStopTurning(agent, token); }
inline void AgentTurnTo(AgentId agent, float angle, float rate, uint32_t token) { AgentTurn(agent, angle, rate, token); }
inline void AgentSetMoveFacing(AgentId agent, const Vec2& dir, uint32_t code) { AgentSetFacing(agent, dir, code); }
inline void AgentClearTrack(AgentId agent) { AgentReleaseControl(agent); }
inline void MapFindPath(const PathPoint& from, const PathPoint& to, float limit, uint32_t maxCount, uint32_t* count,
                        PathPoint points[]) {
    MapFindPathTo(from, to, limit, maxCount, count, points);
}

// This is a third of a circle each second, so a full circle takes three seconds.
constexpr float    TURN_RATE        = 2.0943952f;  // radians per second at full input
// For unit vectors the square root, about 0.017, is a turn of about one degree.
constexpr float    FACING_EPSILON   = 0.0003f;     // squared change of a direction worth resending
constexpr float    STEP_NEAR        = 1.0f;
constexpr float    PATH_LIMIT       = 10000.0f;
constexpr uint32_t PATH_ASK         = 9;
constexpr uint32_t FACING_DELAY_MS  = 250;
constexpr uint32_t VELOCITY_DELAY_MS = 100;
// The velocity timer keeps rearming itself until this long after the last movement input.
constexpr uint32_t INPUT_TIMEOUT_MS = 2000;
constexpr uint32_t TRACK_RECENT_MS  = 2500;
// A timer's number is both its bit in m_timerBits and its index in m_timerDue. Reschedule,
// EarliestDue and Fire have the count of two written into them, so a further timer means changing
// all three.
constexpr uint32_t TIMER_FACING     = 0;
constexpr uint32_t TIMER_VELOCITY   = 1;
constexpr float    PI_F             = 3.14159265358979f;
constexpr uint32_t HELD_NONE        = 46;  // the held type of empty hands

constexpr uint32_t INF_BITS = std::bit_cast<uint32_t>(std::numeric_limits<float>::infinity());
// The coordinates are held as float bits, so infinity marks the absence of a target; zeros would
// read as a real place.
constexpr CharCliPosition NO_POSITION = {INF_BITS, INF_BITS, 0, 0};

PathPoint NoPoint() {
    return {{HUGE_VALF, HUGE_VALF}, 0, nullptr};
}

// A point is unset only when both coordinates are infinite, as NoPoint makes them.
bool IsSet(const PathPoint& p) {
    return p.position.x != HUGE_VALF || p.position.y != HUGE_VALF;
}

bool IsPlayer(uint32_t classId) {
    return (classId & CHAR_CLASS_BASE_MASK) == CHAR_CLASS_PLAYER_BASE;
}

uint32_t ClassIndex(uint32_t classId) {
    return classId & ~CHAR_CLASS_BASE_MASK;
}

bool Dead(const CharCliAgent* r) {
    return (r->m_status & CHAR_STATUS_DEAD) != 0;
}

bool Controlled(const CharCliAgent* r) {
    return (r->m_flags & CHAR_AGENT_CONTROLLED) != 0;
}

// Due times and input times are all taken from this clock. It is a 32-bit count that can wrap, so
// times are compared through their difference and not directly.
uint32_t Now() {
    return AgentGetSyncTime();
}

void ClearPath(CharCliAgent* r) {
    for (PathPoint& p : r->m_path)
        p = NoPoint();
}

void AssertControlled(const CharCliAgent* r) {
    ASSERTMSG(r == CharCliGetContext()->playerControlledChar, "this == context->playerControlledChar");
}

// The server's data: a token that differs is logged and the context's kept.
void CheckTeamToken(const CharCliAgent* r) {
    uint32_t token = AgentGetTeamToken(r->m_agent);
    uint32_t own   = CharCliGetContext()->playerTeamToken;
    if (token != own)
        LogMsg(LOG_ERROR, "Char: agent %u: team token 0x%X is not the player's 0x%X; kept", r->m_agent, token,
               own);
}

void Reschedule(CharCliAgent* r) {
    CharCliAgentSchedule(r, r->m_timerBits, 2, r->m_timerDue);
}

// Overwrites the due time of a timer already running. ArmFacing and ArmVelocity test the bit
// first, so repeated requests cannot keep pushing a timer back.
void Arm(CharCliAgent* r, uint32_t timer, uint32_t delay) {
    r->m_timerBits |= 1u << timer;
    r->m_timerDue[timer] = Now() + delay;
    Reschedule(r);
}

// Gathers changes of facing: those made while the timer runs end in one turn, since TurnToFacing
// reads m_facing when the timer fires. A request made while the character is dead or locked is
// dropped, so the code that lifts either state has to ask again.
void ArmFacing(CharCliAgent* r) {
    if (Dead(r) || (r->m_flags & CHAR_AGENT_LOCKED) || !Controlled(r) || (r->m_timerBits & (1u << TIMER_FACING)))
        return;
    Arm(r, TIMER_FACING, FACING_DELAY_MS);
}

// Unlike ArmFacing, this does not refuse a locked character.
void ArmVelocity(CharCliAgent* r) {
    if (Dead(r) || !Controlled(r) || (r->m_timerBits & (1u << TIMER_VELOCITY)))
        return;
    Arm(r, TIMER_VELOCITY, VELOCITY_DELAY_MS);
}

// The floats travel as raw bits, which also carries the infinite angles of CharCliAgentTurn. What
// was sent is remembered so that SendTurnStanding can leave out a repeat.
void SendTurn(CharCliAgent* r, float angle, float factor) {
    CharMsgSend64(std::bit_cast<uint32_t>(angle), std::bit_cast<uint32_t>(factor));
    r->m_turnSentAngle = angle;
    r->m_turnSentRate  = factor;
}

// How much of the move's speed a step towards p keeps: the cosine between
// the way to p and the direction of the move, within [0.33, 1.0].
float DirWeight(const CharCliAgent* r, const PathPoint& p, float bias) {
    Vec2 at;
    AgentGetPosition(&at, r->m_agent);
    Vec2  u      = {p.position.x - at.x, p.position.y - at.y};
    float length = u.x * u.x + u.y * u.y;
    // A point at the agent's own place has no way to it: the move keeps full speed.
    if (length == 0)
        return 1.0f;
    // The variable holds the squared length before this call and is used as the reciprocal length
    // after it.
    MathFastRecipSqrt(&length);
    // The result is a cosine only while m_moveDir has length 1. A way 60 degrees off the move
    // gives 0.5 before the bias, and one at a right angle gives 0, which the limit below raises to
    // 0.33.
    float w = u.x * length * r->m_moveDir.x + u.y * length * r->m_moveDir.y + bias;
    return w < 0.33f ? 0.33f : w > 1.0f ? 1.0f : w;
}

// Drops the leading points within walking distance 1.0 of from on its plane;
// the count left of the first PATH_ASK.
uint32_t DropNear(const PathPoint& from, PathPoint points[], uint32_t count) {
    count          = count > PATH_ASK ? PATH_ASK : count;
    uint32_t first = 0;
    // Stops at the first point that is far enough or on another plane, so a later point near the
    // start stays in the path. Points at distances 0.5, 0.9 and 3.0 leave one, moved to the front.
    while (first < count && points[first].plane == from.plane &&
           MapQueryPathDistance(from, points[first], STEP_NEAR, true) <= STEP_NEAR)
        ++first;
    for (uint32_t i = first; i < count; ++i)
        points[i - first] = points[i];
    return count - first;
}

// The caller has given points[0] to AgentMoveTo, so the path begins with points[1]: four points
// fill m_path[0] to m_path[2]. Clearing first leaves the unused slots unset, which is how
// NextWaypoint finds the end.
void KeepRest(CharCliAgent* r, const PathPoint points[], uint32_t count) {
    ClearPath(r);
    for (uint32_t i = 1; i < count && i - 1 < CHAR_PATH_POINTS; ++i)
        r->m_path[i - 1] = {points[i].position, points[i].plane, nullptr};
}

// Drops the pending target once a move request has been dealt with, not when the character
// arrives. A request that finds no path returns before this and leaves the target standing.
void Finish(CharCliAgent* r) {
    AssertControlled(r);
    CharCliGetContext()->moveTarget = NO_POSITION;
}

void NextWaypoint(CharCliAgent* r, uint32_t seq) {
    // The arrival carries the number of its move. If that is not the latest one, or no point is
    // left, the walk is over and the character may turn to its kept facing.
    if (seq != r->m_moveSeq || !IsSet(r->m_path[0])) {
        ClearPath(r);
        ArmFacing(r);
        return;
    }
    float speed = r->m_speedFactor;
    // CharCliAgentMoveToPoint zeroes m_moveDir, so a walk to a point keeps its full speed at
    // corners. A directed move slows down: a factor of 0.66 with a weight of 0.5 gives 0.33.
    if (r->m_moveDir.x != 0 || r->m_moveDir.y != 0)
        speed *= DirWeight(r, r->m_path[0], 0);
    // The number rises before the move is given out, so that the arrival at this point will match
    // it.
    r->m_moveSeq += 1;
    AgentMoveTo(r->m_agent, r->m_path[0], speed, r->m_movePoint, r->m_moveSeq);
    for (uint32_t i = 1; i < CHAR_PATH_POINTS; ++i)
        r->m_path[i - 1] = r->m_path[i];
    // The freed last slot must become unset, or the last point would be walked to again and again.
    r->m_path[CHAR_PATH_POINTS - 1] = NoPoint();
}

float AngleOf(const Vec2& v) {
    return std::atan2(v.y, v.x);
}

// Turns a standing controlled character to m_facing, here and on the server. With auto-facing off
// or no facing set, the request ends here and no timer is armed.
void TurnToFacing(CharCliAgent* r) {
    ASSERTMSG(Controlled(r), "m_flags & FLAG_CONTROLLED");
    if ((r->m_flags & CHAR_AGENT_NEVER_TURNS) || (r->m_facing.x == 0 && r->m_facing.y == 0) ||
        !(r->m_flags & CHAR_AGENT_AUTO_FACE))
        return;
    Vec2 velocity;
    AgentGetVelocity(&velocity, r->m_agent);
    // While the character walks or is being turned by input, this tries again after another delay.
    // For a dead or locked one ArmFacing refuses, and CharCliAgentSetStatus or event 8 asks again
    // when that state ends.
    if (Dead(r) || (r->m_flags & CHAR_AGENT_LOCKED) || r->m_turnInput != 0 || velocity.x != 0 || velocity.y != 0) {
        ArmFacing(r);
        return;
    }
    Vec2 current;
    AgentGetFacing(&current, r->m_agent);
    float a = AngleOf(r->m_facing);
    // Both angles lie within half a circle of zero, so their difference can name the long way
    // round. From -3.0 to 3.0 it is 6.0, which one full circle less makes about -0.283, the short
    // way.
    float d = a - AngleOf(current);
    if (d > PI_F)
        d -= 2 * PI_F;
    else if (d < -PI_F)
        d += 2 * PI_F;
    // The time the turn takes at full rate sets the speed: 0.283 radians take about 0.135 seconds,
    // giving a factor of 0.27. Turns of half a second or more run at full rate.
    float t = std::fabs(d) / TURN_RATE;
    float f = t < 0.5f ? 2 * t : 1.0f;
    // A factor under 0.1 means less than 0.05 seconds at full rate, about six degrees; so small a
    // difference is left as it is.
    if (f < 0.1f)
        return;
    AgentTurnTo(r->m_agent, a, TURN_RATE * f, 0);
    SendTurn(r, a, f);
}

// The earliest due time of the armed timers, compared wrap-safe.
uint32_t EarliestDue(const CharCliAgent* r) {
    // At least one timer must be armed, because with none this returns the stale time of the
    // second.
    uint32_t c = r->m_timerBits & 1 ? r->m_timerDue[0] : r->m_timerDue[1];
    // The signed difference keeps the order across a wrap: 5 against 0xFFFFFFF0 gives 21, so 5 is
    // the later time.
    if ((r->m_timerBits & 3) == 3 && int32_t(r->m_timerDue[1] - c) < 0)
        c = r->m_timerDue[1];
    return c;
}

// The queue's callback for both timers. It runs those due at the queue's target time, then puts
// the record back for the earliest one left.
void Fire(CAgentTimer* timer) {
    auto* r = static_cast<CharCliAgent*>(timer);
    ASSERTMSG(r->IsLinked(), "IsLinked()");
    uint32_t t = r->GetTargetMs();
    // The server's clock set moves the queue's times but not the record's:
    // the record's times move by as much, or no timer would be due at t and
    // the record would run again and again at that instant.
    if (r->m_timerBits & 3) {
        // Without a clock change the shift is 0. With due times 1000 and 1040 and a queue time of
        // 1500 it is 500, so the timers become 1500 and 1540 and just the first one runs now.
        uint32_t shift = t - EarliestDue(r);
        for (uint32_t i = 0; i < 2; ++i)
            if (r->m_timerBits & (1u << i))
                r->m_timerDue[i] += shift;
        // The input time moves along, so the age of the last input measured below is not changed
        // by the clock.
        r->m_moveInputTime += shift;
    }
    if ((r->m_timerBits & (1u << TIMER_FACING)) && r->m_timerDue[TIMER_FACING] == t) {
        // The bit goes first because TurnToFacing may arm this timer again, and ArmFacing does
        // nothing while the bit is set.
        r->m_timerBits &= ~(1u << TIMER_FACING);
        TurnToFacing(r);
    }
    if ((r->m_timerBits & (1u << TIMER_VELOCITY)) && r->m_timerDue[TIMER_VELOCITY] == t) {
        r->m_timerBits &= ~(1u << TIMER_VELOCITY);
        ASSERTMSG(Controlled(r), "m_flags & FLAG_CONTROLLED");
        uint32_t now = Now();
        Vec2     velocity;
        AgentGetVelocity(&velocity, r->m_agent);
        // On a walk to a point the kept facing follows the path's actual direction. Renewing the
        // input time keeps this timer running for as long as the character moves, however long the
        // walk.
        if (!Dead(r) && r->m_movePoint == 1 && (velocity.x != 0 || velocity.y != 0)) {
            r->m_facing = velocity;
            ArmFacing(r);
            r->m_moveInputTime = now;
        }
        // Unsigned subtraction holds across a wrap. Once the input is 2000 ms old the timer is not
        // armed again, until a new input does it.
        if (now - r->m_moveInputTime < INPUT_TIMEOUT_MS)
            ArmVelocity(r);
    }
    // With no timer left armed, this takes the record out of the queue.
    Reschedule(r);
    ASSERTMSG(!r->IsLinked() || int32_t(r->GetTargetMs() - Now()) >= 0,
              "!IsLinked() || ((int)(GetTargetMs() - currTime) >= 0)");
}

// Unlinks the record from the context and the timer queue; frees it with
// flag bit 0.
void Destroy(CharCliAgent* r, uint32_t flags) {
    TArray<CharCliAgent*>& list = CharCliGetContext()->agentList;
    for (uint32_t i = 0; i < list.Count(); ++i)
        if (list[i] == r) {
            list.DeleteOrdered(i);
            break;
        }
    // The queue holds a pointer to the record, so it must let go before the record is freed.
    AgentTimerRemove(r);
    if (flags & 1)
        delete r;
}

// One line a controlled character: the run's log says whom the player plays.
void TakeControl(CharCliContext* context, CharCliAgent* r, PlayerId player) {
    // Read before the pointer is replaced, so that a repeated grant of control does not log the
    // same character twice.
    const bool known = context->playerControlledChar == r;
    r->m_flags |= CHAR_AGENT_CONTROLLED;
    context->playerControlledChar = r;
    if (known)
        return;
    const char16_t* name = CharCliPlayerGetAcctName(player);
    LogMsgW(LOG_DEBUG, u"Controlling %s, agent %u", name ? name : u"", r->m_agent);
}

// Runs on the create notification, after CharCliAgentCreate has made the record, and gives the
// agent its view. A player's view is made with its player id; a monster's needs a known class.
void OnCreate(CharCliAgent* r) {
    CharCliContext* context = CharCliGetContext();
    // Starting from the agent's own facing keeps the first facing timer from turning it elsewhere.
    AgentGetFacing(&r->m_facing, r->m_agent);
    if (IsPlayer(r->m_class)) {
        PlayerId player = ClassIndex(r->m_class);
        // Player id 0 is no player: before the server names the player, no
        // character is the player's.
        if (player && player == context->controlledPlayerId) {
            TakeControl(context, r, player);
            CheckTeamToken(r);
        }
        AvCharCreateEx(r->m_agent, r->m_class, player);
        return;
    }
    uint32_t w;
    if (!CharCliMonsterClassGetFlags(r->m_class, &w)) {
        LogMsg(LOG_ERROR, "Char: agent %u: class 0x%08X names no class; no view", r->m_agent, r->m_class);
        return;
    }
    AvCharCreate(r->m_agent, r->m_class);
    // Moves bits 4, 5 and 12 of the class flags to bits 3, 4 and 5 of the record's: 0x1030 becomes
    // 0x70 before the last shift and 0x38 after it.
    r->m_flags |= ((w & 0x30) | ((w >> 6) & 0x40)) >> 1;
    if (MissionCliGetMap() == 1 && CharCliDisplayContains(r->m_agent))
        r->m_flags |= CHAR_AGENT_DISPLAYED;
}

void OnDestroy(CharCliAgent* r) {
    CharCliContext* context = CharCliGetContext();
    // The context must forget the record before Destroy frees it, or CharCliGetControlledChar
    // would return a dangling pointer.
    if (r == context->playerControlledChar) {
        context->moveTarget           = NO_POSITION;
        context->playerControlledChar = nullptr;
    }
    // A team monster's info outlives its agent in an outpost: the agent
    // comes back when the party travels.
    if (!IsPlayer(r->m_class) && (!(r->m_flags & CHAR_AGENT_TEAM_A) || MissionCliGetMap() != 0) &&
        !CharCliDisplayContains(r->m_agent))
        CharCliAgentInfoClear(r->m_agent);
    if (IsPlayer(r->m_class) && AgentGetTeamToken(r->m_agent) != context->playerTeamToken)
        AvCharResetRecord(r->m_agent);
    AvCharDestroy(r->m_agent);
    // This frees the record, so nothing after it may touch r.
    Destroy(r, 1);
}

// Two bits act separately: bit 1 resets the quest groups, the move target and the text gender, and
// bit 0 hands control to this character. The broadcasts come after the context is updated, so
// their receivers read the new state.
void OnValue(CharCliAgent* r, uint32_t value) {
    CharCliContext* context = CharCliGetContext();
    bool     player = IsPlayer(r->m_class);
    uint32_t index  = player ? ClassIndex(r->m_class) : 0;
    if (value & 2) {
        context->questGroupArray.Clear();
        context->moveTarget = NO_POSITION;
        // The gender comes from the player's record; index is 0 when the agent is not a player.
        TextSetGenderFlag(CharDataAppearanceUnpack(6, CharCliPlayerGetRecord(index)[3]));
    }
    bool control = (value & 1) != 0;
    if (control && !player) {
        LogMsg(LOG_ERROR, "Char: agent %u: control of class 0x%08X, not a player, ignored", r->m_agent, r->m_class);
        control = false;
    }
    if (control) {
        context->controlledPlayerId = index;
        TakeControl(context, r, index);
        CheckTeamToken(r);
    }
    if (value & 2)
        FrameBroadcastMsg(CHAR_UI_QUESTS_RESET, 0, 0);
    if (control)
        FrameBroadcastMsg(CHAR_UI_CONTROLLED, index, 0);
    AvSetControlledAgent(r->m_agent);
}

} // namespace

// A new record takes its status from the agent's pools when there are any, so an agent that is
// already dead there starts out dead.
CharCliAgent::CharCliAgent(AgentId agent, uint32_t classId)
    : CAgentTimer(agent, Fire), m_agent(agent), m_class(classId), m_trackPoint(NoPoint()) {
    ClearPath(this);
    if (const CharCliAgentPools* pools = CharCliAgentPoolsFind(agent))
        m_status = pools->state;
}

// Makes the record and gives it to the agent world as the object of its notifications. The
// context's list holds the same pointer; the record is freed by the destroy notification or by
// CharCliAgentsFree.
void CharCliAgentCreate(AgentId agent, uint32_t classId, uint32_t, AgentNotifyFunc* func, void** object, float[3],
                        uint32_t[2]) {
    auto* record = new CharCliAgent(agent, classId);
    CharCliGetContext()->agentList.Add(record);
    *func   = CharCliAgentNotify;
    *object = record;
}

void CharCliAgentNotify(const AgentNotification* n) {
    auto* r = static_cast<CharCliAgent*>(n->object);
    ASSERTMSG(r, "targetChar");
    ASSERTMSG(n->code == AGENT_NOTIFY_CREATE || n->agent == r->m_agent,
              "(notify.code == notify.NOTIFY_CREATE) || (notify.targetAgent == targetChar->m_agent)");
    switch (n->code) {
    case AGENT_NOTIFY_CREATE: OnCreate(r); break;
    case AGENT_NOTIFY_DESTROY: OnDestroy(r); break;
    case AGENT_NOTIFY_VALUE: OnValue(r, n->value); break;
    case AGENT_NOTIFY_STOP:
        ClearPath(r);
        ArmFacing(r);
        break;
    // The value of an arrival is the number passed to AgentMoveTo, which NextWaypoint checks
    // against the current move.
    case AGENT_NOTIFY_ARRIVE: NextWaypoint(r, n->value); break;
    case AGENT_NOTIFY_TEAM: AvCharSetAllegiance(r->m_agent, CharCliAgentGetAllegiance(r->m_agent)); break;
    default: break;
    }
}

// Walks the context's list and does not ask the agent world, unlike CharCliAgentLookUp, so the
// cost grows with the number of records.
CharCliAgent* CharCliAgentFind(AgentId agent) {
    for (CharCliAgent* r : CharCliGetContext()->agentList)
        if (r->m_agent == agent)
            return r;
    return nullptr;
}

CharCliAgent* CharCliGetControlledChar() {
    return CharCliGetContext()->playerControlledChar;
}

// Queues the timer once, for the earliest due time among the bits in mask: mask 3 with times 900
// and 700 queues it for 700. An empty mask, or one with bits only at or beyond count, takes it out
// of the queue.
void CharCliAgentSchedule(CAgentTimer* timer, uint32_t mask, uint32_t count, const uint32_t due[]) {
    if (!mask) {
        AgentTimerRemove(timer);
        return;
    }
    bool     found = false;
    uint32_t c     = 0;
    for (uint32_t i = 0; i < count && i < 32; ++i) {
        if (!(mask & (1u << i)))
            continue;
        // Until a first time is found, c is a mere 0 and must not take part in the comparison.
        if (!found || int32_t(due[i] - c) < 0)
            c = due[i];
        found = true;
    }
    if (found)
        AgentTimerSet(timer, c);
    else
        AgentTimerRemove(timer);
}

namespace {

// The path walk runs half a unit past the vector it is given, so a way to a
// point ends on the far side of it from where the walk left: a stop placed
// there from behind and from past it would stand a unit apart. A way that
// went past the point is cut at the point itself.
uint32_t EndOn(const PathPoint& from, const Vec2& onto, PathPoint points[], uint32_t count) {
    const float ux = onto.x - from.position.x, uy = onto.y - from.position.y;
    const float length = std::hypot(ux, uy);
    // Written as a negated test so that a length that is not a number also leaves the path alone.
    if (!count || !(length > 0.0f))
        return count;
    // Measures how far p lies along the straight way from the start to onto.
    auto along = [&](const PathPoint& p) {
        return ((p.position.x - from.position.x) * ux + (p.position.y - from.position.y) * uy) / length;
    };
    const PathPoint& last = points[count - 1];
    if (along(last) < length || std::hypot(last.position.x - onto.x, last.position.y - onto.y) > 1.0f)
        return count;  // stopped short of it (a wall)
    // Goes back to the first point of the closing run that reaches onto. From (0, 0) to (10, 0),
    // points at x 4, 10.2 and 10.5 give index 1; that point becomes (10, 0) and two remain.
    uint32_t past = count - 1;
    while (past > 0 && along(points[past - 1]) >= length)
        --past;
    // The target has no plane of its own, so it takes that of the point it replaces; if it cannot
    // be walked on there, the path stays uncut.
    const PathPoint on{onto, points[past].plane, nullptr};
    if (!MapIsPointWalkable(on))
        return count;
    points[past] = on;
    return past + 1;
}

}  // namespace

// Starts a walk along offset, while direction and type set the facing and the speed. Returns 1
// when the request is dealt with, which includes a locked or dead character, and 0 when no step is
// left to take. In that case the current move and *end are untouched. The record must be the
// controlled one, as Finish asserts.
uint32_t CharCliAgentMoveDirection(CharCliAgent* r, const PathPoint& from, const Vec2& direction, const Vec2& offset,
                                   uint32_t type, PathPoint* end, const Vec2* onto) {
    if ((r->m_status & (CHAR_STATUS_LOCKED | CHAR_STATUS_DEAD)) || (r->m_flags & CHAR_AGENT_LOCKED)) {
        AgentClearTrack(r->m_agent);
        Finish(r);
        return 1;
    }
    PathPoint points[PATH_ASK];
    uint32_t  count = 0;
    MapFindPathAlong(from, offset, true, PATH_ASK, &count, points);
    if (onto)
        count = EndOn(from, *onto, points, count);
    // Comes after the cut, so that an end point placed within 1.0 of the start is dropped too and
    // counts as no step.
    count = DropNear(from, points, count);
    if (!count)
        return 0;
    if (end)
        *end = points[count - 1];
    // The comparison is with the last direction sent, and m_moveDir changes only on a send. Small
    // changes therefore add up until they pass the threshold and are not lost one by one.
    float dx = direction.x - r->m_moveDir.x, dy = direction.y - r->m_moveDir.y;
    if (dx * dx + dy * dy >= FACING_EPSILON || type != r->m_moveType) {
        r->m_moveDir  = direction;
        r->m_moveType = type;
        AgentSetMoveFacing(r->m_agent, direction, type);
    }
    // Types outside 1 to 8 keep the factor of the move before.
    if (type >= 1 && type <= 3)
        r->m_speedFactor = 1.0f;
    else if (type >= 4 && type <= 6)
        r->m_speedFactor = 0.66f;
    else if (type == 7 || type == 8)
        r->m_speedFactor = 0.75f;
    r->m_moveSeq += 1;
    // Marks a directed move, so the velocity timer does not replace m_facing with the way walked.
    r->m_movePoint = 0;
    // The small bias lets a first step almost along the direction reach full weight: a cosine of
    // 0.995 becomes 1.005 and is cut to 1.0. Later points are weighed in NextWaypoint without it.
    AgentMoveTo(r->m_agent, points[0], r->m_speedFactor * DirWeight(r, points[0], 0.01f), 0, r->m_moveSeq);
    KeepRest(r, points, count);
    Finish(r);
    return 1;
}

// Walks to a fixed point by the map's path. Facing and input time are set first, so they change
// even when the lock or the nearness of the point means that no move is made. Returns 0 when no
// path is left after the near points are dropped; the current move then goes on.
uint32_t CharCliAgentMoveToPoint(CharCliAgent* r, const PathPoint& point) {
    PathPoint at;
    AgentGetPoint(&at, r->m_agent);
    // A point at the character's own place gives no direction to face, so the old facing stays.
    if (at.position.x != point.position.x || at.position.y != point.position.y) {
        r->m_facing = {point.position.x - at.position.x, point.position.y - at.position.y};
        MathNormalize2(&r->m_facing);
        ArmFacing(r);
    }
    r->m_moveInputTime = Now();
    ArmVelocity(r);
    if ((r->m_status & CHAR_STATUS_LOCKED) || (r->m_flags & CHAR_AGENT_LOCKED)) {
        AgentClearTrack(r->m_agent);
        Finish(r);
        return 1;
    }
    if (MapQueryPathDistance(at, point, STEP_NEAR, false) <= STEP_NEAR) {
        Finish(r);
        return 1;
    }
    PathPoint points[PATH_ASK];
    uint32_t  count = 0;
    MapFindPath(at, point, PATH_LIMIT, PATH_ASK, &count, points);
    count = DropNear(at, points, count);
    if (!count)
        return 0;
    r->m_moveSeq += 1;
    // The zero direction tells NextWaypoint to keep full speed, and m_movePoint of 1 lets the
    // velocity timer turn the facing along the path.
    r->m_moveDir     = {0, 0};
    r->m_speedFactor = 1.0f;
    r->m_moveType    = 1;
    r->m_movePoint   = 1;
    AgentMoveTo(r->m_agent, points[0], 1.0f, 1, r->m_moveSeq);
    KeepRest(r, points, count);
    Finish(r);
    return 1;
}

namespace {

// Whether the record takes turn input now; its input is cleared when it may not.
bool TakesTurns(CharCliAgent* r) {
    if (Dead(r) || (r->m_flags & CHAR_AGENT_LOCKED) || !Controlled(r)) {
        r->m_turnInput = 0;
        return false;
    }
    return !(r->m_flags & CHAR_AGENT_NEVER_TURNS);
}

// A standing character's turn goes to the server; a walking one's travels
// with its moves.
void SendTurnStanding(CharCliAgent* r, float angle, float factor) {
    Vec2 velocity;
    AgentGetVelocity(&velocity, r->m_agent);
    // An unchanged angle and factor are not sent again, so input held steady gives one message.
    if (velocity.x == 0 && velocity.y == 0 && (angle != r->m_turnSentAngle || factor != r->m_turnSentRate))
        SendTurn(r, angle, factor);
}

}  // namespace

// Non-zero x turns without end, its sign choosing the way and its size the speed: 0.5 turns at
// about 1.05 radians a second. Zero stops the turn and reports the angle reached.
void CharCliAgentTurn(CharCliAgent* r, float x) {
    if (!TakesTurns(r))
        return;
    r->m_turnInput = x;
    float angle, factor;
    if (x != 0) {
        // An infinite angle is never reached, so the turn lasts until another order replaces it.
        angle  = x > 0 ? HUGE_VALF : -HUGE_VALF;
        factor = std::fabs(x);
        AgentTurnTo(r->m_agent, angle, TURN_RATE * factor, 0);
    } else {
        Vec2 facing;
        AgentGetFacing(&facing, r->m_agent);
        angle  = AngleOf(facing);
        factor = 1.0f;
        AgentStopTurn(r->m_agent, 0);
    }
    SendTurnStanding(r, angle, factor);
}

// Ends a turn by input at a given angle, turning there at full rate instead of stopping where the
// character happens to face.
void CharCliAgentTurnEnd(CharCliAgent* r, float angle) {
    if (!TakesTurns(r))
        return;
    r->m_turnInput = 0;
    // The facing kept for standing agrees, or it would turn the agent again.
    r->m_facing = {std::cos(angle), std::sin(angle)};
    AgentTurnTo(r->m_agent, angle, TURN_RATE, 0);
    SendTurnStanding(r, angle, 1.0f);
}

// Lets go of the agent's movement and drops the waypoints, but counts as input, so the velocity
// timer watches on for a while.
void CharCliAgentStop(CharCliAgent* r) {
    AgentClearTrack(r->m_agent);
    ClearPath(r);
    CharCliAgentNoteInput(r);
    if (r == CharCliGetContext()->playerControlledChar)
        FrameBroadcastMsg(CHAR_UI_STOPPED, 0, 0);
}

void CharCliAgentSetFacing(CharCliAgent* r, const Vec2& facing) {
    r->m_facing = facing;
    ArmFacing(r);
}

// Switching on during a cinematic sets the flag without arming the timer; the turn then waits for
// the next request.
void CharCliSetAutoFace(CharCliAgent* r, bool on) {
    if (!on) {
        r->m_flags &= ~CHAR_AGENT_AUTO_FACE;
        return;
    }
    r->m_flags |= CHAR_AGENT_AUTO_FACE;
    if (!AvIsCinematic())
        ArmFacing(r);
}

// Turns the agent at full rate without SendTurn and without changing m_facing, so a later facing
// timer may turn it back. Two agents in the same place have no direction between them, and nothing
// happens.
void CharCliAgentFaceAgent(CharCliAgent* r, AgentId other) {
    if (!AgentIsValid(other) || (r->m_flags & CHAR_AGENT_NEVER_TURNS))
        return;
    Vec2 own, there;
    AgentGetPosition(&own, r->m_agent);
    AgentGetPosition(&there, other);
    if (own.x == there.x && own.y == there.y)
        return;
    AgentTurnTo(r->m_agent, std::atan2(there.y - own.y, there.x - own.x), TURN_RATE, 0);
}

void CharCliAgentNoteInput(CharCliAgent* r) {
    r->m_moveInputTime = Now();
    ArmVelocity(r);
}

void CharCliAgentHalt(CharCliAgent* r) {
    AgentStopMove(r->m_agent, 0);
}

void CharCliAgentSetEquip(CharCliAgent* r, uint32_t slot, ItemId item) {
    if (slot >= std::size(r->m_equip)) {
        LogMsg(LOG_ERROR, "Char: agent %u: equipment slot %u is no slot; dropped", r->m_agent, slot);
        return;
    }
    r->m_equip[slot] = item;
    // Slot 0 alone decides the held type.
    if (slot)
        return;
    // Set before the lookup, so an emptied hand or an unknown item does not leave the old type
    // behind.
    r->m_heldType = HELD_NONE;
    if (!item)
        return;
    if (const ItemClient::CItem* record = ItemCliItemFind(item))
        r->m_heldType = record->m_data.type;
    else  // the server named an item it never described: nothing known is held
        LogMsg(LOG_ERROR, "Char: agent %u holds item %u, which the client does not know", r->m_agent, item);
}

ItemId CharCliAgentGetBundle(AgentId agent) {
    const CharCliAgent* r = CharCliAgentFind(agent);
    return r && r->m_heldType == ITEM_TYPE_BUNDLE ? r->m_equip[0] : 0;
}

// Makes room for the agent's info when needed. The pointer is good until the array next grows. The
// limit is tested first, since the array is sized by the id and a wild one would ask for a huge
// block.
CharCliAgentInfo* CharCliAgentInfoGrow(AgentId agent) {
    if (agent >= AGENT_ID_LIMIT) {
        LogMsg(LOG_ERROR, "Char: agent id %u is beyond the agent ids; its info dropped", agent);
        return nullptr;
    }
    TArray<CharCliAgentInfo>& infos = CharCliGetContext()->agentInfoArray;
    if (infos.Count() <= agent)
        infos.SetCount(agent + 1);
    return &infos[agent];
}

// Empties the entry in place; removing it would shift the entries of all later agent ids.
void CharCliAgentInfoClear(AgentId agent) {
    TArray<CharCliAgentInfo>& infos = CharCliGetContext()->agentInfoArray;
    if (agent >= infos.Count())
        return;
    CharCliAgentInfo& info = infos[agent];
    info.name.Clear();
    for (uint32_t& word : info.words)
        word = 0;
}

// Acts on the bits that differ from the old status, so a status sent twice does nothing the second
// time. The new value is stored at the end, or early where ArmFacing needs it.
void CharCliAgentSetStatus(CharCliAgent* r, uint32_t status) {
    uint32_t changed = status ^ r->m_status;
    if (changed & CHAR_STATUS_DEAD) {
        if (status & CHAR_STATUS_DEAD) {
            AgentStopMove(r->m_agent, 0);
            r->m_turnInput = 0;
        } else {
            r->m_status = status;  // ArmFacing reads it
            ArmFacing(r);
        }
    }
    // The two masks together leave a lock that was just set; lifting it or repeating it does not
    // stop the agent.
    if ((changed & status & CHAR_STATUS_LOCKED))
        AgentStopMove(r->m_agent, 0);
    r->m_status = status;
}

void CharCliAgentOnEvent(CharCliAgent* r, uint32_t event, AgentId source, uint32_t value) {
    switch (event) {
    case 4:
    case 50:
        if (AgentIsValid(source)) {
            AgentGetPoint(&r->m_trackPoint, source);
            r->m_trackPoint.hint = nullptr;
            uint32_t now         = Now();
            // A track time of 0 means none was taken, so a clock that reads exactly 0 is stored as
            // 1.
            r->m_trackTime       = now ? now : 1;
        }
        break;
    case 8:
        if (value) {
            r->m_flags |= CHAR_AGENT_LOCKED;
            r->m_turnInput = 0;
        } else {
            r->m_flags &= ~CHAR_AGENT_LOCKED;
            // Requests made during the lock were refused by ArmFacing, so the kept facing is asked
            // for again here.
            ArmFacing(r);
        }
        break;
    // The mask is read by CharCliCharacterEnumCompositeData, which leaves out the parts whose bit
    // is set.
    case 13: r->m_compositeHide = value; break;
    default: break;
    }
    // These events clear the value that events 5, 51 and 61 set through CharCliAgentOnEventValue.
    if (event == 4 || event == 50 || event == 60)
        r->m_eventValue = 0;
}

void CharCliAgentOnEventValue(CharCliAgent* r, uint32_t event, float value) {
    if (event == 5 || event == 51 || event == 61)
        r->m_eventValue = value;
}

Vec2 CharCliGetControlledFacing() {
    const CharCliAgent* r = CharCliGetControlledChar();
    return r ? r->m_facing : Vec2{0, 0};
}

bool CharCliControlledTrackRecent() {
    const CharCliAgent* r = CharCliGetControlledChar();
    // The unsigned difference stays right when the clock wraps between the two times.
    return r && r->m_trackTime && Now() - r->m_trackTime < TRACK_RECENT_MS;
}

bool CharCliControlledIsLocked() {
    const CharCliAgent* r = CharCliGetControlledChar();
    return r && (r->m_flags & CHAR_AGENT_LOCKED);
}

// Frees the records without the destroy notification, so the views and agent infos are not touched
// here. Each timer leaves the queue before its record is deleted.
void CharCliAgentsFree(CharCliContext* context) {
    while (context->agentList.Count()) {
        CharCliAgent* r = context->agentList.Pop();
        AgentTimerRemove(r);
        delete r;
    }
    context->playerControlledChar = nullptr;
}
