// Pixels of generated stage fragment shaders on llvmpipe: full-screen quads
// with two textures and a vertex colour, each against the published Direct3D 9
// texture-stage formulas computed here, within 1/255; the alpha test at its
// reference and one step either side; the fog mix; flipped V.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <string>
#include <vector>

#include "Engine/Gr/Dx9/Dx9Api.h"
#include "Engine/Gr/Gles3/GlShader.h"
#include "Engine/Gr/Gles3/GlShaderCache.h"
#include "Engine/Gr/Gles3/GlShaderGen.h"
#include "Engine/Gr/Gles3/GlShaderGlsl.h"
#include "support/GlRig.h"

namespace {

using Rgba = std::array<uint8_t, 4>;
using Vec  = std::array<float, 4>;

// Side of the drawn and read area; it's smaller than the 32 by 32 frame, so Draw returns 64
// pixels.
constexpr uint32_t PIXEL_SIZE = 8;

// Feeds the generated fragment shader its inputs under the names it declares. Diffuse colour and
// fog factor are uniforms, so a test can set them freely, and both stages get the same
// coordinates.
const char kPixelVertex[] =
    "#version 300 es\n"
    "layout(location = 0) in vec2 a_pos;\n"
    "layout(location = 1) in vec2 a_uv;\n"
    "uniform vec4 u_color;\n"
    "uniform float u_fog;\n"
    "out vec4 v_output0;\nout vec4 v_texcoord0;\nout vec4 v_texcoord1;\nout vec4 v_fog;\n"
    "void main() {\n"
    "    gl_Position = vec4(a_pos, 0.0, 1.0);\n"
    "    v_output0 = u_color;\n"
    "    v_texcoord0 = vec4(a_uv, 0.0, 1.0);\n"
    "    v_texcoord1 = v_texcoord0;\n"
    "    v_fog = vec4(u_fog);\n"
    "}\n";

Vec ToVec(const Rgba& c) {
    return {c[0] / 255.0f, c[1] / 255.0f, c[2] / 255.0f, c[3] / 255.0f};
}

// Direct3D's colour word, alpha in the top byte: {200, 40, 100, 64} becomes 0x40C82864.
uint32_t Argb(const Rgba& c) {
    return uint32_t(c[3]) << 24 | uint32_t(c[0]) << 16 | uint32_t(c[1]) << 8 | c[2];
}

// One stage as the tests set it: operations and arguments for colour and alpha.
struct StageSpec {
    // The field order is the order of the state values 1 to 6 that StageWords writes.
    uint32_t colorOp, color1, color2, alphaOp, alpha1, alpha2;
};

// What the stages read: textures per stage, diffuse, texture factor.
struct Inputs {
    // tex is indexed by stage: stage s reads tex[s], which the test uploads to texture unit s.
    Rgba tex[2];
    Rgba diffuse;
    Rgba factor;
};

// The Direct3D 9 texture-stage formulas, one component at a time.
class Reference {
public:
    Reference(const Inputs& in) : m_in(in) {}

    // Threads one colour through the stages, starting from the diffuse colour. All four components
    // are computed from the old value and swapped in together, so alpha can't see a half updated
    // colour. Nothing is clamped between stages; in the tests with two stages the first is a plain
    // select, so its result stays within 0 to 1.
    Vec Run(const std::vector<StageSpec>& stages) {
        Vec current = ToVec(m_in.diffuse);
        for (size_t s = 0; s < stages.size(); ++s) {
            Vec next;
            for (int k = 0; k < 4; ++k) {
                bool             alpha = k == 3;
                const StageSpec& st    = stages[s];
                uint32_t         op    = alpha ? st.alphaOp : st.colorOp;
                float a1 = Arg(alpha ? st.alpha1 : st.color1, s, current, k);
                float a2 = Arg(alpha ? st.alpha2 : st.color2, s, current, k);
                // The alpha of argument 1, with its modifiers applied; Op uses it for
                // D3DTOP_MODULATEALPHA_ADDCOLOR alone.
                float a1Alpha = Arg(alpha ? st.alpha1 : st.color1, s, current, 3);
                next[k] = Op(op, a1, a2, a1Alpha, s, current);
            }
            current = next;
        }
        return current;
    }

private:
    float Arg(uint32_t arg, size_t stage, const Vec& current, int k) const {
        Vec v;
        switch (arg & D3DTA_SELECTMASK) {
        case D3DTA_DIFFUSE: v = ToVec(m_in.diffuse); break;
        case D3DTA_CURRENT: v = current; break;
        case D3DTA_TEXTURE: v = ToVec(m_in.tex[stage]); break;
        default:            v = ToVec(m_in.factor); break;
        }
        // Replication comes before the complement. For the factor's alpha of 64 with both flags,
        // all components become 1 - 64 / 255, about 0.749.
        float x = (arg & D3DTA_ALPHAREPLICATE) ? v[3] : v[k];
        return (arg & D3DTA_COMPLEMENT) ? 1.0f - x : x;
    }
    float Op(uint32_t op, float a1, float a2, float a1Alpha, size_t stage, const Vec& current) const {
        switch (op) {
        case D3DTOP_SELECTARG1:           return a1;
        case D3DTOP_SELECTARG2:           return a2;
        case D3DTOP_MODULATE:             return a1 * a2;
        case D3DTOP_MODULATE2X:           return 2 * a1 * a2;
        case D3DTOP_MODULATE4X:           return 4 * a1 * a2;
        case D3DTOP_ADD:                  return a1 + a2;
        case D3DTOP_ADDSIGNED:            return a1 + a2 - 0.5f;
        case D3DTOP_ADDSIGNED2X:          return 2 * (a1 + a2 - 0.5f);
        case D3DTOP_SUBTRACT:             return a1 - a2;
        case D3DTOP_ADDSMOOTH:            return a1 + a2 - a1 * a2;
        // The blend operations differ in whose alpha weighs the two arguments; current is the
        // value from before this stage.
        case D3DTOP_BLENDDIFFUSEALPHA:    return Blend(a1, a2, ToVec(m_in.diffuse)[3]);
        case D3DTOP_BLENDTEXTUREALPHA:    return Blend(a1, a2, ToVec(m_in.tex[stage])[3]);
        case D3DTOP_BLENDCURRENTALPHA:    return Blend(a1, a2, current[3]);
        case D3DTOP_BLENDTEXTUREALPHAPM:  return a1 + a2 * (1 - ToVec(m_in.tex[stage])[3]);
        case D3DTOP_MODULATEALPHA_ADDCOLOR: return a1 + a1Alpha * a2;
        default:                          return -1;
        }
    }
    static float Blend(float a1, float a2, float alpha) { return a1 * alpha + a2 * (1 - alpha); }

    Inputs m_in;
};

// Writes eight words per stage: the mask 0x7E with bits 1 to 6 set, one value for each of those
// bits in ascending order, and an empty mask for the samplers. Two stages make 16 words, and the
// generator is given that length along with the data.
std::vector<uint32_t> StageWords(const std::vector<StageSpec>& stages) {
    std::vector<uint32_t> words;
    for (const StageSpec& s : stages) {
        words.push_back(0x7E);  // states 1..6
        words.insert(words.end(), {s.colorOp, s.color1, s.color2, s.alphaOp, s.alpha1, s.alpha2});
        words.push_back(0);  // the sampler block
    }
    return words;
}

// Draws one quad over the whole viewport per check. A test uploads its textures and sets render
// states, Draw generates and links a program for the stage words and returns the pixels, and Near
// compares one of them with the expected colour. The program is built anew on each Draw, outside
// the cache, while vertex shader, quad and textures are shared by the draws of a test.
class GlShaderPixelTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(gl.Start());
        c = gl.Context();
        m_vertex = IGlShaderGlslCompile(GL_VERTEX_SHADER, sizeof(kPixelVertex), kPixelVertex);
        ASSERT_NE(m_vertex, 0u);
        // Position and coordinates interleaved as x, y, u, v: a stride of 16 bytes with u at byte
        // 8. v is 0 at the bottom edge and 1 at the top.
        const float quad[] = {-1, -1, 0, 0, 1, -1, 1, 0, -1, 1, 0, 1, 1, 1, 1, 1};
        glGenVertexArrays(1, &m_array);
        glBindVertexArray(m_array);
        glGenBuffers(1, &m_buffer);
        glBindBuffer(GL_ARRAY_BUFFER, m_buffer);
        glBufferData(GL_ARRAY_BUFFER, sizeof(quad), quad, GL_STATIC_DRAW);
        glEnableVertexAttribArray(0);
        glVertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, 16, nullptr);
        glEnableVertexAttribArray(1);
        glVertexAttribPointer(1, 2, GL_FLOAT, GL_FALSE, 16, reinterpret_cast<void*>(8));
        glGenTextures(2, m_textures);
        glViewport(0, 0, PIXEL_SIZE, PIXEL_SIZE);
        // The quad is counter-clockwise, which the default cull mode culls.
        IGlShaderSetRenderState(c, D3DRS_CULLMODE, D3DCULL_NONE);
        glDisable(GL_DEPTH_TEST);
        GLint alphaBits = 0;
        glGetIntegerv(GL_ALPHA_BITS, &alphaBits);
        // Without 8 alpha bits the frame can't return the alpha that was drawn, so Near then
        // compares just red, green and blue.
        m_alpha = alphaBits == 8;
    }
    void TearDown() override {
        glDeleteTextures(2, m_textures);
        glDeleteBuffers(1, &m_buffer);
        glDeleteVertexArrays(1, &m_array);
        if (m_vertex)
            glDeleteShader(m_vertex);
    }

    // A texture of two rows: `bottom` at v = 0, `top` at v = 1.
    void Texture(uint32_t unit, const Rgba& bottom, const Rgba& top) {
        uint8_t texels[8];
        std::copy(bottom.begin(), bottom.end(), texels);
        std::copy(top.begin(), top.end(), texels + 4);
        glActiveTexture(GL_TEXTURE0 + unit);
        glBindTexture(GL_TEXTURE_2D, m_textures[unit]);
        // GL takes the first row of the data as v = 0, which is why bottom is copied first.
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 1, 2, 0, GL_RGBA, GL_UNSIGNED_BYTE, texels);
    }

    // Draws the quad through the fragment shader of the words over `clear`;
    // the pixels bottom row first.
    std::vector<Rgba> Draw(const std::vector<uint32_t>& words, const Rgba& diffuse,
                           uint32_t flip = 0, float fog = 1.0f, const Rgba& clear = {0, 0, 255, 255}) {
        // Not taken from the cache, so this function owns both the fragment shader and the program
        // and deletes them before returning.
        GLuint fragment = IGlShaderGenTssCreate(flip, 0, GL_TSS_COLOR_DIFFUSE, 0,
                                                uint32_t(words.size()), words.data());
        EXPECT_NE(fragment, 0u);
        GLuint program = IGlShaderLinkProgram(m_vertex, fragment);
        EXPECT_NE(program, 0u);
        glUseProgram(program);
        glUniform1i(glGetUniformLocation(program, "s_tex0"), 0);
        // A shader with a single stage has no s_tex1; the location is then -1, which glUniform1i
        // ignores.
        glUniform1i(glGetUniformLocation(program, "s_tex1"), 1);
        Vec d = ToVec(diffuse);
        glUniform4f(glGetUniformLocation(program, "u_color"), d[0], d[1], d[2], d[3]);
        glUniform1f(glGetUniformLocation(program, "u_fog"), fog);
        glUniformBlockBinding(program, glGetUniformBlockIndex(program, "GlFragmentRenderState"), 0);
        glClearColor(clear[0] / 255.0f, clear[1] / 255.0f, clear[2] / 255.0f, clear[3] / 255.0f);
        glClear(GL_COLOR_BUFFER_BIT);
        glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
        std::vector<Rgba> pixels(PIXEL_SIZE * PIXEL_SIZE);
        glReadPixels(0, 0, PIXEL_SIZE, PIXEL_SIZE, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
        // GL keeps a deleted program for as long as it's current, so it's unbound first for the
        // deletion to take effect at once.
        glUseProgram(0);
        glDeleteProgram(program);
        glDeleteShader(fragment);
        return pixels;
    }

    // Within 1/255 of the expected value, clamped as the frame stores it.
    ::testing::AssertionResult Near(const Rgba& got, const Vec& want) const {
        for (int k = 0; k < (m_alpha ? 4 : 3); ++k) {
            // Clamping comes first since operations such as modulate 4x or subtract can leave the
            // range 0 to 1. Modulating red 64 by red 51 gives 12.8 of 255, so 13 is expected and
            // 12 to 14 pass.
            int expected = int(std::lround(std::clamp(want[k], 0.0f, 1.0f) * 255.0f));
            if (std::abs(int(got[k]) - expected) > 1)
                return ::testing::AssertionFailure()
                       << "component " << k << ": " << int(got[k]) << " for " << expected;
        }
        return ::testing::AssertionSuccess();
    }

    GlRig      gl{32, 32};
    GlContext* c = nullptr;
    GLuint     m_vertex = 0, m_array = 0, m_buffer = 0, m_textures[2] = {};
    bool       m_alpha  = false;
};

TEST_F(GlShaderPixelTest, StageOperationsAndArgumentsFollowTheDirect3DFormulas) {
    Inputs in;
    in.tex[0]  = {51, 102, 153, 128};
    in.tex[1]  = {64, 32, 96, 160};
    in.diffuse = {128, 64, 192, 96};
    in.factor  = {200, 40, 100, 64};
    Texture(0, in.tex[0], in.tex[0]);
    Texture(1, in.tex[1], in.tex[1]);
    IGlShaderSetRenderState(c, D3DRS_TEXTUREFACTOR, Argb(in.factor));

    constexpr uint32_t T = D3DTA_TEXTURE, CUR = D3DTA_CURRENT, DIF = D3DTA_DIFFUSE,
                       TF = D3DTA_TFACTOR, COMP = D3DTA_COMPLEMENT, REP = D3DTA_ALPHAREPLICATE;
    // Loads texture 0 into the current colour, so that on stage 1 current and diffuse are
    // different values and mixing them up shows.
    const StageSpec first = {D3DTOP_SELECTARG1, T, CUR, D3DTOP_SELECTARG1, T, CUR};
    struct Row {
        const char* what;
        StageSpec   stage;
    } rows[] = {
        {"select arg 1", {D3DTOP_SELECTARG1, T, CUR, D3DTOP_SELECTARG1, T, CUR}},
        {"select arg 2", {D3DTOP_SELECTARG2, T, CUR, D3DTOP_SELECTARG2, T, CUR}},
        {"modulate", {D3DTOP_MODULATE, T, CUR, D3DTOP_MODULATE, T, DIF}},
        {"modulate 2x", {D3DTOP_MODULATE2X, T, CUR, D3DTOP_MODULATE2X, T, CUR}},
        {"modulate 4x", {D3DTOP_MODULATE4X, T, CUR, D3DTOP_MODULATE4X, T, CUR}},
        {"add", {D3DTOP_ADD, T, CUR, D3DTOP_ADD, T, TF}},
        {"add signed", {D3DTOP_ADDSIGNED, T, DIF, D3DTOP_ADDSIGNED, T, DIF}},
        {"add signed 2x", {D3DTOP_ADDSIGNED2X, T, DIF, D3DTOP_ADDSIGNED2X, T, CUR}},
        {"subtract", {D3DTOP_SUBTRACT, DIF, T, D3DTOP_SUBTRACT, T, CUR}},
        {"add smooth", {D3DTOP_ADDSMOOTH, T, CUR, D3DTOP_ADDSMOOTH, T, CUR}},
        {"blend diffuse alpha", {D3DTOP_BLENDDIFFUSEALPHA, T, CUR, D3DTOP_BLENDDIFFUSEALPHA, T, CUR}},
        {"blend texture alpha", {D3DTOP_BLENDTEXTUREALPHA, T, DIF, D3DTOP_BLENDTEXTUREALPHA, T, CUR}},
        {"blend current alpha", {D3DTOP_BLENDCURRENTALPHA, T, TF, D3DTOP_BLENDCURRENTALPHA, TF, CUR}},
        {"blend texture alpha premultiplied", {D3DTOP_BLENDTEXTUREALPHAPM, T, CUR, D3DTOP_SELECTARG1, T, CUR}},
        {"modulate alpha add colour", {D3DTOP_MODULATEALPHA_ADDCOLOR, T, CUR, D3DTOP_SELECTARG2, T, CUR}},
        {"complement", {D3DTOP_MODULATE, T | COMP, CUR, D3DTOP_MODULATE, T, CUR | COMP}},
        {"alpha replicate", {D3DTOP_MODULATE, T | REP, CUR, D3DTOP_SELECTARG1, T | REP, CUR}},
        {"complemented alpha replicate and factor", {D3DTOP_ADD, TF | REP | COMP, CUR, D3DTOP_SELECTARG1, TF, CUR}},
    };
    for (const Row& row : rows) {
        std::vector<StageSpec> stages{first, row.stage};
        Vec  want = Reference(in).Run(stages);
        auto got  = Draw(StageWords(stages), in.diffuse);
        // Index 36, row 4 and column 4. The textures have one colour throughout, so the choice of
        // pixel makes no difference to the result.
        EXPECT_TRUE(Near(got[PIXEL_SIZE * PIXEL_SIZE / 2 + PIXEL_SIZE / 2], want)) << row.what;
        // The same operation on stage 0, where the current colour is the diffuse one.
        std::vector<StageSpec> alone{row.stage};
        // Texture now means texture 0 instead of texture 1: modulate gives red 51 * 128 / 255 =
        // 25.6 rather than 12.8.
        want = Reference(in).Run(alone);
        got  = Draw(StageWords(alone), in.diffuse);
        EXPECT_TRUE(Near(got[PIXEL_SIZE * PIXEL_SIZE / 2 + PIXEL_SIZE / 2], want)) << row.what << " on stage 0";
    }
}

TEST_F(GlShaderPixelTest, AlphaTestAtTheReferenceAndOneStepEitherSide) {
    const Rgba marker = {0, 0, 255, 255};
    const std::vector<StageSpec> select{{D3DTOP_SELECTARG1, D3DTA_TEXTURE, D3DTA_CURRENT,
                                         D3DTOP_SELECTARG1, D3DTA_TEXTURE, D3DTA_CURRENT}};
    const uint32_t reference = 0x80;
    struct Row {
        uint32_t func;
        bool     pass[3];  // alpha reference - 1, reference, reference + 1
    } rows[] = {
        {D3DCMP_GREATEREQUAL, {false, true, true}},
        {D3DCMP_LESSEQUAL, {true, true, false}},
        {D3DCMP_GREATER, {false, false, true}},
        {D3DCMP_EQUAL, {false, true, false}},
    };
    for (const Row& row : rows) {
        // A complete block: the quad is drawn without culling.
        std::vector<uint32_t> block{1u << D3DRS_ALPHATESTENABLE | 1u << D3DRS_CULLMODE |
                                        1u << D3DRS_ALPHAREF | 1u << D3DRS_ALPHAFUNC,
                                    0, 1, D3DCULL_NONE, reference, row.func};
        // After the mask and a zero word, the values follow in ascending order of state number:
        // test enable, cull mode, reference, function.
        IGlShaderApplyRenderStates(c, uint32_t(block.size()), block.data());
        for (int step = -1; step <= 1; ++step) {
            // Alpha takes the values 127, 128 and 129, one step of the 8-bit texture apart, so a
            // comparison that is off by one step in the shader fails a row.
            Rgba texel = {200, 100, 50, uint8_t(int(reference) + step)};
            Texture(0, texel, texel);
            Rgba got = Draw(StageWords(select), {255, 255, 255, 255}, 0, 1.0f, marker)[0];
            bool drawn = got[0] == 200 && got[2] == 50;
            EXPECT_EQ(drawn, row.pass[step + 1]) << "function " << row.func << " step " << step;
            // A rejected pixel has to keep the clear colour in full; anything between the two
            // outcomes fails.
            EXPECT_TRUE(drawn || got == marker);
        }
    }
}

TEST_F(GlShaderPixelTest, FogMixesTowardsTheFogColour) {
    const Rgba texel = {40, 200, 120, 255};
    Texture(0, texel, texel);
    const std::vector<StageSpec> select{{D3DTOP_SELECTARG1, D3DTA_TEXTURE, D3DTA_CURRENT,
                                         D3DTOP_SELECTARG1, D3DTA_TEXTURE, D3DTA_CURRENT}};
    IGlShaderSetRenderState(c, D3DRS_FOGCOLOR, 0xFFFF0010);
    IGlShaderSetRenderState(c, D3DRS_FOGENABLE, 1);
    for (float f : {0.0f, 0.25f, 1.0f}) {
        Rgba got = Draw(StageWords(select), {255, 255, 255, 255}, 0, f)[0];
        Vec  t = ToVec(texel), fog = {1.0f, 0.0f, 16 / 255.0f, 1.0f};
        Vec  want;
        // The factor is the share of the surface colour that remains: at 0.25 red is 255 * 0.75 +
        // 40 * 0.25 = 201.25, green 50 and blue 42. Fog leaves alpha alone, so it stays at the
        // texel's 1.
        for (int k = 0; k < 3; ++k)
            want[k] = fog[k] * (1 - f) + t[k] * f;
        want[3] = 1.0f;
        EXPECT_TRUE(Near(got, want)) << f;
    }
    // Fog off: the texture as it is.
    IGlShaderSetRenderState(c, D3DRS_FOGENABLE, 0);
    // A factor of 0 would give the pure fog colour if fog were still applied, so this draw tells
    // the two cases apart.
    EXPECT_TRUE(Near(Draw(StageWords(select), {255, 255, 255, 255}, 0, 0.0f)[0], ToVec(texel)));
}

TEST_F(GlShaderPixelTest, FlippedStagesReadVFromTheTop) {
    const Rgba bottom = {255, 0, 0, 255}, top = {0, 255, 0, 255};
    Texture(0, bottom, top);
    const std::vector<StageSpec> select{{D3DTOP_SELECTARG1, D3DTA_TEXTURE, D3DTA_CURRENT,
                                         D3DTOP_SELECTARG1, D3DTA_TEXTURE, D3DTA_CURRENT}};
    auto plain   = Draw(StageWords(select), {255, 255, 255, 255}, 0);
    // Bit 0 of the flip mask is stage 0. The bottom row samples v = 1/16 and the top row 15/16,
    // well away from the boundary between the texels at 0.5; flipped, the bottom row reads 15/16
    // and so the green texel.
    auto flipped = Draw(StageWords(select), {255, 255, 255, 255}, 1);
    EXPECT_EQ(plain[0], bottom);
    EXPECT_EQ(plain[PIXEL_SIZE * PIXEL_SIZE - 1], top);
    EXPECT_EQ(flipped[0], top);
    EXPECT_EQ(flipped[PIXEL_SIZE * PIXEL_SIZE - 1], bottom);
}

}  // namespace
