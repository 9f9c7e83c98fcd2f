// The party roster of a 64-player party with 64 minions: its rebuild (two
// sorts of 64 pairs) and 10,000 lookups by agent and player id, beside
// std::sort and std::lower_bound over the same pairs.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <utility>
#include <vector>

#include "Base/Rtl/Prop.h"
#include "Client/Party/Cli/PartyCli.h"
#include "Net/Msg/MsgCodec.h"
#include "Net/Msg/MsgSchemas.h"

namespace {

constexpr uint32_t kProtocol = 0x73;
constexpr uint32_t kParty    = 7;
constexpr uint32_t kMembers  = 64;
constexpr uint32_t kLookups  = 10000;

using Pair = std::pair<uint32_t, uint32_t>;

// Ids in a scrambled order, as a server hands them out over time.
uint32_t PlayerIdOf(uint32_t i) { return (i * 2654435761u) % 100003u + 1; }
uint32_t AgentIdOf(uint32_t i) { return (i * 40503u) % 65521u + 1; }

void Append(void* param, const void* bytes, uint32_t count) {
    auto* out = static_cast<std::vector<uint8_t>*>(param);
    out->insert(out->end(), static_cast<const uint8_t*>(bytes), static_cast<const uint8_t*>(bytes) + count);
}

void Feed(MsgChannel* channel, MsgDecoder* decoder, std::vector<MsgSlot> slots) {
    const MsgRecvRow*    row = MsgChannelGetRecvFormat(channel, uint32_t(slots[0]));
    std::vector<uint8_t> wire;
    MsgEncodeSlots({row->format, row->count}, slots.data(), uint32_t(slots.size()), false, {Append, &wire});
    MsgDecode(decoder, wire.data(), uint32_t(wire.size()), nullptr);
}

// The party, built once through the real handlers.
void BuildOnce() {
    static const bool s_built = [] {
        PartyCliRegisterMessages(kProtocol);
        uint32_t    maxRecv = 0;
        MsgChannel* channel = MsgChannelAcquire(kProtocol, nullptr, &maxRecv);
        static std::vector<uint8_t> record(maxRecv);
        MsgDecoder decoder;
        MsgDecoderInit(&decoder, channel, record.data());
        Feed(channel, &decoder, {466, kParty});
        for (uint32_t i = 0; i < kMembers; ++i)
            Feed(channel, &decoder, {459, kParty, PlayerIdOf(i), 0});
        Feed(channel, &decoder, {467, kParty});
        for (uint32_t i = 0; i < kMembers; ++i)
            PartyCliAddMinion(kParty, AgentIdOf(i));
        MsgChannelRelease(channel);
        return true;
    }();
    (void)s_built;
}

void Pairs(std::vector<Pair>* players, std::vector<Pair>* agents) {
    for (uint32_t i = 0; i < kMembers; ++i) {
        players->emplace_back(PlayerIdOf(i), i);
        agents->emplace_back(AgentIdOf(i), kMembers + i);
    }
}

void BM_PartyRosterRebuild(benchmark::State& state) {
    BuildOnce();
    for (auto _ : state) {
        // Adding and removing a minion marks the roster dirty.
        PartyCliAddMinion(kParty, 0xFFFF);
        PartyCliRemoveMinion(kParty, 0xFFFF);
        benchmark::DoNotOptimize(PartyCliGetRosterEntry(kParty, 0));
    }
}

// What the rebuild's measure spends before rebuilding: subtract it.
void BM_PartyMarkDirty(benchmark::State& state) {
    BuildOnce();
    for (auto _ : state) {
        PartyCliAddMinion(kParty, 0xFFFF);
        PartyCliRemoveMinion(kParty, 0xFFFF);
        benchmark::DoNotOptimize(PartyCliGetMinionCount(kParty));
    }
    PartyCliGetRosterEntry(kParty, 0);
}

void BM_StdSortPairs(benchmark::State& state) {
    std::vector<Pair> players, agents;
    Pairs(&players, &agents);
    std::vector<Pair> p, a;
    for (auto _ : state) {
        p = players;
        a = agents;
        std::sort(a.begin(), a.end(), [](const Pair& x, const Pair& y) { return x.first < y.first; });
        std::sort(p.begin(), p.end(), [](const Pair& x, const Pair& y) { return x.first < y.first; });
        benchmark::DoNotOptimize(p.data());
        benchmark::DoNotOptimize(a.data());
    }
}

void BM_PartyRosterLookups(benchmark::State& state) {
    BuildOnce();
    PartyCliGetRosterEntry(kParty, 0);
    for (auto _ : state)
        for (uint32_t i = 0; i < kLookups; ++i) {
            const uint32_t n = i % kMembers;
            benchmark::DoNotOptimize(i & 1 ? PartyCliFindRosterAgent(kParty, AgentIdOf(n))
                                           : PartyCliFindRosterPlayer(kParty, PlayerIdOf(n)));
        }
}

// Both sets of pairs sorted by id, as the roster's indexes are.
void SortedPairs(std::vector<Pair>* players, std::vector<Pair>* agents) {
    Pairs(players, agents);
    auto less = [](const Pair& x, const Pair& y) { return x.first < y.first; };
    std::sort(players->begin(), players->end(), less);
    std::sort(agents->begin(), agents->end(), less);
}

inline const Pair* Search(const std::vector<Pair>& index, uint32_t key) {
    auto it = std::lower_bound(index.begin(), index.end(), Pair{key, 0},
                               [](const Pair& x, const Pair& y) { return x.first < y.first; });
    return it != index.end() && it->first == key ? &*it : nullptr;
}

// The same search behind what every roster lookup pays first: an out-of-line
// call that finds the thread's module context slot. The gap between this and
// the plain search is what the accessors' contract costs.
[[gnu::noinline]] const Pair* SearchThroughContext(const std::vector<Pair>& index, uint32_t key) {
    benchmark::DoNotOptimize(PropContextGetSlot(PROP_SLOT_PARTY));
    return Search(index, key);
}

template <const Pair* (*Find)(const std::vector<Pair>&, uint32_t)>
void BM_StdLowerBound(benchmark::State& state) {
    BuildOnce();
    std::vector<Pair> players, agents;
    SortedPairs(&players, &agents);
    for (auto _ : state)
        for (uint32_t i = 0; i < kLookups; ++i) {
            const uint32_t n = i % kMembers;
            benchmark::DoNotOptimize(i & 1 ? Find(agents, AgentIdOf(n)) : Find(players, PlayerIdOf(n)));
        }
}

} // namespace

BENCHMARK(BM_PartyRosterRebuild);
BENCHMARK(BM_PartyMarkDirty);
BENCHMARK(BM_StdSortPairs);
BENCHMARK(BM_PartyRosterLookups);
BENCHMARK(BM_StdLowerBound<Search>)->Name("BM_StdLowerBoundLookups");
BENCHMARK(BM_StdLowerBound<SearchThroughContext>)->Name("BM_StdLowerBoundThroughContext");
BENCHMARK_MAIN();
