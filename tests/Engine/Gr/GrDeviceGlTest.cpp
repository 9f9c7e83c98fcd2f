// The device through the graphics core on the GL ES back end, headless on
// llvmpipe: clear colours, viewports and render-target switches made with the
// core's calls and read back with GrDeviceReadPixels. Viewports are fractions
// of the target with y growing upward, as both back ends take them.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "Engine/Gr/GrDevice.h"
#include "Engine/Gr/GrTex2d.h"
#include "support/GrGlDevice.h"

namespace {

constexpr uint32_t kWidth = 64, kHeight = 32;

// The pixels of a frame of width w (rows from the top) that differ from
// `want` inside the fraction rectangle `in` (y upward) and from `outside`
// elsewhere; a pixel belongs to the rectangle when its centre does.
uint32_t Wrong(const std::vector<uint32_t>& frame, uint32_t w, uint32_t h, const Rect& in, uint32_t want,
               uint32_t outside) {
    uint32_t wrong = 0;
    for (uint32_t row = 0; row < h; ++row)
        for (uint32_t x = 0; x < w; ++x) {
            const float cx = (x + 0.5f) / float(w), cy = 1 - (row + 0.5f) / float(h);
            const bool  inside = cx > in.x0 && cx < in.x1 && cy > in.y0 && cy < in.y1;
            if (frame[size_t(row) * w + x] != (inside ? want : outside) && ++wrong <= 3)
                ADD_FAILURE() << "pixel (" << x << ", " << row << ") is " << std::hex << frame[size_t(row) * w + x]
                              << ", not " << (inside ? want : outside);
        }
    return wrong;
}

TEST(GrDeviceGl, ClearColoursReadBackExactly) {
    GrGlDevice gl(kWidth, kHeight);
    ASSERT_TRUE(gl.Ready());
    // Each channel's extremes and a middle value; alpha is not the frame's.
    for (uint32_t argb : {0xFF000000u, 0xFFFFFFFFu, 0xFFFF0000u, 0xFF00FF00u, 0xFF0000FFu, 0xFF123456u,
                          0xFF80817Fu}) {
        GrDeviceClear(gl.device, DDI_CLEAR_COLOR | DDI_CLEAR_DEPTH, &argb);
        std::vector<uint32_t> frame = gl.Read();
        ASSERT_EQ(frame.size(), size_t(kWidth) * kHeight);
        EXPECT_EQ(Wrong(frame, kWidth, kHeight, {0, 0, 1, 1}, argb, argb), 0u) << std::hex << argb;
        GrDeviceEndFrame(gl.device);
    }
}

TEST(GrDeviceGl, AClearCoversTheViewportOnly) {
    GrGlDevice gl(kWidth, kHeight);
    ASSERT_TRUE(gl.Ready());
    const uint32_t back = 0xFF203040, fill = 0xFFE0A010;
    const Rect     cases[] = {
        {0, 0, 0.5f, 0.5f},         // the bottom-left quarter
        {0.5f, 0.5f, 1, 1},         // the top-right quarter
        {0.25f, 0, 0.75f, 1},       // a middle band, full height
        {0.125f, 0.25f, 1, 0.75f},  // to the right edge
        {0, 0, 1, 1},
    };
    for (const Rect& r : cases) {
        GrDeviceSetViewport(gl.device, {0, 0, 1, 1});
        GrDeviceClear(gl.device, DDI_CLEAR_COLOR, &back);
        GrDeviceSetViewport(gl.device, r);
        GrDeviceClear(gl.device, DDI_CLEAR_COLOR, &fill);
        std::vector<uint32_t> frame = gl.Read();
        ASSERT_FALSE(frame.empty());
        EXPECT_EQ(Wrong(frame, kWidth, kHeight, r, fill, back), 0u) << r.x0 << "," << r.y0 << "," << r.x1 << "," << r.y1;
        GrDeviceEndFrame(gl.device);
    }
    GrDeviceSetViewport(gl.device, {0, 0, 1, 1});
}

TEST(GrDeviceGl, RenderTargetSwitchesKeepEachTargetsPixels) {
    GrGlDevice gl(kWidth, kHeight);
    ASSERT_TRUE(gl.Ready());
    constexpr uint32_t tw = 32, th = 16;
    HGrTexture         target = GrTextureCreateRenderTarget({tw, th}, true);
    ASSERT_NE(target, nullptr);
    const uint32_t back = 0xFF102030, inTarget = 0xFF40C080, corner = 0xFFFF00FF;

    GrDeviceClear(gl.device, DDI_CLEAR_COLOR | DDI_CLEAR_DEPTH, &back);
    // A switch to a texture waits for the queued drawing to go out.
    ASSERT_TRUE(GrDeviceFlush(gl.device));
    GrDeviceSetRenderTarget(gl.device, target, false, nullptr);
    GrDeviceSetViewport(gl.device, {0, 0, 1, 1});
    GrDeviceClear(gl.device, DDI_CLEAR_COLOR, &inTarget);
    // A viewport inside the target is a fraction of the target, not of the window.
    const Rect quarter = {0.5f, 0, 1, 0.5f};
    GrDeviceSetViewport(gl.device, quarter);
    GrDeviceClear(gl.device, DDI_CLEAR_COLOR, &corner);
    std::vector<uint32_t> pixels = gl.Read(tw, th);
    ASSERT_EQ(pixels.size(), size_t(tw) * th);
    EXPECT_EQ(Wrong(pixels, tw, th, quarter, corner, inTarget), 0u);

    // Back on the window: its clear colour was left alone.
    ASSERT_TRUE(GrDeviceFlush(gl.device));
    GrDeviceSetRenderTarget(gl.device, nullptr, true, nullptr);
    GrDeviceSetViewport(gl.device, {0, 0, 1, 1});
    std::vector<uint32_t> frame = gl.Read();
    ASSERT_FALSE(frame.empty());
    EXPECT_EQ(Wrong(frame, kWidth, kHeight, {0, 0, 1, 1}, back, back), 0u);
    GrDeviceEndFrame(gl.device);

    // And the target kept its pixels through the switch and the frame's end.
    ASSERT_TRUE(GrDeviceFlush(gl.device));
    GrDeviceSetRenderTarget(gl.device, target, false, nullptr);
    GrDeviceSetViewport(gl.device, {0, 0, 1, 1});
    pixels = gl.Read(tw, th);
    ASSERT_FALSE(pixels.empty());
    EXPECT_EQ(Wrong(pixels, tw, th, quarter, corner, inTarget), 0u);
    GrDeviceSetRenderTarget(gl.device, nullptr, true, nullptr);
    GrDeviceEndFrame(gl.device);
    HandleClose(HandleRecOf(target));
}

}  // namespace
