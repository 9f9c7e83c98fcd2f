// Shader bytecode translated into GLSL ES 3.00: the fixture shaders of the
// content writer, its sample chunk and the generated vertex programs are
// accepted by glslangValidator; the texts of the translation's special cases;
// and token streams from files that cannot be translated fail cleanly
// instead of reading past their tokens or reaching an assertion.
#include "Engine/Gr/Gles3/GlShaderGlsl.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "Engine/Gr/Dx9/Dx9Fvf.h"
#include "Engine/Gr/Dx9/Dx9ShaderBinary.h"
#include "Engine/Gr/Dx9/Dx9ShaderCache.h"
#include "Engine/Gr/Dx9/Dx9ShaderGen.h"
#include "Engine/Gr/GrFvf.h"
#include "content/ContentDx9s.h"
#include "support/GlRig.h"
#include "support/LogCapture.h"
#include "support/Shell.h"
#include "support/TempFolder.h"

namespace {

using Tokens = std::vector<uint32_t>;

// The high half tells the stage, 0xFFFE for vertex and 0xFFFF for pixel programs, and the low half
// holds the major and minor model, so 0xFFFF0104 is pixel shader 1.4.
constexpr uint32_t VS_1_1 = 0xFFFE0101, VS_2_0 = 0xFFFE0200, VS_3_0 = 0xFFFE0300;
constexpr uint32_t PS_1_1 = 0xFFFF0101, PS_1_4 = 0xFFFF0104, PS_2_0 = 0xFFFF0200;
// Ends every complete stream. The translation fails without it, as the first row of the failing
// tokens below checks.
constexpr uint32_t END = 0x0000FFFF;

// Register types.
constexpr uint32_t R = 0, V = 1, C = 2, T = 3, A = 3, RAST = 4, ATTR = 5, OUT = 6, I = 7, OC = 8,
                   SAMP = 10, B = 14;
// Two bits select the source of each component, with x in the lowest pair. XYZW is 0xE4, binary 11
// 10 01 00, the identity, and a replicated swizzle repeats one pair four times.
constexpr uint32_t XXXX = 0x00, YYYY = 0x55, ZZZZ = 0xAA, WWWW = 0xFF, XYZW = 0xE4;

// Bit 31 marks an operand token. The register type is split: its low three bits go to bits 28 to
// 30, the rest to bits 11 and up. Sampler 0 has type 10, which gives 2 << 28 and 1 << 11, so its
// token is 0xA0000800.
uint32_t Reg(uint32_t type, uint32_t n) {
    return 0x80000000u | (type & 7) << 28 | (type >> 3) << 11 | n;
}
// Destination with its write mask, result shift and saturation.
uint32_t D(uint32_t type, uint32_t n, uint32_t mask = 0xF, uint32_t shift = 0, bool sat = false) {
    // The mask takes bits 16 to 19, saturation bit 20 and the shift bits 24 to 27. The shift is a
    // signed four-bit number: 1 doubles the result, while 15 stands for -1 and halves it.
    return Reg(type, n) | mask << 16 | shift << 24 | (sat ? 0x100000u : 0);
}
// Source with its swizzle and modifier.
uint32_t S(uint32_t type, uint32_t n, uint32_t swz = XYZW, uint32_t mod = 0) {
    // The swizzle fills bits 16 to 23 and the modifier starts at bit 24, so a modifier must stay
    // below 16 or it runs into the register type.
    return Reg(type, n) | swz << 16 | mod << 24;
}
// Or'ed into an operand to address it relative to a0. In the model 1 rows below nothing follows
// and a0.x is implied, while in model 2 the next token names the address register and its
// component.
constexpr uint32_t REL = 0x2000;
// dcl with a usage token, for vertex inputs and outputs.
constexpr uint32_t DCL = 0x0200001F;
// The index separates several inputs or outputs of one usage: Usage(5, 2) on an output becomes
// v_texcoord2 in the rows below.
uint32_t Usage(uint32_t usage, uint32_t index = 0) {
    return 0x80000000u | usage | index << 16;
}
// The texture type sits from bit 27 up. Type 2 declares the sampler2D of the rows below, and types
// 0 and 5 are among the tokens that must fail.
uint32_t SamplerDcl(uint32_t type) {
    return 0x80000000u | type << 27;
}

// Two parallel arrays, one entry for each named constant block. A register entry packs the number
// of registers in its high half and the first register in its low half: 0x30004 is three registers
// starting at c4.
struct Consts {
    std::vector<std::string> names;
    std::vector<uint32_t>    registers;
};

// Outcome of one translation. The type is the GL shader stage that the translation reports, and
// Validate picks the file extension from it.
struct Result {
    bool        ok = false;
    std::string text;
    GLenum      type = 0;
};

// Runs the translation on a private copy of the tokens. Bit n of flip and proj belongs to texture
// stage n, so a mask of 1 changes s_tex0 and leaves s_tex1 alone.
Result Translate(const Tokens& tokens, const Consts& consts = {}, uint32_t fvf = 0,
                 uint32_t flip = 0, uint32_t proj = 0) {
    // These pointers borrow the strings in consts, so consts must stay unchanged until the
    // translation returns.
    std::vector<const char*> names;
    for (const std::string& n : consts.names)
        names.push_back(n.c_str());
    // Exactly sized, so that ASan sees any read past the tokens.
    Tokens             exact(tokens);
    // The source struct only points at the tokens, names and registers, and every array it refers
    // to is a local or a parameter that lives to the end of this function.
    GlShaderGlslSource s;
    s.tokens     = exact.data();
    s.tokenCount = uint32_t(exact.size());
    s.constCount = uint32_t(names.size());
    s.names      = names.data();
    s.registers  = consts.registers.data();
    s.fvf        = fvf;
    s.flipMask   = flip;
    s.projMask   = proj;
    Result r;
    r.ok = IGlShaderGlslTranslate(s, &r.text, &r.type);
    return r;
}

// Feeds a parsed shader through the overload above, using the constant names and registers stored
// with it.
Result Translate(const DxShaderData& data, uint32_t fvf = 0, uint32_t flip = 0, uint32_t proj = 0) {
    return Translate(data.tokens, Consts{data.names, data.registers}, fvf, flip, proj);
}

// Writes the text into the binary content format and reads it back, so the shaders tested here
// have been through both the writer and the parser.
Dx9sData Parse(const char* text) {
    ContentBytes bytes;
    std::string  error;
    // EXPECT and not ASSERT, because a fatal assertion returns without a value and cannot be used
    // in a function that returns one. After a failure the caller still receives whatever was
    // parsed.
    EXPECT_TRUE(ContentWriteDx9s(text, &bytes, &error)) << error;
    Dx9sData data;
    EXPECT_TRUE(Dx9sParse(bytes.data(), uint32_t(bytes.size()), &data));
    return data;
}

// A generated vertex program with its constants named as the cache names them.
Result TranslateGenerated(uint32_t key, uint32_t grFvf, const Tokens& words) {
    Tokens     tokens;
    DxConstMap map;
    // The generator takes the Direct3D 9 vertex format, converted from the engine's own. When it
    // refuses a combination the result has an empty text, and the caller skips it by that.
    if (!IDxShaderGenerate(&tokens, &map, key, IDxFvfFromGrFvf(grFvf), uint32_t(words.size()),
                           words.data(), 20))
        return Result{};
    Consts consts;
    // Each pair gives a built-in constant's id and its register entry. The entry is passed on
    // unchanged, in the packed form that Consts describes.
    for (const DxConstPair& pair : map) {
        consts.names.push_back(IDxShaderBuiltinConstName(pair.id));
        consts.registers.push_back(pair.reg);
    }
    // The translation gets the engine's format and not the converted one, since it takes its
    // attribute locations from the GR_FVF bits.
    return Translate(tokens, consts, grFvf);
}

// Runs glslangValidator over the texts, each in its own file of the folder;
// "" when it accepts them all, else its report.
std::string Validate(const TempFolder& dir, const std::vector<Result>& texts) {
    std::string files;
    for (size_t i = 0; i < texts.size(); ++i) {
        // glslangValidator chooses the shader stage by the file extension, so the name has to
        // follow the type that the translation reported. The index keeps the names distinct.
        std::string name = "s" + std::to_string(i) +
                           (texts[i].type == GL_FRAGMENT_SHADER ? ".frag" : ".vert");
        WriteFileText(dir / name, texts[i].text);
        files += " '" + (dir / name) + "'";
    }
    // The validator's own output goes to the report file, which leaves the exit status from echo
    // as the only text that ShellOutput returns.
    std::string report = ShellOutput("glslangValidator" + files + " >'" + (dir / "report") +
                                     "' 2>&1; echo $?");
    if (report == "0\n")
        return "";
    // The exit status comes first and the validator's messages after it, so a failed EXPECT_EQ
    // against "" prints the whole reason.
    return report + ReadFileText(dir / "report");
}

}  // namespace

// Translates each shader of both texts and validates them together in one validator run.
// Translation failures stop the test at once, before there is anything to validate.
TEST(GlShaderGlsl, GlslangAcceptsTheTranslatedFixturesAndSample) {
    std::vector<Result> texts;
    for (const char* text : {ContentDx9sFixtureText(), ContentDx9sSampleText()}) {
        Dx9sData data = Parse(text);
        for (const DxShaderData& shader : data.shaders) {
            // Every pixel shader also with flipped and projected stages.
            for (uint32_t masks : {0u, 0xFFu}) {
                // Only vertex shaders take a vertex format and only pixel shaders take the stage
                // masks. 0xFF sets the bits of stages 0 to 7. For a vertex shader both passes use
                // the same arguments.
                Result r = Translate(shader, shader.IsPixelShader() ? 0 : 0x10F,
                                     shader.IsPixelShader() ? masks : 0,
                                     shader.IsPixelShader() ? masks : 0);
                ASSERT_TRUE(r.ok) << shader.tokens[0];
                texts.push_back(r);
            }
        }
    }
    TempFolder dir;
    EXPECT_EQ(Validate(dir, texts), "");
}


TEST(GlShaderGlsl, GlslangRejectsAnUnsupportedInstruction) {
    // lit has no template: its #error line must fail the compilation.
    Result r = Translate({VS_1_1, 0x10, D(R, 0), S(R, 1), END});
    // The translation itself succeeds on a known opcode without a template. The failure is left to
    // the GLSL compiler, which stops at the #error line.
    ASSERT_TRUE(r.ok);
    EXPECT_NE(r.text.find("    #error Not implemented GLSL function lit.\n"), std::string::npos);
    TempFolder dir;
    EXPECT_NE(Validate(dir, {r}), "");
}

// The vertex programs of the generator's keys and formats, translated.
TEST(GlShaderGlsl, GlslangAcceptsTheGeneratedVertexPrograms) {
    // Every format is combined with every key and every word set, which makes 6 * 5 * 5 = 150
    // attempts.
    const uint32_t grFormats[] = {0x1, 0x105, 0x10D, 0x303, 0x341, 0x705};
    const uint32_t keys[]      = {0,
                                  DX_KEY_FOG_NONE << DX_KEY_FOG_SHIFT,
                                  DX_KEY_DIFFUSE | 1 << DX_KEY_FOG_SHIFT | 0x9,
                                  DX_KEY_DIFFUSE | DX_KEY_DUAL | DX_KEY_EYE_TERM | 0x3F,
                                  DX_KEY_DIFFUSE | DX_KEY_WRAP | DX_KEY_HALVE | 0x12};
    const Tokens   wordSets[] = {{}, {0x1002C}, {0x2228, 0x43B}, {0x10D}, {0x60000, 0x1}};
    std::vector<Result> texts;
    for (uint32_t fvf : grFormats)
        for (uint32_t key : keys)
            for (const Tokens& words : wordSets) {
                Result r = TranslateGenerated(key, fvf, words);
                if (r.text.empty())
                    continue;  // refused by the generator
                ASSERT_TRUE(r.ok) << fvf << " " << key;
                texts.push_back(r);
            }
    // Guards against a test that passes because the generator refused nearly everything: more than
    // 100 of the 150 combinations must have produced a text.
    ASSERT_GT(texts.size(), 100u);
    TempFolder dir;
    EXPECT_EQ(Validate(dir, texts), "");
}

// Each row translates a short hand-written stream and looks for fragments of the resulting text.
// Opcodes that the translation knows may stand without their length field, as the plain 1 for mov
// does even in model 2 streams.
TEST(GlShaderGlsl, SpecialCases) {
    // Three registers from c4, so a read of c4 becomes grWorldView[0] and the uniform is declared
    // with three elements.
    const Consts worldView{{"grWorldView"}, {0x30004}};
    // 0x3C is 60 registers and 0xA is the first one, c10. A relative read of c12 therefore becomes
    // grBones[int(a0.x) + 2], with the block's start subtracted from the register number.
    const Consts bones{{"grBones"}, {0x3C000A}};
    // One case: the stream with its constants, the vertex format and stage masks to translate it
    // with, and the fragments that the text must contain.
    struct Row {
        const char*              what;
        Tokens                   tokens;
        Consts                   consts;
        uint32_t                 fvf, flip, proj;
        // Each fragment may occur anywhere and in any order. A closing newline pins the end of its
        // line, but leading spaces only set a least indentation, because a deeper line contains
        // them too.
        std::vector<std::string> has;
    } rows[] = {
        {"a vertex shader that never writes oFog",
         {VS_1_1, DCL, Usage(0), D(V, 0), 1, D(RAST, 0), S(V, 0), END}, {}, 1, 0, 0,
         {"out vec4 v_fog;\n", "    v_fog = vec4(0.0);\n}\n",
          "layout(location = 0) in vec3 a_position;\n",
          "    gl_Position.xyzw = (vec4(a_position, 1.0).xyzw).xyzw;\n"}},
        {"a matrix constant", {VS_1_1, 5, D(R, 0, 7), S(R, 1), S(C, 4), END}, worldView, 0, 0, 0,
         {"    r0.xyz = ((r1.xyzw) * (grWorldView[0].xyzw)).xyz;\n", "uniform vec4 grWorldView[3];\n",
          "    vec4 r0 = vec4(0.0);\n"}},
        {"_x2 and _d2 multiply after the assignment",
         {PS_2_0, 2, D(R, 0, 0xF, 1), S(R, 1), S(R, 2), 1, D(R, 3, 3, 15), S(R, 1), END}, {}, 0, 0, 0,
         {"    r0.xyzw = ((r1.xyzw) + (r2.xyzw)).xyzw;\n    r0.xyzw = r0.xyzw * 2.0;\n",
          "    r3.xy = (r1.xyzw).xy;\n    r3.xy = r3.xy * 1.0/2.0;\n"}},
        {"_sat without a shift clamps", {PS_2_0, 1, D(R, 0, 0xF, 0, true), S(R, 1), END}, {}, 0, 0, 0,
         {"    r0.xyzw = clamp((r1.xyzw).xyzw, 0.0, 1.0);\n"}},
        {"one component from replicated sources reads x, from others its own",
         {VS_1_1, 6, D(R, 0, 8), S(R, 1, XXXX), 2, D(R, 2, 4), S(R, 1, ZZZZ), S(C, 3, ZZZZ), 2,
          D(R, 3, 2), S(R, 1), S(R, 1, YYYY), END},
         {}, 0, 0, 0,
         {"    r0.w = (1.0/(r1.xxxx)).x;\n", "    r2.z = ((r1.zzzz) + (c_0003.zzzz)).x;\n",
          "    r3.y = ((r1.xyzw) + (r1.yyyy)).y;\n"}},
        {"ps_1_1: r0 is the colour, t0 after tex reads s0",
         {PS_1_1, 0x42, D(T, 0), 1, D(R, 0), S(T, 0), END}, {}, 0, 0, 0,
         {"    s0.xyzw = (texture(s_tex0, v_texcoord0.xy)).xyzw;\n", "    fragColor.xyzw = (s0.xyzw).xyzw;\n",
          "uniform sampler2D s_tex0;\n", "in vec4 v_texcoord0;\n", "    vec4 s0 = vec4(0.0);\n"}},
        {"a relative constant inside a named block, without a swizzle",
         {VS_1_1, 1, D(R, 0), S(C, 12) | REL, END}, bones, 0, 0, 0,
         {"    r0.xyzw = (grBones[int(a0.x) + 2]).xyzw;\n", "uniform vec4 grBones[60];\n"}},
        {"mova rounds to nearest", {VS_2_0, 0x0200002E, D(A, 0, 1), S(R, 0, XXXX), END}, {}, 0, 0, 0,
         {"    a0.x = (floor((r0.xxxx) + 0.5)).x;\n", "    vec4 a0 = vec4(0.0);\n"}},
        {"vs_1_1 mov a0 keeps the value that int() truncates",
         {VS_1_1, 1, D(A, 0, 1), S(R, 0, XXXX), 1, D(R, 1), S(C, 10) | REL, END}, bones, 0, 0, 0,
         {"    a0.x = (r0.xxxx).x;\n", "    r1.xyzw = (grBones[int(a0.x) + 0]).xyzw;\n"}},
        {"model 2 relative addressing reads its address token and dp3 cuts it",
         {VS_2_0, 0x04000008, D(R, 0, 1), S(C, 11) | REL, S(A, 0, YYYY), S(R, 1), END}, bones, 0, 0, 0,
         {"    r0.x = (vec4(dot(grBones[int(a0.y) + 1].xyz, r1.xyz))).x;\n"}},
        {"a matrix over relative bones and a 3x2 one",
         {VS_1_1, DCL, Usage(0), D(V, 0), 21, D(R, 0, 7), S(V, 0), S(C, 10) | REL, 24, D(R, 1, 3),
          S(R, 0), S(C, 4), END},
         Consts{{"grBones", "grWorldView"}, {0x3C000A, 0x30004}}, 1, 0, 0,
         {"    r0.xyz = ((vec4(a_position, 1.0).xyzw) * mat3x4(\n"
          "        vec4(grBones[int(a0.x) + 0 + 0]),\n"
          "        vec4(grBones[int(a0.x) + 0 + 1]),\n"
          "        vec4(grBones[int(a0.x) + 0 + 2])\n"
          "    )).xyz;\n",
          "    r1.xy = ((r0.xyz) * mat2x3(\n"
          "        vec3(grWorldView[0 + 0].xyzw),\n"
          "        vec3(grWorldView[0 + 1].xyzw)\n"
          "    )).xy;\n"}},
        {"texkill inside ifc at the block's indentation, else and endif",
         {PS_2_0, DCL, 0x80000000, D(T, 0), 0x02040029, S(R, 0, XXXX), S(C, 0, XXXX), 0x01000041,
          D(T, 0), 0x2A, 0x01000041, D(R, 1), 0x2B, END},
         {}, 0, 0, 0,
         {"    if (all(lessThan(r0.xxx, c_0000.xxx))) {\n",
          "        if (any(lessThan(v_texcoord0.xyz, vec3(0.0)))) {\n            discard;\n        }\n",
          "    }\n    else {\n", "        if (any(lessThan(r1.xyz, vec3(0.0)))) {\n"}},
        {"rep loops nest with i then j",
         {VS_2_0, 0x01000026, S(I, 0), 0x01000026, S(I, 1), 2, D(R, 0), S(R, 0), S(C, 0), 0x27, 0x27, END},
         {}, 0, 0, 0,
         {"    for (float i = i0.x; i > 0.0; i -= 1.0) {\n",
          "        for (float j = i1.x; j > 0.0; j -= 1.0) {\n",
          "            r0.xyzw = ((r0.xyzw) + (c_0000.xyzw)).xyzw;\n"}},
        {"def and defi define local constants that reads name",
         {VS_2_0, 0x05000051, D(C, 12), 0x3DCCCCCD, 0xC0000000, 0x7149F2CA, 0x80000000, 0x05000030,
          D(I, 3), uint32_t(-4), 5, 0, 1, 1, D(R, 0), S(C, 12), END},
         {}, 0, 0, 0,
         {"    vec4 c_0012 = vec4(0.1, -2.0, 1e+30, -0.0);\n", "    vec4 i3 = vec4(-4.0, 5.0, 0.0, 1.0);\n",
          "    r0.xyzw = (c_0012.xyzw).xyzw;\n"}},
        {"attribute locations follow the vertex format",
         {VS_2_0, DCL, Usage(3), D(V, 1), DCL, Usage(7), D(V, 2), DCL, Usage(5, 1), D(V, 3), DCL,
          Usage(10), D(V, 4), 1, D(R, 0), S(V, 1), END},
         {}, GR_FVF_POSITION | GR_FVF_DIFFUSE | GR_FVF_TANGENT_FRAME | GR_FVF_TEXCOORDS(2), 0, 0,
         {"layout(location = 2) in vec4 a_normal;\n", "layout(location = 4) in vec4 a_binormal;\n",
          "layout(location = 6) in vec4 a_texcoord1;\n", "layout(location = 1) in vec4 a_color;\n",
          "    r0.xyzw = (a_normal.zyxw.xyzw).xyzw;\n"}},
        {"ps_1_1 tex with its stage flipped and projected",
         {PS_1_1, 0x42, D(T, 0), 0x42, D(T, 1), END}, {}, 0, 1, 1,
         {"    s0.xyzw = (texture(s_tex0, vec2((v_texcoord0.xy / v_texcoord0.w).x, 1.0 - (v_texcoord0.xy "
          "/ v_texcoord0.w).y) + (vec2(-0.5, 0.5) / vec2(textureSize(s_tex0, 0))))).xyzw;\n",
          "    s1.xyzw = (texture(s_tex1, v_texcoord1.xy)).xyzw;\n"}},
        {"ps_1_4 texld is not projected by the mask",
         {PS_1_4, 0x42, D(R, 1), S(T, 0), END}, {}, 0, 0, 1,
         {"    r1.xyzw = (texture(s_tex1, v_texcoord0.xy)).xyzw;\n", "in vec4 v_texcoord0;\n"}},
        {"texbem offsets the coordinates by the bump matrix",
         {PS_1_1, 0x42, D(T, 0), 0x43, D(T, 1), S(T, 0), END}, {}, 0, 0, 0,
         {"    s1.xyzw = (texture(s_tex1, v_texcoord1.xy + vec2(dot(s0.xy, "
          "gr_fragmentRenderState.bumpEnvMat[1].xz), dot(s0.xy, gr_fragmentRenderState.bumpEnvMat[1].yw))))"
          ".xyzw;\n"}},
        {"texldp projects, texldb biases by the stage's slot",
         {PS_2_0, DCL, 0x80000000, D(T, 0), DCL, SamplerDcl(2), D(SAMP, 5), 0x03010042, D(R, 0), S(T, 0),
          S(SAMP, 5), 0x03020042, D(R, 1), S(T, 0), S(SAMP, 5), END},
         {}, 0, 0, 0,
         {"    r0.xyzw = (texture(s_tex5, v_texcoord0.xy / v_texcoord0.w)).xyzw;\n",
          "    r1.xyzw = (texture(s_tex5, v_texcoord0.xy, gr_fragmentRenderState.samplerBiases[1].y)).xyzw;\n",
          "uniform sampler2D s_tex5;\n"}},
        {"ps_1_1 cnd reads the condition's alpha",
         {PS_1_1, 0x50, D(R, 1), S(R, 0, WWWW), S(C, 0), S(C, 1), END}, {}, 0, 0, 0,
         {"    r1.xyzw = (mix((c_0001.xyzw), (c_0000.xyzw), bvec4((fragColor.wwww).w > 0.5))).xyzw;\n"}},
        {"a comment's first bytes on a line of their own, phase",
         {PS_1_4, 0x0002FFFE, 0x42415443, 0x5C620A61, 0xFFFD, END}, {}, 0, 0, 0,
         {"    // CTABa?b?\n", "    // phase\n"}},
        {"sincos writes its sine to y", {VS_3_0, 0x02000025, D(R, 0, 2), S(R, 1, XXXX), END}, {}, 0, 0, 0,
         {"    r0.y = (vec4(cos((r1.xxxx).x), sin((r1.xxxx).x), 0.0, 0.0)).y;\n"}},
        {"vs_3_0 outputs by declaration, texldl",
         {VS_3_0, DCL, Usage(0), D(OUT, 1), DCL, Usage(5, 2), D(OUT, 0), DCL, SamplerDcl(2), D(SAMP, 0),
          0x0300005F, D(R, 0), S(R, 1), S(SAMP, 0), 1, D(OUT, 0), S(R, 0), 1, D(OUT, 1), S(R, 1), END},
         {}, 0, 0, 0,
         {"out vec4 v_texcoord2;\n", "    r0.xyzw = (textureLod(s_tex0, r1.xy, r1.w)).xyzw;\n",
          "    v_texcoord2.xyzw = (r0.xyzw).xyzw;\n", "    gl_Position.xyzw = (r1.xyzw).xyzw;\n"}},
        {"if on a boolean defined by defb",
         {VS_2_0, 0x0200002F, D(B, 2), 0, 0x01000028, S(B, 2), 0x2B, END}, {}, 0, 0, 0,
         {"    bool b2 = false;\n", "    if (b2) {\n    }\n"}},
    };
    for (const Row& row : rows) {
        Result r = Translate(row.tokens, row.consts, row.fvf, row.flip, row.proj);
        // Stops at the first row that does not translate, whereas a missing fragment is reported
        // and the remaining rows still run.
        ASSERT_TRUE(r.ok) << row.what;
        for (const std::string& has : row.has)
            EXPECT_NE(r.text.find(has), std::string::npos) << row.what << ": " << has << "\nin\n" << r.text;
    }
}

// Checks the text produced for each source modifier code that can be translated. Codes 14 and 15
// are refused and are covered by the next test.
TEST(GlShaderGlsl, SourceModifiersWrapTheRegister) {
    // The index is the modifier code. Codes 9 and 10 leave the register as it is on a mov, so
    // their entries equal that of code 0.
    const char* expected[] = {
        "(r1.xyzw)",         "(-r1.xyzw)",        "((r1 - 0.5).xyzw)", "(-(r1 - 0.5).xyzw)",
        "(((r1 - 0.5) * 2.0).xyzw)", "(-((r1 - 0.5) * 2.0).xyzw)", "(1.0 - r1.xyzw)", "(2.0 * r1.xyzw)",
        "(-2.0 * r1.xyzw)",  "(r1.xyzw)",         "(r1.xyzw)",         "(abs(r1).xyzw)",
        "(-abs(r1).xyzw)",   "(!r1.xyzw)",
    };
    // The bound must match the number of entries in expected, as the array is indexed by the code.
    for (uint32_t mod = 0; mod < 14; ++mod) {
        Result r = Translate({PS_2_0, 1, D(R, 0), S(R, 1, XYZW, mod), END});
        ASSERT_TRUE(r.ok) << mod;
        // The modified source is wrapped in parentheses before the write mask is applied as a
        // swizzle, so the mask acts on the whole expression: code 6 gives r0.xyzw = (1.0 -
        // r1.xyzw).xyzw.
        EXPECT_NE(r.text.find(std::string("    r0.xyzw = ") + expected[mod] + ".xyzw;\n"), std::string::npos)
            << mod << "\n" << r.text;
    }
}

// Token content from files that the translation cannot express fails it
// (logged), so that the cache falls back, instead of an assertion.
TEST(GlShaderGlsl, TokensThatCannotBeTranslatedFail) {
    // A stream that must be refused, with constants only where the name itself is the reason. The
    // rest of each stream is kept valid so that the named cause is what fails it.
    struct Row {
        const char* what;
        Tokens      tokens;
        Consts      consts;
    } rows[] = {
        {"no end token", {VS_1_1, 1, D(R, 0), S(R, 1)}, {}},
        {"the count cuts an instruction", {VS_1_1, 1, D(R, 0)}, {}},
        {"a comment longer than the tokens", {PS_2_0, 0x0010FFFE, 1, END}, {}},
        {"an unknown opcode without a length field", {PS_1_1, 0x60, D(R, 0), END}, {}},
        {"an unknown opcode whose length runs past the end", {PS_2_0, 0x0F000060, END}, {}},
        {"an operand token in place of an instruction", {VS_1_1, D(R, 0), END}, {}},
        {"pow below vertex shader model 2", {VS_1_1, 0x20, D(R, 0), S(R, 1), S(R, 2), END}, {}},
        {"input register 16 declared", {VS_2_0, DCL, Usage(5), D(V, 16), END}, {}},
        {"input register 2047 read", {VS_2_0, 1, D(R, 0), S(V, 2047), END}, {}},
        {"pixel input register 16 declared", {PS_2_0, DCL, 0x80000000, D(V, 16), END}, {}},
        {"output register 16 written", {VS_1_1, 1, D(OUT, 16), S(R, 0), END}, {}},
        {"output register 16 declared", {VS_3_0, DCL, Usage(5), D(OUT, 16), END}, {}},
        {"an input read without its declaration", {VS_2_0, 1, D(R, 0), S(V, 3), END}, {}},
        {"source modifier 14", {PS_2_0, 1, D(R, 0), S(R, 1, XYZW, 14), END}, {}},
        {"source modifier 15", {PS_2_0, 1, D(R, 0), S(R, 1, XYZW, 15), END}, {}},
        {"result shift 6", {PS_2_0, 1, D(R, 0, 0xF, 6), S(R, 1), END}, {}},
        {"result shift 10", {PS_2_0, 1, D(R, 0, 0xF, 10), S(R, 1), END}, {}},
        {"sampler type 5", {PS_2_0, DCL, SamplerDcl(5), D(SAMP, 0), END}, {}},
        {"a sampler register without a type", {PS_2_0, DCL, SamplerDcl(0), D(SAMP, 0), END}, {}},
        {"comparison code 0", {PS_2_0, 0x02000029, S(R, 0), S(R, 1), 0x2B, END}, {}},
        {"comparison code 7", {PS_2_0, 0x02070029, S(R, 0), S(R, 1), 0x2B, END}, {}},
        {"a vertex input of blend weights", {VS_2_0, DCL, Usage(1), D(V, 1), END}, {}},
        {"a declaration of usage 14", {VS_3_0, DCL, Usage(14), D(OUT, 1), END}, {}},
        {"shader model 4", {0xFFFE0400, END}, {}},
        {"no version token", {0x00000001, END}, {}},
        {"a constant name longer than 31 characters",
         {VS_1_1, 1, D(R, 0), S(C, 0), END}, Consts{{"grAConstantNameOfThirtyTwoChars_"}, {0x10000}}},
        {"a constant name that is no identifier", {VS_1_1, 1, D(R, 0), S(C, 0), END},
         Consts{{"a;b"}, {0x10000}}},
        {"endrep without rep", {VS_2_0, 0x27, END}, {}},
        {"else without if", {VS_2_0, 0x2A, END}, {}},
        {"a rep left open", {VS_2_0, 0x01000026, S(I, 0), END}, {}},
        {"five nested reps", {VS_2_0, 0x01000026, S(I, 0), 0x01000026, S(I, 0), 0x01000026, S(I, 0),
                              0x01000026, S(I, 0), 0x01000026, S(I, 0), END}, {}},
        {"texld from an undeclared sampler", {PS_2_0, 0x03000042, D(R, 0), S(R, 1), S(SAMP, 0), END}, {}},
        {"tex on a temporary", {PS_1_1, 0x42, D(R, 1), END}, {}},
        {"a relative destination", {VS_2_0, 0x03000001, D(R, 0) | REL, S(A, 0), S(R, 1), END}, {}},
        {"a defined NaN", {PS_2_0, 0x05000051, D(C, 0), 0x7FC00000, 0, 0, 0, END}, {}},
        {"a destination without a mask", {PS_2_0, 1, D(R, 0, 0), S(R, 1), END}, {}},
    };
    for (const Row& row : rows) {
        // A fresh capture for each row, so that the count below belongs to this row alone.
        LogCapture log;
        Result     r = Translate(row.tokens, row.consts);
        EXPECT_FALSE(r.ok) << row.what << "\n" << r.text;
        // One failure logs exactly one line: the translation has to stop at the first cause and
        // not report follow-on errors.
        EXPECT_EQ(log.lines.size(), 1u) << row.what;
    }
    // A 31-character name is whole; two longer names sharing its prefix do not meet in one uniform.
    Result whole = Translate({VS_1_1, 1, D(R, 0), S(C, 0), END},
                             Consts{{"grAConstantNameOfThirtyOneChars"}, {0x10000}});
    ASSERT_TRUE(whole.ok);
    // The entry 0x10000 is a single register at c0, and a block of one register is declared
    // without an array size.
    EXPECT_NE(whole.text.find("uniform vec4 grAConstantNameOfThirtyOneChars;\n"), std::string::npos);
}

// Every cut of the fixture streams fails without reading past the cut, and
// an unknown instruction of shader model 2 is passed over by its length.
TEST(GlShaderGlsl, CutStreamsFailAndUnknownModel2InstructionsAreSkipped) {
    // Uses the real fixture streams, so the cuts fall inside declarations, operands and constants
    // as well as between instructions.
    Dx9sData data = Parse(ContentDx9sFixtureText());
    for (const DxShaderData& shader : data.shaders) {
        LogCapture log;
        // The cuts run from the empty stream up to the one that lacks only its end token. The full
        // length is left out here because it must succeed.
        for (size_t n = 0; n < shader.tokens.size(); ++n) {
            // The copy holds just the first n tokens, and Translate copies it again at exact size,
            // so a read past the cut leaves the allocation.
            Tokens cut(shader.tokens.begin(), shader.tokens.begin() + long(n));
            EXPECT_FALSE(Translate(cut, Consts{shader.names, shader.registers}).ok) << n;
        }
        // Shows that the failures above come from the cutting and not from the shader itself.
        EXPECT_TRUE(Translate(shader).ok);
    }
    // Bits 24 to 27 of 0x02000060 give a length of two, so the two operands after it are passed
    // over and the mov to r2 is translated next. The unknown opcode leaves an #error line in its
    // place.
    Result r = Translate({VS_2_0, 0x02000060, D(R, 0), S(R, 1), 1, D(R, 2), S(R, 3), END});
    ASSERT_TRUE(r.ok);
    EXPECT_NE(r.text.find("    #error unknown opcode 0x00000060\n    r2.xyzw = (r3.xyzw).xyzw;\n"),
              std::string::npos);
}

namespace {

// Lengths given to glShaderSource, in call order. It is at file scope because the hook below is a
// plain function pointer and cannot carry state, and a test has to clear it before use.
std::vector<GLint> s_sourceLengths;
// Stands in for glShaderSource in the g_gl table. It forwards through GlApiLinked, since a call
// through g_gl would come back to this function without end.
void RecordShaderSource(GLuint shader, GLsizei count, const GLchar* const* text, const GLint* length) {
    // A null length means zero-terminated text in GL and is recorded as -1, which no real length
    // equals.
    s_sourceLengths.push_back(length ? *length : -1);
    GlApiLinked().glShaderSource(shader, count, text, length);
}

// Translates and compiles a parsed shader with no stage flipped or projected. The result is a GL
// shader name that the caller deletes, or 0 on failure.
uint32_t Create(const DxShaderData& shader, uint32_t fvf) {
    std::vector<const char*> names;
    for (const std::string& n : shader.names)
        names.push_back(n.c_str());
    return IGlShaderGlslCreate(shader.tokens.data(), uint32_t(shader.tokens.size()),
                               uint32_t(names.size()), names.data(), shader.registers.data(), fvf, 0,
                               0);
}

}  // namespace

// Mesa compiles the fixtures (the text's length counts its terminating zero)
// and links the vertex fixture with the model 2 pixel fixture; a shader with
// an #error line gives 0.
TEST(GlShaderGlsl, MesaCompilesAndLinksTheFixtures) {
    GlRig gl;
    ASSERT_TRUE(gl.Start());
    s_sourceLengths.clear();
    // Hooks the table while the fixtures are compiled. Until the pointer is restored below, the
    // checks are EXPECTs, because an ASSERT that returned early would leave the hook in place for
    // later tests.
    g_gl.glShaderSource = RecordShaderSource;
    Dx9sData              data = Parse(ContentDx9sFixtureText());
    std::vector<uint32_t> shaders;
    for (const DxShaderData& shader : data.shaders) {
        shaders.push_back(Create(shader, 0x10F));
        EXPECT_NE(shaders.back(), 0u) << shader.tokens[0];
    }
    g_gl.glShaderSource = GlApiLinked().glShaderSource;
    // One glShaderSource call for each of the four fixtures. It also guards the fixed indices 0, 2
    // and 3 used below, so the order of shaders in the fixture text matters.
    ASSERT_EQ(s_sourceLengths.size(), 4u);
    std::string text;
    GLenum      type;
    // The first fixture is translated again without constants and with vertex format 0, although
    // Create passed its names and 0x10F. The comparison relies on its text being equally long
    // either way.
    ASSERT_TRUE(IGlShaderGlslTranslate(
        GlShaderGlslSource{data.shaders[0].tokens.data(), uint32_t(data.shaders[0].tokens.size())}, &text,
        &type));
    EXPECT_EQ(s_sourceLengths[0], GLint(text.size() + 1));

    // Linking checks more than compiling does: the outputs of the vertex shader must match the
    // inputs of the pixel shader in name and type.
    GLuint program = glCreateProgram();
    glAttachShader(program, shaders[2]);
    glAttachShader(program, shaders[3]);
    glLinkProgram(program);
    GLint linked = 0;
    glGetProgramiv(program, GL_LINK_STATUS, &linked);
    EXPECT_EQ(linked, GL_TRUE);
    glDeleteProgram(program);
    for (uint32_t s : shaders)
        glDeleteShader(s);

    // The translation accepts lit, so the 0 comes from the compiler stopping at the #error line.
    // With a constant count of 0 the name and register arrays may be null.
    Tokens lit{VS_1_1, 0x10, D(R, 0), S(R, 1), END};
    EXPECT_EQ(IGlShaderGlslCreate(lit.data(), uint32_t(lit.size()), 0, nullptr, nullptr, 0, 0, 0), 0u);
}

namespace {

// A full-screen triangle whose fog factor is `fog`.
const char kQuadVertex[] =
    "#version 300 es\n"
    "uniform float fog;\n"
    "out vec4 v_fog;\n"
    "void main () {\n"
    "    gl_Position = vec4(float((gl_VertexID & 1) * 4 - 1), float((gl_VertexID >> 1) * 4 - 1), 0.0, 1.0);\n"
    "    v_fog = vec4(fog);\n"
    "}\n";

// The fragment uniform block as std140 lays it out.
struct FragmentBlock {
    // Four floats make one vec4 of the block, so every member starts on a 16-byte boundary and the
    // C++ layout needs no padding.
    float textureFactor[4];
    float fogColor[4];
    // One bias for each stage, packed four to a vec4: stage 5 is read as samplerBiases[1].y, which
    // is float 5 here.
    float samplerBiases[8];
    // One vec4 for each stage holds a 2x2 matrix. The translated texbem takes x and z for the
    // first coordinate and y and w for the second.
    float bumpEnvMat[32];
    // The alpha test below sets element 0 to 1, puts the reference in element 1 as a fraction of
    // 255 and the comparison function in element 3.
    float discardSettings[4];
};
// 52 floats of 4 bytes. A member added or resized here without the same change in the shader's
// block would shift the later offsets.
static_assert(sizeof(FragmentBlock) == 208);

}  // namespace

// The epilogue on Mesa: the alpha test passes by its comparison in 8-bit
// steps (at the reference and one step either side, for every function;
// function 0 reads as greater or equal), fog mixes toward its colour, and a
// vertex shader that never writes oFog leaves its fragments the fog colour.
TEST(GlShaderGlsl, EpilogueAlphaTestAndFogOnMesa) {
    GlRig gl(8, 8);
    ASSERT_TRUE(gl.Start());
    // mov oC0, c0 with c0 the colour.
    Tokens      tokens{PS_2_0, 0x02000001, D(OC, 0), S(C, 0), END};
    const char* names[] = {"grColor"};
    // One register starting at c0, so the shader's read of c0 becomes the uniform grColor, which
    // is set by that name below.
    uint32_t    regs[]  = {0x10000};
    uint32_t    fs = IGlShaderGlslCreate(tokens.data(), uint32_t(tokens.size()), 1, names, regs, 0, 0, 0);
    // sizeof counts the terminating zero, the same convention that the source length check in the
    // test above expects.
    uint32_t    vs = IGlShaderGlslCompile(GL_VERTEX_SHADER, sizeof(kQuadVertex), kQuadVertex);
    ASSERT_NE(fs, 0u);
    ASSERT_NE(vs, 0u);
    GLuint program = glCreateProgram();
    glAttachShader(program, vs);
    glAttachShader(program, fs);
    glLinkProgram(program);
    GLint linked = 0;
    glGetProgramiv(program, GL_LINK_STATUS, &linked);
    ASSERT_EQ(linked, GL_TRUE);
    glUseProgram(program);
    // Ties the block to binding point 0, which must be the point the buffer is bound to below.
    glUniformBlockBinding(program, glGetUniformBlockIndex(program, "GlFragmentRenderState"), 0);
    GLuint buffer;
    glGenBuffers(1, &buffer);
    // Binding to an indexed point also binds the buffer to the general GL_UNIFORM_BUFFER target,
    // which is how the glBufferData calls below reach it.
    glBindBufferBase(GL_UNIFORM_BUFFER, 0, buffer);
    // Whatever states the device keeps, the triangle covers every pixel.
    glDisable(GL_CULL_FACE);
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_BLEND);
    glDisable(GL_STENCIL_TEST);
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);

    // Draws the triangle with the given block, alpha and fog factor and returns one pixel. The
    // glUniform calls act on the program in use, so program must be current.
    auto draw = [&](const FragmentBlock& block, float alpha, float fog) {
        glBufferData(GL_UNIFORM_BUFFER, sizeof(block), &block, GL_DYNAMIC_DRAW);
        glUniform4f(glGetUniformLocation(program, "grColor"), 0.4f, 0.6f, 0.8f, alpha);
        glUniform1f(glGetUniformLocation(program, "fog"), fog);
        // Clears to black first, so a discarded fragment reads back as 0 in its colour bits.
        EXPECT_EQ(gl.Clear(0xFF000000), DDI_OK);
        glDrawArrays(GL_TRIANGLES, 0, 3);
        // Index 27 is column 3 of row 3 in the 8 by 8 image, an inner pixel.
        return gl.Read(8, 8)[27];
    };

    const uint32_t ref = 128;
    for (uint32_t func = 0; func <= 8; ++func)
        for (int step = -1; step <= 1; ++step) {
            // For step -1 the cast wraps to 0xFFFFFFFF and the unsigned sum wraps back to 127, so
            // the three alphas are 127, 128 and 129.
            uint32_t alpha = ref + uint32_t(step);
            // The expected outcome, worked out on whole numbers. Function 7 and the special
            // function 0 both reach the last branch, greater or equal.
            bool     pass  = func == 1   ? false
                             : func == 2 ? alpha < ref
                             : func == 3 ? alpha == ref
                             : func == 4 ? alpha <= ref
                             : func == 5 ? alpha > ref
                             : func == 6 ? alpha != ref
                             : func == 8 ? true
                                         : alpha >= ref;
            FragmentBlock block{};
            block.fogColor[0]        = -1.0f;
            block.discardSettings[0] = 1.0f;
            block.discardSettings[1] = float(ref) / 255.0f;
            block.discardSettings[3] = float(func);
            // Fog factor 1 keeps the whole shader colour, so only the alpha test decides what the
            // pixel shows.
            uint32_t pixel           = draw(block, float(alpha) / 255.0f, 1.0f);
            // The colour 0.4, 0.6, 0.8 times 255 is 102, 153 and 204, or 0x6699CC. Alpha is masked
            // off, since it differs from step to step.
            EXPECT_EQ(pixel & 0xFFFFFF, pass ? 0x6699CCu : 0u) << func << " " << step;
        }

    // Fog factor 0.25: a quarter of the colour, three quarters of the fog's.
    FragmentBlock block{};
    block.fogColor[0] = 1.0f;
    block.fogColor[1] = 0.0f;
    block.fogColor[2] = 0.2f;
    uint32_t pixel    = draw(block, 1.0f, 0.25f);
    // In 8-bit steps this is about 216.75, 38.25 and 89.25. None is a whole number, hence the
    // tolerance of one step.
    const float expected[3] = {0.75f * 1.0f + 0.25f * 0.4f, 0.25f * 0.6f, 0.75f * 0.2f + 0.25f * 0.8f};
    for (uint32_t c = 0; c < 3; ++c)
        EXPECT_NEAR(double((pixel >> (16 - 8 * c)) & 0xFF), expected[c] * 255.0, 1.0) << c;

    // A translated vertex shader that never writes oFog: fog on gives the fog colour.
    Tokens   vsTokens{VS_2_0, DCL, Usage(0), D(V, 0), 0x02000001, D(RAST, 0), S(V, 0), END};
    // With only a position in the format, a_position is at attribute location 0, where the vertex
    // array below supplies it. The shader reads it with w filled in as 1.
    uint32_t noFog = IGlShaderGlslCreate(vsTokens.data(), uint32_t(vsTokens.size()), 0, nullptr, nullptr,
                                         GR_FVF_POSITION, 0, 0);
    ASSERT_NE(noFog, 0u);
    GLuint unfogged = glCreateProgram();
    glAttachShader(unfogged, noFog);
    glAttachShader(unfogged, fs);
    glLinkProgram(unfogged);
    glGetProgramiv(unfogged, GL_LINK_STATUS, &linked);
    ASSERT_EQ(linked, GL_TRUE);
    glUseProgram(unfogged);
    // Block bindings and uniform values belong to a program, so both are set again for the second
    // program. The buffer stays bound to point 0.
    glUniformBlockBinding(unfogged, glGetUniformBlockIndex(unfogged, "GlFragmentRenderState"), 0);
    glUniform4f(glGetUniformLocation(unfogged, "grColor"), 0.4f, 0.6f, 0.8f, 1.0f);
    // The same three corners that the first vertex shader computes from gl_VertexID, now read from
    // a buffer. They reach beyond the viewport, so the triangle covers all of it.
    const float triangle[] = {-1, -1, 0, 3, -1, 0, -1, 3, 0};
    GLuint      vertices;
    glGenBuffers(1, &vertices);
    glBindBuffer(GL_ARRAY_BUFFER, vertices);
    glBufferData(GL_ARRAY_BUFFER, sizeof(triangle), triangle, GL_STATIC_DRAW);
    glEnableVertexAttribArray(0);
    glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, 12, nullptr);
    // The uniform buffer receives the fog block from the check above, with fog colour 1, 0, 0.2.
    glBufferData(GL_UNIFORM_BUFFER, sizeof(block), &block, GL_DYNAMIC_DRAW);
    EXPECT_EQ(gl.Clear(0xFF000000), DDI_OK);
    glDrawArrays(GL_TRIANGLES, 0, 3);
    // A fog factor of 0 leaves nothing of the shader's colour: 1, 0 and 0.2 times 255 are 0xFF,
    // 0x00 and 0x33.
    EXPECT_EQ(gl.Read(8, 8)[27] & 0xFFFFFF, 0xFF0033u);
    glDisableVertexAttribArray(0);

    glDeleteBuffers(1, &vertices);
    glDeleteBuffers(1, &buffer);
    // This program is still in use, so GL only marks it for deletion and frees it once it is no
    // longer current.
    glDeleteProgram(unfogged);
    glDeleteProgram(program);
    glDeleteShader(noFog);
    glDeleteShader(vs);
    glDeleteShader(fs);
}
