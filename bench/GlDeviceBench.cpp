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

namespace {

constexpr uint32_t kWidth = 1280, kHeight = 720;

// The few services of the graphics core that making the device and its
// surface use: one windowed mode of the frame's size.
uint32_t s_metrics[GR_MODES][GR_METRICS];
uint32_t s_set[GR_MODES];

bool GetModeParam(uint32_t, uint32_t metric, uint32_t* value) {
    if (!(s_set[GR_MODE_WINDOWED] >> metric & 1))
        return false;
    *value = s_metrics[GR_MODE_WINDOWED][metric];
    return true;
}
bool GetModeIndex(uint32_t, uint32_t* mode) {
    *mode = GR_MODE_WINDOWED;
    return true;
}
uintptr_t   GetBackEndWord(uint32_t) { return 0; }
const char* GetName(uint32_t) { return "KvBench"; }
void ReportMetric(uint32_t, uint32_t mode, uint32_t metric, uint32_t value, uint32_t) {
    s_metrics[mode][metric] = value;
    s_set[mode] |= 1u << metric;
}
void ReportMode(uint32_t, uint32_t, uint32_t) {}

template <class T>
void Send(const T& record) {
    if (GlDdiProc(0, sizeof(T), &record) != DDI_OK)
        std::abort();
}

struct Device {
    Device() {
        setenv("SDL_VIDEODRIVER", "offscreen", 1);
        ReportMetric(0, GR_MODE_WINDOWED, GR_METRIC_WIDTH, kWidth, 0);
        ReportMetric(0, GR_MODE_WINDOWED, GR_METRIC_HEIGHT, kHeight, 0);
        ReportMetric(0, GR_MODE_WINDOWED, GR_METRIC_WINDOW_X, 0, 0);
        ReportMetric(0, GR_MODE_WINDOWED, GR_METRIC_WINDOW_Y, 0, 0);
        callbacks.GrDeviceGetModeParam   = GetModeParam;
        callbacks.GrDeviceGetModeIndex   = GetModeIndex;
        callbacks.GrDeviceGetBackEndWord = GetBackEndWord;
        callbacks.GrDeviceGetName        = GetName;
        callbacks.GrDeviceReportMetric   = ReportMetric;
        callbacks.GrDeviceReportMode     = ReportMode;
        DdiCmdCreateContext create{{sizeof(create), DDI_CMD_CREATE_CONTEXT}, 0, &callbacks};
        Send(create);
        DdiCmdApplyState apply{{sizeof(apply), DDI_CMD_APPLY_STATE}, GR_DIRTY_MODE_CHANGE};
        Send(apply);
    }
    ~Device() {
        DdiCmdEmpty destroy{{sizeof(destroy), DDI_CMD_DESTROY_CONTEXT}};
        Send(destroy);
    }
    DdiCallbacks callbacks{};
};

Device& TheDevice() {
    static Device device;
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
