// A 1280 x 720 frame cleared and read back without a display (Mesa's
// surfaceless EGL on llvmpipe) through the GL ES back end's command stream,
// beside the same GL calls made directly on the same context: the floor.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "Engine/Gr/Gles3/GlBind.h"
#include "Engine/Gr/Gles3/GlDdi.h"
#include "Engine/Gr/GrDevice.h"
#include "Engine/Gr/Img/ImgFmt.h"
#include "GlBenchDevice.h"

namespace {

constexpr uint32_t kWidth = 1280, kHeight = 720;

GlBenchDevice& TheDevice() {
    static GlBenchDevice device(kWidth, kHeight);
    return device;
}

void BM_GlDeviceClearRead(benchmark::State& state) {
    TheDevice();
    std::vector<uint32_t> frame(kWidth * kHeight);
    // One stream: the clear and the read-back in the GL byte order.
    struct {
        DdiCmdClear      clear;
        DdiCmdReadPixels read;
    } stream{};
    stream.clear = {{sizeof(DdiCmdClear), DDI_CMD_CLEAR}, DDI_CLEAR_COLOR, 0xFF204060};
    stream.read  = {{sizeof(DdiCmdReadPixels), DDI_CMD_READ_PIXELS}, GrDeviceReadPixelsConvert,
                    GR_FORMAT_ABGR_8888, kWidth, kHeight, frame.data()};
    for (auto _ : state) {
        if (GlDdiProc(0, sizeof(stream), &stream) != DDI_OK)
            state.SkipWithError("the back end refused");
        benchmark::DoNotOptimize(frame.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * kWidth * kHeight * 4);
}
BENCHMARK(BM_GlDeviceClearRead)->Unit(benchmark::kMicrosecond);

// The floor: the same clear and read made directly, into a buffer kept
// from call to call, rows left bottom-up.
void BM_GlDirectClearRead(benchmark::State& state) {
    TheDevice();
    std::vector<uint32_t> frame(kWidth * kHeight);
    for (auto _ : state) {
        glClearColor(0x20 / 255.0f, 0x40 / 255.0f, 0x60 / 255.0f, 1.0f);
        glClear(GL_COLOR_BUFFER_BIT);
        glReadPixels(0, 0, kWidth, kHeight, GL_RGBA, GL_UNSIGNED_BYTE, frame.data());
        benchmark::DoNotOptimize(frame.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * kWidth * kHeight * 4);
}
BENCHMARK(BM_GlDirectClearRead)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
