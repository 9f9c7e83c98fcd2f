// Vertex format words of the Direct3D 9 back end: the platform's FVF word
// with three bits of the back end's own for tangents and the packed frame.
#pragma once
#include <cstdint>

struct Dx9Context;

// Vertex format bits (Direct3D FVF words with the back end's extensions).
constexpr uint32_t D3DFVF_XYZ              = 0x2;
constexpr uint32_t D3DFVF_XYZB1            = 0x6;
constexpr uint32_t D3DFVF_POSITION_MASK    = 0x400E;
constexpr uint32_t D3DFVF_NORMAL           = 0x10;
constexpr uint32_t D3DFVF_DIFFUSE          = 0x40;
constexpr uint32_t D3DFVF_LASTBETA_D3DCOLOR = 0x8000;
constexpr uint32_t D3DFVF_TEXCOUNT_SHIFT   = 8;
constexpr uint32_t D3DFVF_TANGENT          = 0x10000;
constexpr uint32_t D3DFVF_BITANGENT        = 0x20000;
constexpr uint32_t D3DFVF_TANGENT_FRAME    = 0x40000;


// The FVF word of a graphics-core vertex format: bone-indexed positions and
// the extension bits as the back end lays them out; the texture count is the
// highest set used.
uint32_t IDxFvfFromGrFvf(uint32_t grFvf);
// Sets the vertex format of the next draws. Words with extension bits need a
// vertex declaration, which this build does not make yet: the format in place
// is kept for them.
void IDxFvfSet(Dx9Context* context, uint32_t fvf);
