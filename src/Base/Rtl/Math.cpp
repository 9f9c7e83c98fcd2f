/*
 * Implements the scalar, vector, 2-D intersection, fast-root and spring routines as free functions
 * that work on the caller's values. The geometry code builds on the small Dot, Cross and Sub
 * helpers, and segment tests reuse the line tests where they can. The fast approximations share
 * one set of lookup tables, built on first use and not changed afterwards. The spring updates turn
 * the smoothing time and elapsed time into coefficients once, then apply them to each axis;
 * position and velocity live in the caller's struct between calls.
 */
#include "Base/Rtl/Math.h"
#include "Base/Rtl/MathFast.h"

#include <bit>
#include <cmath>
#include <cstring>

#include "Base/Rtl/Assert.h"

// Halves round away from zero: 2.5 gives 3 and -2.5 gives -3. The result must fit an int, since
// the cast is undefined beyond its range.
int MathRound(float val) {
    return static_cast<int>(std::round(val));
}

float MathRoundF(float val) {
    return std::round(val);
}

int MathCeil(float val) {
    return static_cast<int>(std::ceil(val));
}

float MathCeilF(float val) {
    return std::ceil(val);
}

int MathFloor(float val) {
    return static_cast<int>(std::floor(val));
}

float MathFloorF(float val) {
    return std::floor(val);
}

unsigned MathRoundUnsigned(float val) {
    ASSERT(val >= -0.5f);
    float r = std::round(val);
    return r > 0 ? static_cast<unsigned>(r) : 0;  // -0.5 rounds away to -1
}

unsigned MathCeilUnsigned(float val) {
    ASSERT(val > -1);
    float r = std::ceil(val);
    return r > 0 ? static_cast<unsigned>(r) : 0;
}

unsigned MathFloorUnsigned(float val) {
    ASSERT(val >= 0);
    return static_cast<unsigned>(std::floor(val));
}

unsigned MathHighBitPos(uint32_t val) {
    // Setting bit 0 makes zero answer 0 and changes no other result. For 0x50 there are 25 leading
    // zeros, so the answer is 6.
    return 31u - static_cast<unsigned>(std::countl_zero(val | 1));
}

unsigned MathLowBitPos(uint32_t val) {
    // Zero answers 31, the same as 0x80000000, so a caller that must tell them apart tests for
    // zero first.
    return val ? static_cast<unsigned>(std::countr_zero(val)) : 31u;
}

unsigned MathBitCount(uint32_t val) {
    return static_cast<unsigned>(std::popcount(val));
}

void MathSub3(Vec3* out, const Vec3& a, const Vec3& b) {
    *out = {a.x - b.x, a.y - b.y, a.z - b.z};
}

void MathCross3(Vec3* out, const Vec3& a, const Vec3& b) {
    *out = {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

void MathLerp2(Vec2* out, const Vec2& a, const Vec2& b, float t) {
    *out = {a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t};
}

static float Dot(const Vec2& a, const Vec2& b) {
    return a.x * b.x + a.y * b.y;
}

static float Cross(const Vec2& a, const Vec2& b) {
    return a.x * b.y - a.y * b.x;
}

static Vec2 Sub(const Vec2& a, const Vec2& b) {
    return {a.x - b.x, a.y - b.y};
}

static float Dot(const Vec3& a, const Vec3& b) {
    return a.x * b.x + a.y * b.y + a.z * b.z;
}

static Vec3 Sub(const Vec3& a, const Vec3& b) {
    return {a.x - b.x, a.y - b.y, a.z - b.z};
}

void MathNormalize2(Vec2* dst, const Vec2& src) {
    ASSERT(dst);
    // The length is taken before anything is written, so dst may be src, as the one-argument form
    // relies on. A zero vector stays zero instead of dividing by 0.
    float len = std::sqrt(Dot(src, src));
    if (len == 0) {
        *dst = {0, 0};
        return;
    }
    *dst = {src.x / len, src.y / len};
}

void MathNormalize2(Vec2* v) {
    MathNormalize2(v, *v);
}

void MathNormalize3(Vec3* dst, const Vec3& src) {
    ASSERT(dst);
    float len = std::sqrt(Dot(src, src));
    if (len == 0) {
        *dst = {0, 0, 0};
        return;
    }
    *dst = {src.x / len, src.y / len, src.z / len};
}

void MathNormalize3(Vec3* v) {
    MathNormalize3(v, *v);
}

Vec2* MathMul2(Vec2* out, const Vec2& a, const Vec2& b) {
    // Both products are finished before the write, so out may be a or b.
    Vec2 r = {a.x * b.x, a.y * b.y};
    *out = r;
    return out;
}

Vec2* MathDiv2(Vec2* out, const Vec2& a, const Vec2& b) {
    Vec2 r = {a.x / b.x, a.y / b.y};
    *out = r;
    return out;
}

Vec3 MathClosestPointOnSegment(const Vec3& p, const Vec3& a, const Vec3& b) {
    Vec3 ab = Sub(b, a);
    float proj = Dot(ab, Sub(p, a));
    // The projection is still scaled by the squared length, so both end tests avoid a division.
    // When a equals b it is 0 and returns here, before lenSq could divide by zero.
    if (proj <= 0)
        return a;
    float lenSq = Dot(ab, ab);
    if (proj >= lenSq)
        return b;
    float t = proj / lenSq;
    return {a.x + ab.x * t, a.y + ab.y * t, a.z + ab.z * t};
}

float MathPointSegmentDistSq(const Vec2& p, const Vec2& a, const Vec2& b, float* t) {
    Vec2 ab = Sub(b, a);
    float lenSq = Dot(ab, ab);
    // A segment without length is treated as the point a, with parameter 0.
    float u = lenSq > 0 ? Dot(Sub(p, a), ab) / lenSq : 0;
    u = u < 0 ? 0 : (u > 1 ? 1 : u);
    if (t)
        *t = u;
    Vec2 c = {a.x + ab.x * u - p.x, a.y + ab.y * u - p.y};
    return Dot(c, c);
}

float MathPointSegmentDistSq(const Vec2& p, const Vec2& a, const Vec2& b) {
    return MathPointSegmentDistSq(p, a, b, nullptr);
}

bool MathLineIntersect2d(const Vec2& p, const Vec2& d, const Vec2& q, const Vec2& e,
                         float* tp, float* tq) {
    // Solves p + d * tp = q + e * tq. With p (0,0), d (2,0), q (1,-1), e (0,2), denom is 4 and
    // both parameters are 2 / 4 = 0.5, meeting at (1,0). Parallel lines return false and leave the
    // outputs unwritten.
    float denom = Cross(d, e);
    if (denom == 0)
        return false;
    Vec2 pq = Sub(q, p);
    if (tp)
        *tp = Cross(pq, e) / denom;
    if (tq)
        *tq = Cross(pq, d) / denom;
    return true;
}

bool MathSegmentsIntersect2d(const Vec2& p, const Vec2& d, const Vec2& q, const Vec2& e) {
    float denom = Cross(d, e);
    if (denom == 0)
        return false;
    Vec2 pq = Sub(q, p);
    float tn = Cross(pq, e);
    float un = Cross(pq, d);
    // Making denom positive lets the range checks compare numerators directly, without dividing.
    // Touching end points count as a hit.
    if (denom < 0) {
        denom = -denom;
        tn = -tn;
        un = -un;
    }
    return tn >= 0 && tn <= denom && un >= 0 && un <= denom;
}

bool MathLineCircle2d(const Vec3& circle, const Vec2& p, const Vec2& d, float* t0, float* t1) {
    ASSERT(t0);
    ASSERT(t1);
    float a = Dot(d, d);
    if (a == 0)
        return false;
    Vec2 pc = {p.x - circle.x, p.y - circle.y};
    // Substituting p + d * t into the circle gives a * t^2 + b * t + k = 0. Since a is positive,
    // *t0 is never above *t1; both are in multiples of d, which needs no unit length.
    float b = 2 * Dot(d, pc);
    float k = Dot(pc, pc) - circle.z * circle.z;
    float disc = b * b - 4 * a * k;
    if (disc < 0)
        return false;
    float root = std::sqrt(disc);
    *t0 = (-b - root) / (2 * a);
    *t1 = (-b + root) / (2 * a);
    return true;
}

bool MathSegmentCircle2d(const Vec3& circle, const Vec2& p, const Vec2& d, float* t0, float* t1) {
    if (!MathLineCircle2d(circle, p, d, t0, t1))
        return false;
    auto inUnit = [](float t) { return t >= 0 && t <= 1; };
    // The last case is a segment wholly inside the circle: the line crosses before its start and
    // after its end. The outputs keep the line's parameters even when this returns false.
    return inUnit(*t0) || inUnit(*t1) || (*t0 < 0 && *t1 > 1);
}

// The normal is (p2 - p1) x (p0 - p1), so reversing the point order flips it. Points on the plane
// satisfy n . p + d = 0; collinear points give a zero normal.
Plane MathPlaneFromPoints(const Vec3& p0, const Vec3& p1, const Vec3& p2) {
    Vec3 u = Sub(p2, p1);
    Vec3 v = Sub(p0, p1);
    Vec3 n = {u.y * v.z - u.z * v.y, u.z * v.x - u.x * v.z, u.x * v.y - u.y * v.x};
    MathNormalize3(&n);
    return {n.x, n.y, n.z, -Dot(n, p0)};
}

// Tables of the fast approximations, indexed by the top mantissa bits (and for
// the roots the lowest exponent bit, which picks the octave's half).
struct FastTables {
    uint32_t recip[256];
    uint32_t recipSqrt[256];
    uint32_t sqrt[256];
};

static uint32_t FloatBits(float f) {
    uint32_t u;
    std::memcpy(&u, &f, sizeof(u));
    return u;
}

static float BitsFloat(uint32_t u) {
    float f;
    std::memcpy(&f, &u, sizeof(f));
    return f;
}

static FastTables BuildFastTables() {
    FastTables t;
    const double one = 8388608.0;  // 2^23
    for (int i = 0; i < 256; ++i) {
        // Uses the middle of the bucket. The reciprocal lies between 0.5 and 1, so its exponent is
        // fixed and only the mantissa needs storing.
        float r = static_cast<float>(1.0 / (1.0 + (i + 0.5) / 256.0));
        t.recip[i] = FloatBits(r) & 0x7FFFFF;

        // The reciprocal root rounds up and the root down, so both stay on the
        // side of their bucket's upper end; mantissa-only entries keep 23 bits.
        double v = 1.0 + ((i & 127) + 1) / 128.0;
        double q, s;
        // An index of 128 or more means an odd stored exponent, hence an even power of two, so the
        // root is that of v; below 128 it is that of 2v. Entries without the -1 keep the implicit
        // leading bit, which raises the exponent by one when added.
        if (i >= 128) {
            q = (2.0 / std::sqrt(v) - 1.0) * one;
            s = std::sqrt(v) * one;
        } else {
            q = std::sqrt(2.0 / v) * one;
            s = (std::sqrt(2.0 * v) - 1.0) * one;
        }
        t.recipSqrt[i] = static_cast<uint32_t>(std::ceil(q));
        t.sqrt[i] = static_cast<uint32_t>(std::floor(s));
        if (i >= 128 && t.recipSqrt[i] > 0x7FFFFF)
            t.recipSqrt[i] = 0x7FFFFF;
        // At i = 127, v is 2 and the root entry reaches exactly 2^23, which would spill into the
        // exponent.
        if (i < 128 && t.sqrt[i] > 0x7FFFFF)
            t.sqrt[i] = 0x7FFFFF;
    }
    return t;
}

static const FastTables& Tables() {
    static const FastTables s_tables = BuildFastTables();
    return s_tables;
}

void MathFastRecip(float* val) {
    uint32_t x = FloatBits(*val);
    // The top eight mantissa bits pick the entry and the subtraction negates the exponent. For
    // 2.0, m is 0 and the result is about 0.499.
    uint32_t m = (x >> 15) & 0xFF;
    *val = BitsFloat(Tables().recip[m] + 0x7E800001u - (x & 0xFF800000u));
}

static inline float RecipSqrtFrom(const uint32_t* table, float val) {
    uint32_t x = FloatBits(val);
    // Shifting by 24 and back by 23 halves the exponent; its dropped low bit is part of the index.
    // For 4.0 the index is 128 and the result about 0.498. The subtraction may wrap below zero,
    // and the unsigned addition brings it back.
    return BitsFloat(table[(x >> 16) & 0xFF] - ((x >> 24) << 23) + 0x5E800000u);
}

void MathFastRecipSqrt(float* val) {
    *val = RecipSqrtFrom(Tables().recipSqrt, *val);
}

void MathFastRecipSqrtArray(float* vals, uint32_t count) {
    // Fetching the table once keeps the static's initialisation check out of the loop.
    const uint32_t* table = Tables().recipSqrt;
    for (uint32_t i = 0; i < count; ++i)
        vals[i] = RecipSqrtFrom(table, vals[i]);
}

void MathFastSqrt(float* val) {
    *val = MathFastSqrtFrom(Tables().sqrt, *val);
}

void MathFastSqrtArray(float* vals, uint32_t count) {
    const uint32_t* table = Tables().sqrt;
    for (uint32_t i = 0; i < count; ++i)
        vals[i] = MathFastSqrtFrom(table, vals[i]);
}

const uint32_t* MathFastSqrtTable() {
    return Tables().sqrt;
}

namespace {

// A smoothing time of 0 would compute infinity times 0 below, and a NaN that
// the spring never leaves: such a spring reaches its target at once.
struct Spring {
    bool  snap;
    float omega, decay, elapsed;
};

Spring MakeSpring(float smoothTime, float elapsed) {
    // Written as a negation so that a NaN smoothing time also snaps to the target.
    if (!(smoothTime > 0))
        return Spring{true, 0, 0, elapsed};
    float omega = 2.0f / smoothTime;
    // With smoothTime 0.5 and elapsed 0.1, omega is 4, x is 0.4 and decay about 0.671, against
    // 0.670 for e^-0.4.
    float x     = omega * elapsed;
    // The cubic term multiplies by the float nearest 1/6, as the pinned
    // results were computed; dividing by 6 differs in the last bit.
    return Spring{false, omega, 1.0f / (1.0f + x + x * x / 2.0f + x * x * x * 0.16666667f), elapsed};
}

void Step(const Spring& s, float* current, float target, float* velocity) {
    if (s.snap) {
        *current  = target;
        *velocity = 0;
        return;
    }
    // Both terms come from the old position and velocity, so they must be computed before either
    // is overwritten. With the spring above, moving from 0 at rest towards 10, change is -10 and
    // temp -4, giving a position near 0.61 and a velocity near 10.7.
    float change = *current - target;
    float temp   = (*velocity + s.omega * change) * s.elapsed;
    *current     = target + (change + temp) * s.decay;
    *velocity    = (*velocity - s.omega * temp) * s.decay;
}

}  // namespace

void SmoothDampUpdate(SmoothDamp* damp, float elapsed) {
    Spring s = MakeSpring(damp->smoothTime, elapsed);
    Step(s, &damp->current, damp->target, &damp->velocity);
}

void SmoothDampUpdateVec2(SmoothDampVec2* damp, float elapsed) {
    // The axes share one spring but move independently, so each keeps its own velocity.
    Spring s = MakeSpring(damp->smoothTime, elapsed);
    Step(s, &damp->current.x, damp->target.x, &damp->velocity.x);
    Step(s, &damp->current.y, damp->target.y, &damp->velocity.y);
}

void SmoothDampUpdateVec3(SmoothDampVec3* damp, float elapsed) {
    Spring s = MakeSpring(damp->smoothTime, elapsed);
    Step(s, &damp->current.x, damp->target.x, &damp->velocity.x);
    Step(s, &damp->current.y, damp->target.y, &damp->velocity.y);
    Step(s, &damp->current.z, damp->target.z, &damp->velocity.z);
}

// Exposed for the tests of the telling rows.
uint32_t MathFastTableEntry(unsigned table, unsigned index) {
    ASSERT(index < 256);
    // Uses the same tables as the fast functions, building them if this is the first use. Entries
    // come back as raw bits, not as floats.
    const FastTables& t = Tables();
    switch (table) {
        case 0: return t.recip[index];
        case 1: return t.recipSqrt[index];
        case 2: return t.sqrt[index];
        default: NO_VALID_CASE(table);
    }
}
