// Small numeric routines shared by the engine: rounding with asserted ranges,
// bit positions, vector helpers, 2-D intersection tests and table-driven
// approximations of 1/x, 1/sqrt(x) and sqrt(x).
#pragma once
#include <cstdint>

struct Vec2 {
    float x, y;
};

struct Vec3 {
    float x, y, z;
};

// A rectangle of floats: left, top or bottom, right, and the opposite edge.
struct Rect {
    float x0, y0, x1, y1;
};

// A circle is held in a Vec3: centre x, y and the radius in z.
struct Plane {
    float nx, ny, nz, d;
};

int      MathRound(float val);
float    MathRoundF(float val);
int      MathCeil(float val);
float    MathCeilF(float val);
int      MathFloor(float val);
float    MathFloorF(float val);
unsigned MathRoundUnsigned(float val);
unsigned MathCeilUnsigned(float val);
unsigned MathFloorUnsigned(float val);

unsigned MathHighBitPos(uint32_t val);
unsigned MathLowBitPos(uint32_t val);
// The lowest set bit itself (0 for 0).
constexpr uint32_t MathLowBitValue(uint32_t val) {
    return val & (0u - val);
}
unsigned MathBitCount(uint32_t val);

// Mask of the low bitCount bits (0..32).
constexpr uint32_t MathBitMaskCreate(unsigned bitCount) {
    return bitCount >= 32 ? 0xFFFFFFFFu : (1u << bitCount) - 1;
}

void MathNormalize2(Vec2* v);
void MathNormalize2(Vec2* dst, const Vec2& src);
void MathNormalize3(Vec3* v);
void MathNormalize3(Vec3* dst, const Vec3& src);

// out = a - b, out = a x b, out = a + (b - a) * t; the output may be an input.
void MathSub3(Vec3* out, const Vec3& a, const Vec3& b);
void MathCross3(Vec3* out, const Vec3& a, const Vec3& b);
void MathLerp2(Vec2* out, const Vec2& a, const Vec2& b, float t);

Vec2* MathMul2(Vec2* out, const Vec2& a, const Vec2& b);
Vec2* MathDiv2(Vec2* out, const Vec2& a, const Vec2& b);

Vec3  MathClosestPointOnSegment(const Vec3& p, const Vec3& a, const Vec3& b);
float MathPointSegmentDistSq(const Vec2& p, const Vec2& a, const Vec2& b);
float MathPointSegmentDistSq(const Vec2& p, const Vec2& a, const Vec2& b, float* t);

bool MathLineIntersect2d(const Vec2& p, const Vec2& d, const Vec2& q, const Vec2& e,
                         float* tp, float* tq);
bool MathSegmentsIntersect2d(const Vec2& p, const Vec2& d, const Vec2& q, const Vec2& e);
bool MathLineCircle2d(const Vec3& circle, const Vec2& p, const Vec2& d, float* t0, float* t1);
bool MathSegmentCircle2d(const Vec3& circle, const Vec2& p, const Vec2& d, float* t0, float* t1);

Plane MathPlaneFromPoints(const Vec3& p0, const Vec3& p1, const Vec3& p2);

// Defined for positive normal floats only.
void MathFastRecip(float* val);
void MathFastRecipSqrt(float* val);
// MathFastRecipSqrt over count values in place, for loops that want the call once.
void MathFastRecipSqrtArray(float* vals, uint32_t count);
void MathFastSqrt(float* val);
// MathFastSqrt over count values in place.
void MathFastSqrtArray(float* vals, uint32_t count);

// Critically damped springs: `current` eases towards `target` with no
// overshoot, reaching it in about `smoothTime` seconds. The decay is a cubic
// approximation of e^-x, good for the short steps of a frame. A smoothing time
// of 0 (or less) reaches the target at once with no velocity left.
struct SmoothDamp {
    float smoothTime, current, target, velocity;
};
struct SmoothDampVec2 {
    float smoothTime;
    Vec2  current, target, velocity;
};
struct SmoothDampVec3 {
    float smoothTime;
    Vec3  current, target, velocity;
};
void SmoothDampUpdate(SmoothDamp* damp, float elapsed);
void SmoothDampUpdateVec2(SmoothDampVec2* damp, float elapsed);
void SmoothDampUpdateVec3(SmoothDampVec3* damp, float elapsed);

// An entry of the approximation tables (0 reciprocal, 1 reciprocal root, 2 root).
uint32_t MathFastTableEntry(unsigned table, unsigned index);
