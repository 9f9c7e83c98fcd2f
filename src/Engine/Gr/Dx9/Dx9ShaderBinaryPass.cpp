#include <algorithm>

#include "Base/Rtl/Assert.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Math.h"
#include "Engine/Gr/Dx9/Dx9Bind.h"
#include "Engine/Gr/Dx9/Dx9Shader.h"
#include "Engine/Gr/Dx9/Dx9ShaderBinary.h"
#include "Engine/Gr/Dx9/Dx9ShaderStage.h"

namespace {

constexpr uint32_t NONE = 0xFFFFFFFF;

struct BinaryPass {
    uint32_t              cullMode;
    uint32_t              pixelShader;
    uint32_t              vertexShader;  // NONE: generated
    uint32_t              keyBits;
    uint32_t              flags;
    std::vector<uint32_t> renderBlock;
    std::vector<uint32_t> layers;
    std::vector<uint32_t> texSources;
    std::vector<uint32_t> transforms;
    std::vector<std::vector<uint32_t>> samplerBlocks;
};

// The value a sampler block gives a state, or NONE when it leaves it out.
uint32_t BlockValue(const std::vector<uint32_t>& block, uint32_t state) {
    if (!(block[0] & (1u << state)))
        return NONE;
    return block[1 + MathBitCount(block[0] & ((1u << state) - 1))];
}

std::vector<uint32_t> WithStates(const std::vector<uint32_t>& block, uint32_t min, uint32_t mip,
                                 uint32_t maxAniso) {
    uint32_t values[32] = {};
    uint32_t mask       = block[0];
    for (uint32_t i = 0, k = 1; i < 32; ++i)
        if (mask & (1u << i))
            values[i] = block[k++];
    values[D3DSAMP_MINFILTER]     = min;
    values[D3DSAMP_MIPFILTER]     = mip;
    values[D3DSAMP_MAXANISOTROPY] = maxAniso;
    mask |= 0x4C0;
    std::vector<uint32_t> out{mask};
    for (uint32_t i = 0; i < 32; ++i)
        if (mask & (1u << i))
            out.push_back(values[i]);
    return out;
}

class CDxShaderBinary final : public CDxShader {
public:
    CDxShaderBinary(Dx9Context* context, uint32_t shaderId) : m_context(context), m_shaderId(shaderId) {
        context->shaderArray[shaderId] = this;
    }
    ~CDxShaderBinary() override {
        ASSERTMSG(m_context->shaderArray[m_shaderId] == this, "m_context->shaderArray[m_shaderId] == this");
        m_context->shaderArray[m_shaderId] = nullptr;
        for (const BinaryPass& pass : m_passes) {
            IDxShaderCacheRelease(m_context->shaderCache, pass.pixelShader);
            if (pass.vertexShader != NONE)
                IDxShaderCacheRelease(m_context->shaderCache, pass.vertexShader);
        }
    }

    void Build(const Dx9sData& data, const Dx9sMaterial& material);

    bool ApplyPass(uint32_t pass, DxPassInfo* info) override;
    uint32_t GetPassCount() override { return uint32_t(m_passes.size()); }
    void GetPassVertexInfo(uint32_t pass, uint32_t* vertexShaderId, uint32_t* keyBits,
                           uint32_t* texGenCount, const uint32_t** texGen) override {
        ASSERTMSG(pass < m_passes.size(), "passIndex < m_passes.Count()");
        const BinaryPass& p = m_passes[pass];
        *vertexShaderId     = p.vertexShader;
        *keyBits            = p.keyBits;
        *texGenCount        = uint32_t(p.texSources.size());
        *texGen             = p.texSources.data();
    }
    bool IsValid() override { return m_technique != NONE; }

private:
    uint32_t AnisotropyLevel() const;

    Dx9Context*             m_context;
    uint32_t                m_shaderId;
    uint32_t                m_technique = NONE;
    std::vector<BinaryPass> m_passes;
};

uint32_t CDxShaderBinary::AnisotropyLevel() const {
    const DdiCallbacks* cb   = m_context->callbacks;
    uint32_t            mode = 0, caps = 0;
    if (!cb || !cb->GrDeviceGetModeParam(m_context->deviceIndex, GR_METRIC_ANISOTROPIC, &mode) ||
        mode != 1)
        return 0;
    cb->GrDeviceGetModeParam(m_context->deviceIndex, GR_METRIC_CAPS, &caps);
    return (caps & DEVCAPS_ANISOTROPY_16) ? 16 : (caps & DEVCAPS_ANISOTROPY_8) ? 8 : (caps & DEVCAPS_ANISOTROPY_4) ? 4 : 0;
}

void CDxShaderBinary::Build(const Dx9sData& data, const Dx9sMaterial& material) {
    m_technique = IDxShaderChooseTechnique(data, m_context->shaderQuality,
                                           m_context->pixelShaderVersion,
                                           m_context->vertexShaderVersion, m_shaderId);
    if (m_technique == NONE)
        return;
    uint32_t level = AnisotropyLevel();
    for (const Dx9sPass& src : data.techniques[m_technique].passes) {
        BinaryPass pass;
        if (material.flags & 0x4)
            pass.cullMode = D3DCULL_CCW;
        else if (material.flags & 0x8)
            pass.cullMode = D3DCULL_CW;
        else if (material.flags & 0x10)
            pass.cullMode = D3DCULL_NONE;
        else
            pass.cullMode = (src.flags & DX9S_PASS_CULL_CCW)  ? D3DCULL_CCW
                            : (src.flags & DX9S_PASS_CULL_CW) ? D3DCULL_CW
                                                              : D3DCULL_NONE;
        pass.flags       = src.flags;
        pass.renderBlock = src.renderBlock.empty() ? std::vector<uint32_t>{0, 0} : src.renderBlock;
        pass.texSources  = src.texSources;
        for (uint32_t t : src.transforms) {
            uint32_t index = t & 0xFF;
            if (t == NONE || index >= material.transformCount)
                pass.transforms.push_back(NONE);
            else
                pass.transforms.push_back(material.transforms[index] | (t & 0x100));
        }
        ASSERTMSG(src.pixelShader < data.shaders.size(), "passData->pixelShader < m_data->shaderCount");
        pass.pixelShader  = IDxShaderCacheRegister(m_context->shaderCache, data.shaders[src.pixelShader]);
        pass.vertexShader = src.vertexShader < data.shaders.size()
                                ? IDxShaderCacheRegister(m_context->shaderCache, data.shaders[src.vertexShader])
                                : NONE;
        pass.keyBits = src.vertexKeyBits | ((material.flags & 0x1000) ? 0x10 : 0);
        bool upgrade = level != 0;
        for (uint32_t index : src.samplers) {
            const Dx9sSampler& sampler = data.samplers[index];
            pass.layers.push_back(sampler.layer);
            std::vector<uint32_t> block = sampler.block.empty() ? std::vector<uint32_t>{0} : sampler.block;
            if (upgrade) {
                uint32_t min = BlockValue(block, D3DSAMP_MINFILTER);
                uint32_t mip = BlockValue(block, D3DSAMP_MIPFILTER);
                uint32_t max = BlockValue(block, D3DSAMP_MAXANISOTROPY);
                if (min == D3DTEXF_POINT || mip == D3DTEXF_POINT || mip == D3DTEXF_NONE ||
                    (max != NONE && max > level))
                    upgrade = false;
                else
                    block = WithStates(block, D3DTEXF_ANISOTROPIC, D3DTEXF_LINEAR, level);
            }
            pass.samplerBlocks.push_back(block);
        }
        m_passes.push_back(std::move(pass));
    }
}

bool CDxShaderBinary::ApplyPass(uint32_t index, DxPassInfo* info) {
    if (index >= m_passes.size())
        return false;
    ASSERTMSG(m_technique != NONE, "m_technique != (unsigned)-1");
    const BinaryPass& pass = m_passes[index];
    info->stageCount       = uint32_t(pass.layers.size());
    info->layers           = pass.layers.data();
    info->wordCount        = uint32_t(pass.texSources.size());
    info->texSources       = pass.texSources.data();
    info->transforms       = pass.transforms.data();
    info->passFlags        = pass.flags;

    IDxShaderApplyRenderStates(m_context, uint32_t(pass.renderBlock.size()), pass.renderBlock.data());
    IDxShaderSetRenderState(m_context, D3DRS_CULLMODE, pass.cullMode);
    static const uint32_t kProjected[] = {1u << D3DTSS_TEXTURETRANSFORMFLAGS, D3DTTFF_PROJECTED};
    static const uint32_t kEmpty[]     = {0};
    for (uint32_t stage = 0; stage < pass.samplerBlocks.size(); ++stage) {
        bool projected = stage < pass.texSources.size() && pass.texSources[stage] != NONE &&
                         (pass.texSources[stage] & 0x100);
        if (projected)
            IDxShaderApplyStageStates(m_context, stage, 2, kProjected);
        else
            IDxShaderApplyStageStates(m_context, stage, 1, kEmpty);
        const std::vector<uint32_t>& block = pass.samplerBlocks[stage];
        IDxShaderApplySamplerStates(m_context, stage, uint32_t(block.size()), block.data());
    }
    Dx9PixelShader* ps = IDxShaderCacheGetPixelShader(m_context->shaderCache, pass.pixelShader,
                                                      &info->constMap);
    if (ps != m_context->pixelShader) {
        DX9_CHECK(m_context->device->SetPixelShader(ps));
        m_context->pixelShader = ps;
    }
    if (m_context->fogEnabled) {
        uint32_t color = (pass.flags & DX9S_PASS_FOG_BLACK)   ? 0
                         : (pass.flags & DX9S_PASS_FOG_GREY)  ? 0xFF7F7F7F
                         : (pass.flags & DX9S_PASS_FOG_WHITE) ? 0xFFFFFFFF
                                                              : m_context->fogColorArgb;
        IDxShaderSetFogColor(m_context, color);
    }
    return true;
}

}  // namespace

CDxShader* IDxShaderBinaryCreateFrom(Dx9Context* context, uint32_t shaderId, const Dx9sData& data,
                                     const Dx9sMaterial& material) {
    auto* shader = new CDxShaderBinary(context, shaderId);
    shader->Build(data, material);
    if (shader->GetPassCount() && context->callbacks)
        context->callbacks->GrIdMarkCreated(context->deviceIndex, DDI_ID_MATERIAL, shaderId);
    return shader;
}

CDxShader* IDxShaderBinaryCreate(Dx9Context* context, uint32_t shaderId) {
    uint32_t        bytes = 0, flags = 0, kinds = 0, transformCount = 0;
    const uint32_t* transforms = nullptr;
    const uint8_t*  chunk = context->callbacks->GrMaterialDdiGetBinary(
        shaderId, AMAT_DATA_CHUNK_DX9S, &bytes, &flags, &kinds, &transformCount, &transforms);
    Dx9sData data;
    if (chunk && !Dx9sParse(chunk, bytes, &data)) {
        LogMsg(LOG_ERROR, "Invalid shader data for %u.", shaderId);
        chunk = nullptr;
    }
    if (!chunk) {
        auto* shader = new CDxShaderBinary(context, shaderId);
        return shader;
    }
    return IDxShaderBinaryCreateFrom(context, shaderId, data, {flags, transformCount, transforms});
}
