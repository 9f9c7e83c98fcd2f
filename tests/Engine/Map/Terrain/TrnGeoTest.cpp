#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>

#include "Engine/Gr/GrGeoset.h"
#include "Engine/Gr/GrImage.h"
#include "Engine/Map/Terrain/Terrain.h"
#include "Engine/Map/Terrain/TrnPriv.h"
#include "Engine/Map/Terrain/TrnTable.h"
#include "Engine/Map/Terrain/TrnUpdateGeo.h"
#include "TrnScene.h"

namespace {

class TrnGeoTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { TrnTableInit(); }
    void TearDown() override {
        if (t)
            TerrainFree(t);
        HandleCloseOpt(HandleRecOf(material));
        TerrainPrefSet(MAP_PREF_TEX_QUALITY, 2);
    }
    // A terrain of chunks x chunks with heights h(x, y) over every sample.
    void Make(uint32_t chunks, const std::function<float(uint32_t, uint32_t)>& h, uint32_t quality = 2) {
        TerrainPrefSet(MAP_PREF_TEX_QUALITY, quality);
        t = TerrainCreate(Rect{0, 0, chunks * 3072.0f, chunks * 3072.0f}, 0);
        for (uint32_t y = 0; y <= chunks * CHUNK_SIZE; ++y)
            for (uint32_t x = 0; x <= chunks * CHUNK_SIZE; ++x)
                t->mapMgr.heights.At(x, y) = h(x, y);
        HandleCloseOpt(HandleRecOf(material));
        material = TrnFlatMaterial();
    }
    // Focus in the middle of a chunk.
    void Show(uint32_t cx, uint32_t cy) {
        Vec3 focus{3072.0f * cx + 1536, t->rect.y1 - 3072.0f * cy - 1536, 0};
        TerrainUpdate(t, focus, focus, 0);
        TrnRunAll(t);
        TrnInstallAll(t, material);
    }
    TerrainChunk* At(uint32_t x, uint32_t y) { return ChunkGet(&t->chunkMgr, TrnCoord{x, y}); }
    static uint32_t BoxAt(uint32_t size, uint32_t x, uint32_t y) {
        for (uint32_t b = 0; b < TRN_BOXES; ++b)
            if (g_trnTables.boxSize[b] == size && g_trnTables.boxCorner[b] == TrnCoord{x, y})
                return b;
        return 0xFFFFFFFF;
    }

    CTerrain*   t        = nullptr;
    HGrMaterial material = nullptr;
};

// Central differences inside, one-sided at the terrain's edges: the samples
// past the right and bottom edges are never read.
TEST_F(TrnGeoTest, NormalsAreOneSidedAtTheEdges) {
    auto h = [](uint32_t x, uint32_t y) { return float(x * x) + 3.0f * float(y * y); };
    Make(3, h);
    struct Case {
        uint32_t x, y;
        float    nx, ny;
    };
    const Case cases[] = {
        {10, 20, (h(11, 20) - h(9, 20)) / 96, (h(10, 19) - h(10, 21)) / 96},
        {0, 20, (h(1, 20) - h(0, 20)) / 96, (h(0, 19) - h(0, 21)) / 96},
        {96, 20, (h(96, 20) - h(95, 20)) / 96, (h(96, 19) - h(96, 21)) / 96},
        {10, 0, (h(11, 0) - h(9, 0)) / 96, (h(10, 0) - h(10, 1)) / 96},
        {10, 96, (h(11, 96) - h(9, 96)) / 96, (h(10, 95) - h(10, 96)) / 96},
        {96, 96, (h(96, 96) - h(95, 96)) / 96, (h(96, 95) - h(96, 96)) / 96},
    };
    for (const Case& c : cases) {
        Vec3 n = TerrainSampleNormal(t, c.x, c.y);
        EXPECT_EQ(n.x, c.nx) << c.x << "," << c.y;
        EXPECT_EQ(n.y, c.ny) << c.x << "," << c.y;
        EXPECT_EQ(n.z, -2.0f);
    }
    // The meshes carry them: the terrain's bottom-right corner (low), and
    // the corner of a high-detail chunk.
    TerrainSetRadius(&t->update, 2 * 3072);
    Show(0, 0);
    EXPECT_FALSE(At(2, 2)->FlagTest(CHUNK_FLAG_HIGH_DETAIL));
    EXPECT_TRUE(At(0, 0)->FlagTest(CHUNK_FLAG_HIGH_DETAIL));
    for (TerrainChunk* c : {At(2, 2), At(0, 0)}) {
        TrnChunkMesh mesh;
        ASSERT_TRUE(ChunkGetInstalledMesh(c, &mesh));
        // Low: vertex 3 is the chunk's bottom-right corner; high: the last vertex.
        uint32_t k = mesh.high ? mesh.vertexCount - 1 : 3;
        Vec3     p, n;
        std::memcpy(&p, mesh.vertices + k * mesh.vertexStride, 12);
        std::memcpy(&n, mesh.vertices + k * mesh.vertexStride + 12, 12);
        uint32_t sx = c->x * 32 + 32, sy = c->y * 32 + 32;
        EXPECT_EQ(p.x, 96.0f * sx);
        EXPECT_EQ(p.z, h(sx, sy));
        Vec3 expect = TerrainSampleNormal(t, sx, sy);
        EXPECT_EQ(n.x, expect.x);
        EXPECT_EQ(n.y, expect.y);
    }
}

TEST_F(TrnGeoTest, MeshLayouts) {
    Make(3, [](uint32_t x, uint32_t y) { return -float(x) * 3 - float(y); });
    TerrainSetRadius(&t->update, 2 * 3072);
    Show(0, 0);
    TrnChunkMesh high, low;
    ASSERT_TRUE(ChunkGetInstalledMesh(At(0, 0), &high));
    ASSERT_TRUE(ChunkGetInstalledMesh(At(2, 2), &low));
    EXPECT_TRUE(high.high);
    EXPECT_EQ(high.vertexCount, 4096u);
    EXPECT_EQ(high.vertexStride, 56u);
    EXPECT_EQ(high.indexCount, 6144u);
    EXPECT_FALSE(low.high);
    EXPECT_EQ(low.vertexCount, 1089u);
    EXPECT_EQ(low.vertexStride, 32u);
    // Low vertices in the tables' vertex order, with the chunk's coordinates.
    const TrnTables& tab = g_trnTables;
    for (uint32_t k : {0u, 4u, 9u, 1088u}) {
        TerrainLowVertex v;
        std::memcpy(&v, low.vertices + k * 32, 32);
        TrnCoord p = tab.vertPos[k];
        EXPECT_EQ(v.pos.x, 2 * 3072.0f + 96 * p.x) << k;
        EXPECT_EQ(v.pos.y, 3072.0f - 96 * p.y) << k;
        EXPECT_EQ(v.uv[0], tab.texCoord[p.x]);
        EXPECT_EQ(v.uv[1], tab.texCoord[p.y]);
    }
    // High: four vertices per tile, set 3 over the chunk, sets 0..2 from the texture set.
    TerrainHighVertex q;
    std::memcpy(&q, high.vertices + (4 * (31 * 32 + 5) + 3) * 56, 56);
    EXPECT_EQ(q.pos.x, 96.0f * 6);
    EXPECT_EQ(q.pos.y, 3 * 3072.0f - 96 * 32);
    EXPECT_EQ(q.uv[3][0], 6.0f / 32);
    EXPECT_EQ(q.uv[3][1], 1.0f);
    // The one (solid) tile: its base layer inside its slot, the right half of a
    // 2 x 1 atlas; no overlays, so sets 1 and 2 take a texel of the empty slot.
    const TerrainTileAtlas& atlas = t->textures.tileStore.atlas;
    EXPECT_GT(q.uv[0][0], 0.5f);
    EXPECT_LT(q.uv[0][0], 1.0f);
    EXPECT_EQ(q.uv[1][0], atlas.emptyU + atlas.texelU);
    EXPECT_EQ(q.uv[2][1], atlas.emptyV + atlas.texelV);

    // At texture quality 0 the nearest chunk is only fully split; a plane far
    // from it needs just the two halves of the chunk.
    TerrainFree(t);
    Make(4, [](uint32_t x, uint32_t y) { return -float(x) * 3 - float(y); }, 0);
    TerrainSetRadius(&t->update, 3 * 3072);
    Show(0, 0);
    ASSERT_TRUE(ChunkGetInstalledMesh(At(0, 0), &low));
    EXPECT_FALSE(low.high);
    EXPECT_EQ(low.indexCount, 6144u);
    ASSERT_TRUE(ChunkGetInstalledMesh(At(3, 3), &low));
    EXPECT_EQ(low.indexCount, 6u);
    EXPECT_EQ(At(3, 3)->triangleCount, 2u);
}

// Errors of planar boxes are 0, one bump gives round(4 sqrt(S) / (n + 1)^2),
// and a cliff saturates every box around it at 255.
TEST_F(TrnGeoTest, BoxErrorsAndPeaks) {
    const uint32_t bump = BoxAt(2, 10, 20), cliff = BoxAt(2, 24, 4);
    auto h = [](uint32_t x, uint32_t y) {
        if (x == 11 && y == 21)
            return -93.0f;  // 4 x 93 / 9 = 41.3
        if (x == 25 && y == 5)
            return -1.0e6f;
        return 0.0f;
    };
    Make(1, h);
    Show(0, 0);
    TerrainChunk*  c   = At(0, 0);
    const uint8_t* err = c->m_errorField;
    EXPECT_EQ(err[bump], 41);
    EXPECT_EQ(err[cliff], 255);
    EXPECT_EQ(err[0], 255);
    EXPECT_EQ(err[BoxAt(2, 0, 0)], 0);
    EXPECT_EQ(err[BoxAt(16, 16, 16)], 0);
    uint16_t peak;
    std::memcpy(&peak, c->m_peakField + 2 * cliff, 2);
    EXPECT_EQ(g_trnTables.vertPos[peak], (TrnCoord{25, 5}));
    std::memcpy(&peak, c->m_peakField, 2);
    EXPECT_EQ(g_trnTables.vertPos[peak], (TrnCoord{25, 5}));
    std::memcpy(&peak, c->m_peakField + 2 * bump, 2);
    EXPECT_EQ(g_trnTables.vertPos[peak], (TrnCoord{11, 21}));
    EXPECT_EQ(c->heightMin, -1.0e6f);
    EXPECT_EQ(c->heightMax, 0.0f);

    // A bump of 90 gives 40: with the box at its metric size it stays whole.
    TerrainFree(t);
    t = nullptr;
    Make(1, [](uint32_t x, uint32_t y) { return x == 11 && y == 21 ? -90.0f : 0.0f; });
    Show(0, 0);
    EXPECT_EQ(At(0, 0)->m_errorField[bump], 40);
}

// A high-detail geoset waits for a high-detail material; the low model keeps
// drawing meanwhile, and a build that runs again frees the buffer it made.
TEST_F(TrnGeoTest, PendingGeosetWaitsForItsMaterialClass) {
    Make(3, [](uint32_t x, uint32_t y) { return -float((x * 7 + y * 13) % 50); });
    TerrainSetRadius(&t->update, 3 * 3072.0f);
    Show(0, 0);
    TerrainChunk* c = At(2, 2);
    ASSERT_TRUE(c->model);
    EXPECT_FALSE(c->FlagTest(CHUNK_FLAG_MODEL_HIGH));
    HGrModel lowModel = c->model;
    HGrGeoset lowGeoset = c->geoset;

    // Move next to it: it becomes high detail, but without a tile atlas no high
    // material can be made yet.
    TerrainTileAtlas& atlas = t->textures.tileStore.atlas;
    HandleCloseOpt(HandleRecOf(atlas.texture));
    atlas.texture = nullptr;
    if (atlas.bits)
        GrImageFree(atlas.bits);
    atlas.bits = nullptr;
    Vec3 focus{3072.0f * 2 + 1536, t->rect.y1 - 3072.0f * 2 - 1536, 0};
    TerrainUpdate(t, focus, focus, 0);
    TrnRunAll(t);
    ASSERT_TRUE(c->FlagTest(CHUNK_FLAG_HIGH_DETAIL));
    EXPECT_TRUE(c->pendingGeoset);
    EXPECT_TRUE(c->FlagTest(CHUNK_FLAG_GEOSET_HIGH));
    EXPECT_EQ(c->model, lowModel);
    EXPECT_EQ(c->geoset, lowGeoset);
    TrnChunkMesh mesh;
    ASSERT_TRUE(ChunkGetInstalledMesh(c, &mesh));
    EXPECT_EQ(mesh.vertexCount, 1089u);

    // Build phase 0 twice before phase 1: the first buffer is freed (the leak
    // check of the sanitizer build would report it), the second installed.
    ITerrain::BuildTask task{};
    task.chunk = TrnCoord{2, 2};
    TerrainBuildGeometry(&t->update, t, &task);
    TerrainBuildGeometry(&t->update, t, &task);
    TaskQueueChunk(&t->taskMgr, TASK_BUILD, t->update.generation, task.chunk);
    TerrainInstallGeometry(&t->update, t, static_cast<ITerrain::BuildTask*>(TaskHead(&t->taskMgr, TASK_BUILD)));
    EXPECT_FALSE(t->update.highVertices);

    // The high material arrives: a new model of the high class.
    TrnInstallAll(t, material);
    EXPECT_TRUE(c->FlagTest(CHUNK_FLAG_MODEL_HIGH));
    EXPECT_FALSE(c->pendingGeoset || c->pendingMaterial);
    ASSERT_TRUE(ChunkGetInstalledMesh(c, &mesh));
    EXPECT_EQ(mesh.vertexCount, 4096u);
    EXPECT_EQ(mesh.indexCount, 6144u);
}

}  // namespace
