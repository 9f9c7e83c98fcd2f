// The root frame on the real program against the loopback peers (KvRoad):
// its restore button turning full screen into the saved window, the
// interface scale a small screen gets unless a mock device is named, and the
// warning before a link of the login dialog leaves for the browser.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "support/KvRoad.h"
#include "support/TempFolder.h"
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

// The login dialog's password link on the 1280 x 1024 screen (right of the
// first row of its form's links), and the URL warning left of the screen's
// middle: its check box and its first button.
constexpr int32_t FORGOT_X = 1020, FORGOT_Y = 775;
constexpr int32_t WARNING_CHECK_X = 554, WARNING_CHECK_Y = 522;
constexpr int32_t WARNING_YES_X = 600, WARNING_YES_Y = 562;
constexpr char FORGOT_URL[] = "https://account.velmorax.com/password-reset";

std::vector<std::string> Lines(const std::string& path) {
    std::vector<std::string> lines;
    std::ifstream            in(path);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

// The password link asks first (a link to another site, flag 67 set on a
// first start) and opens nothing until the first button; with the box
// ticked, that button opens it and clears that flag alone (the wiki's stays),
// so the same link then opens at once. A stand-in xdg-open first on kv's
// PATH records what it was asked to open. The link is clicked at its own
// place of the dialog's foot (the links once all sat at one spot).
TEST(KvRootWindow, ALinksWarningAsksOnceItsBoxIsTicked) {
    KvRoad     road;
    TempFolder bin;
    const std::string opened = bin / "opened";
    WriteFileText(bin / "xdg-open", "#!/bin/sh\nprintf '%s\\n' \"$1\" >> '" + opened + "'\n");
    ASSERT_EQ(chmod((bin / "xdg-open").c_str(), 0755), 0);
    const char* path = std::getenv("PATH");
    road.SetKvEnvironment({"PATH=" + bin.Path() + ":" + (path ? path : "/usr/bin:/bin")});
    ASSERT_NO_FATAL_FAILURE(ToTheLoginScreen(road));
    // The interface's state: none before the root frame, the login screen's
    // once the game frame opened the pre-game.
    EXPECT_EQ(road.LogCount("Interface state 10 before the root frame, 1 after it"), 1u) << road.Report();

    ASSERT_TRUE(road.Click(FORGOT_X, FORGOT_Y));
    ASSERT_TRUE(road.WaitForLog(std::string("URL warning shown for ") + FORGOT_URL, 60000)) << road.Report();
    EXPECT_TRUE(Lines(opened).empty()) << "opened before the answer";
    // The texts the dialog shows are the set's own (they were decoded empty,
    // their string file not being one the client fetches).
    EXPECT_TRUE(road.WaitForLog("URL warning message reads: <b>This link leaves the game.</b><br>Pages outside", 60000))
        << road.Report();
    EXPECT_TRUE(road.WaitForLog("URL warning box reads: Do not warn me again", 60000)) << road.Report();
    ASSERT_TRUE(road.ClickSettled(WARNING_CHECK_X, WARNING_CHECK_Y));
    ASSERT_TRUE(road.ClickSettled(WARNING_YES_X, WARNING_YES_Y));
    ASSERT_TRUE(road.WaitUntil([&] { return Lines(opened).size() == 1; }, 60000)) << road.Report();
    EXPECT_EQ(Lines(opened)[0], FORGOT_URL);
    EXPECT_EQ(road.LogCount("URL warning: no more warnings for other links"), 1u) << road.Report();
    EXPECT_EQ(road.LogCount("URL warning: no more warnings for wiki links"), 0u);

    ASSERT_TRUE(road.Click(FORGOT_X, FORGOT_Y));
    ASSERT_TRUE(road.WaitUntil([&] { return Lines(opened).size() == 2; }, 60000)) << road.Report();
    EXPECT_EQ(Lines(opened)[1], FORGOT_URL);
    EXPECT_EQ(road.LogCount("URL warning shown for"), 1u) << "the ticked box asked again\n" << road.Report();
    EXPECT_EQ(road.Terminate(), 0) << road.Report();
}

}  // namespace
