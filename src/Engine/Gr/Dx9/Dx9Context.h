// The Direct3D 9 back end's record of one graphics device: what the state,
// shader and constant modules read and keep. The device modules fill the
// adapter fields, fog and haze; the device is null until one exists.
#pragma once
#include <cstdint>

#include "Base/Rtl/Array.h"
#include "Engine/Gr/Dx9/Dx9Api.h"
#include "Engine/Gr/GrDdi.h"

class CDxShader;
class CDxShaderCache;

constexpr uint32_t SHADER_RS_COUNT            = 64;
constexpr uint32_t SHADER_SAMPLER_STATE_COUNT = 32;
constexpr uint32_t SHADER_TSS_COUNT           = 32;
constexpr uint32_t SHADER_MAX_STAGES          = 7;
constexpr uint32_t SHADER_MAX_PASSES          = 8;
constexpr uint32_t SHADER_MAX_PS_CONST        = 8;
constexpr uint32_t SHADER_MAX_VS_CONST        = 53;

// Capability bits of the adapter that these modules read.
constexpr uint32_t DEVCAPS_ANISOTROPY_4  = 0x2;
constexpr uint32_t DEVCAPS_ANISOTROPY_8  = 0x4;
constexpr uint32_t DEVCAPS_ANISOTROPY_16 = 0x8;
// Compatibility bit: the bump-mapping stage operation is refused.
constexpr uint32_t COMPAT_NO_BUMPENVMAP = 0x400;

// One light slot of command 29: 14 words.
struct DxLight {
    uint32_t type;
    float    vector[3];  // direction or position
    float    diffuse[4];  // r, g, b, 0
    float    ambient[4];  // r, g, b, 0
    float    invRange;  // 32 / range
    float    range;
};
static_assert(sizeof(DxLight) == 56);

struct Dx9Context {
    uint32_t            deviceIndex = 0;
    const DdiCallbacks* callbacks   = nullptr;
    Dx9Device*          device      = nullptr;

    // From the adapter record.
    uint32_t compatFlags         = 0;
    uint32_t devCaps             = 0;
    uint32_t pixelShaderVersion  = 0;  // 0xFFFF0000 | major << 8 | minor
    uint32_t vertexShaderVersion = 0;  // 0xFFFE0000 | major << 8 | minor
    uint32_t textureStages       = 0;

    uint32_t fogColorArgb  = 0;
    uint32_t fogEnabled    = 0;
    uint32_t hazeEnabled   = 0;
    uint32_t maxBones      = 0;
    uint32_t shaderQuality = 3;
    uint32_t metric14Flag  = 0;  // mip blending between levels

    DxLight lights[GR_LIGHT_SLOTS] = {};
    float   psConstShadow[SHADER_MAX_PS_CONST][4] = {};
    float   vsConstShadow[SHADER_MAX_VS_CONST][4] = {};

    // State cache: a set bit means the device holds the values entry, a clear
    // one that it holds the default.
    uint32_t rsSetMask[2] = {};
    uint32_t rsValues[SHADER_RS_COUNT] = {};
    uint32_t samplerSetMask[SHADER_MAX_STAGES] = {};
    uint32_t samplerValues[SHADER_MAX_STAGES][SHADER_SAMPLER_STATE_COUNT] = {};
    uint32_t tssSetMask[SHADER_MAX_STAGES] = {};
    uint32_t tssValues[SHADER_MAX_STAGES][SHADER_TSS_COUNT] = {};

    Dx9PixelShader*     pixelShader  = nullptr;
    Dx9VertexShader*    vertexShader = nullptr;
    uint32_t            fvf          = 0;
    CDxShaderCache*     shaderCache  = nullptr;
    TArray<CDxShader*>  shaderArray{64};
};
