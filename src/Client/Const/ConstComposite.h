// What the composite textures of characters are made of.
#pragma once
#include <cstdint>

#include "Engine/Model/MdlBlit.h"

constexpr uint32_t CHAR_APPEARANCE_SEXES = 2;
constexpr uint32_t COMPOSITE_COMPONENTS  = 8;
constexpr uint32_t COMPOSITE_TYPES       = 20;

struct ConstCompositeList {
    const uint32_t* entries;
    const uint32_t* offsets;  // COMPOSITE_COMPONENTS + 1
};

struct ConstCompositeDims {
    uint32_t width;
    uint32_t height;
};

const uint32_t* ConstCompositeGetComponents(uint32_t profession, uint32_t sex, uint32_t blitId,
                                            uint32_t component, uint32_t* count);
uint32_t        ConstCompositeGetComponentOfType(uint32_t type);
ConstCompositeDims ConstCompositeGetDims(uint32_t blitId);
uint32_t        ConstCompositeGetFormat(uint32_t blitId);  // an EGrFormat

// The ranges both lookups assert.
void ConstCompositeCheckArgs(uint32_t profession, uint32_t sex, uint32_t blitId, uint32_t component,
                             const uint32_t* count);

// A rectangle of a composite layout in full-resolution pixels, right and bottom exclusive.
struct ConstCompositeRect {
    uint32_t left, top, right, bottom;
};
// The rectangles a component paints on a blit texture (none on blits 3..5).
const ConstCompositeRect* ConstCompositeGetRects(uint32_t profession, uint32_t sex, uint32_t blitId,
                                                 uint32_t component, uint32_t* count);
