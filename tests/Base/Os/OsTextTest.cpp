// Label text rendered into memory: white on black, each line in its own band
// of the line height, nothing past the last line.
#include "Base/Os/OsText.h"

#include <gtest/gtest.h>

#include <vector>

TEST(OsText, LinesAreWhiteOnBlackInTheirOwnBands) {
    const int32_t        width = 128, height = 64, stride = width * 3;
    std::vector<uint8_t> pixels(size_t(stride) * height, 0x55);
    const char* const    lines[] = {"Legend", "", "Toggles"};
    ASSERT_TRUE(OsTextRenderLines(lines, 3, 16, pixels.data(), width, height, stride));
    uint32_t inked[4] = {};
    for (int32_t y = 0; y < height; ++y)
        for (int32_t x = 0; x < width; ++x) {
            const uint8_t* p = &pixels[size_t(y) * stride + size_t(x) * 3];
            // Grey levels only: the text is white, the ground black.
            ASSERT_EQ(p[0], p[1]);
            ASSERT_EQ(p[1], p[2]);
            inked[y / 16] += p[2] != 0;
        }
    EXPECT_GT(inked[0], 40u);
    EXPECT_EQ(inked[1], 0u);  // the empty line
    EXPECT_GT(inked[2], 40u);
    EXPECT_EQ(inked[3], 0u);  // below the last line
}
