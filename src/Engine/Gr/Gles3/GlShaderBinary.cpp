/*
 * Turns one parsed "DX9S" chunk into a drawable material object and applies its passes. A create
 * call leads into Build, which walks the techniques in data order, registers the programs of a
 * candidate with the shader cache and keeps the passes of the one settled on. ApplyPass then sends
 * a pass's states and leaves a fragment-variant record in the context, from which the draw later
 * takes a shader. Programs are held by reference count in the cache, so the cache must outlive
 * these objects.
 */
#include "Engine/Gr/Gles3/GlShaderBinary.h"

#include "Base/Rtl/Assert.h"
#include "Base/Rtl/Log.h"
#include "Engine/Gr/Dx9/Dx9Api.h"
#include "Engine/Gr/Gles3/GlShaderCache.h"

namespace {

// All ones means no technique in m_technique, a generated vertex shader in a pass, and no layer or
// texture source in a stage.
constexpr uint32_t NONE = 0xFFFFFFFF;

// At level 2 the techniques starting with 'm' or 'l' qualify and 'h' is skipped. A name with
// another first letter, or an empty one, is logged and still accepted, so bad data does not remove
// a technique.
bool ChosenByLetter(const Dx9sTechnique& tech, uint32_t level, uint32_t shaderId) {
    switch (tech.name.empty() ? '\0' : tech.name[0]) {
    case 'h': return level >= 3;
    case 'm': return level >= 2;
    case 'l': return level >= 1;
    default:
        LogMsg(LOG_ERROR, "Invalid shader technique name for %u.", shaderId);
        return true;
    }
}

// Starts without passes and with IsValid false; Build has to run before a pass can be applied. The
// destructor releases into m_context->shaderCache.
class CGlShaderBinary final : public CGlShader {
public:
    CGlShaderBinary(GlContext* context, uint32_t shaderId) : CGlShader(context, shaderId) {}
    ~CGlShaderBinary() override { Release(); }

    void Build(const Dx9sData& data, const Dx9sMaterial& material, uint32_t layerMask);

    bool     ApplyPass(uint32_t pass, DxPassInfo* info) override;
    uint32_t GetPassCount() override { return uint32_t(m_passes.size()); }
    void     GetPassPixelInfo(uint32_t pass, uint32_t* pixelShaderId,
                              uint32_t* samplerCount) override {
        ASSERTMSG(pass < m_passes.size(), "pass < m_passes.Count()");
        ASSERTMSG(m_technique != NONE, "m_technique != (unsigned)-1");
        *pixelShaderId = m_passes[pass].pixelShader;
        *samplerCount  = uint32_t(m_passes[pass].layers.size());
    }
    // The texGen pointer leads into m_passes, so it holds only until the next Build or the
    // object's end.
    void GetPassVertexInfo(uint32_t pass, uint32_t* vertexShaderId, uint32_t* keyBits,
                           uint32_t* texGenCount, const uint32_t** texGen) override {
        ASSERTMSG(pass < m_passes.size(), "passIndex < m_passes.Count()");
        ASSERTMSG(m_technique != NONE, "m_technique != (unsigned)-1");
        const Dx9sPassEntry& p = m_passes[pass];
        *vertexShaderId        = p.vertexShader;
        *keyBits               = p.keyBits;
        *texGenCount           = uint32_t(p.texSources.size());
        *texGen                = p.texSources.data();
    }
    bool IsValid() override { return m_technique != NONE; }

private:
    // Gives back the references that the register callback in Build took. A pass is taken to have
    // a pixel shader; only its vertex shader can be NONE.
    void Release() {
        for (const Dx9sPassEntry& pass : m_passes) {
            IGlShaderCacheRelease(m_context->shaderCache, pass.pixelShader);
            if (pass.vertexShader != NONE)
                IGlShaderCacheRelease(m_context->shaderCache, pass.vertexShader);
        }
        m_passes.clear();
    }

    uint32_t                   m_technique = NONE;
    // Bit n set flips the stages that sample layer n; layer numbers are taken modulo 32.
    uint32_t                   m_layerMask = 0;
    std::vector<Dx9sPassEntry> m_passes;
};

void CGlShaderBinary::Build(const Dx9sData& data, const Dx9sMaterial& material,
                            uint32_t layerMask) {
    GlShaderCache* cache = m_context->shaderCache;
    uint32_t       anisotropy = Dx9sAnisotropyLevel(&GlCallbacks(), m_context->deviceIndex);
    // Releases the previous candidate first; overwriting m_passes alone would leave its programs
    // registered for good.
    auto build = [&](uint32_t technique) {
        Release();
        m_passes = Dx9sBuildPasses(data, technique, material, anisotropy,
                                   [cache](const DxShaderData& shader) {
                                       return IGlShaderCacheRegister(cache, shader);
                                   });
    };
    // The passes of a candidate are built to try it: the cache then keeps
    // what it translated for the technique that is chosen.
    auto usable = [&](uint32_t technique) {
        // Leaves the candidate's passes in m_passes even when it returns false. A technique
        // without passes has nothing to fail and counts as usable.
        build(technique);
        for (const Dx9sPassEntry& pass : m_passes) {
            if (!IGlShaderCacheIsUsable(cache, pass.pixelShader))
                return false;
            if (pass.vertexShader != NONE && !IGlShaderCacheIsUsable(cache, pass.vertexShader))
                return false;
        }
        return true;
    };
    m_technique = IGlShaderChooseTechnique(data, m_context->shaderQuality, m_shaderId, usable);
    if (m_technique == NONE) {
        Release();
        return;
    }
    // The choice may be the last-resort technique, which the letter test can have kept from being
    // built, so the passes are built again for the index returned.
    build(m_technique);
    m_layerMask = layerMask;
}

bool CGlShaderBinary::ApplyPass(uint32_t index, DxPassInfo* info) {
    if (index >= m_passes.size())
        return false;
    ASSERTMSG(m_technique != NONE, "m_technique != (unsigned)-1");
    GlContext*           c    = m_context;
    const Dx9sPassEntry& pass = m_passes[index];
    Dx9sPassInfoFill(pass, info);

    // The cull mode is sent after the block, so the pass's own value wins over one in the block.
    IGlShaderApplyRenderStates(c, uint32_t(pass.renderBlock.size()), pass.renderBlock.data());
    IGlShaderSetRenderState(c, D3DRS_CULLMODE, pass.cullMode);
    uint32_t flip = 0, projection = 0;
    for (uint32_t stage = 0; stage < pass.samplerBlocks.size(); ++stage) {
        const std::vector<uint32_t>& block = pass.samplerBlocks[stage];
        IGlShaderApplySamplerStates(c, stage, uint32_t(block.size()), block.data());
        uint32_t layer = pass.layers[stage];
        // With layer 5 on stage 2 and a layer mask of 0x20, bit 5 matches and flip gains 1 << 2 =
        // 4.
        if (layer != NONE && (m_layerMask & (1u << (layer & 31))))
            flip |= 1u << stage;
        // texSources may be shorter than the sampler blocks, hence the bound. NONE is tested apart
        // because all ones also has bit 0x100 set and would count as projected.
        if (stage < pass.texSources.size() && pass.texSources[stage] != NONE &&
            (pass.texSources[stage] & 0x100))
            projection |= 1u << stage;
    }
    // Picks the record for these masks and fills info->constMap, but compiles nothing: the ending
    // parts are known only once the draw's states are.
    c->drawSelected.fragmentVariants = IGlShaderCachePixelVariants(
        c->shaderCache, &info->constMap, pass.pixelShader, flip, projection);
    if (c->fogEnabled)
        IGlShaderSetRenderState(c, D3DRS_FOGCOLOR, Dx9sPassFogColor(pass.flags, c->fogColorArgb));
    return true;
}

}  // namespace

// The first technique that passes both tests wins, so data order decides: at level 3 a usable 'l'
// listed before an 'h' is taken. If none passes, the last one is returned regardless of letter or
// translation, and its failed programs draw with the default shaders. NONE comes back only for
// level 0 or an empty list.
uint32_t IGlShaderChooseTechnique(const Dx9sData& data, uint32_t level, uint32_t shaderId,
                                  const std::function<bool(uint32_t technique)>& usable) {
    if (!level || data.techniques.empty())
        return NONE;
    for (uint32_t i = 0; i < data.techniques.size(); ++i)
        if (ChosenByLetter(data.techniques[i], level, shaderId) && usable(i))
            return i;
    return uint32_t(data.techniques.size() - 1);
}

CGlShader* IGlShaderBinaryCreateFrom(GlContext* context, uint32_t shaderId, const Dx9sData& data,
                                     const Dx9sMaterial& material, uint32_t layerMask) {
    // Widening before the addition keeps the largest id from wrapping to size 0. Id 9 on an empty
    // table gives ten null slots.
    if (context->shaderArray.size() <= shaderId)
        context->shaderArray.resize(size_t(shaderId) + 1, nullptr);
    auto* shader = new CGlShaderBinary(context, shaderId);
    shader->Build(data, material, layerMask);
    // An object without passes is not reported as created, since it cannot draw.
    if (shader->GetPassCount())
        GlCallbacks().GrIdMarkCreated(context->deviceIndex, DDI_ID_MATERIAL, shaderId);
    return shader;
}

CGlShader* IGlShaderBinaryCreate(GlContext* context, uint32_t shaderId) {
    uint32_t        bytes = 0, flags = 0, layerMask = 0, transformCount = 0;
    const uint32_t* transforms = nullptr;
    const uint8_t*  chunk      = GlCallbacks().GrMaterialDdiGetBinary(
        shaderId, AMAT_DATA_CHUNK_DX9S, &bytes, &flags, &layerMask, &transformCount, &transforms);
    Dx9sData data;
    // A chunk that fails to parse is treated like a missing one: the caller still gets an object,
    // with no passes and IsValid false.
    if (chunk && !Dx9sParse(chunk, bytes, &data)) {
        LogMsg(LOG_ERROR, "Invalid shader data for %u.", shaderId);
        chunk = nullptr;
    }
    if (!chunk) {
        if (context->shaderArray.size() <= shaderId)
            context->shaderArray.resize(size_t(shaderId) + 1, nullptr);
        return new CGlShaderBinary(context, shaderId);
    }
    return IGlShaderBinaryCreateFrom(context, shaderId, data, {flags, transformCount, transforms},
                                     layerMask);
}
