#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>

#include "Engine/Gr/GrBound.h"

namespace {

constexpr float INF = std::numeric_limits<float>::infinity();

bool Cleared(const GrBound& b) {
    return b.m_center.x == 0 && b.m_center.y == 0 && b.m_center.z == 0 && b.m_sphereRadius == 0 &&
           b.m_boxExtent.x == 0 && b.m_boxExtent.y == 0 && b.m_boxExtent.z == 0;
}

float Dist(const float p[4], const Vec3& v) {
    return p[0] * v.x + p[1] * v.y + p[2] * v.z + p[3];
}

void RandomPlane(std::mt19937& rng, float out[4], float offsetMin, float offsetMax) {
    std::normal_distribution<float>       n;
    std::uniform_real_distribution<float> off(offsetMin, offsetMax);
    Vec3  v = {n(rng), n(rng), n(rng)};
    float l = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
    out[0] = v.x / l, out[1] = v.y / l, out[2] = v.z / l, out[3] = off(rng);
}

}  // namespace

TEST(GrBound, Construction) {
    GrBound b;
    GrBoundFromBox(&b, Vec3{0, 0, 0}, Vec3{2, 2, 2});
    EXPECT_EQ(b.m_center.x, 1);
    EXPECT_EQ(b.m_boxExtent.z, 1);
    EXPECT_NEAR(b.m_sphereRadius, 1.732f, 0.01f);
    // A crossed box is ordered first.
    GrBoundFromBox(&b, Vec3{2, 0, 2}, Vec3{0, 2, 0});
    EXPECT_EQ(b.m_center.x, 1);
    EXPECT_EQ(b.m_boxExtent.x, 1);
    EXPECT_EQ(b.m_boxExtent.z, 1);

    GrBoundFromPoints(&b, 0, nullptr, 12);
    EXPECT_TRUE(Cleared(b));
    const float one[4] = {3, 4, 5, 99};
    GrBoundFromPoints(&b, 1, one, 16);
    EXPECT_EQ(b.m_center.y, 4);
    EXPECT_EQ(b.m_sphereRadius, 0);
    // The radius is the farthest point from the box centre, not the half diagonal.
    const float pts[3][4] = {{0, 0, 0, 0}, {4, 0, 0, 0}, {2, 2, 0, 0}};
    GrBoundFromPoints(&b, 3, pts, 16);
    EXPECT_EQ(b.m_center.x, 2);
    EXPECT_EQ(b.m_center.y, 1);
    EXPECT_NEAR(b.m_sphereRadius, std::sqrt(5.0f), 0.01f);

    const float spheres[2][4] = {{0, 0, 0, 1}, {4, 0, 0, 2}};
    GrBoundFromSpheres(&b, 2, &spheres[0][0]);
    EXPECT_EQ(b.m_center.x, 2.5f);
    EXPECT_EQ(b.m_boxExtent.x, 3.5f);
    EXPECT_EQ(b.m_boxExtent.y, 2);
}

// Coordinates from model files and emitters that cannot be measured give the
// cleared bound, never the invariant's assertion.
TEST(GrBound, UnmeasurableInputClears) {
    const float nan = std::nanf("");
    GrBound     b   = {{1, 1, 1}, 1, {1, 1, 1}};
    GrBoundFromBox(&b, Vec3{nan, 0, 0}, Vec3{1, 1, 1});
    EXPECT_TRUE(Cleared(b));
    b = {{1, 1, 1}, 1, {1, 1, 1}};
    GrBoundFromBox(&b, Vec3{-1e30f, 0, 0}, Vec3{1e30f, 1, 1});
    EXPECT_TRUE(Cleared(b));
    const float pts[2][3] = {{0, 0, 0}, {1, nan, 0}};
    b = {{1, 1, 1}, 1, {1, 1, 1}};
    GrBoundFromPoints(&b, 2, pts, 12);
    EXPECT_TRUE(Cleared(b));
    const float spheres[4] = {0, 0, INF, 1};
    b = {{1, 1, 1}, 1, {1, 1, 1}};
    GrBoundFromSpheres(&b, 1, spheres);
    EXPECT_TRUE(Cleared(b));
}

TEST(GrBound, QueriesAndRays) {
    GrBound b;
    GrBoundFromBox(&b, Vec3{0, 0, 0}, Vec3{2, 2, 2});
    const float plane[4] = {0, 0, 1, -5};
    EXPECT_EQ(GrBoundPlaneDistance(b, plane), -4);

    struct Box {
        Vec3 min, max;
        bool overlaps;
    };
    const Box boxes[] = {
        {{2, 0, 0}, {3, 2, 2}, false},  // sharing a face
        {{1.5f, 1.5f, 1.5f}, {9, 9, 9}, true},
        {{-1, -1, -1}, {3, 3, 3}, true},
        {{0, 0, 3}, {2, 2, 4}, false},
    };
    for (const Box& x : boxes)
        EXPECT_EQ(GrBoundOverlapsBox(b, x.min, x.max), x.overlaps) << x.min.x;
    // A flat bound (a quad at z = 1) inside a light's box overlaps it; on the
    // box's face, or beside it, it does not.
    GrBound flat;
    GrBoundFromBox(&flat, Vec3{0, 0, 1}, Vec3{2, 2, 1});
    const Box flatBoxes[] = {
        {{-1, -1, 0}, {3, 3, 2}, true},
        {{1, 1, 0.5f}, {9, 9, 1.5f}, true},
        {{-1, -1, 1}, {3, 3, 2}, false},  // its plane the box's face
        {{-1, -1, 1.5f}, {3, 3, 2}, false},
        {{2, -1, 0}, {3, 3, 2}, false},   // sharing an edge
    };
    for (const Box& x : flatBoxes)
        EXPECT_EQ(GrBoundOverlapsBox(flat, x.min, x.max), x.overlaps) << x.min.x << "," << x.min.z;

    GrBound s = {{0, 0, 0}, 1, {0.5f, 0.5f, 0.5f}};
    EXPECT_EQ(GrBoundRayEntry(s, Vec3{0.2f, 0, 0}, Vec3{1, 0, 0}), 0);  // from inside
    EXPECT_EQ(GrBoundRayEntry(s, Vec3{3, 0, 0}, Vec3{1, 0, 0}), INF);   // away, missing
    EXPECT_NEAR(GrBoundRayEntry(s, Vec3{-5, 0, 0}, Vec3{1, 0, 0}), 4, 0.01f);
    EXPECT_NEAR(GrBoundRayEntry(s, Vec3{-5, 0.6f, 0}, Vec3{1, 0, 0}), 4.2f, 0.01f);
    EXPECT_EQ(GrBoundRayEntry(s, Vec3{-5, 1.5f, 0}, Vec3{1, 0, 0}), INF);
    EXPECT_FALSE(GrBoundHitsRay(s, Vec3{-5, 1.5f, 0}, Vec3{1, 0, 0}, 0));
    EXPECT_TRUE(GrBoundHitsRay(s, Vec3{-5, 1.5f, 0}, Vec3{1, 0, 0}, 0.2f));  // 5 * 0.2 + 1 >= 1.5
    EXPECT_FALSE(GrBoundHitsRay(s, Vec3{-5, 2.5f, 0}, Vec3{1, 0, 0}, 0.2f));
}

TEST(GrBound, CullCases) {
    // A frustum looking along +y: sides x = +-100 and z = +-100, depth plane y = 1000.
    const float planes[5][4] = {{-1, 0, 0, -100}, {0, 0, -1, -100}, {1, 0, 0, -100},
                                {0, 0, 1, -100},  {0, 1, 0, -1000}};
    const float F            = 500;
    // A thin box reaching 10 along y, in a sphere of radius 10.
    GrBound     b            = {{0, 1000, 0}, 10, {1, 10, 1}};
    float       fade;
    ASSERT_TRUE(GrBoundCull(b, planes, F, 0, nullptr, &fade));
    EXPECT_FLOAT_EQ(fade, (F - 10) * (1 - 0x1p-10f) / F + 0x1p-10f);
    b.m_center.y = 1010;  // the far side touches plane 4 from inside
    ASSERT_TRUE(GrBoundCull(b, planes, F, 0, nullptr, &fade));
    EXPECT_EQ(fade, 1.0f);
    b.m_center.y = 1011;
    EXPECT_FALSE(GrBoundCull(b, planes, F, 0, nullptr, &fade));
    EXPECT_EQ(fade, 0);
    b.m_center.y = 1000 - F - 11;  // deeper than the fade depth
    EXPECT_FALSE(GrBoundCull(b, planes, F, 0, nullptr, &fade));
    // Fade depth 0: the NaN becomes the floor.
    b.m_center.y = 1010;
    ASSERT_TRUE(GrBoundCull(b, planes, 0, 0, nullptr, &fade));
    EXPECT_EQ(fade, 0x1p-10f);

    // Inside one occluder: culled whatever the frustum.
    const float occluder[5][4] = {{1, 0, 0, -50}, {-1, 0, 0, -50}, {0, 1, 0, -900},
                                  {0, -1, 0, 800}, {0, 0, 1, -50}};
    b.m_center = {0, 850, 0};
    EXPECT_FALSE(GrBoundCull(b, planes, F, 1, &occluder[0][0], &fade));
    EXPECT_TRUE(GrBoundCull(b, planes, F, 0, nullptr, &fade));
    b.m_center = {45, 850, 0};  // straddles the occluder's side
    EXPECT_TRUE(GrBoundCull(b, planes, F, 1, &occluder[0][0], &fade));

    // The box refines a straddling sphere: a flat box whose sphere reaches
    // past plane 0 is culled only when its deepest corner is outside.
    GrBound flat = {{108, 900, 0}, 20, {1, 19.9f, 1}};
    EXPECT_FALSE(GrBoundCull(flat, planes, F, 0, nullptr, &fade));
    flat.m_center.x = 100.5f;
    EXPECT_TRUE(GrBoundCull(flat, planes, F, 0, nullptr, &fade));
}

// Over random bounds, frusta and occluders, a bound with a box corner inside
// all five planes, within the fade depth and outside every occluder is never
// culled. The margin covers the table square root (under 0.5 %).
TEST(GrBound, CullNeverHidesAVisibleCorner) {
    std::mt19937                          rng(215);
    std::uniform_real_distribution<float> pos(-60, 60), ext(0, 15);
    int                                   visible = 0, culled = 0;
    for (int trial = 0; trial < 20000; ++trial) {
        float planes[5][4];
        for (auto& p : planes)
            RandomPlane(rng, p, -50, -5);
        float    fade = std::uniform_real_distribution<float>(0, 80)(rng);
        uint32_t occluderCount = rng() % 3;
        float    occluders[2][5][4];
        for (uint32_t k = 0; k < occluderCount; ++k)
            for (auto& p : occluders[k])
                RandomPlane(rng, p, -40, 10);
        GrBound b;
        b.m_center    = {pos(rng), pos(rng), pos(rng)};
        b.m_boxExtent = {ext(rng), ext(rng), ext(rng)};
        b.m_sphereRadius =
            std::sqrt(b.m_boxExtent.x * b.m_boxExtent.x + b.m_boxExtent.y * b.m_boxExtent.y +
                      b.m_boxExtent.z * b.m_boxExtent.z) * 0.995f;

        float out;
        bool  shown = GrBoundCull(b, planes, fade, occluderCount, &occluders[0][0][0], &out);
        (shown ? visible : culled)++;
        if (shown) {
            EXPECT_LE(out, 1.0f);  // negative deep in the fade range: the caller takes it as 0
        }
        const float margin = 0.01f * (b.m_sphereRadius + 1);
        for (int c = 0; c < 8 && !shown; ++c) {
            Vec3 corner = {b.m_center.x + ((c & 1) ? b.m_boxExtent.x : -b.m_boxExtent.x),
                           b.m_center.y + ((c & 2) ? b.m_boxExtent.y : -b.m_boxExtent.y),
                           b.m_center.z + ((c & 4) ? b.m_boxExtent.z : -b.m_boxExtent.z)};
            bool inside = true;
            for (auto& p : planes)
                inside = inside && Dist(p, corner) < -margin;
            inside = inside && Dist(planes[4], corner) > -fade + margin;
            for (uint32_t k = 0; k < occluderCount && inside; ++k) {
                bool outsideOccluder = false;
                for (auto& p : occluders[k])
                    outsideOccluder = outsideOccluder || Dist(p, corner) > margin;
                inside = outsideOccluder;
            }
            EXPECT_FALSE(inside) << "trial " << trial << " corner " << c;
        }
    }
    EXPECT_GT(visible, 500);
    EXPECT_GT(culled, 1000);
}
