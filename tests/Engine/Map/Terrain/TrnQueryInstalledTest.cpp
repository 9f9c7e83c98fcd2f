// The level-of-detail queries against what is drawn: chunks triangulated and
// installed by the terrain's own work at mixed detail, their meshes read back.
#include <gtest/gtest.h>

#include <random>

#include "Engine/Map/Terrain/Terrain.h"
#include "Engine/Map/Terrain/TrnPriv.h"
#include "Engine/Map/Terrain/TrnUpdateGeo.h"
#include "TrnQueryRef.h"
#include "TrnScene.h"

namespace {

using trnref::Tri;

// Builds the reference surface from what is installed rather than from the detail maps, so the
// queries are held against the triangles actually drawn. The tests only read it, and it matches
// the terrain as long as nothing is updated after SetUp.
class TrnQueryInstalled : public ::testing::Test {
protected:
    void SetUp() override {
        // Quality 2 draws the chunks around the focus in full, the rest at
        // their level of detail.
        TerrainPrefSet(MAP_PREF_TEX_QUALITY, 2);
        t = trnref::MakeTerrain(7 * 32, 7 * 32, 0, 58, 0.0f, 7 * 3072.0f, 500.0f);
        material = TrnFlatMaterial();
        ASSERT_TRUE(material);
        TerrainSetRadius(&t->update, 3 * 3072.0f);
        focus = {3.5f * 3072, 3.5f * 3072, 0};
        // The loop below asserts an installed mesh for every built chunk, so the update, its work
        // and the installing must all be finished before it.
        TerrainUpdate(t, focus, focus, 0);
        TrnRunAll(t);
        TrnInstallAll(t, material);
        // The drawn surface: installed meshes, the grid where no chunk is built.
        for (uint32_t cy = 0; cy < t->gridDims.y; ++cy) {
            for (uint32_t cx = 0; cx < t->gridDims.x; ++cx) {
                TerrainChunk* c = ChunkGet(&t->chunkMgr, TrnCoord{cx, cy});
                if (!c || !ChunkIsBuilt(c) || c->FlagTest(CHUNK_FLAG_UNTRIANGULATED)) {
                    // A chunk covers 32 cells each way: chunk (2, 1) adds columns 64 to 95 and
                    // rows 32 to 63.
                    for (uint32_t row = 32 * cy; row < 32 * cy + 32; ++row)
                        for (uint32_t col = 32 * cx; col < 32 * cx + 32; ++col)
                            trnref::CellTriangles(t, col, row, &surface);
                    continue;
                }
                ++installed;
                TrnChunkMesh mesh;
                ASSERT_TRUE(ChunkGetInstalledMesh(c, &mesh));
                high += mesh.high;
                TArray<Vec3> tris;
                ChunkCollectTriangles(c, &tris);
                // A built chunk without triangles would leave a hole in the reference, so it stops
                // the test here.
                ASSERT_GT(tris.Count(), 0u);
                // The list has no indices; every three points in a row are one triangle.
                for (uint32_t i = 0; i < tris.Count(); i += 3) {
                    Tri tri;
                    for (uint32_t k = 0; k < 3; ++k)
                        tri.v[k] = {tris[i + k].x, tris[i + k].y, tris[i + k].z};
                    // Clockwise with y up, as the reference measures.
                    if (trnref::Cross2(tri.v[1].x - tri.v[0].x, tri.v[1].y - tri.v[0].y, tri.v[2].x - tri.v[0].x,
                                       tri.v[2].y - tri.v[0].y) > 0)
                        std::swap(tri.v[0], tri.v[1]);
                    surface.push_back(tri);
                }
            }
        }
    }
    void TearDown() override {
        TerrainPrefSet(MAP_PREF_TEX_QUALITY, 2);
        // The terrain goes first, since its chunks were installed with the material whose handle
        // is closed next.
        TerrainFree(t);
        HandleCloseOpt(HandleRecOf(material));
    }

    CTerrain*        t        = nullptr;
    HGrMaterial      material = nullptr;
    Vec3             focus;
    std::vector<Tri> surface;
    // Chunks read back from a mesh, and how many of those are drawn in full.
    uint32_t         installed = 0, high = 0;
};

TEST_F(TrnQueryInstalled, LodAltitudeMatchesTheInstalledTriangles) {
    const TrnRect& a = t->update.active;
    // The counts guard the setup: as many chunks are installed as the active window holds, and
    // both full and reduced detail occur among them. Without that mix the comparison would prove
    // little.
    ASSERT_EQ(installed, (a.x1 - a.x0) * (a.y1 - a.y0));
    ASSERT_GT(high, 0u);
    ASSERT_LT(high, installed);
    trnref::TriIndex                      index(surface, t->rect);
    std::mt19937                          rng(7);
    std::uniform_real_distribution<float> u(0, 1);
    uint32_t                              hits = 0;
    for (uint32_t i = 0; i < 20000; ++i) {
        // Mostly inside the built window, some across its edge.
        float span = 6 * 3072.0f;
        // Centres lie up to three chunks, 9216 units, from the focus each way. Nine in ten radii
        // are below 60, less than a cell's width; the rest go up to 660 and can span several
        // chunks.
        Vec3  c    = {focus.x + span * (u(rng) - 0.5f), focus.y + span * (u(rng) - 0.5f),
                      u(rng) < 0.9f ? 60 * u(rng) : 60 + 600 * u(rng)};
        float  a       = 1e9f;
        int    got     = TerrainQueryAltitudeLod(t, c, &a);
        bool   touched = false;
        // Radii of 1 or less are measured as 1, so a query with radius 0.4 has to give the answer
        // for radius 1.
        double ref     = trnref::LodRef(t, index, c.x, c.y, c.z <= 1 ? 1.0 : c.z, &touched);
        ASSERT_EQ(got, touched ? 1 : 0) << i;
        ASSERT_NEAR(a, ref, 2e-3) << i << ": " << c.x << "," << c.y << " r " << c.z;
        hits += got;
    }
    // Every circle is expected to touch the surface, so the loop cannot pass on misses alone.
    EXPECT_EQ(hits, 20000u);
}

TEST_F(TrnQueryInstalled, SurfaceLineLiesOnTheInstalledTriangles) {
    trnref::TriIndex                      index(surface, t->rect);
    std::mt19937                          rng(9);
    std::uniform_real_distribution<float> u(0, 1);
    for (uint32_t i = 0; i < 30; ++i) {
        float span = 5 * 3072.0f;
        // Both ends stay within two and a half chunks of the focus along each axis, so the lines
        // cross chunks of differing detail.
        Vec2  s = {focus.x + span * (u(rng) - 0.5f), focus.y + span * (u(rng) - 0.5f)};
        Vec2  e = {focus.x + span * (u(rng) - 0.5f), focus.y + span * (u(rng) - 0.5f)};
        TArray<Vec3> line;
        ASSERT_EQ(TerrainQueryLine(t, s, e, &line), 1);
        SCOPED_TRACE(testing::Message() << s.x << "," << s.y << " -> " << e.x << "," << e.y);
        // The walk skips untriangulated chunks, so the check is told whether the line's end lies
        // in a built one.
        trnref::CheckLine(t, index, s, e, line, trnref::Built(t, e));
    }
}

}  // namespace
