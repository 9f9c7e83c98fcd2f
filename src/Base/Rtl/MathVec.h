// Vector helpers of the camera and the movement input (part of the Math
// module: Math.h holds the older ones).
#pragma once
#include "Base/Rtl/Math.h"

// A sphere: centre and radius.
struct Sphere {
    Vec3  centre;
    float radius;
};

// from + (to - from) x clamp(rate x dt) with the factor clamped to [0, 1].
float MathLerpClamped(float from, float to, float rate, float dt);
// Blends two angles the short way round, both wrapped first; the step taken
// goes to step when given. The result is not wrapped again.
float MathLerpAngle(float from, float to, float rate, float dt, float* step);
// Wraps once into [-pi, pi]: fmod only above 3 pi, then one turn either way.
float MathWrapAngle(float x);
// The smooth curve through three shake points: p1 at t = 0, p2 at t = 1.
void  MathCurve3(Vec3* out, float t, const Vec3& p0, const Vec3& p1, const Vec3& p2);
// Barycentric u (along AB) and v (along AC) of p in the plane of ABC.
void  MathBarycentric(const Vec3& a, const Vec3& b, const Vec3& c, const Vec3& p, float* u, float* v);
// The point of the triangle's three edges nearest p.
void  MathClosestOnTriangleEdges(Vec3* out, const Vec3& p, const Vec3& a, const Vec3& b, const Vec3& c);
// Sweeps a sphere along the unit direction for at most maxDist against the
// front face of the triangle (normal (p3 - p2) x (p1 - p2)); on a hit the
// distance travelled to first contact goes to *t. A sphere starting behind
// or inside the plane, or a triangle without area, is no hit.
bool  MathSweepSphereTriangle(const Sphere& sphere, const Vec3& dir, float maxDist, const Vec3& p1,
                              const Vec3& p2, const Vec3& p3, float* t);
// v scaled by the table reciprocal root of its squared length: no zero test,
// callers guard a zero vector.
void  MathNormalize2Fast(Vec2* out, const Vec2& v);
void  MathNormalize3Fast(Vec3* out, const Vec3& v);
void  MathScale2(Vec2* out, const Vec2& v, float s);
void  MathAdd2(Vec2* out, const Vec2& a, const Vec2& b);
void  MathSub2(Vec2* out, const Vec2& a, const Vec2& b);
// NaN components become minus infinity (the difference of two unset points).
void  MathFixNan3(Vec3* v);
