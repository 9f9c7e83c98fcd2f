// The sky drawn through the graphics core on the GL ES back end (llvmpipe,
// headless), its textures DDS files in a temporary folder: the outer dome
// along the view shows the ramp texture at the ring coordinates the dome
// table gives, two selected sets mix by their weights, and the sun quad
// stands where glm projects the sun direction and goes with size 0.
#include <gtest/gtest.h>

#include <cmath>
#include <glm/gtc/matrix_transform.hpp>
#include <string>
#include <vector>

#include "Engine/Gr/GrModel.h"
#include "Engine/Gr/GrTrans.h"
#include "Engine/Map/Env/Env.h"
#include "Engine/Map/Env/EnvImport.h"
#include "content/ContentEnv.h"
#include "support/GrGlDevice.h"
#include "support/GrGlm.h"
#include "support/TempFolder.h"

namespace {

constexpr uint32_t kGlW = 64, kGlH = 64;
constexpr float    kGlDepth = 40000;  // beyond the dome and its sun
constexpr float    kGlHalf  = kGlDepth;  // a quarter turn across each way

// Ramp A: red up, green down the rows; ramp B: blue up.
uint32_t RampA(uint32_t, uint32_t y) {
    return 0xFF000040u | y << 16 | (255 - y) << 8;
}
uint32_t RampB(uint32_t, uint32_t y) {
    return 0xFF202000u | y;
}

struct GlRgb {
    double r, g, b;
};
GlRgb GlOf(uint32_t argb) {
    return {double(argb >> 16 & 255), double(argb >> 8 & 255), double(argb & 255)};
}

class EnvSkyGlTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!gl.Open(kGlW, kGlH))
            GTEST_SKIP() << "no GL ES device here";
        names = {gl.Art(folder, "rampA.dds", 4, 256, RampA), gl.Art(folder, "clear.dds", 4, 4, [](uint32_t, uint32_t) { return 0u; }),
                 gl.Art(folder, "rampB.dds", 4, 256, RampB), gl.Art(folder, "sun.dds", 4, 4, [](uint32_t, uint32_t) { return 0xFFFFFFFFu; })};
        for (const char16_t* extra : {u"e4", u"e5", u"e6", u"e7", u"e8", u"e9"})
            names.push_back(extra);
    }
    void TearDown() override {
        if (env)
            EnvDestroy(env);
        GrTransResetStacks();
    }
    // The set's environment with the sky rows made for the pictures: the
    // base on ramp A, record 0 on ramp B, clear clouds, no haze.
    void Load(uint8_t sunSize) {
        ContentEnv e;
        ContentEnvMake(0, 0, 9216, 6144, &e);
        e.skies = {{255, {0, 1, 0xFFFF}, 3, 0, 32768, 32768, sunSize, 0}, {255, {2, 1, 0xFFFF}, 0xFFFF, 0, 32768, 32768, 0, 0}};
        e.baseRows[5] = 0;
        for (ContentEnvLocal& l : e.locals)
            l.rows[5] = l.rows[5] ? 1 : 0;
        e.locals[0].rows[5] = 1;
        ContentBytes bytes;
        ContentEnvWrite(e, CONTENT_ENV_FAULT_NONE, uint32_t(names.size()), &bytes);
        std::u16string list;
        for (const std::u16string& n : names)
            list += n + u'\0';
        list += u'\0';
        env = EnvImportChunk(uint32_t(bytes.size()), bytes.data(), list.c_str());
        ASSERT_TRUE(env);
        EnvInit(env, {0, 0, 9216, 6144}, nullptr, nullptr);
        // The sky hazes itself: the world's fog would cover the whole dome.
        const uint32_t black = 0;
        GrDeviceSetFog(gl.device, &black, 1e6f, 1e7f);
        GrDeviceSetHaze(gl.device, 0, 0);
    }
    void Look(const Vec3& target) {
        GrTransResetStacks();
        const Rect window = {-kGlHalf, -kGlHalf, kGlHalf, kGlHalf};
        GrTransPerspective(GR_TRANSFORM_PROJECTION, &window, kGlDepth);
        const Vec3 eye = {0, 0, 0}, up = {0, 0, -1};
        GrTransLookAt(GR_TRANSFORM_VIEW, &eye, &target, &up);
    }
    // One frame of the selection, drawn until the files have loaded.
    std::vector<uint32_t> Picture(std::initializer_list<EnvSkySelect> selection) {
        env->sky.m_selectArray.SetCount(0);
        for (const EnvSkySelect& s : selection)
            EnvSkyAddWeight(&env->sky, s.key, s.weight);
        EnvSkyUpdate(&env->sky, 0, env, env->applied);
        TArray<HGrModel> list;
        EnvSkyRender(&env->sky, env->applied.sky, &list);
        GrModelsSetFrustum(list.Count(), list.Ptr());
        std::vector<uint32_t> last = gl.DrawModels(list.Count(), list.Ptr());
        for (int i = 0; i < 20; ++i) {
            std::vector<uint32_t> next = gl.DrawModels(list.Count(), list.Ptr());
            if (next == last)
                break;
            last.swap(next);
        }
        return last;
    }

    TempFolder                  folder;
    GrGlDevice                  gl;
    std::vector<std::u16string> names;
    CEnvironment*               env = nullptr;
};

// The ramp's value at v, as linear filtering reads the 256 rows.
double RampRow(double v) {
    return std::clamp(v * 256 - 0.5, 0.0, 255.0);
}

// The dome's v where a ray of elevation tangent t meets its wall (rings 0
// to 5 stand at radius R, ring k at height R h_k).
double WallV(double t) {
    const double h[6] = {0, 0.03125, 0.0625, 0.125, 0.25, 1};
    const double v[6] = {1, 0.96875, 0.9375, 0.875, 0.75, 0.25};
    for (int k = 0; k < 5; ++k)
        if (t <= h[k + 1])
            return v[k] + (v[k + 1] - v[k]) * (t - h[k]) / (h[k + 1] - h[k]);
    return -1;
}

TEST_F(EnvSkyGlTest, TheOuterDomeShowsTheRampAtTheRingsCoordinates) {
    Load(0);
    Look({1, 0, 0});
    const std::vector<uint32_t> frame = Picture({{-1, 1}});
    ASSERT_TRUE(env->sky.m_useShaders) << "GL ES reports both program bits";
    uint32_t checked = 0;
    // Up the middle column from just above the lowest ring to the roof.
    for (uint32_t row = 0; row < kGlH / 2; ++row) {
        const double t = (kGlH / 2.0 - (row + 0.5)) / (kGlH / 2.0) * kGlHalf / kGlDepth;
        if (t < 0.04 || t > 0.98)
            continue;
        const double want = RampRow(WallV(t));
        const GlRgb  got  = GlOf(gl.At(frame, kGlW / 2, row));
        EXPECT_NEAR(got.r, want, 4) << "row " << row << " t " << t;
        EXPECT_NEAR(got.g, 255 - want, 4) << "row " << row;
        EXPECT_NEAR(got.b, 0x40, 2) << "row " << row;
        ++checked;
    }
    EXPECT_GE(checked, 20u);
}

TEST_F(EnvSkyGlTest, TwoSetsMixBetweenTheirSinglePictures) {
    Load(0);
    Look({1, 0.2f, -0.3f});
    const std::vector<uint32_t> a     = Picture({{-1, 1}});
    const std::vector<uint32_t> b     = Picture({{0, 1}});
    const std::vector<uint32_t> mixed = Picture({{-1, 0.75f}, {0, 0.25f}});
    ASSERT_EQ(env->sky.built.count, 2u);
    uint32_t far = 0, differ = 0;
    for (size_t i = 0; i < mixed.size(); ++i) {
        const GlRgb x = GlOf(a[i]), y = GlOf(b[i]), m = GlOf(mixed[i]);
        differ += std::fabs(x.r - y.r) > 20;
        const double wr = 0.75 * x.r + 0.25 * y.r, wg = 0.75 * x.g + 0.25 * y.g, wb = 0.75 * x.b + 0.25 * y.b;
        far += std::fabs(m.r - wr) > 3 || std::fabs(m.g - wg) > 3 || std::fabs(m.b - wb) > 3;
    }
    EXPECT_GT(differ, mixed.size() / 2);  // the two sets do look different
    EXPECT_EQ(far, 0u);
}

// Weights that cross swap the entries but keep the layers built for them:
// the picture is the one a fresh build of the same selection draws.
TEST_F(EnvSkyGlTest, CrossedWeightsDrawWhatAFreshBuildDraws) {
    Load(0);
    Look({1, 0.2f, -0.3f});
    Picture({{-1, 0.75f}, {0, 0.25f}});
    CIGrModel* dome = IGrModelFromHandle(env->sky.m_outerDome);
    const CIGrMaterial* built = dome->m_submodel[0].material;
    const std::vector<uint32_t> crossed = Picture({{-1, 0.2f}, {0, 0.8f}});
    EXPECT_EQ(dome->m_submodel[0].material, built);
    EXPECT_EQ(env->sky.m_selectArray[0].key, 0);  // still sorted heaviest first
    EnvSkyInvalidate(&env->sky);
    const std::vector<uint32_t> fresh = Picture({{-1, 0.2f}, {0, 0.8f}});
    ASSERT_EQ(env->sky.built.entries[0].key, 0);
    uint32_t far = 0;
    for (size_t i = 0; i < fresh.size(); ++i) {
        const GlRgb x = GlOf(crossed[i]), y = GlOf(fresh[i]);
        far += std::fabs(x.r - y.r) > 1 || std::fabs(x.g - y.g) > 1 || std::fabs(x.b - y.b) > 1;
    }
    EXPECT_EQ(far, 0u);
    // And the two differ from the first weights' picture.
    const std::vector<uint32_t> first = Picture({{-1, 0.75f}, {0, 0.25f}});
    uint32_t differ = 0;
    for (size_t i = 0; i < fresh.size(); ++i)
        differ += std::fabs(GlOf(first[i]).r - GlOf(fresh[i]).r) > 20;
    EXPECT_GT(differ, fresh.size() / 4);
}

TEST_F(EnvSkyGlTest, TheSunStandsWhereGlmProjectsItAndGoesWithSizeZero) {
    Load(20);  // half size 20 / 256 x 25000
    const Vec3 sun = {-std::cos(env->base.v.light.sunAngle), 0, -std::sin(env->base.v.light.sunAngle)};
    const Vec3 target = {sun.x + 0.15f, sun.y - 0.1f, sun.z};
    Look(target);
    const std::vector<uint32_t> frame = Picture({{-1, 1}});
    double   sx = 0, sy = 0;
    uint32_t n  = 0;
    for (uint32_t y = 0; y < kGlH; ++y)
        for (uint32_t x = 0; x < kGlW; ++x) {
            const GlRgb c = GlOf(gl.At(frame, x, y));
            if (c.r >= 250 && c.g >= 250 && c.b >= 250)
                sx += x + 0.5, sy += y + 0.5, ++n;
        }
    ASSERT_GT(n, 4u);
    // Where glm puts the sun's centre: its left-handed look-at, then the
    // window at the projection's depth.
    const glm::mat4 view = glm::lookAtLH(glm::vec3(0), glm::vec3(target.x, target.y, target.z), glm::vec3(0, 0, -1));
    const glm::vec4 c    = view * glm::vec4(sun.x * ENV_SKY_FAR_DIST, sun.y * ENV_SKY_FAR_DIST, sun.z * ENV_SKY_FAR_DIST, 1);
    const double    px   = (1 + c.x / c.z * kGlDepth / kGlHalf) * kGlW / 2;
    const double    py   = (1 - c.y / c.z * kGlDepth / kGlHalf) * kGlH / 2;
    EXPECT_NEAR(sx / n, px, 1.0);
    EXPECT_NEAR(sy / n, py, 1.0);

    EnvValues none = env->applied;
    none.sky.sunSize = 0;
    env->sky.m_selectArray.SetCount(0);
    EnvSkyAddWeight(&env->sky, -1, 1);
    EnvSkyUpdate(&env->sky, 0, env, none);
    env->applied = none;
    const std::vector<uint32_t> after = Picture({{-1, 1}});
    uint32_t white = 0;
    for (uint32_t p : after)
        white += (p & 0xFFFFFF) == 0xFFFFFF;
    EXPECT_EQ(white, 0u);
}

}  // namespace
