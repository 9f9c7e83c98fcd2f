#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>

#include "Engine/Gr/GrImage.h"
#include "Engine/Gr/GrTex2d.h"
#include "Engine/Map/Terrain/Terrain.h"
#include "Engine/Map/Terrain/TrnPriv.h"
#include "TrnQueryRef.h"

namespace {

using trnref::Tri;

constexpr float Inf = std::numeric_limits<float>::infinity();

bool Overlaps(const CTerrain* t, double x, double y, double r) {
    return x + r > t->rect.x0 && x - r < t->rect.x1 && y + r > t->rect.y0 && y - r < t->rect.y1;
}

// Discs of every size, some beside the terrain or across its edges.
struct DiscSource {
    std::mt19937 rng;
    const Rect&  area;
    Vec3         Next() {
        std::uniform_real_distribution<float> u(0, 1);
        float                                 kind = u(rng);
        float r = kind < 0.2f ? 1.5f * u(rng) : kind < 0.95f ? 250 * u(rng) : 250 + 1000 * u(rng);
        return {area.x0 - 400 + (area.x1 - area.x0 + 800) * u(rng), area.y0 - 400 + (area.y1 - area.y0 + 800) * u(rng), r};
    }
};

// Every grid triangle against the query, over random discs, with and
// without the sea level.
TEST(TrnQuery, AltitudeAndNormalMatchTheGridInDouble) {
    for (uint32_t flags : {0u, TERRAIN_FLAG_SEA_LEVEL}) {
        TerrainPtr       t{trnref::MakeTerrain(64, 32, flags, 7)};
        std::vector<Tri> tris = trnref::GridTriangles(t);
        trnref::TriIndex index(tris, t->rect);
        DiscSource       discs{std::mt19937(flags + 11), t->rect};
        uint32_t         hits = 0, normalsCompared = 0;
        for (uint32_t i = 0; i < 100000; ++i) {
            Vec3  c        = discs.Next();
            float altitude = 123;
            Vec3  normal   = {9, 9, 9};
            int   got      = TerrainQueryAltitude(t, c, &altitude, &normal);
            double r       = c.z <= 1 ? 1.0 : c.z;
            bool   onMap   = Overlaps(t, c.x, c.y, r);
            trnref::RefHit ref = trnref::AltitudeRef(index, c.x, c.y, r, flags && onMap);
            ASSERT_EQ(got, ref.touched ? 1 : 0) << i << ": " << c.x << "," << c.y << " r " << c.z;
            ASSERT_NEAR(altitude, ref.altitude, 1e-3) << i << ": " << c.x << "," << c.y << " r " << c.z;
            hits += got;
            if (got && !ref.ambiguous) {
                ++normalsCompared;
                // Two fast normalisations, each good to about 1 part in 400.
                ASSERT_NEAR(normal.x, ref.normal.x, 6e-3) << i;
                ASSERT_NEAR(normal.y, ref.normal.y, 6e-3) << i;
                ASSERT_NEAR(normal.z, ref.normal.z, 6e-3) << i;
            }
        }
        EXPECT_GT(hits, 60000u);
        EXPECT_GT(normalsCompared, 50000u);
    }
}

TEST(TrnQuery, AltitudeEdgeCases) {
    TerrainPtr t{trnref::MakeTerrain(64, 64, 0, 3)};
    const Rect& r = t->rect;
    float       a1, a;
    // Radii up to 1 are 1.
    Vec3 c = {r.x0 + 1000.3f, r.y1 - 777.7f, 1};
    ASSERT_EQ(TerrainQueryAltitude(t, c, &a1, nullptr), 1);
    for (float radius : {0.0f, 0.25f, 0.999f}) {
        EXPECT_EQ(TerrainQueryAltitude(t, Vec3{c.x, c.y, radius}, &a, nullptr), 1);
        EXPECT_EQ(a, a1) << radius;
    }
    EXPECT_GT(TerrainQueryAltitude(t, Vec3{c.x, c.y, 1.5f}, &a, nullptr), 0);
    EXPECT_LE(a, a1);

    // Beside the terrain, or not a number at all: a miss.
    struct Miss {
        Vec3 circle;
    };
    const Miss misses[] = {
        {{r.x0 - 50, r.y1 - 500, 49}}, {{r.x1 + 10, r.y0 + 500, 9}}, {{r.x0 + 500, r.y1 + 300, 299}},
        {{NaN, r.y1 - 100, 50}},       {{r.x0 + 100, Inf, 50}},     {{r.x0 + 100, r.y1 - 100, NaN}},
        {{r.x0 + 100, r.y1 - 100, Inf}}, {{-Inf, -Inf, Inf}},
        // A negative radius from map or server data is a miss, not a fault.
        {{r.x0 + 100, r.y1 - 100, -1}}, {{r.x0 + 100, r.y1 - 100, -0.001f}},
    };
    for (const Miss& m : misses) {
        a           = 55;
        Vec3 normal = {7, 7, 7};
        EXPECT_EQ(TerrainQueryAltitude(t, m.circle, &a, &normal), 0) << m.circle.x << "," << m.circle.y;
        EXPECT_EQ(a, 0.0f);
        a = 55;
        EXPECT_EQ(TerrainQueryAltitudeLod(t, m.circle, &a), 0);
        EXPECT_EQ(a, 0.0f);
    }

    // A spike inside the disc whose edges all leave it is the highest point,
    // though no edge lies wholly inside and no plane's rim point reaches it.
    TerrainMapFillHeights(&t->mapMgr, -100.0f);
    TerrainMapFillEdges(&t->mapMgr.heights);
    t->mapMgr.heights.At(20, 20) = -300.0f;
    ASSERT_EQ(TerrainQueryAltitude(t, Vec3{r.x0 + 96 * 20 + 18, r.y1 - 96 * 20 - 24, 40}, &a, nullptr), 1);
    EXPECT_EQ(a, -300.0f);

    // A disc wholly inside one flat triangle answers its height.
    for (uint32_t y = 10; y <= 12; ++y)
        for (uint32_t x = 10; x <= 12; ++x)
            t->mapMgr.heights.At(x, y) = -321.5f;
    Vec3 normal;
    ASSERT_EQ(TerrainQueryAltitude(t, Vec3{r.x0 + 96 * 10 + 20, r.y1 - 96 * 10 - 20, 10}, &a, &normal), 1);
    EXPECT_EQ(a, -321.5f);
    EXPECT_NEAR(normal.z, -1.0f, 3e-3f);
    // On a slope, a disc inside one triangle takes the rim's highest point.
    t->mapMgr.heights.At(11, 10) = -417.5f;  // TR of cell (10, 10) rises by 96 over one tile
    ASSERT_EQ(TerrainQueryAltitude(t, Vec3{r.x0 + 96 * 10 + 20, r.y1 - 96 * 10 - 20, 10}, &a, nullptr), 1);
    EXPECT_NEAR(a, -321.5f - (20 + 10), 1e-3f);
}

TEST(TrnQuery, SeaLevelHoldsGroundBelowZero) {
    TerrainPtr t{trnref::MakeTerrain(32, 32, TERRAIN_FLAG_SEA_LEVEL, 5)};
    TerrainMapFillHeights(&t->mapMgr, 250.0f);
    TerrainMapFillEdges(&t->mapMgr.heights);
    float a      = 1;
    Vec3  normal = {};
    EXPECT_EQ(TerrainQueryAltitude(t, Vec3{t->rect.x0 + 500, t->rect.y1 - 500, 40}, &a, &normal), 1);
    EXPECT_EQ(a, 0.0f);
    EXPECT_EQ(normal.x, 0.0f);
    EXPECT_EQ(normal.y, 0.0f);
    EXPECT_EQ(normal.z, -1.0f);
    EXPECT_EQ(TerrainQueryAltitudeLod(t, Vec3{t->rect.x0 + 500, t->rect.y1 - 500, 40}, &a), 1);
    EXPECT_EQ(a, 0.0f);
}

// The normal of the grid triangle under a point, in double.
trnref::P3 PointNormalRef(const CTerrain* t, double x, double y) {
    double   fx = (x - t->rect.x0) / 96, fy = (t->rect.y1 - y) / 96;
    uint32_t col = uint32_t(fx), row = uint32_t(fy);
    std::vector<Tri> cell;
    trnref::CellTriangles(t, col, row, &cell);
    return trnref::Normal((fx - col) + (fy - row) <= 1 ? cell[0] : cell[1]);
}

TEST(TrnQuery, PointNormalTakesTheTriangleUnderThePointAndClampsOutsiders) {
    TerrainPtr  t{trnref::MakeTerrain(64, 32, 0, 9)};
    const Rect& r = t->rect;
    struct Case {
        float      x, y;    // the point
        double     rx, ry;  // where the reference looks
        const char* what;
    };
    const Case cases[] = {
        {r.x0 + 96 * 5 + 10, r.y1 - 96 * 7 - 10, r.x0 + 96 * 5 + 10, r.y1 - 96 * 7 - 10, "top-left corner: A"},
        {r.x0 + 96 * 5 + 90, r.y1 - 96 * 7 - 90, r.x0 + 96 * 5 + 90, r.y1 - 96 * 7 - 90, "bottom-right: B"},
        {r.x0 + 96 * 5 + 80, r.y1 - 96 * 7 - 20, r.x0 + 96 * 5 + 80, r.y1 - 96 * 7 - 20, "near top-right, A side"},
        {r.x0 + 96 * 5 + 90, r.y1 - 96 * 7 - 30, r.x0 + 96 * 5 + 90, r.y1 - 96 * 7 - 30, "near top-right, B side"},
        {r.x0 + 3072 + 5, r.y1 - 96 * 5 - 5, r.x0 + 3072 + 5, r.y1 - 96 * 5 - 5, "across a chunk edge"},
        // Beside the terrain: the nearest point of the edge.
        {r.x0 - 500, r.y1 - 96 * 3 - 50, r.x0 + 0.01, r.y1 - 96 * 3 - 50, "left"},
        {r.x1 + 500, r.y1 - 96 * 3 - 50, r.x1 - 0.01, r.y1 - 96 * 3 - 50, "right"},
        {r.x0 + 96 * 4 + 30, r.y1 + 800, r.x0 + 96 * 4 + 30, r.y1 - 0.01, "above"},
        {r.x0 + 96 * 4 + 30, r.y0 - 800, r.x0 + 96 * 4 + 30, r.y0 + 0.01, "below"},
        {r.x1 + 1e20f, r.y0 - 1e20f, r.x1 - 0.01, r.y0 + 0.01, "far beyond the bottom-right corner"},
    };
    for (const Case& c : cases) {
        Vec3 n;
        TerrainQueryPointNormal(t, Vec2{c.x, c.y}, &n);
        trnref::P3 ref = PointNormalRef(t, c.rx, c.ry);
        // The fast reciprocal square root is good to about 1 part in 400.
        EXPECT_NEAR(n.x, ref.x, 3e-3) << c.what;
        EXPECT_NEAR(n.y, ref.y, 3e-3) << c.what;
        EXPECT_NEAR(n.z, ref.z, 3e-3) << c.what;
    }
    Vec3 n;
    TerrainQueryPointNormal(t, Vec2{NaN, r.y0 + 10}, &n);
    EXPECT_EQ(n.z, -1.0f);
}

TEST(TrnQuery, NormalAveragesVertexNormalsWithinTheDisc) {
    TerrainPtr  t{trnref::MakeTerrain(64, 32, 0, 13)};
    const Rect& r = t->rect;
    // Below one tile the triangle under the centre answers.
    Vec3 c = {r.x0 + 96 * 20 + 70, r.y1 - 96 * 9 - 10, 95.9f};
    Vec3 n, p;
    TerrainQueryNormal(t, c, &n);
    TerrainQueryPointNormal(t, Vec2{c.x, c.y}, &p);
    EXPECT_EQ(n.x, p.x);
    EXPECT_EQ(n.y, p.y);
    EXPECT_EQ(n.z, p.z);
    // From one tile on: vertex normals weighted by 1 - d^2 / r^2.
    for (float radius : {96.0f, 250.0f, 1000.0f}) {
        c.z = radius;
        TerrainQueryNormal(t, c, &n);
        double sx = 0, sy = 0, sz = 0;
        for (uint32_t row = 1; row < t->adjDims.y - 1; ++row) {
            for (uint32_t col = 1; col < t->adjDims.x - 1; ++col) {
                double dx = r.x0 + 96.0 * col - c.x, dy = c.y - (r.y1 - 96.0 * row);
                double w  = 1 - (dx * dx + dy * dy) / (double(radius) * radius);
                if (w < 0)
                    continue;
                double vx = 192 * (trnref::H(t, col + 1, row) - trnref::H(t, col - 1, row));
                double vy = 192 * (trnref::H(t, col, row - 1) - trnref::H(t, col, row + 1));
                double vz = -36864, l = std::sqrt(vx * vx + vy * vy + vz * vz);
                sx += w * vx / l;
                sy += w * vy / l;
                sz += w * vz / l;
            }
        }
        double l = std::sqrt(sx * sx + sy * sy + sz * sz);
        EXPECT_NEAR(n.x, sx / l, 6e-3) << radius;
        EXPECT_NEAR(n.y, sy / l, 6e-3) << radius;
        EXPECT_NEAR(n.z, sz / l, 6e-3) << radius;
    }
    // A disc beside the terrain, not a number, or of a negative radius has flat ground under it.
    for (Vec3 beside : {Vec3{r.x0 - 500, r.y0 + 100, 400}, Vec3{r.x1 + 200, r.y1 + 300, 150}, Vec3{NaN, 0, 200},
                        Vec3{r.x0 + 500, r.y0 + 500, Inf}, Vec3{r.x0 + 500, r.y0 + 500, -200}}) {
        n = {1, 2, 3};
        TerrainQueryNormal(t, beside, &n);
        EXPECT_EQ(n.x, 0.0f);
        EXPECT_EQ(n.y, 0.0f);
        EXPECT_EQ(n.z, -1.0f);
    }
}

TEST(TrnQuery, VertexRectsAndCoords) {
    TerrainPtr  t{trnref::MakeTerrain(64, 32, 0, 1, -960.0f, 960.0f)};  // x0 and y1 on the vertex grid
    const Rect& r = t->rect;
    struct Case {
        Rect              world;
        uint32_t          alignment;
        int               result;
        TerrainVertexRect rect;
        TrnCoord          centre, full;
    };
    const Case cases[] = {
        // One vertex: a point snapped to the nearest grid position.
        {{r.x0 + 100, r.y1 - 100, r.x0 + 100, r.y1 - 100}, 1, 1, {1, 1, 2, 2}, {1, 1}, {1, 1}},
        // Four tiles around vertex (10, 5).
        {{r.x0 + 96 * 8, r.y1 - 96 * 7, r.x0 + 96 * 12, r.y1 - 96 * 3}, 1, 1, {8, 3, 13, 8}, {10, 5}, {5, 5}},
        // Aligned to 4: outer edges on multiples of 4, clipped to the tiles.
        {{r.x0 + 96 * 5, r.y1 - 96 * 7, r.x0 + 96 * 9, r.y1 - 96 * 3}, 4, 1, {4, 0, 12, 8}, {7, 5}, {5, 5}},
        {{r.x1 - 96 * 3, r.y0, r.x1 + 96 * 3, r.y0 + 96 * 6}, 4, 1, {60, 24, 64, 32}, {64, 29}, {7, 7}},
        // Clipped at the left and top edges.
        {{r.x0 - 96 * 2, r.y1 - 96 * 2, r.x0 + 96 * 2, r.y1 + 96 * 2}, 1, 1, {0, 0, 3, 3}, {0, 0}, {5, 5}},
        // Beside the terrain by more than half a tile: nothing, and no assertion.
        {{r.x0 - 96 * 5, r.y1 - 96 * 9, r.x0 - 96 * 2, r.y1 - 96 * 3}, 1, 0, {0, 0, 0, 0}, {0, 6}, {4, 7}},
        {{r.x0 + 96 * 2, r.y1 + 96 * 2, r.x0 + 96 * 3, r.y1 + 96 * 3}, 1, 0, {0, 0, 0, 0}, {2, 0}, {2, 2}},
        {{r.x1 + 96 * 2, r.y0 - 96 * 9, r.x1 + 96 * 4, r.y0 - 96 * 3}, 1, 0, {0, 0, 0, 0}, {64, 32}, {3, 7}},
        {{NaN, 0, 10, 10}, 1, 0, {0, 0, 0, 0}, {99, 99}, {99, 99}},
        {{-1e30f, -1e30f, 1e30f, 1e30f}, 1, 0, {0, 0, 0, 0}, {99, 99}, {99, 99}},
    };
    for (const Case& c : cases) {
        TerrainVertexRect v = {7, 7, 7, 7};
        TrnCoord          centre = {99, 99}, full = {99, 99};
        EXPECT_EQ(TerrainQueryVertexRect(t, c.world, c.alignment, &v, &centre, &full), c.result)
            << c.world.x0 << "," << c.world.y0;
        EXPECT_EQ(v, c.rect) << c.world.x0 << "," << c.world.y0 << ": " << v.x0 << " " << v.y0 << " " << v.x1 << " "
                             << v.y1;
        EXPECT_EQ(centre, c.centre) << c.world.x0 << ": " << centre.x << " " << centre.y;
        EXPECT_EQ(full, c.full) << c.world.x0 << ": " << full.x << " " << full.y;
    }
    TerrainVertexRect full;
    TerrainQueryFullVertexRect(t, &full);
    EXPECT_EQ(full, (TerrainVertexRect{0, 0, 65, 33}));

    struct Coord {
        float    dx, dy;  // from the top-left corner, y down
        int      result;
        TrnCoord vertex;
    };
    const Coord coords[] = {
        {0, 0, 1, {0, 0}},          {-48, -48, 1, {0, 0}},    {-48.01f, 0, 0, {5, 5}},  {47.9f, 48.1f, 1, {0, 1}},
        {6143.9f, 3119.9f, 1, {64, 32}}, {6192, 10, 0, {5, 5}}, {10, 3120, 0, {5, 5}}, {NaN, 10, 0, {5, 5}},
    };
    for (const Coord& c : coords) {
        TrnCoord v = {5, 5};
        EXPECT_EQ(TerrainQueryVertexCoord(t, Vec2{r.x0 + c.dx, r.y1 - c.dy}, &v), c.result) << c.dx << "," << c.dy;
        EXPECT_EQ(v, c.vertex) << c.dx << "," << c.dy;
    }
    Vec2 size;
    TerrainQueryElementSize(&size, 0);
    EXPECT_EQ(size.x, 3072.0f);
    EXPECT_EQ(size.y, 3072.0f);
    TerrainQueryElementSize(&size, 1);
    EXPECT_EQ(size.x, 96.0f);
    EXPECT_EQ(size.y, 96.0f);
}

// A chunk's light map with full shadow (alpha 255) over its left half.
TEST(TrnQuery, IsDarkReadsTheChunksLightMap) {
    TerrainPtr t{trnref::MakeTerrain(64, 64, 0, 6)};
    std::mt19937 rng(1);
    trnref::HandMadeDetail(t, &rng, true);
    const Rect& r = t->rect;
    TerrainChunk* chunk = ChunkGet(&t->chunkMgr, TrnCoord{1, 1});
    ASSERT_TRUE(chunk);
    const Coord2u dims{256, 256};
    uint32_t      levels = GrImageCalcLevelCount(&dims);
    ImgBits       bits   = GrImageAlloc(GR_FORMAT_DXT5, &dims, levels, nullptr);
    for (uint32_t l = 0; l < levels; ++l) {
        uint32_t side = std::max(256u >> l, 4u) / 4;
        for (uint32_t by = 0; by < side; ++by) {
            for (uint32_t bx = 0; bx < side; ++bx) {
                uint8_t* block = bits[l] + 16 * (by * side + bx);
                std::memset(block, 0, 16);
                block[0] = block[1] = bx < side / 2 ? 255 : 0;
            }
        }
    }
    HGrTexture light = GrTextureCreate(bits, GR_FORMAT_DXT5, dims, levels, GR_TEXTURE_TRANSFER_OWNERSHIP);
    ASSERT_TRUE(light);
    for (int32_t level : {0, 1, 2}) {
        ChunkSetTexture(chunk, light);
        chunk->textureLevel = level;
        float y = r.y1 - 3072 - 1000;
        EXPECT_EQ(TerrainQueryIsDark(t, Vec2{r.x0 + 3072 + 500, y}), 1) << level;
        EXPECT_EQ(TerrainQueryIsDark(t, Vec2{r.x0 + 3072 + 2500, y}), 0) << level;
    }
    HandleClose(HandleRecOf(light));
    // Beside the terrain, not a number, or a chunk without a light map: lit.
    EXPECT_EQ(TerrainQueryIsDark(t, Vec2{r.x0 - 10, r.y1 - 10}), 0);
    EXPECT_EQ(TerrainQueryIsDark(t, Vec2{r.x1, r.y1 - 10}), 0);
    EXPECT_EQ(TerrainQueryIsDark(t, Vec2{NaN, r.y1 - 10}), 0);
    EXPECT_EQ(TerrainQueryIsDark(t, Vec2{r.x0 + 500, r.y1 - 500}), 0);
}

// ---- Level of detail -------------------------------------------------------------------

TEST(TrnQuery, LodAltitudeFollowsTheChunksTrees) {
    TerrainPtr   t{trnref::MakeTerrain(64, 64, 0, 21)};
    std::mt19937 rng(5);
    trnref::HandMadeDetail(t, &rng);
    std::vector<Tri> lod = trnref::LodSurface(t);
    trnref::TriIndex surface(lod, t->rect);
    DiscSource       discs{std::mt19937(99), t->rect};
    uint32_t         hits = 0;
    for (uint32_t i = 0; i < 20000; ++i) {
        Vec3   c = discs.Next();
        float  a = 77;
        int    got     = TerrainQueryAltitudeLod(t, c, &a);
        bool   touched = false;
        double r       = c.z <= 1 ? 1.0 : c.z;
        double ref     = trnref::LodRef(t, surface, c.x, c.y, r, &touched);
        ASSERT_EQ(got, touched ? 1 : 0) << i << ": " << c.x << "," << c.y << " r " << c.z;
        // Level-of-detail triangles span up to a chunk: planes through
        // corners 3000 units away round a little more.
        ASSERT_NEAR(a, ref, 2e-3) << i << ": " << c.x << "," << c.y << " r " << c.z;
        hits += got;
    }
    EXPECT_GT(hits, 12000u);
}

TEST(TrnQuery, LodAltitudeSettlesWholeBoxesFromTheirPeak) {
    TerrainPtr   t{trnref::MakeTerrain(32, 32, 0, 4)};
    std::mt19937 rng(1);
    trnref::HandMadeDetail(t, &rng, true);
    TerrainChunk* c = ChunkGet(&t->chunkMgr, TrnCoord{0, 0});
    ASSERT_TRUE(c);
    // Box 1 (the top-left quarter) split in the tree; a disc holding its
    // corners takes the peak written into the peak field, however false.
    std::memset(c->boxCurrent->m_boxMap, 0, TRN_BOX_MAP_BYTES);
    c->boxCurrent->m_boxMap[0] = 0xFF;
    c->boxCurrent->m_boxMap[1] = 0x0F;  // box 0 split: boxes 1..4
    uint32_t peak              = g_trnTables.vertOrder[3 * 33 + 5];
    t->mapMgr.heights.At(5, 3) = -5000;
    c->m_peakField[2]          = uint8_t(peak);
    c->m_peakField[3]          = uint8_t(peak >> 8);
    float a;
    Vec3  disc = {t->rect.x0 + 96 * 8, t->rect.y1 - 96 * 8, 96 * 12};
    ASSERT_EQ(TerrainQueryAltitudeLod(t, disc, &a), 1);
    EXPECT_EQ(a, -5000.0f);
    // The grid query sees the same sample, through its triangles.
    ASSERT_EQ(TerrainQueryAltitude(t, disc, &a, nullptr), 1);
    EXPECT_EQ(a, -5000.0f);

    // A disc holding the whole of a one-chunk terrain settles boxes 1 to 4
    // and nothing else: still a hit, at the highest peak.
    float lowest = 0;
    for (uint32_t y = 0; y <= 32; ++y)
        for (uint32_t x = 0; x <= 32; ++x)
            lowest = std::min(lowest, t->mapMgr.heights.At(x, y));
    for (uint32_t b = 1; b <= 4; ++b) {
        uint32_t v = g_trnTables.vertOrder[3 * 33 + 5];
        if (b != 1) {
            TrnCoord corner = g_trnTables.boxCorner[b];
            v               = g_trnTables.vertOrder[corner.y * 33 + corner.x];
        }
        c->m_peakField[2 * b]     = uint8_t(v);
        c->m_peakField[2 * b + 1] = uint8_t(v >> 8);
    }
    ASSERT_EQ(TerrainQueryAltitudeLod(t, Vec3{t->rect.x0 + 1536, t->rect.y1 - 1536, 5000}, &a), 1);
    EXPECT_EQ(a, -5000.0f);
    EXPECT_EQ(lowest, -5000.0f);
}

}  // namespace
