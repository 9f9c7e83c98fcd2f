// Cluster pieces: the distance fade table, the light block offsets worked by
// hand, and the merged copies' world rows against glm's frame of the
// instance's forward, up and position.
#include <gtest/gtest.h>

#include <cmath>

#include "Engine/Map/Zones/ZonesPriv.h"
#include "support/GrGlm.h"

using namespace IZones;

TEST(ZonesCluster, FadeByDistanceAndDetail) {
    struct Case {
        uint32_t detail;
        float    distance;
        uint32_t opacity;
    };
    // Detail 1: the range is (1920 / 96 + 3) * 96 = 2208, the fade starts at 1440.
    // Detail 2: (7680 / 96 + 3) * 96 = 7968, from 7200.
    const Case cases[] = {
        {1, 0, 255},    {1, 1440, 255}, {1, 1824, 128}, {1, 2016, 64},  {1, 2208, 0},
        {1, 2209, 0},   {1, 1e9f, 0},   {2, 7200, 255}, {2, 7392, 191}, {2, 7968, 0},
        {2, 7969, 0},   {2, 3000, 255}, {1, NAN, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ZoneClusterFade(c.detail, c.distance), c.opacity) << c.detail << " at " << c.distance;
}

TEST(ZonesCluster, LightOffsetsPutTheLightBlocksCornerAtTheOrigin) {
    const IntRect cells{-10, -40, 200, 50};
    struct Case {
        int32_t x0, y1;
        float   ox, oy;  // -96 * the block's left cell, -96 * its lowest cell
    };
    const Case cases[] = {
        {25, 30, -96 * 22.0f, -96 * 18.0f},
        {-10, 50, 960, -96 * 18.0f},
        {21, 18, -96 * -10.0f, -96 * -14.0f},
        {22, 17, -96 * 22.0f, -96 * -14.0f},
    };
    for (const Case& c : cases) {
        float ox, oy;
        ZoneClusterLightOffset(cells, c.x0, c.y1, &ox, &oy);
        EXPECT_EQ(ox, c.ox) << c.x0;
        EXPECT_EQ(oy, c.oy) << c.y1;
        // The cluster's cells lie inside the 3072-unit block.
        EXPECT_GE(96 * c.x0 + ox, 0) << c.x0;
        EXPECT_LT(96 * c.x0 + ox, 3072) << c.x0;
        EXPECT_GT(96 * c.y1 + oy, 0) << c.y1;
        EXPECT_LE(96 * c.y1 + oy, 3072) << c.y1;
    }
}

TEST(ZonesCluster, WorldRowsFollowTheInstancesFrame) {
    const float tilt = 0.3f, heading = 1.1f;
    Prop p;
    p.position = {1234.5f, -77.25f, 40};
    p.up       = {std::sin(tilt), 0, std::cos(tilt)};
    const glm::vec3 up = G(p.up);
    const glm::vec3 f  = glm::normalize(glm::cross(up, glm::vec3(std::cos(heading), std::sin(heading), 0)));
    p.forward          = {f.x, f.y, f.z};
    float x[4], y[4], z[4];
    ZoneClusterRows(p, x, y, z);
    // glm's frame: right = forward x up; the rows carry it with x and z mirrored.
    const glm::vec3 r = glm::cross(f, up);
    const glm::mat4 expected(glm::vec4(-r.x, -f.x, -up.x, 0), glm::vec4(r.y, f.y, up.y, 0),
                             glm::vec4(-r.z, -f.z, -up.z, 0), glm::vec4(G(p.position), 1));
    GrMatrix ours{};
    for (int c = 0; c < 4; ++c) {
        ours.m[0][c] = x[c];
        ours.m[1][c] = y[c];
        ours.m[2][c] = z[c];
    }
    const glm::mat4 got = ToGlm(ours);
    for (int c = 0; c < 4; ++c)
        for (int rr = 0; rr < 4; ++rr)
            EXPECT_NEAR(got[c][rr], expected[c][rr], 1e-5f * (1 + std::fabs(expected[c][rr]))) << c << "," << rr;
    // The model's origin lands on the instance; its rows stay a unit frame.
    const glm::vec4 origin = got * glm::vec4(0, 0, 0, 1);
    EXPECT_EQ(glm::vec3(origin), G(p.position));
    EXPECT_NEAR(std::fabs(glm::determinant(glm::mat3(got))), 1.0f, 1e-5f);
}
