// The cloud layers: the disc, the per-altitude alpha textures made from the
// terrain (decoded by libsquish and compared with the formula in double),
// the slots they share, the materials with their fallback, the selection
// that decides when models are rebuilt, and the fade with its stop rule.
#include <gtest/gtest.h>

#include <squish.h>

#include <cmath>
#include <string>
#include <vector>

#include "Engine/Gr/GrDevice.h"
#include "Engine/Gr/GrImage.h"
#include "Engine/Map/Env/Env.h"
#include "Engine/Map/Terrain/TrnPriv.h"
#include "support/GrDdiRecorder.h"
#include "support/LogCapture.h"

namespace {

// The rectangle spans 64 by 32 cells of 96 units, which makes 65 by 33 height samples, so the
// loops that fill the heights include both end indices.
const Rect kCloudRect = {0, 0, 64 * 96, 32 * 96};

// Heights rise to the east and a little to the south (up is negative).
float CloudTestHeight(uint32_t x, uint32_t y) {
    // The highest sample is the south-east corner at -(64 * 40 + 32 * 10) = -2880, so the slope
    // passes through the transition band of each altitude the alpha test uses.
    return -float(x * 40 + y * 10);
}

// Owns the terrain for the length of a test body. In the fixture tests it is freed before TearDown
// destroys the environment, so EnvDestroy must not reach into the terrain.
struct CloudTerrain {
    CloudTerrain() : terrain(TerrainCreate(kCloudRect, 0)) {
        for (uint32_t y = 0; y <= 32; ++y)
            for (uint32_t x = 0; x <= 64; ++x)
                terrain->mapMgr.heights.At(x, y) = CloudTestHeight(x, y);
    }
    ~CloudTerrain() { TerrainFree(terrain); }
    CTerrain* terrain;
};

TEST(EnvCloudDisc, SevenRingsAroundTheCentreFadingTowardTheRim) {
    std::vector<EnvCloudVertex> v(ENV_CLOUD_VERTICES);
    std::vector<uint16_t>       idx(ENV_CLOUD_INDICES);
    EnvCloudBuildDiscData(v.data(), idx.data());
    // One centre vertex plus seven rings of 24 gives 169.
    EXPECT_EQ(ENV_CLOUD_VERTICES, 169u);
    // The centre fan takes 24 * 3 = 72 indices. A ring's last vertex repeats its first, so each of
    // the six bands has 23 quads: 72 + 6 * 23 * 6 = 900.
    EXPECT_EQ(ENV_CLOUD_INDICES, 900u);
    EXPECT_EQ(v[0].color, 0xFFFFFFFFu);
    // The values are 255 * (1 - (k / 6)^2) truncated: ring 3 gives 255 * 0.75 = 191.25, hence 191.
    // Ring 0 has radius 0 and lies on the centre.
    const uint32_t alphas[7] = {255, 247, 226, 191, 141, 77, 0};
    for (uint32_t k = 0; k < 7; ++k) {
        const EnvCloudVertex& first = v[1 + 24 * k];
        EXPECT_EQ(first.color >> 24, alphas[k]) << k;
        EXPECT_NEAR(first.x, 28072.0 * k / 6, 1e-2) << k;
        EXPECT_NEAR(first.u, 0.5 * k / 6, 1e-6) << k;
        // The last vertex of a ring closes it on the first.
        const EnvCloudVertex& last = v[24 * k + 24];
        EXPECT_NEAR(last.x, first.x, 1e-2);
        EXPECT_NEAR(last.y, 0, 1e-2);
    }
    for (uint16_t i : idx)
        ASSERT_LT(i, 169);
    // The fan's last triangle wraps from vertex 24 back to vertex 1.
    EXPECT_EQ(idx[69], 0);
    EXPECT_EQ(idx[70], 24);
    EXPECT_EQ(idx[71], 1);
    // The first band's first quad: (A, B', B) and (A, A', B').
    const uint16_t quad[6] = {1, 26, 2, 1, 25, 26};
    for (uint32_t i = 0; i < 6; ++i)
        EXPECT_EQ(idx[72 + i], quad[i]);
}

TEST(EnvCloudAlpha, DecodedBySquishTheAlphaFollowsTheTerrainWithinOneStepOfItsBlock) {
    CloudTerrain   t;
    const struct {
        float altitude, thickness;
    } cases[] = {{1600, 0.25f}, {900, 0.1f}, {2500, 0.5f}};
    for (const auto& c : cases) {
        Coord2u dims{};
        ImgBits dxt = EnvCloudBuildAlphaImage(t.terrain, c.altitude, c.thickness, &dims);
        ASSERT_NE(dxt, nullptr);
        // 65 x 33 height samples: the next powers of two, halved.
        ASSERT_EQ(dims.x, 64u);
        ASSERT_EQ(dims.y, 32u);
        std::vector<uint8_t> rgba(size_t(dims.x) * dims.y * 4);
        squish::DecompressImage(rgba.data(), int(dims.x), int(dims.y), dxt[0], squish::kDxt5);
        uint32_t partial = 0;
        for (uint32_t j = 0; j < dims.y; ++j)
            for (uint32_t i = 0; i < dims.x; ++i) {
                // In integer arithmetic i * 65 / 64 is i for 0 to 63, and j * 33 / 32 is j for 0
                // to 31, so the last column and row of samples are not read. The minus sign turns
                // the height positive upward.
                const double height = -CloudTestHeight(i * 65 / 64, j * 33 / 32);
                // The alpha is full up to L and falls linearly to zero at the altitude itself. For
                // 1600 and 0.25, T is 800 and L is 800, so a height of 1200 gives 0.5 and a byte
                // of 127.
                const double T = 2.0 * c.thickness * c.altitude, L = c.altitude - T;
                const double alpha = height <= L ? 1 : std::max(1 - (height - L) / T, 0.0);
                const int    want  = int(alpha * 255);
                partial += want > 0 && want < 255;
                // A DXT5 block covers 4 by 4 texels in 16 bytes and begins with its two alpha
                // endpoints.
                const uint8_t* block = dxt[0] + 16 * ((j / 4) * (dims.x / 4) + i / 4);
                // With the first endpoint larger, the block interpolates in sevenths, otherwise in
                // fifths with 0 and 255 added as fixed values. Endpoints 200 and 130 give a step
                // of 10, so an error of 11 passes.
                const double   step  = std::abs(int(block[0]) - int(block[1])) / (block[0] > block[1] ? 7.0 : 5.0);
                const int      got   = rgba[4 * (size_t(j) * dims.x + i) + 3];
                ASSERT_LE(std::abs(got - want), step + 1) << i << ", " << j << " altitude " << c.altitude;
            }
        // Guards against an image of only 0 and 255, which would hardly exercise the sloping part
        // of the formula.
        EXPECT_GT(partial, 100u);
        GrImageFree(dxt);
    }
}

// Runs the cloud layers on a recorded device. The recorder is a member, so it exists before SetUp
// creates the device and outlives its closing in TearDown.
class EnvCloudLayersTest : public ::testing::Test {
protected:
    void SetUp() override {
        device = GrDeviceCreate(0, 0, nullptr);
        ASSERT_NE(device, nullptr);
        env             = EnvAlloc();
        env->base.v     = EnvGetDefaultValues();
        env->base.flags = 0xFFFFFFFF;
    }
    void TearDown() override {
        EnvDestroy(env);
        // Each name interned by a test must be given to the environment's base or records, because
        // a reference left over after EnvDestroy fails here.
        EXPECT_EQ(EnvNamePoolCount(), 0u);
        GrDeviceClose(device);
    }
    // Adds a record to the environment; the tests never delete it. The order of the calls sets the
    // key used by Select: the first record is 0, while -1 means the base. Call it before EnvInit,
    // which makes the alpha textures from the records.
    EnvRecord* Add(float altitude, float thickness, const char16_t* texture = u"sky/cloud.dds") {
        auto* r = new EnvRecord;
        r->x = r->y = 100;
        // Position and radii have no bearing on the results, since Select sets the weights
        // directly instead of deriving them from a camera position.
        r->innerRadiusSq = r->outerRadiusSq = 1;
        r->flags            = ENV_FLAG_CLOUD;
        r->v                = EnvGetDefaultValues();
        r->v.cloudAltitude  = altitude;
        r->v.cloudThickness = thickness;
        r->v.cloudTexture   = EnvNameIntern(texture);
        env->envArray.Add(r);
        return r;
    }
    // Replaces the whole selection and updates at once, so the models and the key can be checked
    // right after the call.
    void Select(std::initializer_list<EnvCloudSelect> entries) {
        env->clouds.select.SetCount(0);
        for (const EnvCloudSelect& e : entries)
            EnvCloudAddWeight(&env->clouds, e.key, e.weight);
        EnvCloudUpdate(&env->clouds, 0, {1, 0, 0});
    }

    GrDdiRecorder recorder;
    HGrDevice     device = nullptr;
    CEnvironment* env    = nullptr;
};

TEST_F(EnvCloudLayersTest, RecordsAtOneAltitudeShareATextureAndASixthAltitudeLogsTheLimit) {
    CloudTerrain t;
    // Seven records but six different altitudes: the two at 1000 share a slot, and 6000 finds all
    // five taken.
    for (float a : {1000.0f, 1000.0f, 2000.0f, 3000.0f, 4000.0f, 5000.0f, 6000.0f})
        Add(a, 0.2f);
    Add(7000, 0);                   // no thickness: no texture
    Add(8000, 0.2f, nullptr);       // no cloud texture either
    // Must be in place before EnvInit, where the limit is logged.
    LogCapture log;
    EnvInit(env, kCloudRect, t.terrain, nullptr);
    const float want[5] = {1000, 2000, 3000, 4000, 5000};
    for (uint32_t i = 0; i < 5; ++i) {
        EXPECT_NE(env->clouds.alphaTextures[i], nullptr) << i;
        EXPECT_EQ(env->clouds.alphaAltitudes[i], want[i]) << i;
    }
    EXPECT_EQ(log.Count(u"Maps can have a maximum of 5 cloud alpha textures."), 1u);
    // No update has run yet, so no selection has been built.
    EXPECT_EQ(env->clouds.selectKey, ENV_CLOUD_KEY_INVALID);
}

TEST_F(EnvCloudLayersTest, TheAlphaMaterialNeedsTheDevicesConsentElseTheCloudDrawsUnmasked) {
    CloudTerrain t;
    Add(1000, 0.2f);
    Add(2000, 0);
    EnvInit(env, kCloudRect, t.terrain, nullptr);
    // The answer has to be set before Select, because the materials are validated while the update
    // builds the models.
    recorder.Answer(DDI_CMD_VALIDATE_MATERIAL, DDI_OK);
    Select({{0, 0.7f}, {1, 0.3f}});
    ASSERT_NE(env->clouds.models[0], nullptr);
    ASSERT_NE(env->clouds.models[1], nullptr);
    EXPECT_TRUE(env->clouds.hasAlpha[0]);
    EXPECT_FALSE(env->clouds.hasAlpha[1]);  // no alpha texture at its altitude
    recorder.Answer(DDI_CMD_VALIDATE_MATERIAL, DDI_UNAVAILABLE);
    // The next selection equals the last one, which would keep the built models, so the changed
    // answer shows only after an invalidation.
    EnvCloudInvalidate(&env->clouds);
    Select({{0, 0.7f}, {1, 0.3f}});
    EXPECT_FALSE(env->clouds.hasAlpha[0]);
    EXPECT_NE(env->clouds.models[0], nullptr);
}

TEST_F(EnvCloudLayersTest, ASelectionEndingWithTheBaseRebuildsThoughItsKeyReadsAsTheBase) {
    Add(1000, 0);
    EnvInit(env, kCloudRect, nullptr, nullptr);
    env->base.v.cloudTexture = EnvNameIntern(u"sky/base-cloud.dds");
    Select({{-1, 1}});
    EXPECT_EQ(env->clouds.selectKey, -1);
    EXPECT_NE(env->clouds.models[0], nullptr);
    EXPECT_EQ(env->clouds.models[1], nullptr);
    const HGrModel baseAlone = env->clouds.models[0];
    // The key stays -1 while the entries change from the base alone to a record followed by the
    // base. Comparing keys alone would wrongly keep the old single model.
    Select({{0, 0.6f}, {-1, 0.4f}});
    EXPECT_EQ(env->clouds.selectKey, -1);
    EXPECT_NE(env->clouds.models[0], baseAlone);
    EXPECT_NE(env->clouds.models[1], nullptr);
    // Three entries keep the two heaviest, normalised.
    Select({{-1, 0.2f}, {0, 0.5f}});
    Select({{0, 0.5f}, {-1, 0.2f}});
    const HGrModel kept = env->clouds.models[0];
    // Repeating an identical selection must keep the handle, even though it too ends with the
    // base.
    Select({{0, 0.5f}, {-1, 0.2f}});
    EXPECT_EQ(env->clouds.models[0], kept);
}

// The layer lies at z = -altitude. The distance to it over 500, capped at 1, is squared and
// multiplied by opacity, weight and 255, then truncated. It counts the same above and below the
// layer: -1100 and -2100 both give 255 for 1600.
TEST(EnvCloudFade, TheAlphaByteFallsToZeroAtTheLayersHeight) {
    const struct {
        float    cameraZ, altitude, opacity, weight;
        uint32_t alpha;
    } cases[] = {
        {-1600, 1600, 1, 1, 0},       {-1350, 1600, 1, 1, 63},  // d = 0.5: 0.25 x 255
        {-1100, 1600, 1, 1, 255},     {0, 1600, 0.5f, 1, 127},  {0, 1600, 1, 0.5f, 127},
        {-2100, 1600, 1, 1, 255},     {-1601, 1600, 1, 1, 0},   // d^2 x 255 below 1
    };
    for (const auto& c : cases)
        EXPECT_EQ(EnvCloudFadeAlpha(c.cameraZ, c.altitude, c.opacity, c.weight), c.alpha) << c.cameraZ;
}

// Entries are drawn by falling weight, and the first with zero alpha ends the loop instead of
// being skipped. At -1000 the heavier record 0 is at its own height, so record 1 is not drawn
// either; at -3000 record 0 is drawn before record 1 stops the loop.
TEST_F(EnvCloudLayersTest, AnEntryWhoseAlphaIsZeroStopsTheRenderForTheRestOfTheFrame) {
    Add(1000, 0);
    Add(3000, 0);
    EnvInit(env, kCloudRect, nullptr, nullptr);
    Select({{0, 0.6f}, {1, 0.4f}});
    const struct {
        float    cameraZ;
        uint32_t drawn;
    } cases[] = {{-1000, 0}, {-3000, 1}, {-2000, 2}};
    for (const auto& c : cases) {
        TArray<HGrModel> list{8};
        EnvCloudRender(&env->clouds, {500, 700, c.cameraZ}, &list);
        EXPECT_EQ(list.Count(), c.drawn) << c.cameraZ;
    }
    // Crossed weights keep the models built: record 1 is now first and
    // stops the frame at its own height, and each entry draws its own model.
    const HGrModel low = env->clouds.models[0], high = env->clouds.models[1];
    // Only the drawing order follows the new weights. The models stay in the slots they were built
    // in, so an entry must find its model by its record and not by its rank.
    Select({{0, 0.3f}, {1, 0.7f}});
    EXPECT_EQ(env->clouds.models[0], low);
    EXPECT_EQ(env->clouds.models[1], high);
    TArray<HGrModel> list{8};
    EnvCloudRender(&env->clouds, {500, 700, -3000}, &list);
    EXPECT_EQ(list.Count(), 0u);
    // The list can be used again without clearing because the render before left it empty. Now
    // record 1 is drawn first and record 0 stops the loop, leaving only the higher layer's model.
    EnvCloudRender(&env->clouds, {500, 700, -1000}, &list);
    ASSERT_EQ(list.Count(), 1u);
    EXPECT_EQ(list[0], high);
}

}  // namespace
