// Draw batches of the Direct3D 9 back end sent as streams to the recording
// device: the item order, passes over a run of items, depth states, lights,
// texture layers, perturbation, coordinate-set limits, driver failures, and
// the constants each draw uploads.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "Engine/Gr/Dx9/Dx9Draw.h"
#include "Engine/Gr/Dx9/Dx9ShaderCache.h"
#include "Engine/Gr/Dx9/Dx9ShaderStage.h"
#include "Engine/Gr/Img/ImgFmt.h"
#include "Engine/Gr/GrFvf.h"
#include "support/Dx9Rig.h"
#include "support/LogCapture.h"

namespace {

constexpr uint32_t NONE = 0xFFFFFFFF;
constexpr uint32_t OP_SELECT = 0, OP_MODULATE = 13;
constexpr uint32_t ARG_TEXTURE = 0x3, ARG_FACTOR = 0xC, ARG_DIFFUSE = 0x30;

DdiStage Stage(uint32_t args, uint32_t op, uint32_t layer = NONE, uint32_t source = 0) {
    return {args, op, op, 0, layer, source, NONE, {NONE, NONE}};
}
DdiStage Blend(uint32_t mode) {
    return {0, mode, 24, 0, NONE, NONE, NONE, {NONE, NONE}};
}

GrMatrix Translation(float x, float y) {
    GrMatrix m{};
    m.m[0][0] = m.m[1][1] = m.m[2][2] = 1;
    m.m[0][3]                          = x;
    m.m[1][3]                          = y;
    return m;
}

class Dx9DrawTest : public ::testing::Test {
protected:
    void SetUp() override {
        GTEST_FLAG_SET(death_test_style, "threadsafe");
        ASSERT_TRUE(rig.Start());
        c = rig.Context();
        c->adapter.compatFlags = 0;
        GrDdiFakeFrustum& f = rig.fake.frustums[1];
        f.view[0] = f.view[5] = f.view[10] = f.view[15] = 1;
        f.projection[0] = f.projection[5] = f.projection[15] = 1;
        f.projection[10] = 0.1f;
        rig.fake.models[1].palette = {Translation(0.5f, 0.25f)};
        Material(1, {{Stage(ARG_DIFFUSE, OP_SELECT), Blend(0)}});
        rig.rec.Take();
    }
    void Material(uint32_t id, std::vector<std::vector<DdiStage>> passes) {
        rig.fake.materials[id].passes = std::move(passes);
    }
    // Geoset `id` of `quads` quads (6 indices each) in the format.
    void Geoset(uint32_t id, uint32_t fvf, uint32_t quads = 1) {
        GrDdiFakeGeoset& g = rig.fake.geosets[id];
        g.fvf              = fvf;
        g.vertexCount      = 4 * quads;
        g.vertices.assign(size_t(g.vertexCount) * GrFvfGetVertexSize(fvf), 0);
        g.indices.clear();
        for (uint16_t q = 0; q < quads; ++q)
            for (uint16_t i : {0, 1, 2, 2, 1, 3})
                g.indices.push_back(uint16_t(4 * q + i));
    }
    void AddMaterial(uint32_t id, uint32_t flags = 0) {
        DdiCmdBatchMaterial m{};
        m.materialId = id;
        m.flags      = flags;
        s.Add(DDI_CMD_BATCH_MATERIAL, m);
    }
    void AddTextures(uint32_t listId, float nearest = 1) {
        DdiCmdBatchTextures t{};
        t.textureListId = listId;
        t.nearest       = nearest;
        s.Add(DDI_CMD_BATCH_TEXTURES, t);
    }
    void AddItem(uint32_t geometry, uint32_t serial = 1, uint32_t flags = DDI_ITEM_NO_FOG,
                 uint32_t lights = 0, uint32_t type = DDI_CMD_BATCH_GEOSET) {
        DdiCmdDrawItem d{};
        d.modelId    = 1;
        d.geometryId = geometry;
        d.frustumId  = 1;
        d.flags      = flags;
        d.color      = 0xFFFFFFFF;
        d.serial     = serial;
        d.lightMask  = lights;
        s.Add(type, d);
    }
    uint32_t Run() {
        s.EndBatch();
        uint32_t result = rig.Run(s);
        s               = GrDdiStream();
        return result;
    }
    // The index counts of the draws, in order (each geoset of this test has
    // its own count, so the list names the items).
    std::vector<uint32_t> Draws() const {
        std::vector<uint32_t> out;
        for (const std::string& call : rig.rec.Only({"DrawIndexedPrimitive"}))
            out.push_back(uint32_t(std::stoul(call.substr(call.rfind(", ") + 2))) / 2);
        return out;
    }

    Dx9Rig      rig;
    Dx9Context* c = nullptr;
    GrDdiStream s;
};

TEST_F(Dx9DrawTest, ItemsGoByGroupThenFormatInOrderOfFirstAppearance) {
    const uint32_t A = GR_FVF_POSITION | GR_FVF_DIFFUSE, B = A | GR_FVF_TEXCOORDS(1);
    const uint32_t C = A | GR_FVF_TEXCOORDS(2), D = A | GR_FVF_TEXCOORDS(3), E = A | GR_FVF_TEXCOORDS(4);
    Material(2, {{Stage(ARG_DIFFUSE, OP_SELECT), Blend(0)}});
    struct Case {
        const char*           name;
        std::vector<uint32_t> formats, serials, order;
    } cases[] = {
        {"A B A", {A, B, A}, {1, 1, 1}, {1, 3, 2}},
        {"five formats", {A, B, C, D, E, D, A}, {1, 1, 1, 1, 1, 1, 1}, {1, 7, 2, 3, 4, 5, 6}},
        {"groups first", {A, B, A, B, A}, {1, 1, 2, 2, 1}, {1, 2, 3, 4, 5}},
    };
    uint32_t base = 0;
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        base += 10;
        s.BeginBatch();
        for (uint32_t g = 1; g <= k.formats.size(); ++g) {
            Geoset(base + g, k.formats[g - 1], g);
            // Two materials: the chain, not the records, decides.
            AddMaterial(g % 2 ? 1 : 2);
            AddItem(base + g, k.serials[g - 1]);
        }
        rig.rec.Take();
        ASSERT_EQ(Run(), uint32_t(DDI_OK));
        EXPECT_EQ(Draws(), k.order);
    }
}

TEST_F(Dx9DrawTest, ARunOfAThreePassMaterialIsDrawnPassAfterPass) {
    Material(3, {{Stage(ARG_DIFFUSE, OP_SELECT), Blend(0)},
                 {Stage(ARG_FACTOR, OP_SELECT), Blend(3)},
                 {Stage(ARG_FACTOR, OP_SELECT), Blend(3)}});
    const uint32_t A = GR_FVF_POSITION | GR_FVF_DIFFUSE;
    s.BeginBatch();
    AddMaterial(3, DDI_MATERIAL_DEPTH_BIAS);
    for (uint32_t g = 1; g <= 5; ++g) {
        Geoset(g, A, g);
        AddItem(g);
    }
    Geoset(6, A, 6);
    AddMaterial(1);
    AddItem(6);
    ASSERT_EQ(Run(), uint32_t(DDI_OK));
    std::vector<uint32_t> want = {1, 2, 3, 4, 5, 1, 2, 3, 4, 5, 1, 2, 3, 4, 5, 6};
    EXPECT_EQ(Draws(), want);
    EXPECT_EQ(rig.fake.counters[GR_COUNTER_DRAW_CALLS], 16u);
    EXPECT_EQ(rig.fake.counters[GR_COUNTER_MATERIALS], 2u);
    EXPECT_EQ(rig.fake.counters[GR_COUNTER_MATERIAL_PASSES], 4u);
    // Later passes test for equal depth and are pulled forward by the bias.
    std::vector<std::string> depth;
    for (const std::string& call : rig.rec.Only({"SetRenderState"}))
        if (call.rfind("SetRenderState(23,", 0) == 0 || call.rfind("SetRenderState(195,", 0) == 0)
            depth.push_back(call);
    float    b1 = -1.0f / 65535, b2 = -2.0f / 65535;
    uint32_t w1, w2;
    std::memcpy(&w1, &b1, 4);
    std::memcpy(&w2, &b2, 4);
    std::vector<std::string> wantDepth = {"SetRenderState(23, 3)",
                                          "SetRenderState(195, " + std::to_string(w1) + ")",
                                          "SetRenderState(195, " + std::to_string(w2) + ")",
                                          "SetRenderState(23, 4)", "SetRenderState(195, 0)"};
    EXPECT_EQ(depth, wantDepth);
}

TEST_F(Dx9DrawTest, ABatchEndingInAMaterialRecordIsFatal) {
    s.BeginBatch();
    AddMaterial(1);
    s.EndBatch();
    EXPECT_DEATH(rig.Run(s), "curr != term");
}

// Lights are listed from the highest slot of the mask down, seven of a kind
// at most (the program key holds three bits a kind); every light of the
// mask adds its ambient colour. A format with colours takes no lights.
TEST_F(Dx9DrawTest, LitItemsListSevenLightsOfAKindAndSumEveryAmbient) {
    for (uint32_t slot = 0; slot < 9; ++slot) {
        DdiCmdSetLight l{};
        l.slot        = slot;
        l.type        = GR_LIGHT_DIRECTIONAL;
        l.diffuse[2]  = 0.1f * float(slot + 1);
        l.ambient[0]  = 0.01f;
        l.vector[2]   = 1;
        l.farDistance = 10;
        s.Add(DDI_CMD_SET_LIGHT, l);
    }
    Geoset(1, GR_FVF_POSITION | GR_FVF_NORMAL);
    Geoset(2, GR_FVF_POSITION | GR_FVF_DIFFUSE, 2);
    s.BeginBatch();
    AddMaterial(1, DDI_MATERIAL_LIT);
    AddItem(1, 1, DDI_ITEM_NO_FOG, 0x1FF);
    ASSERT_EQ(Run(), uint32_t(DDI_OK));
    const DxDrawSelected& sel = c->drawSelected;
    EXPECT_EQ(sel.dirCount, 7u);
    EXPECT_EQ(sel.dirLights[0], 8u);
    EXPECT_EQ(sel.dirLights[6], 2u);
    EXPECT_NEAR(sel.ambient[2], 0.09f, 1e-6f);
    // The first listed light's colour reaches its register: red 0.9.
    uint32_t reg = sel.constRegs[DX_CONST_LIGHT_DIR_DIFFUSE0];
    ASSERT_NE(reg, NONE);
    bool sent = false;
    for (const std::string& call : rig.rec.Only({"SetVertexShaderConstantF"}))
        sent |= call.rfind("SetVertexShaderConstantF(" + std::to_string(reg & 0xFFFF) + ", 1: 0.9", 0) == 0;
    EXPECT_TRUE(sent);

    s.BeginBatch();
    AddMaterial(1, DDI_MATERIAL_LIT);
    AddItem(2, 1, DDI_ITEM_NO_FOG, 0x1FF);
    ASSERT_EQ(Run(), uint32_t(DDI_OK));
    EXPECT_EQ(sel.dirCount, 0u);
    EXPECT_EQ(sel.pointCount, 0u);
}

TEST_F(Dx9DrawTest, ADriverFailureEndsTheBatchAfterThatItem) {
    const uint32_t A = GR_FVF_POSITION | GR_FVF_DIFFUSE;
    s.BeginBatch();
    AddMaterial(1);
    for (uint32_t g = 1; g <= 3; ++g) {
        Geoset(g, A, g);
        AddItem(g);
    }
    s.EndBatch();
    rig.rec.Script("DrawIndexedPrimitive", {DX9_OK, D3DERR_DRIVERINTERNALERROR});
    EXPECT_EQ(IDxDrawBatch(c, static_cast<const DdiCommand*>(s.Data())), uint32_t(DDI_NOT_READY));
    EXPECT_EQ(Draws(), (std::vector<uint32_t>{1, 2}));
    EXPECT_EQ(c->drawInBatch, 0u);
    // After the walk: streams, indices, textures and shaders let go.
    std::vector<std::string> tail = rig.rec.Only({"SetStreamSource", "SetIndices"});
    ASSERT_GE(tail.size(), 2u);
    EXPECT_EQ(tail[tail.size() - 2], "SetStreamSource(0, -, 0, 0)");
    EXPECT_EQ(tail.back(), "SetIndices(-)");
    s = GrDdiStream();
}

// Layers name entries of the item's texture list: one past the list (it
// comes from material data) binds no texture.
TEST_F(Dx9DrawTest, StagesBindTheLayersOfTheirTextureList) {
    GrDdiFakeTexture& t = rig.fake.textures[40];
    t.format            = GR_FORMAT_ARGB_8888;
    t.bitsPerPixel      = 32;
    t.width = t.height  = 1;
    t.texels            = {{0, 200, 100, 255}};
    rig.fake.textureLists[1] = {40};
    const uint32_t fvf = GR_FVF_POSITION | GR_FVF_DIFFUSE | GR_FVF_TEXCOORDS(1);
    Geoset(4, fvf);
    Geoset(5, fvf, 2);
    Material(4, {{Stage(ARG_TEXTURE | ARG_DIFFUSE, OP_MODULATE, 0, 0), Blend(0)}});
    Material(5, {{Stage(ARG_TEXTURE | ARG_DIFFUSE, OP_MODULATE, 1, 0), Blend(0)}});
    s.BeginBatch();
    AddTextures(1);
    AddMaterial(4);
    AddItem(4);
    AddMaterial(5);
    AddItem(5);
    ASSERT_EQ(Run(), uint32_t(DDI_OK));
    std::vector<std::string> binds = rig.rec.Only({"SetTexture", "DrawIndexedPrimitive"});
    ASSERT_GE(binds.size(), 4u);
    EXPECT_EQ(binds[0].rfind("SetTexture(0, t", 0), 0u);
    EXPECT_NE(binds[0], "SetTexture(0, t0)");
    EXPECT_EQ(binds[2], "SetTexture(0, t0)");  // layer 1 of a one-entry list: none
}

// Perturbation entries come from model texture animation: they are clamped
// to [-1, 1] (a NaN to 0) instead of ending the program.
TEST_F(Dx9DrawTest, PerturbationEntriesAreClamped) {
    const uint32_t fvf = GR_FVF_POSITION | GR_FVF_TEXCOORDS(1);
    Geoset(6, fvf);
    DdiStage stage     = Stage(ARG_TEXTURE, OP_SELECT, 0, 0);
    stage.flags        = 0x800000;  // the transform perturbs
    stage.texTransform = 0;
    Material(6, {{stage, Blend(0)}});
    rig.fake.models[1].texPerturb   = {{{2.0f, -3.0f, 0.5f, std::nanf("")}}};
    rig.fake.models[1].texTransforms = {{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}};
    rig.fake.textureLists[1]        = {};
    s.BeginBatch();
    AddTextures(1);
    AddMaterial(6);
    AddItem(6);
    ASSERT_EQ(Run(), uint32_t(DDI_OK));
    std::vector<std::string> bump;
    for (const std::string& call : rig.rec.Only({"SetTextureStageState"}))
        for (uint32_t state : {7u, 8u, 9u, 10u})
            if (call.rfind("SetTextureStageState(0, " + std::to_string(state) + ",", 0) == 0)
                bump.push_back(call);
    float    want[4] = {1.0f, -1.0f, 0.5f, 0.0f};
    std::vector<std::string> expected;
    for (uint32_t k = 0; k < 4; ++k) {
        uint32_t bits;
        std::memcpy(&bits, &want[k], 4);
        expected.push_back("SetTextureStageState(0, " + std::to_string(7 + k) + ", " + std::to_string(bits) + ")");
    }
    EXPECT_EQ(bump, expected);
}

// Bone palettes come from the 3x4 bone form: every bone three registers from
// the palette's register, and the first bone is the world matrix.
TEST_F(Dx9DrawTest, BonePalettesAndTheWorldComeFromTheBoneForm) {
    rig.fake.models[1].palette = {Translation(0.5f, 0.25f), Translation(1, 2)};
    c->maxBones                = 20;
    const uint32_t fvf         = GR_FVF_POSITION | GR_FVF_GROUP;
    Geoset(7, fvf);
    s.BeginBatch();
    AddMaterial(1);
    AddItem(7);
    ASSERT_EQ(Run(), uint32_t(DDI_OK));
    const DxDrawSelected& sel = c->drawSelected;
    uint32_t bones = sel.constRegs[DX_CONST_BONES];
    ASSERT_NE(bones, NONE);
    std::string prefix = "SetVertexShaderConstantF(" + std::to_string(bones & 0xFFFF) + ", 6: ";
    bool        sent   = false;
    for (const std::string& call : rig.rec.Only({"SetVertexShaderConstantF"}))
        sent |= call.rfind(prefix + "1 0 0 0.5 0 1 0 0.25 0 0 1 0 1 0 0 1 0 1 0 2", 0) == 0;
    EXPECT_TRUE(sent);
}

// A shader whose first pass asks for eight coordinate sets.
class EightSets final : public CDxShader {
public:
    bool ApplyPass(uint32_t pass, DxPassInfo* info) override {
        static const uint32_t kWords[8] = {NONE, NONE, NONE, NONE, NONE, NONE, NONE, NONE};
        *info           = DxPassInfo{};
        info->wordCount = pass == 0 ? 8 : 0;
        info->texSources = info->transforms = info->layers = kWords;
        return true;
    }
    uint32_t GetPassCount() override { return 2; }
    void     GetPassVertexInfo(uint32_t, uint32_t* dataId, uint32_t* keyBits, uint32_t* count,
                               const uint32_t** texGen) override {
        *dataId  = NONE;
        *keyBits = 0;
        *count   = 0;
        *texGen  = nullptr;
    }
    bool IsValid() override { return true; }
};

// A pass asking for more coordinate sets than a vertex program takes is not
// drawn (one log line); the material's other passes are.
TEST_F(Dx9DrawTest, APassWithMoreThanSevenCoordinateSetsIsDropped) {
    const uint32_t A = GR_FVF_POSITION | GR_FVF_DIFFUSE;
    Geoset(8, A, 3);
    while (c->shaderArray.Count() <= 9)
        c->shaderArray.Add(nullptr);
    c->shaderArray[9] = new EightSets;
    LogCapture log;
    s.BeginBatch();
    AddMaterial(9);
    AddItem(8);
    ASSERT_EQ(Run(), uint32_t(DDI_OK));
    EXPECT_EQ(Draws(), std::vector<uint32_t>{3});
    EXPECT_EQ(log.Count(u"coordinate sets"), 1u);
}

}  // namespace
