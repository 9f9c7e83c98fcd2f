/*
 * Implements the camera kinds outside ordinary play: scripted cutscenes, an automatic orbit, free
 * flight and two observers. GmCamCtlSpecialCreate picks an operations table, allocates the
 * controller and sets up the rig; from then on the camera works through that table. The orbit, fly
 * and observer updates set their wishes on the rig and finish with GmCamRigUpdate, while the
 * cutscene writes the rig's points directly. Game state comes in through two replaceable service
 * tables, reached by W() and S(). The fly keys and speed factor are file-wide, so they outlast any
 * one controller until GmCamResetFlyKeys clears them.
 */
#include "Client/Ui/Game/GmCamCtlSpecial.h"

#include <cmath>

#include "Base/Rtl/Assert.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Str.h"
#include "Client/AgentView/AvApi.h"
#include "Client/AgentView/AvCharStanceStandIn.h"
#include "Client/Char/Cli/ChCliMarker.h"
#include "Client/Comm/CommCli.h"
#include "Client/Ui/Game/GmCam.h"
#include "Engine/Frame/Frame.h"
#include "Engine/Map/Map.h"
#include "Engine/Text/Text.h"

namespace {

constexpr float    kPi         = 3.14159265f;
constexpr float    kDegree     = 0.01745329f;
// 54 degrees in radians, applied to either side of level.
constexpr float    kPitchLimit = 0.9424779f;
// A twentieth of a degree in radians, so a turnSpeed of 50 turns by 2.5 degrees per second and
// 5000 by 250.
constexpr float    kFlyTurn    = 0.0008726647f;
constexpr float    kFlyStep    = 0.75f;
constexpr uint32_t kLying      = AV_STANCE_LYING;
constexpr uint32_t kAgentMask  = 0x88;
constexpr uint32_t kNoticeChannel = 10;
constexpr TextStringId kLiteralString = 8;
constexpr unsigned kLineChars  = 256;

// Written by the key handlers and read once per frame by FlyUpdate; one GMCAM_FLY bit per held
// key.
uint32_t s_flyKeys   = 0;
float    s_flyFactor = 1;

const GmCamWorldOps& W() {
    return *GmCamWorld();
}

// ---- The default services ----

uint32_t DefaultStance(AgentId agent) {
    AvCharStance stance;
    AvCharGetStance(agent, &stance);
    return stance.flags;
}

bool DefaultMarker(uint32_t marker, Vec2* point) {
    CharCliMarker m;
    if (!CharCliMarkerGet(marker, &m))
        return false;
    *point = {m.x, m.y};
    return true;
}

float DefaultAltitude(const Vec2& point) {
    return MapIsCreated() ? MapGetAltitude({point, 0, nullptr}, 0) : 0.0f;
}

void DefaultTerrainBudget(uint32_t budget) {
    if (MapIsCreated())
        MapSetTerrainBudget(budget);
}

void DefaultPrintLine(const char16_t* text) {
    CommCliPrintCoded(kNoticeChannel, TextEncodeStringParams(kLiteralString, TEXT_PARAM_STR1, text, 0));
}

const GmCamSpecialWorldOps kDefaultSpecial{
    DefaultStance, AvFindAgentsInRect, DefaultMarker, DefaultAltitude, DefaultTerrainBudget, CineCliUpdate,
    DefaultPrintLine,
};
const GmCamSpecialWorldOps* s_special = &kDefaultSpecial;

const GmCamSpecialWorldOps& S() {
    return *s_special;
}

// Agent 0 stands for no agent and is rejected before the world is asked.
bool Valid(AgentId agent) {
    return agent && W().validate(agent);
}

bool FiniteVec(const Vec3& v) {
    return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}

// A NaN passes through unchanged, since both comparisons are false for it.
float Clamp(float v, float lo, float hi) {
    return v < lo ? lo : (v > hi ? hi : v);
}

// z grows downward: raising lowers z.
Vec3 Raised(const Vec3& p, float by) {
    return {p.x, p.y, p.z - by};
}

void SetLimits(GmCamRig* rig, float lo, float hi) {
    rig->minDistance = lo;
    rig->maxDistance = hi;
}

// Takes degrees and stores radians.
void SetCurve(GmCamRig* rig, float nearDistance, float nearDegrees, float farDistance, float farDegrees) {
    rig->curveNear = nearDistance;
    rig->pitchNear = nearDegrees * kDegree;
    rig->curveFar  = farDistance;
    rig->pitchFar  = farDegrees * kDegree;
}

// The observer and orbit cameras' own view: pitch from the curve, no
// persistence, looking along the current view at a fixed distance.
// Built right after a reset (an observer set up with the map) the rig has
// no yaw yet: the update would blend from infinity and trip over the unset
// persistent yaw. Both start at the given yaw.
void StartUnsetYaws(GmCamRig* rig, float yaw) {
    if (!std::isfinite(rig->yaw))
        rig->yaw = yaw;
    if (!std::isfinite(rig->m_persistentAngle))
        rig->m_persistentAngle = yaw;
}

// The order matters: desiredYaw is computed first because it seeds any unset yaw, and wrapping
// comes last, once the yaws are finite. Clearing the persistent flag also affects BuildObserver,
// which tests it to decide whether to take a new view.
void TakeView(GmCamRig* rig, float distance) {
    rig->mode = 0;
    rig->flags &= ~GMCAM_RIG_PERSISTENT;
    rig->desiredHeight   = 0;
    rig->desiredYaw      = GmCamCtlViewYaw(rig);
    rig->desiredDistance = distance;
    StartUnsetYaws(rig, rig->desiredYaw);
    GmCamRigWrapYaw(rig);
}

// ---- Base entries ----

constexpr auto NoEffect  = GmCamCtlNoEffect;
constexpr auto NoLeave   = GmCamCtlNoLeave;
constexpr auto NoPan     = GmCamCtlNoPan;
constexpr auto NoInput   = GmCamCtlNoInput;
constexpr auto BaseInput = GmCamCtlBaseInput;
constexpr auto BaseZoom  = GmCamCtlBaseZoom;

// ---- Cinematic (1) ----

bool CinematicUpdate(GmCamController*, GmCamRig* rig, float dt, AgentId) {
    // Without a pose for this frame the rig stays as it is. A rejected pose also leaves the rig
    // alone, but its flags are still read below, so a cutscene can finish on a bad pose.
    CineCamera pose{};
    if (!S().cinematic(dt, &pose))
        return true;
    // The pose is the script's, from the server or the archive.
    if (!FiniteVec(pose.position) || !FiniteVec(pose.lookAt)) {
        LogMsg(LOG_ERROR, "Camera: cutscene pose with a non-finite eye or target kept the last pose");
    } else {
        float fov = pose.fov;
        if (!(std::isfinite(fov) && fov != 0.0f)) {
            LogMsg(LOG_ERROR, "Camera: cutscene pose without field of view kept the current one");
            fov = rig->fov;
        }
        const Vec3& eye    = pose.position;
        const Vec3& target = pose.lookAt;
        // The eye reflected through the target: with the eye at 0 and the target at 100 on an
        // axis, the mirror lies at 200.
        const Vec3  mirror{2 * target.x - eye.x, 2 * target.y - eye.y, 2 * target.z - eye.z};
        if (pose.flags & CINE_CAMERA_LOOKAT_MOVES) {
            GmCamSmoothOrbitPoint(&rig->eye, dt, eye, target);
            GmCamSmoothOrbitPoint(&rig->mirror, dt, mirror, target);
            GmCamSmoothPoint(&rig->target, dt, INFINITY, 10.0f, target, true);
            GmCamSmoothFov(rig, dt, fov);
        } else {
            // A cut: both halves of each pair get the new point, so nothing of the previous shot
            // is left to blend from.
            rig->eye    = {eye, eye};
            rig->mirror = {mirror, mirror};
            rig->target = {target, target};
            rig->fov = rig->desiredFov = fov;
        }
    }
    // Tested after the pose is applied, so the last pose reaches the rig before the mode changes.
    if (pose.flags & CINE_CAMERA_FINISHED) {
        // Rebuilds the camera: this controller is gone after the call.
        GmCamSetMode(GMCAM_MODE_CINEMATIC, 0);
        return true;
    }
    return true;
}

// ---- Orbit (2) ----

bool OrbitUpdate(GmCamController* ctl, GmCamRig* rig, float dt, AgentId agent) {
    if (!Valid(agent))
        return false;
    Vec3 p{};
    Vec2 f{1, 0};
    W().position(agent, &p);
    W().facing(agent, &f);
    // Asks for 0.04 radians per second at factor 1, a full circle in about 157 seconds. After
    // OrbitStop the factor is 0 and the view no longer turns by itself.
    if (ctl->orbitFactor != 0.0f)
        GmCamRigRotateYaw(rig, 0.04f * dt * ctl->direction * ctl->orbitFactor, false);
    float h = 0;
    W().height(agent, &h);
    // An agent of height 100 gives -92 when upright and 0 when lying. The offset moves toward that
    // by at most 100 units per second, so standing up takes 0.92 seconds instead of jumping.
    const float wanted = (S().stanceFlags(agent) & kLying) ? 0.0f : -0.92f * h;
    const float step   = 100.0f * dt;
    ctl->heightOffset += Clamp(wanted - ctl->heightOffset, -step, step);
    rig->desiredHeight = ctl->heightOffset;
    GmCamRigUpdate(rig, dt, 0.2f, p, f, GmCamGetFov());
    return true;
}

// Undoes the minimum of 150 set by BuildOrbit, which leaves the maximum alone.
void OrbitLeave(GmCamController*, GmCamRig* rig) {
    rig->minDistance = 25;
}

// Any input or zoom ends the automatic turn for the life of this controller, as nothing here
// raises the factor again. It runs before the base handler so that the handler already sees mode 1
// instead of the 0 set by TakeView.
void OrbitStop(GmCamController* ctl, GmCamRig* rig) {
    ctl->orbitFactor = 0;
    rig->mode        = 1;
}

void OrbitInput(GmCamController* ctl, GmCamRig* rig, uint32_t flags, const Vec2& delta) {
    OrbitStop(ctl, rig);
    BaseInput(ctl, rig, flags, delta);
}

void OrbitZoom(GmCamController* ctl, GmCamRig* rig, float steps) {
    OrbitStop(ctl, rig);
    BaseZoom(ctl, rig, steps);
}

// ---- Fly (3) ----

// Grows toward the high bound while held, falls toward the low one otherwise.
float FlySpeed(float speed, bool held, float dt) {
    // The factor scales both the rates and the bounds, so the timing is the same at every factor:
    // at 1, climbing from 50 to 5000 takes about 2.8 seconds and falling back about 1.4. A lowered
    // factor caps a held speed at once.
    const float k = s_flyFactor;
    if (held)
        return std::fmin(speed + 1750.0f * k * dt, 5000.0f * k);
    return std::fmax(speed - 3500.0f * k * dt, 50.0f * k);
}

void FlyPrint(const GmCamRig* rig) {
    const Vec3& t = rig->target.current;
    const Vec3& e = rig->eye.current;
    // The angle points from the target back to the eye. Subtracting pi gives values from -360 to 0
    // degrees, and the correction brings negative ones into 0 to 360: a view along +x gives -180,
    // printed as 180.
    float yaw = (std::atan2(t.y - e.y, t.x - e.x) - kPi) / kDegree;
    if (yaw < 0)
        yaw += 360.0f;
    // Positive when the eye is below the target, because z grows downward.
    const float pitch = std::atan((e.z - t.z) / rig->distance) / kDegree;
    char16_t    line[kLineChars];
    StrPrintf(line, kLineChars,
              u"TargetPos: (%.0f, %.0f, %.0f)    CameraPos: (%.0f, %0.f, %0.f)    Angle: (%.0f, %.0f)    "
              u"ViewDistance: (%.0f)    Fov: (%.0f)",
              double(t.x), double(t.y), double(t.z), double(e.x), double(e.y), double(e.z), double(yaw),
              double(pitch), double(rig->distance), double(rig->fov / kDegree));
    S().printLine(line);
}

// Turning comes first, then movement, then the new speeds, so a frame moves with the speeds the
// previous one left. The rig update is last; movement and the printed line therefore use the rig's
// points from before it.
bool FlyUpdate(GmCamController* ctl, GmCamRig* rig, float dt, AgentId) {
    const uint32_t keys = s_flyKeys;
    const float    turn = ctl->turnSpeed * kFlyTurn * dt;
    if (keys & GMCAM_FLY_TURN_LEFT)
        GmCamRigRotateYaw(rig, turn, true);
    if (keys & GMCAM_FLY_TURN_RIGHT)
        GmCamRigRotateYaw(rig, -turn, true);
    if (keys & GMCAM_FLY_PITCH_UP)
        GmCamRigRotatePitch(rig, turn, true);
    if (keys & GMCAM_FLY_PITCH_DOWN)
        GmCamRigRotatePitch(rig, -turn, true);

    Vec3 d{rig->target.current.x - rig->eye.current.x, rig->target.current.y - rig->eye.current.y,
           rig->target.current.z - rig->eye.current.z};
    const float len = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
    // Before the rig has a view there is no direction to move along.
    if (std::isfinite(len) && len > 0.0f) {
        d              = {d.x / len, d.y / len, d.z / len};
        const float s  = ctl->moveSpeed * dt;
        Vec3&       at = ctl->position;
        if (keys & GMCAM_FLY_FORWARD)
            at = {at.x + d.x * s, at.y + d.y * s, at.z + d.z * s};
        if (keys & GMCAM_FLY_BACK)
            at = {at.x - d.x * s, at.y - d.y * s, at.z - d.z * s};
        // Sideways movement is horizontal and perpendicular to the view. The direction is not
        // normalised again, so a steep view slows it: with d = (0.6, 0, 0.8) the step is 0.6 of s.
        if (keys & GMCAM_FLY_LEFT)
            at = {at.x - d.y * s, at.y + d.x * s, at.z};
        if (keys & GMCAM_FLY_RIGHT)
            at = {at.x + d.y * s, at.y - d.x * s, at.z};
        // Up lowers z, at a fifth of the forward speed.
        if (keys & GMCAM_FLY_UP)
            at.z -= s * 0.2f;
        if (keys & GMCAM_FLY_DOWN)
            at.z += s * 0.2f;
    }
    ctl->moveSpeed = FlySpeed(ctl->moveSpeed, keys & GMCAM_FLY_MOVE_BITS, dt);
    ctl->turnSpeed = FlySpeed(ctl->turnSpeed, keys & GMCAM_FLY_TURN_BITS, dt);
    SetLimits(rig, 25, 900);
    // The printed flag limits a held key to one line; releasing the key arms it again.
    if (!(keys & GMCAM_FLY_PRINT)) {
        ctl->printed = false;
    } else if (!ctl->printed) {
        FlyPrint(rig);
        ctl->printed = true;
    }
    GmCamRigUpdate(rig, dt, 6, ctl->position, {1, 0}, GmCamGetFov());
    return true;
}

// Takes back the terrain budget and the two rig flags set by BuildFly. The persistent flag it also
// set stays on.
void FlyLeave(GmCamController*, GmCamRig* rig) {
    S().setTerrainBudget(0);
    rig->flags &= ~(GMCAM_RIG_NO_SIGHT | GMCAM_RIG_NO_PROFILE);
}

// Zooming also turns the player to the camera's heading, read after the base step so that it
// includes any change the step makes to desiredYaw.
void FlyZoom(GmCamController* ctl, GmCamRig* rig, float steps) {
    BaseZoom(ctl, rig, steps);
    W().playerSetFacing({std::cos(rig->desiredYaw), std::sin(rig->desiredYaw)});
}

// ---- Overview (7) and action (8) ----

void ObserverLeave(GmCamController*, GmCamRig* rig) {
    rig->flags &= ~(GMCAM_RIG_GROUND_CLAMP | GMCAM_RIG_NO_SIGHT);
    SetLimits(rig, 25, 900);
}

// The agent's position raised by 100, or the point followed so far when
// there is no agent (or its view is gone).
Vec3 ObservedPoint(const GmCamController* ctl, AgentId agent) {
    // The fallback point already carries the lift of 100 from BuildObserver, so it is returned
    // without raising it again.
    Vec3 p{};
    if (agent && W().position(agent, &p))
        return Raised(p, 100);
    return ctl->smoothed.raw;
}

bool OverviewUpdate(GmCamController* ctl, GmCamRig* rig, float dt, AgentId agent) {
    // The agent is fixed when the controller is built; following another one needs a new
    // controller.
    ASSERTMSG(agent == ctl->m_agent, "agent == m_agent");
    GmCamSmoothPoint(&ctl->smoothed, dt, INFINITY, 2.5f, ObservedPoint(ctl, agent), false);
    GmCamRigUpdate(rig, dt, 6, ctl->smoothed.current, {0, 1}, GmCamGetFov());
    return true;
}

// Finds the centre of the nearby agents, looks for others farther out to face, then eases yaw,
// pitch and distance toward a view of both. The eased values are wishes on the rig, so they must
// be set before GmCamRigUpdate at the end.
bool ActionUpdate(GmCamController* ctl, GmCamRig* rig, float dt, AgentId agent) {
    ASSERTMSG(agent == ctl->m_agent, "agent == m_agent");
    Vec3 c0 = ctl->smoothed.raw;
    if (agent)
        W().position(agent, &c0);
    Vec3       c1 = GmCamAverageAgents(ctl, c0, 0, 168, false, 0);
    const Vec3 raw = ctl->smoothed.raw;
    // With nobody in range the average returns its own centre, which may be the raw point that is
    // already lifted. Raising that again would make the camera climb by 100 each frame.
    if (!(c1.x == raw.x && c1.y == raw.y && c1.z == raw.z))
        c1 = Raised(c1, 100);
    // Looks at the ring from 1000 to 2000 around c1, leaving out the agent's own team; without an
    // agent every team counts. An empty ring returns c1, which gives a zero facing below.
    const Vec3 c2 = GmCamAverageAgents(ctl, c1, 1000, 2000, agent != 0, agent ? W().teamToken(agent) : 0);

    Vec2        facing{0, 0};
    const float gx = c2.x - c1.x, gy = c2.y - c1.y;
    // The averaged point itself must lie more than 1000 away. Two agents at 1500 on opposite sides
    // cancel out and give no facing.
    if (gx * gx + gy * gy > 1000000.0f) {
        // Snaps to the nearest eighth of a circle, so 70 degrees becomes 90 and small movements in
        // the ring do not swing the view.
        const float a = float(MathRound(std::atan2(gy, gx) / (kPi / 4))) * (kPi / 4);
        facing        = {std::cos(a), std::sin(a)};
    }
    const Vec3& eye       = rig->eye.current;
    // Aims from the eye at a point 600 ahead of c1, or at c1 itself when there is no facing.
    const float wantedYaw = std::atan2(c1.y + 600 * facing.y - eye.y, c1.x + 600 * facing.x - eye.x);
    const Vec3& s         = ctl->smoothed.current;
    const float sx = c1.x - s.x, sy = c1.y - s.y, sz = c1.z - s.z;
    // Pulls out to 2250 when the smoothed point trails the centre by 2000 or more, otherwise asks
    // for 500. These are the distance limits BuildObserver sets for this kind.
    const float far            = std::sqrt(sx * sx + sy * sy + sz * sz) >= 2000.0f ? 2250.0f : 500.0f;
    const float wantedPitch    = GmCamRigPitchForDistance(rig, far);

    // Without a view yet (the eye unset) there is no yaw to aim from.
    const float dyaw = std::isfinite(wantedYaw) ? MathWrapAngle(wantedYaw - rig->desiredYaw) : 0.0f;
    // Within 11.25 degrees the weight drains to 0 and the turn dies away; outside it grows to at
    // most 2. The gradual change avoids a sudden start or stop at the threshold.
    if (std::fabs(dyaw) <= kPi / 16)
        ctl->yawWeight = std::fmax(0.0f, ctl->yawWeight - dt);
    else
        ctl->yawWeight = std::fmin(2.0f, ctl->yawWeight + dt);

    const float rotated = rig->timers[GMCAM_TIMER_ROTATE];
    // Automatic framing holds still until the rotate timer passes 2 and reaches full strength at
    // 7; a timer of 4.5 gives 0.5.
    const float u       = rotated >= 7.0f ? 1.0f : std::fmax(0.0f, rotated - 2.0f) * 0.2f;
    // A share of the remaining angle, capped at 1 so that a long frame cannot overshoot. With
    // weight 2, u = 1 and dt = 0.05 it closes a tenth of the gap.
    const float yawStep = std::fmin(1.0f, ctl->yawWeight * u * dt) * dyaw;
    if (yawStep != 0.0f)
        GmCamRigRotateYaw(rig, yawStep, false);
    GmCamRigWrapYaw(rig);
    rig->mode        = 1;
    const float k    = std::fmin(1.0f, u * dt);
    rig->desiredPitch = Clamp(rig->desiredPitch + k * (wantedPitch - rig->desiredPitch), -kPitchLimit, kPitchLimit);
    rig->desiredDistance =
        Clamp(rig->desiredDistance + k * (far - rig->desiredDistance), rig->minDistance, rig->maxDistance);
    if (rig->flags & GMCAM_RIG_PERSISTENT) {
        rig->persistentPitch    = rig->desiredPitch;
        rig->persistentDistance = rig->desiredDistance;
    }

    // 28224 is 168 squared, the radius of the first average. Inside it the weight drains to 0,
    // outside it grows to at most 2, in the same way as yawWeight.
    if (sx * sx + sy * sy + sz * sz <= 28224.0f)
        ctl->targetWeight = std::fmax(0.0f, ctl->targetWeight - dt);
    else
        ctl->targetWeight = std::fmin(2.0f, ctl->targetWeight + dt);
    // The smoothing argument grows with the square of the distance: 500 gives 0.8, 1000 gives 3.2,
    // and 2250 meets the cap of 6 and gives 4.8.
    const float zoom = rig->desiredDistance / 500.0f;
    GmCamSmoothPoint(&ctl->smoothed, dt, 300.0f * ctl->targetWeight, 0.8f * std::fmin(zoom * zoom, 6.0f), c1, false);
    GmCamRigUpdate(rig, dt, 6, ctl->smoothed.current, {0, 1}, GmCamGetFov());
    return true;
}

// Entries are positional and must follow the member order of GmCamCtlOps: update, effect added,
// leave, pan, input, zoom, effect removed.
const GmCamCtlOps kCinematicOps{CinematicUpdate, NoEffect, NoLeave, NoPan, NoInput, BaseZoom, NoEffect};
const GmCamCtlOps kOrbitOps{OrbitUpdate, NoEffect, OrbitLeave, NoPan, OrbitInput, OrbitZoom, NoEffect};
const GmCamCtlOps kFlyOps{FlyUpdate, NoEffect, FlyLeave, NoPan, GmCamCtlFollowInput, FlyZoom, NoEffect};
const GmCamCtlOps kOverviewOps{OverviewUpdate, NoEffect, ObserverLeave, NoPan, BaseInput, BaseZoom, NoEffect};
const GmCamCtlOps kActionOps{ActionUpdate, NoEffect, ObserverLeave, NoPan, BaseInput, BaseZoom, NoEffect};

void BuildOrbit(GmCamController* ctl, GmCamRig* rig, AgentId agent) {
    Vec2 f{1, 0};
    W().facing(agent, &f);
    const float facing = std::atan2(f.y, f.x);
    const float view   = GmCamCtlViewYaw(rig);
    // Picks the sign of the shorter way from the view to the agent's facing. From 170 to -170
    // degrees both tests are false, hence equal, and the result is +1: 20 degrees forward across
    // the wrap.
    ctl->direction     = ((view < facing) == (std::fabs(facing - view) < kPi)) ? 1.0f : -1.0f;
    rig->minDistance   = 150;
    SetCurve(rig, 150, 15, 700, 45);
    TakeView(rig, 700);
}

// Flight starts at the current eye, with heading and distance taken from the persistent view.
// FlyLeave undoes the sight and profile flags and the terrain budget.
void BuildFly(GmCamController* ctl, GmCamRig* rig) {
    ctl->position = rig->eye.current;
    rig->flags |= GMCAM_RIG_PERSISTENT;
    rig->desiredHeight   = 0;
    rig->desiredYaw      = rig->m_persistentAngle;
    rig->desiredDistance = rig->persistentDistance;
    GmCamRigWrapYaw(rig);
    rig->flags |= GMCAM_RIG_NO_SIGHT | GMCAM_RIG_NO_PROFILE;
    S().setTerrainBudget(1);
}

// False for a marker the character client does not hold.
bool BuildObserver(GmCamController* ctl, GmCamRig* rig, AgentId agent, uint32_t marker) {
    // The marker lookup comes before any write to the rig, so a failure leaves the view untouched.
    // If the agent's position cannot be read, the rig's current target remains the starting point.
    const bool action = ctl->kind == GMCAM_KIND_ACTION;
    Vec3       start  = rig->target.current;
    if (agent) {
        W().position(agent, &start);
    } else {
        Vec2 point;
        if (!S().markerGet(marker, &point)) {
            // Markers come from the server: an unknown one leaves the view as it is.
            LogMsg(LOG_ERROR, "Camera: observer camera for marker %u, which the client does not hold", marker);
            return false;
        }
        start = {point.x, point.y, S().altitude(point)};
    }
    ctl->m_agent = agent;
    if (action)
        SetLimits(rig, 500, 2250);
    else
        SetLimits(rig, 150, 1400);
    rig->flags |= GMCAM_RIG_GROUND_CLAMP | GMCAM_RIG_NO_SIGHT;
    // Only a rig still holding the persistent view gets this kind's curve and distance. TakeView
    // clears the flag, so an observer built while it is still clear keeps the current view and
    // changes only the limits.
    if (rig->flags & GMCAM_RIG_PERSISTENT) {
        if (action)
            SetCurve(rig, 500, 22.5f, 2250, 45);
        else
            SetCurve(rig, 150, 15, 1400, 36);
        TakeView(rig, action ? 500.0f : 700.0f);
    } else {
        StartUnsetYaws(rig, GmCamCtlViewYaw(rig));
    }
    start                 = Raised(start, 100);
    // An existing target is kept as the starting point, so the view glides from there to the new
    // one. An infinite target means none has been set, and the view starts directly at the new
    // point.
    ctl->smoothed.current = std::isinf(rig->target.current.x) ? start : rig->target.current;
    ctl->smoothed.raw     = start;
    return true;
}

}  // namespace

const GmCamSpecialWorldOps* GmCamSpecialWorld() {
    return s_special;
}

// Only the pointer is kept, so the table must live for as long as it is installed.
void GmCamSetSpecialWorld(const GmCamSpecialWorldOps* world) {
    s_special = world ? world : &kDefaultSpecial;
}

// The caller owns the result. Null means a kind not handled here or an observer whose marker is
// unknown; the first is settled before anything is allocated.
GmCamController* GmCamCtlSpecialCreate(uint32_t kind, GmCamRig* rig, AgentId agent, uint32_t marker) {
    const GmCamCtlOps* ops = nullptr;
    switch (kind) {
    case GMCAM_KIND_CINEMATIC: ops = &kCinematicOps; break;
    case GMCAM_KIND_ORBIT: ops = &kOrbitOps; break;
    case GMCAM_KIND_FLY: ops = &kFlyOps; break;
    case GMCAM_KIND_OVERVIEW: ops = &kOverviewOps; break;
    case GMCAM_KIND_ACTION: ops = &kActionOps; break;
    default: return nullptr;
    }
    GmCamController* ctl = new GmCamController;
    ctl->ops             = ops;
    // Must be set before the builders run, since BuildObserver reads it to tell the two observers
    // apart.
    ctl->kind            = kind;
    switch (kind) {
    case GMCAM_KIND_ORBIT: BuildOrbit(ctl, rig, agent); break;
    case GMCAM_KIND_FLY: BuildFly(ctl, rig); break;
    case GMCAM_KIND_OVERVIEW:
    case GMCAM_KIND_ACTION:
        if (!BuildObserver(ctl, rig, agent, marker)) {
            delete ctl;
            return nullptr;
        }
        break;
    default: break;
    }
    return ctl;
}

// Averages the agents whose horizontal distance from the centre lies between inner and outer, both
// included, and returns the centre itself when none qualify. The scratch array must be empty on
// entry.
Vec3 GmCamAverageAgents(GmCamController* ctl, const Vec3& centre, float inner, float outer, bool hasTeam,
                        uint32_t team) {
    TArray<AgentId>& found = ctl->m_reusableAgentArray;
    ASSERTMSG(!found.Count(), "!m_reusableAgentArray.Count()");
    // The search covers a square, so its corners reach beyond the circle: with outer 2000, an
    // agent offset by (1900, 1900) is found but is about 2687 away and dropped below.
    S().findAgentsInRect({centre.x - outer, centre.y - outer, centre.x + outer, centre.y + outer}, kAgentMask,
                         &found);
    double   sx = 0, sy = 0, sz = 0;
    uint32_t count = 0;
    for (AgentId id : found) {
        Vec3 p;
        if (!W().position(id, &p))
            continue;
        const float dx = p.x - centre.x, dy = p.y - centre.y, d2 = dx * dx + dy * dy;
        if (d2 < inner * inner || d2 > outer * outer)
            continue;
        if (hasTeam && W().teamToken(id) == team)
            continue;
        sx += p.x, sy += p.y, sz += p.z;
        ++count;
    }
    // Emptied for the next call, which asserts it; ActionUpdate calls this twice per frame.
    found.SetCount(0);
    if (!count)
        return centre;
    return {float(sx / count), float(sy / count), float(sz / count)};
}

// ---- Fly keys ----

namespace {

// One key: its code, the bit it holds down, and the bit it cancels.
struct FlyKey {
    uint32_t code, bit, opposite;
};
// The last two rows carry no bits: they change the speed factor, and are listed so that they are
// registered and found like the others.
constexpr FlyKey kFlyKeys[] = {
    {0x57, GMCAM_FLY_FORWARD, GMCAM_FLY_BACK},         {0x53, GMCAM_FLY_BACK, GMCAM_FLY_FORWARD},
    {0x41, GMCAM_FLY_LEFT, GMCAM_FLY_RIGHT},           {0x44, GMCAM_FLY_RIGHT, GMCAM_FLY_LEFT},
    {0x1B, GMCAM_FLY_UP, GMCAM_FLY_DOWN},              {0x1A, GMCAM_FLY_DOWN, GMCAM_FLY_UP},
    {0x51, GMCAM_FLY_TURN_LEFT, GMCAM_FLY_TURN_RIGHT}, {0x45, GMCAM_FLY_TURN_RIGHT, GMCAM_FLY_TURN_LEFT},
    {0x32, GMCAM_FLY_PITCH_UP, GMCAM_FLY_PITCH_DOWN},  {0x5A, GMCAM_FLY_PITCH_DOWN, GMCAM_FLY_PITCH_UP},
    {0, GMCAM_FLY_PRINT, 0},                           {7, 0, 0},
    {8, 0, 0},
};
constexpr uint32_t kSlowerKey = 7;
constexpr uint32_t kFasterKey = 8;

const FlyKey* FindFlyKey(uint32_t code) {
    for (const FlyKey& k : kFlyKeys)
        if (k.code == code)
            return &k;
    return nullptr;
}

}  // namespace

// The later key of an opposing pair wins: pressing back while forward is held clears forward, and
// releasing back does not restore it until forward gets another key-down. The print key sets its
// bit but is reported as not handled.
void GmCamFlyKeyDown(uint32_t key, bool* handled) {
    const FlyKey* k = FindFlyKey(key);
    bool          unused;
    if (!handled)
        handled = &unused;
    *handled = false;
    if (!k)
        return;
    // Each key-down is one step, from 1 to 0.75 to 0.5625. The faster key divides by the same
    // step, so the two undo each other except at the bounds.
    if (key == kSlowerKey)
        s_flyFactor = std::fmax(s_flyFactor * kFlyStep, GMCAM_FLY_FACTOR_MIN);
    else if (key == kFasterKey)
        s_flyFactor = std::fmin(s_flyFactor / kFlyStep, GMCAM_FLY_FACTOR_MAX);
    s_flyKeys = (s_flyKeys | k->bit) & ~k->opposite;
    *handled  = k->bit != GMCAM_FLY_PRINT;
}

// Clears only the key's own bit, so releasing a key that was already overridden leaves its
// opposite held.
void GmCamFlyKeyUp(uint32_t key) {
    if (const FlyKey* k = FindFlyKey(key))
        s_flyKeys &= ~k->bit;
}

// Uses the same table as the lookup, so a new row is both registered and recognised.
void GmCamRegisterFlyKeys(uint32_t frame) {
    for (const FlyKey& k : kFlyKeys)
        FrameRegisterKey(frame, k.code, 4);
}

uint32_t GmCamGetFlyKeys() {
    return s_flyKeys;
}

float GmCamGetFlySpeedFactor() {
    return s_flyFactor;
}

// Also drops keys still marked as held, which would otherwise keep moving the camera if their
// release never arrives.
void GmCamResetFlyKeys() {
    s_flyKeys   = 0;
    s_flyFactor = 1;
}
