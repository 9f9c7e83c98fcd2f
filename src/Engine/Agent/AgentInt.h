// Inside the agent module: the movement copies, the per-context state, the
// notification queue, and the contact and history steps the copies call.
#pragma once
#include <cmath>
#include <cstdint>

#include "Base/Rtl/Array.h"
#include "Base/Rtl/Assert.h"
#include "Engine/Agent/Agent.h"
#include "Engine/Agent/AgentCells.h"
#include "Engine/Agent/AgentTimer.h"

struct AgentContext;

constexpr uint32_t INTERNAL_FLAG_DESTROYING     = 0x10000;
constexpr uint32_t INTERNAL_FLAG_IN_WORLD       = 0x20000;
constexpr uint32_t INTERNAL_FLAG_DETOUR         = 0x40000;
constexpr uint32_t INTERNAL_FLAG_MOVEMENT_STALE = 0x80000;
constexpr uint32_t AGENT_OWN_FLAGS              = 0x3F0000;  // bits 16..21 survive server flags

// Every stop and turn delay is capped here, which is also an endless turn.
constexpr uint32_t AGENT_MAX_DELAY_MS = 0x1FFFFFFF;
// Grid events run at the last millisecond of their 64-ms slot.
constexpr uint32_t AGENT_SLOT_MASK = 63;
constexpr float    AGENT_DEF_SPACING = 56.0f;
constexpr float    AGENT_PI = 3.14159265358979f;
constexpr float    AGENT_MIN_ROTATION = 0.03141593f;
constexpr float    AGENT_MAX_ROTATION = 62.831856f;

// 0 means "no event" in every event field, so a computed time of 0 becomes 1.
inline uint32_t AgentEventTime(uint32_t t) {
    return t ? t : 1;
}

inline bool AgentTimeReached(uint32_t now, uint32_t t) {
    return int32_t(now - t) >= 0;
}

inline bool AgentFinite(const Vec2& v) {
    return std::isfinite(v.x) && std::isfinite(v.y);
}

class CAgent : public CAgentTimer {
public:
    CAgent(AgentContext* context, uint32_t world, const AgentCreateParams& params);
    ~CAgent();

    void OnTimer();

    bool     IsMoving() const { return m_timeStopMovement != 0; }
    bool     IsTurning() const { return m_timeTurnEnd != 0; }
    bool     IsInWorld() const { return (m_flags & INTERNAL_FLAG_IN_WORLD) != 0; }
    bool     IsDestroying() const { return (m_flags & INTERNAL_FLAG_DESTROYING) != 0; }
    uint32_t GetWorld() const { return m_world; }
    AgentId  GetId() const { return m_id; }

    PathPoint GetPointAt(uint32_t t) const;
    float     GetAngleAt(uint32_t t);
    Vec2      GetFacingAt(uint32_t t);

    void MoveTo(const PathPoint& target, AgentId targetAgent, int32_t plane);
    void Stop();
    void StopTurning();
    void Turn(float targetAngle, float rate);
    void Teleport(const PathPoint& point);
    void SetFacing(const Vec2& direction, uint32_t mode);
    void SetMoveSpeed(float moveSpeed, uint32_t facingMode);
    void SetMaxSpeed(float maxSpeed);
    void SetFlags(uint32_t flags);
    void SetTeamToken(uint32_t token);
    void SetClassData(uint32_t classData) { m_classData = classData; }
    void ResyncFrom(CAgent* sync, bool withTurn);
    void Destroy();
    // A clock set moves every stored time of the copy with its world's clock.
    void ShiftTimes(uint32_t shift);
    // Queues the copy for its earliest event, or takes it out when it has none.
    void Schedule() { Reschedule(Now()); }

    // The five event times; 0 = none.
    uint32_t m_timeCellEvent = 0;
    uint32_t m_timeObstacleEvent = 0;
    uint32_t m_timeRadiusEvent = 0;
    uint32_t m_timeStopMovement = 0;
    uint32_t m_timeTurnEnd = 0;

    AgentContext* m_context;
    AgentId   m_id;
    uint32_t  m_createValue = 0;
    uint32_t  m_classData;
    uint32_t  m_agentDef;
    uint32_t  m_flags;
    uint32_t  m_world;
    uint32_t  m_stopCookie = 0;
    uint32_t  m_turnCookie = 0;
    uint32_t  m_timePoint = 0;
    float     m_maxSpeed;
    float     m_moveSpeed;
    uint32_t  m_detourCount = 0;
    PathPoint m_point;
    PathPoint m_segmentPoint;
    AgentId   m_targetAgent = 0;
    PathPoint m_targetPoint;
    Vec2      m_velocity = {0, 0};
    float     m_angle;
    Vec2      m_facing;
    uint32_t  m_facingMode;
    float     m_rotationRate = 0;
    float     m_targetAngle = 0;
    float     m_boundingRadius;
    uint32_t  m_visibilityDefMask[2] = {};
    float     m_visibilityRadius[2] = {};
    uint32_t  m_visibilityRadiusCount = 0;
    uint32_t  m_teamToken;
    float     m_teamRadius;
    AgentCellRect m_blockingCells = {0, 0, 0, 0};
    AgentCellRect m_radiusCells = {0, 0, 0, 0};
    BitArray  m_nearSets[3] = {BitArray(64), BitArray(64), BitArray(64)};

    // The contact steps move and stop the copy through these.
    uint32_t Now() const;
    void StartSegment(const PathPoint& point, bool detour, bool setFacing);
    void StopAt(const PathPoint& point);
    void Post(uint32_t code, AgentId other, uint32_t value);
    CAgentCells&      Cells() const;
    CAgentTimerQueue& Queue() const;
    void Reschedule(uint32_t t);
    PathPoint ClampToWorld(PathPoint point) const;

private:
    void UpdateToNow();
    void EndTurn();
};

// ---- Notifications ----

struct AgentNotifyEntry {
    AgentNotifyFunc func;
    void*           object;
};

struct AgentNotifyRecord {
    AgentNotifyFunc   func;
    AgentNotification values;
};

struct AgentNotifyQueue {
    uint32_t                  current = 0;
    TArray<AgentNotifyEntry>  entries{21};
    TArray<AgentNotifyRecord> buffers[2] = {TArray<AgentNotifyRecord>(7), TArray<AgentNotifyRecord>(7)};

    bool IsEmpty() const { return !buffers[0].Count() && !buffers[1].Count(); }
};

void AgentNotifyRegister(AgentContext* context, AgentId id, AgentNotifyFunc func, void* object);
void AgentNotifyUnregister(AgentContext* context, AgentId id);
void AgentNotifyPost(AgentContext* context, uint32_t code, AgentId agent, AgentId other, uint32_t value);
void AgentNotifyDeliver(AgentContext* context);

// ---- Movement history records ----

constexpr uint32_t HISTORY_BLOCK_NODES = 256;

struct HistoryNode {
    uint32_t     time;  // ms of the recorded copy's world clock
    HistoryNode* next;  // the next older node, null at the end
    PathPoint    point;
    Vec2         velocity;
    float        maxSpeed;
    float        moveSpeed;
    uint32_t     facingMode;
};

struct HistoryBlock {
    uint32_t    count;
    HistoryNode nodes[HISTORY_BLOCK_NODES];
};

struct HistoryState {
    uint32_t     clientControlled;
    HistoryNode* history;    // the newest node
    PathPoint    lastPoint;  // where the newest record ends
    uint32_t     lastTime;
};

// ---- The context ----

struct AgentWorld {
    TArray<CAgent*>  agentArray{64};
    CAgentCells      cells;
    CAgentTimerQueue timerQueue;
};

struct AgentDef {
    AgentClassFactory classFactoryFunc = nullptr;
    float             spacing = 0;
};

struct AgentRefusal {
    uint32_t    msgId;
    const char* reason;  // a literal: compared by address
    uint32_t    loggedMs;
    uint32_t    unlogged;  // refusals since the last line
};
constexpr uint32_t AGENT_REFUSALS      = 32;
constexpr uint32_t AGENT_REFUSE_LOG_MS = 10000;

struct AgentContext {
    AgentContext();
    ~AgentContext();

    BitArray         blockingScratch{64};
    uint32_t         apiClearing = 0;
    AgentDef         def[AGENT_MAX_DEF_COUNT];
    BitArray         radiusScratch{64};
    AgentNotifyQueue notifyQueue;
    AgentWorld       world[AGENT_WORLDS];
    AgentWorldRect   worldDims = {0, 0, 0, 0};
    int32_t          syncOffsetMs = 0;
    uint32_t         syncAgeMs = 0;
    uint32_t         syncWarningDisabled = 0;
    // Clock rate and history state.
    uint32_t         historyAgentCount = 0;
    uint32_t         rateRemainder = 0;
    TArray<HistoryBlock*> historyBlocks;  // the newest last
    AgentId          lastControlled = 0;
    uint32_t         prevSyncAgeMs = 0;
    // The last tick found the time messages late (the client clock slowed or
    // stood): orders given since then wait out a catch-up jump.
    bool             clockLagging = false;
    MsgConn*         connection = nullptr;
    // The message layer's send; tests put a recorder here.
    void (*send)(MsgConn* connection, const void* msg, uint32_t bytes);
    uint32_t         delivering = 0;
    TArray<HistoryState> historyStates{9};
    // Lines of refused server messages by message and reason; a server can
    // send any number of agent ids, but the reasons are the code's own few.
    AgentRefusal     refusals[AGENT_REFUSALS] = {};
    uint32_t         refusalCount = 0;
    // The clock of the refusal lines' rate limit; tests put their own here.
    uint32_t (*refuseClock)() = nullptr;
};

// Logs a refused server message: the first of its message and reason at once,
// then at most one line per AGENT_REFUSE_LOG_MS with the count dropped since.
void AgentMsgRefuse(AgentContext* context, AgentId id, uint32_t msgId, const char* reason);
// The rate limit of those lines for any line the server's data can repeat:
// true when a line for (key, reason) is due, with the repeats not logged.
bool AgentLogDue(AgentContext* context, uint32_t key, const char* reason, uint32_t* unlogged);

AgentContext* AgentContextGet();
CAgent*       AgentFind(AgentContext* context, uint32_t world, AgentId id);
// Asserts that the copy exists.
CAgent*       AgentGet(AgentContext* context, uint32_t world, AgentId id);
// Null when the world's queue and copies are consistent, else what is wrong.
const char*   AgentCheckWorld(AgentContext* context, uint32_t world);
// The point moved into the world's rectangle, without a trapezoid hint.
inline PathPoint AgentClampToWorld(const AgentContext* context, PathPoint point);

// ---- Contacts and detours: filing in the cell grid, obstacle and agent
// contacts. Each clears its event time until the path maps can answer. ----

uint32_t AgentUpdateCells(CAgent* agent, uint32_t t, const PathPoint& p);
uint32_t AgentCheckObstacles(CAgent* agent, uint32_t t, const PathPoint& p);
uint32_t AgentScanRadius(CAgent* agent, uint32_t t, const PathPoint& p, bool recalculate);
bool     AgentIsWayClear(CAgent* agent, const PathPoint& from, const PathPoint& to);
void     AgentUpdateOthersRadius(CAgent* agent, uint32_t t, const PathPoint& p, bool forced, bool all);

// ---- Movement history: records each copy's movement, steers the client copies
// of server-moved agents and checks the player's own moves. ----

void HistoryRegisterAgent(AgentContext* context, AgentId id);
void HistoryReleaseAgent(AgentContext* context, AgentId id);
void HistoryMarkControlled(AgentContext* context, AgentId id);
void HistoryReleaseControl(AgentContext* context, AgentId id);
// Drops the id's records and its client control.
void HistoryClearState(AgentContext* context, AgentId id);
// The agent the player last moved, 0 for none.
AgentId HistoryLastControlled(AgentContext* context);
// A clock set moves the recorded times of one world with its clock.
void HistoryShiftTimes(AgentContext* context, uint32_t world, uint32_t shift);
// The controlled agent's records made at `now` move `shift` later, with the
// agent whose orders they record.
void HistoryDeferNewest(AgentContext* context, AgentId id, uint32_t now, uint32_t shift);
void HistoryOnMovementChange(CAgent* agent);
void HistoryCorrectAll(AgentContext* context, uint32_t clientTime);
// The client moves this agent itself: its client copy keeps its own facing.
bool HistoryIsPredicted(AgentContext* context, AgentId id);
void HistoryFreeAll(AgentContext* context);

// The contact scans clamp every other copy's position they read: a point
// strictly inside (nearly all of them) is what fmax and fmin give back, so
// only the rest pays for the library calls (NaN and signed-zero rules).
inline float AgentClampCoord(float v, float lo, float hi) {
    if (v > lo && v < hi)
        return v;
    return std::fmin(std::fmax(v, lo), hi);
}

inline PathPoint AgentClampToWorld(const AgentContext* context, PathPoint p) {
    const AgentWorldRect& w = context->worldDims;
    p.position.x = AgentClampCoord(p.position.x, w.x0, w.x1);
    p.position.y = AgentClampCoord(p.position.y, w.y0, w.y1);
    p.hint       = nullptr;
    return p;
}

// Inline: the contact scans ask it of every copy they list.
inline PathPoint CAgent::GetPointAt(uint32_t t) const {
    if (IsMoving() && AgentTimeReached(t, m_timeStopMovement))
        return m_segmentPoint;
    ASSERTMSG(PathPointIsValid(m_point), "m_point.position != AGENT_INVALID_POSITION");
    ASSERTMSG(!m_timeStopMovement || int32_t(m_timeStopMovement - t) >= 0,
              "!m_timeStopMovement || ((int)(m_timeStopMovement - time) >= 0)");
    if (m_velocity.x == 0 && m_velocity.y == 0)
        return {m_point.position, m_point.plane, nullptr};
    float     dt = float(int32_t(t - m_timePoint));
    PathPoint p  = {{m_point.position.x + m_velocity.x * dt / 1000.0f, m_point.position.y + m_velocity.y * dt / 1000.0f},
                    m_point.plane, nullptr};
    return AgentClampToWorld(m_context, p);
}
