// The terrain's stored codecs: heights as Huffman-coded 4 x 4 block
// transforms, one chunk of 32 x 32 tiles at a time, and shadow images as
// runs of equal bits.
#pragma once
#include <cstddef>
#include <cstdint>

#include "Engine/Map/Terrain/TrnTypes.h"

constexpr uint32_t TRN_HEIGHT_SYMBOLS     = 1024;
constexpr uint32_t TRN_HEIGHT_ESCAPE      = 1023;
constexpr int32_t  TRN_HEIGHT_BIAS        = 512;
constexpr uint32_t TRN_HEIGHT_MAX_LENGTH  = 18;
constexpr uint32_t TRN_HEIGHT_COUNT_WIDTH = 8;   // bits of the table's count-width field
constexpr uint32_t TRN_HEIGHT_BLOCK       = 4;   // tiles per block side
constexpr uint32_t TRN_HEIGHT_CHUNK_HEIGHTS = CHUNK_SIZE * CHUNK_SIZE;

// Decodes one coded chunk from [data, data + size) into 1024 heights, row
// by row, and sets *used to the bytes it took (its last byte counted whole).
// Fails on an unreadable table or a stream that ends before a block value.
bool TrnCodecHeightDecodeChunk(const uint8_t* data, size_t size, float* heights, size_t* used);

// The inverse block transform, in place over 16 coefficients in row order.
void TrnCodecHeightInverseBlock(int32_t block[16]);

constexpr uint32_t TRN_SHADOW_BITS   = 272;  // 256 light texels and 8 each side
constexpr uint32_t TRN_SHADOW_ROWS   = 272;
constexpr uint32_t TRN_SHADOW_STRIDE = 34;
constexpr uint32_t TRN_SHADOW_BYTES  = TRN_SHADOW_ROWS * TRN_SHADOW_STRIDE;
// Alternating bits starting with a 1: a leading 0 and one byte per bit.
constexpr uint32_t TRN_SHADOW_MAX_ROW_RUN_BYTES = TRN_SHADOW_BITS + 1;

// Run-codes rows of bits each stride bytes apart. Fails, leaving *size at
// the length the runs need, when they do not fit in capacity.
bool TrnCodecShadowCompress(const uint8_t* image, uint32_t bits, uint32_t stride, uint32_t rows,
                            uint8_t* out, size_t capacity, size_t* size);
// Fails when a row's runs overshoot its bits or the data ends inside a row.
bool TrnCodecShadowDecompress(const uint8_t* runs, size_t size, uint8_t* image, uint32_t bits,
                              uint32_t stride, uint32_t rows);
