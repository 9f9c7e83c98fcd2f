// The water surface drawn through the graphics core on the GL ES back end
// (llvmpipe, headless): the back end's capability word has no program
// materials, so fresnel 0.5 takes technique 3 through the built-in material
// file, and the disk seen from straight above shows the pattern wherever
// the ray through a pixel meets the plane inside the disk's radius.
#include <gtest/gtest.h>

#include <glm/gtc/matrix_transform.hpp>

#include <cmath>
#include <string>
#include <vector>

#include "Engine/Gr/GrBuild.h"
#include "Engine/Gr/GrDevice.h"
#include "Engine/Gr/GrFvf.h"
#include "Engine/Gr/GrGeoset.h"
#include "Engine/Gr/GrMaterial.h"
#include "Engine/Gr/GrTrans.h"
#include "Engine/Map/Water/MapWater.h"
#include "support/GrGlDevice.h"
#include "support/GrGlm.h"
#include "support/TempFolder.h"

namespace {

constexpr uint32_t kWaterGlSide   = 64;
constexpr float    kWaterGlDepth  = 40000;
constexpr float    kWaterGlEye    = 2000;  // above the surface
constexpr float    kWaterGlRadius = 1000;
constexpr uint32_t kWaterGlClear  = 0xFF000000;
constexpr uint32_t kWaterGlGreen  = 0xFF00C000;

class MapWaterGlTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!gl.Open(kWaterGlSide, kWaterGlSide))
            GTEST_SKIP() << "no GL ES device here";
        MapWaterGetWavePhases(saved);
        const float zero[3] = {};
        MapWaterSetWavePhases(zero);
        water = MapWaterCreate();
    }
    void TearDown() override {
        MapWaterDestroy(water);
        MapWaterSetWavePhases(saved);
        GrTransResetStacks();
    }
    void Look() {
        GrTransResetStacks();
        const Rect window = {-kWaterGlDepth, -kWaterGlDepth, kWaterGlDepth, kWaterGlDepth};  // 90 degrees across
        GrTransPerspective(GR_TRANSFORM_PROJECTION, &window, kWaterGlDepth);
        const Vec3 eye = {0, 0, -kWaterGlEye}, target = {0, 0, 0}, up = {0, 1, 0};
        GrTransLookAt(GR_TRANSFORM_VIEW, &eye, &target, &up);
    }
    // Frames of the update and the surface until the pattern file has loaded.
    std::vector<uint32_t> Picture(const MapWaterParams& params) {
        std::vector<uint32_t> last;
        for (int i = 0; i < 20; ++i) {
            const uint8_t light[3] = {255, 255, 255};
            uint32_t      reflect  = 0;
            MapWaterUpdate(water, 0, {0, 0, 0}, {0, 0, 1}, light, params, &reflect);
            TArray<HGrModel> list{4};
            MapWaterAddModels(water, &list);
            GrModelsSetFrustum(list.Count(), list.Ptr());
            std::vector<uint32_t> next = gl.DrawModels(list.Count(), list.Ptr(), kWaterGlClear);
            if (next == last)
                break;
            last.swap(next);
        }
        return last;
    }

    TempFolder  folder;
    GrGlDevice  gl;
    CMapWater*  water = nullptr;
    float       saved[3] = {};
};

TEST_F(MapWaterGlTest, TechniqueThreeDrawsThePatternOverTheDiskThroughTheBuiltInMaterial) {
    const std::u16string pattern =
        GrGlDevice::Art(folder, "pattern.dds", 4, 4, [](uint32_t, uint32_t) { return kWaterGlGreen; });
    MapWaterSetPatternTexture(water, pattern.c_str());
    MapWaterParams p = *MapWaterGetDefaultParams();
    p.radius = kWaterGlRadius, p.amplitude = 0, p.level = 0;
    // An opaque pattern at full weight: the surface is the pattern alone.
    for (int i = 0; i < 4; ++i)
        p.surface[i] = 255;
    Look();
    const std::vector<uint32_t> frame = Picture(p);
    ASSERT_EQ(water->m_technique, 3u);
    ASSERT_FALSE(uint32_t(GrDeviceGetMetric(gl.device, GR_METRIC_CAPS)) & 0x200u) << "GL ES takes the material file";
    ASSERT_EQ(frame.size(), size_t(kWaterGlSide) * kWaterGlSide);
    uint32_t inside = 0, outside = 0;
    for (uint32_t row = 0; row < kWaterGlSide; ++row)
        for (uint32_t col = 0; col < kWaterGlSide; ++col) {
            // Straight down the axis, a pixel's ray meets the plane at a
            // distance from the centre set by its offset from the middle.
            const double sx = (col + 0.5 - kWaterGlSide / 2.0) / (kWaterGlSide / 2.0);
            const double sy = (row + 0.5 - kWaterGlSide / 2.0) / (kWaterGlSide / 2.0);
            const double r  = kWaterGlEye * std::hypot(sx, sy);
            const uint32_t got = gl.At(frame, col, row) & 0xFFFFFF;
            // The 23-sided rim lies between R cos(pi / 23) and R.
            if (r < 0.97 * kWaterGlRadius) {
                EXPECT_EQ(got, kWaterGlGreen & 0xFFFFFF) << col << " " << row;
                ++inside;
            } else if (r > 1.01 * kWaterGlRadius) {
                EXPECT_EQ(got, kWaterGlClear & 0xFFFFFF) << col << " " << row;
                ++outside;
            }
        }
    EXPECT_GT(inside, 600u);
    EXPECT_GT(outside, 1500u);
}

TEST_F(MapWaterGlTest, EveryTechniqueDraws) {
    for (uint32_t t : {2u, 1u, 4u}) {
        MapWaterParams p = *MapWaterGetDefaultParams();
        p.radius = kWaterGlRadius;
        p.fresnel = t >= 3 ? 0.5f : 0, p.specular = t == 4 ? 1.0f : 0, p.bumpScale = t == 2 ? 1.0f : 0;
        Look();
        const std::vector<uint32_t> frame = Picture(p);
        EXPECT_EQ(water->m_technique, t);
    }
}

TEST_F(MapWaterGlTest, BothAlphasAtZeroLeaveTheFrameClear) {
    MapWaterParams p = *MapWaterGetDefaultParams();
    p.radius = kWaterGlRadius, p.absorption[3] = p.surface[3] = 0;
    Look();
    const std::vector<uint32_t> frame = Picture(p);
    EXPECT_EQ(water->visible, 0u);
    for (uint32_t argb : frame)
        ASSERT_EQ(argb & 0xFFFFFF, kWaterGlClear & 0xFFFFFF);
}


// A flat square of one colour, level at height z (down is positive),
// centred on (x, y), drawn from both sides.
struct FlatProp {
    FlatProp(uint32_t argb, float x, float y, float z, float half) {
        const ColorArgb color = argb;
        texture = GrBuildColorTextureEx(&color, 0);
        const uint32_t op = 0, flags = 0;
        material = GrMaterialCreate(1, &texture, &op, &flags, nullptr, nullptr, GR_MATERIAL_DISABLE_CULLING,
                                    GR_SORT_DEFAULT);
        const float    v[4][5]    = {{x - half, y - half, z, 0, 0},
                                     {x + half, y - half, z, 1, 0},
                                     {x - half, y + half, z, 0, 1},
                                     {x + half, y + half, z, 1, 1}};
        const uint16_t indices[6] = {0, 1, 2, 2, 1, 3};
        HGrGeoset geoset = GrGeosetCreate(4, GR_FVF_POSITION | GR_FVF_TEXCOORDS(1), v, 6, indices, 0);
        const HGrGeometry geometry = GrGeometryOf(geoset);
        model = GrModelCreate(1, &geometry, &material, nullptr, nullptr);
        HandleClose(HandleRecOf(geoset));
        GrTransPush(GR_TRANSFORM_WORLD);
        GrTransIdentity(GR_TRANSFORM_WORLD);
        GrModelSetTransform(model, 0);
        GrTransPop(GR_TRANSFORM_WORLD, 1);
    }
    ~FlatProp() {
        GrModelClose(model);
        HandleClose(HandleRecOf(material));
        HandleClose(HandleRecOf(texture));
    }
    HGrTexture  texture  = nullptr;
    HGrMaterial material = nullptr;
    HGrModel    model    = nullptr;
};

// The reflection pass under the camera mirrored at the surface: a red prop
// above the water lands in the reflection target where glm projects it for
// that camera; a green one below the surface is clipped away.
TEST_F(MapWaterGlTest, APropAboveTheWaterShowsInTheReflectionTarget) {
    // An 800 x 600 display gives a 256 x 256 target at low quality.
    MapWaterDestroy(water);
    ASSERT_TRUE(gl.Open(800, 600));
    water = MapWaterCreate();
    MapWaterParams p = *MapWaterGetDefaultParams();
    p.radius = kWaterGlRadius, p.amplitude = 0, p.level = 0;
    Look();
    const uint8_t light[3] = {255, 255, 255};
    uint32_t      reflect  = 0;
    MapWaterUpdate(water, 0, {0, 0, 0}, {0, 0, 1}, light, p, &reflect);
    ASSERT_EQ(reflect, 1u);
    ASSERT_TRUE(water->reflectionTarget);
    const uint32_t w = water->reflectionSize[0], h = water->reflectionSize[1];
    ASSERT_EQ(w, 256u);
    ASSERT_EQ(h, 256u);
    ASSERT_EQ(MapWaterGetHeight(water), 0.0f);
    FlatProp red(0xFFFF0000, 300, 300, -200, 100);  // 200 above the surface
    FlatProp green(0xFF00FF00, 0, -300, 100, 100);  // 100 below it
    // The camera looks down at 45 degrees from the south; its mirror image
    // looks up from below the surface.
    const Vec3 eye{0, -1500, 1500}, target{0, 0, 0}, up{0, 0, -1};
    GrTransResetStacks();
    const Rect window = {-kWaterGlDepth, -kWaterGlDepth, kWaterGlDepth, kWaterGlDepth};
    GrTransPerspective(GR_TRANSFORM_PROJECTION, &window, kWaterGlDepth);
    GrTransLookAt(GR_TRANSFORM_VIEW, &eye, &target, &up);
    const HGrModel props[2] = {red.model, green.model};
    GrModelsSetFrustum(2, props);
    MapWaterRenderReflection(water, 2, props);
    GrDeviceSetRenderTarget(gl.device, water->reflectionTarget, false, nullptr);
    const std::vector<uint32_t> image = gl.Read(w, h);
    GrDeviceSetRenderTarget(gl.device, nullptr, true, nullptr);
    GrDeviceEndFrame(gl.device);
    ASSERT_EQ(image.size(), size_t(w) * h);

    const glm::mat4 vp = glm::perspectiveLH_ZO(glm::radians(90.0f), 1.0f, kWaterGlDepth / 1024, kWaterGlDepth) *
                         glm::lookAtLH(G(eye), G(target), G(up));
    // The pixel (rows from the top) where glm puts (x, y, z).
    auto at = [&](float x, float y, float z) {
        const glm::vec4 c = vp * glm::vec4(x, y, z, 1);
        const double    col = (c.x / c.w + 1) / 2 * w, row = (1 - c.y / c.w) / 2 * h;
        return image[size_t(std::floor(row)) * w + size_t(std::floor(col))] & 0xFFFFFF;
    };
    size_t reds = 0, greens = 0;
    for (uint32_t argb : image) {
        reds += (argb & 0xFFFFFF) == 0xFF0000;
        greens += (argb & 0xFFFFFF) == 0x00FF00;
    }
    EXPECT_GT(reds, 0u);
    EXPECT_EQ(greens, 0u) << "below the surface: clipped";
    // The red square's middle and inner corners, the empty water beside it.
    EXPECT_EQ(at(300, 300, -200), 0xFF0000u);
    for (float dx : {-80.0f, 80.0f})
        for (float dy : {-80.0f, 80.0f})
            EXPECT_EQ(at(300 + dx, 300 + dy, -200), 0xFF0000u) << dx << " " << dy;
    EXPECT_EQ(at(-300, 300, -200), 0u) << "not mirrored left to right";
    EXPECT_EQ(at(300, 300 + 300, -200), 0u);
}

}  // namespace
