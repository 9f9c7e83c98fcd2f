/*
 * Converts every level of an image between two formats. ImgBltConvert checks the palettes, fills
 * in pitches the caller left null, picks one kernel or a pair that meets in ARGB 8888, and runs
 * the choice level by level. The scratch buffer and the inverse palette table are made once before
 * the loop, shared by the levels and released after it.
 */
#include "Engine/Gr/Img/ImgBlt.h"

#include "Base/Rtl/Assert.h"
#include "Base/Rtl/Mem.h"
#include "Engine/Gr/Img/ImgBltKernels.h"

void ImgBltSelectPasses(EGrFormat destFormat, EGrFormat sourceFormat, uint32_t mode,
                        bool palettesEqual, const ImgBltKernel** passOne,
                        const ImgBltKernel** passTwo) {
    // A paletted copy between different palettes is quantised again through ARGB.
    bool direct = destFormat != sourceFormat || palettesEqual || (mode & GR_BLT_BLEND);
    *passOne = direct ? ImgBltLookup(destFormat, sourceFormat, mode) : nullptr;
    *passTwo = nullptr;
    // With no direct kernel, the first pass only decodes, so it is looked up with mode 0; the mode
    // bits concern the real destination and go to the second pass.
    if (*passOne)
        return;
    *passOne = ImgBltLookup(GR_FORMAT_ARGB_8888, sourceFormat, 0);
    *passTwo = ImgBltLookup(destFormat, GR_FORMAT_ARGB_8888, mode);
    ASSERT(*passOne);
    ASSERT(*passTwo);
}

void ImgBltCalcPitches(EGrFormat format, uint32_t width, uint32_t levels, int32_t pitches[]) {
    Coord2u  block = ImgFmtGetBlockSize(format);
    uint32_t bits  = ImgFmtGetBitsPerPixel(format);
    for (uint32_t level = 0; level < levels; ++level) {
        // Rounds up to whole blocks; the mask needs a block width that is a power of two. With
        // blocks 4 wide, a side of 5 gives 8 and a side of 1 gives 4.
        uint32_t w = (ImgLevelSide(width, level) + block.x - 1) & ~(block.x - 1);
        // Bytes of one row of blocks: 8 pixels x 4 rows x 4 bits / 8 = 16. The product is taken in
        // 64 bits so that it cannot wrap before the division.
        pitches[level] = int32_t(uint64_t(w) * block.y * bits / 8);
    }
}

// A filled `own` is returned by pointer, so it must outlive the use of the result.
const int32_t* ImgBltPitchesOr(const int32_t* given, EGrFormat format, uint32_t width,
                               uint32_t levels, int32_t own[]) {
    if (given)
        return given;
    ImgBltCalcPitches(format, width, levels, own);
    return own;
}

void ImgBltRunPasses(const ImgBltKernel* passOne, const ImgBltKernel* passTwo, uint8_t* buffer,
                     uint8_t* dest, const uint8_t* destPalette, const ImgPalInverse* inverse,
                     int32_t destPitch, const uint8_t* source, const uint8_t* sourcePalette,
                     int32_t sourcePitch, Coord2u size) {
    if (!passTwo) {
        passOne->Blt(dest, destPalette, inverse, destPitch, source, sourcePalette, sourcePitch, size);
        return;
    }
    int32_t bufferPitch = int32_t(size.x * 4);
    passOne->Blt(buffer, nullptr, nullptr, bufferPitch, source, sourcePalette, sourcePitch, size);
    passTwo->Blt(dest, destPalette, inverse, destPitch, buffer, nullptr, bufferPitch, size);
}

// Unpaletted formats give null whatever was passed, so two of them compare as equal palettes in
// ImgBltConvert.
const uint8_t* ImgBltCheckPalette(EGrFormat format, const uint8_t* palette, const char* message) {
    if (!(ImgFmtClassify(format) & IMG_FMT_PALETTED))
        return nullptr;
    ASSERTMSG(palette, message);
    return palette;
}

void ImgBltConvert(ImgBits destBits, const uint8_t* destPalette, EGrFormat destFormat,
                   const int32_t* destPitches, ImgBits sourceBits, const uint8_t* sourcePalette,
                   EGrFormat sourceFormat, const int32_t* sourcePitches, Coord2u dims,
                   uint32_t levels, uint32_t flags, uint32_t* passCount) {
    destPalette   = ImgBltCheckPalette(destFormat, destPalette, "destPalette");
    sourcePalette = ImgBltCheckPalette(sourceFormat, sourcePalette, "sourcePalette");
    ASSERT(levels < MAX_LEVEL_COUNT);

    int32_t destPitchesOwn[MAX_LEVEL_COUNT], sourcePitchesOwn[MAX_LEVEL_COUNT];
    destPitches   = ImgBltPitchesOr(destPitches, destFormat, dims.x, levels, destPitchesOwn);
    sourcePitches = ImgBltPitchesOr(sourcePitches, sourceFormat, dims.x, levels, sourcePitchesOwn);
    const ImgBltKernel *passOne, *passTwo;
    ImgBltSelectPasses(destFormat, sourceFormat, flags, destPalette == sourcePalette, &passOne,
                       &passTwo);
    // Sized for level 0, the largest; smaller levels reuse the start of it with their own tighter
    // pitch.
    uint8_t* buffer = passTwo ? static_cast<uint8_t*>(MEMALLOC(size_t(dims.x) * dims.y * 4, 0))
                              : nullptr;
    ImgPalInverse* inverse = destPalette ? ImgPalBuildInverse(destPalette) : nullptr;

    for (uint32_t level = 0; level < levels; ++level) {
        ASSERT(destBits[level]);
        ASSERT(sourceBits[level]);
        Coord2u size = {ImgLevelSide(dims.x, level), ImgLevelSide(dims.y, level)};
        ImgBltRunPasses(passOne, passTwo, buffer, destBits[level], destPalette, inverse,
                        destPitches[level], sourceBits[level], sourcePalette, sourcePitches[level],
                        size);
    }
    if (inverse)
        ImgPalFreeInverse(inverse);
    MemFree(buffer);
    if (passCount)
        *passCount = passTwo ? 2 : 1;
}
