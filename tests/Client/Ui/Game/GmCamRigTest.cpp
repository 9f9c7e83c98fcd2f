// The camera rig without a map: its worked cases as rows, the pitch curve
// against the formula in double, and 600 frames against a double-precision
// run of the same steps.
#include <gtest/gtest.h>

#include <cmath>

#include "Client/Ui/Game/GmCamRig.h"

namespace {

constexpr float kFov = 1.3089970f;

struct RigUnderTest {
    RigUnderTest() {
        GmCamRigInit(&rig, kFov);
        rig.flags |= GMCAM_RIG_NO_PROFILE;
    }
    void Update(float dt, float tension, const Vec3& target, const Vec2& facing = {1, 0}) {
        GmCamRigUpdate(&rig, dt, tension, target, facing, kFov);
    }
    GmCamRig rig;
};

// The rig's frame in double, from the same rules.
struct RigInDouble {
    double yaw = INFINITY, pitch = 0, distance = 400, height = 0, tension = 6;
    double desiredYaw = INFINITY, desiredPitch = 0.224, desiredDistance = 400, desiredHeight = 0;
    double minD = 25, maxD = 900;
    double eye[3]{}, mirror[3]{}, target[3]{}, rawEye[3]{}, rawMirror[3]{}, rawTarget[3]{};
    bool   started = false;

    static double Clamp01(double f) { return f < 0 ? 0 : (f > 1 ? 1 : f); }
    static double Wrap(double x) {
        const double pi = M_PI;
        if (std::fabs(x) > 3 * pi)
            x = std::fmod(x, 2 * pi);
        return x > pi ? x - 2 * pi : (x < -pi ? x + 2 * pi : x);
    }
    static double LerpAngle(double from, double to, double rate, double dt) {
        from = Wrap(from), to = Wrap(to);
        if (to - from > M_PI)
            from += 2 * M_PI;
        else if (from - to > M_PI)
            to += 2 * M_PI;
        return from + (to - from) * Clamp01(rate * dt);
    }
    static void Smooth(double* cur, double* raw, const double* p, double dt, bool first) {
        double sq = 0;
        for (int k = 0; k < 3; ++k)
            sq += (p[k] - raw[k]) * (p[k] - raw[k]);
        for (int k = 0; k < 3; ++k) {
            if (first || sq >= 250000)
                cur[k] = p[k];
            else
                cur[k] += (p[k] - cur[k]) * Clamp01(10 * dt);
            raw[k] = p[k];
        }
    }
    void Update(double dt, double want, const Vec3& t, const Vec2& facing) {
        tension = want == 6 ? tension + (6 - tension) * Clamp01(dt) : want;
        if (std::isinf(desiredYaw)) {
            desiredYaw = std::atan2(double(facing.y), double(facing.x));
            if (std::isinf(yaw))
                yaw = desiredYaw;
        }
        desiredDistance = std::min(std::max(desiredDistance, minD), maxD);
        yaw             = LerpAngle(yaw, desiredYaw, tension, dt);
        pitch           = LerpAngle(pitch, desiredPitch, tension, dt);
        distance += (desiredDistance - distance) * Clamp01(tension * dt);
        height += (desiredHeight - height) * Clamp01(tension * dt);
        if (pitch < 0)
            distance = std::max(minD, std::min(distance, 60 / std::max(0.001, std::cos(pitch + M_PI / 2))));
        double tg[3] = {t.x, t.y, std::min(double(t.z) + height, -20.0)};
        const double c = std::cos(yaw), s = std::sin(yaw);
        double e[3] = {tg[0] - c * std::cos(pitch) * distance, tg[1] - s * std::cos(pitch) * distance,
                       tg[2] - std::sin(pitch) * distance};
        double m[3] = {tg[0] + c * std::cos(pitch) * distance, tg[1] + s * std::cos(pitch) * distance,
                       tg[2] - std::sin(pitch) * distance};
        const double shift = std::min(e[2] > -20 ? -20 - e[2] : 0.0, m[2] > -20 ? -20 - m[2] : 0.0);
        e[2] += shift, m[2] += shift, tg[2] += shift;
        Smooth(eye, rawEye, e, dt, !started);
        Smooth(mirror, rawMirror, m, dt, !started);
        Smooth(target, rawTarget, tg, dt, !started);
        started = true;
    }
};

}  // namespace

TEST(GmCamRig, WorkedCases) {
    {
        // The first update starts every yaw from the facing.
        RigUnderTest r;
        r.Update(1 / 60.0f, 6, {0, 0, -100}, {0, 1});
        EXPECT_FLOAT_EQ(r.rig.yaw, float(M_PI / 2));
        EXPECT_FLOAT_EQ(r.rig.desiredYaw, float(M_PI / 2));
        EXPECT_FLOAT_EQ(r.rig.m_persistentAngle, float(M_PI / 2));
        EXPECT_EQ(r.rig.eye.current.x, r.rig.eye.raw.x) << "the first frame jumps";
    }
    {
        // A target below the plane z = -20 is raised to it; an eye below it
        // lifts eye, mirror and target together.
        RigUnderTest r;
        r.rig.pitch = r.rig.desiredPitch = -0.1f;
        r.rig.distance = r.rig.desiredDistance = 100;
        r.Update(1 / 60.0f, 6, {0, 0, 0});
        const float drop = std::sin(0.1f) * 100;  // the eye's depth below the target
        EXPECT_NEAR(r.rig.eye.current.z, -20, 1e-4f);
        EXPECT_NEAR(r.rig.mirror.current.z, -20, 1e-4f);
        EXPECT_NEAR(r.rig.target.current.z, -20 - drop, 1e-4f);
        RigUnderTest above;
        above.Update(1 / 60.0f, 6, {0, 0, 50});
        EXPECT_EQ(above.rig.target.current.z, -20.0f);
    }
    {
        // From tension 3 back to 6: about 1/e of the gap is left after a
        // second at 60 frames per second; 8 and 0.2 apply at once.
        RigUnderTest r;
        r.Update(1 / 60.0f, 3, {0, 0, -100});
        EXPECT_EQ(r.rig.tension, 3.0f);
        for (int i = 0; i < 60; ++i)
            r.Update(1 / 60.0f, 6, {0, 0, -100});
        EXPECT_NEAR((6 - r.rig.tension) / 3, std::exp(-1.0), 0.01);
        r.Update(1 / 60.0f, 8, {0, 0, -100});
        EXPECT_EQ(r.rig.tension, 8.0f);
        r.Update(1 / 60.0f, 0.2f, {0, 0, -100});
        EXPECT_EQ(r.rig.tension, 0.2f);
    }
    {
        // A teleport of 500 jumps; 400 glides.
        RigUnderTest r;
        for (int i = 0; i < 120; ++i)
            r.Update(1 / 60.0f, 6, {0, 0, -100});
        r.Update(1 / 60.0f, 6, {400, 0, -100});
        EXPECT_NE(r.rig.target.current.x, 400.0f);
        EXPECT_GT(r.rig.target.current.x, 0.0f);
        r.Update(1 / 60.0f, 6, {1000, 0, -100});
        EXPECT_EQ(r.rig.target.current.x, 1000.0f);
        EXPECT_EQ(r.rig.eye.current.x, r.rig.eye.raw.x);
        EXPECT_EQ(r.rig.mirror.current.y, r.rig.mirror.raw.y);
    }
    {
        // Mode 1 with pitch -0.5 at 400: cut to 60 / sin(0.5).
        RigUnderTest r;
        r.rig.pitch = r.rig.desiredPitch = -0.5f;
        r.Update(1 / 60.0f, 6, {0, 0, -1000});
        EXPECT_NEAR(r.rig.distance, 60 / std::sin(0.5), 0.01);
        EXPECT_NEAR(r.rig.distance, 125.1f, 0.05f);
        r.rig.minDistance = 200;
        r.Update(1 / 60.0f, 6, {0, 0, -1000});
        EXPECT_EQ(r.rig.distance, 200.0f) << "not below the minimum distance";
    }
}

TEST(GmCamRig, DesiredValueOperations) {
    GmCamRig rig;
    GmCamRigInit(&rig, kFov);
    rig.mode = 0;
    GmCamRigRotatePitch(&rig, 0.1f, false);
    EXPECT_EQ(rig.mode, 1u) << "tilting leaves the pitch curve";
    GmCamRigRotatePitch(&rig, 5, true);
    EXPECT_FLOAT_EQ(rig.desiredPitch, 0.9424779f);
    EXPECT_EQ(rig.pitch, rig.desiredPitch);
    EXPECT_EQ(rig.persistentPitch, 0.224f) << "no persistent copy without the flag";
    rig.flags |= GMCAM_RIG_PERSISTENT;
    rig.desiredYaw = 3.0f;
    GmCamRigRotateYaw(&rig, 0.5f, false);
    EXPECT_FLOAT_EQ(rig.desiredYaw, 3.5f - 2 * float(M_PI)) << "wrapped once";
    EXPECT_EQ(rig.m_persistentAngle, rig.desiredYaw);

    // The wheel toward the near end slows to 0.2 below 100; out is never slowed.
    const struct {
        float from, wheel, to;
    } zooms[] = {{400, 0.1f, 400 - 75 * (375.0f / 375)}, {80, 0.1f, 80 - 75 * 0.2f}, {200, 0.1f, 200 - 75 * (175 / 375.0f)},
                 {80, -0.1f, 80 + 75}, {30, 1, 25}, {880, -1, 900}};
    for (const auto& z : zooms) {
        rig.desiredDistance = z.from;
        GmCamRigInput(&rig, 0x2, {0, z.wheel}, 1);
        EXPECT_NEAR(rig.desiredDistance, z.to, 1e-3f) << z.from << " by " << z.wheel;
        EXPECT_EQ(rig.distance, rig.desiredDistance);
        EXPECT_EQ(rig.persistentDistance, rig.desiredDistance);
        EXPECT_EQ(rig.timers[GMCAM_TIMER_ZOOM], 0.0f);
    }
    rig.desiredDistance = 400;
    GmCamRigZoomStep(&rig, 2);
    EXPECT_EQ(rig.desiredDistance, 400 - 187.5f);
    // Rotation input: -x turns the yaw left at 0.0013962634 a unit times the sensitivity.
    rig.desiredYaw = 0;
    GmCamRigInput(&rig, 0x4, {-100, 0}, 2);
    EXPECT_FLOAT_EQ(rig.desiredYaw, 100 * 0.0013962634f * 2);
    EXPECT_EQ(rig.yaw, rig.desiredYaw);
}

TEST(GmCamRig, PitchCurveAgainstTheFormula) {
    GmCamRig rig;
    GmCamRigInit(&rig, kFov);
    for (const double d : {25.0, 100.0, 400.0, 900.0}) {
        const double a = std::pow(d + 1 - 25, 0.35), c = std::pow(900 + 1 - 25, 0.35);
        const double t    = a <= 1 ? 0 : (a >= c ? 1 : (a - 1) / (c - 1));
        const double want = -0.39269909 + (0.5235988 + 0.39269909) * t;
        EXPECT_NEAR(GmCamRigPitchForDistance(&rig, float(d)), want, 2e-6) << d;
    }
    EXPECT_FLOAT_EQ(GmCamRigPitchForDistance(&rig, 25), -0.39269909f);
    EXPECT_FLOAT_EQ(GmCamRigPitchForDistance(&rig, 900), 0.5235988f);
}

// 600 frames of a target walking a circle while the controller changes its
// desired values: the float rig stays within 0.01 unit of the double run.
TEST(GmCamRig, SixHundredFramesAgainstDouble) {
    RigUnderTest r;
    RigInDouble  d;
    for (int i = 0; i < 600; ++i) {
        const float dt     = (i % 3 == 0) ? 1 / 30.0f : 1 / 60.0f;
        const float angle  = float(i) * 0.01f;
        const Vec3  target = {300 * std::cos(angle), 300 * std::sin(angle), -100 - 20 * std::sin(3 * angle)};
        const Vec2  facing = {-std::sin(angle), std::cos(angle)};
        const float want   = (i / 100) % 2 ? 6.0f : 3.0f;
        if (i % 50 == 0 && i > 0) {
            // The controller steers: a new desired yaw, pitch and distance.
            const float yaw   = std::atan2(facing.y, facing.x) + (i % 100 ? 0.5f : -2.8f);
            const float pitch = (i % 150 == 0) ? -0.3f : 0.35f;
            const float dist  = 150.0f + float(i % 7) * 100;
            r.rig.desiredYaw = yaw, d.desiredYaw = yaw;
            r.rig.desiredPitch = pitch, d.desiredPitch = pitch;
            r.rig.desiredDistance = dist, d.desiredDistance = dist;
            r.rig.desiredHeight = d.desiredHeight = float(i % 4) * 10;
        }
        r.Update(dt, want, target, facing);
        d.Update(dt, want, target, facing);
    }
    for (int k = 0; k < 3; ++k) {
        EXPECT_NEAR((&r.rig.eye.current.x)[k], d.eye[k], 0.01) << k;
        EXPECT_NEAR((&r.rig.mirror.current.x)[k], d.mirror[k], 0.01) << k;
        EXPECT_NEAR((&r.rig.target.current.x)[k], d.target[k], 0.01) << k;
    }
}

// The glide's end over a standing target, from a new rig and again after the
// controller turns it: the rig says it rests at the frame the double run
// reaches its desired values (angles within 0.001, lengths and the smoothed
// points within half a unit), at 1/60 s frames and at a loaded machine's
// quarter-second ones; at 1/60 s never on the first frame, whose pitch is
// level, nor on the turn's.
TEST(GmCamRig, ItRestsWhereTheDoubleRunReachesItsDesiredValues) {
    auto doubleRests = [](const RigInDouble& d) {
        auto near = [](const double* cur, const double* raw) {
            double sq = 0;
            for (int k = 0; k < 3; ++k)
                sq += (cur[k] - raw[k]) * (cur[k] - raw[k]);
            return sq <= 0.25;
        };
        return std::fabs(std::remainder(d.yaw - d.desiredYaw, 2 * M_PI)) <= 0.001 &&
               std::fabs(d.pitch - d.desiredPitch) <= 0.001 && std::fabs(d.distance - d.desiredDistance) <= 0.5 &&
               std::fabs(d.height - d.desiredHeight) <= 0.5 && near(d.eye, d.rawEye) && near(d.target, d.rawTarget);
    };
    const Vec3 target = {2345.6f, 3847.1f, -199.8f};
    for (const float dt : {1 / 60.0f, 0.25f}) {
        RigUnderTest r;
        RigInDouble  d;
        int          rested[2] = {-1, -1}, expected[2] = {-1, -1};
        for (int i = 0; i < 2000; ++i) {
            const int glide = i < 1000 ? 0 : 1;
            if (i == 1000) {
                r.rig.desiredYaw = d.desiredYaw = 2.5f;
                r.rig.desiredDistance = d.desiredDistance = 250;
            }
            r.Update(dt, 6, target);
            d.Update(dt, 6, target, {1, 0});
            // (A quarter second's frame takes every lerp to its end at once.)
            if (dt < 0.1f && (i == 0 || i == 1000)) {
                EXPECT_FALSE(GmCamRigAtRest(&r.rig)) << "dt " << dt << ", frame " << i;
            }
            if (rested[glide] < 0 && GmCamRigAtRest(&r.rig))
                rested[glide] = i;
            if (expected[glide] < 0 && doubleRests(d))
                expected[glide] = i;
        }
        for (int glide = 0; glide < 2; ++glide) {
            ASSERT_GE(expected[glide], 0) << "dt " << dt;
            EXPECT_NEAR(rested[glide], expected[glide], 1) << "dt " << dt << ", glide " << glide;
        }
    }
}
