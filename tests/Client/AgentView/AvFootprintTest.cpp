// Footprints over the set's generated terrain (and a large flat default map
// for the chunk limit): the cut prints against the 96-unit terrain grid in
// double precision, the spacing and skip rules, the chunk ring and its
// dropped prints read back from the dynamic set, the chunk limit, the trail,
// and the oversized print that is skipped with one log line per map; plain
// prints drawn on llvmpipe against their picture; the lit prints' vertex frame
// against the ground under them, their shading read back from llvmpipe, and
// their built-in material (the content writer's, its programs accepted by the
// reference GLSL ES compiler).
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <map>
#include <vector>

#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Prop.h"
#include "Base/Rtl/Random.h"
#include "Client/AgentView/AvApi.h"
#include "Client/AgentView/AvFootprint.h"
#include "Engine/Gr/Dx9/Dx9ShaderBinary.h"
#include "Engine/Gr/GrDevice.h"
#include "Engine/Gr/GrLight.h"
#include "Engine/Gr/GrMatFile.h"
#include "Engine/Gr/GrTrans.h"
#include "Engine/Map/Map.h"
#include "Engine/Map/MapData.h"
#include "Engine/Map/Terrain/TrnTable.h"
#include "content/Content.h"
#include "content/ContentFootprintBuiltin.h"
#include "content/ContentTexture.h"
#include "support/ArchiveFiles.h"
#include "support/GrDdiRecorder.h"
#include "support/LogCapture.h"
#include "support/MapTerrainEmbree.h"
#include "support/MapSetMap.h"
#include "support/ModelGlScene.h"
#include "support/Glslang.h"
#include "support/GlslangTranslate.h"
#include "support/PixelReference.h"
#include "support/SourceTree.h"

namespace footprintbuiltin {
#include "Client/AgentView/AvFootprintBuiltin.inc"
}

namespace {

constexpr double TILE = 96.0;

class AvFootprintTest : public ::testing::Test {
protected:
    void SetUp() override {
        TrnTableInit();
        m_context = PropContextCreate(PROP_CONTEXT_INTERACTIVE);
        PropContextSet(m_context);
        RandomSeed(0x1234, 0x5678);
    }
    void TearDown() override {
        AvFootprintClear();
        AvFootprintTestForceMode(-1);
        MapTestSetMap(nullptr);
        PropContextSet(nullptr);
        PropContextDestroy(m_context);
        GrTransResetStacks();
    }
    bool LoadSetMap() {
        CMap* map = MapSetMapLoad();
        if (!map || !map->terrain) {
            MapDataDestroy(map);
            return false;
        }
        MapTestSetMap(map);
        MapGetRect(&rect);
        AvFootprintInit();
        return true;
    }
    void LoadFlatMap(float size) {
        MsProgress progress;
        MapTestSetMap(MapDataCreateDefault(MAP_TYPE_CLIENT, {size, size}, &progress));
        MapGetRect(&rect);
        AvFootprintInit();
    }
    // A print away from every earlier one.
    void Add(float x, float y, float scale = 1.0f, uint32_t kind = 0, Vec2 facing = {1, 0}, uint32_t plane = 0) {
        AvFootprintTestSetLastPrint({-1e9f, -1e9f, 0});
        const PathPoint g{{x, y}, plane, nullptr};
        const float     z = plane ? 0 : MapGetAltitude(g, 1);
        AvFootprintAdd(g, {x, y, z}, facing, scale, kind);
    }
    // A default archive for the art, closed after the prints' sets and
    // material (before the device goes).
    struct PrintArchive {
        explicit PrintArchive(PropContext* context)
            : archive(ArchiveOpenDefault(folder.PathW("Kv.dat"), context)), context(context) {}
        ~PrintArchive() {
            AvFootprintClear();
            ArchiveCloseDefault(archive, context);
        }
        TempFolder   folder;
        HArchive     archive;
        PropContext* context;
    };
    // The prints around `at` seen from 200 units above it (camera window 128
    // at the scene's depth: a unit a pixel) over a grey clear, in the light
    // zone when one is given.
    static std::vector<uint32_t> DrawFromAbove(ModelGlScene& scene, const Vec3& at, HGrLightZone zone = nullptr) {
        scene.Camera(128);
        AvSetCamera({at.x, at.y, at.z - 200}, at);
        const Vec3 eye{at.x, at.y, at.z - 200}, up{0, -1, 0};
        GrTransLookAt(GR_TRANSFORM_VIEW, &eye, &at, &up);
        ModelSetView(eye.x, eye.y, eye.z, 0, 0, 1);
        TArray<HGrModel> list;
        AvFootprintRender(0, &list);
        for (uint32_t i = 0; i < list.Count(); ++i)
            GrModelSetFrustum(list[i]);
        if (zone)
            GrModelsSetLightZone(list.Count(), list.Ptr(), zone);
        std::vector<uint32_t> pixels;
        // Twice: the texture's first frame uploads it.
        for (int i = 0; i < 2; ++i)
            pixels = scene.gl.DrawModels(list.Count(), list.Ptr(), 0xFF808080);
        for (HGrModel h : list)
            HandleClose(HandleRecOf(h));
        return pixels;
    }
    static bool Excluded(uint32_t surface) { return surface == 8 || surface == 12 || surface == 28 || surface == 40; }
    // The middle of the lower right half of a grid square: a 14 x 7 print
    // facing +x there touches no terrain edge.
    Vec2 SafeSpot(int col, int row) const {
        return {float(col * TILE + 70), float(row * TILE + 20)};
    }
    // The first safe spot from the square on along its row whose surface
    // takes prints (or, with excluded, one that takes none).
    Vec2 FindSpot(int col, int row, bool excluded = false) const {
        for (int c = col; c < col + 60; ++c) {
            const Vec2 at = SafeSpot(c, row);
            if (Excluded(MapGetSurfaceType({at, 0, nullptr})) == excluded)
                return at;
        }
        ADD_FAILURE() << "no spot in row " << row;
        return SafeSpot(col, row);
    }

    Rect         rect{};
    PropContext* m_context = nullptr;
};

// A vertical ray from far above into the height grid's triangles, traced by
// Embree.
RTCRayHit HitBelow(const MapTerrainEmbree& terrain, float x, float y) {
    RTCIntersectContext context;
    rtcInitIntersectContext(&context);
    RTCRayHit rh{};
    rh.ray.org_x = x, rh.ray.org_y = y, rh.ray.org_z = -20000;
    rh.ray.dir_z = 1;
    rh.ray.tfar  = 40000;
    rh.ray.mask  = 0xFFFFFFFF;
    rh.hit.geomID = RTC_INVALID_GEOMETRY_ID;
    rtcIntersect1(terrain.scene, &context, &rh);
    EXPECT_NE(rh.hit.geomID, RTC_INVALID_GEOMETRY_ID) << x << ", " << y;
    return rh;
}

// The terrain's height under a point.
double Ground(const MapTerrainEmbree& terrain, float x, float y) {
    return -20000.0 + double(HitBelow(terrain, x, y).ray.tfar);
}

// The terrain's upward (-z) unit normal under a point, of the triangle hit.
void GroundNormal(const MapTerrainEmbree& terrain, float x, float y, double n[3]) {
    const RTCRayHit rh   = HitBelow(terrain, x, y);
    const double    g[3] = {rh.hit.Ng_x, rh.hit.Ng_y, rh.hit.Ng_z};
    const double    len  = std::sqrt(g[0] * g[0] + g[1] * g[1] + g[2] * g[2]) * (g[2] > 0 ? -1 : 1);
    for (int i = 0; i < 3; ++i)
        n[i] = g[i] / len;
}

double Cross2(double ax, double ay, double bx, double by) {
    return ax * by - ay * bx;
}

// Which terrain triangle of the 96-unit grid holds a point: 2 x cell index +
// (the half above the y - x diagonal).
struct GridTriangle {
    int64_t col, row;
    int     upper;
};
GridTriangle TriangleOf(double x, double y) {
    const int64_t col = int64_t(std::floor(x / TILE)), row = int64_t(std::floor(y / TILE));
    return {col, row, (y - row * TILE) - (x - col * TILE) > 0 ? 1 : 0};
}
// The point inside (or within tol of) the triangle.
bool InsideTriangle(const GridTriangle& t, double x, double y, double tol) {
    const double fx = x - t.col * TILE, fy = y - t.row * TILE;
    if (fx < -tol || fx > TILE + tol || fy < -tol || fy > TILE + tol)
        return false;
    return t.upper ? fy - fx >= -tol : fy - fx <= tol;
}

TEST_F(AvFootprintTest, RandomPrintsCoverTheirQuadOnceInsideTerrainTrianglesOnTheGround) {
    if (!LoadSetMap())
        GTEST_SKIP() << "the set's map did not load";
    ASSERT_EQ(std::fmod(double(rect.x0), TILE), 0.0);
    ASSERT_EQ(std::fmod(double(rect.y1), TILE), 0.0);
    const MapTerrainEmbree terrain;
    uint32_t               made = 0, cut = 0;
    std::srand(7);
    for (int n = 0; n < 300; ++n) {
        const float fx = rect.x0 + 200 + float(std::rand() % 100000) / 100000.0f * (rect.x1 - rect.x0 - 400);
        const float fy = rect.y0 + 200 + float(std::rand() % 100000) / 100000.0f * (rect.y1 - rect.y0 - 400);
        const float a  = float(std::rand() % 3600) / 3600.0f * 6.2831853f;
        const float s  = 0.5f + float(std::rand() % 1000) / 1000.0f * 3.0f;
        if (Excluded(MapGetSurfaceType({{fx, fy}, 0, nullptr})))
            continue;
        AvFootprintChunkInfo before{};
        const bool had = AvFootprintTestChunk(int32_t(std::floor(fx / 3072)), int32_t(std::floor(fy / 3072)), &before);
        Add(fx, fy, s, uint32_t(n & 3), {std::cos(a), std::sin(a)});
        const auto& v   = AvFootprintTestVertices();
        const auto& idx = AvFootprintTestIndices();
        ASSERT_GE(v.Count(), 4u);
        ++made;
        cut += v.Count() > 4;
        const uint32_t base = had ? before.vertexCount : 0;
        // The first four are the quad's corners, in order round it.
        double quad = 0;
        for (int i = 0; i < 4; ++i)
            quad += Cross2(v[i].x, v[i].y, v[(i + 1) % 4].x, v[(i + 1) % 4].y);
        quad *= 0.5;
        ASSERT_GT(std::fabs(quad), 0.0);
        double sum = 0;
        for (uint32_t t = 0; t < idx.Count(); t += 3) {
            const AvFootprintVertex &p = v[idx[t] - base], &q = v[idx[t + 1] - base], &r = v[idx[t + 2] - base];
            const double area = 0.5 * Cross2(q.x - p.x, q.y - p.y, r.x - p.x, r.y - p.y);
            // Same winding as the quad: no triangle folds back over another.
            EXPECT_GE(area * (quad > 0 ? 1 : -1), -1e-6) << "print " << n;
            sum += area;
            const GridTriangle home = TriangleOf((double(p.x) + q.x + r.x) / 3, (double(p.y) + q.y + r.y) / 3);
            for (const AvFootprintVertex* c : {&p, &q, &r})
                EXPECT_TRUE(InsideTriangle(home, c->x, c->y, 2e-3)) << "print " << n << " at " << c->x << ", " << c->y;
        }
        EXPECT_NEAR(sum / quad, 1.0, 1e-4) << "print " << n;
        for (const AvFootprintVertex& c : v)
            EXPECT_NEAR(c.z, Ground(terrain, c.x, c.y) - 1.0, 0.01) << "print " << n;
    }
    EXPECT_GT(made, 50u);
    EXPECT_GT(cut, made / 2);
}

TEST_F(AvFootprintTest, SpacingPlanesAndTheLastPrint) {
    if (!LoadSetMap())
        GTEST_SKIP() << "the set's map did not load";
    const Vec2  at = FindSpot(int(rect.x0 / TILE) + 20, int(rect.y0 / TILE) + 20);
    const float z  = MapGetAltitude({at, 0, nullptr}, 1);
    AvFootprintTestSetLastPrint({-1e9f, 0, 0});
    AvFootprintAdd({at, 0, nullptr}, {at.x, at.y, z}, {1, 0}, 1, 0);
    AvFootprintChunkInfo c{};
    ASSERT_TRUE(AvFootprintTestChunk(int32_t(std::floor(at.x / 3072)), int32_t(std::floor(at.y / 3072)), &c));
    EXPECT_EQ(c.prints, 1u);
    // 2 units on: too near, and not the last print either.
    AvFootprintAdd({{at.x + 2, at.y}, 0, nullptr}, {at.x + 2, at.y, z}, {1, 0}, 1, 0);
    AvFootprintTestChunk(int32_t(std::floor(at.x / 3072)), int32_t(std::floor(at.y / 3072)), &c);
    EXPECT_EQ(c.prints, 1u);
    EXPECT_EQ(AvFootprintTestLastPrint().x, at.x);
    // 3 units on: a second print.
    AvFootprintAdd({{at.x + 3, at.y}, 0, nullptr}, {at.x + 3, at.y, z}, {1, 0}, 1, 0);
    AvFootprintTestChunk(int32_t(std::floor(at.x / 3072)), int32_t(std::floor(at.y / 3072)), &c);
    EXPECT_EQ(c.prints, 2u);
    // On a plane: no print, but it is the last print now.
    AvFootprintAdd({{at.x + 10, at.y}, 1, nullptr}, {at.x + 10, at.y, z}, {1, 0}, 1, 0);
    AvFootprintTestChunk(int32_t(std::floor(at.x / 3072)), int32_t(std::floor(at.y / 3072)), &c);
    EXPECT_EQ(c.prints, 2u);
    EXPECT_EQ(AvFootprintTestLastPrint().x, at.x + 10);
    // A surface that takes no prints: none, but it is the last print.
    const Vec2 bare = FindSpot(int(rect.x0 / TILE) + 20, int(rect.y0 / TILE) + 21, true);
    AvFootprintAdd({bare, 0, nullptr}, {bare.x, bare.y, z}, {1, 0}, 1, 0);
    EXPECT_EQ(AvFootprintTestLastPrint().x, bare.x);
    EXPECT_EQ(AvFootprintTestVertices().Count(), 4u) << "the buffers still hold the last print made";
    AvFootprintTestChunk(int32_t(std::floor(at.x / 3072)), int32_t(std::floor(at.y / 3072)), &c);
    EXPECT_EQ(c.prints, 2u);
    AvFootprintAdd({{at.x + 10, at.y}, 1, nullptr}, {at.x + 10, at.y, z}, {1, 0}, 1, 0);
    // Beside the map's edge (the square p +- 7 leaves it): nothing, not even the last print.
    AvFootprintAdd({{rect.x0 + 5, at.y}, 0, nullptr}, {rect.x0 + 5, at.y, z}, {1, 0}, 1, 0);
    EXPECT_EQ(AvFootprintTestLastPrint().x, at.x + 10);
}

TEST_F(AvFootprintTest, OneSquareGivesFourVerticesAndOddKindsAreMirrored) {
    if (!LoadSetMap())
        GTEST_SKIP() << "the set's map did not load";
    const Vec2 at = FindSpot(int(rect.x0 / TILE) + 22, int(rect.y0 / TILE) + 24);
    for (uint32_t kind = 0; kind < 4; ++kind) {
        Add(at.x, at.y, 1, kind);
        const auto& v = AvFootprintTestVertices();
        ASSERT_EQ(v.Count(), 4u) << kind;
        ASSERT_EQ(AvFootprintTestIndices().Count(), 6u) << kind;
        // Corners 0 and 1 lie across the print (side direction): u rises for
        // even kinds and falls for odd ones, each within its atlas half.
        const float du = v[1].u - v[0].u;
        EXPECT_FLOAT_EQ(std::fabs(du), 0.25f) << kind;
        EXPECT_EQ(du < 0, (kind & 1) == 1) << kind;
        const float lo = kind < 2 ? 0.5f : 0.0f;
        for (const AvFootprintVertex& c : v) {
            EXPECT_GE(c.u, lo) << kind;
            EXPECT_LE(c.u, lo + 0.5f) << kind;
        }
        // Along the print (corner 1 to 2) only v changes.
        EXPECT_EQ(v[1].u, v[2].u);
        EXPECT_FLOAT_EQ(std::fabs(v[2].v - v[1].v), 0.5f);
        // 14 long, 7 wide, on the ground's slope (the map's normal there is
        // a blend of the triangles near the point: a little off this one's).
        auto length = [&](int i, int j) {
            return std::sqrt(double(v[j].x - v[i].x) * (v[j].x - v[i].x) + double(v[j].y - v[i].y) * (v[j].y - v[i].y) +
                             double(v[j].z - v[i].z) * (v[j].z - v[i].z));
        };
        EXPECT_NEAR(length(0, 1), 7.0, 0.05);
        EXPECT_NEAR(length(1, 2), 14.0, 0.05);
    }
}

TEST_F(AvFootprintTest, AFullChunkKeepsItsRingSizeAndDropsTheOldestPrints) {
    if (!LoadSetMap())
        GTEST_SKIP() << "the set's map did not load";
    // 125 four-vertex prints in one chunk: 500 vertices.
    const int col0 = int(std::ceil(std::fmax(rect.x0, 0.0f) / TILE)) + 1;
    const int row0 = int(std::ceil(std::fmax(rect.y0, 0.0f) / TILE)) + 1;
    const int32_t cx = int32_t(std::floor(col0 * TILE / 3072)), cy = int32_t(std::floor(row0 * TILE / 3072));
    int placed = 0;
    for (int r = 0; r < 30 && placed < 125; ++r)
        for (int c = 0; c < 30 && placed < 125; ++c) {
            const Vec2 at = SafeSpot(col0 + c, row0 + r);
            if (int32_t(std::floor(at.x / 3072)) != cx || int32_t(std::floor(at.y / 3072)) != cy ||
                Excluded(MapGetSurfaceType({at, 0, nullptr})))
                continue;
            Add(at.x, at.y);
            ASSERT_EQ(AvFootprintTestVertices().Count(), 4u);
            ++placed;
        }
    ASSERT_EQ(placed, 125);
    AvFootprintChunkInfo c{};
    ASSERT_TRUE(AvFootprintTestChunk(cx, cy, &c));
    ASSERT_EQ(c.vertexCount, 500u);
    ASSERT_EQ(c.indexCount, 750u);
    // A print across several terrain edges, in the same chunk.
    const Vec2 big{float((col0 + 3) * TILE), float((row0 + 3) * TILE)};
    Add(big.x, big.y, 16.0f, 0, {0.6f, 0.8f});
    const auto&    v = AvFootprintTestVertices();
    const uint32_t K = v.Count(), I = AvFootprintTestIndices().Count();
    ASSERT_GT(K, 12u);
    ASSERT_LT(K, 500u);
    const uint32_t dropped = (K + 3) / 4;
    ASSERT_TRUE(AvFootprintTestChunk(cx, cy, &c));
    EXPECT_EQ(c.vertexCount, 500u);
    EXPECT_EQ(c.vertexIndex, K);
    EXPECT_EQ(c.freeVertices, dropped * 4 - K);
    EXPECT_EQ(c.prints, 125u - dropped + 1);
    EXPECT_EQ(c.indexCount, (125u - dropped) * 6 + I);
    // The dynamic set: the new print's vertices in slots 0.., its indices
    // last and mapped onto them, the survivors' indices untouched.
    const CIGrLockableDynaset* d = GrDynasetFromHandle(c.dynaset);
    ASSERT_EQ(d->m_vertexCount, 500u);
    const auto* stored = reinterpret_cast<const AvFootprintVertex*>(d->m_vertexBytes.Ptr());
    for (uint32_t k = 0; k < K; ++k)
        EXPECT_EQ(stored[k].x, v[k].x);
    ASSERT_EQ(d->m_index.Count(), c.indexCount);
    for (uint32_t i = 0; i < (125u - dropped) * 6; ++i) {
        // Survivor print j (0-based after the dropped) used slots 4 (dropped + j) ..
        const uint32_t j = i / 6;
        EXPECT_GE(d->m_index[i], 4 * (dropped + j));
        EXPECT_LT(d->m_index[i], 4 * (dropped + j) + 4);
    }
    for (uint32_t i = (125u - dropped) * 6; i < c.indexCount; ++i)
        EXPECT_LT(d->m_index[i], K);
}

TEST_F(AvFootprintTest, APrintAsLargeAsTheRingIsSkippedWithOneLogLinePerMap) {
    if (!LoadSetMap())
        GTEST_SKIP() << "the set's map did not load";
    const Vec2  mid = FindSpot(int((rect.x0 + rect.x1) / 2 / TILE), int((rect.y0 + rect.y1) / 2 / TILE));
    const float mx = mid.x, my = mid.y;
    LogCapture  log;
    Add(mx, my, 200.0f, 0, {0.6f, 0.8f});
    ASSERT_GT(AvFootprintTestVertices().Count(), 512u);
    AvFootprintChunkInfo c{};
    ASSERT_TRUE(AvFootprintTestChunk(int32_t(std::floor(mx / 3072)), int32_t(std::floor(my / 3072)), &c));
    EXPECT_EQ(c.prints, 0u);
    EXPECT_EQ(c.vertexCount, 0u);
    Add(mx, my, 200.0f, 0, {0.6f, 0.8f});
    EXPECT_EQ(log.Count(u"does not fit its chunk's ring"), 1u);
    // An ordinary print still goes in.
    const Vec2 other = FindSpot(int(mx / TILE) + 1, int(my / TILE) + 1);
    Add(other.x, other.y);
    ASSERT_TRUE(AvFootprintTestChunk(int32_t(std::floor(other.x / 3072)), int32_t(std::floor(other.y / 3072)), &c));
    EXPECT_EQ(c.prints, 1u);
    // The next map logs again.
    AvFootprintInit();
    Add(mx, my, 200.0f, 0, {0.6f, 0.8f});
    EXPECT_EQ(log.Count(u"does not fit its chunk's ring"), 2u);
}

TEST_F(AvFootprintTest, The257thChunkDestroysTheLeastRecentlyDrawn) {
    LoadFlatMap(17 * 3072.0f);
    const float x0 = std::ceil(rect.x0 / 3072) * 3072, y0 = std::ceil(rect.y0 / 3072) * 3072;
    auto centre = [&](int i) { return Vec2{x0 + float(i % 16) * 3072 + 1536, y0 + float(i / 16) * 3072 + 1536}; };
    auto cell   = [](Vec2 p) { return std::pair{int32_t(std::floor(p.x / 3072)), int32_t(std::floor(p.y / 3072))}; };
    for (int i = 0; i < 256; ++i)
        Add(centre(i).x, centre(i).y);
    ASSERT_EQ(AvFootprintTestChunkCount(), 256u);
    // Chunk 0 was made first, but drawing it makes chunk 1 the least recent.
    AvFootprintChunkInfo c{};
    const auto [c0x, c0y] = cell(centre(0));
    ASSERT_TRUE(AvFootprintTestChunk(c0x, c0y, &c));
    {
        // The camera over chunk 0 draws its neighbours too: 1, 16 and 17.
        AvSetCamera({centre(0).x, centre(0).y, -500}, {centre(0).x, centre(0).y, 0});
        TArray<HGrModel> list;
        AvFootprintRender(0, &list);
        EXPECT_EQ(list.Count(), 4u);
        for (HGrModel h : list)
            HandleClose(HandleRecOf(h));
    }
    const Vec2 extra{x0 + 16 * 3072 + 1536, y0 + 1536};
    Add(extra.x, extra.y);
    EXPECT_EQ(AvFootprintTestChunkCount(), 256u);
    auto [ex, ey] = cell(extra);
    EXPECT_TRUE(AvFootprintTestChunk(ex, ey, &c));
    EXPECT_TRUE(AvFootprintTestChunk(c0x, c0y, &c));
    const auto [c2x, c2y] = cell(centre(2));
    EXPECT_FALSE(AvFootprintTestChunk(c2x, c2y, &c)) << "chunk 2: the first not drawn";
    const auto [c1x, c1y] = cell(centre(1));
    EXPECT_TRUE(AvFootprintTestChunk(c1x, c1y, &c));
}

TEST_F(AvFootprintTest, TrailMarksOnePointPerCellAwayFromNeighbours) {
    LoadFlatMap(6144);
    uint32_t cols = 0, rows = 0;
    const uint16_t* cells = AvGetFootprintState(&cols, &rows);
    ASSERT_TRUE(cells);
    EXPECT_EQ(cols, uint32_t(std::floor((rect.x1 - rect.x0) / 1152)) + 1);
    EXPECT_EQ(rows, uint32_t(std::floor((rect.y1 - rect.y0) / 1152)) + 1);
    // A point in cell (1, 1) at fractions (0.5, 0.25).
    const float px = rect.x0 + 1.5f * 1152, py = rect.y0 + 1.25f * 1152;
    AvFootprintVisit(px, py);
    const uint16_t mark = cells[1 + 1 * cols];
    EXPECT_EQ(mark, 0x8000 | (uint32_t(std::floor(63 * 0.25)) << 6) | uint32_t(std::floor(63 * 0.5)));
    // The stored point, quantised.
    const float sx = rect.x0 + (1 + float(mark & 63) / 63) * 1152;
    const float sy = rect.y0 + (1 + float((mark >> 6) & 63) / 63) * 1152;
    // 1000 units to the right, in cell (2, 1): near the neighbour's point.
    AvFootprintVisit(sx + 1000, sy);
    EXPECT_EQ(cells[2 + 1 * cols], 0);
    // 1200 units: far enough.
    AvFootprintVisit(sx + 1200, sy);
    EXPECT_NE(cells[2 + 1 * cols], 0);
    // A marked cell keeps its first point.
    AvFootprintVisit(px + 100, py + 100);
    EXPECT_EQ(cells[1 + 1 * cols], mark);
    // Outside the map: ignored.
    AvFootprintVisit(rect.x1 + 10, py);
    AvFootprintVisit(rect.x0 - 10, py);
}

// Plain prints drawn on llvmpipe from 400 units above the set's ground, in
// the set's art (file 87548: a blue sole on its upper half, the heel apart,
// white round them; opaque, so the picture does not rest on the material's
// blending), so a print turned, mirrored, off the ground or left out changes
// the picture. Limits: the pixel reference's (PixelReference.h);
// the same walk with every print of one kind is caught.
TEST_F(AvFootprintTest, PlainPrintsDrawnOnLlvmpipeMatchTheirPicture) {
    ModelGlScene scene(128, 96);
    if (!scene.Ready())
        GTEST_SKIP() << "no GL ES device here";
    const PrintArchive files(m_context);
    ASSERT_TRUE(files.archive);
    // The print's art as the content set serves it.
    {
        const ContentFile* art = ContentFind(AV_FOOTPRINT_TEXTURE_PLAIN);
        ASSERT_TRUE(art) << "the set serves the plain print";
        ContentBytes bytes;
        ContentWriteFile(*art, CONTENT_DEFAULT_SEED, &bytes);
        ArchiveStoreId(AV_FOOTPRINT_TEXTURE_PLAIN, bytes);
    }
    AvFootprintTestForceMode(0);
    if (!LoadSetMap())
        GTEST_SKIP() << "the set's map did not load";
    // Four steps along +x, left and right kinds, then one turned a quarter;
    // a place whose every print lands on a surface that takes prints.
    const struct {
        float    dx, dy;
        uint32_t kind;
        Vec2     facing;
    } steps[] = {{-45, 8, 0, {1, 0}}, {-15, -8, 1, {1, 0}}, {15, 8, 0, {1, 0}}, {45, -8, 1, {1, 0}}, {0, 30, 0, {0, 1}}};
    Vec2 at{};
    bool found = false;
    for (int row = 20; row < 80 && !found; ++row) {
        at    = FindSpot(20, row);
        found = true;
        for (const auto& s : steps)
            found = found && !Excluded(MapGetSurfaceType({{at.x + s.dx, at.y + s.dy}, 0, nullptr}));
    }
    ASSERT_TRUE(found);
    const float z = MapGetAltitude({at, 0, nullptr}, 1);
    const auto  walk = [&](bool oneKind) {
        for (const auto& s : steps)
            Add(at.x + s.dx, at.y + s.dy, 2.0f, oneKind ? 0 : s.kind, s.facing);
    };
    walk(false);
    const auto frame = [&] {
        return PixelRgb(DrawFromAbove(scene, {at.x, at.y, z}));
    };
    const std::vector<uint8_t> rgb = frame();
    const std::string path =
        (SourceTreePath("tests/Client/AgentView") / "../../data/Client/AgentView/FootprintsPlain.rgb.gz").string();
    ASSERT_TRUE(PixelWriteReferenceIfAsked(path, rgb));
    const std::vector<uint8_t> ref = PixelReadReference(path, rgb.size());
    ASSERT_FALSE(ref.empty()) << path;
    const PixelDifference d = PixelCompare(rgb, ref);
    EXPECT_TRUE(d.Within()) << "mean " << d.mean << ", largest " << d.largest;
    size_t lit = 0;
    for (size_t i = 0; i + 2 < rgb.size(); i += 3)
        lit += rgb[i] != 0x80 || rgb[i + 1] != 0x80 || rgb[i + 2] != 0x80;
    // Five prints of 28 x 14 units at about a unit a pixel (measured: 1862
    // pixels); four would cover about 1570.
    EXPECT_GT(lit, 1700u) << "every print shows";

    // The same steps with every print of kind 0: the mirrored ones are missed.
    AvFootprintClear();
    AvFootprintInit();
    walk(true);
    EXPECT_FALSE(PixelCompare(frame(), ref).Within()) << "every print of one kind was not caught";
}

// The lit prints only where the capability word has bits 0x2000000 and
// 0x8000 and lacks 0x200 (on the recording back end), and without a device
// the plain ones.
TEST_F(AvFootprintTest, TheDeviceCapabilityWordChoosesTheLitPrints) {
    LoadFlatMap(6144);
    EXPECT_FALSE(AvFootprintTestBumpMode()) << "no device";
    GrDdiRecorder   recorder;
    const HGrDevice device = GrDeviceCreate(0, 0, nullptr);
    ASSERT_TRUE(device);
    GrDeviceSetMode(device, GR_MODE_WINDOWED);
    const struct {
        uint32_t caps;
        bool     lit;
    } cases[] = {{0x2008000, true},  {0x7B3C1F1, true},   {0x2008200, false},
                 {0x2000000, false}, {0x0008000, false},  {0xFDFFFDFF, false}};
    for (const auto& c : cases) {
        GrDeviceSetModeMetric(device, GR_MODE_WINDOWED, GR_METRIC_CAPS, int32_t(c.caps));
        AvFootprintInit();
        EXPECT_EQ(AvFootprintTestBumpMode(), c.lit) << std::hex << c.caps;
    }
    AvFootprintClear();
    GrDeviceClose(device);
}

// The lit prints' 56-byte vertices as the dynamic set holds them.
struct LitVertex {
    float x, y, z, n[3], t[3], b[3], u, v;
};
static_assert(sizeof(LitVertex) == 56);

// Each lit vertex carries the ground's normal under the foot (Embree's
// triangle), a tangent across the print and a bitangent against its facing,
// both on the ground plane, 3.5 and 7 units a unit of scale long times the
// surface's strength; the tangent turns round for mirrored kinds, and only the
// steepest ground takes the atlas's lower row.
TEST_F(AvFootprintTest, LitPrintsCarryTheGroundFrameScaledByTheSurfaceStrength) {
    AvFootprintTestForceMode(1);
    if (!LoadSetMap())
        GTEST_SKIP() << "the set's map did not load";
    ASSERT_TRUE(AvFootprintTestBumpMode());
    const MapTerrainEmbree terrain;
    // Strength and row by surface kind.
    const std::map<uint32_t, std::pair<double, int>> look = {
        {0, {0.0, 0}},  {4, {1.0, 0}},  {16, {4.0, 0}},  {20, {1.0, 0}}, {24, {0.1, 0}},
        {32, {1.0, 0}}, {36, {1.0, 0}}, {44, {0.15, 0}}, {48, {4.0, 1}}, {52, {1.0, 0}}};
    std::map<uint32_t, int> seen;
    const int col0 = int(std::ceil(std::fmax(rect.x0, 0.0f) / TILE)) + 2;
    const int row0 = int(std::ceil(std::fmax(rect.y0, 0.0f) / TILE)) + 2;
    const float scale = 1.5f;
    int         prints = 0;
    // Across the whole map, a few prints of each surface met.
    const int cols = int((rect.x1 - std::fmax(rect.x0, 0.0f)) / TILE) - 4;
    const int rows = int((rect.y1 - std::fmax(rect.y0, 0.0f)) / TILE) - 4;
    for (int r = 0; r < rows; r += 5)
        for (int c = 0; c < cols; c += 5) {
            const Vec2     at      = SafeSpot(col0 + c, row0 + r);
            const uint32_t surface = MapGetSurfaceType({at, 0, nullptr});
            if (Excluded(surface) || seen[surface] >= 2)
                continue;
            const uint32_t kind = uint32_t(seen[surface]++);  // 0, then the mirrored 1
            const Vec2     facing{0.6f, -0.8f};
            Add(at.x, at.y, scale, kind, facing);
            const uint32_t K = AvFootprintTestVertices().Count();
            ASSERT_GT(K, 0u);
            AvFootprintChunkInfo info{};
            ASSERT_TRUE(AvFootprintTestChunk(int32_t(std::floor(at.x / 3072)), int32_t(std::floor(at.y / 3072)), &info));
            const CIGrLockableDynaset* d = GrDynasetFromHandle(info.dynaset);
            ASSERT_EQ(d->m_vertexBytes.Count(), info.vertexCount * sizeof(LitVertex));
            const auto* stored = reinterpret_cast<const LitVertex*>(d->m_vertexBytes.Ptr()) + info.vertexCount - K;

            const auto   it       = look.find(surface);
            const double strength = it == look.end() ? 1.0 : it->second.first;
            const int    row      = it == look.end() ? 0 : it->second.second;
            double       n[3];
            GroundNormal(terrain, at.x, at.y, n);
            // Forward: the facing less its part along the normal; across: n x forward.
            double f[3] = {facing.x, facing.y, 0};
            const double along = f[0] * n[0] + f[1] * n[1];
            for (int i = 0; i < 3; ++i)
                f[i] -= along * n[i];
            const double fl = std::sqrt(f[0] * f[0] + f[1] * f[1] + f[2] * f[2]);
            for (double& x : f)
                x /= fl;
            const double side[3] = {n[1] * f[2] - n[2] * f[1], n[2] * f[0] - n[0] * f[2], n[0] * f[1] - n[1] * f[0]};
            const double sign = kind & 1 ? -1.0 : 1.0;
            SCOPED_TRACE(testing::Message() << "surface " << surface << " kind " << kind);
            for (uint32_t k = 0; k < K; ++k) {
                const LitVertex& v = stored[k];
                EXPECT_EQ(v.x, AvFootprintTestVertices()[k].x);
                EXPECT_EQ(v.u, AvFootprintTestVertices()[k].u);
                EXPECT_EQ(v.v >= 0.5f + (row ? -1e-6f : 1e-6f), row == 1) << v.v;
                // The ground's normal as the terrain query gives it differs
                // from the triangle's by a few thousandths.
                for (int i = 0; i < 3; ++i) {
                    EXPECT_NEAR(v.n[i], n[i], 0.01);
                    EXPECT_NEAR(v.t[i], sign * side[i] * 3.5 * scale * strength, 0.01 * 3.5 * scale * strength + 1e-6);
                    EXPECT_NEAR(v.b[i], -f[i] * 7.0 * scale * strength, 0.01 * 7.0 * scale * strength + 1e-6);
                }
            }
            ++prints;
        }
    // The set's ground takes prints of another strength than 1 (the flat
    // map's plain ground, strength 1, is drawn below).
    int unlike = 0;
    for (const auto& [surface, count] : seen)
        unlike += look.count(surface) && look.at(surface).first != 1.0 ? count : 0;
    EXPECT_GE(unlike, 2) << prints << " prints";
}

// Lit prints on a flat map under one sun, their atlas one even texel: with the print's
// frame worked out by hand (facing +x on flat ground: across is -y, back is
// -x) and L the way towards the sun, the relief d = N.x (across . L) s +
// N.y (back . L) s at scale s, the ground turns white where d > 0 and black
// where d < 0, by min(|d|, 1). Read back at the print's centre over a grey
// clear; within 3 levels.
TEST_F(AvFootprintTest, LitPrintsShadeTheGroundByTheirReliefTowardsTheSun) {
    ModelGlScene scene(128, 96);
    if (!scene.Ready())
        GTEST_SKIP() << "no GL ES device here";
    const PrintArchive files(m_context);
    ASSERT_TRUE(files.archive);
    struct Closing {
        HGrLightZone zone;
        HGrLight     sun;
        ~Closing() {
            AvFootprintClear();
            GrLightClose(sun);
            GrLightZoneClose(zone);
        }
    } closing{GrLightZoneCreate(GR_LIGHT_ZONE_EXCLUSIVE), nullptr};
    const ColorArgb white = 0xFFFFFFFFu;
    closing.sun           = GrLightCreateInZone(closing.zone, GR_LIGHT_DIRECTIONAL, &white, 1);

    // The normal's x and y at their ends (1 and -1), which the texture's
    // compression keeps exactly (a tilt of a few tenths came back some
    // hundredths off).
    constexpr uint32_t texel = 0xFFFF00FF;
    const auto unit = [](uint32_t byte) { return double(byte) / 255.0 * 2.0 - 1.0; };
    {
        ContentBytes art;
        ContentWriteAtexTexels(16, 16, [](uint32_t, uint32_t) { return texel; }, &art);
        ArchiveStoreId(AV_FOOTPRINT_TEXTURE_BUMP, art);
    }
    const struct {
        uint32_t kind;
        Vec3     sunDir;  // the way the light travels (+z down)
    } cases[] = {
        {0, {0, 0.6f, 0.8f}},   // sun from -y, across the print: its lit side
        {1, {0, 0.6f, 0.8f}},   // the mirrored kind: its shaded side
        {0, {0.6f, 0, 0.8f}},   // sun from -x, along the print
        {0, {-0.6f, 0, 0.8f}},  // the sun ahead
        {0, {0.48f, 0.36f, 0.8f}},  // both ways at once
        {0, {0, 0, 1}},         // straight down: no relief
    };
    const float s = 0.5f;
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "kind " << c.kind << " sun " << c.sunDir.x << ", " << c.sunDir.y);
        AvFootprintTestForceMode(1);
        LoadFlatMap(6144);
        ASSERT_TRUE(AvFootprintTestBumpMode());
        const Vec2 at{600, 600};
        ASSERT_EQ(MapGetSurfaceType({at, 0, nullptr}), 4u) << "plain ground, strength 1";
        const float z = MapGetAltitude({at, 0, nullptr}, 1);
        Add(at.x, at.y, s, c.kind, {1, 0});
        ASSERT_GT(AvFootprintTestVertices().Count(), 0u);
        GrLightSetDirection(closing.sun, &c.sunDir, false);

        const std::vector<uint32_t> pixels = DrawFromAbove(scene, {at.x, at.y, z}, closing.zone);
        AvFootprintClear();

        const double len = std::sqrt(double(c.sunDir.x) * c.sunDir.x + double(c.sunDir.y) * c.sunDir.y +
                                     double(c.sunDir.z) * c.sunDir.z);
        const double L[3]   = {-c.sunDir.x / len, -c.sunDir.y / len, -c.sunDir.z / len};
        const double across = (c.kind & 1 ? -1.0 : 1.0) * -L[1], back = -L[0];
        const double nx = unit(texel >> 16 & 0xFF), ny = unit(texel >> 8 & 0xFF);
        const double d  = (nx * across + ny * back) * s;
        const double a  = std::fmin(std::fabs(d), 1.0);
        const double expected = 128.0 * (1 - a) + (d > 0 ? 255.0 : 0.0) * a;
        const uint32_t px     = pixels[(96 / 2) * 128 + 128 / 2];
        for (int shift : {0, 8, 16})
            EXPECT_NEAR(double(px >> shift & 0xFF), expected, 3.0) << "d " << d << std::hex << " pixel " << px;
    }
}

// The material compiled into the program is the content writer's, and its
// two programs (the vertex one on the lit prints' layout) translate to GLSL
// ES that the reference compiler accepts.
TEST(AvFootprintBuiltin, MaterialIsTheWritersAndItsProgramsTranslateToGlsl) {
    ContentFootprintBuiltins b;
    ContentFootprintBuiltinWrite(&b);
    const uint8_t* file = footprintbuiltin::kFootprintMaterial;
    const uint32_t size = uint32_t(sizeof(footprintbuiltin::kFootprintMaterial));
    EXPECT_EQ(std::vector<uint8_t>(file, file + size), b.material)
        << "kv_content --footprint-builtins src/Client/AgentView/AvFootprintBuiltin.inc";
    Dx9sData                 data;
    std::vector<GlslangFile> glsl;
    GlslangTranslateMaterial("footprint", file, size, 1, 0x135u, &data, &glsl);
    ASSERT_EQ(data.shaders.size(), 2u);
    EXPECT_EQ(data.shaders[0].tokens, b.pixel);
    EXPECT_EQ(data.shaders[1].tokens, b.vertex);
    EXPECT_EQ(GlslangCheck(glsl), "");
}

}  // namespace
