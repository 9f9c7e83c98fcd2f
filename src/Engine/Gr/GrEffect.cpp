#include "Engine/Gr/GrEffect.h"

#include <cmath>
#include <cstdlib>

#include "Base/Rtl/Assert.h"
#include "Base/Rtl/Log.h"

uint32_t GrEffectRand() {
    // The formulas were tuned for a generator of 15 bits; the C library's gives 31.
    return uint32_t(std::rand()) >> 16 & 0x7FFF;
}

float GrRangeDraw(const GrRange& range) {
    if (range.extent == 0.0f)
        return range.min;
    return float(GrEffectRand()) * range.extent / 32767.0f + range.min;
}

Vec3 GrRandomVector(const GrRange& range) {
    if (range.min == 0.0f) {
        if (range.extent == 0.0f)
            return {0, 0, 0};
        float scale = 2.0f * range.extent / 32767.0f;
        float limit = range.extent * range.extent;
        for (;;) {
            float z = float(GrEffectRand()) * scale - range.extent;
            float y = float(GrEffectRand()) * scale - range.extent;
            float x = float(GrEffectRand()) * scale - range.extent;
            if (x * x + y * y + z * z <= limit)
                return {x, y, z};
        }
    }
    for (;;) {
        float z  = float(GrEffectRand()) * 2.0f / 32767.0f - 1.0f;
        float y  = float(GrEffectRand()) * 2.0f / 32767.0f - 1.0f;
        float x  = float(GrEffectRand()) * 2.0f / 32767.0f - 1.0f;
        float sq = x * x + y * y + z * z;
        if (sq == 0.0f || sq > 1.0f)
            continue;
        float len = sq;
        MathFastSqrt(&len);
        float scale = GrRangeDraw(range) / len;
        return {x * scale, y * scale, z * scale};
    }
}

bool GrRangeFromMinMax(GrRange* range, const float minMax[2], const char* what) {
    if (!GrEffectValueOk(minMax[0]) || !GrEffectValueOk(minMax[1]) || minMax[0] > minMax[1]) {
        LogMsg(LOG_ERROR, "Graphics effect refused: %s range %g..%g", what, double(minMax[0]),
               double(minMax[1]));
        return false;
    }
    range->min    = minMax[0];
    range->extent = minMax[1] - minMax[0];
    return true;
}

float GrEffectSkipDead(float accumulator, float period, float longestLife) {
    if (!(accumulator > longestLife))
        return accumulator;
    double dead = std::round(double((accumulator - longestLife) / period));
    double most = accumulator >= period ? std::floor(double((accumulator - period) / period)) : 0.0;
    double n    = dead < most ? dead : most;
    return n > 0.0 ? accumulator - float(n) * period : accumulator;
}

uint32_t GrRampSampleCount(float maxLifetime, uint32_t maxSamples) {
    ASSERT(maxLifetime > 0);
    float samples = maxLifetime * 60.0f;
    if (!(samples < float(maxSamples)))
        return maxSamples;
    uint32_t n = MathFloorUnsigned(samples) + 1;
    return n < maxSamples ? n : maxSamples;
}

namespace {

// The keys around t: previous and next index and times, advanced as t grows.
struct KeyWalk {
    uint32_t prev = 0, next = 0;
    float    prevTime = 0.0f, nextTime;
    float Factor(float t, uint32_t keyCount, const float* times) {
        while (t > nextTime && next + 1 < keyCount) {
            prev     = next;
            prevTime = nextTime;
            nextTime = times[++next];
        }
        if (prevTime >= nextTime)
            return 0.0f;
        if (t >= nextTime)
            return 1.0f;
        return (t - prevTime) / (nextTime - prevTime);
    }
};

template <class T, class Blend>
void Sample(uint32_t keyCount, const float* times, const T* values, uint32_t sampleCount, float rate,
            T* out, Blend blend) {
    ASSERT(keyCount);
    KeyWalk walk;
    walk.nextTime = times[0];
    float t       = 0.0f;
    float step    = rate > 0.0f ? 1.0f / rate : 0.0f;
    for (uint32_t j = 0; j < sampleCount; ++j) {
        float f = walk.Factor(t, keyCount, times);
        out[j]  = blend(values[walk.prev], values[walk.next], f);
        t += step;
    }
}

}  // namespace

void GrRampSampleColors(uint32_t keyCount, const float* times, const ColorArgb* colors,
                        uint32_t sampleCount, float rate, ColorArgb* out) {
    Sample(keyCount, times, colors, sampleCount, rate, out, [](ColorArgb a, ColorArgb b, float f) {
        ColorArgb c = 0;
        for (int shift = 0; shift < 32; shift += 8) {
            double v = double((a >> shift) & 0xFF) * (1.0 - double(f)) +
                       double((b >> shift) & 0xFF) * double(f);
            c |= uint32_t(v) << shift;
        }
        return c;
    });
}

void GrRampSampleFloats(uint32_t keyCount, const float* times, const float* values,
                        uint32_t sampleCount, float rate, float* out) {
    Sample(keyCount, times, values, sampleCount, rate, out,
           [](float a, float b, float f) { return a * (1.0f - f) + b * f; });
}

bool GrRampKeysOk(uint32_t keyCount, const float* times, const void* values, const char* what) {
    if (!keyCount || !times || !values) {
        LogMsg(LOG_ERROR, "Graphics effect refused: a %s ramp without keys", what);
        return false;
    }
    for (uint32_t k = 0; k < keyCount; ++k)
        if (!GrEffectValueOk(times[k])) {
            LogMsg(LOG_ERROR, "Graphics effect refused: %s ramp key %u at time %g", what, k,
                   double(times[k]));
            return false;
        }
    return true;
}

namespace {

GrFrustumViewProc s_frustumView;

}  // namespace

GrFrustumViewProc GrEffectSetFrustumViewProc(GrFrustumViewProc proc) {
    GrFrustumViewProc previous = s_frustumView;
    s_frustumView              = proc;
    return previous;
}

void GrEffectGetView(const CIGrIdObject* frustum, GrMatrix* view) {
    const GrMatrix* m = s_frustumView ? s_frustumView(frustum) : nullptr;
    if (m)
        *view = *m;
    else
        GrMatrixIdentity(view);
}
