// Cluster pieces: the distance fade table, the light block offsets worked by
// hand, and the merged copies' world rows against glm's frame of the
// instance's forward, up and position.
#include <gtest/gtest.h>

#include <cmath>

#include "Engine/Gr/GrGeoset.h"
#include "Engine/Gr/GrModel.h"
#include "Engine/Map/Zones/ZonesPriv.h"
#include "content/ContentZones.h"
#include "support/GrGlm.h"
#include "support/LogCapture.h"
#include "support/ZonesSample.h"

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

namespace {


struct ZclBlock {
    uint32_t instances = 0, numbered = 0;
    float    sumZ = 0;
};

ZclBlock ZclCount(CZones* zones, int32_t x0, int32_t y0) {
    ZclBlock b;
    for (int32_t y = y0; y < y0 + 4; ++y)
        for (int32_t x = x0; x < x0 + 4; ++x) {
            const uint32_t word = *ZoneMapCellWord(&zones->map, 0, x, y);
            if (!word)
                continue;
            const Prop* props = ZoneMapBlock(&zones->map, word);
            for (uint32_t i = 0; i < word >> 29; ++i, ++b.instances) {
                b.sumZ += props[i].position.z;
                b.numbered += props[i].modelNumber != 0;
            }
        }
    return b;
}

uint32_t ZclVertices(HGrModel model) {
    uint32_t    count = 0, fvf = 0;
    const void* vertices = nullptr;
    GrGeosetDdiGetVertices(IGrModelFromHandle(model)->m_submodel[0].geosetId, &count, &vertices, &fvf);
    return count;
}

} // namespace

// Over the set's zones (its finest models missing, so each a 4-vertex quad):
// a block gets a model of one quad per numbered instance, or none; an
// instance numbered past the records is left out with one log line.
TEST(ZonesCluster, BlocksMergeTheirNumberedInstances) {
    CZones* zones = ZonesImportSample();
    ASSERT_TRUE(zones);
    ZonesSetView(zones, {4600, 3000, 0}, {4600, 2500, -800});
    const IntRect a     = zones->map.levels[0].active;
    uint32_t      built = 0, empty = 0;
    Prop*         damaged = nullptr;
    for (int32_t y0 = a.y0; y0 + 4 <= a.y1; y0 += 4) {
        for (int32_t x0 = a.x0; x0 + 4 <= a.x1; x0 += 4) {
            const ZclBlock b = ZclCount(zones, x0, y0);
            Cluster        c;
            ZoneBuildCluster(zones, x0, y0, &c);
            EXPECT_EQ(c.centreX, float(x0) * 96 + 192);
            EXPECT_EQ(c.centreY, float(y0) * 96 + 192);
            if (!b.numbered) {
                EXPECT_EQ(c.model, nullptr);
                ++empty;
                continue;
            }
            ASSERT_TRUE(c.model);
            ++built;
            EXPECT_EQ(ZclVertices(c.model), 4 * b.numbered);
            EXPECT_FLOAT_EQ(c.meanZ, b.sumZ / float(b.numbered));
            EXPECT_EQ(c.opacity, 255);
            EXPECT_EQ(c.flags & CLUSTER_FLAG_MULTITEXTURED, 0);
            ZoneReleaseCluster(&c);
            if (!damaged && b.numbered >= 2) {
                const uint32_t word = *ZoneMapCellWord(&zones->map, 0, x0, y0);
                if (word && ZoneMapBlock(&zones->map, word)->modelNumber) {
                    damaged = ZoneMapBlock(&zones->map, word);
                    LogCapture log;
                    damaged->modelNumber = 3;  // the set has two finest models
                    ZoneBuildCluster(zones, x0, y0, &c);
                    ZoneBuildCluster(zones, x0, y0, &c);  // the same import: no second line
                    EXPECT_EQ(log.Count(u"past the 2 cluster records"), 1u);
                    ASSERT_TRUE(c.model);
                    EXPECT_EQ(ZclVertices(c.model), 4 * (b.numbered - 1));
                    ZoneReleaseCluster(&c);
                    damaged->modelNumber = 1;
                }
            }
        }
    }
    EXPECT_GT(built, 0u);
    EXPECT_GT(empty, 0u);
    ASSERT_TRUE(damaged);
    ZonesDestroy(zones);
}
