// The shapes shared by the picture and texture file codecs that the image
// services choose from: a probe that validates a whole file and reports what it
// holds, a decoder that fills image memory prepared for that report, and a
// writer that encodes image memory into a byte array.
#pragma once
#include <cstdint>

#include "Base/Rtl/Array.h"
#include "Engine/Gr/Img/ImgDxt.h"
#include "Engine/Gr/Img/ImgMem.h"

// Files come from the archive, the disk and the file servers: a probe checks
// everything its decoder relies on, and answers false for anything else.
using ImgProbeFn = bool (*)(const void* data, uint64_t bytes, EGrFormat* format, Coord2u* dims,
                            uint32_t* levels);
// `bits` has room for `levels` levels of `format` at `dims`; `palette` (256
// entries) is filled for a paletted format when given. False only for data the
// probe would have refused; nothing is read or written out of range.
using ImgDecodeFn = bool (*)(const void* data, uint64_t bytes, EGrFormat format, Coord2u dims,
                             uint32_t levels, ImgBits bits, ColorArgb* palette);
// Appends the file to `out`; false for formats, sizes and level counts the
// file format cannot hold.
using ImgWriteFn = bool (*)(const ImgBits bits, const ColorArgb* palette, EGrFormat format,
                            Coord2u dims, uint32_t levels, TArray<uint8_t>* out);

// A side that a picture file may bring in: 1 to IMG_MAX_SIDE.
inline bool ImgSideValid(uint64_t side) {
    return side >= 1 && side <= IMG_MAX_SIDE;
}

// Bytes of one unpadded row of a level.
inline uint64_t ImgRowBytes(EGrFormat format, uint32_t width) {
    return uint64_t(width) * ImgFmtGetBitsPerPixel(format) / 8;
}
