// Sealed decks: the lists' shape, the deck builder's counts and order, and
// the membership answer against the decks the builder gives. The generator
// under both is checked against libstdc++'s minimal-standard engine.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <set>
#include <vector>

#include "Base/Rtl/Random.h"
#include "Client/Const/Const.h"

namespace {

std::vector<SkillId> Build(uint32_t seed, uint32_t size, uint32_t profession, bool skipElites = false) {
    TArray<SkillId> out;
    ConstSealedDeckBuild(&out, seed, size, profession, skipElites);
    return std::vector<SkillId>(out.begin(), out.end());
}

std::vector<SkillId> Ids(const SkillId* ids, uint32_t count) {
    return ids ? std::vector<SkillId>(ids, ids + count) : std::vector<SkillId>();
}

bool In(const std::vector<SkillId>& list, SkillId s) {
    return std::find(list.begin(), list.end(), s) != list.end();
}

const uint32_t s_blocks[] = {7, 5, 4, 6, 3, 1, 2, 10, 8, 9};

// The generator follows std::minstd_rand (multiplier 48271, modulus 2^31 - 1)
// on every step where the product's Schrage remainder stays non-negative;
// there the built generator adds 2^31 in place of 2^31 - 1, one more, and
// the decks the server and the client draw depend on that sequence.
TEST(ConstSealedDeck, GeneratorAgainstMinstd) {
    std::minstd_rand published;
    published.discard(9999);
    EXPECT_EQ(published(), 399268537u);  // the reference itself
    for (int32_t seed : {1, 2, 42, 123459876, 2147483646, 16807, 1043618065}) {
        RandomLcg lcg;
        RandomLcgInit(&lcg, seed);
        int off = 0;
        for (int i = 0; i < 10000; ++i) {
            int32_t          s = lcg.state;
            std::minstd_rand ref(static_cast<uint32_t>(s));
            int64_t          want = ref();
            int32_t          got  = RandomLcgNext(&lcg);
            bool             wraps = 48271 * (s % 44488) - 3399 * (s / 44488) < 0;
            off += wraps;
            ASSERT_EQ(got, wraps ? want + 1 : want) << seed << " step " << i;
        }
        EXPECT_GT(off, 0) << seed;
    }
}

TEST(ConstSealedDeck, ListsKeepTheirShape) {
    const uint32_t lengths[11][5] = {{},
                                     {1, 102, 0, 0, 36}, {2, 102, 0, 0, 35}, {1, 104, 0, 0, 35}, {1, 100, 5, 0, 34},
                                     {1, 101, 0, 0, 32}, {1, 107, 0, 0, 35}, {1, 69, 9, 5, 24},  {1, 65, 19, 0, 25},
                                     {1, 68, 0, 0, 15},  {1, 67, 0, 0, 15}};
    EXPECT_EQ(ConstSealedDeckGetLists(0), nullptr);
    EXPECT_EQ(ConstSealedDeckGetLists(11), nullptr);
    std::set<SkillId> seen;
    for (uint32_t p = 1; p <= 10; ++p) {
        const ConstSealedDeckLists& d = *ConstSealedDeckGetLists(p);
        EXPECT_EQ(d.fixedCount, lengths[p][0]) << p;
        EXPECT_EQ(d.poolCount, lengths[p][1]) << p;
        EXPECT_EQ(d.groupACount, lengths[p][2]) << p;
        EXPECT_EQ(d.groupBCount, lengths[p][3]) << p;
        EXPECT_EQ(d.eliteCount, lengths[p][4]) << p;
        EXPECT_GE(d.ordinarySeed, 1u);
        EXPECT_LE(d.eliteSeed, SEALED_DECK_SEEDS);
        for (auto [ids, count, elite] : {std::tuple{d.fixed, d.fixedCount, false}, {d.pool, d.poolCount, false},
                                         {d.groupA, d.groupACount, false}, {d.groupB, d.groupBCount, false},
                                         {d.elite, d.eliteCount, true}}) {
            for (SkillId s : Ids(ids, count)) {
                ASSERT_LT(s, CONST_SKILLS);
                EXPECT_TRUE(seen.insert(s).second) << s << " is listed twice";
                EXPECT_EQ((ConstSkillGet(s)->flags & SKILLFLAG_ELITE) != 0, elite) << s;
                EXPECT_EQ(ConstSkillGet(s)->profession, p) << s;
                EXPECT_EQ(ConstSkillGet(s)->availability, 1u) << s;
            }
        }
    }
    EXPECT_FALSE(seen.count(0) || seen.count(2));  // the common list's
}

TEST(ConstSealedDeck, SeedZeroHoldsEverySkillAndBuildsNothing) {
    for (uint32_t p : {0u, 1u, 7u, 11u})
        EXPECT_TRUE(Build(0, 20, p).empty()) << p;
    for (SkillId s = 0; s < CONST_SKILLS; s += 7) {
        EXPECT_TRUE(ConstSealedDeckContains(s, 0, s % 11, s & 1)) << s;
        EXPECT_TRUE(ConstSealedDeckContains(s, 0, 0, false)) << s;
    }
    EXPECT_TRUE(ConstSealedDeckContains(CONST_SKILLS, 0, 3, false));
}

TEST(ConstSealedDeck, DeckCounts) {
    for (uint32_t seed : {1u, 7u, 123456u, 0xFFFFFFFFu}) {
        // Profession 2 at size 20: its two fixed skills, 17 ordinary picks, 4 elites.
        const ConstSealedDeckLists& two  = *ConstSealedDeckGetLists(2);
        std::vector<SkillId>        deck = Build(seed, 20, 2);
        ASSERT_EQ(deck.size(), 2u + 17u + 4u) << seed;
        EXPECT_EQ(std::vector<SkillId>(deck.begin(), deck.begin() + 2), Ids(two.fixed, 2));
        for (size_t i = 2; i < 19; ++i)
            EXPECT_TRUE(In(Ids(two.pool, two.poolCount), deck[i])) << seed << " " << deck[i];
        for (size_t i = 19; i < 23; ++i)
            EXPECT_TRUE(In(Ids(two.elite, two.eliteCount), deck[i])) << seed << " " << deck[i];
        EXPECT_EQ(std::set<SkillId>(deck.begin(), deck.end()).size(), deck.size());
        EXPECT_EQ(Build(seed, 20, 2, true).size(), 19u);

        // Size 8 for profession 5: 2 elites, 6 ordinary of which 1 fixed.
        const ConstSealedDeckLists& five = *ConstSealedDeckGetLists(5);
        deck = Build(seed, 8, 5);
        ASSERT_EQ(deck.size(), 8u);
        EXPECT_EQ(deck[0], five.fixed[0]);
        for (size_t i = 1; i < 6; ++i)
            EXPECT_TRUE(In(Ids(five.pool, five.poolCount), deck[i]));
        for (size_t i = 6; i < 8; ++i)
            EXPECT_TRUE(In(Ids(five.elite, five.eliteCount), deck[i]));

        // Profession 7 holds one member of each group, drawn first.
        const ConstSealedDeckLists& seven = *ConstSealedDeckGetLists(7);
        for (uint32_t size : {20u, 12u, 4u, 3u}) {
            deck = Build(seed, size, 7);
            auto a = Ids(seven.groupA, seven.groupACount), b = Ids(seven.groupB, seven.groupBCount);
            ASSERT_GE(deck.size(), 3u);
            EXPECT_TRUE(In(a, deck[1])) << seed << " " << size;
            EXPECT_TRUE(In(b, deck[2])) << seed << " " << size;
        }
    }
}

// A deck smaller than four times its elite share leaves no ordinary pick to
// a profession of two fixed skills; taken unsigned, the difference drew the
// whole pool.
TEST(ConstSealedDeck, TinyDecksDrawNoOrdinarySkill) {
    const ConstSealedDeckLists& two = *ConstSealedDeckGetLists(2);
    for (uint32_t size : {1u, 2u}) {
        std::vector<SkillId> deck = Build(99, size, 2);
        EXPECT_EQ(deck, Ids(two.fixed, 2)) << size;  // and size / 4 = 0 elites
    }
    EXPECT_EQ(Build(99, 3, 2).size(), 3u);  // one ordinary pick
    EXPECT_EQ(Build(99, 4, 2).size(), 4u);  // one pick and one elite
    EXPECT_EQ(Build(99, 0, 7).size(), 1u);  // the fixed skill, no group draw
    EXPECT_EQ(Build(99, 1, 7).size(), 1u);
    EXPECT_EQ(Build(99, 2, 7).size(), 2u);  // one pick: group A's
}

TEST(ConstSealedDeck, AllProfessionsInBlockOrderThenTheCommonList) {
    for (uint32_t seed : {5u, 2026u}) {
        std::vector<SkillId> all = Build(seed, 20, SEALED_DECK_ALL);
        std::vector<SkillId> joined;
        for (uint32_t p : s_blocks) {
            std::vector<SkillId> one = Build(seed, 20, p);
            joined.insert(joined.end(), one.begin(), one.end());
        }
        joined.push_back(0);
        joined.push_back(2);
        EXPECT_EQ(all, joined);
        EXPECT_EQ(Build(seed, 20, 0), (std::vector<SkillId>{0, 2}));
        EXPECT_TRUE(Build(seed, 20, 12).empty());
        EXPECT_EQ(Build(seed, 20, 4), Build(seed, 20, 4));  // the same seed, the same deck
    }
}

// For every profession and many seeds, membership is exactly the size-20
// deck the builder gives: elites among its elite picks, the rest among its
// fixed and ordinary ones.
TEST(ConstSealedDeck, ContainsMatchesTheBuiltDeck) {
    std::mt19937 rng(4143);
    for (int round = 0; round < 1000; ++round) {
        uint32_t seed = rng();
        if (!seed)
            continue;
        for (uint32_t p = 1; p <= 10; ++p) {
            const ConstSealedDeckLists& d = *ConstSealedDeckGetLists(p);
            std::vector<SkillId>        deck = Build(seed, 20, p);
            ASSERT_EQ(deck.size(), d.ordinary20 + d.elite20);
            std::set<SkillId> ordinary(deck.begin(), deck.begin() + d.ordinary20);
            std::set<SkillId> elite(deck.begin() + d.ordinary20, deck.end());
            // Every listed skill, and a few that no list holds.
            std::vector<SkillId> asked = {0, 2, 1, CONST_SKILLS - 1, CONST_SKILLS};
            for (auto [ids, count] : {std::pair{d.fixed, d.fixedCount}, {d.pool, d.poolCount},
                                      {d.groupA, d.groupACount}, {d.groupB, d.groupBCount}, {d.elite, d.eliteCount}})
                asked.insert(asked.end(), ids, ids + count);
            for (SkillId s : asked) {
                ASSERT_EQ(ConstSealedDeckContains(s, seed, p, false), ordinary.count(s) == 1)
                    << "seed " << seed << " profession " << p << " skill " << s;
                ASSERT_EQ(ConstSealedDeckContains(s, seed, p, true), elite.count(s) == 1)
                    << "seed " << seed << " profession " << p << " elite " << s;
            }
        }
        EXPECT_TRUE(ConstSealedDeckContains(2, seed, 0, false));
        EXPECT_TRUE(ConstSealedDeckContains(0, seed, 0, true));
        EXPECT_FALSE(ConstSealedDeckContains(1, seed, 0, false));
        EXPECT_FALSE(ConstSealedDeckContains(1, seed, 11, false));
    }
}

TEST(ConstSealedDeck, Maps) {
    std::set<uint32_t> listed, open;
    for (uint32_t m = 0; m < 1000; ++m) {
        if (ConstSealedDeckIsListedMap(m))
            listed.insert(m);
        if (ConstSealedDeckIsOpenMap(m))
            open.insert(m);
    }
    std::set<uint32_t> wantListed = {796};
    for (uint32_t m = 823; m <= 836; ++m)
        wantListed.insert(m);
    EXPECT_EQ(listed, wantListed);
    EXPECT_EQ(open, (std::set<uint32_t>{721, 722, 723, 724, 725}));
}

}  // namespace
