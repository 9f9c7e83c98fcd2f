// The post-processing passes' built-in material files, authored here as
// shader assembly and compiled into the program
// (src/Engine/Services/PostProc/PostProcBuiltin.inc). Every pass draws a
// full-screen quad (or the 40 x 40 grid) whose positions run 0 to 1 with y
// down the screen; its vertex program maps them to the whole viewport and
// hands them on as texture coordinates. Pixel programs add half a source
// texel to reach texel centres, and read these constants:
//   bloom combines   scene + bloom x b (b = (BloomAmount - 0.008) / 0.98);
//                    smooth add: scene + bloom x b x (1 - scene);
//                    saturation s likewise: mix(grey, colour, s);
//                    tint: colour x (1 - amount x (1 - tint colour))
//   distortion       the plain combine with u moved by amplitude x
//                    sin(v x frequency + phase) on the grid's vertices
//   blurs            nine-tap Gaussian through five bilinear taps, x weight
//   copy, downsample the source at the texel, or a 4 x 4 box in four taps
//   HD bloom         ScreenViewport's region read in four taps (the first
//                    level squares the colour, the upsample is a tent)
//   motion blur      the source zoomed around the centre, alpha = amount,
//                    blended over the target
//   transfer         1 - amount x (1 - source), multiplied into the target
//   FXAA, SSAO       a luma-edge blend; depth differences of four neighbours
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "content/ContentBytes.h"

enum ContentPostProcPass : uint32_t {
    CONTENT_POST_BLOOM,
    CONTENT_POST_BLOOM_SMOOTH_ADD,
    CONTENT_POST_BLOOM_SATURATION,
    CONTENT_POST_BLOOM_TINT,
    CONTENT_POST_DISTORT,
    CONTENT_POST_BLUR_H,
    CONTENT_POST_BLUR_V,
    CONTENT_POST_COPY,
    CONTENT_POST_DOWNSAMPLE,
    CONTENT_POST_HD_DOWNSAMPLE_FIRST,
    CONTENT_POST_HD_DOWNSAMPLE,
    CONTENT_POST_HD_UPSAMPLE,
    CONTENT_POST_FXAA,
    CONTENT_POST_MOTION_BLUR,
    CONTENT_POST_TRANSFER,
    CONTENT_POST_SSAO,
    CONTENT_POST_PASSES,
};

// The material files, by pass.
std::vector<ContentBytes> ContentPostProcWrite();
// The arrays as C++ source, the form PostProcBuiltin.inc holds.
std::string ContentPostProcSource(const std::vector<ContentBytes>& materials);
