// DXT1 and DXT5 encoding of a 512 x 512 picture in Mpixel/s, beside libsquish's
// range fit and stb_dxt.
#include <benchmark/benchmark.h>
#include <squish.h>

#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-function"
#define STB_DXT_IMPLEMENTATION
#include <stb/stb_dxt.h>
#pragma GCC diagnostic pop

#include "Engine/Gr/Img/ImgDxt.h"

namespace {

// A multiple of 4, so the picture splits into 128 x 128 = 16,384 whole blocks with none cut at the
// edges.
constexpr uint32_t SIDE = 512;

// Smooth shading with edges, fine noise and a soft alpha: what textures hold.
const std::vector<uint32_t>& Picture() {
    // Built once with a fixed seed, so every encoder compresses the same picture.
    static std::vector<uint32_t> pixels = [] {
        std::vector<uint32_t> p(SIDE * SIDE);
        std::mt19937          rng(1);
        for (uint32_t y = 0; y < SIDE; ++y)
            for (uint32_t x = 0; x < SIDE; ++x) {
                double   wave = std::sin(x * 0.05) * std::cos(y * 0.03);
                uint32_t r = uint32_t(128 + 100 * wave) + (rng() & 7);
                // Squares of 64 pixels alternate between a vertical and a horizontal ramp, giving
                // 73 to 200 or 40 to 103. The jumps between them are the edges.
                uint32_t g = ((x / 64 + y / 64) & 1) ? 200 - y / 4 : 40 + x / 8;
                uint32_t b = uint32_t(std::abs(int(x) - int(y)) / 2) & 0xFF;
                uint32_t a = uint32_t(255 * (0.5 + 0.5 * std::sin((x + y) * 0.02)));
                // Each channel must fit its byte before packing; a red above 255 would spill into
                // alpha.
                p[size_t(y) * SIDE + x] = a << 24 | std::min(r, 255u) << 16 | g << 8 | b;
            }
        return p;
    }();
    return pixels;
}

// Every 4 x 4 block in row-major pixel order, as ARGB words and as RGBA bytes.
struct Blocks {
    std::vector<uint32_t> argb;
    std::vector<uint8_t>  rgba;
};

// Regroups the picture once, so no encoder's time includes gathering pixels from separate rows.
const Blocks& PictureBlocks() {
    static Blocks blocks = [] {
        Blocks b;
        const auto& p = Picture();
        for (uint32_t by = 0; by < SIDE / 4; ++by)
            for (uint32_t bx = 0; bx < SIDE / 4; ++bx)
                for (uint32_t i = 0; i < 16; ++i) {
                    // i / 4 is the row inside the block and i % 4 the column. For bx = 2, by = 1
                    // and i = 6 that is row 4 + 1 = 5 and column 8 + 2 = 10.
                    uint32_t px = p[size_t(by * 4 + i / 4) * SIDE + bx * 4 + i % 4];
                    b.argb.push_back(px);
                    // squish and stb_dxt read bytes in R, G, B, A order, so the ARGB word is taken
                    // apart. A block is 16 words in one array and 64 bytes in the other, which
                    // sets the loop steps below.
                    b.rgba.insert(b.rgba.end(), {uint8_t(px >> 16), uint8_t(px >> 8), uint8_t(px), uint8_t(px >> 24)});
                }
        return b;
    }();
    return blocks;
}

// Assumes that one iteration encodes the whole picture, as each loop here does.
void Rate(benchmark::State& state) {
    state.counters["Mpixel/s"] =
        benchmark::Counter(double(state.iterations()) * SIDE * SIDE / 1e6, benchmark::Counter::kIsRate);
}

void BM_DxtEncode(benchmark::State& state, uint32_t alphaEnc) {
    // Block by block as the conversion kernels call it, on the processor's fastest path.
    const Blocks& blocks = PictureBlocks();
    // Four words hold the 16 bytes of a DXT5 block; a DXT1 block needs only 8 of them.
    uint32_t      out[4], count;
    for (auto _ : state) {
        for (size_t i = 0; i < blocks.argb.size(); i += 16) {
            uint32_t pixels[16];
            // The encoder gets a local copy, so the shared picture can't be altered for later
            // passes. The copy's small cost is part of the time.
            std::memcpy(pixels, &blocks.argb[i], sizeof(pixels));
            DxtEncodeBlock(out, &count, pixels, alphaEnc, DXT_ALPHA_PLAIN);
            benchmark::DoNotOptimize(out);
        }
    }
    Rate(state);
}

// The colour encoder alone on each path (DXT1's threshold of 128).
void BM_DxtColorPath(benchmark::State& state, DxtPath path) {
    if (!DxtPathAvailable(path)) {
        state.SkipWithError("path not available on this processor");
        return;
    }
    const Blocks& blocks = PictureBlocks();
    // Two 16-bit endpoints and 32 bits of indices, 2 for each of 16 pixels, make up an 8-byte
    // colour block.
    uint16_t      endpoints[2];
    uint32_t      indices;
    for (auto _ : state) {
        for (size_t i = 0; i < blocks.argb.size(); i += 16) {
            DxtEncodeColorBlockPath(path, endpoints, &indices, &blocks.argb[i], 128);
            benchmark::DoNotOptimize(indices);
        }
    }
    Rate(state);
}

void BM_SquishRangeFit(benchmark::State& state, int flags) {
    const Blocks& blocks = PictureBlocks();
    uint8_t       out[16];
    for (auto _ : state) {
        for (size_t i = 0; i < blocks.rgba.size(); i += 64) {
            // The flags pick the DXT type, and range fit is added as squish's fast colour method.
            squish::Compress(&blocks.rgba[i], out, flags | squish::kColourRangeFit);
            benchmark::DoNotOptimize(out);
        }
    }
    Rate(state);
}

// An alpha of 0 makes stb write an 8-byte DXT1 block and 1 a 16-byte DXT5 block, so the output
// array suits both.
void BM_StbDxt(benchmark::State& state, int alpha) {
    const Blocks& blocks = PictureBlocks();
    uint8_t       out[16];
    for (auto _ : state) {
        for (size_t i = 0; i < blocks.rgba.size(); i += 64) {
            stb_compress_dxt_block(out, &blocks.rgba[i], alpha, STB_DXT_NORMAL);
            benchmark::DoNotOptimize(out);
        }
    }
    Rate(state);
}

}  // namespace

// Grouped by format, so the three encoders of the same DXT type print next to each other.
BENCHMARK_CAPTURE(BM_SquishRangeFit, dxt1, squish::kDxt1)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_StbDxt, dxt1, 0)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_DxtEncode, dxt1, DXT_BLOCK_ALPHA_1BIT)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_SquishRangeFit, dxt5, squish::kDxt5)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_StbDxt, dxt5, 1)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_DxtEncode, dxt5, DXT_BLOCK_ALPHA_INTERP)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_DxtColorPath, portable, DXT_PATH_PORTABLE)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_DxtColorPath, sse2, DXT_PATH_SSE2)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
