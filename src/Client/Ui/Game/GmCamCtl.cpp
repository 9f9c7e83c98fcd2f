/*
 * Implements the camera kinds that keep a character in view: follow, pad, key walk, mouse walk and
 * duel. Each kind is a table of functions, and a controller object joins such a table with a few
 * flags. An update picks a target point near the agent, decides whether the yaw should swing
 * round, sets the distance limits and hands the result to the rig. Input and zoom act on the rig
 * between updates, and the rig's timers tell how long the user has left the camera alone.
 * First-person state is shared between the kinds and belongs to the camera.
 */
#include "Client/Ui/Game/GmCamCtl.h"

#include <cmath>

#include "Base/Os/OsFault.h"
#include "Base/Rtl/Assert.h"

namespace {

// The unit stick counts as sideways while its y lies between these bounds, that is, more than 15
// degrees off +y and 30 degrees off -y. At 45 degrees y is 0.707, which is sideways.
constexpr float kForwardBound   = 0.96592583f;   // cos 15 degrees
constexpr float kBackwardBound  = -0.86602540f;  // -cos 30 degrees
// Radians, -11.5 degrees: the turn of the duel view away from the line to the partner.
constexpr float kDuelAngle      = -0.20071286f;
// Radians per unit of pad input, 0.08 degrees. At sensitivity 1 a delta of 100 turns the view by 8
// degrees.
constexpr float kRotateScale    = 0.0013962634f;
constexpr float kIdleZoomTo     = 275.0f;
constexpr uint32_t kDuelToken   = 0x6E6F6E63;

// Asked for on each use, so a table set by GmCamSetWorld counts at once.
const GmCamWorldOps& W() {
    return *GmCamWorld();
}

bool Valid(AgentId agent) {
    return agent && W().validate(agent);
}

// Starts as +x, so a world function that writes nothing still leaves a usable direction.
Vec2 AgentFacing(AgentId agent) {
    Vec2 f{1, 0};
    W().facing(agent, &f);
    return f;
}

Vec2 YawDir(float yaw) {
    return {std::cos(yaw), std::sin(yaw)};
}

void SetLimits(GmCamRig* rig, float lo, float hi) {
    rig->minDistance = lo;
    rig->maxDistance = hi;
}

// Limits of the follow kinds: first person, effect 2504, or the ordinary ones.
void CommonLimits(const GmCamController* ctl, GmCamRig* rig) {
    if (GmCamGetFirstPerson()->on)
        SetLimits(rig, 1, 2);
    else if (ctl->raisedView)
        SetLimits(rig, 400, 550);
    else
        SetLimits(rig, 25, 900);
}

float ViewYaw(const GmCamRig* rig) {
    return GmCamCtlViewYaw(rig);
}

// Whether the user touched the camera or clicked since the keyboard turning began.
bool UserSinceTurn(const GmCamRig* rig) {
    // The smaller timer belongs to the later event: rotate at 2 and turn at 5 mean that the camera
    // was touched 3 seconds after the turning began. Equal timers count as touched.
    return rig->timers[GMCAM_TIMER_ROTATE] <= rig->timers[GMCAM_TIMER_TURN] ||
           rig->timers[GMCAM_TIMER_MOVE] <= rig->timers[GMCAM_TIMER_TURN];
}

bool TimersAtLeast(const GmCamRig* rig, float seconds) {
    return rig->timers[GMCAM_TIMER_ROTATE] >= seconds && rig->timers[GMCAM_TIMER_RESET] >= seconds;
}

void IdleZoom(GmCamRig* rig, float dt) {
    // It zooms by the frames' times, which place a road's walked and turned
    // pictures a unit or two nearer or further in each run.
    if (OsHold(OS_HOLD_IDLE_ZOOM))
        return;
    // Moves in by 5 units a second. The fmax takes the smaller step near the end, so the distance
    // stops at 275: from 275.05 with dt 0.02 the step is max(-0.1, -0.05) = -0.05.
    if (rig->timers[GMCAM_TIMER_TARGET] >= 60 && rig->timers[GMCAM_TIMER_MOVE] >= 60 &&
        rig->timers[GMCAM_TIMER_ZOOM] == INFINITY && rig->desiredDistance > kIdleZoomTo)
        GmCamRigZoomBy(rig, std::fmax(-5.0f * dt, kIdleZoomTo - rig->desiredDistance), false);
}

// A new controller goes on from the yaw and distance stored in the rig. As the old one is left
// before the new one is created, a yaw stored by MouseWalkLeave arrives here.
void TakePersistent(GmCamRig* rig) {
    rig->flags |= GMCAM_RIG_PERSISTENT;
    rig->desiredYaw      = rig->m_persistentAngle;
    rig->desiredDistance = rig->persistentDistance;
    GmCamRigWrapYaw(rig);
}

// ---- Base entries ----

constexpr auto NoEffect  = GmCamCtlNoEffect;
constexpr auto NoLeave   = GmCamCtlNoLeave;
constexpr auto NoPan     = GmCamCtlNoPan;
constexpr auto NoInput   = GmCamCtlNoInput;
constexpr auto BaseInput = GmCamCtlBaseInput;
constexpr auto BaseZoom  = GmCamCtlBaseZoom;

void NoZoom(GmCamController*, GmCamRig*, float) {}

// Just stores flags; the next update applies them through CommonLimits and GmCamCtlAgentPoint.
// Other skills are ignored.
void EffectAdded(GmCamController* ctl, SkillId skill) {
    if (skill == GMCAM_SKILL_RAISED_VIEW)
        ctl->raisedView = true;
    else if (skill == GMCAM_SKILL_FIXED_LIFT)
        ctl->fixedLift = true;
}

void EffectRemoved(GmCamController* ctl, SkillId skill) {
    if (skill == GMCAM_SKILL_RAISED_VIEW)
        ctl->raisedView = false;
    else if (skill == GMCAM_SKILL_FIXED_LIFT)
        ctl->fixedLift = false;
}

// Clears away first-person limits of 1 to 2, which would otherwise stay in the rig after the
// controller is gone.
void LeaveLimits(GmCamController* ctl, GmCamRig* rig) {
    if (ctl->raisedView)
        SetLimits(rig, 400, 550);
    else
        SetLimits(rig, 25, 900);
}

// ---- Follow (0) ----

bool FollowUpdate(GmCamController* ctl, GmCamRig* rig, float dt, AgentId agent) {
    if (!Valid(agent))
        return false;
    // May end first person and zoom out, so it runs before CommonLimits reads that state.
    GmCamFirstPersonDecay(ctl, rig, dt);
    const Vec3 target  = GmCamCtlAgentPoint(ctl, agent);
    const Vec2 f       = AgentFacing(agent);
    float      tension = 6;
    // When the rig takes the look-at agent, it may also change the tension, and the logic for
    // staying behind the character is passed over.
    if (!(ctl->lookAt && GmCamRigLookAtAgent(rig, agent, ctl->lookAt, &tension))) {
        const bool aligned = GmCamRigFacingAligned(rig);
        // After user input this follows the present alignment. While keyboard turning is the
        // latest event it latches: once aligned, it stays true even if the character turns faster
        // than the camera.
        ctl->behind        = UserSinceTurn(rig) ? aligned : (ctl->behind || aligned);
        if (ctl->behind) {
            W().playerSetFacing(f);
            if (W().playerMovedRecently())
                GmCamRigFaceDir(rig, f);
        }
    }
    // With this feature on, the camera turns to the agent's facing on each update, whatever was
    // decided above.
    if (W().featureEnabled(0))  // "CameraFollowsPlayer"
        GmCamRigFaceDir(rig, f);
    CommonLimits(ctl, rig);
    GmCamRigUpdate(rig, dt, tension, target, f, GmCamGetFov());
    return true;
}

// The rig takes the input first, because the character is then turned to the new desired yaw.
void FollowInput(GmCamController* ctl, GmCamRig* rig, uint32_t flags, const Vec2& delta) {
    BaseInput(ctl, rig, flags, delta);
    if (!(rig->flags & GMCAM_RIG_FREE_LOOK))
        W().playerSetFacing(YawDir(rig->desiredYaw));
}

void FollowZoom(GmCamController* ctl, GmCamRig* rig, float steps) {
    GmCamFirstPerson* fp = GmCamGetFirstPerson();
    // In first person, zooming in is ignored and zooming out is only summed; GmCamFirstPersonDecay
    // decides when the sum is enough to leave.
    if (fp->on) {
        if (steps < 0)
            fp->zoomOutSum += -steps;
        return;
    }
    BaseZoom(ctl, rig, steps);
    W().playerSetFacing(YawDir(rig->desiredYaw));
    // Zooming in as far as the lower limit switches to first person. The comparison is exact, so
    // this number and the one in CommonLimits must change together.
    if (rig->desiredDistance == 25.0f)
        fp->on = true;
}

// ---- Pad (4) ----

bool PadUpdate(GmCamController* ctl, GmCamRig* rig, float dt, AgentId agent) {
    if (!Valid(agent))
        return false;
    const Vec3 target  = GmCamCtlAgentPoint(ctl, agent);
    const Vec2 f       = AgentFacing(agent);
    float      tension = 0.7f;
    if (!(ctl->lookAt && GmCamRigLookAtAgent(rig, agent, ctl->lookAt, &tension))) {
        // Sideways on the stick with no recent camera input: swing behind.
        const bool sideways = ctl->pan.y >= kBackwardBound && ctl->pan.y <= kForwardBound;
        // The camera swings by itself only after a quiet second with the stick sideways. A
        // released stick has y 0 and passes as sideways too.
        const bool steering = !(TimersAtLeast(rig, 1.0f) && sideways);
        if (!steering) {
            GmCamRigFaceDir(rig, f);
        } else {
            // On the change to steering, the yaw seen now becomes the wanted and the stored one,
            // which stops a swing where it has got to.
            if (!ctl->steering) {
                const float yaw = ViewYaw(rig);
                rig->desiredYaw = rig->yaw = rig->m_persistentAngle = yaw;
            }
            tension = 8;
        }
        ctl->steering = steering;
    }
    CommonLimits(ctl, rig);
    GmCamRigUpdate(rig, dt, tension, target, f, GmCamGetFov());
    return true;
}

void PadSetPan(GmCamController* ctl, const Vec2& stick) {
    float k = stick.x * stick.x + stick.y * stick.y;
    // A released stick stays (0, 0): the table root of 0 is no length.
    if (!(k > 0.0f) || !std::isfinite(k)) {
        ctl->pan = {0, 0};
        return;
    }
    // Turns the squared length into one over the length, so only the direction is kept: for (0.3,
    // 0.4) k goes from 0.25 to about 2 and the pan becomes about (0.6, 0.8).
    MathFastRecipSqrt(&k);
    ctl->pan = {stick.x * k, stick.y * k};
}

void PadInput(GmCamController* ctl, GmCamRig* rig, uint32_t, const Vec2& delta) {
    // A look-at agent steers the view, so the user's input is dropped meanwhile.
    if (ctl->lookAt)
        return;
    const float k = kRotateScale * GmCamGetRotateSensitivity();
    if (delta.x != 0.0f)
        GmCamRigRotateYaw(rig, -delta.x * k, false);
    if (delta.y != 0.0f)
        GmCamRigRotatePitch(rig, -delta.y * k, false);
}

// ---- Key walk (5) and mouse walk (6) ----

bool WalkUpdate(GmCamController* ctl, GmCamRig* rig, float dt, AgentId agent, bool keys) {
    if (!Valid(agent))
        return false;
    // Only the key walk can leave first person here; the mouse walk's zoom entry is empty and adds
    // nothing to the sum.
    if (keys)
        GmCamFirstPersonDecay(ctl, rig, dt);
    const Vec3 target = GmCamCtlAgentPoint(ctl, agent);
    const Vec2 g      = keys ? W().playerFacing() : AgentFacing(agent);
    // A quarter of a second without camera input lets the view swing behind the character again.
    // Free look prevents this for the key walk but not for the mouse walk.
    if (TimersAtLeast(rig, 0.25f) && (!keys || !(rig->flags & GMCAM_RIG_FREE_LOOK)))
        GmCamRigFaceDir(rig, g);
    IdleZoom(rig, dt);
    CommonLimits(ctl, rig);
    GmCamRigUpdate(rig, dt, keys ? 8.0f : 0.8f, target, g, GmCamGetFov());
    return true;
}

bool KeyWalkUpdate(GmCamController* ctl, GmCamRig* rig, float dt, AgentId agent) {
    return WalkUpdate(ctl, rig, dt, agent, true);
}

bool MouseWalkUpdate(GmCamController* ctl, GmCamRig* rig, float dt, AgentId agent) {
    return WalkUpdate(ctl, rig, dt, agent, false);
}

// Unlike FollowZoom, this neither enters first person nor turns the character.
void KeyWalkZoom(GmCamController* ctl, GmCamRig* rig, float steps) {
    GmCamFirstPerson* fp = GmCamGetFirstPerson();
    if (!fp->on)
        BaseZoom(ctl, rig, steps);
    else if (steps < 0)
        fp->zoomOutSum += -steps;
}

// Stores the yaw now seen, not the one the rig was still turning to, so the next controller starts
// without a jump. The pad leaves through this entry as well.
void MouseWalkLeave(GmCamController* ctl, GmCamRig* rig) {
    const float yaw = ViewYaw(rig);
    rig->desiredYaw = rig->yaw = rig->m_persistentAngle = yaw;
    LeaveLimits(ctl, rig);
}

// ---- Duel (9) ----

AgentId DuelPartner() {
    TArray<AgentId> found;
    W().findAgents(0x80, &found);
    // An agent with the token is preferred; failing that, the first one of the second search is
    // taken, or 0 when there is none.
    for (AgentId id : found)
        if (W().teamToken(id) == kDuelToken)
            return id;
    // Emptied so that no agent of the first search can pass for a result of the second.
    found.SetCount(0);
    W().findAgents(8, &found);
    return found.Count() ? found[0] : 0;
}

bool DuelUpdate(GmCamController* ctl, GmCamRig* rig, float dt, AgentId agent) {
    if (!Valid(agent))
        return false;
    const AgentId partner = DuelPartner();
    Vec3          p{};
    float         h = 0;
    W().position(agent, &p);
    W().height(agent, &h);
    p.z -= 0.92f * h;
    const Vec2 f       = AgentFacing(agent);
    const bool aligned = GmCamRigFacingAligned(rig);
    bool       turning;
    // The same latch as in FollowUpdate, with turning kept apart because the partner case below
    // needs it too.
    if (UserSinceTurn(rig)) {
        turning     = false;
        ctl->behind = aligned;
    } else {
        turning     = true;
        ctl->behind = ctl->behind || aligned;
    }
    Vec3 target = p;
    Vec2 facing = f;
    // With no partner the target is the agent alone and the ordinary distance limits apply.
    if (!partner) {
        if (turning && ctl->behind)
            W().playerSetFacing(f);
        SetLimits(rig, 25, 900);
    } else {
        SetLimits(rig, 600, 800);
        Vec3 q{};
        W().position(partner, &q);
        q.z -= 0.92f * h;
        // Halfway between the two, which together with the larger limits is meant to hold both in
        // view.
        target            = {(p.x + q.x) / 2, (p.y + q.y) / 2, (p.z + q.z) / 2};
        const float c = std::cos(kDuelAngle), s = std::sin(kDuelAngle);
        const float dx = q.x - p.x, dy = q.y - p.y;
        // Rotates the line to the partner by kDuelAngle. A partner 100 units along +x gives about
        // (98, -20). The length is kept, so this is no unit vector.
        facing         = {dx * c - dy * s, dx * s + dy * c};
        if (turning && TimersAtLeast(rig, 0.25f))
            GmCamRigFaceDir(rig, facing);
    }
    GmCamRigUpdate(rig, dt, 6, target, facing, GmCamGetFov());
    return true;
}

void DuelInput(GmCamController* ctl, GmCamRig* rig, uint32_t flags, const Vec2& delta) {
    rig->mode = 1;
    BaseInput(ctl, rig, flags, delta);
}

void DuelZoom(GmCamController* ctl, GmCamRig* rig, float steps) {
    rig->mode = 1;
    BaseZoom(ctl, rig, steps);
}

// Filled by position: update, effect added, leave, pan, input, zoom, effect removed. The two
// effect entries have the same signature, so swapping them would still compile.
const GmCamCtlOps kFollowOps{FollowUpdate, EffectAdded, LeaveLimits, NoPan, FollowInput, FollowZoom, EffectRemoved};
// Must stay above kPadOps, which copies entries from it during initialisation.
const GmCamCtlOps kMouseWalkOps{MouseWalkUpdate, EffectAdded, MouseWalkLeave, NoPan, NoInput, NoZoom, EffectRemoved};
// The pad shares the mouse walk's effect, leave and zoom entries.
const GmCamCtlOps kPadOps{PadUpdate, kMouseWalkOps.OnEffectAdded, kMouseWalkOps.OnLeave, PadSetPan, PadInput,
                          kMouseWalkOps.OnZoom, kMouseWalkOps.OnEffectRemoved};
// Key walk turns the character with the camera as the follow camera does.
const GmCamCtlOps kKeyWalkOps{KeyWalkUpdate, EffectAdded, LeaveLimits, NoPan, FollowInput, KeyWalkZoom, EffectRemoved};
// Effects do not reach this kind, and its limits stay in the rig on leaving; the kinds that use
// CommonLimits set their own on each update.
const GmCamCtlOps kDuelOps{DuelUpdate, NoEffect, NoLeave, NoPan, DuelInput, DuelZoom, NoEffect};

}  // namespace

void GmCamFirstPersonDecay(GmCamController* ctl, GmCamRig* rig, float dt) {
    GmCamFirstPerson* fp = GmCamGetFirstPerson();
    if (!fp->on)
        return;
    // The zoom-out steps must add up to more than 2. The sum loses 0.5 a second, so a single step
    // of 1 is forgotten after two seconds.
    if (fp->zoomOutSum > 2.0f) {
        // Cleared before OnZoom is called, which would otherwise add the step to the sum again
        // instead of zooming.
        fp->on         = false;
        fp->zoomOutSum = 0;
        ctl->ops->OnZoom(ctl, rig, -1);
    } else if (fp->zoomOutSum > 0.0f) {
        fp->zoomOutSum = std::fmax(0.0f, fp->zoomOutSum - 0.5f * dt);
    }
}

// The raised view wins over the fixed lift, and both ignore the agent's height. Up is negative z:
// for a height of 100 the ordinary point lies 92 units above the agent's position, or 33 for a
// flagged agent in the follow kind.
Vec3 GmCamCtlAgentPoint(const GmCamController* ctl, AgentId agent) {
    Vec3  p{};
    float h = 0;
    W().position(agent, &p);
    const Vec2 f = AgentFacing(agent);
    W().height(agent, &h);
    if (ctl->raisedView)
        return {p.x + 150 * f.x, p.y + 150 * f.y, p.z - 180};
    if (ctl->fixedLift)
        return {p.x, p.y, p.z - 80};
    const float lift = (ctl->kind == GMCAM_KIND_FOLLOW && (W().charFlags(agent) & 0x2000)) ? 0.33f : 0.92f;
    return {p.x, p.y, p.z - lift * h};
}

// Gives null for a kind without a table here, before the rig is touched. The caller owns the
// result and frees it with GmCamCtlDestroy.
GmCamController* GmCamCtlCreate(uint32_t kind, GmCamRig* rig, AgentId lookAt) {
    const GmCamCtlOps* ops = nullptr;
    switch (kind) {
    case GMCAM_KIND_FOLLOW: ops = &kFollowOps; break;
    case GMCAM_KIND_PAD: ops = &kPadOps; break;
    case GMCAM_KIND_KEYWALK: ops = &kKeyWalkOps; break;
    case GMCAM_KIND_MOUSEWALK: ops = &kMouseWalkOps; break;
    case GMCAM_KIND_DUEL: ops = &kDuelOps; break;
    default: return nullptr;  // the special kinds are not in this build
    }
    GmCamController* ctl = new GmCamController;
    ctl->ops             = ops;
    ctl->kind            = kind;
    // Comes before the switch, so that the follow case can still turn the rig away from the stored
    // yaw.
    TakePersistent(rig);
    switch (kind) {
    case GMCAM_KIND_FOLLOW:
        ctl->lookAt = lookAt;
        ctl->behind = true;
        if (TimersAtLeast(rig, 0.25f))
            GmCamRigFaceDir(rig, W().playerFacing());
        break;
    case GMCAM_KIND_PAD:
        ctl->lookAt   = lookAt;
        // The same one-second wait as in PadUpdate. Starting as steering after recent input keeps
        // the first update from treating it as a change and resetting the yaw.
        ctl->steering = rig->timers[GMCAM_TIMER_ROTATE] < 1.0f || rig->timers[GMCAM_TIMER_RESET] < 1.0f;
        break;
    // Ordinary limits to start with; DuelUpdate sets them again on each update, depending on the
    // partner.
    case GMCAM_KIND_DUEL: SetLimits(rig, 25, 900); break;
    default: break;
    }
    return ctl;
}

void GmCamCtlNoEffect(GmCamController*, SkillId) {}
void GmCamCtlNoLeave(GmCamController*, GmCamRig*) {}
void GmCamCtlNoPan(GmCamController*, const Vec2&) {}
void GmCamCtlNoInput(GmCamController*, GmCamRig*, uint32_t, const Vec2&) {}

void GmCamCtlBaseInput(GmCamController*, GmCamRig* rig, uint32_t flags, const Vec2& delta) {
    GmCamRigInput(rig, flags, delta, GmCamGetRotateSensitivity());
}

void GmCamCtlBaseZoom(GmCamController*, GmCamRig* rig, float steps) {
    GmCamRigZoomStep(rig, steps);
}

// Measured from the current eye and target, not from the desired yaw, so it gives the direction on
// screen while the rig is still moving.
float GmCamCtlViewYaw(const GmCamRig* rig) {
    Vec3 d{rig->target.current.x - rig->eye.current.x, rig->target.current.y - rig->eye.current.y, 0};
    MathFixNan3(&d);
    return std::atan2(d.y, d.x);
}

// Makes the follow input usable by controllers outside this anonymous namespace.
void GmCamCtlFollowInput(GmCamController* ctl, GmCamRig* rig, uint32_t flags, const Vec2& delta) {
    FollowInput(ctl, rig, flags, delta);
}

// Does not call OnLeave; whoever destroys a controller must do that first, as DestroyController
// does.
void GmCamCtlDestroy(GmCamController* ctl) {
    delete ctl;
}
