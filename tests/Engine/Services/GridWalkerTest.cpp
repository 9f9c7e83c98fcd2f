#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <utility>
#include <vector>

#include "Engine/Services/GridWalker.h"

namespace {

using Cells = std::vector<std::pair<uint32_t, uint32_t>>;

// The cells a walk visits, as (column, row), after a start that returned `started`.
Cells Walk(CGridWalker* w, uint32_t started) {
    Cells cells;
    if (!started)
        return cells;
    cells.push_back({w->column, w->row});
    while (GridWalkStep(w) && cells.size() < 100)
        cells.push_back({w->column, w->row});
    return cells;
}

TEST(GridWalker, SegmentWalks) {
    struct Case {
        Vec2  from, to;
        Cells cells;
    } cases[] = {
        // Enters at (0, 50), crosses x 100 and ends at the grid's edge.
        {{-100, 50}, {250, 50}, {{0, 1}, {1, 1}}},
        {{10, 10}, {40, 60}, {{0, 1}}},                     // inside one cell
        {{50, 50}, {150, 150}, {{0, 1}, {0, 0}, {1, 0}}},   // y first through the corner
        {{150, 190}, {150, -30}, {{1, 0}, {1, 1}}},         // downward, rows grow
        {{190, 150}, {30, 150}, {{1, 0}, {0, 0}}},          // leftward
        {{-50, -50}, {-10, 300}, {}},                       // misses the grid
        {{80, 80}, {80, 80}, {{0, 1}}},                     // a point
    };
    for (const Case& c : cases) {
        CGridWalker w;
        GridWalkInit(&w, {0, 0, 200, 200}, 2, 2);
        EXPECT_EQ(Walk(&w, GridWalkStartSegment(&w, c.from, c.to)), c.cells) << c.from.x << "," << c.from.y;
    }
    CGridWalker w;
    GridWalkInit(&w, {0, 0, 200, 200}, 2, 2);
    ASSERT_TRUE(GridWalkStartSegment(&w, {-100, 50}, {250, 50}));
    EXPECT_FLOAT_EQ(w.position.x, 0);
    ASSERT_TRUE(GridWalkStep(&w));
    EXPECT_FLOAT_EQ(w.position.x, 100);
    GridRect r;
    GridWalkCellRect(&w, &r);
    EXPECT_EQ(r.x0, 100);
    EXPECT_EQ(r.y0, 0);
    EXPECT_EQ(r.x1, 200);
    EXPECT_EQ(r.y1, 100);
    EXPECT_FALSE(GridWalkStep(&w));
    EXPECT_FLOAT_EQ(w.position.x, 200);
}

TEST(GridWalker, RaysStayInTheirRange) {
    CGridWalker w;
    GridWalkInit(&w, {0, 0, 400, 400}, 4, 4);
    // The clip rectangle keeps columns 0..1 and rows 0..3.
    Cells c = Walk(&w, GridWalkStartRay(&w, {50, 350}, {1, 0}, {0, 0, 150, 400}));
    EXPECT_EQ(c, (Cells{{0, 0}, {1, 0}}));
    EXPECT_EQ(w.range[2], 2u);
    // A ray from outside enters where it meets the grid; a zero direction enters nowhere.
    c = Walk(&w, GridWalkStartRay(&w, {-500, 50}, {3, 0}, {0, 0, 400, 400}));
    EXPECT_EQ(c, (Cells{{0, 3}, {1, 3}, {2, 3}, {3, 3}}));
    EXPECT_FALSE(GridWalkStartRay(&w, {-500, 50}, {0, 0}, {0, 0, 400, 400}));
    // Inside the grid but outside the range: no cell.
    EXPECT_FALSE(GridWalkStartRay(&w, {350, 350}, {1, 0}, {0, 0, 150, 400}));
    // A segment after a ray walks the whole grid again.
    c = Walk(&w, GridWalkStartSegment(&w, {50, 350}, {350, 350}));
    EXPECT_EQ(c.size(), 4u);
}

// Winding number of a polygon around a point, from the angles it sweeps.
int Winding(const Vec2& p, const Polygon2d& poly) {
    double sum = 0;
    for (uint32_t i = 0; i < poly.Count(); ++i) {
        const Vec2& a = poly[i];
        const Vec2& b = poly[(i + 1) % poly.Count()];
        double a1 = std::atan2(double(a.y) - p.y, double(a.x) - p.x);
        double a2 = std::atan2(double(b.y) - p.y, double(b.x) - p.x);
        double d  = a2 - a1;
        while (d > M_PI)
            d -= 2 * M_PI;
        while (d < -M_PI)
            d += 2 * M_PI;
        sum += d;
    }
    return int(std::lround(sum / (2 * M_PI)));
}

Polygon2d MakePoly(std::initializer_list<Vec2> corners) {
    Polygon2d poly;
    for (const Vec2& v : corners)
        poly.Add(v);
    return poly;
}

TEST(PolyContainsPointDeathTest, SquareAndFarCorners) {
    Polygon2d square = MakePoly({{0, 0}, {10, 0}, {10, 10}, {0, 10}});
    EXPECT_EQ(PolyContainsPoint({5, 5}, square), 1u);
    EXPECT_EQ(PolyContainsPoint({15, 5}, square), 0u);
    EXPECT_EQ(PolyContainsPoint({9.95f, 5}, square), 0u);  // within one unit of cross product
    // Cross products above 2^31: corners 100,000 apart, as on large maps.
    Polygon2d big = MakePoly({{0, 0}, {100000, 0}, {100000, 100000}, {0, 100000}});
    EXPECT_EQ(PolyContainsPoint({50000, 50000}, big), 1u);
    EXPECT_EQ(PolyContainsPoint({150000, 50000}, big), 0u);
    Polygon2d reversed = MakePoly({{0, 100000}, {100000, 100000}, {100000, 0}, {0, 0}});
    EXPECT_EQ(PolyContainsPoint({50000, 50000}, reversed), 1u);
    EXPECT_DEATH(PolyContainsPoint({0, 0}, Polygon2d()), "index < m_count");

    Vec2  centre;
    float radiusSq;
    PolyCentroidRadius(square, &centre, &radiusSq);
    EXPECT_EQ(centre.x, 5);
    EXPECT_EQ(centre.y, 5);
    EXPECT_EQ(radiusSq, 50);
}

TEST(PolyContainsPoint, AgreesWithWindingOnRandomPolygons) {
    std::mt19937 rng(11);
    std::uniform_real_distribution<double> unit(0, 1);
    int checked = 0;
    for (int poly = 0; poly < 200; ++poly) {
        // A star-shaped polygon, in either direction, up to 200,000 units across.
        double cx = (unit(rng) - 0.5) * 200000, cy = (unit(rng) - 0.5) * 200000;
        double reach = 100 + unit(rng) * 99000;
        uint32_t n   = 3 + rng() % 12;
        std::vector<double> angles;
        for (uint32_t i = 0; i < n; ++i)
            angles.push_back(unit(rng) * 2 * M_PI);
        std::sort(angles.begin(), angles.end());
        if (rng() & 1)
            std::reverse(angles.begin(), angles.end());
        Polygon2d polygon;
        for (double a : angles) {
            double r = reach * (0.2 + 0.8 * unit(rng));
            polygon.Add({float(cx + r * std::cos(a)), float(cy + r * std::sin(a))});
        }
        for (int k = 0; k < 50; ++k) {
            Vec2 p = {float(cx + (unit(rng) - 0.5) * 2.4 * reach), float(cy + (unit(rng) - 0.5) * 2.4 * reach)};
            bool clear = true;
            for (uint32_t i = 0; i < n && clear; ++i) {
                const Vec2& a = polygon[i];
                const Vec2& b = polygon[(i + 1) % n];
                double c = (double(b.x) - a.x) * (double(p.y) - a.y) - (double(p.x) - a.x) * (double(b.y) - a.y);
                clear = std::fabs(c) > 1;
            }
            if (!clear)
                continue;
            ++checked;
            EXPECT_EQ(PolyContainsPoint(p, polygon), Winding(p, polygon) != 0 ? 1u : 0u)
                << p.x << "," << p.y << " polygon " << poly;
        }
    }
    EXPECT_GT(checked, 9000);
}

} // namespace
