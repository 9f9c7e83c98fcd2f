#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "../../../support/LogCapture.h"
#include "Engine/Map/Terrain/Terrain.h"
#include "Engine/Map/Terrain/TrnPriv.h"
#include "TrnCheck.h"

namespace {

const char16_t REFUSED[] = u"gives no terrain";

TEST(TrnCreate, DimsFromExtents) {
    struct Case {
        float    tilesX, tilesY;
        bool     ok;
        uint32_t x, y;
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const Case cases[] = {
        {0, 0, true, 64, 64},        {33, 32, true, 64, 32},     {32.4f, 1, true, 32, 32},
        {4096, 4064, true, 4096, 4064}, {4097, 32, false, 0, 0}, {32, 4097, false, 0, 0},
        {1e9f, 32, false, 0, 0},     {-1, 32, false, 0, 0},      {32, -0.6f, false, 0, 0},
        {nan, 32, false, 0, 0},      {std::numeric_limits<float>::infinity(), 32, false, 0, 0},
    };
    for (const Case& c : cases) {
        LogCapture log;
        Rect       rect{500, -200, 500 + c.tilesX * 96, -200 + c.tilesY * 96};
        TrnCoord   dims{0, 0};
        bool       ok = TerrainCalcDims(rect, &dims);
        EXPECT_EQ(ok, c.ok) << c.tilesX << " x " << c.tilesY;
        EXPECT_EQ(log.Count(REFUSED), c.ok ? 0u : 1u) << c.tilesX << " x " << c.tilesY;
        if (ok) {
            EXPECT_EQ(dims, (TrnCoord{c.x, c.y})) << c.tilesX << " x " << c.tilesY;
        }
    }
}

TEST(TrnCreate, RefusedRectangleGivesNoTerrain) {
    LogCapture log;
    EXPECT_EQ(TerrainCreate(Rect{0, 0, 4097 * 96.0f, 96}, 0), nullptr);
    EXPECT_EQ(TerrainCreate(Rect{10, 0, 0, 96}, 0), nullptr);
    EXPECT_EQ(log.Count(REFUSED), 2u);
}

TEST(TrnCreate, GridKeepsLeftAndTopEdgesAndStartsFlat) {
    // 40 x 70 tiles become 64 x 96: the grid overhangs right and bottom.
    CTerrain* t = TerrainCreate(Rect{1000, 2000, 1000 + 40 * 96.0f, 2000 + 70 * 96.0f}, TERRAIN_FLAG_ALT_MATERIALS);
    ASSERT_TRUE(t);
    EXPECT_EQ(t->adjDims, (TrnCoord{64, 96}));
    EXPECT_EQ(t->gridDims, (TrnCoord{2, 3}));
    EXPECT_EQ(t->rect.x0, 1000.0f);
    EXPECT_EQ(t->rect.y1, 2000 + 70 * 96.0f);
    EXPECT_EQ(t->rect.x1, 1000 + 64 * 96.0f);
    EXPECT_EQ(t->rect.y0, 2000 + 70 * 96.0f - 96 * 96.0f);
    EXPECT_EQ(t->textures.altMaterials, 1u);
    TerrainMapData& m = t->mapMgr;
    // Full blocks start at -100; the last column and row (the packed extra
    // blocks) stay 0, and each sample has a cell of its own.
    EXPECT_EQ(m.heights.At(0, 0), -100.0f);
    EXPECT_EQ(m.heights.At(63, 95), -100.0f);
    EXPECT_EQ(m.heights.At(64, 95), 0.0f);
    EXPECT_EQ(m.heights.At(64, 96), 0.0f);
    EXPECT_EQ(m.heights.At(10, 96), 0.0f);
    for (uint32_t y = 0; y <= 96; ++y)
        m.heights.At(64, y) = float(y);
    for (uint32_t x = 0; x <= 64; ++x)
        m.heights.At(x, 96) = float(1000 + x);
    for (uint32_t y = 0; y < 96; ++y)
        ASSERT_EQ(m.heights.At(64, y), float(y));
    for (uint32_t x = 0; x <= 64; ++x)
        ASSERT_EQ(m.heights.At(x, 96), float(1000 + x));
    EXPECT_EQ(m.intensity.At(5, 5), 255);  // min(1, 0.55 + 0.7 x 0.6428) x 255
    EXPECT_EQ(m.intensity.At(64, 5), 0);
    EXPECT_EQ(m.tileInfo.Count(), 1u);
    EXPECT_EQ(m.tileBytes.Count(), 1u);
    TerrainFree(t);
}

class TrnUpdateTest : public ::testing::Test {
protected:
    void SetUp() override {
        s_prefs            = TerrainPrefs();
        s_lodDistanceScale = 1.0f;
        t = TerrainCreate(Rect{0, 0, 1024 * 96.0f, 1024 * 96.0f}, 0);  // 32 x 32 chunks
        ASSERT_TRUE(t);
    }
    void TearDown() override {
        if (t)
            TerrainFree(t);
        s_prefs            = TerrainPrefs();
        s_lodDistanceScale = 1.0f;
    }
    // A point inside chunk (cx, cy), off its half-chunk lines.
    Vec3 In(int32_t cx, int32_t cy) const {
        return Vec3{t->rect.x0 + 3072.0f * cx + 1000, t->rect.y1 - 3072.0f * cy - 1000, 0};
    }
    void Update(int32_t cx, int32_t cy, int run = 0) { TerrainUpdate(t, In(cx, cy), In(cx, cy), run); }
    void RunAll() {
        while (t->taskMgr.m_total)
            TerrainRunTaskLoop(t, int64_t(1) << 40);
    }

    CTerrain* t = nullptr;
};

TEST_F(TrnUpdateTest, FirstUpdateOpensAGeneration) {
    EXPECT_EQ(t->update.generation, 0u);
    EXPECT_TRUE(t->update.active.Empty());
    TerrainSetRadius(&t->update, 3 * 3072.0f);
    Update(10, 1);
    EXPECT_EQ(t->update.generation, 1u);
    EXPECT_EQ(t->update.active, (TrnRect{7, 0, 14, 5}));
    TrnCheckInvariants(*t);
    uint32_t chunks = 7 * 5;
    EXPECT_EQ(t->taskMgr.m_queues[TASK_BUILD].count, chunks);
    EXPECT_EQ(t->taskMgr.m_queues[TASK_PREDECIMATE].count, chunks);
    EXPECT_EQ(t->taskMgr.m_queues[TASK_TEXTURE].count, chunks);
    EXPECT_EQ(t->taskMgr.m_queues[TASK_DECIMATE].count, 1u);
    EXPECT_EQ(t->taskMgr.m_queues[TASK_LIGHT].count, 0u);
    EXPECT_EQ(TaskCurrentKey(&t->taskMgr), 1u);

    // Moving inside the same half chunk opens nothing; into the next one
    // opens a generation without moving the rectangle.
    TerrainUpdate(t, Vec3{In(10, 1).x + 10, In(10, 1).y, 0}, In(10, 1), 0);
    EXPECT_EQ(t->update.generation, 1u);
    TerrainUpdate(t, Vec3{In(10, 1).x + 1000, In(10, 1).y, 0}, In(10, 1), 0);
    EXPECT_EQ(t->update.generation, 2u);
    EXPECT_EQ(t->update.active, (TrnRect{7, 0, 14, 5}));

    // A run that finishes everything restarts the generation.
    RunAll();
    EXPECT_EQ(t->update.generation, 0u);
    TrnCheckInvariants(*t);
    for (uint32_t y = 0; y < 5; ++y)
        for (uint32_t x = 7; x < 14; ++x)
            EXPECT_TRUE(ChunkIsBuilt(TrnChunkAt(*t, TrnCoord{x, y})));
}

// Named for death tests: GoogleTest runs them first, their children forked.
using TrnUpdateDeathTest = TrnUpdateTest;

TEST_F(TrnUpdateDeathTest, BudgetFigures) {
    // Before any TerrainSetBudget the level is 3: 3000 units at urgency 3.
    EXPECT_EQ(TerrainTakeBudget(t, 0), 3000);
    // The first update is a jump from the start focus: one run at
    // max(level, 5000), then urgency 3 again.
    Update(16, 16);
    EXPECT_EQ(t->update.urgency, 5000u);
    EXPECT_EQ(TerrainTakeBudget(t, 0), 5000000);
    EXPECT_EQ(TerrainTakeBudget(t, 0), 3000);

    // An upgrade pending in a chunk around the focus corner: 10 thousand,
    // decaying by one per run.
    TrnChunkAt(*t, TrnCoord{16, 16})->FlagSet(CHUNK_FLAG_UPGRADE_PENDING);
    TerrainUpdate(t, Vec3{In(16, 16).x + 5, In(16, 16).y, 0}, In(16, 16), 1);
    EXPECT_EQ(t->update.flags & TERRAIN_UPDATE_UPGRADE_PENDING, TERRAIN_UPDATE_UPGRADE_PENDING);
    EXPECT_EQ(t->update.urgency, 9u);  // the run took 10
    EXPECT_EQ(TerrainTakeBudget(t, 0), 9000);

    struct Case {
        uint32_t budget;
        int64_t  units;
    };
    const Case cases[] = {{0, 3000000}, {1, 5000000}, {2, 5000000000}};
    for (const Case& c : cases) {
        TerrainSetBudget(t, c.budget);
        t->update.urgency = 3;
        EXPECT_EQ(TerrainTakeBudget(t, 0), c.units) << c.budget;
        t->update.urgency = 5000;
        EXPECT_EQ(TerrainTakeBudget(t, 0), std::max<int64_t>(c.units, 5000000)) << c.budget;
    }
    EXPECT_EQ(TerrainTakeBudget(t, 7), 7000);
    EXPECT_DEATH(TerrainSetBudget(t, 3), "budget < MAP_TERRAIN_BUDGETS");
}

// A step that cannot pay its cost leaves its task at the head and ends the
// run: a new low-detail chunk costs 120 to model and 970 to install.
TEST_F(TrnUpdateTest, StepsPayTheirCost) {
    struct Case {
        int64_t  budget;
        uint32_t steps;
        uint32_t builds;  // build tasks left
        uint32_t phase;   // of the head build task
        int64_t  left;
    };
    const Case cases[] = {
        {119, 0, 49, 0, 119}, {120, 1, 49, 1, 0}, {1089, 1, 49, 1, 969}, {1090, 2, 48, 0, 0}, {2299, 4, 47, 0, 119},
    };
    TerrainSetRadius(&t->update, 0);
    for (const Case& c : cases) {
        TerrainFree(t);
        t = TerrainCreate(Rect{0, 0, 1024 * 96.0f, 1024 * 96.0f}, 0);
        TerrainSetRadius(&t->update, 0);
        Update(5, 5);
        TerrainRunResult r = TerrainRunTaskLoop(t, c.budget);
        EXPECT_EQ(r.steps, c.steps) << c.budget;
        EXPECT_EQ(r.budget, c.left) << c.budget;
        EXPECT_EQ(t->taskMgr.m_queues[TASK_BUILD].count, c.builds) << c.budget;
        auto* head = static_cast<ITerrain::BuildTask*>(TaskHead(&t->taskMgr, TASK_BUILD));
        ASSERT_TRUE(head);
        EXPECT_EQ(head->phase, c.phase) << c.budget;
        TrnCheckInvariants(*t);
    }
}

TEST_F(TrnUpdateTest, UpdateWithoutRunKeepsTheRaisedUrgency) {
    Update(16, 16, 0);  // a jump, not run
    TerrainUpdate(t, Vec3{In(16, 16).x + 5, In(16, 16).y, 0}, In(16, 16), 0);
    EXPECT_EQ(t->update.urgency, 5000u);
    TerrainUpdate(t, Vec3{In(16, 16).x + 10, In(16, 16).y, 0}, In(16, 16), 1);
    EXPECT_EQ(t->update.urgency, 3u);  // that run took 5000
}

TEST_F(TrnUpdateDeathTest, PreferencesAndFactors) {
    TerrainSetLodDistanceFactor(nullptr, 0.01f);
    EXPECT_EQ(s_lodDistanceScale, 1.0f / 0.1f);
    TerrainSetLodDistanceFactor(t, std::numeric_limits<float>::quiet_NaN());
    EXPECT_EQ(s_lodDistanceScale, 1.0f / 0.1f);
    EXPECT_TRUE(t->update.flags & TERRAIN_UPDATE_REEVALUATE);
    TerrainSetLodDistanceFactor(t, 10.0f);
    EXPECT_EQ(s_lodDistanceScale, 0.1f);

    TerrainSetDetailFactor(0);
    EXPECT_EQ(s_prefs.detailFactor, 1u);
    TerrainSetDetailFactor(2);
    EXPECT_EQ(s_prefs.detailFactor, 2u);

    TerrainPrefSet(3, 1);
    EXPECT_EQ(TerrainPrefGet(MAP_PREF_REFLECTIONS), 1u);
    EXPECT_EQ(TerrainPrefGet(MAP_PREF_TEX_QUALITY), 2u);
    {
        LogCapture log;
        TerrainPrefSet(MAP_PREF_TEX_QUALITY, 5);
        TerrainPrefSet(MAP_PREF_REFLECTIONS, 4);
        EXPECT_EQ(log.Count(u"out of range"), 2u);
    }
    EXPECT_EQ(TerrainPrefGet(MAP_PREF_TEX_QUALITY), 2u);
    EXPECT_EQ(TerrainPrefGet(MAP_PREF_REFLECTIONS), 1u);
    EXPECT_DEATH(TerrainPrefGet(0), "No valid case for switch variable '\"Invalid pref\"'");

    // A new quality rebuilds the active rectangle at once.
    TerrainSetRadius(&t->update, 0);
    Update(5, 5);
    RunAll();
    TerrainPrefSet(MAP_PREF_TEX_QUALITY, 4);
    TerrainPrefsApply(t);
    EXPECT_EQ(t->textures.quality, 4);
    TrnCheckInvariants(*t);
    RunAll();
    EXPECT_TRUE(ChunkIsBuilt(TrnChunkAt(*t, TrnCoord{5, 5})));
}

TEST_F(TrnUpdateTest, DeactivationFinishesTheActiveDecimateTask) {
    TerrainSetRadius(&t->update, 0);
    Update(5, 5);
    RunAll();
    // A re-evaluation with the focus unchanged queues only predecimate tasks
    // and a decimate task; paying exactly for the former leaves the latter
    // active.
    TerrainReevaluateDetail(t);
    uint32_t predecimates = t->taskMgr.m_queues[TASK_PREDECIMATE].count;
    ASSERT_EQ(predecimates, 49u);
    ASSERT_EQ(t->taskMgr.m_total, predecimates + 1);
    uint32_t oldKey = TaskHead(&t->taskMgr, TASK_DECIMATE)->key;
    TerrainRunResult r = TerrainRunTaskLoop(t, 45 * int64_t(predecimates));
    EXPECT_EQ(r.steps, predecimates);
    ASSERT_EQ(t->taskMgr.m_activeTask, uint32_t(TASK_DECIMATE));

    Update(20, 20);  // every chunk goes
    for (ITerrain::Task* task = TaskHead(&t->taskMgr, TASK_DECIMATE); task;
         task = TaskNext(&t->taskMgr, TASK_DECIMATE, task))
        EXPECT_NE(task->key, oldKey);
    EXPECT_EQ(t->taskMgr.m_queues[TASK_DECIMATE].count, 1u);
    TrnCheckInvariants(*t);
}

TEST_F(TrnUpdateTest, DeactivationMidwayThroughBuildAndTexture) {
    TerrainSetRadius(&t->update, 0);
    Update(5, 5);
    // Phase 0 of the first build only: the chunk waits for its install.
    TerrainRunTaskLoop(t, 120);
    TerrainChunk* first = TrnChunkAt(*t, TrnCoord{2, 2});
    ASSERT_TRUE(first->FlagTest(CHUNK_FLAG_GEOMETRY_READY));
    Update(5 + 4, 5);  // columns 2..5 go
    TrnCheckInvariants(*t);
    EXPECT_EQ(t->taskMgr.m_queues[TASK_BUILD].count, 7u * 7u);

    RunAll();
    TerrainRefreshRect(t, t->update.active, 0);
    auto* head = static_cast<ITerrain::TextureTask*>(TaskHead(&t->taskMgr, TASK_TEXTURE));
    ASSERT_TRUE(head);
    TrnCoord texturing = head->chunk;
    // Part-way through texturing (past phase 0), the chunk's task is the head.
    TerrainChunk* chunk = TrnChunkAt(*t, texturing);
    chunk->FlagClear(CHUNK_FLAG_TEXTURE_QUEUED);
    chunk->FlagSet(CHUNK_FLAG_TEXTURING);
    head->phase = 3;
    Update(20, 20);
    EXPECT_FALSE(t->update.active.Contains(texturing));
    TrnCheckInvariants(*t);
}

TEST_F(TrnUpdateTest, WaitChunkEnds) {
    TerrainSetRadius(&t->update, 0);
    Update(5, 5);
    RunAll();
    t->update.urgency = 3;
    TerrainRefreshRect(t, t->update.active, 0);
    uint32_t queued = t->taskMgr.m_total;
    ASSERT_GT(queued, 0u);
    // Outside the rectangle: nothing runs.
    TerrainWaitChunk(t, TrnCoord{20, 20}, 5000);
    TerrainWaitChunk(t, TrnCoord{40, 40}, 5000);
    EXPECT_EQ(t->taskMgr.m_total, queued);
    // A triangulated chunk needs no wait.
    TerrainChunk* chunk = TrnChunkAt(*t, TrnCoord{5, 5});
    EXPECT_FALSE(chunk->FlagTest(CHUNK_FLAG_UNTRIANGULATED));
    TerrainWaitChunk(t, TrnCoord{5, 5}, 5000);
    EXPECT_EQ(t->taskMgr.m_total, queued);
    // Inside, with no task that triangulates it: it stops once a run has
    // nothing left to do, and tasks stay suspended afterwards.
    chunk->FlagSet(CHUNK_FLAG_UNTRIANGULATED);
    TerrainEnableTasks(t, false);
    TerrainWaitChunk(t, TrnCoord{5, 5}, 5000);
    EXPECT_EQ(t->taskMgr.m_total, 0u);
    EXPECT_TRUE(TrnChunkAt(*t, TrnCoord{5, 5})->FlagTest(CHUNK_FLAG_UNTRIANGULATED));
    EXPECT_TRUE(t->update.flags & TERRAIN_UPDATE_SUSPENDED);
}

TEST_F(TrnUpdateTest, RectangleChangesOnBothSidesOfAnAxis) {
    TerrainSetRadius(&t->update, 3 * 3072.0f);
    Update(16, 16);
    EXPECT_EQ(t->update.active, (TrnRect{13, 13, 20, 20}));
    TrnRecordWatch watch;
    TrnCheckInvariants(*t, &watch);
    struct Step {
        uint32_t factor;
        int32_t  cx, cy;
        TrnRect  rect;
    };
    const Step steps[] = {
        {2, 17, 16, {11, 10, 24, 23}},  // grows on all four sides
        {1, 16, 16, {13, 13, 20, 20}},  // shrinks on all four sides
        {2, 16, 17, {10, 11, 23, 24}},
        {1, 30, 30, {27, 27, 32, 32}},  // apart: all go, all come
        {4, 31, 31, {19, 19, 32, 32}},  // radius capped at 12
        {1, -3, 2, {0, 0, 1, 6}},       // focus left of the terrain
        {1, -9, 2, {0, 0, 0, 0}},
    };
    for (const Step& s : steps) {
        TerrainSetDetailFactor(s.factor);
        Update(s.cx, s.cy);
        EXPECT_EQ(t->update.active, s.rect) << s.cx << "," << s.cy;
        TrnCheckInvariants(*t, &watch);
        RunAll();
        TrnCheckInvariants(*t, &watch);
    }
}

TEST_F(TrnUpdateTest, FocusOutsideOrNotFinite) {
    const float inf = std::numeric_limits<float>::infinity();
    TerrainSetRadius(&t->update, 0);
    Update(2, 2);
    RunAll();
    TrnChunkAt(*t, TrnCoord{0, 0})->FlagSet(CHUNK_FLAG_UPGRADE_PENDING);
    uint32_t generation = t->update.generation;
    // Not finite: ignored altogether.
    const Vec3 bad[] = {{std::nanf(""), 0, 0}, {0, inf, 0}, {0, 0, -inf}};
    for (const Vec3& f : bad) {
        TerrainUpdate(t, f, f, 1);
        EXPECT_EQ(t->update.generation, generation);
        EXPECT_EQ(t->update.active, (TrnRect{0, 0, 6, 6}));
        EXPECT_EQ(t->update.focus.x, In(2, 2).x);
    }
    // Just left of and above the terrain's corner: no corner chunk is looked
    // at, although chunk (0, 0) has an upgrade pending.
    TerrainUpdate(t, Vec3{t->rect.x0 - 10, t->rect.y1 + 10, 0}, Vec3{0, 0, 0}, 0);
    EXPECT_FALSE(t->update.flags & TERRAIN_UPDATE_UPGRADE_PENDING);
    TerrainUpdate(t, Vec3{t->rect.x0 + 10, t->rect.y1 - 10, 0}, Vec3{0, 0, 0}, 0);
    EXPECT_TRUE(t->update.flags & TERRAIN_UPDATE_UPGRADE_PENDING);
    // Far but finite points stay well defined.
    TerrainUpdate(t, Vec3{1e30f, -1e30f, 0}, Vec3{0, 0, 0}, 1);
    EXPECT_TRUE(t->update.active.Empty());
    TerrainUpdate(t, Vec3{-1e30f, 1e30f, 0}, Vec3{0, 0, 0}, 1);
    EXPECT_TRUE(t->update.active.Empty());
    TrnCheckInvariants(*t);
}

TEST_F(TrnUpdateTest, RebuildStaysInsideTheActiveRectangle) {
    TerrainSetRadius(&t->update, 0);
    Update(5, 5);
    RunAll();
    TerrainRebuildRect(t, TrnRect{0, 0, 32, 32}, TERRAIN_REBUILD_HEIGHTS | TERRAIN_REBUILD_LIGHT);
    TrnCheckInvariants(*t);
    EXPECT_EQ(t->taskMgr.m_queues[TASK_LIGHT].count, 49u);
    EXPECT_TRUE(TrnChunkAt(*t, TrnCoord{2, 2})->FlagTest(CHUNK_FLAG_HEIGHTS_CHANGED));
    TerrainRebuildRect(t, TrnRect{20, 20, 25, 25}, 0);
    TrnCheckInvariants(*t);
    RunAll();
    TrnCheckInvariants(*t);
    EXPECT_FALSE(TrnChunkAt(*t, TrnCoord{2, 2})->FlagTest(CHUNK_FLAG_HEIGHTS_CHANGED));
}

}  // namespace
