/*
 * Draws a deck of skills from a seed, and tells whether a skill is in such a deck without building
 * it. The seed is expanded into twenty draws, and each profession's ordinary and elite picks start
 * a generator of their own from one of these. Building adds the fixed skills, then the ordinary
 * picks, then the elite ones. The membership test replays the same picks while following a single
 * skill, so Pick and Draws must use the generator in exactly the same order.
 */
#include "Client/Const/Programmer/ConstSealedDeck.h"

#include <iterator>

#include "Base/Rtl/Random.h"

namespace {
#include "Client/Const/Data/ConstSealedDeck.inc"
static_assert(std::size(s_deck) == SEALED_DECK_PROFESSIONS);

const SkillId  s_common[] = {0, 2};
// Sets the order of the blocks in the output only: each block finds its seeds by number, so
// reordering would not change which skills are drawn.
const uint32_t s_blockOrder[] = {7, 5, 4, 6, 3, 1, 2, 10, 8, 9};

struct Seeds {
    int32_t draw[SEALED_DECK_SEEDS];
    explicit Seeds(uint32_t seed) {
        RandomLcg lcg;
        RandomLcgInit(&lcg, int32_t(seed));
        for (int32_t& d : draw)
            d = RandomLcgNext(&lcg);
    }
    // n counts from 1, as the seed numbers in the lists do; 0 would read before the array.
    int32_t Nth(uint32_t n) const { return draw[n - 1]; }
};

struct Group {
    const SkillId* ids;
    uint32_t       count;
};

uint32_t Next(RandomLcg* lcg) {
    return uint32_t(RandomLcgNext(lcg));
}

// Each group that isn't empty gives one sure member, and its other members join the pool for the
// remaining picks. With n = 5, groups of 3 and 2 and a pool of 10, two picks are sure and three
// come from 2 + 1 + 10 = 13 candidates. Too few candidates simply give a shorter result.
void Pick(TArray<SkillId>* out, Group pool, Group a, Group b, int32_t seed, uint32_t n) {
    RandomLcg lcg;
    RandomLcgInit(&lcg, seed);
    TArray<SkillId> candidates;
    for (Group group : {a, b}) {
        // A group's guaranteed member is one of the n; with no pick left
        // there is none to give it.
        if (!group.count || !n)
            continue;
        uint32_t g = Next(&lcg) % group.count;
        out->Add(group.ids[g]);
        --n;
        for (uint32_t i = 0; i < group.count; ++i) {
            if (i != g)
                candidates.Add(group.ids[i]);
        }
    }
    candidates.Add(pool.ids, pool.count);
    while (n && candidates.Count()) {
        uint32_t k = Next(&lcg) % candidates.Count();
        out->Add(candidates[k]);
        // Later draws index the shortened list, so the order must be kept; Draws counts on each
        // later entry moving down by one.
        candidates.DeleteOrdered(k);
        --n;
    }
}

// The pick above, step by step, without its lists: whether it draws skill.
bool Draws(SkillId skill, Group pool, Group a, Group b, int32_t seed, uint32_t n) {
    RandomLcg lcg;
    RandomLcgInit(&lcg, seed);
    // count is the length the candidate list would have, position the place of the skill in it, or
    // UINT32_MAX while it hasn't been met.
    uint32_t count = 0, position = UINT32_MAX;
    auto     find  = [&](const SkillId* ids, uint32_t total, uint32_t skip) {
        for (uint32_t i = 0; i < total; ++i) {
            if (i == skip)
                continue;
            if (ids[i] == skill && position == UINT32_MAX)
                position = count;
            ++count;
        }
    };
    for (Group group : {a, b}) {
        if (!group.count || !n)
            continue;
        // Uses up one number even for a group of one, as Pick does; skipping it would shift the
        // draws that follow.
        uint32_t g = Next(&lcg) % group.count;
        if (group.ids[g] == skill)
            return true;
        --n;
        // The sure member is left out, since Pick doesn't make it a candidate.
        find(group.ids, group.count, g);
    }
    find(pool.ids, pool.count, UINT32_MAX);
    if (position == UINT32_MAX)
        return false;
    while (n && count) {
        uint32_t k = Next(&lcg) % count;
        if (k == position)
            return true;
        // Removing an earlier entry moves the skill down: at position 5, a draw of 2 leaves it at
        // 4, while a draw of 7 changes nothing.
        if (k < position)
            --position;
        --count;
        --n;
    }
    return false;
}

uint32_t AddFixed(TArray<SkillId>* out, const ConstSealedDeckLists& d) {
    uint32_t added = 0;
    for (uint32_t i = 0; i < d.fixedCount; ++i) {
        if (d.fixed[i] != CONST_SKILL_NONE) {
            out->Add(d.fixed[i]);
            ++added;
        }
    }
    return added;
}

// Must count just what AddFixed adds, or the membership test would replay a different number of
// picks.
uint32_t FixedCount(const ConstSealedDeckLists& d) {
    uint32_t n = 0;
    for (uint32_t i = 0; i < d.fixedCount; ++i)
        n += d.fixed[i] != CONST_SKILL_NONE;
    return n;
}

Group PoolOf(const ConstSealedDeckLists& d) { return {d.pool, d.poolCount}; }
Group GroupAOf(const ConstSealedDeckLists& d) { return {d.groupA, d.groupACount}; }
Group GroupBOf(const ConstSealedDeckLists& d) { return {d.groupB, d.groupBCount}; }
Group EliteOf(const ConstSealedDeckLists& d) { return {d.elite, d.eliteCount}; }

bool Listed(SkillId skill, Group group) {
    for (uint32_t i = 0; i < group.count; ++i) {
        if (group.ids[i] == skill)
            return true;
    }
    return false;
}

bool InCommon(SkillId skill) {
    return skill == s_common[0] || skill == s_common[1];
}

}  // namespace

const ConstSealedDeckLists* ConstSealedDeckGetLists(uint32_t profession) {
    if (!profession || profession >= std::size(s_deck))
        return nullptr;
    return &s_deck[profession];
}

void ConstSealedDeckBuild(TArray<SkillId>* out, uint32_t seed, uint32_t size, uint32_t profession, bool skipElites) {
    if (!seed)
        return;
    Seeds    seeds(seed);
    // A quarter, rounded down: size 30 gives 7 elite and 23 ordinary. At SEALED_DECK_SIZE the
    // profession's own counts replace this split.
    uint32_t elite    = size / 4;
    uint32_t ordinary = size - elite;
    for (uint32_t block : s_blockOrder) {
        // Profession 0 matches no block, which leaves only the common list.
        if (profession != SEALED_DECK_ALL && profession != block)
            continue;
        const ConstSealedDeckLists& d = s_deck[block];
        uint32_t blockOrdinary = size == SEALED_DECK_SIZE ? d.ordinary20 : ordinary;
        uint32_t blockElite    = size == SEALED_DECK_SIZE ? d.elite20 : elite;
        uint32_t fixed         = AddFixed(out, d);
        // A deck too small for its fixed skills draws no ordinary one (the
        // difference taken unsigned would draw the whole pool).
        uint32_t picks = blockOrdinary > fixed ? blockOrdinary - fixed : 0;
        Pick(out, PoolOf(d), GroupAOf(d), GroupBOf(d), seeds.Nth(d.ordinarySeed), picks);
        // Elite picks have their own generator, so leaving them out doesn't alter the ordinary
        // ones.
        if (!skipElites)
            Pick(out, EliteOf(d), {}, {}, seeds.Nth(d.eliteSeed), blockElite);
    }
    if (profession == 0 || profession == SEALED_DECK_ALL)
        out->Add(s_common, uint32_t(std::size(s_common)));
}

bool ConstSealedDeckContains(SkillId skill, uint32_t seed, uint32_t profession, bool elite) {
    if (!seed)
        return true;
    if (!profession)
        return InCommon(skill);
    // SEALED_DECK_ALL ends here as well: this test answers for one profession at a time.
    if (profession >= std::size(s_deck))
        return false;
    // A skill none of the lists holds is never drawn: the answer needs no
    // simulation, which keeps asking for every skill of the table cheap.
    const ConstSealedDeckLists& d = s_deck[profession];
    if (elite) {
        if (!Listed(skill, EliteOf(d)))
            return false;
        return Draws(skill, EliteOf(d), {}, {}, Seeds(seed).Nth(d.eliteSeed), d.elite20);
    }
    // CONST_SKILL_NONE marks an empty place in the fixed list, not a skill of the deck.
    bool fixed = skill != CONST_SKILL_NONE && Listed(skill, {d.fixed, d.fixedCount});
    if (!Listed(skill, PoolOf(d)) && !Listed(skill, GroupAOf(d)) && !Listed(skill, GroupBOf(d)))
        return fixed;
    uint32_t fixedCount = FixedCount(d);
    // The same subtraction as in ConstSealedDeckBuild; both must agree for the replay to match.
    uint32_t picks      = d.ordinary20 > fixedCount ? d.ordinary20 - fixedCount : 0;
    return Draws(skill, PoolOf(d), GroupAOf(d), GroupBOf(d), Seeds(seed).Nth(d.ordinarySeed), picks) || fixed;
}

bool ConstSealedDeckIsListedMap(uint32_t mapId) {
    // Both ends of the run are included.
    return mapId == 796 || (mapId >= 823 && mapId <= 836);
}

bool ConstSealedDeckIsOpenMap(uint32_t mapId) {
    return mapId >= 721 && mapId <= 725;
}
