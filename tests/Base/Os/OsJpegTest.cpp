#include <gtest/gtest.h>

#include <vector>

#include "Base/Os/OsJpeg.h"

TEST(OsJpeg, EncodesIntoTheCallersBufferOnly) {
    const uint32_t       w = 64, h = 48;
    std::vector<uint8_t> pixels(size_t(w) * h * 4);
    for (size_t i = 0; i < pixels.size(); ++i)
        pixels[i] = uint8_t(i * 7 / 5);
    uint64_t bound = OsJpegBound(w, h);
    ASSERT_GT(bound, 0u);
    std::vector<uint8_t> out(bound);
    uint64_t             written = 0;
    ASSERT_TRUE(OsJpegEncodeBgrx(pixels.data(), w, h, 95, out.data(), out.size(), &written));
    EXPECT_GT(written, 0u);
    EXPECT_LE(written, bound);
    // A lower quality takes fewer bytes; a buffer below the bound is refused
    // rather than replaced by one of the library's.
    uint64_t lower = 0;
    ASSERT_TRUE(OsJpegEncodeBgrx(pixels.data(), w, h, 30, out.data(), out.size(), &lower));
    EXPECT_LT(lower, written);
    EXPECT_FALSE(OsJpegEncodeBgrx(pixels.data(), w, h, 95, out.data(), bound - 1, &written));
    EXPECT_EQ(written, 0u);
    EXPECT_FALSE(OsJpegEncodeBgrx(pixels.data(), 0, h, 95, out.data(), out.size(), &written));
}
