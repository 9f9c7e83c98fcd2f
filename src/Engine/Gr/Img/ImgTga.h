// Truevision TGA files: colour-mapped, true-colour and grey images, plain or
// run-length coded, with the optional footer of the second version.
#pragma once
#include "Engine/Gr/Img/ImgCodec.h"

constexpr uint32_t TGA_HEADER_BYTES = 18;
constexpr uint32_t TGA_FOOTER_BYTES = 26;

bool ImgTgaProbe(const void* data, uint64_t bytes, EGrFormat* format, Coord2u* dims,
                 uint32_t* levels);
bool ImgTgaDecode(const void* data, uint64_t bytes, EGrFormat format, Coord2u dims,
                  uint32_t levels, ImgBits bits, ColorArgb* palette);
bool ImgTgaWrite(const ImgBits bits, const ColorArgb* palette, EGrFormat format, Coord2u dims,
                 uint32_t levels, TArray<uint8_t>* out);

// Colour map entries of `entryBits` (15, 16, 24 or 32) into ARGB; false for
// another entry size.
bool ImgTgaReadColors(const uint8_t* source, uint32_t count, uint32_t entryBits,
                      ColorArgb* colors);
// Run-length packets of an image's pixels (rows top row first, unpadded),
// bottom row first, packets running on across rows; appended to `out`.
void ImgTgaEncodeRle(const uint8_t* pixels, Coord2u dims, uint32_t pixelBytes,
                     TArray<uint8_t>* out);
