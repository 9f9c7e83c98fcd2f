// Halving a 2048 x 2048 ARGB picture beside stb_image_resize's Catmull-Rom
// filter with wrapped edges and alpha-weighted colours.
#include <benchmark/benchmark.h>

#include <random>
#include <vector>

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-function"
#pragma GCC diagnostic ignored "-Wunused-parameter"
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#pragma GCC diagnostic ignored "-Wsign-compare"
#define STB_IMAGE_RESIZE_IMPLEMENTATION
#include <stb/stb_image_resize.h>
#pragma GCC diagnostic pop

#include "Engine/Gr/Img/ImgScale.h"

namespace {

constexpr uint32_t SIDE = 2048;

// The pixels are built on the first call and shared by every benchmark here; the fixed seed gives
// the same picture in every run.
const std::vector<uint32_t>& Picture() {
    static std::vector<uint32_t> pixels = [] {
        std::vector<uint32_t> p(size_t(SIDE) * SIDE);
        std::mt19937          rng(1);
        // Bit 7 of x ^ y picks the alpha, so opaque and half-transparent squares of 128 pixels
        // alternate and the colours really need alpha weighting. Pixel (130, 5) has 130 ^ 5 =
        // 0x87, so alpha 0xFF, red 0x82, green 0x05 and a blue of noise below 0x40.
        for (uint32_t y = 0; y < SIDE; ++y)
            for (uint32_t x = 0; x < SIDE; ++x)
                p[size_t(y) * SIDE + x] = ((x ^ y) & 0x80 ? 0xFF000000 : 0x80000000) |
                                          (x & 0xFF) << 16 | (y & 0xFF) << 8 | (rng() & 0x3F);
        return p;
    }();
    return pixels;
}

void Rate(benchmark::State& state) {
    // Source pixels are counted, not the quarter as many written: 2048 x 2048 gives about 4.19
    // Mpixel an iteration, which kIsRate divides by the time taken.
    state.counters["Mpixel/s"] = benchmark::Counter(double(state.iterations()) * SIDE * SIDE / 1e6,
                                                    benchmark::Counter::kIsRate);
}

void BM_ImgScaleHalve(benchmark::State& state, ImgScalePath path) {
    // The check comes before the loop, since a path this processor lacks must not be run even
    // once.
    if (!ImgScalePathAvailable(path)) {
        state.SkipWithError("path not available on this processor");
        return;
    }
    std::vector<uint32_t> out(size_t(SIDE / 2) * (SIDE / 2));
    for (auto _ : state) {
        ImgScaleHalvePath(path, out.data(), Picture().data(), {SIDE, SIDE}, 0.5f);
        benchmark::DoNotOptimize(out.data());
    }
    Rate(state);
}

void BM_StbResizeHalve(benchmark::State& state) {
    std::vector<uint32_t> out(size_t(SIDE / 2) * (SIDE / 2));
    for (auto _ : state) {
        // Strides of 0 mean tightly packed rows. Of the 4 channels, number 3 is alpha: the top
        // byte of a little-endian ARGB word. Flags of 0 leave the input marked as not
        // premultiplied, so the filter weights the colours itself.
        stbir_resize_uint8_generic(reinterpret_cast<const unsigned char*>(Picture().data()), SIDE, SIDE,
                                   0, reinterpret_cast<unsigned char*>(out.data()), SIDE / 2,
                                   SIDE / 2, 0, 4, 3, 0, STBIR_EDGE_WRAP, STBIR_FILTER_CATMULLROM,
                                   STBIR_COLORSPACE_LINEAR, nullptr);
        benchmark::DoNotOptimize(out.data());
    }
    Rate(state);
}

}  // namespace

BENCHMARK(BM_StbResizeHalve)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ImgScaleHalve, portable, IMG_SCALE_PATH_PORTABLE)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ImgScaleHalve, sse2, IMG_SCALE_PATH_SSE2)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
