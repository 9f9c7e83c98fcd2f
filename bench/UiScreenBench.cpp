// A 1920 x 1080 screenshot: the frame read back from the device (llvmpipe,
// headless), written as JPEG at quality 95 and its file made, beside cjpeg
// (libjpeg-turbo's own program) writing the same pixels from a PPM at
// quality 95 in a temporary folder, with its own chroma subsampling and with
// chroma at full resolution as our writer keeps it. The goal is at most
// cjpeg's time. A frame mostly blank is refused: it would time nothing.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "Base/Os/OsFile.h"
#include "Client/Pref/Pref.h"
#include "Client/Ui/Controls/UiCtl.h"
#include "Client/Ui/UiGameArtRig.h"
#include "Client/Ui/UiScreen.h"
#include "Engine/Controls/Ctl.h"
#include "Engine/Gr/GrDevice.h"
#include "Engine/Gr/GrImage.h"
#include "support/CtlRig.h"
#include "support/TempFolder.h"

namespace {

constexpr uint32_t WIDTH = 1920, HEIGHT = 1080;

// Made on first use and ended before the program ends, while the device's
// module still stands. The frame is no blank one, which any encoder makes
// light of: the game art's cells over most of the screen, and lines of text.
std::unique_ptr<UiGameArtRig> s_art;
CtlRig&                       Rig() {
    if (!s_art) {
        PrefInit();
        s_art = std::make_unique<UiGameArtRig>(WIDTH, HEIGHT);
        if (s_art->Ready()) {
            const FrameId dialog = FrameCreate(0, 0, 1, UiCtlDlgProc, 0, nullptr);
            FrameSetRect(dialog, {40, 40}, {float(WIDTH) - 80, float(HEIGHT) - 80});
            for (uint32_t line = 0; line < 12; ++line) {
                const FrameId text = FrameCreate(0, 0, 2 + line, CtlTextProc, 0, nullptr);
                FrameSetRect(text, {120, 100 + 70.0f * float(line)}, {1600, 40});
                CtlTextSetUnencodedText(text, u"Screenshot of the Kestrovane: a line of text across the frame");
            }
            s_art->rig->SettledFrame();
        }
    }
    return *s_art->rig;
}

void BM_UiScreenCapture(benchmark::State& state) {
    if (!Rig().Ready()) {
        state.SkipWithError("no device");
        return;
    }
    TempFolder folder;
    UiScreenSetUserDataPath(folder.PathW().c_str());
    const std::filesystem::path shot = std::filesystem::path(folder.Path()) / "Screens" / "kv001.jpg";
    for (auto _ : state) {
        UiScreenPrepare(1);
        UiScreenCapture();
        state.PauseTiming();
        if (!std::filesystem::exists(shot)) {
            state.SkipWithError("not written");
            break;
        }
        std::filesystem::remove(shot);
        state.ResumeTiming();
    }
    UiScreenSetUserDataPath(nullptr);
    state.counters["Mpixel/s"] =
        benchmark::Counter(double(state.iterations()) * WIDTH * HEIGHT / 1e6, benchmark::Counter::kIsRate);
}

void BM_CjpegQuality95(benchmark::State& state) {
    if (!Rig().Ready()) {
        state.SkipWithError("no device");
        return;
    }
    // The same frame's pixels as a PPM.
    std::vector<uint32_t> argb(size_t(WIDTH) * HEIGHT);
    const uint32_t        dims[2] = {WIDTH, HEIGHT};
    GrDeviceReadPixels(nullptr, GR_FORMAT_ARGB_8888, dims, argb.data());
    if (std::count_if(argb.begin(), argb.end(), [](uint32_t p) { return p & 0xFFFFFF; }) < ptrdiff_t(argb.size() / 2)) {
        state.SkipWithError("the frame is mostly blank");
        return;
    }
    TempFolder    folder;
    const auto    ppm = folder / "frame.ppm";
    std::ofstream out(ppm, std::ios::binary);
    out << "P6\n" << WIDTH << " " << HEIGHT << "\n255\n";
    for (uint32_t p : argb) {
        const char rgb[3] = {char(p >> 16), char(p >> 8), char(p)};
        out.write(rgb, 3);
    }
    out.close();
    const std::string cmd = std::string("cjpeg -quality 95 ") + (state.range(0) ? "-sample 1x1 " : "") +
                            "-outfile '" + folder / "frame.jpg" + "' '" + ppm + "'";
    for (auto _ : state)
        if (std::system(cmd.c_str()) != 0) {
            state.SkipWithError("cjpeg failed");
            break;
        }
    state.counters["Mpixel/s"] =
        benchmark::Counter(double(state.iterations()) * WIDTH * HEIGHT / 1e6, benchmark::Counter::kIsRate);
}

// The capture's parts, each on its own: the read-back into a fresh picture,
// the JPEG coding of the frame, and the file written (through its aside copy
// and the syncs that make a file whole or absent after a crash).
void BM_UiScreenPart(benchmark::State& state) {
    if (!Rig().Ready()) {
        state.SkipWithError("no device");
        return;
    }
    const Coord2u  dims{WIDTH, HEIGHT};
    const uint32_t size[2] = {WIDTH, HEIGHT};
    ImgBits        frame   = GrImageAlloc(GR_FORMAT_ARGB_8888, &dims, 1, nullptr);
    GrDeviceReadPixels(nullptr, GR_FORMAT_ARGB_8888, size, frame[0]);
    TArray<uint8_t> jpeg;
    GrImageSave(u".jpg", frame, nullptr, GR_FORMAT_XRGB_8888, &dims, 1, &jpeg);
    TempFolder           folder;
    const std::u16string path = folder.PathW("kv001.jpg");
    for (auto _ : state) {
        switch (state.range(0)) {
            case 0: {
                ImgBits bits = GrImageAlloc(GR_FORMAT_ARGB_8888, &dims, 1, nullptr);
                GrDeviceReadPixels(nullptr, GR_FORMAT_ARGB_8888, size, bits[0]);
                GrImageFree(bits);
                break;
            }
            case 1:
                GrImageSave(u".jpg", frame, nullptr, GR_FORMAT_XRGB_8888, &dims, 1, &jpeg);
                break;
            default:
                OsFileWriteAll(path.c_str(), jpeg.Ptr(), jpeg.Count());
                break;
        }
    }
    GrImageFree(frame);
    state.counters["bytes"] = double(jpeg.Count());
}

BENCHMARK(BM_UiScreenCapture)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_UiScreenPart)->ArgName("read_code_write")->DenseRange(0, 2)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_CjpegQuality95)->ArgName("full_chroma")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    s_art.reset();
    PrefShutdownForTest();
    return 0;
}
