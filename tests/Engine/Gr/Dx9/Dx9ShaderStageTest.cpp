/*
 * Runs the shader cache on hand-built materials and compares the device calls, pass data and
 * status codes that come out. The cache reaches a material through callbacks, which read whatever
 * g_material points to, and builds shader 1 on first use, so material and context are set up
 * before that. The fixture resets the cached device states and empties the recorder, leaving just
 * the calls a test causes. Tests with a local material per row destroy the shader between rows. A
 * derived fixture feeds binary shader chunks through the same path.
 */
#include "Engine/Gr/Dx9/Dx9ShaderStage.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "Engine/Gr/Dx9/Dx9Shader.h"
#include "Engine/Gr/Dx9/Dx9ShaderBinary.h"
#include "Engine/Gr/Dx9/Dx9ShaderGen.h"
#include "content/ContentDx9s.h"
#include "content/ContentMaterial.h"
#include "Engine/Gr/GrMatConst.h"
#include "Engine/Gr/GrMatFile.h"
#include "support/Dx9Recorder.h"
#include "support/LogCapture.h"

namespace {

using Calls = std::vector<std::string>;
constexpr uint32_t NONE = 0xFFFFFFFF;

// A texture stage definition: argument flags, operations, texture flags,
// layer, coordinate source, transform.
DdiStage Stage(uint32_t args, uint32_t colorOp, uint32_t alphaOp, uint32_t flags = 0,
               uint32_t layer = 0, uint32_t source = 0, uint32_t transform = NONE) {
    return {args, colorOp, alphaOp, flags, layer, source, transform, {NONE, NONE}};
}
// The blend mode takes the place of the colour operation. The trailing words are -1 because a
// blend definition with 0 in the first of them is refused, as DefinitionsThatCannotBeDrawn shows.
DdiStage Blend(uint32_t mode, uint32_t flags = 0) {
    return {0, mode, 24, flags, NONE, NONE, NONE, {NONE, NONE}};
}

// The material side of the callbacks: passes of texture stages, each closed
// by its blend definition. Like the stage planner, a pass asked with fewer
// records than it has ends early and the rest goes to the next pass.
struct FakeMaterial {
    std::vector<DdiStage> stages;  // every texture stage, in order
    DdiStage              blend = Blend(0);
    uint32_t              passFlags = 0;
    uint32_t              maxPerPass = 8;  // texture stages per pass
    // The limit found in counts on each GetPass call, retries included, so a test can follow how
    // the cache shrinks a failing pass.
    std::vector<uint32_t> askedLimits;
    bool                  binary = false;
    ContentBytes          file;  // AMAT file with the DX9S chunk
    uint32_t              materialFlags = 0;
    std::vector<uint32_t> transforms;
    uint32_t              filterMode = 0, caps = 0;
    std::vector<float>    constants;
    uint32_t              marked = 0;
};
// The callbacks carry an id but no pointer to the test, so they find their material here; it must
// outlive the calls into the cache.
FakeMaterial* g_material = nullptr;

// counts[pass] is read as the most records allowed, blend definition included, and written back as
// the number delivered. The entries before it must still hold what the earlier passes delivered.
bool GetPass(uint32_t, uint32_t pass, uint32_t* counts, DdiStage* out, uint32_t* flags,
             uint32_t* kinds, uint32_t* isLast) {
    FakeMaterial& m = *g_material;
    m.askedLimits.push_back(counts[pass]);
    size_t first = 0;
    // Each earlier count includes a blend record that used up no stage. With six stages and a
    // limit of 5, pass 0 has stages 0 to 3, and pass 1 starts at 5 - 1 = 4 and takes the last two.
    for (uint32_t p = 0; p < pass; ++p)
        first += counts[p] - 1;
    if (first >= m.stages.size())
        return false;
    // A limit of 1 leaves room for the blend definition alone. The limit must be at least 1, since
    // 0 - 1 wraps around to a huge count.
    size_t take = std::min<size_t>({m.stages.size() - first, counts[pass] - 1, m.maxPerPass});
    for (size_t i = 0; i < take; ++i)
        out[i] = m.stages[first + i];
    out[take]    = m.blend;
    counts[pass] = uint32_t(take + 1);
    *flags       = m.passFlags;
    *kinds       = 0;
    *isLast      = first + take == m.stages.size();
    return true;
}

bool GetModeParam(uint32_t, uint32_t metric, uint32_t* value) {
    *value = metric == GR_METRIC_ANISOTROPIC ? g_material->filterMode : g_material->caps;
    return true;
}

uint32_t IsBinary(uint32_t) {
    return g_material->binary;
}

const uint8_t* GetBinary(uint32_t, uint32_t tag, uint32_t* bytes, uint32_t* flags, uint32_t*,
                         uint32_t* transformCount, const uint32_t** transforms) {
    FakeMaterial& m     = *g_material;
    *bytes              = 0;
    const uint8_t* chunk = GrMatFileFindChunk(m.file.data(), uint32_t(m.file.size()), tag, bytes);
    *bytes += 8;
    *flags          = m.materialFlags;
    *transformCount = uint32_t(m.transforms.size());
    *transforms     = m.transforms.data();
    return chunk;
}

void MarkCreated(uint32_t, uint32_t kind, uint32_t) {
    EXPECT_EQ(kind, DDI_ID_MATERIAL);
    ++g_material->marked;
}

void GetConstants(uint32_t, uint32_t* count, const float** values) {
    *count  = uint32_t(g_material->constants.size() / 4);
    *values = g_material->constants.data();
}

class Dx9ShaderStageTest : public ::testing::Test {
protected:
    void SetUp() override {
        g_material                      = &material;
        callbacks.GrMaterialDdiGetPass  = GetPass;
        callbacks.GrDeviceGetModeParam  = GetModeParam;
        callbacks.GrMaterialDdiIsBinary = IsBinary;
        callbacks.GrMaterialDdiGetBinary = GetBinary;
        callbacks.GrIdMarkCreated       = MarkCreated;
        callbacks.GrDeviceGetConstants  = GetConstants;
        context.callbacks               = &callbacks;
        context.device                  = &device;
        context.adapter.textureStages           = 4;
        IDxShaderResetStates(&context);
        // The reset sends default states to the device; dropping those calls here keeps them out
        // of the lists that tests compare.
        device.Take();
    }
    // The shaders are destroyed before the count of live ones is checked, so a leak fails
    // whichever test caused it.
    void TearDown() override {
        IDxShaderDestroyAll(&context);
        EXPECT_EQ(device.LiveShaders(), 0u);
        g_material = nullptr;
    }
    // The device calls of drawing pass 0 on a cache at its defaults.
    Calls Apply(uint32_t pass = 0, DxPassInfo* info = nullptr) {
        DxPassInfo local;
        uint32_t   isLast = 0;
        // An EXPECT, because the fatal ASSERT macros cannot be used in a function that returns a
        // value. Take then empties the recorder, so a second Apply shows only its own calls.
        EXPECT_TRUE(IDxShaderApplyPass(&context, 1, pass, info ? info : &local, &isLast));
        return device.Take();
    }

    FakeMaterial material;
    DdiCallbacks callbacks{};
    Dx9Recorder  device;
    Dx9Context   context;
};

TEST_F(Dx9ShaderStageTest, ModulatedStageWithAlphaBlending) {
    material.stages    = {Stage(0x1, 13, 16)};
    material.blend     = Blend(7);
    material.passFlags = 0x4;
    // Only states that differ from the cached defaults reach the device. Render states 19 and 20
    // are the source and destination factors, 15, 24 and 25 the alpha test, and 27 switches
    // blending on.
    EXPECT_EQ(Apply(), (Calls{"SetTextureStageState(0, 4, 3)", "SetSamplerState(0, 5, 2)",
                              "SetSamplerState(0, 6, 2)", "SetSamplerState(0, 7, 1)",
                              "SetRenderState(15, 1)",
                              "SetRenderState(19, 5)", "SetRenderState(20, 6)",
                              "SetRenderState(24, 1)", "SetRenderState(25, 7)",
                              "SetRenderState(27, 1)", "SetRenderState(55, 3)"}));
    // Modulate, texture and current are stage 0's defaults; stage 1 gets the
    // empty pair and culling stays counter-clockwise.
    EXPECT_EQ(context.tssSetMask[1], 0u);
    EXPECT_EQ(material.marked, 1u);
    EXPECT_EQ(IDxShaderValidate(&context, 1), DDI_OK);
}

TEST_F(Dx9ShaderStageTest, BlendModesGiveTheirRenderStates) {
    // Pass flag 0x4 keeps the default culling and so sends nothing for state 22, 0x8 sends
    // clockwise, and a pass with neither sends 1, which turns culling off.
    struct Row {
        uint32_t    mode, texFlags, passFlags;
        Calls       render;
    } rows[] = {
        {0, 0, 0x4, {"SetRenderState(55, 3)"}},
        {2, 0, 0x8, {"SetRenderState(15, 1)", "SetRenderState(22, 2)", "SetRenderState(24, 127)",
                     "SetRenderState(25, 4)", "SetRenderState(27, 1)", "SetRenderState(55, 3)"}},
        {2, 0x40000, 0x800000, {"SetRenderState(15, 1)", "SetRenderState(22, 1)",
                                "SetRenderState(24, 63)", "SetRenderState(25, 4)",
                                "SetRenderState(27, 1)", "SetRenderState(55, 4)"}},
        {5, 0, 0x2000000, {"SetRenderState(15, 1)", "SetRenderState(20, 5)", "SetRenderState(22, 1)",
                           "SetRenderState(25, 7)", "SetRenderState(27, 1)", "SetRenderState(56, 2)"}},
        {14, 0, 0x1000000, {"SetRenderState(19, 9)", "SetRenderState(20, 3)",
                            "SetRenderState(22, 1)", "SetRenderState(27, 1)", "SetRenderState(55, 5)"}},
    };
    for (const Row& row : rows) {
        FakeMaterial m;
        g_material      = &m;
        m.stages        = {Stage(0x3, 0, 0, row.texFlags)};
        m.blend         = Blend(row.mode);
        m.passFlags     = row.passFlags;
        Calls calls     = Apply();
        Calls render;
        for (const std::string& c : calls)
            if (c.rfind("SetRenderState", 0) == 0)
                render.push_back(c);
        EXPECT_EQ(render, row.render) << row.mode;
        IDxShaderDestroy(&context, 1);
        // Without the reset, a state left by this row would be missing from the next row's list
        // when both want the same value. The reset's own calls are then thrown away.
        IDxShaderResetStates(&context);
        device.Take();
    }
    // The local materials are gone by now, so the global must not keep pointing at one.
    g_material = &material;
}

TEST_F(Dx9ShaderStageTest, FailedStagesRetryWithOneDefinitionLess) {
    // Stage 2 uses an operation this back end cannot translate.
    material.stages = {Stage(0x1, 13, 16), Stage(0x1, 3, 16), Stage(0x1, 2, 16)};
    LogCapture log;
    // The limit starts at four device stages plus the blend record. The smallest request is 2, one
    // stage and the blend; a failure there gives up the whole material, including the pass that
    // was fine.
    CDxShader* shader = IDxShaderGet(&context, 1);
    EXPECT_EQ(shader->GetPassCount(), 0u);  // the rest can never be drawn
    // Pass 0 is asked for 5 records, then 4 (with the bad stage, fails), then
    // 3; pass 1 starts at the bad stage and is asked down to 2, then given up.
    EXPECT_EQ(material.askedLimits, (std::vector<uint32_t>{5, 4, 3, 5, 4, 3, 2}));
    EXPECT_EQ(IDxShaderValidate(&context, 1), DDI_UNAVAILABLE);
    DxPassInfo info;
    uint32_t   isLast = 0;
    // Pass 0 was built without trouble, yet it is not drawn on its own once a later pass has
    // failed.
    EXPECT_FALSE(IDxShaderApplyPass(&context, 1, 0, &info, &isLast));
}

TEST_F(Dx9ShaderStageTest, SixStagesSplitAtTheDeviceLimit) {
    context.adapter.textureStages = 4;
    // Layer and source carry the stage's index, so the words read back below show which stage went
    // to which pass.
    for (uint32_t i = 0; i < 6; ++i)
        material.stages.push_back(Stage(0x1, i ? 3 : 13, 16, 0, i, i));
    CDxShader* shader = IDxShaderGet(&context, 1);
    ASSERT_EQ(shader->GetPassCount(), 2u);
    uint32_t        vs, keyBits, count;
    const uint32_t* words;
    shader->GetPassVertexInfo(0, &vs, &keyBits, &count, &words);
    // NONE means the pass has no vertex shader of its own; one is generated from the coordinate
    // words instead.
    EXPECT_EQ(vs, NONE);
    EXPECT_EQ(std::vector<uint32_t>(words, words + count), (std::vector<uint32_t>{0, 1, 2, 3}));
    shader->GetPassVertexInfo(1, &vs, &keyBits, &count, &words);
    EXPECT_EQ(std::vector<uint32_t>(words, words + count), (std::vector<uint32_t>{4, 5}));
    DxPassInfo info;
    Calls      calls = Apply(1, &info);
    EXPECT_EQ(info.stageCount, 2u);
    EXPECT_EQ(info.layers[1], 5u);
}

TEST_F(Dx9ShaderStageTest, MoreThanEightPassesKeepEightWithALine) {
    material.stages.assign(12, Stage(0x1, 13, 16));
    // One stage per pass makes twelve passes. The surplus is dropped and logged rather than
    // failing the material.
    material.maxPerPass = 1;
    LogCapture log;
    EXPECT_EQ(IDxShaderGet(&context, 1)->GetPassCount(), 8u);
    EXPECT_TRUE(log.Has(u"Material 1 has more than 8 passes."));
}

TEST_F(Dx9ShaderStageTest, CoordinateSourcesTransformsAndPassFlags) {
    material.stages = {
        Stage(0x1, 13, 16, 0x80 | 0x100, 0, uint32_t(-1), 2),                 // view position
        Stage(0x1, 13, 16, 0x1000 | 0x1000000 | 0x800000, 1, uint32_t(-3), 5),  // projected, 3D
        Stage(0x10, 13, 16, 0, NONE, 0),                                        // no texture
        Stage(0x1, 13, 16, 0, 2, uint32_t(-2)),                                 // normal, no transform
    };
    material.passFlags = 0x40;
    DxPassInfo info;
    Calls      calls = Apply(0, &info);
    // Negative sources become derived vectors in the generator's word format: -1, -3 and -2 give
    // the low bytes 0x2C, 0x28 and 0x2B. The stage without a texture still occupies its slot, as
    // NONE, so the arrays stay indexed by stage.
    EXPECT_EQ(std::vector<uint32_t>(info.texSources, info.texSources + 4),
              (std::vector<uint32_t>{0x802C, 0x12128, NONE, 0x22B}));
    EXPECT_EQ(std::vector<uint32_t>(info.transforms, info.transforms + 4),
              (std::vector<uint32_t>{2, 0x105, NONE, NONE}));
    EXPECT_EQ(info.passFlags, DX_PASS_ALPHA_ONLY | DX_PASS_TRANSFORM | DX_PASS_TRANSFORM_ADD);
    EXPECT_TRUE(std::count(calls.begin(), calls.end(), "SetSamplerState(0, 1, 3)"));
    // State 24 holds the texture transform flags, and 256 asks for the projective divide.
    EXPECT_TRUE(std::count(calls.begin(), calls.end(), "SetTextureStageState(1, 24, 256)"));
    uint32_t        vs, keyBits, count;
    const uint32_t* words;
    IDxShaderGet(&context, 1)->GetPassVertexInfo(0, &vs, &keyBits, &count, &words);
    EXPECT_EQ(keyBits, 1u);  // a diffuse argument
}

TEST_F(Dx9ShaderStageTest, DefinitionsThatCannotBeDrawn) {
    // Each row departs from Stage(0x1, 13, 16) with Blend(0), a pair that
    // RefusedDataFallsBackToTheStages shows to be drawable, so the named detail is what gets the
    // material refused.
    struct Row {
        const char*           what;
        std::vector<DdiStage> stages;
        DdiStage              blend;
        uint32_t              compat;
    } rows[] = {
        {"blend word 7 not -1", {Stage(0x1, 13, 16)}, {0, 7, 24, 0, NONE, NONE, NONE, {0, NONE}}, 0},
        {"unknown negative source", {Stage(0x1, 13, 16, 0, 0, uint32_t(-4))}, Blend(0), 0},
        {"projection of a texture set", {Stage(0x1, 13, 16, 0x1001000, 0, 1)}, Blend(0), 0},
        {"current colour on stage 0", {Stage(0x0, 13, 16)}, Blend(0), 0},
        {"bump mapping refused", {Stage(0x1, 23, 16)}, Blend(0), COMPAT_NO_BUMPENVMAP},
        {"blend mode past the table", {Stage(0x1, 13, 16)}, Blend(24), 0},
    };
    for (const Row& row : rows) {
        FakeMaterial m;
        g_material          = &m;
        m.stages            = row.stages;
        m.blend             = row.blend;
        context.adapter.compatFlags = row.compat;
        EXPECT_EQ(IDxShaderValidate(&context, 1), DDI_UNAVAILABLE) << row.what;
        IDxShaderDestroy(&context, 1);
    }
    context.adapter.compatFlags = 0;
    g_material          = &material;
}

TEST_F(Dx9ShaderStageTest, FogColourFollowsTheBlendMode) {
    context.fogEnabled   = 1;
    context.fogColorArgb = 0xFF102030;
    // The fog colour has to suit the blend. Mode 14 adds source times frame to frame times source,
    // so half grey gives about 2 * 0.5 * frame and leaves the frame as it was. Modes 3 and 13
    // expect black and white, and modes 7 and 8 keep the context's colour.
    struct Row {
        uint32_t mode, color;
    } rows[] = {{3, 0}, {13, 0xFFFFFFFF}, {14, 0xFF7F7F7F}, {7, 0xFF102030}, {8, 0xFF102030}};
    uint32_t sent = 0;
    for (const Row& row : rows) {
        FakeMaterial m;
        g_material = &m;
        m.stages   = {Stage(0x1, 13, 16)};
        m.blend    = Blend(row.mode);
        Calls calls = Apply();
        sent += uint32_t(std::count(calls.begin(), calls.end(),
                                    "SetRenderState(34, " + std::to_string(row.color) + ")"));
        EXPECT_EQ(context.rsValues[D3DRS_FOGCOLOR], row.color);
        // The states are not reset here, unlike in the blend mode test: the last row must find its
        // colour already set by the row before.
        IDxShaderDestroy(&context, 1);
    }
    // Black is what the device holds after the reset, and a repeated colour is not sent again.
    EXPECT_EQ(sent, 3u);
    g_material = &material;
}


// ---- Binary shaders: the DX9S chunk in a material file ----------------------------

class Dx9ShaderBinaryTest : public Dx9ShaderStageTest {
protected:
    // Turns chunk text into a complete material file. The first eight bytes of the written chunk
    // are cut off, because the container supplies the chunk's header itself. A failed ASSERT
    // leaves only this helper, not the test that called it.
    void Material(const std::string& text) {
        ContentBytes chunk;
        std::string  error;
        ASSERT_TRUE(ContentWriteDx9s(text, &chunk, &error)) << error;
        ContentMaterial m;
        m.dx9s.assign(chunk.begin() + 8, chunk.end());
        material.file.clear();
        ContentMaterialFile(m, &material.file);
        material.binary = true;
    }
    void SetUp() override {
        Dx9ShaderStageTest::SetUp();
        // These versions decide whether a technique can be chosen: with a pixel shader version of
        // 0, RefusedDataFallsBackToTheStages gets none.
        context.adapter.pixelShaderVersion  = 0xFFFF0200;
        context.adapter.vertexShaderVersion = 0xFFFE0101;
    }
};

TEST_F(Dx9ShaderBinaryTest, HighTechniqueDrawsItsPass) {
    Material(ContentDx9sSampleText());
    DxPassInfo info;
    // The pixel shader is created after the pass's states have been sent, as part of the first
    // draw.
    EXPECT_EQ(Apply(0, &info),
              (Calls{"SetRenderState(19, 6)", "SetRenderState(27, 1)", "SetSamplerState(0, 1, 3)",
                     "SetSamplerState(0, 2, 3)", "SetSamplerState(0, 5, 2)",
                     "SetSamplerState(0, 6, 2)", "SetSamplerState(1, 7, 2)", "CreatePixelShader(1)",
                     "SetPixelShader(1)"}));
    EXPECT_EQ(info.stageCount, 2u);
    EXPECT_EQ(info.layers[1], 1u);
    EXPECT_EQ(info.passFlags, 1u);
    ASSERT_EQ(info.constMap->size(), 2u);
    EXPECT_EQ((*info.constMap)[0].id, 48u);  // grModelColor
    EXPECT_GE((*info.constMap)[1].id, 54u);  // tint, a material constant
    EXPECT_EQ(material.marked, 1u);
    // The second draw of the pass asks the device nothing.
    EXPECT_TRUE(Apply(0, &info).empty());
    uint32_t        vs, keyBits, count;
    const uint32_t* words;
    IDxShaderGet(&context, 1)->GetPassVertexInfo(0, &vs, &keyBits, &count, &words);
    EXPECT_NE(vs, NONE);
    EXPECT_EQ(keyBits, 0x100u);
}

TEST_F(Dx9ShaderBinaryTest, MediumPassWithAGeneratedVertexProgramAndTransforms) {
    Material(ContentDx9sSampleText());
    // Quality and material data are set before IDxShaderGet, because the technique and its passes
    // are settled while the shader is built.
    context.shaderQuality  = 2;
    material.transforms    = {7};
    material.materialFlags = 0x1000 | 0x8;
    CDxShader* shader      = IDxShaderGet(&context, 1);
    ASSERT_EQ(shader->GetPassCount(), 2u);
    uint32_t        vs, keyBits, count;
    const uint32_t* words;
    shader->GetPassVertexInfo(1, &vs, &keyBits, &count, &words);
    EXPECT_EQ(vs, NONE);  // its index is the shader count
    EXPECT_EQ(keyBits, 0x310u);
    DxPassInfo info;
    Calls      calls = Apply(1, &info);
    EXPECT_EQ(info.transforms[0], 0x107u);
    // The material's cull flag wins over the pass's.
    EXPECT_EQ(context.rsValues[D3DRS_CULLMODE], D3DCULL_CW);
}

TEST_F(Dx9ShaderBinaryTest, AnisotropicUpgradeStopsAtAPointSampler) {
    material.filterMode = 1;
    material.caps       = DEVCAPS_ANISOTROPY_8;
    Material("sampler 0 0x2 1\n"              // mip filter left out: upgraded
             "sampler 1 0x40 1\n"              // point minification: kept, and ends the upgrade
             "sampler 2 0\n"
             "shader 0xFFFF0101 0xFFFF\n"
             "technique high 0x101 0x101\n"
             "pass samplers=0,1,2 ps=0\n");
    Calls calls = Apply();
    Calls samplers;
    for (const std::string& c : calls)
        if (c.rfind("SetSamplerState", 0) == 0)
            samplers.push_back(c);
    // Sampler 0 gets minification filter 3, anisotropic, with a maximum of 8 from the capability.
    // Sampler 1 keeps filter 1, point, and sampler 2, which comes after it, gets no call at all.
    EXPECT_EQ(samplers, (Calls{"SetSamplerState(0, 1, 1)", "SetSamplerState(0, 6, 3)",
                               "SetSamplerState(0, 7, 2)",
                               "SetSamplerState(0, 10, 8)", "SetSamplerState(1, 6, 1)"}));
}

TEST_F(Dx9ShaderBinaryTest, RefusedDataFallsBackToTheStages) {
    // A drawable stage stands behind the bad chunk, so DDI_OK comes from the fallback, and the log
    // line shows that the chunk was read and refused.
    material.stages = {Stage(0x1, 13, 16)};
    // The container gives the chunk its size, so a wrong size of its own cannot travel.
    for (uint32_t f = 0; f < CONTENT_DX9S_SIZE_PAST_DATA; ++f) {
        ContentBytes chunk;
        ContentWriteDx9sMalformed(ContentDx9sFault(f), &chunk);
        ContentMaterial m;
        m.dx9s.assign(chunk.begin() + 8, chunk.end());
        material.file.clear();
        ContentMaterialFile(m, &material.file);
        material.binary = true;
        // The capture lives for one turn of the loop, so each fault has to log its own line.
        LogCapture log;
        EXPECT_EQ(IDxShaderValidate(&context, 1), DDI_OK) << f;
        EXPECT_TRUE(log.Has(u"Invalid shader data for 1.")) << f;
        IDxShaderDestroy(&context, 1);
    }
    // No technique for a device without pixel shaders: the stages again, silently.
    Material(ContentDx9sSampleText());
    // The chunk is valid this time. Having no technique for the device is not an error, hence the
    // empty log.
    context.adapter.pixelShaderVersion = 0;
    LogCapture log;
    EXPECT_EQ(IDxShaderValidate(&context, 1), DDI_OK);
    EXPECT_TRUE(log.lines.empty());
}

// ---- Binding the vertex program of a draw -----------------------------------------

TEST_F(Dx9ShaderStageTest, EightLightsOfAKindDrawAsSeven) {
    material.stages = {Stage(0x10, 13, 16)};  // diffuse: the colour output is lit
    IDxShaderGet(&context, 1);
    uint32_t regs[DX_BUILTIN_CONSTS];
    uint32_t fvf = IDxFvfFromGrFvf(0x105);
    // The key has three bits for each kind of light, so a count of 8 would not fit and is held at
    // 7.
    IDxShaderBindVertexProgram(&context, 1, 0, 0, fvf, 8, 8, nullptr, 0, regs);
    ASSERT_EQ(device.vertexPrograms.size(), 1u);
    Calls lines = Dx9Disassemble(device.vertexPrograms[0]);
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                            [](const std::string& l) { return l.rfind("slt", 0) == 0; }),
              7);
    // regs is indexed by constant id and gives the packed register, or NONE for a constant the
    // program does not read. Offset 6 is the seventh light; offset 7 must be absent.
    EXPECT_NE(regs[DX_CONST_LIGHT_DIR_DIR0 + 6], NONE);
    EXPECT_NE(regs[DX_CONST_LIGHT_PT_POS0 + 6], NONE);
    EXPECT_EQ(regs[DX_CONST_LIGHT_PT_POS0 + 7], NONE);
    Calls calls = device.Take();
    // 274 is 0x112: position, normal and one texture coordinate set, the Direct3D form of the
    // engine's 0x105.
    EXPECT_EQ(calls.back(), "SetFVF(274)");
    // The same draw again binds nothing.
    IDxShaderBindVertexProgram(&context, 1, 0, 0, fvf, 8, 8, nullptr, 0, regs);
    EXPECT_TRUE(device.Take().empty());
}

TEST_F(Dx9ShaderBinaryTest, MaterialConstantsUploadThroughTheShadowsBelowRegister53) {
    uint32_t low  = GrMatConstRegister("bindTest.low", 1);
    uint32_t high = GrMatConstRegister("bindTest.high", 1);
    Material("shader 0xFFFF0101 0xFFFF\n"
             "shader 0xFFFE0101 0xFFFF : bindTest.low 0x10003 bindTest.high 0x10035 grTime 0x10004\n"
             "technique high 0x101 0x101\n"
             "pass ps=0 vs=1\n");
    // The returned ids index this table, four floats to a constant, so it must reach the larger of
    // the two, whichever that is.
    material.constants.assign(4 * (std::max(low, high) + 1), 0.0f);
    material.constants[4 * low]  = 2.0f;
    material.constants[4 * high] = 3.0f;
    IDxShaderGet(&context, 1);
    device.Take();
    uint32_t               regs[DX_BUILTIN_CONSTS];
    const DdiConstOverride over[] = {{high, {5, 6, 7, 8}}};
    // The same bind runs twice. Register 3 has a shadow that already holds 2 0 0 0 the second
    // time, so it is sent once. Register 53 is past the shadowed range and goes out both times,
    // with the override 5 6 7 8 in place of the material's 3.
    for (int i = 0; i < 2; ++i)
        IDxShaderBindVertexProgram(&context, 1, 0, 0, 0x2, 0, 0, over, 1, regs);
    EXPECT_EQ(device.Matching("SetVertexShaderConstantF"),
              (Calls{"SetVertexShaderConstantF(3, 1: 2 0 0 0)",
                     "SetVertexShaderConstantF(53, 1: 5 6 7 8)",
                     "SetVertexShaderConstantF(53, 1: 5 6 7 8)"}));
    // A built-in constant is only reported by its register: no upload to c4 appears above, so
    // supplying the value is left to the caller.
    EXPECT_EQ(regs[DX_CONST_TIME], 0x10004u);
    EXPECT_EQ(regs[DX_CONST_WORLD_VIEW_PROJ], NONE);
}

}  // namespace
