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
// The same for a format word from outside (a geoset's or dynaset's): false,
// with one log line, for a word GrFvfIsValid refuses; its item is not drawn.
bool IDxFvfConvert(uint32_t grFvf, uint32_t* fvf);
// Sets the vertex format of the next draws: a plain word as it is, a word
// with extension bits through a cached vertex declaration. When the device
// refuses the declaration the format in place is kept.
void IDxFvfSet(Dx9Context* context, uint32_t fvf);
// Releases every cached declaration (the device is reset or goes away).
void IDxFvfDestroyDecls(Dx9Context* context);
