/*
 * Writes bit fields into a byte array and reads them back, with the lowest bits of each byte used
 * first. The stream stores no widths, so a reader must ask for the same widths in the same order
 * as the writer. Reading too far sets m_error, while misuse of the writer or a width above 32
 * asserts.
 */
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "Base/Rtl/BitIo.h"

TEST(BitIo, ThreeThenFiveBits) {
    TArray<uint8_t> bytes;
    BitWriter w;
    BitWriterInitTarget(&w, &bytes);
    BitWriterWrite(&w, 3, 0b101);
    // The second field goes above the first: 00011 followed by 101 is 00011101, or 0x1D.
    BitWriterWrite(&w, 5, 0b00011);
    ASSERT_EQ(bytes.Count(), 1u);  // a whole byte goes out without a flush
    BitWriterFlush(&w);
    ASSERT_EQ(bytes.Count(), 1u);
    EXPECT_EQ(bytes[0], 0x1D);

    BitReader r;
    BitReaderInitArray(&r, bytes);
    EXPECT_EQ(BitReaderRead(&r, 3), 5u);
    EXPECT_EQ(BitReaderRead(&r, 5), 3u);
    EXPECT_TRUE(BitReaderIsAtEnd(&r));
    EXPECT_EQ(r.m_error, 0u);
    EXPECT_EQ(BitReaderBytesRead(&r), 1u);
}

TEST(BitIo, ReadingPastTheEnd) {
    const uint8_t one = 0xA5;
    BitReader r;
    BitReaderInitRange(&r, &one, 1);
    EXPECT_EQ(BitReaderRead(&r, 0), 0u);
    // Bits beyond the end read as zero, so the eight real bits still come back, with the error
    // set.
    EXPECT_EQ(BitReaderRead(&r, 9), 0xA5u);
    EXPECT_EQ(r.m_error, 1u);
    EXPECT_TRUE(BitReaderIsAtEnd(&r));
    EXPECT_EQ(BitReaderRead(&r, 1), 0u);

    // Setting the range again also clears the error left by the reads above.
    BitReaderInitRange(&r, &one, 1);
    EXPECT_EQ(BitReaderRead(&r, 4), 0x5u);
    EXPECT_FALSE(BitReaderIsAtEnd(&r));
    EXPECT_EQ(BitReaderRead(&r, 4), 0xAu);
    EXPECT_EQ(r.m_error, 0u);
    EXPECT_EQ(BitReaderRead(&r, 0), 0u);
    EXPECT_EQ(r.m_error, 0u);  // a read of nothing is no error

    // A reader without a range acts like one over no bytes.
    BitReaderInit(&r);
    EXPECT_EQ(BitReaderRead(&r, 32), 0u);
    EXPECT_EQ(r.m_error, 1u);
}

TEST(BitIo, RandomWidthsRoundTrip) {
    std::mt19937 rng(153);
    std::vector<std::pair<uint32_t, uint32_t>> fields;
    TArray<uint8_t> bytes;
    BitWriter w;
    BitWriterInitTarget(&w, &bytes);
    uint64_t bits = 0;
    for (int i = 0; i < 5000; ++i) {
        uint32_t n = rng() % 33;
        // Width 32 is handled apart because shifting a 32-bit value by 32 is undefined. The mask
        // keeps each value within its width, as the writer asserts.
        uint32_t v = n == 32 ? uint32_t(rng()) : uint32_t(rng()) & ((1u << n) - 1);
        fields.push_back({n, v});
        BitWriterWrite(&w, n, v);
        bits += n;
    }
    BitWriterFlush(&w);
    BitWriterFlush(&w);  // nothing buffered: appends nothing
    // The last byte may be partly filled: 13 bits would take (13 + 7) / 8 = 2 bytes.
    EXPECT_EQ(bytes.Count(), (bits + 7) / 8);

    BitReader r;
    BitReaderInitArray(&r, bytes);
    for (const auto& [n, v] : fields)
        ASSERT_EQ(BitReaderRead(&r, n), v);
    EXPECT_EQ(r.m_error, 0u);
    EXPECT_EQ(BitReaderBytesRead(&r), bytes.Count());
}

TEST(BitIoDeathTest, WriterAssertions) {
    TArray<uint8_t> bytes;
    BitWriter w;
    BitWriterInitTarget(&w, &bytes);
    // 8 needs four bits and does not fit in three.
    EXPECT_DEATH(BitWriterWrite(&w, 3, 8), "MathBitMaskCreate");
    BitWriter none;
    BitWriterInit(&none);
    EXPECT_DEATH(BitWriterWrite(&none, 1, 1), "m_targetArray");
    BitReader r;
    BitReaderInit(&r);
    EXPECT_DEATH(BitReaderRead(&r, 33), "bitCount <= 32");
}
