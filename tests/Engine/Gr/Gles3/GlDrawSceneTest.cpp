// A frame of the GL ES back end drawn from a stream on llvmpipe and read
// back: geosets with and without groups, one skinned on the CPU, a dynaset,
// lights, fog, an occluded two-pass material with and without the depth bias, and a
// depth-sorted transparent set. Solid regions are checked for their exact
// colours, the rest against lighting, fog and blending computed here, and the
// whole picture against the stored reference (looked at once by a person;
// KV_WRITE_REFERENCE=1 writes it again).
//
// Also the order in which a batch draws its items: by group serial, then by
// vertex format in order of first appearance, each run of one material once
// per pass.
#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "Engine/Gr/Dx9/Dx9ShaderBinary.h"
#include "Engine/Gr/Gles3/GlDraw.h"
#include "Engine/Gr/GrMatConst.h"
#include "Engine/Gr/Gles3/GlShader.h"
#include "Engine/Gr/Gles3/GlShaderGlsl.h"
#include "Engine/Gr/GrFvf.h"
#include "content/ContentDx9s.h"
#include "support/GlCalls.h"
#include "support/GlRig.h"
#include "support/GrDrawScene.h"
#include "support/SourceTree.h"

namespace {

using namespace grscene;

constexpr uint32_t WIDTH  = 128;
constexpr uint32_t HEIGHT = 96;

class GlDrawSceneTest : public ::testing::Test, protected grscene::Writer {
protected:
    GlDrawSceneTest() { Bind(gl.fake, s); }

    void SetUp() override {
        ASSERT_TRUE(gl.Start());
        c = gl.Context();
        grscene::SetUpFixtures(gl.fake);
    }

    // The pixel at a point of the normalised device square.
    uint32_t At(float x, float y) const {
        uint32_t px = uint32_t((x + 1) * 0.5f * WIDTH), py = uint32_t((1 - y) * 0.5f * HEIGHT);
        return frame[size_t(py) * WIDTH + px];
    }

    GlRig                 gl{WIDTH, HEIGHT};
    GlContext*            c = nullptr;
    GrDdiStream           s;
    std::vector<uint32_t> frame;
};

int Channel(uint32_t argb, int k) {
    return int((argb >> (16 - 8 * k)) & 0xFF);
}

::testing::AssertionResult Near(uint32_t got, const float want[3], int tolerance) {
    for (int k = 0; k < 3; ++k)
        if (std::abs(Channel(got, k) - int(std::lround(want[k] * 255))) > tolerance) {
            char text[96];
            std::snprintf(text, sizeof(text), "got %08X, want %.1f %.1f %.1f", got, want[0] * 255,
                          want[1] * 255, want[2] * 255);
            return ::testing::AssertionFailure() << text;
        }
    return ::testing::AssertionSuccess();
}

std::string ReferencePath() {
    return (SourceTreePath("tests/Engine/Gr/Gles3") /
            "../../../data/Engine/Gr/Gles3/GlDrawScene.rgb.gz")
        .string();
}

TEST_F(GlDrawSceneTest, SceneFromAStreamMatchesItsColoursAndTheReference) {
    grscene::BuildScene(gl.fake, s);
    ASSERT_EQ(gl.Run(s), DDI_OK);
    frame = gl.Read(WIDTH, HEIGHT);

    const float red[3] = {1, 0, 0}, green[3] = {0, 1, 0}, blue[3] = {0, 0, 1};
    const float cyan[3] = {0, 1, 1}, yellow[3] = {1, 1, 0}, magenta[3] = {1, 0, 1};
    const float grey[3] = {128 / 255.0f, 128 / 255.0f, 128 / 255.0f};
    const float bg[3]   = {32 / 255.0f, 32 / 255.0f, 32 / 255.0f};
    EXPECT_TRUE(Near(At(-0.8f, 0.7f), red, 0));
    // The near green covers the far blue drawn after it.
    EXPECT_TRUE(Near(At(-0.45f, 0.7f), green, 0));
    EXPECT_TRUE(Near(At(-0.3f, 0.7f), green, 0));
    EXPECT_TRUE(Near(At(-0.15f, 0.7f), blue, 0));
    EXPECT_TRUE(Near(At(0.15f, 0.7f), cyan, 0));
    // Bone 1 on the GPU, bone 67 on the CPU.
    EXPECT_TRUE(Near(At(-0.5f, 0.2f), yellow, 0));
    EXPECT_TRUE(Near(At(-0.8f, 0.2f), bg, 0));
    EXPECT_TRUE(Near(At(0.2f, 0.2f), magenta, 0));
    EXPECT_TRUE(Near(At(-0.2f, 0.2f), bg, 0));

    // Lit by both lights: the ambient sum, the directional light head on and
    // the point light on the quad's axis (equal at every corner).
    float dx = 0.15f, dy = 0.2f, dz = 2.0f;
    float dist  = std::sqrt(dx * dx + dy * dy + dz * dz);
    float point = (dz / dist) * (kPointRange / 32) / dist;
    const float lit[3] = {0.1f + 0.5f, 0.2f + 0.25f, 0.1f + point * 0.6f};
    EXPECT_TRUE(Near(At(0.6f, 0.2f), lit, 2));
    // Linear fog half way from 0 to 10, towards black.
    const float fogged[3] = {0.5f, 0.5f, 0.5f};
    EXPECT_TRUE(Near(At(0.87f, 0.2f), fogged, 2));

    // Both passes where the quad shows; where the occluder is nearer, neither.
    const float both[3] = {64 / 255.0f, 128 / 255.0f, 0};
    EXPECT_TRUE(Near(At(-0.45f, -0.25f), both, 0));
    EXPECT_TRUE(Near(At(0.3f, -0.25f), both, 0));
    EXPECT_TRUE(Near(At(-0.8f, -0.25f), grey, 0));
    EXPECT_TRUE(Near(At(-0.05f, -0.25f), grey, 0));

    // Far red, then near blue over it, each at half alpha.
    float farOnly[3], nearOnly[3], overlap[3];
    for (int k = 0; k < 3; ++k) {
        farOnly[k]  = 0.5f * red[k] + 0.5f * bg[k];
        nearOnly[k] = 0.5f * blue[k] + 0.5f * bg[k];
        overlap[k]  = 0.5f * blue[k] + 0.5f * farOnly[k];
    }
    EXPECT_TRUE(Near(At(-0.7f, -0.75f), farOnly, 1));
    EXPECT_TRUE(Near(At(0.0f, -0.75f), nearOnly, 1));
    EXPECT_TRUE(Near(At(-0.35f, -0.75f), overlap, 1));

    EXPECT_EQ(gl.fake.counters[GR_COUNTER_DRAW_CALLS], 14u);

    // The whole picture.
    std::vector<uint8_t> rgb;
    for (uint32_t argb : frame)
        rgb.insert(rgb.end(), {uint8_t(argb >> 16), uint8_t(argb >> 8), uint8_t(argb)});
    std::string path = ReferencePath();
    if (std::getenv("KV_WRITE_REFERENCE")) {
        std::filesystem::create_directories(std::filesystem::path(path).parent_path());
        gzFile out = gzopen(path.c_str(), "wb9");
        gzwrite(out, rgb.data(), unsigned(rgb.size()));
        gzclose(out);
    }
    std::vector<uint8_t> ref(rgb.size());
    gzFile               in = gzopen(path.c_str(), "rb");
    ASSERT_NE(in, nullptr) << path;
    ASSERT_EQ(gzread(in, ref.data(), unsigned(ref.size())), int(ref.size()));
    gzclose(in);
    size_t off = 0;
    for (size_t i = 0; i < ref.size(); ++i)
        off += std::abs(int(rgb[i]) - int(ref[i])) > 2;
    EXPECT_EQ(off, 0u);
}

// A clip plane becomes the near plane of the projection: with x >= 0 kept,
// only the right half of a quad across the middle shows. The frustum's
// matrices are forgotten after each batch, so a plane set between two
// batches applies to the second.
TEST_F(GlDrawSceneTest, AClipPlaneCutsAwayWhatLiesBehindIt) {
    gl.fake.geosets[1] = Geoset(GR_FVF_POSITION | GR_FVF_DIFFUSE,
                                {{-0.5f, -0.5f, 0.5f, 0.5f, 5, 0xFFFF0000}});
    Material(1, {{Stage(ARG_DIFFUSE, OP_SELECT), Blend(0)}});
    auto frameWith = [&](bool plane) {
        s = GrDdiStream();
        float    keep[4] = {1, 0, 0, 0};
        uint32_t bits[4];
        std::memcpy(bits, keep, sizeof(bits));
        s.AddWords({32, DDI_CMD_CLIP_PLANES, 1, plane ? 1u : 0u, bits[0], bits[1], bits[2], bits[3]});
        DdiCmdClear clear{};
        clear.flags = DDI_CLEAR_COLOR | DDI_CLEAR_DEPTH;
        clear.color = BG;
        s.Add(DDI_CMD_CLEAR, clear);
        s.BeginBatch();
        AddMaterial(1, 0);
        AddItem(DDI_CMD_BATCH_GEOSET, 1, 1, DDI_ITEM_NO_FOG);
        s.EndBatch();
        ASSERT_EQ(gl.Run(s), DDI_OK);
        frame = gl.Read(WIDTH, HEIGHT);
    };
    const float red[3] = {1, 0, 0}, bg[3] = {32 / 255.0f, 32 / 255.0f, 32 / 255.0f};
    frameWith(false);
    EXPECT_TRUE(Near(At(-0.25f, 0), red, 0));
    EXPECT_TRUE(Near(At(0.25f, 0), red, 0));
    frameWith(true);
    EXPECT_TRUE(Near(At(-0.25f, 0), bg, 0));
    EXPECT_TRUE(Near(At(0.25f, 0), red, 0));
    EXPECT_TRUE(Near(At(0.75f, 0), bg, 0));
}

// The later pass of a biased material is pulled towards the viewer on a
// sloped face as well: a slope factor pushing it back would lose it there.
TEST_F(GlDrawSceneTest, ABiasedSecondPassCoversASlopedFace) {
    // A quad from depth 2 on the left to 8 on the right.
    GrDdiFakeGeoset& g = gl.fake.geosets[1];
    g                  = Geoset(GR_FVF_POSITION | GR_FVF_DIFFUSE,
                                {{-0.5f, -0.5f, 0.5f, 0.5f, 2, 0xFF400000}});
    for (uint32_t v = 0; v < 4; ++v) {
        float x, z;
        std::memcpy(&x, &g.vertices[16 * v], 4);
        z = x < 0 ? 2.0f : 8.0f;
        std::memcpy(&g.vertices[16 * v + 8], &z, 4);
    }
    Material(4, {{Stage(ARG_DIFFUSE, OP_SELECT), Blend(0)}, {Stage(ARG_FACTOR, OP_SELECT), Blend(3)}});
    DdiCmdClear clear{};
    clear.flags = DDI_CLEAR_COLOR | DDI_CLEAR_DEPTH;
    clear.color = BG;
    s.Add(DDI_CMD_CLEAR, clear);
    s.BeginBatch();
    AddMaterial(4, DDI_MATERIAL_COLOR_FACTOR | DDI_MATERIAL_DEPTH_BIAS);
    AddItem(DDI_CMD_BATCH_GEOSET, 1, 1, DDI_ITEM_NO_FOG, 1, 0xFF008000);
    s.EndBatch();
    ASSERT_EQ(gl.Run(s), DDI_OK);
    frame = gl.Read(WIDTH, HEIGHT);
    const float both[3] = {64 / 255.0f, 128 / 255.0f, 0};
    for (float x : {-0.45f, -0.2f, 0.0f, 0.2f, 0.45f})
        for (float y : {-0.4f, 0.0f, 0.4f})
            EXPECT_TRUE(Near(At(x, y), both, 0)) << x << "," << y;
}

// A material constant read by a pass's pixel program takes the item's own
// value, else the device's, else zero; its location is looked up once.
TEST_F(GlDrawSceneTest, PassConstantsComeFromTheItemTheDeviceOrZero) {
    ContentBytes bytes;
    std::string  error;
    ASSERT_TRUE(ContentWriteDx9s("sampler 0 0x66 3 3 2 2\n"
                                 "shader 0xFFFF0200 0x02000001 0x800F0800 0xA0E40000 0xFFFF"
                                 " : kvDrawTint 0x10000\n"
                                 "technique medium 0x200 0x101\n"
                                 "pass samplers=0 ps=0 key=0x100\n",
                                 &bytes, &error))
        << error;
    GrDdiFakeMaterial& m = gl.fake.materials[6];
    m.shaderKind         = 1;
    m.binaryTag          = AMAT_DATA_CHUNK_DX9S;
    m.binary.assign(bytes.begin(), bytes.end());
    c->shaderQuality = 2;  // the "medium" technique
    uint32_t tint = GrMatConstRegister("kvDrawTint", 1);
    std::vector<float>& device = gl.fake.devices[0].constants;
    device.assign(4 * (tint + 1), 0.0f);
    device[4 * tint]     = 1.0f;
    device[4 * tint + 3] = 1.0f;
    DdiConstOverride own{tint, {0.25f, 0.5f, 0.75f, 1.0f}};

    gl.fake.geosets[1] = Geoset(GR_FVF_POSITION, {{-0.9f, -0.5f, -0.4f, 0.5f, 5, 0}});
    gl.fake.geosets[2] = Geoset(GR_FVF_POSITION, {{-0.25f, -0.5f, 0.25f, 0.5f, 5, 0}});
    gl.fake.geosets[3] = Geoset(GR_FVF_POSITION, {{0.4f, -0.5f, 0.9f, 0.5f, 5, 0}});
    DdiCmdClear clear{};
    clear.flags = DDI_CLEAR_COLOR | DDI_CLEAR_DEPTH;
    clear.color = BG;
    s.Add(DDI_CMD_CLEAR, clear);
    s.BeginBatch();
    AddMaterial(6, 0);
    AddItem(DDI_CMD_BATCH_GEOSET, 1, 1, DDI_ITEM_NO_FOG);
    AddItem(DDI_CMD_BATCH_GEOSET, 2, 1, DDI_ITEM_NO_FOG);
    DdiCmdDrawItem* withOwn = s.Add(DDI_CMD_BATCH_GEOSET, DdiCmdDrawItem{});
    withOwn->modelId       = 1;
    withOwn->geometryId    = 3;
    withOwn->frustumId     = 1;
    withOwn->flags         = DDI_ITEM_NO_FOG;
    withOwn->serial        = 1;
    withOwn->constants     = &own;
    withOwn->constantCount = 1;
    s.EndBatch();
    GlCalls calls;
    ASSERT_EQ(gl.Run(s), DDI_OK);
    frame = gl.Read(WIDTH, HEIGHT);
    const float red[3] = {1, 0, 0}, own3[3] = {0.25f, 0.5f, 0.75f};
    EXPECT_TRUE(Near(At(-0.6f, 0), red, 0));
    EXPECT_TRUE(Near(At(0.0f, 0), red, 0));
    EXPECT_TRUE(Near(At(0.6f, 0), own3, 1));
    uint32_t lookups = 0;
    for (const std::string& call : calls.Named("glGetUniformLocation"))
        lookups += call == "glGetUniformLocation kvDrawTint";
    EXPECT_EQ(lookups, 1u);

    // Without a device value: zero.
    device.clear();
    ASSERT_EQ(gl.Run(s), DDI_OK);
    frame = gl.Read(WIDTH, HEIGHT);
    const float black[3] = {0, 0, 0};
    EXPECT_TRUE(Near(At(-0.6f, 0), black, 0));
    EXPECT_TRUE(Near(At(0.6f, 0), own3, 1));
}

// A stage with a texture transform has its set's matrix from the model,
// column by column in the program's registers.
TEST_F(GlDrawSceneTest, TextureTransformsComeFromTheModel) {
    gl.fake.geosets[1] = Geoset(GR_FVF_POSITION | GR_FVF_DIFFUSE | GR_FVF_TEXCOORDS(1),
                                {{-0.5f, -0.5f, 0.5f, 0.5f, 5, 0xFFFFFFFF}});
    DdiStage stage    = Stage(ARG_TEXTURE | ARG_DIFFUSE, OP_MODULATE, 0, 0);
    stage.texTransform = 0;
    Material(7, {{stage, Blend(0)}});
    std::array<float, 16> m{};
    for (int i = 0; i < 16; ++i)
        m[size_t(i)] = float(i + 1) / 16;
    gl.fake.models[1].texTransforms = {m};
    gl.fake.textureLists[1]         = {};
    s.BeginBatch();
    AddTextures(1);
    AddMaterial(7, 0);
    AddItem(DDI_CMD_BATCH_GEOSET, 1, 1, DDI_ITEM_NO_FOG);
    s.EndBatch();
    ASSERT_EQ(gl.Run(s), DDI_OK);
    ASSERT_NE(c->drawSelected.program, nullptr);
    GlUniformSlot slot = c->drawSelected.slots[DX_CONST_TEX_TRANS0];
    ASSERT_GE(slot.location, 0);
    // A 2D transform reads the first two of its three registers.
    for (int r = 0; r < 2; ++r) {
        float got[4];
        glGetUniformfv(c->drawSelected.program->program, slot.location + r, got);
        for (int k = 0; k < 4; ++k)
            EXPECT_EQ(got[k], m[size_t(4 * k + r)]) << r << "," << k;
    }
}

// A stage samples the texture its layer names in the item's list; a layer
// past the list (it comes from material data) binds none and samples black.
TEST_F(GlDrawSceneTest, StagesSampleTheLayersOfTheirTextureList) {
    const uint32_t fvf = GR_FVF_POSITION | GR_FVF_DIFFUSE | GR_FVF_TEXCOORDS(1);
    gl.fake.geosets[4] = Geoset(fvf, {{-0.9f, -0.5f, -0.1f, 0.5f, 5, 0xFFFFFFFF}});
    gl.fake.geosets[5] = Geoset(fvf, {{0.1f, -0.5f, 0.9f, 0.5f, 5, 0xFFFFFFFF}});
    GrDdiFakeTexture& t = gl.fake.textures[40];
    t.format            = GR_FORMAT_ABGR_8888;
    t.width = t.height = 1;
    t.texels            = {{0, 200, 100, 255}};
    gl.fake.textureLists[1] = {40};
    Material(2, {{Stage(ARG_TEXTURE | ARG_DIFFUSE, OP_MODULATE, 0, 0), Blend(0)}});
    Material(3, {{Stage(ARG_TEXTURE | ARG_DIFFUSE, OP_MODULATE, 1, 0), Blend(0)}});
    DdiCmdClear clear{};
    clear.flags = DDI_CLEAR_COLOR | DDI_CLEAR_DEPTH;
    clear.color = BG;
    s.Add(DDI_CMD_CLEAR, clear);
    s.BeginBatch();
    AddTextures(1);
    AddMaterial(2, 0);
    AddItem(DDI_CMD_BATCH_GEOSET, 4, 1, DDI_ITEM_NO_FOG);
    AddMaterial(3, 0);
    AddItem(DDI_CMD_BATCH_GEOSET, 5, 1, DDI_ITEM_NO_FOG);
    s.EndBatch();
    ASSERT_EQ(gl.Run(s), DDI_OK);
    frame = gl.Read(WIDTH, HEIGHT);
    const float texel[3] = {0, 200 / 255.0f, 100 / 255.0f}, black[3] = {0, 0, 0};
    EXPECT_TRUE(Near(At(-0.5f, 0), texel, 0));
    EXPECT_TRUE(Near(At(0.5f, 0), black, 0));
}

// ---- The fragment ending ------------------------------------------------------------------

// One batch whose items turn the ending's states on and off within a pass:
// the alpha test, fog and the comparison with a render target's depth each
// still act where their state is on, whichever variant the pass began with.
TEST_F(GlDrawSceneTest, AlphaTestFogAndTheDepthComparisonActWhereTheirStatesAreOn) {
    const uint32_t solid = GR_FVF_POSITION | GR_FVF_DIFFUSE;
    // The occluder, drawn into a render target of the window's size: its
    // depth is what the window's draws compare with.
    gl.fake.geosets[1] = Geoset(solid, {{-1.0f, -0.95f, 0.0f, -0.05f, 2, 0xFF808080}});
    // Alpha 0x40 and 0xFF under an alpha test of at least 0x80.
    gl.fake.geosets[2] = Geoset(solid, {{-0.9f, 0.5f, -0.5f, 0.9f, 1, 0x40FF0000},
                                        {-0.4f, 0.5f, 0.0f, 0.9f, 1, 0xFFFF0000}});
    gl.fake.geosets[3] = Geoset(solid, {{-0.9f, 0.05f, -0.5f, 0.45f, 5, 0xFFFFFFFF}});
    gl.fake.geosets[4] = Geoset(solid, {{0.5f, 0.05f, 0.9f, 0.45f, 5, 0xFFFFFFFF}});
    // Half behind the occluder; the other one ignores depth.
    gl.fake.geosets[5] = Geoset(solid, {{-0.9f, -0.9f, 0.9f, -0.55f, 5, 0xFF00FF00}});
    gl.fake.geosets[6] = Geoset(solid, {{-0.9f, -0.45f, -0.1f, -0.1f, 5, 0xFF0000FF}});
    Material(1, {{Stage(ARG_DIFFUSE, OP_SELECT), Blend(0)}});
    Material(2, {{Stage(ARG_DIFFUSE, OP_SELECT), Blend(1)}});

    ASSERT_EQ(gl.Clear(BG, DDI_CLEAR_COLOR | DDI_CLEAR_DEPTH), DDI_OK);
    gl.AddTexture(7, WIDTH, HEIGHT);
    ASSERT_EQ(gl.RenderTarget(7, 1), DDI_OK);
    ASSERT_EQ(gl.Clear(BG, DDI_CLEAR_COLOR | DDI_CLEAR_DEPTH), DDI_OK);
    s.BeginBatch();
    AddMaterial(1, 0);
    AddItem(DDI_CMD_BATCH_GEOSET, 1, 1, DDI_ITEM_NO_FOG);
    s.EndBatch();
    ASSERT_EQ(gl.Run(s), DDI_OK);
    ASSERT_EQ(gl.RenderTarget(DDI_INVALID_ID), DDI_OK);

    s = GrDdiStream();
    DdiCmdFog fog{};
    fog.color = 0x000000;
    fog.start = 0;
    fog.end   = 10;
    s.Add(DDI_CMD_FOG, fog);
    s.BeginBatch();
    AddMaterial(2, 0);
    AddItem(DDI_CMD_BATCH_GEOSET, 2, 1, DDI_ITEM_NO_FOG);
    AddMaterial(1, 0);
    AddItem(DDI_CMD_BATCH_GEOSET, 4, 1, DDI_ITEM_NO_FOG);
    AddItem(DDI_CMD_BATCH_GEOSET, 3, 1, 0);
    AddItem(DDI_CMD_BATCH_GEOSET, 5, 1, DDI_ITEM_NO_FOG);
    AddMaterial(1, DDI_MATERIAL_NO_DEPTH_TEST);
    AddItem(DDI_CMD_BATCH_GEOSET, 6, 1, DDI_ITEM_NO_FOG);
    s.EndBatch();
    ASSERT_EQ(gl.Run(s), DDI_OK);
    frame = gl.Read(WIDTH, HEIGHT);

    const float bg[3] = {32 / 255.0f, 32 / 255.0f, 32 / 255.0f}, red[3] = {1, 0, 0};
    const float white[3] = {1, 1, 1}, half[3] = {0.5f, 0.5f, 0.5f};
    const float green[3] = {0, 1, 0}, blue[3] = {0, 0, 1};
    EXPECT_TRUE(Near(At(-0.7f, 0.7f), bg, 0)) << "alpha below the reference";
    EXPECT_TRUE(Near(At(-0.2f, 0.7f), red, 0));
    EXPECT_TRUE(Near(At(-0.7f, 0.25f), half, 2)) << "fogged half way";
    EXPECT_TRUE(Near(At(0.7f, 0.25f), white, 0));
    EXPECT_TRUE(Near(At(-0.5f, -0.7f), bg, 0)) << "behind the target's occluder";
    EXPECT_TRUE(Near(At(0.5f, -0.7f), green, 0));
    EXPECT_TRUE(Near(At(-0.5f, -0.3f), blue, 0)) << "no depth test";
}

// The fragment shader a draw gets carries the parts of the ending its states
// turn on, and none when they are all off.
TEST_F(GlDrawSceneTest, ADrawGetsTheEndingPartsItsStatesTurnOn) {
    gl.fake.geosets[1] = Geoset(GR_FVF_POSITION | GR_FVF_DIFFUSE,
                                {{-0.5f, -0.5f, 0.5f, 0.5f, 5, 0xFFFFFFFF}});
    Material(1, {{Stage(ARG_DIFFUSE, OP_SELECT), Blend(0)}});
    Material(2, {{Stage(ARG_DIFFUSE, OP_SELECT), Blend(1)}});
    gl.AddTexture(7, WIDTH, HEIGHT);
    struct Row {
        const char* what;
        uint32_t    material, materialFlags, itemFlags;
        bool        depthTarget;  // the window's draws compare with a target's depth
        uint32_t    parts;
    } rows[] = {
        {"all off", 1, 0, DDI_ITEM_NO_FOG, false, 0},
        {"alpha test", 2, 0, DDI_ITEM_NO_FOG, false, GL_EPILOGUE_ALPHA_TEST},
        {"fog", 1, 0, 0, false, GL_EPILOGUE_FOG},
        {"alpha test and fog", 2, 0, 0, false, GL_EPILOGUE_ALPHA_TEST | GL_EPILOGUE_FOG},
        {"depth comparison", 1, 0, DDI_ITEM_NO_FOG, true, GL_EPILOGUE_DEPTH},
        {"a target's depth without a depth test", 1, DDI_MATERIAL_NO_DEPTH_TEST,
         DDI_ITEM_NO_FOG, true, 0},
        {"everything", 2, 0, 0, true, GL_EPILOGUE_ALL},
    };
    const char* const markers[] = {"Handle alpha testing", "Handle fragment depth testing",
                                   "Handle fog shading"};
    for (const Row& row : rows) {
        ASSERT_EQ(gl.Clear(BG, DDI_CLEAR_COLOR | DDI_CLEAR_DEPTH), DDI_OK);
        if (row.depthTarget) {
            ASSERT_EQ(gl.RenderTarget(7, 1), DDI_OK);
            ASSERT_EQ(gl.Clear(BG, DDI_CLEAR_COLOR | DDI_CLEAR_DEPTH), DDI_OK);
            ASSERT_EQ(gl.RenderTarget(DDI_INVALID_ID), DDI_OK);
        }
        s = GrDdiStream();
        DdiCmdFog fog{};
        fog.end = 10;
        s.Add(DDI_CMD_FOG, fog);
        s.BeginBatch();
        AddMaterial(row.material, row.materialFlags);
        AddItem(DDI_CMD_BATCH_GEOSET, 1, 1, row.itemFlags);
        s.EndBatch();
        ASSERT_EQ(gl.Run(s), DDI_OK);
        EXPECT_EQ(IGlShaderEpilogueParts(c), row.parts) << row.what;
        GLuint shader = c->drawSelected.fragmentShader;
        GLint  length = 0;
        glGetShaderiv(shader, GL_SHADER_SOURCE_LENGTH, &length);
        std::string text(size_t(std::max(length, 1)), '\0');
        glGetShaderSource(shader, length, nullptr, text.data());
        for (uint32_t part = 0; part < 3; ++part)
            EXPECT_EQ(text.find(markers[part]) != std::string::npos, (row.parts >> part & 1) != 0)
                << row.what << ": " << markers[part];
        // The program drawn links that shader.
        ASSERT_NE(c->drawSelected.program, nullptr);
        EXPECT_EQ(c->drawSelected.program->fragmentShader, shader) << row.what;
    }
}

// ---- Item order ----------------------------------------------------------------------------

class GlDrawOrderTest : public GlDrawSceneTest {
protected:
    // Geoset id base + g in the g-th format, g quads, drawn as 6 x g indices
    // so that each draw names its geoset. (The device keeps a geoset's data
    // by id: every case takes ids of its own.)
    void Geosets(const std::vector<uint32_t>& formats, uint32_t base = 0) {
        for (uint32_t g = 1; g <= formats.size(); ++g) {
            std::vector<Quad> quads(g, Quad{-0.5f, -0.5f, 0.5f, 0.5f, 5, 0xFFFFFFFF});
            gl.fake.geosets[base + g] = Geoset(formats[g - 1], quads);
        }
    }
    std::vector<uint32_t> Order(uint32_t base = 0) {
        std::vector<uint32_t> out;
        int32_t first = IGlDrawBuildItems(c, reinterpret_cast<const DdiCmdDrawBatch*>(s.Data()));
        for (int32_t i = first; i >= 0; i = IGlDrawItems()[size_t(i)].next)
            out.push_back(IGlDrawItems()[size_t(i)].draw->geometryId - base);
        return out;
    }
};

TEST_F(GlDrawOrderTest, ItemsGoByGroupThenFormatInOrderOfFirstAppearance) {
    const uint32_t A = GR_FVF_POSITION | GR_FVF_DIFFUSE, B = A | GR_FVF_TEXCOORDS(1);
    const uint32_t C = A | GR_FVF_TEXCOORDS(2), D = A | GR_FVF_TEXCOORDS(3),
                   E = A | GR_FVF_TEXCOORDS(4);
    Material(1, {{Stage(ARG_DIFFUSE, OP_SELECT), Blend(0)}});
    struct Case {
        const char*           name;
        std::vector<uint32_t> formats, serials, order;
    } cases[] = {
        {"A B A", {A, B, A}, {1, 1, 1}, {1, 3, 2}},
        {"five formats", {A, B, C, D, E, D, A}, {1, 1, 1, 1, 1, 1, 1}, {1, 7, 2, 3, 4, 5, 6}},
        {"groups first", {A, B, A, B, A}, {1, 1, 2, 2, 1}, {1, 2, 3, 4, 5}},
        {"one item", {B}, {7}, {1}},
    };
    uint32_t base = 0;
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        base += 10;
        Geosets(k.formats, base);
        s = GrDdiStream();
        s.BeginBatch();
        AddMaterial(1, 0);
        for (uint32_t g = 1; g <= k.formats.size(); ++g)
            AddItem(DDI_CMD_BATCH_GEOSET, base + g, k.serials[g - 1], DDI_ITEM_NO_FOG);
        s.EndBatch();
        EXPECT_EQ(Order(base), k.order);
    }
}

TEST_F(GlDrawOrderTest, ARunOfATwoPassMaterialIsDrawnPassAfterPass) {
    const uint32_t A = GR_FVF_POSITION | GR_FVF_DIFFUSE;
    Geosets({A, A, A, A});
    Material(4, {{Stage(ARG_DIFFUSE, OP_SELECT), Blend(0)}, {Stage(ARG_FACTOR, OP_SELECT), Blend(3)}});
    Material(1, {{Stage(ARG_DIFFUSE, OP_SELECT), Blend(0)}});
    s.BeginBatch();
    AddMaterial(4, DDI_MATERIAL_DEPTH_BIAS);
    for (uint32_t g = 1; g <= 3; ++g)
        AddItem(DDI_CMD_BATCH_GEOSET, g, 1, DDI_ITEM_NO_FOG);
    AddMaterial(1, 0);
    AddItem(DDI_CMD_BATCH_GEOSET, 4, 1, DDI_ITEM_NO_FOG);
    s.EndBatch();

    GlCalls calls;
    ASSERT_EQ(gl.Run(s), DDI_OK);
    std::vector<std::string> seen;
    for (const std::string& call : calls.calls) {
        if (call.rfind("glDrawElements", 0) == 0)
            seen.push_back(call.substr(0, call.rfind(' ')));  // without the offset
        else if (call.rfind("glPolygonOffset", 0) == 0 || call.rfind("glDepthFunc", 0) == 0 ||
                 call == "glDisable 32823")
            seen.push_back(call);
    }
    std::vector<std::string> want = {
        "glDepthFunc 515",  // LEQUAL, from the cache's LESS
        "glDrawElements 6", "glDrawElements 12", "glDrawElements 18",
        "glPolygonOffset -1 -1",
        "glDrawElements 6", "glDrawElements 12", "glDrawElements 18",
        "glDisable 32823",  // the single-pass material: no offset
        "glDrawElements 24",
    };
    EXPECT_EQ(seen, want);
    EXPECT_EQ(gl.fake.counters[GR_COUNTER_DRAW_CALLS], 7u);
    EXPECT_EQ(gl.fake.counters[GR_COUNTER_MATERIALS], 2u);
    EXPECT_EQ(gl.fake.counters[GR_COUNTER_MATERIAL_PASSES], 3u);
}

// Lights are listed from the highest slot of the mask down, seven of a kind
// at most (the program key holds three bits a kind), and every light of the
// mask adds its ambient colour, listed or not.
TEST_F(GlDrawOrderTest, LitItemsListSevenLightsOfAKindAndSumEveryAmbient) {
    Geosets({GR_FVF_POSITION | GR_FVF_NORMAL});
    Material(1, {{Stage(ARG_DIFFUSE, OP_SELECT), Blend(0)}});
    const float diffuse[3] = {0.1f, 0.1f, 0.1f}, ambient[3] = {0, 0, 0.01f};
    const float vector[3]  = {0, 0, 1};
    for (uint32_t slot = 0; slot < 20; ++slot)
        Light(slot, slot < 9 ? GR_LIGHT_DIRECTIONAL : GR_LIGHT_OMNI, diffuse, ambient, vector, 10);
    ASSERT_EQ(gl.Run(s), DDI_OK);
    struct Case {
        uint32_t mask, flags, material, directional, omni;
        float    ambient;
        int32_t  firstDirectional, firstOmni;
    } cases[] = {
        {0x1FF, 0, DDI_MATERIAL_LIT, 7, 0, 0.09f, 8, -1},
        {0xFFFFF, 0, DDI_MATERIAL_LIT, 7, 7, 0.20f, 8, 19},
        {0xFFFFF, DDI_ITEM_NO_DIRECTIONAL, DDI_MATERIAL_LIT, 0, 7, 0.20f, -1, 19},
        {0x1FF, 0, 0, 0, 0, 0.0f, -1, -1},  // not lit: nothing listed
    };
    for (const Case& k : cases) {
        s = GrDdiStream();
        s.BeginBatch();
        AddMaterial(1, k.material);
        AddItem(DDI_CMD_BATCH_GEOSET, 1, 1, DDI_ITEM_NO_FOG | k.flags, 1, 0xFFFFFFFF, k.mask);
        s.EndBatch();
        ASSERT_EQ(gl.Run(s), DDI_OK);
        const GlDrawSelected& sel = c->drawSelected;
        EXPECT_EQ(sel.dirCount, k.directional) << k.mask;
        EXPECT_EQ(sel.omniCount, k.omni) << k.mask;
        EXPECT_NEAR(sel.ambient[0], k.ambient, 1e-6f) << k.mask;
        EXPECT_EQ(sel.dirLights[0], k.firstDirectional) << k.mask;
        EXPECT_EQ(sel.omniLights[0], k.firstOmni) << k.mask;
    }
}

// Uniform names are looked up once per program: a second frame of the same
// items asks GL for none.
TEST_F(GlDrawOrderTest, UniformLocationsAreLookedUpOncePerProgram) {
    const uint32_t A = GR_FVF_POSITION | GR_FVF_DIFFUSE;
    Geosets({A, A | GR_FVF_TEXCOORDS(1)});
    Material(1, {{Stage(ARG_DIFFUSE, OP_SELECT), Blend(0)}});
    s.BeginBatch();
    AddMaterial(1, 0);
    AddItem(DDI_CMD_BATCH_GEOSET, 1, 1, DDI_ITEM_NO_FOG);
    AddItem(DDI_CMD_BATCH_GEOSET, 2, 1, DDI_ITEM_NO_FOG);
    s.EndBatch();
    GlCalls calls;
    ASSERT_EQ(gl.Run(s), DDI_OK);
    EXPECT_FALSE(calls.Named("glGetUniformLocation").empty());
    calls.Clear();
    ASSERT_EQ(gl.Run(s), DDI_OK);
    EXPECT_EQ(calls.Named("glGetUniformLocation"), std::vector<std::string>{});
    EXPECT_EQ(calls.Named("glDrawElements").size(), 2u);
}

}  // namespace
