// Writing a 1920 x 1080 screenshot as JPEG (quality 95, 4:4:4) beside
// TurboJPEG called directly with the same settings and a compressor kept.
// Our writer codes bands on several threads: the time is the wall clock's.
#include <benchmark/benchmark.h>

#include <turbojpeg.h>

#include <cstring>
#include <vector>

#include "Base/Rtl/Mem.h"
#include "Engine/Gr/Img/ImgJpeg.h"

namespace {

// One picture is 2,073,600 pixels, so a pass adds 2.0736 to the Mpixel count.
constexpr uint32_t WIDTH = 1920, HEIGHT = 1080;

// Drawn once and shared by both benchmarks; the image lives as long as the process, so callers
// must not free it.
ImgBits Screenshot() {
    static ImgBits bits = [] {
        ImgBits b = ImgMemAlloc(GR_FORMAT_XRGB_8888, {WIDTH, HEIGHT}, 1, nullptr);
        for (uint32_t y = 0; y < HEIGHT; ++y)
            for (uint32_t x = 0; x < WIDTH; ++x) {
                uint32_t p = (x * 255 / WIDTH) << 16 | (y * 255 / HEIGHT) << 8 | ((x ^ y) & 0x3F);
                // Lays flat panels over the gradients, the first at columns 96 to 191 and rows 80
                // to 119.
                if (x / 96 % 3 == 1 && y / 40 % 5 == 2)
                    p = 0x203040;
                std::memcpy(b[0] + (size_t(y) * WIDTH + x) * 4, &p, 4);
            }
        return b;
    }();
    return bits;
}

void Rate(benchmark::State& state, uint64_t bytes) {
    state.counters["Mpixel/s"] = benchmark::Counter(double(state.iterations()) * WIDTH * HEIGHT / 1e6,
                                                    benchmark::Counter::kIsRate);
    // A plain value, not a rate: the size of the last JPEG written, so speed can be weighed
    // against file size.
    state.counters["bytes"] = double(bytes);
}

void BM_ImgJpegWrite(benchmark::State& state) {
    TArray<uint8_t> out(65536);
    for (auto _ : state) {
        // Emptied each pass, so none starts with the previous file still in the array.
        out.SetCount(0);
        if (!ImgJpegWrite(Screenshot(), nullptr, GR_FORMAT_XRGB_8888, {WIDTH, HEIGHT}, 1, &out)) {
            state.SkipWithError("not written");
            return;
        }
        benchmark::DoNotOptimize(out.Ptr());
    }
    Rate(state, out.Count());
}

void BM_TurboJpegCompress(benchmark::State& state) {
    tjhandle             handle = tjInitCompress();
    // The no-realloc flag forbids TurboJPEG to grow the buffer, so it is sized for the worst case.
    std::vector<uint8_t> out(tjBufSize(WIDTH, HEIGHT, TJSAMP_444));
    unsigned long        size   = 0;
    for (auto _ : state) {
        unsigned char* dest = out.data();
        // The size is read as the buffer's capacity and overwritten with the JPEG's length, so it
        // must be reset before each call.
        size                = out.size();
        tjCompress2(handle, Screenshot()[0], WIDTH, WIDTH * 4, HEIGHT, TJPF_BGRX, &dest, &size,
                    TJSAMP_444, 95, TJFLAG_NOREALLOC);
        benchmark::DoNotOptimize(dest);
    }
    tjDestroy(handle);
    Rate(state, size);
}

}  // namespace

// Real time also becomes the divisor of the Mpixel/s counter.
BENCHMARK(BM_ImgJpegWrite)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_TurboJpegCompress)->Unit(benchmark::kMillisecond)->UseRealTime();

BENCHMARK_MAIN();
