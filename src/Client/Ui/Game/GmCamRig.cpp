/*
 * Turns a target point, a facing and a tension into an eye, a mirror point and a target that glide
 * from frame to frame. Input calls change the desired yaw, pitch and distance, and with snap the
 * shown ones too. GmCamRigUpdate then moves the shown values toward the desired ones, places the
 * points, corrects them for ground and sight, and smooths the points once more. INFINITY marks a
 * value as unset. Because z grows downward, fmin picks the higher of two heights and a negative
 * shift raises a point.
 */
#include "Client/Ui/Game/GmCamRig.h"

#include <bit>
#include <cmath>

#include "Base/Os/OsFault.h"
#include "Base/Rtl/Assert.h"
#include "Client/Ui/Game/GmCamCtl.h"
#include "Engine/Map/Map.h"

namespace {

constexpr float kPi          = 3.14159265f;
constexpr float kTwoPi       = 6.28318531f;
constexpr float kPitchLimit  = 0.9424779f;      // 54 degrees
// At sensitivity 1, 100 input units turn the view by 0.1396 radians, which is 8 degrees.
constexpr float kRotateScale = 0.0013962634f;   // radians per input unit
constexpr float kZoomStep    = 93.75f;
constexpr float kOneDegree   = 0.01745329f;
constexpr float kSnapSq      = 250000.0f;       // 500 units: a teleport, not a glide
constexpr float kPlaneZ      = -20.0f;
constexpr float kCollideFrom = 55.0f;           // no collision or lift this close in
constexpr float kLiftRadius  = 50.0f;
constexpr uint32_t kSightFlags = 0x4 | 0x10;    // solids and the terrain, a thin line
constexpr float kFaultPitch  = 0.2f;            // the deliberate fault "pitch" (OsFault.h)

float Clamp(float v, float lo, float hi) {
    return v < lo ? lo : (v > hi ? hi : v);
}

float DistSq(const Vec3& a, const Vec3& b) {
    const float dx = a.x - b.x, dy = a.y - b.y, dz = a.z - b.z;
    return dx * dx + dy * dy + dz * dz;
}

bool Persistent(const GmCamRig* rig) {
    return rig->flags & GMCAM_RIG_PERSISTENT;
}

// The z shift that brings z to the plane (0 when already above it).
float PlaneShift(float z) {
    return z > kPlaneZ ? kPlaneZ - z : 0.0f;
}

}  // namespace

// Both distance limits equal the ends of the pitch curve, 25 and 900, so mode 0 can reach the
// whole range from pitchNear to pitchFar. The reset at the end supplies the tension, the field of
// view and the unset points.
void GmCamRigInit(GmCamRig* rig, float fov) {
    rig->mode            = 1;
    rig->pitchFar        = 0.5235988f;
    rig->pitchNear       = -0.39269909f;
    rig->curveFar        = 900;
    rig->curveNear       = 25;
    rig->pitch           = 0;
    rig->distance        = 400;
    rig->height          = 0;
    rig->flags           = 0;
    rig->persistentPitch = 0.224f;
    rig->persistentDistance = 400;
    // A clock at INFINITY stays there when dt is added, so an input that has not happened yet
    // reads as endlessly long ago.
    for (float& t : rig->timers)
        t = INFINITY;
    rig->desiredYaw      = INFINITY;
    rig->desiredPitch    = 0.224f;
    rig->desiredDistance = 400;
    rig->maxDistance     = 900;
    rig->minDistance     = 25;
    if (OsFault(OS_FAULT_PITCH)) {
        rig->pitchFar += kFaultPitch;
        rig->pitchNear += kFaultPitch;
        rig->persistentPitch += kFaultPitch;
        rig->desiredPitch += kFaultPitch;
    }
    GmCamRigReset(rig, fov);
}

void GmCamRigReset(GmCamRig* rig, float fov) {
    rig->flags &= ~GMCAM_RIG_FREE_LOOK;
    rig->yaw               = INFINITY;
    rig->m_persistentAngle = INFINITY;
    rig->tension           = 6;
    rig->timers[GMCAM_TIMER_RESET] = 0;
    rig->desiredHeight     = 0;
    rig->fov = rig->desiredFov = fov;
    // An unset raw point is infinitely far from a finite one, so the first GmCamSmoothPoint with
    // snap jumps onto its point instead of gliding.
    const Vec3 unset{INFINITY, INFINITY, INFINITY};
    rig->eye = rig->mirror = rig->target = {unset, unset};
}

// The exponent below 1 makes the pitch change fastest close to the character. With the default
// curve, distance 25 gives pitchNear, 900 gives pitchFar, and 400 gives t of about 0.72 and a
// pitch of about 0.265.
float GmCamRigPitchForDistance(const GmCamRig* rig, float distance) {
    const float a = std::pow(distance + 1.0f - rig->curveNear, 0.35f);
    const float b = 1.0f;
    const float c = std::pow(rig->curveFar + 1.0f - rig->curveNear, 0.35f);
    float       t;
    // A distance below the near end (a curve an observer camera left behind)
    // has no power of its negative base: the near end's pitch, not NaN.
    if (!(a > b))
        t = 0.0f;
    else if (a >= c)
        t = 1.0f;
    else
        t = (a - b) / (c - b);
    return rig->pitchNear + (rig->pitchFar - rig->pitchNear) * t;
}

// Moves the shown yaw by one full turn when that brings it nearer to the desired one, so the glide
// takes the short way. Shown 3.0 and desired -3.0 differ by 6; the shown yaw becomes -3.283 and
// only 0.283 is left to turn.
void GmCamRigWrapYaw(GmCamRig* rig) {
    if (!std::isfinite(rig->yaw))
        return;
    if (rig->yaw - rig->desiredYaw > kPi)
        rig->yaw -= kTwoPi;
    else if (rig->desiredYaw - rig->yaw > kPi)
        rig->yaw += kTwoPi;
}

// One correction is enough as long as the angle is no more than a full turn: 3.1 plus 0.2 becomes
// -2.983. While the desired yaw is unset the sum stays INFINITY, so a turn made then is lost.
void GmCamRigRotateYaw(GmCamRig* rig, float angle, bool snap) {
    float yaw = rig->desiredYaw + angle;
    if (yaw > kPi)
        yaw -= kTwoPi;
    else if (yaw < -kPi)
        yaw += kTwoPi;
    rig->desiredYaw = yaw;
    if (Persistent(rig))
        rig->m_persistentAngle = yaw;
    if (snap)
        rig->yaw = yaw;
    else
        GmCamRigWrapYaw(rig);
}

// Mode 1 has to be set here, since in mode 0 the next update would overwrite the desired pitch
// from the distance curve.
void GmCamRigRotatePitch(GmCamRig* rig, float angle, bool snap) {
    rig->mode         = 1;
    rig->desiredPitch = Clamp(rig->desiredPitch + angle, -kPitchLimit, kPitchLimit);
    if (Persistent(rig))
        rig->persistentPitch = rig->desiredPitch;
    if (snap)
        rig->pitch = rig->desiredPitch;
}

void GmCamRigFaceDir(GmCamRig* rig, const Vec2& direction) {
    if (!std::isfinite(direction.x) || !std::isfinite(direction.y))
        return;
    rig->desiredYaw = std::atan2(direction.y, direction.x);
    if (Persistent(rig))
        rig->m_persistentAngle = rig->desiredYaw;
    GmCamRigWrapYaw(rig);
}

void GmCamRigZoomBy(GmCamRig* rig, float amount, bool snap) {
    rig->desiredDistance = Clamp(rig->desiredDistance + amount, rig->minDistance, rig->maxDistance);
    if (Persistent(rig))
        rig->persistentDistance = rig->desiredDistance;
    if (snap)
        rig->distance = rig->desiredDistance;
}

// Positive steps zoom in and take effect at once: one step from 400 gives 306.25. Zero steps
// return early so that they do not restart the zoom clock.
void GmCamRigZoomStep(GmCamRig* rig, float steps) {
    if (steps == 0.0f)
        return;
    rig->desiredDistance = Clamp(rig->desiredDistance - steps * kZoomStep, rig->minDistance, rig->maxDistance);
    if (Persistent(rig))
        rig->persistentDistance = rig->desiredDistance;
    rig->distance                 = rig->desiredDistance;
    rig->timers[GMCAM_TIMER_ZOOM] = 0;
}

// Rotation wins when both flags are set, and the sensitivity does not scale the zoom. All changes
// snap, so the view follows the input without a glide.
void GmCamRigInput(GmCamRig* rig, uint32_t flags, const Vec2& delta, float sensitivity) {
    if (flags & 0x4) {
        if (delta.x != 0.0f)
            GmCamRigRotateYaw(rig, -delta.x * kRotateScale * sensitivity, true);
        if (delta.y != 0.0f)
            GmCamRigRotatePitch(rig, -delta.y * kRotateScale * sensitivity, true);
    } else if ((flags & 0x2) && delta.y != 0.0f) {
        // Zooming in slows down close to the character; zooming out never does.
        const float factor =
            delta.y <= 0.0f ? 1.0f : std::fmax(0.2f, std::fmin(1.0f, (rig->desiredDistance - 25.0f) / 375.0f));
        // At a desired distance of 212.5 the factor is 0.5, so a delta.y of 0.1 moves the eye 37.5
        // units in.
        GmCamRigZoomBy(rig, -delta.y * 750.0f * factor, true);
        rig->timers[GMCAM_TIMER_ZOOM] = 0;
    }
}

bool GmCamRigFacingAligned(const GmCamRig* rig) {
    const Vec2  f   = GmCamWorld()->playerFacing();
    const float yaw = MathWrapAngle(rig->desiredYaw);
    float       gap = std::fabs(yaw - std::atan2(f.y, f.x));
    // Two angles either side of half a turn are close: 3.14 and -3.14 differ by 6.28, which folds
    // to about 0.003.
    if (gap > kPi)
        gap = kTwoPi - gap;
    return gap <= kOneDegree;
}

// The tension is written only on success, so the caller's value survives a refusal. A NaN position
// is caught before it can reach the desired yaw.
bool GmCamRigLookAtAgent(GmCamRig* rig, uint32_t agent, uint32_t other, float* tension) {
    ASSERTMSG(tension != nullptr, "tension != NULL");
    if (!agent || !other)
        return false;
    Vec3 from{}, to{};
    GmCamWorld()->position(agent, &from);
    GmCamWorld()->position(other, &to);
    const float yaw = std::atan2(to.y - from.y, to.x - from.x);
    if (std::isnan(yaw))
        return false;
    rig->desiredYaw = yaw;
    if (Persistent(rig))
        rig->m_persistentAngle = rig->desiredYaw;
    GmCamRigWrapYaw(rig);
    *tension = 3.0f;
    return true;
}

// The step is a fraction of the remaining way, capped by the speed limit. The snap test measures
// from the previous raw point, not the shown one, so a shown point that merely lags behind a fast
// target does not jump. An unset pair needs snap, as a glide from INFINITY gives NaN.
void GmCamSmoothPoint(GmCamPair* pair, float dt, float speedLimit, float rate, const Vec3& point, bool snap) {
    if (snap && DistSq(point, pair->raw) >= kSnapSq) {
        pair->current = pair->raw = point;
        return;
    }
    pair->raw       = point;
    const float k   = MathLerpClamped(0.0f, 1.0f, rate, dt);
    Vec3        move{(point.x - pair->current.x) * k, (point.y - pair->current.y) * k,
              (point.z - pair->current.z) * k};
    const float limit  = speedLimit * dt;
    const float lenSq  = move.x * move.x + move.y * move.y + move.z * move.z;
    if (lenSq > limit * limit) {
        MathNormalize3Fast(&move, move);
        move = {move.x * limit, move.y * limit, move.z * limit};
    }
    pair->current = {pair->current.x + move.x, pair->current.y + move.y, pair->current.z + move.z};
}

// Distance, yaw and pitch around the centre glide separately, so the point swings along an arc
// instead of cutting straight past the centre.
void GmCamSmoothOrbitPoint(GmCamPair* pair, float dt, const Vec3& point, const Vec3& centre) {
    const Vec3 oldRaw = pair->raw;
    pair->raw         = point;
    if (DistSq(point, oldRaw) >= kSnapSq) {
        pair->current = point;
        return;
    }
    auto polar = [&](const Vec3& p, float* dist, float* yaw, float* pitch) {
        const float dx = p.x - centre.x, dy = p.y - centre.y, dz = p.z - centre.z;
        *dist          = std::sqrt(dx * dx + dy * dy + dz * dz);
        *yaw           = std::atan2(dy, dx);
        *pitch         = std::atan2(dz, std::sqrt(dx * dx + dy * dy));
    };
    float cd, cy, cp, nd, ny, np;
    polar(pair->current, &cd, &cy, &cp);
    polar(point, &nd, &ny, &np);
    if (ny - cy > kPi)
        ny -= kTwoPi;
    else if (cy - ny > kPi)
        ny += kTwoPi;
    cd = MathLerpClamped(cd, nd, 10.0f, dt);
    cy = MathLerpClamped(cy, ny, 10.0f, dt);
    cp = MathLerpClamped(cp, np, 10.0f, dt);
    const float h = cd * std::cos(cp);
    pair->current = {centre.x + h * std::cos(cy), centre.y + h * std::sin(cy), centre.z + cd * std::sin(cp)};
}

// The remainder makes yaws a whole turn apart count as equal. Unset points and NaN values fail the
// comparisons, so a rig that has not been updated yet is not at rest.
bool GmCamRigAtRest(const GmCamRig* rig) {
    constexpr float kAngle = 0.001f, kUnits = 0.5f;
    auto near = [](const GmCamPair& pair) {
        return std::isfinite(pair.current.x) && DistSq(pair.current, pair.raw) <= kUnits * kUnits;
    };
    return std::fabs(std::remainder(rig->yaw - rig->desiredYaw, kTwoPi)) <= kAngle &&
           std::fabs(rig->pitch - rig->desiredPitch) <= kAngle &&
           std::fabs(rig->distance - rig->desiredDistance) <= kUnits &&
           std::fabs(rig->height - rig->desiredHeight) <= kUnits && std::fabs(rig->fov - rig->desiredFov) <= kAngle &&
           near(rig->eye) && near(rig->target);
}

void GmCamSmoothFov(GmCamRig* rig, float dt, float fov) {
    rig->desiredFov = fov;
    rig->fov        = MathLerpClamped(rig->fov, fov, 10.0f, dt);
}

void GmCamRigUpdate(GmCamRig* rig, float dt, float tension, const Vec3& target, const Vec2& facing, float fov) {
    // A frame from an agent with a non-finite position or facing would leave
    // NaN in the smoothed points for good: the rig keeps its last frame.
    if (!std::isfinite(target.x) || !std::isfinite(target.y) || !std::isfinite(target.z) ||
        !std::isfinite(facing.x) || !std::isfinite(facing.y) || !(dt >= 0.0f && dt < 1e6f))
        return;
    // Tension 6 is the resting one: coming back to it glides, others apply at once.
    if (tension == 6.0f)
        rig->tension = MathLerpClamped(rig->tension, 6.0f, 1.0f, dt);
    else
        rig->tension = tension;
    const float k = rig->tension;

    if (rig->desiredYaw == INFINITY) {
        rig->desiredYaw = std::atan2(facing.y, facing.x);
        if (rig->yaw == INFINITY)
            rig->yaw = rig->desiredYaw;
        if (rig->m_persistentAngle == INFINITY)
            rig->m_persistentAngle = rig->desiredYaw;
    }
    ASSERTMSG(rig->m_persistentAngle != (float)HUGE_VAL, "m_persistentAngle != (float)HUGE_VAL");

    rig->desiredDistance = Clamp(rig->desiredDistance, rig->minDistance, rig->maxDistance);
    // Taken from the desired distance, not the shown one, so that pitch and distance glide to
    // their end values together.
    if (rig->mode == 0)
        rig->desiredPitch = GmCamRigPitchForDistance(rig, rig->desiredDistance);
    rig->yaw      = MathLerpAngle(rig->yaw, rig->desiredYaw, k, dt, nullptr);
    rig->pitch    = MathLerpAngle(rig->pitch, rig->desiredPitch, k, dt, nullptr);
    rig->distance = MathLerpClamped(rig->distance, rig->desiredDistance, k, dt);
    rig->height   = MathLerpClamped(rig->height, rig->desiredHeight, k, dt);
    // At pitch -0.3 the cosine is 0.2955 and the cut 203, so a distance of 400 shrinks to 203. The
    // minimum distance wins over the cut. Only the shown distance changes, so it glides back out
    // once the pitch rises.
    if (rig->mode == 1 && rig->pitch < 0.0f) {
        // The eye is never more than 60 units below the target.
        const float cut = 60.0f / std::fmax(0.001f, std::cos(rig->pitch + kPi / 2.0f));
        rig->distance   = std::fmax(rig->minDistance, std::fmin(rig->distance, cut));
    }

    Vec3 t = target;
    t.z    = std::fmin(t.z + rig->height, kPlaneZ);
    const float c = std::cos(rig->yaw), s = std::sin(rig->yaw), d = rig->distance;
    float       p1 = rig->pitch, p2 = rig->pitch;
    if (!(rig->flags & (GMCAM_RIG_GROUND_CLAMP | GMCAM_RIG_NO_PROFILE))) {
        GmCamRigTerrainPitches(rig, {c, s}, rig->pitch, d, t, &p1, &p2);
    }
    // Mostly the two pitches are one (no ground raised either way): its
    // sine and cosine serve both.
    const float cp1 = std::cos(p1), sp1 = std::sin(p1);
    const bool  same = std::bit_cast<uint32_t>(p1) == std::bit_cast<uint32_t>(p2);
    const float cp2 = same ? cp1 : std::cos(p2), sp2 = same ? sp1 : std::sin(p2);
    // The eye lies behind the target and the mirror point ahead of it, both raised by a positive
    // pitch. At pitch 0.224 and distance 400 the eye is 390 units back and 89 up.
    Vec3 eye{t.x - c * cp1 * d, t.y - s * cp1 * d, t.z - sp1 * d};
    Vec3 mirror{t.x + c * cp2 * d, t.y + s * cp2 * d, t.z - sp2 * d};

    const bool haveMap = MapIsCreated();
    if ((rig->flags & (GMCAM_RIG_GROUND_CLAMP | GMCAM_RIG_NO_PROFILE)) == GMCAM_RIG_GROUND_CLAMP && haveMap) {
        eye.z    = std::fmin(eye.z, MapGetAltitude({{eye.x, eye.y}, 0, nullptr}, eye.z) - 100.0f);
        mirror.z = std::fmin(mirror.z, MapGetAltitude({{mirror.x, mirror.y}, 0, nullptr}, mirror.z) - 100.0f);
    }
    // All three points take the larger of the two lifts, which keeps the view's angle. An eye at
    // -10 and a mirror point at -15 need -10 and -5, so everything moves by -10.
    const float shift = std::fmin(PlaneShift(eye.z), PlaneShift(mirror.z));
    eye.z += shift, mirror.z += shift, t.z += shift;

    // The sight line runs from the target to the eye, and the eye is pulled in to the fraction of
    // the way that is clear. The lift comes after that, so it works on the eye's final place. The
    // mirror point is not tested.
    if (!(rig->flags & GMCAM_RIG_NO_SIGHT) && d > kCollideFrom && haveMap) {
        const float from[3] = {t.x, t.y, t.z}, to[3] = {eye.x, eye.y, eye.z};
        float       fraction = 1.0f;
        if (MapQuerySight(from, to, kSightFlags, &fraction) && fraction >= 0.0f && fraction <= 1.0f)
            eye = {t.x + (eye.x - t.x) * fraction, t.y + (eye.y - t.y) * fraction, t.z + (eye.z - t.z) * fraction};
        GmCamTerrainLift(&eye, eye, kLiftRadius);
    }

    GmCamSmoothPoint(&rig->eye, dt, INFINITY, 10.0f, eye, true);
    GmCamSmoothPoint(&rig->mirror, dt, INFINITY, 10.0f, mirror, true);
    GmCamSmoothPoint(&rig->target, dt, INFINITY, 10.0f, t, true);
    GmCamSmoothFov(rig, dt, fov);
    // Reached only by accepted frames, so the clocks stand still while the position, facing or dt
    // is unusable.
    for (float& timer : rig->timers)
        timer += dt;
}
