// JPEG writing of XRGB 8888 images (screenshots) at quality 95; there is no
// JPEG reader.
#pragma once
#include "Engine/Gr/Img/ImgCodec.h"

constexpr uint32_t IMG_JPEG_QUALITY = 95;

bool ImgJpegWrite(const ImgBits bits, const ColorArgb* palette, EGrFormat format, Coord2u dims,
                  uint32_t levels, TArray<uint8_t>* out);
