// The tint of shader parameter 0 drawn on llvmpipe: a white face shows the
// tint's truncated bytes in place of the build's colour, and a tint set before
// the model tints (or on a model that never does) changes nothing on screen.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "support/ModelGlScene.h"

namespace {

constexpr uint32_t kFigure = 0x7181, kClear = 0xFF000000;

uint32_t Centre(const ModelGlScene& s, const std::vector<uint32_t>& frame) {
    return frame[size_t(s.height / 2) * s.width + s.width / 2];
}

int Channel(uint32_t argb, int shift) {
    return int((argb >> shift) & 0xFF);
}

void ExpectRgb(uint32_t got, int r, int g, int b, const char* what) {
    EXPECT_NEAR(Channel(got, 16), r, 1) << what;
    EXPECT_NEAR(Channel(got, 8), g, 1) << what;
    EXPECT_NEAR(Channel(got, 0), b, 1) << what;
}

}  // namespace

TEST(MdlTintPixel, ParameterZeroColoursATintedModel) {
    ModelGlScene scene;
    ASSERT_TRUE(scene.Ready());
    ContentExpFile file;
    ModelGlScene::TexturedFigure(&file, scene.Texture("white.dds", 4, 4, [](uint32_t, uint32_t) { return ~0u; }), -60,
                                 -60, 60, 60);
    scene.Put(kFigure, file);
    // Creation flag 0x1000: the model takes a tint and is never translucent.
    HModel tinted = scene.Create(kFigure, {0, 0, 150}, MODEL_FLAG_TINT);
    HModel plain  = scene.Create(kFigure, {0, 0, 150});

    // The build's colour, 255 x (0.4, 0.4, 0.5) truncated, before any tint.
    ExpectRgb(Centre(scene, scene.Draw({tinted})), 102, 102, 127, "built");
    // (1.0, 0.5, 0.0): red 255, green (byte)127.5 = 127, blue 0.
    const float orange[4] = {1.0f, 0.5f, 0.0f, 0.0f};
    ModelSetParam(tinted, 0, orange);
    ExpectRgb(Centre(scene, scene.Draw({tinted})), 255, 127, 0, "tinted orange");
    // A changed model colour (parameter 3) marks the colours dirty: the
    // update's colour step does not paint it over the tint.
    const float grey[4] = {0.2f, 0.2f, 0.2f, 1.0f};
    ModelSetParam(tinted, 3, grey);
    ExpectRgb(Centre(scene, scene.Draw({tinted})), 255, 127, 0, "after a model colour");
    const float teal[4] = {0.0f, 0.7f, 0.6f, 1.0f};
    ModelSetParam(tinted, 0, teal);
    // 0.7 x 255 = 178.5 and 0.6 x 255 = 153.0 (153 or 152 as floats round).
    const uint32_t got = Centre(scene, scene.Draw({tinted}));
    ExpectRgb(got, 0, 178, 153, "tinted teal");

    // The same value on a model that does not tint is stored only.
    ModelSetParam(plain, 0, orange);
    ExpectRgb(Centre(scene, scene.Draw({plain})), 102, 102, 127, "not tinted");
}
