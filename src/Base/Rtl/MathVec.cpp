// Vector helpers of the camera and the movement input: clamped blends,
// angle wrapping, the shake curve and the sphere sweep of the terrain lift.
#include <cmath>

#include "Base/Rtl/MathVec.h"

namespace {

constexpr float kPi    = 3.14159265f;
constexpr float kTwoPi = 6.28318531f;

float Clamp01(float f) {
    return f < 0.0f ? 0.0f : (f > 1.0f ? 1.0f : f);
}

float Dot3(const Vec3& a, const Vec3& b) {
    return a.x * b.x + a.y * b.y + a.z * b.z;
}

Vec3 Sub3(const Vec3& a, const Vec3& b) {
    return {a.x - b.x, a.y - b.y, a.z - b.z};
}

// The sphere moving from c along dir meets the corner p: the ray from p
// backward against the sphere. Keeps the smaller distance in *best. Solved
// around the point of closest approach: the sweeps start far away (the lift
// starts 10,000 above), where the difference of squares loses the radius.
void SweepCorner(const Vec3& c, float r, const Vec3& dir, const Vec3& p, float* best) {
    const Vec3  m  = Sub3(c, p);
    const float tc = -Dot3(m, dir);
    const Vec3  w  = {m.x + dir.x * tc, m.y + dir.y * tc, m.z + dir.z * tc};
    const float h2 = Dot3(w, w);
    if (h2 > r * r)
        return;
    const float t = tc - std::sqrt(r * r - h2);
    if (t < 0.0f)
        return;  // moving away
    if (t < *best)
        *best = t;
}

// The sphere meets the segment ab inside its ends: the centre reaches the
// distance r from the segment's line (solved around the closest approach).
void SweepEdge(const Vec3& c, float r, const Vec3& dir, const Vec3& a, const Vec3& b, float* best) {
    const Vec3  e  = Sub3(b, a);
    const float ee = Dot3(e, e);
    if (!(ee > 0.0f))
        return;
    const Vec3  m  = Sub3(c, a);
    const float me = Dot3(m, e) / ee, ve = Dot3(dir, e) / ee;
    const Vec3  mp = {m.x - e.x * me, m.y - e.y * me, m.z - e.z * me};
    const Vec3  vp = {dir.x - e.x * ve, dir.y - e.y * ve, dir.z - e.z * ve};
    const float qa = Dot3(vp, vp);
    // Along the edge's direction only the corners can be met.
    if (!(qa > 1e-12f))
        return;
    const float tc = -Dot3(mp, vp) / qa;
    const Vec3  w  = {mp.x + vp.x * tc, mp.y + vp.y * tc, mp.z + vp.z * tc};
    const float h2 = Dot3(w, w);
    if (h2 > r * r)
        return;
    const float t = tc - std::sqrt((r * r - h2) / qa);
    if (t < 0.0f)
        return;
    const float s = me + ve * t;  // where along the edge the contact lies
    if (s >= 0.0f && s <= 1.0f && t < *best)
        *best = t;
}

}  // namespace

float MathLerpClamped(float from, float to, float rate, float dt) {
    return from + (to - from) * Clamp01(rate * dt);
}

float MathWrapAngle(float x) {
    if (std::fabs(x) > 3.0f * kPi)
        x = std::fmod(x, kTwoPi);
    if (x > kPi)
        x -= kTwoPi;
    else if (x < -kPi)
        x += kTwoPi;
    return x;
}

float MathLerpAngle(float from, float to, float rate, float dt, float* step) {
    from = MathWrapAngle(from);
    to   = MathWrapAngle(to);
    if (to - from > kPi)
        from += kTwoPi;
    else if (from - to > kPi)
        to += kTwoPi;
    const float move = (to - from) * Clamp01(rate * dt);
    if (step)
        *step = move;
    return from + move;
}

void MathCurve3(Vec3* out, float t, const Vec3& p0, const Vec3& p1, const Vec3& p2) {
    const float w  = 0.75f * t * t - 0.25f * t * t * t;
    const float k1 = 1.0f - 2.0f * w, k0 = w - t / 2.0f, k2 = w + t / 2.0f;
    *out           = {p1.x * k1 + p0.x * k0 + p2.x * k2, p1.y * k1 + p0.y * k0 + p2.y * k2,
                      p1.z * k1 + p0.z * k0 + p2.z * k2};
}

void MathBarycentric(const Vec3& a, const Vec3& b, const Vec3& c, const Vec3& p, float* u, float* v) {
    const Vec3  e0 = Sub3(b, a), e1 = Sub3(c, a), w = Sub3(p, a);
    const float d00 = Dot3(e0, e0), d11 = Dot3(e1, e1), d01 = Dot3(e0, e1);
    const float w0 = Dot3(w, e0), w1 = Dot3(w, e1);
    const float den = d00 * d11 - d01 * d01;
    *u              = (w0 * d11 - w1 * d01) / den;
    *v              = (w1 * d00 - w0 * d01) / den;
}

void MathClosestOnTriangleEdges(Vec3* out, const Vec3& p, const Vec3& a, const Vec3& b, const Vec3& c) {
    const Vec3 q[3] = {MathClosestPointOnSegment(p, a, b), MathClosestPointOnSegment(p, b, c),
                       MathClosestPointOnSegment(p, c, a)};
    uint32_t   best = 0;
    float      bestSq = INFINITY;
    for (uint32_t i = 0; i < 3; ++i) {
        const Vec3  d  = Sub3(q[i], p);
        const float sq = Dot3(d, d);
        if (sq < bestSq)
            bestSq = sq, best = i;
    }
    *out = q[best];
}

bool MathSweepSphereTriangle(const Sphere& sphere, const Vec3& dir, float maxDist, const Vec3& p1,
                             const Vec3& p2, const Vec3& p3, float* t) {
    Vec3 n;
    MathCross3(&n, Sub3(p3, p2), Sub3(p1, p2));
    float lenSq = Dot3(n, n);
    // A triangle without area has no plane: the table root of 0 would make
    // every sweep a hit at a NaN distance.
    if (!(lenSq > 0.0f) || !std::isfinite(lenSq))
        return false;
    // The exact root: the table's reciprocal root is good to about 0.3%,
    // which would move the leading point by that share of the radius.
    const float k  = 1.0f / std::sqrt(lenSq);
    n              = {n.x * k, n.y * k, n.z * k};
    const float d  = -Dot3(n, p1);
    const float r  = sphere.radius;
    const Vec3& c  = sphere.centre;
    if (Dot3(n, c) + d < r)
        return false;
    const Vec3  q  = {c.x - n.x * r, c.y - n.y * r, c.z - n.z * r};
    const float e  = Dot3(n, q) + d;
    const float nv = Dot3(n, dir);
    // Moving along the plane or away from it never meets it (a sphere resting
    // on the plane and sliding along it would give 0 / 0).
    if (!(nv < 0.0f) || e / maxDist > -nv)
        return false;
    float       hit     = -e / nv;
    const Vec3  contact = {q.x + dir.x * hit, q.y + dir.y * hit, q.z + dir.z * hit};
    float       u = 0, v = 0;
    MathBarycentric(p1, p2, p3, contact, &u, &v);
    if (!(u >= 0.0f && v >= 0.0f && u + v <= 1.0f)) {
        // Outside the face the first contact lies on the boundary. The edge
        // point nearest the plane contact is not in general the first one
        // touched (an oblique sweep meets another point of the edge first),
        // so the sphere is swept against each edge and corner.
        hit = INFINITY;
        SweepEdge(c, r, dir, p1, p2, &hit);
        SweepEdge(c, r, dir, p2, p3, &hit);
        SweepEdge(c, r, dir, p3, p1, &hit);
        SweepCorner(c, r, dir, p1, &hit);
        SweepCorner(c, r, dir, p2, &hit);
        SweepCorner(c, r, dir, p3, &hit);
    }
    if (!(hit < maxDist))
        return false;
    *t = hit;
    return true;
}

void MathNormalize2Fast(Vec2* out, const Vec2& v) {
    float k = v.x * v.x + v.y * v.y;
    MathFastRecipSqrt(&k);
    *out = {v.x * k, v.y * k};
}

void MathNormalize3Fast(Vec3* out, const Vec3& v) {
    float k = v.x * v.x + v.y * v.y + v.z * v.z;
    MathFastRecipSqrt(&k);
    *out = {v.x * k, v.y * k, v.z * k};
}

void MathScale2(Vec2* out, const Vec2& v, float s) {
    *out = {v.x * s, v.y * s};
}

void MathAdd2(Vec2* out, const Vec2& a, const Vec2& b) {
    *out = {a.x + b.x, a.y + b.y};
}

void MathSub2(Vec2* out, const Vec2& a, const Vec2& b) {
    *out = {a.x - b.x, a.y - b.y};
}

void MathFixNan3(Vec3* v) {
    if (std::isnan(v->x))
        v->x = -INFINITY;
    if (std::isnan(v->y))
        v->y = -INFINITY;
    if (std::isnan(v->z))
        v->z = -INFINITY;
}
