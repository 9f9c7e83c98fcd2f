/*
 * Keeps a shadow of the device's render, sampler and texture-stage states so that applying a block
 * sends few redundant calls. A set mask bit means the device holds the value stored in the
 * context's array; a clear bit means the state is at its table default and the stored value is not
 * relied on, with the fog colour as the exception. Each apply first returns dropped states to
 * default, then sends changed values, then adopts the block's mask. IDxShaderResetStates must run
 * before the applies, because it is what makes device and shadow agree.
 */
#include "Engine/Gr/Dx9/Dx9Shader.h"

#include "Base/Rtl/Assert.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Math.h"
#include "Engine/Gr/Dx9/Dx9Bind.h"
#include "Engine/Gr/Dx9/Dx9ShaderCache.h"

namespace {

constexpr uint32_t N = NODEF;

// Indexed by D3DRS number. Entries 19 and 20, for example, are ONE and ZERO, a blend that leaves
// the source colour unchanged. An N entry, such as 7 or 14 for depth, bars the state from blocks,
// since there would be nothing to return it to.
constexpr uint32_t kRenderDefaults[SHADER_RS_COUNT] = {
    N, N, N, N, N, N, N, N, D3DFILL_SOLID, N, N, N, N, N, N, 0,                         // 0..15
    N, N, N, D3DBLEND_ONE, D3DBLEND_ZERO, N, D3DCULL_CCW, N, 0, D3DCMP_ALWAYS, N, 0,    // 16..27
    N, N, N, N, N, N, 0, N, N, N, N, N, N, N, N, N, N, N, N, N,                         // 28..47
    N, N, N, N, N, N, N, D3DSTENCILOP_KEEP, D3DCMP_ALWAYS, N, N, N, N, N, N, N,         // 48..63
};

constexpr uint32_t kSamplerDefaults[SHADER_SAMPLER_STATE_COUNT] = {
    N, D3DTADDRESS_WRAP, D3DTADDRESS_WRAP, N, N, D3DTEXF_POINT, D3DTEXF_POINT, D3DTEXF_NONE,
    0, N, 1, N, N, N, N, N, N, N, N, N, N, N, N, N, N, N, N, N, N, N, N, N,
};

// Column 0 for stage 0, column 1 for the others.
constexpr uint32_t kStageDefaults[2][SHADER_TSS_COUNT] = {
    {N, D3DTOP_MODULATE, D3DTA_TEXTURE, D3DTA_CURRENT, D3DTOP_SELECTARG1, D3DTA_TEXTURE,
     D3DTA_CURRENT, 0, 0, 0, 0, 0, N, N, N, N, N, N, N, N, N, N, N, N, D3DTTFF_DISABLE,
     N, N, N, N, N, N, N},
    {N, D3DTOP_DISABLE, D3DTA_TEXTURE, D3DTA_CURRENT, D3DTOP_DISABLE, D3DTA_TEXTURE,
     D3DTA_CURRENT, 0, 0, 0, 0, N, N, N, N, N, N, N, N, N, N, N, N, N, D3DTTFF_DISABLE,
     N, N, N, N, N, N, N},
};

uint32_t BitCount(uint32_t mask) {
    return MathBitCount(mask);
}

// The states a block may name: those with a default in the family's table.
uint32_t DefaultMask(const uint32_t* table, uint32_t first) {
    // Bit i stands for entry first + i. The sampler table has defaults at 1, 2, 5, 6, 7, 8 and 10,
    // which gives 0x5E6.
    uint32_t mask = 0;
    for (uint32_t i = 0; i < 32; ++i)
        if (table[first + i] != NODEF)
            mask |= 1u << i;
    return mask;
}

// States the cache holds set but the block leaves out go back to default.
template <class Send, class Default>
void ReturnToDefaults(uint32_t setMask, uint32_t blockMask, uint32_t base, Send&& send,
                      Default&& def) {
    // Must run while setMask still describes the previous block. The value array is not updated
    // here; the caller's new mask leaves these bits clear, which marks their stored values as
    // stale.
    for (uint32_t clear = setMask & ~blockMask; clear; clear &= clear - 1) {
        uint32_t i = base + MathLowBitPos(clear);
        DX9_CHECK(send(i, def(i)));
    }
}

// The block's values that the device does not hold yet; returns the word
// after the last value read. `values` holds the 32 states of the mask word.
template <class Send>
const uint32_t* SendValues(uint32_t setMask, uint32_t blockMask, const uint32_t* state,
                           uint32_t* values, uint32_t base, Send&& send) {
    // Values are packed without gaps in ascending bit order, so the pointer advances once per set
    // bit: with mask 0x60 the first value belongs to state 5 and the second to state 6.
    for (uint32_t bits = blockMask; bits; bits &= bits - 1) {
        uint32_t i     = MathLowBitPos(bits);
        uint32_t value = *state++;
        // With the bit clear, values[i] may be left over from an earlier block, so the value is
        // sent even if the two happen to match.
        if (!(setMask & (1u << i)) || values[i] != value) {
            DX9_CHECK(send(base + i, value));
            values[i] = value;
        }
    }
    return state;
}

}  // namespace

uint32_t IDxShaderRenderStateTable(uint32_t index) {
    return index < SHADER_RS_COUNT ? kRenderDefaults[index] : NODEF;
}

uint32_t IDxShaderSamplerStateTable(uint32_t index) {
    return index < SHADER_SAMPLER_STATE_COUNT ? kSamplerDefaults[index] : NODEF;
}

uint32_t IDxShaderStageStateTable(uint32_t stage, uint32_t index) {
    return index < SHADER_TSS_COUNT ? kStageDefaults[stage ? 1 : 0][index] : NODEF;
}

uint32_t IDxShaderGetRenderStateDefault(uint32_t index) {
    ASSERT(index < SHADER_RS_COUNT);
    uint32_t result = kRenderDefaults[index];
    // Logged ahead of the assertion so that the offending index is on record.
    if (result == NODEF)
        LogMsg(LOG_ERROR, "index %u", index);
    ASSERT(result != NODEF);
    return result;
}

uint32_t IDxShaderGetSamplerStateDefault(uint32_t index) {
    ASSERT(index < SHADER_SAMPLER_STATE_COUNT);
    uint32_t result = kSamplerDefaults[index];
    ASSERT(result != NODEF);
    return result;
}

uint32_t IDxShaderGetStageStateDefault(uint32_t stage, uint32_t index) {
    ASSERT(index < SHADER_TSS_COUNT);
    uint32_t result = kStageDefaults[stage ? 1 : 0][index];
    // Stages above 0 have no table entry here because the default depends on the stage: stage 3
    // reads coordinate set 3.
    if (result == NODEF && index == D3DTSS_TEXCOORDINDEX)
        return stage;
    ASSERT(result != NODEF);
    return result;
}

bool IDxShaderIsRenderBlock(const uint32_t* block, uint32_t count) {
    // Both mask words are read below, so a shorter block has to be turned away first.
    if (count < 2)
        return false;
    static const uint32_t s_low = DefaultMask(kRenderDefaults, 0);
    static const uint32_t s_high = DefaultMask(kRenderDefaults, 32);
    // Two mask words plus one value per set bit: masks 0x08180000 and 0 need a count of 5. A bit
    // outside the default masks would otherwise trip the default getter's assertion once a later
    // block drops that state.
    return count == 2 + BitCount(block[0]) + BitCount(block[1]) && !(block[0] & ~s_low) &&
           !(block[1] & ~s_high);
}

bool IDxShaderIsSamplerBlock(const uint32_t* block, uint32_t count) {
    static const uint32_t s_mask = DefaultMask(kSamplerDefaults, 0);
    return count >= 1 && count == 1 + BitCount(block[0]) && !(block[0] & ~s_mask);
}

bool IDxShaderIsStageBlock(const uint32_t* block, uint32_t count) {
    // Stages above 0 take their own index as the coordinate set's default.
    static const uint32_t s_mask = DefaultMask(kStageDefaults[0], 0) | (1u << D3DTSS_TEXCOORDINDEX);
    return count >= 1 && count == 1 + BitCount(block[0]) && !(block[0] & ~s_mask);
}

// Sets one state outside a block, and the next block apply undoes it unless the block names it. A
// state without a default would stay marked here and make that apply fail in
// IDxShaderGetRenderStateDefault.
void IDxShaderSetRenderState(Dx9Context* context, uint32_t index, uint32_t value) {
    ASSERTMSG(index < SHADER_RS_COUNT, "renderState < SHADER_RS_COUNT");
    uint32_t word = index >> 5, bit = 1u << (index & 31);
    uint32_t current =
        (context->rsSetMask[word] & bit) ? context->rsValues[index] : kRenderDefaults[index];
    if (current == value)
        return;
    context->device->SetRenderState(index, value);
    // A default value is recorded by a clear bit alone. Setting state 27 to 1 sends it and sets
    // bit 27 of word 0; setting it back to 0 sends again and clears the bit.
    if (value == kRenderDefaults[index]) {
        context->rsSetMask[word] &= ~bit;
    } else {
        context->rsSetMask[word] |= bit;
        context->rsValues[index] = value;
    }
}

void IDxShaderApplyRenderStates(Dx9Context* context, uint32_t count, const uint32_t* block) {
    ASSERT(count >= 2);
    uint32_t bits = BitCount(block[0]) + BitCount(block[1]);
    // The count has to match the masks exactly, or the value pointer would run past the block or
    // stop short of its end.
    ASSERT(count == 2 + bits);
    Dx9Device* device = context->device;
    auto send = [device](uint32_t index, uint32_t value) {
        return device->SetRenderState(index, value);
    };
    for (uint32_t w = 0; w < 2; ++w)
        ReturnToDefaults(context->rsSetMask[w], block[w], 32 * w, send,
                         IDxShaderGetRenderStateDefault);
    const uint32_t* state = block + 2;
    const uint32_t* term  = block + count;
    // The pointer carries over from the first word to the second, as the values of states 32 to 63
    // follow directly after those of 0 to 31.
    for (uint32_t w = 0; w < 2; ++w)
        state = SendValues(context->rsSetMask[w], block[w], state, context->rsValues + 32 * w,
                           32 * w, send);
    // Adopted last, because both steps above compare against the old masks.
    context->rsSetMask[0] = block[0];
    context->rsSetMask[1] = block[1];
    ASSERT(state == term);
}

namespace {

// A sampler or stage block: one mask word over the 32 states of one stage.
template <class Send, class Default>
void ApplyStageBlock(uint32_t* setMask, uint32_t* values, uint32_t count, const uint32_t* block,
                     Send&& send, Default&& def) {
    ASSERT(count >= 1);
    uint32_t bits = BitCount(block[0]);
    ASSERT(count == 1 + bits);
    // Same order as for render states: defaults, then values, then the new mask.
    ReturnToDefaults(*setMask, block[0], 0, send, def);
    const uint32_t* state = SendValues(*setMask, block[0], block + 1, values, 0, send);
    *setMask              = block[0];
    ASSERT(state == block + count);
}

}  // namespace

void IDxShaderApplySamplerStates(Dx9Context* context, uint32_t stage, uint32_t count,
                                 const uint32_t* block) {
    ASSERT(stage < SHADER_MAX_STAGES);
    Dx9Device* device = context->device;
    ApplyStageBlock(&context->samplerSetMask[stage], context->samplerValues[stage], count, block,
                    [device, stage](uint32_t index, uint32_t value) {
                        return device->SetSamplerState(stage, index, value);
                    },
                    IDxShaderGetSamplerStateDefault);
}

void IDxShaderApplyStageStates(Dx9Context* context, uint32_t stage, uint32_t count,
                               const uint32_t* block) {
    ASSERT(stage < SHADER_MAX_STAGES);
    Dx9Device* device = context->device;
    ApplyStageBlock(&context->tssSetMask[stage], context->tssValues[stage], count, block,
                    [device, stage](uint32_t index, uint32_t value) {
                        return device->SetTextureStageState(stage, index, value);
                    },
                    [stage](uint32_t index) { return IDxShaderGetStageStateDefault(stage, index); });
}

// Sends the defaults without consulting the shadow, since after a device is made or reset the
// shadow says nothing about what the device holds.
void IDxShaderResetStates(Dx9Context* context) {
    context->rsSetMask[0] = context->rsSetMask[1] = 0;
    for (uint32_t s = 0; s < SHADER_MAX_STAGES; ++s)
        context->tssSetMask[s] = context->samplerSetMask[s] = 0;
    // The fog colour is compared with its stored value whatever its mask bit says, so that value
    // must equal the default of 0 sent below. Sampler and stage values need no clearing, as clear
    // bits keep them from being read.
    for (uint32_t& value : context->rsValues)
        value = 0;
    // Created on the first call and kept across later resets; the constant registry is handed over
    // at that moment only.
    if (!context->shaderCache) {
        context->shaderCache = IDxShaderCacheCreate(context->device);
        if (context->callbacks && context->callbacks->GrMatConstRegister)
            IDxShaderCacheSetConstRegistry(context->shaderCache, context->callbacks->GrMatConstRegister);
    }

    Dx9Device* device = context->device;
    for (uint32_t i = 0; i < SHADER_RS_COUNT; ++i)
        if (kRenderDefaults[i] != NODEF)
            device->SetRenderState(i, kRenderDefaults[i]);
    // One stage more than the cache keeps, so that no stage past it is left
    // enabled by an earlier device user.
    for (uint32_t stage = 0; stage < 8; ++stage) {
        for (uint32_t i = 0; i < SHADER_SAMPLER_STATE_COUNT; ++i)
            if (kSamplerDefaults[i] != NODEF)
                device->SetSamplerState(stage, i, kSamplerDefaults[i]);
        const uint32_t* column = kStageDefaults[stage ? 1 : 0];
        for (uint32_t i = 0; i < SHADER_TSS_COUNT; ++i)
            if (column[i] != NODEF)
                device->SetTextureStageState(stage, i, column[i]);
    }
    // Brings the device's constant registers back in line with the shadows, which outlive a reset.
    device->SetPixelShaderConstantF(0, &context->psConstShadow[0][0], SHADER_MAX_PS_CONST);
    device->SetVertexShaderConstantF(0, &context->vsConstShadow[0][0], SHADER_MAX_VS_CONST);
}

void IDxShaderSetOverlayStates(Dx9Context* context) {
    // 0x08180000 names states 19, 20 and 27, the blend factors and blend enable. 0x60 names the
    // magnify and minify filters. 0x3E names stage states 1 to 5; the second alpha argument stays
    // at its default, CURRENT, which in stage 0 is the diffuse colour.
    static const uint32_t kRender[]  = {0x08180000, 0, D3DBLEND_SRCALPHA, D3DBLEND_INVSRCALPHA, 1};
    static const uint32_t kSampler[] = {0x60, D3DTEXF_POINT, D3DTEXF_POINT};
    static const uint32_t kStage[]   = {0x3E, D3DTOP_MODULATE, D3DTA_TEXTURE, D3DTA_DIFFUSE,
                                        D3DTOP_MODULATE, D3DTA_TEXTURE};
    // Texture stage states take effect only without a pixel shader, so a bound one is removed, and
    // the context's pointer is cleared with it to match the device.
    if (context->pixelShader) {
        context->pixelShader = nullptr;
        context->device->SetPixelShader(nullptr);
    }
    IDxShaderApplyRenderStates(context, 5, kRender);
    IDxShaderApplySamplerStates(context, 0, 3, kSampler);
    IDxShaderApplyStageStates(context, 0, 6, kStage);
}

// Because the mask bit is not set here, a following block that leaves the fog colour out does not
// send it back to default. The colour therefore survives pass changes.
void IDxShaderSetFogColor(Dx9Context* context, uint32_t color) {
    if (context->rsValues[D3DRS_FOGCOLOR] == color)
        return;
    context->rsValues[D3DRS_FOGCOLOR] = color;
    context->device->SetRenderState(D3DRS_FOGCOLOR, color);
}
