// The GL ES back end's display modes on a private X server of 1280 x 1024 x 24:
// the screen's mode is offered, and the list ends.
#include <gtest/gtest.h>

#include <tuple>
#include <vector>

#include "Engine/Gr/GrDevice.h"
#include "Engine/Gr/NullDdi.h"
#include "support/XServer.h"

TEST(GlDevModesWindow, TheModeQueryListsTheScreensMode) {
    TestXServer x;
    ASSERT_TRUE(x.Start());
    std::vector<std::tuple<uint32_t, uint32_t, uint32_t>> modes;
    uint32_t w = 0, h = 0, bits = 0, refresh = 0;
    for (uint32_t i = 0; i < 64 && GrDeviceGetDisplayMode(GR_INTERFACE_GLES, 0, i, &w, &h, &bits, &refresh); ++i)
        modes.emplace_back(w, h, bits);
    ASSERT_FALSE(modes.empty());
    EXPECT_LT(modes.size(), 64u) << "the list ends";
    EXPECT_EQ(modes.front(), std::make_tuple(1280u, 1024u, 24u));
}
