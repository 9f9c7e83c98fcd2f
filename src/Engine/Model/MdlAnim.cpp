// The model clock, key search and interpolation, and the quaternion helpers.
#include "Engine/Model/MdlAnim.h"

#include <cmath>

#include "Base/Rtl/Assert.h"

using namespace MdlAnimDetail;

namespace {

// The clock counts on past 2^32; the wrapping 32-bit value is its low word.
uint64_t s_clock;

}  // namespace

// ---- Time --------------------------------------------------------------------------

int32_t AnimSecondsToTicks(float seconds) {
    // The product must fit an int32_t, so seconds may reach roughly 21474 either way; 0.25 gives
    // 25000.
    return int32_t(seconds * 100000.0f);
}

uint32_t ModelClockNow() {
    return uint32_t(s_clock);
}

void ModelClockAdvance(int32_t ticks) {
    // Widening through int64_t keeps the sign, so negative ticks wind the clock back: adding -1 as
    // 2^64 - 1 wraps to one less.
    s_clock += uint64_t(int64_t(ticks));
}

int32_t ModelClockFreeRun(int32_t span) {
    // A clock of 250000 and a span of 100000 give 50000.
    return span > 0 ? int32_t(s_clock % uint64_t(span)) : 0;
}

void ModelClockSetForTest(uint64_t value) {
    s_clock = value;
}

// ---- Keys --------------------------------------------------------------------------

uint32_t AnimKeyStepSearch(const int32_t* times, uint32_t count, int32_t t) {
    ASSERTMSG(count, "keyCount");
    // From the last key on the answer is that key itself, which an interval start would not give.
    // Earlier times take the start of their interval and drop the fraction.
    if (t >= times[count - 1])
        return count - 1;
    uint32_t lo;
    float    f;
    AnimKeySearch(times, count, t, &lo, &f);
    return lo;
}

void AnimInterpVec4(const int32_t* times, const float* values, uint32_t count, int32_t t, float out[4]) {
    Span s = SpanAt(times, count, t);
    // With fewer than two keys the first value is copied and the span is left unread.
    for (int c = 0; c < 4; ++c)
        out[c] = count < 2 ? values[c] : Lerp(values[4 * s.a + c], values[4 * s.b + c], s.f);
}

float AnimInterpScalar(const int32_t* times, const float* values, uint32_t count, int32_t t) {
    Span s = SpanAt(times, count, t);
    return count < 2 ? values[0] : Lerp(values[s.a], values[s.b], s.f);
}

float AnimInterpByte(const int32_t* times, const uint8_t* values, uint32_t count, int32_t t) {
    Span s = SpanAt(times, count, t);
    // Both keys become floats before blending, so the fraction survives: 10 and 20 at 0.25 give
    // 12.5.
    return count < 2 ? float(values[0]) : Lerp(float(values[s.a]), float(values[s.b]), s.f);
}

void AnimInterpColor(const int32_t* times, const uint8_t* values, uint32_t count, int32_t t, float opacity,
                     uint8_t out[4]) {
    Span           s  = SpanAt(times, count, t);
    const uint8_t* c0 = values + 4 * s.a;
    const uint8_t* c1 = values + 4 * s.b;
    // The cast truncates: 10 to 11 at 0.9 is 10.9 and is stored as 10.
    for (int c = 0; c < 3; ++c)
        out[c] = uint8_t(Lerp(float(c0[c]), float(c1[c]), s.f));
    // Opacity scales the blended alpha: 100 and 200 halfway at opacity 0.5 give 75.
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

void QuatBlendToMatrix(const float q0[4], const float q1[4], float t, float rows[3][4]) {
    float q[4];
    QuatNlerp(q0, q1, t, q);
    // No translation: the result is a pure rotation.
    const float zero[3] = {0, 0, 0};
    QuatToMatrix(q, zero, rows);
}
