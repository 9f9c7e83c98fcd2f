/*
 * Tests the Huffman layer in steps: assigning codes from lengths, building lengths from
 * frequencies, writing a code's description, and reading it back into a decoder. Stream joins the
 * two sides, as its writer fills a buffer that Reader then flushes and reopens. Expected codes are
 * given as bit strings or worked out by hand, and random rounds check that what is encoded comes
 * back. The last tests feed in descriptions written by hand that are malformed or incomplete,
 * where the decoder must still behave predictably.
 */
#include "Base/Compress/CmpHuff.h"
#include <gtest/gtest.h>
#include <algorithm>
#include <random>
#include <string>
#include <vector>

namespace {

// Prints the low bitCount bits, highest first. A symbol without a code gives an empty string.
std::string Bits(const HuffCode& code) {
    std::string s;
    for (uint32_t b = code.bitCount; b-- > 0;)
        s += (code.value >> b & 1) ? '1' : '0';
    return s;
}

struct Stream {
    std::vector<uint8_t> bytes = std::vector<uint8_t>(1 << 20);
    CmpWriter writer;
    Stream() { CmpWriterInit(&writer, bytes.data(), uint32_t(bytes.size())); }
    // Flushing moves the bits still held in the accumulator to the buffer, and only then is m_pos
    // the full length. Everything must therefore be written before this call.
    CmpReader Reader() {
        CmpWriterFlush(&writer);
        CmpReader r;
        CmpReaderInit(&r, bytes.data(), writer.m_pos);
        return r;
    }
};

TEST(CmpHuff, CanonicalCodesGiveShortestCodesTheHighestValues) {
    struct Case {
        std::vector<uint8_t> lengths;
        std::vector<std::string> codes;
    };
    // Codes are handed out from the all-ones end, shortest lengths first and lower symbols first
    // within a length. For {2, 1, 3, 3}, symbol 1 gets 1, symbol 0 gets 01, and symbols 2 and 3
    // share what is left under 00 as 001 and 000.
    const Case cases[] = {
        {{2, 1, 3, 3}, {"01", "1", "001", "000"}},
        {{1, 1}, {"1", "0"}},
        {{0, 2, 0, 2, 2, 2}, {"", "11", "", "10", "01", "00"}},
    };
    for (const Case& c : cases) {
        std::vector<HuffCode> codes(c.lengths.size());
        ASSERT_TRUE(HuffAssignCodes(uint32_t(c.lengths.size()), c.lengths.data(), codes.data()));
        for (size_t s = 0; s < codes.size(); ++s)
            EXPECT_EQ(Bits(codes[s]), c.codes[s]) << "symbol " << s;
    }
    // Three codes of one bit would need 3/2 of the code space, so the assignment must be refused.
    const uint8_t overfull[3] = {1, 1, 1};
    HuffCode codes[3];
    EXPECT_FALSE(HuffAssignCodes(3, overfull, codes));
}

TEST(CmpHuff, BuildFromFrequencies) {
    // Two occurring symbols: one bit each, the lower symbol the code 1.
    const uint32_t two[4] = {0, 7, 0, 3};
    HuffCode codes[4];
    HuffBuild(4, two, codes, nullptr);
    EXPECT_EQ(Bits(codes[1]), "1");
    EXPECT_EQ(Bits(codes[3]), "0");
    // The most frequent symbols get the shortest codes.
    const uint32_t skewed[4] = {1, 8, 2, 4};
    // The merges are 1 + 2 = 3, then 3 + 4 = 7, then 7 + 8, which puts frequency 8 at depth 1, 4
    // at depth 2, and 1 and 2 at depth 3.
    HuffBuild(4, skewed, codes, nullptr);
    EXPECT_EQ(codes[1].bitCount, 1u);
    EXPECT_EQ(codes[3].bitCount, 2u);
    EXPECT_EQ(codes[0].bitCount, 3u);
    EXPECT_EQ(codes[2].bitCount, 3u);
}

TEST(CmpHuff, SingleSymbolCodeUsesNoBits) {
    // {5, 0, 0}: N = 1, the 16-bit count 1, then the length-code symbol 0x00 (1001).
    const uint32_t freq[3] = {5, 0, 0};
    HuffCode codes[3];
    Stream s;
    HuffBuild(3, freq, codes, &s.writer);
    EXPECT_EQ(codes[0].bitCount, 0u);
    HuffEncode(codes, &s.writer, 0);
    // 16 bits of count and 4 bits of length code make 20; encoding the lone symbol added none. The
    // top 20 bits of the 64-bit accumulator are then 0x0001 followed by 1001, or 0x00019.
    EXPECT_EQ(s.writer.m_accBits, 20u);
    EXPECT_EQ(uint32_t(s.writer.m_acc >> 44), 0x00019u);

    CmpReader r = s.Reader();
    HuffDecoder d;
    HuffDecoderInit(&d);
    ASSERT_TRUE(HuffRead(&d, &r));
    // An unchanged peek shows that the decoder returned the symbol without consuming a bit.
    uint32_t before = CmpPeek32(&r);
    EXPECT_EQ(HuffDecode(&d, &r), 0u);
    EXPECT_EQ(CmpPeek32(&r), before);
    HuffDecoderFree(&d);
}

TEST(CmpHuff, FixedLengthCode) {
    std::vector<HuffCode> codes(HUFF_LENGTH_CODES);
    ASSERT_TRUE(HuffAssignCodes(HUFF_LENGTH_CODES, HUFF_LENGTH_CODE_BITS, codes.data()));
    EXPECT_EQ(Bits(codes[0x08]), "111");
    EXPECT_EQ(Bits(codes[0x09]), "110");
    EXPECT_EQ(Bits(codes[0x0A]), "101");
    EXPECT_EQ(Bits(codes[0x00]), "1001");
    // Complete: the code space sums to exactly one.
    uint64_t kraft = 0;
    // A code of b bits takes 2^(16 - b) of 2^16 units, so a full sum means no bit pattern is left
    // without a symbol.
    for (uint32_t b = 0; b < HUFF_LENGTH_CODES; ++b)
        kraft += uint64_t(1) << (16 - HUFF_LENGTH_CODE_BITS[b]);
    EXPECT_EQ(kraft, uint64_t(1) << 16);
    // The published per-length records {lowest code left-aligned, index in the
    // (length, value) order of the symbol that has it}.
    struct Record {
        uint32_t lowest, index;
    };
    // The first record can be checked by hand: the three codes of 3 bits are 111, 110 and 101, at
    // indices 0 to 2, and 101 aligned to the left is 0xA0000000. Four codes of 4 bits follow, down
    // to 0110 at index 6.
    const Record records[] = {{0xA0000000, 2},  {0x60000000, 6},  {0x40000000, 10}, {0x20000000, 18},
                              {0x12000000, 25}, {0x0C000000, 31}, {0x07000000, 41}, {0x03000000, 57},
                              {0x01600000, 70}, {0x00F00000, 77}, {0x00C00000, 83}, {0x00B00000, 87},
                              {0x00A00000, 95}, {0, 255}};
    std::vector<uint32_t> order(HUFF_LENGTH_CODES);
    for (uint32_t b = 0; b < HUFF_LENGTH_CODES; ++b)
        order[b] = b;
    std::sort(order.begin(), order.end(), [](uint32_t a, uint32_t b) {
        return HUFF_LENGTH_CODE_BITS[a] != HUFF_LENGTH_CODE_BITS[b] ? HUFF_LENGTH_CODE_BITS[a] < HUFF_LENGTH_CODE_BITS[b]
                                                                    : a < b;
    });
    for (const Record& rec : records) {
        const HuffCode& code = codes[order[rec.index]];
        EXPECT_EQ(code.value << (32 - code.bitCount), rec.lowest) << rec.index;
        // It is the last (lowest) code of its length.
        if (rec.index + 1 < HUFF_LENGTH_CODES) {
            EXPECT_NE(codes[order[rec.index + 1]].bitCount, code.bitCount);
        }
    }
}

TEST(CmpHuff, DescriptionRunsStartFromTheHighestSymbol) {
    // Symbols 0..15 of 5 bits below symbol 16 of 1 bit: from the top a run of
    // 1, then runs of at most 8.
    std::vector<uint32_t> freq(17, 10);
    // Symbol 16 outweighs the other sixteen together, 5000 to 160, and takes one bit. The sixteen
    // equal ones share the other branch, 1 + 4 = 5 bits each.
    freq[16] = 5000;
    std::vector<HuffCode> codes(17);
    Stream s;
    HuffBuild(17, freq.data(), codes.data(), &s.writer);
    ASSERT_EQ(codes[16].bitCount, 1u);
    for (int k = 0; k < 16; ++k)
        ASSERT_EQ(codes[k].bitCount, 5u) << k;
    CmpReader r = s.Reader();
    EXPECT_EQ(CmpRead(&r, 16), 17u);
    std::vector<HuffCode> lengthCodes(HUFF_LENGTH_CODES);
    HuffAssignCodes(HUFF_LENGTH_CODES, HUFF_LENGTH_CODE_BITS, lengthCodes.data());
    // A run is coded as its length in the low 5 bits and the repeat count less one above them.
    // Symbol 16 gives 1, and symbols 15 to 0 give two runs of eight, each 5 | 7 << 5 = 229.
    for (uint32_t b : {1u, 5u | 7 << 5, 5u | 7 << 5}) {
        const HuffCode& c = lengthCodes[b];
        EXPECT_EQ(CmpRead(&r, c.bitCount), c.value) << b;
    }
}

TEST(CmpHuff, RandomCodesRoundTripThroughTheirDescription) {
    std::mt19937 rng(99);
    for (int round = 0; round < 60; ++round) {
        uint32_t count = 1 + rng() % (round < 50 ? 320 : 3000);
        std::vector<uint32_t> freq(count);
        // About a third of the symbols do not occur, and the rest vary in scale up to 2^19, so
        // that code lengths spread widely.
        for (uint32_t& f : freq)
            f = rng() % 3 == 0 ? 0 : 1 + rng() % (1u << (rng() % 20));
        if (round % 10 == 9)  // Fibonacci frequencies force lengths past 31
            for (uint32_t k = 0; k < count; ++k)
                freq[k] = k < 2 ? 1 : std::min<uint64_t>(uint64_t(freq[k - 1]) + freq[k - 2], 0xFFFFFFFF);
        std::vector<HuffCode> codes(count);
        Stream s;
        HuffBuild(count, freq.data(), codes.data(), &s.writer);
        std::vector<uint32_t> message;
        uint64_t kraft = 0;
        for (uint32_t k = 0; k < count; ++k) {
            ASSERT_LE(codes[k].bitCount, HUFF_MAX_BITS);
            if (codes[k].bitCount)
                kraft += uint64_t(1) << (HUFF_MAX_BITS - codes[k].bitCount);
            if (freq[k])
                message.push_back(k);
        }
        // With one symbol the code has no bits and the sum stays 0, so completeness is only asked
        // of two or more.
        if (message.size() >= 2) {
            EXPECT_EQ(kraft, uint64_t(1) << HUFF_MAX_BITS) << "round " << round;
        }
        // Each occurring symbol is sent once, in random order, so every code is used and none
        // depends on its neighbours.
        std::shuffle(message.begin(), message.end(), rng);
        for (uint32_t sym : message)
            HuffEncode(codes.data(), &s.writer, sym);
        CmpReader r = s.Reader();
        HuffDecoder d;
        HuffDecoderInit(&d);
        // Paired and marked literals decode as before, one at a time.
        if (round % 2)
            d.literalCount = std::min<uint32_t>(count, 256);
        ASSERT_TRUE(HuffRead(&d, &r));
        if (round % 2)
            HuffDecoderPrepareLiterals(&d);
        for (uint32_t sym : message)
            ASSERT_EQ(HuffDecode(&d, &r), sym) << "round " << round;
        HuffDecoderFree(&d);
    }
}

TEST(CmpHuff, StrideLengthOnlyWhenNearlyEveryLiteralHasIt) {
    struct Case {
        const char* name;
        std::vector<uint8_t> lengths;
        uint32_t stride;
    };
    std::vector<uint8_t> noise(256, 8);
    // Both mixed tables fill the code space exactly: 232/256 + 48/512 = 1 and 227/256 + 58/512 =
    // 1. The 8-bit literals are 90.6 % of all 256 in the first and 88.7 % in the second, which
    // places the two cases on either side of the limit.
    std::vector<uint8_t> nearlyNoise(256, 8);  // 232 codes of 8 bits, 48 of 9 (24 of them matches)
    nearlyNoise.resize(280, 9);
    std::fill(nearlyNoise.begin() + 232, nearlyNoise.begin() + 256, 9);
    std::vector<uint8_t> belowNinety = nearlyNoise;  // 227 of 8 bits, 58 of 9
    belowNinety.resize(285, 9);
    std::fill(belowNinety.begin() + 227, belowNinety.begin() + 256, 9);
    std::vector<uint8_t> sevenBits(128, 7);
    std::vector<uint8_t> matchesOnly(285, 0);
    std::fill(matchesOnly.begin() + 256, matchesOnly.begin() + 264, 3);
    const Case cases[] = {
        {"256 literals of 8 bits", noise, 8},
        {"232 of 8 bits", nearlyNoise, 8},
        {"227 of 8 bits", belowNinety, 0},
        {"128 literals of 7 bits", sevenBits, 7},
        {"match symbols only", matchesOnly, 0},
        {"a lone symbol", {0, 0, 0}, 0},
    };
    for (const Case& c : cases) {
        HuffDecoder d;
        HuffDecoderInit(&d);
        // literalCount is set after the init and before the build, and the literals are prepared
        // last, in the same order as in the round-trip test.
        d.literalCount = 256;
        ASSERT_TRUE(HuffDecoderBuild(&d, uint32_t(c.lengths.size()), c.lengths.data())) << c.name;
        HuffDecoderPrepareLiterals(&d);
        EXPECT_EQ(d.strideBits, c.stride) << c.name;
        uint32_t marked = 0;
        // strideBits and the marks in the primary table have to agree: entries are marked exactly
        // when a stride length was chosen.
        for (uint32_t entry : d.primary)
            marked += (entry & HUFF_ENTRY_STRIDE) != 0;
        EXPECT_EQ(marked != 0, c.stride != 0) << c.name;
        HuffDecoderFree(&d);
    }
}

// Writes a description by hand: count, then (length, run) pairs.
void WriteDescription(CmpWriter* w, uint32_t count, const std::vector<std::pair<uint32_t, uint32_t>>& runs) {
    std::vector<HuffCode> lengthCodes(HUFF_LENGTH_CODES);
    HuffAssignCodes(HUFF_LENGTH_CODES, HUFF_LENGTH_CODE_BITS, lengthCodes.data());
    CmpWrite(w, count, 16);
    // Runs are listed from the highest symbol down. For a count of 5, {12, 2} then {0, 3} gives
    // symbols 4 and 3 twelve bits and leaves 2 to 0 without a code.
    for (auto [len, run] : runs)
        HuffEncode(lengthCodes.data(), w, len | (run - 1) << 5);
}

TEST(CmpHuff, MalformedDescriptionsLeaveAnEmptyTable) {
    struct Case {
        const char* name;
        uint32_t count;
        std::vector<std::pair<uint32_t, uint32_t>> runs;
    };
    const Case cases[] = {
        {"first run longer than the count", 3, {{4, 5}}},
        {"over-subscribed", 3, {{1, 3}}},
    };
    for (const Case& c : cases) {
        Stream s;
        WriteDescription(&s.writer, c.count, c.runs);
        // Known bits after the description make it visible if the failed table still consumed
        // input, as the peeks before and after would differ.
        CmpWrite(&s.writer, 0xDEADBEEF, 32);
        CmpReader r = s.Reader();
        HuffDecoder d;
        HuffDecoderInit(&d);
        EXPECT_FALSE(HuffRead(&d, &r)) << c.name;
        uint32_t before = CmpPeek32(&r);
        EXPECT_EQ(HuffDecode(&d, &r), 0u) << c.name;
        EXPECT_EQ(CmpPeek32(&r), before) << c.name;
        HuffDecoderFree(&d);
    }
}

// An incomplete code leaves values unassigned; those must decode as symbol 0
// without reaching outside the long-code array (ASan watches the reads).
TEST(CmpHuff, UnassignedValuesOfAnIncompleteCodeStayInBounds) {
    // Symbols 0..2 absent, 3 and 4 with 12-bit codes: only two values assigned.
    Stream s;
    WriteDescription(&s.writer, 5, {{12, 2}, {0, 3}});
    CmpReader r = s.Reader();
    HuffDecoder d;
    HuffDecoderInit(&d);
    ASSERT_TRUE(HuffRead(&d, &r));
    // The top 12 bits decide. 0xFFF is the first code and belongs to the lower symbol, 3; 0xFFE
    // belongs to 4. From 0xFFD down nothing is assigned, so the result is 0.
    const uint32_t patterns[] = {0x00000000, 0x0FFFFFFF, 0x7FF00000, 0xFFD00000, 0xFFE00000, 0xFFF00000};
    const uint32_t expect[] = {0, 0, 0, 0, 4, 3};
    for (size_t k = 0; k < 6; ++k) {
        // The reader takes little-endian words, so the lowest byte of the pattern goes first and
        // its top bits are decoded first.
        uint8_t word[4] = {uint8_t(patterns[k]), uint8_t(patterns[k] >> 8), uint8_t(patterns[k] >> 16),
                           uint8_t(patterns[k] >> 24)};
        CmpReader p;
        CmpReaderInit(&p, word, 4);
        EXPECT_EQ(HuffDecode(&d, &p), expect[k]) << std::hex << patterns[k];
    }
    HuffDecoderFree(&d);
}

}  // namespace
