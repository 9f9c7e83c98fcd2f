// Cloud layers and fireworks on GL ES (Mesa llvmpipe): the cloud disc over
// the terrain's alpha texture shows the cloud where the valley lies below
// the layer and what is under it where the mountain rises through; a
// fireworks star adds its colour at the pixel glm projects for it.
#include <gtest/gtest.h>

#include <cmath>
#include <glm/gtc/matrix_transform.hpp>
#include <string>

#include "Base/Rtl/Random.h"
#include "Engine/Gr/GrTrans.h"
#include "Engine/Map/Env/Env.h"
#include "Engine/Map/Env/EnvFireworks.h"
#include "Engine/Map/Terrain/TrnPriv.h"
#include "support/GrGlDevice.h"
#include "support/GrGlm.h"
#include "support/TempFolder.h"

namespace {

constexpr uint32_t  kCloudGlW = 64, kCloudGlH = 64;
constexpr float     kCloudGlDepth = 40000, kCloudGlHalf = 60000;  // 1.5 across per unit of depth
const Rect          kCloudGlRect  = {0, 0, 64 * 96, 32 * 96};
constexpr uint32_t  kCloudColor   = 0xFF30A0F0;
constexpr uint32_t  kGroundColor  = 0xFF204010;  // the frame under the layer

struct CloudGlRgb {
    int r, g, b;
};
CloudGlRgb CloudGlOf(uint32_t argb) {
    return {int(argb >> 16 & 255), int(argb >> 8 & 255), int(argb & 255)};
}
bool CloudGlNear(uint32_t a, uint32_t b, int tolerance) {
    const CloudGlRgb x = CloudGlOf(a), y = CloudGlOf(b);
    return std::abs(x.r - y.r) <= tolerance && std::abs(x.g - y.g) <= tolerance && std::abs(x.b - y.b) <= tolerance;
}

class EnvGlTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!gl.Open(kCloudGlW, kCloudGlH))
            GTEST_SKIP() << "no GL ES device here";
        env             = EnvAlloc();
        env->base.v     = EnvGetDefaultValues();
        env->base.flags = 0xFFFFFFFF;
        const uint32_t black = 0;
        GrDeviceSetFog(gl.device, &black, 1e6f, 1e7f);
        GrDeviceSetHaze(gl.device, 0, 0);
    }
    void TearDown() override {
        if (env)
            EnvDestroy(env);
        if (terrain)
            TerrainFree(terrain);
        GrTransResetStacks();
    }
    // The view of the environment's pass: the eye at (0, 0, camera z).
    glm::mat4 Look(const Vec3& target, const Vec3& up) {
        GrTransResetStacks();
        const Rect window = {-kCloudGlHalf, -kCloudGlHalf, kCloudGlHalf, kCloudGlHalf};
        GrTransPerspective(GR_TRANSFORM_PROJECTION, &window, kCloudGlDepth);
        const Vec3 eye = {0, 0, 0};
        GrTransLookAt(GR_TRANSFORM_VIEW, &eye, &target, &up);
        return glm::lookAtLH(glm::vec3(0), G(target), G(up));
    }
    // The pixel glm puts a point of the pass at (column, row from the top).
    void Project(const glm::mat4& view, const Vec3& p, double* x, double* y) const {
        const glm::vec4 c = view * glm::vec4(p.x, p.y, p.z, 1);
        *x = (1 + c.x / c.z * kCloudGlDepth / kCloudGlHalf) * kCloudGlW / 2;
        *y = (1 - c.y / c.z * kCloudGlDepth / kCloudGlHalf) * kCloudGlH / 2;
    }
    std::vector<uint32_t> Draw(TArray<HGrModel>& list, uint32_t clear) {
        GrModelsSetFrustum(list.Count(), list.Ptr());
        std::vector<uint32_t> last = gl.DrawModels(list.Count(), list.Ptr(), clear);
        // Files load in the background: draw until the picture settles.
        for (int i = 0; i < 20; ++i) {
            std::vector<uint32_t> next = gl.DrawModels(list.Count(), list.Ptr(), clear);
            if (next == last)
                break;
            last.swap(next);
        }
        return last;
    }

    TempFolder    folder;
    GrGlDevice    gl;
    CEnvironment* env     = nullptr;
    CTerrain*     terrain = nullptr;
};

TEST_F(EnvGlTest, TheCloudShowsOverTheValleyAndTheMountainRisesThroughIt) {
    // Valley to the west of column 30, a mountain of 5000 from column 34.
    terrain = TerrainCreate(kCloudGlRect, 0);
    for (uint32_t y = 0; y <= 32; ++y)
        for (uint32_t x = 0; x <= 64; ++x)
            terrain->mapMgr.heights.At(x, y) = x <= 30 ? 0.0f : x >= 34 ? -5000.0f : -1250.0f * float(x - 30);
    const std::u16string cloud = gl.Art(folder, "cloud.dds", 4, 4, [](uint32_t, uint32_t) { return kCloudColor; });
    EnvValues& b     = env->base.v;
    b.cloudTexture   = EnvNameIntern(cloud.c_str());
    b.cloudAltitude  = 1000;
    b.cloudThickness = 0.25f;
    b.cloudOpacity   = 1;
    b.cloudTexScale  = 1;
    EnvInit(env, kCloudGlRect, terrain, nullptr);
    ASSERT_NE(env->clouds.alphaTextures[0], nullptr);

    const Vec3 camera = {32 * 96, 16 * 96, 0};
    EnvCloudAddWeight(&env->clouds, -1, 1);
    EnvCloudUpdate(&env->clouds, 0, {1, 0, 0});
    ASSERT_TRUE(env->clouds.hasAlpha[0]);
    const glm::mat4  view = Look({0, 0, -1000}, {0, 1, 0});
    TArray<HGrModel> list{4};
    EnvCloudRender(&env->clouds, camera, &list);
    ASSERT_EQ(list.Count(), 1u);
    const std::vector<uint32_t> frame = Draw(list, kGroundColor);

    // 1000 units either side of the camera: valley (alpha 255) to the west,
    // mountain (alpha 0) to the east.
    double wx, wy, ex, ey;
    Project(view, {-1000, 0, -1000}, &wx, &wy);
    Project(view, {1000, 0, -1000}, &ex, &ey);
    ASSERT_TRUE(wx >= 0 && wx < kCloudGlW && ex >= 0 && ex < kCloudGlW) << wx << " " << ex;
    const uint32_t west = gl.At(frame, uint32_t(wx), uint32_t(wy));
    const uint32_t east = gl.At(frame, uint32_t(ex), uint32_t(ey));
    // The rim fade leaves the disc's vertex alpha just under 255 here.
    EXPECT_TRUE(CloudGlNear(west, kCloudColor, 6)) << std::hex << west;
    EXPECT_TRUE(CloudGlNear(east, kGroundColor, 2)) << std::hex << east;

    // Without the mask (the device's consent withdrawn in effect) the cloud
    // covers both sides.
    env->clouds.hasAlpha[0] = false;
    for (HGrTexture& t : env->clouds.alphaTextures)
        if (t) {
            HandleClose(HandleRecOf(t));
            t = nullptr;
        }
    EnvCloudInvalidate(&env->clouds);
    EnvCloudUpdate(&env->clouds, 0, {1, 0, 0});
    list.SetCount(0);
    EnvCloudRender(&env->clouds, camera, &list);
    const std::vector<uint32_t> plain = Draw(list, kGroundColor);
    EXPECT_TRUE(CloudGlNear(gl.At(plain, uint32_t(ex), uint32_t(ey)), kCloudColor, 6));
}

TEST_F(EnvGlTest, AFireworksStarAddsItsColourWhereGlmProjectsIt) {
    EnvInit(env, kCloudGlRect, nullptr, nullptr);
    const std::u16string white = gl.Art(folder, "star.dds", 4, 4, [](uint32_t, uint32_t) { return 0xFFFFFFFFu; });
    EnvFireworksStart(env, white.c_str(), white.c_str(), white.c_str(), white.c_str(), nullptr, nullptr, 0);
    EnvFireworks* fw = env->fireworks;
    ASSERT_NE(fw, nullptr);
    for (float& t : fw->timers)
        t = 1000;
    EnvParticle star{};
    star.position  = {1500, 6000, -4000};
    star.lifetime  = 10;
    star.startSize = star.endSize = 400;
    star.color     = 0xFFE04020;
    star.hold      = 1;
    EnvFireworksAddParticle(fw, 0, star, false);
    const Vec3 target = {0, 6000, -4000};
    Vec3       dir;
    MathNormalize3(&dir, target);
    EnvFireworksUpdate(fw, 0, {0, 0, 0}, dir);
    const glm::mat4  view = Look(target, {0, 0, -1});
    TArray<HGrModel> list{4};
    EnvFireworksRender(fw, &list);
    const std::vector<uint32_t> frame = Draw(list, 0xFF000000);
    double x, y;
    Project(view, star.position, &x, &y);
    ASSERT_TRUE(x >= 1 && x < kCloudGlW - 1 && y >= 1 && y < kCloudGlH - 1) << x << " " << y;
    EXPECT_TRUE(CloudGlNear(gl.At(frame, uint32_t(x), uint32_t(y)), star.color, 4))
        << std::hex << gl.At(frame, uint32_t(x), uint32_t(y));
    // Well away from the quad the night stays black.
    const uint32_t far = gl.At(frame, x < kCloudGlW / 2 ? kCloudGlW - 2 : 1, y < kCloudGlH / 2 ? kCloudGlH - 2 : 1);
    EXPECT_EQ(far & 0xFFFFFF, 0u);
}

}  // namespace
