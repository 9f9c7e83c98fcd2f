// Shader objects of the Direct3D 9 back end, one per material shader id: the
// stage shader translates the material's fixed-function pass descriptions
// into state blocks once, when it is built; the binary shader (see
// Dx9ShaderBinary) runs the programs of the material's shader data. The
// context's table holds them by id.
#pragma once
#include <cstdint>
#include <vector>

#include "Engine/Gr/Dx9/Dx9Context.h"
#include "Engine/Gr/Dx9/Dx9ShaderCache.h"

// Pass flags the draw reads (header word 1 of a stage pass, the pass word of
// a binary pass).
constexpr uint32_t DX_PASS_AFTER_FIRST   = 0x10;
constexpr uint32_t DX_PASS_NO_COLOR      = 0x4;
constexpr uint32_t DX_PASS_ALPHA_ONLY    = 0x8;
constexpr uint32_t DX_PASS_TRANSFORM     = 0x800;
constexpr uint32_t DX_PASS_TRANSFORM_ADD = 0x400;

// What ApplyPass reports for the draw to bind.
struct DxPassInfo {
    const DxConstMap* constMap  = nullptr;  // the pixel program's, binary passes only
    uint32_t          stageCount = 0;
    const uint32_t*   layers     = nullptr;
    uint32_t          wordCount  = 0;
    const uint32_t*   texSources = nullptr;
    const uint32_t*   transforms = nullptr;
    uint32_t          passFlags  = 0;
};

class CDxShader {
public:
    virtual ~CDxShader() = default;
    virtual bool     ApplyPass(uint32_t pass, DxPassInfo* info) = 0;
    virtual uint32_t GetPassCount() = 0;
    // Vertex data id (-1: generated), vertex key bits, coordinate sources.
    virtual void GetPassVertexInfo(uint32_t pass, uint32_t* vertexShaderId, uint32_t* keyBits,
                                   uint32_t* texGenCount, const uint32_t** texGen) = 0;
    virtual bool IsValid() = 0;
};

// The object of a shader id, built on first use: a binary shader when the
// material has shader data that gives passes, else a stage shader.
CDxShader* IDxShaderGet(Dx9Context* context, uint32_t shaderId);
bool       IDxShaderApplyPass(Dx9Context* context, uint32_t shaderId, uint32_t pass,
                              DxPassInfo* info, uint32_t* isLast);
// DDI_OK when the shader can be drawn, else DDI_UNAVAILABLE.
uint32_t IDxShaderValidate(Dx9Context* context, uint32_t shaderId);
void     IDxShaderDestroy(Dx9Context* context, uint32_t shaderId);
// Every object and the shader cache.
void IDxShaderDestroyAll(Dx9Context* context);

// The stage shader of an id, stored in the table (the binary one's fallback).
CDxShader* IDxShaderStageCreate(Dx9Context* context, uint32_t shaderId);

// The fog colour of a blend mode: black, white or grey for the modes that
// add or multiply, else the context's own.
uint32_t IDxShaderFogColorOfBlend(const Dx9Context* context, uint32_t blendMode);
