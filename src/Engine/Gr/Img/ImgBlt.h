// The blit engine: converts whole images between any two formats and copies
// rectangles between images on every level, through small kernels each of
// which knows one destination format, one source format and one mode.
#pragma once
#include <cstdint>

#include "Engine/Gr/Img/ImgFmt.h"
#include "Engine/Gr/Img/ImgMem.h"
#include "Engine/Gr/Img/ImgPal.h"

// Mode bits, both the drivers' flags and the kernels' modes.
constexpr uint32_t GR_BLT_BLEND               = 0x1;
constexpr uint32_t GR_BLT_PRESERVE_DEST_ALPHA = 0x2;
constexpr uint32_t GR_BLT_PRESERVE_DEST_RGB   = 0x4;

// Pitch arrays hold this many entries, so a driver handles at most 12 levels.
constexpr uint32_t MAX_LEVEL_COUNT = 13;

// Converts a rectangle of `dims` pixels. Pitches are the signed byte distance
// between rows (rows of 4 x 4 blocks for a block format). `destInverse` is the
// inverse table of `destPalette` for a P 8 destination.
using ImgBltProc = void (*)(uint8_t* destBits, const uint8_t* destPalette,
                            const ImgPalInverse* destInverse, int32_t destPitch,
                            const uint8_t* sourceBits, const uint8_t* sourcePalette,
                            int32_t sourcePitch, Coord2u dims);

struct ImgBltKernel {
    EGrFormat  dest;
    EGrFormat  source;
    uint32_t   mode;
    ImgBltProc Blt;
};

// The registered kernel of exactly this triple, or null.
const ImgBltKernel* ImgBltLookup(EGrFormat dest, EGrFormat source, uint32_t mode);
// Every registration, for callers that list them.
uint32_t            ImgBltKernelCount();
const ImgBltKernel& ImgBltKernelAt(uint32_t index);

// The row loops of the uncompressed conversions: the same code built for the
// baseline processor and for AVX2, giving the same bytes. The fastest one the
// processor has is taken; tests and benchmarks may name one.
enum ImgBltPath : uint32_t { IMG_BLT_PATH_PORTABLE, IMG_BLT_PATH_AVX2 };
bool       ImgBltPathAvailable(ImgBltPath path);
ImgBltPath ImgBltGetPath();
void       ImgBltSetPath(ImgBltPath path);

// The direct kernel, or the two passes through ARGB 8888 (second null when direct).
void ImgBltSelectPasses(EGrFormat destFormat, EGrFormat sourceFormat, uint32_t mode,
                        bool palettesEqual, const ImgBltKernel** passOne,
                        const ImgBltKernel** passTwo);

// Packed pitches of levels 0 .. levels - 1 of an image `width` wide.
void ImgBltCalcPitches(EGrFormat format, uint32_t width, uint32_t levels, int32_t pitches[]);

// Converts every level. `passCount` (optional) receives 1 or 2.
void ImgBltConvert(ImgBits destBits, const uint8_t* destPalette, EGrFormat destFormat,
                   const int32_t* destPitches, ImgBits sourceBits, const uint8_t* sourcePalette,
                   EGrFormat sourceFormat, const int32_t* sourcePitches, Coord2u dims,
                   uint32_t levels, uint32_t flags, uint32_t* passCount);

struct ImgRect {
    uint32_t x0, y0, x1, y1;
};

// Copies `sourceRect` of the source into the destination at `destPos`, on every
// level of both chains, rebuilding the destination's smaller levels where they
// no longer scale in step. Dims are those of level 0, powers of two.
void ImgBltRect(ImgBits destBits, const uint8_t* destPalette, EGrFormat destFormat,
                Coord2u destPos, Coord2u destDims, const int32_t* destPitches,
                ImgBits sourceBits, const uint8_t* sourcePalette, EGrFormat sourceFormat,
                ImgRect sourceRect, Coord2u sourceDims, const int32_t* sourcePitches,
                uint32_t levels, uint32_t flags, uint32_t* passCount);

// Rebuilds `rect` (in blocks of `level`, at least 1) from the level above.
void ImgBltRegenRect(ImgBits destBits, EGrFormat destFormat, Coord2u destDims,
                     const int32_t* destPitches, Coord2u blockSize, uint32_t bytesPerBlock,
                     ImgRect rect, uint32_t level);
