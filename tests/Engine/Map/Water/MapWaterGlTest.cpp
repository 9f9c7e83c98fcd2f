// The water surface drawn through the graphics core on the GL ES back end
// (llvmpipe, headless): the back end's capability word has no program
// materials, so fresnel 0.5 takes technique 3 through the built-in material
// file, and the disk seen from straight above shows the pattern wherever
// the ray through a pixel meets the plane inside the disk's radius.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "Engine/Gr/GrTrans.h"
#include "Engine/Map/Water/MapWater.h"
#include "support/GrGlDevice.h"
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

}  // namespace
