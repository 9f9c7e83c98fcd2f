// Generated vertex programs: writing the tokens of 1,000 distinct keys
// (time per key), and a shader cache hit for one of them (goal: under
// 200 ns), beside a lookup of the same 12-word keys in std::unordered_map,
// the floor for the hit.
#include <benchmark/benchmark.h>

#include <array>
#include <cstring>
#include <unordered_map>
#include <vector>

#include "Engine/Gr/Dx9/Dx9ShaderCache.h"
#include "Engine/Gr/Dx9/Dx9ShaderGen.h"
#include "Engine/Gr/GrFvf.h"
#include "support/Dx9NullDevice.h"

namespace {

struct Key {
    uint32_t              key, fvf;
    std::vector<uint32_t> texGen;
};

// Lights, fog, colour outputs, formats and coordinate sources as draws mix them.
std::vector<Key> MakeKeys() {
    const uint32_t formats[] = {0x105, 0x10D, 0x303, 0x341, 0x705, 0x307};
    const uint32_t words[]   = {0x0, 0x1, 0x2C, 0x2B, 0x2028, 0x1002C, 0x8000, 0x22B, 0x43B};
    std::vector<Key> keys;
    for (uint32_t i = 0; keys.size() < 1000; ++i) {
        Key k;
        uint32_t bits = 1 + (i & 3) + ((i >> 2) & 1) * 4;
        k.key         = bits << 8 | (i % 3) << 6 | ((i / 3) % 5) << 3 | ((i / 15) % 4);
        k.fvf         = IDxFvfFromGrFvf(formats[(i / 60) % 6]);
        for (uint32_t w = 0; w < (i / 360) % 3; ++w)
            k.texGen.push_back(words[(i + w * 4) % 9]);
        keys.push_back(k);
    }
    return keys;
}

void BM_GenerateKeys(benchmark::State& state) {
    std::vector<Key>      keys = MakeKeys();
    std::vector<uint32_t> tokens;
    DxConstMap            map;
    for (auto _ : state)
        for (const Key& k : keys) {
            IDxShaderGenerate(&tokens, &map, k.key, k.fvf, uint32_t(k.texGen.size()),
                              k.texGen.data(), 20);
            benchmark::DoNotOptimize(tokens.data());
        }
    state.counters["per_key"] = benchmark::Counter(double(state.iterations()) * double(keys.size()),
                                                   benchmark::Counter::kIsRate |
                                                       benchmark::Counter::kInvert);
}
BENCHMARK(BM_GenerateKeys)->Unit(benchmark::kMillisecond);

void BM_CacheHit(benchmark::State& state) {
    Dx9NullDevice     device;
    CDxShaderCache*   cache = IDxShaderCacheCreate(&device);
    std::vector<Key>  keys  = MakeKeys();
    const DxConstMap* map   = nullptr;
    for (const Key& k : keys)
        IDxShaderCacheGetVertexShader(cache, &map, 0xFFFFFFFF, k.key, k.fvf,
                                      uint32_t(k.texGen.size()), k.texGen.data(), 20);
    size_t i = 0;
    for (auto _ : state) {
        const Key& k = keys[i];
        i            = (i + 1) % keys.size();
        benchmark::DoNotOptimize(IDxShaderCacheGetVertexShader(
            cache, &map, 0xFFFFFFFF, k.key, k.fvf, uint32_t(k.texGen.size()), k.texGen.data(), 20));
    }
    IDxShaderCacheDestroy(cache);
}
BENCHMARK(BM_CacheHit);

using Words = std::array<uint32_t, 12>;
// A word-wise multiply-and-rotate hash, as general-purpose tables use.
struct WordsHash {
    size_t operator()(const Words& w) const {
        uint64_t h = 0x9E3779B97F4A7C15ull;
        for (uint32_t word : w)
            h = (h ^ word) * 0xBF58476D1CE4E5B9ull, h ^= h >> 31;
        return size_t(h);
    }
};

// The reference: the same keys laid out as twelve words, built per lookup as
// the cache builds its own.
void BM_UnorderedMapHit(benchmark::State& state) {
    std::vector<Key> keys = MakeKeys();
    std::unordered_map<Words, int, WordsHash> table;
    auto wordsOf = [](const Key& k) {
        Words w{};
        w[0] = k.key;
        w[1] = k.fvf;
        w[2] = 0xFFFFFFFF;
        w[3] = uint32_t(k.texGen.size());
        for (size_t j = 0; j < k.texGen.size(); ++j)
            w[4 + j] = k.texGen[j];
        return w;
    };
    for (size_t i = 0; i < keys.size(); ++i)
        table.emplace(wordsOf(keys[i]), int(i));
    size_t i = 0;
    for (auto _ : state) {
        const Key& k = keys[i];
        i            = (i + 1) % keys.size();
        benchmark::DoNotOptimize(table.find(wordsOf(k)));
    }
}
BENCHMARK(BM_UnorderedMapHit);

}  // namespace

BENCHMARK_MAIN();
