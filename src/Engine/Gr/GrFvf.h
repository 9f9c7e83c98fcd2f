// GrFvf: the flexible vertex format word. Each set bit adds a field to the
// vertex, in the order of the bits, back to back with no gaps.
#pragma once
#include <cstdint>

constexpr uint32_t GR_FVF_POSITION      = 0x1;   // 3 floats
constexpr uint32_t GR_FVF_GROUP         = 0x2;   // group word: low byte is the matrix index
constexpr uint32_t GR_FVF_NORMAL        = 0x4;   // 3 floats
constexpr uint32_t GR_FVF_DIFFUSE       = 0x8;   // ColorArgb
constexpr uint32_t GR_FVF_TANGENT       = 0x10;  // 3 floats
constexpr uint32_t GR_FVF_BITANGENT     = 0x20;  // 3 floats
constexpr uint32_t GR_FVF_TANGENT_FRAME = 0x40;  // 3 packed words
constexpr uint32_t GR_FVF_TEXCOORD0     = 0x100;  // 2 floats per set, sets 0..7

constexpr uint32_t GR_FVF_TEXCOORDS(uint32_t n) {
    return ((1u << n) - 1) << 8;
}

// Bytes of one vertex: the sum of the sizes of the set bits; bit 7 and the
// bits from 16 up add nothing.
uint32_t GrFvfGetVertexSize(uint32_t fvf);
