#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <random>

#include "../../../support/LogCapture.h"
#include "Engine/Map/Terrain/Terrain.h"
#include "Engine/Map/Terrain/TrnQueryPriv.h"
#include "TrnQueryRef.h"

namespace {

using trnref::P3;
using trnref::Tri;

// The first place where the segment passes from above a triangle to below
// it, over every triangle, and the sea's when the terrain has one.
struct SegmentRef {
    bool   hit      = false;
    double t        = std::numeric_limits<double>::infinity();
    double edgeDist = 0;  // of the hit from its triangle's nearest edge
};

SegmentRef IntersectRef(const CTerrain* terr, const std::vector<Tri>& tris, const P3& s, const P3& e, bool sea) {
    SegmentRef ref;
    for (const Tri& tri : tris) {
        double x0 = std::min({tri.v[0].x, tri.v[1].x, tri.v[2].x}), x1 = std::max({tri.v[0].x, tri.v[1].x, tri.v[2].x});
        double y0 = std::min({tri.v[0].y, tri.v[1].y, tri.v[2].y}), y1 = std::max({tri.v[0].y, tri.v[1].y, tri.v[2].y});
        if (std::max(s.x, e.x) < x0 - 1 || std::min(s.x, e.x) > x1 + 1 || std::max(s.y, e.y) < y0 - 1 ||
            std::min(s.y, e.y) > y1 + 1)
            continue;
        P3     n = trnref::Normal(tri);
        double a = n.x * (s.x - tri.v[0].x) + n.y * (s.y - tri.v[0].y) + n.z * (s.z - tri.v[0].z);
        double b = n.x * (e.x - tri.v[0].x) + n.y * (e.y - tri.v[0].y) + n.z * (e.z - tri.v[0].z);
        if (!(a >= 0 && b <= 0 && a > b))
            continue;
        double t = a / (a - b);
        double x = s.x + t * (e.x - s.x), y = s.y + t * (e.y - s.y);
        if (t >= ref.t || !trnref::InTriangle(tri, x, y, 1e-6))
            continue;
        ref.hit      = true;
        ref.t        = t;
        ref.edgeDist = std::min({trnref::SegmentDistance(x, y, tri.v[0], tri.v[1]),
                                 trnref::SegmentDistance(x, y, tri.v[1], tri.v[2]),
                                 trnref::SegmentDistance(x, y, tri.v[2], tri.v[0])});
    }
    if (sea && s.z <= 0 && e.z >= 0 && s.z < e.z) {
        double t = -s.z / (e.z - s.z);
        double x = s.x + t * (e.x - s.x), y = s.y + t * (e.y - s.y);
        const Rect& r = terr->rect;
        if (x > r.x0 && x < r.x1 && y > r.y0 && y < r.y1 && t < ref.t) {
            ref.hit      = true;
            ref.t        = t;
            ref.edgeDist = 1e9;
        }
    }
    return ref;
}

TEST(TrnQueryIntersect, SegmentsAndRaysMatchTheGridInDouble) {
    for (uint32_t flags : {0u, TERRAIN_FLAG_SEA_LEVEL}) {
        TerrainPtr                            t{trnref::MakeTerrain(64, 64, flags, 31)};
        std::vector<Tri>                      tris = trnref::GridTriangles(t);
        std::mt19937                          rng(flags + 3);
        std::uniform_real_distribution<float> u(0, 1);
        const Rect&                           r = t->rect;
        uint32_t                              hits = 0, compared = 0;
        for (uint32_t i = 0; i < 3000; ++i) {
            auto  at = [&](float z) {
                return Vec3{r.x0 - 500 + (r.x1 - r.x0 + 1000) * u(rng), r.y0 - 500 + (r.y1 - r.y0 + 1000) * u(rng), z};
            };
            float kind = u(rng);
            // Mostly downward; some level, some upward, some steep and short.
            Vec3 s = at(-700 + 500 * u(rng)), e = at(kind < 0.7f ? 200 + 500 * u(rng) : kind < 0.85f ? s.z : -800);
            if (kind > 0.95f)
                e = {s.x + 50 * u(rng), s.y - 50 * u(rng), 600};
            float     ft  = 55;
            int       got = TerrainQueryIntersectSegment(t, s, e, &ft);
            SegmentRef ref = IntersectRef(t, tris, {s.x, s.y, s.z}, {e.x, e.y, e.z}, flags != 0);
            double    len = std::sqrt(double(e.x - s.x) * (e.x - s.x) + double(e.y - s.y) * (e.y - s.y) +
                                      double(e.z - s.z) * (e.z - s.z));
            // A hit within a hair of a triangle's edge may fall to either side.
            if (ref.hit && ref.edgeDist < 1e-2)
                continue;
            ++compared;
            ASSERT_EQ(got, ref.hit ? 1 : 0) << i << ": " << s.x << "," << s.y << "," << s.z << " -> " << e.x << ","
                                            << e.y << "," << e.z;
            if (got) {
                ++hits;
                ASSERT_NEAR(ft * len, ref.t * len, 2e-2) << i;
                // The ray finds the same place by distance.
                Vec3  d    = {float((e.x - s.x) / len), float((e.y - s.y) / len), float((e.z - s.z) / len)};
                float dist = float(len) + 1;
                if (TerrainQueryIntersectRay(t, s, d, &dist)) {
                    EXPECT_NEAR(dist, ref.t * len, 0.1) << i;
                }
            }
        }
        EXPECT_GT(compared, 2900u);
        EXPECT_GT(hits, 1500u);
    }
}

TEST(TrnQueryIntersect, EdgeCases) {
    TerrainPtr t{trnref::MakeTerrain(64, 64, TERRAIN_FLAG_SEA_LEVEL, 2)};
    const Rect& r = t->rect;
    TerrainMapFillHeights(&t->mapMgr, -100.0f);
    TerrainMapFillEdges(&t->mapMgr.heights);
    // The second chunk row lies below the sea.
    for (uint32_t y = 33; y <= 64; ++y)
        for (uint32_t x = 0; x <= 64; ++x)
            t->mapMgr.heights.At(x, y) = 50.0f;
    TerrainMapCalcAllChunkBounds(&t->mapMgr);
    float  cx = r.x0 + 1000.5f, cyHigh = r.y1 - 1000.5f, cyLow = r.y1 - 5000.5f;
    float  dist;
    float  f;
    // Straight down from 100 above flat ground.
    dist = 1000;
    ASSERT_EQ(TerrainQueryIntersectRay(t, Vec3{cx, cyHigh, -200}, Vec3{0, 0, 1}, &dist), 1);
    EXPECT_NEAR(dist, 100.0f, 1e-3f);
    // Going up through the ground: no hit, t 0.
    f = 9;
    EXPECT_EQ(TerrainQueryIntersectSegment(t, Vec3{cx, cyHigh, 300}, Vec3{cx + 50, cyHigh, -300}, &f), 0);
    EXPECT_EQ(f, 0.0f);
    // Over ground below the sea the sea is hit first; over ground above it the ground.
    ASSERT_EQ(TerrainQueryIntersectSegment(t, Vec3{cx, cyLow, -100}, Vec3{cx, cyLow, 100}, &f), 1);
    EXPECT_NEAR(f, 0.5f, 1e-6f);
    ASSERT_EQ(TerrainQueryIntersectSegment(t, Vec3{cx, cyHigh, -200}, Vec3{cx, cyHigh, 200}, &f), 1);
    EXPECT_NEAR(f, 0.25f, 1e-6f);
    // A slanted segment that meets the sea over low ground before the ground of the next row.
    ASSERT_EQ(TerrainQueryIntersectSegment(t, Vec3{cx, cyLow, -10}, Vec3{cx, cyHigh, 90}, &f), 1);
    EXPECT_NEAR(f, 0.1f, 1e-6f);
    // Rays stop at 40000 units.
    for (float height : {-39000.0f, -40200.0f}) {
        dist = 1e9f;
        int hit = TerrainQueryIntersectRay(t, Vec3{cx, cyHigh, height - 100}, Vec3{0, 0, 1}, &dist);
        EXPECT_EQ(hit, height > -40000 ? 1 : 0) << height;
        EXPECT_EQ(dist, hit ? -height : 1e9f) << height;
    }
    // The distance passed in limits the ray.
    dist = 99;
    EXPECT_EQ(TerrainQueryIntersectRay(t, Vec3{cx, cyHigh, -200}, Vec3{0, 0, 1}, &dist), 0);
    EXPECT_EQ(dist, 99.0f);
    // Beside the terrain t is left alone; a non-finite end is no segment at all.
    f = 7;
    EXPECT_EQ(TerrainQueryIntersectSegment(t, Vec3{r.x0 - 100, r.y1, -100}, Vec3{r.x0 - 200, r.y0, 100}, &f), 0);
    EXPECT_EQ(f, 7.0f);
    EXPECT_EQ(TerrainQueryIntersectSegment(t, Vec3{cx, cyHigh, -100}, Vec3{NaN, cyHigh, 100}, &f), 0);
    EXPECT_EQ(f, 7.0f);
    dist = 1000;
    EXPECT_EQ(TerrainQueryIntersectRay(t, Vec3{cx, NaN, -200}, Vec3{0, 0, 1}, &dist), 0);
    EXPECT_EQ(TerrainQueryIntersectRay(t, Vec3{cx, cyHigh, -200}, Vec3{0, 0, 1}, &(dist = NaN)), 1);
    EXPECT_NEAR(dist, 100.0f, 1e-3f);
}

// ---- Surface line -----------------------------------------------------------------------

TEST(TrnQueryLine, FollowsTheLevelOfDetailSurface) {
    TerrainPtr   t{trnref::MakeTerrain(96, 64, 0, 17)};
    std::mt19937 rng(8);
    trnref::HandMadeDetail(t, &rng);
    std::vector<Tri> tris = trnref::LodSurface(t);
    trnref::TriIndex surface(tris, t->rect);
    const Rect&      r       = t->rect;
    std::uniform_real_distribution<float> u(0, 1);
    std::vector<std::pair<Vec2, Vec2>>    lines = {
        // Along a grid row, a column, a chunk edge and a diagonal of the grid.
        {{r.x0 + 96 * 3, r.y1 - 96 * 5}, {r.x0 + 96 * 60, r.y1 - 96 * 5}},
        {{r.x0 + 96 * 7, r.y1 - 96 * 2}, {r.x0 + 96 * 7, r.y1 - 96 * 62}},
        {{r.x0 + 3072, r.y1 - 100}, {r.x0 + 3072, r.y0 + 100}},
        {{r.x0 + 96 * 2, r.y1 - 96 * 60}, {r.x0 + 96 * 60, r.y1 - 96 * 2}},
    };
    for (uint32_t i = 0; i < 40; ++i)
        lines.push_back({{r.x0 + (r.x1 - r.x0) * u(rng), r.y0 + (r.y1 - r.y0) * u(rng)},
                         {r.x0 + (r.x1 - r.x0) * u(rng), r.y0 + (r.y1 - r.y0) * u(rng)}});
    uint32_t checked = 0, fallbacks = 0;
    for (const auto& [s, e] : lines) {
        TArray<Vec3> line;
        ASSERT_EQ(TerrainQueryLine(t, s, e, &line), 1);
        SCOPED_TRACE(testing::Message() << s.x << "," << s.y << " -> " << e.x << "," << e.y);
        // Untriangulated chunks are skipped; a line that meets none but them
        // is the two-point line at altitude 0.
        if (line.Count() == 2 && line[0].z == 0 && line[1].z == 0 && line[1].x == e.x && line[1].y == e.y) {
            EXPECT_FALSE(trnref::Built(t, s) || trnref::Built(t, e));
            ++fallbacks;
            continue;
        }
        trnref::CheckLine(t, surface, s, e, line, trnref::Built(t, e));
        ++checked;
    }
    EXPECT_GT(checked, 30u);
}

TEST(TrnQueryLine, EdgeCases) {
    TerrainPtr   t{trnref::MakeTerrain(64, 64, 0, 19)};
    const Rect&  r = t->rect;
    TArray<Vec3> line;
    // No chunk has a record yet: the start alone, so the two-point line at 0.
    ASSERT_EQ(TerrainQueryLine(t, Vec2{r.x0 + 100, r.y1 - 100}, Vec2{r.x0 + 4000, r.y1 - 3000}, &line), 1);
    ASSERT_EQ(line.Count(), 2u);
    EXPECT_EQ(line[0].x, r.x0 + 100);
    EXPECT_EQ(line[0].z, 0.0f);
    EXPECT_EQ(line[1].x, r.x0 + 4000);
    EXPECT_EQ(line[1].y, r.y1 - 3000);
    EXPECT_EQ(line[1].z, 0.0f);
    // Beside the terrain, or not a number: 0 and the two-point line.
    for (auto [s, e] : {std::pair<Vec2, Vec2>{{r.x0 - 10, r.y1}, {r.x0 - 500, r.y0}},
                        std::pair<Vec2, Vec2>{{NaN, r.y1 - 10}, {r.x0 + 10, r.y1 - 10}}}) {
        line.SetCount(0);
        line.Add(Vec3{1, 2, 3});
        EXPECT_EQ(TerrainQueryLine(t, s, e, &line), 0);
        ASSERT_EQ(line.Count(), 2u);
        EXPECT_EQ(line[1].x, e.x);
    }

    std::mt19937 rng(2);
    trnref::HandMadeDetail(t, &rng, true);
    std::vector<Tri> tris = trnref::LodSurface(t);
    auto             surface = std::make_unique<trnref::TriIndex>(tris, t->rect);
    // From outside, the line starts where it enters the terrain, and it
    // appends to what the caller had.
    line.SetCount(0);
    line.Add(Vec3{-1, -1, -1});
    Vec2 s = {r.x0 - 960, r.y1 - 96 * 10 - 30}, e = {r.x0 + 96 * 40 + 7, r.y1 - 96 * 10 - 30};
    ASSERT_EQ(TerrainQueryLine(t, s, e, &line), 1);
    ASSERT_GT(line.Count(), 3u);
    EXPECT_EQ(line[0].x, -1.0f);
    EXPECT_NEAR(line[1].x, r.x0, 1e-3f);
    EXPECT_NEAR(line[1].y, s.y, 1e-3f);
    TArray<Vec3> own;
    own.Add(&line[1], line.Count() - 1);
    trnref::CheckLine(t, *surface, Vec2{r.x0, s.y}, e, own);
    // Into a chunk of two triangles, ending inside the first one it enters:
    // the end still closes the line.
    TerrainChunk* coarse = ChunkGet(&t->chunkMgr, TrnCoord{1, 0});
    std::memset(coarse->boxCurrent->m_boxMap, 0, TRN_BOX_MAP_BYTES);
    std::memset(coarse->boxCurrent->m_triangles, 0, TRN_TRI_MAP_BYTES);
    coarse->boxCurrent->m_boxMap[0] = 0xFF;
    tris                            = trnref::LodSurface(t);
    surface                         = std::make_unique<trnref::TriIndex>(tris, t->rect);
    for (Vec2 end : {Vec2{r.x0 + 3072 + 300, r.y1 - 500}, Vec2{r.x0 + 3072, r.y1 - 2000}}) {
        line.SetCount(0);
        Vec2 start = {r.x0 + 3000, r.y1 - 500};
        if (end.x == r.x0 + 3072)
            start = {r.x0 + 3072, r.y1 - 100};  // down the chunks' shared edge
        ASSERT_EQ(TerrainQueryLine(t, start, end, &line), 1);
        trnref::CheckLine(t, *surface, start, end, line);
        EXPECT_EQ(line[line.Count() - 1].x, end.x);
        EXPECT_EQ(line[line.Count() - 1].y, end.y);
    }

    // A segment inside one triangle: its start and its end on the plane.
    t->mapMgr.heights.At(3, 3) = -100;
    line.SetCount(0);
    ASSERT_EQ(TerrainQueryLine(t, Vec2{r.x0 + 96 * 2 + 10, r.y1 - 96 * 2 - 20}, Vec2{r.x0 + 96 * 2 + 40, r.y1 - 96 * 2 - 21},
                               &line),
              1);
    EXPECT_LE(line.Count(), 3u);
}

TEST(TrnQueryLine, StuckWalkEndsItsChunkAndGoesOn) {
    TerrainPtr   t{trnref::MakeTerrain(96, 32, 0, 23)};
    std::mt19937 rng(4);
    trnref::HandMadeDetail(t, &rng, true);
    const Rect& r = t->rect;
    Vec2        s = {r.x0 + 50, r.y1 - 1500}, e = {r.x1 - 50, r.y1 - 1600};
    TArray<Vec3> full;
    ASSERT_EQ(TerrainQueryLine(t, s, e, &full), 1);
    // Three triangles a chunk: each chunk's part ends on its third triangle's
    // plane with one log line, and the next chunk carries on.
    LogCapture log;
    TrnQuerySetLineStepLimit(3);
    TArray<Vec3> cut;
    EXPECT_EQ(TerrainQueryLine(t, s, e, &cut), 1);
    TrnQuerySetLineStepLimit(0);
    EXPECT_EQ(log.Count(u"steps"), 1u);
    ASSERT_GE(cut.Count(), 4u);
    EXPECT_LT(cut.Count(), full.Count());
    bool reachedLastChunk = false;
    for (const Vec3& v : cut)
        reachedLastChunk = reachedLastChunk || v.x > r.x0 + 2 * 3072;
    EXPECT_TRUE(reachedLastChunk);
}

}  // namespace

// The walk's shortcuts give the line the full searches give, bit for bit: on random trees of every depth, for segments along grid
// rows, columns and cell diagonals (where the walk runs on triangles' edges
// and through their corners), from vertices and from within a unit of them,
// of no length, off the terrain, short and long.
TEST(TrnQueryLine, WalkAsTheFullSearches) {
    TerrainPtr   t{trnref::MakeTerrain(96, 64, 0, 23)};
    std::mt19937 rng(23);
    trnref::HandMadeDetail(t, &rng, true);
    const Rect&                            r = t->rect;
    std::uniform_real_distribution<float>  u(0, 1);
    std::uniform_int_distribution<int32_t> col(0, 96), row(0, 64), step(-40, 40);
    const auto vertex = [&](int32_t c, int32_t w) { return Vec2{r.x0 + 96.0f * float(c), r.y1 - 96.0f * float(w)}; };
    uint32_t   points = 0;
    for (int i = 0; i < 3000; ++i) {
        const int32_t c = col(rng), w = row(rng), k = step(rng);
        Vec2          s = vertex(c, w), e;
        switch (i % 7) {
            case 0: e = vertex(c + k, w); break;       // along a row
            case 1: e = vertex(c, w + k); break;       // along a column
            case 2: e = vertex(c + k, w + k); break;   // along cell diagonals
            case 3: e = vertex(c + k, w - k); break;   // across them
            case 4: e = s; break;                      // no length
            case 5:                                    // near a vertex, anywhere
                s.x += u(rng) * 2 - 1, s.y += u(rng) * 2 - 1;
                e = {s.x + (u(rng) - 0.5f) * 9000, s.y + (u(rng) - 0.5f) * 9000};
                break;
            default: {
                // A camera's length from anywhere, some from off the terrain.
                s = {r.x0 - 500 + (r.x1 - r.x0 + 1000) * u(rng), r.y0 - 500 + (r.y1 - r.y0 + 1000) * u(rng)};
                const float a = u(rng) * 6.2831853f;
                e = {s.x + std::cos(a) * 400, s.y + std::sin(a) * 400};
            }
        }
        TArray<Vec3> full, fast;
        TrnQuerySetLineShortcuts(false);
        const int was = TerrainQueryLine(t, s, e, &full);
        TrnQuerySetLineShortcuts(true);
        ASSERT_EQ(TerrainQueryLine(t, s, e, &fast), was) << i;
        ASSERT_EQ(fast.Count(), full.Count()) << i << ": " << s.x << "," << s.y << " -> " << e.x << "," << e.y;
        for (uint32_t k2 = 0; k2 < full.Count(); ++k2)
            ASSERT_EQ(std::memcmp(&fast[k2], &full[k2], sizeof(Vec3)), 0) << i << " point " << k2;
        points += full.Count();
    }
    // Lines across many triangles, so that the walk's steps are many.
    EXPECT_GT(points, 3000u * 6);
}
