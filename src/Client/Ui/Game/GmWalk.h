// Movement input: turns the player's movement keys, mouse buttons and stick
// into movement orders for the controlled character (through the character
// client) and into camera mode requests (3 pad, 4 keys, 6 hold-to-move).
// Module statics with plain functions; interactive thread only.
//
// Other pieces' names for the character client's orders used here:
// CharCliPlayerMoveDir = CharCliMoveDirection, CharCliPlayerMoveToPoint =
// CharCliMoveToPoint, CharCliPlayerGoStraight = CharCliWalkToPoint,
// CharCliPlayerStop = CharCliReportPosition, CharCliPlayerSetTurnRate =
// CharCliTurn, CharCliPlayerGetFacing = CharCliGetControlledFacing,
// CharCliPlayerMovedRecently = CharCliControlledTrackRecent,
// CharCliPlayerIsTurnLocked = CharCliControlledIsLocked; MapRayHit =
// MapPickRay (whose reach is the map's 25,000 units).
#pragma once
#include <cstdint>

#include "Base/Rtl/MathVec.h"
#include "Engine/Map/Path/PathPoint.h"

using AgentId  = uint32_t;
using PlayerId = uint32_t;

// Movement key actions.
enum GmWalkAction : uint32_t {
    GMWALK_KEY_STRAFE_LEFT  = 145,
    GMWALK_KEY_STRAFE_RIGHT = 146,
    GMWALK_KEY_TURN_LEFT    = 162,
    GMWALK_KEY_TURN_RIGHT   = 163,
    GMWALK_KEY_BACKWARD     = 172,
    GMWALK_KEY_FORWARD      = 173,
    GMWALK_KEY_REVERSE      = 177,
    GMWALK_KEY_AUTORUN      = 183,
};

constexpr uint32_t KEYSTATES = 7;

// A ground point ordered: x, y, the path plane and an extra word.
struct GmWalkPoint {
    float    x, y;
    uint32_t plane;
    uint32_t extra;
};

// What the module reads and orders, as one table so that tests can record
// the orders and drive the clock. The default reaches the character client,
// the agent view, the map, the frame system's key map and the event timers.
struct GmWalkWorldOps {
    uint32_t (*now)();
    AgentId  (*playerAgent)(PlayerId player);
    bool     (*validate)(AgentId agent);
    void     (*agentPoint)(PathPoint* point, AgentId agent);
    Vec2     (*facing)();
    bool     (*standing)(AgentId agent);  // velocity zero
    bool     (*turnLocked)();
    void     (*moveDir)(const Vec2& direction, float distance, int32_t forward, int32_t strafe, bool send);
    void     (*moveToPoint)(const GmWalkPoint& point);
    void     (*goStraight)(const Vec2& point);
    void     (*stop)();
    void     (*setTurn)(float rate);
    void     (*setFacing)(const Vec2& facing);
    void     (*setMoveDirection)(const Vec2& direction);
    void     (*showGroundMarker)(const Vec3& point);
    // The ground under a screen point: the cursor's eye ray against the map.
    bool     (*groundUnder)(const Vec2& screen, Vec3* point, uint32_t* plane);
    bool     (*startPoint)(uint32_t index, Vec2* point);
    bool     (*isActionHeld)(uint32_t action);
    void     (*timerAdd)(uint32_t key);     // 0.2 s double-tap timer
    void     (*timerCancel)(uint32_t key);
    float    (*padCancelCosine)();
    // Optional (null: the frame's own view of the input). The display
    // server's time of the action's key press (down) or release as the
    // window took it, ms on that clock; a hold's real length, where a frame
    // reads both ends a frame late.
    bool     (*inputTime)(uint32_t action, bool down, uint32_t* ms);
    // Units a second the agent moves, 0 standing.
    float    (*speed)(AgentId agent);
    // A key walk's stop at the point of its way the key's release gives: the
    // character taken there and the server told.
    void     (*stopAt)(const Vec2& point);
    // A turn in place ended at the facing the key's release gives.
    void     (*turnEndAt)(const Vec2& facing);
};
const GmWalkWorldOps* GmWalkWorld();
// Null restores the default.
void                  GmWalkSetWorld(const GmWalkWorldOps* world);

// Registers the eight actions with the frame (flags 4).
void GmWalkRegisterKeys(uint32_t frame);
void GmWalkKeyDown(uint32_t action, bool* handled);
void GmWalkKeyUp(uint32_t action, bool* handled);
void GmWalkUpdate(float dt);
void GmWalkSetStick(const Vec2& stick);
void GmWalkMousePress(const Vec2& screen);
void GmWalkMouseHoldBegin();
void GmWalkMouseMove(const Vec2& screen);
void GmWalkSetMouseButtons(uint32_t buttons, bool force);
void GmWalkMouseRelease();
void GmWalkSuspend();
void GmWalkCancelAutoRun();
void GmWalkSetDoubleTap(bool on);
void GmWalkSetPlayer(PlayerId player);
void GmWalkShutdown();
void GmWalkMoveTo(const GmWalkPoint& point);
void GmWalkMoveToScreenPoint(const Vec2& screen);
void GmWalkMoveToStartPoint(uint32_t index);
// The double-tap timer's expiry (the event timer's callback calls it).
void GmWalkTapTimer(uint32_t key);

// The stick's world direction: straight up moves along the camera's view.
Vec2 GmWalkStickToWorld(const Vec2& stick);
// For tests: the auto-run key state.
bool GmWalkIsAutoRun();
