// Routes against Detour on the same polygons: slab maps and a built map
// become linked navigation meshes; our funnel is checked against Detour's
// findStraightPath over the polygons of our own trapezoid chain, and our
// search against findPath plus findStraightPath on random pairs. Every leg of
// every route of ours stays inside its chain, and Detour walks every chain of
// ours whole (the conversion misses no link). Where the funnels differ,
// Detour's ran along the line of a window that lies level with its apex, to
// the window's far end, and ours is the shorter; the counts are printed.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

#include "Engine/Map/Path/PathApi.h"
#include "Engine/Map/Path/PathLocate.h"
#include "content/ContentPath.h"
#include "support/PathBuilt.h"
#include "support/PathDetourLinked.h"
#include "support/PathFixture.h"

namespace {

constexpr uint32_t MAX_POINTS = 4096;

// A point well inside a random trapezoid of plane 0 (none of zero height).
Vec2 RandomPoint(ContentRng& rng, const PathMap& m) {
    for (;;) {
        const PathTrapezoid& t = m.trapezoids[rng.Below(m.trapezoidCount)];
        if (t.yTop - t.yBottom < 0.5f)
            continue;
        float v  = 0.05f + 0.9f * rng.Unit();
        float y  = t.yBottom + v * (t.yTop - t.yBottom);
        float xl = t.xBottomLeft + v * (t.xTopLeft - t.xBottomLeft);
        float xr = t.xBottomRight + v * (t.xTopRight - t.xBottomRight);
        if (xr - xl < 0.5f)
            continue;
        return {xl + (0.05f + 0.9f * rng.Unit()) * (xr - xl), y};
    }
}

double Length(Vec2 from, const float* pts, int n, int stride) {
    double len = 0;
    double x = from.x, y = from.y;
    for (int i = 0; i < n; ++i) {
        len += std::hypot(pts[i * stride] - x, pts[i * stride + 2 - (stride == 2)] - y);
        x = pts[i * stride];
        y = pts[i * stride + 2 - (stride == 2)];
    }
    return len;
}

// Drops the points that lie within 0.05 of the segment between their
// neighbours; a point on the line but beyond a neighbour is a turn back.
void Turns(std::vector<Vec2>* pts) {
    for (size_t k = 1; k + 1 < pts->size();) {
        Vec2   p = (*pts)[k - 1], q = (*pts)[k], r = (*pts)[k + 1];
        double dx = double(r.x) - p.x, dy = double(r.y) - p.y, len = std::hypot(dx, dy);
        double along = len == 0 ? 0 : (dx * (double(q.x) - p.x) + dy * (double(q.y) - p.y)) / len;
        double off   = len == 0 ? std::hypot(double(q.x) - p.x, double(q.y) - p.y)
                                : std::fabs(dx * (double(q.y) - p.y) - dy * (double(q.x) - p.x)) / len;
        if (off <= 0.05 && along >= -0.05 && along <= len + 0.05)
            pts->erase(pts->begin() + long(k));
        else
            ++k;
    }
}

// Every point of the polyline within 0.01 of some trapezoid of the chain.
bool InsideChain(const std::vector<Vec2>& pts, const std::vector<const PathTrapezoid*>& chain) {
    for (size_t k = 1; k < pts.size(); ++k)
        for (int s = 0; s <= 16; ++s) {
            float f = s / 16.0f;
            Vec2  p = {pts[k - 1].x + f * (pts[k].x - pts[k - 1].x),
                       pts[k - 1].y + f * (pts[k].y - pts[k - 1].y)};
            bool  in = false;
            for (const PathTrapezoid* t : chain) {
                double h = double(t->yTop) - t->yBottom;
                double v = h > 0 ? (double(p.y) - t->yBottom) / h : 0;
                double l = t->xBottomLeft + v * (double(t->xTopLeft) - t->xBottomLeft);
                double r = t->xBottomRight + v * (double(t->xTopRight) - t->xBottomRight);
                in = in || (p.y >= t->yBottom - 0.01 && p.y <= t->yTop + 0.01 && p.x >= l - 0.01 &&
                            p.x <= r + 0.01);
            }
            if (!in)
                return false;
        }
    return true;
}

struct Compared {
    uint32_t            pairs = 0, reached = 0, disagree = 0, funnelChecked = 0, funnelWorst = 0;
    uint32_t            funnelCollinear = 0, legsOutside = 0, shorter = 0;
    double              worstCorner = 0;
    std::vector<double> ratios;
};

// Detour's funnel takes a window whose ends lie on one line with its apex
// (a horizontal edge at the apex's height, such as the two edges of a
// trapezoid of zero height) as narrowing it, and runs along that line to the
// window's far end before it turns: a leg of its route lies on the line of a
// window of the chain. Ours turns at the near end.
bool RunsAlongAWindow(const std::vector<Vec2>& theirs, const std::vector<const PathTrapezoid*>& chain) {
    for (size_t k = 0; k + 1 < theirs.size(); ++k) {
        if (std::fabs(theirs[k].y - theirs[k + 1].y) > 0.01f)
            continue;
        for (size_t j = 0; j + 1 < chain.size(); ++j) {
            float line = chain[j]->yTop == chain[j + 1]->yBottom ? chain[j]->yTop : chain[j]->yBottom;
            if (std::fabs(line - theirs[k].y) <= 0.01f && std::fabs(line - theirs[k + 1].y) <= 0.01f)
                return true;
        }
    }
    return false;
}

void Compare(PathState* path, uint32_t pairs, uint32_t seed, Compared* out) {
    // Prop layers are closed: Detour sees plane 0 alone.
    for (uint32_t i = 1; i < path->staticData->map.Count(); ++i)
        PathCloseMap(path, i);
    PathDetourLinked dt;
    ASSERT_TRUE(PathDetourBuildLinked(path, 0, &dt));
    const PathMap&                m = path->staticData->map[0];
    ContentRng                    rng(seed);
    TArray<const PathTrapezoid*>  chain;
    path->chainOut = &chain;
    std::vector<PathPoint>        ours(MAX_POINTS);
    std::vector<dtPolyRef>        polys(65536);
    std::vector<float>            straight(3 * MAX_POINTS);
    for (uint32_t i = 0; i < pairs; ++i) {
        Vec2      a = RandomPoint(rng, m), b = RandomPoint(rng, m);
        PathPoint located;
        PathTrapezoid* t0 = FindTrapezoid(path, {a, 0, nullptr});
        PathTrapezoid* tg = LocatePathPoint(path, {b, 0, nullptr}, &located);
        ASSERT_TRUE(t0 && tg);
        chain.SetCount(0);
        uint32_t count = 0;
        PathQuery(path, {a, 0, nullptr}, {b, 0, nullptr}, 1e9f, MAX_POINTS, &count, ours.data());
        bool reached = t0 == tg || (chain.Count() && chain.Top() == tg);

        float     sa[3] = {a.x, 0, a.y}, sb[3] = {b.x, 0, b.y};
        dtPolyRef ra = dt.Polys({t0}, a, a)[0], rb = dt.Polys({tg}, b, b)[0];
        int       n  = 0;
        dtStatus  st = dt.query->findPath(ra, rb, sa, sb, &dt.filter, polys.data(), &n, 65536);
        bool      dtReached = dtStatusSucceed(st) && !(st & DT_PARTIAL_RESULT) && n && polys[n - 1] == rb;
        ++out->pairs;
        if (reached != dtReached) {
            ++out->disagree;
            continue;
        }
        if (!reached)
            continue;
        ++out->reached;
        ASSERT_GT(count, 0u);
        ASSERT_LT(count, MAX_POINTS);
        int ns = 0;
        dt.query->findStraightPath(sa, sb, polys.data(), n, straight.data(), nullptr, nullptr, &ns,
                                   MAX_POINTS);
        std::vector<float> flat;
        for (uint32_t k = 0; k < count; ++k)
            flat.insert(flat.end(), {ours[k].position.x, ours[k].position.y});
        double lo = Length(a, flat.data(), int(count), 2);
        double ld = Length(a, straight.data() + 3, ns - 1, 3);
        if (ld > 1e-3)
            out->ratios.push_back(lo / ld);

        // Every leg of ours stays inside the chain it was found in.
        std::vector<const PathTrapezoid*> c(chain.begin(), chain.end());
        if (t0 == tg)
            c = {t0};
        std::vector<Vec2> legs = {a};
        for (uint32_t k = 0; k < count; ++k)
            legs.push_back(ours[k].position);
        if (!InsideChain(legs, c))
            ++out->legsOutside;

        // The funnel over our own chain, beside Detour's.
        if (t0 == tg)
            continue;
        std::vector<dtPolyRef> corridor = dt.Polys(c, a, b);
        int                    nc       = 0;
        std::vector<float>     corners(3 * MAX_POINTS);
        dtStatus               sc = dt.query->findStraightPath(sa, sb, corridor.data(), int(corridor.size()),
                                                               corners.data(), nullptr, nullptr, &nc, MAX_POINTS);
        // Detour walks our whole chain: the mesh has every link of it.
        EXPECT_TRUE(dtStatusSucceed(sc) && !(sc & DT_PARTIAL_RESULT)) << "a link of our chain is missing";
        EXPECT_EQ(dtVdist2D(&corners[3 * (nc - 1)], sb), 0.0f);
        ++out->funnelChecked;

        // Ours shorter than findPath's route: findPath walks the polygons by
        // A* with each polygon's point fixed at the middle of the edge it was
        // first reached by, so its corridor is not the shortest; given ours
        // (above) Detour's funnel finds our route.
        if (ld > 1e-3 && lo < ld * 0.99)
            ++out->shorter;

        // Detour also lists the vertices it passes along a straight stretch
        // of wall; only turns are corners.
        std::vector<Vec2> mine = {a}, theirs;
        for (uint32_t k = 0; k < count; ++k)
            mine.push_back(ours[k].position);
        for (int k = 0; k < nc; ++k)
            theirs.push_back({corners[3 * k], corners[3 * k + 2]});
        Turns(&mine);
        Turns(&theirs);
        bool same = mine.size() == theirs.size();
        for (size_t k = 0; same && k < mine.size(); ++k) {
            double d = std::hypot(theirs[k].x - mine[k].x, theirs[k].y - mine[k].y);
            out->worstCorner = std::max(out->worstCorner, d);
            same             = d <= 0.05;
        }
        if (!same) {
            // Excused only where Detour's funnel ran along a window's line
            // and ours is the shorter (and, as every route, inside the chain).
            double lm = 0, lt = 0;
            for (size_t k = 1; k < mine.size(); ++k)
                lm += std::hypot(mine[k].x - mine[k - 1].x, mine[k].y - mine[k - 1].y);
            for (size_t k = 1; k < theirs.size(); ++k)
                lt += std::hypot(theirs[k].x - theirs[k - 1].x, theirs[k].y - theirs[k - 1].y);
            if (lm <= lt + 0.05 && RunsAlongAWindow(theirs, c)) {
                ++out->funnelCollinear;
                continue;
            }
            ++out->funnelWorst;
            if (out->funnelWorst <= 3) {
                std::printf("funnel differs from (%.3f, %.3f) to (%.3f, %.3f):\n  ours:", a.x, a.y,
                            b.x, b.y);
                for (uint32_t k = 0; k < count; ++k)
                    std::printf(" (%.3f, %.3f)", ours[k].position.x, ours[k].position.y);
                std::printf("\n  Detour's:");
                for (int k = 1; k < nc; ++k)
                    std::printf(" (%.3f, %.3f)", corners[3 * k], corners[3 * k + 2]);
                std::printf("\n");
            }
        }
    }
    path->chainOut = nullptr;
}

void Report(const char* what, Compared& c) {
    std::sort(c.ratios.begin(), c.ratios.end());
    double median = c.ratios.empty() ? 1 : c.ratios[c.ratios.size() / 2];
    double p99    = c.ratios.empty() ? 1 : c.ratios[c.ratios.size() * 99 / 100];
    double worst  = c.ratios.empty() ? 1 : c.ratios.back();
    double best   = c.ratios.empty() ? 1 : c.ratios.front();
    std::printf("%s: %u pairs, %u reached, %u disagree; length ours/Detour's: min %.4f median %.4f "
                "p99 %.4f max %.4f, %u shorter by 1%% or more (findPath's corridor); funnel: %u chains, "
                "%u differ, %u excused (shorter, Detour's running along a window's line); %u routes with a "
                "leg outside their chain\n",
                what, c.pairs, c.reached, c.disagree, best, median, p99, worst, c.shorter,
                c.funnelChecked, c.funnelWorst, c.funnelCollinear, c.legsOutside);
    EXPECT_EQ(c.disagree, 0u) << what;
    EXPECT_EQ(c.funnelWorst, 0u) << what;
    EXPECT_EQ(c.legsOutside, 0u) << what;
    // Our routes are no longer than Detour's in the middle; the longest
    // ratio is reported: each trapezoid is closed at its first entry point.
    EXPECT_LE(median, 1.02) << what;
}

TEST(PathDetourRoute, AnLShapedCorridorHasOneCornerInBoth) {
    std::vector<PathFixtureTrap> traps = {
        {0, 100, 0, 100, 0, 100}, {100, 200, 0, 100, 0, 100}, {200, 300, 0, 300, 0, 300}};
    PathFixtureImport in(PathFixtureMap({PathFixturePlane(traps)}));
    Compared          c;
    Compare(in.path, 200, 1, &c);
    EXPECT_GT(c.funnelChecked, 50u);
    Report("L", c);
}

TEST(PathDetourRoute, SlabMaps) {
    ContentPathMap map;
    ContentRng     rng(42);
    ContentPathSlabMap(rng, {0, 0, 4000, 4000, 40, 16, 0, 0}, &map);
    PathFixtureImport in(map);
    ASSERT_TRUE(in.path);
    Compared c;
    Compare(in.path, 10000, 7, &c);
    EXPECT_GT(c.reached, 1000u);
    Report("slab", c);
}

TEST(PathDetourRoute, BuiltMap) {
    PathState* path = PathBuiltWorld(5, 96, 80, 3, 4);
    ASSERT_TRUE(path);
    Compared c;
    Compare(path, 2000, 9, &c);
    EXPECT_GT(c.reached, 500u);
    Report("built", c);
    PathDestroy(path);
}

// The built map's smallest length ratio, 0.155: a straight walk of 1519
// units down through 15 trapezoids, for which findPath picks a corridor out
// to the map's east side and back (9793 units). No link is missing and no
// leg of ours leaves the walkable area: Detour's own funnel over our corridor
// gives our straight line. findPath fixes each polygon's point at the middle
// of the edge it first reaches it by, and the long edges of this map put
// those middles far from the straight line.
TEST(PathDetourRoute, TheSmallestRatioIsFindPathsCorridor) {
    PathState* path = PathBuiltWorld(5, 96, 80, 3, 4);
    ASSERT_TRUE(path);
    for (uint32_t i = 1; i < path->staticData->map.Count(); ++i)
        PathCloseMap(path, i);
    PathDetourLinked dt;
    ASSERT_TRUE(PathDetourBuildLinked(path, 0, &dt));
    const Vec2                   a = {-124.77f, 3575.97f}, b = {326.09f, 2124.95f};
    TArray<const PathTrapezoid*> chain;
    path->chainOut = &chain;
    std::vector<PathPoint> ours(MAX_POINTS);
    uint32_t               count = 0;
    PathQuery(path, {a, 0, nullptr}, {b, 0, nullptr}, 1e9f, MAX_POINTS, &count, ours.data());
    path->chainOut = nullptr;
    ASSERT_EQ(count, 1u) << "one straight leg";
    EXPECT_GT(chain.Count(), 10u);
    const double straight = std::hypot(double(b.x) - a.x, double(b.y) - a.y);

    PathTrapezoid* t0 = FindTrapezoid(path, {a, 0, nullptr});
    PathPoint      located;
    PathTrapezoid* tg = LocatePathPoint(path, {b, 0, nullptr}, &located);
    ASSERT_TRUE(t0 && tg);
    float     sa[3] = {a.x, 0, a.y}, sb[3] = {b.x, 0, b.y};
    dtPolyRef ra = dt.Polys({t0}, a, a)[0], rb = dt.Polys({tg}, b, b)[0];
    std::vector<dtPolyRef> polys(65536);
    int                    n = 0;
    ASSERT_TRUE(dtStatusSucceed(dt.query->findPath(ra, rb, sa, sb, &dt.filter, polys.data(), &n, 65536)));
    std::vector<float> corners(3 * MAX_POINTS);
    int                nc = 0;
    dt.query->findStraightPath(sa, sb, polys.data(), n, corners.data(), nullptr, nullptr, &nc, MAX_POINTS);
    double itsLength = Length(a, corners.data() + 3, nc - 1, 3);
    EXPECT_GT(itsLength, 6 * straight) << "findPath's corridor goes round";

    std::vector<const PathTrapezoid*> c(chain.begin(), chain.end());
    std::vector<dtPolyRef>            corridor = dt.Polys(c, a, b);
    dtStatus st = dt.query->findStraightPath(sa, sb, corridor.data(), int(corridor.size()), corners.data(), nullptr,
                                             nullptr, &nc, MAX_POINTS);
    ASSERT_TRUE(dtStatusSucceed(st) && !(st & DT_PARTIAL_RESULT));
    EXPECT_EQ(nc, 2) << "Detour's funnel over our corridor: the straight line";
    EXPECT_NEAR(Length(a, corners.data() + 3, nc - 1, 3), straight, 0.01);
    std::vector<Vec2> legs = {a, ours[0].position};
    EXPECT_TRUE(InsideChain(legs, c));
    PathDestroy(path);
}

// Round obstacles cut out of the built map's ground as octagons, as the
// agent tick bench gives them to Detour's crowd: no centre stays on the
// ground, the ground just outside each octagon does, and routes past an
// obstacle, Detour's and ours on the cut map, keep every leg outside its
// circle. Given as the obstacle grid instead, the same obstacles leave the
// trapezoids as they were and close their circles to the point test.
double SegmentDistance(Vec2 p, Vec2 a, Vec2 b) {
    double dx = double(b.x) - a.x, dy = double(b.y) - a.y, len2 = dx * dx + dy * dy;
    double u  = len2 > 0 ? std::clamp(((double(p.x) - a.x) * dx + (double(p.y) - a.y) * dy) / len2, 0.0, 1.0) : 0;
    return std::hypot(a.x + u * dx - p.x, a.y + u * dy - p.y);
}

TEST(PathDetourRoute, CutObstaclesLeaveTheGroundAndRoutesGoRound) {
    const std::vector<PathObstaclePlacement> obstacles =
        PathBuiltObstacleSpots(5, 96, 80, 3, 4, 45, 60, 30, 100, 0, 200);
    ASSERT_GE(obstacles.size(), 30u);
    PathState* plain = PathBuiltWorld(5, 96, 80, 3, 4);
    PathState* round = PathBuiltWorld(5, 96, 80, 3, 4, obstacles, PathBuiltObstacles::Round);
    PathState* cut   = PathBuiltWorld(5, 96, 80, 3, 4, obstacles, PathBuiltObstacles::Cut);
    ASSERT_TRUE(plain && round && cut);
    const GridRect& rect = plain->staticData->rect;
    EXPECT_EQ(round->staticData->map[0].trapezoidCount, plain->staticData->map[0].trapezoidCount);
    EXPECT_GT(cut->staticData->map[0].trapezoidCount, plain->staticData->map[0].trapezoidCount);
    for (uint32_t i = 1; i < cut->staticData->map.Count(); ++i)
        PathCloseMap(cut, i);
    PathDetourLinked dt;
    ASSERT_TRUE(PathDetourBuildLinked(cut, 0, &dt));
    std::vector<dtPolyRef> polys(65536);
    std::vector<float>     corners(3 * MAX_POINTS);
    std::vector<PathPoint> ours(MAX_POINTS);
    uint32_t               routes = 0;
    for (const PathObstaclePlacement& o : obstacles) {
        const Vec2 c = o.position;
        SCOPED_TRACE(testing::Message() << "obstacle at " << c.x << ", " << c.y << " radius " << o.radius);
        EXPECT_TRUE(FindTrapezoid(plain, {c, 0, nullptr}));
        EXPECT_TRUE(PathIsPointOpen(plain, rect, {c, 0, nullptr}));
        EXPECT_FALSE(PathIsPointOpen(round, rect, {c, 0, nullptr}));
        EXPECT_FALSE(FindTrapezoid(cut, {c, 0, nullptr}));
        // Just past each corner.
        const float out = o.radius * PATH_BUILT_OCTAGON + 2;
        for (int k = 0; k < 8; ++k) {
            Vec2 p = {c.x + out * std::cos(0.7854f * float(k)), c.y + out * std::sin(0.7854f * float(k))};
            EXPECT_TRUE(FindTrapezoid(cut, {p, 0, nullptr})) << "direction " << k;
        }
        // Across the obstacle: both routes go round the circle.
        const Vec2 a = {c.x - o.radius - 40, c.y + 5}, b = {c.x + o.radius + 40, c.y - 5};
        PathTrapezoid* ta = FindTrapezoid(cut, {a, 0, nullptr});
        PathTrapezoid* tb = FindTrapezoid(cut, {b, 0, nullptr});
        ASSERT_TRUE(ta && tb);
        float     sa[3] = {a.x, 0, a.y}, sb[3] = {b.x, 0, b.y};
        dtPolyRef ra = dt.Polys({ta}, a, a)[0], rb = dt.Polys({tb}, b, b)[0];
        int       n = 0, nc = 0;
        dtStatus  st = dt.query->findPath(ra, rb, sa, sb, &dt.filter, polys.data(), &n, 65536);
        ASSERT_TRUE(dtStatusSucceed(st) && !(st & DT_PARTIAL_RESULT) && n && polys[n - 1] == rb);
        dt.query->findStraightPath(sa, sb, polys.data(), n, corners.data(), nullptr, nullptr, &nc, MAX_POINTS);
        ASSERT_GE(nc, 3) << "Detour's route turns round the octagon";
        for (int k = 1; k < nc; ++k)
            EXPECT_GE(SegmentDistance(c, {corners[3 * k - 3], corners[3 * k - 1]}, {corners[3 * k], corners[3 * k + 2]}),
                      o.radius - 0.01)
                << "Detour's leg " << k;
        uint32_t count = 0;
        PathQuery(cut, {a, 0, nullptr}, {b, 0, nullptr}, 1e9f, MAX_POINTS, &count, ours.data());
        ASSERT_GE(count, 2u) << "our route turns round the octagon";
        EXPECT_EQ(ours[count - 1].position.x, b.x);
        Vec2 from = a;
        for (uint32_t k = 0; k < count; ++k) {
            EXPECT_GE(SegmentDistance(c, from, ours[k].position), o.radius - 0.01) << "our leg " << k;
            from = ours[k].position;
        }
        ++routes;
    }
    EXPECT_EQ(routes, obstacles.size());
    PathDestroy(cut);
    PathDestroy(round);
    PathDestroy(plain);
}

}  // namespace
