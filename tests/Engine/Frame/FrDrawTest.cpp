// Frame content drawn through the graphics core on GL ES 3 (Mesa llvmpipe,
// headless) and read back: layer colours, exact pixel edges, art quads and
// sliced borders against the art's texels, outline dashes, image lists.
#include <gtest/gtest.h>

#include <cstdio>

#include "FrameDraw.h"
#include "support/FrameRig.h"

using namespace frame_draw;

namespace {

uint32_t Rgb(uint32_t argb) {
    return argb & 0xFFFFFF;
}

class FrDrawTest : public ::testing::Test {
protected:
    void SetUp() override {
        Reset();
        rig = std::make_unique<FrameRig>();
        if (!rig->Ready())
            GTEST_SKIP() << "no GL ES device";
    }
    void TearDown() override {
        rig.reset();
        Reset();
    }
    // A full-screen panel filled in the layer's colour.
    FrameId Background(uint32_t layer) {
        return Panel(0, 0, 0, float(rig->width), float(rig->height), [layer](FrameId f, const FrameMsgContentRebuild& m) {
            if (layer)
                FrameContentAddFill(f, 1, 0, m.outer, layer, nullptr);
        });
    }
    std::unique_ptr<FrameRig> rig;
};

}  // namespace

// Each layer's fill over white (panels without their own layer 0 fill):
// opaque layers show their colour, the two translucent ones darken by 0x20 of
// 0xFF, and the caret layer stays hidden on a frame without focus.
TEST_F(FrDrawTest, LayerFillColours) {
    FrameId back = Background(3);
    for (uint32_t layer = 0; layer < FRAME_CONTENT_LAYERS; ++layer) {
        FrameId panel = Panel(back, 100.0f + 100 * float(layer), 300, 80, 80,
                              [layer](FrameId f, const FrameMsgContentRebuild& m) {
                                  FrameContentAddFill(f, 1, 0, m.content, layer, nullptr);
                              });
        The().noFill.insert(panel);
    }
    std::vector<uint32_t> frame = rig->Frame();
    ASSERT_FALSE(frame.empty());
    const uint32_t expected[FRAME_CONTENT_LAYERS] = {0x000000, 0x202020, 0x808080, 0xFFFFFF, 0x808080,
                                                     0x808080, 0xFFFFFF, 0xFFFFFF, 0xDFDFDF, 0xDFDFDF};
    // (layer 7: the background shows through the hidden caret layer)
    for (uint32_t layer = 0; layer < FRAME_CONTENT_LAYERS; ++layer) {
        uint32_t got = Rgb(rig->At(frame, 140 + 100 * layer, 340));
        for (int c = 0; c < 24; c += 8)
            EXPECT_NEAR(int(got >> c & 0xFF), int(expected[layer] >> c & 0xFF), 1)
                << "layer " << layer << std::hex << " got " << got;
    }
}
