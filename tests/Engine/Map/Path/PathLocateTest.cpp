#include <gtest/gtest.h>

#include <cmath>

#include "Engine/Map/Path/PathLocate.h"
#include "content/ContentPath.h"
#include "support/LogCapture.h"
#include "support/PathDetour.h"

namespace {

constexpr uint32_t NONE = 0xFFFFFFFF;
constexpr uint32_t Y    = 0x40000000;
constexpr uint32_t SINK = 0x80000000;

struct LocateImported {
    PathState* path;
    explicit LocateImported(const ContentPathMap& map) {
        ContentBytes bytes;
        ContentPathWriteBloated(map, &bytes);
        path = PathImport({map.x0, map.y0, map.x1, map.y1}, bytes.data(), uint32_t(bytes.size()),
                          nullptr);
    }
    ~LocateImported() { PathDestroy(path); }
    PathTrapezoid* Trapezoid(uint32_t plane, uint32_t t) const {
        return &path->staticData->map[plane].trapezoids[t];
    }
};

ContentPathTrapezoid Trap(float yBottom, float yTop, float xbl, float xbr, float xtl, float xtr) {
    return {{NONE, NONE}, {NONE, NONE}, 0xFFFF, 0xFFFF, yTop, yBottom, xtl, xtr, xbl, xbr};
}

// Two squares side by side (0: x 0..50, 2: x 50..100, y 0..100) under a
// trapezoid (1: bottom 0..100 at y 100, top 20..80 at y 200), with a graph
// that splits at y 100 first.
ContentPathMap ThreeTrapezoids() {
    ContentPathMap map;
    map.x0 = map.y0 = -200;
    map.x1 = map.y1 = 400;
    ContentPathPlane& p = map.planes.emplace_back();
    p.trapezoids        = {Trap(0, 100, 0, 50, 0, 50), Trap(100, 200, 0, 100, 20, 80),
                           Trap(0, 100, 50, 100, 50, 100)};
    p.sinks             = {0, 1, 2};
    p.vertices          = {{50, 100}, {50, 200}, {50, 0},  {0, 100}, {20, 200}, {100, 100},
                           {80, 200}, {50, 0},   {50, 100}, {0, 0},   {100, 0}};
    p.rootType          = 1;
    p.yNodes            = {{0, Y + 1, Y + 2}, {1, NONE, 0}, {2, 2, NONE}};
    p.xNodes            = {
        {3, 4, 1, NONE},          // X0: trapezoid 1's left side
        {5, 6, NONE, SINK + 1},   // X1: its right side
        {7, 8, 4, 3},             // X2: the shared side at x 50
        {9, 3, SINK + 0, NONE},   // X3: x 0
        {10, 5, NONE, SINK + 2},  // X4: x 100
    };
    ContentPathObstacleGrid({}, &map);
    return map;
}

TEST(PathLocate, FindTrapezoid) {
    LocateImported in(ThreeTrapezoids());
    ASSERT_TRUE(in.path);
    struct Case {
        Vec2    p;
        int32_t trapezoid;  // -1: none
    } cases[] = {
        {{25, 50}, 0},   {{75, 50}, 2},  {{50, 150}, 1},
        {{50, 40}, 0},   // on the shared side: the left side is walked first
        {{50, 100}, 1},  // on the vertex: the upper side first
        {{75, 100}, 1},  {{25, 100}, 0},  // on the shared edge, right and left of the vertex
        {{150, 50}, -1}, {{5, 190}, -1}, {{50, 250}, -1}, {{50, -10}, -1},
    };
    for (const Case& c : cases) {
        PathTrapezoid* expected = c.trapezoid < 0 ? nullptr : in.Trapezoid(0, c.trapezoid);
        EXPECT_EQ(FindTrapezoid(in.path, {c.p, 0, nullptr}), expected) << c.p.x << ", " << c.p.y;
    }
    // On the shared horizontal edge the point lies in neither trapezoid.
    EXPECT_FALSE(TrapezoidContains({50, 100}, *in.Trapezoid(0, 1)));
    EXPECT_FALSE(TrapezoidContains({50, 100}, *in.Trapezoid(0, 0)));
    EXPECT_TRUE(TrapezoidContains({50, 40}, *in.Trapezoid(0, 2)));  // a side is inside
    EXPECT_EQ(FindTrapezoid(in.path, {{25, 50}, 1, nullptr}), nullptr);
    EXPECT_EQ(FindBufferTrapezoid(in.path, {{25, 50}, 1, nullptr}), nullptr);
}

TEST(PathLocate, BufferAndSnapping) {
    LocateImported in(ThreeTrapezoids());
    ASSERT_TRUE(in.path);
    struct Case {
        Vec2    p;
        int32_t trapezoid;
        Vec2    snapped;
        float   distanceSq;
    } cases[] = {
        {{50, 230}, 1, {50, 200}, 900},
        // The side is taken 0.01 inside the horizontal edges' ends.
        {{-30, 50}, 0, {0.01f, 50}, 900},
        {{130, 50}, 2, {99.99f, 50}, 900},
        // Equally near both squares: the sink popped first wins.
        {{50, -30}, 0, {50, 0}, 900},
        {{-60, 50}, -1, {-60, 50}, 0},
        {{25, 60}, 0, {25, 60}, 0},
    };
    for (const Case& c : cases) {
        PathTrapezoid* expected = c.trapezoid < 0 ? nullptr : in.Trapezoid(0, c.trapezoid);
        EXPECT_EQ(FindBufferTrapezoid(in.path, {c.p, 0, nullptr}), expected) << c.p.x;
        EXPECT_EQ(in.path->nodeCache.count, 0u);
        PathPoint out;
        EXPECT_EQ(LocatePathPoint(in.path, {c.p, 0, nullptr}, &out), expected);
        EXPECT_EQ(out.hint, expected);
        EXPECT_EQ(out.plane, 0u);
        EXPECT_NEAR(out.position.x, c.snapped.x, 1e-4) << c.p.x;
        EXPECT_NEAR(out.position.y, c.snapped.y, 1e-4) << c.p.x;
        if (expected) {
            EXPECT_NEAR(TrapezoidDistanceSq(c.p, *expected), c.distanceSq, c.distanceSq * 0.01f);
        }
    }
}

TEST(PathLocate, SinkRootAndCycles) {
    ContentPathMap map = ThreeTrapezoids();
    // Plane 1: one trapezoid under a sink root. Plane 2: a Y node that leads
    // back to itself.
    ContentPathPlane& one = map.planes.emplace_back();
    one.trapezoids        = {Trap(0, 10, 0, 10, 0, 10)};
    one.sinks             = {0};
    one.rootType          = 2;
    ContentPathPlane& loop = map.planes.emplace_back();
    loop.trapezoids        = {Trap(0, 10, 0, 10, 0, 10)};
    loop.sinks             = {0};
    loop.vertices          = {{5, 5}};
    loop.yNodes            = {{0, Y, Y}};
    LocateImported in(map);
    ASSERT_TRUE(in.path);
    EXPECT_EQ(FindTrapezoid(in.path, {{1000, -1000}, 1, nullptr}), in.Trapezoid(1, 0));
    LogCapture log;
    EXPECT_EQ(FindTrapezoid(in.path, {{5, 5}, 2, nullptr}), nullptr);
    EXPECT_TRUE(log.Has(u"Path: FindTrapezoid loop count exceeded"));
    // The id cache visits the node once.
    EXPECT_EQ(FindBufferTrapezoid(in.path, {{5, 5}, 2, nullptr}), nullptr);
    EXPECT_EQ(in.path->nodeCache.count, 0u);
}

double SegmentDistance(double px, double py, double ax, double ay, double bx, double by) {
    double dx = bx - ax, dy = by - ay, len = dx * dx + dy * dy;
    double u  = len > 0 ? ((px - ax) * dx + (py - ay) * dy) / len : 0;
    u         = std::fmin(1, std::fmax(0, u));
    double qx = ax + u * dx - px, qy = ay + u * dy - py;
    return std::sqrt(qx * qx + qy * qy);
}

double BorderDistance(double px, double py, const ContentPathTrapezoid& t) {
    double d = SegmentDistance(px, py, t.xTopLeft, t.yTop, t.xTopRight, t.yTop);
    d = std::fmin(d, SegmentDistance(px, py, t.xTopRight, t.yTop, t.xBottomRight, t.yBottom));
    d = std::fmin(d, SegmentDistance(px, py, t.xBottomRight, t.yBottom, t.xBottomLeft, t.yBottom));
    return std::fmin(d, SegmentDistance(px, py, t.xBottomLeft, t.yBottom, t.xTopLeft, t.yTop));
}

// Random points over a slab map, located by the path maps and by Detour on
// the same polygons.
TEST(PathLocate, AgreesWithDetour) {
    ContentPathMap map;
    ContentRng     rng(11);
    ContentPathSlabMap(rng, {0, 0, 3000, 2048, 9, 6, 0, 0}, &map);
    const ContentPathPlane& plane = map.planes[0];
    LocateImported                in(map);
    ASSERT_TRUE(in.path);
    PathDetour detour;
    ASSERT_TRUE(PathDetourBuild(plane, map.x0, map.y0, map.x1, map.y1, CONTENT_PATH_QUANTUM, &detour));

    uint32_t inside = 0, near = 0;
    for (uint32_t i = 0; i < 100000; ++i) {
        float px = -100 + 3200 * rng.Unit(), py = -100 + 2250 * rng.Unit();
        double border = 1e30;
        for (const ContentPathTrapezoid& t : plane.trapezoids)
            border = std::fmin(border, BorderDistance(px, py, t));
        if (border < 2 * CONTENT_PATH_QUANTUM)
            continue;
        float     centre[3] = {px, 0, py};
        float     flat[3]   = {2 * CONTENT_PATH_QUANTUM, 1, 2 * CONTENT_PATH_QUANTUM};
        dtPolyRef ref       = 0;
        float     nearest[3];
        bool      over = false;
        detour.query->findNearestPoly(centre, flat, &detour.filter, &ref, nearest, &over);
        PathTrapezoid* found = FindTrapezoid(in.path, {{px, py}, 0, nullptr});
        if (ref && over) {
            ++inside;
            ASSERT_TRUE(found) << px << ", " << py;
            ASSERT_EQ(found->index, detour.TrapezoidOf(ref)) << px << ", " << py;
            continue;
        }
        ASSERT_EQ(found, nullptr) << px << ", " << py;
        float wide[3] = {60, 1, 60};
        ref           = 0;
        detour.query->findNearestPoly(centre, wide, &detour.filter, &ref, nearest, &over);
        float distance = ref ? std::hypot(nearest[0] - px, nearest[2] - py) : 1e30f;
        // The tables' eight bits blur the 50-unit limit by a fraction of a unit.
        if (distance > 49 && distance < 51)
            continue;
        PathTrapezoid* buffered = FindBufferTrapezoid(in.path, {{px, py}, 0, nullptr});
        if (distance >= 51) {
            ASSERT_EQ(buffered, nullptr) << px << ", " << py;
            continue;
        }
        ++near;
        ASSERT_TRUE(buffered) << px << ", " << py;
        const ContentPathTrapezoid& t = plane.trapezoids[buffered->index];
        double edge = std::fmax(std::fmax(t.xTopRight - t.xTopLeft, t.xBottomRight - t.xBottomLeft),
                                t.yTop - t.yBottom);
        EXPECT_NEAR(BorderDistance(px, py, t), distance, 0.005 * edge + 1e-3) << px << ", " << py;
    }
    // Both kinds of points were met in numbers.
    EXPECT_GT(inside, 30000u);
    EXPECT_GT(near, 1000u);
}

}  // namespace
