#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>

#include "Engine/Gr/GrEffect.h"

TEST(GrEffect, RangesDrawFifteenBitsInOrder) {
    std::srand(21);
    uint32_t first = GrEffectRand(), second = GrEffectRand();
    EXPECT_LE(first, 32767u);
    std::srand(21);
    GrRange r = {2.0f, 4.0f};
    EXPECT_FLOAT_EQ(GrRangeDraw(r), float(first) * 4.0f / 32767.0f + 2.0f);
    EXPECT_FLOAT_EQ(GrRangeDraw(r), float(second) * 4.0f / 32767.0f + 2.0f);
    GrRange fixed = {3.0f, 0.0f};
    EXPECT_EQ(GrRangeDraw(fixed), 3.0f);  // no draw at all

    float mm[2] = {1, 3};
    ASSERT_TRUE(GrRangeFromMinMax(&r, mm, "test"));
    EXPECT_EQ(r.min, 1.0f);
    EXPECT_EQ(r.extent, 2.0f);
}

TEST(GrEffect, RandomVectorsFillABallOrAShell) {
    std::srand(4);
    struct Case {
        GrRange range;
        float   lo, hi;
    } cases[] = {{{0, 2}, 0, 2}, {{1, 1}, 0.99f, 2.01f}, {{0, 0}, 0, 0}};
    for (const Case& c : cases)
        for (int k = 0; k < 500; ++k) {
            Vec3  v   = GrRandomVector(c.range);
            float len = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
            ASSERT_GE(len, c.lo);
            ASSERT_LE(len, c.hi);
        }
    // z, y, x in that order from the ball's cube.
    std::srand(8);
    uint32_t z = GrEffectRand(), y = GrEffectRand(), x = GrEffectRand();
    std::srand(8);
    GrRange big = {0, 1000};
    Vec3    v   = GrRandomVector(big);
    float   s   = 2 * 1000.0f / 32767.0f;
    if (float(x) * s - 1000 == v.x) {  // the first draw fell inside the ball
        EXPECT_EQ(v.y, float(y) * s - 1000);
        EXPECT_EQ(v.z, float(z) * s - 1000);
    }
}

TEST(GrEffect, LongStepsSkipDeadPeriodsButNeverTheLastOne) {
    struct Case {
        float accumulator, period, life, want;
    } cases[] = {
        {11.0f, 1.0f, 2.0f, 2.0f},      // nine periods whose particles are dead
        {10.25f, 10.0f, 5.0f, 10.25f},  // a period above the life still emits
        {0.45f, 0.1f, 5.0f, 0.45f},     // nothing beyond the life
        {3.6f, 1.0f, 2.0f, 1.6f},       // rounded as the periods are counted
    };
    for (const Case& c : cases)
        EXPECT_FLOAT_EQ(GrEffectSkipDead(c.accumulator, c.period, c.life), c.want) << c.accumulator;
}

TEST(GrEffect, RampsStopAtTheirLastKey) {
    float     times[3]  = {0.0f, 0.5f, 0.75f};
    ColorArgb colors[3] = {0x00000000, 0xFFFFFFFF, 0x80808080};
    EXPECT_EQ(GrRampSampleCount(1.0f, 256), 61u);
    EXPECT_EQ(GrRampSampleCount(10.0f, 256), 256u);
    EXPECT_EQ(GrRampSampleCount(0.01f, 16), 1u);
    ColorArgb out[61];
    GrRampSampleColors(3, times, colors, 61, 60.0f, out);
    EXPECT_EQ(out[0], 0u);
    EXPECT_GE(out[30] & 0xFF, 0xFEu);  // the times are summed in single precision
    EXPECT_EQ(out[60], 0x80808080u);  // samples past the last key keep its value
    float values[3] = {1, 2, 4}, f[61];
    GrRampSampleFloats(3, times, values, 61, 60.0f, f);
    EXPECT_NEAR(f[15], 1.5f, 1e-4f);
    EXPECT_EQ(f[60], 4.0f);
}
