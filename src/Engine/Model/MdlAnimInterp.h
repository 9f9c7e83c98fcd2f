// The key search and interpolations the pose pass runs per bone, inline so
// that it pays no call for each of them.
#pragma once
#include <cmath>
#include <cstdint>
#include <cstring>

#include "Base/Rtl/Assert.h"

namespace MdlAnimDetail {

inline float Fraction(int32_t t, int32_t k0, int32_t k1) {
    return float(int64_t(t) - k0) / float(int64_t(k1) - k0);
}

inline float Lerp(float a, float b, float f) {
    return a + f * (b - a);
}

// Both keys of the interval at t, or the one key twice.
struct Span {
    uint32_t a, b;
    float    f;
};

}  // namespace MdlAnimDetail

inline void AnimKeySearch(const int32_t* times, uint32_t count, int32_t t, uint32_t* lo, float* f) {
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
    // The last of keys 0 .. count-2 at or before t: halving a range that
    // always holds it, without a branch on the keys.
    const int32_t* base = times;
    for (uint32_t len = count - 1; len > 1;) {
        const uint32_t half = len / 2;
        base                = base[half] <= t ? base + half : base;
        len -= half;
    }
    const uint32_t a = uint32_t(base - times);
    ASSERTMSG(times[a + 1] > times[a], "keyTimes[lo+1]>keyTimes[lo]");
    *lo = a;
    *f  = MdlAnimDetail::Fraction(t, times[a], times[a + 1]);
}

namespace MdlAnimDetail {

inline Span SpanAt(const int32_t* times, uint32_t count, int32_t t) {
    Span s{0, 0, 0};
    if (count < 2)
        return s;
    AnimKeySearch(times, count, t, &s.a, &s.f);
    s.b = s.a + 1;
    return s;
}

}  // namespace MdlAnimDetail

inline void QuatNlerp(const float q0[4], const float q1[4], float t, float out[4]) {
    float dot = q0[0] * q1[0] + q0[1] * q1[1] + q0[2] * q1[2] + q0[3] * q1[3];
    // -t when the keys lie in opposite hemispheres: a sign flip rather than a
    // branch, which the keys' signs would make unpredictable.
    float    s;
    uint32_t bits;
    std::memcpy(&bits, &t, 4);
    bits ^= uint32_t(dot < 0) << 31;
    std::memcpy(&s, &bits, 4);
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

inline void QuatToMatrix(const float q[4], const float t[3], float rows[3][4]) {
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

inline void AnimInterpVec3(const int32_t* times, const float* values, uint32_t count, int32_t t, float out[3]) {
    MdlAnimDetail::Span s = MdlAnimDetail::SpanAt(times, count, t);
    for (int c = 0; c < 3; ++c)
        out[c] = count < 2 ? values[c] : MdlAnimDetail::Lerp(values[3 * s.a + c], values[3 * s.b + c], s.f);
}

inline void AnimInterpQuat(const int32_t* times, const float* values, uint32_t count, int32_t t, float out[4]) {
    MdlAnimDetail::Span s = MdlAnimDetail::SpanAt(times, count, t);
    QuatNlerp(values + 4 * s.a, values + 4 * s.b, s.f, out);
}
