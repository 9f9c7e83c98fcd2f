/*
 * Turns a material's fixed-function pass descriptions into one flat array of words and later plays
 * that array back to the Direct3D 9 device. The work is done while a stage shader is constructed:
 * definitions are fetched per pass, checked, translated through the operation and blend tables and
 * appended as state blocks. Applying a pass then walks those blocks in the order they were
 * written, so writer and readers must agree on the layout. The functions at the end keep the
 * context's table of shader objects, which are created on first request and clear their own slot
 * when destroyed.
 */
#include "Engine/Gr/Dx9/Dx9ShaderStage.h"

#include <algorithm>
#include <cstring>

#include "Base/Rtl/Assert.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Math.h"
#include "Engine/Gr/Dx9/Dx9Bind.h"
#include "Engine/Gr/Dx9/Dx9Shader.h"
#include "Engine/Gr/Dx9/Dx9ShaderBinary.h"
#include "Engine/Gr/Dx9/Dx9ShaderGen.h"

namespace {

// Stage definition words.
constexpr uint32_t ARG_COLOR1_TEXTURE  = 0x1;
constexpr uint32_t ARG_ALPHA1_TEXTURE  = 0x2;
constexpr uint32_t ARG_COLOR1_FACTOR   = 0x4;
constexpr uint32_t ARG_ALPHA1_FACTOR   = 0x8;
constexpr uint32_t ARG_COLOR1_DIFFUSE  = 0x10;
constexpr uint32_t ARG_ALPHA1_DIFFUSE  = 0x20;
constexpr uint32_t ARG_COLOR1_COMPLEMENT = 0x40;
constexpr uint32_t ARG_ALPHA1_COMPLEMENT = 0x80;
constexpr uint32_t ARG_COLOR2_FACTOR   = 0x100;
constexpr uint32_t ARG_ALPHA2_FACTOR   = 0x200;
constexpr uint32_t ARG_COLOR2_DIFFUSE  = 0x400;
constexpr uint32_t ARG_ALPHA2_DIFFUSE  = 0x800;
constexpr uint32_t ARG_COLOR2_COMPLEMENT = 0x1000;
constexpr uint32_t ARG_ALPHA2_COMPLEMENT = 0x2000;

constexpr uint32_t TEX_CLAMP_U       = 0x80;
constexpr uint32_t TEX_CLAMP_V       = 0x100;
constexpr uint32_t TEX_PROJECTED     = 0x1000;
constexpr uint32_t TEX_ANISOTROPIC   = 0x2000;
constexpr uint32_t TEX_BIAS_UP       = 0x4000;
constexpr uint32_t TEX_BIAS_DOWN     = 0x8000;
constexpr uint32_t TEX_MIP_POINT     = 0x10000;
constexpr uint32_t TEX_MIP_LINEAR    = 0x20000;
constexpr uint32_t TEX_RAISE_REF     = 0x40000;
constexpr uint32_t TEX_NOT_AFTER     = 0x80000;
constexpr uint32_t TEX_WIREFRAME     = 0x400000;
constexpr uint32_t TEX_TRANSFORM_ADD = 0x800000;
constexpr uint32_t DDI_TEXFLAG_PROCEDURAL_3D = 0x1000000;

// Index of the D3DTOP_BUMPENVMAP row in kOps. OPS is the length of both kOps and kBlends, so an
// operation number has to be checked against it before either table is read.
constexpr uint32_t OP_BUMP = 23;
constexpr uint32_t OPS     = 24;
constexpr uint32_t NONE    = 0xFFFFFFFF;

// How a stage operation maps to Direct3D: `complement` flips the complement modifier of argument
// 1, and `swap` exchanges the two finished arguments afterwards.
struct OpRow {
    uint32_t op;
    bool     swap, complement;
};
// Indexed by the colour or alpha operation of a texture stage. A D3DTOP_DISABLE row makes
// TranslateStage refuse the definition, which sends BuildPass into a retry with fewer definitions.
constexpr OpRow kOps[OPS] = {
    {D3DTOP_SELECTARG1, false, false},
    {D3DTOP_DISABLE, false, false},
    {D3DTOP_DISABLE, false, false},
    {D3DTOP_ADD, false, false},
    {D3DTOP_DISABLE, false, false},
    {D3DTOP_MODULATEALPHA_ADDCOLOR, false, false},
    {D3DTOP_ADDSMOOTH, false, false},
    {D3DTOP_BLENDTEXTUREALPHA, false, false},
    {D3DTOP_DISABLE, false, false},
    {D3DTOP_DISABLE, false, false},
    {D3DTOP_DISABLE, false, false},
    {D3DTOP_BLENDTEXTUREALPHAPM, false, false},
    {D3DTOP_DISABLE, false, false},
    {D3DTOP_MODULATE, false, false},
    {D3DTOP_MODULATE2X, false, false},
    {D3DTOP_MODULATE, false, true},
    {D3DTOP_SELECTARG2, false, false},
    {D3DTOP_DISABLE, false, false},
    {D3DTOP_DISABLE, false, false},
    {D3DTOP_MODULATEALPHA_ADDCOLOR, true, false},
    {D3DTOP_DISABLE, false, false},
    {D3DTOP_BLENDCURRENTALPHA, false, false},
    {D3DTOP_BLENDCURRENTALPHA, true, false},
    {D3DTOP_BUMPENVMAP, false, false},
};

// Source and destination factors of a frame-buffer blend, and whether the alpha test is switched
// on with it.
struct BlendRow {
    uint32_t src, dst;
    bool     alphaTest;
};
constexpr uint32_t ONE = D3DBLEND_ONE, ZERO = D3DBLEND_ZERO, SA = D3DBLEND_SRCALPHA,
                   ISA = D3DBLEND_INVSRCALPHA, SC = D3DBLEND_SRCCOLOR, ISC = D3DBLEND_INVSRCCOLOR,
                   DC = D3DBLEND_DESTCOLOR;
// Indexed by the colour operation of a pass's last definition, the one that describes blending.
// Row 0 is not read, because RenderBlock leaves blending at its defaults for mode 0.
constexpr BlendRow kBlends[OPS] = {
    {ONE, ZERO, false}, {ONE, ZERO, true},  {ONE, ZERO, true},  {ONE, ONE, false},
    {SA, ONE, true},    {ONE, SA, true},    {ONE, ISC, false},  {SA, ISA, true},
    {ISA, SA, true},    {SC, ISC, false},   {ISC, SC, false},   {ONE, ISA, false},
    {ISA, ONE, true},   {DC, ZERO, false},  {DC, SC, false},    {ZERO, ISC, false},
    {ZERO, ONE, false}, {ONE, ZERO, true},  {ONE, ZERO, true},  {SA, ONE, true},
    {ONE, SA, true},    {SA, ISA, true},    {ISA, SA, true},    {ZERO, ZERO, false},
};

// Values of one family's states, turned into a block of the states that
// differ from their defaults.
class BlockValues {
public:
    // Starts from the defaults, so a state that is not set, or is set to its default, costs no
    // word in the block. `count` may not exceed 64, the size of the value array and of two mask
    // words.
    BlockValues(uint32_t count, uint32_t (*table)(uint32_t, uint32_t), uint32_t stage)
        : m_count(count), m_stage(stage), m_table(table) {
        for (uint32_t i = 0; i < count; ++i)
            m_values[i] = Default(i);
    }
    void Set(uint32_t index, uint32_t value) { m_values[index] = value; }
    // Writes the mask, then the changed values in ascending state order. With more than 32 states,
    // changing states 1 and 33 gives the words 0x2, 0x2, value 1, value 33. The number of mask
    // words is not stored, so a reader must know it: one for stage and sampler blocks, two for
    // render states.
    void Append(std::vector<uint32_t>* out) const {
        uint32_t masks[2] = {};
        for (uint32_t i = 0; i < m_count; ++i)
            if (m_values[i] != Default(i))
                masks[i >> 5] |= 1u << (i & 31);
        out->push_back(masks[0]);
        if (m_count > 32)
            out->push_back(masks[1]);
        for (uint32_t i = 0; i < m_count; ++i)
            if (masks[i >> 5] & (1u << (i & 31)))
                out->push_back(m_values[i]);
    }

private:
    // Compared again in Append, so the table must return the same default for the same stage and
    // index on both calls.
    uint32_t Default(uint32_t i) const { return m_table(m_stage, i); }
    uint32_t m_count, m_stage;
    uint32_t (*m_table)(uint32_t, uint32_t);
    uint32_t m_values[64] = {};
};

// The three wrappers give the default tables one signature for BlockValues. Just the stage-state
// defaults depend on the stage number; the other two ignore it.
uint32_t RenderTable(uint32_t, uint32_t i) {
    return IDxShaderRenderStateTable(i);
}
uint32_t SamplerTable(uint32_t, uint32_t i) {
    return IDxShaderSamplerStateTable(i);
}
uint32_t StageTable(uint32_t stage, uint32_t i) {
    return IDxShaderStageStateTable(stage, i);
}

// Sampler states are passed as 32-bit words, so a float travels as its bit pattern: 0.5f becomes
// 0x3F000000 and -0.5f becomes 0xBF000000. A plain cast would give 0 for both.
uint32_t FloatBits(float f) {
    uint32_t bits;
    std::memcpy(&bits, &f, 4);
    return bits;
}

// Length of a block: its mask words plus one value per set bit. A one-word mask of 0x2A has three
// bits set, so the block is 4 words long; an empty block is just its zero mask.
uint32_t BlockWords(const uint32_t* block, uint32_t maskWords) {
    uint32_t bits = 0;
    for (uint32_t i = 0; i < maskWords; ++i)
        bits += MathBitCount(block[i]);
    return maskWords + bits;
}

}  // namespace

// The result is all or nothing, apart from the pass limit: when a pass cannot be built, the count
// ends at 0 even if earlier passes succeeded, and the shader is then reported as invalid. A
// material whose third pass (index 2) is flagged as last gets a count of 3.
DxStagePasses::DxStagePasses(const DdiCallbacks* callbacks, uint32_t deviceIndex,
                             uint32_t shaderId, const DxStageRules& rules)
    : m_callbacks(callbacks), m_deviceIndex(deviceIndex), m_shaderId(shaderId), m_rules(rules) {
    bool isLast = false;
    for (uint32_t pass = 0; !isLast; ++pass) {
        if (pass == SHADER_MAX_PASSES) {
            // More passes than a shader holds: the first eight are drawn.
            LogMsg(LOG_ERROR, "Material %u has more than %u passes.", shaderId, SHADER_MAX_PASSES);
            m_passCount = SHADER_MAX_PASSES;
            break;
        }
        if (!BuildPass(pass, &isLast))
            break;
        if (isLast)
            m_passCount = pass + 1;
    }
    if (m_passCount < SHADER_MAX_PASSES && !isLast)
        m_passCount = 0;
}

// Appends one pass to m_state, or returns false with `isLast` untouched. `limit` counts
// definitions, the closing blend definition included, and is capped so that the local array can
// hold them.
bool DxStagePasses::BuildPass(uint32_t pass, bool* isLast) {
    ASSERTMSG(pass < SHADER_MAX_PASSES, "pass < SHADER_MAX_PASSES");
    uint32_t limit = std::min(m_rules.stageLimit, SHADER_MAX_STAGES);
    // Kept as an index, not a pointer, because the vector may move its storage while later words
    // are appended.
    uint32_t offset      = uint32_t(m_state.size());
    m_stateOffset[pass] = offset;
    for (;;) {
        // The planner needs a stage and its terminator.
        if (limit < 2)
            return false;
        // A working copy, in which the entry of this pass carries the capacity in and the number
        // of definitions out. m_stageCount is changed only after a translation has succeeded, so a
        // refused try leaves no trace there.
        uint32_t counts[SHADER_MAX_PASSES];
        std::memcpy(counts, m_stageCount, sizeof(counts));
        counts[pass] = limit;
        DdiStage defs[SHADER_MAX_STAGES];
        uint32_t flags = 0, layerMask = 0, last = 0;
        if (!m_callbacks->GrMaterialDdiGetPass(m_shaderId, pass, counts, defs, &flags, &layerMask,
                                               &last))
            return false;
        uint32_t n = counts[pass];
        // The order of the tests matters: the count is checked before Translate reads the array,
        // and Translate refuses fewer than two definitions, so n - 1 cannot wrap around.
        if (n <= limit && Translate(pass, defs, n, flags) && n - 1 <= m_rules.textureStages) {
            m_stageCount[pass] = n;
            m_layerMask |= layerMask;
            *isLast            = last != 0;
            return true;
        }
        // Translate appends as it goes, so a failed try may leave half a pass behind. Cutting back
        // to the start of the pass keeps m_stateOffset right for the next try.
        --limit;
        ASSERTMSG(offset <= m_state.size(), "count <= this->m_count");
        m_state.resize(offset);
    }
}

// Appends the header, three lists of n words, n pairs of blocks and the render-state block. The
// accessors compute their positions from n alone, so a change in this order must be made in them
// too. On false the words already appended stay, and the caller removes them.
bool DxStagePasses::Translate(uint32_t pass, const DdiStage* defs, uint32_t n,
                              uint32_t materialFlags) {
    // With fewer than two definitions there is no texture stage to draw.
    if (n < 2)
        return false;
    // The last definition is no texture stage: its colour operation selects the blend mode and its
    // flags can ask for wireframe.
    const DdiStage& blend = defs[n - 1];
    if (blend.reserved[0] != NONE || blend.reserved[1] != NONE || blend.colorOp >= OPS)
        return false;
    // The two zero words hold the places of the pass flags and key bits, which are known only
    // after the definitions have been read. They are filled in through this index, since a pointer
    // could go stale when the vector grows.
    size_t header = m_state.size();
    m_state.reserve(header + 3 * n + 3);
    m_state.push_back(blend.colorOp);
    m_state.push_back(0);
    m_state.push_back(0);

    uint32_t passFlags = 0, keyBits = 0;
    bool     notAfter  = false;
    // The blend definition is included, so the lists have n words although Report offers n - 1 of
    // them. Its transform and flags also count towards the pass flags.
    for (uint32_t i = 0; i < n; ++i) {
        const DdiStage& d = defs[i];
        uint32_t        word;
        bool            hasTransform = d.texTransform != NONE;
        if (d.layer == NONE) {
            word = NONE;
        } else {
            // Read as signed: zero and above is used as it is, and -1 to -3 choose a special
            // source. For source -1 with projection, the 3D flag and a transform, the word is 0x2C
            // | 0x100 | 0x10000 = 0x1012C.
            int32_t source = int32_t(d.texture);
            bool    special = source < 0;
            if (source >= 0)
                word = uint32_t(source);
            else if (source == -1)
                word = 0x2C;
            else if (source == -2)
                word = 0x2B;
            else if (source == -3)
                word = 0x2028;
            else
                return false;  // a coordinate source no material makes
            if (d.flags & TEX_PROJECTED) {
                // Projection is only for generated coordinates of volume textures.
                if (!(d.flags & DDI_TEXFLAG_PROCEDURAL_3D) || !special)
                    return false;
                word |= 0x100;
            }
            if (hasTransform)
                word |= (d.flags & DDI_TEXFLAG_PROCEDURAL_3D) ? 0x10000 : 0x8000;
            else if (special)
                word |= 0x200;
        }
        m_state.push_back(word);
        // The 0x30 mask covers ARG_COLOR1_DIFFUSE and ARG_ALPHA1_DIFFUSE. One matching definition
        // sets the vertex key bit for the whole pass.
        if ((d.flags & 0x60) || (d.argSelect & 0x30))
            keyBits |= 1;
        if (hasTransform) {
            passFlags |= DX_PASS_TRANSFORM;
            if (d.flags & TEX_TRANSFORM_ADD)
                passFlags |= DX_PASS_TRANSFORM_ADD;
        }
        // One definition with this flag is enough to keep DX_PASS_AFTER_FIRST off the whole pass.
        notAfter |= (d.flags & TEX_NOT_AFTER) != 0;
    }
    for (uint32_t i = 0; i < n; ++i)
        m_state.push_back(defs[i].layer);
    for (uint32_t i = 0; i < n; ++i) {
        uint32_t t = defs[i].texTransform;
        // The added 0x100 marks the transform word itself, so index 2 becomes 0x102. NONE is left
        // alone, since adding to it would wrap to a small number that looks like a real index.
        if (t != NONE && (defs[i].flags & TEX_TRANSFORM_ADD))
            t += 0x100;
        m_state.push_back(t);
    }
    // Collected over the texture stages and used by RenderBlock for the alpha reference, so the
    // stages have to be translated first.
    bool raiseRef = false;
    for (uint32_t s = 0; s + 1 < n; ++s)
        if (!TranslateStage(s, defs[s], &raiseRef))
            return false;
    // Two empty masks stand for the stage and sampler blocks of the blend definition. Readers step
    // over a pair per definition, n in all, and would miss the render-state block without these.
    m_state.push_back(0);
    m_state.push_back(0);
    RenderBlock(blend, materialFlags, raiseRef);

    if (pass > 0 && (materialFlags & 0x44000000) && !notAfter)
        passFlags |= DX_PASS_AFTER_FIRST;
    // 0x1800020 contains 0x800000 and 0x1000000, the bits for which RenderBlock sets stencil
    // increment and decrement, so those passes are marked as writing no colour. That mark takes
    // precedence over alpha only.
    if (materialFlags & 0x1800020)
        passFlags |= DX_PASS_NO_COLOR;
    else if (materialFlags & 0x40)
        passFlags |= DX_PASS_ALPHA_ONLY;
    if (m_rules.texelCentres && (materialFlags & 0x80000000u))
        passFlags |= DX_PASS_TEXEL_CENTRES;
    m_state[header + 1] |= passFlags;
    m_state[header + 2] |= keyBits;
    return true;
}

// Translates one texture stage into a stage-state block followed by a sampler block. Nothing is
// appended until the checks have passed; a false return makes the caller drop the whole pass
// attempt.
bool DxStagePasses::TranslateStage(uint32_t stage, const DdiStage& d, bool* raiseRef) {
    if (d.colorOp >= OPS || (d.alphaOp >= OPS && d.alphaOp != 16))
        return false;
    if ((d.colorOp == OP_BUMP || d.alphaOp == OP_BUMP) && m_rules.refuseBump)
        return false;
    // In Direct3D a disabled colour operation also ends the later stages, so such a definition
    // cannot be passed on as a stage that does nothing.
    const OpRow& color = kOps[d.colorOp];
    if (color.op == D3DTOP_DISABLE)
        return false;

    BlockValues tss(SHADER_TSS_COUNT, StageTable, stage);
    BlockValues sampler(SHADER_SAMPLER_STATE_COUNT, SamplerTable, stage);
    uint32_t    a = d.argSelect;

    // Arguments: the current colour has nothing to read on stage 0.
    auto arg1 = [&](uint32_t tex, uint32_t diffuse, uint32_t factor, uint32_t* out) {
        // When several source bits are set, the texture wins over diffuse, and diffuse over the
        // factor.
        if (a & tex)
            *out = D3DTA_TEXTURE;
        else if (a & diffuse)
            *out = D3DTA_DIFFUSE;
        else if (a & factor)
            *out = D3DTA_TFACTOR;
        else if (stage == 0)
            return false;
        else
            *out = D3DTA_CURRENT;
        return true;
    };
    uint32_t c1, c2;
    if (!arg1(ARG_COLOR1_TEXTURE, ARG_COLOR1_DIFFUSE, ARG_COLOR1_FACTOR, &c1))
        return false;
    // The row's complement and the definition's bit cancel each other. Operation 15 (modulate with
    // complement) inverts argument 1 when the bit is clear and uses it plainly when the bit is
    // set.
    if (((a & ARG_COLOR1_COMPLEMENT) != 0) != color.complement)
        c1 |= D3DTA_COMPLEMENT;
    // The second argument has no texture choice, and falling back to the current colour is
    // accepted on stage 0 too.
    c2 = (a & ARG_COLOR2_DIFFUSE) ? D3DTA_DIFFUSE : (a & ARG_COLOR2_FACTOR) ? D3DTA_TFACTOR : D3DTA_CURRENT;
    if (a & ARG_COLOR2_COMPLEMENT)
        c2 |= D3DTA_COMPLEMENT;
    // Done after the complement bits are in place, so each modifier moves with its argument.
    if (color.swap)
        std::swap(c1, c2);
    tss.Set(D3DTSS_COLOROP, color.op);
    tss.Set(D3DTSS_COLORARG1, c1);
    tss.Set(D3DTSS_COLORARG2, c2);

    // Alpha operation 16 selects argument 2 and leaves both alpha arguments at the table's
    // defaults. It skips the argument 1 check, so a stage 0 without an alpha source is not refused
    // for it, and TEX_RAISE_REF has no effect here.
    if (d.alphaOp == 16) {
        tss.Set(D3DTSS_ALPHAOP, D3DTOP_SELECTARG2);
    } else {
        const OpRow& alpha = kOps[d.alphaOp];
        if (alpha.op == D3DTOP_DISABLE)
            return false;
        uint32_t x1, x2;
        if (!arg1(ARG_ALPHA1_TEXTURE, ARG_ALPHA1_DIFFUSE, ARG_ALPHA1_FACTOR, &x1))
            return false;
        if (((a & ARG_ALPHA1_COMPLEMENT) != 0) != alpha.complement)
            x1 |= D3DTA_COMPLEMENT;
        x2 = (a & ARG_ALPHA2_DIFFUSE) ? D3DTA_DIFFUSE : (a & ARG_ALPHA2_FACTOR) ? D3DTA_TFACTOR : D3DTA_CURRENT;
        if (a & ARG_ALPHA2_COMPLEMENT)
            x2 |= D3DTA_COMPLEMENT;
        if (alpha.swap)
            std::swap(x1, x2);
        tss.Set(D3DTSS_ALPHAOP, alpha.op);
        tss.Set(D3DTSS_ALPHAARG1, x1);
        tss.Set(D3DTSS_ALPHAARG2, x2);
        if (d.flags & TEX_RAISE_REF)
            *raiseRef = true;
    }

    // A mode value of 1 asks for anisotropic filtering and linear mip blending on stages that do
    // not request them. It is read while the shader is built, so a later change does not alter
    // blocks already made.
    uint32_t filterMode = 0;
    m_callbacks->GrDeviceGetModeParam(m_deviceIndex, GR_METRIC_ANISOTROPIC, &filterMode);
    uint32_t aniso = m_rules.anisotropy;
    sampler.Set(D3DSAMP_MAGFILTER, D3DTEXF_LINEAR);
    // A degree of 0 means the filter is not available, and stages with the bump operation stay
    // with linear filtering whatever the flags ask for.
    if (((d.flags & TEX_ANISOTROPIC) || filterMode == 1) && aniso && d.colorOp != OP_BUMP &&
        d.alphaOp != OP_BUMP) {
        sampler.Set(D3DSAMP_MINFILTER, D3DTEXF_ANISOTROPIC);
        sampler.Set(D3DSAMP_MAXANISOTROPY, aniso);
    } else {
        sampler.Set(D3DSAMP_MINFILTER, D3DTEXF_LINEAR);
    }
    // TEX_MIP_POINT overrides the three reasons for linear mip filtering.
    bool mipLinear = (m_rules.mipBlending || (d.flags & TEX_MIP_LINEAR) || filterMode == 1) &&
                     !(d.flags & TEX_MIP_POINT);
    sampler.Set(D3DSAMP_MIPFILTER, mipLinear ? D3DTEXF_LINEAR : D3DTEXF_POINT);
    // The bias is half a mip level. The negative one, which favours the more detailed level, wins
    // when both flags are set.
    if (d.flags & TEX_BIAS_DOWN)
        sampler.Set(D3DSAMP_MIPMAPLODBIAS, FloatBits(-0.5f));
    else if (d.flags & TEX_BIAS_UP)
        sampler.Set(D3DSAMP_MIPMAPLODBIAS, FloatBits(0.5f));
    // Without a layer, projection and clamping stay at their defaults even if the flags are set.
    if (d.layer != NONE) {
        if (d.flags & TEX_PROJECTED)
            tss.Set(D3DTSS_TEXTURETRANSFORMFLAGS, D3DTTFF_PROJECTED);
        if (d.flags & TEX_CLAMP_U)
            sampler.Set(D3DSAMP_ADDRESSU, D3DTADDRESS_CLAMP);
        if (d.flags & TEX_CLAMP_V)
            sampler.Set(D3DSAMP_ADDRESSV, D3DTADDRESS_CLAMP);
    }
    // Stage states must come before sampler states, the order in which ApplyPass takes them off
    // again.
    tss.Append(&m_state);
    sampler.Append(&m_state);
    return true;
}

// Builds the block that closes a pass, from the blend definition, the material flags and the alpha
// reference request gathered from the stages.
void DxStagePasses::RenderBlock(const DdiStage& blend, uint32_t flags, bool raiseRef) {
    BlockValues rs(SHADER_RS_COUNT, RenderTable, 0);
    uint32_t    m = blend.colorOp;
    if (m > 0) {
        const BlendRow& row = kBlends[m];
        rs.Set(D3DRS_ALPHABLENDENABLE, 1);
        rs.Set(D3DRS_SRCBLEND, row.src);
        rs.Set(D3DRS_DESTBLEND, row.dst);
        if (row.alphaTest) {
            rs.Set(D3DRS_ALPHATESTENABLE, 1);
            // A reference of 0 with greater-or-equal lets every alpha value through, so mode 5
            // discards nothing although the test is on.
            if (m == 5) {
                rs.Set(D3DRS_ALPHAFUNC, D3DCMP_GREATEREQUAL);
                rs.Set(D3DRS_ALPHAREF, 0);
            } else {
                // The reference is 192 when raised, 128 for modes 1 and 2, and otherwise 1, which
                // drops just alpha 0. In mode 7 such a pixel would leave the target unchanged
                // anyway.
                uint32_t r = raiseRef ? 0xC0 : (m == 1 || m == 2) ? 0x80 : 1;
                // These modes keep low alpha, so the test is mirrored: mode 2 passes alpha up to
                // 255 - 128 = 127, mode 8 up to 254, and a raised reference gives 63.
                if (m == 2 || m == 8) {
                    rs.Set(D3DRS_ALPHAFUNC, D3DCMP_LESSEQUAL);
                    rs.Set(D3DRS_ALPHAREF, 255 - r);
                } else {
                    rs.Set(D3DRS_ALPHAFUNC, D3DCMP_GREATEREQUAL);
                    rs.Set(D3DRS_ALPHAREF, r);
                }
            }
        }
    }
    // Flag 0x4 takes precedence when both cull bits are set; with neither, both faces are drawn.
    rs.Set(D3DRS_CULLMODE, (flags & 0x4) ? D3DCULL_CCW : (flags & 0x8) ? D3DCULL_CW : D3DCULL_NONE);
    if (blend.flags & TEX_WIREFRAME)
        rs.Set(D3DRS_FILLMODE, D3DFILL_WIREFRAME);
    // The first matching flag decides. The 0x2000000 case changes the comparison and leaves the
    // pass operation at its default, while a pass with none of these flags replaces the stencil
    // value.
    if (flags & 0x800000)
        rs.Set(D3DRS_STENCILPASS, D3DSTENCILOP_INCRSAT);
    else if (flags & 0x1000000)
        rs.Set(D3DRS_STENCILPASS, D3DSTENCILOP_DECRSAT);
    else if (flags & 0x2000000)
        rs.Set(D3DRS_STENCILFUNC, D3DCMP_LESS);
    else
        rs.Set(D3DRS_STENCILPASS, D3DSTENCILOP_REPLACE);
    rs.Append(&m_state);
}

// Leaves out the blend definition, hence n - 1. The pass must have been built, since a stage count
// of 0 would wrap. The pointers lead into m_state, which does not change after construction, so
// they last as long as this object.
void DxStagePasses::Report(uint32_t pass, DxPassInfo* info) const {
    uint32_t n       = StageCount(pass);
    info->constMap   = nullptr;
    info->stageCount = n - 1;
    info->wordCount  = n - 1;
    info->texSources = TexSources(pass);
    info->layers     = Layers(pass);
    info->transforms = Transforms(pass);
    info->passFlags  = PassFlags(pass);
}

// Block sizes are not stored, so the position is found by stepping over the pairs of the n
// definitions. The returned count includes the two mask words.
const uint32_t* DxStagePasses::RenderStateBlock(uint32_t pass, uint32_t* count) const {
    const uint32_t* block = StageBlocks(pass);
    for (uint32_t def = 0; def < m_stageCount[pass]; ++def) {
        block += BlockWords(block, 1);
        block += BlockWords(block, 1);
    }
    *count = BlockWords(block, 2);
    return block;
}

namespace {

class CDxShaderStage final : public CDxShader {
public:
    // The passes are built before the object enters the table, and the table must already have a
    // slot for the id. An object without passes is stored as well, so a failed material is not
    // translated again on each request.
    CDxShaderStage(Dx9Context* context, uint32_t shaderId, const DxStageRules& rules)
        : m_context(context), m_shaderId(shaderId),
          m_passes(context->callbacks, context->deviceIndex, shaderId, rules) {
        context->shaderArray[shaderId] = this;
        context->callbacks->GrIdMarkCreated(context->deviceIndex, DDI_ID_MATERIAL, shaderId);
    }
    // Clearing the slot lets a later IDxShaderGet build the shader anew; the assertion catches a
    // slot taken over by another object.
    ~CDxShaderStage() override {
        ASSERTMSG(m_context->shaderArray[m_shaderId] == this,
                  "m_context->shaderArray[m_shaderId] == this");
        m_context->shaderArray[m_shaderId] = nullptr;
    }

    bool     ApplyPass(uint32_t pass, DxPassInfo* info) override;
    uint32_t GetPassCount() override { return m_passes.PassCount(); }
    void     GetPassVertexInfo(uint32_t pass, uint32_t* vertexShaderId, uint32_t* keyBits,
                               uint32_t* texGenCount, const uint32_t** texGen) override;
    bool     IsValid() override { return m_passes.PassCount() > 0; }

private:
    Dx9Context*   m_context;
    uint32_t      m_shaderId;
    DxStagePasses m_passes;
};

bool CDxShaderStage::ApplyPass(uint32_t pass, DxPassInfo* info) {
    uint32_t n = m_passes.StageCount(pass);
    m_passes.Report(pass, info);
    // The fog colour depends on the blend mode, so it is chosen again for each pass while fog is
    // on.
    if (m_context->fogEnabled)
        IDxShaderSetFogColor(m_context,
                             IDxShaderFogColorOfBlend(m_context, m_passes.BlendMode(pass)));
    const uint32_t* block = m_passes.StageBlocks(pass);
    // Runs over n definitions, not n - 1: the empty pair of the blend definition is applied to the
    // stage after the last texture stage, and `block` ends on the render states.
    for (uint32_t stage = 0; stage < n; ++stage) {
        uint32_t words = BlockWords(block, 1);
        IDxShaderApplyStageStates(m_context, stage, words, block);
        block += words;
        words = BlockWords(block, 1);
        IDxShaderApplySamplerStates(m_context, stage, words, block);
        block += words;
    }
    IDxShaderApplyRenderStates(m_context, BlockWords(block, 2), block);
    // A bound pixel shader would override the stage states just applied. The remembered pointer
    // saves the device call when none is bound.
    if (m_context->pixelShader) {
        m_context->pixelShader = nullptr;
        m_context->device->SetPixelShader(nullptr);
    }
    return true;
}

void CDxShaderStage::GetPassVertexInfo(uint32_t pass, uint32_t* vertexShaderId, uint32_t* keyBits,
                                       uint32_t* texGenCount, const uint32_t** texGen) {
    *vertexShaderId = NONE;
    *keyBits        = m_passes.KeyBits(pass);
    *texGenCount    = m_passes.StageCount(pass) - 1;
    *texGen         = m_passes.TexSources(pass);
}

}  // namespace

// Picks a colour that adds nothing, or nearly nothing, where a pass is fully fogged, so fog is not
// laid over the target twice. Mode 3 adds, so black adds nothing; mode 13 multiplies, so white
// keeps the target; mode 14 computes twice source times target, so 0x7F, about one half, roughly
// keeps it.
uint32_t IDxShaderBlendFogColor(uint32_t blendMode, uint32_t fogColor) {
    switch (blendMode) {
    case 3: case 4: case 5: case 6: case 9: case 11: case 12: case 15: case 19: case 20:
        return 0;
    case 10: case 13:
        return 0xFFFFFFFF;
    case 14:
        return 0xFF7F7F7F;
    default:
        return fogColor;
    }
}

uint32_t IDxShaderFogColorOfBlend(const Dx9Context* context, uint32_t blendMode) {
    return IDxShaderBlendFogColor(blendMode, context->fogColorArgb);
}

CDxShader* IDxShaderStageCreate(Dx9Context* context, uint32_t shaderId) {
    DxStageRules rules;
    uint32_t     caps = context->adapter.devCaps;
    // One more than the texture stages, for the blend definition: an adapter with 4 stages may try
    // 5 definitions. BuildPass still caps this at SHADER_MAX_STAGES.
    rules.stageLimit    = context->adapter.textureStages + 1;
    rules.textureStages = context->adapter.textureStages;
    rules.refuseBump    = context->adapter.compatFlags & COMPAT_NO_BUMPENVMAP;
    rules.anisotropy    = IDxAnisotropyOfCaps(caps);
    rules.mipBlending   = context->metric14Flag != 0;
    return new CDxShaderStage(context, shaderId, rules);
}

CDxShader* IDxShaderGet(Dx9Context* context, uint32_t shaderId) {
    // Grows the table to reach the id and nulls the new slots, since a non-null slot is taken as a
    // finished object. With a count of 3 and id 6, slots 3 to 6 are cleared.
    if (context->shaderArray.Count() <= shaderId) {
        uint32_t old = context->shaderArray.Count();
        context->shaderArray.SetCount(shaderId + 1);
        for (uint32_t i = old; i <= shaderId; ++i)
            context->shaderArray[i] = nullptr;
    }
    CDxShader* shader = context->shaderArray[shaderId];
    if (shader)
        return shader;
    if (context->callbacks->GrMaterialDdiIsBinary(shaderId)) {
        shader = IDxShaderBinaryCreate(context, shaderId);
        // A binary shader without passes is deleted before the stage shader is made, because both
        // use the same slot. Reading the slot again checks that the deletion emptied it.
        if (!shader->GetPassCount()) {
            delete shader;
            shader = context->shaderArray[shaderId];
            ASSERT(!shader);
        }
    }
    if (!shader)
        shader = IDxShaderStageCreate(context, shaderId);
    ASSERT(shader);
    return shader;
}

// Returns false, with `isLast` unset, for a shader without passes. `pass` is not checked against
// the count, so the caller must stop once `isLast` is set; with 3 passes that happens at pass 2.
bool IDxShaderApplyPass(Dx9Context* context, uint32_t shaderId, uint32_t pass, DxPassInfo* info,
                        uint32_t* isLast) {
    CDxShader* shader = IDxShaderGet(context, shaderId);
    uint32_t   count  = shader->GetPassCount();
    if (!count)
        return false;
    *isLast = pass + 1 >= count;
    return shader->ApplyPass(pass, info);
}

// Builds the shader if it does not exist yet, so validating a material has the cost of a first
// use.
uint32_t IDxShaderValidate(Dx9Context* context, uint32_t shaderId) {
    return IDxShaderGet(context, shaderId)->IsValid() ? DDI_OK : DDI_UNAVAILABLE;
}

// Ids beyond the table and empty slots are accepted. The destructor empties the slot, which the
// assertion confirms; the table keeps its size.
void IDxShaderDestroy(Dx9Context* context, uint32_t shaderId) {
    if (shaderId < context->shaderArray.Count())
        delete context->shaderArray[shaderId];
    ASSERTMSG(shaderId >= context->shaderArray.Count() || !context->shaderArray[shaderId],
              "context->shaderArray[shaderId] == NULL");
}

// The table is emptied only after the deletions, because a shader's destructor still reads and
// writes its own slot.
void IDxShaderDestroyAll(Dx9Context* context) {
    for (uint32_t i = 0; i < context->shaderArray.Count(); ++i)
        delete context->shaderArray[i];
    context->shaderArray.SetCount(0);
    IDxShaderCacheDestroy(context->shaderCache);
    context->shaderCache = nullptr;
}
