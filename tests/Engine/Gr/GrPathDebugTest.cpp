// The path wall model drawn through the whole graphics core on the GL ES back
// end, headless on llvmpipe, for the content set's small path map: a camera
// straight above the map looks down (z grows downward) at the walls and
// obstacle cylinders, and every pixel is compared with what the ray through
// its centre hits. The expected walls come from the content writer's records
// (sides without portals, horizontal edges where no neighbour covers them),
// the obstacles from its placements; pixels whose ray passes within a unit of
// an edge are not judged.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "Engine/Gr/GrDevice.h"
#include "Engine/Gr/GrModel.h"
#include "Engine/Gr/GrPathDebug.h"
#include "Engine/Gr/GrRender.h"
#include "Engine/Gr/GrTrans.h"
#include "content/ContentPath.h"
#include "support/GrGlDevice.h"
#include "support/PathFixture.h"

namespace {

constexpr uint32_t kDebugWidth = 160, kDebugHeight = 120;
constexpr float    kGround = 1000;  // the camera is this high above the flat ground
constexpr float    kHalfWidth = 1600, kHalfHeight = 1200;  // seen at the ground's depth
constexpr float    kMargin = 1;
constexpr uint32_t kDebugClear = 0xFF000000;

float FlatGround(const PathPoint&, float) {
    return kGround;
}

struct Seg {
    ContentPathXY a, b;
};

// The walls of the writer's ground plane by the wall model's rules.
std::vector<Seg> ExpectedWalls(const ContentPathPlane& plane) {
    constexpr uint32_t NONE = 0xFFFFFFFF;
    std::vector<Seg>   walls;
    for (const ContentPathTrapezoid& t : plane.trapezoids) {
        const ContentPathXY tl{t.xTopLeft, t.yTop}, tr{t.xTopRight, t.yTop};
        const ContentPathXY bl{t.xBottomLeft, t.yBottom}, br{t.xBottomRight, t.yBottom};
        const bool          bothPortals = t.portalLeft != 0xFFFF && t.portalRight != 0xFFFF;
        if (t.portalLeft == 0xFFFF)
            walls.push_back({tl, bl});
        if (t.portalRight == 0xFFFF)
            walls.push_back({tr, br});
        if (t.above[0] == NONE)
            walls.push_back(t.xTopLeft != t.xTopRight || !bothPortals ? Seg{tl, tr} : Seg{bl, br});
        if (t.below[0] == NONE)
            walls.push_back(t.xBottomLeft != t.xBottomRight || !bothPortals ? Seg{bl, br} : Seg{tl, tr});
        if (t.above[0] != NONE) {
            float x = t.xTopLeft;
            for (uint32_t u : t.above) {
                if (u == NONE)
                    continue;
                const ContentPathTrapezoid& n = plane.trapezoids[u];
                if (n.xBottomLeft > x)
                    walls.push_back({{x, t.yTop}, {n.xBottomLeft, t.yTop}});
                x = std::max(x, n.xBottomRight);
            }
            if (x < t.xTopRight)
                walls.push_back({{x, t.yTop}, tr});
        }
    }
    return walls;
}

enum Judge { MISS, HIT, UNSURE };

// The ray through the camera at the origin reaches (c + z r, z) at depth z.
struct Ray {
    double cx, cy, rx, ry;
    double X(double z) const { return cx + z * rx; }
    double Y(double z) const { return cy + z * ry; }
};

// A vertical quad over the segment from depth z0 to z1.
Judge HitsWall(const Ray& ray, const Seg& s, double z0, double z1) {
    const double dx = s.b.x - s.a.x, dy = s.b.y - s.a.y, len = std::hypot(dx, dy);
    if (len == 0)
        return MISS;
    // Signed distance from the segment's line at depth z: linear in z.
    auto side = [&](double z) { return ((ray.X(z) - s.a.x) * dy - (ray.Y(z) - s.a.y) * dx) / len; };
    const double s0 = side(z0), s1 = side(z1);
    if (std::min(s0, s1) > kMargin || std::max(s0, s1) < -kMargin)
        return MISS;
    if (std::fabs(s0) <= kMargin || std::fabs(s1) <= kMargin)
        return UNSURE;
    const double z = z0 + (z1 - z0) * s0 / (s0 - s1);
    const double along = ((ray.X(z) - s.a.x) * dx + (ray.Y(z) - s.a.y) * dy) / len;
    if (along < -kMargin || along > len + kMargin)
        return MISS;
    return along > kMargin && along < len - kMargin ? HIT : UNSURE;
}

// A 16-sided prism about the circle from depth z0 to z1 (capped both ends).
Judge HitsCylinder(const Ray& ray, const ContentPathObstacle& o, double z0, double z1) {
    // The closest approach of the ray's track to the centre between the depths.
    const double ax = ray.X(z0) - o.x, ay = ray.Y(z0) - o.y;
    const double dx = ray.X(z1) - ray.X(z0), dy = ray.Y(z1) - ray.Y(z0);
    const double t  = std::clamp(-(ax * dx + ay * dy) / (dx * dx + dy * dy), 0.0, 1.0);
    const double d  = std::hypot(ax + t * dx, ay + t * dy);
    if (d > o.radius + kMargin)
        return MISS;
    return d < o.radius * std::cos(3.14159265358979 / 16) - kMargin ? HIT : UNSURE;
}

class GrPathDebugTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(gl.Open(kDebugWidth, kDebugHeight));
        ContentPathSmallMap(&map);
        centreX = (map.x0 + map.x1) / 2;
        centreY = (map.y0 + map.y1) / 2;
        // Looking down along +z at the map's centre, x right and y up on the screen.
        GrTransResetStacks();
        // The window's depth is the far plane: the walls reach 100 below the ground.
        const Rect window = {-2 * kHalfWidth, -2 * kHalfHeight, 2 * kHalfWidth, 2 * kHalfHeight};
        GrTransPerspective(GR_TRANSFORM_PROJECTION, &window, 2 * kGround);
        const Vec3 toCentre = {-centreX, -centreY, 0};
        GrTransTranslate(GR_TRANSFORM_VIEW, &toCentre);
        GrPathDebugInstall(FlatGround);
    }
    void TearDown() override {
        GrPathDebugInstall(nullptr);
        GrTransResetStacks();
        gl.Close();
    }

    std::vector<uint32_t> Draw(PathState* path) {
        TArray<HGrModel> list;
        PathAddDebugModel(path, &list);
        for (HGrModel m : list)
            GrModelSetFrustum(m);
        return gl.DrawModels(list.Count(), list.Ptr(), kDebugClear);
    }

    Ray RayAt(uint32_t x, uint32_t row) const {
        const double nx = (x + 0.5) / kDebugWidth * 2 - 1, ny = 1 - (row + 0.5) / kDebugHeight * 2;
        return {centreX, centreY, nx * kHalfWidth / kGround, ny * kHalfHeight / kGround};
    }

    // Every judged pixel is the colour where the ray hits a wall or an
    // obstacle and the clear colour where it hits nothing.
    void ExpectWalls(const std::vector<uint32_t>& frame, uint32_t color) {
        const std::vector<Seg> walls = ExpectedWalls(map.planes[0]);
        uint32_t hits = 0, misses = 0, unsure = 0, wrong = 0;
        for (uint32_t row = 0; row < kDebugHeight; ++row)
            for (uint32_t x = 0; x < kDebugWidth; ++x) {
                const Ray ray   = RayAt(x, row);
                Judge     judge = MISS;
                auto      merge = [&](Judge j) {
                    if (j == HIT || (j == UNSURE && judge == MISS))
                        judge = j;
                };
                for (const Seg& s : walls)
                    merge(HitsWall(ray, s, kGround - 100, kGround + 100));
                for (const ContentPathObstacle& o : map.obstacles)
                    merge(HitsCylinder(ray, o, kGround - 100, kGround));
                const uint32_t got = frame[row * kDebugWidth + x];
                if (judge == UNSURE) {
                    ++unsure;
                    continue;
                }
                const uint32_t want = judge == HIT ? color : kDebugClear;
                hits += judge == HIT;
                misses += judge == MISS;
                if (got != want && ++wrong <= 5)
                    ADD_FAILURE() << "pixel (" << x << ", " << row << ") is " << std::hex << got << ", not " << want;
            }
        EXPECT_EQ(wrong, 0u);
        EXPECT_GT(hits, kDebugWidth * kDebugHeight / 20);
        EXPECT_GT(misses, kDebugWidth * kDebugHeight / 4);
        EXPECT_LT(unsure, kDebugWidth * kDebugHeight / 20);
    }

    GrGlDevice     gl;
    ContentPathMap map;
    float          centreX = 0, centreY = 0;
};

TEST_F(GrPathDebugTest, WallsAndObstaclesOfTheSmallMapDrawWhereTheirRaysHit) {
    ASSERT_FALSE(map.obstacles.empty());
    PathFixtureImport imported(map);
    ASSERT_NE(imported.path, nullptr);

    PathToggleDebugModel(imported.path, 0xFF00FF00);
    ASSERT_NE(imported.path->debugModel, nullptr);
    ExpectWalls(Draw(imported.path), 0xFF00FF00);

    // On again with another colour recolours the model that is shown.
    const HGrModel shown = imported.path->debugModel;
    PathBuildDebugModel(imported.path, true, 0xFFFF0000);
    EXPECT_EQ(imported.path->debugModel, shown);
    ExpectWalls(Draw(imported.path), 0xFFFF0000);

    // The toggle frees it: nothing is added and nothing drawn.
    PathToggleDebugModel(imported.path, 0xFF00FF00);
    EXPECT_EQ(imported.path->debugModel, nullptr);
    for (uint32_t pixel : Draw(imported.path))
        ASSERT_EQ(pixel, kDebugClear);

    // Shown when the path goes: the path frees it.
    PathToggleDebugModel(imported.path, 0xFF00FF00);
    EXPECT_NE(imported.path->debugModel, nullptr);
}

TEST_F(GrPathDebugTest, WithoutTheGraphicsSideOrPathMapsNothingIsBuilt) {
    PathFixtureImport imported(map);
    ASSERT_NE(imported.path, nullptr);
    GrPathDebugInstall(nullptr);
    PathToggleDebugModel(imported.path, 0xFF00FF00);
    EXPECT_EQ(imported.path->debugModel, nullptr);

    GrPathDebugInstall(FlatGround);
    const Vec2 start = {10, 10};
    PathState* empty = PathCreate({0, 0, 1000, 500}, 1, &start);
    PathToggleDebugModel(empty, 0xFF00FF00);
    EXPECT_EQ(empty->debugModel, nullptr);
    TArray<HGrModel> list;
    PathAddDebugModel(empty, &list);
    EXPECT_EQ(list.Count(), 0u);
    PathDestroy(empty);
}

}  // namespace
