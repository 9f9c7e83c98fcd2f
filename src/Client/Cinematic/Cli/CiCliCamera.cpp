// The cinematic camera: the angle, FOV and look-at key lists, eased between
// keys, and the camera they make each frame.
#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

#include "Base/Rtl/Log.h"
#include "Client/AgentView/AvStandIn.h"
#include "Client/Cinematic/Cli/CiCliInt.h"
#include "Engine/Map/Map.h"

namespace {

constexpr float PI      = std::numbers::pi_v<float>;
// Radians: about 30, 180 and 135 degrees. FovValue accepts the wider range up to FOV_MAX and
// CineCameraOutput the narrower one up to FOV_OUT_MAX; outside them each falls back to a default
// instead of clamping.
constexpr float FOV_MIN = 0.5235988f;
constexpr float FOV_MAX = 3.1415927f;
constexpr float FOV_OUT_MAX = 2.3561945f;

// Brings an angle into -PI to PI. For 4.0, fmod leaves 4.0, which is above PI, so 2 PI comes off
// and the result is about -2.283.
float Wrap(float angle) {
    if (angle >= -PI && angle <= PI)
        return angle;
    angle = std::fmod(angle, 2.0f * PI);
    if (angle > PI)
        angle -= 2.0f * PI;
    else if (angle < -PI)
        angle += 2.0f * PI;
    return angle;
}

float Mix(float a, float b, float s) {
    return a + (b - a) * s;
}

// The eased fraction from k1 to k2, or -1 when k2 does not move towards.
float Fraction(const CineKey& k1, const CineKey& k2, float now) {
    if (!(k2.flags & CINE_KEY_MOVE))
        return -1;
    // Equal times count as arrived, which avoids a division by zero. With keys at 2 s and 6 s, a
    // time of 3 s gives 0.25.
    float s = k1.time == k2.time ? 1.0f : (now - k1.time) / (k2.time - k1.time);
    s       = std::clamp(s, 0.0f, 1.0f);
    // From 0.25, easing in gives about 0.016 and easing out about 0.63. If both flags are set,
    // easing in wins.
    if (k2.flags & CINE_KEY_EASE_IN)
        s = s * s * s;
    else if (k2.flags & CINE_KEY_EASE_OUT)
        s = std::pow(s, 0.333f);
    return s;
}

// Drops keys only while the one after them is due, so the last key always stays and holds the
// camera. With keys at 0, 2 and 5 and a time of 3, the key at 0 goes, leaving 2 as the current key
// and 5 as the target. Of several due keys with the same time, the last inserted one wins.
void AdvanceList(CineQueue<CineKey>* list, float now) {
    size_t due = 0;
    while (due + 1 < list->size() && (*list)[due + 1].time <= now)
        ++due;
    if (due)
        list->drop(due);
}

// Statements 24 and 26 bring no value of their own. It is copied in when the key first becomes
// current or target, and the used mark keeps a later camera capture from changing it halfway
// through a move.
void UseStartValues(CineCliScript* s, CineKey* key) {
    if (key->used)
        return;
    key->used = true;
    if (key->statement == 24)
        key->angle = s->m_startAngle;
    else if (key->statement == 26)
        key->fov = s->m_defaultFov;
}

bool CharPoint(const CineCliScript* s, uint32_t token, Vec3* point, float* height) {
    uint32_t agent;
    if (!CineCharAgent(s, token, &agent))
        return false;
    return AvGetPosition(agent, point) && AvGetHeight(agent, height);
}

void Resolve(CineCliScript* s, CineKey* key) {
    // A resolved key keeps its point unless it follows a character. The key that
    // CineScriptStartTrack makes for the present view is marked resolved from the start, so its
    // token is never looked up.
    if ((key->flags & CINE_KEY_RESOLVED) && !(key->flags & CINE_KEY_FOLLOW))
        return;
    Vec3  point;
    float height;
    switch (key->statement) {
        case 29:
        case 33:
            if (!CharPoint(s, key->token, &point, &height)) {
                LogMsg(LOG_ERROR, "Character token %d unavailable for resolution", int32_t(key->token));
                // The key keeps whatever point it had, zero if it was never resolved, and the
                // lookup is tried again in the next frame.
                return;
            }
            // With a height of 80 this takes 60 off z.
            point.z -= 0.75f * height;
            break;
        case 30:
        case 31: {
            auto it = s->m_posTokens.find(key->token);
            if (it == s->m_posTokens.end()) {
                LogMsg(LOG_ERROR, "Position token %d unavailable for resolution", int32_t(key->token));
                return;
            }
            point = it->second;
            // Statement 31 takes only the height from the second token; the character's position
            // is fetched but not used.
            if (key->statement == 31) {
                Vec3 feet;
                if (!CharPoint(s, key->relToken, &feet, &height)) {
                    LogMsg(LOG_ERROR, "Relative token %d unavailable for resolution", int32_t(key->relToken));
                    return;
                }
                point.z -= height;
            }
            break;
        }
        default:  // 32
            point = s->m_lookAtStart;
            break;
    }
    key->point = point;
    key->flags |= CINE_KEY_RESOLVED;
}

void AngleValue(CineCliScript* s) {
    auto& keys = s->m_angleKeys;
    if (keys.empty())
        return;
    // Key 0 counts even if its own time has not come yet, since there is no earlier key to hold.
    UseStartValues(s, &keys[0]);
    CineAngle value = keys[0].angle;
    if (keys.size() > 1) {
        UseStartValues(s, &keys[1]);
        const float f = Fraction(keys[0], keys[1], s->m_time);
        if (f >= 0) {
            const CineAngle& a = keys[0].angle;
            const CineAngle& b = keys[1].angle;
            // The shortest turn by default. From 170 to -170 degrees the raw difference of -340
            // wraps to 20, so halfway the yaw is 180. CINE_KEY_YAW_DOWN would turn that 20 into
            // -340 and go the long way round.
            float            turn = Wrap(b.yaw - a.yaw);
            if ((keys[1].flags & CINE_KEY_YAW_UP) && turn < 0)
                turn += 2.0f * PI;
            else if ((keys[1].flags & CINE_KEY_YAW_DOWN) && turn > 0)
                turn -= 2.0f * PI;
            value = {Mix(a.distance, b.distance, f), Wrap(a.yaw + turn * f), Mix(a.pitch, b.pitch, f)};
        }
    }
    s->m_cameraAngle = value;
}

void FovValue(CineCliScript* s) {
    auto& keys = s->m_fovKeys;
    if (keys.empty())
        return;
    UseStartValues(s, &keys[0]);
    float value = keys[0].fov;
    if (keys.size() > 1) {
        UseStartValues(s, &keys[1]);
        const float f = Fraction(keys[0], keys[1], s->m_time);
        if (f >= 0)
            value = Mix(keys[0].fov, keys[1].fov, f);
    }
    // A value out of range gives the script's default field of view, not the nearest limit.
    s->m_cameraFov = value < FOV_MIN || value > FOV_MAX ? s->m_defaultFov : value;
}

void LookAtValue(CineCliScript* s) {
    auto& keys = s->m_lookAtKeys;
    // Recomputed in each frame: set while the current key follows a character or the view is
    // interpolated towards the next key. CineCameraOutput passes it on to the caller.
    s->m_flags &= ~CINE_FLAG_MOVING;
    if (keys.empty())
        return;
    Resolve(s, &keys[0]);
    Vec3 value = keys[0].point;
    if (keys[0].flags & CINE_KEY_FOLLOW)
        s->m_flags |= CINE_FLAG_MOVING;
    if (keys.size() > 1) {
        // The target is resolved in each frame too, so a move towards a walking character ends at
        // the character's present place.
        Resolve(s, &keys[1]);
        const float f = Fraction(keys[0], keys[1], s->m_time);
        if (f >= 0) {
            const Vec3& a = keys[0].point;
            const Vec3& b = keys[1].point;
            value = {Mix(a.x, b.x, f), Mix(a.y, b.y, f), Mix(a.z, b.z, f)};
            s->m_flags |= CINE_FLAG_MOVING;
        }
    }
    s->m_lookAt = value;
}

} // namespace

// A key with the same time as existing ones goes after them and so takes precedence when they fall
// due.
void CineCameraInsertKey(CineQueue<CineKey>* list, const CineKey& key) {
    list->insert(key, [](const CineKey& k) { return k.time; });
}

// Leaves the last computed camera values as they are, so the view holds until a caller changes
// them.
void CineCameraClearKeys(CineCliScript* s) {
    s->m_angleKeys.clear();
    s->m_fovKeys.clear();
    s->m_lookAtKeys.clear();
}

void CineCameraCapture(CineCliScript* s) {
    // Infinity marks an unanswered query: listeners write through the pointer in the broadcast,
    // and a position that is still infinite means none did.
    constexpr float  inf   = std::numeric_limits<float>::infinity();
    CineCameraQuery  query = {{inf, inf, inf}, {inf, inf, inf}};
    CineBroadcast(CINE_UI_CAMERA_QUERY, reinterpret_cast<const uintptr_t*>(&query));
    const Vec3 v = {query.position.x - query.lookAt.x, query.position.y - query.lookAt.y,
                    query.position.z - query.lookAt.z};
    const float distance = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
    // A view straight up or down has no usable yaw, and equal points would make the division by
    // distance below fail, so both take the fallback.
    if (query.position.x == inf || !std::isfinite(distance) || (v.x == 0 && v.y == 0)) {
        LogMsg(LOG_ERROR, "Cinematic: no usable game camera to start from: starting at the origin");
        s->m_startAngle  = {1, 0, 0};
        s->m_lookAtStart = {0, 0, 0};
    } else {
        // The inverse of the formula in CineCameraOutput. For an offset of (3, 0, 4) the distance
        // is 5, yaw 0 and pitch asin(-0.8), about -0.927; output then adds 3 to x and 4 to z
        // again.
        s->m_startAngle  = {distance, Wrap(std::atan2(v.y, v.x)), Wrap(std::asin(-v.z / distance))};
        s->m_lookAtStart = query.lookAt;
    }
    s->m_cameraAngle = s->m_startAngle;
    s->m_lookAt      = s->m_lookAtStart;
    s->m_cameraFov   = s->m_defaultFov;
}

// Spent keys must go first, because the value functions look only at keys 0 and 1.
void CineCameraAdvance(CineCliScript* s) {
    AdvanceList(&s->m_angleKeys, s->m_time);
    AdvanceList(&s->m_fovKeys, s->m_time);
    AdvanceList(&s->m_lookAtKeys, s->m_time);
    AngleValue(s);
    FovValue(s);
    LookAtValue(s);
}

void CineCameraOutput(CineCliScript* s, CineCamera* camera) {
    const CineAngle& a = s->m_cameraAngle;
    // Distance 0 repeats the last good camera, which is all zeros if there has been none. The log
    // line is written once per script, not in every frame.
    if (a.distance == 0) {
        if (!s->m_zeroLogged) {
            const Vec3& l  = s->m_lookAt;
            const Vec3& ls = s->m_lookAtStart;
            LogMsg(LOG_ERROR,
                   "Cinematic Camera: mission=%d, t=%g, lookAt=(%g,%g,%g) cam=(%g,%g,%d) lookAtStart=(%g,%g,%g), flags=%x",
                   int32_t(MapIsCreated() ? MapGetId() : 0), double(s->m_time), double(l.x), double(l.y), double(l.z),
                   double(a.yaw), double(a.pitch), int32_t(a.distance), double(ls.x), double(ls.y), double(ls.z),
                   s->m_flags);
            s->m_zeroLogged = true;
        }
        *camera = s->m_lastCamera;
        return;
    }
    const Vec3& l = s->m_lookAt;
    camera->lookAt   = l;
    // Yaw turns the offset around z and pitch tilts it; the height offset from statement 27 moves
    // only the camera, not the point it looks at.
    camera->position = {l.x + std::cos(a.yaw) * std::cos(a.pitch) * a.distance,
                        l.y + std::sin(a.yaw) * std::cos(a.pitch) * a.distance,
                        l.z - std::sin(a.pitch) * a.distance - s->m_heightOffset};
    const float fov = s->m_cameraFov;
    camera->fov     = fov < FOV_MIN || fov > FOV_OUT_MAX ? CINE_DEFAULT_FOV : fov;
    camera->flags   = (s->m_flags & CINE_FLAG_MOVING) ? CINE_CAMERA_LOOKAT_MOVES : 0;
    // Saved before CineCliUpdate can add the finished flag, so a repeated camera does not carry
    // it.
    s->m_lastCamera = *camera;
}
