/*
 * Exercises chunk records from creation through destruction to reuse, along with the iterators,
 * scratch stores and chain pool around them and the gathering of models to draw. Handles made by
 * the tests wrap an object whose destructor appends its name to one static list, so a test can
 * check both that a reference went and in which order. That list is shared by the whole file: a
 * test that fills it clears it before ending, because the next one compares against it from empty.
 * Failed assertions are checked with death tests, whose statement runs in a child process and
 * leaves the parent's state as it was.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Mem.h"
#include "Engine/Map/Terrain/TrnChunk.h"
#include "Engine/Map/Terrain/TrnPriv.h"
#include "TrnCheck.h"

namespace {

std::vector<std::string> s_closed;

// An object that notes when its last handle goes.
struct Tracked : HandleObject {
    explicit Tracked(std::string n) : name(std::move(n)) {}
    ~Tracked() override { s_closed.push_back(name); }
    std::string name;
};

template <class H>
H MakeHandle(const char name[]) {
    // The handle type is nothing but a cast over a Tracked object, so code under test may hold,
    // duplicate and close such a handle but must not use it as a real geoset or model.
    return reinterpret_cast<H>(HandleCreate(new Tracked(name), "Tracked", 0, nullptr, nullptr));
}

// Gives an iterator standing on one cell. The rectangle is half-open, so x + 1 and y + 1 cover
// just that cell, and a cell outside the grid already dies in ChunkIterInit.
ChunkIter IterAt(CChunkMgr* mgr, uint32_t x, uint32_t y) {
    ChunkIter it;
    ChunkIterInit(mgr, TrnRect{x, y, x + 1, y + 1}, &it);
    return it;
}

TEST(TrnChunk, DestroyedRecordIsReusedReset) {
    // A chunk spans 32 tiles a side, so 128 by 64 tiles make a grid of 4 by 2 chunks.
    CChunkMgr     mgr(TrnCoord{128, 64});
    EXPECT_EQ(mgr.m_gridDims, (TrnCoord{4, 2}));
    TerrainChunk* a = ChunkGetOrCreate(&mgr, IterAt(&mgr, 1, 1));
    EXPECT_EQ(ChunkGet(&mgr, TrnCoord{1, 1}), a);
    EXPECT_EQ(ChunkGetOrCreate(&mgr, IterAt(&mgr, 1, 1)), a);
    EXPECT_EQ(a->flags, CHUNK_FLAGS_AT_RESET);
    uint8_t* peaks = a->m_peakField;
    EXPECT_EQ(a->m_errorField, peaks + 682);
    // Dirties the record with flags, levels, handles, an index array and a leaf chain, so the
    // checks after reuse can tell a reset field from one that never changed.
    a->FlagSet(CHUNK_FLAG_BUILT | CHUNK_FLAG_HIGH_DETAIL);
    a->distanceLevel = 2;
    a->edgeBits      = 5;
    a->geoset        = MakeHandle<HGrGeoset>("geoset");
    a->model         = MakeHandle<HGrModel>("model");
    a->indexArray    = static_cast<uint16_t*>(MemAlloc(12, 0, __FILE__, __LINE__));
    a->indexCount    = 6;
    a->boxA.leaves.head = TrnChainAlloc(&mgr.m_chainPool, 40);

    ChunkDestroy(&mgr, IterAt(&mgr, 1, 1));
    EXPECT_EQ(ChunkGet(&mgr, TrnCoord{1, 1}), nullptr);
    EXPECT_TRUE(a->FlagTest(CHUNK_FLAG_DESTROYED));
    EXPECT_EQ(mgr.m_chainPool.m_freeIndex, 1u);  // the chain went back
    // Both handles go during ChunkDestroy itself, not later when the record is taken again.
    EXPECT_EQ(s_closed, (std::vector<std::string>{"geoset", "model"}));
    s_closed.clear();

    // A different cell is asked for on purpose: a recycled record belongs to no grid position. The
    // peak buffer stays with the record, as its pointer is the same afterwards, while flags,
    // levels and boxes return to their reset values.
    TerrainChunk* b = ChunkGetOrCreate(&mgr, IterAt(&mgr, 3, 0));
    EXPECT_EQ(b, a);
    EXPECT_EQ(mgr.m_recordCount, 1u);
    EXPECT_EQ(b->flags, CHUNK_FLAGS_AT_RESET);
    EXPECT_EQ(b->distanceLevel, -1);
    EXPECT_EQ(b->textureLevel, -1);
    EXPECT_EQ(b->edgeBits, 0);
    EXPECT_EQ(b->m_peakField, peaks);
    EXPECT_EQ(b->boxCurrent, &b->boxA);
    EXPECT_EQ(b->boxA.boxCount, 1u);
    EXPECT_EQ(b->boxA.m_boxMap[0], 0xFF);
    EXPECT_FALSE(b->geoset || b->model || b->indexArray);
    // The first record is alive again and none is left to recycle, so this second live chunk
    // raises the record count to 2.
    EXPECT_EQ(ChunkGetOrCreate(&mgr, IterAt(&mgr, 0, 0))->boxA.leaves.m_allocator, &mgr.m_chainPool);
    EXPECT_EQ(mgr.m_recordCount, 2u);
}

TEST(TrnChunk, ReleaseClosesHandlesInOrder) {
    CChunkMgr     mgr(TrnCoord{32, 32});
    TerrainChunk* c = ChunkGetOrCreate(&mgr, IterAt(&mgr, 0, 0));
    // The setters note the chunk's detail level at the time of the call, so this flag must be set
    // before them. Once it is cleared further down, the next ChunkSetGeoset clears
    // CHUNK_FLAG_GEOSET_HIGH as well.
    c->FlagSet(CHUNK_FLAG_HIGH_DETAIL);
    HGrGeoset   g = MakeHandle<HGrGeoset>("pending geoset");
    HGrMaterial m = MakeHandle<HGrMaterial>("pending material");
    ChunkSetGeoset(c, g);
    ChunkSetMaterial(c, m);
    EXPECT_TRUE(c->FlagTest(CHUNK_FLAG_GEOSET_HIGH) && c->FlagTest(CHUNK_FLAG_MATERIAL_HIGH));
    HandleClose(HandleRecOf(g));  // the chunk keeps its own duplicates
    HandleClose(HandleRecOf(m));
    EXPECT_TRUE(s_closed.empty());
    // These handles are stored without a setter, so the chunk takes over the only reference and
    // the test must not close them.
    c->geoset      = MakeHandle<HGrGeoset>("geoset");
    c->material    = MakeHandle<HGrMaterial>("material");
    c->model       = MakeHandle<HGrModel>("model");
    c->markerModel = MakeHandle<HGrModel>("marker");
    ChunkSetTexture(c, nullptr);
    HGrTexture tex = MakeHandle<HGrTexture>("texture");
    ChunkSetTexture(c, tex);
    HandleClose(HandleRecOf(tex));

    // A low-detail replacement closes the previous pending geoset.
    c->FlagClear(CHUNK_FLAG_HIGH_DETAIL);
    HGrGeoset low = MakeHandle<HGrGeoset>("low geoset");
    ChunkSetGeoset(c, low);
    HandleClose(HandleRecOf(low));
    EXPECT_FALSE(c->FlagTest(CHUNK_FLAG_GEOSET_HIGH));
    EXPECT_EQ(s_closed, (std::vector<std::string>{"pending geoset"}));
    s_closed.clear();
    c->pendingGeoset = nullptr;
    HandleClose(HandleRecOf(MakeHandle<HGrGeoset>("unused")));
    s_closed.clear();
    c->pendingGeoset = MakeHandle<HGrGeoset>("pending geoset");

    ChunkDestroy(&mgr, IterAt(&mgr, 0, 0));
    // For geosets and materials the current handle goes before the pending one; model, marker and
    // texture follow.
    EXPECT_EQ(s_closed, (std::vector<std::string>{"geoset", "pending geoset", "material", "pending material",
                                                  "model", "marker", "texture"}));
    s_closed.clear();
}

TEST(TrnChunkDeathTest, OutOfGridIsFatal) {
    // The grid is 2 by 1, so x = 2 and y = 1 are the first coordinates out of range, and a
    // rectangle may end at x1 = 2 but not at 3.
    CChunkMgr mgr(TrnCoord{64, 32});
    EXPECT_DEATH(ChunkGet(&mgr, TrnCoord{2, 0}), "coord.x < m_gridDims.x");
    EXPECT_DEATH(ChunkGet(&mgr, TrnCoord{0, 1}), "coord.y < m_gridDims.y");
    ChunkIter it;
    EXPECT_DEATH(ChunkIterInit(&mgr, TrnRect{0, 0, 3, 1}, &it), "rect.x1 <= m_mgr->m_gridDims.x");
    EXPECT_DEATH(ChunkIterInit(&mgr, TrnRect{1, 0, 0, 1}, &it), "rect.x1 >= rect.x0");
    // The cell is inside the grid but was never filled, and destroying an empty cell is fatal too.
    EXPECT_DEATH(ChunkDestroy(&mgr, IterAt(&mgr, 1, 0)), "chunk");
}

TEST(TrnChunk, IteratorWalksRowMajor) {
    CChunkMgr mgr(TrnCoord{160, 128});
    std::string order;
    ChunkIter   it;
    for (ChunkIterInit(&mgr, TrnRect{1, 2, 4, 4}, &it); !it.Done(); it.Next()) {
        order += std::to_string(it.x) + std::to_string(it.y) + " ";
        EXPECT_EQ(it.slot, it.y * 5 + it.x);
    }
    EXPECT_EQ(order, "12 22 32 13 23 33 ");
    // A rectangle of no width is finished at once, even though it is two rows high.
    ChunkIterInit(&mgr, TrnRect{2, 1, 2, 3}, &it);
    EXPECT_TRUE(it.Done());
}

TEST(TrnChunk, QuadIndices) {
    std::vector<uint16_t> q(CHUNK_QUAD_INDICES);
    ChunkFillQuadIndices(q.data());
    EXPECT_EQ(std::vector<uint16_t>(q.begin(), q.begin() + 12),
              (std::vector<uint16_t>{0, 1, 2, 2, 1, 3, 4, 5, 6, 6, 5, 7}));
    // Each quad has four vertices of its own, so the last one starts at 4092 = 1023 * 4. That
    // makes 1024 quads, one per tile of a 32 by 32 chunk, and the highest index still fits 16
    // bits.
    EXPECT_EQ(std::vector<uint16_t>(q.end() - 6, q.end()),
              (std::vector<uint16_t>{4092, 4093, 4094, 4094, 4093, 4095}));
}

TEST(TrnChunkDeathTest, ScratchStoresAreNotReentrant) {
    void* a = ChunkScratchAlloc(0);
    ASSERT_TRUE(a);
    EXPECT_EQ(ChunkScratchGet(0), a);
    // Touches the last byte to show that the store really has its full size.
    static_cast<uint8_t*>(a)[CHUNK_SCRATCH_BYTES - 1] = 1;
    EXPECT_DEATH(ChunkScratchAlloc(0), "!s_stack\\[index\\]");
    EXPECT_DEATH(ChunkScratchGet(1), "s_stack\\[index\\]");
    EXPECT_DEATH(ChunkScratchFree(3), "s_stack\\[index\\]");
    EXPECT_DEATH(ChunkScratchAlloc(4), "index < arrsize\\(s_stack\\)");
    ChunkScratchFree(0);
    EXPECT_DEATH(ChunkScratchGet(0), "s_stack\\[index\\]");
    void* b = ChunkScratchAlloc(0);
    // The stores are static, so one left allocated here would make a later ChunkScratchAlloc of
    // the same index die.
    ChunkScratchFree(0);
    EXPECT_TRUE(b);
}

TEST(TrnChunk, ChainNodesAreRecycledInChainOrder) {
    TrnChainPool pool;
    uint16_t     first = TrnChainAlloc(&pool, 40);  // 3 nodes, built back to front
    EXPECT_EQ(first, 3);
    EXPECT_EQ(pool.m_chunkBuffer[3].next, 2);
    EXPECT_EQ(pool.m_chunkBuffer[2].next, 1);
    EXPECT_EQ(pool.m_chunkBuffer[1].next, 0);
    TrnChainFree(&pool, first);
    EXPECT_EQ(pool.m_freeIndex, 1u);  // the chain's last node
    // Freeing pushed nodes 3, 2 and 1 in turn, so they come back as 1, 2, 3. A request for 17
    // takes two of them: node 1 becomes the end, node 2 the head, and node 3 stays first on the
    // free list.
    uint16_t again = TrnChainAlloc(&pool, 17);
    EXPECT_EQ(pool.m_chunkBuffer.Count(), 4u);  // no growth
    EXPECT_EQ(again, 2);
    EXPECT_EQ(pool.m_chunkBuffer[2].next, 1);
    EXPECT_EQ(pool.m_freeIndex, 3u);
}

// Built chunks in the visible rows give their models, with their markers.
TEST(TrnChunkDeathTest, RenderModelsOfBuiltChunks) {
    CTerrain* t = TerrainCreate(Rect{0, 0, 256 * 96.0f, 256 * 96.0f}, 0);
    TerrainSetRadius(&t->update, 0);
    // A chunk is 32 * 96 = 3072 units wide and rows count down from the top of the map, so this
    // point lies in chunk (4, 4) of the 8 by 8 grid. The active area is the 49 chunks from (1, 1)
    // to (7, 7).
    Vec3 focus{3072.0f * 4 + 100, 256 * 96.0f - 3072.0f * 4 - 100, 0};
    TerrainUpdate(t, focus, focus, 0);
    while (t->taskMgr.m_total)
        TerrainRunTaskLoop(t, int64_t(1) << 40);
    // Only the models set below are drawn: the chunks' own are let go.
    for (uint32_t i = 0; i < t->chunkMgr.m_count; ++i)
        if (TerrainChunk* c = t->chunkMgr.m_chunks[i]) {
            HandleCloseOpt(HandleRecOf(c->model));
            c->model = nullptr;
        }
    TerrainChunk* built = ChunkGet(&t->chunkMgr, TrnCoord{4, 4});
    built->model       = MakeHandle<HGrModel>("model");
    built->markerModel = MakeHandle<HGrModel>("marker");
    TerrainChunk* other = ChunkGet(&t->chunkMgr, TrnCoord{2, 7});
    other->model        = MakeHandle<HGrModel>("other");
    // Its model must not be drawn without the built flag, which is why only one model is expected
    // below.
    other->FlagClear(CHUNK_FLAG_BUILT);
    TArray<HGrModel> models;
    // With the edge markers off, a chunk's marker model is closed.
    TerrainGetRenderModels(t, 0, &models);
    EXPECT_EQ(s_closed, (std::vector<std::string>{"marker"}));
    s_closed.clear();
    EXPECT_GE(models.Capacity(), 2u * 49u);
    EXPECT_EQ(models.Count(), 1u);
    TerrainToggleEdgeMarkers(t);
    built->markerModel = MakeHandle<HGrModel>("marker");
    models.SetCount(0);
    TerrainGetRenderModels(t, 0, &models);
    // Every other built chunk gets markers along its top and left edges, and
    // the second column and row from the grid's sides one through the middle.
    EXPECT_EQ(models.Count(), 49u);
    // Finds the chunk's model wherever it landed in the list; its marker must come directly after
    // it.
    uint32_t at = 0;
    while (at < models.Count() && models[at] != built->model)
        ++at;
    ASSERT_LT(at + 1, models.Count());
    EXPECT_EQ(models[at + 1], built->markerModel);
    struct Strips {
        uint32_t x, y, submodels;
    };
    // Chunk (1, 1) lies in both the second column and the second row and so has 2 + 2 strips.
    // Chunk (1, 7) is in the second column too, but in the outermost row, and has just the two
    // edge strips.
    for (const Strips& c : {Strips{3, 3, 2}, Strips{1, 4, 3}, Strips{4, 6, 3}, Strips{1, 1, 4}, Strips{1, 7, 2}}) {
        HGrModel marker = ChunkGet(&t->chunkMgr, TrnCoord{c.x, c.y})->markerModel;
        ASSERT_TRUE(marker) << c.x << "," << c.y;
        EXPECT_EQ(IGrModelFromHandle(marker)->m_submodel.Count(), c.submodels) << c.x << "," << c.y;
    }
    EXPECT_DEATH(TerrainGetRenderModels(t, 0, nullptr), "models");
    TerrainFree(t);
    // The list still names these models, yet their last reference goes here, so
    // TerrainGetRenderModels hands out borrowed handles that are dead after TerrainFree.
    EXPECT_EQ(s_closed, (std::vector<std::string>{"model", "marker", "other"}));
    s_closed.clear();
}

}  // namespace
