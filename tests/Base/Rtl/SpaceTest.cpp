#include <gtest/gtest.h>

#include <cstring>
#include <thread>
#include <vector>

#include "Base/Rtl/Space.h"

namespace {

// The cache lives for the process: each test starts by taking out every idle
// buffer so that only its own frees are reused, and gives them back at the end.
class SpaceTest : public testing::Test {
protected:
    void SetUp() override {
        while (SpaceIdleCount())
            m_held.push_back(SpaceAlloc(1, false));
    }
    void TearDown() override {
        for (void* buffer : m_held)
            SpaceFree(buffer);
    }
    std::vector<void*> m_held;
};

}  // namespace

TEST_F(SpaceTest, AFreedBufferIsHandedOutAgain) {
    void* first = SpaceAlloc(100, false);
    SpaceFree(first);
    EXPECT_EQ(SpaceIdleCount(), 1u);
    void* second = SpaceAlloc(100, true);
    EXPECT_EQ(second, first);
    EXPECT_EQ(SpaceIdleCount(), 0u);
    for (int i = 0; i < 100; ++i)
        ASSERT_EQ(static_cast<uint8_t*>(second)[i], 0) << i;
    SpaceFree(second);
}

TEST_F(SpaceTest, BuffersAbove64KAreNeverKept) {
    void* kept = SpaceAlloc(100, false);
    SpaceFree(kept);
    void* big = SpaceAlloc(70000, false);
    EXPECT_NE(big, kept);
    EXPECT_EQ(SpaceIdleCount(), 1u);  // the idle small one was not used
    std::memset(big, 1, 70000);
    SpaceFree(big);
    EXPECT_EQ(SpaceIdleCount(), 1u);
    // 64 KB itself is still kept: the idle small one is grown to it.
    void* exact = SpaceAlloc(SPACE_MAX_CACHED_BYTES, false);
    EXPECT_EQ(SpaceIdleCount(), 0u);
    SpaceFree(exact);
    EXPECT_EQ(SpaceIdleCount(), 1u);
    EXPECT_EQ(SpaceAlloc(SPACE_MAX_CACHED_BYTES, false), exact);
    SpaceFree(exact);
}

TEST_F(SpaceTest, TheLargestIdleBufferIsTakenAndGrownWhenTooSmall) {
    void* small = SpaceAlloc(1000, false);
    void* large = SpaceAlloc(5000, false);
    SpaceFree(small);
    SpaceFree(large);
    EXPECT_EQ(SpaceAlloc(3000, false), large);
    // Only the 1000-byte one is idle: it is grown (ASan checks the 4000 bytes).
    auto* grown = static_cast<uint8_t*>(SpaceAlloc(4000, false));
    EXPECT_EQ(SpaceIdleCount(), 0u);
    std::memset(grown, 2, 4000);
    SpaceFree(grown);
    SpaceFree(large);
    // Both idle: 5000 on top, then the grown 4000.
    EXPECT_EQ(SpaceAlloc(4500, false), large);
    EXPECT_EQ(SpaceAlloc(3999, false), grown);
    SpaceFree(large);
    SpaceFree(grown);
}

// Named for death tests: GoogleTest runs them first, their children forked.
using SpaceDeathTest = SpaceTest;

TEST_F(SpaceDeathTest, FreeingAPointerNotHandedOutIsFatal) {
    int local = 0;
    EXPECT_DEATH(SpaceFree(&local), "space");
    void* buffer = SpaceAlloc(10, false);
    SpaceFree(buffer);
    EXPECT_DEATH(SpaceFree(buffer), "space");
    m_held.push_back(SpaceAlloc(10, false));
}

TEST_F(SpaceTest, ThreadsShareTheCache) {
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([t] {
            for (int i = 0; i < 2000; ++i) {
                size_t bytes = 1 + size_t((i * 7919 + t) % 9000);
                auto* buffer = static_cast<uint8_t*>(SpaceAlloc(bytes, true));
                buffer[bytes - 1] = uint8_t(t);
                SpaceFree(buffer);
            }
        });
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_LE(SpaceIdleCount(), 4u);
    while (SpaceIdleCount())
        m_held.push_back(SpaceAlloc(1, false));
}
