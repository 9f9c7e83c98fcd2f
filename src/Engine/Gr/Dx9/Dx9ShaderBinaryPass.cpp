/*
 * Turns the parsed data of a material into passes ready to draw, then applies them one at a time.
 * Creation picks a technique, resolves culling, transforms, samplers and shader ids for its
 * passes, and takes a shader cache reference for each program used. ApplyPass replays the stored
 * state blocks through the context and binds the pixel program; the vertex program is bound
 * elsewhere from what GetPassVertexInfo returns. A shader object occupies its shaderArray slot
 * from construction to destruction, and must be destroyed before the shader cache because its
 * destructor gives the references back.
 */
#include <algorithm>
#include <functional>

#include "Base/Rtl/Assert.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Math.h"
#include "Engine/Gr/Dx9/Dx9Bind.h"
#include "Engine/Gr/Dx9/Dx9Shader.h"
#include "Engine/Gr/Dx9/Dx9ShaderBinary.h"
#include "Engine/Gr/Dx9/Dx9ShaderStage.h"

namespace {

// Stands for an absent state value, transform, vertex program or technique. All its bits are set,
// so code testing a single bit must rule it out first.
constexpr uint32_t NONE = 0xFFFFFFFF;

// The value a sampler block gives a state, or NONE when it leaves it out.
uint32_t BlockValue(const std::vector<uint32_t>& block, uint32_t state) {
    if (!(block[0] & (1u << state)))
        return NONE;
    // Values follow the mask word in ascending state order, so the index is one plus the number of
    // mask bits below the state. With mask 0x4C0, state 10 has bits 6 and 7 below it and its value
    // is block[3].
    return block[1 + MathBitCount(block[0] & ((1u << state) - 1))];
}

// Unpacks the block into one slot per state, overwrites three of them and packs it again, which
// keeps the values in ascending order even when a state is new: {0x2, a} becomes {0x4C2, a, min,
// mip, maxAniso}.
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
    // Bits 6, 7 and 10, the three states set above.
    mask |= 0x4C0;
    std::vector<uint32_t> out{mask};
    for (uint32_t i = 0; i < 32; ++i)
        if (mask & (1u << i))
            out.push_back(values[i]);
    return out;
}

}  // namespace

uint32_t IDxAnisotropyOfCaps(uint32_t caps) {
    // Several of these bits may be set at once, so the highest level is tested first. Zero
    // switches off the filter upgrade in Dx9sBuildPasses.
    return (caps & DEVCAPS_ANISOTROPY_16)  ? 16
           : (caps & DEVCAPS_ANISOTROPY_8) ? 8
           : (caps & DEVCAPS_ANISOTROPY_4) ? 4
                                           : 0;
}

uint32_t Dx9sAnisotropyLevel(const DdiCallbacks* cb, uint32_t device) {
    uint32_t mode = 0, caps = 0;
    if (!cb || !cb->GrDeviceGetModeParam(device, GR_METRIC_ANISOTROPIC, &mode) || mode != 1)
        return 0;
    cb->GrDeviceGetModeParam(device, GR_METRIC_CAPS, &caps);
    return IDxAnisotropyOfCaps(caps);
}

uint32_t Dx9sPassFogColor(uint32_t passFlags, uint32_t fogColor) {
    // With several flags set, black wins over grey and grey over white. The fixed colors suit
    // blended passes: black adds nothing to an additive target, and white leaves a multiplied one
    // unchanged.
    return (passFlags & DX9S_PASS_FOG_BLACK)   ? 0
           : (passFlags & DX9S_PASS_FOG_GREY)  ? 0xFF7F7F7F
           : (passFlags & DX9S_PASS_FOG_WHITE) ? 0xFFFFFFFF
                                               : fogColor;
}

// Copies no arrays: the info points into the pass's vectors and is valid only while these stay
// alive and unchanged.
void Dx9sPassInfoFill(const Dx9sPassEntry& pass, DxPassInfo* info) {
    info->stageCount = uint32_t(pass.layers.size());
    info->layers     = pass.layers.data();
    info->wordCount  = uint32_t(pass.texSources.size());
    info->texSources = pass.texSources.data();
    info->transforms = pass.transforms.data();
    info->passFlags  = pass.flags;
}

std::vector<Dx9sPassEntry> Dx9sBuildPasses(const Dx9sData& data, uint32_t technique,
                                           const Dx9sMaterial& material, uint32_t anisotropy,
                                           const std::function<uint32_t(const DxShaderData&)>& reg) {
    std::vector<Dx9sPassEntry> passes;
    for (const Dx9sPass& src : data.techniques[technique].passes) {
        Dx9sPassEntry pass;
        // A material flag overrides the culling of the pass; the pass's own flags count only when
        // none of the three is set.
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
            // The low byte indexes the material's transforms and bit 0x100 is carried over: 0x102
            // with transforms[2] equal to 5 gives 0x105. NONE needs its own test because its low
            // byte, 255, would be a valid index in a large enough table.
            uint32_t index = t & 0xFF;
            if (t == NONE || index >= material.transformCount)
                pass.transforms.push_back(NONE);
            else
                pass.transforms.push_back(material.transforms[index] | (t & 0x100));
        }
        ASSERTMSG(src.pixelShader < data.shaders.size(), "passData->pixelShader < m_data->shaderCount");
        // Takes one reference per pass, even when passes share a program; the destructor of
        // CDxShaderBinary releases them in the same way.
        pass.pixelShader  = reg(data.shaders[src.pixelShader]);
        // An index outside the table means the pass has no vertex program of its own; NONE later
        // makes the cache generate one.
        pass.vertexShader = src.vertexShader < data.shaders.size() ? reg(data.shaders[src.vertexShader])
                                                                   : NONE;
        pass.keyBits = src.vertexKeyBits | ((material.flags & 0x1000) ? 0x10 : 0);
        // Lives across the sampler loop: the first sampler that refuses ends the upgrade for the
        // rest of the pass, while those before it stay upgraded.
        bool upgrade = anisotropy != 0;
        for (uint32_t index : src.samplers) {
            const Dx9sSampler& sampler = data.samplers[index];
            pass.layers.push_back(sampler.layer);
            std::vector<uint32_t> block = sampler.block.empty() ? std::vector<uint32_t>{0} : sampler.block;
            if (upgrade) {
                uint32_t min = BlockValue(block, D3DSAMP_MINFILTER);
                uint32_t mip = BlockValue(block, D3DSAMP_MIPFILTER);
                uint32_t max = BlockValue(block, D3DSAMP_MAXANISOTROPY);
                // Point filtering, no mipmapping or a higher level than the device's rules the
                // upgrade out. A state missing from the block does not, since NONE differs from
                // D3DTEXF_NONE, which is 0. At level 8, a block asking for 16 is kept and one
                // asking for 4 is raised to 8.
                if (min == D3DTEXF_POINT || mip == D3DTEXF_POINT || mip == D3DTEXF_NONE ||
                    (max != NONE && max > anisotropy))
                    upgrade = false;
                else
                    block = WithStates(block, D3DTEXF_ANISOTROPIC, D3DTEXF_LINEAR, anisotropy);
            }
            pass.samplerBlocks.push_back(block);
        }
        passes.push_back(std::move(pass));
    }
    return passes;
}

namespace {

class CDxShaderBinary final : public CDxShader {
public:
    CDxShaderBinary(Dx9Context* context, uint32_t shaderId) : m_context(context), m_shaderId(shaderId) {
        context->shaderArray[shaderId] = this;
    }
    ~CDxShaderBinary() override {
        ASSERTMSG(m_context->shaderArray[m_shaderId] == this, "m_context->shaderArray[m_shaderId] == this");
        m_context->shaderArray[m_shaderId] = nullptr;
        for (const Dx9sPassEntry& pass : m_passes) {
            IDxShaderCacheRelease(m_context->shaderCache, pass.pixelShader);
            if (pass.vertexShader != NONE)
                IDxShaderCacheRelease(m_context->shaderCache, pass.vertexShader);
        }
    }

    void Build(const Dx9sData& data, const Dx9sMaterial& material);

    bool ApplyPass(uint32_t pass, DxPassInfo* info) override;
    uint32_t GetPassCount() override { return uint32_t(m_passes.size()); }
    // The returned texGen pointer refers to the pass's own texSources, so it must not be used
    // after the shader is destroyed.
    void GetPassVertexInfo(uint32_t pass, uint32_t* vertexShaderId, uint32_t* keyBits,
                           uint32_t* texGenCount, const uint32_t** texGen) override {
        ASSERTMSG(pass < m_passes.size(), "passIndex < m_passes.Count()");
        const Dx9sPassEntry& p = m_passes[pass];
        *vertexShaderId     = p.vertexShader;
        *keyBits            = p.keyBits;
        *texGenCount        = uint32_t(p.texSources.size());
        *texGen             = p.texSources.data();
    }
    bool IsValid() override { return m_technique != NONE; }

private:
    Dx9Context*             m_context;
    uint32_t                m_shaderId;
    uint32_t                m_technique = NONE;
    std::vector<Dx9sPassEntry> m_passes;
};

void CDxShaderBinary::Build(const Dx9sData& data, const Dx9sMaterial& material) {
    m_technique = IDxShaderChooseTechnique(data, m_context->shaderQuality,
                                           m_context->adapter.pixelShaderVersion,
                                           m_context->adapter.vertexShaderVersion, m_shaderId);
    // No usable technique leaves the pass list empty, so IsValid and ApplyPass both return false.
    if (m_technique == NONE)
        return;
    CDxShaderCache* cache = m_context->shaderCache;
    m_passes = Dx9sBuildPasses(data, m_technique, material,
                               Dx9sAnisotropyLevel(m_context->callbacks, m_context->deviceIndex),
                               [cache](const DxShaderData& shader) {
                                   return IDxShaderCacheRegister(cache, shader);
                               });
}

bool CDxShaderBinary::ApplyPass(uint32_t index, DxPassInfo* info) {
    if (index >= m_passes.size())
        return false;
    ASSERTMSG(m_technique != NONE, "m_technique != (unsigned)-1");
    const Dx9sPassEntry& pass = m_passes[index];
    Dx9sPassInfoFill(pass, info);

    IDxShaderApplyRenderStates(m_context, uint32_t(pass.renderBlock.size()), pass.renderBlock.data());
    // Set after the render block, so that the resolved cull mode wins over one in the block.
    IDxShaderSetRenderState(m_context, D3DRS_CULLMODE, pass.cullMode);
    static const uint32_t kProjected[] = {1u << D3DTSS_TEXTURETRANSFORMFLAGS, D3DTTFF_PROJECTED};
    static const uint32_t kEmpty[]     = {0};
    for (uint32_t stage = 0; stage < pass.samplerBlocks.size(); ++stage) {
        // NONE has bit 0x100 set, so without the comparison a stage with no source would count as
        // projected.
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
    // The context remembers the bound program, which saves a device call when consecutive passes
    // share it.
    if (ps != m_context->pixelShader) {
        DX9_CHECK(m_context->device->SetPixelShader(ps));
        m_context->pixelShader = ps;
    }
    if (m_context->fogEnabled) {
        IDxShaderSetFogColor(m_context, Dx9sPassFogColor(pass.flags, m_context->fogColorArgb));
    }
    return true;
}

}  // namespace

CDxShader* IDxShaderBinaryCreateFrom(Dx9Context* context, uint32_t shaderId, const Dx9sData& data,
                                     const Dx9sMaterial& material) {
    auto* shader = new CDxShaderBinary(context, shaderId);
    shader->Build(data, material);
    // The material is marked as created only when it has something to draw.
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
    // Missing and unparsable data end alike: the slot gets a shader with no passes, which reports
    // itself invalid, instead of staying empty.
    if (!chunk) {
        auto* shader = new CDxShaderBinary(context, shaderId);
        return shader;
    }
    return IDxShaderBinaryCreateFrom(context, shaderId, data, {flags, transformCount, transforms});
}
