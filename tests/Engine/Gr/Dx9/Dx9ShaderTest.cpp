/*
 * Compares the exact call strings logged by a recording device with what the Direct3D 9 state code
 * should send. A state block is one or two mask words, one bit per state, then a value for each
 * set bit in ascending state order. Applying a block updates the set masks in the context, so the
 * calls it causes depend on the blocks applied before it. Take returns the calls and empties the
 * log, so a check sees only what happened since the previous Take.
 */
#include "Engine/Gr/Dx9/Dx9Shader.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Engine/Gr/Dx9/Dx9ShaderCache.h"
#include "support/Dx9Recorder.h"

namespace {

using Calls = std::vector<std::string>;

// The context is already reset to the defaults and the calls of that reset are dropped, so an
// expected list holds only what the test itself caused.
class Dx9StateTest : public ::testing::Test {
protected:
    void SetUp() override {
        context.device = &device;
        IDxShaderResetStates(&context);
        device.Take();
    }
    void TearDown() override { IDxShaderCacheDestroy(context.shaderCache); }

    Dx9Recorder device;
    Dx9Context  context;
};

// A state with no default ends the process instead of returning a value: index 7 is in range but
// empty, while 64 is out of range.
TEST(Dx9StateDefaultsDeathTest, TablesAndTheStageIndexAsCoordinateSet) {
    EXPECT_EQ(IDxShaderGetRenderStateDefault(D3DRS_CULLMODE), D3DCULL_CCW);
    EXPECT_EQ(IDxShaderGetRenderStateDefault(D3DRS_STENCILFUNC), D3DCMP_ALWAYS);
    EXPECT_EQ(IDxShaderGetSamplerStateDefault(D3DSAMP_MAXANISOTROPY), 1u);
    EXPECT_EQ(IDxShaderGetStageStateDefault(0, D3DTSS_COLOROP), D3DTOP_MODULATE);
    EXPECT_EQ(IDxShaderGetStageStateDefault(2, D3DTSS_COLOROP), D3DTOP_DISABLE);
    EXPECT_EQ(IDxShaderGetStageStateDefault(0, D3DTSS_TEXCOORDINDEX), 0u);
    EXPECT_EQ(IDxShaderGetStageStateDefault(5, D3DTSS_TEXCOORDINDEX), 5u);
    EXPECT_DEATH(IDxShaderGetRenderStateDefault(7), "result != NODEF");
    EXPECT_DEATH(IDxShaderGetRenderStateDefault(64), "index < SHADER_RS_COUNT");
    EXPECT_DEATH(IDxShaderGetSamplerStateDefault(3), "result != NODEF");
    EXPECT_DEATH(IDxShaderGetStageStateDefault(1, 12), "result != NODEF");
}

TEST(Dx9StateDefaults, BlockShapesFromData) {
    // 0x08180000 sets bits 19, 20 and 27, so two mask words and three values give the required
    // count of 5.
    const uint32_t overlay[] = {0x08180000, 0, 5, 6, 1};
    // States from 32 up use the second mask word: D3DRS_STENCILPASS is 55, so bit 23 there.
    const uint32_t high[]    = {0, 1u << (D3DRS_STENCILPASS - 32), 3};
    const uint32_t noDef[]   = {1u << 7, 0, 1};
    const uint32_t stage11[] = {1u << D3DTSS_TEXCOORDINDEX, 2};
    EXPECT_TRUE(IDxShaderIsRenderBlock(overlay, 5));
    EXPECT_TRUE(IDxShaderIsRenderBlock(high, 3));
    EXPECT_FALSE(IDxShaderIsRenderBlock(overlay, 4));  // one value short
    EXPECT_FALSE(IDxShaderIsRenderBlock(overlay, 1));
    EXPECT_FALSE(IDxShaderIsRenderBlock(noDef, 3));  // state 7 has no default
    EXPECT_TRUE(IDxShaderIsStageBlock(stage11, 2));
    EXPECT_FALSE(IDxShaderIsStageBlock(stage11, 1));
    // One mask word here: 0x60 sets bits 5 and 6, so 1 + 2 = 3 words. The border block has a
    // fitting count too, so it is refused for its state, not its size.
    const uint32_t sampler[] = {0x60, 1, 1};
    const uint32_t border[]  = {1u << 4, 0};
    EXPECT_TRUE(IDxShaderIsSamplerBlock(sampler, 3));
    EXPECT_FALSE(IDxShaderIsSamplerBlock(border, 2));
}

TEST_F(Dx9StateTest, ResetSendsEveryDefaultOnEightStagesAndTheShadows) {
    // Register 2, component 1 is the tenth float of the shadow. The 4 must turn up there in the
    // last call, because the reset sends the shadow as it stands and does not clear it.
    context.vsConstShadow[2][1] = 4.0f;
    context.rsSetMask[0]        = 0xFFFFFFFF;
    IDxShaderResetStates(&context);
    Calls calls = device.Take();
    // 11 render states, 8 x (7 sampler + stage states: 12 on stage 0, 11 on the others).
    EXPECT_EQ(calls.size(), 11u + 8 * 7 + 12 + 7 * 11 + 2);
    EXPECT_EQ(calls[0], "SetRenderState(8, 3)");
    EXPECT_EQ(calls[11], "SetSamplerState(0, 1, 1)");
    EXPECT_EQ(context.rsSetMask[0], 0u);
    size_t stage7 = 0, texCoordIndex = 0;
    for (const std::string& call : calls) {
        stage7 += call.rfind("SetTextureStageState(7, ", 0) == 0;
        texCoordIndex += call.find(", 11, ") != std::string::npos;
    }
    EXPECT_EQ(stage7, 11u);
    EXPECT_EQ(texCoordIndex, 1u);  // stage 0 only
    EXPECT_EQ(calls[calls.size() - 2].rfind("SetPixelShaderConstantF(0, 8: 0 0 0 0", 0), 0u);
    EXPECT_EQ(calls.back().rfind("SetVertexShaderConstantF(0, 53: 0 0 0 0 0 0 0 0 0 4 0 0", 0), 0u);
}

TEST_F(Dx9StateTest, BlocksSendOnlyChangesAndReturnOmittedStatesToDefault) {
    // Values follow the state numbers, not the order of the mask expression: culling is 22 and so
    // comes before alpha blending, 27.
    const uint32_t first[] = {(1u << D3DRS_ALPHABLENDENABLE) | (1u << D3DRS_CULLMODE), 0,
                              D3DCULL_NONE, 1};
    IDxShaderApplyRenderStates(&context, 4, first);
    EXPECT_EQ(device.Take(), (Calls{"SetRenderState(22, 1)", "SetRenderState(27, 1)"}));
    // The same block again: nothing.
    IDxShaderApplyRenderStates(&context, 4, first);
    EXPECT_TRUE(device.Take().empty());
    // Culling left out returns to counter-clockwise once; a default value named
    // by the block is sent while the bit is clear, and sets the bit.
    const uint32_t second[] = {(1u << D3DRS_ALPHABLENDENABLE) | (1u << D3DRS_SRCBLEND),
                               1u << (D3DRS_STENCILFUNC - 32), D3DBLEND_ONE, 1, D3DCMP_LESS};
    IDxShaderApplyRenderStates(&context, 5, second);
    // Left-out states go back first, then the named ones follow in ascending order. State 27 keeps
    // its value 1 and is not sent again.
    EXPECT_EQ(device.Take(), (Calls{"SetRenderState(22, 3)", "SetRenderState(19, 2)",
                                    "SetRenderState(56, 2)"}));
    // The masks are replaced, not merged. If the old cull bit stayed, the next block would send
    // the cull default once more.
    EXPECT_EQ(context.rsSetMask[0], second[0]);
    EXPECT_EQ(context.rsSetMask[1], second[1]);
    IDxShaderApplyRenderStates(&context, 5, second);
    EXPECT_TRUE(device.Take().empty());
}

TEST_F(Dx9StateTest, SingleStateToDefaultClearsTheBit) {
    const uint32_t wire[] = {1u << D3DRS_FILLMODE, 0, D3DFILL_WIREFRAME};
    IDxShaderApplyRenderStates(&context, 3, wire);
    // The block already set this value, so this call sends nothing.
    IDxShaderSetRenderState(&context, D3DRS_FILLMODE, D3DFILL_WIREFRAME);
    IDxShaderSetRenderState(&context, D3DRS_FILLMODE, D3DFILL_SOLID);
    EXPECT_EQ(context.rsSetMask[0], 0u);
    const uint32_t empty[] = {0, 0};
    IDxShaderApplyRenderStates(&context, 2, empty);
    EXPECT_EQ(device.Take(), (Calls{"SetRenderState(8, 2)", "SetRenderState(8, 3)"}));
    // A state without a default counts as holding -1.
    IDxShaderSetRenderState(&context, 7, 0xFFFFFFFF);
    IDxShaderSetRenderState(&context, 7, 1);
    EXPECT_EQ(device.Take(), (Calls{"SetRenderState(7, 1)"}));
}

// Named for death tests: GoogleTest runs them first, their children forked.
using Dx9StateDeathTest = Dx9StateTest;

TEST_F(Dx9StateDeathTest, StageBlocksKeepTheirStageAndItsOwnCoordinateSet) {
    const uint32_t set[] = {(1u << D3DTSS_COLOROP) | (1u << D3DTSS_TEXCOORDINDEX), D3DTOP_ADD, 0};
    IDxShaderApplyStageStates(&context, 3, 3, set);
    EXPECT_EQ(device.Take(), (Calls{"SetTextureStageState(3, 1, 7)",
                                    "SetTextureStageState(3, 11, 0)"}));
    // The colour operation is unchanged, so only the left-out coordinate set is sent, and it
    // returns to the stage's own number 3, not to 0.
    const uint32_t colorOnly[] = {1u << D3DTSS_COLOROP, D3DTOP_ADD};
    IDxShaderApplyStageStates(&context, 3, 2, colorOnly);
    EXPECT_EQ(device.Take(), (Calls{"SetTextureStageState(3, 11, 3)"}));
    const uint32_t sampler[] = {1u << D3DSAMP_ADDRESSU, D3DTADDRESS_CLAMP};
    const uint32_t none[]    = {0};
    IDxShaderApplySamplerStates(&context, 6, 2, sampler);
    IDxShaderApplySamplerStates(&context, 6, 1, none);
    EXPECT_EQ(device.Take(), (Calls{"SetSamplerState(6, 1, 3)", "SetSamplerState(6, 1, 1)"}));
    // The reset writes to stage 7, but a block for that stage is refused.
    EXPECT_DEATH(IDxShaderApplyStageStates(&context, 7, 1, none), "stage < SHADER_MAX_STAGES");
    EXPECT_DEATH(IDxShaderApplySamplerStates(&context, 0, 2, none), "count == 1 \\+ bits");
}

TEST_F(Dx9StateDeathTest, FailedSetInABlockIsFatal) {
    // The block must name a value that differs from the current one, or no call would be made and
    // this failure would not be met.
    device.Answer("SetRenderState", DX9_FAIL);
    const uint32_t wire[] = {1u << D3DRS_FILLMODE, 0, D3DFILL_WIREFRAME};
    EXPECT_DEATH(IDxShaderApplyRenderStates(&context, 3, wire), "result = 0x80004005");
}

TEST_F(Dx9StateTest, OverlayAfterCullingOffRestoresCullingAndDropsThePixelShader) {
    // Culling and the mip filter of sampler 0 must be undone by the overlay, while the block on
    // stage 1 must survive it.
    const uint32_t cullOff[]  = {1u << D3DRS_CULLMODE, 0, D3DCULL_NONE};
    const uint32_t stage1[]   = {1u << D3DTSS_COLOROP, D3DTOP_ADD};
    const uint32_t sampler0[] = {1u << D3DSAMP_MIPFILTER, D3DTEXF_LINEAR};
    IDxShaderApplyRenderStates(&context, 3, cullOff);
    IDxShaderApplyStageStates(&context, 1, 2, stage1);
    IDxShaderApplySamplerStates(&context, 0, 2, sampler0);
    Dx9PixelShader* ps = nullptr;
    // The shortest token stream: the version token of pixel shader 1.1 and the end token.
    device.CreatePixelShader(std::vector<uint32_t>{0xFFFF0101, 0xFFFF}.data(), &ps);
    context.pixelShader = ps;
    device.Take();
    IDxShaderSetOverlayStates(&context);
    EXPECT_EQ(device.Take(),
              (Calls{"SetPixelShader(0)", "SetRenderState(22, 3)", "SetRenderState(19, 5)",
                     "SetRenderState(20, 6)", "SetRenderState(27, 1)",
                     "SetSamplerState(0, 7, 0)", "SetSamplerState(0, 5, 1)",
                     "SetSamplerState(0, 6, 1)", "SetTextureStageState(0, 1, 4)",
                     "SetTextureStageState(0, 2, 2)", "SetTextureStageState(0, 3, 0)",
                     "SetTextureStageState(0, 4, 4)", "SetTextureStageState(0, 5, 2)"}));
    EXPECT_EQ(context.tssSetMask[1], stage1[0]);  // other stages keep their blocks
    EXPECT_EQ(context.pixelShader, nullptr);
    ps->Release();
}

}  // namespace
