// The game camera's rig: turns "look at this point, from behind this facing,
// with this tension" into an eye, a mirror point and a target that move
// smoothly from frame to frame, keeps the eye out of the terrain, and keeps
// the input clocks the controllers use to decide when to take the view over.
// Angles in radians, distances in world units (z grows downward), times in
// seconds. Interactive thread only.
#pragma once
#include <cmath>
#include <cstdint>

#include "Base/Rtl/Array.h"
#include "Base/Rtl/MathVec.h"

enum GmCamRigFlag : uint32_t {
    GMCAM_RIG_FREE_LOOK    = 0x1,
    GMCAM_RIG_INVERT_Y     = 0x2,
    GMCAM_RIG_NO_SIGHT     = 0x4,   // no line-of-sight collision
    GMCAM_RIG_GROUND_CLAMP = 0x8,
    GMCAM_RIG_NO_PROFILE   = 0x10,  // no terrain profile
    GMCAM_RIG_PERSISTENT   = 0x20,  // desired values also written to the persistent copies
};

enum GmCamRigTimer : uint32_t {
    GMCAM_TIMER_TURN   = 0,  // keyboard turning began
    GMCAM_TIMER_ROTATE = 1,  // camera rotate or zoom input
    GMCAM_TIMER_MOVE   = 2,  // click-move or agent action
    GMCAM_TIMER_TARGET = 3,  // target interaction
    GMCAM_TIMER_RESET  = 4,  // rig reset
    GMCAM_TIMER_ZOOM   = 5,  // zoom operations
    GMCAM_TIMERS       = 6,
};

// A smoothed point: the current (shown) one and the raw one it follows.
struct GmCamPair {
    Vec3 current, raw;
};

struct GmCamRig {
    uint32_t mode      = 1;  // 0: pitch follows the curve of the distance; 1: free pitch
    float    pitchFar  = 0.5235988f;
    float    pitchNear = -0.39269909f;
    float    curveFar  = 900;
    float    curveNear = 25;
    float    yaw       = INFINITY;
    float    pitch     = 0;
    float    distance  = 400;
    float    height    = 0;
    uint32_t flags     = 0;
    float    m_persistentAngle  = INFINITY;
    float    persistentPitch    = 0.224f;
    float    persistentDistance = 400;
    float    tension            = 6;
    float    timers[GMCAM_TIMERS] = {INFINITY, INFINITY, INFINITY, INFINITY, 0, INFINITY};
    float    desiredYaw      = INFINITY;
    float    desiredPitch    = 0.224f;
    float    desiredDistance = 400;
    float    maxDistance     = 900;
    float    minDistance     = 25;
    float    desiredHeight   = 0;
    GmCamPair eye{{INFINITY, INFINITY, INFINITY}, {INFINITY, INFINITY, INFINITY}};
    GmCamPair mirror{{INFINITY, INFINITY, INFINITY}, {INFINITY, INFINITY, INFINITY}};
    GmCamPair target{{INFINITY, INFINITY, INFINITY}, {INFINITY, INFINITY, INFINITY}};
    float     fov = 1.3089970f, desiredFov = 1.3089970f;
    TArray<Vec3> m_lineList{21};
};

// Back to the defaults a new camera has (the limits and the pitch curve too).
void  GmCamRigInit(GmCamRig* rig, float fov);
// The camera's reset: free look off, yaws unset, tension 6, reset timer 0,
// desired height 0, field of view = fov, every point unset.
void  GmCamRigReset(GmCamRig* rig, float fov);
void  GmCamRigUpdate(GmCamRig* rig, float dt, float tension, const Vec3& target, const Vec2& facing, float fov);
float GmCamRigPitchForDistance(const GmCamRig* rig, float distance);
// Whether the rig's glide has ended: its angles, distance, height and field
// of view at their desired values and its smoothed points on their raw ones.
bool  GmCamRigAtRest(const GmCamRig* rig);

// Desired-value operations; while GMCAM_RIG_PERSISTENT is set each writes the
// persistent copy as well.
void GmCamRigRotateYaw(GmCamRig* rig, float angle, bool snap);
void GmCamRigRotatePitch(GmCamRig* rig, float angle, bool snap);
void GmCamRigFaceDir(GmCamRig* rig, const Vec2& direction);
void GmCamRigZoomBy(GmCamRig* rig, float amount, bool snap);
void GmCamRigZoomStep(GmCamRig* rig, float steps);
// flags 0x4 rotate, 0x2 wheel; sensitivity is the camera's rotation factor.
void GmCamRigInput(GmCamRig* rig, uint32_t flags, const Vec2& delta, float sensitivity);
void GmCamRigWrapYaw(GmCamRig* rig);
// Whether the desired yaw lies within one degree of the controlled
// character's facing.
bool GmCamRigFacingAligned(const GmCamRig* rig);
// Desired yaw from the agent toward the other, tension 3; false (nothing
// changed) unless both are nonzero.
bool GmCamRigLookAtAgent(GmCamRig* rig, uint32_t agent, uint32_t other, float* tension);

// Smoothing of points and the field of view.
void GmCamSmoothPoint(GmCamPair* pair, float dt, float speedLimit, float rate, const Vec3& point, bool snap);
void GmCamSmoothOrbitPoint(GmCamPair* pair, float dt, const Vec3& point, const Vec3& centre);
void GmCamSmoothFov(GmCamRig* rig, float dt, float fov);

// ---- Terrain collision --------------------------------------------------------------

// The pitch raised so that the line from target toward -direction clears the
// ground; the same value when nothing needs raising.
float GmCamRigTerrainPitch(GmCamRig* rig, const Vec2& direction, float pitch, float distance, const Vec3& target);
// Both ways at once, as the rig takes them: *behind toward -direction (the
// eye's side), *ahead toward +direction (the mirror's), each the value
// GmCamRigTerrainPitch gives, from one below test over the two segments.
void  GmCamRigTerrainPitches(GmCamRig* rig, const Vec2& direction, float pitch, float distance, const Vec3& target,
                             float* behind, float* ahead);
// The camera line's slope (z per unit of horizontal distance, negative up)
// raised over the terrain profile; s itself when nothing needs raising.
float GmCamRigProfileSlope(GmCamRig* rig, const Vec2& direction, float s, float distance, const Vec3& target);
// The profile rule on a surface line from the target outward (world points,
// rewritten in place to (distance, 0, height over the target's line)); fewer
// than two points keep s.
float GmCamProfileSlopeOfLine(TArray<Vec3>* line, float s, float distance, const Vec3& target);
// The point lifted until a sphere of the radius around it rests on the
// terrain; the point unchanged outside the map or with no terrain under it.
void  GmCamTerrainLift(Vec3* out, const Vec3& point, float radius);
