#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "Engine/Gr/Img/ImgPal.h"
#include "Engine/Gr/Img/ImgPrec.h"

namespace {

struct Palette {
    uint8_t bytes[IMG_PAL_ENTRIES * 4] = {};

    void Set(uint32_t i, uint32_t argb) {
        bytes[4 * i + 0] = uint8_t(argb);
        bytes[4 * i + 1] = uint8_t(argb >> 8);
        bytes[4 * i + 2] = uint8_t(argb >> 16);
        bytes[4 * i + 3] = uint8_t(argb >> 24);
    }
};

struct Inverse {
    ImgPalInverse* table;
    explicit Inverse(const Palette& p) : table(ImgPalBuildInverse(p.bytes)) {}
    ~Inverse() { ImgPalFreeInverse(table); }
    uint32_t operator[](uint32_t i) const { return table[i]; }
};

uint32_t To565(uint32_t r, uint32_t g, uint32_t b) { return (r >> 3) << 11 | (g >> 2) << 5 | b >> 3; }

uint32_t Distance(const Palette& p, uint32_t i, uint32_t c565) {
    int r = int(ImgPrec5To8(c565 >> 11)), g = int(ImgPrec6To8(c565 >> 5 & 63)), b = int(ImgPrec5To8(c565 & 31));
    int dr = p.bytes[4 * i + 2] - r, dg = p.bytes[4 * i + 1] - g, db = p.bytes[4 * i] - b;
    return uint32_t(dr * dr + dg * dg + db * db);
}

}  // namespace

TEST(ImgPal, BlackAndWhite) {
    Palette p;
    p.Set(0, 0xFF000000);
    p.Set(1, 0xFFFFFFFF);
    Inverse inv(p);
    EXPECT_EQ(inv[To565(255, 0, 0)], 0u);  // cell (14, 0, 0): black is nearer its centre
    EXPECT_EQ(inv[To565(0, 0, 0)], 0u);
    EXPECT_EQ(inv[To565(255, 255, 255)], 1u);
    EXPECT_EQ(inv[To565(200, 200, 200)], 1u);
    EXPECT_EQ(inv[To565(40, 40, 40)], 0u);
    // The other 254 entries have alpha 0: the first of them is the transparent one.
    EXPECT_EQ(inv[IMG_PAL_TRANSPARENT_INDEX], 2u);
    for (uint32_t c = 0; c < 65536; ++c)
        ASSERT_LT(inv[c], 2u) << c;
}

TEST(ImgPal, EqualEntriesGoToTheLowerIndex) {
    Palette p;
    for (uint32_t i = 0; i < 16; ++i)
        p.Set(i, 0xFF000000 | (i * 0x111111));
    p.Set(16, 0xFF888888);  // the same colour as entry 8
    for (uint32_t i = 17; i < IMG_PAL_ENTRIES; ++i)
        p.Set(i, 0xFF000000 | (i * 0x010101));
    for (uint32_t i = 17; i < IMG_PAL_ENTRIES; ++i)
        p.bytes[4 * i + 3] = 0;
    Inverse inv(p);
    EXPECT_EQ(inv[To565(136, 136, 136)], 8u);
    EXPECT_EQ(inv[To565(140, 130, 135)], 8u);
    // Colours in the cells that the entries reach; a cell no entry reaches
    // takes the later of equally near entries.
    for (uint32_t v = 0x84; v <= 0x8C; v += 4)
        EXPECT_EQ(inv[To565(v, v, v)], 8u) << v;
    for (uint32_t i = 17; i < IMG_PAL_ENTRIES; ++i)
        p.bytes[4 * i + 3] = 255;
    EXPECT_EQ(inv[IMG_PAL_TRANSPARENT_INDEX], 17u);
    // All opaque: the transparent entry is the first of the smallest alpha.
    EXPECT_EQ(Inverse(p)[IMG_PAL_TRANSPARENT_INDEX], 0u);
    EXPECT_EQ(ImgPalHasAlpha(p.bytes), 0);
    p.bytes[4 * 77 + 3] = 254;
    EXPECT_EQ(ImgPalHasAlpha(p.bytes), 1);
    p.bytes[4 * 99 + 3] = 3;
    p.bytes[4 * 150 + 3] = 3;
    Inverse second(p);
    EXPECT_EQ(second[IMG_PAL_TRANSPARENT_INDEX], 99u);
}

// The cells are an approximation: most colours find their true nearest opaque
// entry, and every colour finds an opaque one.
TEST(ImgPal, RandomPaletteFindsNearEntries) {
    std::mt19937 rng(4);
    Palette      p;
    for (uint32_t i = 0; i < IMG_PAL_ENTRIES; ++i)
        p.Set(i, rng() | (i % 4 == 0 ? 0 : 0x80000000));
    Inverse  inv(p);
    uint32_t exact = 0;
    double   chosenSum = 0, bestSum = 0;
    for (uint32_t c = 0; c < 65536; ++c) {
        uint32_t chosen = inv[c];
        ASSERT_GE(p.bytes[4 * chosen + 3], IMG_PAL_OPAQUE_ALPHA) << c;
        uint32_t best = 0xFFFFFFFFu;
        for (uint32_t i = 0; i < IMG_PAL_ENTRIES; ++i)
            if (p.bytes[4 * i + 3] >= IMG_PAL_OPAQUE_ALPHA)
                best = std::min(best, Distance(p, i, c));
        exact += Distance(p, chosen, c) == best;
        chosenSum += Distance(p, chosen, c);
        bestSum += best;
    }
    std::printf("inverse palette: %u of 65536 exact, mean squared distance %.1f (nearest %.1f)\n",
                exact, chosenSum / 65536, bestSum / 65536);
    EXPECT_GT(exact, 65536u * 3 / 4);
    EXPECT_LT(chosenSum, bestSum * 1.25);
}

// No opaque entry at all: every entry is a candidate, and each colour maps to
// its nearest entry among them.
TEST(ImgPal, NoOpaqueEntry) {
    Palette p;
    for (uint32_t i = 0; i < IMG_PAL_ENTRIES; ++i)
        p.Set(i, 0x10000000 | (i < 128 ? 0x000000 : 0xFFFFFF));
    p.Set(5, 0x00FF0000);
    Inverse inv(p);
    EXPECT_EQ(inv[To565(255, 0, 0)], 5u);
    EXPECT_EQ(inv[To565(0, 0, 0)], 0u);
    EXPECT_EQ(inv[To565(255, 255, 255)], 128u);
    EXPECT_EQ(inv[IMG_PAL_TRANSPARENT_INDEX], 5u);
}

TEST(ImgPalDeathTest, FreeingNothing) {
    EXPECT_DEATH(ImgPalFreeInverse(nullptr), "inverse");
}
