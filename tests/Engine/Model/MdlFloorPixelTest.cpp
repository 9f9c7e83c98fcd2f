// The benchmarks' floor (support/GlSceneFloor) draws what the back end drew:
// the skinned, textured figure is drawn through the whole graphics core on
// llvmpipe while its draws are written down, then drawn again by the floor's
// plain GL program. The same pixels are covered (the figure turned and its
// chest scaled, so a wrong bone, matrix or index shows), and the back end's
// pixels are the floor's times the submodel colour (a wrong texture or
// texture coordinate shows).
#include <gtest/gtest.h>

#include <GLES3/gl3.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "support/GlSceneFloor.h"
#include "support/ModelGlScene.h"

namespace {

constexpr uint32_t kFigure = 0x7102;
constexpr uint32_t kClear  = 0xFF000000;

uint32_t Texel(uint32_t x, uint32_t y) {
    return x < 8 ? (y < 8 ? 0xFFFF8040 : 0xFF40FF80) : (y < 8 ? 0xFF8040FF : 0xFFF0F0F0);
}

// The frame as ARGB words, top row first.
std::vector<uint32_t> ReadFrame(uint32_t width, uint32_t height) {
    std::vector<uint8_t> rgba(size_t(width) * height * 4);
    glReadPixels(0, 0, GLsizei(width), GLsizei(height), GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
    std::vector<uint32_t> out(size_t(width) * height);
    for (uint32_t y = 0; y < height; ++y)
        for (uint32_t x = 0; x < width; ++x) {
            const uint8_t* p = &rgba[(size_t(height - 1 - y) * width + x) * 4];
            out[size_t(y) * width + x] = uint32_t(p[3]) << 24 | uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2];
        }
    return out;
}

}  // namespace

TEST(MdlFloorPixel, TheFloorCoversTheBackEndsPixelsWithTheSameTexels) {
    ModelGlScene scene;
    ASSERT_TRUE(scene.Ready());
    ContentExpFile file;
    ModelGlScene::TexturedFigure(&file, scene.Texture("skin.dds", 16, 16, Texel), -24, -30, 24, 30);
    scene.Put(kFigure, file);
    HModel h = scene.Create(kFigure, {5, -6, 150});
    ASSERT_TRUE(ModelIsLoaded(h));
    ModelGlScene::Pose(h, 1, 0.025f);

    std::vector<GlFloorDraw> draws;
    uint32_t                 unplaced = 0;
    std::vector<uint32_t>    engine;
    {
        GlSceneCapture capture(IGrDeviceFromHandle(scene.device)->m_id);
        engine   = scene.Draw({h}, kClear);
        draws    = capture.draws;
        unplaced = capture.unplaced;
    }
    ASSERT_EQ(draws.size(), 1u);
    EXPECT_EQ(unplaced, 0u);
    EXPECT_EQ(draws[0].textureCount, 1u);
    EXPECT_EQ(draws[0].indices.size(), 6u);

    GlSceneFloor floor(draws);
    floor.Draw(kClear);
    const std::vector<uint32_t> drawn = ReadFrame(scene.width, scene.height);
    EXPECT_EQ(floor.Triangles(), 2u);
    EXPECT_EQ(floor.Programs(), 1u);

    // Coverage: equal but for pixels on an edge; colour: the back end's is the
    // floor's texel times the submodel colour a build gives, 255 x (0.4, 0.4,
    // 0.5) truncated (blue, green, red), within the rounding of either.
    const int colour[3] = {127, 102, 102};
    uint32_t  covered = 0, differ = 0, matched = 0;
    for (size_t i = 0; i < drawn.size(); ++i) {
        const bool a = engine[i] != kClear, b = drawn[i] != kClear;
        covered += a;
        differ += a != b;
        if (!a || !b)
            continue;
        bool same = true;
        for (int k = 0; k < 3; ++k) {
            const double want = double((drawn[i] >> (8 * k)) & 0xFF) * colour[k] / 255;
            same = same && std::abs(double((engine[i] >> (8 * k)) & 0xFF) - want) <= 1.5;
        }
        matched += same;
    }
    EXPECT_GT(covered, 500u);
    EXPECT_LE(differ, covered / 100);
    EXPECT_GE(matched, covered * 98 / 100);
}
