// The root frame on the real program against the loopback peers (KvRoad):
// its restore button turning full screen into the saved window, and the
// interface scale a small screen gets unless a mock device is named.
#include <gtest/gtest.h>

#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "support/KvRoad.h"
#include "support/XServer.h"

namespace {

// The root's window buttons, 20 units square, 4 from the top and 4 apart
// leftwards from the right edge (the form "UiRoot"); the interface draws
// them at 1:1 on the 1280 x 1024 screen.
constexpr int32_t BUTTON_Y = 14;
constexpr int32_t RESTORE_FROM_RIGHT = 38;
// The window that restoring turns full screen into: the saved window size
// of a first start (the preferences' window size).
constexpr int32_t SAVED_W = 1024, SAVED_H = 768;

struct XGeometry {
    int32_t x = 0, y = 0, w = 0, h = 0;
};

// The window's place and size as xwininfo reports them.
XGeometry WindowInfo(unsigned long xid) {
    XGeometry         g;
    std::istringstream out(RunProgramOutput({"xwininfo", "-id", std::to_string(xid)}));
    for (std::string line; std::getline(out, line);) {
        int v = 0;
        if (std::sscanf(line.c_str(), " Absolute upper-left X: %d", &v) == 1)
            g.x = v;
        else if (std::sscanf(line.c_str(), " Absolute upper-left Y: %d", &v) == 1)
            g.y = v;
        else if (std::sscanf(line.c_str(), " Width: %d", &v) == 1)
            g.w = v;
        else if (std::sscanf(line.c_str(), " Height: %d", &v) == 1)
            g.h = v;
    }
    return g;
}

void ToTheLoginScreen(KvRoad& road, const std::vector<std::string>& kvArgs = {}) {
    ASSERT_TRUE(road.Start()) << "X server, content set or peers";
    ASSERT_TRUE(road.StartKv(kvArgs)) << road.Report();
    ASSERT_TRUE(road.AnswerInstallSplash()) << road.Report();
    ASSERT_TRUE(road.WaitForMilestone("login screen shown")) << road.Report();
    ASSERT_TRUE(road.FindGameWindow()) << road.Report();
}

// -mce starts in full screen whatever the preferences say; the restore
// button then leaves it for the saved window.
TEST(KvRootWindow, TheRestoreButtonTurnsFullScreenIntoTheSavedWindow) {
    KvRoad road;
    ASSERT_NO_FATAL_FAILURE(ToTheLoginScreen(road, {"-mce"}));
    const XGeometry full = WindowInfo(road.Window().xid);
    ASSERT_EQ(full.w, 1280) << road.Report();
    ASSERT_EQ(full.h, 1024);

    ASSERT_TRUE(road.Click(full.w - RESTORE_FROM_RIGHT, BUTTON_Y));
    XGeometry restored;
    EXPECT_TRUE(road.WaitUntil(
        [&] {
            restored = WindowInfo(road.Window().xid);
            return restored.w == SAVED_W && restored.h == SAVED_H;
        },
        60000))
        << restored.w << " x " << restored.h << "\n"
        << road.Report();
    EXPECT_EQ(road.Terminate(), 0) << road.Report();
}

// On a 1024 x 600 screen the window covers it and the interface scale is
// -1 (the screen is no taller than 600); the same start with a mock device
// keeps the mock device's own scale.
TEST(KvRootWindow, ASmallScreenGetsTheSmallestScaleUnlessAMockDeviceIsNamed) {
    KvRoad road;
    road.SetScreenSize(1024, 600);
    ASSERT_NO_FATAL_FAILURE(ToTheLoginScreen(road));
    const XGeometry window = WindowInfo(road.Window().xid);
    EXPECT_EQ(window.w, 1024) << road.Report();
    EXPECT_EQ(window.h, 600);
    EXPECT_GE(road.LogCount("Screen 1024 x 600: interface scale -1"), 1u) << road.Report();
    EXPECT_EQ(road.LogCount("interface scale 0"), 0u) << "the preference's scale left in place";
    EXPECT_EQ(road.Terminate(), 0) << road.Report();

    ASSERT_TRUE(road.StartKv({"-mock", "SteamDeck"})) << road.Report();
    ASSERT_TRUE(road.WaitForMilestone("login screen shown")) << road.Report();
    EXPECT_GE(road.LogCount("the interface scale stays the mock device's"), 1u) << road.Report();
    EXPECT_EQ(road.LogCount("interface scale -1"), 0u) << road.Report();
    EXPECT_EQ(road.Terminate(), 0) << road.Report();
}

}  // namespace
