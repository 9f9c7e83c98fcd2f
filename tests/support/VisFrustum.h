// A view frustum of the test's own in the numbering the grid cull reads
// (no device needed): from the eye along yaw (from +x toward +y) and pitch
// (downward positive, z growing down), fov the vertical angle at 4:3.
#pragma once
#include <cmath>

#include "Base/Rtl/Math.h"
#include "Engine/Gr/GrCull.h"

inline Vec3 VisFrustumSub(Vec3 a, Vec3 b) {
    return {a.x - b.x, a.y - b.y, a.z - b.z};
}
inline Vec3 VisFrustumCross(Vec3 a, Vec3 b) {
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
inline double VisFrustumDot(Vec3 a, Vec3 b) {
    return double(a.x) * b.x + double(a.y) * b.y + double(a.z) * b.z;
}

// Eye, then the far corners around the base; side i through the eye and
// corners i (4 for 0) and i + 1, plane 4 the base; normals point outwards.
inline GrCullFrustum VisFrustum(Vec3 eye, double yaw, double pitch, double fov, double far) {
    const double fx = std::cos(pitch) * std::cos(yaw), fy = std::cos(pitch) * std::sin(yaw), fz = std::sin(pitch);
    // z grows downward: "up" on screen is -z.
    double rx = fy, ry = -fx, rl = std::sqrt(rx * rx + ry * ry);
    rx /= rl, ry /= rl;
    const double ux = ry * fz, uy = -rx * fz, uz = rx * fy - ry * fx;
    const double t = std::tan(fov / 2), a = 4.0 / 3.0;
    GrCullFrustum f;
    f.points[0]           = eye;
    const int signs[4][2] = {{-1, 1}, {1, 1}, {1, -1}, {-1, -1}};
    for (int i = 0; i < 4; ++i) {
        const double sx = signs[i][0] * t * a, sy = signs[i][1] * t;
        f.points[i + 1]  = {float(eye.x + far * (fx + rx * sx + ux * sy)), float(eye.y + far * (fy + ry * sx + uy * sy)),
                            float(eye.z + far * (fz + uz * sy))};
    }
    Vec3 centre{};
    for (const Vec3& p : f.points)
        centre = {centre.x + p.x / 5, centre.y + p.y / 5, centre.z + p.z / 5};
    auto plane = [&](int k, Vec3 p, Vec3 q, Vec3 r) {
        Vec3         n = VisFrustumCross(VisFrustumSub(q, p), VisFrustumSub(r, p));
        const double l = std::sqrt(VisFrustumDot(n, n));
        n              = {float(n.x / l), float(n.y / l), float(n.z / l)};
        if (VisFrustumDot(n, VisFrustumSub(centre, p)) > 0)
            n = {-n.x, -n.y, -n.z};
        f.planes[k][0] = n.x, f.planes[k][1] = n.y, f.planes[k][2] = n.z;
        f.planes[k][3] = float(-VisFrustumDot(n, p));
    };
    for (int i = 0; i < 4; ++i)
        plane(i, eye, f.points[i == 0 ? 4 : i], f.points[i + 1]);
    plane(4, f.points[1], f.points[2], f.points[3]);
    return f;
}
