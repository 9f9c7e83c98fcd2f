#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

#include "Base/Rtl/Mem.h"
#include "Engine/Gr/Img/ImgBlt.h"
#include "Engine/Gr/Img/ImgDxt.h"
#include "Engine/Gr/Img/ImgMip.h"
#include "support/Magick.h"

namespace {

// A chain of `format` whose level 0 holds `texels` (packed little-endian values).
struct Chain {
    ImgBits   bits;
    EGrFormat format;
    Coord2u   dims;
    uint32_t  levels;

    Chain(EGrFormat f, Coord2u d, const std::vector<uint32_t>& texels) : format(f), dims(d) {
        levels = ImgCalcLevelCount(d);
        bits   = ImgMemAlloc(f, d, levels, nullptr);
        uint32_t bytes = ImgFmtGetBitsPerPixel(f) / 8;
        for (size_t i = 0; i < texels.size(); ++i)
            std::memcpy(bits[0] + i * bytes, &texels[i], bytes);
    }
    ~Chain() { MemFree(bits); }
    uint32_t At(uint32_t level, uint32_t i) const {
        uint32_t v = 0;
        std::memcpy(&v, bits[level] + i * (ImgFmtGetBitsPerPixel(format) / 8), ImgFmtGetBitsPerPixel(format) / 8);
        return v;
    }
};

TEST(ImgMip, TexelRules) {
    // Equal alphas: a rounded box; alphas 255, 0, 0, 0: the opaque colour, alpha 63.
    Chain equal(GR_FORMAT_ARGB_8888, {2, 2}, {0x80000001, 0x80000102, 0x80010203, 0x80020300});
    ImgMipGenerate(equal.bits, equal.format, equal.dims, nullptr, 1, 2);
    EXPECT_EQ(equal.At(1, 0), 0x80010202u);
    Chain weighted(GR_FORMAT_ARGB_8888, {2, 2}, {0xFF123456, 0x00FFFFFF, 0x00FFFFFF, 0x00000000});
    ImgMipGenerate(weighted.bits, weighted.format, weighted.dims, nullptr, 1, 2);
    EXPECT_EQ(weighted.At(1, 0), 0x3F123456u);
    // XRGB's top byte weighs as alpha.
    Chain xrgb(GR_FORMAT_XRGB_8888, {2, 1}, {0x01000000, 0x03000040});
    ImgMipGenerate(xrgb.bits, xrgb.format, xrgb.dims, nullptr, 1, 2);
    EXPECT_EQ(xrgb.At(1, 0), 0x02000030u);
    // RGB 555 output never sets bit 15.
    Chain c555(GR_FORMAT_RGB_555, {2, 2}, {0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF});
    ImgMipGenerate(c555.bits, c555.format, c555.dims, nullptr, 1, 2);
    EXPECT_EQ(c555.At(1, 0), 0x7FFFu);
    // ARGB 1555: one opaque of four gives its colour, transparent; two their
    // truncated mean, opaque; of two texels the opaque one is copied.
    Chain one(GR_FORMAT_ARGB_1555, {2, 2}, {0x0000, 0x8421, 0x0000, 0x0000});
    ImgMipGenerate(one.bits, one.format, one.dims, nullptr, 1, 2);
    EXPECT_EQ(one.At(1, 0), 0x0421u);
    Chain two(GR_FORMAT_ARGB_1555, {2, 2}, {0x8001, 0x8002, 0x7FFF, 0x7FFF});
    ImgMipGenerate(two.bits, two.format, two.dims, nullptr, 1, 2);
    EXPECT_EQ(two.At(1, 0), 0x8001u);
    Chain pair(GR_FORMAT_ARGB_1555, {2, 1}, {0x1234, 0x8765});
    ImgMipGenerate(pair.bits, pair.format, pair.dims, nullptr, 1, 2);
    EXPECT_EQ(pair.At(1, 0), 0x8765u);
    Chain al88(GR_FORMAT_AL_88, {2, 1}, {0x0310, 0x0120});
    ImgMipGenerate(al88.bits, al88.format, al88.dims, nullptr, 1, 2);
    // Luminance (16 x 3 + 32 x 1) / 4 = 20, alpha 4 >> 1 = 2.
    EXPECT_EQ(al88.At(1, 0), 0x0214u);
}

// The pairs each kernel takes show in the result: 8 x 1 and 1 x 8 halve one
// side, 16 x 4 both sides twice and then the width alone.
TEST(ImgMip, KernelFollowsTheShape) {
    struct { Coord2u dims; } cases[] = {{{8, 1}}, {{1, 8}}, {{16, 4}}, {{4, 16}}};
    for (auto c : cases) {
        std::vector<uint32_t> texels;
        for (uint32_t i = 0; i < c.dims.x * c.dims.y; ++i)
            texels.push_back(0xFF000000 | i * 4);
        Chain chain(GR_FORMAT_ARGB_8888, c.dims, texels);
        ImgMipGenerate(chain.bits, chain.format, chain.dims, nullptr, 1, chain.levels);
        std::vector<uint32_t> prev = texels;
        Coord2u d = c.dims;
        for (uint32_t l = 1; l < chain.levels; ++l) {
            Coord2u n = {d.x > 1 ? d.x / 2 : 1, d.y > 1 ? d.y / 2 : 1};
            std::vector<uint32_t> next;
            for (uint32_t y = 0; y < n.y; ++y)
                for (uint32_t x = 0; x < n.x; ++x) {
                    uint32_t sx = n.x < d.x ? 2 : 1, sy = n.y < d.y ? 2 : 1, sum = 0;
                    for (uint32_t j = 0; j < sy; ++j)
                        for (uint32_t i = 0; i < sx; ++i)
                            sum += prev[(y * sy + j) * d.x + x * sx + i] & 0xFF;
                    next.push_back(0xFF000000 | (sum + sx * sy / 2) / (sx * sy));
                }
            for (uint32_t i = 0; i < next.size(); ++i)
                ASSERT_EQ(chain.At(l, i), next[i]) << c.dims.x << "x" << c.dims.y << " level " << l;
            prev = next;
            d    = n;
        }
    }
}

TEST(ImgMipDeathTest, RefusedShapesAndFormats) {
    Chain odd(GR_FORMAT_ARGB_8888, {6, 4}, std::vector<uint32_t>(24, 0xFF000000));
    ImgMipGenerate(odd.bits, odd.format, odd.dims, nullptr, 1, 2);  // 3 x 2 is fine
    EXPECT_DEATH(ImgMipGenerate(odd.bits, odd.format, odd.dims, nullptr, 1, 3),
                 "\\(prevDims.x == 1\\) \\|\\| !\\(prevDims.x & 1\\)");
    Chain vu(GR_FORMAT_VU_88, {2, 2}, {});
    EXPECT_DEATH(ImgMipGenerate(vu.bits, vu.format, vu.dims, nullptr, 1, 2), "shrink");
    EXPECT_DEATH(ImgUnpackApply(vu.bits, vu.format, vu.dims, 1, 1), "unpack");
    // levelsProvided equal to levelsRequested writes nothing.
    ImgMipGenerate(odd.bits, odd.format, odd.dims, nullptr, 2, 2);
}

std::vector<uint32_t> DecodeLevel(EGrFormat f, uint8_t* level, Coord2u d) {
    std::vector<uint32_t> out(d.x * d.y);
    uint8_t* dt[1] = {reinterpret_cast<uint8_t*>(out.data())};
    uint8_t* st[1] = {level};
    ImgBltConvert(dt, nullptr, GR_FORMAT_ARGB_8888, nullptr, st, nullptr, f, nullptr, d, 1, 0, nullptr);
    return out;
}

TEST(ImgMip, BlockLevels) {
    // Four DXT1 texels of index 3 in three-colour mode: their colour, transparent.
    Chain dxt1(GR_FORMAT_DXT1, {4, 4}, {});
    const uint8_t clear[8] = {0x00, 0x00, 0x1F, 0x00, 0xFF, 0xFF, 0xFF, 0xFF};
    std::memcpy(dxt1.bits[0], clear, 8);
    ImgMipGenerate(dxt1.bits, dxt1.format, dxt1.dims, nullptr, 1, 2);
    std::vector<uint32_t> px = DecodeLevel(GR_FORMAT_DXT1, dxt1.bits[1], {2, 2});
    for (uint32_t p : px)
        EXPECT_EQ(p >> 24, 0u);

    // A 4 x 8 DXT1 level shrinks to 2 x 4 from both of its blocks.
    Chain tall(GR_FORMAT_DXT1, {4, 8}, {});
    const uint8_t red[8]  = {0x00, 0xF8, 0x00, 0xF8, 0, 0, 0, 0};
    const uint8_t blue[8] = {0x1F, 0x00, 0x1F, 0x00, 0, 0, 0, 0};
    std::memcpy(tall.bits[0], red, 8);
    std::memcpy(tall.bits[0] + 8, blue, 8);
    ImgMipGenerate(tall.bits, tall.format, tall.dims, nullptr, 1, 2);
    px = DecodeLevel(GR_FORMAT_DXT1, tall.bits[1], {2, 4});
    EXPECT_EQ(px[0], 0xFFFF0000u);
    EXPECT_EQ(px[3], 0xFFFF0000u);
    EXPECT_EQ(px[4], 0xFF0000FFu);
    EXPECT_EQ(px[7], 0xFF0000FFu);

    // A 4 x 4 level shrinks to one block whose texels outside the 2 x 2 level
    // repeat those inside.
    Chain square(GR_FORMAT_DXT3, {4, 4}, {});
    const uint8_t dxt3[16] = {0x10, 0x32, 0x54, 0x76, 0x98, 0xBA, 0xDC, 0xFE,
                              0x00, 0xF8, 0x1F, 0x00, 0x1B, 0x6C, 0xB1, 0xE4};
    std::memcpy(square.bits[0], dxt3, 16);
    ImgMipGenerate(square.bits, square.format, square.dims, nullptr, 1, 2);
    px = DecodeLevel(GR_FORMAT_DXT3, square.bits[1], {4, 4});
    for (uint32_t y = 0; y < 4; ++y)
        for (uint32_t x = 0; x < 4; ++x)
            EXPECT_EQ(px[y * 4 + x], px[(y % 2) * 4 + x % 2]) << x << "," << y;

    // A DXT5 block with c0 <= c1 reads indices 2 and 3 as the same mean colour.
    Chain dxt5(GR_FORMAT_DXT5, {4, 4}, {});
    uint8_t block[16] = {255, 255, 0, 0, 0, 0, 0, 0, 0x00, 0x00, 0x1F, 0x00, 0xAA, 0xAA, 0xFF, 0xFF};
    std::memcpy(dxt5.bits[0], block, 16);
    ImgMipGenerate(dxt5.bits, dxt5.format, dxt5.dims, nullptr, 1, 3);
    px = DecodeLevel(GR_FORMAT_DXT5, dxt5.bits[1], {2, 2});
    EXPECT_EQ(px[0], px[2]);  // rows of index 2 and of index 3
    EXPECT_EQ(px[0] & 0xFFFFFF00, 0xFF000000u);
    EXPECT_NEAR(double(px[0] & 0xFF), 128.0, 4.0);
}

// A flat image stays flat in every level of every format with a kernel: the
// reduction of equal texels is exact, so texel formats keep level 0's value
// to the bit. Block levels are encoded again, and the block encoder stops
// searching once its error is small, so their one colour may move a little
// from level 0's (never more than 5 in a channel for a flat 5:6:5 colour).
TEST(ImgMip, FlatImagesStayFlatInEveryLevel) {
    struct Format {
        EGrFormat format;
        bool      blocks;
    };
    const Format formats[] = {
        {GR_FORMAT_ARGB_8888, false}, {GR_FORMAT_XRGB_8888, false}, {GR_FORMAT_ARGB_4444, false},
        {GR_FORMAT_ARGB_1555, false}, {GR_FORMAT_RGB_888, false},   {GR_FORMAT_RGB_565, false},
        {GR_FORMAT_RGB_555, false},   {GR_FORMAT_AL_88, false},     {GR_FORMAT_AL_44, false},
        {GR_FORMAT_L_8, false},       {GR_FORMAT_A_8, false},       {GR_FORMAT_DXT1, true},
        {GR_FORMAT_DXT2, true},       {GR_FORMAT_DXT3, true},       {GR_FORMAT_DXT4, true},
        {GR_FORMAT_DXT5, true},       {GR_FORMAT_DXTA, true},       {GR_FORMAT_DXTL, true},
    };
    const uint32_t colours[] = {0xFF7B496B, 0xFF000000, 0xFFFFFFFF, 0x80336699,
                                0x00102030, 0xC0FF8000, 0xFF848284, 0x40A0B0C0};
    const Coord2u  dims      = {16, 16};
    for (const Format& f : formats) {
        for (uint32_t colour : colours) {
            SCOPED_TRACE(::testing::Message() << "format " << f.format << " colour " << std::hex << colour);
            Chain                 chain(f.format, dims, {});
            std::vector<uint32_t> flat(dims.x * dims.y, colour);
            uint8_t*              from[1] = {reinterpret_cast<uint8_t*>(flat.data())};
            ImgBltConvert(chain.bits, nullptr, f.format, nullptr, from, nullptr, GR_FORMAT_ARGB_8888, nullptr, dims,
                          1, 0, nullptr);
            ImgMipGenerate(chain.bits, chain.format, dims, nullptr, 1, chain.levels);
            const uint32_t top = DecodeLevel(f.format, chain.bits[0], dims)[0];
            for (uint32_t l = 0; l < chain.levels; ++l) {
                const Coord2u               d  = {ImgLevelSide(dims.x, l), ImgLevelSide(dims.y, l)};
                const std::vector<uint32_t> px = DecodeLevel(f.format, chain.bits[l], d);
                EXPECT_EQ(std::count(px.begin(), px.end(), px[0]), std::ptrdiff_t(px.size())) << "level " << l;
                int moved = 0;
                for (uint32_t shift = 0; shift < 32; shift += 8)
                    moved = std::max(moved, std::abs(int(px[0] >> shift & 0xFF) - int(top >> shift & 0xFF)));
                EXPECT_LE(moved, f.blocks ? 5 : 0) << "level " << l;
            }
        }
    }
    // A terrain tile's top level of exact one-colour blocks (both endpoints
    // 0x7A4D): the encoder's first good-enough block for its colour is entry 3
    // of 0x7A6D and 0x724D, red 5 below and green 1 above, in every smaller
    // level (so the tile's colour, read from its smallest level, is 0x724D).
    Chain   tile(GR_FORMAT_DXT3, {64, 64}, {});
    uint8_t block[16] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x4D, 0x7A, 0x4D, 0x7A, 0, 0, 0, 0};
    for (uint32_t b = 0; b < 16 * 16; ++b)
        std::memcpy(tile.bits[0] + 16 * b, block, 16);
    ImgMipGenerate(tile.bits, tile.format, tile.dims, nullptr, 1, tile.levels);
    EXPECT_EQ(DecodeLevel(GR_FORMAT_DXT3, tile.bits[0], {4, 4})[0], 0xFF7B496Bu);
    for (uint32_t l = 1; l < tile.levels; ++l) {
        const uint8_t smaller[8] = {0x6D, 0x7A, 0x4D, 0x72, 0xFF, 0xFF, 0xFF, 0xFF};
        EXPECT_EQ(std::memcmp(tile.bits[l] + 8, smaller, 8), 0) << "level " << l;
        EXPECT_EQ(DecodeLevel(GR_FORMAT_DXT3, tile.bits[l], {1, 1})[0], 0xFF764A6Bu) << "level " << l;
    }
}

// Opaque chains are a 2 x 2 box, as ImageMagick's box filter halves them.
TEST(ImgMip, OpaqueChainMatchesImageMagickBox) {
    MagickImage source;
    ASSERT_TRUE(MagickConvert("rose: -resize 64x32! +repage", nullptr, &source));
    Coord2u dims = {source.width, source.height};
    Chain   chain(GR_FORMAT_ARGB_8888, dims, source.pixels);
    ImgMipGenerate(chain.bits, chain.format, dims, nullptr, 1, chain.levels);
    MagickImage level = source;
    for (uint32_t l = 1; l < chain.levels; ++l) {
        MagickImage half;
        ASSERT_TRUE(MagickConvert("{in} -filter box -resize 50% +repage", &level, &half));
        Coord2u d = {ImgLevelSide(dims.x, l), ImgLevelSide(dims.y, l)};
        if (half.width != d.x || half.height != d.y)
            break;  // ImageMagick stops halving a side at 1 differently
        int worst = 0;
        for (uint32_t i = 0; i < d.x * d.y; ++i)
            for (uint32_t shift = 0; shift < 32; shift += 8)
                worst = std::max(worst, std::abs(int(chain.At(l, i) >> shift & 0xFF) -
                                                 int(half.pixels[i] >> shift & 0xFF)));
        EXPECT_LE(worst, 1) << "level " << l;
        level.width  = d.x;
        level.height = d.y;
        level.pixels.assign(reinterpret_cast<uint32_t*>(chain.bits[l]),
                            reinterpret_cast<uint32_t*>(chain.bits[l]) + d.x * d.y);
    }
}

TEST(ImgMip, UnpackMaps) {
    Chain argb(GR_FORMAT_ARGB_8888, {4, 1}, {0x7F000000, 0x80000000, 0xFF000000, 0x00123456});
    ImgUnpackApply(argb.bits, argb.format, argb.dims, 1, 1);
    EXPECT_EQ(argb.At(0, 0) >> 24, 254u);
    EXPECT_EQ(argb.At(0, 1) >> 24, 255u);
    EXPECT_EQ(argb.At(0, 3), 0x00123456u);
    Chain zero(GR_FORMAT_ARGB_8888, {4, 1}, {0x7F000000, 0x80000000, 0xFF000000, 0x00123456});
    ImgUnpackApply(zero.bits, zero.format, zero.dims, 1, 0);
    EXPECT_EQ(zero.At(0, 0) >> 24, 0u);
    EXPECT_EQ(zero.At(0, 1) >> 24, 0u);
    EXPECT_EQ(zero.At(0, 2) >> 24, 254u);
    // A DXT5 block whose a0 is 0 keeps its alpha block.
    Chain dxt5(GR_FORMAT_DXT5, {4, 4}, {});
    const uint8_t block[16] = {0, 200, 0x12, 0x34, 0x56, 0x78, 0x9A, 0xBC, 1, 2, 3, 4, 5, 6, 7, 8};
    std::memcpy(dxt5.bits[0], block, 16);
    ImgUnpackApply(dxt5.bits, dxt5.format, dxt5.dims, 1, 1);
    EXPECT_EQ(std::memcmp(dxt5.bits[0], block, 16), 0);
    // Otherwise the alphas map, and the colour block stays.
    uint8_t other[16] = {100, 20};
    std::memcpy(other + 8, block + 8, 8);
    std::memcpy(dxt5.bits[0], other, 16);
    ImgUnpackApply(dxt5.bits, dxt5.format, dxt5.dims, 1, 1);
    EXPECT_EQ(std::memcmp(dxt5.bits[0] + 8, block + 8, 8), 0);
    std::vector<uint32_t> px = DecodeLevel(GR_FORMAT_DXT5, dxt5.bits[0], {4, 4});
    EXPECT_EQ(px[0] >> 24, 200u);
}

// A sample is the alpha the block decodes to at the texel below (u, v).
TEST(ImgMip, SampleAlphaEqualsTheDecodedTexel) {
    std::mt19937 rng(107);
    Coord2u dims = {12, 8};
    std::vector<uint8_t> level(3 * 2 * 16);
    for (uint8_t& b : level)
        b = uint8_t(rng());
    level[0] = 10, level[1] = 250;  // a0 <= a1: indices 6 and 7 give 0 and 255
    std::vector<uint32_t> px = DecodeLevel(GR_FORMAT_DXT5, level.data(), dims);
    for (uint32_t y = 0; y < dims.y; ++y)
        for (uint32_t x = 0; x < dims.x; ++x) {
            float u = float(x) / float(dims.x - 1), v = float(y) / float(dims.y - 1);
            ASSERT_EQ(ImgSampleAlpha(level.data(), GR_FORMAT_DXT5, dims, u, v), px[y * dims.x + x] >> 24)
                << x << "," << y;
        }
    const float nan = std::numeric_limits<float>::quiet_NaN();
    EXPECT_EQ(ImgSampleAlpha(level.data(), GR_FORMAT_DXT5, dims, 1.0f, 1.0f), px.back() >> 24);
    EXPECT_EQ(ImgSampleAlpha(level.data(), GR_FORMAT_DXT5, dims, 1.0000001f, 1.5f), px.back() >> 24);
    EXPECT_EQ(ImgSampleAlpha(level.data(), GR_FORMAT_DXT5, dims, -1e-7f, nan), px[0] >> 24);
}

}  // namespace
