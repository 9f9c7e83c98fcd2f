// Flips of every level of an image in place: horizontal, vertical or both (the
// rotation by 180 degrees). Block formats are flipped by moving whole blocks and
// the index fields inside them, so they stay bit for bit what they were.
#pragma once
#include <cstdint>

#include "Engine/Gr/Img/ImgFmt.h"
#include "Engine/Gr/Img/ImgMem.h"

// Flips one level of `dims` texels whose rows (of blocks) lie `pitch` bytes apart.
using ImgFlipProc = void (*)(uint8_t* bits, Coord2u dims, uint32_t pitch);

struct ImgFlipKernel {
    uint32_t    kind;  // bits per texel, or the block kind of a compressed format
    uint32_t    flipX, flipY;
    ImgFlipProc Flip;
};

// The kernel of exactly this kind and direction, or null.
const ImgFlipKernel* ImgFlipLookup(uint32_t kind, uint32_t flipX, uint32_t flipY);

// Flips levels 0 .. levels - 1 (dims of level 0) in place.
void ImgFlipApply(ImgBits bits, EGrFormat format, uint32_t width, uint32_t height,
                  uint32_t levels, uint32_t flipX, uint32_t flipY);
