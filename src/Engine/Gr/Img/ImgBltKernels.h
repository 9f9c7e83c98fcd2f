// The registrations of the block-format kernels, kept beside their bodies and
// read by the blit registry's lookup.
#pragma once
#include <cstdint>

#include "Engine/Gr/Img/ImgBlt.h"

extern const ImgBltKernel g_imgBltDxtKernels[];
extern const uint32_t     g_imgBltDxtKernelCount;

// The given pitches, or packed ones computed into `own`.
const int32_t* ImgBltPitchesOr(const int32_t* given, EGrFormat format, uint32_t width,
                               uint32_t levels, int32_t own[]);

// One pass, or two through `buffer` (rows of size.x ARGB 8888 words).
void ImgBltRunPasses(const ImgBltKernel* passOne, const ImgBltKernel* passTwo, uint8_t* buffer,
                     uint8_t* dest, const uint8_t* destPalette, const ImgPalInverse* inverse,
                     int32_t destPitch, const uint8_t* source, const uint8_t* sourcePalette,
                     int32_t sourcePitch, Coord2u size);

// Palettes count only for paletted formats, which must have one.
const uint8_t* ImgBltCheckPalette(EGrFormat format, const uint8_t* palette, const char* message);
