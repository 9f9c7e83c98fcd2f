// The figure's walk over the content set's Path chunk: a route of the path
// API across the ground plane, walked by an agent for a fixed number of
// ticks, keeps every position on the path map, arrives at its speed, and is
// within 5 % of Detour's path over the same polygons.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "Engine/Map/Path/PathLocate.h"
#include "support/AgentWalk.h"
#include "support/PathDetourLinked.h"
#include "support/PathFixture.h"

namespace {

constexpr uint32_t kTicks  = 400;
constexpr uint32_t kTickMs = 100;

double Distance(Vec2 a, Vec2 b) {
    return std::hypot(double(b.x) - a.x, double(b.y) - a.y);
}

// The middle of the plane's trapezoid nearest to a point (none of them thin).
Vec2 TrapezoidMiddleNear(const PathMap& m, Vec2 to) {
    Vec2   best{0, 0};
    double bestDistance = std::numeric_limits<double>::infinity();
    for (uint32_t i = 0; i < m.trapezoidCount; ++i) {
        const PathTrapezoid& t = m.trapezoids[i];
        if (t.yTop - t.yBottom < 8 || t.xTopRight - t.xTopLeft < 8 || t.xBottomRight - t.xBottomLeft < 8)
            continue;
        const Vec2 middle{(t.xTopLeft + t.xTopRight + t.xBottomLeft + t.xBottomRight) / 4,
                          (t.yTop + t.yBottom) / 2};
        if (Distance(middle, to) < bestDistance) {
            bestDistance = Distance(middle, to);
            best         = middle;
        }
    }
    return best;
}

// Detour's straight path over the same polygons, from a to b: its length,
// or a negative value when it finds none.
double DetourLength(PathState* path, Vec2 a, Vec2 b) {
    PathDetourLinked dt;
    if (!PathDetourBuildLinked(path, 0, &dt))
        return -1;
    PathTrapezoid* ta = FindTrapezoid(path, {a, 0, nullptr});
    PathTrapezoid* tb = FindTrapezoid(path, {b, 0, nullptr});
    if (!ta || !tb)
        return -1;
    const dtPolyRef        ra = dt.Polys({ta}, a, a)[0], rb = dt.Polys({tb}, b, b)[0];
    float                  sa[3] = {a.x, 0, a.y}, sb[3] = {b.x, 0, b.y};
    std::vector<dtPolyRef> polys(65536);
    int                    n  = 0;
    const dtStatus         st = dt.query->findPath(ra, rb, sa, sb, &dt.filter, polys.data(), &n, int(polys.size()));
    if (dtStatusFailed(st) || (st & DT_PARTIAL_RESULT) || !n || polys[size_t(n) - 1] != rb)
        return -1;
    std::vector<float> straight(3 * 4096);
    int                count = 0;
    dt.query->findStraightPath(sa, sb, polys.data(), n, straight.data(), nullptr, nullptr, &count, 4096);
    double length = 0;
    for (int k = 1; k < count; ++k)
        length += Distance({straight[3 * (k - 1)], straight[3 * (k - 1) + 2]}, {straight[3 * k], straight[3 * k + 2]});
    return length;
}

}  // namespace

TEST(AgentWalk, FigureWalksTheContentSetsPathChunkLikeDetour) {
    AgentWalk walk;
    ASSERT_TRUE(walk.Ready());
    PathState*     path = walk.Path();
    const PathMap& m    = path->staticData->map[0];
    // From near one corner of the map to near the opposite one.
    const Vec2      a = TrapezoidMiddleNear(m, {walk.rect.x0, walk.rect.y0});
    const Vec2      b = TrapezoidMiddleNear(m, {walk.rect.x1, walk.rect.y1});
    const PathPoint from{a, 0, nullptr}, to{b, 0, nullptr};

    const std::vector<PathPoint> route = walk.Route(from, to);
    ASSERT_GE(route.size(), 2u) << "a route that turns";
    EXPECT_EQ(route.back().position.x, b.x);
    EXPECT_EQ(route.back().position.y, b.y);
    double routeLength = Distance(a, route[0].position);
    for (size_t k = 1; k < route.size(); ++k)
        routeLength += Distance(route[k - 1].position, route[k].position);
    const double detour = DetourLength(path, a, b);
    ASSERT_GT(detour, 0) << "Detour finds the same ends joined";
    EXPECT_NEAR(routeLength / detour, 1, 0.05) << routeLength << " against Detour's " << detour;

    const std::vector<Vec2> track = walk.Walk(from, route, kTicks, kTickMs);
    ASSERT_EQ(track.size(), kTicks);
    double   walked  = 0;
    Vec2     last    = a;
    uint32_t arrival = kTicks, off = 0;
    for (uint32_t t = 0; t < kTicks; ++t) {
        off += !PathIsPointOnMap(path, {track[t], 0, nullptr});
        walked += Distance(last, track[t]);
        last = track[t];
        if (arrival == kTicks && Distance(track[t], b) < 0.01)
            arrival = t + 1;
    }
    EXPECT_EQ(off, 0u) << "positions off the path map";
    ASSERT_LT(arrival, kTicks) << "the walk arrives within the ticks";
    EXPECT_NEAR(walked / detour, 1, 0.05) << walked << " walked against Detour's " << detour;
    // At its speed: no sooner than the route allows, and at most a tick per corner later.
    const double least = routeLength / AgentWalk::kMaxSpeed * 1000 / kTickMs;
    EXPECT_GE(double(arrival), std::floor(least));
    EXPECT_LE(double(arrival), std::ceil(least) + double(route.size()) + 1);
}

// A straight walk toward the target that meets a wall is no route: across
// the gap of a U the path search answers, around by the bottom of the U;
// where nothing is in the way the target alone is the route.
TEST(AgentWalk, AStraightLineThroughAWallIsNoRoute) {
    PathFixtureImport u(PathFixtureMap({PathFixturePlane(
        {{0, 100, 0, 1000, 0, 1000}, {100, 200, 0, 100, 0, 100}, {200, 300, 0, 1000, 0, 1000}})}));
    ASSERT_TRUE(u.path);
    MapPathLoan map(u.path, {-1000, -1000, 1000, 1000}, 1);
    PathPoint route[16];
    uint32_t  count = 0;
    MapFindPathTo({{900, 250}, 0, nullptr}, {{200, 280}, 0, nullptr}, 1e9f, 16, &count, route);
    ASSERT_EQ(count, 1u);
    EXPECT_EQ(route[0].position.x, 200);

    const Vec2 a{700, 20}, b{900, 250};
    MapFindPathTo({a, 0, nullptr}, {b, 0, nullptr}, 1e9f, 16, &count, route);
    ASSERT_GE(count, 3u);
    EXPECT_EQ(route[count - 1].position.x, b.x);
    EXPECT_EQ(route[count - 1].position.y, b.y);
    Vec2 last = a;
    for (uint32_t k = 0; k < count; ++k) {
        const Vec2 middle{(last.x + route[k].position.x) / 2, (last.y + route[k].position.y) / 2};
        EXPECT_TRUE(PathIsPointOnMap(u.path, {middle, 0, nullptr})) << "leg " << k;
        last = route[k].position;
    }
}
