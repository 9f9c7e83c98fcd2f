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

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "Engine/Gr/GrImage.h"
#include "Engine/Map/Terrain/Terrain.h"
#include "Engine/Map/Terrain/TrnPriv.h"
#include "Engine/Map/Terrain/TrnTable.h"
#include "Engine/Map/Terrain/TrnTex.h"
#include "Engine/Map/Terrain/TrnTexBlend.h"
#include "Engine/Map/Terrain/TrnTexFile.h"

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

// One level compressed block by block, as libsquish's CompressImage does but
// on this thread: texels past a level smaller than a block are masked out.
void SquishLevel(const uint8_t* rgba, uint32_t side, uint8_t* out, uint32_t blockBytes, int flags) {
    const uint32_t blocks = side < 4 ? 1 : side / 4;
    for (uint32_t by = 0; by < blocks; ++by)
        for (uint32_t bx = 0; bx < blocks; ++bx, out += blockBytes) {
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

void BM_SquishRangeFitLight(benchmark::State& state) {
    LightFixture& f = Light();
    const int     flags = squish::kDxt5 | squish::kColourRangeFit;
    for (auto _ : state) {
        uint32_t side = LIGHT_SIDE;
        for (uint32_t level = 0; level < LIGHT_LEVELS; ++level, side /= 2) {
            const uint8_t* rgba   = f.rgba[level].data();
            uint8_t*       out    = f.bits[level];
            SquishLevel(rgba, side, out, 16, flags);
        }
        benchmark::DoNotOptimize(f.bits[0]);
    }
    state.SetItemsProcessed(state.iterations() * LightTexels());
}
BENCHMARK(BM_SquishRangeFitLight)->Unit(benchmark::kMicrosecond);

// Low-detail blend: the ground of a level-0 chunk (1024 x 1024 texels, all 11
// levels: levels 0 to 3 composited from up to three tile textures per tile,
// the rest by the mip step), over patches of ground (/0: a third of the tile
// blocks graded, the rest opaque or clear) and at its worst (/1: three types
// at every tile, every block graded, so that every block is blended), beside libsquish compressing the same RGBA levels
// (decoded from ours beforehand) with kColourRangeFit to DXT1: block by block
// on one thread as ours runs, and through its whole-image call, which spreads
// the blocks over its OpenMP threads.
constexpr uint32_t GROUND_SIDE   = 1024;
constexpr uint32_t GROUND_LEVELS = 11;

struct GroundFixture {
    CTerrain*                         terrain = nullptr;
    std::vector<std::vector<uint8_t>> rgba;  // every level of the blended ground, RGBA
    std::vector<uint8_t>              blocks;

    explicit GroundFixture(bool worst) {
        terrain = TerrainCreate(Rect{0, 0, 32 * 96.0f, 32 * 96.0f}, 0);
        TerrainMapData* map = &terrain->mapMgr;
        const uint8_t   types[4] = {0, 1, 2, 3};
        TerrainMapSetTileBytes(map, 4, types);
        // Patches of ground with winding edges: one to three types per tile.
        for (uint32_t y = 0; y <= 32; ++y)
            for (uint32_t x = 0; x <= 32; ++x) {
                double v = 1.6 + 1.2 * std::sin(x / 5.0) * std::cos(y / 7.0) + 0.4 * std::sin((x + y) / 3.0);
                map->tileIds.At(x, y) = uint8_t(worst ? int((x + 2 * y) % 3) : std::clamp(int(v), 0, 2));
            }
        // Random low images: opaque, clear and graded alpha blocks.
        TerrainTileStore* store = &terrain->textures.tileStore;
        store->tiles.clear();
        uint32_t seed = 12345;
        auto     next = [&seed] {
            seed = seed * 1664525 + 1013904223;
            return seed >> 8;
        };
        for (uint32_t t = 0; t < 3; ++t) {
            auto    tile = std::make_unique<TerrainTile>();
            Coord2u dims = {LTILE_TEXEL_CX, LTILE_TEXEL_CY};
            tile->low    = GrImageAlloc(GR_FORMAT_DXT3, &dims, LTILE_LEVELS, nullptr);
            for (uint32_t l = 0; l < LTILE_LEVELS; ++l)
                for (uint32_t b = 0; b < (1024u >> (2 * l)); ++b) {
                    uint8_t* block = tile->low[l] + size_t(b) * 16;
                    uint32_t kind  = worst ? 2 : next() % 3;
                    for (uint32_t i = 0; i < 8; ++i)
                        block[i] = kind == 0 ? 0xFF : kind == 1 ? 0 : uint8_t(next());
                    for (uint32_t i = 8; i < 16; ++i)
                        block[i] = uint8_t(next());
                }
            store->tiles.push_back(tile.get());
            store->cache.push_back(std::move(tile));
        }
        Blend();
        // The reference's input: our levels decoded to RGBA.
        uint32_t side = GROUND_SIDE;
        for (uint32_t l = 0; l < GROUND_LEVELS; ++l, side /= 2) {
            std::vector<uint8_t> level(size_t(side) * side * 4);
            std::vector<uint8_t> padded(size_t(std::max(side, 4u)) * std::max(side, 4u) * 4);
            uint32_t             padSide = std::max(side, 4u);
            squish::DecompressImage(padded.data(), int(padSide), int(padSide),
                                    store->m_loResBuffer[l], squish::kDxt1);
            for (uint32_t y = 0; y < side; ++y)
                std::memcpy(&level[size_t(y) * side * 4], &padded[size_t(y) * padSide * 4], size_t(side) * 4);
            rgba.push_back(level);
        }
        blocks.resize(size_t(GROUND_SIDE / 4) * (GROUND_SIDE / 4) * 8);
    }
    ~GroundFixture() { TerrainFree(terrain); }

    // Phases 3 and 4 of a level-0 chunk.
    void Blend() {
        TerrainTextureSet* set  = &terrain->textures;
        TrnCoord           at   = {0, 0};
        Coord2u            dims = {GROUND_SIDE, GROUND_SIDE};
        TerrainTexturesFreeWork(set);
        set->tileStore.m_loResBuffer = GrImageAlloc(GR_FORMAT_DXT1, &dims, 0, nullptr);
        set->cornerOrderChunk        = {0xFFFFFFFF, 0xFFFFFFFF};
        TerrainBuildCornerOrderAt(terrain, at);
        for (uint32_t level = 0; level < 4; ++level) {
            TerrainSeedChunkRandom(set, at);
            TerrainBlendLoRows(set, terrain, at, 0, level, 0, 32);
        }
        TerrainBlendLoMipLevels(set->tileStore.m_loResBuffer, 0);
    }
};

GroundFixture& Ground(int64_t worst) {
    static GroundFixture patches(false), all(true);
    return worst ? all : patches;
}

int64_t GroundTexels() {
    int64_t n = 0;
    for (uint32_t side = GROUND_SIDE; side; side /= 2)
        n += int64_t(side) * side;
    return n;
}

void BM_TerrainBlendLo(benchmark::State& state) {
    GroundFixture& f = Ground(state.range(0));
    for (auto _ : state) {
        f.Blend();
        benchmark::DoNotOptimize(f.terrain->textures.tileStore.m_loResBuffer[0]);
    }
    state.SetItemsProcessed(state.iterations() * GroundTexels());
}
BENCHMARK(BM_TerrainBlendLo)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_SquishRangeFitGround(benchmark::State& state) {
    GroundFixture& f     = Ground(state.range(0));
    const int      flags = squish::kDxt1 | squish::kColourRangeFit;
    for (auto _ : state) {
        uint32_t side = GROUND_SIDE;
        for (uint32_t level = 0; level < GROUND_LEVELS; ++level, side /= 2) {
            const uint8_t* rgba   = f.rgba[level].data();
            uint8_t*       out    = f.blocks.data();
            SquishLevel(rgba, side, out, 8, flags);
        }
        benchmark::DoNotOptimize(f.blocks.data());
    }
    state.SetItemsProcessed(state.iterations() * GroundTexels());
}
BENCHMARK(BM_SquishRangeFitGround)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_SquishCompressImageGround(benchmark::State& state) {
    GroundFixture& f     = Ground(state.range(0));
    const int      flags = squish::kDxt1 | squish::kColourRangeFit;
    for (auto _ : state) {
        uint32_t side = GROUND_SIDE;
        for (uint32_t level = 0; level < GROUND_LEVELS; ++level, side /= 2)
            squish::CompressImage(f.rgba[level].data(), int(side), int(side), f.blocks.data(), flags);
        benchmark::DoNotOptimize(f.blocks.data());
    }
    state.SetItemsProcessed(state.iterations() * GroundTexels());
}
BENCHMARK(BM_SquishCompressImageGround)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
