// Terrains brought to a drawable state in tests: every task run, and every
// built chunk given a flat material (one untextured stage drawing the model
// colour) as the texture set would give it, then installed.
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "Base/Rtl/Handle.h"
#include "Engine/Gr/GrDevice.h"
#include "Engine/Gr/GrMaterial.h"
#include "Engine/Gr/GrModel.h"
#include "Engine/Gr/GrRender.h"
#include "Engine/Gr/GrTrans.h"
#include "Engine/Map/Terrain/TrnPriv.h"
#include "Engine/Map/Terrain/TrnUpdateGeo.h"

// The camera of the graphics core's device matrices, applied on the CPU.
struct TrnProjector {
    float    view[16], proj[16];
    uint32_t width, height;

    TrnProjector(uint32_t width, uint32_t height) : width(width), height(height) {
        GrTransGetDeviceMatrices(view, proj);
    }
    // Pixel coordinates (x right, y down from the top row) and window depth.
    bool Project(const Vec3& p, double out[3]) const {
        double v[4] = {p.x, p.y, p.z, 1}, c[4] = {0, 0, 0, 0}, r[4] = {0, 0, 0, 0};
        for (int j = 0; j < 4; ++j)
            for (int i = 0; i < 4; ++i)
                c[j] += v[i] * view[i * 4 + j];
        for (int j = 0; j < 4; ++j)
            for (int i = 0; i < 4; ++i)
                r[j] += c[i] * proj[i * 4 + j];
        if (r[3] <= 0)
            return false;
        out[0] = (r[0] / r[3] + 1) * 0.5 * width;
        out[1] = (1 - r[1] / r[3]) * 0.5 * height;
        out[2] = r[2] / r[3];
        return true;
    }
};

// The models drawn under the current camera over the clear colour and read
// back as ARGB words, top row first; the frame is left open for further reads.
inline std::vector<uint32_t> TrnDrawModels(HGrDevice device, const std::vector<HGrModel>& models, uint32_t width,
                                           uint32_t height, uint32_t clear) {
    for (HGrModel m : models)
        GrModelSetFrustum(m);
    GrDeviceClear(device, DDI_CLEAR_COLOR | DDI_CLEAR_DEPTH, &clear);
    GrDeviceDrawModels(device, uint32_t(models.size()), models.data(), 0);
    std::vector<uint32_t> frame(size_t(width) * height);
    const uint32_t        dims[2] = {width, height};
    EXPECT_TRUE(GrDeviceReadPixels(device, GR_FORMAT_ARGB_8888, dims, frame.data()));
    return frame;
}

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
