#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <random>
#include <vector>

#include "Base/Rtl/Pool.h"

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
#endif

TEST(BlockPool, ChunksGrowWithinBounds) {
    struct Case {
        size_t                bytes;
        std::vector<uint32_t> chunks;  // blocks in each new chunk, in order
    } cases[] = {
        {16, {16, 32, 64, 128, 256, 512, 1024, 2048, 2048}},
        {1000, {1, 2, 4, 8, 16, 32, 64, 128, 256, 512, 512}},
        {3, {32, 64, 128, 256, 512, 1024, 2048, 4096, 4096}},  // blocks hold at least a pointer
    };
    for (const Case& c : cases) {
        BlockPool pool;
        BlockPoolInit(&pool);
        std::vector<uint32_t> seen;
        while (seen.size() < c.chunks.size()) {
            void* chunk = pool.m_chunkList;
            void* block = BlockPoolAlloc(&pool, c.bytes, "PoolTest");
            ASSERT_EQ(reinterpret_cast<uintptr_t>(block) % sizeof(void*), 0u);
            if (pool.m_chunkList != chunk) {
                seen.push_back(pool.m_chunkSize);
                // The block at the highest address of a new chunk comes first.
                auto* first = static_cast<uint8_t*>(pool.m_chunkList) + 8;
                EXPECT_EQ(block, first + (pool.m_chunkSize - 1) * BlockPoolBlockBytes(c.bytes));
            }
        }
        EXPECT_EQ(seen, c.chunks) << c.bytes;
        BlockPoolDestroy(&pool);
        EXPECT_EQ(pool.m_chunkList, nullptr);
        EXPECT_EQ(pool.m_freeList, nullptr);
    }
}

// Random allocations and frees; every live block keeps its own contents, and a
// freed block is the next one handed out.
TEST(BlockPool, BlocksNeverOverlapOnRandomOperations) {
    constexpr size_t          kBytes = 20;
    std::mt19937              rng(29);
    BlockPool                 pool;
    std::map<uint8_t*, uint8_t> live;
    BlockPoolInit(&pool);
    auto check = [&](uint8_t* block, uint8_t fill) {
        for (size_t i = 0; i < kBytes; ++i)
            ASSERT_EQ(block[i], fill);
    };
    void* lastFreed = nullptr;
    for (int op = 0; op < 100000; ++op) {
        if (live.empty() || rng() % 5 < 3) {
            auto* block = static_cast<uint8_t*>(BlockPoolAlloc(&pool, kBytes, "PoolTest"));
            if (lastFreed) {
                ASSERT_EQ(block, lastFreed);
            }
            lastFreed = nullptr;
            ASSERT_EQ(live.count(block), 0u);
            uint8_t fill = uint8_t(rng());
            std::memset(block, fill, kBytes);
            live[block] = fill;
        } else {
            auto it = std::next(live.begin(), rng() % live.size());
            check(it->first, it->second);
            BlockPoolFree(&pool, it->first);
            lastFreed = it->first;
            live.erase(it);
        }
        if (op % 5000 == 0) {
            for (auto& [block, fill] : live)
                check(block, fill);
        }
    }
    BlockPoolDestroy(&pool);
}

#if defined(__SANITIZE_ADDRESS__)
TEST(BlockPoolDeathTest, FreedBlockIsPoisoned) {
    BlockPool pool;
    BlockPoolInit(&pool);
    auto* block = static_cast<volatile uint64_t*>(BlockPoolAlloc(&pool, 24, "PoolTest"));
    auto* spare = static_cast<volatile uint64_t*>(BlockPoolAlloc(&pool, 24, "PoolTest"));
    block[2]    = 1;  // in use: fine
    BlockPoolFree(&pool, const_cast<uint64_t*>(block));
    EXPECT_DEATH((void)block[0], "use-after-poison");
    EXPECT_DEATH((void)spare[-1], "use-after-poison");  // the never-used block below it
    BlockPoolDestroy(&pool);
}

// Freed with its size, the whole record is poisoned (a plain free poisons
// only the link, past which a dangling record's fields stay readable); taken
// again, all of it is usable.
TEST(BlockPool, ASizedFreePoisonsTheWholeBlock) {
    BlockPool pool;
    BlockPoolInit(&pool);
    auto* plain = static_cast<uint8_t*>(BlockPoolAlloc(&pool, 64, "PoolTest"));
    auto* sized = static_cast<uint8_t*>(BlockPoolAlloc(&pool, 64, "PoolTest"));
    BlockPoolFree(&pool, plain);
    BlockPoolFreeSized(&pool, sized, 64);
    EXPECT_TRUE(__asan_address_is_poisoned(plain));
    EXPECT_FALSE(__asan_address_is_poisoned(plain + 32));
    for (size_t at : {size_t(0), size_t(8), size_t(32), size_t(63)})
        EXPECT_TRUE(__asan_address_is_poisoned(sized + at)) << at;
    auto* again = static_cast<uint8_t*>(BlockPoolAlloc(&pool, 64, "PoolTest"));
    ASSERT_EQ(again, sized);  // the last freed comes first
    EXPECT_EQ(__asan_region_is_poisoned(again, 64), nullptr);
    BlockPoolDestroy(&pool);
}
#endif
