// Colour adjustment: a 3x4 colour matrix applied in place to every level of
// an image, through one kernel per pixel format. Brightness, contrast,
// per-channel brightness and scale, hue, saturation and lightness are all such
// matrices, composed one onto another.
#pragma once
#include <cstdint>

#include "Engine/Gr/Img/ImgFmt.h"
#include "Engine/Gr/Img/ImgMem.h"

// Rows: new blue, new green, new red; in each row the weights of the old blue,
// green and red, then a constant in 0..255 units. Alpha is never changed.
struct ImgAdjMatrix {
    float m[12];
};

// The matrix in 16.16 fixed point, as the kernels take it.
struct ImgAdjFixed {
    int32_t m[12];
};

// Adjusts one level (dims {x, y}) in place.
using ImgAdjProc = void (*)(uint8_t* level, Coord2u dims, const ImgAdjFixed& matrix);

struct ImgAdjKernel {
    EGrFormat  format;
    ImgAdjProc Adjust;
};

// The kernel of a format; null for a format that cannot be adjusted.
const ImgAdjKernel* ImgAdjFindKernel(EGrFormat format);

// Adjusts levels 0 .. levels - 1 (dims of level 0) in place.
void ImgAdjApply(ImgBits bits, EGrFormat format, Coord2u dims, uint32_t levels,
                 const ImgAdjMatrix* matrix);

// Each entry times 65536, truncated toward zero, kept inside 32 bits (NaN gives 0).
ImgAdjFixed ImgAdjToFixed(const ImgAdjMatrix& matrix);

void ImgAdjIdentity(ImgAdjMatrix* matrix);
// matrix = step x matrix: the step applies after what the matrix already does.
void ImgAdjConcat(const ImgAdjMatrix& step, ImgAdjMatrix* matrix);
void ImgAdjBrightnessContrast(float brightness, float contrast, ImgAdjMatrix* matrix);
void ImgAdjChannelBrightness(float blueBrightness, float greenBrightness, float redBrightness,
                             float contrast, ImgAdjMatrix* matrix);
void ImgAdjScale(float blueScale, float greenScale, float redScale, ImgAdjMatrix* matrix);
// Rotates the hue about the grey axis, scales saturation and lightness.
void ImgAdjHue(float angle, float saturation, float value, ImgAdjMatrix* matrix);
