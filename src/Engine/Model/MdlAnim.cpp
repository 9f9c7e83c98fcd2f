// The model clock, key search and interpolation, and the quaternion helpers.
#include "Engine/Model/MdlAnim.h"

#include <cmath>

#include "Base/Rtl/Assert.h"

namespace {

// The clock counts on past 2^32; the wrapping 32-bit value is its low word.
uint64_t s_clock;

float Fraction(int32_t t, int32_t k0, int32_t k1) {
    return float(int64_t(t) - k0) / float(int64_t(k1) - k0);
}

float Lerp(float a, float b, float f) {
    return a + f * (b - a);
}

// Both keys of the interval at t, or the one key twice.
struct Span {
    uint32_t a, b;
    float    f;
};

Span SpanAt(const int32_t* times, uint32_t count, int32_t t) {
    Span s{0, 0, 0};
    if (count < 2)
        return s;
    AnimKeySearch(times, count, t, &s.a, &s.f);
    s.b = s.a + 1;
    return s;
}

}  // namespace

// ---- Time --------------------------------------------------------------------------

int32_t AnimSecondsToTicks(float seconds) {
    return int32_t(seconds * 100000.0f);
}

uint32_t ModelClockNow() {
    return uint32_t(s_clock);
}

void ModelClockAdvance(int32_t ticks) {
    s_clock += uint64_t(int64_t(ticks));
}

int32_t ModelClockFreeRun(int32_t span) {
    return span > 0 ? int32_t(s_clock % uint64_t(span)) : 0;
}

void ModelClockSetForTest(uint64_t value) {
    s_clock = value;
}

// ---- Keys --------------------------------------------------------------------------

void AnimKeySearch(const int32_t* times, uint32_t count, int32_t t, uint32_t* lo, float* f) {
    ASSERTMSG(count, "keyCount");
    // A single key holds its value (a still bone is stored that way).
    if (count == 1 || t <= times[0]) {
        *lo = 0;
        *f  = 0;
        return;
    }
    if (t >= times[count - 1]) {
        *lo = count - 2;
        *f  = 1;
        return;
    }
    uint32_t a = 0, b = count - 1;
    while (b - a > 1) {
        uint32_t mid = (a + b) / 2;
        if (times[mid] <= t)
            a = mid;
        else
            b = mid;
    }
    ASSERTMSG(times[a + 1] > times[a], "keyTimes[lo+1]>keyTimes[lo]");
    *lo = a;
    *f  = Fraction(t, times[a], times[a + 1]);
}

uint32_t AnimKeyStepSearch(const int32_t* times, uint32_t count, int32_t t) {
    ASSERTMSG(count, "keyCount");
    if (t >= times[count - 1])
        return count - 1;
    uint32_t lo;
    float    f;
    AnimKeySearch(times, count, t, &lo, &f);
    return lo;
}

void AnimInterpVec3(const int32_t* times, const float* values, uint32_t count, int32_t t, float out[3]) {
    Span s = SpanAt(times, count, t);
    for (int c = 0; c < 3; ++c)
        out[c] = count < 2 ? values[c] : Lerp(values[3 * s.a + c], values[3 * s.b + c], s.f);
}

void AnimInterpVec4(const int32_t* times, const float* values, uint32_t count, int32_t t, float out[4]) {
    Span s = SpanAt(times, count, t);
    for (int c = 0; c < 4; ++c)
        out[c] = count < 2 ? values[c] : Lerp(values[4 * s.a + c], values[4 * s.b + c], s.f);
}

float AnimInterpScalar(const int32_t* times, const float* values, uint32_t count, int32_t t) {
    Span s = SpanAt(times, count, t);
    return count < 2 ? values[0] : Lerp(values[s.a], values[s.b], s.f);
}

float AnimInterpByte(const int32_t* times, const uint8_t* values, uint32_t count, int32_t t) {
    Span s = SpanAt(times, count, t);
    return count < 2 ? float(values[0]) : Lerp(float(values[s.a]), float(values[s.b]), s.f);
}

void AnimInterpQuat(const int32_t* times, const float* values, uint32_t count, int32_t t, float out[4]) {
    Span s = SpanAt(times, count, t);
    QuatNlerp(values + 4 * s.a, values + 4 * s.b, s.f, out);
}

void AnimInterpColor(const int32_t* times, const uint8_t* values, uint32_t count, int32_t t, float opacity,
                     uint8_t out[4]) {
    Span           s  = SpanAt(times, count, t);
    const uint8_t* c0 = values + 4 * s.a;
    const uint8_t* c1 = values + 4 * s.b;
    for (int c = 0; c < 3; ++c)
        out[c] = uint8_t(Lerp(float(c0[c]), float(c1[c]), s.f));
    out[3] = uint8_t(opacity * Lerp(float(c0[3]), float(c1[3]), s.f));
}

void AnimInterpLightColor(const int32_t* times, const uint8_t* values, uint32_t count, int32_t t,
                          uint8_t out[3]) {
    Span           s  = SpanAt(times, count, t);
    const uint8_t* c0 = values + 3 * s.a;
    const uint8_t* c1 = values + 3 * s.b;
    for (int c = 0; c < 3; ++c)
        out[c] = uint8_t(Lerp(float(c0[c]), float(c1[c]), s.f));
}

// ---- Quaternions ---------------------------------------------------------------------

void QuatNlerp(const float q0[4], const float q1[4], float t, float out[4]) {
    float dot = q0[0] * q1[0] + q0[1] * q1[1] + q0[2] * q1[2] + q0[3] * q1[3];
    float s   = dot < 0 ? -t : t;
    float u   = 1 - t;
    float r[4];
    for (int c = 0; c < 4; ++c)
        r[c] = u * q0[c] + s * q1[c];
    float m = r[0] * r[0] + r[1] * r[1] + r[2] * r[2] + r[3] * r[3];
    float k;
    if (m >= 0.9f && m <= 1.1f) {
        // 1/sqrt(m) by a polynomial exact at m = 1.
        float a = 3 - m;
        k       = a * (12 - m * a * a) / 16;
    } else {
        k = 1 / std::sqrt(m);
    }
    for (int c = 0; c < 4; ++c)
        out[c] = r[c] * k;
}

void QuatToMatrix(const float q[4], const float t[3], float rows[3][4]) {
    float x = q[0], y = q[1], z = q[2], w = q[3];
    rows[0][0] = 1 - 2 * (y * y + z * z);
    rows[0][1] = 2 * (x * y + w * z);
    rows[0][2] = 2 * (x * z - w * y);
    rows[0][3] = t[0];
    rows[1][0] = 2 * (x * y - w * z);
    rows[1][1] = 1 - 2 * (x * x + z * z);
    rows[1][2] = 2 * (y * z + w * x);
    rows[1][3] = t[1];
    rows[2][0] = 2 * (x * z + w * y);
    rows[2][1] = 2 * (y * z - w * x);
    rows[2][2] = 1 - 2 * (x * x + y * y);
    rows[2][3] = t[2];
}

void QuatBlendToMatrix(const float q0[4], const float q1[4], float t, float rows[3][4]) {
    float q[4];
    QuatNlerp(q0, q1, t, q);
    const float zero[3] = {0, 0, 0};
    QuatToMatrix(q, zero, rows);
}
