// Sealed-deck membership over every skill for one seed and profession, as the
// skill windows ask it, beside the floor: building the deck once and looking
// each skill up in its sorted list. Each membership call re-draws the seeds
// and re-simulates the pick (up to 60 draws); the goal is within 30 times
// the floor.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <vector>

#include "Client/Const/ConstSkill.h"
#include "Client/Const/Programmer/ConstSealedDeck.h"

namespace {

constexpr uint32_t SEED = 0x5EA1ED;

void BM_SealedDeckContainsAllSkills(benchmark::State& state) {
    uint32_t profession = uint32_t(state.range(0));
    for (auto _ : state) {
        uint32_t held = 0;
        for (SkillId s = 0; s < CONST_SKILLS; ++s)
            held += ConstSealedDeckContains(s, SEED, profession, (ConstSkillGet(s)->flags & SKILLFLAG_ELITE) != 0);
        benchmark::DoNotOptimize(held);
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * CONST_SKILLS);
}

void BM_SealedDeckBuildThenSortedLookup(benchmark::State& state) {
    uint32_t profession = uint32_t(state.range(0));
    for (auto _ : state) {
        TArray<SkillId> deck;
        ConstSealedDeckBuild(&deck, SEED, SEALED_DECK_SIZE, profession, false);
        std::vector<SkillId> sorted(deck.begin(), deck.end());
        std::sort(sorted.begin(), sorted.end());
        uint32_t held = 0;
        for (SkillId s = 0; s < CONST_SKILLS; ++s)
            held += std::binary_search(sorted.begin(), sorted.end(), s);
        benchmark::DoNotOptimize(held);
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * CONST_SKILLS);
}

BENCHMARK(BM_SealedDeckContainsAllSkills)->Arg(7)->Arg(6);
BENCHMARK(BM_SealedDeckBuildThenSortedLookup)->Arg(7)->Arg(6);

}  // namespace

BENCHMARK_MAIN();
