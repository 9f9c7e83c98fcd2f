#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "Base/Rtl/Mem.h"
#include "Engine/Gr/Img/ImgMem.h"

namespace {

uint64_t Offset(ImgBits bits, uint32_t level) {
    return uint64_t(bits[level] - reinterpret_cast<uint8_t*>(bits));
}

uint32_t LevelCount(ImgBits bits) {
    uint32_t n = 0;
    while (bits[n])
        ++n;
    return n;
}

// Fills every level with bytes that name the level and their place in it.
void Stamp(ImgBits bits, EGrFormat format, Coord2u dims, uint32_t levels, uint32_t firstLevel) {
    for (uint32_t i = 0; i < levels; ++i) {
        uint64_t n = ImgCalcFormatLevelSize(format, dims, i);
        for (uint64_t b = 0; b < n; ++b)
            bits[i][b] = uint8_t((i + firstLevel) * 37 + b);
    }
}

bool HasStamp(ImgBits bits, EGrFormat format, Coord2u dims, uint32_t level, uint32_t stamp) {
    uint64_t n = ImgCalcFormatLevelSize(format, dims, level);
    for (uint64_t b = 0; b < n; ++b)
        if (bits[level][b] != uint8_t(stamp * 37 + b))
            return false;
    return true;
}

}  // namespace

TEST(ImgMem, FullChainLayout) {
    ImgBits bits = ImgMemAlloc(GR_FORMAT_ARGB_8888, {256, 256}, 0, nullptr);
    ASSERT_EQ(LevelCount(bits), 9u);
    for (uint32_t i = 9; i < 14; ++i)
        EXPECT_EQ(bits[i], nullptr);
    // 14 slots of 8 bytes, no palette: the 1x1 level right after the table.
    EXPECT_EQ(Offset(bits, 8), 112u);
    EXPECT_EQ(Offset(bits, 7), 116u);
    EXPECT_EQ(Offset(bits, 0), 112u + 349524 - 262144);
    EXPECT_EQ(ImgMemValidate(bits, GR_FORMAT_ARGB_8888, {256, 256}, 0, false), 1);
    EXPECT_EQ(ImgMemValidate(bits, GR_FORMAT_ARGB_8888, {256, 256}, 9, false), 1);
    EXPECT_EQ(ImgMemValidate(bits, GR_FORMAT_ARGB_8888, {256, 256}, 8, false), 0);
    EXPECT_EQ(ImgMemValidate(bits, GR_FORMAT_XRGB_8888, {256, 128}, 0, false), 0);
    MemFree(bits);

    ImgMemLayout layout = ImgMemCalcLayout(32, {1, 1}, {256, 256}, 9, 14, false);
    EXPECT_EQ(layout.tableBytes, 112u);
    EXPECT_EQ(layout.paletteBytes, 0u);
    EXPECT_EQ(layout.levelBytes, 349524u);  // 4 x (1 + 4 + ... + 65536)
}

TEST(ImgMem, PaletteOnlyForPalettedFormats) {
    uint8_t* palette = nullptr;
    ImgBits  bits    = ImgMemAlloc(GR_FORMAT_P_8, {4, 4}, 0, &palette);
    ASSERT_EQ(LevelCount(bits), 3u);
    EXPECT_EQ(palette - reinterpret_cast<uint8_t*>(bits), 96);
    EXPECT_EQ(Offset(bits, 2), 1120u);
    EXPECT_EQ(Offset(bits, 1), 1124u);
    EXPECT_EQ(Offset(bits, 0), 1128u);
    // A real palette has colours in it; fresh memory may be all zeros, which
    // would read as spare table entries.
    for (uint32_t i = 0; i < IMG_MEM_PALETTE_BYTES; ++i)
        palette[i] = uint8_t(i | 1);
    EXPECT_EQ(ImgMemValidate(bits, GR_FORMAT_P_8, {4, 4}, 3, true), 1);
    // Read without its palette, the colours stand where a longer table's
    // spare entries would be, so whatever the allocator's rounding it fails.
    EXPECT_EQ(ImgMemValidate(bits, GR_FORMAT_P_8, {4, 4}, 3, false), 0);
    MemFree(bits);

    palette = reinterpret_cast<uint8_t*>(&palette);
    bits    = ImgMemAlloc(GR_FORMAT_RGB_565, {4, 4}, 2, &palette);
    EXPECT_EQ(palette, nullptr);
    EXPECT_EQ(LevelCount(bits), 2u);
    EXPECT_EQ(Offset(bits, 1), 96u);
    // A palette is not expected of a format that cannot have one.
    EXPECT_EQ(ImgMemValidate(bits, GR_FORMAT_RGB_565, {4, 4}, 2, true), 1);
    MemFree(bits);
}

TEST(ImgMem, BlockLevelsAndOddSizes) {
    // DXT1 levels of 1x1 and 2x2 still take a whole 8-byte block.
    ImgBits bits = ImgMemAlloc(GR_FORMAT_DXT1, {8, 4}, 0, nullptr);
    ASSERT_EQ(LevelCount(bits), 4u);
    EXPECT_EQ(Offset(bits, 3), 96u);
    EXPECT_EQ(Offset(bits, 2), 104u);
    EXPECT_EQ(Offset(bits, 1), 112u);
    EXPECT_EQ(Offset(bits, 0), 120u);
    EXPECT_EQ(ImgMemValidate(bits, GR_FORMAT_DXT1, {8, 4}, 0, false), 1);
    MemFree(bits);

    // Levels start 4-byte aligned: 3 bytes of RGB 888 at 1x1 are padded to 4.
    bits = ImgMemAlloc(GR_FORMAT_RGB_888, {3, 3}, 0, nullptr);
    ASSERT_EQ(LevelCount(bits), 3u);
    EXPECT_EQ(Offset(bits, 2), 96u);
    EXPECT_EQ(Offset(bits, 1), 100u);
    EXPECT_EQ(Offset(bits, 0), 104u);
    EXPECT_EQ(ImgMemValidate(bits, GR_FORMAT_RGB_888, {3, 3}, 0, false), 1);
    MemFree(bits);

    // More levels than the chain has means the full chain; 20 levels take 25 slots.
    bits = ImgMemAllocBlock(8, {1, 1}, {1u << 19, 1}, 0, nullptr);
    EXPECT_EQ(LevelCount(bits), 20u);
    EXPECT_EQ(Offset(bits, 19), 200u);
    MemFree(bits);
}

TEST(ImgMem, ResizeInPlaceKeepsLevelsWhereTheyAre) {
    const Coord2u big{16, 16}, small{8, 8};
    ImgBits       bits = ImgMemAlloc(GR_FORMAT_ARGB_8888, big, 0, nullptr);
    Stamp(bits, GR_FORMAT_ARGB_8888, big, 5, 0);
    std::vector<uint8_t*> before(bits, bits + 5);

    // Dropping the largest level cuts it off the end of the block.
    ImgBits shrunk = ImgMemResize(bits, GR_FORMAT_ARGB_8888, small, 4);
    ASSERT_EQ(shrunk, bits);
    EXPECT_EQ(LevelCount(shrunk), 4u);
    for (uint32_t i = 0; i < 4; ++i) {
        EXPECT_EQ(shrunk[i], before[i + 1]);
        EXPECT_TRUE(HasStamp(shrunk, GR_FORMAT_ARGB_8888, small, i, i + 1));
    }
    EXPECT_EQ(ImgMemValidate(shrunk, GR_FORMAT_ARGB_8888, small, 4, false), 1);

    // The block still has the room, so the level comes back in place.
    ImgBits grown = ImgMemResize(shrunk, GR_FORMAT_ARGB_8888, big, 5);
    ASSERT_EQ(grown, bits);
    EXPECT_EQ(LevelCount(grown), 5u);
    for (uint32_t i = 0; i < 5; ++i)
        EXPECT_EQ(grown[i], before[i]);
    for (uint32_t i = 1; i < 5; ++i)
        EXPECT_TRUE(HasStamp(grown, GR_FORMAT_ARGB_8888, big, i, i));
    EXPECT_EQ(ImgMemValidate(grown, GR_FORMAT_ARGB_8888, big, 5, false), 1);
    EXPECT_EQ(ImgMemResize(grown, GR_FORMAT_ARGB_8888, big, 0), grown);  // unchanged
    MemFree(grown);
}

TEST(ImgMem, ResizeMovesWhenTheBlockCannotGrow) {
    const Coord2u small{64, 64}, big{128, 128};
    ImgBits       bits = ImgMemAlloc(GR_FORMAT_ARGB_8888, small, 0, nullptr);
    ASSERT_EQ(LevelCount(bits), 7u);
    Stamp(bits, GR_FORMAT_ARGB_8888, small, 7, 0);
    ImgBits grown = ImgMemResize(bits, GR_FORMAT_ARGB_8888, big, 8);
    ASSERT_EQ(LevelCount(grown), 8u);
    for (uint32_t j = 0; j < 7; ++j)
        EXPECT_TRUE(HasStamp(grown, GR_FORMAT_ARGB_8888, big, j + 1, j)) << j;
    EXPECT_EQ(ImgMemValidate(grown, GR_FORMAT_ARGB_8888, big, 8, false), 1);

    // Dropping 64 KiB would leave the block far larger than its layout: it moves
    // rather than fail validation; new level i is old level i + 2.
    Stamp(grown, GR_FORMAT_ARGB_8888, big, 8, 0);
    ImgBits shrunk = ImgMemResize(grown, GR_FORMAT_ARGB_8888, {32, 32}, 6);
    ASSERT_EQ(LevelCount(shrunk), 6u);
    for (uint32_t i = 0; i < 6; ++i)
        EXPECT_TRUE(HasStamp(shrunk, GR_FORMAT_ARGB_8888, {32, 32}, i, i + 2)) << i;
    EXPECT_EQ(ImgMemValidate(shrunk, GR_FORMAT_ARGB_8888, {32, 32}, 6, false), 1);
    MemFree(shrunk);
}

TEST(ImgMem, ValidationFailures) {
    const Coord2u dims{16, 8};
    const EGrFormat f = GR_FORMAT_RGB_565;
    EXPECT_EQ(ImgMemValidate(nullptr, f, dims, 0, false), 0);

    ImgBits bits = ImgMemAlloc(f, dims, 0, nullptr);
    ASSERT_EQ(ImgMemValidate(bits, f, dims, 0, false), 1);
    bits[6] = bits[0];  // a spare entry that is not null
    EXPECT_EQ(ImgMemValidate(bits, f, dims, 0, false), 0);
    bits[6] = nullptr;
    bits[1] += 4;  // a level that is not where the layout puts it
    EXPECT_EQ(ImgMemValidate(bits, f, dims, 0, false), 0);
    MemFree(bits);

    // A block with more than 4096 bytes beyond its layout.
    uint32_t     levels = ImgCalcLevelCount(dims);
    ImgMemLayout layout = ImgMemCalcLayout(16, {1, 1}, dims, levels, 12, false);
    uint64_t     total  = ImgMemLayoutTotal(layout);
    for (uint64_t extra : {uint64_t(0), uint64_t(4097)}) {
        auto table = static_cast<ImgBits>(MEMALLOC(size_t(total + extra), 0));
        ImgMemFillLevels(table, 16, {1, 1}, dims, levels, 12, layout.tableBytes);
        EXPECT_EQ(ImgMemValidate(table, f, dims, 0, false), extra ? 0 : 1) << extra;
        MemFree(table);
    }

    // A table whose levels start right after its entries has no null entry of
    // its own: the derived slot count equals the level count.
    layout = ImgMemCalcLayout(16, {1, 1}, dims, levels, levels + 1, false);
    auto table = static_cast<ImgBits>(MEMALLOC(size_t(ImgMemLayoutTotal(layout)), 0));
    ImgMemFillLevels(table, 16, {1, 1}, dims, levels, levels + 1, uint64_t(levels) * 8);
    EXPECT_EQ(ImgMemValidate(table, f, dims, 0, false), 0);
    MemFree(table);

    // A block too small to hold the table.
    void* tiny = MEMALLOC(8, 0);
    std::memset(tiny, 0, 8);
    EXPECT_EQ(ImgMemValidate(tiny, f, dims, 0, false), 0);
    MemFree(tiny);
}

TEST(ImgMem, CubeFaces) {
    const Coord2u  dims{16, 16};
    ImgCubeBlock*  cube = ImgMemAllocCube(GR_FORMAT_DXT5, dims, 0);
    const uint8_t* base = reinterpret_cast<uint8_t*>(cube);
    ImgMemLayout   layout = ImgMemCalcLayout(8, {4, 4}, dims, 5, 12, false);
    uint64_t       face   = layout.tableBytes + layout.levelBytes;  // 96 + 3 x 16 + 64 + 256
    EXPECT_EQ(face, 464u);
    for (uint32_t f = 0; f < IMG_CUBE_FACES; ++f) {
        EXPECT_EQ(reinterpret_cast<uint8_t*>(cube->faces[f]) - base, int64_t(48 + f * face));
        EXPECT_EQ(Offset(cube->faces[f], 4), 96u);
        EXPECT_EQ(LevelCount(cube->faces[f]), 5u);
    }
    EXPECT_EQ(ImgMemValidateCube(cube, GR_FORMAT_DXT5, dims, 0), 1);
    EXPECT_EQ(ImgMemValidateCube(cube, GR_FORMAT_DXT5, dims, 2), 0);
    std::swap(cube->faces[2], cube->faces[3]);
    EXPECT_EQ(ImgMemValidateCube(cube, GR_FORMAT_DXT5, dims, 0), 0);
    std::swap(cube->faces[2], cube->faces[3]);
    cube->faces[5][4] = cube->faces[5][0];
    EXPECT_EQ(ImgMemValidateCube(cube, GR_FORMAT_DXT5, dims, 0), 0);
    MemFree(cube);
    EXPECT_EQ(ImgMemValidateCube(nullptr, GR_FORMAT_DXT5, dims, 0), 0);
}

TEST(ImgMemDeathTest, Assertions) {
    EXPECT_DEATH(ImgMemAllocCube(GR_FORMAT_P_8, {4, 4}, 0), "IMG_FMT_PALETTED");
    EXPECT_DEATH(ImgMemCalcLayout(32, {1, 1}, {4, 4}, 3, 3, false), "levelSlots > levels");
    EXPECT_DEATH(ImgMemAllocBlock(32, {3, 1}, {4, 4}, 0, nullptr), "MathIsPow2\\(blockSize.x\\)");
    // Internal callers only: a file never gets this far with such sides.
    EXPECT_DEATH(ImgMemAlloc(GR_FORMAT_ARGB_8888, {65535, 65535}, 1, nullptr), "MAX_ALLOC");
    EXPECT_DEATH(ImgMemAlloc(GR_FORMAT_ARGB_8888, {32768, 16384}, 1, nullptr), "MAX_ALLOC");
}
