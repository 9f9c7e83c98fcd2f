// Mip generation: each smaller level built from the one above by a two-by-two
// reduction whose rounding is fixed per format; alpha samples of DXT5 levels;
// and the two alpha maps that unpack a texture's alpha.
#pragma once
#include <cstdint>

#include "Engine/Gr/Img/ImgFmt.h"
#include "Engine/Gr/Img/ImgMem.h"

// One destination level of `destDims` from the level above; pitches in bytes
// (of block rows for block formats), 0 for packed rows.
using ImgMipProc = void (*)(uint8_t* dest, uint32_t destPitch, Coord2u destDims,
                            const uint8_t* source, uint32_t sourcePitch);

struct ImgMipKernel {
    EGrFormat  format;
    ImgMipProc ShrinkXY;  // source twice as wide and twice as high
    ImgMipProc ShrinkX;   // source twice as wide, one texel high
    ImgMipProc ShrinkY;   // source one texel wide, twice as high
};

const ImgMipKernel* ImgMipLookup(EGrFormat format);

// Writes levels levelsProvided .. levelsRequested - 1, each from the one before.
// `pitches` (optional) holds each level's pitch, 0 meaning packed.
void ImgMipGenerate(ImgBits bits, EGrFormat format, Coord2u dims, const uint32_t* pitches,
                    uint32_t levelsProvided, uint32_t levelsRequested);

// The alpha, 0..255, of the DXT5 texel nearest below (u, v); u and v are
// clamped to 0..1 (NaN counts as 0).
uint32_t ImgSampleAlpha(const uint8_t* bits, EGrFormat format, Coord2u dims, float u, float v);

using ImgUnpackProc = void (*)(uint8_t* level, Coord2u dims);

struct ImgUnpackKernel {
    EGrFormat     format;
    uint32_t      flag;
    ImgUnpackProc Unpack;
};

const ImgUnpackKernel* ImgUnpackLookup(EGrFormat format, uint32_t flag);

// Flag 1 doubles alphas below 128 and makes the rest 255; flag 0 makes alphas
// below 128 zero and doubles the rest less 256.
void ImgUnpackApply(ImgBits bits, EGrFormat format, Coord2u dims, uint32_t levels, uint32_t flag);
