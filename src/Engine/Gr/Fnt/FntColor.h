// Colour ramps and the converters that turn band coverage into page pixels.
// A ramp holds 17 sub-ramps of 256 packed pixels indexed by coverage: the
// text's own colour, then the glyph over a black shadow of coverage 16 x k
// for k = 0 .. 15. Ramps are cached by key and dropped after 6001 frames
// unused; the graphics core ages them once per frame.
#pragma once
#include <cstdint>

#include "Engine/Gr/Img/ImgFmt.h"

using ColorArgb = uint32_t;  // 0xAARRGGBB

constexpr uint32_t FONT_RAMP_NORMAL        = 0;
constexpr uint32_t FONT_RAMP_BLENDED_BLACK = 256;
constexpr uint32_t FONT_RAMP_ENTRIES       = 17 * 256;
constexpr uint32_t FONT_RAMP_MAX_AGE       = 6001;

// Effect bits of the text flags that choose a converter.
constexpr uint32_t FONT_EFFECT_BOLD           = 0x01;
constexpr uint32_t FONT_EFFECT_INVERSE        = 0x04;
constexpr uint32_t FONT_EFFECT_OUTLINE        = 0x08;
constexpr uint32_t FONT_EFFECT_SHADOW         = 0x10;
constexpr uint32_t FONT_EFFECT_REVERSE_SHADOW = 0x20;
constexpr uint32_t FONT_EFFECT_GLOW           = 0x40;
constexpr uint32_t FONT_EFFECT_MASK           = 0x7D;

using FntColorPacker = uint32_t (*)(EGrFormat format, ColorArgb color);

void FntColorSetPacker(FntColorPacker packer);
// Sub-ramp 0 of the ramp for this key (the other 16 follow it), built with the
// current packer on a miss; its age starts again.
const uint32_t* FntColorGetRamp(EGrFormat format, ColorArgb color, const uint8_t alphaPoints[2],
                                const uint8_t brightPoints[2]);
// One frame older, dropping ramps that reach 6001; or drops them all.
void     FntColorAgeRamps(bool freeAll);
uint32_t FntColorRampCount();

// Converts `levels` levels of a band into its page at `pos` (level 0 units);
// pages and bands are level-pointer tables. Effects without a converter use
// the plain one after one log line. Asserts "destWidth >= bandDims.x".
void FontConvert(uint8_t* const* pageLevels, Coord2u pos, uint32_t pageWidth,
                 uint8_t* const* bandLevels, Coord2u bandDims, uint32_t levels, uint32_t effects,
                 const uint32_t* ramp, uint32_t bytesPerPixel);
