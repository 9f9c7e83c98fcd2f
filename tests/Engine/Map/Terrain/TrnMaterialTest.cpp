// The texture set's light parameters and device constants, and the chunk
// materials by display mode, device capabilities and validation; the built-in
// shader data is the content writer's, and every program in it translates to
// GLSL ES that the reference compiler accepts.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "../../../support/LogCapture.h"
#include "Base/Rtl/Handle.h"
#include "Engine/Gr/Dx9/Dx9ShaderBinary.h"
#include "Engine/Gr/Gles3/GlShaderGlsl.h"
#include "Engine/Gr/GrDevice.h"
#include "Engine/Gr/GrFvf.h"
#include "Engine/Gr/GrMatConst.h"
#include "Engine/Gr/GrMatFile.h"
#include "Engine/Gr/GrStage.h"
#include "Engine/Gr/GrTex2d.h"
#include "Engine/Map/CubeMap/CubeMap.h"
#include "Engine/Map/Map.h"
#include "Engine/Map/MapData.h"
#include "Engine/Map/Terrain/Terrain.h"
#include "Engine/Map/Terrain/TrnPriv.h"
#include "Engine/Map/Terrain/TrnTable.h"
#include "TrnCheck.h"
#include "content/ContentTrnBuiltin.h"
#include "support/GrDdiRecorder.h"
#include "support/Glslang.h"
#include "support/GlslangTranslate.h"

namespace builtin {
#include "Engine/Map/Terrain/TrnBuiltin.inc"
}

namespace {

TEST(TrnShade, ColourFromRgbIsDarkenedThenRounded) {
    struct Case {
        uint8_t  r, g, b;
        uint16_t rgb565;
    };
    const Case cases[] = {
        {255, 128, 0, 5 << 11 | 5 << 5 | 0},   // darkened to (38, 19, 0)
        {38, 19, 0, 5 << 11 | 5 << 5 | 0},     // at 0.15 already: kept
        {0, 0, 0, 0},
        {20, 30, 10, 2 << 11 | 7 << 5 | 1},    // darker than 0.15: kept
        {255, 255, 255, 5 << 11 | 9 << 5 | 5}, // (38, 38, 38)
        {0, 0, 200, 5},                        // (0, 0, 38)
    };
    for (const Case& c : cases)
        EXPECT_EQ(TerrainShadeColorFromRgb(c.r, c.g, c.b), c.rgb565) << int(c.r) << "," << int(c.g) << "," << int(c.b);
    CTerrain* t = TerrainCreate(Rect{0, 0, 32 * 96.0f, 32 * 96.0f}, 0);
    ASSERT_TRUE(t);
    EXPECT_EQ(t->textures.shadeColor, 0u);
    TerrainTexturesSetShadeColorRgb(t, 255, 128, 0);
    EXPECT_EQ(t->textures.shadeColor, 0x28A028A0u);
    TerrainFree(t);
}

class TrnMaterialTest : public ::testing::Test {
public:
    void SetUp() override {
        GTEST_FLAG_SET(death_test_style, "threadsafe");
        TrnTableInit();
        device = GrDeviceCreate(0, 0, nullptr);
        ASSERT_TRUE(device);
        GrDeviceSetMode(device, GR_MODE_WINDOWED);
        t = TerrainCreate(Rect{0, 0, 64 * 96.0f, 64 * 96.0f}, 0);
        ASSERT_TRUE(t);
        TerrainSetRadius(&t->update, 0);
        TerrainUpdate(t, Vec3{1000, 64 * 96.0f - 1000, 0}, Vec3{0, 0, 0}, 0);
        chunk = TrnChunkAt(*t, TrnCoord{0, 0});
        ASSERT_TRUE(chunk);
        chunk->heightMin = -100;
        ground  = GrBuildColorTexture(0xFF608040u);
        light   = GrBuildColorTexture(0x40000000u);
        overlay = GrBuildColorTexture(0xFFFF0000u);
    }
    void TearDown() override {
        for (HGrMaterial m : made)
            HandleCloseOpt(HandleRecOf(m));
        for (HGrTexture x : {ground, light, overlay})
            HandleClose(HandleRecOf(x));
        TerrainFree(t);
        GrDeviceClose(device);
    }
    void Caps(uint32_t caps) { GrDeviceSetModeMetric(device, GR_MODE_WINDOWED, GR_METRIC_CAPS, int32_t(caps)); }
    HGrMaterial Keep(HGrMaterial m) {
        made.push_back(m);
        return m;
    }
    HGrMaterial Chunk(bool high) { return Keep(TerrainChunkMaterial(t, chunk, high, ground, light)); }
    // The material built from the same data: equal materials are one object.
    HGrMaterial Data(const uint8_t* bytes, size_t size, bool high) {
        const HGrTexture tex[4] = {ground, ground, ground, light}, lowTex[2] = {ground, light};
        return Keep(GrMaterialCreateFromData(uint32_t(size), bytes, high ? 4 : 2, high ? tex : lowTex, 0, nullptr, 0));
    }
    HGrMaterial Layered(bool high, HGrTexture top, uint32_t topFlags, uint32_t groundFlags) {
        HGrTexture textures[4] = {ground, ground, ground, top};
        uint32_t   ops[4]      = {0, 7, 7, 7};
        uint32_t   flags[4]    = {groundFlags, groundFlags, groundFlags, topFlags};
        int32_t    coords[4]   = {0, 1, 2, 3};
        int32_t    xforms[4]   = {-1, -1, -1, topFlags & GR_TEXFLAG_TRANSFORM ? 0 : -1};
        uint32_t   n           = top ? 4 : 3;
        if (!high) {
            textures[1] = top;
            flags[1]    = topFlags;
            coords[1]   = 0;
            xforms[1]   = xforms[3];
            n           = top ? 2 : 1;
        }
        return Keep(GrMaterialCreate(n, textures, ops, flags, coords, xforms, 0, GR_SORT_DEFAULT));
    }
    static bool Same(HGrMaterial a, HGrMaterial b) { return a && IGrMaterialFromHandle(a) == IGrMaterialFromHandle(b); }

    // Stands in for the device's back end: no capability word unless a case
    // sets one, and validation answered by script.
    GrDdiRecorder            recorder;
    HGrDevice                device = nullptr;
    CTerrain*                t      = nullptr;
    TerrainChunk*            chunk  = nullptr;
    HGrTexture               ground = nullptr, light = nullptr, overlay = nullptr;
    std::vector<HGrMaterial> made;
};

std::vector<float> Constant(HGrDevice device, const char* name) {
    uint32_t     count  = 0;
    const float* values = nullptr;
    GrDeviceGetConstants(IGrDeviceFromHandle(device)->m_id, &count, &values);
    const uint32_t id = GrMatConstGetId(name);
    if (id >= count)
        return {};
    return std::vector<float>(values + 4 * id, values + 4 * id + 4);
}

TEST_F(TrnMaterialTest, ShineAndLightConstants) {
    struct Case {
        float              strength, scale, normalScale, height;
        std::vector<float> shinyScale, shinyHeight;
    };
    const Case cases[] = {
        {0.5f, 4, 2, 50, {0.25f, 0.25f, 0.25f, 0.25f}, {-0.01f, 0, 0, 0}},
        // A scale or height of 0 gives 0, not infinity.
        {0.5f, 0, 2, 0, {0, 0, 0, 0}, {0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        TerrainTexturesSetShine(t, nullptr, c.strength, c.scale, c.normalScale, c.height);
        EXPECT_EQ(Constant(device, "trnShinyScale"), c.shinyScale);
        EXPECT_EQ(Constant(device, "trnShinyHeight"), c.shinyHeight);
        EXPECT_EQ(Constant(device, "trnShinyStrength"), (std::vector<float>{0.5f, 0.5f, 0.5f, 0.5f}));
        EXPECT_EQ(Constant(device, "trnNScale"), (std::vector<float>{2, 0, 0, 0}));
        EXPECT_EQ(Constant(device, "trnConst0"), (std::vector<float>{1, 0, 0, 0}));
        EXPECT_EQ(Constant(device, "trnShinyStep"), (std::vector<float>{-0.472f, 17.857141f, -2.0f, 3.0f}));
    }
    EXPECT_FALSE(t->textures.shineTexture);
    TerrainTexturesSetShine(t, u"shine.dds", 1, 1, 1, 1);
    EXPECT_TRUE(t->textures.shineTexture);
    EXPECT_EQ(t->textures.shineName, u"shine.dds");

    TerrainSetLightConstants(0xFFFFFFFFu, 0.5f, 0xFF804020u, 0.5f, Vec3{0.766f, 0, 0.6428f});
    const std::vector<float> ambient = Constant(device, "lightAmbient");
    const std::vector<float> sum     = Constant(device, "lightDiffusePlusAmbient");
    const float              want[3] = {0.5f * 128 / 255, 0.5f * 64 / 255, 0.5f * 32 / 255};
    ASSERT_EQ(ambient.size(), 4u);
    ASSERT_EQ(sum.size(), 4u);
    for (int i = 0; i < 3; ++i) {
        EXPECT_NEAR(ambient[i], want[i], 1e-6f);
        EXPECT_NEAR(sum[i], want[i] + 0.5f * 0.6428f, 1e-6f);
    }
    EXPECT_EQ(ambient[3], 1.0f);
    TerrainSetLightConstants(0xFFFFFFFFu, 2.0f, 0xFFFFFFFFu, 1.0f, Vec3{0, 0, 1});
    EXPECT_EQ(Constant(device, "lightDiffusePlusAmbient"), (std::vector<float>{1, 1, 1, 1}));
}

// Setting the mode it has does nothing; another mode flushes and rebuilds
// the textures of the chunks in view.
TEST_F(TrnMaterialTest, DisplayModeChanges) {
    while (t->taskMgr.m_total)
        TerrainRunTaskLoop(t, int64_t(1) << 40);
    const HGrTexture lightMap = chunk->texture;
    ASSERT_TRUE(lightMap);
    TerrainSetDisplayMode(t, 0);
    EXPECT_EQ(chunk->texture, lightMap);
    // The flush after the change has textured the chunk again.
    TerrainSetDisplayMode(t, 3);
    EXPECT_EQ(t->textures.m_displayMode, 3u);
    EXPECT_NE(chunk->texture, lightMap);
    EXPECT_EQ(t->taskMgr.m_total, 0u);
    TerrainSetOverlayTexture(t, overlay);
    EXPECT_TRUE(t->textures.m_overlayTexture);
    TerrainSetOverlayTexture(t, nullptr);
    EXPECT_FALSE(t->textures.m_overlayTexture);
    // A mode past 4 is refused with one line and the mode kept.
    {
        LogCapture log;
        TerrainSetDisplayMode(t, 5);
        EXPECT_EQ(t->textures.m_displayMode, 3u);
        EXPECT_EQ(log.Count(u"Terrain display mode 5 is not one of 0 to 4"), 1u);
    }
    t->textures.m_displayMode = 5;
    EXPECT_DEATH(TerrainChunkMaterial(t, chunk, true, ground, light), "No valid case for switch variable 'm_displayMode'");
    // The flush of TerrainFree textures the chunk again, with the tile atlas.
    t->textures.m_displayMode = 0;
}

// The material each mode gives, on a device without program materials (a
// capability word of 0, the null back end's; the GL ES back end's has no
// program materials either), where the plain and light-map materials come
// from the built-in material data.
TEST_F(TrnMaterialTest, MaterialsByModeWithoutPrograms) {
    for (uint32_t caps : {0u, 0x07B3C1F1u}) {
    SCOPED_TRACE(caps);
    Caps(caps);
    EXPECT_EQ(uint32_t(GrDeviceGetMetric(device, GR_METRIC_CAPS)), caps);
    struct Case {
        uint32_t mode;
        bool     high, overlay, alt;
        float    shineStrength, shineHeight;
        HGrMaterial (*want)(TrnMaterialTest*, bool high, bool alt);
    };
    auto plain = [](TrnMaterialTest* f, bool high, bool alt) {
        return high ? alt ? f->Data(builtin::kTrnHighAlt, sizeof(builtin::kTrnHighAlt), true)
                          : f->Data(builtin::kTrnHigh, sizeof(builtin::kTrnHigh), true)
                    : alt ? f->Data(builtin::kTrnLowAlt, sizeof(builtin::kTrnLowAlt), false)
                          : f->Data(builtin::kTrnLow, sizeof(builtin::kTrnLow), false);
    };
    auto lightMap = [](TrnMaterialTest* f, bool high, bool) {
        return high ? f->Data(builtin::kTrnHighLightMap, sizeof(builtin::kTrnHighLightMap), true)
                    : f->Data(builtin::kTrnLowLightMap, sizeof(builtin::kTrnLowLightMap), false);
    };
    auto overlaid = [](TrnMaterialTest* f, bool high, bool) {
        return f->Layered(high, f->overlay, 0x980, TRN_LAYER_FLAGS_LOW);
    };
    auto unlit = [](TrnMaterialTest* f, bool high, bool) {
        return f->Layered(high, f->t->textures.unlitTexture, 0x400180, TRN_LAYER_FLAGS_LOW);
    };
    const Case cases[] = {
        {0, true, false, false, 0, 0, plain},
        {0, false, false, true, 0, 0, plain},
        // No cube map for the shine on this map: the plain material.
        {0, true, false, false, 1, 500, plain},
        {1, true, true, false, 0, 0, overlaid},
        {1, false, true, false, 0, 0, overlaid},
        // Mode 1 without an overlay picture shows the ground as mode 0 does.
        {1, true, false, false, 0, 0, plain},
        {1, false, false, true, 0, 0, plain},
        // Mode 2: unlit where the shine applies (strength not 0 and the shine
        // height at least the negated top height, 100 here), else plain.
        {2, true, false, false, 0, 500, plain},
        {2, true, false, false, 1, 50, plain},
        {2, true, false, false, 1, 100, unlit},
        {2, false, false, false, 1, 500, unlit},
        {3, true, false, false, 0, 0, unlit},
        {3, false, false, false, 0, 0, unlit},
        {4, true, false, false, 0, 0, lightMap},
        {4, false, false, false, 0, 0, lightMap},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "mode " << c.mode << (c.high ? " high" : " low")
                                        << (c.overlay ? " overlay" : "") << " shine " << c.shineStrength << "@"
                                        << c.shineHeight);
        t->textures.m_displayMode = c.mode;
        t->textures.altMaterials  = c.alt;
        TerrainSetOverlayTexture(t, c.overlay ? overlay : nullptr);
        TerrainTexturesSetShine(t, nullptr, c.shineStrength, 1, 1, c.shineHeight);
        HGrMaterial got = Chunk(c.high);
        EXPECT_TRUE(Same(got, c.want(this, c.high, c.alt)));
    }
    }
}

// Program materials are tried once: a device that refuses the first one
// never gets another, and every chunk falls back to the ground layers.
TEST_F(TrnMaterialTest, RefusedProgramMaterialsAreNotTriedAgain) {
    Caps(TRN_CAPS_PROGRAMS | TRN_CAPS_PIXEL_PROGRAMS | TRN_CAPS_PROGRAM_EXTRA);
    recorder.Answer(DDI_CMD_VALIDATE_MATERIAL, DDI_NOT_SUPPORTED);
    const uint32_t groundFlags = TRN_LAYER_FLAGS_LOW + 0x62;
    for (bool high : {true, false}) {
        SCOPED_TRACE(high);
        const TrnValidation kind = high ? TRN_VALID_HIGH_PROGRAM : TRN_VALID_LOW_PROGRAM;
        EXPECT_EQ(t->textures.validation[kind], 1u);
        const GrMaterialCounts before = GrMaterialGetCounts();
        EXPECT_TRUE(Same(Chunk(high), Layered(high, nullptr, 0, groundFlags)));
        EXPECT_EQ(t->textures.validation[kind], 0u);
        // The refused program material is gone again.
        EXPECT_EQ(GrMaterialGetCounts().programs, before.programs);
        EXPECT_TRUE(Same(Chunk(high), Layered(high, nullptr, 0, groundFlags)));
    }
    // A device that accepts the first: that and every later one is used unchecked.
    recorder.Answer(DDI_CMD_VALIDATE_MATERIAL, DDI_OK);
    t->textures.validation[TRN_VALID_HIGH_PROGRAM] = 1;
    const size_t before = recorder.records.size();
    HGrMaterial  first  = Chunk(true);
    EXPECT_EQ(t->textures.validation[TRN_VALID_HIGH_PROGRAM], 2u);
    EXPECT_FALSE(Same(first, Layered(true, nullptr, 0, groundFlags)));
    EXPECT_TRUE(Same(Chunk(true), first));
    uint32_t validations = 0;
    for (size_t i = before; i < recorder.records.size(); ++i)
        validations += recorder.records[i].Type() == DDI_CMD_VALIDATE_MATERIAL;
    EXPECT_EQ(validations, 1u);
    // Without the two extra bits no program is built at all.
    t->textures.validation[TRN_VALID_HIGH_PROGRAM] = 1;
    Caps(TRN_CAPS_PROGRAMS);
    EXPECT_TRUE(Same(Chunk(true), Layered(true, nullptr, 0, groundFlags)));
    EXPECT_EQ(t->textures.validation[TRN_VALID_HIGH_PROGRAM], 1u);
}

// What a chunk material is, for the tables below: "data" for built-in
// material data, "program" and the texture count of each program pass,
// "layers" for the ground layers with the vertex colour, or the stage
// operations of an explicit pass.
std::string KindOf(HGrMaterial m, HGrMaterial layers) {
    if (!m)
        return "none";
    if (IGrMaterialFromHandle(m) == IGrMaterialFromHandle(layers))
        return "layers";
    GrMaterialDrawInfo info{};
    IGrMaterialGetDrawInfo(IGrMaterialFromHandle(m), &info);
    if (GrMaterialDdiIsBinary(info.shaderId))
        return "data";
    std::string kind;
    uint32_t    counts[8] = {};
    for (uint32_t pass = 0; pass < 8; ++pass) {
        DdiStage stages[8];
        uint32_t flags = 0, kinds = 0, last = 0;
        counts[pass] = 8;
        if (!GrMaterialDdiGetPass(info.shaderId, pass, counts, stages, &flags, &kinds, &last))
            return "fallback";
        const uint32_t   n   = counts[pass];
        const DdiStage&  end = stages[n - 1];
        if (end.reserved[0] != 0xFFFFFFFF) {
            kind += (pass ? "+" : "program ") + std::to_string(n - 1);
        } else {
            kind += "pass";
            for (uint32_t i = 0; i + 1 < n; ++i)
                kind += (i ? "," : " ") + std::to_string(stages[i].colorOp) + (stages[i].layer == 0xFFFFFFFF ? "d" : "");
        }
        if (last)
            break;
    }
    return kind;
}

// The material of a high- and a low-detail chunk by the device's capability
// word, its answer to the material test, the texture quality and the shine,
// for display mode 0 (and 2, which is mode 0 where no shine applies).
TEST_F(TrnMaterialTest, MaterialKindsByCapabilities) {
    MsProgress progress;
    MapTestSetMap(MapDataCreateDefault(MAP_TYPE_CLIENT, {6144, 6144}, &progress));
    const uint32_t P = TRN_CAPS_PROGRAMS, PP = TRN_CAPS_PIXEL_PROGRAMS, X = TRN_CAPS_PROGRAM_EXTRA,
                   S = TRN_CAPS_SHINE;
    struct Case {
        uint32_t    caps;
        bool        accept;
        int32_t     quality;
        float       shine;  // strength; the shine height always applies
        uint32_t    mode;
        const char *high, *low;
    };
    const Case cases[] = {
        {0, true, 0, 0, 0, "data", "data"},
        {0x07B3C1F1u, true, 0, 0, 0, "data", "data"},  // the GL ES back end's word
        // Programs, but not the two bits program materials need: the
        // explicit pass at high detail, the ground layers at low.
        {P, true, 0, 0, 0, "pass 0,7,7,13d", "layers"},
        {P | PP, true, 0, 0, 0, "pass 0,7,7,13d", "layers"},
        {P | X, true, 0, 0, 2, "pass 0,7,7,13d", "layers"},
        {P, false, 0, 0, 0, "layers", "layers"},
        {P | PP | X, true, 0, 0, 0, "program 4", "program 2"},
        {P | PP | X, false, 0, 0, 0, "layers", "layers"},
        // Shine: two programs (the plain one, then S, S, S, E added) from
        // quality 3, E alone below; without programs, the shine data.
        {P | PP | X | S, true, 3, 1, 0, "program 4+4", "program 2+4"},
        {P | PP | X | S, true, 2, 1, 0, "program 4+1", "program 2+1"},
        {P | PP | S, true, 3, 1, 0, "program 4+4", "program 2+4"},
        {P | PP | X | S, true, 3, 0, 0, "program 4", "program 2"},  // strength 0: no shine
        {P | X | S, true, 3, 1, 0, "pass 0,7,7,13d", "layers"},   // shine needs 0x8000 too
        {PP | S, true, 3, 1, 0, "data", "data"},
        {PP | S, true, 1, 1, 0, "data", "data"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << "caps 0x" << c.caps << std::dec << " accept " << c.accept
                                        << " quality " << c.quality << " shine " << c.shine << " mode " << c.mode);
        Caps(c.caps);
        recorder.Answer(DDI_CMD_VALIDATE_MATERIAL, c.accept ? DDI_OK : DDI_NOT_SUPPORTED);
        for (uint32_t& v : t->textures.validation)
            v = 1;
        TerrainTexturesSetQuality(&t->textures, c.quality);
        TerrainTexturesSetShine(t, nullptr, c.shine, 4, 1, 500);
        t->textures.m_displayMode = c.mode;
        const uint32_t groundFlags = t->textures.layerFlags + 0x62;
        EXPECT_EQ(KindOf(Chunk(true), Layered(true, nullptr, 0, groundFlags)), c.high);
        EXPECT_EQ(KindOf(Chunk(false), Layered(false, nullptr, 0, groundFlags)), c.low);
        // A refused kind is not tried again.
        if (!c.accept && (c.caps & P)) {
            EXPECT_EQ(t->textures.validation[TRN_VALID_HIGH_PASS], 0u);
        }
    }
    // The data shine and its simple form are the built-in ones.
    Caps(PP | S);
    TerrainTexturesSetQuality(&t->textures, 3);
    TerrainTexturesSetShine(t, nullptr, 1, 4, 1, 500);
    HGrTexture  env   = MapGetCubeMapTexture(Vec3{0, 0, 0});
    HGrMaterial shiny = Chunk(true);  // makes the stand-in shine texture
    ASSERT_TRUE(t->textures.shineTexture);
    const HGrTexture six[6] = {ground, ground, ground, light, t->textures.shineTexture, env};
    EXPECT_TRUE(Same(shiny, Keep(GrMaterialCreateFromData(sizeof(builtin::kTrnHighShine), builtin::kTrnHighShine,
                                                                6, six, 0, nullptr, 0))));
    TerrainTexturesSetQuality(&t->textures, 0);
    const HGrTexture five[5] = {ground, ground, ground, light, env};
    EXPECT_TRUE(Same(Chunk(true), Keep(GrMaterialCreateFromData(sizeof(builtin::kTrnHighShineSimple),
                                                                builtin::kTrnHighShineSimple, 5, five, 0, nullptr, 0))));
    MapTestSetMap(nullptr);
}

// ---- Built-in data -------------------------------------------------------------------

struct BuiltinFile {
    const char*    name;
    const uint8_t* bytes;
    size_t         size;
    const ContentBytes* written;
    uint32_t       textures, cubeMask;
};

#define FILE_OF(n, field, tex, cube) {#n, builtin::n, sizeof(builtin::n), &b.field, tex, cube}

TEST(TrnBuiltin, DataIsTheWritersAndTranslatesToGlsl) {
    ContentTrnBuiltins b;
    ContentTrnBuiltinWrite(&b);
    auto bytes = [](const std::vector<uint32_t>& tokens) {
        std::vector<uint8_t> out;
        for (uint32_t t : tokens)
            for (int i = 0; i < 4; ++i)
                out.push_back(uint8_t(t >> (8 * i)));
        return out;
    };
    const char* regenerate = "kv_content --terrain-builtins src/Engine/Map/Terrain/TrnBuiltin.inc";
    const BuiltinFile files[] = {
        FILE_OF(kTrnHigh, high[0], 4, 0),
        FILE_OF(kTrnHighAlt, high[1], 4, 0),
        FILE_OF(kTrnLow, low[0], 2, 0),
        FILE_OF(kTrnLowAlt, low[1], 2, 0),
        FILE_OF(kTrnHighLightMap, highLightMap[0], 4, 0),
        FILE_OF(kTrnHighLightMapAlt, highLightMap[1], 4, 0),
        FILE_OF(kTrnLowLightMap, lowLightMap[0], 2, 0),
        FILE_OF(kTrnLowLightMapAlt, lowLightMap[1], 2, 0),
        FILE_OF(kTrnHighShine, highShine, 6, 0x20),
        FILE_OF(kTrnHighShineSimple, highShineSimple, 5, 0x10),
        FILE_OF(kTrnLowShine, lowShine, 4, 0x8),
        FILE_OF(kTrnLowShineSimple, lowShineSimple, 3, 0x4),
    };
    std::vector<GlslangFile> glsl;
    for (const BuiltinFile& f : files) {
        SCOPED_TRACE(f.name);
        EXPECT_EQ(std::vector<uint8_t>(f.bytes, f.bytes + f.size), *f.written) << regenerate;
        const uint32_t size = uint32_t(f.size);
        ASSERT_EQ(GrMatFileCheckHeader(f.bytes, size), nullptr);
        GrMatRecord record;
        ASSERT_TRUE(GrMatFileReadRecord(f.bytes, size, &record));
        EXPECT_EQ(record.textureCount, f.textures);
        EXPECT_EQ(record.textureTypes, f.cubeMask);
        EXPECT_EQ(GrMatFileSortOrder(record.sortClass), 2u);  // opaque
        uint32_t       body  = 0;
        const uint8_t* chunk = GrMatFileFindChunk(f.bytes, size, AMAT_CHUNK_DX9S, &body);
        ASSERT_TRUE(chunk);
        Dx9sData data;
        ASSERT_TRUE(Dx9sParse(chunk, body + 8, &data));
        ASSERT_EQ(data.shaders.size(), 1u);
        ASSERT_EQ(data.techniques.size(), 1u);
        EXPECT_EQ(data.techniques[0].name[0], 'l');  // drawn at every shader level
        // Without its samplers a pass binds no texture to its stages.
        const Dx9sPass& pass = data.techniques[0].passes.at(0);
        ASSERT_EQ(pass.samplers.size(), size_t(f.textures));
        for (uint32_t i = 0; i < f.textures; ++i)
            EXPECT_EQ(data.samplers[pass.samplers[i]].layer, i);
        const DxShaderData&      shader = data.shaders[0];
        std::vector<const char*> names;
        for (const std::string& n : shader.names)
            names.push_back(n.c_str());
        GlslangTranslate(f.name, shader.tokens, names, shader.registers.data(), 0, GL_FRAGMENT_SHADER, &glsl);
    }
    // The programs of program materials, their constant i in register c<i>.
    const struct {
        const char*                  name;
        const uint8_t*               bytes;
        size_t                       size;
        const std::vector<uint32_t>* written;
        std::vector<const char*>     constants;
    } programs[] = {
        {"kTrnHighProgram", builtin::kTrnHighProgram, sizeof(builtin::kTrnHighProgram), &b.highProgram,
         {"lightDiffusePlusAmbient"}},
        {"kTrnLowProgram", builtin::kTrnLowProgram, sizeof(builtin::kTrnLowProgram), &b.lowProgram,
         {"lightDiffusePlusAmbient"}},
        {"kTrnShineProgram", builtin::kTrnShineProgram, sizeof(builtin::kTrnShineProgram), &b.shineProgram,
         {"trnShinyStrength", "trnShinyScale", "trnNScale"}},
        {"kTrnShineSimpleProgram", builtin::kTrnShineSimpleProgram, sizeof(builtin::kTrnShineSimpleProgram),
         &b.shineSimpleProgram, {"trnShinyStrength"}},
    };
    for (const auto& p : programs) {
        SCOPED_TRACE(p.name);
        EXPECT_EQ(std::vector<uint8_t>(p.bytes, p.bytes + p.size), bytes(*p.written)) << regenerate;
        std::vector<uint32_t> registers;
        for (uint32_t i = 0; i < p.constants.size(); ++i)
            registers.push_back(i | 1u << 16);
        GlslangTranslate(p.name, *p.written, p.constants, registers.data(), 0, GL_FRAGMENT_SHADER, &glsl);
    }
    EXPECT_EQ(GlslangCheck(glsl), "");
}

}  // namespace
