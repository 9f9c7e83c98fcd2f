// Points and triangles in double for the references of the geometry tests:
// the point of a solid triangle nearest a point, by the regions of its
// corners, edges and face.
#pragma once
#include <cmath>

#include "Base/Rtl/Math.h"

namespace Tri {

struct D3 {
    double x, y, z;
};
inline D3 operator-(D3 a, D3 b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
inline D3 operator+(D3 a, D3 b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
inline D3 operator*(D3 a, double s) { return {a.x * s, a.y * s, a.z * s}; }
inline double Dot(D3 a, D3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
inline D3 Cross(D3 a, D3 b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }
inline D3 Of(const Vec3& v) { return {v.x, v.y, v.z}; }

// Tests the corners and edges first and falls through to the face. d1 to d6 are the projections of
// p, seen from each corner, on ab and ac.
inline D3 ClosestOnTriangle(D3 p, D3 a, D3 b, D3 c) {
    const D3     ab = b - a, ac = c - a, ap = p - a;
    const double d1 = Dot(ab, ap), d2 = Dot(ac, ap);
    if (d1 <= 0 && d2 <= 0)
        return a;
    const D3     bp = p - b;
    const double d3 = Dot(ab, bp), d4 = Dot(ac, bp);
    if (d3 >= 0 && d4 <= d3)
        return b;
    // vc, vb and va are p's unnormalized barycentric weights for c, b and a; one at or below zero
    // puts p on or beyond the opposite edge. With a (0,0,0), b (2,0,0), c (0,2,0) and p (1,-1,0),
    // d1 = 2 and d3 = -2, vc is -8, and the result is a + ab * 2/4 = (1,0,0).
    const double vc = d1 * d4 - d3 * d2;
    if (vc <= 0 && d1 >= 0 && d3 <= 0)
        return a + ab * (d1 / (d1 - d3));
    const D3     cp = p - c;
    const double d5 = Dot(ab, cp), d6 = Dot(ac, cp);
    if (d6 >= 0 && d5 <= d6)
        return c;
    const double vb = d5 * d2 - d1 * d6;
    if (vb <= 0 && d2 >= 0 && d6 <= 0)
        return a + ac * (d2 / (d2 - d6));
    const double va = d3 * d6 - d5 * d4;
    if (va <= 0 && (d4 - d3) >= 0 && (d5 - d6) >= 0)
        return b + (c - b) * ((d4 - d3) / ((d4 - d3) + (d5 - d6)));
    // Here all three weights are positive, so their sum can be divided by.
    const double den = 1 / (va + vb + vc);
    return a + ab * (vb * den) + ac * (vc * den);
}

inline double DistToTriangle(D3 p, D3 a, D3 b, D3 c) {
    const D3 d = p - ClosestOnTriangle(p, a, b, c);
    return std::sqrt(Dot(d, d));
}

}  // namespace Tri
