#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdio>
#include <vector>

#include "Engine/Map/Path/PathApi.h"
#include "Engine/Map/Path/PathSearch.h"
#include "support/LogCapture.h"
#include "support/PathBuilt.h"
#include "support/PathFixture.h"

namespace {

using Traps = std::vector<PathFixtureTrap>;

struct Walk {
    bool                   ok    = false;
    uint32_t               count = 0;
    std::vector<PathPoint> points;
};

Walk Dir(PathState* path, PathPoint from, Vec2 dir, float distance, bool stopAtWall = false,
         uint32_t maxCount = 20) {
    Walk w;
    w.points.resize(maxCount);
    w.ok = PathQueryDir(path, from, dir, distance, stopAtWall, maxCount, &w.count, w.points.data());
    w.points.resize(w.count);
    return w;
}

PathPoint DirAt(float x, float y, uint32_t plane = 0) {
    return {{x, y}, plane, nullptr};
}

constexpr float NUDGE = 0.99999899f;

TEST(PathDir, Walks) {
    static_assert(std::bit_cast<uint32_t>(NUDGE) == 0x3F7FFFEF);
    // A box 0..100 and, for the slanted wall, a room whose right side runs
    // from (200, 0) up to (100, 100) under a wide room.
    Traps box    = {{0, 100, 0, 100, 0, 100}};
    Traps slant  = {{0, 100, 0, 200, 0, 100}, {100, 200, 0, 400, 0, 400}};
    float s      = 60 / 1.4f;  // where the walk (0.6, 0.8) from (120, 20) meets the slant
    Vec2  hit    = {120 + 0.6f * s, 20 + 0.8f * s};
    float left   = 200 - s - std::hypot(hit.x - 100, hit.y - 100);
    struct Case {
        const char*       what;
        Traps             traps;
        PathPoint         from;
        Vec2              dir;
        float             distance;
        bool              stopAtWall;
        std::vector<Vec2> expected;
    } cases[] = {
        {"up, nudged", box, DirAt(50, 50), {0, 1}, 10, false, {{50.01f, 50 + 10 * NUDGE}}},
        {"no direction", box, DirAt(50, 50), {0, 0}, 10, false, {{50 - 10 * NUDGE, 50.01f}}},
        // Up into the top wall: slides right, stops where the wall turns down.
        {"slide to the corner", box, DirAt(50, 50), {0, 1}, 100, false,
         {{50 + 50 / NUDGE * 0.001f, 100}, {100, 100}}},
        {"stop at the wall", box, DirAt(50, 50), {0, 1}, 100, true, {{50 + 50 / NUDGE * 0.001f, 100}}},
        // Slides up the slant to its top corner, where the wall turns away.
        {"slanted wall", slant, DirAt(120, 20), {0.6f, 0.8f}, 200, false,
         {hit, {100, 100}, {100 + 0.6f * left, 100 + 0.8f * left}}},
        {"off every map", box, DirAt(500, 500), {1, 0}, 10, false, {}},
        // A raw difference of points walks as its unit vector, even one whose
        // square overflows a float (such a walk once left the map by
        // thousands of units); a non-finite direction walks nowhere.
        {"not a unit vector", box, DirAt(50, 50), {30, 40}, 10, false, {{56, 58}}},
        {"square beyond a float", box, DirAt(50, 50), {3e21f, 4e21f}, 10, false, {{56, 58}}},
        {"infinite", box, DirAt(50, 50), {INFINITY, 1}, 10, false, {}},
    };
    for (const Case& c : cases) {
        PathFixtureImport in(PathFixtureMap({PathFixturePlane(c.traps)}));
        Walk w = Dir(in.path, c.from, c.dir, c.distance, c.stopAtWall);
        EXPECT_TRUE(w.ok) << c.what;
        ASSERT_EQ(w.count, c.expected.size()) << c.what;
        for (size_t i = 0; i < c.expected.size(); ++i) {
            EXPECT_NEAR(w.points[i].position.x, c.expected[i].x, 2e-3) << c.what << " " << i;
            EXPECT_NEAR(w.points[i].position.y, c.expected[i].y, 2e-3) << c.what << " " << i;
            EXPECT_NE(w.points[i].hint, nullptr);
        }
    }
}

TEST(PathDir, FarOutsideTheMapRectangleTheEndIsNotWritten) {
    // The plane reaches far beyond the map's rectangle 0..100.
    PathFixtureImport in(
        PathFixtureMap({PathFixturePlane({{-100, 100, -5000, 5000, -5000, 5000}})}, 0, 0, 100, 100));
    struct Case {
        float    distance;
        uint32_t count;
    } cases[] = {{1000, 1}, {1070, 1}, {1080, 0}, {3000, 0}};  // x0 - 1024 lies at 50 - 1074
    for (const Case& c : cases) {
        Walk w = Dir(in.path, DirAt(50, 50), {-1, 0}, c.distance);
        EXPECT_TRUE(w.ok);
        EXPECT_EQ(w.count, c.count) << c.distance;
    }
}

// Ground x 0..100 whose right side is a portal to plane 1 (x 100..200).
ContentPathMap Portal(bool paired) {
    ContentPathPlane ground = PathFixturePlane({{0, 100, 0, 100, 0, 100}});
    ContentPathPlane one    = PathFixturePlane({{0, 100, 100, 200, 100, 200}});
    PathFixturePortal(&ground, 0, false, 1, 5);
    PathFixturePortal(&one, 0, true, 0, paired ? 5 : 6);
    return PathFixtureMap({ground, one});
}

TEST(PathDir, Portals) {
    struct Case {
        const char* what;
        bool        paired, closed;
        uint32_t    plane;
        float       x;
    } cases[] = {
        {"open", true, false, 1, 150},
        {"closed map", true, true, 0, 100},
        // Crossing an unpaired portal used to stop on "portal.pair": a wall.
        {"unpaired", false, false, 0, 100},
    };
    for (const Case& c : cases) {
        PathFixtureImport in(Portal(c.paired));
        if (c.closed)
            PathCloseMap(in.path, 1);
        Walk w = Dir(in.path, DirAt(50, 50), {1, 0}, 100, true);
        EXPECT_TRUE(w.ok) << c.what;
        ASSERT_GE(w.count, 1u) << c.what;
        EXPECT_EQ(w.points.back().plane, c.plane) << c.what;
        EXPECT_NEAR(w.points.back().position.x, c.x, 1e-3) << c.what;
        if (c.plane == 1) {
            // The crossing point with the plane entered, then the end.
            ASSERT_EQ(w.count, 2u);
            EXPECT_NEAR(w.points[0].position.x, 100, 1e-3);
            EXPECT_EQ(w.points[0].plane, 1u);
        }
    }
    // Sliding along the portal side of a closed map, and along an unpaired one.
    for (bool paired : {true, false}) {
        PathFixtureImport in(Portal(paired));
        if (paired)
            PathCloseMap(in.path, 1);
        Walk w = Dir(in.path, DirAt(50, 50), {1, 0}, 200);
        EXPECT_TRUE(w.ok);
        ASSERT_EQ(w.count, 2u);
        EXPECT_EQ(w.points[1].position.x, 100);
        EXPECT_EQ(w.points[1].position.y, 100);
        EXPECT_EQ(w.points[1].plane, 0u);
    }
}

TEST(PathDir, CrossesIntoTheRoomAboveThenSlides) {
    // Up a corridor into the wide room above it, then along its top wall
    // toward larger x to the right-hand corner.
    Traps traps = {{0, 100, 0, 100, 0, 100}, {100, 200, -300, 300, -300, 300}};
    PathFixtureImport in(PathFixtureMap({PathFixturePlane(traps)}));
    Walk w = Dir(in.path, DirAt(50, 50), {0.1f, 0.995f}, 1000);
    EXPECT_TRUE(w.ok);
    ASSERT_EQ(w.count, 2u);
    EXPECT_NEAR(w.points[0].position.y, 200, 1e-3);
    EXPECT_EQ(w.points[1].position.x, 300);
    EXPECT_EQ(w.points[1].position.y, 200);
}

TEST(PathDir, TheOutArrayBoundsTheCount) {
    Traps slant = {{0, 100, 0, 200, 0, 100}, {100, 200, 0, 400, 0, 400}};
    PathFixtureImport in(PathFixtureMap({PathFixturePlane(slant)}));
    Walk w = Dir(in.path, DirAt(120, 20), {0.6f, 0.8f}, 200, false, 2);
    EXPECT_TRUE(w.ok);
    EXPECT_EQ(w.count, 2u);
    EXPECT_EQ(w.points[1].position.x, 100);
}

TEST(PathDir, AWalkPastItsCrossingLimitFailsAndSaysSoOnce) {
    // 600 rows of one unit: walking up through them takes more than 500 crossings.
    Traps rows;
    for (int i = 0; i < 600; ++i)
        rows.push_back({float(i), float(i + 1), 0, 100, 0, 100});
    PathFixtureImport in(PathFixtureMap({PathFixturePlane(rows)}));
    LogCapture        log;
    Walk              w = Dir(in.path, DirAt(50, 0.5f), {0, 1}, 1000);
    EXPECT_FALSE(w.ok);
    EXPECT_EQ(w.count, 0u);
    size_t lines = log.lines.size();
    EXPECT_LE(lines, 1u);  // once per process: an earlier walk may have said it
    if (lines) {
        EXPECT_TRUE(log.Has(u"  value < 500"));
    }
    w = Dir(in.path, DirAt(50, 0.5f), {0, 1}, 1000, true);
    EXPECT_FALSE(w.ok);
    EXPECT_EQ(log.lines.size(), lines);
    // Within the limit the same walk goes through.
    w = Dir(in.path, DirAt(50, 0.5f), {0, 1}, 400);
    EXPECT_TRUE(w.ok);
    ASSERT_EQ(w.count, 1u);
    EXPECT_NEAR(w.points[0].position.y, 0.5f + 400 * NUDGE, 1e-3);
}

// The walls of a plane in double precision: sides without an open portal
// and the parts of horizontal edges that no neighbour covers, for a walk up
// (the top edges) or down (the bottom edges): a trapezoid's own neighbours
// decide where it can be left.
struct Segment {
    double ax, ay, bx, by;
    double span;  // the longest edge of its trapezoid
};

std::vector<Segment> Walls(const PathState* path, uint32_t plane, bool up) {
    std::vector<Segment> walls;
    const PathMap&       m = path->staticData->map[plane];
    auto                 open = [&](uint16_t portal) {
        if (portal == PATH_NO_PORTAL)
            return false;
        const PathPortal& q = m.portals[portal];
        return q.pair && !(path->mapFlags[q.otherMap] & PATH_MAP_CLOSED);
    };
    for (uint32_t i = 0; i < m.trapezoidCount; ++i) {
        const PathTrapezoid& t = m.trapezoids[i];
        double span = std::max({double(t.xTopRight) - t.xTopLeft, double(t.xBottomRight) - t.xBottomLeft,
                                std::hypot(double(t.xTopLeft) - t.xBottomLeft, double(t.yTop) - t.yBottom),
                                std::hypot(double(t.xTopRight) - t.xBottomRight, double(t.yTop) - t.yBottom)});
        if (!open(t.portalLeft))
            walls.push_back({t.xBottomLeft, t.yBottom, t.xTopLeft, t.yTop, span});
        if (!open(t.portalRight))
            walls.push_back({t.xBottomRight, t.yBottom, t.xTopRight, t.yTop, span});
        for (bool top : {up}) {
            PathTrapezoid* const* nb = top ? t.above : t.below;
            double x = top ? t.xTopLeft : t.xBottomLeft, end = top ? t.xTopRight : t.xBottomRight;
            double y = top ? t.yTop : t.yBottom;
            for (int k = 0; k < 2; ++k) {
                if (!nb[k])
                    continue;
                double lo = top ? nb[k]->xBottomLeft : nb[k]->xTopLeft;
                double hi = top ? nb[k]->xBottomRight : nb[k]->xTopRight;
                if (lo > x)
                    walls.push_back({x, y, lo, y, span});
                x = std::max(x, hi);
            }
            if (x < end)
                walls.push_back({x, y, end, y, span});
        }
    }
    return walls;
}

// The nearest wall along the ray, by brute force.
bool RayHit(const std::vector<Segment>& walls, double px, double py, double dx, double dy,
            double* hx, double* hy, const Segment** hit) {
    double best = HUGE_VAL;
    for (const Segment& s : walls) {
        double ex = s.bx - s.ax, ey = s.by - s.ay;
        double den = dx * ey - dy * ex;
        if (den == 0)
            continue;
        double qx = s.ax - px, qy = s.ay - py;
        double t  = (qx * ey - qy * ex) / den;
        double u  = (qx * dy - qy * dx) / den;
        if (t > 1e-6 && u >= 0 && u <= 1 && t < best) {
            best = t;
            *hit = &s;
        }
    }
    *hx = px + best * dx;
    *hy = py + best * dy;
    return best < HUGE_VAL;
}

TEST(PathDir, StopAtWallMatchesARayTest) {
    // A built map's trapezoids may overlap where the build leaves slivers,
    // so there the brute force meets sides the walk never sees: its
    // disagreements are reported, not held against the walk.
    struct Map {
        const char* what;
        PathState*  path;
        bool        owned;
    };
    ContentPathMap slab;
    ContentRng     rng(11);
    ContentPathSlabMap(rng, {0, 0, 4000, 4000, 30, 6, 2, 0}, &slab);
    PathFixtureImport in(slab);
    // The prop layers closed: their portal sides are walls like any other.
    PathCloseMap(in.path, 1);
    PathCloseMap(in.path, 2);
    Map maps[] = {{"slab", in.path, false}, {"built", PathBuiltWorld(6, 64, 48, 3, 0), true}};
    for (const Map& map : maps) {
        ASSERT_TRUE(map.path) << map.what;
        const PathMap&       m     = map.path->staticData->map[0];
        std::vector<Segment> wallsUp = Walls(map.path, 0, true), wallsDown = Walls(map.path, 0, false);
        uint32_t             walks = 0, slips = 0, differ = 0;
        for (uint32_t i = 0; i < 2000; ++i) {
            const PathTrapezoid& t = m.trapezoids[rng.Below(m.trapezoidCount)];
            if (t.yTop - t.yBottom < 1)
                continue;
            float v = 0.1f + 0.8f * rng.Unit(), w = 0.1f + 0.8f * rng.Unit();
            float y = t.yBottom + v * (t.yTop - t.yBottom);
            float l = t.xBottomLeft + v * (t.xTopLeft - t.xBottomLeft);
            float r = t.xBottomRight + v * (t.xTopRight - t.xBottomRight);
            Vec2  p = {l + w * (r - l), y};
            float a = 6.2831853f * rng.Unit();
            Vec2  d = {std::cos(a), std::sin(a)};
            if (std::fabs(d.x) < 0.001f || std::fabs(d.y) < 0.001f)
                continue;
            Walk walk = Dir(map.path, DirAt(p.x, p.y), d, 1e6f, true);
            ASSERT_TRUE(walk.ok);
            double         hx, hy;
            const Segment* hit = nullptr;
            ASSERT_TRUE(RayHit(d.y > 0 ? wallsUp : wallsDown, p.x, p.y, d.x, d.y, &hx, &hy, &hit));
            // Portals into open planes are crossed: those walks end elsewhere.
            if (walk.count != 1 || walk.points[0].plane != 0)
                continue;
            ++walks;
            Vec2 end = walk.points[0].position;
            if (std::hypot(end.x - hx, end.y - hy) <= 0.01)
                continue;
            // An exit edge is taken up to a thousandth of its length past its
            // end, so a ray that passes a corner that close slips by it.
            double corner = std::min(std::hypot(hx - hit->ax, hy - hit->ay),
                                     std::hypot(hx - hit->bx, hy - hit->by));
            // Or it is clamped onto the corner of an edge that it left
            // just beyond its end, and stops there.
            double off = std::fabs(d.x * (double(end.y) - p.y) - d.y * (double(end.x) - p.x));
            bool atCorner = false;
            for (uint32_t k = 0; k < m.trapezoidCount && !atCorner; ++k) {
                const PathTrapezoid& z = m.trapezoids[k];
                atCorner = (end.y == z.yTop && (end.x == z.xTopLeft || end.x == z.xTopRight)) ||
                           (end.y == z.yBottom && (end.x == z.xBottomLeft || end.x == z.xBottomRight));
            }
            if (corner <= 0.0011 * hit->span + 0.01 || (atCorner && off <= 1)) {
                ++slips;
                continue;
            }
            ++differ;
            if (map.owned)
                continue;
            ADD_FAILURE() << map.what << " from " << p.x << ", " << p.y << " toward " << d.x
                          << ", " << d.y << ": the walk ends at " << end.x << ", " << end.y
                          << ", the ray meets a wall at " << hx << ", " << hy;
        }
        std::printf("%s: %u walks to a wall, %u slip past a corner, %u end elsewhere\n", map.what,
                    walks, slips, differ);
        EXPECT_GT(walks, 1000u) << map.what;
        EXPECT_LT(slips, walks / 20) << map.what;
        if (map.owned)
            PathDestroy(map.path);
    }
}

}  // namespace
