#include <gtest/gtest.h>

#include <cmath>

#include "Base/Rtl/Crc.h"
#include "Base/Rtl/Random.h"
#include "Engine/Map/Path/PathBuild.h"
#include "Engine/Map/Path/PathFlood.h"
#include "Engine/Map/Path/PathLocate.h"
#include "content/ContentPath.h"
#include "content/ContentPathWorld.h"
#include "support/LogCapture.h"

namespace {

constexpr float  TILE = 96.0f;
constexpr uint32_t MODE2 = 2u << 24;

// A height grid over the map rectangle x 0.., y ..0 (y1 = 0 the top edge).
struct Terrain {
    uint32_t           wv, hv;
    std::vector<float> h;
    Terrain(uint32_t w, uint32_t hh, float fill = 0) : wv(w), hv(hh), h(size_t(w) * hh, fill) {}
    float&         At(uint32_t i, uint32_t j) { return h[size_t(j) * wv + i]; }
    PathHeightGrid Grid() const { return {wv, hv, h.data()}; }
    // Sample (i, j) lies at (96 i, -96 j).
    static Vec2 Point(float i, float j) { return {TILE * i, -TILE * j}; }
};

std::vector<std::vector<PathLoopVertex>> Loops(const Terrain& t, uint32_t word,
                                               std::vector<Vec2> starts,
                                               std::vector<Vec2> portals = {}) {
    std::vector<PathLoopVertex> all;
    PathFloodLoops(word, t.Grid(), 0, 0, starts.data(), uint32_t(starts.size()), portals.data(),
                   uint32_t(portals.size()), &all);
    std::vector<std::vector<PathLoopVertex>> loops(1);
    for (const PathLoopVertex& v : all) {
        if (v.flags & FLOOD_TERMINATOR)
            loops.emplace_back();
        else
            loops.back().push_back(v);
    }
    loops.pop_back();
    return loops;
}

// Shoelace area: negative for a clockwise loop with y up.
double SignedArea(const std::vector<PathLoopVertex>& loop) {
    double a = 0;
    for (size_t i = 0; i + 1 < loop.size(); ++i)
        a += double(loop[i].x) * loop[i + 1].y - double(loop[i + 1].x) * loop[i].y;
    return a / 2;
}

double MaxX(const std::vector<PathLoopVertex>& loop) {
    double m = -1e30;
    for (const PathLoopVertex& v : loop)
        m = std::max(m, double(v.x));
    return m;
}

double DistToLoop(double x, double y, const std::vector<PathLoopVertex>& loop) {
    double best = 1e30;
    for (size_t i = 0; i + 1 < loop.size(); ++i) {
        double ax = loop[i].x, ay = loop[i].y, bx = loop[i + 1].x - ax, by = loop[i + 1].y - ay;
        double t = std::clamp(((x - ax) * bx + (y - ay) * by) / (bx * bx + by * by), 0.0, 1.0);
        best = std::min(best, std::hypot(x - ax - t * bx, y - ay - t * by));
    }
    return best;
}

TEST(PathFlood, FlatTerrainGivesOneClockwiseLoop) {
    Terrain t(21, 16);
    auto    loops = Loops(t, 0, {Terrain::Point(10, 8)});
    ASSERT_EQ(loops.size(), 1u);
    const auto& loop = loops[0];
    // The flooded area runs from the map's left and top edges to one tile
    // past the last samples (the repeated column and row).
    double right = TILE * 21, bottom = -TILE * 16;
    EXPECT_LT(SignedArea(loop), 0);
    EXPECT_NEAR(-SignedArea(loop), right * -bottom, 0.03 * right * -bottom);
    EXPECT_EQ(loop.front().x, loop.back().x);
    EXPECT_EQ(loop.front().y, loop.back().y);
    // Straight runs collapse; only the corners keep extra vertices.
    EXPECT_LE(loop.size(), 13u);
    for (const PathLoopVertex& v : loop) {
        EXPECT_GE(v.x, 0);
        EXPECT_LE(v.x, right);
        EXPECT_LE(v.y, 0);
        EXPECT_GE(v.y, bottom);
    }
    // Every point of the flooded area's edge lies within 136 of the loop.
    for (double s = 0; s <= 1; s += 0.01) {
        EXPECT_LE(DistToLoop(s * right, 0, loop), 136.01);
        EXPECT_LE(DistToLoop(s * right, bottom, loop), 136.01);
        EXPECT_LE(DistToLoop(0, s * bottom, loop), 136.01);
        EXPECT_LE(DistToLoop(right, s * bottom, loop), 136.01);
    }
}

// The class of each cell of tile (2, 2) for a terrain of 5 x 5 samples.
struct ClassCase {
    const char* name;
    uint32_t    word;
    float       degrees;     // a plane along x at this slope from fill at sample 0 ...
    float       dir;         // ... going down (+1: z grows) or up (-1)
    float       fill;        // or, with degrees 0, every sample at this height ...
    float       corner;      // ... and sample (1, 1) at this one
    uint32_t    upperLeft, lowerRight;
};

TEST(PathFlood, TrianglesClassifyBySlopeHeightAndMode) {
    const ClassCase cases[] = {
        {"flat", 0, 0, 0, 0, 0, 0, 0},
        {"32 degrees, mode 0: steep", 0, 32, -1, 0, 0, FLOOD_STEEP, FLOOD_STEEP},
        {"32 degrees, mode 2: walkable", MODE2, 32, -1, 0, 0, 0, 0},
        {"37 degrees, mode 0: blocked", 0, 37, -1, 0, 0, FLOOD_BLOCKED, FLOOD_BLOCKED},
        {"42 degrees, mode 2: steep", MODE2, 42, -1, 0, 0, FLOOD_STEEP, FLOOD_STEEP},
        {"all above 40: blocked", 0, 0, 0, 41, 41, FLOOD_BLOCKED, FLOOD_BLOCKED},
        {"a corner at exactly 40", 0, 0, 0, 41, 40, 0, FLOOD_BLOCKED},
        {"cliff under build bit 0, first corner at 0 or below", 1, 70, 1, 0, 0, 0, 0},
        {"cliff under build bit 0, first corner above ground", 1, 70, 1, -1000, 0, FLOOD_BLOCKED,
         FLOOD_BLOCKED},
        {"the same cliff without build bit 0", 0, 70, 1, 0, 0, FLOOD_BLOCKED, FLOOD_BLOCKED},
    };
    for (const ClassCase& c : cases) {
        Terrain t(5, 5, c.fill);
        for (uint32_t j = 0; j < 5; ++j)
            for (uint32_t i = 0; i < 5; ++i) {
                if (c.degrees)
                    t.At(i, j) = c.fill + c.dir * std::tan(c.degrees * 3.14159265f / 180) * TILE * i;
                else if (i == 1 && j == 1)
                    t.At(i, j) = c.corner;
            }
        PathFloodGrid g;
        ASSERT_TRUE(PathFloodSetup(c.word, t.Grid(), 0, 0, nullptr, 0, nullptr, 0, &g));
        uint32_t cell = 2 * 2 * g.w + 2 * 2;
        EXPECT_EQ(g.cells[cell].flags & FLOOD_CLASS_MASK, c.upperLeft) << c.name;
        EXPECT_EQ(g.cells[cell + 1].flags & FLOOD_CLASS_MASK, c.lowerRight) << c.name;
        // The ring is blocked; the repeated column copies the last one.
        EXPECT_EQ(g.cells[0].flags & FLOOD_CLASS_MASK, FLOOD_BLOCKED);
        EXPECT_EQ(g.cells[2 * g.w + 2 * 5].flags, g.cells[2 * g.w + 2 * 4].flags) << c.name;
    }
}

TEST(PathFlood, SteepGroundFloodsOnlyFromSimilarSlopes) {
    // Flat on the left, a 32-degree ramp from sample 10 on.
    Terrain t(21, 12);
    for (uint32_t j = 0; j < 12; ++j)
        for (uint32_t i = 10; i < 21; ++i)
            t.At(i, j) = -std::tan(32 * 3.14159265f / 180) * TILE * (i - 10);
    auto mode0 = Loops(t, 0, {Terrain::Point(4, 6)});
    auto mode2 = Loops(t, MODE2, {Terrain::Point(4, 6)});
    ASSERT_EQ(mode0.size(), 1u);
    ASSERT_EQ(mode2.size(), 1u);
    EXPECT_LE(MaxX(mode0[0]), TILE * 10 + 1);
    EXPECT_EQ(MaxX(mode2[0]), TILE * 21);
    // Started on the ramp, mode 0 floods the ramp (all one slope) and walks
    // off it onto the flat: only entering steep ground needs a like slope.
    auto onRamp = Loops(t, 0, {Terrain::Point(15, 6)});
    ASSERT_EQ(onRamp.size(), 1u);
    EXPECT_EQ(MaxX(onRamp[0]), TILE * 21);
    EXPECT_NEAR(-SignedArea(onRamp[0]), TILE * 21 * TILE * 12, 0.03 * TILE * 21 * TILE * 12);
}

bool Crosses(const PathLoopVertex& a, const PathLoopVertex& b, Vec2 p, Vec2 q) {
    auto side = [](double ax, double ay, double bx, double by, double cx, double cy) {
        return (bx - ax) * (cy - ay) - (by - ay) * (cx - ax);
    };
    double d1 = side(p.x, p.y, q.x, q.y, a.x, a.y), d2 = side(p.x, p.y, q.x, q.y, b.x, b.y);
    double d3 = side(a.x, a.y, b.x, b.y, p.x, p.y), d4 = side(a.x, a.y, b.x, b.y, q.x, q.y);
    return ((d1 > 0 && d2 < 0) || (d1 < 0 && d2 > 0)) && ((d3 > 0 && d4 < 0) || (d3 < 0 && d4 > 0));
}

TEST(PathFlood, PortalLineMakesABandAcrossABlockedSlope) {
    // A cliff from sample 10 to 13 splits the map.
    Terrain t(25, 16);
    for (uint32_t j = 0; j < 16; ++j)
        for (uint32_t i = 11; i < 25; ++i)
            t.At(i, j) = i <= 12 ? -300.0f * float(i - 10) : -900.0f;
    Vec2 start = Terrain::Point(4, 8);
    auto without = Loops(t, 0, {start});
    ASSERT_EQ(without.size(), 1u);
    EXPECT_LE(MaxX(without[0]), TILE * 11 + 1);
    std::vector<Vec2> portal = {Terrain::Point(6, 7.5f), Terrain::Point(18, 7.5f)};
    auto with = Loops(t, 0, {start}, portal);
    ASSERT_EQ(with.size(), 1u);
    EXPECT_EQ(MaxX(with[0]), TILE * 25);
    // The simplified boundary never cuts across the portal line.
    for (size_t i = 0; i + 1 < with[0].size(); ++i)
        EXPECT_FALSE(Crosses(with[0][i], with[0][i + 1], portal[0], portal[1])) << i;
}

TEST(PathFlood, StartPointsIslandsAndOrder) {
    // Two start points in one area: the second pass repeats the loops.
    Terrain flat(12, 12);
    auto    twice = Loops(flat, 0, {Terrain::Point(3, 3), Terrain::Point(8, 8)});
    ASSERT_EQ(twice.size(), 2u);
    ASSERT_EQ(twice[0].size(), twice[1].size());
    for (size_t i = 0; i < twice[0].size(); ++i) {
        EXPECT_EQ(twice[0][i].x, twice[1][i].x);
        EXPECT_EQ(twice[0][i].y, twice[1][i].y);
    }
    // One walkable tile among cliffs: its loop simplifies to 3 vertices and
    // is dropped.
    Terrain island(8, 8, 200);
    for (uint32_t j = 3; j <= 4; ++j)
        for (uint32_t i = 3; i <= 4; ++i)
            island.At(i, j) = 0;
    EXPECT_TRUE(Loops(island, 0, {Terrain::Point(3.5f, 3.5f)}).empty());
    std::vector<PathSegment> none;
    Vec2                     s = Terrain::Point(3.5f, 3.5f);
    PathFloodTerrain(0, island.Grid(), 0, 0, &s, 1, nullptr, 0, &none);
    EXPECT_TRUE(none.empty());
    // Mends: a start point that is not a number and a terrain smaller than
    // 2 x 2 samples flood nothing.
    Vec2 nan = {std::nanf(""), 5};
    EXPECT_TRUE(Loops(flat, 0, {nan}).empty());
    EXPECT_TRUE(Loops(Terrain(1, 9), 0, {Terrain::Point(0, 3)}).empty());

    // The segments come shuffled with seed 0, the same on every run.
    ContentRng       rng(11);
    ContentPathWorld world;
    ContentPathWorldMake(rng, 48, 40, 2, 0, &world);
    std::vector<PathSegment> a, b;
    for (auto* out : {&a, &b})
        PathFloodTerrain(0, world.Terrain(), world.x0, world.y1, world.starts.data(),
                         uint32_t(world.starts.size()), nullptr, 0, out);
    ASSERT_GT(a.size(), 20u);
    ASSERT_EQ(a.size(), b.size());
    for (size_t i = 0; i < a.size(); ++i) {
        EXPECT_EQ(a[i].x0, b[i].x0) << i;
        EXPECT_EQ(a[i].y0, b[i].y0) << i;
        EXPECT_EQ(a[i].x1, b[i].x1) << i;
        EXPECT_EQ(a[i].y1, b[i].y1) << i;
    }
    // Unshuffled, the segments follow the loops; the shuffle's first swap
    // moves record n - 1 to the place the generator's first draw names.
    std::vector<PathLoopVertex> loops;
    PathFloodLoops(0, world.Terrain(), world.x0, world.y1, world.starts.data(),
                   uint32_t(world.starts.size()), nullptr, 0, &loops);
    std::vector<PathSegment> order;
    for (size_t i = 0; i + 1 < loops.size(); ++i) {
        if ((loops[i].flags | loops[i + 1].flags) & FLOOD_TERMINATOR)
            continue;
        order.push_back({});
        order.back().x0 = loops[i].x;
        order.back().y0 = loops[i].y;
    }
    ASSERT_EQ(order.size(), a.size());
    RandomLcg lcg;
    RandomLcgInit(&lcg, 0);
    std::vector<size_t> index(order.size());
    for (size_t i = 0; i < index.size(); ++i)
        index[i] = i;
    for (size_t i = index.size(); i-- > 0;)
        std::swap(index[i], index[uint32_t(RandomLcgNext(&lcg)) % index.size()]);
    for (size_t i = 0; i < a.size(); ++i) {
        const PathSegment& s2 = a[i];
        const PathSegment& o  = order[index[i]];
        // The segment holds the loop edge from o's vertex, in either direction.
        bool fromStart = s2.x0 == o.x0 && s2.y0 == o.y0;
        bool fromEnd   = s2.x1 == o.x0 && s2.y1 == o.y0;
        EXPECT_TRUE(fromStart || fromEnd) << i;
    }
}

}  // namespace
