// Photoshop documents: the flattened image only (grey, indexed, RGB and RGB
// with alpha, 8 bits per channel, raw or PackBits), read and written raw.
#pragma once
#include "Engine/Gr/Img/ImgCodec.h"

constexpr uint32_t PSD_HEADER_BYTES = 26;
constexpr uint32_t PSD_COMP_RAW     = 0;
constexpr uint32_t PSD_COMP_RLE     = 1;

bool ImgPsdProbe(const void* data, uint64_t bytes, EGrFormat* format, Coord2u* dims,
                 uint32_t* levels);
bool ImgPsdDecode(const void* data, uint64_t bytes, EGrFormat format, Coord2u dims,
                  uint32_t levels, ImgBits bits, ColorArgb* palette);
bool ImgPsdWrite(const ImgBits bits, const ColorArgb* palette, EGrFormat format, Coord2u dims,
                 uint32_t levels, TArray<uint8_t>* out);
