// Terrain texturing of a level-0 chunk beside libsquish's range-fit
// compressor on the same image.
//
// Light-map finish: 256 x 256 light values (a level-0 chunk's light map)
// encoded as DXT5 with all 9 levels, colour the shade colour and alpha 255
// minus the light, beside libsquish compressing the same RGBA image and its
// mip levels (made beforehand) with kColourRangeFit, block by block on one
// thread as ours runs (its whole-image call spreads the blocks over threads).
#include <benchmark/benchmark.h>
#include <squish.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "Engine/Gr/GrImage.h"
#include "Engine/Map/Terrain/TrnTable.h"
#include "Engine/Map/Terrain/TrnTex.h"

namespace {

constexpr uint32_t LIGHT_SIDE   = 256;
constexpr uint32_t LIGHT_LEVELS = 9;
constexpr uint32_t SHADE        = 0x28A028A0;  // RGB565 (5, 5, 0) in both halves

struct LightFixture {
    std::vector<uint8_t>              light;  // level 0
    std::vector<std::vector<uint8_t>> rgba;   // every level, RGBA
    ImgBits                           bits = nullptr;

    LightFixture() {
        TrnTableInit();
        // Slopes in light with shadow bands and a few fully dark tiles.
        light.resize(LIGHT_SIDE * LIGHT_SIDE);
        for (uint32_t y = 0; y < LIGHT_SIDE; ++y)
            for (uint32_t x = 0; x < LIGHT_SIDE; ++x) {
                double v = 190 + 60 * std::sin(x / 11.0) * std::cos(y / 17.0);
                if ((x + 2 * y) % 97 < 20)
                    v *= 0.55;
                if ((x / 8 + y / 8) % 23 == 0)
                    v = 0;
                light[y * LIGHT_SIDE + x] = uint8_t(std::lround(std::fmin(255, std::fmax(0, v))));
            }
        std::vector<uint8_t> level = light;
        for (uint32_t side = LIGHT_SIDE;; side /= 2) {
            std::vector<uint8_t> out(size_t(side) * side * 4);
            for (size_t i = 0; i < size_t(side) * side; ++i) {
                out[4 * i + 0] = 41;  // the shade colour, 8 bits per channel
                out[4 * i + 1] = 20;
                out[4 * i + 2] = 0;
                out[4 * i + 3] = uint8_t(255 - level[i]);
            }
            rgba.push_back(out);
            if (side == 1)
                break;
            std::vector<uint8_t> next(size_t(side / 2) * (side / 2));
            for (uint32_t y = 0; y < side / 2; ++y)
                for (uint32_t x = 0; x < side / 2; ++x)
                    next[y * (side / 2) + x] =
                        uint8_t((level[2 * y * side + 2 * x] + level[2 * y * side + 2 * x + 1] +
                                 level[(2 * y + 1) * side + 2 * x] + level[(2 * y + 1) * side + 2 * x + 1]) / 4);
            level = next;
        }
        const Coord2u dims{LIGHT_SIDE, LIGHT_SIDE};
        bits = GrImageAlloc(GR_FORMAT_DXT5, &dims, 0, nullptr);
    }
    ~LightFixture() { GrImageFree(bits); }
};

LightFixture& Light() {
    static LightFixture fixture;
    return fixture;
}

int64_t LightTexels() {
    int64_t n = 0;
    for (uint32_t side = LIGHT_SIDE; side; side /= 2)
        n += int64_t(side) * side;
    return n;
}

void BM_TerrainLightFinish(benchmark::State& state) {
    LightFixture&        f = Light();
    std::vector<uint8_t> work(TRN_LIGHT_WORK_BYTES);
    for (auto _ : state) {
        std::memcpy(work.data(), f.light.data(), f.light.size());
        TerrainLightEncode(work.data(), LIGHT_SIDE, SHADE, f.bits);
        benchmark::DoNotOptimize(f.bits[0]);
    }
    state.SetItemsProcessed(state.iterations() * LightTexels());
}
BENCHMARK(BM_TerrainLightFinish)->Unit(benchmark::kMicrosecond);

void BM_SquishRangeFitLight(benchmark::State& state) {
    LightFixture& f = Light();
    const int     flags = squish::kDxt5 | squish::kColourRangeFit;
    for (auto _ : state) {
        uint32_t side = LIGHT_SIDE;
        for (uint32_t level = 0; level < LIGHT_LEVELS; ++level, side /= 2) {
            const uint32_t blocks = side < 4 ? 1 : side / 4;
            const uint8_t* rgba   = f.rgba[level].data();
            uint8_t*       out    = f.bits[level];
            for (uint32_t by = 0; by < blocks; ++by)
                for (uint32_t bx = 0; bx < blocks; ++bx, out += 16) {
                    uint8_t block[64];
                    int     mask = 0;
                    for (uint32_t y = 0; y < 4; ++y)
                        for (uint32_t x = 0; x < 4; ++x) {
                            const uint32_t sx = 4 * bx + x, sy = 4 * by + y;
                            if (sx < side && sy < side) {
                                std::memcpy(block + 4 * (4 * y + x), rgba + 4 * (size_t(sy) * side + sx), 4);
                                mask |= 1 << (4 * y + x);
                            }
                        }
                    squish::CompressMasked(block, mask, out, flags);
                }
        }
        benchmark::DoNotOptimize(f.bits[0]);
    }
    state.SetItemsProcessed(state.iterations() * LightTexels());
}
BENCHMARK(BM_SquishRangeFitLight)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
