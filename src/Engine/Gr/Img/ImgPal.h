// Inverse palettes: any colour to the nearest entry of a 256-entry palette by
// one table lookup, for writing paletted images.
#pragma once
#include <cstdint>

// Palette entries are 4 bytes: blue, green, red, alpha.
constexpr uint32_t IMG_PAL_ENTRIES = 256;
// An entry counts as opaque from this alpha on.
constexpr uint32_t IMG_PAL_OPAQUE_ALPHA = 128;
// Bytes 0..65535: the entry for each RGB 565 colour; byte 65536: the entry for
// transparent pixels (the first of the smallest alpha).
constexpr uint32_t IMG_PAL_INVERSE_BYTES = 65537;
constexpr uint32_t IMG_PAL_TRANSPARENT_INDEX = 65536;

using ImgPalInverse = uint8_t;

// A new table from the memory interface. A palette without an opaque entry
// makes every entry a candidate.
ImgPalInverse* ImgPalBuildInverse(const uint8_t palette[IMG_PAL_ENTRIES * 4]);
void           ImgPalFreeInverse(ImgPalInverse* inverse);

// 1 when some entry's alpha is not 255.
int ImgPalHasAlpha(const uint8_t palette[IMG_PAL_ENTRIES * 4]);
