#include <gtest/gtest.h>

#include "Base/Os/ExeTime.h"

namespace {

ExeHiResClock MakeClock(uint32_t base) {
    return ExeHiResClock{1000000, 0, base, base};  // counter in microseconds
}

TEST(ExeHiResClock, FollowsTheCounterWhileTheClocksAgree) {
    ExeHiResClock c = MakeClock(5000);
    EXPECT_EQ(ExeHiResClockStep(&c, 250000, 5240), 5250u);  // counter-based
    EXPECT_EQ(ExeHiResClockStep(&c, 1500000, 6550), 6500u);
    // Past one second on both clocks the base advanced by exactly one second.
    EXPECT_EQ(c.baseTime, 6000u);
    EXPECT_EQ(c.baseCounter, 1000000u);
}

TEST(ExeHiResClock, ResynchronisesAfterDriftAndNeverRunsBackwards) {
    ExeHiResClock c = MakeClock(1000);
    EXPECT_EQ(ExeHiResClockStep(&c, 100000, 1100), 1100u);
    // Suspended for 5 s: the counter says 200 ms, the ms clock 5 s. Follow it.
    EXPECT_EQ(ExeHiResClockStep(&c, 200000, 6200), 6200u);
    EXPECT_EQ(ExeHiResClockStep(&c, 210000, 6210), 6210u);
    // The ms clock jumps back one second: hold the last value until it catches up.
    EXPECT_EQ(ExeHiResClockStep(&c, 220000, 5220), 6210u);
    EXPECT_EQ(ExeHiResClockStep(&c, 230000, 6000), 6210u);
    EXPECT_EQ(ExeHiResClockStep(&c, 240000, 6215), 6220u);
    // Across the wrap of the ms clock the results keep counting.
    ExeHiResClock w = MakeClock(0xFFFFFF00u);
    EXPECT_EQ(ExeHiResClockStep(&w, 512000, 0x100u), 0x100u);
}

TEST(ExeHiResClock, RealClockIsMonotonic) {
    ExeHiResClock c;
    ExeHiResClockInit(&c);
    uint32_t last = ExeHiResClockGetMs(&c);
    for (int i = 0; i < 10000; ++i) {
        uint32_t now = ExeHiResClockGetMs(&c);
        ASSERT_GE(int32_t(now - last), 0);
        last = now;
    }
}

}  // namespace
