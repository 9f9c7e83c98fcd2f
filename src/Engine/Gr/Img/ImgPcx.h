// PCX pictures (8 bits per plane: paletted, grey, or three planes of colour)
// and DCX files, which hold one PCX page per mip level.
#pragma once
#include "Engine/Gr/Img/ImgCodec.h"

constexpr uint32_t PCX_HEADER_BYTES  = 128;
constexpr uint32_t PCX_FOOTER_BYTES  = 769;
constexpr uint8_t  PCX_SIGNATURE2    = 12;
constexpr uint32_t DCX_MAGIC         = 0x3ADE68B1;
constexpr uint32_t DCX_MAX_PAGES     = 1024;

bool ImgPcxProbe(const void* data, uint64_t bytes, EGrFormat* format, Coord2u* dims,
                 uint32_t* levels);
bool ImgPcxDecode(const void* data, uint64_t bytes, EGrFormat format, Coord2u dims,
                  uint32_t levels, ImgBits bits, ColorArgb* palette);
bool ImgPcxWrite(const ImgBits bits, const ColorArgb* palette, EGrFormat format, Coord2u dims,
                 uint32_t levels, TArray<uint8_t>* out);

bool ImgDcxProbe(const void* data, uint64_t bytes, EGrFormat* format, Coord2u* dims,
                 uint32_t* levels);
bool ImgDcxDecode(const void* data, uint64_t bytes, EGrFormat format, Coord2u dims,
                  uint32_t levels, ImgBits bits, ColorArgb* palette);
bool ImgDcxWrite(const ImgBits bits, const ColorArgb* palette, EGrFormat format, Coord2u dims,
                 uint32_t levels, TArray<uint8_t>* out);
