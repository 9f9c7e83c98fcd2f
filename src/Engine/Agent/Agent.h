// The agent module: every agent of the game world moves twice, once in the
// world that follows the game server (WORLD_SYNC) and once in the world that
// the player sees (WORLD_CLIENT), each on its own clock. Everything runs on
// the thread of the current context.
#pragma once
#include <cstdint>

#include "Base/Rtl/Math.h"
#include "Engine/Map/Path/PathPoint.h"

struct MsgConn;
class CAgentTimer;

using AgentId = uint32_t;

// Ids above this are refused where they enter: arrays indexed by id stay small.
constexpr AgentId AGENT_ID_LIMIT = 65536;

constexpr uint32_t WORLD_SYNC   = 0;
constexpr uint32_t WORLD_CLIENT = 1;
constexpr uint32_t AGENT_WORLDS = 2;

constexpr uint32_t AGENT_MAX_DEF_COUNT = 9;
constexpr float    AGENT_MIN_MOVE_SPEED = 0.01f;
constexpr float    AGENT_MAX_MOVE_SPEED = 1.0f;
constexpr uint32_t AGENT_FACING_MASK    = 15;

// Flags: the low 16 bits come from the server.
constexpr uint32_t AGENT_FLAG_BLOCKING      = 0x1;
constexpr uint32_t AGENT_FLAG_INVISIBLE     = 0x2;
constexpr uint32_t AGENT_FLAG_FREE_FACING   = 0x4;
constexpr uint32_t AGENT_FLAG_ALWAYS_DETOUR = 0x8;

// Notification codes.
enum AgentNotifyCode : uint32_t {
    AGENT_NOTIFY_CREATE      = 0,
    AGENT_NOTIFY_DESTROY     = 1,
    AGENT_NOTIFY_VALUE       = 2,
    AGENT_NOTIFY_TEAM        = 3,
    AGENT_NOTIFY_STOP        = 4,
    AGENT_NOTIFY_ARRIVE      = 5,
    AGENT_NOTIFY_STOP_TURN   = 6,
    AGENT_NOTIFY_TURN_DONE   = 7,
};

struct AgentNotification {
    uint32_t code;
    AgentId  agent;
    uint32_t agentDef;
    void*    object;
    AgentId  other;  // 0 = none
    uint32_t otherDef;
    void*    otherObject;
    uint32_t value;
};

using AgentNotifyFunc = void (*)(const AgentNotification* notification);

// Called once per agent, when its sync copy is created. On the client the
// three visibility radii must stay 0.
using AgentClassFactory = void (*)(AgentId id, uint32_t classData, uint32_t serverData,
                                   AgentNotifyFunc* func, void** object,
                                   float visibilityRadius[3], uint32_t defMask[2]);

struct AgentWorldRect {
    float x0, y0, x1, y1;
};

int32_t  AgentTick(uint32_t elapsedMs);
void     AgentClearAll(uint32_t flush);
void     AgentDefRegister(uint32_t agentDef, AgentClassFactory factory);
void     AgentDisableSyncWarning();
void     AgentGetFacing(Vec2* facing, AgentId id);
uint32_t AgentGetObject(AgentId id, uint32_t* agentDef, void** object);
void     AgentGetPoint(PathPoint* point, AgentId id);
// Where the server has the agent: its sync copy's point on the sync clock;
// false without a sync copy.
bool     AgentGetSyncPoint(PathPoint* point, AgentId id);
void     AgentGetPosition(Vec2* position, AgentId id);
uint32_t AgentGetTeamToken(AgentId id);
void     AgentGetVelocity(Vec2* velocity, AgentId id);
uint32_t AgentGetSyncTime();
uint32_t AgentGetClientTime();
uint32_t AgentIsValid(AgentId id);
void     AgentStop(AgentId id, uint32_t cookie);
void     AgentStopTurning(AgentId id, uint32_t cookie);
void     AgentSetFacing(AgentId id, const Vec2& direction, uint32_t facing);
void     AgentMoveTo(AgentId id, const PathPoint& target, float moveSpeed, uint32_t facing, uint32_t cookie);
void     AgentTurn(AgentId id, float targetAngle, float rotationRate, uint32_t cookie);
void     AgentReleaseControl(AgentId id);
void     AgentResyncAll();
void     AgentSetConnection(MsgConn* connection);
// Adds what the agent module sends to a protocol's channel, before any
// connection of that protocol is made.
void     AgentRegisterMessages(uint32_t protocol);
void     AgentSetWorldRect(const AgentWorldRect& rect);
// Client objects timed on the sync world's clock (AgentGetSyncTime): the
// timer's callback runs when the clock reaches the due time, among the
// agents' own events in the order of (due time, key). A due time the clock
// has passed runs at the current instant. Setting a queued timer moves it.
void     AgentTimerSet(CAgentTimer* timer, uint32_t dueMs);
void     AgentTimerRemove(CAgentTimer* timer);

// What the game server's agent messages do, once decoded. Each checks what
// came from outside, logs one line and ignores a message it cannot apply.
struct AgentCreateParams {
    AgentId   id;
    uint32_t  classData;
    uint32_t  agentDef;
    uint32_t  flags;
    PathPoint point;
    Vec2      facing;
    uint32_t  facingMode;
    float     maxSpeed;
    float     moveSpeed;
    float     boundingRadius;
    uint32_t  teamToken;
    float     teamRadius;
    uint32_t  stopTime;   // sync-clock ms, 0 = standing
    uint32_t  turnEnd;    // sync-clock ms, 0 = not turning
    uint32_t  pointTime;
    uint32_t  detourCount;
    Vec2      velocity;
    PathPoint targetPoint;
    AgentId   targetAgent;
    PathPoint segmentPoint;
};

// Every received agent message, as the message layer decodes it: slot 0 the
// id, then one 4-byte slot per 32-bit value. Always 1: a message that cannot
// be applied is dropped with a log line, not the connection.
uint32_t AgentMsgDispatch(const void* msg, void* param);

bool AgentMsgTime(uint32_t elapsedMs);
bool AgentMsgClockSet(uint32_t time);
bool AgentMsgCreate(const AgentCreateParams& params);
bool AgentMsgDestroy(AgentId id);
