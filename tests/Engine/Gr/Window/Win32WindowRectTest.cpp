// What the render window computes by itself: where a windowed client area
// goes on a monitor for each frame style, and the cursor's pixels.
#include "Engine/Gr/Window/Win32Window.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

bool Same(const GrWindowRect& a, const GrWindowRect& b) {
    return a.x0 == b.x0 && a.y0 == b.y0 && a.x1 == b.x1 && a.y1 == b.y1;
}

std::string Text(const GrWindowRect& r) {
    return std::to_string(r.x0) + "," + std::to_string(r.y0) + "," + std::to_string(r.x1) + "," +
           std::to_string(r.y1);
}

}  // namespace

TEST(Win32Window, FitClientRectByFrameStyle) {
    // A second monitor right of the primary one, with a panel of 40 at its top.
    GrWindowFitInput in{};
    in.haveMonitor = true;
    in.monitor     = {1920, 0, 3200, 1024};
    in.work        = {1920, 40, 3200, 1024};
    in.primaryWork = {0, 0, 1920, 1050};
    struct Case {
        uint32_t     style;
        int32_t      margin;
        bool         haveMonitor;
        GrWindowRect request;
        bool         place;
        GrWindowRect expect;
    } cases[] = {
        {GR_WINDOW_FRAME_WORK_AREA, 30, true, {0, 0, 10, 10}, false, {1920, 40, 3200, 1024}},
        {GR_WINDOW_FRAME_MONITOR, 30, true, {0, 0, 10, 10}, true, {1920, 0, 3200, 1024}},
        // Fits: kept where it is.
        {GR_WINDOW_FRAME_STANDARD, 30, true, {2000, 100, 2800, 700}, false, {2000, 100, 2800, 700}},
        // Placed: top left of the work area, below the margin.
        {GR_WINDOW_FRAME_STANDARD, 30, true, {2000, 100, 2800, 700}, true, {1920, 70, 2720, 670}},
        // Too tall for the work area less the margin; too wide for the wider work area.
        {GR_WINDOW_FRAME_STANDARD, 30, true, {2000, 100, 4500, 2000}, false, {2000, 100, 3920, 1054}},
        // Off the left: m pixels stay visible; above the work area: pushed below its top.
        {GR_WINDOW_FRAME_STANDARD, 30, true, {0, 0, 800, 600}, false, {1150, 70, 1950, 670}},
        // Off the right and below the bottom.
        {GR_WINDOW_FRAME_STANDARD, 30, true, {3500, 2000, 4300, 2600}, false, {3170, 1024, 3970, 1624}},
        // Without a monitor the origin is not clamped.
        {GR_WINDOW_FRAME_STANDARD, 30, false, {-5000, -10, -4200, 590}, false, {-5000, -10, -4200, 590}},
        // A child window has no margin.
        {GR_WINDOW_FRAME_STANDARD, 0, true, {2000, 100, 2800, 700}, true, {1920, 40, 2720, 640}},
    };
    for (const Case& k : cases) {
        in.frameStyle  = k.style;
        in.topMargin   = k.margin;
        in.haveMonitor = k.haveMonitor;
        GrWindowRect got = Win32WindowFit(in, k.request, k.place);
        EXPECT_TRUE(Same(got, k.expect)) << k.style << " " << Text(k.request) << " -> " << Text(got);
    }
}

TEST(Win32Window, CursorPixelsKeepAlphaFromHalf) {
    uint32_t argb[32 * 32];
    uint8_t  alpha[32 * 32];
    for (uint32_t i = 0; i < 32 * 32; ++i) {
        argb[i]  = 0x00123456 + i;
        alpha[i] = uint8_t(i);
    }
    uint32_t out[32 * 32];
    ASSERT_TRUE(Win32WindowCursorPixels(0, argb, alpha, out));
    EXPECT_EQ(out[127], 0u);  // alpha 127: transparent
    EXPECT_EQ(out[128], 0xFF000000u | (0x00123456 + 128));
    EXPECT_EQ(out[255], 0xFF000000u | (0x00123456 + 255));
    EXPECT_EQ(out[256], 0u);  // alpha 0 again

    uint16_t rgb565[32 * 32];
    for (uint32_t i = 0; i < 32 * 32; ++i)
        rgb565[i] = 0xF81F;  // magenta
    std::memset(alpha, 200, sizeof(alpha));
    ASSERT_TRUE(Win32WindowCursorPixels(5, rgb565, alpha, out));
    EXPECT_EQ(out[0], 0xFFFF00FFu);
    EXPECT_FALSE(Win32WindowCursorPixels(12, rgb565, alpha, out));
}
