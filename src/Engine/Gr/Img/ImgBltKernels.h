// The registrations of the block-format kernels, kept beside their bodies and
// read by the blit registry's lookup.
#pragma once
#include <cstdint>

#include "Engine/Gr/Img/ImgBlt.h"

extern const ImgBltKernel g_imgBltDxtKernels[];
extern const uint32_t     g_imgBltDxtKernelCount;
