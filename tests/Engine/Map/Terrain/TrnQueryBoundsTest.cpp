// The block height bounds and what they shorten: the bounds against the
// heights themselves, the segment and ray tests against the same walk without
// them (bit for bit), and the surface line's first point against the
// altitude query it stands for.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <random>

#include "Engine/Map/Terrain/Terrain.h"
#include "Engine/Map/Terrain/TrnQueryPriv.h"
#include "TrnQueryRef.h"

namespace {

// Bit patterns, so that -0 and NaN compare as they are.
uint32_t Bits(float f) {
    uint32_t b;
    std::memcpy(&b, &f, sizeof b);
    return b;
}

struct CornerRange {
    float lo = INFINITY, hi = -INFINITY;
};

CornerRange CornersOf(const CTerrain* t, const TrnRect& cells) {
    CornerRange r;
    for (uint32_t y = cells.y0; y <= cells.y1; ++y)
        for (uint32_t x = cells.x0; x <= cells.x1; ++x) {
            const float h = float(trnref::H(t, x, y));
            r.lo          = h < r.lo ? h : r.lo;
            r.hi          = h > r.hi ? h : r.hi;
        }
    return r;
}

// Rolling ground of 3 x 2 chunks with random drawn-surface trees in every
// other chunk.
CTerrain* DetailedGround(uint32_t flags, uint32_t seed, std::mt19937* rng) {
    CTerrain* t = trnref::MakeTerrain(96, 64, flags, seed);
    trnref::HandMadeDetail(t, rng);
    return t;
}

// A point a unit or more inside the terrain.
Vec2 InsidePoint(const Rect& r, std::mt19937* rng) {
    std::uniform_real_distribution<float> u(0, 1);
    const float                           x = r.x0 + 1 + (r.x1 - r.x0 - 2) * u(*rng);
    return {x, r.y0 + 1 + (r.y1 - r.y0 - 2) * u(*rng)};
}

}  // namespace

TEST(TrnQueryBounds, BlocksHoldEveryHeight) {
    TerrainPtr   t{trnref::MakeTerrain(96, 64, 0, 41)};
    std::mt19937 rng(41);
    std::uniform_int_distribution<uint32_t> cx(0, 95), cy(0, 63), len(1, 9);
    for (int i = 0; i < 2000; ++i) {
        const uint32_t x0 = cx(rng), y0 = cy(rng);
        const TrnRect  cells{x0, y0, std::min(x0 + len(rng), 96u), std::min(y0 + len(rng), 64u)};
        const TerrainChunkBounds b = TerrainMapCellBounds(t, cells);
        const CornerRange        c = CornersOf(t, cells);
        ASSERT_LE(b.min, c.lo) << i;
        ASSERT_GE(b.max, c.hi) << i;
        // One whole block is its own corners exactly.
        const uint32_t bx = x0 & ~3u, by = y0 & ~3u;
        const TerrainChunkBounds one = TerrainMapCellBounds(t, {bx, by, bx + 4, by + 4});
        const CornerRange        own = CornersOf(t, {bx, by, bx + 4, by + 4});
        ASSERT_EQ(one.min, own.lo);
        ASSERT_EQ(one.max, own.hi);
    }
    // Off the grid, or empty: the empty range.
    for (TrnRect off : {TrnRect{96, 0, 100, 4}, TrnRect{5, 5, 5, 9}, TrnRect{0, 64, 3, 70}}) {
        const TerrainChunkBounds b = TerrainMapCellBounds(t, off);
        EXPECT_EQ(b.min, INFINITY);
        EXPECT_EQ(b.max, -INFINITY);
    }
}

// Heights written in place count once the bounds are made again: a vertex on
// a chunk's edge is a corner of the blocks and chunks on both sides; NaN
// heights count in neither bound.
TEST(TrnQueryBounds, WrittenHeightsAndNaNs) {
    TerrainPtr t{trnref::MakeTerrain(64, 64, 0, 43)};
    t->mapMgr.heights.At(32, 9) = -9000;
    t->mapMgr.heights.At(13, 40) = 9000;
    TerrainMapHeightsChanged(t, {32, 9, 33, 10});
    TerrainMapHeightsChanged(t, {13, 40, 14, 41});
    EXPECT_EQ(TerrainMapCellBounds(t, {31, 9, 32, 10}).min, -9000.0f);
    EXPECT_EQ(TerrainMapCellBounds(t, {32, 8, 33, 9}).min, -9000.0f);
    EXPECT_EQ(TerrainMapCellBounds(t, {12, 40, 13, 41}).max, 9000.0f);
    for (uint32_t chunk : {0u, 1u}) {
        TerrainBox box;
        TerrainMapGetChunkBox(t, {chunk, 0}, &box);
        EXPECT_EQ(box.min, -9000.0f) << chunk;
    }
    // The segment test finds the new peak at once: a short way down onto it,
    // far above the ground the old bounds held.
    const Rect& r = t->rect;
    const float px = r.x0 + 96 * 32, py = r.y1 - 96 * 9;
    float       f  = 0;
    ASSERT_EQ(TerrainQueryIntersectSegment(t, Vec3{px - 2, py - 1, -9500}, Vec3{px - 2, py - 1, -5000}, &f), 1);
    EXPECT_LT(f * 4500, 1100.0f);

    // A block of NaNs but one height: that height alone.
    for (uint32_t y = 20; y <= 24; ++y)
        for (uint32_t x = 20; x <= 24; ++x)
            t->mapMgr.heights.At(x, y) = NaN;
    t->mapMgr.heights.At(22, 22) = -55;
    TerrainMapHeightsChanged(t, {20, 20, 25, 25});
    TerrainChunkBounds b = TerrainMapCellBounds(t, {21, 21, 22, 22});
    EXPECT_EQ(b.min, -55.0f);
    EXPECT_EQ(b.max, -55.0f);
    t->mapMgr.heights.At(22, 22) = NaN;
    TerrainMapHeightsChanged(t, {22, 22, 23, 23});
    b = TerrainMapCellBounds(t, {21, 21, 22, 22});
    EXPECT_EQ(b.min, INFINITY);
    EXPECT_EQ(b.max, -INFINITY);
}

// Segments and rays answer as the walk over every cell does, bit for bit, on
// rolling ground (with and without the sea) and on steep ground, for short
// camera-like segments, segments from block and chunk edges and corners,
// long ones across the terrain, upward, level and vertical ones.
TEST(TrnQueryBounds, SegmentsAsTheWalkWithoutBounds) {
    struct Ground {
        const char* what;
        uint32_t    flags;
        float       amplitude;
    } grounds[] = {{"rolling", 0, 250}, {"rolling, sea", TERRAIN_FLAG_SEA_LEVEL, 250}, {"steep", 0, 4000}};
    for (const Ground& g : grounds) {
        SCOPED_TRACE(g.what);
        TerrainPtr                            t{trnref::MakeTerrain(96, 64, g.flags, 47, -2000, 3000, g.amplitude)};
        const Rect&                           r = t->rect;
        std::mt19937                          rng(47);
        std::uniform_real_distribution<float> u(0, 1);
        auto edge = [&](float lo, float step, uint32_t count) {
            // On a block line (or a chunk's), or within a unit of it.
            const uint32_t k = uint32_t(u(rng) * float(count));
            return lo + step * float(k) + (u(rng) < 0.5f ? 0.0f : u(rng) * 2 - 1);
        };
        uint32_t hits = 0, misses = 0;
        for (int i = 0; i < 6000; ++i) {
            const int kind = i % 6;
            Vec3      s{r.x0 + (r.x1 - r.x0) * u(rng), r.y0 + (r.y1 - r.y0) * u(rng), 0};
            if (kind == 1)
                s.x = edge(r.x0, 384, 25), s.y = edge(r.y0, 384, 17);
            if (kind == 2)
                s.x = edge(r.x0, 3072, 4), s.y = edge(r.y0, 3072, 3);
            s.z = -g.amplitude - 300 + (2 * g.amplitude + 400) * u(rng);
            const float a = u(rng) * 6.2831853f;
            const float d = kind == 3 ? 3000 + 9000 * u(rng) : 60 + 900 * u(rng);
            Vec3        e{s.x + std::cos(a) * d, s.y + std::sin(a) * d, s.z + (u(rng) - 0.3f) * 1.5f * d};
            if (kind == 4)
                e = {s.x, s.y, s.z + (u(rng) - 0.3f) * 2000};  // vertical
            if (kind == 5)
                e.z = s.z;  // level
            float on = 7, off = 7;
            TrnQuerySetBlockBounds(false);
            const int was = TerrainQueryIntersectSegment(t, s, e, &off);
            TrnQuerySetBlockBounds(true);
            const int now = TerrainQueryIntersectSegment(t, s, e, &on);
            ASSERT_EQ(now, was) << i << ": " << s.x << "," << s.y << "," << s.z << " -> " << e.x << "," << e.y << ","
                                << e.z;
            if (now) {
                ASSERT_EQ(Bits(on), Bits(off)) << i << ": " << on << " against " << off;
            }
            (now ? hits : misses) += 1;

            const float len = std::sqrt((e.x - s.x) * (e.x - s.x) + (e.y - s.y) * (e.y - s.y) + (e.z - s.z) * (e.z - s.z));
            if (!(len > 0))
                continue;
            const Vec3 dir{(e.x - s.x) / len, (e.y - s.y) / len, (e.z - s.z) / len};
            float      rayOn = len, rayOff = len;
            TrnQuerySetBlockBounds(false);
            const int rayWas = TerrainQueryIntersectRay(t, s, dir, &rayOff);
            TrnQuerySetBlockBounds(true);
            ASSERT_EQ(TerrainQueryIntersectRay(t, s, dir, &rayOn), rayWas) << i;
            ASSERT_EQ(Bits(rayOn), Bits(rayOff)) << i;
        }
        // Both answers occur often, so that the comparison means something.
        EXPECT_GT(hits, 500u);
        EXPECT_GT(misses, 1000u);
    }
}

// The line's first point is the altitude query's answer at it, bit for bit:
// inside triangles of the drawn surface, inside grid triangles of a chunk
// without one, and on or near the edges of cells, triangles and chunks,
// where the full query decides.
TEST(TrnQueryBounds, LineStartsAtTheAltitudeQuerysPoint) {
    std::mt19937                          rng(53);
    TerrainPtr                            t{DetailedGround(TERRAIN_FLAG_SEA_LEVEL, 53, &rng)};
    const Rect&                           r = t->rect;
    std::uniform_real_distribution<float> u(0, 1);
    uint32_t                              compared = 0, built = 0, bare = 0;
    for (int i = 0; i < 3000; ++i) {
        Vec2 s = InsidePoint(r, &rng);
        if (i % 3 == 1) {
            // On a cell's corner, edge or diagonal, or within a unit or two of it.
            const float fx = std::floor((s.x - r.x0) / 96), fy = std::floor((r.y1 - s.y) / 96);
            const float off = (u(rng) - 0.5f) * 4, along = u(rng) * 96;
            switch (i % 4) {
                case 0: s = {r.x0 + 96 * fx + off, r.y1 - 96 * fy - along}; break;
                case 1: s = {r.x0 + 96 * fx + along, r.y1 - 96 * fy + off}; break;
                case 2: s = {r.x0 + 96 * fx + along + off, r.y1 - 96 * fy - (96 - along)}; break;
                default: s = {r.x0 + 3072 * std::floor(fx / 32) + off, r.y1 - 96 * fy - along}; break;
            }
        }
        const float a = u(rng) * 6.2831853f, d = 200 + 4000 * u(rng);
        const Vec2  e{s.x + std::cos(a) * d, s.y + std::sin(a) * d};
        TArray<Vec3> line;
        if (!TerrainQueryLine(t, s, e, &line) || line.Count() < 2 || line[0].x != s.x || line[0].y != s.y)
            continue;
        // The two-point line at altitude 0 of a segment over chunks without a surface.
        if (line.Count() == 2 && line[0].z == 0 && line[1].z == 0 && line[1].x == e.x && line[1].y == e.y)
            continue;
        float alt = 0;
        TerrainQueryAltitudeLod(t, Vec3{s.x, s.y, 0}, &alt);
        ASSERT_EQ(Bits(line[0].z), Bits(alt)) << i << ": " << s.x << "," << s.y << " -> " << e.x << "," << e.y;
        ++compared;
        (trnref::Built(t, s) ? built : bare) += 1;
    }
    EXPECT_GT(compared, 1500u);
    EXPECT_GT(built, 500u);
    EXPECT_GT(bare, 200u);
}

// A segment called clear below a line has every point of its surface line
// (but the first, the altitude query's) at least the margin below that line;
// chunks without a drawn surface are never called clear.
TEST(TrnQueryBounds, LineBelowHoldsForEveryPointOfTheLine) {
    std::mt19937                          rng(59);
    TerrainPtr                            t{DetailedGround(0, 59, &rng)};
    const Rect&                           r = t->rect;
    std::uniform_real_distribution<float> u(0, 1);
    uint32_t                              below = 0, unsure = 0, bare = 0;
    for (int i = 0; i < 4000; ++i) {
        const Vec2  s = InsidePoint(r, &rng);
        const float a = u(rng) * 6.2831853f, d = 50 + 1500 * u(rng);
        const Vec2  e{s.x + std::cos(a) * d, s.y + std::sin(a) * d};
        const float z0 = -500 - 400 * u(rng), slope = -0.6f + 1.2f * u(rng), margin = 2;
        if (!TerrainQueryLineBelow(t, s, e, z0, slope, margin)) {
            ++unsure;
            continue;
        }
        ASSERT_TRUE(trnref::Built(t, s)) << i;
        TArray<Vec3> line;
        ASSERT_EQ(TerrainQueryLine(t, s, e, &line), 1);
        ASSERT_GE(line.Count(), 2u);
        // A line of the two points at 0 would be the fallback: never one called clear.
        ASSERT_FALSE(line.Count() == 2 && line[0].z == 0 && line[1].z == 0) << i;
        for (uint32_t k = 1; k < line.Count(); ++k) {
            const double rr = std::hypot(double(line[k].x) - s.x, double(line[k].y) - s.y);
            ASSERT_GE(double(line[k].z), z0 + slope * rr + margin - 1e-3) << i << " point " << k;
        }
        ++below;
    }
    EXPECT_GT(below, 400u);
    EXPECT_GT(unsure, 400u);
    // Untriangulated chunks (HandMadeDetail leaves every other one so) and
    // off the terrain: not sure.
    for (uint32_t cy = 0; cy < t->gridDims.y; ++cy)
        for (uint32_t cx = 0; cx < t->gridDims.x; ++cx) {
            const Vec2 c{r.x0 + 3072 * cx + 1536, r.y1 - 3072 * cy - 1536};
            if (trnref::Built(t, c))
                continue;
            EXPECT_EQ(TerrainQueryLineBelow(t, c, Vec2{c.x + 100, c.y}, -1e6f, 0, 0), 0);
            ++bare;
        }
    EXPECT_GT(bare, 0u);
    EXPECT_EQ(TerrainQueryLineBelow(t, Vec2{r.x1 + 10, r.y1}, Vec2{r.x1 + 500, r.y1}, -1e6f, 0, 0), 0);
    EXPECT_EQ(TerrainQueryLineBelow(t, Vec2{r.x0 + 100, r.y1 - 100}, Vec2{r.x0 + 200, r.y1 - 100}, NaN, 0, 0), 0);
}

namespace {

// The below test's rule over the drawn triangles, in double: every leaf
// triangle whose aligned square (the smallest quadtree square of its chunk
// that holds it), a unit wider on each side, meets the segment must have its
// highest corner (the least z) margin below the line over the part of the
// segment inside that square, taken a unit longer at each end. Returns how
// far z0 may rise before that fails (negative: it fails already).
double TriangleRuleRoom(const CTerrain* t, const std::vector<trnref::Tri>& surface, const Vec2& s, const Vec2& e,
                        double z0, double slope, double margin) {
    const double dx = double(e.x) - s.x, dy = double(e.y) - s.y, length = std::hypot(dx, dy);
    double       room = INFINITY;
    for (const trnref::Tri& tri : surface) {
        double c0 = INFINITY, c1 = -INFINITY, r0 = INFINITY, r1 = -INFINITY, top = INFINITY;
        for (const trnref::P3& v : tri.v) {
            const double col = (v.x - t->rect.x0) / 96, row = (t->rect.y1 - v.y) / 96;
            c0 = std::min(c0, col), c1 = std::max(c1, col), r0 = std::min(r0, row), r1 = std::max(r1, row);
            top = std::min(top, v.z);
        }
        // The chunk holds the triangle's least corner; the square grows from
        // one tile until it holds the whole triangle.
        const double cx = 32 * std::floor(c0 / 32), cy = 32 * std::floor(r0 / 32);
        double       sx = 0, sy = 0, size = 1;
        for (; size <= 32; size *= 2) {
            sx = cx + size * std::floor((c0 - cx) / size), sy = cy + size * std::floor((r0 - cy) / size);
            if (c1 <= sx + size && r1 <= sy + size)
                break;
        }
        const double x0 = t->rect.x0 + 96 * sx - 1, x1 = t->rect.x0 + 96 * (sx + size) + 1;
        const double y1 = t->rect.y1 - 96 * sy + 1, y0 = t->rect.y1 - 96 * (sy + size) - 1;
        double       lo = 0, hi = 1;
        bool         meets = true;
        for (const auto& [p, d, a, b] : {std::array<double, 4>{s.x, dx, x0, x1}, std::array<double, 4>{s.y, dy, y0, y1}}) {
            if (d == 0) {
                meets = meets && p >= a && p <= b;
                continue;
            }
            const double ta = (a - p) / d, tb = (b - p) / d;
            lo = std::max(lo, std::min(ta, tb)), hi = std::min(hi, std::max(ta, tb));
        }
        if (!meets || lo > hi)
            continue;
        const double worst = slope > 0 ? slope * (hi * length + 1) : slope * std::max(lo * length - 1, 0.0);
        room = std::min(room, top - (z0 + worst + margin));
    }
    return room;
}

// Both ends inside one drawn chunk, 3 units or more from its edges: where
// the rule above stands for the whole test.
bool InOneDrawnChunk(CTerrain* t, const Vec2& s, const Vec2& e) {
    const Rect& r     = t->rect;
    const auto  local = [&](const Vec2& p, double* lx, double* ly) {
        *lx = std::fmod(double(p.x) - r.x0, 3072.0), *ly = std::fmod(double(r.y1) - p.y, 3072.0);
        return uint32_t((double(p.x) - r.x0) / 3072) + 100 * uint32_t((double(r.y1) - p.y) / 3072);
    };
    double sx, sy, ex, ey;
    return e.x > r.x0 && e.x < r.x1 && e.y > r.y0 && e.y < r.y1 && local(s, &sx, &sy) == local(e, &ex, &ey) &&
           trnref::Built(t, s) && std::min({sx, sy, ex, ey}) >= 3 && std::max({sx, sy, ex, ey}) <= 3069;
}

// Drawn trees of a seed and their plain triangle list, for the rule.
struct DrawnTrees {
    std::mt19937                   rng;
    TerrainPtr                     t;
    std::vector<trnref::Tri>       surface;
    explicit DrawnTrees(uint32_t seed) : rng(seed), t{DetailedGround(0, seed, &rng)}, surface(trnref::LodSurface(t)) {}
};

}  // namespace

// Where the segment's leaf boxes hold ground that reaches the line, the below
// test looks at the drawn triangles along the segment: on random drawn trees
// it answers clear exactly where the rule over the plain triangle list says
// so (segments over one drawn chunk, a few units from its edges, with the
// line just above or just below what the rule allows).
TEST(TrnQueryBounds, LineBelowTakesTheTrianglesAlongTheSegment) {
    DrawnTrees                            g(61);
    std::mt19937&                         rng = g.rng;
    CTerrain*                             t   = g.t;
    const Rect&                           r   = t->rect;
    const std::vector<trnref::Tri>&       surface = g.surface;
    std::uniform_real_distribution<float> u(0, 1);
    uint32_t                              clear = 0, unsure = 0;
    for (int i = 0; i < 1500; ++i) {
        const Vec2  s = InsidePoint(r, &rng);
        const float a = u(rng) * 6.2831853f, d = 30 + 700 * u(rng);
        const Vec2  e{s.x + std::cos(a) * d, s.y + std::sin(a) * d};
        if (!InOneDrawnChunk(t, s, e))
            continue;
        const float  slope = -0.5f + u(rng), margin = 2;
        const double room0 = TriangleRuleRoom(t, surface, s, e, 0, slope, margin);
        ASSERT_LT(room0, INFINITY) << i;
        // z0 a little below or above the highest the rule allows.
        const float z0 = float(room0 + (u(rng) < 0.5f ? -1 : 1) * (0.05 + 20 * u(rng)));
        const double room = TriangleRuleRoom(t, surface, s, e, z0, slope, margin);
        if (std::fabs(room) < 0.01)
            continue;
        const int got = TerrainQueryLineBelow(t, s, e, z0, slope, margin);
        ASSERT_EQ(got, room > 0 ? 1 : 0) << i << ": room " << room;
        (got ? clear : unsure) += 1;
    }
    EXPECT_GT(clear, 150u);
    EXPECT_GT(unsure, 150u);
}

// The camera asks the test of its two segments from the target at once: on
// random drawn trees each bit is the rule's answer for its own segment (the
// line just above or just below what the rule allows for one or the other;
// the way back, or any other way), a segment that leaves the chunk answers
// as it does alone, and a segment to a non-finite end is never clear.
TEST(TrnQueryBounds, LinesBelowAnswerEachSegmentByTheRule) {
    DrawnTrees                            g(62);
    std::mt19937&                         rng = g.rng;
    CTerrain*                             t   = g.t;
    const Rect&                           r   = t->rect;
    const std::vector<trnref::Tri>&       surface = g.surface;
    std::uniform_real_distribution<float> u(0, 1);
    uint32_t                              byRule[2] = {0, 0}, alone = 0, mixed = 0;
    for (int i = 0; i < 2000; ++i) {
        const Vec2  s = InsidePoint(r, &rng);
        const float a = u(rng) * 6.2831853f, back = i % 3 ? a + 3.1415927f : u(rng) * 6.2831853f;
        const float d0 = 30 + 700 * u(rng), d1 = i % 4 ? d0 : 30 + 1500 * u(rng);
        const Vec2  ends[2] = {{s.x + std::cos(a) * d0, s.y + std::sin(a) * d0},
                               {s.x + std::cos(back) * d1, s.y + std::sin(back) * d1}};
        if (!InOneDrawnChunk(t, s, ends[0]))
            continue;
        const float  slope = -0.5f + u(rng), margin = 2;
        const uint32_t near = i & 1;
        double       room0 = TriangleRuleRoom(t, surface, s, ends[near], 0, slope, margin);
        if (!InOneDrawnChunk(t, s, ends[near]))
            room0 = TriangleRuleRoom(t, surface, s, ends[0], 0, slope, margin);
        ASSERT_LT(room0, INFINITY) << i;
        const float    z0  = float(room0 + (u(rng) < 0.5f ? -1 : 1) * (0.05 + 20 * u(rng)));
        const uint32_t got = TerrainQueryLinesBelow(t, s, ends, 2, z0, slope, margin);
        ASSERT_EQ(got >> 2, 0u) << i;
        for (uint32_t k = 0; k < 2; ++k) {
            const uint32_t bit = got >> k & 1;
            if (InOneDrawnChunk(t, s, ends[k])) {
                const double room = TriangleRuleRoom(t, surface, s, ends[k], z0, slope, margin);
                if (std::fabs(room) < 0.01)
                    continue;
                ASSERT_EQ(bit, room > 0 ? 1u : 0u) << i << " segment " << k << ": room " << room;
                byRule[bit] += 1;
            } else {
                ASSERT_EQ(int(bit), TerrainQueryLineBelow(t, s, ends[k], z0, slope, margin)) << i << " segment " << k;
                ++alone;
            }
        }
        mixed += (got == 1 || got == 2);
        const Vec2 lost[2] = {ends[0], {NaN, ends[1].y}};
        ASSERT_EQ(TerrainQueryLinesBelow(t, s, lost, 2, z0, slope, margin), got & 1) << i;
    }
    EXPECT_GT(byRule[0], 300u);
    EXPECT_GT(byRule[1], 300u);
    EXPECT_GT(alone, 60u);
    EXPECT_GT(mixed, 120u);
}
