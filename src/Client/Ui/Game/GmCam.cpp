/*
 * Turns mode requests, input and effects into one view of the world. The requests reduce to a
 * single kind, and a change of kind rebuilds the controller. On each update that controller moves
 * the rig, after which the view is read from the rig, shaken, checked for finite values and used
 * to fade the controlled character. The controller, the rig, the effect table and the shake sit in
 * one static object, while the mode flags, field of view and sensitivity live beside it. World
 * queries go through a replaceable table of functions. GmCamInit comes first, as it gives the rig
 * its starting field of view.
 */
#include "Client/Ui/Game/GmCam.h"

#include <cmath>

#include "Base/Rtl/Assert.h"
#include "Base/Rtl/Hash.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Random.h"
#include "Client/AgentView/AvApi.h"
#include "Client/Char/Cli/ChCliApi.h"
#include "Client/Mission/Cli/MsCliApi.h"
#include "Client/Ui/Game/GmCamCtlSpecial.h"
#include "Engine/Agent/Agent.h"
#include "Engine/Map/Map.h"

namespace {

constexpr float    kPi           = 3.14159265f;
// Stands for an id that GmCamRemoveEffect did not find. It lies outside the lock ranges, so the
// lock test that follows fails.
constexpr SkillId  kNoSkill      = 3436;
// Both bounds are squared, 55 * 55 = 3025 and 65 * 65 = 4225, so a root is needed only between
// them.
constexpr float    kFadeNearSq   = 3025.0f;  // 55 units: invisible
constexpr float    kFadeFarSq    = 4225.0f;  // 65 units: fully visible
// Three advances replace all three curve points; further ones in the same frame would only push
// out points that were never shown.
constexpr uint32_t kShakeAdvancesPerFrame = 3;

// Keyed by effect id and not by skill, so two effects of the same skill can be held at once. A
// node must be taken out of the table before it is deleted.
struct EffectNode {
    THashLink   link;
    uint32_t    key;
    GmCamEffect effect;
    bool operator==(const THashKeyU32& k) const { return key == k.m_key; }
};

// Three sliding points for MathCurve3, with phase as the position between them, counted in
// periods.
struct SmoothShake {
    float amplitude = 0, period = 0, phase = 0;
    Vec3  p[3]{};
};

// agent and marker exclude each other: setting one clears the other. m_controller may be null, so
// code that forwards to it tests it first.
struct GmCamera {
    AgentId          agent = 0;
    GmCamRig         rig;
    GmCamController* m_controller = nullptr;
    Vec2             rotateRate{0, 0};
    // Agent and opacity of the last fade, kept so that an unchanged fade sends nothing.
    AgentId          fadedAgent = 0;
    uint8_t          fadedAlpha = 255;
    AgentId          lookAt     = 0;
    // Last view with a horizontal direction. The start values differ in x and y, so the fallback
    // works before any good view exists.
    Vec3             lastEye{1, 1, 1}, lastTarget{0, 0, 0};
    uint32_t         marker      = 0;
    bool             reverse     = false;
    // Seconds left; exactly 0 means that the view is not shaken.
    float            shakeTime   = 0;
    // Width of the random offset drawn for each read of the view, used while smoothPeriod is 0.
    float            jitter      = 0;
    float            smoothPeriod = 0;
    uint32_t         kind        = GMCAM_KIND_FOLLOW;
    SmoothShake      smooth;
    THash<EffectNode, THashKeyU32> effects{offsetof(EffectNode, link), 8, 8};
    GmCamFirstPerson firstPerson;
};

// A function-local static is built on the first call, so the camera does not depend on the order
// in which globals are initialised.
GmCamera& Cam() {
    static GmCamera s_cam;
    return s_cam;
}

// Several requests may be up at once; SelectKind only asks whether a value is non-zero.
uint32_t s_mode[GMCAM_MODES];
// Radians, here 75 degrees. It survives GmCamReset.
float    s_fov         = 1.3089970f;
float    s_sensitivity = 1.0f;

// ---- The default world: the agent view and the character client ----

bool DefaultFacing(AgentId agent, Vec2* facing) {
    return AvGetFacing(agent, facing);
}
// The agent view has no character flags yet: no character lowers its look-at height.
uint32_t DefaultCharFlags(AgentId) {
    return 0;
}
void DefaultSetAlpha(AgentId agent, uint8_t alpha) {
    AvSetOpacity(agent, alpha);
}
void DefaultPlayerSetFacing(const Vec2& facing) {
    if (CharCliAgent* record = CharCliGetControlledChar())
        CharCliAgentSetFacing(record, facing);
}
// The movement controller has no camera-hidden state yet.
void DefaultSetCameraHidden(bool) {}
uint32_t DefaultMissionId() {
    return MissionCliGetMissionId();
}

// Filled by position, so the entries must stay in the order in which GmCamWorldOps declares its
// members.
const GmCamWorldOps kDefaultWorld{
    AvValidate, AvGetPosition, DefaultFacing, AvGetHeight, DefaultCharFlags, AvFindAgents, AgentGetTeamToken,
    AvGetControlledAgent, DefaultSetAlpha, CharCliGetControlledFacing, DefaultPlayerSetFacing,
    CharCliControlledTrackRecent, DefaultSetCameraHidden, FeatureIsEnabled, DefaultMissionId,
};
// Not null at any time, as the controllers use it without a test; GmCamSetWorld keeps this rule.
const GmCamWorldOps* s_world = &kDefaultWorld;

// The rows are in order of priority and the first raised mode wins. With modes 1 and 10 both up,
// the row of mode 1 comes first and gives kind 2; once mode 1 is lowered, mode 10 gives kind 9.
uint32_t SelectKind() {
    static const struct {
        uint32_t mode, kind;
    } kOrder[] = {{2, 3}, {8, 8}, {7, 7}, {0, 1}, {1, 2}, {10, 9}, {6, 6}, {3, 4}, {4, 5}};
    for (const auto& o : kOrder)
        if (s_mode[o.mode])
            return o.kind;
    return GMCAM_KIND_FOLLOW;
}

// A new controller knows nothing of effects that began earlier, so they are replayed to it as if
// just added. The caller must have created a controller.
void NotifyEffects() {
    GmCamera& c = Cam();
    ASSERTMSG(c.m_controller, "m_controller");
    for (EffectNode* n = c.effects.Head(); n; n = c.effects.Next(n))
        c.m_controller->ops->OnEffectAdded(c.m_controller, n->effect.skill);
}

void DestroyController() {
    GmCamera& c = Cam();
    if (!c.m_controller)
        return;
    // The controller must still exist here: its leave entry reads its flags to put the rig's
    // distance limits back.
    c.m_controller->ops->OnLeave(c.m_controller, &c.rig);
    GmCamCtlDestroy(c.m_controller);
    c.m_controller = nullptr;
}

// Replaces the controller to suit the current kind, agent, marker and look-at agent. It is also
// needed when the kind stays the same, because a controller takes its look-at agent at creation.
// It may end without a controller.
void Rebuild() {
    GmCamera& c = Cam();
    DestroyController();
    const uint32_t kind = c.kind;
    // The fly camera needs neither agent nor marker, so it comes before the tests for them.
    if (kind == GMCAM_KIND_FLY) {
        c.m_controller = GmCamCtlSpecialCreate(kind, &c.rig, 0, 0);
        return;
    }
    // The observer cameras without agent or marker (or with a marker the
    // client does not hold) leave the camera without a controller.
    if (kind == GMCAM_KIND_OVERVIEW || kind == GMCAM_KIND_ACTION) {
        if (c.agent || c.marker)
            c.m_controller = GmCamCtlSpecialCreate(kind, &c.rig, c.agent, c.marker);
        return;
    }
    // Without a valid agent the follow controller stands in for the remaining kinds. Its update
    // returns false for such an agent, so the view stays where it is, while c.kind keeps the
    // requested kind for the next rebuild.
    if (!(c.agent && s_world->validate(c.agent))) {
        c.m_controller = GmCamCtlCreate(GMCAM_KIND_FOLLOW, &c.rig, c.lookAt);
        return;
    }
    if (kind == GMCAM_KIND_CINEMATIC || kind == GMCAM_KIND_ORBIT) {
        c.m_controller = GmCamCtlSpecialCreate(kind, &c.rig, c.agent, 0);
        return;
    }
    const bool lookAt = kind == GMCAM_KIND_FOLLOW || kind == GMCAM_KIND_PAD;
    c.m_controller    = GmCamCtlCreate(kind, &c.rig, lookAt ? c.lookAt : 0);
    // The duel's effect entries do nothing, so it gets no replay.
    if (c.m_controller && kind != GMCAM_KIND_DUEL)
        NotifyEffects();
}

// Takes the head on each round, since a deleted node has no next. The controller is not told, so
// ResetState destroys it beforehand.
void ClearEffects() {
    GmCamera& c = Cam();
    while (EffectNode* n = c.effects.Head()) {
        c.effects.HashRemove(n);
        delete n;
    }
}

// The lock test also depends on the mission, so the same table can give another answer after a
// mission change.
bool AnyLockEffect() {
    GmCamera& c = Cam();
    for (EffectNode* n = c.effects.Head(); n; n = c.effects.Next(n))
        if (GmCamIsLockEffect(n->effect.skill))
            return true;
    return false;
}

bool HasEffectSkill(SkillId skill) {
    GmCamera& c = Cam();
    for (EffectNode* n = c.effects.Head(); n; n = c.effects.Next(n))
        if (n->effect.skill == skill)
            return true;
    return false;
}

// Each axis lies within half the amplitude of 0: an amplitude of 4 gives offsets between -2 and 2.
Vec3 RandomPoint(float amplitude) {
    const float x = (RandomFloat01() - 0.5f) * amplitude;
    const float y = (RandomFloat01() - 0.5f) * amplitude;
    const float z = (RandomFloat01() - 0.5f) * amplitude;
    return {x, y, z};
}

// Drops the oldest point and appends a random one, so the curve goes on from two points it already
// had.
void ShakeAdvance() {
    SmoothShake& s = Cam().smooth;
    s.p[0]         = s.p[1];
    s.p[1]         = s.p[2];
    s.p[2]         = RandomPoint(s.amplitude);
}

void ResetState() {
    GmCamera& c = Cam();
    // Goes first, because leaving still writes to the rig, which is reset below.
    DestroyController();
    c.agent = 0;
    ClearEffects();
    GmCamRigReset(&c.rig, s_fov);
    c.fadedAgent = 0;
    c.fadedAlpha = 255;
    c.lookAt     = 0;
    c.marker     = 0;
    c.reverse    = false;
    c.shakeTime = c.jitter = c.smoothPeriod = 0;
    c.smooth     = {};
    c.rotateRate = {0, 0};
    // The same kind SelectKind gives when no mode is raised.
    c.kind       = GMCAM_KIND_FOLLOW;
    c.lastEye    = {1, 1, 1};
    c.lastTarget = {0, 0, 0};
}

void UpdateShake(float dt) {
    GmCamera& c = Cam();
    // The time ran out in an earlier call, so the curve is forgotten now.
    if (c.shakeTime == 0.0f && c.smoothPeriod != 0.0f) {
        c.smoothPeriod = 0;
        c.smooth       = {};
        return;
    }
    // Stops at exactly 0, which the test above and GmCamGetView compare with.
    c.shakeTime = std::fmax(0.0f, c.shakeTime - dt);
    if (c.smoothPeriod == 0.0f)
        return;
    // With a period of 0.2 s, a frame of 0.05 s adds 0.25.
    c.smooth.phase += dt / c.smoothPeriod;
    // A long frame advances a few points, not one per period passed.
    for (uint32_t i = 0; c.smooth.phase > 1.0f; ++i) {
        // A phase of 10.5 takes three advances down to 7.5, and fmod then leaves 0.5.
        if (i == kShakeAdvancesPerFrame) {
            c.smooth.phase = std::fmod(c.smooth.phase, 1.0f);
            break;
        }
        ShakeAdvance();
        c.smooth.phase -= 1.0f;
    }
}

void UpdateFade(const Vec3& eye, const Vec3& target) {
    GmCamera&   c  = Cam();
    const float dx = eye.x - target.x, dy = eye.y - target.y, dz = eye.z - target.z;
    float       d2 = dx * dx + dy * dy + dz * dz;
    // NaN counts as far away, which leaves the character fully visible.
    if (std::isnan(d2))
        d2 = INFINITY;
    AgentId candidate = 0;
    uint8_t alpha     = 255;
    if (d2 < kFadeFarSq) {
        candidate = s_world->controlledAgent();
        if (d2 <= kFadeNearSq) {
            alpha = 0;
        } else {
            // At 60 units d2 is 3600 and the root about 60, so the value is (60 - 55) / 10 * 255 =
            // 127.5, about half visible.
            float d = d2;
            MathFastSqrt(&d);
            // The table root can land just below 55 or above 65.
            const float value = std::fmin(255.0f, std::fmax(0.0f, (d - 55.0f) / 10.0f * 255.0f));
            alpha             = uint8_t(MathRoundUnsigned(value));
        }
    }
    // Beyond 65 units the candidate is 0, so an agent faded earlier differs from it once and is
    // restored below.
    if (candidate == c.fadedAgent && alpha == c.fadedAlpha)
        return;
    // The old agent is restored before the new one is set: the camera-hidden state names no agent,
    // so the last call decides it.
    if (c.fadedAgent && c.fadedAgent != candidate && s_world->validate(c.fadedAgent)) {
        s_world->setAlpha(c.fadedAgent, 255);
        s_world->playerSetCameraHidden(false);
    }
    if (candidate && s_world->validate(candidate)) {
        s_world->setAlpha(candidate, alpha);
        s_world->playerSetCameraHidden(alpha == 0);
    }
    c.fadedAgent = candidate;
    c.fadedAlpha = alpha;
}

bool Finite(float f) {
    return std::isfinite(f);
}

bool FiniteVec(const Vec3& v) {
    return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}

}  // namespace

const GmCamWorldOps* GmCamWorld() {
    return s_world;
}

// Keeps the pointer and makes no copy, so the table must live as long as it is in use. Null brings
// the default world back.
void GmCamSetWorld(const GmCamWorldOps* world) {
    s_world = world ? world : &kDefaultWorld;
}

// Held by the camera and not by a controller, so first person outlasts a rebuild. GmCamReset does
// not clear it either.
GmCamFirstPerson* GmCamGetFirstPerson() {
    return &Cam().firstPerson;
}

float GmCamGetFov() {
    return s_fov;
}

float GmCamGetRotateSensitivity() {
    return s_sensitivity;
}

void GmCamInit() {
    GmCamera& c = Cam();
    GmCamRigInit(&c.rig, s_fov);
    c.firstPerson = {};
    ResetState();
}

// The flags are cleared directly, since GmCamSetMode could build a controller for each change on
// the way, and ResetState would destroy it again.
void GmCamReset() {
    for (uint32_t& m : s_mode)
        m = 0;
    ResetState();
}

void GmCamSetMode(uint32_t mode, uint32_t on) {
    ASSERTMSG(mode < GMCAM_MODES, "mode < arrsize(s_mode)");
    s_mode[mode]        = on;
    const uint32_t kind = SelectKind();
    // A request that does not change the winning kind is just stored. Raising mode 3 while mode 1
    // is up changes nothing now, but kind 4 takes over when mode 1 is lowered.
    if (kind == Cam().kind)
        return;
    // Must be stored before Rebuild, which reads it.
    Cam().kind = kind;
    Rebuild();
}

uint32_t GmCamGetMode(uint32_t mode) {
    ASSERTMSG(mode < GMCAM_MODES, "mode < arrsize(s_mode)");
    return s_mode[mode];
}

// Accepts 0 or an agent that is not valid yet, since Rebuild tests it.
void GmCamSetAgent(AgentId agent) {
    Cam().agent  = agent;
    Cam().marker = 0;
    Rebuild();
}

void GmCamSetMarker(uint32_t marker) {
    Cam().agent  = 0;
    Cam().marker = marker;
    Rebuild();
}

// Works as a toggle: naming the present look-at agent again, the camera's own agent or 0 clears
// the look-at. With none set, those calls do nothing.
void GmCamSetLookAtAgent(AgentId agent) {
    GmCamera& c = Cam();
    if (agent && agent != c.agent && agent != c.lookAt) {
        c.lookAt = agent;
        Rebuild();
    } else if (c.lookAt) {
        c.lookAt = 0;
        Rebuild();
    }
}

void GmCamOnAgentRemoved(AgentId agent) {
    GmCamera& c = Cam();
    if (agent != c.agent)
        return;
    c.agent = 0;
    // The cinematic controller is kept and gets agent 0 from the next update on.
    if (c.kind != GMCAM_KIND_CINEMATIC)
        Rebuild();
}

// Switching off is accepted at any time; switching on is refused while the fly mode is requested.
void GmCamSetReverseView(bool on) {
    if (on && s_mode[GMCAM_MODE_FLY])
        return;
    Cam().reverse = on;
}

// eye, target and fov must come in holding the caller's last view. They stay as they are when
// there is no controller, when its update returns false or when the new view is not finite.
void GmCamUpdate(float dt, Vec3* eye, Vec3* target, float* fov) {
    GmCamera& c = Cam();
    // Written so that NaN fails the test too; such a frame counts as 0 seconds.
    if (!(dt >= 0.0f && dt < 1e6f))
        dt = 0;
    // Runs before the controller test, so a shake also runs down while there is no controller.
    UpdateShake(dt);
    if (!c.m_controller)
        return;
    // A held rate becomes an input delta: 0.5 over 0.02 s gives 0.5 * 0.02 * 1600 = 16. It
    // bypasses GmCamInput, because GmCamSetRotateRate has already applied the inversion and a
    // second one would undo it.
    if (c.rotateRate.x != 0.0f || c.rotateRate.y != 0.0f) {
        const Vec2 delta{c.rotateRate.x * dt * 1600.0f, c.rotateRate.y * dt * 1600.0f};
        c.m_controller->ops->OnInput(c.m_controller, &c.rig, 0x4, delta);
        // Counts as fresh user input on each frame, which holds back the controllers' automatic
        // turning.
        c.rig.timers[GMCAM_TIMER_ROTATE] = 0;
    }
    if (!c.m_controller->ops->Update(c.m_controller, &c.rig, dt, c.agent))
        return;
    const Vec3  lastEye = *eye, lastTarget = *target;
    const float lastFov = *fov;
    GmCamGetView(true, eye, target, fov);
    // An agent far outside the world can overflow the view: keep the last one.
    if (!FiniteVec(*eye) || !FiniteVec(*target) || !Finite(*fov)) {
        *eye    = lastEye;
        *target = lastTarget;
        *fov    = lastFov;
        return;
    }
    // No fade is worked out while this effect is on, so the opacity sent last remains.
    if (HasEffectSkill(GMCAM_SKILL_RAISED_VIEW))
        return;
    UpdateFade(*eye, *target);
}

// Reading the view has side effects: it records the last good view, and a plain shake draws a new
// offset on each call, so two reads in one frame can differ.
void GmCamGetView(bool useReverse, Vec3* eye, Vec3* target, float* fov) {
    GmCamera& c = Cam();
    *eye        = useReverse && c.reverse ? c.rig.mirror.current : c.rig.eye.current;
    *target     = c.rig.target.current;
    *fov        = c.rig.fov;
    ASSERTMSG(*fov != 0.0f, "*fov != 0.0f");
    if (c.shakeTime != 0.0f) {
        // Eye and target get the same offset, so the shake moves the view without turning it.
        Vec3 offset;
        if (c.smoothPeriod != 0.0f)
            MathCurve3(&offset, c.smooth.phase, c.smooth.p[0], c.smooth.p[1], c.smooth.p[2]);
        else
            offset = RandomPoint(c.jitter);
        *eye    = {eye->x + offset.x, eye->y + offset.y, eye->z + offset.z};
        *target = {target->x + offset.x, target->y + offset.y, target->z + offset.z};
    }
    // A view straight down has no up direction: keep the last good one.
    if (target->x == eye->x && target->y == eye->y) {
        *eye    = c.lastEye;
        *target = c.lastTarget;
    } else {
        c.lastEye    = *eye;
        c.lastTarget = *target;
    }
}

void GmCamQueryView(Vec3* eye, Vec3* target, float* fov) {
    ASSERTMSG(eye, "position");
    ASSERTMSG(target, "target");
    ASSERTMSG(fov, "fov");
    *eye = *target = {0, 0, 0};
    *fov           = 0;
    GmCamGetView(true, eye, target, fov);
}

void GmCamGetViewDir(Vec3* out, bool useReverse) {
    Vec3  eye, target;
    float fov;
    GmCamGetView(useReverse, &eye, &target, &fov);
    *out = {target.x - eye.x, target.y - eye.y, target.z - eye.z};
}

// Up is negative z, so the target lies 80 units above the ground and the eye 400 units from it at
// a pitch of 0.224. With yaw 0 the eye is about 390 units back along x and 89 higher. Without a
// map the ground counts as 0.
void GmCamPlaceStaticView(const Vec2& point, float yaw, Vec3* eye, Vec3* target) {
    const float ground = MapIsCreated() ? MapGetAltitude({point, 0, nullptr}, 0) : 0.0f;
    const float p      = 0.224f;
    *target            = {point.x, point.y, ground - 80.0f};
    *eye = {target->x - 400.0f * std::cos(yaw) * std::cos(p), target->y - 400.0f * std::sin(yaw) * std::cos(p),
            target->z - 400.0f * std::sin(p)};
}

void GmCamSetRotateRate(const Vec2& rate) {
    GmCamera& c = Cam();
    if (!Finite(rate.x) || !Finite(rate.y))
        return;
    // The inversion is applied on storing, so a later change of the flag does not alter a rate
    // already held.
    c.rotateRate = {rate.x, (c.rig.flags & GMCAM_RIG_INVERT_Y) ? -rate.y : rate.y};
}

void GmCamSetPan(const Vec2& stick) {
    GmCamera& c = Cam();
    if (c.m_controller)
        c.m_controller->ops->SetPan(c.m_controller, stick);
}

void GmCamInput(uint32_t flags, const Vec2& delta) {
    GmCamera& c = Cam();
    if (!Finite(delta.x) || !Finite(delta.y))
        return;
    const Vec2 d{delta.x, (c.rig.flags & GMCAM_RIG_INVERT_Y) ? -delta.y : delta.y};
    if (c.m_controller)
        c.m_controller->ops->OnInput(c.m_controller, &c.rig, flags, d);
    // Reset even without a controller, as the next one reads the timer when it is created.
    c.rig.timers[GMCAM_TIMER_ROTATE] = 0;
}

void GmCamZoom(float steps) {
    GmCamera& c = Cam();
    if (!Finite(steps))
        return;
    if (c.m_controller)
        c.m_controller->ops->OnZoom(c.m_controller, &c.rig, steps);
    c.rig.timers[GMCAM_TIMER_ROTATE] = 0;
}

// A timer at 0 means just now. UserSinceTurn compares this one with the rotate and move timers to
// see which event came last.
void GmCamMarkTurnStart() {
    Cam().rig.timers[GMCAM_TIMER_TURN] = 0;
}

void GmCamMarkMoveAction() {
    Cam().rig.timers[GMCAM_TIMER_MOVE] = 0;
}

// IdleZoom waits until 60 seconds have passed since this mark.
void GmCamMarkTargetAction() {
    Cam().rig.timers[GMCAM_TIMER_TARGET] = 0;
}

// While this is set, input in the follow and key walk kinds turns the camera but not the
// character.
void GmCamSetFreeLook(bool on) {
    GmCamRig& rig = Cam().rig;
    rig.flags     = on ? rig.flags | GMCAM_RIG_FREE_LOOK : rig.flags & ~GMCAM_RIG_FREE_LOOK;
}

bool GmCamIsFreeLook() {
    return Cam().rig.flags & GMCAM_RIG_FREE_LOOK;
}

void GmCamSetInvertY(bool on) {
    GmCamRig& rig = Cam().rig;
    rig.flags     = on ? rig.flags | GMCAM_RIG_INVERT_Y : rig.flags & ~GMCAM_RIG_INVERT_Y;
}

void GmCamSetFovDegrees(float degrees) {
    // A field of view of a few ulps would glide the rig's to exactly 0 (the
    // step from 1.3 rounds the tiny target away): below 0.1 degree is kept too.
    const float fov = degrees * kPi / 180.0f;
    if (!(degrees >= 0.1f && degrees < 180.0f)) {
        LogMsg(LOG_ERROR, "Camera: field of view %f degrees ignored", double(degrees));
        return;
    }
    // The rig is not touched here; the controllers pass the new value on with their next update.
    s_fov = fov;
}

void GmCamSetRotateSensitivity(float factor) {
    if (std::isnan(factor))
        LogMsg(LOG_ERROR, "Camera: rotation sensitivity NaN taken as 0.001");
    s_sensitivity = factor >= 0.001f ? factor : 0.001f;
}

// Replaces the time left instead of adding to it, so a call with 0 seconds ends a running shake.
void GmCamShake(float amplitude, float seconds) {
    if (!(Finite(amplitude) && amplitude >= 0.0f && Finite(seconds) && seconds >= 0.0f)) {
        LogMsg(LOG_ERROR, "Camera: shake %f for %f s ignored", double(amplitude), double(seconds));
        return;
    }
    Cam().jitter    = amplitude;
    Cam().shakeTime = seconds;
}

void GmCamShakeSmooth(float amplitude, float period, float seconds) {
    if (!(Finite(amplitude) && amplitude >= 0.0f && Finite(seconds) && seconds >= 0.0f && Finite(period) &&
          period > 0.0f)) {
        LogMsg(LOG_ERROR, "Camera: smooth shake %f, period %f, for %f s ignored", double(amplitude), double(period),
                double(seconds));
        return;
    }
    GmCamera& c = Cam();
    c.smooth    = {};
    c.smooth.amplitude = amplitude;
    c.smooth.period    = period;
    // Fills all three points, so the curve does not start from zeros. The amplitude must be set by
    // now, as the new points are drawn with it.
    for (int i = 0; i < 3; ++i)
        ShakeAdvance();
    c.jitter       = 0;
    c.shakeTime    = seconds;
    c.smoothPeriod = period;
}

// The same skill is no lock outside the three missions. The mission is asked for only when the
// skill matches.
bool GmCamIsLockEffect(SkillId skill) {
    const bool lock = (skill >= 2310 && skill <= 2327) || (skill >= 2401 && skill <= 2408) || skill == 2410;
    if (!lock)
        return false;
    const uint32_t mission = s_world->missionId();
    return mission == 686 || mission == 687 || mission == 688;
}

// The duel mode is raised first, so the notice at the end reaches the controller that is then in
// place.
void GmCamAddEffect(const GmCamEffect& effect) {
    GmCamera& c = Cam();
    if (GmCamIsLockEffect(effect.skill))
        GmCamSetMode(GMCAM_MODE_DUEL, 1);
    const THashKeyU32 key{effect.effectId};
    EffectNode*       node = c.effects.HashFind(key);
    if (node) {
        // An id added again replaces its record: one removal must clear it.
        LogMsg(LOG_ERROR, "Camera: effect %u added twice", effect.effectId);
        // The old skill is withdrawn before the record is overwritten, because the new record may
        // carry a different one.
        if (c.m_controller)
            c.m_controller->ops->OnEffectRemoved(c.m_controller, node->effect.skill);
        node->effect = effect;
    } else {
        node         = new EffectNode;
        node->key    = effect.effectId;
        node->effect = effect;
        c.effects.HashAdd(node, key);
    }
    if (c.m_controller)
        c.m_controller->ops->OnEffectAdded(c.m_controller, effect.skill);
}

// The order matters: the controller is told while the node exists, the skill is copied for the
// lock test after the delete, and the node leaves the table before AnyLockEffect scans it, or the
// removed lock would count itself and keep the duel mode up.
void GmCamRemoveEffect(uint32_t effectId) {
    GmCamera&   c     = Cam();
    EffectNode* node  = c.effects.HashFind(THashKeyU32{effectId});
    SkillId     skill = kNoSkill;
    if (node) {
        skill = node->effect.skill;
        if (c.m_controller)
            c.m_controller->ops->OnEffectRemoved(c.m_controller, skill);
        c.effects.HashRemove(node);
        delete node;
    }
    // The duel camera stays while another lock is still on.
    if (GmCamIsLockEffect(skill) && !AnyLockEffect())
        GmCamSetMode(GMCAM_MODE_DUEL, 0);
}

uint32_t GmCamGetKind() {
    return Cam().kind;
}

const GmCamController* GmCamGetController() {
    return Cam().m_controller;
}

GmCamRig* GmCamGetRig() {
    return &Cam().rig;
}
