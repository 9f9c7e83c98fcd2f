// Character data rules: the appearance word's slots, attribute and skill
// prices, and the skill range against a plain search of the requirements.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

#include "Client/Char/CharData.h"

namespace {

// Each slot is a bit field in one 32-bit word. The samples pin the place or width of three slots,
// then the loop shows that the slots neither overlap nor leave a bit unused.
TEST(CharDataDeathTest, AppearanceSlotsPackAndCoverTheWordOnce) {
    // A value too wide for its slot is cut, not refused: 31 is five one-bits, and slot 6 keeps
    // just the lowest.
    EXPECT_EQ(CharDataAppearancePack(6, 31), 1u);
    EXPECT_EQ(CharDataAppearancePack(4, 3), 0xC0000000u);
    EXPECT_EQ(CharDataAppearanceUnpack(2, 0xFFFFFFFF), 63u);

    uint32_t covered = 0;
    for (uint32_t slot = 0; slot < CHAR_APPEARANCES; ++slot) {
        // Packing all ones gives the slot's own mask, because the value is cut to the slot's
        // width.
        uint32_t bits = CharDataAppearancePack(slot, 0xFFFFFFFF);
        EXPECT_EQ(covered & bits, 0u) << "slot " << slot << " overlaps";
        covered |= bits;
        // Every value of the slot survives a round trip and nothing else does.
        uint32_t width = CharDataAppearanceBits(slot);
        // For a six-bit slot such as 2 the expected value is 0x5A5A5A5A & 63, which is 26.
        EXPECT_EQ(CharDataAppearanceUnpack(slot, CharDataAppearancePack(slot, 0x5A5A5A5A)),
                  0x5A5A5A5Au & ((1u << width) - 1));
        // Every bit outside the slot is set here, so a result other than 0 would mean that
        // unpacking reads a neighbour.
        EXPECT_EQ(CharDataAppearanceUnpack(slot, ~bits), 0u);
    }
    EXPECT_EQ(covered, 0xFFFFFFFFu);
    EXPECT_DEATH(CharDataAppearancePack(8, 0), "slot < arrsize\\(s_appearanceSlot\\)");
    EXPECT_DEATH(CharDataAppearanceUnpack(8, 0), "slot < arrsize\\(s_appearanceSlot\\)");
}

TEST(CharDataDeathTest, AttributeRanksAndLearnPrices) {
    // A refund gives back the cost of the last raise, so neighbouring ranks agree: raising from 11
    // costs 20 and rank 12 refunds 20. Rank 12 is the top, where -1 says there is no further
    // raise.
    struct { uint32_t rank; int32_t refund, raise; } ranks[] = {
        {0, 0, 1}, {1, 1, 2}, {11, 16, 20}, {12, 20, -1},
    };
    for (auto r : ranks) {
        EXPECT_EQ(CharDataAttribGetRefund(r.rank), r.refund) << r.rank;
        EXPECT_EQ(CharDataAttribGetRaiseCost(r.rank), r.raise) << r.rank;
    }
    EXPECT_DEATH(CharDataAttribGetRefund(13), "level < arrsize\\(s_attribPoints\\)");
    EXPECT_DEATH(CharDataAttribGetRaiseCost(13), "level < arrsize\\(s_attribPoints\\)");

    // The reduced price is not simply half: 125 goes with 60 and 475 with 225. Counts past the
    // table use its last row, up to 0xFFFFFFFF.
    struct { uint32_t count; int32_t normal, reduced; } prices[] = {
        {0, 50, 25}, {6, 125, 60}, {14, 475, 225}, {20, 1000, 500}, {25, 1000, 500}, {0xFFFFFFFF, 1000, 500},
    };
    for (auto p : prices) {
        EXPECT_EQ(CharDataSkillGetLearnPrice(p.count, 0), p.normal) << p.count;
        EXPECT_EQ(CharDataSkillGetLearnPrice(p.count, 4), p.reduced) << p.count;
    }
}

// The requirement of every skill point a 32-bit experience can reach, and
// the first beyond, from the formula in 64 bits.
std::vector<uint64_t> RequirementTable() {
    std::vector<uint64_t> r;
    // The two formulas meet at 22, where both give 182600. The loop stops after the first value
    // over 32 bits, so the table ends with an entry greater than any experience.
    for (uint64_t n = 0; r.empty() || r.back() <= 0xFFFFFFFFull; ++n)
        r.push_back(n < 22 ? 300 * n * n + 1700 * n : 15000 * n - 147400);
    return r;
}

// The first experience whose range differs from the search, or -1.
int64_t RangeMismatch(const std::vector<uint64_t>& table, uint32_t e) {
    // upper_bound finds the first requirement above e, and the one before it is the current one: e
    // = 2000 finds 4600 at index 2, so n is 1. Entry 0 is 0 and the last entry exceeds 32 bits, so
    // both n and n + 1 stay inside the table.
    size_t   n = size_t(std::upper_bound(table.begin(), table.end(), uint64_t(e)) - table.begin()) - 1;
    // Neither output can rightly be 1, so a value the function failed to write shows up as a
    // mismatch.
    uint32_t current = 1, next = 1;
    CharDataExperienceGetSkillRange(e, &current, &next);
    uint32_t wantNext = table[n + 1] > 0xFFFFFFFFull ? 0xFFFFFFFFu : uint32_t(table[n + 1]);
    return current == table[n] && next == wantNext ? -1 : int64_t(e);
}

TEST(CharData, SkillRequirementsAndRanges) {
    // From 22 on each step is 15000. Point 286341 would need 4294967600, which is 305 too many for
    // 32 bits, so it is held at 0xFFFFFFFF.
    struct { uint32_t n, r; } reqs[] = {
        {0, 0}, {1, 2000}, {2, 4600}, {3, 7800}, {10, 47000}, {21, 168000}, {22, 182600}, {23, 197600},
        {286340, 4294952600u}, {286341, 0xFFFFFFFFu},
    };
    for (auto q : reqs)
        EXPECT_EQ(CharDataExperienceGetSkillRequirement(q.n), q.r) << q.n;

    // Adding 147400 in 32 bits wraps from 4294819896 on, so that value and the one below it must
    // give the same range.
    struct { uint32_t e, current, next; } ranges[] = {
        {0, 0, 2000}, {1999, 0, 2000}, {2000, 2000, 4600}, {182599, 168000, 182600}, {182600, 182600, 197600},
        // Past the wrap of (e + 147400) and of the next requirement.
        {4294819895u, 4294817600u, 4294832600u}, {4294819896u, 4294817600u, 4294832600u},
        {4294952600u, 4294952600u, 0xFFFFFFFFu}, {0xFFFFFFFFu, 4294952600u, 0xFFFFFFFFu},
    };
    for (auto r : ranges) {
        uint32_t current = 1, next = 1;
        CharDataExperienceGetSkillRange(r.e, &current, &next);
        EXPECT_EQ(current, r.current) << r.e;
        EXPECT_EQ(next, r.next) << r.e;
    }
}

TEST(CharData, SkillRangeMatchesASearchOfTheRequirements) {
    std::vector<uint64_t> table = RequirementTable();
    int64_t               bad   = -1;
    // Covers the whole curved part and fourteen full steps of the straight one. The loop stops at
    // the first mismatch, so a failure prints one number instead of thousands.
    for (uint32_t e = 0; e <= 400000 && bad < 0; ++e)
        bad = RangeMismatch(table, e);
    EXPECT_EQ(bad, -1) << "first experience whose range is wrong";
    // The fixed seed gives the same experiences in each run, so a failure can be repeated.
    std::mt19937 rng(82);
    bad = -1;
    for (int i = 0; i < 10000000 && bad < 0; ++i)
        bad = RangeMismatch(table, uint32_t(rng()));
    EXPECT_EQ(bad, -1) << "first experience whose range is wrong";
}

}  // namespace
