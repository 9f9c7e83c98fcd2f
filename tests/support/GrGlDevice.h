// A graphics-core device on the GL ES back end for pixel tests: headless on
// llvmpipe (SDL's offscreen window, Mesa's surfaceless EGL), windowed at the
// given size, closed with the rig. Frames are read back with
// GrDeviceReadPixels before the device ends the frame. Art files are DDS
// files of one ARGB 8888 level written by the content writer.
//
//   GrGlDevice gl(64, 32);                         // or Open() later, on the right context
//   ASSERT_TRUE(gl.Ready());
//   std::vector<uint32_t> frame = gl.DrawModels(list.Count(), list.Ptr());
//   uint32_t argb = gl.At(frame, x, row);          // rows from the top
#pragma once
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "Engine/Gr/GrDevice.h"
#include "Engine/Gr/GrIdRestart.h"
#include "Engine/Gr/GrModel.h"
#include "Engine/Gr/GrRender.h"
#include "content/ContentTexture.h"
#include "support/TempFolder.h"

class GrGlDevice {
public:
    GrGlDevice() = default;
    GrGlDevice(uint32_t width, uint32_t height) { Open(width, height); }
    ~GrGlDevice() { Close(); }
    GrGlDevice(const GrGlDevice&)            = delete;
    GrGlDevice& operator=(const GrGlDevice&) = delete;

    // Makes the device; false when it could not be made (no EGL here).
    bool Open(uint32_t w, uint32_t h) {
        Close();
        width  = w;
        height = h;
        // Whatever display the test run has, the device uses none, unless a
        // window test shows it on its own X server.
        setenv("SDL_VIDEODRIVER", OnDisplay() ? "x11" : "offscreen", 1);
        device = GrDeviceCreate(GR_INTERFACE_GLES, 0, nullptr);
        if (!device)
            return false;
        GrDeviceSetModeMetric(device, GR_MODE_WINDOWED, GR_METRIC_WIDTH, int32_t(width));
        GrDeviceSetModeMetric(device, GR_MODE_WINDOWED, GR_METRIC_HEIGHT, int32_t(height));
        GrDeviceSetMode(device, GR_MODE_WINDOWED);
        return true;
    }
    void Close() {
        if (device) {
            GrDeviceClose(device);
            // The next test's graphics ids start as in a new process: the
            // controls' draw order within a layer sorts by shader id.
            GrIdRestartUnusedKinds();
        }
        device = nullptr;
    }
    bool Ready() const { return device != nullptr; }
    // Devices opened while this is set draw into a window on DISPLAY.
    static bool& OnDisplay() {
        static bool s = false;
        return s;
    }

    // The frame (or the render target's top-left w x h) as ARGB words, top
    // row first; empty when the read fails.
    std::vector<uint32_t> Read() const { return Read(width, height); }
    std::vector<uint32_t> Read(uint32_t w, uint32_t h) const {
        std::vector<uint32_t> frame(size_t(w) * h, 0);
        const uint32_t        dims[2] = {w, h};
        if (!GrDeviceReadPixels(device, GR_FORMAT_ARGB_8888, dims, frame.data()))
            frame.clear();
        return frame;
    }
    uint32_t At(const std::vector<uint32_t>& frame, uint32_t x, uint32_t row) const {
        return frame[size_t(row) * width + x];
    }

    // Clears colour and depth, draws the models, reads the frame back and
    // ends the frame.
    std::vector<uint32_t> DrawModels(uint32_t count, const HGrModel* models, uint32_t clear = 0xFF000000) {
        GrDeviceClear(device, DDI_CLEAR_COLOR | DDI_CLEAR_DEPTH, &clear);
        GrDeviceDrawModels(device, count, models, 0);
        std::vector<uint32_t> frame = Read();
        EXPECT_FALSE(frame.empty()) << "GrDeviceReadPixels failed";
        frame.resize(size_t(width) * height, 0);
        GrDeviceEndFrame(device);
        return frame;
    }

    // The bound of the pixels that differ from the clear colour (inclusive;
    // rows from the top): {width, height, -1, -1} for none.
    struct Box {
        int x0, y0, x1, y1;
    };
    Box Covered(const std::vector<uint32_t>& frame, uint32_t clear) const {
        Box b{int(width), int(height), -1, -1};
        for (int y = 0; y < int(height); ++y)
            for (int x = 0; x < int(width); ++x)
                if (frame[size_t(y) * width + size_t(x)] != clear) {
                    b.x0 = std::min(b.x0, x), b.x1 = std::max(b.x1, x);
                    b.y0 = std::min(b.y0, y), b.y1 = std::max(b.y1, y);
                }
        return b;
    }

    // A DDS file of one level, ARGB 8888, texel(x, y) its ARGB at column x,
    // row y (row 0 first), in the folder; its absolute path.
    static std::u16string Art(const TempFolder& folder, const std::string& name, uint32_t w, uint32_t h,
                              const std::function<uint32_t(uint32_t, uint32_t)>& texel) {
        const std::vector<uint8_t> bytes = ArtBytes(w, h, texel);
        std::ofstream(folder / name, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
        return folder.PathW(name);
    }
    // The same file's bytes (to store in an archive under a file id).
    static std::vector<uint8_t> ArtBytes(uint32_t w, uint32_t h,
                                         const std::function<uint32_t(uint32_t, uint32_t)>& texel) {
        ContentRng   rng(1);
        ContentBytes bytes;
        ContentWriteDdsImage({w, h, 1, nullptr, false}, rng, &bytes);
        const size_t header = bytes.size() - size_t(w) * h * 4;
        for (uint32_t y = 0; y < h; ++y)
            for (uint32_t x = 0; x < w; ++x) {
                const uint32_t argb = texel(x, y);
                for (int k = 0; k < 4; ++k)
                    bytes[header + (size_t(y) * w + x) * 4 + k] = uint8_t(argb >> (8 * k));
            }
        return {bytes.begin(), bytes.end()};
    }

    uint32_t  width = 0, height = 0;
    HGrDevice device = nullptr;
};
