// The frame system started on a real interactive event context (the
// executive recorded by EvtHostFake, its clock moved by hand) with a GL ES 3
// device, headless on Mesa llvmpipe (SDL's offscreen window, surfaceless
// EGL): each Step runs one tick and one render event, and Frame reads the
// drawn frame back with GrDeviceReadPixels inside the render, before the
// device ends the frame. Art files are DDS files in a temporary folder,
// named by absolute path.
//
//   FrameRig rig;                               // 1280 x 720, the root laid out
//   std::u16string art = rig.Art("a.dds", 64, 32, [](uint32_t x, uint32_t y) { ... });
//   FrameId f = FrameCreate(0, 0, 0, MyProc, 0, nullptr);
//   std::vector<uint32_t> pixels = rig.Frame();  // ARGB words, top row first
//
// One rig at a time; the frame system, the event system and the device go
// with it.
#pragma once
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "Base/Rtl/Prop.h"
#include "Engine/Event/EvtContext.h"
#include "Engine/Event/EvtInput.h"
#include "Engine/Frame/FrameInt.h"
#include "Engine/Gr/GrDevice.h"
#include "Engine/Gr/GrTrans.h"
#include "content/ContentTexture.h"
#include "support/EvtHostFake.h"
#include "support/OsInputDrain.h"
#include "support/TempFolder.h"

class FrameRig {
public:
    explicit FrameRig(uint32_t width = 1280, uint32_t height = 720) : width(width), height(height) {
        Self() = this;
        setenv("SDL_VIDEODRIVER", "offscreen", 1);
        g_host = EvtHostFake{};
        FrameSystemResetMetrics();
        EvtOsPair size{int32_t(width), int32_t(height)}, dpi{96, 96};
        EvtOsNote(EVENT_RESIZED, &size, sizeof(size));
        EvtOsNote(EVENT_DPI_CHANGED, &dpi, sizeof(dpi));
        EvtSetHost(&kFakeHost);
        EvtSystemReset();
        DrainWindowEvents();
        EvtCreate(OnCreate, 0, nullptr, nullptr);
        Pass(0);
    }
    ~FrameRig() {
        if (context) {
            PropContextSet(context->prop);
            FrameShutdown();
            PropContextSet(nullptr);
        }
        if (device)
            GrDeviceClose(device);
        if (EvtContextCount()) {
            uint32_t worker = context && context->boundWorker ? context->boundWorker : 1;
            EvtQuit();
            for (int i = 0; i < 10 && EvtContextCount(); ++i)
                EvtIdleProc(g_host.now, worker);
        }
        EvtSetHost(nullptr);
        EvtSystemReset();
        FrameReleaseFreedIds();
        FrameMsgReset();
        FrameTimerReset();
        FrameContentReset();
        FrameSystemResetMetrics();
        GrTransResetStacks();
        EvtOsPair none{0, 0};
        EvtOsNote(EVENT_RESIZED, &none, sizeof(none));
        EvtOsNote(EVENT_DPI_CHANGED, &none, sizeof(none));
        DrainWindowEvents();
        Self() = nullptr;
    }
    FrameRig(const FrameRig&)            = delete;
    FrameRig& operator=(const FrameRig&) = delete;

    // The device was made and the frame system started.
    bool Ready() const { return device && FrameIsInitialized(); }

    // One tick and one render event, ms milliseconds after the last.
    void Step(uint32_t ms = 16) { Pass(ms); }
    // The same, with the frame read back: ARGB words, top row first.
    std::vector<uint32_t> Frame(uint32_t ms = 16) {
        m_read = true;
        m_pixels.clear();
        Pass(ms);
        m_read = false;
        return m_pixels;
    }
    // Steps until two frames in a row agree (art files load over a few
    // frames), at most `limit` frames; the last one.
    std::vector<uint32_t> SettledFrame(uint32_t limit = 20) {
        std::vector<uint32_t> last = Frame();
        for (uint32_t i = 0; i < limit; ++i) {
            std::vector<uint32_t> next = Frame();
            if (next == last)
                return next;
            last.swap(next);
        }
        return last;
    }
    uint32_t At(const std::vector<uint32_t>& frame, uint32_t x, uint32_t yFromBottom) const {
        return frame[size_t(height - 1 - yFromBottom) * width + x];
    }

    // A DDS file of one level, ARGB 8888, texel(x, y) its ARGB at column x,
    // row y from the top; its absolute path.
    std::u16string Art(const std::string& name, uint32_t w, uint32_t h,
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
        std::ofstream(folder / name, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
        return folder.PathW(name);
    }

    const uint32_t width, height;
    EvtContext*    context = nullptr;
    HGrDevice      device  = nullptr;
    TempFolder     folder;
    // Called in every render before the read-back (the tests' own checks).
    std::function<void()> onRenderEnd;

private:
    static FrameRig*& Self() {
        static FrameRig* s = nullptr;
        return s;
    }
    static void OnCreate(const EvtMsg&, const void*) {
        FrameRig& rig = *Self();
        rig.context   = EvtGetCurrentContext();
        rig.device    = GrDeviceCreate(GR_INTERFACE_GLES, 0, nullptr);
        if (!rig.device)
            return;
        GrDeviceSetModeMetric(rig.device, GR_MODE_WINDOWED, GR_METRIC_WIDTH, int32_t(rig.width));
        GrDeviceSetModeMetric(rig.device, GR_MODE_WINDOWED, GR_METRIC_HEIGHT, int32_t(rig.height));
        GrDeviceSetMode(rig.device, GR_MODE_WINDOWED);
        FrameInit(rig.device);
        FrameId reader = FrameCreate(0, 0, FRAME_CODE_RIG, ReaderProc, 0, nullptr);
        FrameRegisterMsg(reader, FRAME_MSG_RENDER_END);
    }
    static int32_t ReaderProc(const FrameMsgHdr* hdr, uintptr_t w, uintptr_t l) {
        FrameRig& rig = *Self();
        if (hdr->msgId == FRAME_MSG_RENDER_END) {
            if (rig.onRenderEnd)
                rig.onRenderEnd();
            if (rig.m_read) {
                rig.m_pixels.assign(size_t(rig.width) * rig.height, 0);
                const uint32_t dims[2] = {rig.width, rig.height};
                if (!GrDeviceReadPixels(rig.device, GR_FORMAT_ARGB_8888, dims, rig.m_pixels.data()))
                    rig.m_pixels.clear();
            }
        }
        return FrameDefProc(hdr, w, l);
    }
    // The device's window leaves a quit behind when it closes; the next
    // rig's context would take it as its own.
    static void DrainWindowEvents() {
        bool quit = false;
        while (OsInputPumpMsg(&quit)) {
        }
        DrainOsInput();
    }
    void Pass(uint32_t ms) {
        g_host.now += ms;
        EvtIdleProc(g_host.now, context && context->boundWorker ? context->boundWorker : 1);
    }

    static constexpr uint32_t FRAME_CODE_RIG = 0x52494721;
    bool                  m_read = false;
    std::vector<uint32_t> m_pixels;
};
