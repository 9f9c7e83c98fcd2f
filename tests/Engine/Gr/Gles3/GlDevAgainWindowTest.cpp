// The frame system's device and window made, drawn in, read back and shut
// down twice in one process, each time on a private X server of its own, as
// window tests run one after another in one program: the second device must
// draw through the display of its own time, not through the first's, whose
// server is gone by then.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "support/FrameRig.h"
#include "support/TempFolder.h"
#include "support/WaitUntil.h"
#include "support/XServer.h"
#include "support/XWindowInfo.h"

namespace {

constexpr uint32_t kWidth = 320, kHeight = 200;

// One round: the device clears every frame to `argb`; the frame read back
// and the screen of the X server (its frame buffer, as Xvfb keeps it) show it.
void DrawOnOwnServer(uint32_t argb) {
    TempFolder  screen;
    TestXServer x;
    ASSERT_TRUE(x.Start(96, screen.Path()));
    FrameRig rig(kWidth, kHeight);
    ASSERT_TRUE(rig.Ready());
    GrDeviceSetTitle(rig.device, u"KvAgain");
    rig.onRenderEnd = [&rig, argb] { GrDeviceClear(rig.device, DDI_CLEAR_COLOR, &argb); };

    const std::vector<uint32_t> frame = rig.Frame();
    ASSERT_EQ(frame.size(), size_t(kWidth) * kHeight);
    EXPECT_EQ(frame[0], argb);
    EXPECT_EQ(rig.At(frame, kWidth / 2, kHeight / 2), argb);
    EXPECT_EQ(frame.back(), argb);

    const std::string id  = RunProgramOutput(XToolLimited({"xdotool", "search", "--sync", "--name", "KvAgain"}));
    const std::string xid = id.substr(0, id.find('\n'));
    ASSERT_FALSE(xid.empty());
    const XWindowGeometry at = XWindowGetGeometry(xid);
    ASSERT_EQ(at.width, int32_t(kWidth));
    ASSERT_EQ(at.height, int32_t(kHeight));
    const uint8_t        rgb[3] = {uint8_t(argb >> 16), uint8_t(argb >> 8), uint8_t(argb)};
    std::vector<uint8_t> shown;
    EXPECT_TRUE(WaitUntil([&] {
        rig.Step();
        shown = FrameBufferRect(screen.Path(), at.x + int32_t(kWidth) / 2, at.y + int32_t(kHeight) / 2, 1, 1);
        return shown == std::vector<uint8_t>(rgb, rgb + 3);
    }, 20000)) << "the screen shows " << (shown.empty() ? "nothing" : std::to_string(shown[0]) + "," +
                                          std::to_string(shown[1]) + "," + std::to_string(shown[2]));
}

}  // namespace

TEST(GlDevAgainWindow, EachDeviceDrawsOnTheServerOfItsTime) {
    for (const uint32_t argb : {0xFF2080C0u, 0xFFC08020u}) {
        SCOPED_TRACE(testing::Message() << "clear colour " << std::hex << argb);
        GrGlDevice::OnDisplay() = true;
        DrawOnOwnServer(argb);
        GrGlDevice::OnDisplay() = false;
        if (HasFatalFailure())
            return;
    }
}
