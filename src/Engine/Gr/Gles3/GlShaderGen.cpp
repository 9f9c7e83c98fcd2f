/*
 * Turns fixed-function material state into shaders: vertex programs by passing a key to the
 * Direct3D 9 generator, fragment shaders by writing GLSL from packed texture-stage words. For the
 * fragment side, TssWriter::Read unpacks the words into a table of states per stage. Write then
 * walks the stages in order and emits one vec4 per stage, s0, s1 and so on, where a later stage
 * can read an earlier one. The last of these becomes fragColor, and the shared ending is appended
 * after it. Read has to run before Write, because Write works purely from what Read stored.
 */
#include "Engine/Gr/Gles3/GlShaderGen.h"

#include <cstdarg>
#include <cstdio>

#include "Base/Rtl/Assert.h"
#include "Base/Rtl/Log.h"
#include "Engine/Gr/Dx9/Dx9Api.h"
#include "Engine/Gr/Dx9/Dx9Context.h"
#include "Engine/Gr/Dx9/Dx9ShaderGen.h"
#include "Engine/Gr/Gles3/GlShaderGlsl.h"

bool IGlShaderGenVertexBuild(std::vector<uint32_t>* tokens, DxConstMap* map, uint32_t key,
                             uint32_t grFvf, uint32_t texGenCount, const uint32_t* texGen,
                             uint32_t boneLimit) {
    // Only the format word is converted here. The key, texture generation words and bone limit go
    // through unchanged, and the generator's result is returned as it is.
    return IDxShaderGenerateFormat(tokens, map, key, IDxGenFormatFromGrFvf(grFvf), texGenCount,
                                   texGen, boneLimit);
}

namespace {

// Marks a state that no block has set. Zero cannot serve, since it is a real value, for example
// coordinate set 0.
constexpr uint32_t UNSET = 0xFFFFFFFF;

void Append(std::string* out, const char format[], ...) __attribute__((format(printf, 2, 3)));
// Formats one short piece and adds it to the string. A piece longer than 255 characters is cut, so
// the long fixed blocks are added with std::string::append instead.
void Append(std::string* out, const char format[], ...) {
    char    text[256];
    va_list args;
    va_start(args, format);
    int n = std::vsnprintf(text, sizeof(text), format, args);
    va_end(args);
    // vsnprintf returns the length the full text would have had, not what it stored: for a
    // 300-character result only the 255 characters in the buffer are added.
    out->append(text, size_t(n) < sizeof(text) ? size_t(n) : sizeof(text) - 1);
}

// Holds the stage states of one pass and writes them as GLSL. Read adds to the stage count and
// coordinate mask without resetting them, so a writer serves one set of words.
class TssWriter {
public:
    TssWriter(uint32_t flipMask, uint32_t projectionMask, uint32_t colorFlags, uint32_t stageFlags)
        : m_flip(flipMask), m_projection(projectionMask), m_colorFlags(colorFlags),
          m_stageFlags(stageFlags) {
        for (auto& stage : m_states)
            for (uint32_t& state : stage)
                state = UNSET;
    }

    void Read(uint32_t count, const uint32_t* words);
    std::string Write(uint32_t epilogue) const;

private:
    // A block's mask and values into stage `stage`; false when the words end first.
    bool ReadBlock(uint32_t stage, uint32_t count, const uint32_t* words, uint32_t* at);
    // Defaults are applied on reading rather than stored, because they differ by stage and by
    // caller.
    uint32_t State(uint32_t stage, uint32_t state, uint32_t unset) const {
        uint32_t value = m_states[stage][state];
        return value == UNSET ? unset : value;
    }
    // A stage without an explicit coordinate index uses the set with its own number.
    uint32_t CoordSet(uint32_t stage) const { return State(stage, D3DTSS_TEXCOORDINDEX, stage); }
    bool     HasDiffuse() const { return m_colorFlags & GL_TSS_COLOR_DIFFUSE; }
    std::string Argument(uint32_t arg, uint32_t stage, bool alpha, const char* swizzle) const;
    void Statement(std::string* out, bool alpha, uint32_t stage) const;
    std::string DiffuseAlpha() const { return HasDiffuse() ? "v_output0.a" : "1.0"; }

    // Bit i of the flip and projection masks belongs to stage i.
    uint32_t m_flip, m_projection, m_colorFlags, m_stageFlags;
    // Counts only the stages that were read completely and are not cut off by a disabled one;
    // Write emits s0 up to s(count - 1).
    uint32_t m_stageCount = 0;
    // One bit per texture coordinate set in use, so that a set shared by several stages is
    // declared once.
    uint32_t m_coordMask  = 0;
    uint32_t m_states[GL_TSS_MAX_STAGES][32];
};

// Values follow the mask in order from the lowest set bit up. With the words 0x12, 4, 2 the mask
// has bits 1 and 4, so state 1 becomes 4, state 4 becomes 2, and the cursor moves on by three. A
// failure midway leaves the values read so far in the table, so the caller must not count that
// stage.
bool TssWriter::ReadBlock(uint32_t stage, uint32_t count, const uint32_t* words, uint32_t* at) {
    if (*at >= count)
        return false;
    uint32_t mask = words[(*at)++];
    for (; mask; mask &= mask - 1) {
        if (*at >= count)
            return false;
        uint32_t value = words[(*at)++];
        // A stage number past the table drops the values but still moves the cursor, which is how
        // sampler blocks are skipped.
        if (stage < GL_TSS_MAX_STAGES)
            m_states[stage][__builtin_ctz(mask)] = value;
    }
    return true;
}

void TssWriter::Read(uint32_t count, const uint32_t* words) {
    uint32_t at = 0;
    while (at < count && m_stageCount < GL_TSS_MAX_STAGES) {
        uint32_t stage = m_stageCount;
        if (!ReadBlock(stage, count, words, &at))
            break;
        // Stage 0 is kept whatever its colour operation is. A later stage with a disabled or unset
        // operation ends the chain before it is counted.
        if (stage > 0) {
            uint32_t op = m_states[stage][D3DTSS_COLOROP];
            if (op == UNSET || op == D3DTOP_DISABLE)
                break;
        }
        m_coordMask |= 1u << (CoordSet(stage) & 31);
        // The sampler block holds nothing the shader text needs, so it is stepped over with an
        // out-of-range stage number.
        uint32_t samplerAt = at;
        if (!ReadBlock(GL_TSS_MAX_STAGES, count, words, &samplerAt)) {
            // The stage's states are complete; a cut sampler block ends the reading.
            ++m_stageCount;
            break;
        }
        at = samplerAt;
        ++m_stageCount;
    }
}

// Builds the GLSL expression for one argument: the source is chosen by the select bits, and the
// complement and alpha-replicate bits become a prefix and a suffix. Replicated alpha is .aaa in a
// colour statement to stay a vec3, and .a in an alpha statement.
std::string TssWriter::Argument(uint32_t arg, uint32_t stage, bool alpha,
                                const char* swizzle) const {
    std::string prefix = (arg & D3DTA_COMPLEMENT) ? "1.0 - " : "";
    std::string suffix = (arg & D3DTA_ALPHAREPLICATE) ? (alpha ? ".a" : ".aaa") : swizzle;
    std::string text;
    uint32_t    source = arg & D3DTA_SELECTMASK;
    // Nothing comes before stage 0, so its current colour is the diffuse one. This also keeps
    // stage - 1 below from wrapping around.
    if (source == D3DTA_CURRENT && stage == 0)
        source = D3DTA_DIFFUSE;
    switch (source) {
    case D3DTA_DIFFUSE:
        Append(&text, "%s%s%s", prefix.c_str(), HasDiffuse() ? "v_output0" : "vec4(1.0)",
               suffix.c_str());
        break;
    case D3DTA_CURRENT: {
        // A bump stage writes no colour of its own: the stage after it reads
        // the one before it.
        uint32_t previous = stage - 1;
        uint32_t op = State(previous, alpha ? D3DTSS_ALPHAOP : D3DTSS_COLOROP, D3DTOP_MODULATE);
        // The step back stops at stage 0, which has no predecessor to read.
        if (previous != 0 && op == D3DTOP_BUMPENVMAP)
            --previous;
        Append(&text, "%ss%u%s", prefix.c_str(), previous, suffix.c_str());
        break;
    }
    case D3DTA_TEXTURE:
        Append(&text, "%ss%u%s", prefix.c_str(), stage, suffix.c_str());
        break;
    case D3DTA_TFACTOR:
        Append(&text, "%sgr_fragmentRenderState.textureFactor%s", prefix.c_str(), suffix.c_str());
        break;
    case D3DTA_CONSTANT:
        // The stage blocks cannot set the constant colour: it reads as unset.
        Append(&text, "%svec4(%f, %f, %f, %f)%s", prefix.c_str(), 1.0, 1.0, 1.0, 1.0,
               suffix.c_str());
        break;
    default:
        LogMsg(LOG_DEBUG, "TSS texture argument type 0x%x not implemented", source);
        Append(&text, "%svec4(1.0)%s", prefix.c_str(), suffix.c_str());
        break;
    }
    return text;
}

// Writes the assignment of one stage's colour or alpha. With nothing set and a diffuse colour
// present, stage 0 gives "s0.rgb = (s0.rgb) * (v_output0.rgb);" and "s0.a = (s0.a);".
void TssWriter::Statement(std::string* out, bool alpha, uint32_t stage) const {
    const char* swizzle = alpha ? ".a" : ".rgb";
    uint32_t    op, arg1, arg2;
    if (alpha) {
        op   = State(stage, D3DTSS_ALPHAOP, stage == 0 ? D3DTOP_SELECTARG1 : D3DTOP_DISABLE);
        arg1 = State(stage, D3DTSS_ALPHAARG1, D3DTA_TEXTURE);
        arg2 = State(stage, D3DTSS_ALPHAARG2, D3DTA_CURRENT);
    } else {
        op   = State(stage, D3DTSS_COLOROP, stage == 0 ? D3DTOP_MODULATE : D3DTOP_DISABLE);
        arg1 = State(stage, D3DTSS_COLORARG1, D3DTA_TEXTURE);
        arg2 = State(stage, D3DTSS_COLORARG2, D3DTA_CURRENT);
    }
    ASSERTMSG(op != D3DTOP_DISABLE, "op != D3DTOP_DISABLE");
    Append(out, "    s%u%s = ", stage, swizzle);
    auto a1 = [&] { return Argument(arg1, stage, alpha, swizzle); };
    auto a2 = [&] { return Argument(arg2, stage, alpha, swizzle); };
    switch (op) {
    case D3DTOP_SELECTARG1:
        Append(out, "(%s)", a1().c_str());
        break;
    case D3DTOP_SELECTARG2:
        Append(out, "(%s)", a2().c_str());
        break;
    case D3DTOP_MODULATE:
        Append(out, "(%s) * (%s)", a1().c_str(), a2().c_str());
        break;
    case D3DTOP_MODULATE2X:
        Append(out, "2.0 * (%s) * (%s)", a1().c_str(), a2().c_str());
        break;
    case D3DTOP_MODULATE4X:
        Append(out, "4.0 * (%s) * (%s)", a1().c_str(), a2().c_str());
        break;
    case D3DTOP_ADD:
        Append(out, "(%s) + (%s)", a1().c_str(), a2().c_str());
        break;
    // Taking off 0.5 lets the second argument darken as well as brighten: 0.7 + 0.5 - 0.5 leaves
    // 0.7, while a second argument of 0.25 gives 0.45.
    case D3DTOP_ADDSIGNED:
        Append(out, "(%s) + (%s) - 0.5", a1().c_str(), a2().c_str());
        break;
    case D3DTOP_ADDSIGNED2X:
        Append(out, "2.0 * ((%s) + (%s) - 0.5)", a1().c_str(), a2().c_str());
        break;
    case D3DTOP_SUBTRACT:
        Append(out, "(%s) - (%s)", a1().c_str(), a2().c_str());
        break;
    case D3DTOP_ADDSMOOTH:
        Append(out, "(%s) + (%s) * (1.0 - %s)", a1().c_str(), a2().c_str(), a1().c_str());
        break;
    // GLSL mix weights its second operand by the factor, so argument 2 goes first: a diffuse alpha
    // of 0.25 gives a quarter of argument 1 and three quarters of argument 2.
    case D3DTOP_BLENDDIFFUSEALPHA:
        Append(out, "mix((%s), (%s), %s)", a2().c_str(), a1().c_str(), DiffuseAlpha().c_str());
        break;
    case D3DTOP_BLENDTEXTUREALPHA:
        Append(out, "mix((%s), (%s), s%u.a)", a2().c_str(), a1().c_str(), stage);
        break;
    case D3DTOP_BLENDTEXTUREALPHAPM:
        Append(out, "(%s) + (%s) * (1.0 - s%u.a)", a1().c_str(), a2().c_str(), stage);
        break;
    case D3DTOP_BLENDCURRENTALPHA:
        // The current colour of stage 0 is the diffuse one.
        if (stage == 0)
            Append(out, "mix((%s), (%s), %s)", a2().c_str(), a1().c_str(),
                   DiffuseAlpha().c_str());
        else
            Append(out, "mix((%s), (%s), s%u.a)", a2().c_str(), a1().c_str(), stage - 1);
        break;
    // The alpha of argument 1 is fetched by a second call with the .a swizzle, giving a scalar
    // that scales argument 2.
    case D3DTOP_MODULATEALPHA_ADDCOLOR:
        Append(out, "(%s) + (%s) * (%s)", a1().c_str(),
               Argument(arg1, stage, alpha, ".a").c_str(), a2().c_str());
        break;
    // The stage is assigned to itself and so keeps its texture sample. D3DTOP_BUMPENVMAP also
    // lands here, and Argument looks past such a stage.
    default:
        LogMsg(LOG_DEBUG, "TSS texture operation 0x%x not implemented", op);
        Append(out, "(s%u%s)", stage, swizzle);
        break;
    }
    out->append(";\n");
}

std::string TssWriter::Write(uint32_t epilogue) const {
    std::string out;
    out.reserve(2048);
    // GLSL ES requires the version directive on the first line, ahead of the state block.
    Append(&out, "#version 300 es\nprecision highp float;\n");
    out.append(IGlShaderGlslGetFragmentStateBlock());
    for (uint32_t i = 0; i < m_stageCount; ++i)
        Append(&out, "uniform sampler2D s_tex%u;\n", i);
    // Declared for every variant, since the fog ending reads v_fog.
    out.append("in vec4 v_fog;\n");
    if (HasDiffuse())
        out.append("in vec4 v_output0;\n");
    // Two stages that both use set 0 leave only bit 0 in the mask, so v_texcoord0 is declared a
    // single time.
    for (uint32_t n = 0; n < 32; ++n)
        if (m_coordMask & (1u << n))
            Append(&out, "in vec4 v_texcoord%u;\n", n);
    out.append("out vec4 fragColor;\nvoid main() {\n");
    for (uint32_t i = 0; i < m_stageCount; ++i) {
        uint32_t t = CoordSet(i);
        Append(&out, "    vec4 s%u = texture(s_tex%u, ", i, i);
        if (m_flip & (1u << i))
            Append(&out, "vec2(v_texcoord%u.x, 1.0 - v_texcoord%u.y)", t, t);
        else
            Append(&out, "v_texcoord%u.xy", t);
        if (m_projection & (1u << i))
            Append(&out, " / v_texcoord%u.w", t);
        // Shifts the lookup by half a texel of the top mip level; for a texture 256 wide that is
        // 0.5 / 256, about 0.002.
        if (m_stageFlags & GL_TSS_TEXEL_CENTRES)
            Append(&out, " - vec2(0.5, 0.5) / vec2(textureSize(s_tex%u, 0))", i);
        out.append(");\n");
        // Colour goes before alpha: blends by texture alpha read s.a and need the sampled value,
        // which the alpha statement overwrites.
        Statement(&out, false, i);
        Statement(&out, true, i);
    }
    // Without any stage the words were empty: the diffuse colour stands.
    if (m_stageCount)
        Append(&out, "    fragColor = s%u;\n", m_stageCount - 1);
    else
        Append(&out, "    fragColor = %s;\n", HasDiffuse() ? "v_output0" : "vec4(1.0)");
    // The ending sits inside main after fragColor is assigned, because its tests and fog work on
    // that variable.
    out.append(IGlShaderGlslGetFragmentEpilogue(epilogue));
    out.append("}\n");
    return out;
}

}  // namespace

std::string IGlShaderGenTssText(uint32_t flipMask, uint32_t projectionMask, uint32_t colorFlags,
                                uint32_t stageFlags, uint32_t wordCount, const uint32_t* words,
                                uint32_t epilogue) {
    TssWriter writer(flipMask, projectionMask, colorFlags, stageFlags);
    writer.Read(wordCount, words);
    return writer.Write(epilogue);
}

GLuint IGlShaderGenTssCreate(uint32_t flipMask, uint32_t projectionMask, uint32_t colorFlags,
                             uint32_t stageFlags, uint32_t wordCount, const uint32_t* words,
                             uint32_t epilogue) {
    std::string text = IGlShaderGenTssText(flipMask, projectionMask, colorFlags, stageFlags,
                                           wordCount, words, epilogue);
    return IGlShaderGlslCompile(GL_FRAGMENT_SHADER, uint32_t(text.size() + 1), text.c_str());
}
