// The engine's own texture files, ATEX and ATTX: block-compressed levels,
// largest first, each shrunk by bit-packed runs of uniform and transparent
// blocks; ATTX also leaves out the mirrored tile borders of terrain textures.
#pragma once
#include <cstdint>

#include "Engine/Gr/Img/ImgCodec.h"

constexpr uint32_t ATEX_MAGIC       = 0x58455441;  // "ATEX"
constexpr uint32_t ATTX_MAGIC       = 0x58545441;  // "ATTX"
constexpr uint32_t ATEX_HEADER_SIZE = 12;

// The 8 bytes that open every level.
struct AtexLevel {
    uint32_t bytes;  // the level's size including this header; at least 9
    uint32_t flags;  // the chunks present; only bits 0 to 4 may be set
};
constexpr uint32_t ATEX_LEVEL_HEADER_SIZE = 8;
static_assert(sizeof(AtexLevel) == ATEX_LEVEL_HEADER_SIZE);

constexpr uint32_t ATEX_CHUNK_TRANSPARENT = 0x01;
constexpr uint32_t ATEX_CHUNK_ALPHA4      = 0x02;
constexpr uint32_t ATEX_CHUNK_ALPHA8      = 0x04;
constexpr uint32_t ATEX_CHUNK_COLOR       = 0x08;
constexpr uint32_t ATEX_CHUNK_TERRAIN     = 0x10;

// Block columns and rows of a 256 x 256 terrain level that are rebuilt by mirroring.
constexpr uint32_t TERRAIN_BORDERS = 0xC0000003;

bool ImgAtexProbe(const void* data, uint64_t bytes, EGrFormat* format, Coord2u* dims,
                  uint32_t* levels);
// False (nothing read out of range) for data the probe refuses; palette must be null.
bool ImgAtexDecode(const void* data, uint64_t bytes, EGrFormat format, Coord2u dims,
                   uint32_t levels, ImgBits bits, ColorArgb* palette);
// Appends the file to `out`. False for an uncompressed format, a zero side, a
// side of 65536 or more, or no levels; levels past the full chain are left out.
bool ImgAtexWrite(const ImgBits bits, EGrFormat format, Coord2u dims, uint32_t levels,
                  uint32_t magic, TArray<uint8_t>* out);
bool ImgAtexWriteAtex(const ImgBits bits, const ColorArgb* palette, EGrFormat format,
                      Coord2u dims, uint32_t levels, TArray<uint8_t>* out);
bool ImgAtexWriteAttx(const ImgBits bits, const ColorArgb* palette, EGrFormat format,
                      Coord2u dims, uint32_t levels, TArray<uint8_t>* out);

// Values that the chunks compare (also what a uniform block looks like to the reader).
uint32_t  AtexUniformAlpha8(const uint8_t block[8]);
ColorArgb AtexUniformColor(const uint8_t colorBlock[8]);
bool      AtexIsUniformAlphaIndices(const uint8_t block[8]);
