// Image memory: one allocation holding a table of level pointers, an optional
// 256-entry palette and the levels, the smallest level first so that a chain
// gains or loses its largest levels at the end of the block.
#pragma once
#include <cstddef>
#include <cstdint>

#include "Engine/Gr/Img/ImgFmt.h"

// An image travels as its level table; entry i is the first byte of level i.
using ImgBits = uint8_t**;

constexpr uint32_t IMG_MEM_ENTRY_BYTES   = sizeof(uint8_t*);
constexpr uint32_t IMG_MEM_PALETTE_BYTES = 1024;
constexpr uint32_t IMG_MEM_MIN_SLOTS     = 12;
constexpr uint32_t IMG_MEM_SPARE_SLOTS   = 5;
// How much larger than its layout a block may be and still pass validation.
constexpr uint32_t IMG_MEM_SLACK_BYTES   = 4096;
constexpr uint32_t IMG_CUBE_FACES        = 6;

// Six faces of equal layout, each a level table followed by its levels.
struct ImgCubeBlock {
    ImgBits faces[IMG_CUBE_FACES];
};
constexpr uint32_t IMG_CUBE_HEAD_BYTES = sizeof(ImgCubeBlock);
static_assert(IMG_CUBE_HEAD_BYTES == IMG_CUBE_FACES * sizeof(void*));

struct ImgMemLayout {
    uint64_t tableBytes;
    uint64_t paletteBytes;
    uint64_t levelBytes;
};

inline uint64_t ImgMemLayoutTotal(const ImgMemLayout& layout) {
    return layout.tableBytes + layout.paletteBytes + layout.levelBytes;
}

// The table slots of a block of this many levels: five spare, at least 12.
inline uint32_t ImgMemLevelSlots(uint32_t levels) {
    return levels + IMG_MEM_SPARE_SLOTS > IMG_MEM_MIN_SLOTS ? levels + IMG_MEM_SPARE_SLOTS
                                                            : IMG_MEM_MIN_SLOTS;
}

ImgMemLayout ImgMemCalcLayout(uint32_t bitCount, Coord2u blockSize, Coord2u dims, uint32_t levels,
                              uint32_t levelSlots, bool withPalette);

// Points entries 0..levels-1 of `table` at levels laid out from `firstOffset`
// (bytes from the table's start), smallest first, and clears the spare entries.
void ImgMemFillLevels(ImgBits table, uint32_t bitCount, Coord2u blockSize, Coord2u dims,
                      uint32_t levels, uint32_t levelSlots, uint64_t firstOffset);

// `levels` 0, or more than the full chain, means the full chain. Contents are
// not initialised. With `palette` given it receives the palette's address.
ImgBits ImgMemAllocBlock(uint32_t bitCount, Coord2u blockSize, Coord2u dims, uint32_t levels,
                         uint8_t** palette);
// Only paletted formats get a palette; for others `*palette` becomes null.
ImgBits ImgMemAlloc(EGrFormat format, Coord2u dims, uint32_t levels, uint8_t** palette);

ImgCubeBlock* ImgMemAllocCubeBlock(uint32_t bitCount, Coord2u blockSize, Coord2u dims,
                                   uint32_t levels);
ImgCubeBlock* ImgMemAllocCube(EGrFormat format, Coord2u dims, uint32_t levels);

// Changes the level count of a block without palette; `dims` are those of the
// new level 0. Returns the block, or a new one when it had to move (the old
// one is then freed); levels that did not exist before are uninitialised.
ImgBits ImgMemResizeBlock(ImgBits bits, uint32_t bitCount, Coord2u blockSize, Coord2u dims,
                          uint32_t levels);
ImgBits ImgMemResize(ImgBits bits, EGrFormat format, Coord2u dims, uint32_t levels);

// 1 when the memory is a well-formed block of exactly that layout, else 0.
int ImgMemValidateBlock(const void* bits, uint32_t bitCount, Coord2u blockSize, Coord2u dims,
                        uint32_t levels, bool withPalette);
int ImgMemValidate(const void* bits, EGrFormat format, Coord2u dims, uint32_t levels,
                   bool withPalette);
int ImgMemValidateCubeBlock(const void* cube, uint32_t bitCount, Coord2u blockSize, Coord2u dims,
                            uint32_t levels);
int ImgMemValidateCube(const void* cube, EGrFormat format, Coord2u dims, uint32_t levels);
