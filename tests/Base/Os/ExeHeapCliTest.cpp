#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <thread>
#include <vector>

#include "Base/Rtl/Mem.h"

TEST(Mem, LimitIsBelowMaxAlloc) {
    // The largest legal request passes the limit; the heap may still refuse it,
    // so only the assertion is checked here.
    EXPECT_DEATH(MEMALLOC(0x7FFFFFFF, 0), "bytes < MAX_ALLOC");
    EXPECT_DEATH(MEMREALLOC(nullptr, 0x80000000u, 0), "bytes < MAX_ALLOC");
}

TEST(Mem, ZeroFillAndRealloc) {
    auto* p = static_cast<uint8_t*>(MEMALLOC(1000, MEM_FLAG_ZERO));
    for (int i = 0; i < 1000; ++i)
        ASSERT_EQ(p[i], 0);
    EXPECT_GE(MemSize(p), 1000u);
    p[999] = 7;
    p = static_cast<uint8_t*>(MEMREALLOC(p, 5000, 0));
    EXPECT_EQ(p[999], 7);
    // A resize to 0 bytes keeps a live block rather than reporting out of memory.
    p = static_cast<uint8_t*>(MEMREALLOC(p, 0, 0));
    ASSERT_NE(p, nullptr);
    MemFree(p);
    MemFree(nullptr);
}

TEST(Mem, InPlaceResizeKeepsOrRefuses) {
    void* fresh = MEMREALLOC(nullptr, 10, MEM_FLAG_INPLACE);
    ASSERT_NE(fresh, nullptr);
    size_t usable = MemSize(fresh);
    EXPECT_EQ(MEMREALLOC(fresh, usable, MEM_FLAG_INPLACE), fresh);
    void* r = MEMREALLOC(fresh, usable + 100000, MEM_FLAG_INPLACE);
    if (r) {
        EXPECT_EQ(r, fresh);
        EXPECT_GE(MemSize(r), usable + 100000);
    }
    MemFree(fresh);
}

TEST(Mem, ByteOperations) {
    const uint8_t ab[] = {'a', 'b'}, ac[] = {'a', 'c'}, hi[] = {0x80}, lo[] = {0x7F};
    EXPECT_EQ(MemCmp(ab, ac, 2), -1);
    EXPECT_EQ(MemCmp(ac, ab, 2), 1);
    EXPECT_EQ(MemCmp(ab, ac, 1), 0);
    EXPECT_EQ(MemCmp(ab, ac, 0), 0);
    EXPECT_EQ(MemCmp(hi, lo, 1), 1);

    char buf[] = "abcdef";
    MemCopy(buf + 1, buf, 4);  // overlapping, destination above
    EXPECT_STREQ(buf, "aabcdf");
    void* dup = MEMDUP(buf, 7, 0);
    EXPECT_EQ(std::memcmp(dup, buf, 7), 0);
    MemFree(dup);
}

TEST(Mem, StatusIsPlausible) {
    MemStatus s{};
    MemGetStatus(&s);
    EXPECT_GT(s.totalPhys, 0u);
    EXPECT_LE(s.availPhys, s.totalPhys);
    EXPECT_LE(s.memoryLoad, 100u);
    EXPECT_GE(s.totalPageFile, s.totalPhys);
}

TEST(Mem, ConcurrentAllocations) {
    std::vector<std::thread> threads;
    std::atomic<int> ok{0};
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([&] {
            for (int i = 0; i < 10000; ++i) {
                void* p = MEMALLOC(i % 512 + 1, MEM_FLAG_ZERO);
                MemFree(p);
            }
            ++ok;
        });
    for (auto& t : threads)
        t.join();
    EXPECT_EQ(ok, 8);
}
