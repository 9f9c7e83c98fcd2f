// The frame system started on a real interactive event context (the
// executive recorded by EvtHostFake, its clock moved by hand) with a GL ES 3
// device (the shared GrGlDevice rig, headless on llvmpipe): each Step runs one tick and one render event, and Frame reads the
// drawn frame back with GrDeviceReadPixels inside the render, before the
// device ends the frame. Each render starts on a black screen, standing in for
// the world that the program draws under the interface. Art files are DDS files in a temporary folder,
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
#include <functional>
#include <string>
#include <vector>

#include "Base/Rtl/Prop.h"
#include "Engine/Event/EvtContext.h"
#include "Engine/Event/EvtInput.h"
#include "Engine/Frame/FrameInt.h"
#include "Engine/Gr/GrDevice.h"
#include "Engine/Gr/GrTex2d.h"
#include "Engine/Gr/GrTexLoads.h"
#include "Engine/Text/Text.h"
#include "Engine/Text/TextLoads.h"
#include "Engine/Gr/GrTrans.h"
#include "support/EvtHostFake.h"
#include "support/FrameReset.h"
#include "support/GrGlDevice.h"
#include "support/OsInputDrain.h"
#include "support/StepUntil.h"
#include "support/TempFolder.h"

class FrameRig {
public:
    explicit FrameRig(uint32_t width = 1280, uint32_t height = 720) : width(width), height(height) {
        Self() = this;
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
        gl.Close();
        if (EvtContextCount()) {
            uint32_t worker = context && context->boundWorker ? context->boundWorker : 1;
            EvtQuit();
            for (int i = 0; i < 10 && EvtContextCount(); ++i)
                EvtIdleProc(g_host.now, worker);
        }
        FrameResetAfterExecutive();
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
    // Steps until done() holds, for a bounded time in seconds (StepUntil.h):
    // for work of other threads.
    ::testing::AssertionResult StepUntil(const std::function<bool()>& done, const std::string& what,
                                         uint32_t ms = 16) {
        return ::StepUntil([this, ms] { Step(ms); }, done, what);
    }
    // Whether a string file is still being read (the text module takes it
    // in on a step).
    bool TextsReading() {
        PropContext* const current = PropContextGet();
        if (context)
            PropContextSet(context->prop);
        const bool texts = TextIsReadingFiles();
        PropContextSet(current);
        return texts;
    }
    // Until no string file is still being read, the text module's update
    // run as a frame's start runs it, with no frame drawn: frames stepped
    // while a read the page cache did not answer at once ended moved the
    // picture's clock on, so a picture that moves by itself (a card border's
    // turn) came a few frames further on a loaded machine.
    ::testing::AssertionResult TextsRead() {
        return ::StepUntil([this] { TextsPoll(); }, [this] { return !TextsReading(); }, "the string files to be read");
    }
    // Steps until two frames in a row agree, each frame drawn once no art
    // file and no string file is still being read (they come from other
    // threads, however long the machine makes them take; a file read is
    // taken in by the next frame, which then differs), at most `limit`
    // frames for a picture that moves by itself; the last one, as many
    // frames on however loaded a machine. Art files that are not there
    // (still to be downloaded) are not waited for.
    std::vector<uint32_t> SettledFrame(uint32_t limit = 20) {
        std::vector<uint32_t> last = Frame();
        for (uint32_t i = 0; i < limit; ++i) {
            EXPECT_TRUE(TextsRead());
            EXPECT_TRUE(ArtRead());
            std::vector<uint32_t> next = Frame();
            if (next == last)
                return next;
            last.swap(next);
        }
        return last;
    }
    // Until no art file is still being read: reads end on their threads, so
    // no step, which might start more.
    static ::testing::AssertionResult ArtRead() {
        return ::StepUntil([] {}, [] { return !GrTexture2dReadingFiles(); }, "the art files to be read");
    }
    // The art files asked for so far read and taken in, with the texture work
    // queued behind them, before the next frame: however long the machine
    // makes a read take, the frames after the one that asked for a file have
    // it, as when the page cache answers at once (a read left to the file
    // workers waits for a later frame's poll, once in ten frames).
    static ::testing::AssertionResult TakeInArt() {
        ::testing::AssertionResult read = ArtRead();
        if (read)
            GrTexture2dTakeInReadFiles();
        return read;
    }
    uint32_t At(const std::vector<uint32_t>& frame, uint32_t x, uint32_t yFromBottom) const {
        return frame[size_t(height - 1 - yFromBottom) * width + x];
    }

    // A DDS file of one level, ARGB 8888, texel(x, y) its ARGB at column x,
    // row y from the top; its absolute path.
    std::u16string Art(const std::string& name, uint32_t w, uint32_t h,
                       const std::function<uint32_t(uint32_t, uint32_t)>& texel) {
        return GrGlDevice::Art(folder, name, w, h, texel);
    }

    const uint32_t width, height;
    EvtContext*    context = nullptr;
    GrGlDevice     gl;
    HGrDevice&     device = gl.device;
    TempFolder     folder;
    // Called in every render before the read-back (the tests' own checks).
    std::function<void()> onRenderEnd;

private:
    // A frame's worth of the text module's update on the rig's context: it
    // polls the string files and delivers the texts they hold.
    void TextsPoll() {
        PropContext* const current = PropContextGet();
        if (context)
            PropContextSet(context->prop);
        if (PropContextGetSlot(PROP_SLOT_TEXT))
            TextUpdate(16);
        PropContextSet(current);
    }
    static FrameRig*& Self() {
        static FrameRig* s = nullptr;
        return s;
    }
    static void OnCreate(const EvtMsg&, const void*) {
        FrameRig& rig = *Self();
        rig.context   = EvtGetCurrentContext();
        if (!rig.gl.Open(rig.width, rig.height))
            return;
        FrameInit(rig.device);
        FrameId reader = FrameCreate(0, 0, FRAME_CODE_RIG, ReaderProc, 0, nullptr);
        FrameRegisterMsg(reader, FRAME_MSG_RENDER_BEGIN);
        FrameRegisterMsg(reader, FRAME_MSG_PREPARE);
        FrameRegisterMsg(reader, FRAME_MSG_RENDER_END);
    }
    static int32_t ReaderProc(const FrameMsgHdr* hdr, uintptr_t w, uintptr_t l) {
        FrameRig& rig = *Self();
        // Each frame runs the text module's update, as the program's root
        // frame does: it takes in a string file whose read ended since. A
        // decode polls only the files not read yet at its start, so without
        // it a read that the page cache did not hold (a loaded machine's)
        // was never taken in.
        if (hdr->msgId == FRAME_MSG_RENDER_BEGIN && PropContextGetSlot(PROP_SLOT_TEXT))
            TextUpdate(uint32_t(reinterpret_cast<const FrameMsgRenderBegin*>(w)->smoothed * 1000.0f));
        // The frame system clears only depth, and only after a screen change:
        // in the program the world or a backdrop covers the screen under the
        // interface. Here nothing does, and what earlier frames drew would
        // stay wherever the interface draws nothing (old texts under new ones).
        if (hdr->msgId == FRAME_MSG_PREPARE) {
            const uint32_t black = 0xFF000000;
            GrDeviceClear(rig.device, DDI_CLEAR_COLOR, &black);
            GrDeviceFlush(rig.device);  // the cursor update that follows needs the sub-frame closed
        }
        if (hdr->msgId == FRAME_MSG_RENDER_END) {
            if (rig.onRenderEnd)
                rig.onRenderEnd();
            if (rig.m_read)
                rig.m_pixels = rig.gl.Read();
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
