// The water surface: the disk and the generated textures against their
// formulas in double, the technique a device's capability word and the
// frame's parameters choose (on the recording back end), the resources each
// technique keeps, the per-frame constants and visibility, the reflection
// pass's records, and the built-in programs and material, which are the
// content writer's and translate to GLSL ES that the reference compiler
// accepts.
#include <gtest/gtest.h>

#include <glm/gtc/matrix_transform.hpp>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "Engine/Gr/Dx9/Dx9ShaderBinary.h"
#include "Engine/Gr/GrDevice.h"
#include "Engine/Gr/GrMatConst.h"
#include "Engine/Gr/GrMatFile.h"
#include "Engine/Gr/GrStageTransform.h"
#include "Engine/Gr/GrTex2d.h"
#include "Engine/Gr/GrTrans.h"
#include "Engine/Map/Water/MapWater.h"
#include "content/ContentWaterBuiltin.h"
#include "support/GrDdiRecorder.h"
#include "support/Glslang.h"
#include "support/GlslangTranslate.h"

namespace waterbuiltin {
#include "Engine/Map/Water/WaterBuiltin.inc"
}

namespace {

// The vertices are checked against a double-precision recomputation of the ring formula, then the
// index list at its seams: the start of the fan, the join between fan and quads, and the last
// quad. An off-by-one in the builder's loops would show at one of these places.
TEST(MapWaterDisk, RingsSpreadQuadraticallyAndTheIndicesCloseEveryRing) {
    std::vector<MapWaterVertex> v(WATER_DISK_VERTICES);
    std::vector<uint16_t>       idx(WATER_DISK_INDICES);
    // One centre vertex plus 16 rings of 24 gives 1 + 384 = 385. The indices are 24 triangles
    // around the centre (72) plus 15 bands of 23 quads at 6 indices each (2070), which makes 2142.
    EXPECT_EQ(v.size(), 385u);
    EXPECT_EQ(idx.size(), 2142u);
    MapWaterBuildDiskData(1000, v.data(), idx.data());
    EXPECT_EQ(v[0].x, 0.0f);
    EXPECT_EQ(v[0].y, 0.0f);
    for (uint32_t r = 0; r < 16; ++r)
        for (uint32_t i = 0; i < 24; ++i) {
            const MapWaterVertex& x = v[1 + 24 * r + i];
            // The angle step is a 23rd of a turn while a ring holds 24 vertices, so vertex 23
            // lands on vertex 0 again. The radius goes with the square of the ring number: at
            // radius 1000, ring 0 collapses to the centre, ring 1 lies at about 4.4 and ring 15 at
            // 1000.
            const double          a = 2 * M_PI * i / 23, radius = (r / 15.0) * (r / 15.0) * 1000;
            EXPECT_NEAR(x.x, std::cos(a) * radius, 1e-2) << r << " " << i;
            EXPECT_NEAR(x.y, std::sin(a) * radius, 1e-2) << r << " " << i;
            EXPECT_EQ(x.z, 0.0f);
        }
    for (const MapWaterVertex& x : v) {
        EXPECT_EQ(x.nx, 0.0f);
        EXPECT_EQ(x.ny, 0.0f);
        EXPECT_EQ(x.nz, -1.0f);
    }
    // The fan, its closing triangle, then two triangles a quad.
    EXPECT_EQ((std::vector<uint16_t>(idx.begin(), idx.begin() + 6)), (std::vector<uint16_t>{0, 2, 1, 0, 3, 2}));
    // Index 69 is where the 23 fan triangles end (23 * 3). The closing triangle takes three more,
    // so the first quad starts at 72 and joins vertices 1 and 2 of ring 0 to 25 and 26 of ring 1.
    EXPECT_EQ((std::vector<uint16_t>(idx.begin() + 69, idx.begin() + 78)),
              (std::vector<uint16_t>{0, 1, 24, 1, 2, 26, 1, 26, 25}));
    // The last quad starts at ring 14, vertex 22, so a is 359 and a + 25 is 384, the last vertex
    // of the disk.
    const uint16_t a = 1 + 24 * 14 + 22;
    EXPECT_EQ((std::vector<uint16_t>(idx.end() - 6, idx.end())),
              (std::vector<uint16_t>{a, uint16_t(a + 1), uint16_t(a + 25), a, uint16_t(a + 25), uint16_t(a + 24)}));
    for (uint16_t i : idx)
        EXPECT_LT(i, 385);
}

// The side of a mip level: it halves per level and is held at 1, so a 4-texel side gives 4, 2, 1,
// 1 and so on while the 256-texel side is still shrinking.
uint32_t WaterSide(uint32_t side, uint32_t level) {
    return std::max(side >> level, 1u);
}

// A fatal assertion here returns from this helper alone and the calling test carries on, which is
// why the callers loop over levels.size() and not over a fixed 9.
void ExpectChainShape(const MapWaterChain& c, uint32_t width, uint32_t height, uint32_t bytes) {
    EXPECT_EQ(c.width, width);
    EXPECT_EQ(c.height, height);
    ASSERT_EQ(c.levels.size(), 9u);  // 256 down to 1
    for (uint32_t k = 0; k < c.levels.size(); ++k)
        EXPECT_EQ(c.levels[k].size(), size_t(WaterSide(width, k)) * WaterSide(height, k) * bytes) << k;
}

// Every level is compared with the formula evaluated at that level's own size, not with a filtered
// copy of the level above. The tolerance of 1 absorbs rounding differences between the builder's
// arithmetic and the doubles used here.
TEST(MapWaterTextures, TheChainsFollowTheirFormulasOnEveryLevel) {
    const MapWaterChain fresnel = MapWaterBuildFresnel();
    ExpectChainShape(fresnel, 256, 4, 1);
    for (uint32_t k = 0; k < fresnel.levels.size(); ++k) {
        const uint32_t w = WaterSide(256, k), h = WaterSide(4, k);
        EXPECT_EQ(fresnel.levels[k][0], 255) << k;
        for (uint32_t y = 0; y < h; ++y)
            for (uint32_t x = 0; x < w; ++x) {
                // The curve falls steeply from left to right: 255 at x = 0, 9 at the middle (255 /
                // 1.5^8 is 9.9) and 1 at the right edge. It does not depend on y, so the rows of a
                // level are alike.
                const double want = std::floor(255 / std::pow(1 + double(x) / w, 8));
                EXPECT_NEAR(fresnel.levels[k][y * w + x], want, 1) << k << " " << x;
            }
    }
    const MapWaterChain bump = MapWaterBuildPerturbation();
    ExpectChainShape(bump, 256, 256, 2);
    double a = 1;
    // The amplitude shrinks by a quarter per level, so the ripples fade with distance: the 1 x 1
    // level keeps about a tenth of the full strength.
    for (uint32_t k = 0; k < bump.levels.size(); ++k, a *= 0.75) {
        const uint32_t n = WaterSide(256, k);
        for (uint32_t y = 0; y < n; ++y)
            for (uint32_t x = 0; x < n; ++x) {
                const double u = double(x) / n - 0.5, v = double(y) / n - 0.5;
                const double a1 = 55 * (u + v), a2 = 80 * (0.85 * v - u), a3 = 140 * (u + v), a4 = 150 * (0.85 * u - v);
                const double du = std::round(32 * a * (std::cos(a1) + std::cos(a2)) + 24 * a * (std::cos(a3) + std::cos(a4)));
                const double dv = std::round(32 * a * (std::sin(a1) + std::sin(a2)) + 24 * a * (std::sin(a3) + std::sin(a4)));
                // A texel is two signed bytes, du and then dv, so the byte has to be reinterpreted
                // as int8_t before comparing; a value such as -32 would otherwise read as 224.
                const int8_t gu = int8_t(bump.levels[k][2 * (y * n + x)]), gv = int8_t(bump.levels[k][2 * (y * n + x) + 1]);
                ASSERT_NEAR(gu, du, 1) << k << " " << x << " " << y;
                ASSERT_NEAR(gv, dv, 1) << k << " " << x << " " << y;
                // The largest possible sum is 2 * 32 + 2 * 24 = 112, which leaves room within a
                // signed byte.
                ASSERT_LE(std::abs(gu), 112);
                ASSERT_LE(std::abs(gv), 112);
            }
    }
    const MapWaterChain spot = MapWaterBuildSpecular();
    ExpectChainShape(spot, 256, 256, 1);
    // Texel 128 of 256 maps to u = v = 0, the exact centre of the spot, where the distance is zero
    // and the value is at its full 255.
    EXPECT_EQ(spot.levels[0][128 * 256 + 128], 255);
    for (uint32_t k = 0; k < spot.levels.size(); ++k) {
        const uint32_t n = WaterSide(256, k);
        for (uint32_t y = 0; y < n; ++y)
            for (uint32_t x = 0; x < n; ++x) {
                const double u = double(x) / n - 0.5, v = double(y) / n - 0.5, r = std::sqrt(u * u + v * v);
                // The spot falls off quickly: at r = 0.15 the value is 255 * 0.75^8, which floors
                // to 25. Beyond r = 0.6 the base turns negative and the even power would make it
                // positive again, so the comparison below expects plain 0 there.
                const double want = std::clamp(std::floor(255 * std::pow(1 - r / 0.6, 8)), 0.0, 255.0);
                ASSERT_NEAR(spot.levels[k][y * n + x], r > 0.6 ? 0.0 : want, 1) << k << " " << x << " " << y;
            }
    }
}

// ---- On the recording back end -----------------------------------------------------------

constexpr uint32_t kWaterAllCaps = 0x100000 | 0x8000 | 0x2000000 | 0x200;

// A windowed device on the recording back end with one water surface. Tests change the device
// through Metric and the surface through params, then run Update for a frame. The recorder member
// is constructed before SetUp creates the device and destroyed after TearDown has closed it.
class MapWaterSurfaceTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The wave phases are not tied to a surface, so they outlast a test. They are saved before
        // being zeroed and put back in TearDown, so that a test starts from a known height and
        // leaves nothing behind for the next one.
        const float zero[3] = {};
        MapWaterGetWavePhases(saved);
        MapWaterSetWavePhases(zero);
        device = GrDeviceCreate(0, 0, nullptr);
        // A fatal failure here skips the rest of SetUp and the test body, but TearDown still runs,
        // with water left at its initial null.
        ASSERT_TRUE(device);
        GrDeviceSetMode(device, GR_MODE_WINDOWED);
        Metric(GR_METRIC_WIDTH, 1920);
        Metric(GR_METRIC_HEIGHT, 1080);
        Metric(GR_METRIC_VIDEO_MEMORY, 0x10000000);
        Metric(GR_METRIC_CAPS, kWaterAllCaps);
        water = MapWaterCreate();
        params = *MapWaterGetDefaultParams();
    }
    void TearDown() override {
        // The surface goes before the device, in the reverse of the order in which SetUp made
        // them.
        MapWaterDestroy(water);
        GrDeviceClose(device);
        MapWaterSetWavePhases(saved);
    }
    // Writes to the windowed mode, the one SetUp selects; tests use it to pose as another display
    // size, memory size or capability word.
    void Metric(uint32_t metric, uint32_t value) {
        GrDeviceSetModeMetric(device, GR_MODE_WINDOWED, metric, int32_t(value));
    }
    // Runs one frame with the current params and returns the reflection flag. The flag starts at
    // 7, a value the tests do not expect, so a 0 or 1 shows that the update really wrote it. The
    // light bytes are in the order blue, green, red.
    uint32_t Update(float elapsed = 0.1f) {
        const uint8_t light[3] = {255, 128, 64};
        uint32_t      reflect  = 7;
        MapWaterUpdate(water, elapsed, {100, 200, 0}, {0, 0.6f, 0.8f}, light, params, &reflect);
        return reflect;
    }
    // Finds a material constant by name in the device's array, where an id owns four consecutive
    // floats. Id 24 needs at least 100 floats, for example; a shorter array gives null, so callers
    // assert on the pointer before reading it. The pointer refers to the device's own storage and
    // is not a copy.
    const float* Constant(const char* name) const {
        const uint32_t id = GrMatConstGetId(name);
        const auto&    c  = IGrDeviceFromHandle(device)->m_constants;
        return c.Count() >= 4 * (id + 1) ? c.Ptr() + 4 * id : nullptr;
    }
    uint32_t Materials() const {
        return uint32_t(std::count_if(std::begin(water->m_material), std::end(water->m_material),
                                      [](HGrMaterial m) { return m != nullptr; }));
    }

    GrDdiRecorder  recorder;
    HGrDevice      device = nullptr;
    CMapWater*     water  = nullptr;
    MapWaterParams params{};
    float          saved[3] = {};
};

// With the full capability word the parameters decide: fresnel selects 3, or 4 with specular as
// well; without fresnel, bump selects 2, and with neither it is 1. Clearing bit 0x100000 forces 0,
// clearing 0x8000 or 0x2000000 falls back to 2, and clearing 0x200 leaves the choice at 3.
TEST_F(MapWaterSurfaceTest, TheTechniqueFollowsTheParametersAndTheCapabilityWord) {
    const struct {
        uint32_t caps;
        float    fresnel, specular, bump;
        uint32_t technique;
    } cases[] = {
        {kWaterAllCaps, 0.5f, 0, 1, 3},
        {kWaterAllCaps, 0.5f, 1, 1, 4},
        {kWaterAllCaps, 0, 0, 1, 2},
        {kWaterAllCaps, 0, 0, 0, 1},
        {kWaterAllCaps & ~0x100000u, 0.5f, 1, 1, 0},
        {kWaterAllCaps & ~0x8000u, 0.5f, 1, 1, 2},
        {kWaterAllCaps & ~0x2000000u, 0.5f, 0, 1, 2},
        {kWaterAllCaps & ~0x200u, 0.5f, 0, 1, 3},  // the built-in material
    };
    // Which resources each technique keeps: reflection, colour, noise,
    // perturbation, fresnel, specular; and its material count.
    const bool keeps[5][6] = {{0, 0, 0, 0, 0, 0}, {1, 1, 1, 0, 0, 0}, {1, 1, 0, 1, 0, 0},
                              {1, 0, 0, 1, 1, 0}, {1, 0, 0, 1, 1, 1}};
    // Indexed by technique like the table above. Technique 1 keeps 32 materials where the others
    // keep one.
    const uint32_t materials[5] = {1, 32, 1, 1, 1};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.caps << " " << c.fresnel << " " << c.specular);
        // A new surface per case keeps the resources and the choice of the previous case from
        // carrying over. The capability word may be set after creation because the technique is
        // chosen in Update.
        MapWaterDestroy(water);
        water = MapWaterCreate();
        Metric(GR_METRIC_CAPS, c.caps);
        params.fresnel = c.fresnel, params.specular = c.specular, params.bumpScale = c.bump;
        Update();
        ASSERT_EQ(water->m_technique, c.technique);
        ASSERT_TRUE(water->m_model);
        const bool* k = keeps[c.technique];
        EXPECT_EQ(water->reflectionTarget != nullptr, k[0]);
        EXPECT_EQ(water->colorTexture != nullptr, k[1]);
        for (HGrTexture t : water->m_textureNoise)
            EXPECT_EQ(t != nullptr, k[2]);
        EXPECT_EQ(water->m_texturePerturbation != nullptr, k[3]);
        EXPECT_EQ(water->m_textureFresnel != nullptr, k[4]);
        EXPECT_EQ(water->m_textureSpecular != nullptr, k[5]);
        // The pattern texture is expected under all five techniques, so it has no column in the
        // table.
        EXPECT_TRUE(water->m_texturePattern);
        EXPECT_EQ(Materials(), materials[c.technique]);
        TArray<HGrModel> list{4};
        MapWaterAddModels(water, &list);
        ASSERT_EQ(list.Count(), 1u);
        EXPECT_EQ(list[0], water->m_model);
        EXPECT_EQ(IGrModelFromHandle(water->m_model)->m_renderGroup, 7u);
    }
}

TEST_F(MapWaterSurfaceTest, AFailedValidationDisallowsTheTechniqueForGood) {
    params.specular = 1;
    // Just one validation is refused. Technique 4 is the first choice with these parameters, so it
    // takes the refusal, and the same Update goes on to 3. The later Update meets no refusal, so
    // staying at 3 there can only come from the cleared techniqueAllowed entry.
    recorder.AnswerOnce(DDI_CMD_VALIDATE_MATERIAL, DDI_NOT_SUPPORTED);
    Update();
    EXPECT_EQ(water->m_technique, 3u);
    EXPECT_EQ(water->techniqueAllowed[4], 0u);
    // A new texture name rebuilds; technique 4 stays out.
    MapWaterSetPatternTexture(water, u"");
    // WATER_TECHNIQUES, one past the last technique, marks that none is chosen. Setting the
    // texture name drops the model at once, and the rebuild waits for the next Update.
    EXPECT_EQ(water->m_technique, WATER_TECHNIQUES);
    EXPECT_FALSE(water->m_model);
    Update();
    EXPECT_EQ(water->m_technique, 3u);
}

TEST_F(MapWaterSurfaceTest, TheReflectionTargetFollowsTheDisplayAndRebuildsOnlyTheModel) {
    // Set before the first Update, so the first target is already built at the higher quality:
    // 1024 x 512 for the 1920 x 1080 display.
    water->m_reflectQuality = 1;
    Update();
    EXPECT_EQ(water->reflectionSize[0], 1024u);
    EXPECT_EQ(water->reflectionSize[1], 512u);
    // The handles are kept to tell a reuse from a rebuild: the fresnel texture must still be the
    // same one after the target has changed size.
    const HGrTexture fresnel = water->m_textureFresnel;
    const HGrModel   model   = water->m_model;
    Update();
    EXPECT_EQ(water->m_model, model);  // a steady frame rebuilds nothing
    Metric(GR_METRIC_WIDTH, 800);
    Metric(GR_METRIC_HEIGHT, 600);
    Update();
    EXPECT_EQ(water->reflectionSize[0], 512u);
    EXPECT_EQ(water->reflectionSize[1], 512u);
    EXPECT_EQ(water->m_textureFresnel, fresnel);
    EXPECT_EQ(water->m_technique, 3u);
    // Under 64 MiB the quality drops for good.
    Metric(GR_METRIC_VIDEO_MEMORY, 0x3FFFFFF);
    // 0x3FFFFFF is one byte short of 64 MiB. The update lowers the stored quality itself, and the
    // target for the same 800 x 600 display halves from 512 to 256 a side.
    Update();
    EXPECT_EQ(water->m_reflectQuality, 0u);
    EXPECT_EQ(water->reflectionSize[0], 256u);
    EXPECT_EQ(water->reflectionSize[1], 256u);
    // A new radius rebuilds everything at it.
    params.radius = 33941;
    Update();
    EXPECT_EQ(water->radius, 33941.0f);
    EXPECT_NE(water->m_textureFresnel, nullptr);
}

TEST_F(MapWaterSurfaceTest, TheFrameSetsTheConstantsColourAndReflectionFlag) {
    params.absorption[0] = 0x10, params.absorption[1] = 0x20, params.absorption[2] = 0x30, params.absorption[3] = 255;
    params.specular                                                                                   = 0.5f;
    EXPECT_EQ(Update(), 1u);
    ASSERT_EQ(water->m_technique, 4u);
    const float* f = Constant("waterFresnel");
    ASSERT_TRUE(f);
    EXPECT_EQ(f[0], 0.5f);
    EXPECT_EQ(f[3], 0.5f);
    const float* a = Constant("waterAbsorption");
    ASSERT_TRUE(a);
    // The parameter bytes are blue, green, red, alpha, while the constant starts with red, so byte
    // 2 (0x30) comes out first and byte 0 (0x10) third.
    EXPECT_FLOAT_EQ(a[0], 0x30 / 255.0f);
    EXPECT_FLOAT_EQ(a[2], 0x10 / 255.0f);
    EXPECT_FLOAT_EQ(a[3], 254 / 255.0f);  // held to 1..254
    const float* p = Constant("waterPattern");
    ASSERT_TRUE(p);
    EXPECT_FLOAT_EQ(p[3], 0x60 / 255.0f);
    const float* s = Constant("waterSpecularColor");
    ASSERT_TRUE(s);
    // The light's byte times the specular strength, scaled to 0..1: red is 64 * 0.5 / 255, about
    // 0.125, and blue is 255 * 0.5 / 255 = 0.5.
    EXPECT_FLOAT_EQ(s[0], 64 * 0.5f / 255);  // red of B, G, R
    EXPECT_FLOAT_EQ(s[2], 255 * 0.5f / 255);
    EXPECT_EQ(s[3], 1.0f);
    // The top byte is the surface alpha, the same 0x60 that waterPattern carries in its fourth
    // float.
    EXPECT_EQ(IGrModelFromHandle(water->m_model)->m_submodel[0].color, 0x60808080u);
    // Stage transforms 1, 0 and 3 carry the bump scale.
    uint32_t        count;
    const GrMatrix* stages = IGrModelGetStageTransforms(IGrModelFromHandle(water->m_model), &count);
    ASSERT_EQ(count, 4u);
    for (uint32_t i : {0u, 1u, 3u})
        EXPECT_FLOAT_EQ(stages[i].m[0][0], 0.04f) << i;

    params.surface[3] = 255;
    // With the pattern fully opaque the reflection could not show through, so no reflection pass
    // is asked for. The next case restores this alpha first, so that it tests a zero absorption
    // alpha alone.
    EXPECT_EQ(Update(), 0u);
    params.surface[3] = 0x60, params.absorption[3] = 0;
    EXPECT_EQ(Update(), 0u);
    Metric(GR_METRIC_CAPS, 0);
    MapWaterDestroy(water);
    water = MapWaterCreate();
    // The absorption alpha is made nonzero again so that the 0 expected next comes from the
    // technique and not from the alpha of the case before.
    params.absorption[3] = 0xC0;
    EXPECT_EQ(Update(), 0u);  // technique 0 keeps no target
    EXPECT_EQ(water->m_technique, 0u);
}

// The texture matrix as a 4 x 4 of column vectors.
glm::dmat4 WaterMat4(const GrMatrix& m) {
    // GrMatrix holds three rows of four with the translation in the last column, and glm indexes
    // by column first, so m[0][3] lands in out[3][0]. The identity supplies the missing bottom
    // row.
    glm::dmat4 out(1.0);
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 4; ++c)
            out[c][r] = m.m[r][c];
    return out;
}

void ExpectWaterMatrix(const GrMatrix& got, const glm::dmat4& want, const char* what) {
    const glm::dmat4 g = WaterMat4(got);
    // The tolerance is mostly relative because the engine works in floats: an entry of 300 may be
    // off by about 0.003, while one near zero must agree to a millionth.
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 4; ++c)
            EXPECT_NEAR(g[c][r], want[c][r], 1e-6 + 1e-5 * std::abs(want[c][r])) << what << " " << r << " " << c;
}

TEST_F(MapWaterSurfaceTest, SteadyFramesQueryNoMetricsAndTheLayersFollowViewProjectionAndBump) {
    // The view and projection stacks are global, and a failed assertion returns early. Resetting
    // them in a destructor covers that way out too.
    struct TransReset {
        ~TransReset() {
            GrTransIdentity(GR_TRANSFORM_VIEW);
            GrTransIdentity(GR_TRANSFORM_PROJECTION);
        }
    } transReset;
    // Puts the scroll of both layers back to zero; the offsets expected below are counted from
    // there.
    MapWaterResetWaves();
    params.windX = 0.6f, params.windY = 0.8f, params.speed0 = 2, params.speed1 = 3;
    params.layerScale = 4, params.patternScale = 6, params.bumpScale = 1;
    // A turned and moved view, and a projection with its own slopes.
    const glm::dmat4 view = glm::translate(glm::dmat4(1.0), glm::dvec3(-300, 50, -20)) *
                            glm::rotate(glm::dmat4(1.0), 0.7, glm::dvec3(0, 0, 1)) *
                            glm::rotate(glm::dmat4(1.0), -0.3, glm::dvec3(1, 0, 0));
    auto setView = [](const glm::dmat4& v) {
        GrMatrix m{};
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 4; ++c)
                m.m[r][c] = float(v[c][r]);
        m.flags = GR_MATRIX_ROTATE;
        GrTransSetMatrix(GR_TRANSFORM_VIEW, &m);
    };
    auto setProjection = [](float a, float b, float c) {
        GrMatrix m{};
        m.m[0][0] = a, m.m[1][1] = b, m.m[2][2] = c, m.flags = GR_MATRIX_SCALE;
        GrTransSetMatrix(GR_TRANSFORM_PROJECTION, &m);
    };
    setView(view);
    setProjection(2, 4, 1);
    // The first frame builds the resources and reads the metrics, so it has to be over before
    // recorder.Clear() starts the steady stretch.
    Update(0.1f);
    ASSERT_EQ(water->m_technique, 3u);
    const uint32_t color = 0xFF405060;
    // The fog the environment sets between frames stays queued: a steady
    // frame reads no metric, so nothing applies the state early.
    recorder.Clear();
    // A frame moves layer 0 by 0.1 * 0.01 * 2 = 0.002 along the wind (0.6, 0.8), so 0.0012 in x.
    // Layer 2 moves by 0.1 * 0.02 * 3 = 0.006 against it. These starting values already count the
    // first frame.
    double offset0[2] = {0.6f * (0.1f * 0.01f * 2), 0.8f * (0.1f * 0.01f * 2)};
    double offset1[2] = {-0.6f * (0.1f * 0.02f * 3), -0.8f * (0.1f * 0.02f * 3)};
    for (int frame = 0; frame < 3; ++frame) {
        // A different fog start per frame keeps a state change pending each time, so a metric read
        // would have something to flush and would leave a record.
        GrDeviceSetFog(device, &color, 100.0f + float(frame), 900);
        Update(0.1f);
        offset0[0] += 0.6 * 0.002, offset0[1] += 0.8 * 0.002;
        offset1[0] -= 0.6 * 0.006, offset1[1] -= 0.8 * 0.006;
    }
    EXPECT_TRUE(recorder.OfType(DDI_CMD_APPLY_STATE).empty());
    EXPECT_TRUE(recorder.calls.empty());
    // The surface stands at the wave height.
    GrTransPush(GR_TRANSFORM_WORLD);
    // Puts the model's transform on top of the world stack, where the check reads it; the push and
    // pop around it keep the stack's own matrix intact.
    GrModelGetTransform(water->m_model, 0);
    glm::dmat4 lift(1.0);
    lift[3][2] = MapWaterGetHeight(water);
    ExpectWaterMatrix(*GrTransGetMatrix(GR_TRANSFORM_WORLD), lift, "world");
    GrTransPop(GR_TRANSFORM_WORLD, 1);

    // Layers 0 and 2 scroll in the world: offset, scale, then the inverse view.
    auto scroll = [](const double o[2], double k, const glm::dmat4& v) {
        // Read from right to left: the inverse view takes a camera-space point back to the world,
        // then it is scaled, then shifted. The shift comes last, so the offset is in texture units
        // and is not multiplied by the layer's scale.
        return glm::translate(glm::dmat4(1.0), glm::dvec3(o[0], o[1], 0)) *
               glm::scale(glm::dmat4(1.0), glm::dvec3(k)) * glm::inverse(v);
    };
    const CIGrModel* model = IGrModelFromHandle(water->m_model);
    ASSERT_GE(model->m_texTransform.Count(), 3u);
    ExpectWaterMatrix(model->m_texTransform[0], scroll(offset0, 4 * 0.00025, view), "layer 0");
    ExpectWaterMatrix(model->m_texTransform[2], scroll(offset1, 6 * 0.0005, view), "layer 2");
    // Layer 1 maps the slopes' rectangle (c / a, c / b) onto the unit square.
    glm::dmat4 reflect(1.0);
    // With a = 2, b = 4 and c = 1 the slopes reach 0.5 across and 0.25 up, giving factors 1 and 2.
    // The 0.5 sits in the z column, so it becomes a plain shift once divided by z: a slope x / z
    // of 0.5 maps to 1, and -0.5 to 0.
    reflect[0][0] = 1 / (2 * 0.5), reflect[1][1] = 1 / (2 * 0.25), reflect[2][0] = 0.5, reflect[2][1] = 0.5;
    ExpectWaterMatrix(model->m_texTransform[1], reflect, "layer 1");

    // A new view, projection and bump scale reach the model on the next frame.
    const glm::dmat4 view2 = glm::translate(glm::dmat4(1.0), glm::dvec3(40, -70, 10)) *
                             glm::rotate(glm::dmat4(1.0), -1.2, glm::dvec3(0, 0, 1));
    setView(view2);
    setProjection(1, 1, 2);
    params.bumpScale = 2.5f;
    // The frame leaves the texture stack as it found it.
    GrTransPush(GR_TRANSFORM_TEXTURE);
    glm::dmat4 outside(1.0);
    outside[3][0] = 7, outside[0][0] = 3;
    GrMatrix outsideMatrix{};
    // The 3 and the 7 are marks that the water's own layers would not produce, so a leftover or
    // missing pop in Update shows up in the comparison after it.
    outsideMatrix.m[0][0] = 3, outsideMatrix.m[0][3] = 7, outsideMatrix.m[1][1] = outsideMatrix.m[2][2] = 1;
    outsideMatrix.flags = GR_MATRIX_SCALE;
    GrTransSetMatrix(GR_TRANSFORM_TEXTURE, &outsideMatrix);
    Update(0.1f);
    ExpectWaterMatrix(*GrTransGetMatrix(GR_TRANSFORM_TEXTURE), outside, "texture stack");
    GrTransPop(GR_TRANSFORM_TEXTURE, 1);
    offset0[0] += 0.6 * 0.002, offset0[1] += 0.8 * 0.002;
    offset1[0] -= 0.6 * 0.006, offset1[1] -= 0.8 * 0.006;
    // The new projection has c / a = c / b = 2, so both factors become 0.25 while the shifts of
    // 0.5 stay.
    reflect[0][0] = reflect[1][1] = 1 / (2 * 2.0);
    // Both lists hold each layer.
    for (const TArray<GrMatrix>* list : {&model->m_texTransform, &model->m_texTransform2}) {
        ASSERT_GE(list->Count(), 3u);
        ExpectWaterMatrix((*list)[0], scroll(offset0, 4 * 0.00025, view2), "layer 0, new view");
        ExpectWaterMatrix((*list)[2], scroll(offset1, 6 * 0.0005, view2), "layer 2, new view");
        ExpectWaterMatrix((*list)[1], reflect, "layer 1, new projection");
    }
    uint32_t        count;
    const GrMatrix* stages = IGrModelGetStageTransforms(model, &count);
    ASSERT_GE(count, 2u);
    for (uint32_t i : {0u, 1u})
        EXPECT_FLOAT_EQ(stages[i].m[0][0], 2.5f * 0.04f) << i;

    // A display change is still seen at once.
    Metric(GR_METRIC_WIDTH, 640);
    Metric(GR_METRIC_HEIGHT, 480);
    Update(0.1f);
    EXPECT_EQ(water->reflectionSize[0], 256u);
    EXPECT_EQ(water->reflectionSize[1], 128u);
}

TEST_F(MapWaterSurfaceTest, BothAlphasAtZeroHideTheSurfaceWhileTheWavesMove) {
    // Hiding the surface must not stop its clock, since the height is still computed and read in
    // frames where nothing is drawn.
    params.absorption[3] = params.surface[3] = 0;
    params.level = 40, params.amplitude = 2;
    std::vector<float> heights;
    for (int i = 0; i < 200; ++i) {
        Update(0.37f);
        heights.push_back(MapWaterGetHeight(water));
        TArray<HGrModel> list{4};
        MapWaterAddModels(water, &list);
        ASSERT_EQ(list.Count(), 0u);
        EXPECT_EQ(water->visible, 0u);
    }
    EXPECT_GT(*std::max_element(heights.begin(), heights.end()) - *std::min_element(heights.begin(), heights.end()),
              1.0f);
    for (float h : heights) {
        // The height is the level plus three waves, each within the amplitude, so it stays within
        // 40 +/- 6 on the negative side; z grows downward, which puts a level of 40 at -40.
        EXPECT_GE(h, -40 - 3 * 2.0f);
        EXPECT_LE(h, -40 + 3 * 2.0f);
    }
    // From phases at zero an update of no time leaves the height at -level.
    const float zero[3] = {};
    MapWaterSetWavePhases(zero);
    Update(0);
    EXPECT_EQ(MapWaterGetHeight(water), -40.0f);
}

TEST_F(MapWaterSurfaceTest, TheReflectionPassClipsAUnitBelowTheSurfaceAndReturnsToTheBackBuffer) {
    Update();
    ASSERT_TRUE(water->reflectionTarget);
    // Drops what the update recorded, so the counts below belong to the reflection pass alone.
    recorder.Clear();
    // The pass is run without models: binding the target, clearing it, clipping and returning to
    // the back buffer have to happen even when there is nothing to reflect.
    MapWaterRenderReflection(water, 0, nullptr);
    GrDeviceFlush(device);  // the end of the clipping goes with the next batch
    const auto targets = recorder.OfType(DDI_CMD_RENDER_TARGET);
    ASSERT_EQ(targets.size(), 2u);
    EXPECT_EQ(targets[0].As<DdiCmdRenderTarget>().colorId, IGrTextureGetId(IGrTextureFromHandle(water->reflectionTarget)));
    EXPECT_EQ(targets[1].As<DdiCmdRenderTarget>().colorId, DDI_INVALID_ID);
    const auto planes = recorder.OfType(DDI_CMD_CLIP_PLANES);
    ASSERT_EQ(planes.size(), 2u);
    EXPECT_EQ(planes[0].Word(12), 1u);
    // The plane keeps points where -z + height + 1 is not negative. With the height at 0, a point
    // at z = -200 gives 201 and stays, and one at z = 100 gives -99 and is cut. The extra unit
    // keeps geometry that dips just below the surface.
    EXPECT_EQ(planes[0].Float(24), -1.0f);
    EXPECT_EQ(planes[0].Float(28), MapWaterGetHeight(water) + 1.0f);
    EXPECT_EQ(planes[1].Word(12), 0u);
    const auto clears = recorder.OfType(DDI_CMD_CLEAR);
    ASSERT_EQ(clears.size(), 1u);
    EXPECT_EQ(clears[0].As<DdiCmdClear>().flags, DDI_CLEAR_COLOR | DDI_CLEAR_DEPTH);
}

// ---- Built-in data ---------------------------------------------------------------------------

std::vector<uint32_t> WaterTokens(const uint8_t* bytes, size_t size) {
    std::vector<uint32_t> tokens(size / 4);
    // Copying avoids reading a byte array through a uint32_t pointer, which alignment and aliasing
    // rules do not allow. The division above drops a tail shorter than four bytes.
    std::memcpy(tokens.data(), bytes, tokens.size() * 4);
    return tokens;
}

// The checked-in bytes must equal what the content writer produces now, so changing the writer
// without regenerating the include fails here, with the command to run in the message. The same
// programs are then translated to GLSL.
TEST(MapWaterBuiltin, DataIsTheWritersAndTranslatesToGlsl) {
    ContentWaterBuiltins b;
    ContentWaterBuiltinWrite(&b);
    const char* regenerate = "kv_content --water-builtins src/Engine/Map/Water/WaterBuiltin.inc";
    std::vector<GlslangFile> glsl;
    const struct {
        const char*                  name;
        const uint8_t*               bytes;
        size_t                       size;
        const std::vector<uint32_t>* written;
        GLenum                       stage;
    } programs[] = {
        {"kWaterPixel1", waterbuiltin::kWaterPixel1, sizeof(waterbuiltin::kWaterPixel1), &b.pixel[0], GL_FRAGMENT_SHADER},
        {"kWaterPixel2", waterbuiltin::kWaterPixel2, sizeof(waterbuiltin::kWaterPixel2), &b.pixel[1], GL_FRAGMENT_SHADER},
        {"kWaterVertex1", waterbuiltin::kWaterVertex1, sizeof(waterbuiltin::kWaterVertex1), &b.vertex[0], GL_VERTEX_SHADER},
        {"kWaterVertex2", waterbuiltin::kWaterVertex2, sizeof(waterbuiltin::kWaterVertex2), &b.vertex[1], GL_VERTEX_SHADER},
    };
    std::vector<const char*> names;
    std::vector<uint32_t>    registers;
    for (const std::string& n : ContentWaterConstantNames()) {
        // The low half is the register, which is the name's position in the list, and the 1 above
        // bit 16 is the register count. Name 7 gives 0x10007, so reordering the names would move
        // the constants to other registers.
        registers.push_back(uint32_t(names.size()) | 1u << 16);
        names.push_back(n.c_str());
    }
    ASSERT_EQ(names.size(), 25u);
    EXPECT_STREQ(names[7], "grZhot");
    EXPECT_STREQ(names[24], "waterSpecularColor");
    for (const auto& p : programs) {
        SCOPED_TRACE(p.name);
        // This is an EXPECT so that a stale array still lets the translation run; that works on
        // the writer's tokens and reports its own result.
        EXPECT_EQ(WaterTokens(p.bytes, p.size), *p.written) << regenerate;
        GlslangTranslate(p.name, *p.written, names, registers.data(), p.stage == GL_VERTEX_SHADER ? 0x5u : 0u,
                         p.stage, &glsl);
    }
    const uint8_t* file = waterbuiltin::kWaterMaterial;
    const uint32_t size = uint32_t(sizeof(waterbuiltin::kWaterMaterial));
    EXPECT_EQ(std::vector<uint8_t>(file, file + size), b.material) << regenerate;
    Dx9sData data;
    GlslangTranslateMaterial("kWaterMaterial", file, size, 4, 0x5u, &data, &glsl);
    // The sources gathered from the four programs and the material go through the compiler
    // together, after the loop, so one stale program does not hide the result for the others.
    EXPECT_EQ(GlslangCheck(glsl), "");
}

}  // namespace
