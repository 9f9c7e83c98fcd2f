// An icon-cache hit (hash probe and move to the most recent end) over a full
// item cache of 89 entries, beside a hand-written floor of the same work:
// std::unordered_map to a std::list iterator and std::list::splice.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <list>
#include <random>
#include <unordered_map>
#include <vector>

#include "Client/Ui/UiIcon.h"

namespace {

class NoTextureIconCache final : public UiIconCache {
public:
    NoTextureIconCache() : UiIconCache(UI_ICON_ITEM_CAPACITY) {}

protected:
    HGrTexture MakeTexture(uint32_t) override { return nullptr; }
};

// The 89 cached ids asked in a shuffled order, the same for both.
std::vector<uint32_t> Probes() {
    std::vector<uint32_t> ids;
    for (uint32_t i = 1; i <= UI_ICON_ITEM_CAPACITY; ++i)
        ids.push_back(i * 7919u);
    std::vector<uint32_t> probes;
    std::mt19937          rng(7);
    for (uint32_t round = 0; round < 16; ++round) {
        std::shuffle(ids.begin(), ids.end(), rng);
        probes.insert(probes.end(), ids.begin(), ids.end());
    }
    return probes;
}

void IconCacheHit(benchmark::State& state) {
    const std::vector<uint32_t> probes = Probes();
    NoTextureIconCache          cache;
    for (uint32_t id : probes)
        cache.Get(id);
    size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(cache.Get(probes[i]));
        i = i + 1 == probes.size() ? 0 : i + 1;
    }
}

void FloorMapAndSplice(benchmark::State& state) {
    const std::vector<uint32_t> probes = Probes();
    struct Entry {
        uint32_t   key;
        HGrTexture texture;
    };
    std::list<Entry>                                          order;
    std::unordered_map<uint32_t, std::list<Entry>::iterator> map;
    for (uint32_t id : probes)
        if (!map.count(id))
            map[id] = order.insert(order.end(), Entry{id, nullptr});
    size_t i = 0;
    for (auto _ : state) {
        auto it = map.find(probes[i]);
        order.splice(order.end(), order, it->second);
        benchmark::DoNotOptimize(it->second->texture);
        i = i + 1 == probes.size() ? 0 : i + 1;
    }
}

}  // namespace

BENCHMARK(IconCacheHit);
BENCHMARK(FloorMapAndSplice);
BENCHMARK_MAIN();
