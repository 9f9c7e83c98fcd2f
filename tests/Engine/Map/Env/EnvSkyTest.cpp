// The sky: the dome and sun quad geometry, the materials of both paths as
// the device's capability word chooses them (on the recording back end),
// the selection that decides when the layers are rebuilt, the constants it
// sends, and the built-in shader data, which is the content writer's and
// translates to GLSL ES that the reference compiler accepts.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "Engine/Gr/Dx9/Dx9ShaderBinary.h"
#include "Engine/Gr/GrDevice.h"
#include "Engine/Gr/GrMatConst.h"
#include "Engine/Gr/GrMatFile.h"
#include "Engine/Gr/GrTex2d.h"
#include "Engine/Map/Env/Env.h"
#include "Engine/Map/Env/EnvImport.h"
#include "content/ContentEnv.h"
#include "content/ContentSkyBuiltin.h"
#include "support/GrDdiRecorder.h"
#include "support/Glslang.h"
#include "support/GlslangTranslate.h"

namespace skybuiltin {
#include "Engine/Map/Env/SkyBuiltin.inc"
}

namespace {

constexpr float kSkyPi = 3.14159265358979f;

TEST(EnvSkyGeometry, TheDomeIsAWallOfRingsUnderAFlatRoof) {
    const float h[11] = {0, 0.03125f, 0.0625f, 0.125f, 0.25f, 1, 1, 1, 1, 1, 1};
    const float r[11] = {1, 1, 1, 1, 1, 1, 0.5f, 0.25f, 0.125f, 0.0625f, 0};
    const float v[11] = {1, 0.96875f, 0.9375f, 0.875f, 0.75f, 0.25f, 0.125f, 0.0625f, 0.03125f, 0.015625f, 0.001953f};
    std::vector<EnvSkyVertex> vertices(264);
    std::vector<uint16_t>     indices(1380);
    EnvSkyBuildDomeData(1000, vertices.data(), indices.data());
    for (uint32_t k = 0; k < 11; ++k)
        for (uint32_t i = 0; i < 24; ++i) {
            const EnvSkyVertex& x = vertices[24 * k + i];
            const double        a = 2 * M_PI * i / 23;
            EXPECT_NEAR(x.x, std::cos(a) * 1000 * r[k], 0.01) << k << " " << i;
            EXPECT_NEAR(x.y, std::sin(a) * 1000 * r[k], 0.01);
            EXPECT_EQ(x.z, -1000 * h[k]);
            EXPECT_EQ(x.v, v[k]);
            EXPECT_NEAR(x.u, 1 - i / 23.0, 1e-6);
            const double   g    = (1 - v[k]) * (1 - v[k]) * 255;
            const uint32_t grey = g < 1 ? 1 : uint32_t(g);
            EXPECT_EQ(x.color, 0xFF000000u | grey * 0x010101u) << k;
        }
    // Vertex 23 closes the ring where vertex 0 began, with u 0 for 1.
    EXPECT_NEAR(vertices[23].x, vertices[0].x, 0.01);
    EXPECT_NEAR(vertices[23].y, vertices[0].y, 0.01);
    // Two triangles per quad between rings k and k + 1.
    EXPECT_EQ(indices[0], 0);
    EXPECT_EQ(indices[1], 25);
    EXPECT_EQ(indices[2], 1);
    EXPECT_EQ(indices[3], 0);
    EXPECT_EQ(indices[4], 24);
    EXPECT_EQ(indices[5], 25);
    EXPECT_EQ(indices[1379], 239 + 24);
}

TEST(EnvSkyGeometry, TheSunQuadFacesTheCentreAcrossItsDirection) {
    const Vec3 p = {0.6f, 0, -0.8f};  // up and along x
    EnvSkyVertex q[4];
    uint16_t     idx[6];
    EnvSkyBuildSunQuadData(100, 50, p, 1000, q, idx);
    // u = (0, -1, 0); w = normalise(p.z p.x, 0, -(p.x^2)) = (-0.8, 0, -0.6).
    const float want[4][3] = {{600 - 40, 100, -800 - 30}, {600 - 40, -100, -800 - 30},
                              {600 + 40, 100, -800 + 30}, {600 + 40, -100, -800 + 30}};
    const float uv[4][2]   = {{0, 0}, {1, 0}, {0, 1}, {1, 1}};
    for (int i = 0; i < 4; ++i) {
        EXPECT_NEAR(q[i].x, want[i][0], 1e-3) << i;
        EXPECT_NEAR(q[i].y, want[i][1], 1e-3) << i;
        EXPECT_NEAR(q[i].z, want[i][2], 1e-3) << i;
        EXPECT_EQ(q[i].u, uv[i][0]);
        EXPECT_EQ(q[i].v, uv[i][1]);
        EXPECT_EQ(q[i].color, 0xFFFFFFFFu);
    }
    const uint16_t order[6] = {0, 1, 2, 2, 1, 3};
    EXPECT_TRUE(std::equal(idx, idx + 6, order));
}

std::u16string SkyTestNames() {
    std::u16string list;
    for (const std::u16string& n : ContentEnvNames())
        list += n + u'\0';
    return list + u'\0';
}

class EnvSkyTest : public ::testing::Test {
protected:
    void SetUp() override {
        device = GrDeviceCreate(0, 0, nullptr);
        ASSERT_TRUE(device);
        GrDeviceSetMode(device, GR_MODE_WINDOWED);
        ContentEnv e;
        ContentEnvMake(0, 0, 9216, 6144, &e);
        ContentBytes bytes;
        ContentEnvWrite(e, CONTENT_ENV_FAULT_NONE, uint32_t(ContentEnvNames().size()), &bytes);
        const std::u16string names = SkyTestNames();
        env = EnvImportChunk(uint32_t(bytes.size()), bytes.data(), names.c_str());
        ASSERT_TRUE(env);
        EnvInit(env, {0, 0, 9216, 6144}, nullptr, nullptr);
    }
    void TearDown() override {
        for (HGrMaterial m : made)
            HandleCloseOpt(HandleRecOf(m));
        for (HGrTexture t : textures)
            HandleCloseOpt(HandleRecOf(t));
        EnvDestroy(env);
        GrDeviceClose(device);
    }
    void Caps(uint32_t caps) { GrDeviceSetModeMetric(device, GR_MODE_WINDOWED, GR_METRIC_CAPS, int32_t(caps)); }
    void Frame(std::initializer_list<EnvSkySelect> selection) {
        env->sky.m_selectArray.SetCount(0);
        for (const EnvSkySelect& s : selection)
            EnvSkyAddWeight(&env->sky, s.key, s.weight);
        EnvSkyUpdate(&env->sky, 0.5f, env, env->applied);
    }
    CIGrMaterial* Outer() const { return IGrModelFromHandle(env->sky.m_outerDome)->m_submodel[0].material; }
    CIGrMaterial* Inner() const { return IGrModelFromHandle(env->sky.m_innerDome)->m_submodel[0].material; }
    HGrTexture Texture(const char16_t* name) {
        textures.push_back(GrTextureCreateFromFile(name, 0));
        return textures.back();
    }
    // The layer operations, flags and sort order a material stands for (its
    // textures aside: every load of a file is a texture of its own).
    GrMaterialDrawInfo Keep(HGrMaterial m) {
        made.push_back(m);
        return Info(IGrMaterialFromHandle(m));
    }
    static GrMaterialDrawInfo Info(CIGrMaterial* m) {
        GrMaterialDrawInfo info{};
        IGrMaterialGetDrawInfo(m, &info);
        return info;
    }
    static void ExpectSameShader(CIGrMaterial* made, const GrMaterialDrawInfo& want) {
        const GrMaterialDrawInfo got = Info(made);
        EXPECT_EQ(got.shaderId, want.shaderId);
        EXPECT_EQ(got.shaderFlags, want.shaderFlags);
        EXPECT_EQ(got.materialFlags, want.materialFlags);
        EXPECT_EQ(got.sortOrder, want.sortOrder);
    }
    const float* Constant(const char* name) const {
        const uint32_t id = GrMatConstGetId(name);
        const auto&    c  = IGrDeviceFromHandle(device)->m_constants;
        return c.Count() >= 4 * (id + 1) ? c.Ptr() + 4 * id : nullptr;
    }

    GrDdiRecorder            recorder;
    HGrDevice                device = nullptr;
    CEnvironment*            env    = nullptr;
    std::vector<HGrMaterial> made;
    std::vector<HGrTexture>  textures;
};

TEST_F(EnvSkyTest, TheFixedPathReceivesTheLayerOperationsOfEachSelection) {
    Caps(0);
    Frame({{-1, 1}});
    ASSERT_FALSE(env->sky.m_useShaders);
    EXPECT_EQ(env->sky.m_innerDome, nullptr);
    const EnvSkyGroup& base = env->base.v.sky;
    // One set with a cloud texture: ramp loaded, cloud combined.
    {
        const HGrTexture t[2]  = {Texture(base.skyTexture0), Texture(base.skyTexture1)};
        const uint32_t   op[2] = {0, 7}, a[2] = {0x300, 0xB00};
        const int32_t    b[2]  = {0, 0};
        ExpectSameShader(Outer(), Keep(GrMaterialCreate(2, t, op, a, b, nullptr, 0x1C0, 3)));
    }
    // Two sets, clouds real: four layers, and the model colour carries the
    // first set's weight.
    Frame({{3, 0.25f}, {1, 0.75f}});
    const EnvSkyGroup& one   = env->envArray[1]->v.sky;
    const EnvSkyGroup& three = env->envArray[3]->v.sky;
    {
        const HGrTexture t[4]  = {Texture(one.skyTexture0), Texture(one.skyTexture1), Texture(three.skyTexture0),
                                  Texture(three.skyTexture1)};
        const uint32_t   op[4] = {0, 7, 7, 7}, a[4] = {0x300, 0xB00, 0x312, 0xB12};
        const int32_t    b[4] = {0, 0, 0, 0}, c[4] = {-1, 0, -1, 0};
        ExpectSameShader(Outer(), Keep(GrMaterialCreate(4, t, op, a, b, c, 0x1C0, 3)));
    }
    EXPECT_EQ(IGrModelFromHandle(env->sky.m_outerDome)->m_submodel[0].color, (255u - 191u) * 0x01010101u);
    // The first entry is the heavier one.
    EXPECT_EQ(env->sky.m_selectArray[0].key, 1);
    // Crossed weights keep the layers: the colour carries the weight of the
    // set built first, now the lighter.
    CIGrMaterial* built = Outer();
    Frame({{3, 0.8f}, {1, 0.2f}});
    EXPECT_EQ(env->sky.m_selectArray[0].key, 3);
    EXPECT_EQ(Outer(), built);
    EXPECT_EQ(IGrModelFromHandle(env->sky.m_outerDome)->m_submodel[0].color, (255u - 51u) * 0x01010101u);
}

TEST_F(EnvSkyTest, ASelectionEndingWithTheBaseRebuildsAfterTheBaseAlone) {
    Caps(0);
    Frame({{-1, 1}});
    CIGrMaterial* alone = Outer();
    // Packed, [(3, 0.7), (-1, 0.3)] is -1 like the base alone; the layers
    // must still cross-fade to record 3's.
    Frame({{3, 0.7f}, {-1, 0.3f}});
    EXPECT_EQ(EnvSkySelectKey(&env->sky), -1);
    EXPECT_NE(Outer(), alone);
    EXPECT_EQ(env->sky.built.count, 2u);
    CIGrMaterial* mixed = Outer();
    // The same selection again keeps the layers; the base alone rebuilds.
    Frame({{3, 0.6f}, {-1, 0.4f}});
    EXPECT_EQ(Outer(), mixed);
    Frame({{-1, 1}});
    EXPECT_NE(Outer(), mixed);
    EXPECT_EQ(env->sky.built.count, 1u);
    (void)alone;
    // A fade invalidates whatever was built.
    EnvFade(env, 1, 1, 0);
    EXPECT_EQ(env->sky.m_selectKey, ENV_SKY_KEY_INVALID);
    Frame({{-1, 1}});
    EXPECT_EQ(env->sky.m_selectKey, -1);
}

TEST_F(EnvSkyTest, RegionsSharingTheSkysTexturesShareItsMaterials) {
    Caps(0);
    // The base and record 0 name the day ramp and clouds, records 1 and 3
    // the dusk ramp and storm clouds (other rows of the sky table).
    const EnvValues& base = env->base.v;
    ASSERT_EQ(env->envArray[0]->v.sky.skyTexture0, base.sky.skyTexture0);
    ASSERT_EQ(env->envArray[3]->v.sky.skyTexture1, env->envArray[1]->v.sky.skyTexture1);
    ASSERT_NE(env->envArray[1]->v.sky.skyTexture0, base.sky.skyTexture0);
    Frame({{-1, 1}});
    CIGrMaterial* day = Outer();
    Frame({{0, 1}});
    EXPECT_EQ(env->sky.built.count, 1u);
    EXPECT_EQ(Outer(), day);
    // Other textures rebuild, with that record's ramp and clouds.
    Frame({{1, 1}});
    EXPECT_NE(Outer(), day);
    const EnvSkyGroup& one  = env->envArray[1]->v.sky;
    const HGrTexture   t[2] = {Texture(one.skyTexture0), Texture(one.skyTexture1)};
    const uint32_t     op[2] = {0, 7}, a[2] = {0x300, 0xB00};
    const int32_t      b[2]  = {0, 0};
    ExpectSameShader(Outer(), Keep(GrMaterialCreate(2, t, op, a, b, nullptr, 0x1C0, 3)));
    CIGrMaterial* dusk = Outer();
    Frame({{3, 1}});
    EXPECT_EQ(Outer(), dusk);
    // Once a fade has invalidated what was built, the same names build again.
    EnvFade(env, 1, 1, 0);
    Frame({{3, 1}});
    EXPECT_NE(Outer(), dusk);
}

// A focus walking in and out of a region flips between two selections every
// few frames: the domes take back the materials they had before instead of
// making them again. Each material is held here so that a new one cannot
// take a freed one's address.
TEST_F(EnvSkyTest, SteppingBackAcrossARegionsEdgeTakesBackThePreviousMaterials) {
    Caps(0);
    std::vector<CIGrMaterial*> held;
    auto hold = [&](CIGrMaterial* m) {
        IGrMaterialAddRef(m);
        held.push_back(m);
        return m;
    };
    Frame({{-1, 1}});
    CIGrMaterial* alone = hold(Outer());
    Frame({{3, 0.7f}, {-1, 0.3f}});
    CIGrMaterial* mixed = hold(Outer());
    EXPECT_NE(mixed, alone);
    for (uint32_t i = 0; i < 3; ++i) {
        Frame({{-1, 1}});
        EXPECT_EQ(Outer(), alone);
        EXPECT_EQ(env->sky.built.count, 1u);
        Frame({{3, 0.6f}, {-1, 0.4f}});
        EXPECT_EQ(Outer(), mixed);
        // The weights still reach the dome: its first set is record 3's.
        EXPECT_EQ(IGrModelFromHandle(env->sky.m_outerDome)->m_submodel[0].color, (255u - 153u) * 0x01010101u);
    }
    // A third selection pushes the oldest out: the base alone is made anew,
    // and what the domes showed last comes back.
    Frame({{1, 1}});
    CIGrMaterial* dusk = hold(Outer());
    EXPECT_NE(dusk, mixed);
    Frame({{-1, 1}});
    EXPECT_NE(Outer(), alone);
    Frame({{1, 1}});
    EXPECT_EQ(Outer(), dusk);
    // A fade forgets both: the names may be pooled again at other addresses.
    EnvFade(env, 1, 1, 0);
    Frame({{-1, 1}});
    EXPECT_NE(Outer(), alone);
    Frame({{1, 1}});
    EXPECT_NE(Outer(), dusk);
    for (CIGrMaterial* m : held)
        IGrMaterialRelease(m);
}

TEST_F(EnvSkyTest, ThreeEntriesKeepTheTwoHeaviestWithTheirWeightsRescaled) {
    Caps(0);
    Frame({{0, 0.2f}, {1, 0.5f}, {-1, 0.3f}});
    ASSERT_EQ(env->sky.m_selectArray.Count(), 2u);
    EXPECT_EQ(env->sky.m_selectArray[0].key, 1);
    EXPECT_FLOAT_EQ(env->sky.m_selectArray[0].weight, 0.625f);
    EXPECT_FLOAT_EQ(env->sky.m_selectArray[1].weight, 0.375f);
}

TEST_F(EnvSkyTest, TheProgramPathUsesTheMaterialFilesAndSendsItsConstants) {
    // GL ES: both program bits, no program pairs.
    Caps(ENV_SKY_CAP_PROGRAMS_A | ENV_SKY_CAP_PROGRAMS_B);
    Frame({{-1, 1}});
    ASSERT_TRUE(env->sky.m_useShaders);
    ASSERT_TRUE(env->sky.m_innerDome);
    const EnvSkyGroup& base = env->base.v.sky;
    {
        const HGrTexture t[2] = {Texture(base.skyTexture0), Texture(base.skyTexture1)};
        ExpectSameShader(Outer(), Keep(GrMaterialCreateFromData(sizeof(skybuiltin::kSkyOuterMaterial1),
                                                         skybuiltin::kSkyOuterMaterial1, 2, t, 0, nullptr, 0xC0)));
        const HGrTexture d[1] = {Texture(base.skyTexture2)};
        ExpectSameShader(Inner(), Keep(GrMaterialCreateFromData(sizeof(skybuiltin::kSkyInnerMaterial1),
                                                         skybuiltin::kSkyInnerMaterial1, 1, d, 0, nullptr, 0x1C1)));
    }
    // No blend weights for one set.
    EXPECT_EQ(Constant("skyBlendWeights0"), nullptr);
    Frame({{1, 0.75f}, {0, 0.25f}});
    ASSERT_TRUE(Constant("skyBlendWeights1"));
    EXPECT_EQ(Constant("skyBlendWeights0")[3], 0.75f);
    EXPECT_EQ(Constant("skyBlendWeights1")[3], 0.25f);
    EXPECT_EQ(Constant("skyBlendWeights0")[0], 0.0f);
    // Crossed, the weights still go to the layers as built.
    Frame({{1, 0.3f}, {0, 0.7f}});
    EXPECT_EQ(Constant("skyBlendWeights0")[3], 0.3f);
    EXPECT_EQ(Constant("skyBlendWeights1")[3], 0.7f);

    // Drawing: haze 1e8 without a haze height, the scrolls, then the models.
    TArray<HGrModel> list;
    EnvSkyGroup      g = base;
    g.skyHazeHeight    = 0;
    g.skyHazeShift     = 0.25f;
    env->sky.m_scroll1 = 3 * kSkyPi;
    EnvSkyRender(&env->sky, g, &list);
    EXPECT_EQ(Constant("skyHazeScale")[0], 1e8f);
    EXPECT_EQ(Constant("skyHazeScale")[1], -0.25f);
    EXPECT_FLOAT_EQ(Constant("skyCloudScroll1")[0], 0.5f);
    EXPECT_FLOAT_EQ(Constant("skyCloudScroll2")[0], std::fmod(env->sky.m_scroll2 / (2 * kSkyPi), 1.0f));
    ASSERT_EQ(list.Count(), 3u);
    EXPECT_EQ(list[0], env->sky.m_outerDome);
    EXPECT_EQ(list[1], env->sky.m_innerDome);
    EXPECT_EQ(list[2], env->sky.m_sunModel);
    g.skyHazeHeight = 0.5f;
    list.SetCount(0);
    EnvSkyRender(&env->sky, g, &list);
    EXPECT_EQ(Constant("skyHazeScale")[0], 4.0f);
}

TEST_F(EnvSkyTest, TheSunFollowsItsSizeTextureAndAngle) {
    Caps(0);
    Frame({{-1, 1}});
    ASSERT_TRUE(env->sky.m_sunModel);  // the base sky row has a sun
    HGrModel before = env->sky.m_sunModel;
    EnvValues next  = env->applied;
    next.light.sunAngle += 0.1f;
    env->sky.m_selectArray.SetCount(0);
    EnvSkyAddWeight(&env->sky, -1, 1);
    EnvSkyUpdate(&env->sky, 0, env, next);
    EXPECT_NE(env->sky.m_sunModel, nullptr);
    EXPECT_NE(env->sky.m_sunModel, before);
    next.sky.sunSize = 0;
    env->sky.m_selectArray.SetCount(0);
    EnvSkyAddWeight(&env->sky, -1, 1);
    EnvSkyUpdate(&env->sky, 0, env, next);
    EXPECT_EQ(env->sky.m_sunModel, nullptr);
    TArray<HGrModel> list;
    EnvSkyRender(&env->sky, next.sky, &list);
    EXPECT_EQ(list.Count(), 1u);
}

// ---- Built-in data -------------------------------------------------------------------------

std::vector<uint32_t> SkyTokens(const uint8_t* bytes, size_t size) {
    std::vector<uint32_t> tokens(size / 4);
    std::memcpy(tokens.data(), bytes, tokens.size() * 4);
    return tokens;
}

TEST(EnvSkyBuiltin, DataIsTheWritersAndTranslatesToGlsl) {
    ContentSkyBuiltins b;
    ContentSkyBuiltinWrite(&b);
    const char* regenerate = "kv_content --sky-builtins src/Engine/Map/Env/SkyBuiltin.inc";
    std::vector<GlslangFile> glsl;
    const struct {
        const char*                  name;
        const uint8_t*               bytes;
        size_t                       size;
        const std::vector<uint32_t>* written;
        GLenum                       stage;
    } programs[] = {
        {"kSkyOuterPixel1", skybuiltin::kSkyOuterPixel1, sizeof(skybuiltin::kSkyOuterPixel1), &b.outerPixel[0], GL_FRAGMENT_SHADER},
        {"kSkyOuterPixel2", skybuiltin::kSkyOuterPixel2, sizeof(skybuiltin::kSkyOuterPixel2), &b.outerPixel[1], GL_FRAGMENT_SHADER},
        {"kSkyInnerPixel1", skybuiltin::kSkyInnerPixel1, sizeof(skybuiltin::kSkyInnerPixel1), &b.innerPixel[0], GL_FRAGMENT_SHADER},
        {"kSkyInnerPixel2", skybuiltin::kSkyInnerPixel2, sizeof(skybuiltin::kSkyInnerPixel2), &b.innerPixel[1], GL_FRAGMENT_SHADER},
        {"kSkyInnerVertex", skybuiltin::kSkyInnerVertex, sizeof(skybuiltin::kSkyInnerVertex), &b.innerVertex, GL_VERTEX_SHADER},
        {"kSkyOuterVertex", skybuiltin::kSkyOuterVertex, sizeof(skybuiltin::kSkyOuterVertex), &b.outerVertex, GL_VERTEX_SHADER},
    };
    std::vector<const char*> names;
    std::vector<uint32_t>    registers;
    for (const std::string& n : ContentSkyConstantNames()) {
        registers.push_back(uint32_t(names.size()) | 1u << 16);
        names.push_back(n.c_str());
    }
    for (const auto& p : programs) {
        SCOPED_TRACE(p.name);
        EXPECT_EQ(SkyTokens(p.bytes, p.size), *p.written) << regenerate;
        GlslangTranslate(p.name, *p.written, names, registers.data(), p.stage == GL_VERTEX_SHADER ? 0x109u : 0u,
                         p.stage, &glsl);
    }
    const struct {
        const char*         name;
        const uint8_t*      bytes;
        size_t              size;
        const ContentBytes* written;
        uint32_t            textures;
    } files[] = {
        {"kSkyOuterMaterial1", skybuiltin::kSkyOuterMaterial1, sizeof(skybuiltin::kSkyOuterMaterial1), &b.outerMaterial[0], 2},
        {"kSkyOuterMaterial2", skybuiltin::kSkyOuterMaterial2, sizeof(skybuiltin::kSkyOuterMaterial2), &b.outerMaterial[1], 4},
        {"kSkyInnerMaterial1", skybuiltin::kSkyInnerMaterial1, sizeof(skybuiltin::kSkyInnerMaterial1), &b.innerMaterial[0], 1},
        {"kSkyInnerMaterial2", skybuiltin::kSkyInnerMaterial2, sizeof(skybuiltin::kSkyInnerMaterial2), &b.innerMaterial[1], 2},
    };
    for (const auto& f : files) {
        SCOPED_TRACE(f.name);
        EXPECT_EQ(std::vector<uint8_t>(f.bytes, f.bytes + f.size), *f.written) << regenerate;
        const uint32_t size = uint32_t(f.size);
        ASSERT_EQ(GrMatFileCheckHeader(f.bytes, size), nullptr);
        GrMatRecord record;
        ASSERT_TRUE(GrMatFileReadRecord(f.bytes, size, &record));
        EXPECT_EQ(record.textureCount, f.textures);
        uint32_t       body  = 0;
        const uint8_t* chunk = GrMatFileFindChunk(f.bytes, size, AMAT_CHUNK_DX9S, &body);
        ASSERT_TRUE(chunk);
        Dx9sData data;
        ASSERT_TRUE(Dx9sParse(chunk, body + 8, &data));
        ASSERT_EQ(data.shaders.size(), 1u);
        const DxShaderData&      shader = data.shaders[0];
        std::vector<const char*> fileNames;
        for (const std::string& n : shader.names)
            fileNames.push_back(n.c_str());
        // The fog colour the device keeps, and the transform of the
        // generated vertex program.
        EXPECT_NE(std::find(shader.names.begin(), shader.names.end(), "grHazeColor"), shader.names.end());
        EXPECT_NE(std::find(shader.names.begin(), shader.names.end(), "grWorldViewProj"), shader.names.end());
        GlslangTranslate(f.name, shader.tokens, fileNames, shader.registers.data(), 0, GL_FRAGMENT_SHADER, &glsl);
    }
    EXPECT_EQ(GlslangCheck(glsl), "");
}

}  // namespace
