// A guild roster of 2,000 members added, each updated (a pending display
// name and rank applied by name, as messages 297, 301 and 298 do) and
// enumerated, beside a std::unordered_map keyed by name doing the same.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>
#include <unordered_map>
#include <vector>

#include "Base/Rtl/Prop.h"
#include "Client/Guild/Cli/GuCliInt.h"

namespace {

// Both benchmarks use this size, and each counts 2,000 items a pass: a member is one item though
// it is added, updated and enumerated.
constexpr uint32_t kRoster = 2000;

// Built on the first call and kept, so both benchmarks work on the same strings.
const std::vector<std::u16string>& RosterNames() {
    static const std::vector<std::u16string> names = [] {
        std::vector<std::u16string> out;
        for (uint32_t i = 0; i < kRoster; ++i) {
            // The largest number is 1999 * 7919 = 15,830,081, so the longest text is 15 characters
            // and fits, and no product wraps, which keeps the names distinct.
            char text[20];
            std::snprintf(text, sizeof(text), "Member %u", i * 7919u);
            out.emplace_back(text, text + std::char_traits<char>::length(text));
        }
        return out;
    }();
    return names;
}

void BM_GuildClientRoster(benchmark::State& state) {
    const auto& names = RosterNames();
    for (auto _ : state) {
        PropContext* context = PropContextCreate(PROP_CONTEXT_INTERACTIVE);
        PropContextSet(context);
        for (uint32_t i = 0; i < kRoster; ++i) {
            GuildMember m{};
            // The copy writes no terminator. It stops one short of the array and m starts zeroed,
            // so the name still ends in a zero.
            names[i].copy(m.name, GUILD_PLAYER_CHARS - 1);
            m.rank = i % GUILD_RANKS;
            GuildCliAddMember(m);
        }
        for (uint32_t i = 0; i < kRoster; ++i) {
            // The update is filled in place and then applied by name. Flags are OR-ed in, so bits
            // already set stay set.
            GuildClient::MemberUpdate* u = GuildCliPendingUpdate();
            u->displayName[0]            = u'X';
            u->displayName[1]            = 0;
            u->rank                      = (i + 1) % GUILD_RANKS;
            u->flags |= GuildClient::UPDATE_DISPLAY | GuildClient::UPDATE_RANK;
            GuildCliApplyUpdate(names[i].c_str());
        }
        // The cursor starts at zero and carries the position between calls; a null member ends the
        // walk.
        uint32_t cursor = 0, sum = 0;
        while (const GuildMember* m = GuildCliNextMember(&cursor))
            sum += m->rank;
        benchmark::DoNotOptimize(sum);
        // The context is taken out of use before it is destroyed, so a destroyed one is never left
        // current.
        PropContextSet(nullptr);
        PropContextDestroy(context);
    }
    state.SetItemsProcessed(state.iterations() * kRoster);
}
BENCHMARK(BM_GuildClientRoster);

struct RefMember {
    std::u16string displayName;
    uint32_t       rank = 0;
};

void BM_GuildRosterUnorderedMap(benchmark::State& state) {
    const auto& names = RosterNames();
    for (auto _ : state) {
        std::unordered_map<std::u16string, RefMember> roster;
        uint32_t rankCounts[GUILD_RANKS] = {};
        for (uint32_t i = 0; i < kRoster; ++i) {
            roster[names[i]] = RefMember{names[i], i % GUILD_RANKS};
            ++rankCounts[i % GUILD_RANKS];
        }
        for (uint32_t i = 0; i < kRoster; ++i) {
            auto it = roster.find(names[i]);
            if (it == roster.end())
                continue;
            it->second.displayName = u"X";
            // The old rank's count must drop before the rank is overwritten. Member 0 goes from
            // rank 0 to 1 % GUILD_RANKS, so count 0 falls first and the new rank's count rises
            // after.
            --rankCounts[it->second.rank];
            it->second.rank = (i + 1) % GUILD_RANKS;
            ++rankCounts[it->second.rank];
        }
        uint32_t sum = 0;
        for (const auto& [name, m] : roster)
            sum += m.rank;
        benchmark::DoNotOptimize(sum);
        benchmark::DoNotOptimize(rankCounts);
    }
    state.SetItemsProcessed(state.iterations() * kRoster);
}
BENCHMARK(BM_GuildRosterUnorderedMap);

} // namespace

BENCHMARK_MAIN();
