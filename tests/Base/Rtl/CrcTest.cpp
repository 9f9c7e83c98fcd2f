/*
 * Compares each CRC-32 implementation with zlib, then checks the byte hash used for tables.
 * CrcPathTest runs the same tests once per path and skips paths the processor lacks. Its Crc
 * helper takes the previous CRC, so a buffer can be computed in parts.
 */
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstring>
#include <random>
#include <vector>

#include "Base/Rtl/Crc.h"

namespace {

const char* PathName(CrcPath path) {
    // The order must match the values of CrcPath, which index this array. The names also end up in
    // test names, where only letters, digits and underscores are allowed.
    static const char* const names[] = {"table", "clmul", "vpclmul"};
    return names[path];
}

}  // namespace

class CrcPathTest : public testing::TestWithParam<CrcPath> {
protected:
    void SetUp() override {
        // A skip in SetUp also keeps the test body from running, so an unavailable path is never
        // called.
        if (!CrcPathAvailable(GetParam()))
            GTEST_SKIP() << "this processor lacks the " << PathName(GetParam()) << " path";
    }
    uint32_t Crc(uint32_t previous, const void* data, size_t bytes) {
        return CrcComputePath(GetParam(), previous, data, bytes);
    }
};

TEST_P(CrcPathTest, CheckValueChainingAndEmpty) {
    EXPECT_EQ(Crc(0, "123456789", 9), 0xCBF43926u);
    // With no bytes the previous value comes back unchanged, and null data is allowed.
    EXPECT_EQ(Crc(0x12345678, nullptr, 0), 0x12345678u);
    std::vector<uint8_t> buf(3000);
    std::mt19937         rng(7);
    for (uint8_t& b : buf)
        b = uint8_t(rng());
    uint32_t whole = Crc(0, buf.data(), buf.size());
    // The CRC of the first part is the starting value for the second. Cuts at 0 and 3000 make one
    // of the parts empty.
    for (size_t cut : {0, 1, 15, 64, 255, 256, 1500, 2999, 3000})
        EXPECT_EQ(Crc(Crc(0, buf.data(), cut), buf.data() + cut, buf.size() - cut), whole) << cut;
}

// Every length 0..4096 at every alignment within a cache line, continuing from
// a random previous value, against zlib.
TEST_P(CrcPathTest, MatchesZlibOnEveryLengthAndAlignment) {
    // The 64 extra bytes leave room for the longest run at the last offset: 63 + 4096 = 4159 of
    // 4160 bytes.
    std::vector<uint8_t> buf(4096 + 64);
    std::mt19937         rng(11);
    for (uint8_t& b : buf)
        b = uint8_t(rng());
    for (uint32_t align = 0; align < 64; ++align) {
        const uint8_t* p = buf.data() + align;
        for (uint32_t len = 0; len <= 4096; ++len) {
            // Every third length starts from 0, the value for a fresh CRC.
            uint32_t previous = len % 3 ? rng() : 0;
            uint32_t expect   = uint32_t(crc32(previous, p, len));
            ASSERT_EQ(Crc(previous, p, len), expect) << "length " << len << " alignment " << align;
        }
    }
}

TEST_P(CrcPathTest, MatchesZlibOnLargeBuffers) {
    std::vector<uint8_t> buf(3 << 20);
    std::mt19937_64      rng(13);
    // The size, 3145728, is a multiple of 8, so the last copy ends exactly at the end of the
    // buffer.
    for (size_t i = 0; i < buf.size(); i += 8) {
        uint64_t v = rng();
        std::memcpy(&buf[i], &v, 8);
    }
    // Starting at offset 3 makes the data unaligned. The longest run ends 4 bytes before the end
    // of the buffer.
    for (size_t len : {size_t(65536), size_t(1) << 20, buf.size() - 7})
        EXPECT_EQ(Crc(0, buf.data() + 3, len), uint32_t(crc32(0, buf.data() + 3, uInt(len)))) << len;
}

INSTANTIATE_TEST_SUITE_P(Paths, CrcPathTest,
                         testing::Values(CRC_PATH_TABLE, CRC_PATH_CLMUL, CRC_PATH_VPCLMUL),
                         [](const testing::TestParamInfo<CrcPath>& info) {
                             return std::string(PathName(info.param));
                         });

TEST(CrcDeathTest, DefaultPathMatchesZlib) {
    const uint8_t data[] = "The quick brown fox jumps over the lazy dog";
    // 43 counts the letters and spaces without the terminator.
    EXPECT_EQ(CrcCompute(0, data, 43), 0x414FA339u);
    EXPECT_EQ(CrcCompute(0, data, 43), uint32_t(crc32(0, data, 43)));
    // Null is refused as soon as the byte count is not zero.
    EXPECT_DEATH(CrcCompute(0, nullptr, 1), "data \\|\\| !bytes");
}

TEST(HashComputeBytes, EmptyAndSpread) {
    EXPECT_EQ(HashComputeBytes(nullptr, 0), 0x325D1EAEu);
    // Sequential integer keys, the common case, spread evenly over table slots.
    std::vector<uint32_t> slots(1024);
    // 65536 keys over 1024 slots average 64 each, so the limits below allow roughly a third to
    // twice that. The mask works as a remainder because 1024 is a power of two.
    for (uint32_t key = 0; key < 65536; ++key)
        ++slots[HashComputeBytes(&key, 4) & 1023];
    for (uint32_t n : slots) {
        EXPECT_GT(n, 20u);
        EXPECT_LT(n, 120u);
    }
    uint32_t a = 1, b = 2;
    EXPECT_NE(HashComputeBytes(&a, 4), HashComputeBytes(&b, 4));
    // The key forms hash the key's bytes in memory order.
    EXPECT_EQ(HashKeyU32(0x04030201u), HashComputeBytes("\x01\x02\x03\x04", 4));
    // The explicit length of 8 leaves the literal's terminator out of the hash.
    EXPECT_EQ(HashCompute8("\x01\x02\x03\x04\x05\x06\x07\x08"),
              HashComputeBytes("\x01\x02\x03\x04\x05\x06\x07\x08", 8));
}
