/*
 * Checks the conversion of a view frustum into spans of grid cells, one span per row of y. Helpers
 * build a pyramid with outward planes in double precision and store it as floats. Fixed views
 * looking straight down give results that can be worked out by hand, from single outline lines to
 * whole rows. Random views are then compared with the convex hull of the projected points, cut to
 * each row, which shares no steps with the plane-based outline.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

#include "Engine/Gr/GrCull.h"

namespace {

// Doubles keep the rounding of the expected geometry well below that of the floats under test.
struct D3 {
    double x, y, z;
};
D3 Sub(D3 a, D3 b) {
    return {a.x - b.x, a.y - b.y, a.z - b.z};
}
D3 Cross(D3 a, D3 b) {
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
double Dot(D3 a, D3 b) {
    return a.x * b.x + a.y * b.y + a.z * b.z;
}
// The length must not be zero, so callers may not pass the cross product of parallel vectors.
D3 Unit(D3 a) {
    double l = std::sqrt(Dot(a, a));
    return {a.x / l, a.y / l, a.z / l};
}
D3 Add(D3 a, D3 b, double s = 1) {
    return {a.x + b.x * s, a.y + b.y * s, a.z + b.z * s};
}

// The pyramid of an eye and four far corners with outward planes, in the
// numbering the culling code reads: side i through the eye, corner i (corner 4
// for 0) and corner i + 1; plane 4 the base.
GrCullFrustum MakeFrustum(D3 eye, const D3 corners[4]) {
    D3 p[5] = {eye, corners[0], corners[1], corners[2], corners[3]};
    // The mean of the five points lies inside the pyramid and serves to tell the inner side of
    // each plane from the outer.
    D3 centroid{};
    for (const D3& q : p)
        centroid = Add(centroid, q, 0.2);
    GrCullFrustum f;
    for (int i = 0; i < 5; ++i)
        f.points[i] = {float(p[i].x), float(p[i].y), float(p[i].z)};
    auto plane = [&](int k, D3 a, D3 b, D3 c) {
        D3 n = Unit(Cross(Sub(b, a), Sub(c, a)));
        // Turns the normal away from the centroid, so the order of the three points does not
        // matter.
        if (Dot(n, Sub(centroid, a)) > 0)
            n = {-n.x, -n.y, -n.z};
        f.planes[k][0] = float(n.x), f.planes[k][1] = float(n.y), f.planes[k][2] = float(n.z);
        // With this constant, n . p + d is zero on the plane, negative inside the pyramid and
        // positive outside.
        f.planes[k][3] = float(-Dot(n, a));
    };
    for (int i = 0; i < 4; ++i)
        plane(i, eye, p[i == 0 ? 4 : i], p[i + 1]);
    plane(4, p[1], p[2], p[3]);
    return f;
}

// Angles are in radians and the grid's up axis is z. A pitch of straight up or down would make
// forward parallel to z and leave no right vector, so callers have to stay clear of it.
GrCullFrustum ViewFrustum(D3 eye, double yaw, double pitch, double fov, double far) {
    D3     forward = {std::cos(pitch) * std::cos(yaw), std::cos(pitch) * std::sin(yaw), std::sin(pitch)};
    D3     right   = Unit(Cross(forward, D3{0, 0, 1}));
    D3     up      = Cross(right, forward);
    double t = std::tan(fov / 2), a = 4.0 / 3.0;
    D3     corners[4];
    // Goes round the base in order, so that neighbouring corners share a side plane.
    const int signs[4][2] = {{-1, 1}, {1, 1}, {1, -1}, {-1, -1}};
    for (int i = 0; i < 4; ++i) {
        // dir is not normalised: its part along forward is 1, so scaling by far puts all four
        // corners on one plane at that depth.
        D3 dir     = Add(Add(forward, right, signs[i][0] * t * a), up, signs[i][1] * t);
        corners[i] = Add(eye, dir, far);
    }
    return MakeFrustum(eye, corners);
}

struct P2 {
    double x, y;
};

// Andrew's monotone chain, counter-clockwise.
std::vector<P2> Hull(std::vector<P2> pts) {
    std::sort(pts.begin(), pts.end(), [](P2 a, P2 b) { return a.x < b.x || (a.x == b.x && a.y < b.y); });
    auto cross = [](P2 o, P2 a, P2 b) { return (a.x - o.x) * (b.y - o.y) - (a.y - o.y) * (b.x - o.x); };
    std::vector<P2> h(2 * pts.size());
    size_t          k = 0;
    for (size_t i = 0; i < pts.size(); ++i) {
        // A cross product of zero or less means a right turn or a straight line, so the middle
        // point is dropped and collinear points do not stay in the hull.
        while (k >= 2 && cross(h[k - 2], h[k - 1], pts[i]) <= 0)
            --k;
        h[k++] = pts[i];
    }
    // Walks back for the upper chain. t keeps the pops from eating into the finished lower chain.
    for (size_t i = pts.size() - 1, t = k + 1; i-- > 0;) {
        while (k >= t && cross(h[k - 2], h[k - 1], pts[i]) <= 0)
            --k;
        h[k++] = pts[i];
    }
    // The way back ends on the starting point, which is then stored twice, so the last entry is
    // cut off.
    h.resize(k - 1);
    return h;
}

// The polygon cut to lo <= y <= hi; empty when they do not meet.
std::vector<P2> ClipY(const std::vector<P2>& poly, double lo, double hi) {
    // Keeps the part of a polygon on one side of a horizontal line by walking its edges, the last
    // of which leads back to the first point.
    auto cut = [](const std::vector<P2>& in, double y, bool keepAbove) {
        std::vector<P2> out;
        for (size_t i = 0; i < in.size(); ++i) {
            P2   a = in[i], b = in[(i + 1) % in.size()];
            bool ina = keepAbove ? a.y >= y : a.y <= y, inb = keepAbove ? b.y >= y : b.y <= y;
            if (ina)
                out.push_back(a);
            // The ends lie on different sides here, so b.y - a.y cannot be zero. An edge from (0,
            // 0) to (10, 4) cut at y = 1 gives x = 0 + 10 * 1 / 4 = 2.5.
            if (ina != inb)
                out.push_back({a.x + (b.x - a.x) * (y - a.y) / (b.y - a.y), y});
        }
        return out;
    };
    return cut(cut(poly, lo, true), hi, false);
}

}  // namespace

TEST(GrCull, RowsOfAFrustumLookingStraightDown) {
    const D3      corners[4] = {{-100, 600, 0}, {500, 600, 0}, {500, 0, 0}, {-100, 0, 0}};
    GrCullFrustum f          = MakeFrustum({200, 300, 1000}, corners);

    // Edges between two faces that both face up, or parallel to the rows, give no line.
    Vec3     lines[GR_CULL_MAX_LINE_COUNT];
    uint32_t count = 0;
    for (uint32_t e = 0; e < GR_CULL_EDGES; ++e) {
        uint32_t before = count;
        GrCullAddOutlineLine(&count, lines, f.planes, f.points, e);
        // The four sides face up and the base faces down, so the outline consists of base edges.
        // Two of those run along the rows, which leaves the edges at x = -100 and x = 500.
        EXPECT_EQ(count - before, (e == 4 || e == 6) ? 1u : 0u) << e;
    }
    ASSERT_EQ(count, 2u);
    // A line holds a, b and a constant c, with a * x + b * y + c <= 0 inside: -x - 100 <= 0 is x
    // >= -100. The ratio of c to a gives the crossing with the x axis.
    EXPECT_NEAR(lines[0].x, -1, 0.01);  // x >= -100
    EXPECT_NEAR(lines[0].z / lines[0].x, 100, 0.01);
    EXPECT_NEAR(lines[1].x, 1, 0.01);   // x <= 500
    EXPECT_NEAR(lines[1].z / lines[1].x, -500, 0.01);

    const float gridStep[2] = {192, 192};
    struct Row {
        GrIntRange              range;
        std::vector<GrIntRange> rows;
    };
    // With cells of 192, x runs from floor(-100 / 192) = -1 to ceil(500 / 192) = 3, and y from 0
    // to ceil(600 / 192) = 4. Rows 0 to 3 therefore hold {-1, 3}, and rows outside are written as
    // {0, 0}.
    const GrIntRange all = {-1, 3}, none = {0, 0};
    const Row        rows[] = {
        {{-2, 6}, {none, none, all, all, all, all, none, none}},
        {{2, 3}, {all}},
        {{-10, -5}, {none, none, none, none, none}},
        {{10, 12}, {none, none}},
        {{3, 3}, {}},
    };
    for (const Row& r : rows) {
        // Exactly sized: a write outside the range is an ASan error.
        std::vector<GrIntRange> data(r.rows.size(), GrIntRange{77, 77});
        int32_t                 bounds[4];
        GrCullFrustumToGrid(f, gridStep, &r.range, data.data(), bounds);
        for (size_t j = 0; j < data.size(); ++j) {
            EXPECT_EQ(data[j].min, r.rows[j].min) << r.range.min << " row " << j;
            EXPECT_EQ(data[j].max, r.rows[j].max) << r.range.min << " row " << j;
        }
        // The bounds cover the whole frustum as min x, min y, max x, max y, whatever range of rows
        // was asked for.
        EXPECT_EQ(bounds[0], -1);
        EXPECT_EQ(bounds[1], 0);
        EXPECT_EQ(bounds[2], 3);
        EXPECT_EQ(bounds[3], 4);
    }
    const GrIntRange empty = {5, 5};
    int32_t          bounds[4];
    // An empty range needs no row data, so a null pointer goes with it and just the bounds are
    // filled.
    GrCullFrustumToGrid(f, gridStep, &empty, nullptr, bounds);
    EXPECT_EQ(bounds[2], 3);
}

// Planes turned inwards outline an empty region: every row span crosses, and
// the rows come out empty instead of failing.
TEST(GrCull, CrossedSpansAndExtraLinesAreDropped) {
    const D3      corners[4] = {{-100, 600, 0}, {500, 600, 0}, {500, 0, 0}, {-100, 0, 0}};
    GrCullFrustum f          = MakeFrustum({200, 300, 1000}, corners);
    for (auto& p : f.planes)
        for (float& v : p)
            v = -v;
    const float             gridStep[2] = {192, 192};
    const GrIntRange        range       = {0, 4};
    std::vector<GrIntRange> data(4, GrIntRange{77, 77});
    GrCullFrustumToGrid(f, gridStep, &range, data.data(), nullptr);
    for (const GrIntRange& r : data) {
        // The fill value 77 has to be gone, so an empty row is written and not skipped.
        EXPECT_EQ(r.min, 0);
        EXPECT_EQ(r.max, 0);
    }

    Vec3     lines[GR_CULL_MAX_LINE_COUNT] = {{1, 0, 1}, {1, 0, 2}, {1, 0, 3}, {1, 0, 4}, {1, 0, 5}};
    uint32_t count                         = GR_CULL_MAX_LINE_COUNT;
    // Edge 4 gave a line in the test above. With the array full it must neither raise the count
    // nor overwrite the last entry.
    GrCullAddOutlineLine(&count, lines, f.planes, f.points, 4);
    EXPECT_EQ(count, GR_CULL_MAX_LINE_COUNT);
    EXPECT_EQ(lines[4].z, 5);
}

TEST(GrCullDeathTest, Arguments) {
    GrCullFrustum    f{};
    const float      bad[2] = {0, 1}, good[2] = {1, 1};
    const GrIntRange rows = {0, 2}, empty = {0, 0};
    int32_t          bounds[4];
    EXPECT_DEATH(GrCullFrustumToGrid(f, bad, &empty, nullptr, bounds), "gridStep.x > 0");
    // The expected text is a regular expression, so the bars and brackets of the condition are
    // escaped.
    EXPECT_DEATH(GrCullFrustumToGrid(f, good, &rows, nullptr, bounds),
                 "horzLineData \\|\\| \\(horzLineRange.min == horzLineRange.max\\)");
    EXPECT_DEATH(GrCullFrustumToGrid(f, good, &empty, nullptr, nullptr), "horzLineData \\|\\| overallBounds");
}

// Random views against an independent method: the convex hull of the five
// projected points, cut to each row. Every cell the hull meets lies inside the
// row's span, and the span is at most one cell wider on each side.
TEST(GrCull, RowsCoverTheHullOfRandomViews) {
    std::mt19937                           rng(220);
    std::uniform_real_distribution<double> u(0, 1);
    // In world units; it absorbs the difference between float results and the double hull near
    // cell borders.
    const double                           tol = 0.5;
    int                                    rowsChecked = 0;
    for (int trial = 0; trial < 1500; ++trial) {
        D3     eye   = {u(rng) * 4000 - 2000, u(rng) * 4000 - 2000, 20 + u(rng) * 3000};
        double yaw   = u(rng) * 2 * M_PI;
        // From 85 degrees down to 20 up, so ViewFrustum does not meet a vertical view.
        double pitch = (-85 + u(rng) * 105) * M_PI / 180;
        double fov   = (30 + u(rng) * 70) * M_PI / 180;
        double far   = 500 + u(rng) * 5500;
        GrCullFrustum f = ViewFrustum(eye, yaw, pitch, fov, far);
        // The two steps vary on their own, so cells are often not square and a mix-up of x and y
        // would show.
        const float   step[2] = {trial % 3 ? 192.0f : 100.0f, trial % 2 ? 192.0f : 150.0f};

        std::vector<P2> pts;
        for (const Vec3& p : f.points)
            pts.push_back({p.x, p.y});
        std::vector<P2> hull = Hull(pts);
        double          minY = 1e30, maxY = -1e30;
        for (const P2& p : pts)
            minY = std::min(minY, p.y), maxY = std::max(maxY, p.y);

        // Ranges that start below, inside or above the frustum's rows.
        int32_t    y0    = int32_t(std::floor(minY / step[1])), y1 = int32_t(std::ceil(maxY / step[1]));
        // Starts up to 40 rows before or 39 after the first row of the frustum; the length can be
        // zero, which the null data pointer below goes with.
        int32_t    first = y0 + int32_t(rng() % 80) - 40;
        GrIntRange range = {first, first + int32_t(rng() % 80)};
        if (trial % 7 == 0)
            range = {y0 - 3, y1 + 3};
        std::vector<GrIntRange> data(size_t(range.max - range.min));
        int32_t                 bounds[4];
        GrCullFrustumToGrid(f, step, &range, data.empty() ? nullptr : data.data(), bounds);
        EXPECT_EQ(bounds[1], y0);
        EXPECT_EQ(bounds[3], y1);

        for (int32_t j = range.min; j < range.max; ++j) {
            const GrIntRange& got = data[size_t(j - range.min)];
            double            yl = double(j) * step[1], yh = yl + step[1];
            if (yh < minY - tol || yl > maxY + tol) {
                EXPECT_TRUE(got.min == 0 && got.max == 0) << "trial " << trial << " row " << j;
                continue;
            }
            // The strip is narrowed by the tolerance, so everything in this cut surely belongs to
            // the row and has to be covered.
            std::vector<P2> cut = ClipY(hull, yl + tol, yh - tol);
            if (cut.empty())
                continue;  // the row only grazes the outline
            auto extent = [](const std::vector<P2>& poly, double* lo, double* hi) {
                *lo = 1e30, *hi = -1e30;
                for (const P2& p : poly)
                    *lo = std::min(*lo, p.x), *hi = std::max(*hi, p.x);
            };
            double lo, hi, outerLo, outerHi;
            extent(cut, &lo, &hi);
            // The widened strip gives the largest extent the row could have, which limits how far
            // the span may reach.
            extent(ClipY(hull, yl - tol, yh + tol), &outerLo, &outerHi);
            ++rowsChecked;
            // For lo = 100, hi = 500 and a step of 192, min may be at most floor(100.5 / 192) = 0
            // and max at least ceil(499.5 / 192) = 3. If the wider cut has the same extent, min
            // may not go below -1 nor max above 4.
            EXPECT_LE(got.min, std::floor((lo + tol) / step[0])) << "trial " << trial << " row " << j;
            EXPECT_GE(got.max, std::ceil((hi - tol) / step[0])) << "trial " << trial << " row " << j;
            EXPECT_GE(got.min, std::floor((outerLo - tol) / step[0]) - 1) << "trial " << trial << " row " << j;
            EXPECT_LE(got.max, std::ceil((outerHi + tol) / step[0]) + 1) << "trial " << trial << " row " << j;
        }
    }
    // Guards against a run in which nearly all rows were skipped and the checks above proved
    // little.
    EXPECT_GT(rowsChecked, 5000);
}
