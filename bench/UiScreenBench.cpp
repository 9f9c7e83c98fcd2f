// A 1920 x 1080 screenshot: the frame read back from the device (llvmpipe,
// headless), written as JPEG at quality 95 and its file made, beside cjpeg
// (libjpeg-turbo's own program) writing the same pixels from a PPM at
// quality 95 in a temporary folder. The goal is at most cjpeg's time.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <vector>

#include "Client/Ui/UiScreen.h"
#include "Engine/Gr/GrDevice.h"
#include "support/CtlRig.h"
#include "support/TempFolder.h"

namespace {

constexpr uint32_t WIDTH = 1920, HEIGHT = 1080;

// Made on first use and ended before the program ends, while the device's
// module still stands.
std::unique_ptr<CtlRig> s_rig;
CtlRig&                 Rig() {
    if (!s_rig) {
        s_rig = std::make_unique<CtlRig>(WIDTH, HEIGHT);
        s_rig->Step();
    }
    return *s_rig;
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
    TempFolder    folder;
    const auto    ppm = folder / "frame.ppm";
    std::ofstream out(ppm, std::ios::binary);
    out << "P6\n" << WIDTH << " " << HEIGHT << "\n255\n";
    for (uint32_t p : argb) {
        const char rgb[3] = {char(p >> 16), char(p >> 8), char(p)};
        out.write(rgb, 3);
    }
    out.close();
    const std::string cmd = "cjpeg -quality 95 -outfile '" + folder / "frame.jpg" + "' '" + ppm + "'";
    for (auto _ : state)
        if (std::system(cmd.c_str()) != 0) {
            state.SkipWithError("cjpeg failed");
            break;
        }
    state.counters["Mpixel/s"] =
        benchmark::Counter(double(state.iterations()) * WIDTH * HEIGHT / 1e6, benchmark::Counter::kIsRate);
}

BENCHMARK(BM_UiScreenCapture)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_CjpegQuality95)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    s_rig.reset();
    return 0;
}
