// Resampling of ARGB 8888 images (rows packed, one level) with a cubic filter
// of the caller's sharpness; colours are averaged in proportion to their
// opacity, so transparent pixels do not bleed into the result. Single-precision
// floats throughout, in a fixed order: the results are the same everywhere.
#pragma once
#include <cstdint>

#include "Engine/Gr/Img/ImgFmt.h"

// The cubic convolution weights of taps -1, 0, +1 and +2 at fraction t
// (parameter -sharpness; 0.5 is Catmull-Rom). They add up to 1.
float ImgScaleB0(float t, float sharpness);
float ImgScaleB1(float t, float sharpness);
float ImgScaleB2(float t, float sharpness);
float ImgScaleB3(float t, float sharpness);

// Fills dest (destDims, at least 1 x 1) from source. Exact halving of both
// sides to powers of two takes the halving filter, anything else the general one.
void ImgScale(uint32_t* dest, Coord2u destDims, const uint32_t* source, Coord2u sourceDims,
              float sharpness);
// Both sides of source powers of two and at least 2; dest is half of each.
void ImgScaleHalve(uint32_t* dest, const uint32_t* source, Coord2u sourceDims, float sharpness);
void ImgScaleGeneral(uint32_t* dest, Coord2u destDims, const uint32_t* source, Coord2u sourceDims,
                     float sharpness);

// The filter's paths; each gives the same bits. The fastest one that the
// processor has is taken; tests and benchmarks name one.
enum ImgScalePath : uint32_t { IMG_SCALE_PATH_PORTABLE, IMG_SCALE_PATH_SSE2 };
bool ImgScalePathAvailable(ImgScalePath path);
void ImgScaleHalvePath(ImgScalePath path, uint32_t* dest, const uint32_t* source, Coord2u sourceDims,
                       float sharpness);
void ImgScaleGeneralPath(ImgScalePath path, uint32_t* dest, Coord2u destDims,
                         const uint32_t* source, Coord2u sourceDims, float sharpness);
