// GrEffect: what particle clouds, lightning and streaks share: their output
// vertex, random ranges drawn from the C library's rand() in a fixed order,
// ramps sampled over a particle's life, and the checks that model-file values
// pass where they enter the graphics core.
#pragma once
#include <cmath>
#include <cstdint>

#include "Base/Rtl/Math.h"
#include "Engine/Gr/GrDyn.h"

using ColorArgb = uint32_t;  // 0xAARRGGBB

// Position, colour, one texture-coordinate pair: GR_FVF_POSITION | GR_FVF_DIFFUSE | one set.
struct GrEffectVertex {
    static constexpr uint32_t Fvf = 0x109;
    float     x, y, z;
    ColorArgb color;
    float     u, v;
};
static_assert(sizeof(GrEffectVertex) == 24);

// Output stays addressable by 16-bit indices.
constexpr uint32_t GR_EFFECT_MAX_VERTICES = 65536;
// Positions, sizes and rates from model files beyond this are refused: they
// are no part of a game world, and products of them would overflow to infinity.
constexpr float GR_EFFECT_VALUE_LIMIT = 1000000.0f;

// Draw flag: halve every colour (the caller draws the object twice).
constexpr uint32_t GR_DRAW_HALF_COLOR = 0x2000;

// A random quantity, {minimum, extent}.
struct GrRange {
    float min;
    float extent;
};

// rand() reduced to 0..32767, the range every formula of the effects assumes.
uint32_t GrEffectRand();
// min, or rand() x extent / 32767 + min.
float GrRangeDraw(const GrRange& range);
inline bool GrRangeIsZero(const GrRange& range) {
    return range.min == 0.0f && range.extent == 0.0f;
}
// With min 0 a point of the ball of radius extent; otherwise a direction with a
// length drawn from the range. Draws z, y, x in that order.
Vec3 GrRandomVector(const GrRange& range);

inline bool GrEffectValueOk(float v) {
    return std::fabs(v) <= GR_EFFECT_VALUE_LIMIT;  // false for NaN
}
inline bool GrEffectVecOk(const Vec3& v) {
    return GrEffectValueOk(v.x) && GrEffectValueOk(v.y) && GrEffectValueOk(v.z);
}
inline bool GrEffectVecFinite(const Vec3& v) {
    return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}
// A point that would reach a vertex buffer as NaN or infinity (a transform
// that overflowed) takes the last good one: a degenerate spot, not a sliver.
inline Vec3 GrEffectKeepFinite(const Vec3& v, Vec3* lastGood) {
    if (!GrEffectVecFinite(v))
        return *lastGood;
    *lastGood = v;
    return v;
}
// Stores {min, max} as {min, extent}; false with one log line naming `what`
// when an end is out of bounds or min lies above max.
bool GrRangeFromMinMax(GrRange* range, const float minMax[2], const char* what);

inline ColorArgb GrEffectHalve(ColorArgb c) {
    return (c >> 1) & 0x7F7F7F7Fu;
}

// The accumulator of an emitter after dropping the periods whose particles
// (or segments) would already be dead after a long step. The period that has
// just passed is never dropped: with a period above the longest life, dropping
// it by rounding would let the emitter never emit at all.
float GrEffectSkipDead(float accumulator, float period, float longestLife);

// Samples of a ramp over the longest life: min(maxSamples, 60 per second + 1).
uint32_t GrRampSampleCount(float maxLifetime, uint32_t maxSamples);
// Fills samples at 0, 1/rate, 2/rate ... blending between keys; colours per
// channel in double precision, truncated. Times must be finite. The walk stops
// at the last key, so sample times past it take the last value.
void GrRampSampleColors(uint32_t keyCount, const float* times, const ColorArgb* colors,
                        uint32_t sampleCount, float rate, ColorArgb* out);
void GrRampSampleFloats(uint32_t keyCount, const float* times, const float* values,
                        uint32_t sampleCount, float rate, float* out);
// Whether a ramp has keys at times within bounds, with one log line naming
// `what` when not.
bool GrRampKeysOk(uint32_t keyCount, const float* times, const void* values, const char* what);

// The view matrix (transform stack 0) of the frustum object handed to
// OutputVertices. The frustum's owner registers the reader; without one, or
// for a null frustum, the view is the identity.
using GrFrustumViewProc = const GrMatrix* (*)(const CIGrIdObject* frustum);
GrFrustumViewProc GrEffectSetFrustumViewProc(GrFrustumViewProc proc);
void              GrEffectGetView(const CIGrIdObject* frustum, GrMatrix* view);

// The effect object behind a geometry handle, or null for a null handle; a
// handle of another geometry kind is a programming error.
template <class T>
T* GrEffectFromHandle(const void* handle) {
    if (!handle)
        return nullptr;
    CIGrIdObject* obj =
        GrIdDerefHandle(static_cast<const HandleRec*>(handle), GR_GEOMETRY_KEY, DDI_ID_DYNASET);
    T* typed = dynamic_cast<T*>(obj);
    ASSERTMSG(typed, "a geometry handle of this effect");
    return typed;
}
