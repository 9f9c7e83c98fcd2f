/*
 * Lays out images as single heap blocks that begin with a table of level pointers, followed by an
 * optional palette and the levels from smallest to largest. A cube is a head of face pointers
 * followed by faces that each have such a table. Allocation, resizing and validation all rest on
 * the same offset arithmetic, and the table length is not stored but recovered from where the
 * smallest level starts. Every table ends in at least one null entry, which is how resizing counts
 * the levels.
 */
#include "Engine/Gr/Img/ImgMem.h"

#include <cstring>

#include "Base/Rtl/Assert.h"
#include "Base/Rtl/Mem.h"

namespace {

// `multiple` must be a power of two; 5 aligned to 4 gives 8, and 8 stays 8.
uint64_t AlignUp(uint64_t value, uint64_t multiple) {
    return (value + multiple - 1) & ~(multiple - 1);
}

void CheckBlockSize(Coord2u blockSize) {
    ASSERTMSG(blockSize.x && !(blockSize.x & (blockSize.x - 1)), "MathIsPow2(blockSize.x)");
    ASSERTMSG(blockSize.y && !(blockSize.y & (blockSize.y - 1)), "MathIsPow2(blockSize.y)");
}

// Zero and counts that are too large both mean the full chain: for 8 x 8, 0 and 9 both give 4.
uint32_t ClampLevels(Coord2u dims, uint32_t levels) {
    uint32_t full = ImgCalcLevelCount(dims);
    return (!levels || levels > full) ? full : levels;
}

// Levels start 4-byte aligned, smallest first: the offset of each level from
// `first` and the bytes up to the end of level 0.
uint64_t LevelOffset(uint32_t bitCount, Coord2u blockSize, Coord2u dims, uint32_t levels,
                     uint32_t level, uint64_t first) {
    // For 4 x 4 at 8 bits with 3 levels, level 2 (1 byte) starts at 0, level 1 (4 bytes) at 4 and
    // level 0 at 8. ImgMemFillLevels and TableMatches repeat this sum, so a change to one must be
    // made in all.
    uint64_t offset = first;
    for (uint32_t i = levels - 1; i > level; --i)
        offset = AlignUp(offset + ImgCalcLevelSize(bitCount, blockSize, dims, i), 4);
    return offset;
}

// A face of a cube starts with its pointer table, so faces keep pointer alignment.
uint64_t CubeFaceBytes(const ImgMemLayout& layout) {
    return AlignUp(layout.tableBytes + layout.levelBytes, IMG_MEM_ENTRY_BYTES);
}

uint8_t* AllocChecked(uint64_t bytes) {
    // Internal callers only: files are refused long before (IMG_MAX_SIDE).
    ASSERTMSG(bytes < MAX_ALLOC, "layout bytes < MAX_ALLOC");
    return static_cast<uint8_t*>(MEMALLOC(size_t(bytes), 0));
}

bool IsPaletted(EGrFormat format) {
    return ImgFmtClassify(format) & IMG_FMT_PALETTED;
}

// Level pointers 0..levels-1 lie where a table of `slots` entries puts them,
// and the spare entries are null. The caller has checked that the entries read
// lie inside the block.
bool TableMatches(const uint8_t* const* table, uint32_t bitCount, Coord2u blockSize,
                  Coord2u dims, uint32_t levels, uint32_t slots, uint64_t first) {
    // Levels are checked from the last to the first, as ImgMemFillLevels writes them, because each
    // offset follows from the smaller levels before it.
    const uint8_t* base = reinterpret_cast<const uint8_t*>(table);
    uint64_t       offset = first;
    for (uint32_t i = levels; i-- > 0;) {
        if (table[i] != base + offset)
            return false;
        offset = AlignUp(offset + ImgCalcLevelSize(bitCount, blockSize, dims, i), 4);
    }
    for (uint32_t i = levels; i < slots; ++i)
        if (table[i])
            return false;
    return true;
}

// Reads a table entry as an offset from the table, without trusting it.
uint64_t EntryOffset(const uint8_t* const* table, uint32_t entry) {
    // Subtracts as integers because the entry may point anywhere. One below the table wraps to a
    // huge offset, which the callers' comparisons with the block size reject.
    return uint64_t(reinterpret_cast<uintptr_t>(table[entry]) -
                    reinterpret_cast<uintptr_t>(table));
}

}  // namespace

ImgMemLayout ImgMemCalcLayout(uint32_t bitCount, Coord2u blockSize, Coord2u dims, uint32_t levels,
                              uint32_t levelSlots, bool withPalette) {
    CheckBlockSize(blockSize);
    // One slot more than the levels leaves room for the null that ends the table.
    ASSERT(levelSlots > levels);
    ASSERT(levels);
    ImgMemLayout layout;
    layout.tableBytes   = uint64_t(levelSlots) * IMG_MEM_ENTRY_BYTES;
    layout.paletteBytes = withPalette ? IMG_MEM_PALETTE_BYTES : 0;
    // Level 0 lies last, so its end is the end of the level data and gets no padding.
    layout.levelBytes   = LevelOffset(bitCount, blockSize, dims, levels, 0, 0) +
                        ImgCalcLevelSize(bitCount, blockSize, dims, 0);
    return layout;
}

void ImgMemFillLevels(ImgBits table, uint32_t bitCount, Coord2u blockSize, Coord2u dims,
                      uint32_t levels, uint32_t levelSlots, uint64_t firstOffset) {
    CheckBlockSize(blockSize);
    ASSERT(levelSlots > levels);
    // Offsets count from the table itself, and the entries are absolute addresses, so a block
    // copied elsewhere needs its table filled again.
    uint8_t* base   = reinterpret_cast<uint8_t*>(table);
    uint64_t offset = firstOffset;
    for (uint32_t i = levels; i-- > 0;) {
        table[i] = base + offset;
        offset   = AlignUp(offset + ImgCalcLevelSize(bitCount, blockSize, dims, i), 4);
    }
    // Clears every spare slot, not just the first, as validation insists on that.
    for (uint32_t i = levels; i < levelSlots; ++i)
        table[i] = nullptr;
}

ImgBits ImgMemAllocBlock(uint32_t bitCount, Coord2u blockSize, Coord2u dims, uint32_t levels,
                         uint8_t** palette) {
    CheckBlockSize(blockSize);
    levels              = ClampLevels(dims, levels);
    uint32_t     slots  = ImgMemLevelSlots(levels);
    // A non-null `palette` is the request for palette space, placed between the table and the
    // levels.
    ImgMemLayout layout = ImgMemCalcLayout(bitCount, blockSize, dims, levels, slots, palette);
    uint8_t*     block  = AllocChecked(ImgMemLayoutTotal(layout));
    ImgBits      table  = reinterpret_cast<ImgBits>(block);
    ImgMemFillLevels(table, bitCount, blockSize, dims, levels, slots,
                     layout.tableBytes + layout.paletteBytes);
    // The palette is part of the block and is released with it.
    if (palette)
        *palette = block + layout.tableBytes;
    return table;
}

ImgBits ImgMemAlloc(EGrFormat format, Coord2u dims, uint32_t levels, uint8_t** palette) {
    ASSERT(format < GR_FORMATS);
    // A format without a palette reports null and reserves no space, so the caller may pass the
    // pointer for any format.
    if (palette && !IsPaletted(format)) {
        *palette = nullptr;
        palette  = nullptr;
    }
    return ImgMemAllocBlock(ImgFmtGetBitsPerPixel(format), ImgFmtGetBlockSize(format), dims,
                            levels, palette);
}

ImgCubeBlock* ImgMemAllocCubeBlock(uint32_t bitCount, Coord2u blockSize, Coord2u dims,
                                   uint32_t levels) {
    CheckBlockSize(blockSize);
    levels              = ClampLevels(dims, levels);
    uint32_t     slots  = ImgMemLevelSlots(levels);
    ImgMemLayout layout = ImgMemCalcLayout(bitCount, blockSize, dims, levels, slots, false);
    uint64_t     face   = CubeFaceBytes(layout);
    // Head and faces share one allocation, so a single free releases the whole cube.
    uint8_t*     block  = AllocChecked(IMG_CUBE_FACES * face + IMG_CUBE_HEAD_BYTES);
    auto*        cube   = reinterpret_cast<ImgCubeBlock*>(block);
    for (uint32_t f = 0; f < IMG_CUBE_FACES; ++f) {
        // Each face has its own table, and its level offsets count from that table, not from the
        // start of the cube.
        cube->faces[f] = reinterpret_cast<ImgBits>(block + IMG_CUBE_HEAD_BYTES + f * face);
        ImgMemFillLevels(cube->faces[f], bitCount, blockSize, dims, levels, slots,
                         layout.tableBytes);
    }
    return cube;
}

ImgCubeBlock* ImgMemAllocCube(EGrFormat format, Coord2u dims, uint32_t levels) {
    ASSERT(format < GR_FORMATS);
    ASSERT(!(ImgFmtClassify(format) & IMG_FMT_PALETTED));
    return ImgMemAllocCubeBlock(ImgFmtGetBitsPerPixel(format), ImgFmtGetBlockSize(format), dims,
                                levels);
}

// Adds or removes levels at the large end. `dims` is the size of the new level 0, and the levels
// kept must have the same sizes in both chains. The block may move, so callers must go on with the
// returned pointer.
ImgBits ImgMemResizeBlock(ImgBits bits, uint32_t bitCount, Coord2u blockSize, Coord2u dims,
                          uint32_t levels) {
    CheckBlockSize(blockSize);
    levels = ClampLevels(dims, levels);
    uint32_t prevLevels = 0;
    while (bits[prevLevels])
        ++prevLevels;
    ASSERT(prevLevels);
    // An equal count returns the block untouched, whatever `dims` says.
    if (levels == prevLevels)
        return bits;

    // The smallest level follows the table directly, so its offset divided by the entry size is
    // the slot count. This holds only without a palette, which would be counted as slots.
    uint32_t slots = uint32_t(EntryOffset(bits, prevLevels - 1) / IMG_MEM_ENTRY_BYTES);
    if (slots >= levels + 1) {
        ImgMemLayout layout = ImgMemCalcLayout(bitCount, blockSize, dims, levels, slots, false);
        uint64_t     total  = ImgMemLayoutTotal(layout);
        ASSERTMSG(total < MAX_ALLOC, "layout bytes < MAX_ALLOC");
        // The heap may keep a shrunk block at its old size; one left far larger
        // than its layout would fail validation, so it moves instead.
        void* same = MEMREALLOC(bits, size_t(total), MEM_FLAG_INPLACE);
        if (same && MemSize(same) <= total + IMG_MEM_SLACK_BYTES) {
            // The small levels lie first and keep their offsets, so no pixels move and only the
            // pointers change. Growing 64 x 64 with 7 levels to 128 x 128 with 8 makes old level 0
            // the new level 1 at the same address.
            ImgMemFillLevels(bits, bitCount, blockSize, dims, levels, slots, layout.tableBytes);
            return bits;
        }
    }

    ImgBits moved = ImgMemAllocBlock(bitCount, blockSize, dims, levels, nullptr);
    // Only the smallest levels are common to both chains. They lie at the front of the old block,
    // so they are still there if the attempt above has already shortened it.
    uint32_t kept = levels < prevLevels ? levels : prevLevels;
    for (uint32_t i = 0; i < kept; ++i) {
        // New level i + grow (or i) holds what old level i (or i + shrink) held.
        uint32_t newLevel = levels > prevLevels ? i + (levels - prevLevels) : i;
        // Going from 8 levels to 6, new level 0 takes old level 2; going from 6 to 8, old level 0
        // lands in new level 2.
        uint32_t oldLevel = levels > prevLevels ? i : i + (prevLevels - levels);
        std::memcpy(moved[newLevel], bits[oldLevel],
                    size_t(ImgCalcLevelSize(bitCount, blockSize, dims, newLevel)));
    }
    // Must come after the copy, as both the old table and the old pixels are read from this block.
    MemFree(bits);
    return moved;
}

ImgBits ImgMemResize(ImgBits bits, EGrFormat format, Coord2u dims, uint32_t levels) {
    ASSERT(format < GR_FORMATS);
    ASSERT(!(ImgFmtClassify(format) & IMG_FMT_PALETTED));
    return ImgMemResizeBlock(bits, ImgFmtGetBitsPerPixel(format), ImgFmtGetBlockSize(format),
                             dims, levels);
}

// Returns 1 only if the block's size and every table entry are what the allocator would have
// produced. Each check makes the reads of the next one valid, so their order matters. `bits` must
// be null or something MemSize can measure.
int ImgMemValidateBlock(const void* bits, uint32_t bitCount, Coord2u blockSize, Coord2u dims,
                        uint32_t levels, bool withPalette) {
    CheckBlockSize(blockSize);
    if (!bits)
        return 0;
    levels        = ClampLevels(dims, levels);
    uint64_t size = MemSize(bits);
    // The levels' entries and one null must fit before any entry is read.
    if (uint64_t(levels) * IMG_MEM_ENTRY_BYTES + IMG_MEM_ENTRY_BYTES >= size)
        return 0;
    auto     table        = static_cast<const uint8_t* const*>(bits);
    uint64_t paletteBytes = withPalette ? IMG_MEM_PALETTE_BYTES : 0;
    uint64_t smallest     = EntryOffset(table, levels - 1);
    if (smallest < paletteBytes || smallest > size)
        return 0;
    // The division drops a remainder, but an offset that is not a whole number of entries fails
    // later, when TableMatches computes the expected address.
    uint64_t slots = (smallest - paletteBytes) / IMG_MEM_ENTRY_BYTES;
    // A table with no spare entry cannot be one of ours.
    if (slots <= levels)
        return 0;
    ImgMemLayout layout =
        ImgMemCalcLayout(bitCount, blockSize, dims, levels, uint32_t(slots), withPalette);
    uint64_t total = ImgMemLayoutTotal(layout);
    // The lower bound also ensures that all slots lie inside the block before TableMatches reads
    // the spare ones. The upper bound allows for the heap rounding sizes up.
    if (size < total || size > total + IMG_MEM_SLACK_BYTES)
        return 0;
    return TableMatches(table, bitCount, blockSize, dims, levels, uint32_t(slots),
                        layout.tableBytes + paletteBytes);
}

int ImgMemValidate(const void* bits, EGrFormat format, Coord2u dims, uint32_t levels,
                   bool withPalette) {
    ASSERT(format < GR_FORMATS);
    // Palette space counts only for paletted formats, matching ImgMemAlloc, which reserves none
    // for others.
    return ImgMemValidateBlock(bits, ImgFmtGetBitsPerPixel(format), ImgFmtGetBlockSize(format),
                               dims, levels, withPalette && IsPaletted(format));
}

int ImgMemValidateCubeBlock(const void* cube, uint32_t bitCount, Coord2u blockSize, Coord2u dims,
                            uint32_t levels) {
    CheckBlockSize(blockSize);
    if (!cube)
        return 0;
    levels        = ClampLevels(dims, levels);
    uint64_t size = MemSize(cube);
    // Covers the head and the least table that the first face can have, so the reads below stay
    // inside the block.
    if (size <= uint64_t(levels) * IMG_MEM_ENTRY_BYTES + IMG_MEM_ENTRY_BYTES + IMG_CUBE_HEAD_BYTES)
        return 0;
    auto           head  = static_cast<const ImgCubeBlock*>(cube);
    const uint8_t* base  = static_cast<const uint8_t*>(cube);
    auto           face0 = reinterpret_cast<const uint8_t* const*>(base + IMG_CUBE_HEAD_BYTES);
    // The first face has a fixed place right after the head, so it can be checked before the face
    // size is known.
    if (reinterpret_cast<const void*>(head->faces[0]) != face0)
        return 0;
    // The slot count is taken from the first face alone; the loop below then holds every face to
    // it.
    uint64_t slots = EntryOffset(face0, levels - 1) / IMG_MEM_ENTRY_BYTES;
    // Too few slots would trip the assertion in ImgMemCalcLayout, and a wrapped offset gives a
    // count far beyond the block.
    if (slots <= levels || slots * IMG_MEM_ENTRY_BYTES > size)
        return 0;
    ImgMemLayout layout = ImgMemCalcLayout(bitCount, blockSize, dims, levels, uint32_t(slots), false);
    uint64_t     face   = CubeFaceBytes(layout);
    uint64_t     total  = IMG_CUBE_FACES * face + IMG_CUBE_HEAD_BYTES;
    if (size < total || size > total + IMG_MEM_SLACK_BYTES)
        return 0;
    for (uint32_t f = 0; f < IMG_CUBE_FACES; ++f) {
        // The address is computed from the layout and compared with the head, so a table is read
        // only at a place already known to lie inside the block.
        auto expected = reinterpret_cast<const uint8_t* const*>(base + IMG_CUBE_HEAD_BYTES + f * face);
        if (reinterpret_cast<const void*>(head->faces[f]) != expected)
            return 0;
        if (!TableMatches(expected, bitCount, blockSize, dims, levels, uint32_t(slots),
                          layout.tableBytes))
            return 0;
    }
    return 1;
}

int ImgMemValidateCube(const void* cube, EGrFormat format, Coord2u dims, uint32_t levels) {
    ASSERT(format < GR_FORMATS);
    ASSERT(!(ImgFmtClassify(format) & IMG_FMT_PALETTED));
    return ImgMemValidateCubeBlock(cube, ImgFmtGetBitsPerPixel(format), ImgFmtGetBlockSize(format),
                                   dims, levels);
}
