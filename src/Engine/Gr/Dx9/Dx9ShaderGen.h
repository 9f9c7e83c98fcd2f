// The vertex programs of materials without their own: written as vertex
// shader 1.1 bytecode from a key of lights, fog and colour outputs, a vertex
// format word and the stages' coordinate-source words. Registers are placed
// as the program needs them; the constant map says which named constant sits
// where. Float literals become def instructions after the last constant.
#pragma once
#include <cstdint>
#include <vector>

#include "Engine/Gr/Dx9/Dx9Fvf.h"
#include "Engine/Gr/Dx9/Dx9ShaderCache.h"

// Key word: directional lights (bits 0-2), point lights (3-5), fog mode (6-7:
// 0 fog, 1 fog with haze, 2 none), then the vertex key bits from bit 8.
constexpr uint32_t DX_KEY_FOG_SHIFT      = 6;
constexpr uint32_t DX_KEY_FOG_NONE       = 2;
constexpr uint32_t DX_KEY_DIFFUSE        = 0x100;  // oD0
constexpr uint32_t DX_KEY_DUAL           = 0x200;  // oD1, two-colour lighting
constexpr uint32_t DX_KEY_EYE_TERM       = 0x400;
constexpr uint32_t DX_KEY_WRAP           = 0x800;
constexpr uint32_t DX_KEY_HALVE          = 0x1000;

// Coordinate-source words.
constexpr uint32_t DX_TEXGEN_NONE        = 0xFFFFFFFF;
constexpr uint32_t DX_TEXGEN_KIND_MASK   = 0xF;
constexpr uint32_t DX_TEXGEN_EYE         = 8;
constexpr uint32_t DX_TEXGEN_HALF_ANGLE  = 9;
constexpr uint32_t DX_TEXGEN_LIGHT0      = 10;
constexpr uint32_t DX_TEXGEN_NORMAL      = 11;
constexpr uint32_t DX_TEXGEN_POSITION    = 12;
constexpr uint32_t DX_TEXGEN_DEPTH       = 13;
constexpr uint32_t DX_TEXGEN_SPACE_SHIFT = 4;
constexpr uint32_t DX_TEXGEN_PROJECTED   = 0x100;
constexpr uint32_t DX_TEXGEN_3D          = 0x200;
constexpr uint32_t DX_TEXGEN_SPHERE      = 0x400;
constexpr uint32_t DX_TEXGEN_REFLECT     = 0x2000;
constexpr uint32_t DX_TEXGEN_TRANSFORM_2D = 0x8000;
constexpr uint32_t DX_TEXGEN_TRANSFORM_3D = 0x10000;
constexpr uint32_t DX_TEXGEN_COLOR       = 0x20000;
constexpr uint32_t DX_TEXGEN_COLOR_WYZX  = 0x40000;

// A generated vector (eye, half angle, light, normal, position, reflection;
// not a sphere map or a depth) has three components. Its transform takes all
// three with w = 1, as the fixed function does, so its matrix is the full
// affine form (mode 1), not the 2-D form that pairs with padded coordinates.
inline bool DxTexGenIsVector3(uint32_t word) {
    const uint32_t kind = word & DX_TEXGEN_KIND_MASK;
    return word != DX_TEXGEN_NONE && kind >= DX_TEXGEN_EYE && kind < DX_TEXGEN_DEPTH && !(word & DX_TEXGEN_SPHERE);
}
inline uint32_t DxTexGenMatrixMode(uint32_t word) {
    return (word & 1) |
           uint32_t((word & (DX_TEXGEN_TRANSFORM_2D | DX_TEXGEN_TRANSFORM_3D)) && DxTexGenIsVector3(word));
}

// What the generator reads of a vertex format. Each back end derives it from
// its own word (the Direct3D FVF word, or the graphics core's GR_FVF word that
// the GL ES back end keeps), so that both get the same program for the same
// vertices.
struct DxGenFormat {
    bool     bones     = false;  // a group word with the position: skinned by bone index
    bool     normal    = false;
    bool     tangent   = false;
    bool     bitangent = false;
    bool     diffuse   = false;
    bool     frame     = false;  // the packed tangent frame: normal, tangent and bitangent
    uint32_t texCount  = 0;
};
DxGenFormat IDxGenFormatFromFvf(uint32_t fvf);
DxGenFormat IDxGenFormatFromGrFvf(uint32_t grFvf);

bool IDxShaderGenerateFormat(std::vector<uint32_t>* tokens, DxConstMap* map, uint32_t key,
                             const DxGenFormat& format, uint32_t texGenCount,
                             const uint32_t* texGen, uint32_t boneLimit);

// Writes the program into tokens (cleared first) and its constants into map.
// False when it does not fit: more constant registers than the shadows hold,
// more temporaries than exist, or a texture count past 8; the caller treats
// that as a program the device refused.
bool IDxShaderGenerate(std::vector<uint32_t>* tokens, DxConstMap* map, uint32_t key, uint32_t fvf,
                       uint32_t texGenCount, const uint32_t* texGen, uint32_t boneLimit);
