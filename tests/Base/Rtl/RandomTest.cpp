#include <gtest/gtest.h>

#include <random>
#include <set>

#include "Base/Rtl/Prop.h"
#include "Base/Rtl/Random.h"

// The context generator step written out from its definition.
static uint32_t MwcStep(uint32_t* w, uint32_t* z) {
    *z = 36969 * (*z & 0xFFFF) + (*z >> 16);
    *w = 18000 * (*w & 0xFFFF) + (*w >> 16);
    return (*z << 16) + *w;
}

class RandomContextTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_context = PropContextCreate(PROP_CONTEXT_INTERACTIVE);
        PropContextSet(m_context);
    }
    void TearDown() override {
        PropContextSet(nullptr);
        PropContextDestroy(m_context);
    }
    PropContext* m_context = nullptr;
};

TEST_F(RandomContextTest, ZeroSeedsTakeTheDefaults) {
    uint32_t w = RANDOM_SEED_W, z = RANDOM_SEED_Z;
    uint32_t first = MwcStep(&w, &z);
    // A fresh context starts from the default seeds; (0, 0) selects them again.
    EXPECT_EQ(RandomU32(), first);
    RandomSeed(0, 0);
    EXPECT_EQ(RandomU32(), first);
    EXPECT_EQ(RandomU32(), MwcStep(&w, &z));
    RandomSeed(5, 0);
    uint32_t w5 = 5, z5 = RANDOM_SEED_Z;
    EXPECT_EQ(RandomU32(), MwcStep(&w5, &z5));
}

TEST_F(RandomContextTest, ContextsHaveTheirOwnSequence) {
    RandomSeed(11, 22);
    uint32_t a1 = RandomU32();
    PropContext* other = PropContextCreate(0);
    PropContextSet(other);
    RandomSeed(11, 22);
    EXPECT_EQ(RandomU32(), a1);
    uint32_t b2 = RandomU32();
    PropContextSet(m_context);
    EXPECT_EQ(RandomU32(), b2);
    PropContextDestroy(other);
}

TEST_F(RandomContextTest, RangesAndFloats) {
    std::set<uint32_t> seen;
    for (int i = 0; i < 2000; ++i) {
        uint32_t v = RandomInt(1, 6);
        ASSERT_GE(v, 1u);
        ASSERT_LE(v, 5u);
        seen.insert(v);
        float f = RandomFloat(-2.0f, 2.0f);
        ASSERT_GE(f, -2.0f);
        ASSERT_LT(f, 2.0f);
    }
    EXPECT_EQ(seen.size(), 5u);

    // Seeds whose first value is 0xFFFFFFFF, the largest the float can come from.
    RandomSeed((11535u << 16) | 3, (28566u << 16) | 1);
    uint32_t w = (11535u << 16) | 3, z = (28566u << 16) | 1;
    ASSERT_EQ(MwcStep(&w, &z), 0xFFFFFFFFu);
    float top = RandomFloat01();
    EXPECT_LT(top, 1.0f);
    EXPECT_GT(top, 0.9999999f);
}

TEST(RandomDeathTest, EmptyIntRangeIsAnAssertion) {
    EXPECT_DEATH(RandomInt(7, 7), "max - min != 0");
}

TEST(Random, DefaultContextUsesTheStaticGenerator) {
    ASSERT_EQ(PropContextGet(), nullptr);
    auto* r = static_cast<RandomContext*>(PropContextGetSlot(PROP_SLOT_RANDOM));
    ASSERT_NE(r, nullptr);
    RandomSeed(3, 4);
    EXPECT_EQ(r->w, 3u);
    EXPECT_EQ(r->z, 4u);
}

// The standalone generator follows std::minstd_rand except where the Schrage
// step goes negative: there it adds 2^31 in place of 2^31 - 1, one more.
TEST(Random, LcgAgainstMinstd) {
    RandomLcg lcg;
    RandomLcgInit(&lcg, 0);
    EXPECT_EQ(lcg.seed, RANDOM_LCG_SEED);
    EXPECT_EQ(lcg.state, RANDOM_LCG_SEED);
    int differ = 0;
    for (int i = 0; i < 100000; ++i) {
        int32_t s = lcg.state;
        std::minstd_rand ref(static_cast<uint32_t>(s));
        int64_t want = static_cast<int64_t>(ref());
        int32_t t = 48271 * (s % 44488) - 3399 * (s / 44488);
        int32_t got = RandomLcgNext(&lcg);
        if (t < 0) {
            EXPECT_EQ(got, want + 1) << s;
            ++differ;
        } else {
            ASSERT_EQ(got, want) << s;
        }
        ASSERT_GT(got, 0);
    }
    EXPECT_GT(differ, 0);
}

static uint64_t PowMod(uint64_t b, uint64_t e, uint64_t m) {
    uint64_t r = 1;
    for (b %= m; e; e >>= 1, b = b * b % m)
        if (e & 1)
            r = r * b % m;
    return r;
}

TEST(Random, LcgFloatStaysBelowOne) {
    // The states just below 2^31 round to 1.0f as floats. The Schrage step
    // stays below them, so they come only from the 2^31 step, which yields
    // one more than the textbook 48271 s mod (2^31 - 1): invert that.
    const uint64_t p = 0x7FFFFFFF, inv = PowMod(48271, p - 2, p);
    int reached = 0;
    for (uint64_t target = p; target > p - 80; --target) {
        RandomLcg lcg;
        RandomLcgInit(&lcg, static_cast<int32_t>((target - 1) * inv % p));
        RandomLcg probe = lcg;
        if (RandomLcgNext(&probe) != static_cast<int32_t>(target))
            continue;
        ++reached;
        float f = RandomLcgFloat(&lcg);
        EXPECT_LT(f, 1.0f) << target;
        EXPECT_GT(f, 0.99999f) << target;
    }
    EXPECT_GT(reached, 40);

    RandomLcg lcg;
    RandomLcgInit(&lcg, 42);
    std::set<int32_t> faces;
    for (int i = 0; i < 1000; ++i) {
        int32_t v = RandomLcgRange(&lcg, 1, 6);
        ASSERT_GE(v, 1);
        ASSERT_LE(v, 6);
        faces.insert(v);
        float f = RandomLcgFloat(&lcg);
        ASSERT_GT(f, 0.0f);
        ASSERT_LT(f, 1.0f);
    }
    EXPECT_EQ(faces.size(), 6u);
}
