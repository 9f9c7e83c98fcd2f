#include <gtest/gtest.h>

#include "Engine/Gr/Img/ImgDxt.h"

// Every 24-bit colour, in both modes: decoding its solid block and making the
// solid block of the result again settles on a colour that reproduces itself
// within three rounds.
TEST(ImgDxtSoak, SolidColourFixedPointForEveryColour) {
    uint32_t failures = 0;
    for (bool three : {false, true}) {
        for (uint32_t c = 0; c < (1u << 24); ++c) {
            ColorArgb x = c;
            for (int round = 0;; ++round) {
                uint8_t block[8];
                DxtSolidColorBlock(block, x, three);
                ColorArgb out[16];
                DxtDecodeBlock(out, block, DXT_BLOCK_ALPHA_1BIT, DXT_ALPHA_PLAIN);
                if ((out[0] & 0xFFFFFF) == x)
                    break;
                x = out[0] & 0xFFFFFF;
                if (round == 3) {
                    if (++failures < 10)
                        ADD_FAILURE() << std::hex << c << " three-colour " << three;
                    break;
                }
            }
        }
    }
    EXPECT_EQ(failures, 0u);
}
