// A window's owner learns its client size when the window is first shown, as
// on Windows, even when SDL reports no change: the game window is made hidden
// over the work area and shown at that same size, and its interface waited
// for a size that never came (nothing was drawn).
#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "Base/Os/Linux/LxWindow.h"
#include "support/XServer.h"

namespace {

std::vector<std::pair<int32_t, int32_t>> s_showSizes;

int ShowSizeProc(OsWindow, uint32_t message, uint32_t wParam, uint32_t lParam, void*) {
    if (message == WM_SIZE && wParam == 0)
        s_showSizes.push_back({int32_t(lParam & 0xFFFF), int32_t(lParam >> 16)});
    return message == WM_DESTROY ? 1 : 0;
}

void PumpAll() {
    bool quit = false;
    while (LxPumpMessage(&quit)) {
    }
}

}  // namespace

TEST(LxShowSizeWindow, TheFirstShowingSendsTheSizeOnceAndAChangeSendsItAgain) {
    TestXServer x;
    ASSERT_TRUE(x.Start());
    s_showSizes.clear();
    LxWindowDesc desc{"KvShowSize", 10, 20, 320, 200, LX_WINDOW_HIDDEN | LX_WINDOW_RESIZABLE, ShowSizeProc, nullptr};
    OsWindow     window = LxWindowCreate(desc);
    ASSERT_NE(window, 0u);
    PumpAll();
    EXPECT_TRUE(s_showSizes.empty()) << "hidden, it has not been shown a size yet";

    // Placed at the size it already has: SDL sees no change.
    LxWindowSetRect(window, 10, 20, 320, 200);
    LxWindowShow(window, true);
    PumpAll();
    ASSERT_EQ(s_showSizes.size(), 1u);
    EXPECT_EQ(s_showSizes[0], std::make_pair(320, 200));

    // Hidden and shown again: nothing new to tell.
    LxWindowShow(window, false);
    LxWindowShow(window, true);
    PumpAll();
    EXPECT_EQ(s_showSizes.size(), 1u);

    LxWindowSetRect(window, 10, 20, 400, 300);
    PumpAll();
    ASSERT_EQ(s_showSizes.size(), 2u);
    EXPECT_EQ(s_showSizes[1], std::make_pair(400, 300));
    LxWindowDestroy(window);
}
