/*
 * Checks flipping of images in place, horizontally, vertically or both, for plain texel formats
 * and for DXT blocks. Plain formats are compared, level by level, with ImageMagick's flip of the
 * same pixels. Block formats are decoded before and after the flip, or compared with blocks built
 * separately, so that a lost bit or a misplaced index shows. Larger images are tables of level
 * pointers from ImgMemAlloc, released with MemFree; the small tests build a one-entry table over a
 * local array.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "Base/Rtl/Mem.h"
#include "Engine/Gr/Img/ImgBlt.h"
#include "Engine/Gr/Img/ImgFlip.h"
#include "support/Magick.h"

namespace {

// ImageMagick's words are easy to mix up: "-flop" mirrors left to right, as flipX does, and
// "-flip" mirrors top to bottom, as flipY does.
struct Request {
    uint32_t    flipX, flipY;
    const char* magick;
};

constexpr Request s_requests[] = {{1, 0, "-flop"}, {0, 1, "-flip"}, {1, 1, "-flip -flop"}};

Coord2u LevelDims(Coord2u dims, uint32_t level) {
    return {ImgLevelSide(dims.x, level), ImgLevelSide(dims.y, level)};
}

// Texels of 1 to 4 bytes are the low bytes of ImageMagick's flipped pixels.
TEST(ImgFlip, TexelsMatchImageMagick) {
    std::mt19937 rng(106);
    struct { EGrFormat format; Coord2u dims; } cases[] = {
        {GR_FORMAT_ARGB_8888, {8, 4}}, {GR_FORMAT_ARGB_8888, {3, 3}}, {GR_FORMAT_RGB_888, {7, 5}},
        {GR_FORMAT_RGB_565, {16, 2}},  {GR_FORMAT_L_8, {5, 9}},       {GR_FORMAT_P_8, {4, 4}}};
    for (auto c : cases)
        for (const Request& r : s_requests) {
            uint32_t bytes  = ImgFmtGetBitsPerPixel(c.format) / 8;
            uint32_t levels = ImgCalcLevelCount(c.dims);
            ImgBits  image  = ImgMemAlloc(c.format, c.dims, levels, nullptr);
            // ImageMagick flips each level as a picture of its own, while ImgFlipApply below gets
            // the whole chain in one call.
            std::vector<MagickImage> expected(levels);
            for (uint32_t l = 0; l < levels; ++l) {
                Coord2u     d = LevelDims(c.dims, l);
                MagickImage source{d.x, d.y, {}};
                for (uint32_t i = 0; i < d.x * d.y; ++i) {
                    uint32_t v = rng() | 0xFF000000;  // opaque: the picture file keeps it exactly
                    source.pixels.push_back(v);
                    // Copies the low bytes on a little-endian machine. For RGB 565 these are
                    // arbitrary bits rather than a converted colour, which is enough, since a flip
                    // moves whole texels and need not understand them.
                    std::memcpy(image[l] + i * bytes, &v, bytes);
                }
                ASSERT_TRUE(MagickConvert(std::string("{in} ") + r.magick, &source, &expected[l]));
            }
            ImgFlipApply(image, c.format, c.dims.x, c.dims.y, levels, r.flipX, r.flipY);
            for (uint32_t l = 0; l < levels; ++l) {
                Coord2u d = LevelDims(c.dims, l);
                for (uint32_t i = 0; i < d.x * d.y; ++i) {
                    uint32_t got = 0, want = expected[l].pixels[i];
                    std::memcpy(&got, image[l] + i * bytes, bytes);
                    // Keeps the bytes the texel holds, for example 0xFFFF for two. Four bytes need
                    // no mask, and a shift by 32 would be undefined. "got" starts at zero, so its
                    // unused high bytes compare equal.
                    if (bytes < 4)
                        want &= (1u << 8 * bytes) - 1;
                    ASSERT_EQ(got, want) << c.format << " " << r.magick << " level " << l << " texel " << i;
                }
            }
            MemFree(image);
        }
}

TEST(ImgFlip, NoDirectionLeavesTheImageAlone) {
    uint32_t pixels[4] = {1, 2, 3, 4};
    uint8_t* table[1]  = {reinterpret_cast<uint8_t*>(pixels)};
    ImgFlipApply(table, GR_FORMAT_ARGB_8888, 2, 2, 1, 0, 0);
    EXPECT_EQ(pixels[0], 1u);
    EXPECT_EQ(pixels[3], 4u);
    // Flipping twice in the same direction must restore the image: row 1, 2 becomes 2, 1 and then
    // 1, 2 again.
    ImgFlipApply(table, GR_FORMAT_ARGB_8888, 2, 2, 1, 1, 0);
    ImgFlipApply(table, GR_FORMAT_ARGB_8888, 2, 2, 1, 1, 0);
    EXPECT_EQ(pixels[1], 2u);
}

// Decodes one level to tightly packed ARGB rows. The converter works on tables of level pointers,
// hence the one-entry tables.
std::vector<uint32_t> Decode(EGrFormat format, uint8_t* level, Coord2u dims) {
    std::vector<uint32_t> out(dims.x * dims.y);
    uint8_t* destTable[1]   = {reinterpret_cast<uint8_t*>(out.data())};
    uint8_t* sourceTable[1] = {level};
    ImgBltConvert(destTable, nullptr, GR_FORMAT_ARGB_8888, nullptr, sourceTable, nullptr, format,
                  nullptr, dims, 1, 0, nullptr);
    return out;
}

// Blocks move and their index fields turn without loss: decoding the flipped
// level gives the flipped pixels, on whole blocks, partial blocks and single ones.
TEST(ImgFlip, BlocksFlipWithoutLoss) {
    std::mt19937 rng(1106);
    const EGrFormat formats[] = {GR_FORMAT_DXT1, GR_FORMAT_DXT2, GR_FORMAT_DXT3, GR_FORMAT_DXT4,
                                 GR_FORMAT_DXT5, GR_FORMAT_DXTA, GR_FORMAT_DXTL};
    // Levels whose height is not a multiple of 4 are flipped vertically here only when one block
    // wide, such as 4 x 2. The 8 x 2 level is flipped only horizontally, because its vertical flip
    // encodes again and would not be lossless.
    struct { Coord2u dims; uint32_t flipX, flipY; } cases[] = {
        {{12, 12}, 1, 0}, {{12, 12}, 0, 1}, {{12, 12}, 1, 1}, {{8, 4}, 1, 1}, {{16, 8}, 1, 0},
        {{2, 2}, 1, 0},   {{2, 2}, 1, 1},   {{4, 2}, 0, 1},   {{4, 2}, 1, 0}, {{2, 8}, 0, 1},
        {{8, 2}, 1, 0},   {{1, 4}, 0, 1},   {{3, 1}, 1, 0}};
    for (EGrFormat f : formats)
        for (auto c : cases) {
            ImgBits  image = ImgMemAlloc(f, c.dims, 1, nullptr);
            uint64_t bytes = ImgCalcFormatLevelSize(f, c.dims, 0);
            // Any bytes form a decodable block, so random ones reach both endpoint orders and all
            // index values.
            for (uint64_t i = 0; i < bytes; ++i)
                image[0][i] = uint8_t(rng());
            // Must be decoded before the flip, which overwrites the level in place.
            std::vector<uint32_t> before = Decode(f, image[0], c.dims);
            ImgFlipApply(image, f, c.dims.x, c.dims.y, 1, c.flipX, c.flipY);
            std::vector<uint32_t> after = Decode(f, image[0], c.dims);
            for (uint32_t y = 0; y < c.dims.y; ++y)
                for (uint32_t x = 0; x < c.dims.x; ++x) {
                    // Mirrored about the level's own size, not the block's: in a level 3 wide, x =
                    // 0 takes x = 2 and never the unused fourth column.
                    uint32_t fx = c.flipX ? c.dims.x - 1 - x : x, fy = c.flipY ? c.dims.y - 1 - y : y;
                    ASSERT_EQ(after[y * c.dims.x + x], before[fy * c.dims.x + fx])
                        << f << " " << c.dims.x << "x" << c.dims.y << " flip " << c.flipX << c.flipY
                        << " at " << x << "," << y;
                }
            MemFree(image);
        }
}

TEST(ImgFlip, BlockVectors) {
    // One DXT1 block flipped vertically: its four index row bytes reversed.
    uint8_t block[8] = {0x12, 0x34, 0x56, 0x78, 0x1B, 0x2C, 0x3D, 0x4E};
    uint8_t* table[1] = {block};
    // Each index byte is one row of four 2-bit indices, so a vertical flip moves whole bytes and
    // leaves the endpoints alone.
    ImgFlipApply(table, GR_FORMAT_DXT1, 4, 4, 1, 0, 1);
    const uint8_t vertical[8] = {0x12, 0x34, 0x56, 0x78, 0x4E, 0x3D, 0x2C, 0x1B};
    EXPECT_EQ(std::memcmp(block, vertical, 8), 0);
    // A 2x2 DXT5 level flipped horizontally: endpoints stay, texels (0, y) and
    // (1, y) of rows 0 and 1 exchange, columns 2-3 and rows 2-3 stay.
    uint8_t dxt5[16] = {200, 10};
    // Texel i gets index i % 8, so neighbours differ and a texel moved to the wrong place is
    // noticed.
    uint64_t indices = 0;
    for (uint32_t i = 0; i < 16; ++i)
        indices |= uint64_t(i % 8) << 3 * i;
    std::memcpy(dxt5 + 2, &indices, 6);
    table[0] = dxt5;
    ImgFlipApply(table, GR_FORMAT_DXT5, 2, 2, 1, 1, 0);
    uint64_t flipped = 0;
    std::memcpy(&flipped, dxt5 + 2, 6);
    EXPECT_EQ(dxt5[0], 200);
    EXPECT_EQ(dxt5[1], 10);
    for (uint32_t i = 0; i < 16; ++i) {
        uint32_t x = i % 4, y = i / 4;
        // Inside the 2 x 2 corner, texel 0 takes index 1 from texel 1, and texel 5 takes index 4
        // from texel 4. Texel 2 lies outside and keeps its own.
        uint32_t from = x < 2 && y < 2 ? y * 4 + (1 - x) : i;
        EXPECT_EQ(flipped >> 3 * i & 7, from % 8) << i;
    }
}

// An 8 x 2 DXT5 level flipped vertically goes through ARGB 8888 and is
// encoded again, and so are its smaller levels.
TEST(ImgFlip, PartialBlockRowsGoThroughArgb) {
    Coord2u dims = {8, 2};
    uint32_t levels = ImgCalcLevelCount(dims);
    ImgBits image = ImgMemAlloc(GR_FORMAT_DXT5, dims, levels, nullptr);
    ImgBits argb  = ImgMemAlloc(GR_FORMAT_ARGB_8888, dims, levels, nullptr);
    std::mt19937 rng(8);
    // Pure red and blue are exact in 5-6-5 bits, and two alpha values can be the two endpoints of
    // an alpha block, so going through DXT5 one more time need not change them.
    for (uint32_t l = 0; l < levels; ++l)
        for (uint64_t i = 0; i < ImgCalcFormatLevelSize(GR_FORMAT_ARGB_8888, dims, l) / 4; ++i)
            reinterpret_cast<uint32_t*>(argb[l])[i] = i & 1 ? 0x80FF0000 : 0xFF0000FF;
    // The order matters: the blocks are made from the unflipped pixels, and only then is argb
    // flipped in place to make the expected blocks.
    ImgBltConvert(image, nullptr, GR_FORMAT_DXT5, nullptr, argb, nullptr, GR_FORMAT_ARGB_8888,
                  nullptr, dims, levels, 0, nullptr);
    ImgFlipApply(argb, GR_FORMAT_ARGB_8888, dims.x, dims.y, levels, 0, 1);
    ImgBits expected = ImgMemAlloc(GR_FORMAT_DXT5, dims, levels, nullptr);
    ImgBltConvert(expected, nullptr, GR_FORMAT_DXT5, nullptr, argb, nullptr, GR_FORMAT_ARGB_8888,
                  nullptr, dims, levels, 0, nullptr);
    ImgFlipApply(image, GR_FORMAT_DXT5, dims.x, dims.y, levels, 0, 1);
    // Encode then flip must give the same bytes as flip then encode, at every level.
    for (uint32_t l = 0; l < levels; ++l)
        EXPECT_EQ(std::memcmp(image[l], expected[l], ImgCalcFormatLevelSize(GR_FORMAT_DXT5, dims, l)), 0) << l;
    for (ImgBits b : {image, argb, expected})
        MemFree(b);
}

// The format has no case in the flip, and both the size and the direction are ordinary, so the
// format alone causes the stop. The text matched includes the name of the switch variable.
TEST(ImgFlipDeathTest, FormatsWithoutAFlip) {
    uint8_t  block[16] = {};
    uint8_t* table[1]  = {block};
    EXPECT_DEATH(ImgFlipApply(table, GR_FORMAT_DXTN, 4, 4, 1, 1, 0), "No valid case for switch variable 'format'");
}

}  // namespace
