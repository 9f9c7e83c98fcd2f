// The two targets: the manual one the player (or the server) picked and the
// automatic one the client proposes from the agents around the player. Both
// are marked on their views, the character client hears of the shown one and
// the secondary, and the interface of every change. Cycling walks the manual
// target through the views around the controlled agent. Interactive thread
// only.
//
// Names the game view uses for these operations:
//   AvSelectSearch1..5 = AvCycleNearest, AvCycleNext, AvCyclePrevious,
//                        AvCycleScreenRight, AvCycleScreenLeft
//   AvSetAutoTargetMode = AvSelectSetAutoTargetMode
//   AvSetSelectOptionA = AvSelectSetFacingOption, AvSetSelectOptionB = AvSelectSetNearestOption
//   AvShowGroundMarker = AvSelectShowTargetCursor (AvFlag.h), AvClearTarget = AvCycleReset
//   CharCliSetTargets = CharCliSendSelection
#pragma once
#include <cstdint>

#include "Base/Rtl/Math.h"
#include "Engine/Agent/Agent.h"
#include "Engine/Map/Overlay/MapOverlay.h"

class CAvAgent;

// UI message {shown target, shown changed, automatic, automatic changed,
// manual, manual changed}.
constexpr uint32_t AV_UI_SELECTION = 0x10000020;

enum EAvAutoTargetMode : uint32_t {
    AV_AUTO_TARGET_FACING = 0,
    AV_AUTO_TARGET_MOVING = 1,
};
constexpr uint32_t AV_AUTO_TARGET_MODES = 2;

// Marker arts, each a ground overlay round the view's body: the dashed
// texture, the plain texture laid twice, the plain texture once.
enum : uint32_t {
    AV_SELECT_ART_DASHED = 0,
    AV_SELECT_ART_DOUBLE = 1,
    AV_SELECT_ART_PLAIN  = 2,
};
constexpr uint32_t SELECT_ART = 3;
// The files of the two marker textures.
constexpr uint32_t AV_SELECT_TEXTURE_DASHED = 9088;
constexpr uint32_t AV_SELECT_TEXTURE_PLAIN  = 9089;

// The seconds the automatic target is favoured after each change.
constexpr float AV_SELECT_BIAS_TIME = 0.2f;

AgentId AvSelectGetTarget();
AgentId AvSelectGetAutoTarget();
AgentId AvSelectGetManualTarget();
AgentId AvSelectGetMarked();
// The view drawn with the secondary highlight; 0 none.
AgentId AvSelectGetSecondary();
AgentId AvSelectGetPendingManual();
void    AvSelectSetTarget(uint32_t agent);
// Ids without a view (a server's order for an agent not shown) are logged
// and change nothing.
void    AvSelectSetState(AgentId manual, AgentId automatic);
void    AvSelectSetMarked(AgentId agent);
// Modes past the table are logged and ignored.
void    AvSelectSetAutoTargetMode(uint32_t mode);
uint32_t AvSelectGetAutoTargetMode();
void    AvSelectSetFacingOption(bool on);
void    AvSelectSetNearestOption(bool on);
void    AvSelectSetHold(bool on);
void    AvSetMoveDirection(const Vec2& direction);
bool    AvSelectAutoTargetHeld();
void    AvSelectRefresh(AgentId agent);

// The two scores of a candidate at `position` seen from `focus` along the
// unit direction u; both false when out of reach. *weight is the winner's
// weight term (aim or cone).
bool AvSelectFacingScore(const Vec2& u, const Vec3& focus, const Vec3& position, float* score, float* weight);
bool AvSelectConeScore(const Vec2& u, const Vec3& focus, const Vec3& position, float* score, float* weight);

// A marker of the art (below SELECT_ART) with the given radius on the
// current map; null while the art is not loaded.
HMapOverlay AvSelectMakeMarker(uint32_t art, float radius);

// Target cycling: each sets the manual target to the view chosen (or 0) and
// returns it.
AgentId AvCycleNearest(uint32_t mask);
AgentId AvCycleNext(uint32_t mask);
AgentId AvCyclePrevious(uint32_t mask);
AgentId AvCycleScreenRight(uint32_t mask);
AgentId AvCycleScreenLeft(uint32_t mask);
void    AvCycleReset();
// The view the cycle stands on; 0 none.
AgentId AvCycleGetCurrent();
// The manager's: a view leaving takes itself out of the cycle.
void    AvCycleViewRemoved(CAvAgent* view);

// Test seams: the evaluation's bias and hold timers.
float AvSelectGetBiasTimerForTest();
float AvSelectGetHoldTimerForTest();
