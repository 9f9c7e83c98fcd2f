/*
 * Translates Direct3D 9 render and sampler states into GL calls and a fragment uniform block, and
 * picks the GL program for each pass and draw. State setters compare against cached values, send
 * what differs and then upload the block if it changed. A pass is selected first, which leaves its
 * fragment variants in drawSelected; the program selection for a draw then adds the vertex shader,
 * links or finds the pair and sends the material constants. IGlShaderResetStates has to run before
 * any of this, since it creates the shader cache, buffer and samplers the rest relies on.
 */
#include "Engine/Gr/Gles3/GlShader.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "Base/Rtl/Assert.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Math.h"
#include "Engine/Gr/Dx9/Dx9Shader.h"
#include "Engine/Gr/Dx9/Dx9ShaderGen.h"
#include "Engine/Gr/Gles3/GlDraw.h"
#include "Engine/Gr/Gles3/GlShaderBinary.h"
#include "Engine/Gr/Gles3/GlShaderCache.h"
#include "Engine/Gr/Gles3/GlShaderStage.h"

namespace {

constexpr GLenum kMaxAnisotropyExt = 0x84FE;  // GL_TEXTURE_MAX_ANISOTROPY_EXT
constexpr uint32_t SAMPLER_UNITS   = 8;
// The depth sampler takes the first unit after the colour units 0 to 7.
constexpr uint32_t DEPTH_UNIT      = 8;

// Render states 28, 34 and 60 belong to the draw and pass code.
constexpr uint32_t kPinned[2] = {1u << D3DRS_FOGENABLE,
                                 1u << (D3DRS_FOGCOLOR - 32) | 1u << (D3DRS_TEXTUREFACTOR - 32)};

// The masks hold 32 states per word: state 34 is bit 2 of word 1.
bool Bit(const uint32_t mask[2], uint32_t state) {
    return mask[state >> 5] & (1u << (state & 31));
}

// Unpacks alpha from the top byte but writes it last: 0x80FF0000 becomes {1, 0, 0, 0.502}.
void ToColor(uint32_t argb, float out[4]) {
    out[0] = float((argb >> 16) & 0xFF) / 255.0f;
    out[1] = float((argb >> 8) & 0xFF) / 255.0f;
    out[2] = float(argb & 0xFF) / 255.0f;
    out[3] = float(argb >> 24) / 255.0f;
}

// Writes four floats; true when any changed.
bool Store(float* dst, const float src[4], uint32_t n = 4) {
    // The comparison is by bytes, so 0.0 and -0.0 count as different, and a NaN with the same bits
    // counts as unchanged.
    if (std::memcmp(dst, src, 4 * n) == 0)
        return false;
    std::memcpy(dst, src, 4 * n);
    return true;
}

// The D3D values start at 1, hence the index of blend - 1: 5 gives GL_SRC_ALPHA. Zero or anything
// above 11 falls back to GL_ONE.
GLenum BlendFactor(uint32_t blend) {
    static const GLenum kTable[] = {GL_ZERO,      GL_ONE,       GL_SRC_COLOR,
                                    GL_ONE_MINUS_SRC_COLOR,     GL_SRC_ALPHA,
                                    GL_ONE_MINUS_SRC_ALPHA,     GL_DST_ALPHA,
                                    GL_ONE_MINUS_DST_ALPHA,     GL_DST_COLOR,
                                    GL_ONE_MINUS_DST_COLOR,     GL_SRC_ALPHA_SATURATE};
    if (blend >= 1 && blend <= 11)
        return kTable[blend - 1];
    LogMsg(LOG_DEBUG, "unsupported DX blend mode 0x%x, using GL_ONE", blend);
    return GL_ONE;
}

// D3D's saturating increment and decrement (4 and 5) are GL_INCR and GL_DECR; the wrapping ones (7
// and 8) need the GL wrap forms.
GLenum StencilOp(uint32_t op) {
    static const GLenum kTable[] = {GL_KEEP, GL_ZERO,   GL_REPLACE,   GL_INCR,
                                    GL_DECR, GL_INVERT, GL_INCR_WRAP, GL_DECR_WRAP};
    if (op >= 1 && op <= 8)
        return kTable[op - 1];
    LogMsg(LOG_DEBUG, "unsupported DX stencil operation 0x%x, using GL_KEEP", op);
    return GL_KEEP;
}

GLenum CompareFunc(uint32_t func) {
    static const GLenum kTable[] = {GL_NEVER,   GL_LESS,     GL_EQUAL,  GL_LEQUAL,
                                    GL_GREATER, GL_NOTEQUAL, GL_GEQUAL, GL_ALWAYS};
    if (func >= 1 && func <= 8)
        return kTable[func - 1];
    LogMsg(LOG_DEBUG, "unsupported DX comparison function 0x%x, using GL_ALWAYS", func);
    return GL_ALWAYS;
}

GLint AddressMode(uint32_t mode) {
    switch (mode) {
    case D3DTADDRESS_WRAP:   return GL_REPEAT;
    case D3DTADDRESS_MIRROR: return GL_MIRRORED_REPEAT;
    case D3DTADDRESS_CLAMP:  return GL_CLAMP_TO_EDGE;
    default:
        // Border and mirror-once have no GL ES 3.0 mode: wrap, a valid one.
        LogMsg(LOG_DEBUG, "unsupported DX texture address mode 0x%x, using GL_REPEAT", mode);
        return GL_REPEAT;
    }
}

// GL folds the minification and mip filters into one parameter, so both are needed here. A mip
// filter that is neither point nor linear gives a filter without mipmaps. Anisotropic counts as
// linear, its degree being a separate sampler parameter.
GLint MinFilter(uint32_t min, uint32_t mip) {
    switch (min) {
    case D3DTEXF_POINT:
        return mip == D3DTEXF_POINT ? GL_NEAREST_MIPMAP_NEAREST
               : mip == D3DTEXF_LINEAR ? GL_NEAREST_MIPMAP_LINEAR
                                       : GL_NEAREST;
    case D3DTEXF_LINEAR:
    case D3DTEXF_ANISOTROPIC:
        return mip == D3DTEXF_POINT ? GL_LINEAR_MIPMAP_NEAREST
               : mip == D3DTEXF_LINEAR ? GL_LINEAR_MIPMAP_LINEAR
                                       : GL_LINEAR;
    default:
        LogMsg(LOG_DEBUG, "unsupported DX texture filter type 0x%x, using GL_NEAREST", min);
        return GL_NEAREST;
    }
}

// Or-ed in, so that an unchanged value can't hide an earlier change still waiting for its upload.
void MarkBlock(GlContext* c, bool changed) {
    c->fragmentStateChanged |= changed;
}

// The alpha test from (enable, reference byte, comparison). Every comparison
// is honoured: the fragment epilogue reads it from w.
void SetDiscard(GlContext* c, uint32_t enable, uint32_t reference, uint32_t func) {
    float* d = c->fragmentState.discardSettings;
    // Starts as the disabled test. The third float is carried over because it isn't part of the
    // alpha test: IGlShaderEpilogueParts reads it for the depth part.
    float  next[4] = {0.0f, -1.0f, d[2], 0.0f};
    // A test that lets everything through is treated as disabled, which keeps the alpha test part
    // out of the fragment variant.
    if (enable && func != D3DCMP_ALWAYS) {
        if (func < D3DCMP_NEVER || func > D3DCMP_ALWAYS) {
            LogMsg(LOG_DEBUG, "Alpha function 0x%x not implemented", func);
            func = D3DCMP_GREATEREQUAL;
        }
        next[0] = 1.0f;
        // Only the low byte of the reference counts: 128 becomes about 0.502.
        next[1] = float(reference & 0xFF) / 255.0f;
        next[3] = float(func);
    }
    MarkBlock(c, Store(d, next));
}

void SetFog(GlContext* c, uint32_t enable, uint32_t color) {
    // Negative channels mean no fog. A real colour lies between 0 and 1, so even black, with red
    // at 0, turns on the fog part in IGlShaderEpilogueParts.
    float next[4] = {-1.0f, -1.0f, -1.0f, -1.0f};
    if (enable)
        ToColor(color, next);
    MarkBlock(c, Store(c->fragmentState.fogColor, next));
}

void ApplyRenderState(GlContext* c, uint32_t state, uint32_t value) {
    // Some states share a GL call or a block entry with partners, which are read from the cache
    // here. The state being applied comes in through value, so it needn't be cached yet.
    auto current = [c](uint32_t s) { return IGlShaderGetRenderState(c, s); };
    switch (state) {
    case D3DRS_FILLMODE:
        if (value != D3DFILL_SOLID)
            LogMsg(LOG_DEBUG, "DRS_FILLMODE 0x%x not supported", value);
        break;
    case D3DRS_ALPHATESTENABLE:
        SetDiscard(c, value, current(D3DRS_ALPHAREF), current(D3DRS_ALPHAFUNC));
        break;
    case D3DRS_ALPHAREF:
        SetDiscard(c, current(D3DRS_ALPHATESTENABLE), value, current(D3DRS_ALPHAFUNC));
        break;
    case D3DRS_ALPHAFUNC:
        SetDiscard(c, current(D3DRS_ALPHATESTENABLE), current(D3DRS_ALPHAREF), value);
        break;
    case D3DRS_SRCBLEND:
        g_gl.glBlendFunc(BlendFactor(value), BlendFactor(current(D3DRS_DESTBLEND)));
        break;
    case D3DRS_DESTBLEND:
        g_gl.glBlendFunc(BlendFactor(current(D3DRS_SRCBLEND)), BlendFactor(value));
        break;
    case D3DRS_CULLMODE:
        // Counter-clockwise culling culls GL's front faces: the clip space is
        // the same and the front face is GL_CCW.
        if (value == D3DCULL_NONE) {
            g_gl.glDisable(GL_CULL_FACE);
        } else {
            g_gl.glEnable(GL_CULL_FACE);
            g_gl.glCullFace(value == D3DCULL_CW ? GL_BACK : GL_FRONT);
        }
        break;
    case D3DRS_ALPHABLENDENABLE:
        if (value)
            g_gl.glEnable(GL_BLEND);
        else
            g_gl.glDisable(GL_BLEND);
        break;
    case D3DRS_FOGENABLE:
        SetFog(c, value, current(D3DRS_FOGCOLOR));
        break;
    case D3DRS_FOGCOLOR:
        SetFog(c, current(D3DRS_FOGENABLE), value);
        break;
    case D3DRS_STENCILPASS:
        // Only the pass operation is translated; a failed stencil or depth test keeps the stored
        // value.
        g_gl.glStencilOp(GL_KEEP, GL_KEEP, StencilOp(value));
        break;
    case D3DRS_STENCILFUNC:
        // The reference is fixed at 0 and the mask at all bits, so only the comparison varies.
        g_gl.glStencilFunc(CompareFunc(value), 0, 0xFFFFFFFF);
        break;
    case D3DRS_TEXTUREFACTOR: {
        float color[4];
        ToColor(value, color);
        Store(c->fragmentState.textureFactor, color);
        MarkBlock(c, true);
        break;
    }
    // IGlShaderResetStates applies each state that has a table default, so giving a state a
    // default there also requires a case here.
    default:
        FATAL("No valid case for switch variable 'type'");
    }
}

// Takes the whole value array rather than one value, because the min filter case needs the mip
// filter as well. Values come from the array and not from the cache, so the caller can pass a
// state set it hasn't stored.
void ApplySamplerState(GlContext* c, uint32_t unit, uint32_t state, const uint32_t* values) {
    GLuint sampler = c->samplers[unit];
    uint32_t value = values[state];
    switch (state) {
    case D3DSAMP_ADDRESSU:
        g_gl.glSamplerParameteri(sampler, GL_TEXTURE_WRAP_S, AddressMode(value));
        break;
    case D3DSAMP_ADDRESSV:
        g_gl.glSamplerParameteri(sampler, GL_TEXTURE_WRAP_T, AddressMode(value));
        break;
    case D3DSAMP_ADDRESSW:
        g_gl.glSamplerParameteri(sampler, GL_TEXTURE_WRAP_R, AddressMode(value));
        break;
    case D3DSAMP_MAGFILTER: {
        GLint filter = GL_NEAREST;
        if (value == D3DTEXF_LINEAR || value == D3DTEXF_ANISOTROPIC)
            filter = GL_LINEAR;
        else if (value != D3DTEXF_POINT)
            LogMsg(LOG_DEBUG, "unsupported DX texture filter type 0x%x, using GL_NEAREST", value);
        g_gl.glSamplerParameteri(sampler, GL_TEXTURE_MAG_FILTER, filter);
        break;
    }
    case D3DSAMP_MINFILTER:
    case D3DSAMP_MIPFILTER:
        // Either filter sends the combined parameter, so callers that change both need only one
        // call.
        g_gl.glSamplerParameteri(sampler, GL_TEXTURE_MIN_FILTER,
                                 MinFilter(values[D3DSAMP_MINFILTER], values[D3DSAMP_MIPFILTER]));
        break;
    case D3DSAMP_MIPMAPLODBIAS: {
        float bias;
        // The bias is a float stored in the bits of a 32-bit state value. GL ES 3.0 has no sampler
        // parameter for it, so it goes to the fragment block, four units to a vector: unit 5 is
        // samplerBiases[1][1].
        std::memcpy(&bias, &value, 4);
        float* slot = &c->fragmentState.samplerBiases[unit / 4][unit % 4];
        MarkBlock(c, Store(slot, &bias, 1));
        break;
    }
    case D3DSAMP_MAXANISOTROPY:
        // The parameter comes from an extension, so it is sent only when the context reports more
        // than 1, and clamped to that limit.
        if (c->maxAnisotropy > 1.0f)
            g_gl.glSamplerParameterf(sampler, kMaxAnisotropyExt,
                                     std::clamp(float(value), 1.0f, c->maxAnisotropy));
        break;
    default:
        FATAL("No valid case for switch variable 'type'");
    }
}

// The values GL holds for a sampler unit: the cached ones where set, else defaults.
void UnitValues(const GlContext* c, uint32_t stage, uint32_t out[32]) {
    for (uint32_t i = 0; i < 32; ++i)
        out[i] = (c->samplerSetMask[stage] & (1u << i)) ? c->samplerValues[stage][i]
                                                        : IDxShaderSamplerStateTable(i);
}

}  // namespace

// ---- States ----------------------------------------------------------------------------

uint32_t IGlShaderGetRenderStateDefault(uint32_t state) {
    return IDxShaderGetRenderStateDefault(state);
}

uint32_t IGlShaderGetSamplerStateDefault(uint32_t state) {
    return IDxShaderGetSamplerStateDefault(state);
}

uint32_t IGlShaderGetStageStateDefault(uint32_t stage, uint32_t state) {
    return IDxShaderGetStageStateDefault(stage, state);
}

uint32_t IGlShaderGetRenderState(const GlContext* c, uint32_t state) {
    // Pinned states read their stored value even when their set bit is clear. For the others a
    // clear bit means the table default, which can be NODEF, and whatever is left in rsValues is
    // ignored.
    if (Bit(c->rsSetMask, state) || Bit(c->rsPinnedMask, state))
        return c->rsValues[state];
    return IDxShaderRenderStateTable(state);
}

const char* IGlShaderUniformName(uint32_t id) {
    return id < DX_BUILTIN_CONSTS ? IDxShaderBuiltinConstName(id) : nullptr;
}

uint32_t IGlShaderUniformId(const char* name) {
    return IDxShaderFindBuiltinConst(name);
}

void IGlShaderUploadBlock(GlContext* c) {
    if (!c->fragmentStateChanged)
        return;
    // The general binding is tracked apart from the indexed one, since glBufferData writes to the
    // buffer bound to the general target.
    if (c->boundUniformBuffer != c->uniformBuffer) {
        g_gl.glBindBuffer(GL_UNIFORM_BUFFER, c->uniformBuffer);
        c->boundUniformBuffer = c->uniformBuffer;
    }
    // Sends the whole block whatever part changed, so several state changes before this call cost
    // one upload.
    g_gl.glBufferData(GL_UNIFORM_BUFFER, sizeof(c->fragmentState), &c->fragmentState,
                      GL_DYNAMIC_DRAW);
    c->fragmentStateChanged = false;
}

void IGlShaderSetRenderState(GlContext* c, uint32_t state, uint32_t value) {
    ASSERTMSG(state < SHADER_RS_COUNT, "renderState < SHADER_RS_COUNT");
    // Compares with the effective value, so setting an unset state to its default costs nothing.
    if (value == IGlShaderGetRenderState(c, state))
        return;
    ApplyRenderState(c, state, value);
    uint32_t word = state >> 5, bit = 1u << (state & 31);
    uint32_t def  = IDxShaderRenderStateTable(state);
    // A state back at its default loses its bit, so the next state block won't restore it
    // needlessly. Without a default the bit has to stay, as there is no table value to fall back
    // on.
    if (def == NODEF || value != def)
        c->rsSetMask[word] |= bit;
    else
        c->rsSetMask[word] &= ~bit;
    // Stored even when the bit was cleared, because pinned states are read from here regardless of
    // it.
    c->rsValues[state] = value;
    IGlShaderUploadBlock(c);
}

// A block is two mask words followed by one value per set bit, in ascending state order. Source
// and destination blend (19 and 20) give {0x180000, 0, source, destination} and a count of 4.
// States set earlier but missing from the block go back to their defaults, so a block describes
// the full state apart from the pinned ones.
void IGlShaderApplyRenderStates(GlContext* c, uint32_t count, const uint32_t* block) {
    ASSERT(count >= 2);
    uint32_t bits = MathBitCount(block[0]) + MathBitCount(block[1]);
    ASSERT(count == 2 + bits);
    for (uint32_t w = 0; w < 2; ++w) {
        for (uint32_t back = c->rsSetMask[w] & ~block[w] & ~c->rsPinnedMask[w]; back;
             back &= back - 1) {
            uint32_t state = 32 * w + MathLowBitPos(back);
            // The bit goes first, so a later partner reads this state's default. When both blend
            // factors go back, the first call may still pair with the old destination, and the
            // second call sends both defaults.
            c->rsSetMask[w] &= ~(1u << (state & 31));
            ApplyRenderState(c, state, IGlShaderGetRenderStateDefault(state));
        }
    }
    const uint32_t* value = block + 2;
    for (uint32_t w = 0; w < 2; ++w) {
        // Clearing the lowest set bit each round visits the states in the order in which their
        // values are packed.
        for (uint32_t set = block[w]; set; set &= set - 1) {
            uint32_t state = 32 * w + MathLowBitPos(set);
            uint32_t v     = *value++;
            if (!Bit(c->rsSetMask, state) || c->rsValues[state] != v) {
                // The value is stored first: a state read with its partner
                // (blend factors, alpha test) sees the block's value.
                c->rsSetMask[w] |= 1u << (state & 31);
                c->rsValues[state] = v;
                ApplyRenderState(c, state, v);
            }
        }
    }
    // Holds only if exactly one value was consumed per mask bit.
    ASSERTMSG(value == block + count, "state == term");
    IGlShaderUploadBlock(c);
}

// The block has one mask word, then a value per set bit in ascending order. All changes are
// gathered in a local array and a send mask before GL is called, unlike the render states, which
// go out one by one.
void IGlShaderApplySamplerStates(GlContext* c, uint32_t stage, uint32_t count,
                                 const uint32_t* block) {
    ASSERT(stage < SHADER_MAX_STAGES);
    ASSERT(count >= 1);
    ASSERT(count == 1 + MathBitCount(block[0]));
    uint32_t values[32];
    uint32_t previous = c->samplerSetMask[stage];
    // The new values first, so that the filter pair is sent as the block leaves it.
    UnitValues(c, stage, values);
    const uint32_t* v = block + 1;
    uint32_t        send = 0;
    // States the previous block set and this one doesn't are restored in the local array only;
    // replacing the set mask below drops them from the cache.
    for (uint32_t back = previous & ~block[0]; back; back &= back - 1) {
        uint32_t state = MathLowBitPos(back);
        values[state]  = IGlShaderGetSamplerStateDefault(state);
        send |= 1u << state;
    }
    for (uint32_t set = block[0]; set; set &= set - 1) {
        uint32_t state = MathLowBitPos(set);
        uint32_t value = *v++;
        // The cached value counts only if the previous block had set it; otherwise it may be left
        // over from an older block, so the state is sent.
        if (!(previous & (1u << state)) || c->samplerValues[stage][state] != value)
            send |= 1u << state;
        values[state]                  = value;
        c->samplerValues[stage][state] = value;
    }
    ASSERTMSG(v == block + count, "state == term");
    c->samplerSetMask[stage] = block[0];
    // The min and mip filters make one GL parameter: sent once.
    if (send & (1u << D3DSAMP_MIPFILTER))
        send = (send & ~(1u << D3DSAMP_MIPFILTER)) | 1u << D3DSAMP_MINFILTER;
    for (; send; send &= send - 1)
        ApplySamplerState(c, stage, MathLowBitPos(send), values);
    IGlShaderUploadBlock(c);
}

// Brings the caches and GL to the same defaults. The masks are cleared before any state is
// applied, so that partners read their defaults, and GL objects are created only when their names
// are zero. That lets it run again after a new surface as well as after IGlShaderDestroyAll, which
// zeroes the names.
void IGlShaderResetStates(GlContext* c) {
    c->rsSetMask[0] = c->rsSetMask[1] = 0;
    for (uint32_t& mask : c->samplerSetMask)
        mask = 0;
    for (uint32_t& value : c->rsValues)
        value = 0;
    if (!c->shaderCache) {
        c->shaderCache = IGlShaderCacheCreate(c);
        if (GlCallbacks().GrMatConstRegister)
            IGlShaderCacheSetConstRegistry(c->shaderCache, GlCallbacks().GrMatConstRegister);
    }

    g_gl.glFrontFace(GL_CCW);
    // Pinning keeps IGlShaderApplyRenderStates from putting these states back to their defaults
    // when a block leaves them out.
    c->rsPinnedMask[0] = kPinned[0];
    c->rsPinnedMask[1] = kPinned[1];
    // The cached texture factor is what the block holds: white.
    c->rsValues[D3DRS_TEXTUREFACTOR] = 0xFFFFFFFF;
    std::memset(&c->fragmentState, 0, sizeof(c->fragmentState));
    for (float& f : c->fragmentState.textureFactor)
        f = 1.0f;
    SetFog(c, 0, 0);
    // Matches what SetDiscard writes for a disabled test, so the first disabled test finds nothing
    // changed.
    c->fragmentState.discardSettings[1] = -1.0f;

    // A new surface keeps the EGL context and its objects: they are reused.
    if (!c->uniformBuffer)
        g_gl.glGenBuffers(1, &c->uniformBuffer);
    g_gl.glBindBuffer(GL_UNIFORM_BUFFER, c->uniformBuffer);
    c->boundUniformBuffer   = c->uniformBuffer;
    c->fragmentStateChanged = true;
    IGlShaderUploadBlock(c);
    // Binding point 0 is the one GetProgram assigns to each program's GlFragmentRenderState block.
    g_gl.glBindBufferBase(GL_UNIFORM_BUFFER, 0, c->uniformBuffer);

    // Sent without comparing, since what GL holds isn't assumed to match the cache. States without
    // a default are left alone.
    for (uint32_t state = 0; state < SHADER_RS_COUNT; ++state) {
        uint32_t def = IDxShaderRenderStateTable(state);
        if (def != NODEF)
            ApplyRenderState(c, state, def);
    }
    if (!c->samplers[0])
        g_gl.glGenSamplers(SAMPLER_UNITS, c->samplers);
    uint32_t defaults[32];
    for (uint32_t i = 0; i < 32; ++i)
        defaults[i] = IDxShaderSamplerStateTable(i);
    for (uint32_t unit = 0; unit < SAMPLER_UNITS; ++unit) {
        g_gl.glBindSampler(unit, c->samplers[unit]);
        // The mip filter is skipped because the min filter call already sends the pair.
        for (uint32_t state = 0; state < 32; ++state)
            if (defaults[state] != NODEF && state != D3DSAMP_MIPFILTER)
                ApplySamplerState(c, unit, state, defaults);
    }
    if (!c->depthSampler)
        g_gl.glGenSamplers(1, &c->depthSampler);
    g_gl.glBindSampler(DEPTH_UNIT, c->depthSampler);
    // In this mode a lookup returns the result of comparing the reference with the stored depth,
    // not the depth itself.
    g_gl.glSamplerParameteri(c->depthSampler, GL_TEXTURE_COMPARE_MODE, GL_COMPARE_REF_TO_TEXTURE);
    g_gl.glSamplerParameteri(c->depthSampler, GL_TEXTURE_COMPARE_FUNC, GL_LEQUAL);
    // Applying the defaults can change the block again, for example through the sampler biases, so
    // it gets a second upload.
    IGlShaderUploadBlock(c);
}

// ---- Shader objects ----------------------------------------------------------------------

CGlShader::CGlShader(GlContext* context, uint32_t shaderId)
    : m_context(context), m_shaderId(shaderId) {
    // The slot must already exist; IGlShaderGet grows the array before it creates a shader.
    context->shaderArray[shaderId] = this;
}

CGlShader::~CGlShader() {
    ASSERTMSG(m_context->shaderArray[m_shaderId] == this,
              "m_context->shaderArray[m_shaderId] == this");
    m_context->shaderArray[m_shaderId] = nullptr;
    // GetProgram falls back to this shared program when linking fails, and the cache hands the
    // same one to others. It therefore must not be deleted with a single shader.
    GLuint keep = m_context->shaderCache ? IGlShaderCacheGetDefaultProgram(m_context->shaderCache)
                                         : 0;
    for (auto& [key, program] : m_programs) {
        if (program->program != keep)
            g_gl.glDeleteProgram(program->program);
        // Besides dangling, a stale pointer could equal a later allocation at the same address,
        // and IGlShaderSelectProgram would then skip its glUseProgram.
        if (m_context->drawSelected.program == program)
            m_context->drawSelected.program = nullptr;
        delete program;
    }
    if (m_context->drawSelected.shader == this) {
        m_context->drawSelected.shader           = nullptr;
        m_context->drawSelected.fragmentVariants = nullptr;
    }
}

// Finds or links the program for the vertex and fragment shaders now in drawSelected, so both have
// to be selected first. A program found in the map is returned without being made current; a new
// one is made current, because its uniforms are set here.
IGlProgram* CGlShader::GetProgram(uint32_t pass) {
    GlContext* c = m_context;
    uint32_t   pixelShaderId, samplerCount;
    GetPassPixelInfo(pass, &pixelShaderId, &samplerCount);
    GLuint   fragment = c->drawSelected.fragmentShader, vertex = c->drawSelected.vertexShader;
    // Fragment shader 7 with vertex shader 3 gives the key 0x0000000700000003.
    uint64_t key      = uint64_t(fragment) << 32 | vertex;
    auto     found    = m_programs.find(key);
    if (found != m_programs.end())
        return found->second;

    auto* p           = new IGlProgram;
    p->fragmentShader = fragment;
    p->vertexShader   = vertex;
    p->program        = IGlShaderLinkProgram(vertex, fragment);
    // The fallback is stored under the same key, so a pair that fails to link isn't tried again on
    // each draw.
    if (!p->program)
        p->program = IGlShaderCacheGetDefaultProgram(c->shaderCache);
    m_programs.emplace(key, p);
    // Recorded along with glUseProgram, so that the caller sees the program is already current.
    c->drawSelected.program = p;
    g_gl.glUseProgram(p->program);
    // Sampler uniforms keep their values in the program, so s_tex0, s_tex1 and so on get units 0,
    // 1 and onwards just once. Samplers the linker dropped have location -1 and are skipped.
    for (uint32_t i = 0; i < samplerCount; ++i) {
        char name[16];
        std::snprintf(name, sizeof(name), "s_tex%u", i);
        GLint location = g_gl.glGetUniformLocation(p->program, name);
        if (location >= 0)
            g_gl.glUniform1i(location, GLint(i));
    }
    GLint depth = g_gl.glGetUniformLocation(p->program, "s_fragmentDepth");
    if (depth >= 0)
        g_gl.glUniform1i(depth, GLint(DEPTH_UNIT));
    GLuint block = g_gl.glGetUniformBlockIndex(p->program, "GlFragmentRenderState");
    if (block != GL_INVALID_INDEX)
        g_gl.glUniformBlockBinding(p->program, block, 0);
    return p;
}

// Returns the shader for the id, creating it on first use. The pointer belongs to the array slot
// and stays valid until IGlShaderDestroy or IGlShaderDestroyAll.
CGlShader* IGlShaderGet(GlContext* c, uint32_t shaderId) {
    if (c->shaderArray.size() <= shaderId)
        c->shaderArray.resize(size_t(shaderId) + 1, nullptr);
    CGlShader* shader = c->shaderArray[shaderId];
    if (shader)
        return shader;
    if (GlCallbacks().GrMaterialDdiIsBinary(shaderId)) {
        shader = IGlShaderBinaryCreate(c, shaderId);
        // A binary shader without passes is given up and built from stages instead. Its destructor
        // empties the slot, so reading the slot again yields null and leads to the stage path.
        if (!shader->GetPassCount()) {
            delete shader;
            shader = c->shaderArray[shaderId];
            ASSERTMSG(!shader, "!shader");
        }
    }
    if (!shader)
        shader = IGlShaderStageCreate(c, shaderId);
    ASSERTMSG(shader, "shader");
    return shader;
}

void IGlShaderDestroy(GlContext* c, uint32_t shaderId) {
    // An id that was never created is harmless: deleting null does nothing, and a real shader's
    // destructor empties its own slot.
    if (shaderId < c->shaderArray.size())
        delete c->shaderArray[shaderId];
    ASSERTMSG(shaderId >= c->shaderArray.size() || !c->shaderArray[shaderId],
              "context->shaderArray[shaderId] == NULL");
}

void IGlShaderDestroyAll(GlContext* c) {
    // Shaders go before both the array and the cache, because each destructor writes to its slot
    // and asks the cache for the default program.
    for (size_t i = 0; i < c->shaderArray.size(); ++i)
        delete c->shaderArray[i];
    c->shaderArray.clear();
    IGlShaderCacheDestroy(c->shaderCache);
    c->shaderCache  = nullptr;
    c->drawSelected = GlDrawSelected{};
    if (c->samplers[0]) {
        g_gl.glDeleteSamplers(SAMPLER_UNITS, c->samplers);
        std::memset(c->samplers, 0, sizeof(c->samplers));
    }
    if (c->depthSampler) {
        g_gl.glDeleteSamplers(1, &c->depthSampler);
        c->depthSampler = 0;
    }
    if (c->uniformBuffer) {
        g_gl.glDeleteBuffers(1, &c->uniformBuffer);
        // Deleting a bound buffer makes GL drop the binding, so the tracked one is zeroed with it.
        c->uniformBuffer = c->boundUniformBuffer = 0;
    }
}

// Creates the shader if it doesn't exist yet, so validating an id also loads it.
uint32_t IGlShaderValidate(GlContext* c, uint32_t shaderId) {
    return IGlShaderGet(c, shaderId)->IsValid() ? DDI_OK : DDI_UNAVAILABLE;
}

bool IGlShaderSelectPass(GlContext* c, uint32_t shaderId, uint32_t pass, DxPassInfo* info) {
    CGlShader* shader = IGlShaderGet(c, shaderId);
    uint32_t   count  = shader->GetPassCount();
    if (!count)
        return false;
    c->drawSelected.shader   = shader;
    c->drawSelected.pass     = pass;
    // With two passes, pass 1 is the last: 1 + 1 >= 2.
    c->drawSelected.lastPass = pass + 1 >= count;
    // When this fails, drawSelected already names the new shader and pass, so the caller can't go
    // on with the previous selection.
    if (!shader->ApplyPass(pass, info))
        return false;
    // For the states the pass leaves; a draw whose own states differ picks again.
    IGlShaderSelectFragment(c);
    return true;
}

// Derives the variant from the block's values rather than the render states, so whatever writes
// these entries also decides which epilogue is used.
uint32_t IGlShaderEpilogueParts(const GlContext* c) {
    const GlFragmentRenderState& block = c->fragmentState;
    return (block.discardSettings[0] != 0.0f ? GL_EPILOGUE_ALPHA_TEST : 0) |
           (block.discardSettings[2] != 0.0f ? GL_EPILOGUE_DEPTH : 0) |
           (block.fogColor[0] >= 0.0f ? GL_EPILOGUE_FOG : 0);
}

void IGlShaderSelectFragment(GlContext* c) {
    GlDrawSelected& s = c->drawSelected;
    // Without variants the fragment shader already selected stays in place.
    if (s.fragmentVariants)
        s.fragmentShader =
            IGlShaderCacheGetVariant(c->shaderCache, s.fragmentVariants, IGlShaderEpilogueParts(c));
}

// Completes the selection for one draw. IGlShaderSelectPass has to come first: the shader is not
// created here, and the fragment shader comes from the pass. On return the program is current, its
// material constants are sent, and slots tells the caller where the built-in constants go.
void IGlShaderSelectProgram(GlContext* c, uint32_t shaderId, uint32_t itemFlags, uint32_t pass,
                            uint32_t fvf, uint32_t directionalCount, uint32_t omniCount,
                            const DdiConstOverride* overrides, uint32_t overrideCount,
                            GlUniformSlot slots[DX_BUILTIN_CONSTS]) {
    ASSERTMSG(shaderId < c->shaderArray.size(), "shaderId < context->shaderArray.Count()");
    CGlShader* shader = c->shaderArray[shaderId];
    ASSERTMSG(shader, "shader");
    uint32_t        dataId, keyBits, texGenCount;
    const uint32_t* texGen;
    shader->GetPassVertexInfo(pass, &dataId, &keyBits, &texGenCount, &texGen);
    if (itemFlags & 0x800)
        keyBits |= 8;
    // Fog that is off, or an item that opts out, wins over haze; with fog on, haze picks 1 and
    // plain fog 0.
    uint32_t fog = (!c->fogEnabled || (itemFlags & DDI_ITEM_NO_FOG)) ? DX_KEY_FOG_NONE
                   : c->hazeEnabled                                  ? 1
                                                                     : 0;
    uint32_t key = IDxShaderVertexKey(keyBits, fog, directionalCount, omniCount);

    const DxConstMap* map    = nullptr;
    GLuint            vertex = IGlShaderCacheGetVertexShader(c->shaderCache, &map, dataId, key,
                                                             fvf, texGenCount, texGen, c->boneLimit);
    ASSERTMSG(vertex, "vertexShader");
    c->drawSelected.vertexShader = vertex;
    IGlShaderSelectFragment(c);
    ASSERTMSG(c->drawSelected.shader, "context->drawSelected.shader");
    ASSERTMSG(c->drawSelected.fragmentShader, "context->drawSelected.fragmentShader");
    ASSERTMSG(c->drawSelected.vertexShader, "context->drawSelected.vertexShader");

    IGlProgram* program = shader->GetProgram(pass);
    // A program that GetProgram has just linked is already recorded and current, so it isn't bound
    // a second time.
    if (program != c->drawSelected.program) {
        c->drawSelected.program = program;
        g_gl.glUseProgram(program->program);
    }

    if (!program->slotsReady) {
        // Names are looked up once per program, not on every draw.
        for (uint32_t i = 0; i < DX_BUILTIN_CONSTS; ++i)
            program->slots[i] = {g_gl.glGetUniformLocation(program->program,
                                                           IGlShaderUniformName(i)), 1};
        // The upper half of reg is the constant's register count. It replaces the initial 1 only
        // for constants the program really uses. The result can be kept because the program
        // belongs to one vertex shader, and so to one map.
        for (const DxConstPair& pair : *map)
            if (pair.id < DX_BUILTIN_CONSTS && program->slots[pair.id].location >= 0)
                program->slots[pair.id].count =
                    IGlShaderBuiltinRegisters(program->program, pair.id, pair.reg >> 16);
        program->slotsReady = true;
    }
    std::memcpy(slots, program->slots, sizeof(program->slots));
    DxMaterialConstants constants(overrides, overrideCount, &GlCallbacks(), c->deviceIndex);
    // Built-in constants are skipped here, as the caller gets their slots. The program must be
    // current by now, since the uniform calls act on the selected one.
    for (const DxConstPair& pair : *map) {
        if (pair.id < DX_BUILTIN_CONSTS)
            continue;
        uint32_t     id    = pair.id - DX_CONST_MATERIAL;
        const float* value = constants.Value(id);
        // A constant without a value isn't looked up, and one the linker dropped yields -1;
        // neither is sent.
        GLint location     = value ? IGlShaderConstLocation(program, id) : -1;
        if (location >= 0)
            IGlUniformSet4(c, location, value);
    }
}

// Limits a register count to the array size the linked program reports, as a linker may trim
// unused trailing elements: 30 registers against an active size of 12 give 12. If the uniform
// isn't found the size stays 0 and the given count is returned.
uint32_t IGlShaderBuiltinRegisters(GLuint program, uint32_t id, uint32_t registers) {
    const char* name = IGlShaderUniformName(id);
    if (registers <= 1 || !name)
        return registers;
    GLuint index = GL_INVALID_INDEX;
    g_gl.glGetUniformIndices(program, 1, &name, &index);
    GLint size = 0;
    if (index != GL_INVALID_INDEX)
        g_gl.glGetActiveUniformsiv(program, 1, &index, GL_UNIFORM_SIZE, &size);
    return size > 0 && uint32_t(size) < registers ? uint32_t(size) : registers;
}

GLint IGlShaderConstLocation(IGlProgram* program, uint32_t constId) {
    // Resized before the reference below is taken, because growing the vector would invalidate it.
    // New entries start at -2, not yet looked up, as distinct from -1, no such uniform; a missing
    // name is thus asked for only once.
    if (program->constLocations.size() <= constId)
        program->constLocations.resize(size_t(constId) + 1, -2);
    GLint& location = program->constLocations[constId];
    if (location == -2) {
        const char* name = GlCallbacks().DdiMatConstGetName(constId);
        location         = name ? g_gl.glGetUniformLocation(program->program, name) : -1;
    }
    return location;
}
