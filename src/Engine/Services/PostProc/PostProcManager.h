// Post-processing control: which screen effects this device allows, their
// steady base values and their timed targets, eased in and out by critically
// damped springs under one master transition. Each frame PostProcUpdate
// recomputes the outputs that the frame renderer (PostProc.h) draws with.
// Process-wide, interactive thread only.
#pragma once
#include <cstdint>

#include "Base/Rtl/Math.h"

// Effect bits of the requested, enabled and active masks.
constexpr uint32_t POST_EFFECT_BLOOM       = 0x1;
constexpr uint32_t POST_EFFECT_BLOOM_HD    = 0x2;   // a chain of levels instead of one quarter blur
constexpr uint32_t POST_EFFECT_OVERLAY     = 0x4;   // a second model list after the effects
constexpr uint32_t POST_EFFECT_MOTION_BLUR = 0x8;
constexpr uint32_t POST_EFFECT_COLOR       = 0x10;  // saturation and tint
constexpr uint32_t POST_EFFECT_FXAA        = 0x20;
constexpr uint32_t POST_EFFECT_SSAO        = 0x40;

// First-set flags: a timed target whose transition started since the master
// was last idle.
constexpr uint32_t POST_FIRST_SET_BLOOM   = 0x1;
constexpr uint32_t POST_FIRST_SET_DISTORT = 0x2;
constexpr uint32_t POST_FIRST_SET_FILTER  = 0x4;
constexpr uint32_t POST_FIRST_SET_TINT    = 0x8;

// What the frame renderer reads; kept current by the setters and PostProcUpdate.
struct PostProcState {
    uint32_t activeMask;      // bloom, HD bloom, motion blur, colour, FXAA, SSAO; not yet limited
                              // by enabledMask, and without POST_EFFECT_OVERLAY
    uint32_t enabledMask;     // allowed on this device and requested
    bool     bloomAddSmooth;  // s_bloomAddSmooth: the smooth-add combine and the weaker glow
    float    bloom;
    float    motionBlur[2];   // amount, zoom
    float    color[2];        // tint amount, saturation
    float    tintColor[3];    // red, green, blue
    bool     distort;         // the distortion's first-set flag
    float    distortAmplitude;  // already scaled by the master transition
    float    distortFrequency;
    float    distortPhase;
};
const PostProcState& PostProcGetState();

void PostProcStartup(uint32_t requestedEffects);
void PostProcShutdown();
bool PostProcIsStarted();
// Back to the bases and an idle master, keeping surfaces and the enabled mask
// (a map or scene change).
void PostProcResetTransitions();

// Steady values of a scene.
void PostProcSetBloom(float baseIntensity, uint32_t addSmooth);
// The colour's bytes as a ColorArgb holds them: 0xAARRGGBB.
void PostProcSetColorBase(float tintAmount, uint32_t color, float saturation);

// Timed effects, in seconds. A time of 0 (or less) jumps at once.
void PostProcFadeIn(float seconds);
void PostProcFadeOut(float seconds);
void PostProcSetBloomTarget(float value);
void PostProcSetDistortTarget(float amplitude, float frequency, float speed);
void PostProcSetFilterTarget(float amount, float zoom);
void PostProcSetTintTarget(float tintAmount, uint32_t color, float saturation);

void PostProcUpdate(float elapsedSeconds);
