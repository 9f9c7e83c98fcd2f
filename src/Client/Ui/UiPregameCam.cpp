// The pre-game screen's orbit camera: it circles the scene's character spot,
// frames the shown character for each screen, follows drags and the wheel,
// turns slowly on the login screen and glides between settings.
#include <cmath>
#include <cstring>

#include "Client/Param/Param.h"
#include "Client/Ui/Char/UiChModel.h"
#include "Client/Ui/Pregame/PreEnvironment.h"
#include "Client/Ui/UiPregame.h"
#include "Client/Composite/CpsApi.h"
#include "Engine/Gr/GrTrans.h"
#include "Engine/Frame/FrameInt.h"
#include "Engine/Gr/GrDevice.h"
#include "Engine/Model/MdlApi.h"
#include "Engine/Sound/Sound.h"

namespace {

constexpr float kPi           = 3.14159265358979f;
constexpr float kAutoRotate   = 0.01f;
constexpr float kZoomDragUnit = 750.0f;
constexpr float kWheelUnit    = 13.75f;
// Up is negative z here, which is why heights above the ground are subtracted from z throughout
// the camera code.
constexpr Vec3  kUp{0, 0, -1};
constexpr uint32_t kParamOldFov = 25;

// Corrects by one full turn at most, so the input must lie within three half turns of zero. A yaw
// of 3.2 becomes 3.2 - 6.2832 = -3.0832.
float WrapYaw(float yaw) {
    if (yaw > kPi)
        yaw -= 2 * kPi;
    else if (yaw < -kPi)
        yaw += 2 * kPi;
    return yaw;
}

// Moves the spring's goal along with its value, so the next update does not pull a dragged setting
// back to the old target. The velocity stays as it was.
void SetBoth(SmoothDamp* s, float value) {
    s->current = s->target = value;
}

// Measuring and drawing both go through here, so a framing worked out in advance uses the same far
// plane and projection type as the drawn frame.
void Perspective(const UiPregame& p, float fov) {
    FrameSetPerspective(p.frame, fov, UI_PREGAME_FAR, UiPregameProjectionMode(p));
}

void LookAt(const Vec3& eye, const Vec3& lookAt) {
    GrTransIdentity(GR_TRANSFORM_VIEW);
    GrTransLookAt(GR_TRANSFORM_VIEW, &eye, &lookAt, &kUp);
}

// Ends a glide at once by taking over every target. Velocities are not touched, and the targets
// must be final before the call.
void JumpToTargets(UiPregameCamera* c) {
    c->pitch.current    = c->pitch.target;
    c->offset.current   = c->offset.target;
    c->distance.current = c->distance.target;
    c->fov.current      = c->fov.target;
    c->yaw.current      = c->yaw.target;
}

// Half a pixel of the 1280-wide view at the selection's distance of 100.
constexpr float kRestUnits   = 0.05f;
constexpr float kRestRadians = 0.0005f;

// The speed is tested as well as the gap, since a spring can pass through its target while still
// moving.
bool Still(float current, float target, float velocity, float within) {
    return std::fabs(current - target) <= within && std::fabs(velocity) <= within;
}

// Probes with zero elapsed time and discards the eye, look-at point and field of view; only
// whether the scene supplies a camera matters.
bool SceneHasCamera(const UiPregame& p) {
    if (!p.scene)
        return false;
    Vec3  eye, lookAt;
    float fov;
    return p.scene->GetCamera(0, &eye, &lookAt, &fov) != 0;
}

}  // namespace

uint32_t UiPregameCameraInput(uint32_t mode) {
    switch (mode) {
        case 1:
            return UI_PREGAME_INPUT_YAW;
        case 2:
        case 3:
            return UI_PREGAME_INPUT_PITCH | UI_PREGAME_INPUT_YAW | UI_PREGAME_INPUT_ZOOM;
        default:
            return 0;
    }
}

// A valid focus slot without a model gives null; the creation slot is tried only when the focus
// index is negative.
UiChModel* UiPregameFocusModel(const UiPregame& p) {
    int32_t slot = p.focusSlot >= 0 ? p.focusSlot : p.m_charCreation;
    if (slot < 0 || uint32_t(slot) >= p.m_charSlots.Count())
        return nullptr;
    return p.m_charSlots[uint32_t(slot)]->model;
}

Vec3 UiPregamePlacement(const UiPregame& p) {
    Vec3 position{0, 0, 0};
    if (p.scene)
        p.scene->GetPlacement(&position, nullptr);
    return position;
}

// The scene's own projection takes precedence, so the old field of view parameter counts only in
// scenes without one.
uint32_t UiPregameProjectionMode(const UiPregame& p) {
    if (p.scene && p.scene->HasOwnProjection())
        return GR_PERSPECTIVE_HORIZONTAL;
    return ParamGetFlag(ParamId(kParamOldFov)) ? GR_PERSPECTIVE_DIAGONAL : GR_PERSPECTIVE_VERTICAL;
}

// The x offset runs along the horizontal yaw direction, not sideways, and the y offset is height.
// The eye then sits at the orbit distance from the look-at point, raised by a positive pitch. With
// the character at the origin, yaw and pitch 0, distance 100 and offset (-50, 75), the look-at
// point is (0, -50, -75) and the eye (0, 50, -75).
void UiPregameOrbit(const UiPregame& p, bool useTargets, Vec3* eye, Vec3* lookAt) {
    const UiPregameCamera& c = p.camera;
    const float pitch = useTargets ? c.pitch.target : c.pitch.current;
    const float yaw   = useTargets ? c.yaw.target : c.yaw.current;
    const float dist  = useTargets ? c.distance.target : c.distance.current;
    const Vec2  off   = useTargets ? c.offset.target : c.offset.current;
    const Vec3  P     = UiPregamePlacement(p);
    const float sy = std::sin(yaw), cy = std::cos(yaw), sp = std::sin(pitch), cp = std::cos(pitch);
    Vec3 l{P.x + off.x * sy, P.y + off.x * cy, P.z - off.y};
    *lookAt = l;
    *eye    = Vec3{l.x + dist * sy * cp, l.y + dist * cy * cp, l.z - dist * sp};
}

// Changes targets only; UiPregameCameraStep then glides towards them, unless the jump at the end
// applies.
void UiPregameSetCameraMode(UiPregame* p, uint32_t mode) {
    UiPregameCamera& c = p->camera;
    switch (mode) {
        case 0:
            c.pitch.target    = 0;
            c.distance.target = 100;
            c.fov.target      = UI_PREGAME_FOV;
            c.offset.target   = Vec2{-50, 75};
            break;
        case 1:
            // The yaw target is left alone, so the character stays seen from the present angle.
            c.pitch.target    = UI_PREGAME_PITCH_SHOWN;
            c.distance.target = 120.00001f;
            c.fov.target      = UI_PREGAME_FOV;
            break;
        case 2:
            c.pitch.target    = UI_PREGAME_PITCH_SHOWN;
            c.distance.target = 85;
            c.fov.target      = UI_PREGAME_FOV_CLOSE;
            c.yaw.target      = 0;
            break;
        default:
            c.fov.target = UI_PREGAME_FOV;
            // Only arrival from mode 0 sets a fresh pose. From the other modes the pitch, distance
            // and yaw targets carry over, including what the player dragged.
            if (c.cameraMode == 0) {
                c.pitch.target    = UI_PREGAME_PITCH_SHOWN;
                c.distance.target = 100;
                c.yaw.target      = 0;
            }
            break;
    }
    // Must be worked out before cameraMode is overwritten. In mode 0 a scene camera draws the view
    // in place of the springs, so a glide would start from a position that was not on screen.
    const bool jump = c.cameraMode == 0 && mode != 0 && SceneHasCamera(*p);
    c.cameraMode    = mode;
    // Runs after the mode is stored, because the framing depends on it, and before the jump, so
    // that the jump takes the new offset too.
    UiPregameReframe(p, 1);
    if (jump)
        JumpToTargets(&c);
}

bool UiPregameCameraAtRest(const UiPregameCamera& c) {
    const SmoothDampVec2& o = c.offset;
    return Still(c.pitch.current, c.pitch.target, c.pitch.velocity, kRestRadians) &&
           Still(c.yaw.current, c.yaw.target, c.yaw.velocity, kRestRadians) &&
           Still(c.fov.current, c.fov.target, c.fov.velocity, kRestRadians) &&
           Still(c.distance.current, c.distance.target, c.distance.velocity, kRestUnits) &&
           Still(o.current.x, o.target.x, o.velocity.x, kRestUnits) &&
           Still(o.current.y, o.target.y, o.velocity.y, kRestUnits);
}

// Measures how much height the view covers at the character's spot and picks the look-at height
// from that. It works on the targets, so the result suits the end of the glide. The view and
// perspective are left changed; UiPregameCameraRender sets both again before drawing.
void UiPregameReframe(UiPregame* p, uint32_t build) {
    UiPregameCamera& c = p->camera;
    if (c.cameraMode == 0) {
        c.offset.target = Vec2{-50, 75};
        return;
    }
    // A fixed provisional offset, set before the orbit is computed from the targets, keeps the
    // measurement independent of the previous framing.
    c.offset.target = Vec2{0, 35};
    Vec3 eye, lookAt;
    UiPregameOrbit(*p, true, &eye, &lookAt);
    const Vec3 P = UiPregamePlacement(*p);
    Perspective(*p, c.fov.target);
    LookAt(eye, Vec3{P.x, P.y, lookAt.z});

    Vec3 B, T, u, v;
    GrTransUnprojectPoint(&B, 0, -1, 0);
    GrTransUnprojectPoint(&T, 0, 1, 0);
    MathSub3(&u, B, eye);
    MathSub3(&v, T, eye);
    MathNormalize3(&u);
    MathNormalize3(&v);
    // Both edge rays, through the bottom and top of the screen, are followed for the horizontal
    // distance from the bottom point to the character. Bottom z minus top z is then the visible
    // height, positive because up is negative z.
    const float h    = std::sqrt((B.x - P.x) * (B.x - P.x) + (B.y - P.y) * (B.y - P.y));
    const float span = (B.z + u.z * h) - (T.z + v.z * h);

    UiChModel* model = UiPregameFocusModel(*p);
    if (model) {
        if (build)
            CompositeUpdate();
        float range[2], height;
        UiChModelGetHeightRange(model, range, &height);
        // A range of two zeros counts as no measurement and falls back to 70. Without a model the
        // previous heights stay in use.
        if (range[0] == 0 && range[1] == 0)
            c.height = c.heightLow = c.heightHigh = 70;
        else {
            c.heightLow  = range[0];
            c.heightHigh = range[1];
            c.height     = height;
        }
    }
    // Mode 1 centres a character that fits in 80% of the span; a taller one is placed with its top
    // 0.4 of the span above centre. For a top of 80 and a span of 90, 72 is too little, so y = 80
    // - 36 = 44. The other modes centre whatever fits the whole span, else put the view's upper
    // edge at the character's height: height 80 and span 60 give 80 - 30 = 50.
    float y;
    if (c.cameraMode == 1)
        y = 0.8f * span >= c.heightHigh ? 0.5f * c.heightHigh : c.heightHigh - 0.4f * span;
    else
        y = c.height <= span ? 0.5f * c.height : c.height - 0.5f * span;
    c.offset.target = Vec2{0, y};
}

void UiPregameZoom(UiPregame* p, float delta) {
    UiPregameCamera& c = p->camera;
    if (!(UiPregameCameraInput(c.cameraMode) & UI_PREGAME_INPUT_ZOOM))
        return;
    // Starts from the current distance, not the target, so zooming cuts short a glide in progress.
    // A positive delta moves the eye away.
    float d = c.distance.current + delta;
    d       = d < UI_PREGAME_ZOOM_LOW ? UI_PREGAME_ZOOM_LOW : d > UI_PREGAME_ZOOM_HIGH ? UI_PREGAME_ZOOM_HIGH : d;
    SetBoth(&c.distance, d);
}

// Both values stay 0 when there is no creation slot, model or measured height. The camera targets
// are used, so the answer holds for where the glide will end. Like the reframing, it leaves the
// view and perspective changed.
void UiPregameCreationScreenRange(UiPregame* p, float out[2]) {
    out[0] = out[1] = 0;
    if (p->m_charCreation < 0 || uint32_t(p->m_charCreation) >= p->m_charSlots.Count())
        return;
    UiChModel* model = p->m_charSlots[uint32_t(p->m_charCreation)]->model;
    if (!model)
        return;
    float range[2], height;
    UiChModelGetHeightRange(model, range, &height);
    if (range[0] == 0 && range[1] == 0)
        return;
    Perspective(*p, p->camera.fov.target);
    Vec3 eye, lookAt;
    UiPregameOrbit(*p, true, &eye, &lookAt);
    LookAt(eye, lookAt);
    const Vec3 P = UiPregamePlacement(*p);
    Vec3 pts[2] = {{P.x, P.y, P.z - range[0]}, {P.x, P.y, P.z - range[1]}};
    GrTransTransformPoints(GR_TRANSFORM_VIEW, 0, 2, pts);
    float h[2][4] = {{pts[0].x, pts[0].y, pts[0].z, 1}, {pts[1].x, pts[1].y, pts[1].z, 1}};
    GrTransProjectHomogeneous(2, h);
    // Dividing by the fourth component gives the screen position; the pair is then sorted so that
    // out[0] is the smaller.
    const float a = h[0][1] / h[0][3], b = h[1][1] / h[1][3];
    out[0] = a < b ? a : b;
    out[1] = a < b ? b : a;
}

void UiPregameCameraStep(UiPregame* p, float elapsed) {
    UiPregameCamera& c = p->camera;
    if (UiChModel* model = UiPregameFocusModel(*p)) {
        float range[2], height;
        UiChModelGetHeightRange(model, range, &height);
        // A model whose height differs by more than one unit from the stored one, say 82 against
        // 70, gets the scene focus and the framing redone.
        if (std::fabs(height - c.height) > 1.0f) {
            if (p->focusSlot >= 0 && p->scene)
                p->scene->SetFocus(p->m_charSlots[uint32_t(p->focusSlot)]->model);
            UiPregameReframe(p, 1);
        }
    }
    if (c.cameraMode == 0) {
        // Current and target advance together, so the turn adds no gap for the yaw spring to
        // close. The turn only increases yaw, hence the wrap at the upper end alone.
        c.yaw.current += kAutoRotate * elapsed;
        c.yaw.target += kAutoRotate * elapsed;
        if (c.yaw.current > kPi)
            c.yaw.current -= 2 * kPi;
        if (c.yaw.target > kPi)
            c.yaw.target -= 2 * kPi;
    }
    SmoothDampUpdate(&c.pitch, elapsed);
    SmoothDampUpdateVec2(&c.offset, elapsed);
    SmoothDampUpdate(&c.distance, elapsed);
    SmoothDampUpdate(&c.fov, elapsed);
    SmoothDampUpdate(&c.yaw, elapsed);
}

void UiPregameCameraRender(UiPregame* p, float elapsed) {
    UiPregameCamera& c = p->camera;
    Vec3  eye, lookAt;
    float fov = c.fov.current;
    // The scene's camera is used in mode 0 only and receives the elapsed time. If it declines, the
    // orbit's current values apply, and fov is read again because the call was given its address.
    if (!(c.cameraMode == 0 && p->scene && p->scene->GetCamera(elapsed, &eye, &lookAt, &fov))) {
        UiPregameOrbit(*p, false, &eye, &lookAt);
        fov = c.fov.current;
    }
    c.eye    = eye;
    c.lookAt = lookAt;
    Vec3 facing;
    MathSub3(&facing, lookAt, eye);
    MathNormalize3(&facing);
    const float position[3] = {eye.x, eye.y, eye.z}, face[3] = {facing.x, facing.y, facing.z};
    SoundSetListener(position, face);
    if (HGrDevice device = FrameGetDevice())
        GrDeviceFlush(device);
    Perspective(*p, fov);
    LookAt(eye, lookAt);
    // Unprojecting the screen centre depends on the perspective and view just set, so this has to
    // come after them.
    Vec3 centre, dir;
    GrTransUnprojectPoint(&centre, 0, 0, 0);
    GrTransUnprojectDir(&dir, 0, 0);
    ModelSetView(centre.x, centre.y, centre.z, dir.x, dir.y, dir.z);
}

namespace {

// The press turns the scene: the pointer's further motion comes as relative
// deltas while the button is held.
int32_t PregameMouseLook(uint32_t button) {
    FrameBeginMouseLook(button);
    return int32_t(FrameIsKeyHeld(button));
}

}  // namespace

int32_t UiPregameMouse(UiPregame* p, uint32_t msgId, const FrameMouseMsg& m) {
    // Preset so that an unanswered broadcast reads as no state. While the store is open, every
    // mouse message goes to the default procedure.
    uint32_t state = UI_STATE_NONE;
    FrameBroadcastMsg(UI_MSG_STATE_QUERY, reinterpret_cast<uintptr_t>(&state), 0);
    if (state == UI_STATE_STORE)
        return -1;
    UiPregameCamera& c     = p->camera;
    const uint32_t   input = UiPregameCameraInput(c.cameraMode);
    const uint32_t   drag  = m.buttonState;
    switch (msgId) {
        case FRAME_MSG_MOUSE_DOWN:
            if (m.button == 1)
                return drag & 4 ? -1 : PregameMouseLook(1);
            // Button 2 is also refused in a scene with its own projection, so no zoom drag starts
            // there.
            if (m.button == 2)
                return (drag & 2) || (p->scene && p->scene->HasOwnProjection()) ? -1 : PregameMouseLook(2);
            return -1;
        case FRAME_MSG_MOUSE_DELTA:
            // Bit 4 turns and bit 2 zooms; with both set, turning wins.
            if (drag & 4) {
                // An m.x of 100 turns the camera by 0.1396 radians, about 8 degrees. Setting
                // current and target together makes the drag follow the pointer without lag.
                if (input & UI_PREGAME_INPUT_YAW)
                    SetBoth(&c.yaw, WrapYaw(c.yaw.current + m.x * UI_PREGAME_DRAG_RADIANS));
                if (input & UI_PREGAME_INPUT_PITCH) {
                    // A positive m.y lowers the eye. The clamp keeps pitch between about -14 and
                    // 54 degrees.
                    float pitch = c.pitch.current - m.y * UI_PREGAME_DRAG_RADIANS;
                    pitch       = pitch < UI_PREGAME_PITCH_LOW    ? UI_PREGAME_PITCH_LOW
                                  : pitch > UI_PREGAME_PITCH_HIGH ? UI_PREGAME_PITCH_HIGH
                                                                  : pitch;
                    SetBoth(&c.pitch, pitch);
                }
            } else if (drag & 2) {
                UiPregameZoom(p, -m.y * kZoomDragUnit);
            }
            return 0;
        case FRAME_MSG_MOUSE_WHEEL: {
            if (c.cameraMode == 0)
                return 0;
            float delta;
            static_assert(sizeof(delta) == sizeof(m.button));
            // For wheel messages the button field holds the bits of a float, so they are copied
            // rather than converted. An amount of 120 changes the distance by -13.75: from 100 to
            // 86.25, and a second one stops at the limit of 85.
            std::memcpy(&delta, &m.button, sizeof(delta));
            UiPregameZoom(p, -delta / 120.0f * kWheelUnit);
            return 0;
        }
        default:
            return -1;
    }
}
