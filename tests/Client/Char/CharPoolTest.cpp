// The lazily evaluated pools: rates, floors, maxima and the clock's wrap.
#include <gtest/gtest.h>

#include "Client/Char/CharPool.h"

namespace {

// These tests drive the CharPool functions with explicit times and check the value and the stamp
// after each call. A pool holds the value it had at its stamp, and a read at a later time works
// out the present value from the rate. T0 is the stamp the pools start from unless a test needs
// another, so the other times are written as offsets from it in milliseconds.
constexpr uint32_t T0 = 5000;

CharPool Pool(float value, float maximum, float rate, uint32_t stamp = T0) {
    return {value, maximum, rate, stamp};
}

// The rate is per second and the time in milliseconds: 50 at rate 10 is 60 after 1000 ms, and
// after 10000 ms the 150 is capped at 100.
TEST(CharPool, ValueMovesByItsRateBetweenTheFloorAndTheMaximum) {
    struct Case {
        float    value, maximum, rate;
        uint32_t after;
        float    want;
    } cases[] = {
        {50, 100, 10, 1000, 60},
        {50, 100, 10, 10000, 100},
        {5, 100, -10, 1000, 0},   // from above 0 it stops at 0 ...
        {5, 100, -10, 60000, 0},
        {-3, 100, -10, 1000, -3}, // ... and a value below 0 drifts no further
        {-3, 100, 10, 1000, 7},
        {0, 100, -10, 1000, 0},
    };
    for (const Case& c : cases) {
        CharPool p = Pool(c.value, c.maximum, c.rate);
        // The read must leave the stamp at T0, so it comes before the update, which stores the
        // value and moves the stamp.
        EXPECT_FLOAT_EQ(CharPoolGet(&p, T0 + c.after), c.want) << c.value << " " << c.rate << " " << c.after;
        EXPECT_EQ(p.stamp, T0);
        EXPECT_FLOAT_EQ(CharPoolUpdate(&p, T0 + c.after), c.want);
        EXPECT_EQ(p.stamp, T0 + c.after);
    }
}

TEST(CharPool, ElapsedTimeIsTheUnsignedDifferenceAcrossTheWrap) {
    // 0x00000100 - 0xFFFFFF00 is 0x200 in 32 bits, so 512 ms pass and a rate of 1000 gives 512.
    CharPool p = Pool(0, 1000, 1000, 0xFFFFFF00);
    EXPECT_FLOAT_EQ(CharPoolGet(&p, 0x00000100), 512);
}

// Keeping the fill shifts the value by the change of the maximum: 80 of 100 becomes 130 of 150,
// and 10 of 100 becomes -40 of 50.
TEST(CharPool, SetMaximumKeepsTheFillUpwardToTheNewMaximumAndDownwardWithoutBound) {
    struct Case {
        float    value, from;
        uint32_t to, keepFill;
        float    want;
    } cases[] = {
        {80, 100, 150, 1, 130},
        {130, 150, 100, 1, 80},
        {10, 100, 50, 1, -40},
        {100, 100, 150, 1, 150},
        {80, 100, 150, 0, 80},
        {80, 100, 50, 0, 50},  // the next read caps it
    };
    for (const Case& c : cases) {
        CharPool p = Pool(c.value, c.from, 0);
        EXPECT_EQ(CharPoolSetMaximum(&p, T0 + 10, c.to, c.keepFill), 1u);
        EXPECT_FLOAT_EQ(p.maximum, float(c.to));
        EXPECT_FLOAT_EQ(CharPoolGet(&p, T0 + 10), c.want) << c.value << " " << c.from << " -> " << c.to;
    }
    // An unchanged maximum returns 0 and does not settle the pool either: the value stays 40, not
    // the 45 it would have reached after 1000 ms.
    CharPool same = Pool(40, 100, 5);
    EXPECT_EQ(CharPoolSetMaximum(&same, T0 + 1000, 100, 1), 0u);
    EXPECT_EQ(same.stamp, T0);
    EXPECT_FLOAT_EQ(same.value, 40);
}

TEST(CharPool, SetMaximumSettlesTheValueAtNowFirst) {
    CharPool p = Pool(50, 100, 10);
    CharPoolSetMaximum(&p, T0 + 2000, 200, 1);
    EXPECT_FLOAT_EQ(p.value, 170);  // 70 at now, then +100
    EXPECT_EQ(p.stamp, T0 + 2000);
}

TEST(CharPool, SetRateWithTheCurrentRateChangesNothing) {
    CharPool p = Pool(50, 100, 10);
    EXPECT_EQ(CharPoolSetRate(&p, T0 + 1000, 10), 0u);
    EXPECT_EQ(p.stamp, T0);
    EXPECT_FLOAT_EQ(p.value, 50);
    // A new rate first settles the value under the old one, 60 at T0 + 1000. Two seconds at -5
    // then give 50.
    EXPECT_EQ(CharPoolSetRate(&p, T0 + 1000, -5), 1u);
    EXPECT_EQ(p.stamp, T0 + 1000);
    EXPECT_FLOAT_EQ(p.value, 60);
    EXPECT_FLOAT_EQ(CharPoolGet(&p, T0 + 3000), 50);
}

TEST(CharPool, ApplyFractionValueAndInit) {
    CharPool p;
    CharPoolInit(&p);
    EXPECT_FLOAT_EQ(p.value, 1);
    EXPECT_FLOAT_EQ(p.maximum, 1);
    EXPECT_FLOAT_EQ(p.rate, 0);
    EXPECT_EQ(p.stamp, 0u);

    p = Pool(0, 200, 0);
    CharPoolSetFraction(&p, T0 + 1, 0.25f);
    EXPECT_FLOAT_EQ(p.value, 50);
    EXPECT_EQ(p.stamp, T0 + 1);
    CharPoolSetValue(&p, T0 + 2, 500);
    EXPECT_FLOAT_EQ(p.value, 200);

    struct Case {
        float    base, delta;
        uint32_t clampLow;
        float    want;
    } cases[] = {
        {50, 30, 1, 80}, {50, 300, 1, 200}, {50, -80, 1, 0}, {50, -80, 0, -30}, {-10, -5, 1, -10}, {-10, 5, 1, -5},
    };
    // The result starts from the base passed in, not from the pool's value, under the maximum of
    // 200 set above. With clampLow a fall stops at 0, but a base already below 0 stays where it
    // is.
    for (const Case& c : cases) {
        EXPECT_FLOAT_EQ(CharPoolApply(&p, T0 + 3, c.base, c.delta, c.clampLow), c.want) << c.base << " " << c.delta;
        EXPECT_EQ(p.stamp, T0 + 3);
    }
}

TEST(CharPoolDeathTest, AFractionAboveOneAndAMaximumOfZeroAreFaults) {
    CharPool p = Pool(0, 100, 0);
    EXPECT_DEATH(CharPoolSetFraction(&p, 0, 1.5f), "fraction <= 1.0f");
    EXPECT_DEATH(CharPoolSetMaximum(&p, 0, 0, 1), "range > 0");
}

} // namespace
