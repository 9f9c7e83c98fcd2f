// Zone polygons against Detour's polygon queries (dtPointInPolygon and
// dtDistancePtSegSqr2D on the same outlines, laid in Detour's x-z plane):
// point and circle tests on random concave outlines, the coverage grid's
// cells against 64 sample points each, and the tree's repeatability.
#include <gtest/gtest.h>

#include <DetourCommon.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "Engine/Map/Zones/ZonesPriv.h"
#include "content/ContentBytes.h"

using namespace IZones;

namespace {

// Compares zone polygon tests with Detour as an independent reference. Random outlines become
// zones in a map of this size, and the same corners are copied into Detour's layout, so both sides
// answer for identical geometry. Points too close to an edge for float rounding to be trusted are
// skipped, and minimum counts ensure that enough telling cases were met. The last test compares
// the built tree nodes across maps and settles the borderline cases on a plain square.
const Rect ZPO_MAP{-12288, -12288, 12288, 12288};

// A star-shaped outline, clockwise with y up, its corners at random radii.
std::vector<Vec2> ZpoOutline(ContentRng& rng, uint32_t n, float cx, float cy) {
    std::vector<Vec2> v(n);
    for (uint32_t i = 0; i < n; ++i) {
        // Each corner stays within 0.2 to 0.8 of its own sector, so the corners keep their order
        // and the outline cannot cross itself. With n = 10 the first lies between -7.2 and -28.8
        // degrees. Neighbours are at most 1.6 sectors apart, 115.2 degrees for n = 5, which keeps
        // the centre inside.
        const double a = -2 * M_PI * (i + 0.2 + 0.6 * rng.Unit()) / n;
        const double r = 300 + 1500 * rng.Unit();
        v[i]           = {float(cx + r * std::cos(a)), float(cy + r * std::sin(a))};
    }
    return v;
}

// Three floats a corner, with y moved to Detour's z and the height left 0.
std::vector<float> ZpoDetourVerts(const std::vector<Vec2>& v) {
    std::vector<float> d;
    for (const Vec2& p : v)
        d.insert(d.end(), {p.x, 0, p.y});
    return d;
}

// Returns the squared distance to the nearest edge, so callers take a root or square their radius.
// The modulo adds the closing edge from the last corner to the first; t is an output Detour
// requires and is not used.
float ZpoEdgeDistSq(const std::vector<float>& d, uint32_t n, const Vec2& p) {
    const float pt[3] = {p.x, 0, p.y};
    float       best  = INFINITY;
    for (uint32_t i = 0; i < n; ++i) {
        float t;
        best = std::min(best, dtDistancePtSegSqr2D(pt, &d[3 * i], &d[3 * ((i + 1) % n)], t));
    }
    return best;
}

bool ZpoInside(const std::vector<float>& d, uint32_t n, const Vec2& p) {
    const float pt[3] = {p.x, 0, p.y};
    return dtPointInPolygon(pt, d.data(), int(n));
}

}  // namespace

TEST(ZonesPoly, PointAndCircleTestsAgreeWithDetour) {
    ContentRng rng(104);
    CZones*    zones = ZonesCreate(ZPO_MAP, 0);
    uint32_t   points = 0, inside = 0, circlesIn = 0;
    // Runs 50 outlines of 2000 points, all in one map, so later zones are tested with earlier ones
    // present. Skipped points count as well.
    for (uint32_t k = 0; points < 100000; ++k) {
        const uint32_t          n = 5 + rng.Below(60);
        const std::vector<Vec2> v = ZpoOutline(rng, n, -4000 + 8000 * rng.Unit(), -4000 + 8000 * rng.Unit());
        const Zone* zone = zones->pop.CreateZone(0, n, v.data(), 0, 0, 0xFFFFFFFF, nullptr);
        const std::vector<float> d = ZpoDetourVerts(v);
        const Rect b = ZoneBounds(n, v.data());
        for (uint32_t i = 0; i < 2000; ++i, ++points) {
            // The box reaches 100 units beyond the bounds on every side, so points outside them
            // are tried too.
            const Vec2  p{b.x0 - 100 + (b.x1 - b.x0 + 200) * rng.Unit(), b.y0 - 100 + (b.y1 - b.y0 + 200) * rng.Unit()};
            const float edge = ZpoEdgeDistSq(d, n, p);
            // A squared distance of 1e-6 is 0.001 units; that close, rounding decides the side.
            if (edge < 1e-6f)
                continue;
            const bool in = ZpoInside(d, n, p);
            ASSERT_EQ(zones->pop.ContainsPoint(zone, p), in) << k << " " << p.x << " " << p.y;
            inside += in;
            const float r = 400 * rng.Unit();
            if (std::fabs(std::sqrt(edge) - r) < 1e-2f)
                continue;
            // A circle fits when its centre is inside and the nearest edge is farther than r. At
            // distance 100, a radius of 99.5 fits, as 10000 > 9900.25.
            const bool circle = in && edge > r * r;
            ASSERT_EQ(zones->pop.ContainsCircle(zone, p, r), circle) << k << " r " << r;
            circlesIn += circle;
        }
    }
    EXPECT_GT(inside, 20000u);
    EXPECT_GT(circlesIn, 5000u);
    ZonesDestroy(zones);
}

TEST(ZonesPoly, CoverageCellsAgreeWithSamplePoints) {
    ContentRng rng(7);
    CZones*    zones = ZonesCreate(ZPO_MAP, 0);
    uint32_t   counts[4] = {};
    for (uint32_t k = 0; k < 12; ++k) {
        const uint32_t          n = 6 + rng.Below(40);
        const std::vector<Vec2> v = ZpoOutline(rng, n, -3000 + 6000 * rng.Unit(), -3000 + 6000 * rng.Unit());
        const Zone* zone = zones->pop.CreateZone(0, n, v.data(), 0, 0, 0xFFFFFFFF, nullptr);
        const std::vector<float> d = ZpoDetourVerts(v);
        ASSERT_EQ((zone->cells[2] - zone->cells[0]) % 4, 0);
        // The cell bounds are half-open: x from cells[0] to below cells[2], y from cells[1] to
        // below cells[3].
        for (int32_t y = zone->cells[1]; y < zone->cells[3]; ++y) {
            for (int32_t x = zone->cells[0]; x < zone->cells[2]; ++x) {
                // A level-1 cell is one 192-unit cell.
                const uint32_t value = zones->pop.Coverage(zone, 1, x, y);
                uint32_t       in = 0;
                // An 8 by 8 grid of points at the centres of 24-unit squares: j = 9 is column 1,
                // row 1, so 36 units in from the cell's corner on both axes.
                for (uint32_t j = 0; j < 64; ++j)
                    in += ZpoInside(d, n, {(float(x) + (float(j % 8) + 0.5f) / 8) * 192,
                                           (float(y) + (float(j / 8) + 0.5f) / 8) * 192});
                // Tests every outline edge against the cell's four sides. The intersection call
                // takes a start and a direction for each segment, hence the differences.
                bool crossed = false;
                for (uint32_t i = 0; i < n; ++i) {
                    const Vec2& a = v[i];
                    const Vec2& c = v[(i + 1) % n];
                    const Vec2  corners[4] = {{float(x) * 192, float(y) * 192}, {float(x + 1) * 192, float(y) * 192},
                                              {float(x + 1) * 192, float(y + 1) * 192}, {float(x) * 192, float(y + 1) * 192}};
                    for (uint32_t e = 0; e < 4; ++e)
                        crossed = crossed || MathSegmentsIntersect2d(a, {c.x - a.x, c.y - a.y}, corners[e],
                                                                    {corners[(e + 1) % 4].x - corners[e].x,
                                                                     corners[(e + 1) % 4].y - corners[e].y});
                }
                ++counts[value];
                // The checks run from the value to the samples, not back: a narrow spike can pass
                // between the points, so 64 hits alone do not prove full cover.
                if (value == 3) {
                    EXPECT_EQ(in, 64u) << x << "," << y;
                }
                if (value == 0) {
                    EXPECT_EQ(in, 0u) << x << "," << y;
                }
                if (crossed) {
                    EXPECT_EQ(value, 1u) << x << "," << y;
                }
            }
        }
        // Beside the grid nothing is covered; a level-3 cell sums its four.
        EXPECT_EQ(zones->pop.Coverage(zone, 1, zone->cells[2] + 5, zone->cells[1]), 0u);
    }
    // Each of the three values must turn up often enough for its check to mean something.
    EXPECT_GT(counts[3], 100u);
    EXPECT_GT(counts[1], 100u);
    EXPECT_GT(counts[0], 100u);
    ZonesDestroy(zones);
}

TEST(ZonesPoly, TheTreeOfAnOutlineIsTheSameEveryTime) {
    ContentRng              rng(11);
    const std::vector<Vec2> v = ZpoOutline(rng, 50, 0, 0);
    std::vector<BspNode>    first;
    for (int run = 0; run < 3; ++run) {
        CZones* zones = ZonesCreate(ZPO_MAP, 0);
        zones->pop.CreateZone(0, 50, v.data(), 0, 0, 0xFFFFFFFF, nullptr);
        if (run == 0)
            first = zones->pop.nodes;
        // Sizes first, so that the byte comparison below stays within both arrays; it demands
        // bit-identical nodes, not merely close ones.
        ASSERT_EQ(zones->pop.nodes.size(), first.size());
        EXPECT_EQ(std::memcmp(zones->pop.nodes.data(), first.data(), first.size() * sizeof(BspNode)), 0);
        ZonesDestroy(zones);
    }
    // A point on an edge's line counts as the back side: outside at a corner.
    CZones*    zones = ZonesCreate(ZPO_MAP, 0);
    // Clockwise with y up, like the random outlines.
    const Vec2 square[4] = {{0, 0}, {0, 1000}, {1000, 1000}, {1000, 0}};
    const Zone* z = zones->pop.CreateZone(0, 4, square, 0, 0, 0xFFFFFFFF, nullptr);
    EXPECT_TRUE(zones->pop.ContainsPoint(z, {500, 500}));
    EXPECT_FALSE(zones->pop.ContainsPoint(z, {0, 500}));
    // The bottom edge, y = 0, is exactly 100 units from this centre.
    EXPECT_FALSE(zones->pop.ContainsCircle(z, {500, 100}, 100));  // touching is not inside
    EXPECT_TRUE(zones->pop.ContainsCircle(z, {500, 100}, 99.5f));
    ZonesDestroy(zones);
}
