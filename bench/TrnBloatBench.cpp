// The bloat of a Stripped terrain element of 1024 x 1024 tiles (1024 coded
// height chunks, the light bytes, tile ids, variants and shadows), counted
// as bytes of f32 heights produced, beside zlib's inflate of the same f32
// heights deflated at level 6.
#include <benchmark/benchmark.h>
#include <zlib.h>

#include <vector>

#include "Engine/Map/Terrain/TrnData.h"
#include "content/ContentTerrain.h"

namespace {

// Builds one generated terrain and times two ways back to its data: TerrainBloatRecords on the
// stripped form, and zlib's uncompress on the deflated heights. Both share the fixture from Get(),
// which does all the preparation on the first call, before the timed loop. Both are credited with
// the size of the f32 heights, so their byte rates compare directly.
constexpr uint32_t TILES = 1024;

struct Fixture {
    ContentTerrain       terrain;
    ContentBytes         stripped;
    std::vector<uint8_t> heights;   // the Bloated heights record's body
    std::vector<uint8_t> deflated;

    Fixture() {
        ContentRng rng(1024);
        ContentTerrainMake(rng, TILES, TILES, 12, &terrain);
        ContentTerrainWriteStripped(terrain, &stripped);
        ContentBytes         bloated;
        ContentTerrainLayout at;
        ContentTerrainWriteBloated(terrain, &bloated, &at);
        // The body starts 5 bytes past at.heights and holds one 4-byte float per tile: 1024 * 1024
        // * 4 = 4,194,304 bytes.
        heights.assign(bloated.begin() + ptrdiff_t(at.heights + 5),
                       bloated.begin() + ptrdiff_t(at.heights + 5 + size_t(TILES) * TILES * 4));
        // size goes in as the capacity, the worst case from compressBound, and comes back as the
        // length written; the second resize trims the buffer to it.
        uLongf size = compressBound(uLong(heights.size()));
        deflated.resize(size);
        compress2(deflated.data(), &size, heights.data(), uLong(heights.size()), 6);
        deflated.resize(size);
    }
};

Fixture& Get() {
    static Fixture fixture;
    return fixture;
}

void BM_TerrainBloat(benchmark::State& state) {
    Fixture& f = Get();
    Rect     rect{0, 0, 96.0f * TILES, 96.0f * TILES};
    for (auto _ : state) {
        // A new array each round, so the growth and release of the output are part of the time.
        TArray<uint8_t> out;
        if (!TerrainBloatRecords(rect, uint32_t(f.stripped.size()), f.stripped.data(), nullptr, &out))
            state.SkipWithError("bloat failed");
        benchmark::DoNotOptimize(out.Ptr());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(f.heights.size()));
    state.counters["stripped_bytes"] = double(f.stripped.size());
}
BENCHMARK(BM_TerrainBloat)->Unit(benchmark::kMillisecond);

void BM_ZlibInflateHeights(benchmark::State& state) {
    Fixture&             f = Get();
    std::vector<uint8_t> out(f.heights.size());
    for (auto _ : state) {
        // Set again each round, because uncompress reads it as the capacity and overwrites it with
        // the length produced.
        uLongf size = uLongf(out.size());
        if (uncompress(out.data(), &size, f.deflated.data(), uLong(f.deflated.size())) != Z_OK)
            state.SkipWithError("inflate failed");
        benchmark::DoNotOptimize(out.data());
    }
    // Counts the inflated bytes, not the deflated input.
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(f.heights.size()));
    state.counters["deflated_bytes"] = double(f.deflated.size());
}
BENCHMARK(BM_ZlibInflateHeights)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
