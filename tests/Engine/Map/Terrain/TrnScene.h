// Terrains brought to a drawable state in tests: every task run, and every
// built chunk given a flat material (one untextured stage drawing the model
// colour) as the texture set would give it, then installed.
#pragma once
#include <gtest/gtest.h>

#include "Base/Rtl/Handle.h"
#include "Engine/Gr/GrMaterial.h"
#include "Engine/Map/Terrain/TrnPriv.h"
#include "Engine/Map/Terrain/TrnUpdateGeo.h"

inline HGrMaterial TrnFlatMaterial() {
    const HGrTexture none[1] = {nullptr};
    const uint32_t   bufOp[1] = {0}, count[1] = {1}, arg[1] = {0xC}, colorOp[1] = {0}, alphaOp[1] = {0};
    return GrMaterialCreatePasses(1, bufOp, count, 1, none, arg, colorOp, alphaOp, nullptr, nullptr, nullptr, 0, 0);
}

// Runs the terrain's work to the end, a detail re-evaluation included.
inline void TrnRunAll(CTerrain* t) {
    for (int i = 0; i < 1000 && (t->taskMgr.m_total || (t->update.flags & TERRAIN_UPDATE_REEVALUATE)); ++i)
        TerrainRunTasks(t, 5000000);
    ASSERT_EQ(t->taskMgr.m_total, 0u);
}

// Chunks whose model is missing or of the other class get the material.
inline void TrnInstallAll(CTerrain* t, HGrMaterial material) {
    ChunkIter it;
    for (ChunkIterInit(&t->chunkMgr, t->update.active, &it); !it.Done(); it.Next()) {
        TerrainChunk* c = ChunkIterGet(it);
        if (!c || !ChunkIsBuilt(c))
            continue;
        if (!c->model || c->FlagTest(CHUNK_FLAG_MODEL_HIGH) != c->FlagTest(CHUNK_FLAG_HIGH_DETAIL)) {
            ChunkSetMaterial(c, material);
            TerrainQueueInstall(&t->update, c);
        }
    }
    for (const TrnCoord& c : t->update.installList)
        ChunkInstallModel(ChunkGet(&t->chunkMgr, c), t);
    t->update.installList.SetCount(0);
}
