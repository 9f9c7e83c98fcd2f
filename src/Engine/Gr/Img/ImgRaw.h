// Headerless dumps of one level, for tools that know the size and format.
#pragma once
#include "Engine/Gr/Img/ImgCodec.h"

// Level 0 as it lies in image memory; there is no reader.
bool ImgRawWrite(const ImgBits bits, const ColorArgb* palette, EGrFormat format, Coord2u dims,
                 uint32_t levels, TArray<uint8_t>* out);
