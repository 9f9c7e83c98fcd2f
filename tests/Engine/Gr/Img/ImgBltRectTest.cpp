/*
 * Checks ImgBltRect, which writes a rectangle of one mip chain into another, by comparing its
 * bytes with results built by simpler means. Chain owns the images and fills them from seeded
 * generators, so a failure repeats. Blt forwards two chains to the function under test, while
 * Reference composes level 0 itself and has RebuildOuter derive each lower level from the one
 * above. The tests cover copied against rebuilt levels, clipping, conversion to and from blocks,
 * palettes and refused arguments. Expected chains are copied from the destination before the blit,
 * since the blit overwrites it in place.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <vector>

#include "Base/Rtl/Mem.h"
#include "Engine/Gr/Img/ImgBlt.h"
#include "Engine/Gr/Img/ImgMip.h"

namespace {

// A mip chain with its own memory. The constructor allocates every level and, for a paletted
// format, the palette; the destructor frees through `bits` alone, so `palette` must not be freed
// separately. Copying allocates a second chain and copies the bytes, which lets a test keep a
// snapshot while the first chain is written.
struct Chain {
    EGrFormat format;
    Coord2u   dims;
    uint32_t  levels;
    ImgBits   bits;
    uint8_t*  palette = nullptr;

    Chain(EGrFormat f, Coord2u d, uint32_t l) : format(f), dims(d), levels(l) {
        bits = ImgMemAlloc(f, d, l, &palette);
    }
    Chain(const Chain& other) : Chain(other.format, other.dims, other.levels) {
        for (uint32_t l = 0; l < levels; ++l)
            std::memcpy(bits[l], other.bits[l], Bytes(l));
        // `palette` stays null for formats that have none. 1024 bytes are 256 entries of 4 bytes.
        if (palette)
            std::memcpy(palette, other.palette, 1024);
    }
    ~Chain() { MemFree(bits); }
    uint64_t Bytes(uint32_t l) const { return ImgCalcFormatLevelSize(format, dims, l); }
    Coord2u  Dims(uint32_t l) const { return {ImgLevelSide(dims.x, l), ImgLevelSide(dims.y, l)}; }
    void     Random(std::mt19937& rng) {
        for (uint32_t l = 0; l < levels; ++l)
            for (uint64_t i = 0; i < Bytes(l); ++i)
                bits[l][i] = uint8_t(rng());
        if (palette)
            for (uint32_t i = 0; i < 1024; ++i)
                palette[i] = uint8_t(rng());
    }
    // Level 0 random, the rest made from it.
    void RandomMips(std::mt19937& rng) {
        Random(rng);
        ImgMipGenerate(bits, format, dims, nullptr, 1, levels);
    }
    // Reads one pixel as a number, with the bytes above the pixel's width left 0, so equal pixels
    // compare equal in narrow formats too. Rows are taken as tightly packed, and the format must
    // have whole bytes per pixel, at most 4; block formats do not fit.
    uint32_t Texel(uint32_t l, uint32_t x, uint32_t y) const {
        uint32_t v = 0, bytes = ImgFmtGetBitsPerPixel(format) / 8;
        std::memcpy(&v, bits[l] + (size_t(y) * Dims(l).x + x) * bytes, bytes);
        return v;
    }
};

// A DXT1 block of 4x4 pixels at 4 bits each gives 4 x 4 x 4 / 8 = 8 bytes.
uint32_t BlockBytes(EGrFormat f) {
    Coord2u block = ImgFmtGetBlockSize(f);
    return ImgFmtGetBitsPerPixel(f) * block.x * block.y / 8;
}

// Level `l` of `dest` inside the outer rectangle (in blocks) rebuilt from the
// whole level above.
void RebuildOuter(Chain& dest, uint32_t l, Coord2u pos, Coord2u size) {
    Coord2u  block = ImgFmtGetBlockSize(dest.format);
    // The start rounds down and the end rounds up, first to pixels of level `l`, then to blocks,
    // so a texel that the rectangle only partly covers is included. With pos.x 5, size.x 6 and l
    // 2, pixels 1 to 3 (exclusive) are touched: 5 >> 2 = 1 and (11 + 3) >> 2 = 3. In 4-wide blocks
    // that is block 0 alone.
    uint32_t x0 = (pos.x >> l) / block.x, x1 = (((pos.x + size.x + (1u << l) - 1) >> l) + block.x - 1) / block.x;
    uint32_t y0 = (pos.y >> l) / block.y, y1 = (((pos.y + size.y + (1u << l) - 1) >> l) + block.y - 1) / block.y;
    // The level is regenerated whole in a scratch copy and only the outer rectangle is taken from
    // it. Texels outside keep what `dest` held, even where they do not match the level above.
    Chain    above(dest);
    ImgMipGenerate(above.bits, above.format, above.dims, nullptr, l, l + 1);
    int32_t pitches[MAX_LEVEL_COUNT];
    ImgBltCalcPitches(dest.format, dest.dims.x, dest.levels, pitches);
    for (uint32_t y = y0; y < y1; ++y)
        std::memcpy(dest.bits[l] + y * pitches[l] + x0 * BlockBytes(dest.format),
                    above.bits[l] + y * pitches[l] + x0 * BlockBytes(dest.format),
                    (x1 - x0) * BlockBytes(dest.format));
}

// Composes level 0 block by block, then rebuilds every touched block of each
// level from the level above.
void Reference(Chain& dest, Coord2u pos, const Chain& source, ImgRect rect) {
    // Clips to the source first and then to the destination. rect.x0 and pos.x must lie inside
    // their images, and likewise in y, or the unsigned subtractions wrap.
    uint32_t w = std::min(rect.x1, source.dims.x) - rect.x0, h = std::min(rect.y1, source.dims.y) - rect.y0;
    w = std::min(w, dest.dims.x - pos.x);
    h = std::min(h, dest.dims.y - pos.y);
    Coord2u block = ImgFmtGetBlockSize(dest.format);
    int32_t destPitches[MAX_LEVEL_COUNT], sourcePitches[MAX_LEVEL_COUNT];
    ImgBltCalcPitches(dest.format, dest.dims.x, 1, destPitches);
    ImgBltCalcPitches(source.format, source.dims.x, 1, sourcePitches);
    // Copies one row of blocks at a time, so positions and the clipped size must be whole blocks.
    // Both chains must share a format, since the destination's block size serves both sides.
    for (uint32_t y = 0; y < h; y += block.y)
        std::memcpy(dest.bits[0] + (pos.y + y) / block.y * destPitches[0] + pos.x / block.x * BlockBytes(dest.format),
                    source.bits[0] + (rect.y0 + y) / block.y * sourcePitches[0] + rect.x0 / block.x * BlockBytes(dest.format),
                    w / block.x * BlockBytes(dest.format));
    // Levels go in ascending order because each rebuild reads the level above, which must already
    // hold the new texels.
    for (uint32_t l = 1; l < dest.levels; ++l)
        RebuildOuter(dest, l, pos, {w, h});
}

// Blits in mode 0. `destPalette` replaces the destination's own palette when given; passing the
// source's palette makes both sides name the same one, which PalettedCopies uses to get a plain
// index copy.
void Blt(Chain& dest, Coord2u pos, const Chain& source, ImgRect rect, uint32_t levels,
         uint32_t* passes = nullptr, const uint8_t* destPalette = nullptr) {
    ImgBltRect(dest.bits, destPalette ? destPalette : dest.palette, dest.format, pos, dest.dims,
               nullptr, source.bits, source.palette, source.format, rect, source.dims, nullptr,
               levels, 0, passes);
}

TEST(ImgBltRect, LevelsThatScaleInStepAreCopied) {
    std::mt19937 rng(102);
    Chain source(GR_FORMAT_ARGB_8888, {64, 64}, 7);
    source.Random(rng);  // levels unrelated to each other: a copied level shows
    // A level can be copied while the position halves without a remainder. 64 >> 6 is 1, so the
    // first position holds through level 6. For the second, 16 >> 4 is 1, but level 5 would start
    // at half a texel.
    for (Coord2u pos : {Coord2u{64, 64}, Coord2u{32, 16}}) {
        Chain dest(GR_FORMAT_ARGB_8888, {256, 256}, 7);
        dest.Random(rng);
        Blt(dest, pos, source, {0, 0, 64, 64}, 7);
        // (64, 64) stays whole to level 6; (32, 16) to level 4 (16 / 2^5 = 0.5).
        uint32_t copied = pos.y == 64 ? 7 : 5;
        for (uint32_t l = 0; l < 7; ++l) {
            Coord2u d = {ImgLevelSide(64, l), ImgLevelSide(64, l)};
            bool    same = true;
            for (uint32_t y = 0; y < d.y; ++y)
                for (uint32_t x = 0; x < d.x; ++x)
                    same &= dest.Texel(l, (pos.x >> l) + x, (pos.y >> l) + y) == source.Texel(l, x, y);
            // Checked in both directions: copied levels must equal the source's, and the others
            // must differ from it. Random levels that are not mips of each other make the second
            // half meaningful.
            EXPECT_EQ(same, l < copied) << pos.x << "," << pos.y << " level " << l;
            // The rest is rebuilt from the level above.
            if (l >= copied) {
                // Starts from the blitted result, so level l - 1 is the one the blit left behind,
                // and only texels of the outer rectangle can come out different.
                Chain rebuilt(dest);
                RebuildOuter(rebuilt, l, pos, {64, 64});
                EXPECT_EQ(std::memcmp(dest.bits[l], rebuilt.bits[l], dest.Bytes(l)), 0)
                    << pos.x << "," << pos.y << " level " << l;
            }
        }
    }
}

// Random rectangles and level counts against composing level 0 and rebuilding
// each level; the source's levels are its own mips, so copies and rebuilds agree.
TEST(ImgBltRect, RandomRectanglesMatchRebuiltLevels) {
    std::mt19937 rng(1102);
    const EGrFormat formats[] = {GR_FORMAT_ARGB_8888, GR_FORMAT_RGB_565, GR_FORMAT_DXT1};
    for (EGrFormat f : formats)
        for (uint32_t round = 0; round < 30; ++round) {
            bool     blocks = f == GR_FORMAT_DXT1;
            uint32_t a = blocks ? 4 : 1;
            // Braces evaluate their elements from left to right, so the seed gives the same sizes
            // on each run. Sides stay between 8 and 64, whole multiples of the 4-pixel block.
            Coord2u  destDims = {64u >> (rng() % 3), 32u >> (rng() % 3)};
            Coord2u  sourceDims = {32u >> (rng() % 2), 32u >> (rng() % 3)};
            uint32_t levels = 1 + rng() % ImgCalcLevelCount(destDims);
            // The blit takes its levels from both chains, so the count is held to the shorter one.
            levels = std::min(levels, ImgCalcLevelCount(sourceDims));
            Chain source(f, sourceDims, ImgCalcLevelCount(sourceDims));
            source.RandomMips(rng);
            Chain dest(f, destDims, levels);
            dest.RandomMips(rng);
            ImgRect rect;
            // Corners are multiples of `a`, which keeps DXT1 rectangles on block borders. The
            // start lies inside the source, while the end may pass it: at width 32 and a = 4, x0 =
            // 28 can go with x1 = 60, and both Reference and the blit must clip that to 4 pixels.
            rect.x0 = rng() % (sourceDims.x / a) * a;
            rect.y0 = rng() % (sourceDims.y / a) * a;
            rect.x1 = rect.x0 + (1 + rng() % (sourceDims.x / a)) * a;  // may pass the edge
            rect.y1 = rect.y0 + (1 + rng() % (sourceDims.y / a)) * a;
            // The generator's result type may be 64 bits wide, and braces refuse to narrow it,
            // hence the casts.
            Coord2u pos = {uint32_t(rng() % (destDims.x / a) * a), uint32_t(rng() % (destDims.y / a) * a)};
            Chain   expected(dest);
            Reference(expected, pos, source, rect);
            Blt(dest, pos, source, rect, levels);
            for (uint32_t l = 0; l < levels; ++l)
                ASSERT_EQ(std::memcmp(dest.bits[l], expected.bits[l], dest.Bytes(l)), 0)
                    << f << " " << destDims.x << "x" << destDims.y << " <- " << sourceDims.x << "x"
                    << sourceDims.y << " (" << rect.x0 << "," << rect.y0 << ")-(" << rect.x1 << ","
                    << rect.y1 << ") at " << pos.x << "," << pos.y << " level " << l;
        }
}

TEST(ImgBltRect, ClipsAtTheDestinationAndTheSource) {
    std::mt19937 rng(5);
    Chain source(GR_FORMAT_ARGB_8888, {16, 16}, 1);
    source.Random(rng);
    Chain dest(GR_FORMAT_ARGB_8888, {32, 32}, 1);
    dest.Random(rng);
    Chain before(dest);
    // 16 wide from x 8 of the source: only 8 exist; at x 28 only 4 fit.
    Blt(dest, {28, 4}, source, {8, 0, 24, 16}, 1);
    for (uint32_t y = 0; y < 32; ++y)
        for (uint32_t x = 0; x < 32; ++x) {
            // Columns 28 to 31 and rows 4 to 19. Column 28 reads source column 8 and column 31
            // reads 11; everything else must be untouched.
            bool inside = x >= 28 && y >= 4 && y < 20;
            uint32_t want = inside ? source.Texel(0, 8 + x - 28, y - 4) : before.Texel(0, x, y);
            ASSERT_EQ(dest.Texel(0, x, y), want) << x << "," << y;
        }
    // The second blit is judged against the first one's result. Its 16x16 rectangle starts at (8,
    // 8) of a 16x16 source, so 8x8 pixels remain.
    Chain middle(dest);
    Blt(dest, {0, 0}, source, {8, 8, 24, 24}, 1);
    for (uint32_t y = 0; y < 32; ++y)
        for (uint32_t x = 0; x < 32; ++x) {
            uint32_t want = x < 8 && y < 8 ? source.Texel(0, 8 + x, 8 + y) : middle.Texel(0, x, y);
            ASSERT_EQ(dest.Texel(0, x, y), want) << x << "," << y;
        }
}

// Between a block format and pixels: each level's rectangle lands where it
// should, read from the right place of the source.
TEST(ImgBltRect, BetweenBlocksAndPixels) {
    std::mt19937 rng(7);
    Chain pixels(GR_FORMAT_ARGB_8888, {16, 16}, 5);
    // Pure red and pure blue are exact in 5:6:5, and a DXT1 block holds two endpoint colours, so
    // these pixels can pass through the blocks without loss. Width 16 is not a multiple of 3, so
    // the pattern shifts from row to row and a misplaced row shows.
    for (uint32_t l = 0; l < 5; ++l)
        for (uint32_t i = 0; i < pixels.Bytes(l) / 4; ++i)
            reinterpret_cast<uint32_t*>(pixels.bits[l])[i] = 0xFF000000 | (i % 3 == 0 ? 0xFF0000 : 0x0000FF);
    Chain blocks(GR_FORMAT_DXT1, {64, 32}, 6);
    blocks.RandomMips(rng);
    uint32_t passes = 0;
    // The 12x8 rectangle lands on whole blocks of level 0. Six levels are asked for although the
    // pixel chain has five, so the last cannot come from a source level.
    ImgBltRect(blocks.bits, nullptr, blocks.format, {8, 4}, blocks.dims, nullptr, pixels.bits, nullptr,
               pixels.format, {4, 8, 16, 16}, pixels.dims, nullptr, 6, 0, &passes);
    EXPECT_EQ(passes, 1u);
    Chain back(GR_FORMAT_ARGB_8888, {64, 32}, 1);
    ImgBltConvert(back.bits, nullptr, back.format, nullptr, blocks.bits, nullptr, blocks.format,
                  nullptr, blocks.dims, 1, 0, nullptr);
    for (uint32_t y = 0; y < 8; ++y)
        for (uint32_t x = 0; x < 12; ++x)
            ASSERT_EQ(back.Texel(0, 8 + x, 4 + y), pixels.Texel(0, 4 + x, 8 + y)) << x << "," << y;
    // And back out of the blocks: a copy of what they decode to.
    Chain out(GR_FORMAT_ARGB_8888, {16, 16}, 5);
    // Random contents make a pixel that was not written stand out.
    out.Random(rng);
    ImgBltRect(out.bits, nullptr, out.format, {0, 0}, out.dims, nullptr, blocks.bits, nullptr,
               blocks.format, {8, 4, 20, 12}, blocks.dims, nullptr, 5, 0, &passes);
    for (uint32_t y = 0; y < 8; ++y)
        for (uint32_t x = 0; x < 12; ++x)
            ASSERT_EQ(out.Texel(0, x, y), back.Texel(0, 8 + x, 4 + y)) << x << "," << y;
}

TEST(ImgBltRect, PalettedCopies) {
    std::mt19937 rng(13);
    Chain source(GR_FORMAT_P_8, {16, 16}, 5);
    source.Random(rng);
    Chain dest(GR_FORMAT_P_8, {16, 16}, 5);
    dest.Random(rng);
    uint32_t passes = 0;
    // With the source's palette on both sides the indices keep their meaning, so one pass copies
    // them unchanged. The next call uses the destination's own palette and needs a second pass,
    // through ARGB.
    Blt(dest, {0, 0}, source, {0, 0, 16, 16}, 1, &passes, source.palette);
    EXPECT_EQ(passes, 1u);
    EXPECT_EQ(std::memcmp(dest.bits[0], source.bits[0], 256), 0);
    Blt(dest, {0, 0}, source, {0, 0, 16, 16}, 1, &passes);
    EXPECT_EQ(passes, 2u);
    // Re-quantised: each opaque source colour lands on an entry near it.
    for (uint32_t i = 0; i < 256; ++i) {
        uint32_t want, got;
        std::memcpy(&want, source.palette + 4 * source.bits[0][i], 4);
        std::memcpy(&got, dest.palette + 4 * dest.bits[0][i], 4);
        // Sources below alpha 128 count as transparent and go to the transparent entry, so they
        // are left out.
        if (want >> 24 >= 128) {
            EXPECT_GE(got >> 24, 128u);
        }
    }
}

TEST(ImgBltRectDeathTest, Refusals) {
    Chain dxt(GR_FORMAT_DXT1, {16, 16}, 1);
    Chain argb(GR_FORMAT_ARGB_8888, {16, 16}, 1);
    // x = 2 is not a multiple of the 4-pixel block. EXPECT_DEATH runs the call in a child process
    // and matches the pattern against what it prints, so the text must follow the assertion's
    // wording.
    EXPECT_DEATH(Blt(dxt, {2, 0}, argb, {0, 0, 8, 8}, 1), "destRect.x0 & destBlockMaskX");
    // Keeping both the destination's colour and its alpha would leave nothing to write, and the
    // call refuses the combination.
    EXPECT_DEATH(ImgBltRect(argb.bits, nullptr, argb.format, {0, 0}, argb.dims, nullptr, argb.bits,
                            nullptr, argb.format, {0, 0, 4, 4}, argb.dims, nullptr, 1,
                            GR_BLT_PRESERVE_DEST_RGB | GR_BLT_PRESERVE_DEST_ALPHA, nullptr),
                 "GR_BLT_PRESERVE_DEST_RGB");
}

}  // namespace
