// THash lookups beside std::unordered_map, and TPriQ push/pop beside
// std::priority_queue, on the same keys and priorities.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <memory>
#include <queue>
#include <random>
#include <unordered_map>
#include <vector>

#include "Base/Rtl/Hash.h"
#include "Base/Rtl/PriQ.h"

namespace {

// Sets up a container from seeded random keys, then times lookups in it, or a push and a pop per
// iteration. RandomKeys gets the same seeds on both sides of a comparison, so the two containers
// see identical data in identical order. Nodes live in one array allocated before the container,
// so they outlive it; for THash and TPriQ the link sits inside the node, and its offset goes to
// the constructor. THashFind is the shared body of the plain and the prehashed run.
struct HashNode {
    uint32_t  key = 0;
    THashLink link;
    bool operator==(const THashKeyU32& k) const { return key == k.m_key; }
};

std::vector<uint32_t> RandomKeys(size_t count, uint32_t seed) {
    // A fixed seed makes the sequence the same on each run. Values may repeat, since nothing here
    // removes duplicates.
    std::mt19937          rng(seed);
    std::vector<uint32_t> keys(count);
    for (uint32_t& k : keys)
        k = rng();
    return keys;
}

// Lookups of present keys in random order; the table holds range(0) nodes.
// With prehashed set, the byte hash of each probe is computed outside the
// timed loop, which shows the table's own share of a lookup.
void THashFind(benchmark::State& state, bool prehashed) {
    size_t                       count = size_t(state.range(0));
    std::vector<uint32_t>        keys  = RandomKeys(count, 1);
    auto                         nodes = std::make_unique<HashNode[]>(count);
    // Declared after nodes, so it is destroyed before the memory its links live in.
    THash<HashNode, THashKeyU32> table(offsetof(HashNode, link), 1 << 20, 8);
    for (size_t i = 0; i < count; ++i) {
        nodes[i].key = keys[i];
        table.HashAdd(&nodes[i], THashKeyU32{keys[i]});
    }
    // Probes are a permutation of the stored keys, so a lookup never asks for a key that was not
    // added.
    std::vector<uint32_t> probes = keys;
    std::shuffle(probes.begin(), probes.end(), std::mt19937(2));
    // Filled after the shuffle, because hashes[i] must belong to probes[i].
    std::vector<uint32_t> hashes;
    for (uint32_t k : probes)
        hashes.push_back(THashKeyU32{k}.GetHash());
    size_t i = 0;
    for (auto _ : state) {
        THashKeyU32 key{probes[i]};
        benchmark::DoNotOptimize(prehashed ? table.HashFind(hashes[i], key) : table.HashFind(key));
        // Wraps without a division in the timed loop: with 1000 nodes, i goes from 999 back to 0.
        i = i + 1 == count ? 0 : i + 1;
    }
    state.SetItemsProcessed(int64_t(state.iterations()));
    state.counters["slots"] = table.SlotCount();
}

void BM_THashFind(benchmark::State& state) {
    THashFind(state, false);
}

void BM_THashFindPrehashed(benchmark::State& state) {
    THashFind(state, true);
}

void BM_UnorderedMapFind(benchmark::State& state) {
    size_t                                 count = size_t(state.range(0));
    std::vector<uint32_t>                  keys  = RandomKeys(count, 1);
    auto                                   nodes = std::make_unique<HashNode[]>(count);
    std::unordered_map<uint32_t, HashNode*> map;
    // A repeated key overwrites the earlier pointer, so the map can end up with fewer than count
    // entries.
    for (size_t i = 0; i < count; ++i)
        map[keys[i]] = &nodes[i];
    std::vector<uint32_t> probes = keys;
    // Same keys and same shuffle seed as in THashFind, hence the same probe order.
    std::shuffle(probes.begin(), probes.end(), std::mt19937(2));
    size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(map.find(probes[i]));
        i = i + 1 == count ? 0 : i + 1;
    }
    state.SetItemsProcessed(int64_t(state.iterations()));
}

struct QueueNode {
    TPriQLink link;
};

// One push and one pop per item, on a queue holding range(0) entries.
void BM_TPriQPushPop(benchmark::State& state) {
    size_t                count = size_t(state.range(0));
    std::vector<uint32_t> pri   = RandomKeys(count * 2, 3);
    // One node more than the queue holds, for the item being pushed.
    auto                  nodes = std::make_unique<QueueNode[]>(count + 1);
    TPriQ<QueueNode>      q(offsetof(QueueNode, link));
    for (size_t i = 0; i < count; ++i) {
        nodes[i].link.m_priority = pri[i] >> 2;
        q.PriQAdd(&nodes[i]);
    }
    QueueNode* spare = &nodes[count];
    size_t     i     = 0;
    for (auto _ : state) {
        // The shift keeps priorities below 2^30, so the largest sum is 1073741823 + 1048576 =
        // 1074790399, which fits in 32 bits.
        spare->link.m_priority = (pri[i] >> 2) + 0x100000;  // a little later, as timers go
        q.PriQAdd(spare);
        // The popped node becomes the next one to push, so the queue returns to count entries and
        // the loop allocates no nodes.
        spare = q.PriQPop();
        i     = i + 1 == pri.size() ? 0 : i + 1;
    }
    state.SetItemsProcessed(int64_t(state.iterations()));
    q.PriQClear();
}

void BM_StdPriorityQueuePushPop(benchmark::State& state) {
    size_t                count = size_t(state.range(0));
    std::vector<uint32_t> pri   = RandomKeys(count * 2, 3);
    auto                  nodes = std::make_unique<QueueNode[]>(count + 1);
    using Entry = std::pair<uint32_t, QueueNode*>;
    // std::greater puts the smallest priority on top; equal priorities are ordered by the pointer.
    std::priority_queue<Entry, std::vector<Entry>, std::greater<Entry>> q;
    for (size_t i = 0; i < count; ++i)
        q.push({pri[i] >> 2, &nodes[i]});
    size_t i = 0;
    for (auto _ : state) {
        // The same pointer can be queued many times here, since it is only a payload and is never
        // followed.
        q.push({(pri[i] >> 2) + 0x100000, &nodes[count]});
        benchmark::DoNotOptimize(q.top());
        q.pop();
        i = i + 1 == pri.size() ? 0 : i + 1;
    }
    state.SetItemsProcessed(int64_t(state.iterations()));
}

}  // namespace

BENCHMARK(BM_UnorderedMapFind)->Arg(1000)->Arg(100000);
BENCHMARK(BM_THashFind)->Arg(1000)->Arg(100000);
BENCHMARK(BM_THashFindPrehashed)->Arg(1000)->Arg(100000);
BENCHMARK(BM_StdPriorityQueuePushPop)->Arg(1000)->Arg(100000);
BENCHMARK(BM_TPriQPushPop)->Arg(1000)->Arg(100000);
BENCHMARK_MAIN();
