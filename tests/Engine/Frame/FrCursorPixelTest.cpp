// The software cursor on llvmpipe: a device told to draw the cursor itself
// shows the cursor picture's top-left texel (hot spot 0, 0) on the pixel the
// mouse is over, read back from the drawn frame.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "Engine/Event/EvtQueue.h"
#include "support/FrameRig.h"

namespace {

constexpr uint32_t kCursorTip = 0xFFFF0000, kCursorBody = 0xFF00FF00;

uint32_t CursorPicture(uint32_t x, uint32_t y) {
    if (x == 0 && y == 0)
        return kCursorTip;
    return x < 8 && y < 8 ? kCursorBody : 0;
}

TEST(FrCursorPixelTest, SoftwareCursorTipOnTheMousePixel) {
    FrameCursorUseSoftware(true);
    FrameRig rig;
    ASSERT_TRUE(rig.Ready());
    std::u16string file = rig.Art("Cursor0.dds", 32, 32, CursorPicture);
    const uint32_t hot[2] = {0, 0};
    FrameLoadSystemCursor(0, file.c_str(), hot);
    const uint32_t px = 300, py = 200;
    EvtOsMouseData d{EVT_OS_NO_BUTTON, 0, float(px) / 1280, 1 - float(py + 1) / 720, 0, 0};
    ASSERT_TRUE(EvtQueuePush(&rig.context->queue, EVENT_MOUSE_MOVE, sizeof(d), &d, 0, nullptr, false));
    std::vector<uint32_t> pixels = rig.SettledFrame();
    ASSERT_EQ(pixels.size(), 1280u * 720u);
    auto at = [&](uint32_t x, uint32_t y) { return pixels[size_t(y) * 1280 + x] | 0xFF000000u; };
    EXPECT_EQ(at(px, py), kCursorTip);
    EXPECT_EQ(at(px + 1, py + 1), kCursorBody);
    EXPECT_NE(at(px - 1, py), kCursorTip);
    EXPECT_NE(at(px, py - 1), kCursorTip);
    EXPECT_NE(at(px + 9, py + 9), kCursorBody);
    EXPECT_EQ(at(px + 7, py + 7), kCursorBody);
}

}  // namespace
