/*
 * Tests IdCache, a set of nonzero ids held in an array of slots, through its free functions. An
 * add reports how many ids were new, and the cache rebuilds with more slots before count x 3
 * reaches slots x 2. The cases pin the slot counts after a rebuild, behaviour under colliding ids,
 * agreement with std::set, and the rule that a reserve needs an empty cache.
 */
#include <gtest/gtest.h>

#include <random>
#include <set>

#include "Base/Rtl/IdCache.h"

TEST(IdCacheTest, AddManyRebuildsToTwiceTheTotalRoundedUp) {
    const struct {
        // Capacity asked for up front, ids added singly, ids then added in one call, and the slot
        // count expected at the end.
        uint32_t reserve, held, added, slots;
    } cases[] = {
        {4, 0, 10, 32},  // 8 slots cannot take 10: rebuilt with 32
        {4, 0, 5, 8},    // 5 x 3 < 16: added in place
        {4, 0, 6, 16},   // 6 x 3 = 18 is not below 16: rebuilt to 16
        {4, 3, 3, 16},   // held ids count towards the total
        {0, 0, 1, 2},
        {0, 0, 0, 1},
    };
    for (const auto& c : cases) {
        IdCache cache;
        IdCacheReserve(&cache, c.reserve);
        // Ids count up from 1 across both phases, so none repeats and each add must report a new
        // id.
        uint32_t id = 1;
        for (uint32_t i = 0; i < c.held; ++i)
            ASSERT_EQ(IdCacheAdd(&cache, id++), 1u);
        std::vector<uint32_t> ids;
        for (uint32_t i = 0; i < c.added; ++i)
            ids.push_back(id++);
        EXPECT_EQ(IdCacheAddMany(&cache, c.added, ids.data()), c.added) << c.reserve << " " << c.added;
        EXPECT_EQ(cache.slots.Count(), c.slots) << c.reserve << " " << c.added;
        EXPECT_EQ(cache.count, c.held + c.added);
        for (uint32_t i = 1; i < id; ++i)
            EXPECT_TRUE(IdCacheContains(&cache, i)) << i;
    }
}

TEST(IdCacheTest, AddAnswersWhetherTheIdWasNewAndGrowsInsteadOfFilling) {
    IdCache cache;
    EXPECT_EQ(IdCacheContains(&cache, 7), 0u);
    // Far more ids than any first slot count, colliding on their low bits.
    for (uint32_t i = 1; i <= 1000; ++i)
        ASSERT_EQ(IdCacheAdd(&cache, i << 8), 1u) << i;
    for (uint32_t i = 1; i <= 1000; ++i)
        EXPECT_EQ(IdCacheAdd(&cache, i << 8), 0u) << i;
    EXPECT_EQ(cache.count, 1000u);
    // Less than two thirds full: 1000 ids need more than 1500 slots.
    EXPECT_LT(cache.count * 3, cache.slots.Count() * 2);
    EXPECT_EQ(IdCacheContains(&cache, 5), 0u);
    // Its low byte is zero like that of the stored ids, so the miss must be settled by comparing
    // whole ids.
    EXPECT_EQ(IdCacheContains(&cache, 1001u << 8), 0u);
}

TEST(IdCacheTest, MatchesAStandardSetOverRandomIds) {
    std::mt19937 random(10);
    IdCache cache;
    std::set<uint32_t> reference;
    for (int round = 0; round < 200; ++round) {
        uint32_t ids[16];
        // From 0 to 16 ids, so empty batches are covered too.
        uint32_t count = random() % 17;
        for (uint32_t i = 0; i < count; ++i)
            ids[i] = 1 + random() % 3000;
        uint32_t before = uint32_t(reference.size());
        reference.insert(ids, ids + count);
        uint32_t added = count == 1 ? IdCacheAdd(&cache, ids[0]) : IdCacheAddMany(&cache, count, ids);
        // A batch may repeat an id or hold one already present; the result must count distinct new
        // ids, as the growth of the set does.
        ASSERT_EQ(added, reference.size() - before);
        ASSERT_EQ(cache.count, reference.size());
    }
    for (uint32_t id = 1; id <= 3000; ++id)
        ASSERT_EQ(IdCacheContains(&cache, id), reference.count(id)) << id;
}

TEST(IdCacheDeathTest, ClearKeepsTheSlotCountAndReserveNeedsAnEmptyCache) {
    IdCache cache;
    IdCacheReserve(&cache, 100);
    // Twice 100 is 200, rounded up to 256.
    EXPECT_EQ(cache.slots.Count(), 256u);
    uint32_t ids[] = {3, 4, 5};
    IdCacheAddMany(&cache, 3, ids);
    // The death test runs in a child process, so this cache still holds its three ids afterwards.
    EXPECT_DEATH(IdCacheReserve(&cache, 10), "count");
    IdCacheClear(&cache);
    EXPECT_EQ(cache.count, 0u);
    EXPECT_EQ(cache.slots.Count(), 256u);
    EXPECT_EQ(IdCacheContains(&cache, 4), 0u);
    EXPECT_EQ(IdCacheAdd(&cache, 4), 1u);
}
