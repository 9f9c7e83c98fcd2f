/*
 * Draws fixed-function passes by replaying packed blocks of state words. DxStagePasses is built
 * once in the constructor from the limits GlRules sets. ApplyPass then reports the pass, feeds its
 * sampler blocks to the context, picks the fragment variants from the shader cache and applies the
 * render states last. The query methods answer from the same passes.
 */
#include "Engine/Gr/Gles3/GlShaderStage.h"

#include "Base/Rtl/Math.h"
#include "Engine/Gr/Dx9/Dx9Api.h"
#include "Engine/Gr/Gles3/GlShaderCache.h"

namespace {

constexpr uint32_t NONE = 0xFFFFFFFF;

// A block is a mask word followed by one word for each set bit, so a mask of 0b101 gives 1 + 2 = 3
// words.
uint32_t BlockWords(const uint32_t* block) {
    return 1 + MathBitCount(block[0]);
}

DxStageRules GlRules(const GlContext* context) {
    DxStageRules rules;
    // Every GL ES device samples the seven stages a pass holds, bump mapping
    // included, and filters anisotropically to degree 4.
    rules.stageLimit    = SHADER_MAX_STAGES;
    rules.textureStages = SHADER_MAX_STAGES;
    rules.refuseBump    = false;
    rules.anisotropy    = 4;
    // Only this rule varies with the context; the others are constants.
    rules.mipBlending   = context->mipBlending != 0;
    rules.texelCentres  = true;
    return rules;
}

class CGlShaderStage final : public CGlShader {
public:
    CGlShaderStage(GlContext* context, uint32_t shaderId)
        : CGlShader(context, shaderId),
          m_passes(&GlCallbacks(), context->deviceIndex, shaderId, GlRules(context)) {
        GlCallbacks().GrIdMarkCreated(context->deviceIndex, DDI_ID_MATERIAL, shaderId);
    }

    bool     ApplyPass(uint32_t pass, DxPassInfo* info) override;
    uint32_t GetPassCount() override { return m_passes.PassCount(); }
    void     GetPassPixelInfo(uint32_t pass, uint32_t* pixelShaderId,
                              uint32_t* samplerCount) override {
        *pixelShaderId = NONE;
        *samplerCount  = m_passes.StageCount(pass);
    }
    // texGenCount leaves out the last stage, as the variant loop in ApplyPass does, so the pass
    // needs at least one stage or the subtraction wraps.
    void GetPassVertexInfo(uint32_t pass, uint32_t* vertexShaderId, uint32_t* keyBits,
                           uint32_t* texGenCount, const uint32_t** texGen) override {
        *vertexShaderId = NONE;
        *keyBits        = m_passes.KeyBits(pass);
        *texGenCount    = m_passes.StageCount(pass) - 1;
        *texGen         = m_passes.TexSources(pass);
    }
    bool IsValid() override { return m_passes.PassCount() > 0; }

private:
    DxStagePasses m_passes;
};

bool CGlShaderStage::ApplyPass(uint32_t pass, DxPassInfo* info) {
    GlContext* c     = m_context;
    uint32_t   n = m_passes.StageCount(pass);
    m_passes.Report(pass, info);
    if (c->fogEnabled)
        IGlShaderSetRenderState(c, D3DRS_FOGCOLOR,
                                IDxShaderBlendFogColor(m_passes.BlendMode(pass), c->fogColorArgb));

    const uint32_t* blocks = m_passes.StageBlocks(pass);
    const uint32_t* block  = blocks;
    // Each stage has two blocks back to back: the first is stepped over here, the second carries
    // the sampler states. Afterwards block marks the end, from which the word count for the cache
    // is taken.
    for (uint32_t stage = 0; stage < n; ++stage) {
        block += BlockWords(block);
        uint32_t words = BlockWords(block);
        IGlShaderApplySamplerStates(c, stage, words, block);
        block += words;
    }

    // flip and projection carry one bit per stage: layers {2, NONE} with a layerMask of 0b100 give
    // a flip of 0b01.
    uint32_t flip = 0, projection = 0, layerMask = m_passes.LayerMask();
    for (uint32_t stage = 0; stage + 1 < n; ++stage) {
        uint32_t layer = info->layers[stage], source = info->texSources[stage];
        if (layer != NONE && (layerMask & (1u << (layer & 31))))
            flip |= 1u << stage;
        if (source != NONE && (source & 0x100))
            projection |= 1u << stage;
    }
    c->drawSelected.fragmentVariants = IGlShaderCacheStageVariants(
        c->shaderCache, flip, projection, m_passes.KeyBits(pass), info->passFlags,
        uint32_t(block - blocks), blocks);

    uint32_t        count;
    const uint32_t* render = m_passes.RenderStateBlock(pass, &count);
    IGlShaderApplyRenderStates(c, count, render);
    return true;
}

}  // namespace

CGlShader* IGlShaderStageCreate(GlContext* context, uint32_t shaderId) {
    // The table reaches index shaderId before the constructor runs; new slots start null.
    if (context->shaderArray.size() <= shaderId)
        context->shaderArray.resize(size_t(shaderId) + 1, nullptr);
    return new CGlShaderStage(context, shaderId);
}
