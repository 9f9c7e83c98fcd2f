// The game camera: once per rendered frame, where the eye of the world view
// is, what it looks at and with which field of view. One static camera owned
// by the in-game view: it holds the rig and at most one controller, chosen by
// eleven on/off mode requests that other modules raise and lower; it also
// shakes the view, fades the controlled character out when the eye comes
// very close, and answers queries for the current view. Interactive thread
// only.
#pragma once
#include <cstdint>

#include "Base/Rtl/MathVec.h"
#include "Client/Ui/Game/GmCamCtl.h"
#include "Client/Ui/Game/GmCamRig.h"

// Mode requests (index of GmCamSetMode) and the kinds they select.
enum GmCamMode : uint32_t {
    GMCAM_MODE_CINEMATIC = 0,   // kind 1
    GMCAM_MODE_ORBIT     = 1,   // kind 2
    GMCAM_MODE_FLY       = 2,   // kind 3
    GMCAM_MODE_PAD       = 3,   // kind 4
    GMCAM_MODE_KEYWALK   = 4,   // kind 5
    GMCAM_MODE_INPUT     = 5,   // stored only
    GMCAM_MODE_MOUSEWALK = 6,   // kind 6
    GMCAM_MODE_OVERVIEW  = 7,   // kind 7
    GMCAM_MODE_ACTION    = 8,   // kind 8
    GMCAM_MODE_OUTPOST   = 9,   // stored only
    GMCAM_MODE_DUEL      = 10,  // kind 9
    GMCAM_MODES          = 11,
};

// An effect on the controlled character that the camera takes into account.
struct GmCamEffect {
    SkillId  skill;
    uint32_t value;
    uint32_t effectId;
};

void     GmCamInit();
void     GmCamReset();
void     GmCamSetMode(uint32_t mode, uint32_t on);
uint32_t GmCamGetMode(uint32_t mode);
void     GmCamSetAgent(AgentId agent);
void     GmCamSetMarker(uint32_t marker);
void     GmCamSetLookAtAgent(AgentId agent);
void     GmCamOnAgentRemoved(AgentId agent);
void     GmCamSetReverseView(bool on);
void     GmCamUpdate(float dt, Vec3* eye, Vec3* target, float* fov);
void     GmCamGetView(bool useReverse, Vec3* eye, Vec3* target, float* fov);
void     GmCamQueryView(Vec3* eye, Vec3* target, float* fov);
// Target minus eye of GmCamGetView, not normalised.
void     GmCamGetViewDir(Vec3* out, bool useReverse);
void     GmCamPlaceStaticView(const Vec2& point, float yaw, Vec3* eye, Vec3* target);
void     GmCamSetRotateRate(const Vec2& rate);
void     GmCamSetPan(const Vec2& stick);
void     GmCamInput(uint32_t flags, const Vec2& delta);
void     GmCamZoom(float steps);
void     GmCamMarkTurnStart();
void     GmCamMarkMoveAction();
void     GmCamMarkTargetAction();
void     GmCamSetFreeLook(bool on);
bool     GmCamIsFreeLook();
void     GmCamSetInvertY(bool on);
// A value that is not finite or not within [0.1, 180) keeps the field of view
// (a few ulps would glide the rig's to exactly 0).
void     GmCamSetFovDegrees(float degrees);
// At least 0.001 (NaN too gives 0.001).
void     GmCamSetRotateSensitivity(float factor);
// Values from the server or a cinematic: a non-finite or negative amplitude
// or time, or a period that is not finite and above 0, is ignored.
void     GmCamShake(float amplitude, float seconds);
void     GmCamShakeSmooth(float amplitude, float period, float seconds);
void     GmCamAddEffect(const GmCamEffect& effect);
void     GmCamRemoveEffect(uint32_t effectId);
bool     GmCamIsLockEffect(SkillId skill);
// The fly camera's keys (frame system key codes), kept whatever the kind; the
// view root registers them on its frame and routes them here while mode 2 is
// requested. A key down reports whether it was handled (key 0, the view
// line, is not; handled may be null).
void     GmCamFlyKeyDown(uint32_t key, bool* handled);
void     GmCamFlyKeyUp(uint32_t key);
void     GmCamRegisterFlyKeys(uint32_t frame);

// For the view root's tests and the debug display.
uint32_t               GmCamGetKind();
const GmCamController* GmCamGetController();
GmCamRig*              GmCamGetRig();
