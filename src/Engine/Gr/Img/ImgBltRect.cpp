// Rectangle blits over whole mip chains.
#include "Base/Rtl/Assert.h"
#include "Base/Rtl/Mem.h"
#include "Engine/Gr/Img/ImgBlt.h"
#include "Engine/Gr/Img/ImgBltKernels.h"
#include "Engine/Gr/Img/ImgMip.h"

namespace {

// Zero is refused, and v & (v - 1) clears the lowest set bit, so 8 & 7 gives 0 and passes while 12
// & 11 gives 8 and fails.
bool IsPow2(uint32_t v) { return v && !(v & (v - 1)); }

// Divides by 2^shift rounding up: 5 with shift 2 is (5 + 3) >> 2 = 2. The sum is 64-bit, so a
// value near 2^32 does not wrap.
uint32_t CeilShift(uint32_t v, uint32_t shift) {
    return uint32_t((uint64_t(v) + (uint64_t(1) << shift) - 1) >> shift);
}

// One axis of a blit. Positions are level-0 pixels, so the exact position at
// level L is the integer over 2^L: nothing is rounded until a level asks.
struct Axis {
    uint32_t destBlock, sourceBlock;   // block side of each format
    // A half-open range that ImgBltRect asserts to lie on block edges, so the divisions in Outer
    // lose nothing: 4..12 with blocks of 4 is blocks 1..3, and 0..2 at level 1.
    uint32_t destStart, destEnd;       // the destination rectangle
    uint32_t sourceStart;              // where it starts in the source
    uint32_t destSide, sourceSide;     // level 0

    // The level's outer destination span in blocks: every block it touches.
    void Outer(uint32_t level, uint32_t* b0, uint32_t* b1) const {
        *b0 = (destStart / destBlock) >> level;
        *b1 = CeilShift(destEnd / destBlock, level);
    }

    // Both starts name the same pixel at this level, in steps of the smaller block.
    bool InStep(uint32_t level) const {
        // With blocks of 4 and starts 8 and 4, level 0 has unit 4 and remainders 0 and 0, so it is
        // in step. Level 1 has unit 8 and remainders 0 and 4, so it is not.
        uint64_t unit = uint64_t(destBlock < sourceBlock ? destBlock : sourceBlock) << level;
        return (destStart % unit) == (sourceStart % unit);
    }

    // The inner span in level pixels: whole blocks of both images inside the
    // exact rectangle; false when empty. `delta` maps destination to source pixels.
    bool Inner(uint32_t level, uint32_t* x0, uint32_t* x1, int64_t* delta) const {
        // Must come before the division for `delta`: starts in step differ by a multiple of
        // 2^level, so the quotient is exact, also when it is negative.
        if (!InStep(level))
            return false;
        *delta = (int64_t(sourceStart) - int64_t(destStart)) / (int64_t(1) << level);
        uint32_t destLevel = ImgLevelSide(destSide, level), sourceLevel = ImgLevelSide(sourceSide, level);
        // An edge may sit on a block boundary or on the level's own end, because a level can be
        // narrower than its block: in a level 2 pixels wide with blocks of 4, x = 2 still fits.
        // Both images must agree on the same x.
        auto fits = [&](int64_t x) {
            int64_t s = x + *delta;
            return (x % destBlock == 0 || x == destLevel) && s >= 0 &&
                   (s % sourceBlock == 0 || s == sourceLevel) && s <= sourceLevel;
        };
        // The start rounds up and the end rounds down, so no pixel that is only partly covered is
        // copied. For 4..12 level 2 gives 1..3, and level 3 gives 1..1, which is empty.
        int64_t lo = CeilShift(destStart, level), hi = destEnd >> level;
        while (lo < hi && !fits(lo))
            ++lo;
        // Runs after `lo` has settled and stops on it, so a span without a fitting edge ends empty
        // rather than reversed.
        while (hi > lo && !fits(hi))
            --hi;
        *x0 = uint32_t(lo);
        *x1 = uint32_t(hi);
        return lo < hi;
    }
};

// A view of one image's mip chain; it owns neither the level pointers nor the pitches.
struct Image {
    ImgBits        bits;
    const int32_t* pitches;
    Coord2u        block;
    uint32_t       blockBytes;

    // Takes level pixels and returns the start of the block that holds them; a pitch spans one row
    // of blocks. With 4-pixel blocks of 8 bytes, x = 8 is 16 bytes into the row.
    uint8_t* At(uint32_t level, uint32_t x, uint32_t y) const {
        return bits[level] + ptrdiff_t(y / block.y) * pitches[level] + size_t(x / block.x) * blockBytes;
    }
};

// Multiplies before dividing, so formats under one byte per pixel stay exact: 4 bits in a 4x4
// block is 4 * 4 * 4 / 8 = 8 bytes.
uint32_t BlockBytes(EGrFormat format, Coord2u block) {
    return ImgFmtGetBitsPerPixel(format) * block.x * block.y / 8;
}

void Regen(const Image& dest, EGrFormat format, Coord2u dims, uint32_t level, ImgRect r) {
    // Strips are often empty, where the inner edge meets the outer one, and ImgBltRegenRect
    // asserts that its rectangle is not.
    if (r.x1 > r.x0 && r.y1 > r.y0)
        ImgBltRegenRect(dest.bits, format, dims, dest.pitches, dest.block, dest.blockBytes, r, level);
}

}  // namespace

// Rebuilds a rectangle, given in blocks, from the area twice as large in the level above of the
// same image. That level must already hold its final pixels.
void ImgBltRegenRect(ImgBits destBits, EGrFormat destFormat, Coord2u destDims,
                     const int32_t* destPitches, Coord2u blockSize, uint32_t bytesPerBlock,
                     ImgRect rect, uint32_t level) {
    ASSERT(IsPow2(destDims.x));
    ASSERT(IsPow2(destDims.y));
    ASSERT(rect.x1 > rect.x0);
    ASSERT(rect.y1 > rect.y0);
    ASSERT(level);
    uint32_t above = level - 1;
    // Block (3, 1) here starts at block (6, 2) above, hence twice the offset taken with the pitch
    // of the level above.
    uint8_t* source = destBits[above] + 2 * (ptrdiff_t(rect.y0) * destPitches[above] +
                                             ptrdiff_t(rect.x0) * bytesPerBlock);
    uint8_t* dest = destBits[level] + ptrdiff_t(rect.y0) * destPitches[level] +
                    ptrdiff_t(rect.x0) * bytesPerBlock;
    // The region is measured in pixels of the level above: one 4x4 block here asks for 8x8 there,
    // which is clipped to 4x4 when that level is only 4 pixels wide and high.
    uint32_t w = 2 * (rect.x1 - rect.x0) * blockSize.x, h = 2 * (rect.y1 - rect.y0) * blockSize.y;
    uint32_t sideX = ImgLevelSide(destDims.x, above), sideY = ImgLevelSide(destDims.y, above);
    // Clipped to the level above: its own edge, not the rounding of its blocks.
    Coord2u  region = {w < sideX ? w : sideX, h < sideY ? h : sideY};
    uint8_t* table[2] = {source, dest};
    uint32_t pitches[2] = {uint32_t(destPitches[above]), uint32_t(destPitches[level])};
    ImgMipGenerate(table, destFormat, region, pitches, 1, 2);
}

// Each level is copied straight from the source while the rectangle falls on whole blocks of both
// images, with partly covered edge blocks rebuilt from the level above. From the first level where
// that fails, all touched blocks are rebuilt. Levels must go from large to small, because each one
// may read the one before it.
void ImgBltRect(ImgBits destBits, const uint8_t* destPalette, EGrFormat destFormat,
                Coord2u destPos, Coord2u destDims, const int32_t* destPitches,
                ImgBits sourceBits, const uint8_t* sourcePalette, EGrFormat sourceFormat,
                ImgRect sourceRect, Coord2u sourceDims, const int32_t* sourcePitches,
                uint32_t levels, uint32_t flags, uint32_t* passCount) {
    destPalette   = ImgBltCheckPalette(destFormat, destPalette, "destPalette");
    sourcePalette = ImgBltCheckPalette(sourceFormat, sourcePalette, "sourcePalette");
    ASSERT(IsPow2(destDims.x));
    ASSERT(IsPow2(destDims.y));
    ASSERT(IsPow2(sourceDims.x));
    ASSERT(IsPow2(sourceDims.y));
    // A position equal to the side is allowed; it leaves a width or height of 0 and the call
    // returns early.
    ASSERT(destPos.x <= destDims.x);
    ASSERT(destPos.y <= destDims.y);
    ASSERT(sourceRect.x0 <= sourceDims.x);
    ASSERT(sourceRect.y0 <= sourceDims.y);
    ASSERT(sourceRect.x1 >= sourceRect.x0);
    ASSERT(sourceRect.y1 >= sourceRect.y0);
    ASSERT(!(flags & GR_BLT_PRESERVE_DEST_RGB) || !(flags & GR_BLT_PRESERVE_DEST_ALPHA));
    ASSERT(!(flags & GR_BLT_PRESERVE_DEST_RGB) || (ImgFmtClassify(destFormat) & IMG_FMT_COLOR));
    ASSERT(!(flags & GR_BLT_PRESERVE_DEST_ALPHA) || (ImgFmtClassify(destFormat) & IMG_FMT_ALPHA));
    ASSERT(levels);
    // The local pitch arrays further down have MAX_LEVEL_COUNT entries.
    ASSERT(levels < MAX_LEVEL_COUNT);

    Coord2u destBlock = ImgFmtGetBlockSize(destFormat), sourceBlock = ImgFmtGetBlockSize(sourceFormat);
    uint32_t destBlockMaskX = destBlock.x - 1, destBlockMaskY = destBlock.y - 1;
    uint32_t sourceBlockMaskX = sourceBlock.x - 1, sourceBlockMaskY = sourceBlock.y - 1;
    ASSERT(!(destDims.x & destBlockMaskX));
    ASSERT(!(destDims.y & destBlockMaskY));
    ASSERT(!(sourceDims.x & sourceBlockMaskX));
    ASSERT(!(sourceDims.y & sourceBlockMaskY));

    // The source is read only inside its level: its end is clipped to it, and
    // the destination shrinks with it.
    ImgRect sourceClip = sourceRect;
    // The start is no greater than either candidate for the end, by the assertions above, so the
    // subtraction for `w` and `h` cannot wrap.
    sourceClip.x1 = sourceClip.x1 < sourceDims.x ? sourceClip.x1 : sourceDims.x;
    sourceClip.y1 = sourceClip.y1 < sourceDims.y ? sourceClip.y1 : sourceDims.y;
    uint32_t w = sourceClip.x1 - sourceClip.x0, h = sourceClip.y1 - sourceClip.y0;
    // The destination cuts the size too: at position 48 in a side of 64, at most 16 pixels remain.
    if (w > destDims.x - destPos.x)
        w = destDims.x - destPos.x;
    if (h > destDims.y - destPos.y)
        h = destDims.y - destPos.y;
    // Set before the early return, so the caller gets a value even when nothing is copied.
    if (passCount)
        *passCount = 1;
    // Nothing of the source lands inside the destination: nothing to do.
    if (!w || !h)
        return;
    ImgRect destRect = {destPos.x, destPos.y, destPos.x + w, destPos.y + h};
    ASSERT(!(destRect.x0 & destBlockMaskX));
    ASSERT(!(destRect.y0 & destBlockMaskY));
    ASSERT(!(destRect.x1 & destBlockMaskX));
    ASSERT(!(destRect.y1 & destBlockMaskY));
    ASSERT(!(sourceClip.x0 & sourceBlockMaskX));
    ASSERT(!(sourceClip.y0 & sourceBlockMaskY));
    // Checks x0 + w and not sourceClip.x1, because the destination may have shortened the width.
    ASSERT(!((sourceClip.x0 + w) & sourceBlockMaskX));
    ASSERT(!((sourceClip.y0 + h) & sourceBlockMaskY));

    const ImgBltKernel *passOne, *passTwo;
    ImgBltSelectPasses(destFormat, sourceFormat, flags, destPalette == sourcePalette, &passOne,
                       &passTwo);
    // Holds 4 bytes for each pixel of level 0, the largest copy, so the smaller levels reuse it.
    // It is needed only for a second pass.
    uint8_t* buffer = passTwo ? static_cast<uint8_t*>(MEMALLOC(size_t(w) * h * 4 + 4, 0)) : nullptr;
    int32_t destPitchesOwn[MAX_LEVEL_COUNT], sourcePitchesOwn[MAX_LEVEL_COUNT];
    // The pitches may point into the local arrays from here on, so they must not outlive this
    // call.
    destPitches   = ImgBltPitchesOr(destPitches, destFormat, destDims.x, levels, destPitchesOwn);
    sourcePitches = ImgBltPitchesOr(sourcePitches, sourceFormat, sourceDims.x, levels, sourcePitchesOwn);
    ImgPalInverse* inverse = destPalette ? ImgPalBuildInverse(destPalette) : nullptr;

    const Image dest = {destBits, destPitches, destBlock, BlockBytes(destFormat, destBlock)};
    const Image source = {sourceBits, sourcePitches, sourceBlock, BlockBytes(sourceFormat, sourceBlock)};
    const Axis ax = {destBlock.x, sourceBlock.x, destRect.x0, destRect.x1, sourceClip.x0,
                     destDims.x, sourceDims.x};
    const Axis ay = {destBlock.y, sourceBlock.y, destRect.y0, destRect.y1, sourceClip.y0,
                     destDims.y, sourceDims.y};

    uint32_t level = 0;
    for (; level < levels; ++level) {
        uint32_t x0, x1, y0, y1;
        int64_t  dx, dy;
        // When the x axis fails, the y axis is not evaluated and y0, y1 and dy stay unset; they
        // are read only once `inner` is true.
        bool     inner = ax.Inner(level, &x0, &x1, &dx) && ay.Inner(level, &y0, &y1, &dy);
        if (!inner) {
            // Level 0 cannot fail, since the block assertions above make its inner span the whole
            // rectangle. Starts that are out of step at one level stay so at smaller ones, as the
            // unit only doubles.
            ASSERT(level);
            break;
        }
        Coord2u size = {x1 - x0, y1 - y0};
        uint8_t* d = dest.At(level, x0, y0);
        // dx and dy can be negative; Inner accepted only edges whose source position is 0 or more.
        const uint8_t* s = source.At(level, uint32_t(x0 + dx), uint32_t(y0 + dy));
        ImgBltRunPasses(passOne, passTwo, buffer, d, destPalette, inverse, destPitches[level], s,
                        sourcePalette, sourcePitches[level], size);
        if (level) {
            // The strips between the outer and inner rectangles, in blocks.
            ImgRect o, i = {x0 / destBlock.x, y0 / destBlock.y, (x1 + destBlockMaskX) / destBlock.x,
                            (y1 + destBlockMaskY) / destBlock.y};
            ax.Outer(level, &o.x0, &o.x1);
            ay.Outer(level, &o.y0, &o.y1);
            // The upper and lower strips take the full outer width, and the left and right ones
            // only the rows between them, so no corner is rebuilt twice.
            Regen(dest, destFormat, destDims, level, {o.x0, o.y0, o.x1, i.y0});
            Regen(dest, destFormat, destDims, level, {o.x0, i.y1, o.x1, o.y1});
            Regen(dest, destFormat, destDims, level, {o.x0, i.y0, i.x0, i.y1});
            Regen(dest, destFormat, destDims, level, {i.x1, i.y0, o.x1, i.y1});
        }
    }
    // Below the last direct level every touched block is rebuilt from above.
    for (; level < levels; ++level) {
        ImgRect o;
        ax.Outer(level, &o.x0, &o.x1);
        ay.Outer(level, &o.y0, &o.y1);
        // The result is the source of the next pass of this loop, so the levels cannot be
        // reordered.
        Regen(dest, destFormat, destDims, level, o);
    }
    if (inverse)
        ImgPalFreeInverse(inverse);
    MemFree(buffer);
    if (passCount)
        *passCount = passTwo ? 2 : 1;
}
