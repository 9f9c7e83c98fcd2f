// Generated vertex programs drawn on llvmpipe through the shader cache (the
// generator, the translation and Mesa): a sphere lit by a directional and a
// point light, each pixel against the lighting computed here; a skinned quad
// moved by its bones.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "Engine/Gr/Dx9/Dx9Api.h"
#include "Engine/Gr/Dx9/Dx9ShaderGen.h"
#include "Engine/Gr/Gles3/GlFvf.h"
#include "Engine/Gr/Gles3/GlShader.h"
#include "Engine/Gr/Gles3/GlShaderCache.h"
#include "Engine/Gr/Gles3/GlShaderGlsl.h"
#include "Engine/Gr/GrFvf.h"
#include "support/GlRig.h"

namespace {

// Draws with vertex programs generated from a key and a vertex format, reads the frame back and
// compares it with colours or positions worked out on the CPU. The lighting and skinning tests go
// through the fixture: Program builds and binds the program, Set looks its uniforms up by name,
// Vertices fills the bound buffer and describes its layout, and Read fetches the pixels after the
// draw. Program has to come first, since uniforms belong to the program in use. The stage material
// test picks its program through the selection calls instead.
constexpr uint32_t SIZE    = 32;
constexpr uint32_t NO_FOG  = DX_KEY_FOG_NONE << DX_KEY_FOG_SHIFT;
constexpr uint32_t NONE    = 0xFFFFFFFF;

const char kColour[] =
    "#version 300 es\nprecision highp float;\nin vec4 v_output0;\nout vec4 fragColor;\n"
    "void main() {\n    fragColor = v_output0;\n}\n";

class GlShaderLightTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(gl.Start());
        c = gl.Context();
        m_fragment = IGlShaderGlslCompile(GL_FRAGMENT_SHADER, sizeof(kColour), kColour);
        ASSERT_NE(m_fragment, 0u);
        IGlShaderSetRenderState(c, D3DRS_CULLMODE, D3DCULL_NONE);
        glDisable(GL_DEPTH_TEST);
        glViewport(0, 0, SIZE, SIZE);
        glGenVertexArrays(1, &m_array);
        glBindVertexArray(m_array);
        glGenBuffers(1, &m_buffer);
        glBindBuffer(GL_ARRAY_BUFFER, m_buffer);
    }
    void TearDown() override {
        glDeleteBuffers(1, &m_buffer);
        glDeleteVertexArrays(1, &m_array);
        glDeleteProgram(m_program);
        glDeleteShader(m_fragment);
    }

    // The program of a generated key for the format, its uniforms named by
    // the constant map.
    void Program(uint32_t key, uint32_t fvf) {
        // Passing NONE where a registered shader id could go makes the cache generate the program
        // from key and fvf. A context without a bone limit gets 67 bones, the number the skinning
        // test fills.
        GLuint vertex = IGlShaderCacheGetVertexShader(c->shaderCache, &m_map, NONE, key, fvf, 0,
                                                      nullptr, c->boneLimit ? c->boneLimit : 67);
        // The cache answers with its default shader when a program can't be built, so a nonzero
        // handle alone would prove nothing.
        ASSERT_NE(vertex, IGlShaderCacheGetDefaultVertexShader(c->shaderCache));
        m_program = IGlShaderLinkProgram(vertex, m_fragment);
        ASSERT_NE(m_program, 0u);
        glUseProgram(m_program);
    }
    void Set(uint32_t id, const std::vector<float>& values) {
        // GL returns -1 for a name that isn't an active uniform, so the check also catches a
        // generated program that doesn't use the constant being set.
        GLint location = glGetUniformLocation(m_program, IGlShaderUniformName(id));
        ASSERT_GE(location, 0) << IGlShaderUniformName(id);
        // Values are whole vec4 registers: 16 floats set 4 of them, a three-row matrix of 12
        // floats sets 3, and the 804 bone floats set 201.
        glUniform4fv(location, GLsizei(values.size() / 4), values.data());
    }
    void Vertices(const std::vector<float>& data, uint32_t fvf) {
        glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(data.size() * 4), data.data(), GL_STATIC_DRAW);
        uint32_t enabled = 0;
        IGlFvfSetAttribPointers(fvf, 0, &enabled);
    }
    std::vector<uint8_t> Read() {
        std::vector<uint8_t> pixels(SIZE * SIZE * 4);
        glReadPixels(0, 0, SIZE, SIZE, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
        return pixels;
    }

    GlRig             gl{SIZE, SIZE};
    GlContext*        c = nullptr;
    GLuint            m_fragment = 0, m_program = 0, m_array = 0, m_buffer = 0;
    const DxConstMap* m_map = nullptr;
};

const std::vector<float> kIdentity4 = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
const std::vector<float> kIdentity3 = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0};

TEST_F(GlShaderLightTest, SphereLitByADirectionalAndAPointLight) {
    const uint32_t fvf = GR_FVF_POSITION | GR_FVF_NORMAL;
    // One directional light (count A) and one point light (count B).
    Program(NO_FOG | DX_KEY_DIFFUSE | 1 << 3 | 1, fvf);
    const float ambient[3] = {0.1f, 0.05f, 0.0f};
    const float dirDir[3]  = {0.0f, 0.0f, -1.0f};  // travelling away from the viewer's side
    const float dirColor[3] = {0.5f, 0.2f, 0.1f};
    const float ptPos[3]   = {0.6f, 0.6f, 0.8f};
    const float ptFactor   = 0.5f;  // the w of the position: brightness at unit distance
    const float ptColor[3] = {0.3f, 0.6f, 0.4f};
    const float range      = 1.0f;
    Set(DX_CONST_WORLD_VIEW_PROJ, kIdentity4);
    Set(DX_CONST_WORLD, kIdentity3);
    Set(DX_CONST_LIGHT_AMBIENT, {ambient[0], ambient[1], ambient[2], 0});
    Set(DX_CONST_LIGHT_DIR_DIR0, {dirDir[0], dirDir[1], dirDir[2], 0});
    Set(DX_CONST_LIGHT_DIR_DIFFUSE0, {dirColor[0], dirColor[1], dirColor[2], 0});
    Set(DX_CONST_LIGHT_PT_POS0, {ptPos[0], ptPos[1], ptPos[2], ptFactor});
    Set(DX_CONST_LIGHT_PT_DIFFUSE0, {ptColor[0], ptColor[1], ptColor[2], range});

    // One point per pixel centre on the sphere's near half, its normal the
    // position: each pixel is one vertex's lighting.
    std::vector<float>                 vertices;
    // -1 marks a pixel without a vertex; lit values are clamped to 0..1, so the two can't be
    // confused.
    std::vector<std::array<float, 3>> expected(SIZE * SIZE, {-1, -1, -1});
    uint32_t                           inRange = 0, outOfRange = 0;
    for (uint32_t y = 0; y < SIZE; ++y)
        for (uint32_t x = 0; x < SIZE; ++x) {
            // Clip coordinates of the pixel centre: x = 0 gives -0.96875 and x = 31 gives 0.96875.
            // With identity matrices the vertex lands on exactly that pixel.
            float px = (2.0f * x + 1.0f) / SIZE - 1.0f, py = (2.0f * y + 1.0f) / SIZE - 1.0f;
            float r2 = px * px + py * py;
            if (r2 >= 0.95f)
                continue;
            float pz = std::sqrt(1.0f - r2);
            vertices.insert(vertices.end(), {px, py, pz, px, py, pz});
            float lit[3];
            float nDotL = std::max(0.0f, -(px * dirDir[0] + py * dirDir[1] + pz * dirDir[2]));
            float l[3]  = {ptPos[0] - px, ptPos[1] - py, ptPos[2] - pz};
            float dist  = std::sqrt(l[0] * l[0] + l[1] * l[1] + l[2] * l[2]);
            // A light within range can still be behind the surface. At x = y = 16 the position is
            // (0.031, 0.031, 0.999) and the distance 0.83, but the product is negative and is
            // clamped to 0, leaving red at 0.1 + 0.999 * 0.5 = 0.5995, stored as 153.
            float nDotP = std::max(0.0f, (px * l[0] + py * l[1] + pz * l[2]) / dist);
            bool  cut   = !(dist < range);
            (cut ? outOfRange : inRange)++;
            // Brightness falls off with the plain distance, not its square. At x = y = 24 the
            // distance is about 0.17, so point is about 2.85 and red reaches the upper clamp. The
            // light sits about 1.17 from the sphere's centre, so dist can't be 0.
            float point = cut ? 0.0f : nDotP * ptFactor / dist;
            for (int k = 0; k < 3; ++k)
                lit[k] = std::clamp(ambient[k] + nDotL * dirColor[k] + point * ptColor[k], 0.0f, 1.0f);
            expected[y * SIZE + x] = {lit[0], lit[1], lit[2]};
        }
    ASSERT_GT(inRange, 20u);
    ASSERT_GT(outOfRange, 20u);
    Vertices(vertices, fvf);
    glClearColor(0, 0, 0, 0);
    glClear(GL_COLOR_BUFFER_BIT);
    glDrawArrays(GL_POINTS, 0, GLsizei(vertices.size() / 6));
    std::vector<uint8_t> pixels = Read();
    uint32_t             checked = 0;
    for (uint32_t i = 0; i < SIZE * SIZE; ++i) {
        if (expected[i][0] < 0)
            continue;
        ++checked;
        for (int k = 0; k < 3; ++k) {
            int want = int(std::lround(expected[i][k] * 255.0f));
            ASSERT_LE(std::abs(int(pixels[4 * i + k]) - want), 1)
                << "pixel " << i % SIZE << "," << i / SIZE << " component " << k;
        }
        // The clear left alpha at 0, so 255 also shows that the point was drawn.
        EXPECT_EQ(pixels[4 * i + 3], 255);
    }
    EXPECT_EQ(checked, inRange + outOfRange);
}

TEST_F(GlShaderLightTest, SkinnedQuadsMoveWithTheirBones) {
    const uint32_t fvf = GR_FVF_POSITION | GR_FVF_GROUP;
    Program(NO_FOG | DX_KEY_DIFFUSE, fvf);
    // Bones 0, 1 and 66 move a small square to three corners; the others stay.
    std::vector<float> bones(3 * 4 * 67, 0.0f);
    for (uint32_t b = 0; b < 67; ++b)
        for (uint32_t row = 0; row < 3; ++row)
            bones[(3 * b + row) * 4 + row] = 1.0f;
    const float moves[3][2] = {{-0.5f, -0.5f}, {0.5f, -0.5f}, {0.5f, 0.5f}};
    const uint8_t groups[3] = {0, 1, 66};
    for (int i = 0; i < 3; ++i) {
        uint32_t b                  = groups[i];
        bones[(3 * b + 0) * 4 + 3] = moves[i][0];
        bones[(3 * b + 1) * 4 + 3] = moves[i][1];
    }
    Set(DX_CONST_BONES, bones);
    Set(DX_CONST_VIEW_PROJ, kIdentity4);

    // Three squares of 0.25 around the centre, one per bone.
    std::vector<float> vertices;
    for (uint8_t group : groups) {
        uint32_t word = group;
        float    g;
        // The bone index goes into the vertex as integer bits. A conversion to float would store
        // 66 as 0x42840000 instead of 0x42.
        std::memcpy(&g, &word, 4);
        const float corners[6][2] = {{-1, -1}, {1, -1}, {-1, 1}, {1, -1}, {1, 1}, {-1, 1}};
        for (const auto& corner : corners)
            vertices.insert(vertices.end(), {corner[0] * 0.125f, corner[1] * 0.125f, 0.5f, g});
    }
    Vertices(vertices, fvf);
    glClearColor(0, 0, 0, 0);
    glClear(GL_COLOR_BUFFER_BIT);
    glDrawArrays(GL_TRIANGLES, 0, GLsizei(vertices.size() / 4));
    std::vector<uint8_t> pixels = Read();
    // Maps a clip coordinate to its pixel: -0.5 becomes 8 and 0.5 becomes 24. A moved square
    // covers pixels 6 to 9 or 22 to 25 along an axis, so the tested pixel lies inside it.
    auto lit = [&](float x, float y) {
        uint32_t px = uint32_t((x + 1.0f) * SIZE / 2), py = uint32_t((y + 1.0f) * SIZE / 2);
        return pixels[4 * (py * SIZE + px)] == 255;
    };
    for (const auto& move : moves)
        EXPECT_TRUE(lit(move[0], move[1])) << move[0] << "," << move[1];
    // The centre would be covered if the bones were ignored. The corner checked next would be
    // covered if x and y were exchanged, since (0.5, -0.5) would turn into (-0.5, 0.5).
    EXPECT_FALSE(lit(0.0f, 0.0f));
    EXPECT_FALSE(lit(-0.5f, 0.5f));
}

// A stage material drawn the way the draw code does: the pass selected, its
// vertex program found for the draw's format and light counts, the built-in
// uniforms set through the slots the selection fills.
TEST_F(GlShaderLightTest, StageMaterialDrawnThroughItsSelectedProgram) {
    // Texture times the current colour, which on stage 0 is the diffuse one
    // (the diffuse flags ask the vertex program for it).
    DdiStage modulate = {0x33, 13, 0, 0, 0, 0, NONE, {NONE, NONE}};
    DdiStage blend    = {0, 0, 24, 0, NONE, NONE, NONE, {NONE, NONE}};
    gl.fake.materials[3].passes.assign(1, {modulate, blend});
    const uint32_t fvf = GR_FVF_POSITION | GR_FVF_DIFFUSE | GR_FVF_TEXCOORDS(1);
    DxPassInfo     info;
    ASSERT_TRUE(IGlShaderSelectPass(c, 3, 0, &info));
    // Selecting a pass sets render states of its own, so the cull mode from SetUp can't be counted
    // on here.
    IGlShaderSetRenderState(c, D3DRS_CULLMODE, D3DCULL_NONE);
    GlUniformSlot slots[DX_BUILTIN_CONSTS];
    // Fills slots, indexed by constant id, for the chosen program and makes that program current;
    // the glUniform4fv below relies on both.
    IGlShaderSelectProgram(c, 3, 0, 0, fvf, 0, 0, nullptr, 0, slots);
    ASSERT_NE(c->drawSelected.program, nullptr);
    ASSERT_NE(c->drawSelected.program->program, IGlShaderCacheGetDefaultProgram(c->shaderCache));
    GlUniformSlot wvp = slots[DX_CONST_WORLD_VIEW_PROJ];
    ASSERT_GE(wvp.location, 0);
    EXPECT_EQ(wvp.count, 4u);
    glUniform4fv(wvp.location, 4, kIdentity4.data());

    GLuint        texture;
    const uint8_t texel[4] = {200, 100, 50, 255};
    glGenTextures(1, &texture);
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, texture);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 1, 1, 0, GL_RGBA, GL_UNSIGNED_BYTE, texel);
    // Diffuse 0x80FF8040 (ARGB) as the vertex word, u and v.
    std::vector<float> vertices;
    uint32_t           argb = 0x80FF8040;
    float              diffuse;
    std::memcpy(&diffuse, &argb, 4);
    const float corners[4][2] = {{-1, -1}, {1, -1}, {-1, 1}, {1, 1}};
    for (const auto& corner : corners)
        vertices.insert(vertices.end(), {corner[0], corner[1], 0.5f, diffuse, 0.5f, 0.5f});
    Vertices(vertices, fvf);
    glClearColor(0, 0, 0, 0);
    glClear(GL_COLOR_BUFFER_BIT);
    glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
    std::vector<uint8_t> pixels = Read();
    const uint8_t*       p      = &pixels[4 * (SIZE * SIZE / 2 + SIZE / 2)];
    // Texel times diffuse per component: 200, 50.2 and 12.5, so 200, 50 and 13 after rounding.
    // With red and blue of the diffuse colour exchanged, red would come out near 50.
    const float          want[3] = {200 * 255 / 255.0f, 100 * 128 / 255.0f, 50 * 64 / 255.0f};
    for (int k = 0; k < 3; ++k)
        EXPECT_LE(std::abs(int(p[k]) - int(std::lround(want[k]))), 1) << k;
    glDeleteTextures(1, &texture);
}

}  // namespace
