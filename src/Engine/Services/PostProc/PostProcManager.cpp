/*
 * Turns scene settings and timed effect requests into the numbers one frame is drawn with. The
 * setters store steady bases, or targets that springs chase, in one process-wide Control.
 * PostProcUpdate then advances the springs, blends each running value against its base by the
 * master transition and writes the result to the output state that PostProcGetState exposes.
 * Startup decides which effects the device may use; that mask stays fixed through updates and
 * resets until shutdown clears it. The first-set flags record which targets are running, and an
 * idle master clears them, so the next request starts afresh.
 */
#include "Engine/Services/PostProc/PostProcManager.h"

#include "Engine/Gr/GrDevice.h"
#include "Engine/Services/PostProc/PostProc.h"

namespace {

constexpr float    kActive       = 0.001953125f;  // 1/512: below this an effect is off
constexpr float    kByte         = 0.003921569f;  // 1/255
constexpr float    kNeutralSat   = 0.98f;         // saturation below this needs the colour pass
constexpr uint32_t kCapsNeeded   = 0x104000;      // render-target textures, textures of any size
constexpr uint32_t kCapsRefused  = 0x200;
constexpr uint32_t kCapsPs30     = 0x40000;
constexpr uint32_t kCapsIntz     = 0x400000;
constexpr int32_t  kVideoMemory  = 0x2000000;     // 32 MB

// Bases hold until a setter or a reset changes them, while the springs move only in an update and
// only when their first-set flag is up. The out member is what readers see and is derived from the
// rest, apart from enabledMask, bloomAddSmooth and the accumulated distortPhase.
struct Control {
    bool     started   = false;
    uint32_t requested = 0;  // the supported-and-requested copy
    uint32_t firstSet  = 0;
    float    bloomBase = 0;
    Vec2     motionBlurBase{0, 1};
    Vec2     colorBase{0, 1};
    Vec3     tintColorBase{1, 1, 1};
    SmoothDamp     master{1, 0, 0, 0};
    SmoothDamp     bloom{1, 0, 0, 0};
    SmoothDampVec3 distort{1, {}, {}, {}};
    SmoothDampVec2 motionBlur{1, {}, {}, {}};
    SmoothDampVec2 color{1, {}, {}, {}};
    SmoothDampVec3 tintColor{1, {}, {}, {}};
    // Every effect at its base until the first update.
    PostProcState out{0, 0, false, 0, {0, 1}, {0, 1}, {1, 1, 1}, false, 0, 0, 0};
};

// A function-local static is built on first use, so a setter called before PostProcStartup still
// finds initialised state.
Control& State() {
    static Control s_control;
    return s_control;
}

Vec3 ColorOf(uint32_t color) {
    return Vec3{float((color >> 16) & 0xFF) * kByte, float((color >> 8) & 0xFF) * kByte,
                float(color & 0xFF) * kByte};
}

// With m = 0 the base is returned, with m = 1 the running value. Base 0.2, current 1.0 and m =
// 0.25 give 0.4.
float Blend(float base, float current, float m) {
    return base + (current - base) * m;
}

void MotionBlurOut(Control& c, Vec2 pair) {
    c.out.motionBlur[0] = pair.x;
    c.out.motionBlur[1] = pair.y;
}

void ColorOut(Control& c, Vec2 pair) {
    c.out.color[0] = pair.x;
    c.out.color[1] = pair.y;
}

void TintColorOut(Control& c, Vec3 rgb) {
    c.out.tintColor[0] = rgb.x;
    c.out.tintColor[1] = rgb.y;
    c.out.tintColor[2] = rgb.z;
}

// The outputs of an idle service: every effect at its base.
void BasesOut(Control& c) {
    c.out.bloom = c.bloomBase;
    MotionBlurOut(c, c.motionBlurBase);
    ColorOut(c, c.colorBase);
    TintColorOut(c, c.tintColorBase);
    c.out.distort          = false;
    c.out.distortAmplitude = 0;
}

// The bases must be neutral before BasesOut copies them to the outputs. The enabled mask is left
// alone, which lets a scene change keep its surfaces.
void ResetTransitions(Control& c) {
    c.master.current     = 0;
    c.master.target      = 0;
    c.bloomBase          = 0;
    c.motionBlurBase     = Vec2{0, 1};
    c.out.bloomAddSmooth = false;
    c.firstSet           = 0;
    c.colorBase          = Vec2{0, 1};
    c.tintColorBase      = Vec3{1, 1, 1};
    BasesOut(c);
}

uint32_t SupportedEffects() {
    if (!GrDeviceIsCreated())
        return 0;
    uint32_t caps = uint32_t(GrDeviceGetMetric(nullptr, GR_METRIC_CAPS));
    int32_t  vram = GrDeviceGetMetric(nullptr, GR_METRIC_VIDEO_MEMORY);
    uint32_t supported = 0;
    // One comparison tests two things: both needed bits are set and the refused bit is clear.
    // Without kCapsPs30 the set shrinks from 0x7F to 0x1D, which takes away HD bloom (0x2), FXAA
    // (0x20) and SSAO (0x40).
    if ((caps & (kCapsNeeded | kCapsRefused)) == kCapsNeeded && vram >= kVideoMemory)
        supported = (caps & kCapsPs30) ? 0x7F : 0x1D;
    if (!(caps & kCapsIntz))
        supported &= ~POST_EFFECT_SSAO;
    return supported;
}

// The post surfaces the enabled effects draw in (bit 1 << surface id).
uint32_t SurfaceMask(uint32_t enabled) {
    // Surfaces 4 to 6 are requested for any enabled set. HD bloom adds 2 and 3, FXAA adds 7, and
    // SSAO adds 2, 3, 7 and 8, so HD bloom with SSAO gives 0x1FC.
    uint32_t mask = 0x70;
    if (enabled & POST_EFFECT_BLOOM_HD)
        mask |= 0x0C;
    if (enabled & POST_EFFECT_FXAA)
        mask |= 0x80;
    if (enabled & POST_EFFECT_SSAO)
        mask |= 0x18C;
    return mask;
}

// Runs while the master is not idle. An effect whose first-set flag is down keeps its base, so
// starting one timed effect does not disturb the others.
void StepTimed(Control& c, float dt) {
    float m = c.master.current;
    if (c.firstSet & POST_FIRST_SET_DISTORT) {
        SmoothDampUpdateVec3(&c.distort, dt);
        // The phase is summed step by step rather than computed as time times speed, so a change
        // of speed bends the motion without a jump. Speed 2 over 0.016 s adds 0.032.
        c.out.distortPhase += dt * c.distort.current.z;
    }
    c.out.distort          = (c.firstSet & POST_FIRST_SET_DISTORT) != 0;
    // Distortion has no base value: scaling the amplitude by the master alone fades it to nothing.
    c.out.distortAmplitude = c.distort.current.x * m;
    c.out.distortFrequency = c.distort.current.y;

    if (c.firstSet & POST_FIRST_SET_BLOOM) {
        SmoothDampUpdate(&c.bloom, dt);
        c.out.bloom = Blend(c.bloomBase, c.bloom.current, m);
    } else {
        c.out.bloom = c.bloomBase;
    }

    if (c.firstSet & POST_FIRST_SET_FILTER) {
        SmoothDampUpdateVec2(&c.motionBlur, dt);
        MotionBlurOut(c, Vec2{Blend(c.motionBlurBase.x, c.motionBlur.current.x, m),
                              Blend(c.motionBlurBase.y, c.motionBlur.current.y, m)});
    } else {
        MotionBlurOut(c, c.motionBlurBase);
    }

    if (c.firstSet & POST_FIRST_SET_TINT) {
        SmoothDampUpdateVec2(&c.color, dt);
        SmoothDampUpdateVec3(&c.tintColor, dt);
        ColorOut(c, Vec2{Blend(c.colorBase.x, c.color.current.x, m),
                         Blend(c.colorBase.y, c.color.current.y, m)});
        // The tint moves from its own last output, not from the base.
        float* t = c.out.tintColor;
        // All three arguments are computed before TintColorOut overwrites the array t points at.
        // With m held at 0.5, a channel at 1 heading for 0 goes to 0.5, then 0.25, so it keeps
        // closing in on the target even under a partial master.
        TintColorOut(c, Vec3{Blend(t[0], c.tintColor.current.x, m), Blend(t[1], c.tintColor.current.y, m),
                             Blend(t[2], c.tintColor.current.z, m)});
    } else {
        ColorOut(c, c.colorBase);
        TintColorOut(c, c.tintColorBase);
    }
}

uint32_t ActiveMask(const PostProcState& out) {
    uint32_t active = 0;
    if (out.bloom > kActive)
        active |= POST_EFFECT_BLOOM | (out.enabledMask & POST_EFFECT_BLOOM_HD);
    if (out.motionBlur[0] > kActive)
        active |= POST_EFFECT_MOTION_BLUR;
    if (out.color[0] > kActive || out.color[1] < kNeutralSat)
        active |= POST_EFFECT_COLOR;
    return active | (out.enabledMask & (POST_EFFECT_FXAA | POST_EFFECT_SSAO));
}

// A fade of no time (or a negative one) jumps and leaves the master at rest:
// a spring of no time would compute NaN, and a velocity left from a running
// fade would carry the master past the jump (after a fade-out of 0 the service
// would not be idle at the next update).
void Jump(SmoothDamp* master, float value) {
    master->current  = value;
    master->target   = value;
    master->velocity = 0;
}

}  // namespace

const PostProcState& PostProcGetState() {
    return State().out;
}

// The service counts as started even when no effect is enabled; in that case no surfaces are
// created.
void PostProcStartup(uint32_t requestedEffects) {
    Control& c      = State();
    uint32_t enabled = SupportedEffects() & requestedEffects;
    c.requested      = enabled;
    c.out.enabledMask = enabled;
    if (enabled)
        PostProcInitSurfaces(SurfaceMask(enabled));
    c.started = true;
}

// The enabled mask has to be cleared here because ResetTransitions deliberately leaves it.
void PostProcShutdown() {
    Control& c = State();
    PostProcFreeSurfaces();
    ResetTransitions(c);
    c.requested       = 0;
    c.out.enabledMask = 0;
    c.started         = false;
}

bool PostProcIsStarted() {
    return State().started;
}

void PostProcResetTransitions() {
    ResetTransitions(State());
}

// The smooth-add flag shows in the outputs at once, the intensity at the next update.
void PostProcSetBloom(float baseIntensity, uint32_t addSmooth) {
    Control& c           = State();
    c.bloomBase          = baseIntensity;
    c.out.bloomAddSmooth = addSmooth != 0;
}

void PostProcSetColorBase(float tintAmount, uint32_t color, float saturation) {
    Control& c      = State();
    c.colorBase     = Vec2{tintAmount, saturation};
    c.tintColorBase = ColorOf(color);
}

// The negated test also sends a NaN time to the jump. A positive time leaves the current value and
// velocity as they are, so a fade-in that interrupts a fade-out turns round smoothly.
void PostProcFadeIn(float seconds) {
    SmoothDamp& master = State().master;
    if (!(seconds > 0))
        return Jump(&master, 1);
    master.smoothTime = seconds;
    master.target     = 1;
}

void PostProcFadeOut(float seconds) {
    SmoothDamp& master = State().master;
    if (!(seconds > 0))
        return Jump(&master, 0);
    master.smoothTime = seconds;
    master.target     = 0;
}

// The first call after idle starts the spring at the scene's base, so bloom glides away from what
// is on screen. Later calls only move the target.
void PostProcSetBloomTarget(float value) {
    Control& c     = State();
    c.bloom.target = value;
    if (!(c.firstSet & POST_FIRST_SET_BLOOM)) {
        c.bloom.current = c.bloomBase;
        c.firstSet |= POST_FIRST_SET_BLOOM;
    }
}

void PostProcSetDistortTarget(float amplitude, float frequency, float speed) {
    Control& c       = State();
    c.distort.target = Vec3{amplitude, frequency, speed};
    if (!(c.firstSet & POST_FIRST_SET_DISTORT)) {
        // The amplitude eases in; frequency and speed start where they go.
        c.distort.current = Vec3{0, frequency, speed};
        c.out.distortPhase = 0;
        c.firstSet |= POST_FIRST_SET_DISTORT;
    }
}

// The first call starts at the target, leaving the easing to the master: target (0.5, 1.2) over
// base (0, 1) shows as (0.25, 1.1) at m = 0.5.
void PostProcSetFilterTarget(float amount, float zoom) {
    Control& c          = State();
    c.motionBlur.target = Vec2{amount, zoom};
    if (!(c.firstSet & POST_FIRST_SET_FILTER)) {
        c.motionBlur.current = c.motionBlur.target;
        c.firstSet |= POST_FIRST_SET_FILTER;
    }
}

void PostProcSetTintTarget(float tintAmount, uint32_t color, float saturation) {
    Control& c         = State();
    c.color.target     = Vec2{tintAmount, saturation};
    c.tintColor.target = ColorOf(color);
    if (!(c.firstSet & POST_FIRST_SET_TINT)) {
        c.color.current     = c.color.target;
        c.tintColor.current = c.tintColor.target;
        c.firstSet |= POST_FIRST_SET_TINT;
    }
}

void PostProcUpdate(float elapsedSeconds) {
    Control& c = State();
    SmoothDampUpdate(&c.master, elapsedSeconds);
    // The target is tested too, because a fade-in also begins with a current value near 0 and must
    // not be taken for idle.
    if (c.master.current <= kActive && c.master.target <= 0) {
        BasesOut(c);
        c.firstSet = 0;
    } else {
        // A running fade advances twice per update.
        SmoothDampUpdate(&c.master, elapsedSeconds);
        StepTimed(c, elapsedSeconds);
    }
    // Computed last, since it judges the outputs just written by either branch.
    c.out.activeMask = ActiveMask(c.out);
}
