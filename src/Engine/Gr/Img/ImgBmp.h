// Windows bitmap files: uncompressed, bit fields and 8-bit run-length coded
// (RLE8), read and written.
#pragma once
#include "Engine/Gr/Img/ImgCodec.h"

constexpr uint32_t BMP_FILE_HEADER_BYTES = 14;
constexpr uint32_t BMP_INFO_HEADER_BYTES = 40;
constexpr uint32_t BMP_HEADER_BYTES      = BMP_FILE_HEADER_BYTES + BMP_INFO_HEADER_BYTES;
constexpr uint32_t BMP_MASK_BYTES        = 12;
constexpr uint32_t BMP_COMP_NONE         = 0;
constexpr uint32_t BMP_COMP_RLE8         = 1;
constexpr uint32_t BMP_COMP_BITFIELDS    = 3;

bool ImgBmpProbe(const void* data, uint64_t bytes, EGrFormat* format, Coord2u* dims,
                 uint32_t* levels);
bool ImgBmpDecode(const void* data, uint64_t bytes, EGrFormat format, Coord2u dims,
                  uint32_t levels, ImgBits bits, ColorArgb* palette);

// `rle` codes a P 8 image in RLE8 when that is smaller than its plain rows.
bool ImgBmpWrite(const ImgBits bits, const ColorArgb* palette, EGrFormat format, Coord2u dims,
                 uint32_t levels, bool rle, TArray<uint8_t>* out);
bool ImgBmpWritePlain(const ImgBits bits, const ColorArgb* palette, EGrFormat format,
                      Coord2u dims, uint32_t levels, TArray<uint8_t>* out);
bool ImgBmpWriteRle(const ImgBits bits, const ColorArgb* palette, EGrFormat format,
                    Coord2u dims, uint32_t levels, TArray<uint8_t>* out);

// RLE8 codes of an 8-bit image (rows top row first, unpadded) into `dest`,
// bottom row first; false when they would need more than `capacity` bytes.
bool ImgBmpEncodeRle8(const uint8_t* pixels, Coord2u dims, uint8_t* dest, uint64_t capacity,
                      uint64_t* written);
// Decodes RLE8 codes into an 8-bit image (rows top row first, unpadded).
void ImgBmpDecodeRle8(const uint8_t* source, uint64_t bytes, Coord2u dims, uint8_t* pixels);
