// Screen capture: a recording played back in a working folder that holds
// "Capture" writes one BMP file a drawn frame; ImageMagick decodes each, and
// its pixels are the frame read back in the same render tick.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "Base/Os/OsPath.h"
#include "Base/Rtl/Prop.h"
#include "Engine/Event/EvtContext.h"
#include "Engine/Event/EvtInput.h"
#include "FrameDraw.h"
#include "support/EvtHostFake.h"
#include "support/FrameReset.h"
#include "support/Magick.h"
#include "support/OsInputDrain.h"
#include "support/TempFolder.h"

using namespace frame_draw;

namespace {

struct CaptureRun {
    EvtContext*                        context = nullptr;
    HGrDevice                          device  = nullptr;
    FrameId                            panel   = 0;
    std::vector<std::vector<uint32_t>> frames;  // read back at 640 x 480 in each render
};
CaptureRun g_run;

int32_t ReaderProc(const FrameMsgHdr* hdr, uintptr_t w, uintptr_t l) {
    if (hdr->msgId == FRAME_MSG_RENDER_END) {
        std::vector<uint32_t> frame(640 * 480);
        const uint32_t        dims[2] = {640, 480};
        if (GrDeviceReadPixels(g_run.device, GR_FORMAT_ARGB_8888, dims, frame.data()))
            g_run.frames.push_back(std::move(frame));
        // Each frame the panel a little further right.
        if (FrameIsValid(g_run.panel))
            FrameMoveTo(g_run.panel, {40.0f + 10 * float(g_run.frames.size()), 60});
    }
    return FrameDefProc(hdr, w, l);
}

void OnRecord(const EvtMsg&, const void*) {
    g_run.context = EvtGetCurrentContext();
}

// The frame system stops on its context, as the program's shutdown does.
void OnQuit(const EvtMsg&, const void*) {
    FrameShutdown();
}

void OnPlay(const EvtMsg&, const void*) {
    g_run.context = EvtGetCurrentContext();
    g_run.device  = GrDeviceCreate(GR_INTERFACE_GLES, 0, nullptr);
    if (!g_run.device)
        return;
    FrameInit(g_run.device);
    EvtHandlerRegister(EVENT_QUIT, OnQuit, 0);
    FrameId reader = FrameCreate(0, 0, 0, ReaderProc, 0, nullptr);
    FrameRegisterMsg(reader, FRAME_MSG_RENDER_END);
    // Something to see: a grey panel with white and dark fills.
    FrameId panel = Panel(0, 40, 60, 300, 200, [](FrameId f, const FrameMsgContentRebuild& m) {
        FrameContentAddFill(f, 1, 0, {10, 10, 100, 100}, 3, nullptr);
        FrameContentAddFill(f, 1, 0, {120, 30, m.width - 10, m.height - 10}, 2, nullptr);
    });
    g_run.panel = panel;
}

void RunToEnd() {
    for (int i = 0; i < 2000 && EvtContextCount(); ++i) {
        g_host.now += 16;
        EvtIdleProc(g_host.now, g_run.context && g_run.context->boundWorker ? g_run.context->boundWorker : 1);
    }
}

void Note(int32_t w, int32_t h, int32_t dpi) {
    EvtOsPair size{w, h}, d{dpi, dpi};
    EvtOsNote(EVENT_RESIZED, &size, sizeof(size));
    EvtOsNote(EVENT_DPI_CHANGED, &d, sizeof(d));
}

}  // namespace

TEST(FrCaptureTest, PlaybackWritesEachDrawnFrameAsABmp) {
    setenv("SDL_VIDEODRIVER", "offscreen", 1);
    TempFolder dir;
    ASSERT_TRUE(std::filesystem::create_directory(dir / "Capture"));
    const std::u16string recording = dir.PathW("session.rec");
    g_host = EvtHostFake{};
    g_run  = CaptureRun{};
    Reset();
    FrameSystemResetMetrics();
    EvtSetHost(&kFakeHost);
    EvtSystemReset();
    DrainOsInput();

    // Ten passes recorded without a frame system: ticks and renders.
    EvtCreate(OnRecord, 0, nullptr, recording.c_str());
    for (int i = 0; i < 10; ++i) {
        g_host.now += 16;
        EvtIdleProc(g_host.now, 1);
    }
    EvtQuit();
    RunToEnd();
    ASSERT_EQ(EvtContextCount(), 0u);
    EvtSystemReset();

    // Played back where "Capture" is.
    char16_t before[1024];
    ASSERT_GT(OsGetCurrentDirectory(1024, before), 0u);
    ASSERT_TRUE(OsSetCurrentDirectory(dir.PathW().c_str()));
    Note(640, 480, 96);
    g_run = CaptureRun{};
    EvtCreatePlayback(OnPlay, recording.c_str());
    RunToEnd();
    if (g_run.context) {
        // The playback ends itself; its frame system goes with the context's end.
        if (EvtContextCount()) {
            EvtQuit();
            RunToEnd();
        }
    }
    if (g_run.device)
        GrDeviceClose(g_run.device);
    OsSetCurrentDirectory(before);
    FrameResetAfterExecutive();
    Note(0, 0, 0);
    bool quit = false;
    while (OsInputPumpMsg(&quit)) {
    }
    DrainOsInput();
    ASSERT_NE(g_run.device, nullptr) << "no GL ES device";

    ASSERT_GE(g_run.frames.size(), 3u);
    size_t files = 0;
    for (const auto& entry : std::filesystem::directory_iterator(dir / "Capture")) {
        (void)entry;
        ++files;
    }
    EXPECT_EQ(files, g_run.frames.size());
    for (size_t i = 0; i < g_run.frames.size(); ++i) {
        char name[32];
        std::snprintf(name, sizeof(name), "%08zu.bmp", i);
        MagickImage image;
        ASSERT_TRUE(MagickConvert(dir / ("Capture/" + std::string(name)), nullptr, &image)) << name;
        ASSERT_EQ(image.width, 640u);
        ASSERT_EQ(image.height, 480u);
        size_t differ = 0;
        for (size_t p = 0; p < image.pixels.size(); ++p)
            differ += (image.pixels[p] & 0xFFFFFF) != (g_run.frames[i][p] & 0xFFFFFF);
        EXPECT_EQ(differ, 0u) << name;
    }
    // The frames are of their own ticks: the first and last differ.
    EXPECT_NE(g_run.frames.front(), g_run.frames.back());
}
