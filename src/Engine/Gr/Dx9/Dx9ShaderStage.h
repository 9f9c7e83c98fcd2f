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
// Sample at texel centres (the GL ES back end's stage shaders only).
constexpr uint32_t DX_PASS_TEXEL_CENTRES = 0x1000;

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

// How a back end builds the passes of a stage shader.
struct DxStageRules {
    uint32_t stageLimit    = SHADER_MAX_STAGES;  // definitions tried first, at most 7
    uint32_t textureStages = SHADER_MAX_STAGES;  // a pass with more texture stages is refused
    bool     refuseBump    = false;  // the bump-mapping operation is refused
    uint32_t anisotropy    = 0;  // degree of the anisotropic filter, 0 when none
    bool     mipBlending   = false;  // blend between mip levels
    bool     texelCentres  = false;  // material flag bit 31 gives DX_PASS_TEXEL_CENTRES
};

// A material's fixed-function passes as state blocks, shared by the stage
// shaders of both back ends. Per pass: a header {blend mode, pass flags,
// vertex key bits}, the coordinate-source, layer and transform words of each
// definition, a texture-stage-state and a sampler-state block per
// definition, then the render-state block.
class DxStagePasses {
public:
    // Builds pass 0, 1, ... until the material reports its last pass; a pass
    // that cannot be translated is retried with one definition less.
    DxStagePasses(const DdiCallbacks* callbacks, uint32_t deviceIndex, uint32_t shaderId,
                  const DxStageRules& rules);

    uint32_t PassCount() const { return m_passCount; }
    // Definitions of a pass: its texture stages and the blend definition.
    uint32_t StageCount(uint32_t pass) const { return m_stageCount[pass]; }
    // The OR of the layer-mask words of every pass.
    uint32_t LayerMask() const { return m_layerMask; }

    uint32_t BlendMode(uint32_t pass) const { return Header(pass)[0]; }
    uint32_t PassFlags(uint32_t pass) const { return Header(pass)[1]; }
    uint32_t KeyBits(uint32_t pass) const { return Header(pass)[2]; }
    const uint32_t* TexSources(uint32_t pass) const { return Header(pass) + 3; }
    const uint32_t* Layers(uint32_t pass) const { return TexSources(pass) + StageCount(pass); }
    const uint32_t* Transforms(uint32_t pass) const { return Layers(pass) + StageCount(pass); }
    // The block pairs (stage states, then sampler states) of every definition.
    const uint32_t* StageBlocks(uint32_t pass) const { return Transforms(pass) + StageCount(pass); }
    const uint32_t* RenderStateBlock(uint32_t pass, uint32_t* count) const;
    // What ApplyPass reports of a pass: its texture stages and their words.
    void Report(uint32_t pass, DxPassInfo* info) const;

private:
    const uint32_t* Header(uint32_t pass) const { return m_state.data() + m_stateOffset[pass]; }
    bool BuildPass(uint32_t pass, bool* isLast);
    bool Translate(uint32_t pass, const DdiStage* defs, uint32_t n, uint32_t materialFlags);
    bool TranslateStage(uint32_t stage, const DdiStage& def, bool* raiseRef);
    void RenderBlock(const DdiStage& blend, uint32_t materialFlags, bool raiseRef);

    const DdiCallbacks*   m_callbacks;
    uint32_t              m_deviceIndex;
    uint32_t              m_shaderId;
    DxStageRules          m_rules;
    uint32_t              m_passCount = 0;
    uint32_t              m_layerMask = 0;
    uint32_t              m_stageCount[SHADER_MAX_PASSES]  = {};
    uint32_t              m_stateOffset[SHADER_MAX_PASSES] = {};
    std::vector<uint32_t> m_state;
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
uint32_t IDxShaderBlendFogColor(uint32_t blendMode, uint32_t fogColor);
