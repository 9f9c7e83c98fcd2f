/*
 * Checks the obstacle grid, which sorts circles into cells of 1024 units, through its build, its
 * byte record and its point and ray queries. Small cases have answers worked out by hand. Random
 * ones are compared with an independent computation: the content writer for the record, and a
 * search in doubles for the ray. The ray comparison holds only where the walker's cells coincide
 * with the grid's, and the last test shows what happens where they do not.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "Engine/Map/MsChunk.h"
#include "Engine/Map/Path/PathObstacle.h"
#include "content/ContentPath.h"
#include "support/LogCapture.h"

namespace {

// The ray query's answer for no hit, given both as the time and as the centre's coordinates.
constexpr float INF = std::numeric_limits<float>::infinity();

// Builds a grid and keeps its rectangle beside it, because the queries take both. Cells are stored
// row by row, with row 0 at the largest y.
struct Grid {
    GridRect         rect;
    PathObstacleGrid grid;
    Grid(GridRect r, std::vector<PathObstaclePlacement> placements) : rect(r) {
        PathObstacleBuild(rect, placements.data(), uint32_t(placements.size()), &grid);
    }
    uint32_t Count(uint32_t col, uint32_t row) const { return grid.cells[row * grid.cellsX + col].count; }
};

// An obstacle is entered in each cell that its box overlaps, and the box reaches 100 units beyond
// the radius. For radius 2 at (1005, 1500) that is y 1398 to 1602, wholly inside row 0, which
// covers 1024 to 2048.
TEST(PathObstacle, BuildPlacesByBox) {
    LogCapture log;
    // 3000 units wide: three columns; the box 903 .. 1107 spans the line at 1024.
    Grid g({0, 0, 3000, 2048}, {{{1005, 1500}, 2}, {{2500, 100}, 0}, {{2500, 300}, -1},
                                {{2500, 300}, std::numeric_limits<float>::quiet_NaN()}});
    EXPECT_EQ(g.grid.cellsX, 3u);
    EXPECT_EQ(g.grid.cellsY, 2u);
    EXPECT_EQ(g.Count(0, 0), 1u);
    EXPECT_EQ(g.Count(1, 0), 1u);
    EXPECT_EQ(g.Count(2, 0), 0u);
    EXPECT_EQ(g.Count(0, 1), 0u);  // row 0 lies along the top
    // The one valid obstacle is stored once for each of its two cells.
    EXPECT_EQ(g.grid.obstacles.Count(), 2u);  // zero, negative and NaN radii add nothing
    // A rectangle with a NaN side gives a grid without cells.
    Grid broken({0, 0, std::numeric_limits<float>::quiet_NaN(), 100}, {{{5, 5}, 2}});
    EXPECT_EQ(broken.grid.cells.Count(), 0u);
    EXPECT_TRUE(log.Has(u"Path: obstacle with radius -1.000000 at (2500.000000, 300.000000) is skipped"));
}

// The record's widths hold 255 obstacles a cell: more are written as they
// stand (the server sums those bytes) and said once in the log.
TEST(PathObstacle, CellOverflowIsLogged) {
    std::vector<PathObstaclePlacement> placements(300, {{500, 500}, 3});
    LogCapture      log;
    // The rectangle is exactly one cell, so all 300 obstacles land in it.
    Grid            g({0, 0, 1024, 1024}, placements);
    TArray<uint8_t> written;
    PathObstacleWrite(g.grid, &written);
    EXPECT_TRUE(log.Has(u"obstacle grid overflows its record (300 obstacles)"));
    // Only the low byte of the count is left: 300 becomes 44.
    EXPECT_EQ(written[6], 300 & 0xFF);
}

// The build and the content writer, each from the description, give the same record.
TEST(PathObstacle, RecordMatchesTheWriter) {
    ContentRng rng(5);
    for (int round = 0; round < 20; ++round) {
        ContentPathMap map;
        // Sides of 200 units and up, seldom a multiple of 1024, so the last column and the bottom
        // row are usually cut short.
        map.x0 = -1000 + 500 * rng.Unit();
        map.y0 = 300 * rng.Unit();
        map.x1 = map.x0 + 200 + 6000 * rng.Unit();
        map.y1 = map.y0 + 200 + 5000 * rng.Unit();
        std::vector<ContentPathObstacle>  placements;
        std::vector<PathObstaclePlacement> ours;
        for (int i = 0; i < 80; ++i) {
            // Centres fall up to 100 units outside the rectangle, so boxes that have to be clipped
            // are covered too.
            float x = map.x0 - 100 + (map.x1 - map.x0 + 200) * rng.Unit();
            float y = map.y0 - 100 + (map.y1 - map.y0 + 200) * rng.Unit();
            // Every ninth radius is zero, which both sides must leave out of the record.
            float r = i % 9 ? 1 + 80 * rng.Unit() : 0;
            placements.push_back({x, y, r});
            ours.push_back({{x, y}, r});
        }
        ContentPathObstacleGrid(placements, &map);
        ContentBytes expected;
        ContentPathWriteObstacles(map, &expected);
        Grid            g({map.x0, map.y0, map.x1, map.y1}, ours);
        TArray<uint8_t> written;
        PathObstacleWrite(g.grid, &written);
        ASSERT_EQ(std::vector<uint8_t>(written.begin(), written.end()), expected) << round;

        const uint8_t*   cursor = expected.data();
        PathObstacleGrid read;
        ASSERT_TRUE(PathObstacleRead(&cursor, expected.data() + expected.size(), &read));
        EXPECT_EQ(cursor, expected.data() + expected.size());
        // Every cut is refused.
        for (size_t size = 0; size < expected.size(); size += 7) {
            // The previous read may have moved the cursor, so each cut starts again at the front.
            cursor = expected.data();
            PathObstacleGrid cut;
            EXPECT_FALSE(PathObstacleRead(&cursor, expected.data() + size, &cut));
        }
    }
}

TEST(PathObstacle, PointTest) {
    // Both limits are strict. (509, 500) is 9 from the centre and inside radius 10, while (510,
    // 500) is exactly 10 away and outside. The second obstacle is centred on the left border,
    // where the point itself is refused, but one unit further in it counts.
    Grid g({0, 0, 2048, 2048}, {{{500, 500}, 10}, {{0, 1000}, 50}});
    struct Case {
        Vec2 p;
        bool inside;
    } cases[] = {
        {{500, 500}, true}, {{509, 500}, true}, {{510, 500}, false},  // on the circle: outside
        {{0, 1000}, false},                                           // on the rectangle's border
        {{1, 1000}, true},  {{1500, 1500}, false}, {{-5, 500}, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(PathObstacleIsPointInside(g.grid, g.rect, c.p), c.inside) << c.p.x << ", " << c.p.y;
}

TEST(PathObstacle, RayCases) {
    GridRect rect = {0, 0, 4096, 1024};
    Grid     g(rect, {{{300, 500}, 20}, {{600, 500}, 20}, {{100, 500}, 20}, {{3500, 500}, 30}});
    struct Case {
        Vec2  origin, motion;
        float extra;
        // The hit as a multiple of the motion, measured to the radius plus the extra: (300 - 30 -
        // 200) / 1000 is 0.07. It is not limited to 1, as the third case hits at 2.26, beyond the
        // motion's end.
        float t;
        Vec2  centre;
    } cases[] = {
        // Two ahead in the first cell: the nearer; the one behind (x 100) is ignored.
        {{200, 500}, {1000, 0}, 10, (300 - 30 - 200) / 1000.0f, {300, 500}},
        // Already inside the inflated obstacle.
        {{290, 500}, {1000, 0}, 10, 0, {300, 500}},
        // Only a later cell holds the obstacle.
        {{1200, 500}, {1000, 0}, 10, (3500 - 40 - 1200) / 1000.0f, {3500, 500}},
        {{1200, 900}, {1000, 0}, 10, INF, {INF, INF}},
        {{200, 500}, {0, 0}, 10, INF, {INF, INF}},
    };
    for (const Case& c : cases) {
        Vec2  centre;
        float radius;
        float t = PathObstacleFindHit(g.grid, rect, c.origin, c.motion, c.extra, rect, &centre, &radius);
        // Infinity needs its own comparison, since the difference of two infinities is NaN and
        // would fail the tolerance check.
        if (c.t == INF)
            EXPECT_EQ(t, INF) << c.origin.x;
        else
            EXPECT_NEAR(t, c.t, 1e-5f) << c.origin.x;
        EXPECT_EQ(centre.x, c.centre.x);
        EXPECT_EQ(centre.y, c.centre.y);
    }
}

// The first hit of the moving circle over the cells the ray crosses, in the
// order it enters them, in doubles: the query's answer when the walker's
// cells are the grid's own.
double BruteForceHit(const GridRect& rect, const std::vector<PathObstaclePlacement>& placements,
                     double ox, double oy, double mx, double my, double extra) {
    uint32_t cols = uint32_t(std::ceil((rect.x1 - rect.x0) / 1024.0));
    uint32_t rows = uint32_t(std::ceil((rect.y1 - rect.y0) / 1024.0));
    struct Entered {
        double   t;
        uint32_t col, row;
    };
    std::vector<Entered> cells;
    for (uint32_t row = 0; row < rows; ++row)
        for (uint32_t col = 0; col < cols; ++col) {
            // Columns count from x0 upwards, but rows count from y1 downwards, as in the grid.
            double cx0 = rect.x0 + 1024.0 * col, cx1 = cx0 + 1024;
            double cy1 = rect.y1 - 1024.0 * row, cy0 = cy1 - 1024;
            // Starting at 0 drops the cells that lie behind the origin.
            double t0 = 0, t1 = 1e30;
            for (auto [o, m, lo, hi] : {std::tuple{ox, mx, cx0, cx1}, std::tuple{oy, my, cy0, cy1}}) {
                // Without motion on this axis there is nothing to divide by: the ray stays in the
                // cell's band, or the interval is made empty.
                if (m == 0) {
                    if (o < lo || o >= hi)
                        t1 = -1;
                    continue;
                }
                double a = (lo - o) / m, b = (hi - o) / m;
                // Narrows the interval to the part of the ray inside this band. From 200 with
                // motion 100, the band 1024 to 2048 is entered at 8.24 and left at 18.48.
                t0       = std::max(t0, std::min(a, b));
                t1       = std::min(t1, std::max(a, b));
            }
            // A ray that merely touches a corner has an empty interval and does not enter the
            // cell.
            if (t0 < t1)
                cells.push_back({t0, col, row});
        }
    std::sort(cells.begin(), cells.end(), [](const Entered& a, const Entered& b) { return a.t < b.t; });
    for (const Entered& cell : cells) {
        double cx0 = rect.x0 + 1024.0 * cell.col, cy1 = rect.y1 - 1024.0 * cell.row;
        double best = 1e30;
        for (const PathObstaclePlacement& p : placements) {
            double r = p.radius;
            // The same box as in the build, clipped to the rectangle, decides whether this cell
            // holds the obstacle.
            double xmin = std::max(double(p.position.x) - r - 100, double(rect.x0));
            double xmax = std::min(double(p.position.x) + r + 100, double(rect.x1));
            double ymin = std::max(double(p.position.y) - r - 100, double(rect.y0));
            double ymax = std::min(double(p.position.y) + r + 100, double(rect.y1));
            if (!(xmax > cx0 && xmin < cx0 + 1024 && ymin < cy1 && ymax > cy1 - 1024))
                continue;
            double dx = ox - p.position.x, dy = oy - p.position.y;
            double b = dx * mx + dy * my;
            // Obstacles that the circle is not approaching are ignored, even when it already
            // overlaps them.
            if (b >= 0)
                continue;
            double R = r + extra, c = dx * dx + dy * dy - R * R;
            if (c < 0)
                return 0;
            // Solves for the time at which the centres are R apart, using half the linear term.
            // From x 200 towards 300 with motion 1000 and R 30, b is -100000, c is 9100 and disc
            // is 9e8, so t is (100000 - 30000) / 1e6 = 0.07.
            double disc = b * b - (mx * mx + my * my) * c;
            // A path that only grazes the circle is a miss.
            if (disc <= 0)
                continue;
            double t = (-b - std::sqrt(disc)) / (mx * mx + my * my);
            if (t >= 0)
                best = std::min(best, t);
        }
        // The first cell with a hit decides, even if a later cell holds a nearer obstacle.
        if (best < 1e30)
            return best;
    }
    return INF;
}

TEST(PathObstacle, RayAgreesWithBruteForce) {
    ContentRng rng(17);
    uint32_t   hits = 0;
    for (int round = 0; round < 40; ++round) {
        // Corners and sides are whole multiples of 1024, so that the walker's cells are the grid's
        // and the brute force applies.
        GridRect rect = {-2048.0f + 1024 * rng.Below(3), 1024.0f * rng.Below(3), 0, 0};
        rect.x1       = rect.x0 + 1024.0f * (1 + rng.Below(5));
        rect.y1       = rect.y0 + 1024.0f * (1 + rng.Below(5));
        std::vector<PathObstaclePlacement> placements;
        for (int i = 0; i < 60; ++i)
            placements.push_back({{rect.x0 + (rect.x1 - rect.x0) * rng.Unit(),
                                   rect.y0 + (rect.y1 - rect.y0) * rng.Unit()},
                                  2 + 60 * rng.Unit()});
        Grid g(rect, placements);
        for (int ray = 0; ray < 200; ++ray) {
            Vec2  origin = {rect.x0 + 1 + (rect.x1 - rect.x0 - 2) * rng.Unit(),
                            rect.y0 + 1 + (rect.y1 - rect.y0 - 2) * rng.Unit()};
            float angle  = 6.2831853f * rng.Unit();
            Vec2  motion = {700 * std::cos(angle), 700 * std::sin(angle)};
            float extra  = 40 * rng.Unit();
            Vec2  centre;
            float radius;
            float t = PathObstacleFindHit(g.grid, rect, origin, motion, extra, rect, &centre, &radius);
            double expected = BruteForceHit(rect, placements, origin.x, origin.y, motion.x, motion.y, extra);
            if (expected == INF) {
                EXPECT_EQ(t, INF);
                continue;
            }
            ++hits;
            // The relative part allows for float rounding on distant hits, where t is large.
            EXPECT_NEAR(t, expected, 1e-4 + 1e-4 * expected) << round << " " << ray;
        }
    }
    // Guards against a run in which nearly all of the 8000 rays miss and the comparison proves
    // little.
    EXPECT_GT(hits, 1000u);
}

// The walker splits a 3000-unit side into cells of 1000 units, and the grid
// into cells of 1024: a ray at x 2002 reads the grid's column 2, while the
// obstacle at x 1940 is held only in column 1.
TEST(PathObstacle, NarrowWalkerCellsMissAsTheServerDoes) {
    GridRect rect = {0, 0, 3000, 2048};
    // The box spans x 1835 to 2045 and ends just short of column 2 at 2048. The ray passes 62
    // units from the centre, within the 65 of radius plus extra, and still finds nothing.
    Grid     g(rect, {{{1940, 1500}, 5}});
    Vec2     centre;
    float    radius;
    float t = PathObstacleFindHit(g.grid, rect, {2002, 1000}, {0, 1000}, 60, rect, &centre, &radius);
    EXPECT_EQ(t, INF);
    // Over a side of 3072 the walker's cells are the grid's, and the circle
    // touches the obstacle where the geometry says.
    GridRect wide = {0, 0, 3072, 2048};
    Grid     w(wide, {{{1940, 1500}, 5}});
    // Now x 2002 falls in column 1, which holds the obstacle. At 62 units sideways, contact comes
    // sqrt(65² - 62²), about 19.5, before the centre's y, so t is about 0.4805.
    t = PathObstacleFindHit(w.grid, wide, {2002, 1000}, {0, 1000}, 60, wide, &centre, &radius);
    EXPECT_NEAR(t, (500 - std::sqrt(65.0 * 65 - 62 * 62)) / 1000, 1e-5);
    // The radius returned is the obstacle's own, without the extra.
    EXPECT_EQ(radius, 5);
}

}  // namespace
