#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "Engine/Map/Path/PathApi.h"
#include "Engine/Map/Path/PathSearch.h"
#include "support/LogCapture.h"
#include "support/PathFixture.h"

namespace {

using Traps = std::vector<PathFixtureTrap>;

struct Route {
    uint32_t               count = 0;
    std::vector<PathPoint> points;
};

Route Query(PathState* path, PathPoint from, PathPoint to, float maxDist = 5000,
            uint32_t maxCount = 20) {
    Route r;
    r.points.resize(maxCount);
    PathQuery(path, from, to, maxDist, maxCount, &r.count, r.points.data());
    r.points.resize(r.count);
    return r;
}

PathPoint At(float x, float y, uint32_t plane = 0) {
    return {{x, y}, plane, nullptr};
}

void ExpectClean(const PathState* path) {
    for (PathNode* n : path->nodeByTrapezoid)
        EXPECT_EQ(n, nullptr);
    EXPECT_EQ(path->openList.Count(), 0u);
    EXPECT_EQ(path->nodeList.Count(), 0u);
    EXPECT_EQ(path->crossingList.Count(), 0u);
}

// A square room 0..100 with an L-shaped corridor: up from the room's right
// half, then right.
//   2: y 200..300, x 0..300
//   1: y 100..200, x 0..100
//   0: y 0..100,   x 0..100
Traps LTraps() {
    return {{0, 100, 0, 100, 0, 100}, {100, 200, 0, 100, 0, 100}, {200, 300, 0, 300, 0, 300}};
}

TEST(PathSearch, LocatingStartAndGoal) {
    PathFixtureImport in(PathFixtureMap({PathFixturePlane(LTraps())}));
    ASSERT_TRUE(in.path);
    struct Case {
        const char* what;
        PathPoint   from, to;
        uint32_t    count;
        Vec2        last;
    } cases[] = {
        {"one trapezoid", At(10, 10), At(90, 80), 1, {90, 80}},
        {"start 30 off", At(-30, 50), At(250, 250), 2, {250, 250}},
        {"start 60 off", At(-60, 50), At(250, 250), 0, {}},
        {"goal 20 off", At(50, 50), At(250, 320), 2, {250, 300}},
        {"plane out of range", At(50, 50, 3), At(250, 250), 0, {}},
    };
    for (const Case& c : cases) {
        Route r = Query(in.path, c.from, c.to);
        ASSERT_EQ(r.count, c.count) << c.what;
        if (c.count) {
            EXPECT_FLOAT_EQ(r.points.back().position.x, c.last.x) << c.what;
            EXPECT_FLOAT_EQ(r.points.back().position.y, c.last.y) << c.what;
            EXPECT_NE(r.points.back().hint, nullptr) << c.what;
        }
        ExpectClean(in.path);
    }
    // The start is not moved onto the map: the corner is seen from (-30, 50).
    Route r = Query(in.path, At(-30, 50), At(250, 250));
    EXPECT_FLOAT_EQ(r.points[0].position.x, 100);
    EXPECT_FLOAT_EQ(r.points[0].position.y, 200);
}

TEST(PathSearch, Funnel) {
    // A corridor of three stacked trapezoids with slanted sides.
    Traps corridor = {{0, 100, 0, 100, 10, 90}, {100, 200, 10, 90, 20, 80},
                      {200, 300, 20, 80, 0, 100}};
    // Nearly collinear: the straight line passes 0.00002 outside the window
    // (a cross product of 0.004), which the dead zone lets through.
    Traps nearly = {{0, 100, -50, 50, -50, 50}, {100, 200, -50, -0.00002f, -50, -0.00002f},
                    {200, 300, -50, 50, -50, 50}};
    struct Case {
        const char*       what;
        Traps             traps;
        PathPoint         from, to;
        uint32_t          maxCount;
        std::vector<Vec2> expected;
    } cases[] = {
        {"corridor", corridor, At(50, 10), At(50, 290), 20, {{50, 290}}},
        {"L", LTraps(), At(50, 50), At(250, 250), 20, {{100, 200}, {250, 250}}},
        {"L down", LTraps(), At(250, 250), At(50, 50), 20, {{100, 200}, {50, 50}}},
        {"L maxCount 1", LTraps(), At(50, 50), At(250, 250), 1, {{100, 200}}},
        {"nearly collinear", nearly, At(0, 50), At(0, 250), 20, {{0, 250}}},
    };
    for (const Case& c : cases) {
        PathFixtureImport in(PathFixtureMap({PathFixturePlane(c.traps)}));
        ASSERT_TRUE(in.path) << c.what;
        Route r = Query(in.path, c.from, c.to, 5000, c.maxCount);
        ASSERT_EQ(r.count, c.expected.size()) << c.what;
        for (size_t i = 0; i < c.expected.size(); ++i) {
            EXPECT_NEAR(r.points[i].position.x, c.expected[i].x, 1e-4) << c.what << " " << i;
            EXPECT_NEAR(r.points[i].position.y, c.expected[i].y, 1e-4) << c.what << " " << i;
            EXPECT_EQ(r.points[i].plane, 0u);
        }
    }
}

TEST(PathSearch, FunnelOfOneTrapezoidWritesTheGoal) {
    PathFixtureImport in(PathFixtureMap({PathFixturePlane(LTraps())}));
    PathTrapezoid* t   = in.Trapezoid(0, 0);
    PathNode       node{};
    node.point                             = {{10, 10}, 0, t};
    in.path->nodeByTrapezoid[t->index]     = &node;
    PathPoint points[4];
    uint32_t  count = 9;
    PathFind(in.path, {{10, 10}, 0, t}, {{90, 90}, 0, t}, 4, &count, points);
    in.path->nodeByTrapezoid[t->index] = nullptr;
    ASSERT_EQ(count, 1u);
    EXPECT_EQ(points[0].position.x, 90);
    EXPECT_EQ(points[0].hint, t);
}

// Ground 0: x 0..100, y 0..100, its right side a portal to plane 1
// (x 100..200) whose right side leads on to plane 2 (x 200..300).
ContentPathMap Portals(uint8_t groundFlags = 0, bool pairTwo = true) {
    ContentPathPlane ground = PathFixturePlane({{0, 100, 0, 100, 0, 100}});
    ContentPathPlane one    = PathFixturePlane({{0, 100, 100, 200, 100, 200}});
    ContentPathPlane two    = PathFixturePlane({{0, 100, 200, 300, 200, 300}});
    PathFixturePortal(&ground, 0, false, 1, 5, groundFlags);
    PathFixturePortal(&one, 0, true, 0, 5);
    PathFixturePortal(&one, 0, false, 2, 6);
    PathFixturePortal(&two, 0, true, 1, pairTwo ? 6 : 7);  // 7: never paired
    return PathFixtureMap({ground, one, two});
}

TEST(PathSearch, Portals) {
    {
        PathFixtureImport in(Portals());
        ASSERT_TRUE(in.path);
        Route r = Query(in.path, At(50, 20), At(250, 80, 2));
        // The crossing points carry the plane entered.
        ASSERT_EQ(r.count, 3u);
        EXPECT_NEAR(r.points[0].position.x, 100, 1e-4);
        EXPECT_NEAR(r.points[0].position.y, 20 + 60 * 50 / 200.0f, 1e-3);
        EXPECT_EQ(r.points[0].plane, 1u);
        EXPECT_EQ(r.points[1].plane, 2u);
        EXPECT_NEAR(r.points[1].position.x, 200, 1e-4);
        EXPECT_EQ(r.points[2].plane, 2u);
        EXPECT_EQ(r.points[2].position.x, 250);
    }
    // Step 7 walks straight toward the goal up to the first wall; the walk
    // does not read the one-way flag, so it goes on to plane 2's far wall.
    struct Case {
        const char* what;
        uint8_t     flags;
        bool        close, pair;
        uint32_t    plane;
        float       x;
    } blocked[] = {
        {"one-way portal", PATH_PORTAL_FLAG_CLOSED, false, true, 2, 300},
        {"closed map", 0, true, true, 1, 200},
        {"unpaired portal", 0, false, false, 1, 200},
    };
    for (const Case& c : blocked) {
        PathFixtureImport in(Portals(c.flags, c.pair));
        ASSERT_TRUE(in.path) << c.what;
        if (c.close)
            PathCloseMap(in.path, 2);
        Route r = Query(in.path, At(50, 50), At(250, 50, 2));
        ASSERT_GE(r.count, 1u) << c.what;
        EXPECT_EQ(r.points.back().plane, c.plane) << c.what;
        EXPECT_NEAR(r.points.back().position.x, c.x, 1e-3) << c.what;
        ExpectClean(in.path);
    }
}

TEST(PathSearch, ACornerOnThePortalIsOnePointOnTheNewPlane) {
    // The route bends at the top end of the portal window (100, 100).
    ContentPathPlane ground = PathFixturePlane({{0, 100, 0, 100, 0, 100}});
    ContentPathPlane layer  = PathFixturePlane({{50, 150, 100, 200, 100, 200}});
    PathFixturePortal(&ground, 0, false, 1, 3);
    PathFixturePortal(&layer, 0, true, 0, 3);
    PathFixtureImport in(PathFixtureMap({ground, layer}));
    Route r = Query(in.path, At(10, 90), At(190, 140, 1));
    ASSERT_EQ(r.count, 2u);
    EXPECT_EQ(r.points[0].position.x, 100);
    EXPECT_EQ(r.points[0].position.y, 100);
    EXPECT_EQ(r.points[0].plane, 1u);
    EXPECT_EQ(r.points[1].position.x, 190);
    EXPECT_EQ(r.points[1].plane, 1u);
}

TEST(PathSearch, GoalOnAnUnreachableLayerEndsOnTheGroundBelow) {
    // Plane 1 is a prop layer over the ground's room, not joined to it.
    ContentPathPlane ground = PathFixturePlane(LTraps());
    ContentPathPlane layer  = PathFixturePlane({{220, 280, 220, 280, 220, 280}});
    PathFixtureImport in(PathFixtureMap({ground, layer}));
    Route r = Query(in.path, At(50, 50), At(250, 250, 1));
    ASSERT_EQ(r.count, 2u);
    EXPECT_EQ(r.points[1].plane, 0u);
    EXPECT_EQ(r.points[1].position.x, 250);
    EXPECT_EQ(r.points[1].position.y, 250);
    EXPECT_EQ(r.points[1].hint, in.Trapezoid(0, 2));
}

TEST(PathSearch, NoRouteAndNoDirection) {
    // The start lies 30 off the ground's room; the goal has the same x and y
    // on a layer that no portal reaches: there is no way and no direction.
    ContentPathPlane ground = PathFixturePlane({{0, 100, 0, 100, 0, 100}});
    ContentPathPlane layer  = PathFixturePlane({{0, 100, -100, -10, -100, -10}});
    PathFixtureImport in(PathFixtureMap({ground, layer}));
    Route r = Query(in.path, At(-30, 50), At(-30, 50, 1));
    EXPECT_EQ(r.count, 0u);
    ExpectClean(in.path);
}

// A goal from outside that is no point gets no route, not its NaN handed on
// as the route's last point (from a room and from another room away).
TEST(PathSearch, AGoalThatIsNoPointHasNoRoute) {
    ContentPathPlane ground = PathFixturePlane({{0, 100, 0, 100, 0, 100}, {0, 100, 200, 300, 200, 300}});
    PathFixtureImport in(PathFixtureMap({ground}));
    const Vec2 goals[] = {{NAN, 50}, {50, NAN}, {4.2e25f, NAN}, {INFINITY, 50}, {250, -INFINITY}};
    for (Vec2 g : goals) {
        Route r = Query(in.path, At(50, 50), At(g.x, g.y));
        EXPECT_EQ(r.count, 0u) << g.x << " " << g.y;
        ExpectClean(in.path);
    }
}

TEST(PathSearch, MaxDistCountsToTheGoalTrapezoidsEntry) {
    // Two rooms stacked: the route enters the upper one at (50, 100), 90 from
    // the start; the last leg inside it is not counted.
    PathFixtureImport in(PathFixtureMap({PathFixturePlane({{0, 100, 0, 100, 0, 100},
                                                           {100, 200, 0, 100, 0, 100}})}));
    Route reached = Query(in.path, At(50, 10), At(50, 190), std::nextafter(90.0f, 100.0f));
    ASSERT_EQ(reached.count, 1u);
    EXPECT_EQ(reached.points[0].position.y, 190);
    Route r = Query(in.path, At(50, 10), At(50, 190), 90);
    // Not reached: the straight walk toward the goal, up to maxDist.
    ASSERT_EQ(r.count, 1u);
    EXPECT_LT(r.points[0].position.y, 101);
}

TEST(PathSearch, EqualRoutesTheLaterWins) {
    // A room split by a pillar: the routes left and right of it reach the top
    // room with equal f; the one found later (right) stands.
    Traps traps = {{0, 100, -100, 100, -100, 100},
                   {100, 200, -100, -10, -100, -10},
                   {100, 200, 10, 100, 10, 100},
                   {200, 300, -100, 100, -100, 100}};
    PathFixtureImport in(PathFixtureMap({PathFixturePlane(traps)}));
    Route r = Query(in.path, At(0, 50), At(0, 250));
    ASSERT_EQ(r.count, 3u);
    EXPECT_EQ(r.points[0].position.x, 10);
    EXPECT_EQ(r.points[1].position.x, 10);
}

TEST(PathSearch, AFailedSearchLeavesNothingBehind) {
    ContentPathPlane ground = PathFixturePlane({{0, 100, 0, 100, 0, 100}, {0, 100, 200, 300, 200, 300}});
    PathFixtureImport in(PathFixtureMap({ground}));
    Route a = Query(in.path, At(50, 50), At(250, 50));
    ExpectClean(in.path);
    Route b = Query(in.path, At(50, 50), At(250, 50));
    ASSERT_EQ(a.count, b.count);
    for (uint32_t i = 0; i < a.count; ++i) {
        EXPECT_EQ(a.points[i].position.x, b.points[i].position.x);
        EXPECT_EQ(a.points[i].position.y, b.points[i].position.y);
    }
    ASSERT_EQ(a.count, 1u);
    EXPECT_NEAR(a.points[0].position.x, 100, 1e-3);  // the straight walk's wall
}

TEST(PathSearch, TheFunnelEndsAtItsStepLimitWithThePointsSoFar) {
    // A wide room, then a corridor of 3100 rows: the corner at its mouth is
    // written, the walk up the corridor runs out of steps.
    Traps traps = {{-100, 0, 0, 1000, 0, 1000}};
    for (int i = 0; i < 3100; ++i)
        traps.push_back({float(i), float(i + 1), 0, 10, 0, 10});
    PathFixtureImport in(PathFixtureMap({PathFixturePlane(traps)}, -1000, -1000, 4000, 4000));
    LogCapture log;
    Route      r = Query(in.path, At(900, -50), At(5, 3050), 1e6f);
    ASSERT_EQ(r.count, 1u);
    EXPECT_EQ(r.points[0].position.x, 10);
    EXPECT_EQ(r.points[0].position.y, 0);
    EXPECT_TRUE(log.Has(u"PathFind: map=0"));
    ExpectClean(in.path);
}

TEST(PathSearch, CrossPoints) {
    struct Case {
        float xL, xR, y;
        Vec2  p, g, expected;
    } windows[] = {
        {0, 100, 50, {0, 0}, {100, 100}, {50, 50}},
        {0, 10, 50, {0, 0}, {100, 100}, {10, 50}},    // clamped to the window
        {0, 100, 50, {20, 0}, {80, 0}, {26, 50}},      // level: the blend, 0.9 and 1 - 0.9
        {0, 100, 50, {20, 60}, {80, 70}, {26, 50}},    // the goal behind
    };
    for (const Case& c : windows) {
        Vec2 v = WindowCrossPoint(c.xL, c.xR, c.y, c.p, c.g);
        EXPECT_FLOAT_EQ(v.x, c.expected.x);
        EXPECT_EQ(v.y, c.y);
    }
    // 0.9 x + 0.100000024 y in single precision, not x + 0.1 (y - x).
    EXPECT_EQ(WindowCrossPoint(0, 1000, 5, {1, 0}, {1000, 0}).x, 0.9f * 1 + 0.100000024f * 1000);
    struct Portal {
        Vec2 a, b, p, g, expected;
    } portals[] = {
        {{100, 100}, {100, 0}, {50, 50}, {150, 50}, {100, 50}},
        {{100, 100}, {100, 0}, {50, 150}, {150, 250}, {100, 100}},  // s below 0: the blend
        {{100, 100}, {100, 0}, {50, 50}, {150, -150}, {100, 0}},    // s above 1: lowered to 1
        {{100, 100}, {100, 100}, {50, 50}, {150, 50}, {100, 100}},  // a window of one point
    };
    for (const Portal& c : portals) {
        Vec2 v = PortalCrossPoint(c.a, c.b, c.p, c.g);
        EXPECT_NEAR(v.x, c.expected.x, 1e-4);
        EXPECT_NEAR(v.y, c.expected.y, 1e-4);
    }
}

TEST(PathSearch, SideTestDeadZones) {
    struct Case {
        Vec2  a, b;
        float expected;
    } cases[] = {
        {{0, 0}, {1, 1}, 0},          {{1, 1}, {0, 0}, 0},
        {{1, 0}, {0, 1}, 1},          {{0, 1}, {1, 0}, -1},
        {{100, 0}, {100, 0.00009f}, 0},     // |c| < 0.01
        {{0.5f, 0}, {0.5f, 0.5f}, 0.25f},   // short and far from parallel
        {{10, 0}, {10, 0.0009f}, 0},        // |c| 0.009
        {{1000, 0}, {1000, 0.005f}, 5},     // |c| >= 1 stands, however parallel
    };
    for (const Case& c : cases)
        EXPECT_FLOAT_EQ(SideTest(c.a, c.b), c.expected) << c.a.x << "," << c.a.y;
    // 0.01 <= |c| < 1 and the unit vectors within 0.01 of parallel.
    EXPECT_EQ(SideTest({10, 0}, {10, 0.05f}), 0);
    EXPECT_FLOAT_EQ(SideTest({1, 0}, {1, 0.05f}), 0.05f);
}

}  // namespace
