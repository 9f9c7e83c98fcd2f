// DirectDraw surface files: a 128-byte header and the levels, largest first;
// a cube map stores its six faces one after the other, each with all its levels.
#pragma once
#include <cstdint>

#include "Engine/Gr/Img/ImgCodec.h"

constexpr uint32_t DDS_MAGIC       = 0x20534444;  // "DDS "
constexpr uint32_t DDS_HEADER_SIZE = 128;         // with the magic

enum ImgDdsKind : uint32_t {
    IMG_DDS_PLAIN  = 0,
    IMG_DDS_VOLUME = 1,
    IMG_DDS_CUBE   = 2,
};

// Also reports the kind; for a cube map the levels are those that all six
// faces hold.
bool ImgDdsProbeKind(const void* data, uint64_t bytes, EGrFormat* format, Coord2u* dims,
                     uint32_t* levels, uint32_t* kind);
// The 2D reader's probe: plain files and cube maps (their first face); a
// volume's slices are no mip levels, so it is refused.
bool ImgDdsProbe(const void* data, uint64_t bytes, EGrFormat* format, Coord2u* dims,
                 uint32_t* levels);
// False (nothing read out of range) for data its probe refuses; palette must be null.
bool ImgDdsDecode(const void* data, uint64_t bytes, EGrFormat format, Coord2u dims,
                  uint32_t levels, ImgBits bits, ColorArgb* palette);
bool ImgDdsDecodeCube(const void* data, uint64_t bytes, EGrFormat format, Coord2u dims,
                      uint32_t levels, ImgCubeBlock* cube);
// Appends a plain DDS file; false for a paletted format or no levels.
bool ImgDdsWrite(const ImgBits bits, const ColorArgb* palette, EGrFormat format, Coord2u dims,
                 uint32_t levels, TArray<uint8_t>* out);
