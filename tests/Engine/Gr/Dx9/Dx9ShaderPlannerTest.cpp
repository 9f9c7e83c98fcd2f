#include "Engine/Gr/Dx9/Dx9ShaderStage.h"

#include <gtest/gtest.h>

#include <vector>

#include "Engine/Gr/Dx9/Dx9Shader.h"
#include "Engine/Gr/GrStage.h"
#include "support/Dx9Recorder.h"

namespace {

// A layered material as the graphics core gives it: the stage planner folds
// its layers into passes within the records the back end asks for, and the
// words the planner leaves are filled as the material does (texture
// arguments, the coordinate set of the layer, no transform).
struct Layers {
    std::vector<uint32_t> ops, flags;
    std::vector<uint32_t> asked;
};
Layers* g_layers = nullptr;

bool PlannedPass(uint32_t, uint32_t pass, uint32_t* counts, DdiStage* stages, uint32_t* shaderFlags,
                 uint32_t* kinds, uint32_t* isLast) {
    Layers& m = *g_layers;
    m.asked.push_back(counts[pass]);
    if (!GrStageBuildPass(uint32_t(m.ops.size()), m.ops.data(), m.flags.data(), pass, counts,
                          stages, isLast))
        return false;
    for (uint32_t i = 0; i < counts[pass]; ++i) {
        DdiStage& s = stages[i];
        s.argSelect = s.layer != 0xFFFFFFFF ? 0x3 : 0;
        s.texture   = s.layer != 0xFFFFFFFF ? s.layer % 8 : 0;
        s.texTransform = 0xFFFFFFFF;
        s.reserved[1]  = 0xFFFFFFFF;
    }
    *shaderFlags = 0x4;
    *kinds       = 0;
    return true;
}

void Marked(uint32_t, uint32_t, uint32_t) {}

struct Dx9ShaderPlannerTest : ::testing::Test {
    Dx9ShaderPlannerTest() {
        g_layers                       = &layers;
        callbacks.GrMaterialDdiGetPass = PlannedPass;
        callbacks.GrIdMarkCreated      = Marked;
        callbacks.GrMaterialDdiIsBinary = [](uint32_t) -> uint32_t { return 0; };
        callbacks.GrDeviceGetModeParam = [](uint32_t, uint32_t, uint32_t* v) {
            *v = 0;
            return true;
        };
        context.callbacks = &callbacks;
        context.device    = &device;
        IDxShaderResetStates(&context);
    }
    ~Dx9ShaderPlannerTest() override {
        IDxShaderDestroyAll(&context);
        g_layers = nullptr;
    }
    Layers       layers;
    DdiCallbacks callbacks{};
    Dx9Recorder  device;
    Dx9Context   context;
};

// Six textured layers added onto the first: as many passes as the device's
// stages need, each pass after the first added onto the frame.
TEST_F(Dx9ShaderPlannerTest, SixLayersFoldToTheDeviceStages) {
    layers.ops   = {0, 3, 3, 3, 3, 3};
    layers.flags = std::vector<uint32_t>(6, 0);
    struct Row {
        uint32_t deviceStages, passes;
    } rows[] = {{8, 1}, {4, 2}, {2, 3}, {1, 6}};
    for (const Row& row : rows) {
        context.adapter.textureStages = row.deviceStages;
        CDxShader* shader     = IDxShaderGet(&context, 1);
        EXPECT_EQ(shader->GetPassCount(), row.passes) << row.deviceStages;
        uint32_t        vs, keyBits, count, total = 0;
        const uint32_t* words;
        for (uint32_t p = 0; p < shader->GetPassCount(); ++p) {
            shader->GetPassVertexInfo(p, &vs, &keyBits, &count, &words);
            EXPECT_LE(count, row.deviceStages);
            total += count;
        }
        EXPECT_EQ(total, 6u) << row.deviceStages;
        IDxShaderDestroy(&context, 1);
    }
}

// A layer whose operation this back end cannot draw as a stage (4) makes the
// pass that would hold it fail; the pass is asked again with one record less
// until it ends before that layer, and the layer starts the next pass, where
// it is only loaded and its operation blends the pass onto the frame.
TEST_F(Dx9ShaderPlannerTest, AnUndrawableStageIsRetriedIntoTheNextPass) {
    layers.ops            = {0, 3, 3, 4, 3, 3};
    layers.flags          = std::vector<uint32_t>(6, 0);
    context.adapter.textureStages = 6;
    CDxShader* shader     = IDxShaderGet(&context, 1);
    ASSERT_EQ(shader->GetPassCount(), 3u);
    // Pass 0 holds layer 3 until it is asked for 4 records; pass 1 loads it.
    EXPECT_EQ(layers.asked, (std::vector<uint32_t>{7, 6, 5, 4, 7, 7}));
    const uint32_t stages[] = {3, 1, 2};
    for (uint32_t p = 0; p < 3; ++p) {
        uint32_t        vs, keyBits, count;
        const uint32_t* words;
        shader->GetPassVertexInfo(p, &vs, &keyBits, &count, &words);
        EXPECT_EQ(count, stages[p]) << p;
    }
}

}  // namespace
