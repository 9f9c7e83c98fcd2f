#include <gtest/gtest.h>

#include <cstdint>

#include "Engine/Map/Terrain/Terrain.h"
#include "Engine/Map/Terrain/TrnPriv.h"
#include "TrnCheck.h"
#include "support/Soak.h"

namespace {

// A small deterministic generator, the same on every machine.
struct Rng {
    uint64_t state;
    uint32_t Next() {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        return uint32_t(state >> 16);
    }
    uint32_t Below(uint32_t n) { return Next() % n; }
    float    Range(float lo, float hi) { return lo + (hi - lo) * float(Next() & 0xFFFFFF) / float(0x1000000); }
};

// A random walk of the focus over a 1024 x 1024-tile terrain, with jumps,
// excursions past every edge, and random budgets, detail and distance
// factors, radii, refreshes, rebuilds, suspensions and waits; after every
// frame the terrain's invariants hold.
TEST(TrnUpdateSoak, RandomFocusWalk) {
    s_prefs            = TerrainPrefs();
    s_lodDistanceScale = 1.0f;
    const float size   = 1024 * 96.0f;
    CTerrain*   t      = TerrainCreate(Rect{-40000, 1000, -40000 + size, 1000 + size}, 0);
    ASSERT_TRUE(t);
    Rng            rng{0x9E3779B97F4A7C15ull};
    Vec3           focus{t->rect.x0 + size / 2, t->rect.y0 + size / 2, 0};
    TrnRecordWatch watch;
    const int      frames = SoakRounds(1500, 20000);
    int            midBuild = 0;
    for (int frame = 0; frame < frames; ++frame) {
        uint32_t event = rng.Below(1000);
        if (event < 8) {  // a jump, sometimes well outside the terrain
            focus.x = t->rect.x0 + rng.Range(-0.2f, 1.2f) * size;
            focus.y = t->rect.y0 + rng.Range(-0.2f, 1.2f) * size;
        } else if (event < 12) {
            TerrainSetBudget(t, rng.Below(MAP_TERRAIN_BUDGETS));
        } else if (event < 16) {
            TerrainSetDetailFactor(rng.Below(4));
        } else if (event < 20) {
            TerrainSetRadius(&t->update, rng.Range(-1000.0f, 45000.0f));
        } else if (event < 23) {
            TerrainSetLodDistanceFactor(t, rng.Range(0.0f, 12.0f));
        } else if (event < 30) {
            uint32_t x0 = rng.Below(32), y0 = rng.Below(32);
            TrnRect  r{x0, y0, x0 + 1 + rng.Below(32 - x0), y0 + 1 + rng.Below(32 - y0)};
            if (rng.Below(2))
                TerrainRefreshRect(t, r, rng.Below(4));
            else
                TerrainRebuildRect(t, r, rng.Below(4));
        } else if (event < 33) {
            TerrainEnableTasks(t, rng.Below(3) != 0);
        } else if (event < 35) {
            TerrainPrefSet(MAP_PREF_TEX_QUALITY, rng.Below(MAP_PREF_TEX_QUALITY_TERM));
            TerrainPrefsApply(t);
        } else if (event < 37) {
            TerrainWaitChunk(t, TrnCoord{rng.Below(40), rng.Below(40)}, 1 + rng.Below(20));
        } else if (event < 38) {
            TerrainFlushTasks(t);
        }
        // Mostly a walk of up to a quarter chunk per frame.
        focus.x += rng.Range(-800.0f, 800.0f);
        focus.y += rng.Range(-800.0f, 800.0f);
        if (rng.Below(4)) {
            TerrainUpdate(t, focus, focus, rng.Below(8) != 0);
        } else {
            // A thin slice, so that frames also end part-way through tasks.
            TerrainUpdate(t, focus, focus, 0);
            TerrainRunTaskLoop(t, rng.Below(3000));
        }
        for (uint32_t i = 0; i < t->chunkMgr.m_count; ++i) {
            if (t->chunkMgr.m_chunks[i] && t->chunkMgr.m_chunks[i]->FlagTest(CHUNK_FLAG_GEOMETRY_READY)) {
                ++midBuild;
                break;
            }
        }
        TrnCheckInvariants(*t, &watch);
        if (::testing::Test::HasFailure()) {
            ADD_FAILURE() << "at frame " << frame;
            break;
        }
    }
    EXPECT_LE(t->chunkMgr.m_recordCount, 25u * 25u);
    EXPECT_GT(midBuild, frames / 100);  // the walk did end frames part-way through builds
    TerrainFree(t);
    s_prefs            = TerrainPrefs();
    s_lodDistanceScale = 1.0f;
}

}  // namespace
