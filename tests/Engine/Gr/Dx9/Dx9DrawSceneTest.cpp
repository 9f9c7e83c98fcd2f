// The test scene of the GL ES back end's draw batches sent to both back
// ends: GL ES on llvmpipe and Direct3D 9 on the recording device. At every
// draw call each back end's state is read (the item, the texture ids bound,
// and the world, view-projection and light constants its vertex program
// received); the two lists must agree draw for draw. GL's projection also
// maps depth 0..1 to -1..1, which is undone before comparing.
#include <gtest/gtest.h>

#include <GLES3/gl3.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <string>
#include <vector>

#include "Engine/Gr/Dx9/Dx9Draw.h"
#include "Engine/Gr/Dx9/Dx9ShaderCache.h"
#include "Engine/Gr/Gles3/GlShader.h"
#include "support/Dx9Rig.h"
#include "support/GlCalls.h"
#include "support/GlRig.h"
#include "support/GrDrawScene.h"

namespace {

// The built-in constants compared: world, view-projection,
// world-view-projection and every light constant.
std::vector<uint32_t> ComparedIds() {
    std::vector<uint32_t> ids = {DX_CONST_WORLD, DX_CONST_VIEW_PROJ, DX_CONST_WORLD_VIEW_PROJ};
    for (uint32_t id = DX_CONST_LIGHT_AMBIENT; id < DX_CONST_TEX_TRANS0; ++id)
        ids.push_back(id);
    return ids;
}

bool IsMatrix(uint32_t id) {
    return id == DX_CONST_WORLD || id == DX_CONST_VIEW_PROJ || id == DX_CONST_WORLD_VIEW_PROJ;
}

struct DrawSeen {
    uint32_t              type     = 0;
    uint32_t              geometry = 0;
    std::vector<uint32_t> textures;  // by stage, without trailing empty stages
    std::map<uint32_t, std::vector<float>> constants;  // id -> 4 floats per register
};

void TrimTextures(std::vector<uint32_t>* ids) {
    while (!ids->empty() && ids->back() == DDI_INVALID_ID)
        ids->pop_back();
}

std::vector<DrawSeen> DrawOnGl() {
    std::vector<DrawSeen> seen;
    GlRig                 gl{128, 96};
    EXPECT_TRUE(gl.Start());
    GlContext* c = gl.Context();
    grscene::SetUpFixtures(gl.fake);
    GrDdiStream s;
    grscene::BuildScene(gl.fake, s);
    GlCalls calls;
    calls.onDraw = [&] {
        const GlDrawSelected& sel = c->drawSelected;
        DrawSeen              d;
        d.type     = sel.item->hdr.type;
        d.geometry = sel.item->geometryId;
        d.textures.assign(c->boundTextures, c->boundTextures + c->boundTextureCount);
        TrimTextures(&d.textures);
        for (uint32_t id : ComparedIds()) {
            GlUniformSlot slot = sel.slots[id];
            if (slot.location < 0)
                continue;
            uint32_t count = IsMatrix(id) ? std::min(slot.count, 4u) : 1;
            std::vector<float>& v = d.constants[id];
            v.resize(4 * size_t(count));
            for (uint32_t r = 0; r < count; ++r)
                glGetUniformfv(sel.program->program, slot.location + GLint(r), &v[4 * r]);
        }
        seen.push_back(d);
    };
    EXPECT_EQ(gl.Run(s), DDI_OK);
    EXPECT_EQ(gl.fake.counters[GR_COUNTER_DRAW_CALLS], seen.size());
    calls.onDraw = nullptr;
    return seen;
}

std::vector<DrawSeen> DrawOnDx9(uint32_t* counted) {
    std::vector<DrawSeen> seen;
    Dx9Rig                rig;
    EXPECT_TRUE(rig.Start());
    Dx9Context* c = rig.Context();
    grscene::SetUpFixtures(rig.fake);
    GrDdiStream s;
    grscene::BuildScene(rig.fake, s);
    rig.rec.onCall = [&](const std::string& call) {
        if (call.rfind("DrawIndexedPrimitive(", 0) != 0 && call.rfind("DrawPrimitive(", 0) != 0)
            return;
        const DxDrawSelected& sel = c->drawSelected;
        DrawSeen              d;
        d.type     = sel.item->hdr.type;
        d.geometry = sel.item->geometryId;
        d.textures.assign(c->boundTextures, c->boundTextures + c->boundTextureCount);
        TrimTextures(&d.textures);
        for (uint32_t id : ComparedIds()) {
            uint32_t reg = sel.constRegs[id];
            if (reg == 0xFFFFFFFF)
                continue;
            uint32_t count = IsMatrix(id) ? std::min(reg >> 16 ? reg >> 16 : 4, 4u) : 1;
            std::vector<float>& v = d.constants[id];
            for (uint32_t r = 0; r < count; ++r) {
                const auto& value = rig.rec.vertexConstants[(reg & 0xFFFF) + r];
                v.insert(v.end(), value.begin(), value.end());
            }
        }
        seen.push_back(d);
    };
    EXPECT_EQ(rig.Run(s), DDI_OK);
    rig.rec.onCall = nullptr;
    *counted       = rig.fake.counters[GR_COUNTER_DRAW_CALLS];
    return seen;
}

TEST(Dx9DrawScene, BothBackEndsDrawTheSceneWithTheSameConstants) {
    std::vector<DrawSeen> gl = DrawOnGl();
    uint32_t              counted = 0;
    std::vector<DrawSeen> dx = DrawOnDx9(&counted);
    ASSERT_EQ(gl.size(), 14u);
    ASSERT_EQ(dx.size(), gl.size());
    EXPECT_EQ(counted, gl.size());
    // Something to compare: every draw places its vertices, the lit one has lights.
    uint32_t placed = 0, lit = 0;
    for (const DrawSeen& d : dx) {
        placed += d.constants.count(DX_CONST_WORLD_VIEW_PROJ) || d.constants.count(DX_CONST_VIEW_PROJ);
        lit += d.constants.count(DX_CONST_LIGHT_AMBIENT) != 0;
    }
    EXPECT_EQ(placed, dx.size());
    EXPECT_EQ(lit, 1u);
    for (size_t i = 0; i < gl.size(); ++i) {
        SCOPED_TRACE("draw " + std::to_string(i) + " geometry " + std::to_string(gl[i].geometry));
        EXPECT_EQ(dx[i].type, gl[i].type);
        EXPECT_EQ(dx[i].geometry, gl[i].geometry);
        EXPECT_EQ(dx[i].textures, gl[i].textures);
        std::vector<uint32_t> glIds, dxIds;
        for (const auto& [id, v] : gl[i].constants)
            glIds.push_back(id);
        for (const auto& [id, v] : dx[i].constants)
            dxIds.push_back(id);
        EXPECT_EQ(dxIds, glIds);
        for (const auto& [id, glValue] : gl[i].constants) {
            auto found = dx[i].constants.find(id);
            if (found == dx[i].constants.end())
                continue;
            std::vector<float> want = found->second;
            ASSERT_EQ(want.size(), glValue.size()) << "constant " << id;
            if ((id == DX_CONST_VIEW_PROJ || id == DX_CONST_WORLD_VIEW_PROJ) && want.size() == 16) {
                // Register r holds column r: GL's third is 2 x the third less the fourth.
                for (int k = 0; k < 4; ++k)
                    want[8 + size_t(k)] = 2 * want[8 + size_t(k)] - want[12 + size_t(k)];
            }
            for (size_t k = 0; k < want.size(); ++k)
                EXPECT_NEAR(glValue[k], want[k], 1e-5f * std::max(1.0f, std::fabs(want[k])))
                    << "constant " << id << " float " << k;
        }
    }
}

}  // namespace
