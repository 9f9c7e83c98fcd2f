/*
 * Checks big-number arithmetic by computing the same result with BigNum and with GMP and comparing
 * the two as vectors of 32-bit words. The operands come from generators with fixed seeds, so a
 * round number printed on failure stands for the same inputs on the next run. Vector equality also
 * demands that a BigNum counts no zero words at its top, since GMP exports none. Fixed cases cover
 * byte order, results that overwrite their inputs, a modulus of 1, the way Random updates its
 * seed, and the preconditions that end the process.
 */
#include "Base/Crypt/BigNum.h"
#include <gmp.h>
#include <gtest/gtest.h>
#include <random>
#include <vector>

namespace {

// GMP is the reference: numbers cross over as little-endian 32-bit words.
struct Mpz {
    mpz_t z;
    Mpz() { mpz_init(z); }
    explicit Mpz(const BigNum& b) {
        mpz_init(z);
        // Order -1 puts the least significant word first, 4 is the word size in bytes, and endian
        // 0 means the host's byte order within a word. A count of 0 gives the value 0.
        mpz_import(z, b.Count(), -1, 4, 0, 0, b.Words());
    }
    ~Mpz() { mpz_clear(z); }
    // An mpz_t points to heap memory that the destructor frees, so a member-wise copy would free
    // it twice.
    Mpz(const Mpz&) = delete;
    Mpz& operator=(const Mpz&) = delete;
};

std::vector<uint32_t> Words(const mpz_t z) {
    // Rounds the bit length up to whole words: 2^32 has 33 bits and needs (33 + 31) / 32 = 2. For
    // zero GMP reports one digit, so the buffer gets one word, but the export sets count to 0 and
    // the resize leaves an empty vector.
    std::vector<uint32_t> w((mpz_sizeinbase(z, 2) + 31) / 32);
    size_t count = 0;
    mpz_export(w.data(), &count, -1, 4, 0, 0, z);
    w.resize(count);
    return w;
}

std::vector<uint32_t> Words(const BigNum& b) {
    return std::vector<uint32_t>(b.Words(), b.Words() + b.Count());
}

// Random numbers with the shapes that break divisions: runs of all-ones and
// zero words, top words near the normalisation boundary.
BigNum RandomNumber(std::mt19937& rng, uint32_t maxWords) {
    // Zero words is a possible count, and the top words drawn may themselves be zero, so callers
    // must expect the value 0 and numbers shorter than count.
    uint32_t count = rng() % (maxWords + 1);
    std::vector<uint32_t> w(count);
    for (auto& x : w) {
        switch (rng() % 6) {
        case 0: x = 0xFFFFFFFF; break;
        case 1: x = 0; break;
        // The smallest words with the top bit set: 0x80000000 or 0x80000001.
        case 2: x = 0x80000000 | (rng() & 1); break;
        default: x = rng(); break;
        }
    }
    // The constructor takes a length in bytes, hence four per word.
    return BigNum(count * 4, w.data());
}

TEST(BigNum, ByteFormAndCompare) {
    const uint8_t five[5] = {1, 2, 3, 4, 5};
    // Five bytes fill one word and part of a second: 01 02 03 04 reads as 0x04030201, and 05 is
    // padded with zeros to 5. Bytes below then returns whole words, 8 bytes rather than the
    // original 5.
    BigNum a(5, five);
    ASSERT_EQ(a.Count(), 2u);
    EXPECT_EQ(a[0], 0x04030201u);
    EXPECT_EQ(a[1], 5u);
    uint32_t bytes = 0;
    const uint8_t* p = static_cast<const uint8_t*>(a.Bytes(&bytes));
    EXPECT_EQ(bytes, 8u);
    EXPECT_EQ(std::vector<uint8_t>(p, p + 8), (std::vector<uint8_t>{1, 2, 3, 4, 5, 0, 0, 0}));

    const uint8_t zeros[8] = {};
    EXPECT_EQ(BigNum(8, zeros).Count(), 0u);
    EXPECT_EQ(BigNum(0u).Count(), 0u);

    BigNum big(0xFFFFFFFF), small;
    small.SetBits(32, 1);  // 2^32: more words wins whatever the words hold
    EXPECT_EQ(BigNum::Compare(small, big), 1);
    EXPECT_EQ(BigNum::Compare(big, small), -1);
    EXPECT_EQ(BigNum::Compare(a, BigNum(5, five)), 0);

    BigNum bits;
    // Four one-bits from bit 30 straddle a word boundary: bits 30 and 31 give 0xC0000000 in word
    // 0, bits 32 and 33 give 3 in word 1.
    bits.SetBits(30, 4);
    EXPECT_EQ(Words(bits), (std::vector<uint32_t>{0xC0000000, 3}));
    // SetBits replaces the old value, so setting no bits leaves zero.
    bits.SetBits(5, 0);
    EXPECT_EQ(bits.Count(), 0u);
}

TEST(BigNum, ArithmeticEqualsGmp) {
    std::mt19937 rng(2024);
    Mpz za, zb, zq, zr;
    for (int round = 0; round < 10000; ++round) {
        // Every third round limits b to two words, which exercises short divisors under a dividend
        // of up to 24 words.
        BigNum a = RandomNumber(rng, 24), b = RandomNumber(rng, round % 3 ? 12 : 2);
        mpz_import(za.z, a.Count(), -1, 4, 0, 0, a.Words());
        mpz_import(zb.z, b.Count(), -1, 4, 0, 0, b.Words());
        // Neither library can divide by zero, but the products, shifts and comparison below still
        // run with b at 0.
        if (b.Count()) {
            BigNum q, r;
            // The remainder output comes before the quotient here, while mpz_tdiv_qr takes the
            // quotient first.
            BigNum::DivMod(a, b, &r, &q);
            mpz_tdiv_qr(zq.z, zr.z, za.z, zb.z);
            ASSERT_EQ(Words(q), Words(zq.z)) << round;
            ASSERT_EQ(Words(r), Words(zr.z)) << round;
            BigNum onlyQ;
            BigNum::DivMod(a, b, nullptr, &onlyQ);
            ASSERT_EQ(Words(onlyQ), Words(zq.z)) << round;
        }
        BigNum p;
        // The same p receives each of the following results, so a word left over from the
        // previous, longer value would show up as a mismatch.
        p.Multiply(a, b);
        mpz_mul(zq.z, za.z, zb.z);
        ASSERT_EQ(Words(p), Words(zq.z)) << round;
        p.Square(a);
        mpz_mul(zq.z, za.z, za.z);
        ASSERT_EQ(Words(p), Words(zq.z)) << round;
        // Shift counts stay within 0 to 31, because 32 is already a failed precondition.
        uint32_t s = rng() % 32;
        p.ShiftLeft(a, s);
        mpz_mul_2exp(zq.z, za.z, s);
        ASSERT_EQ(Words(p), Words(zq.z)) << round;
        p.ShiftRight(a, s);
        mpz_tdiv_q_2exp(zq.z, za.z, s);
        ASSERT_EQ(Words(p), Words(zq.z)) << round;
        // GMP promises only the sign of mpz_cmp, so the two tests reduce it to the -1, 0 or 1 that
        // Compare returns.
        ASSERT_EQ(BigNum::Compare(a, b), (mpz_cmp(za.z, zb.z) > 0) - (mpz_cmp(za.z, zb.z) < 0)) << round;
    }
}

TEST(BigNum, OutputsMayBeInputs) {
    std::mt19937 rng(7);
    BigNum a = RandomNumber(rng, 10), b = RandomNumber(rng, 5);
    a.Copy(a);
    BigNum expect;
    expect.Multiply(a, b);
    BigNum x;
    x.Copy(a);
    x.Multiply(x, b);
    EXPECT_EQ(Words(x), Words(expect));
    BigNum q, r;
    // The separate outputs are computed while x still holds the product; the next call overwrites
    // x with its own remainder. A different seed must still give a non-zero b, which DivMod
    // requires.
    BigNum::DivMod(x, b, &r, &q);
    BigNum::DivMod(x, b, &x, nullptr);
    EXPECT_EQ(Words(x), Words(r));
}

TEST(BigNum, ModExpEqualsGmp) {
    std::mt19937 rng(512);
    Mpz zb, ze, zm, zr;
    for (int round = 0; round < 10000; ++round) {
        // Exponents have up to 4 words, but every tenth round allows 17, or 544 bits. Those are
        // also the rounds that run the general path below.
        BigNum base = RandomNumber(rng, 20), exponent = RandomNumber(rng, round % 10 ? 4 : 17);
        BigNum modulus = RandomNumber(rng, 17);
        // Reduction modulo zero is undefined, and mpz_powm would divide by zero.
        if (!modulus.Count())
            continue;
        mpz_import(zb.z, base.Count(), -1, 4, 0, 0, base.Words());
        mpz_import(ze.z, exponent.Count(), -1, 4, 0, 0, exponent.Words());
        mpz_import(zm.z, modulus.Count(), -1, 4, 0, 0, modulus.Words());
        mpz_powm(zr.z, zb.z, ze.z, zm.z);
        BigNum r;
        r.ModExp(base, exponent, modulus);
        ASSERT_EQ(Words(r), Words(zr.z)) << round;
        // The general path agrees on odd moduli too.
        if (round % 10 == 0) {
            BigNum g;
            BigNumModExpGeneral(&g, base, exponent, modulus);
            ASSERT_EQ(Words(g), Words(zr.z)) << round;
        }
    }
}

TEST(BigNum, ModExpEdgeCases) {
    const uint8_t primeBytes[64] = {
        0x73, 0x1f, 0x6b, 0xe4, 0x24, 0x55, 0xa6, 0x42, 0x7b, 0x6c, 0xc8, 0x91, 0x4d, 0xf0, 0x19, 0x2e,
        0x5a, 0x33, 0x87, 0xd1, 0x0e, 0xb2, 0x64, 0x9f, 0x18, 0xc7, 0x3d, 0xa5, 0x71, 0x2b, 0xe8, 0x56,
        0x9c, 0x04, 0xf3, 0x6e, 0x2d, 0x81, 0xb7, 0x45, 0xda, 0x16, 0x7f, 0x38, 0xc2, 0x5b, 0x93, 0x0a,
        0xe1, 0x47, 0x8d, 0x26, 0xbc, 0x75, 0x1a, 0xf9, 0x63, 0x3c, 0xae, 0x05, 0xd8, 0x92, 0x4e, 0xcb};
    BigNum modulus(64, primeBytes), base(7), zero, one(1), r;
    r.ModExp(base, zero, modulus);
    EXPECT_EQ(Words(r), (std::vector<uint32_t>{1}));
    BigNum exponent;
    // 512 one-bits from bit 0 make the exponent 2^512 - 1.
    exponent.SetBits(0, 512);
    r.ModExp(base, exponent, modulus);
    // A residue is smaller than the 64-byte modulus, so it fits in 16 words.
    EXPECT_LE(r.Count(), 16u);
    // A modulus of 1 gives 0, whatever the exponent.
    r.ModExp(base, zero, one);
    EXPECT_EQ(r.Count(), 0u);
    r.ModExp(base, exponent, one);
    EXPECT_EQ(r.Count(), 0u);
    BigNumModExpGeneral(&r, base, zero, one);
    EXPECT_EQ(r.Count(), 0u);
    // The result may be an input.
    BigNum expect;
    expect.ModExp(base, exponent, modulus);
    // This overwrites base, so the expected value has to be computed first.
    base.ModExp(base, exponent, modulus);
    EXPECT_EQ(Words(base), Words(expect));
}

// One generator step, written out again so that Random can be checked from outside. The unsigned
// product may wrap modulo 2^32, which does no harm because the mask keeps just the low 31 bits.
uint32_t Step(uint32_t state) {
    return (state * 48271u + state / 44488u) & 0x7FFFFFFF;
}

TEST(BigNum, RandomDrawsFromAndAdvancesTheSeed) {
    const uint32_t seedWords[5] = {0x11111111, 0x22222222, 0x33333333, 0x44444444, 0x55555555};
    BigNum seed(20, seedWords), r;
    r.Random(512, &seed);
    ASSERT_EQ(r.Count(), 16u);
    // The first word: two generator steps from seed word 0 XOR 123459876.
    uint32_t s1 = Step(0x11111111 ^ 123459876u), s2 = Step(s1);
    // Each output word takes the low 16 bits of two successive states, the first state in the
    // lower half.
    EXPECT_EQ(r[0], (s1 & 0xFFFF) | (s2 & 0xFFFF) << 16);
    // Word 5 is the first of the second pass: no XOR.
    s1 = Step(s2);
    EXPECT_EQ(r[5] & 0xFFFF, s1 & 0xFFFF);
    // 16 words over a 5-word seed: rotated by one, each seed word holding the
    // final state of the last output word it made.
    ASSERT_EQ(seed.Count(), 5u);
    // Output word k uses seed word k % 5, so words 15, 11 and 14 are the last ones made by old
    // words 0, 1 and 4. The upper half of an output holds the low 16 bits of that final state,
    // which is why it can be compared with the new seed.
    EXPECT_EQ(seed[4] & 0xFFFF, r[15] >> 16);  // old word 0
    EXPECT_EQ(seed[0] & 0xFFFF, r[11] >> 16);  // old word 1
    EXPECT_EQ(seed[3] & 0xFFFF, r[14] >> 16);  // old word 4

    BigNum masked, empty;
    // 37 bits are one full word and 5 more, so a second word stays below 2^5 = 32. It is absent
    // when those 5 bits come out as zero.
    masked.Random(37, &seed);
    EXPECT_LE(masked.Count(), 2u);
    if (masked.Count() == 2) {
        EXPECT_LT(masked[1], 32u);
    }
    masked.Random(0, &seed);
    EXPECT_EQ(masked.Count(), 0u);
    masked.Random(64, &empty);  // an empty seed gets one zero word
    EXPECT_EQ(empty.Count(), 1u);
}

TEST(BigNumDeathTest, PreconditionsAreAssertions) {
    // The top bit of 0x7FFFFFFF is clear, which Mod rejects in a divisor. Each statement below
    // runs in a child process, so a and q keep their values here, and the empty pattern accepts
    // any message as long as the exit code is 1.
    BigNum a(100), zero, notNormalised(0x7FFFFFFF);
    BigNum q;
    EXPECT_EXIT(BigNum::DivMod(a, zero, nullptr, &q), testing::ExitedWithCode(1), "");
    EXPECT_EXIT(BigNum::DivMod(a, a, &q, &q), testing::ExitedWithCode(1), "");
    EXPECT_EXIT(q.Mod(a, notNormalised), testing::ExitedWithCode(1), "");
    EXPECT_EXIT(q.ShiftLeft(a, 32), testing::ExitedWithCode(1), "");
    EXPECT_EXIT(a.Random(32, &a), testing::ExitedWithCode(1), "");
}

}  // namespace
