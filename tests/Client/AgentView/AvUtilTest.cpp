// The cylinder ray test against the closed-form answer of each case, and
// angle wrapping.
#include <gtest/gtest.h>

#include <cmath>

#include "Client/AgentView/AvUtil.h"

namespace {

// A body of radius 20 standing on z = 0 with its top at z = -100 (z points down).
struct UtilRayCase {
    const char* name;
    Vec3        origin, dir;
    float       limit;
    bool        hit;
    float       t;  // the entry distance when hit
};

const UtilRayCase kUtilRayCases[] = {
    {"level through the middle", {-100, 0, -50}, {1, 0, 0}, 1000, true, 80},
    {"level, beyond the limit", {-100, 0, -50}, {1, 0, 0}, 70, false, 0},
    {"level, the exit within the limit", {-100, 0, -50}, {1, 0, 0}, 100, true, 80},
    {"passing above the top, however near", {-100, 0, -101}, {1, 0, 0}, 1000, false, 0},
    {"passing below the feet", {-100, 0, 1}, {1, 0, 0}, 1000, false, 0},
    {"passing beside", {-100, 21, -50}, {1, 0, 0}, 1000, false, 0},
    {"slanted down into the side below the top", {-100, 0, -200}, {0.6f, 0, 0.8f}, 1000, true, 400.0f / 3},
    {"straight down onto the top", {5, 5, -300}, {0, 0, 1}, 1000, true, 200},
    {"straight down at the rim", {20, 0, -300}, {0, 0, 1}, 1000, true, 200},
    {"straight down beside the circle", {21, 0, -300}, {0, 0, 1}, 1000, false, 0},
    {"straight down, the top beyond the limit", {0, 0, -300}, {0, 0, 1}, 150, false, 0},
    {"straight up from below the feet", {0, 0, 50}, {0, 0, -1}, 1000, true, 50},
    {"straight down starting below the feet", {0, 0, 50}, {0, 0, 1}, 1000, false, 0},
    // Crosses the circle's line far above the top: it enters through the top.
    {"steep, through the top", {5, 0, -300}, {0.0099995f, 0, 0.99995f}, 1000, true, 200.01f},
    {"from inside", {0, 0, -50}, {1, 0, 0}, 1000, true, 0},
};

TEST(AvUtil, RayHitsCylinderCases) {
    for (const UtilRayCase& c : kUtilRayCases) {
        float t = c.limit;
        EXPECT_EQ(AvRayHitsCylinder({0, 0}, 20, -100, 0, c.origin, c.dir, &t), c.hit) << c.name;
        if (c.hit) {
            EXPECT_NEAR(t, c.t, 1e-3f) << c.name;
        } else {
            EXPECT_EQ(t, c.limit) << c.name << ": a miss leaves the distance";
        }
    }
}

TEST(AvUtil, WrapAngleTakesOneStepIntoTheHalfOpenRange) {
    const float pi = 3.14159265358979f;
    const struct {
        float in, out;
    } cases[] = {{0, 0}, {pi, pi}, {-pi, pi}, {pi + 0.5f, -pi + 0.5f}, {-pi - 0.5f, pi - 0.5f}, {1, 1}};
    for (const auto& c : cases) {
        float a = c.in;
        AvWrapAngle(&a);
        EXPECT_NEAR(a, c.out, 1e-5f) << c.in;
        EXPECT_GT(a, -pi - 1e-6f);
        EXPECT_LE(a, pi + 1e-6f);
    }
}

} // namespace
