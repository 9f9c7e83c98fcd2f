// The camera rig's smoothing in double, written from its description, for
// the camera tests to hold the rig to: the checks never run the code under
// test to get an expected value. RefCinematic is the cinematic controller's
// rig as a cutscene drives it: a cut takes the pose at once, a smooth shot
// glides the eye and its mirror about the look-at point (rate 10), the
// look-at point (rate 10, a snap beyond 500 units) and the field of view.
#pragma once
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "Client/Cinematic/Cli/CineCli.h"
#include "Client/Ui/Game/GmCamRig.h"

struct RefPair {
    double c[3], r[3];  // current, raw
};

inline constexpr double kRefPi = 3.14159265358979;

inline double RefDistSq(const double a[3], const double b[3]) {
    return (a[0] - b[0]) * (a[0] - b[0]) + (a[1] - b[1]) * (a[1] - b[1]) + (a[2] - b[2]) * (a[2] - b[2]);
}

inline void RefSet(RefPair* p, const Vec3& v) {
    p->c[0] = p->r[0] = v.x, p->c[1] = p->r[1] = v.y, p->c[2] = p->r[2] = v.z;
}

inline void RefSmoothPoint(RefPair* p, double dt, double rate, const double point[3]) {
    if (RefDistSq(point, p->r) >= 250000) {
        for (int i = 0; i < 3; ++i)
            p->c[i] = p->r[i] = point[i];
        return;
    }
    const double k = std::min(1.0, std::max(0.0, rate * dt));
    for (int i = 0; i < 3; ++i) {
        p->r[i] = point[i];
        p->c[i] += (point[i] - p->c[i]) * k;
    }
}

inline void RefSmoothOrbit(RefPair* p, double dt, const double point[3], const double centre[3]) {
    const bool snap = RefDistSq(point, p->r) >= 250000;
    for (int i = 0; i < 3; ++i)
        p->r[i] = point[i];
    if (snap) {
        for (int i = 0; i < 3; ++i)
            p->c[i] = point[i];
        return;
    }
    auto polar = [&](const double q[3], double* d, double* yaw, double* pitch) {
        const double x = q[0] - centre[0], y = q[1] - centre[1], z = q[2] - centre[2];
        *d = std::sqrt(x * x + y * y + z * z), *yaw = std::atan2(y, x), *pitch = std::atan2(z, std::hypot(x, y));
    };
    double cd, cy, cp, nd, ny, np;
    polar(p->c, &cd, &cy, &cp);
    polar(point, &nd, &ny, &np);
    if (ny - cy > kRefPi)
        ny -= 2 * kRefPi;
    else if (cy - ny > kRefPi)
        ny += 2 * kRefPi;
    const double k = std::min(1.0, 10 * dt);
    cd += (nd - cd) * k, cy += (ny - cy) * k, cp += (np - cp) * k;
    const double h = cd * std::cos(cp);
    p->c[0] = centre[0] + h * std::cos(cy), p->c[1] = centre[1] + h * std::sin(cy), p->c[2] = centre[2] + cd * std::sin(cp);
}

inline void ExpectPair(const GmCamPair& got, const RefPair& want, const char* what) {
    EXPECT_NEAR(got.current.x, want.c[0], 0.01) << what;
    EXPECT_NEAR(got.current.y, want.c[1], 0.01) << what;
    EXPECT_NEAR(got.current.z, want.c[2], 0.01) << what;
}

struct RefCinematic {
    RefPair eye{}, mirror{}, target{};
    double  fov = 0;

    // Where the rig stands before the scene's first frame.
    void From(const GmCamRig& rig) {
        RefSet(&eye, rig.eye.current), RefSet(&mirror, rig.mirror.current), RefSet(&target, rig.target.current);
        eye.r[0] = rig.eye.raw.x, eye.r[1] = rig.eye.raw.y, eye.r[2] = rig.eye.raw.z;
        mirror.r[0] = rig.mirror.raw.x, mirror.r[1] = rig.mirror.raw.y, mirror.r[2] = rig.mirror.raw.z;
        target.r[0] = rig.target.raw.x, target.r[1] = rig.target.raw.y, target.r[2] = rig.target.raw.z;
        fov = rig.fov;
    }
    // One frame of dt seconds at the pose.
    void Frame(double dt, const CineCamera& p) {
        const double e[3]{p.position.x, p.position.y, p.position.z}, t[3]{p.lookAt.x, p.lookAt.y, p.lookAt.z};
        const double m[3]{2 * t[0] - e[0], 2 * t[1] - e[1], 2 * t[2] - e[2]};
        if (p.flags & CINE_CAMERA_LOOKAT_MOVES) {
            RefSmoothOrbit(&eye, dt, e, t);
            RefSmoothOrbit(&mirror, dt, m, t);
            RefSmoothPoint(&target, dt, 10, t);
            fov += (p.fov - fov) * std::min(1.0, 10 * dt);
            return;
        }
        RefSet(&eye, p.position), RefSet(&target, p.lookAt);
        RefSet(&mirror, {float(m[0]), float(m[1]), float(m[2])});
        fov = p.fov;
    }
    // The rig against the reference: a cut exactly, a glide within 0.01.
    void Expect(const GmCamRig& rig, const CineCamera& p) const {
        if (!(p.flags & CINE_CAMERA_LOOKAT_MOVES)) {
            EXPECT_EQ(rig.eye.current.x, p.position.x);
            EXPECT_EQ(rig.eye.current.y, p.position.y);
            EXPECT_EQ(rig.eye.current.z, p.position.z);
            EXPECT_EQ(rig.target.current.x, p.lookAt.x);
            EXPECT_EQ(rig.target.current.y, p.lookAt.y);
            EXPECT_EQ(rig.target.current.z, p.lookAt.z);
            EXPECT_EQ(rig.fov, p.fov);
        }
        ExpectPair(rig.eye, eye, "eye");
        ExpectPair(rig.mirror, mirror, "mirror");
        ExpectPair(rig.target, target, "target");
        EXPECT_NEAR(rig.fov, fov, 0.01);
    }
};
