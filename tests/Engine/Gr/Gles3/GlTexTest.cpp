// Textures of the GL ES back end on a headless llvmpipe device, made from the
// fake graphics core's texels: levels fetched back texel for texel, region
// updates, unit bindings, shared depth textures, use-textures, the detail
// setting, and the failures that leave a texture without storage.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "Engine/Gr/Dx9/Dx9Api.h"
#include "Engine/Gr/Gles3/GlBind.h"
#include "Engine/Gr/Gles3/GlShader.h"
#include "Engine/Gr/Gles3/GlShaderCache.h"
#include "Engine/Gr/Gles3/GlShaderGlsl.h"
#include "Engine/Gr/Gles3/GlTex.h"
#include "Engine/Gr/Img/ImgFmt.h"
#include "support/GlRig.h"
#include "support/LogCapture.h"

namespace {

// Makes one triangle from gl_VertexID alone, without any vertex buffer: the corners (-1, -1), (3,
// -1) and (-1, 3) cover the whole viewport.
const char kTexVertex[] =
    "#version 300 es\nvoid main() {\n"
    "    gl_Position = vec4(float(gl_VertexID & 1) * 4.0 - 1.0, float(gl_VertexID >> 1) * 4.0 - 1.0, 0.0, 1.0);\n"
    "}\n";
// Fetches by pixel position, without filtering or wrapping, so pixel (x, y) shows exactly texel
// (x, y) of the chosen level.
const char kFragment[] =
    "#version 300 es\nprecision highp float;\nuniform highp sampler2D tex;\nuniform int level;\n"
    "out vec4 fragColor;\n"
    "void main() {\n    fragColor = texelFetch(tex, ivec2(gl_FragCoord.xy), level);\n}\n";

// Calls of the texture functions the tests look at, written down as text.
std::vector<std::string>* s_calls;
// The Note functions stand in the function table in place of the real ones and pass each call on
// through GlApiLinked(). Calling g_gl here would end up in the same function again.
void NoteBind(GLenum target, GLuint name) {
    s_calls->push_back("bind " + std::to_string(target == GL_TEXTURE_2D ? 2 : target) + " " +
                       std::to_string(name));
    GlApiLinked().glBindTexture(target, name);
}
void NoteActive(GLenum unit) {
    s_calls->push_back("active " + std::to_string(unit - GL_TEXTURE0));
    GlApiLinked().glActiveTexture(unit);
}
void NoteSubImage(GLenum target, GLint level, GLint x, GLint y, GLsizei w, GLsizei h, GLenum format,
                  GLenum type, const void* data) {
    // Only the level and the rectangle are written down; whether the right texels arrived is left
    // to Fetch.
    s_calls->push_back("sub " + std::to_string(level) + " " + std::to_string(x) + " " +
                       std::to_string(y) + " " + std::to_string(w) + " " + std::to_string(h));
    GlApiLinked().glTexSubImage2D(target, level, x, y, w, h, format, type, data);
}

// Texture describes a texture to the fake core, IGlTextureGet or a bind makes the GL object from
// it, the Send functions run one command through the device, and Fetch draws a level to read it
// back.
class GlTexTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(gl.Start());
        c = gl.Context();
    }
    void TearDown() override {
        // The table must be whole again before s_calls becomes null, and before the members go:
        // `calls` is destroyed ahead of `gl`, and any bind made after that would write into a dead
        // list.
        g_gl    = GlApiLinked();
        s_calls = nullptr;
        // The GL names are deleted here because the context still exists; it goes with `gl`, after
        // TearDown.
        if (m_program)
            glDeleteProgram(m_program);
        if (m_array)
            glDeleteVertexArrays(1, &m_array);
    }
    void Record() {
        // The hooks stay in place until g_gl is set back, so textures made meanwhile leave their
        // binds in the list too.
        s_calls              = &calls;
        g_gl.glBindTexture   = NoteBind;
        g_gl.glActiveTexture = NoteActive;
        g_gl.glTexSubImage2D = NoteSubImage;
        calls.clear();
    }
    // Texels numbered from `seed` on, byte by byte.
    GrDdiFakeTexture& Texture(uint32_t id, uint32_t format, uint32_t bits, uint32_t width,
                              uint32_t height, uint32_t levels, uint32_t flags = 0,
                              uint8_t seed = 1) {
        // A second call with the same id overwrites the entry in place, so a reference from the
        // first call sees the new texels. Fields not set here, such as the type and the
        // candidates, are left alone.
        GrDdiFakeTexture& t = gl.fake.textures[id];
        t.format            = format;
        t.bitsPerPixel      = bits;
        t.width             = width;
        t.height            = height;
        t.levels            = levels;
        t.flags             = flags;
        t.texels.clear();
        for (uint32_t i = 0; i < levels; ++i) {
            // A side that has shrunk to nothing stays at one texel, as in GL: 6 x 2 gives 3 x 1
            // and then 1 x 1.
            uint32_t w = std::max(width >> i, 1u), h = std::max(height >> i, 1u);
            std::vector<uint8_t> level(size_t(w) * h * bits / 8);
            // Neighbouring bytes differ by 3 and levels start 7 apart, modulo 256, so a shifted
            // row, swapped channels or the wrong level show up. With seed 1, level 1 begins 8, 11,
            // 14.
            for (size_t b = 0; b < level.size(); ++b)
                level[b] = uint8_t(seed + 7 * i + 3 * b);
            t.texels.push_back(level);
        }
        return t;
    }
    // The level as RGBA bytes, fetched texel by texel through a shader.
    std::vector<uint8_t> Fetch(uint32_t id, uint32_t level, uint32_t w, uint32_t h) {
        // Built at the first fetch of a test and kept for the later ones. A test that puts its own
        // program into m_program must not call Fetch, which would draw with that one.
        if (!m_program) {
            GLuint v  = IGlShaderGlslCompile(GL_VERTEX_SHADER, sizeof(kTexVertex), kTexVertex);
            GLuint f  = IGlShaderGlslCompile(GL_FRAGMENT_SHADER, sizeof(kFragment), kFragment);
            m_program = IGlShaderLinkProgram(v, f);
            EXPECT_NE(m_program, 0u);
            glGenVertexArrays(1, &m_array);
        }
        // The texture is bound through the code under test and not directly, so a wrongly tracked
        // binding shows up as wrong texels.
        IGlTextureBindStages(c, 1, &id);
        glBindVertexArray(m_array);
        glUseProgram(m_program);
        glUniform1i(glGetUniformLocation(m_program, "tex"), 0);
        glUniform1i(glGetUniformLocation(m_program, "level"), GLint(level));
        // The device may have left any of these on, and each could drop or alter pixels. The calls
        // go straight to GL, so the shader cache does not learn of them.
        for (GLenum state : {GL_DEPTH_TEST, GL_BLEND, GL_CULL_FACE, GL_STENCIL_TEST, GL_SCISSOR_TEST})
            glDisable(state);
        glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
        // One pixel per texel, so the level must fit into the framebuffer that is bound, 16 x 16
        // for the rig's window.
        glViewport(0, 0, GLsizei(w), GLsizei(h));
        glDrawArrays(GL_TRIANGLES, 0, 3);
        std::vector<uint8_t> rgba(size_t(w) * h * 4);
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glReadPixels(0, 0, GLsizei(w), GLsizei(h), GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
        return rgba;
    }
    // RGB texels as the fetch gives them: alpha 255.
    static std::vector<uint8_t> Rgba(const std::vector<uint8_t>& rgb) {
        std::vector<uint8_t> out;
        // The bytes keep their order: for BGR_888 texels the first byte is expected back as red.
        // The length must be a multiple of three.
        for (size_t i = 0; i < rgb.size(); i += 3)
            out.insert(out.end(), {rgb[i], rgb[i + 1], rgb[i + 2], 255});
        return out;
    }
    uint32_t SendUseTextures(std::vector<uint32_t> words) {
        GrDdiStream       s;
        DdiCmdUseTextures u{};
        u.count              = uint32_t(words.size());
        DdiCmdUseTextures* r = s.Add(DDI_CMD_USE_TEXTURES, u);
        // The bit words trail the fixed record, so its length has to grow by 4 bytes for each, 8
        // for two words. Otherwise the reader would take them for the next command.
        r->hdr.bytes += 4 * u.count;
        for (uint32_t w : words)
            s.AddWords({w});
        return gl.Run(s);
    }
    uint32_t SendUpdate(uint32_t id, uint32_t x0, uint32_t y0, uint32_t x1, uint32_t y1) {
        GrDdiStream         s;
        DdiCmdTextureUpdate u{};
        u.textureId = id;
        // The region is given by two corners, and the second is exclusive: x from 4 to 6 means
        // columns 4 and 5.
        u.region[0] = x0, u.region[1] = y0, u.region[2] = x1, u.region[3] = y1;
        s.Add(DDI_CMD_TEXTURE_UPDATE, u);
        return gl.Run(s);
    }
    uint32_t SendDestroy(uint32_t id) {
        GrDdiStream         s;
        DdiCmdDestroyObject d{};
        d.kind = DDI_ID_TEXTURE;
        d.id   = id;
        s.Add(DDI_CMD_DESTROY_OBJECT, d);
        return gl.Run(s);
    }

    // Declared first and so destroyed last, after everything that might still refer to the device.
    GlRig                    gl{16, 16};
    GlContext*               c = nullptr;
    GLuint                   m_program = 0, m_array = 0;
    std::vector<std::string> calls;
};

TEST_F(GlTexTest, BgrLevelsNarrowerThanFourPixelsComeBackExactly) {
    // 6 x 2, 3 x 1, 1 x 1 of 24 bits: rows of 18, 9 and 3 bytes.
    GrDdiFakeTexture& t = Texture(4, GR_FORMAT_BGR_888, 24, 6, 2, 3);
    GlTexture*        r = IGlTextureGet(c, 4);
    ASSERT_NE(r, nullptr);
    ASSERT_NE(r->name, 0u);
    EXPECT_EQ(r->m_format, uint32_t(GR_FORMAT_BGR_888));
    // The copy holds all levels one after another without padding: 36 + 9 + 3 = 48 bytes. These
    // rows are not multiples of four, so GL's default unpack alignment of 4 would read them askew.
    EXPECT_EQ(r->m_buffer.size(), 36u + 9 + 3);
    for (uint32_t level = 0; level < 3; ++level) {
        uint32_t w = std::max(6u >> level, 1u), h = std::max(2u >> level, 1u);
        EXPECT_EQ(Fetch(4, level, w, h), Rgba(t.texels[level])) << "level " << level;
    }
}

TEST_F(GlTexTest, RegionUpdatesAreClippedAndKeepOneTexelOnSmallLevels) {
    GrDdiFakeTexture& t = Texture(4, GR_FORMAT_BGR_888, 24, 6, 2, 3);
    ASSERT_NE(IGlTextureGet(c, 4), nullptr);
    // A real copy is needed, because the next line overwrites the texels that `t` refers to.
    std::vector<std::vector<uint8_t>> before = t.texels;
    Texture(4, GR_FORMAT_BGR_888, 24, 6, 2, 3, 0, 101);  // new texels in the core
    Record();
    SendUpdate(4, 4, 0, 9, 2);  // x1 past the width
    // The region is cut to columns 4 and 5. Level 1 halves that to x = 2, one texel wide. On level
    // 2, 4 >> 2 would be x = 1, but that level has a single texel, so the position is pulled back
    // to 0.
    EXPECT_EQ(calls, (std::vector<std::string>{"bind 2 " + std::to_string(c->texArray[4]->name),
                                               "sub 0 4 0 2 2", "sub 1 2 0 1 1", "sub 2 0 0 1 1"}));
    // Puts the real functions back first, so that the binds made by Fetch are not written down.
    g_gl = GlApiLinked();
    // Columns 4 and 5 of level 0 are new, the rest as before.
    std::vector<uint8_t> expected = before[0];
    // A row is 18 bytes and column 4 starts at 4 * 3 = 12, so the two new texels are the last 6
    // bytes of each row.
    for (uint32_t y = 0; y < 2; ++y)
        std::memcpy(&expected[y * 18 + 12], &t.texels[0][y * 18 + 12], 6);
    EXPECT_EQ(Fetch(4, 0, 6, 2), Rgba(expected));

    Record();
    // A region with nothing left after clipping must not even bind the texture.
    SendUpdate(4, 3, 0, 3, 2);  // empty
    SendUpdate(4, 6, 0, 8, 2);  // wholly past the width
    EXPECT_TRUE(calls.empty());

    // Level 3 of a region 4 pixels wide: one texel.
    Texture(5, GR_FORMAT_ABGR_8888, 32, 16, 16, 5);
    ASSERT_NE(IGlTextureGet(c, 5), nullptr);
    // Making texture 5 was written down as well, since the hooks are still in place.
    calls.clear();
    SendUpdate(5, 8, 8, 12, 12);
    // One bind and one upload for each of the five levels, so calls[4] belongs to level 3:
    // position 8 >> 3 = 1, while the size 4 >> 3 = 0 is raised to 1.
    ASSERT_EQ(calls.size(), 6u);
    EXPECT_EQ(calls[4], "sub 3 1 1 1 1");
    EXPECT_EQ(calls[5], "sub 4 0 0 1 1");
}

TEST_F(GlTexTest, RenderTargetsOfOneSizeShareTheirDepthTexture) {
    // 7 and 8 are both 64 x 64 and can share; 9 is only 32 wide and needs a depth texture of its
    // own.
    for (uint32_t id : {7u, 8u, 9u})
        Texture(id, GR_FORMAT_ABGR_8888, 32, id == 9 ? 32 : 64, 64, 1, DDI_TEXTURE_RENDER_TARGET);
    uint32_t format, size[2];
    GLuint   name[3], depth[3];
    for (uint32_t i = 0; i < 3; ++i)
        ASSERT_EQ(IGlTextureGetRenderTarget(c, 7 + i, &format, size, &name[i], &depth[i]), DDI_OK);
    EXPECT_EQ(depth[0], depth[1]);
    EXPECT_NE(depth[0], depth[2]);
    EXPECT_EQ(c->texArray[7]->depth->refCount, 2u);
    // The depth texture is counted: it outlives the first of its two users and goes with the
    // second, while the one of texture 9 is untouched.
    SendDestroy(7);
    EXPECT_TRUE(glIsTexture(depth[0]));
    SendDestroy(8);
    EXPECT_FALSE(glIsTexture(depth[0]));
    EXPECT_TRUE(glIsTexture(depth[2]));

    // Not a render target, and not a texture at all.
    Texture(10, GR_FORMAT_ABGR_8888, 32, 4, 4, 1);
    EXPECT_EQ(IGlTextureGetRenderTarget(c, 10, &format, size, &name[0], nullptr), DDI_UNAVAILABLE);
    // The name is set to 0 on refusal, so a caller cannot go on with the one left from an earlier
    // call.
    EXPECT_EQ(name[0], 0u);
    EXPECT_EQ(IGlTextureGetRenderTarget(c, 77, &format, size, &name[0], nullptr), DDI_UNAVAILABLE);
}

TEST_F(GlTexTest, DestroyingTheCurrentRenderTargetDrawsIntoTheWindowAgain) {
    Texture(7, GR_FORMAT_ABGR_8888, 32, 8, 8, 1, DDI_TEXTURE_RENDER_TARGET);
    ASSERT_EQ(gl.RenderTarget(7, 1), DDI_OK);
    EXPECT_EQ(SendDestroy(7), DDI_OK);
    // DDI_INVALID_ID as the render target means the window.
    EXPECT_EQ(c->devRenderTarget, DDI_INVALID_ID);
    EXPECT_EQ(c->texArray[7], nullptr);
    // The colour reads the same with red and blue exchanged, so only the place of the clear is
    // tested here, not the byte order.
    ASSERT_EQ(gl.Clear(0xFF00FF00), DDI_OK);
    std::vector<uint32_t> frame = gl.Read(16, 16);
    EXPECT_EQ(frame[0], 0xFF00FF00u);
    // The last pixel lies outside the 8 x 8 of the destroyed target, so a clear still held to that
    // size would show.
    EXPECT_EQ(frame[255], 0xFF00FF00u);
}

TEST_F(GlTexTest, UseTexturesCreatesBitByBitAndSkipsDeadIds) {
    Texture(0, GR_FORMAT_ABGR_8888, 32, 2, 2, 1);
    Texture(63, GR_FORMAT_ABGR_8888, 32, 2, 2, 1);
    // Bit 1 names an id that died before the flush.
    EXPECT_EQ(SendUseTextures({0x3, 0x80000000}), DDI_OK);
    std::vector<uint32_t> made;
    for (const auto& mark : gl.fake.created) {
        if (mark[1] == DDI_ID_TEXTURE)
            made.push_back(mark[2]);
    }
    EXPECT_EQ(made, (std::vector<uint32_t>{0, 63}));
    // Two words can name the ids 0 to 63, and the array is sized from the word count, 2 * 32 + 1 =
    // 65, not from the highest id found.
    EXPECT_EQ(c->texArray.size(), 65u);
    // An id the core no longer knows leaves an empty slot, and the command as a whole still
    // succeeds.
    EXPECT_EQ(c->texArray[1], nullptr);

    // Highest bit first within a word, words in order, an empty word between.
    for (uint32_t id : {5u, 70u, 95u})
        Texture(id, GR_FORMAT_ABGR_8888, 32, 2, 2, 1);
    gl.fake.created.clear();
    // 0x23 names 5, 1 and 0: 0 exists already and 1 is still dead, so only 5 is made. In the third
    // word, bits 31 and 6 are 64 + 31 = 95 and 64 + 6 = 70.
    EXPECT_EQ(SendUseTextures({0x23, 0, 0x80000040, 0}), DDI_OK);
    made.clear();
    for (const auto& mark : gl.fake.created) {
        if (mark[1] == DDI_ID_TEXTURE)
            made.push_back(mark[2]);
    }
    EXPECT_EQ(made, (std::vector<uint32_t>{5, 95, 70}));
    EXPECT_EQ(c->texArray.size(), 129u);
}

TEST_F(GlTexTest, UnitsBindOnlyWhatChanged) {
    for (uint32_t id : {5u, 6u, 7u, 8u})
        Texture(id, GR_FORMAT_ABGR_8888, 32, 2, 2, 1);
    // Made before recording starts; otherwise the binds of its creation would mix with those of
    // the stages.
    IGlTextureGet(c, 6);
    uint32_t first[3] = {5, 7, 8};
    IGlTextureBindStages(c, 3, first);
    uint32_t second[2] = {5, 6};
    Record();
    IGlTextureBindStages(c, 2, second);
    // Unit 2 is emptied, unit 1 takes 6, unit 0 keeps 5 untouched.
    EXPECT_EQ(calls, (std::vector<std::string>{"active 2", "bind 2 0", "active 1",
                                               "bind 2 " + std::to_string(c->texArray[6]->name)}));
    calls.clear();
    IGlTextureBindStages(c, 2, second);
    EXPECT_TRUE(calls.empty());
    IGlTextureUnbindAll(c);
    // Unit 1 is still active from the last change, so it is emptied without being selected first.
    // Unit 2 is empty already and gets no call.
    EXPECT_EQ(calls, (std::vector<std::string>{"bind 2 0", "active 0", "bind 2 0"}));
}

TEST_F(GlTexTest, MakingATextureOnTheActiveUnitLeavesNoStaleBinding) {
    for (uint32_t id : {5u, 6u})
        Texture(id, GR_FORMAT_ABGR_8888, 32, 2, 2, 1);
    uint32_t one[1] = {5};
    IGlTextureBindStages(c, 1, one);  // unit 0 active with 5
    uint32_t two[2] = {5, 6};         // 6 is made on the active unit 0 first
    // Making 6 binds it on unit 0 for the upload, so 5 has to be put back there, although the
    // stage list has not changed for that unit.
    IGlTextureBindStages(c, 2, two);
    GLint bound = 0;
    glActiveTexture(GL_TEXTURE0);
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
    EXPECT_EQ(GLuint(bound), c->texArray[5]->name);
    // The test selected unit 0 behind the context's back, so the tracked unit is brought into
    // line; otherwise the next bind could go to the wrong unit.
    c->activeTexture = 0;

    // A texture destroyed while bound and made again under its id binds again.
    SendDestroy(5);
    // The stage list is the same as before and units are tracked by id, so destroying 5 must have
    // cleared its unit, or this bind would be skipped as unchanged.
    IGlTextureBindStages(c, 2, two);
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
    EXPECT_EQ(GLuint(bound), c->texArray[5]->name);

    // Unit 1 takes 5 and is left active; 9, new, is made for unit 0 without
    // taking unit 1's place.
    Texture(9, GR_FORMAT_ABGR_8888, 32, 2, 2, 1);
    uint32_t three[2] = {9, 5};
    IGlTextureBindStages(c, 2, three);
    for (uint32_t unit : {0u, 1u}) {
        glActiveTexture(GL_TEXTURE0 + unit);
        glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
        EXPECT_EQ(GLuint(bound), c->texArray[three[unit]]->name) << unit;
    }
    // Returns GL to the unit the context believes to be active after the loop's direct calls.
    glActiveTexture(GL_TEXTURE0 + c->activeTexture);
}

// Through llvmpipe: a 2 x 1 texture of red 0 and 200, read at u = 0.6
// (linear: 140, point: 200) and at u = 1.1 (clamp: 200, wrap and point: 0),
// also one texture on two units sampled two ways in one draw.
TEST_F(GlTexTest, StageUnitsSampleAsTheirSamplerStatesAsk) {
    for (uint32_t id : {5u, 6u})
        Texture(id, GR_FORMAT_ABGR_8888, 32, 2, 1, 1).texels = {{0, 0, 0, 255, 200, 0, 0, 255}};
    // 0x66 sets bits 1, 2, 5 and 6: address U, address V, magnifying and minifying filter, each
    // with a value after the mask. With the mask that makes the 5 words given in the rows.
    const uint32_t clampLinear[] = {0x66, D3DTADDRESS_CLAMP, D3DTADDRESS_CLAMP, D3DTEXF_LINEAR,
                                    D3DTEXF_LINEAR};
    // The filters are not named and stay at their default, point sampling. The empty block below
    // also leaves the addressing at its default, wrap.
    const uint32_t clampPoint[]  = {0x6, D3DTADDRESS_CLAMP, D3DTADDRESS_CLAMP};
    const uint32_t wrapPoint[]   = {0};
    struct Row {
        const char*     what;
        uint32_t        ids[2];
        const uint32_t* blocks[2];
        uint32_t        words[2];
        float           u[2];
        // At u = 0.6 the position is 0.6 * 2 - 0.5 = 0.7 between the texel centres, so linear
        // gives 0.7 * 200 = 140. At u = 1.1 wrapping leaves 0.1, which is texel 0, while clamping
        // stays on texel 1.
        int             red[2];
    } rows[] = {
        {"two textures", {5, 6}, {clampLinear, clampPoint}, {5, 3}, {0.6f, 0.6f}, {140, 200}},
        {"one texture, two ways", {5, 5}, {clampLinear, wrapPoint}, {5, 1}, {0.6f, 1.1f}, {140, 0}},
        {"wrap and clamp", {5, 6}, {clampLinear, wrapPoint}, {5, 1}, {1.1f, 1.1f}, {200, 0}},
    };
    // Puts what unit 0 samples into red and what unit 1 samples into green, so one pixel shows
    // both units of the same draw.
    const char kTwoUnits[] =
        "#version 300 es\nprecision highp float;\nuniform highp sampler2D a;\n"
        "uniform highp sampler2D b;\nuniform vec2 u;\nout vec4 fragColor;\n"
        "void main() {\n    fragColor = vec4(texture(a, vec2(u.x, 0.5)).r,"
        " texture(b, vec2(u.y, 0.5)).r, 0.0, 1.0);\n}\n";
    GLuint v = IGlShaderGlslCompile(GL_VERTEX_SHADER, sizeof(kTexVertex), kTexVertex);
    GLuint f = IGlShaderGlslCompile(GL_FRAGMENT_SHADER, sizeof(kTwoUnits), kTwoUnits);
    m_program = IGlShaderLinkProgram(v, f);
    ASSERT_NE(m_program, 0u);
    glGenVertexArrays(1, &m_array);
    glBindVertexArray(m_array);
    glUseProgram(m_program);
    glUniform1i(glGetUniformLocation(m_program, "a"), 0);
    glUniform1i(glGetUniformLocation(m_program, "b"), 1);
    for (GLenum state : {GL_DEPTH_TEST, GL_BLEND, GL_CULL_FACE, GL_STENCIL_TEST, GL_SCISSOR_TEST})
        glDisable(state);
    glViewport(0, 0, 1, 1);
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        // States belong to the unit, not to the texture. In the second row both units hold texture
        // 5, and parameters kept on the texture would make them sample alike.
        for (uint32_t unit : {0u, 1u})
            IGlShaderApplySamplerStates(c, unit, row.words[unit], row.blocks[unit]);
        IGlTextureBindStages(c, 2, row.ids);
        glUniform2f(glGetUniformLocation(m_program, "u"), row.u[0], row.u[1]);
        glDrawArrays(GL_TRIANGLES, 0, 3);
        uint8_t rgba[4] = {};
        glReadPixels(0, 0, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, rgba);
        // Drivers may round the filter weights a little differently, hence the tolerance of 2.
        EXPECT_NEAR(rgba[0], row.red[0], 2);
        EXPECT_NEAR(rgba[1], row.red[1], 2);
    }
}

TEST_F(GlTexTest, OutsizedTextureGetsNoStorageAndNothingUsesIt) {
    LogCapture log;
    // 70000 x 70000 x 4 bytes wraps 32 bits.
    Texture(3, GR_FORMAT_ABGR_8888, 32, 1, 1, 1);
    // The size is set after Texture has filled a 1 x 1 level, since the helper would otherwise
    // allocate texels for the full size. The true size is 19,600,000,000 bytes; in 32 bits it
    // would pass for 2,420,130,816.
    gl.fake.textures[3].width  = 70000;
    gl.fake.textures[3].height = 70000;
    GlTexture* t = IGlTextureGet(c, 3);
    // A failed texture still gets its object, with the name 0 as the mark that it has no storage.
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->name, 0u);
    EXPECT_TRUE(t->m_buffer.empty());
    EXPECT_TRUE(log.Has(u"cannot be made"));
    // The size is refused before the core is asked for any texels.
    EXPECT_EQ(gl.fake.textures[3].uploaded, 0u);
    uint32_t id = 3;
    IGlTextureBindStages(c, 1, &id);  // recorded, no GL call
    EXPECT_EQ(c->boundTextures[0], 3u);
    // An update of a texture without storage is passed over and does not fail the stream.
    EXPECT_EQ(SendUpdate(3, 0, 0, 4, 4), DDI_OK);

    // The next surface tries again; a texture the core now sizes sanely is made.
    gl.fake.textures[3].width = gl.fake.textures[3].height = 1;
    IGlTextureRestore(c);
    // Looked up anew, because the restore may have put another object into the slot that `t` came
    // from.
    ASSERT_NE(c->texArray[3], nullptr);
    EXPECT_NE(c->texArray[3]->name, 0u);
}

TEST_F(GlTexTest, MemoryEstimateFollowsTheDetailLevel) {
    Texture(1, GR_FORMAT_ABGR_8888, 32, 256, 256, 9, 0x8);
    Texture(2, GR_FORMAT_ABGR_8888, 32, 256, 256, 1);
    GlTexture* nine = IGlTextureGet(c, 1);
    GlTexture* one  = IGlTextureGet(c, 2);
    // 256 * 256 * 4 = 262144 bytes for the top level, and a chain of levels counts as 4/3 of it:
    // 349525, rounded down. The texture with one level gets no such addition.
    EXPECT_EQ(nine->memoryEstimate, 349525u);
    EXPECT_EQ(one->memoryEstimate, 262144u);
    IGlTextureSetLodSkip(c, 2);
    // The larger texture now starts at its 128 x 128 level. The other has only level 0, which
    // cannot be skipped, so its estimate stays too.
    EXPECT_EQ(nine->topLevel, 1u);
    EXPECT_EQ(one->topLevel, 0u);
    EXPECT_EQ(nine->memoryEstimate, 128u * 128 * 4 * 4 / 3);
    EXPECT_EQ(one->memoryEstimate, 262144u);
}

TEST_F(GlTexTest, FormatMasksAndTheCandidateWalk) {
    EXPECT_EQ(c->texSupportedFormats, (1u << 7) | (1u << 23) | (1u << 24) | (1u << 25) | (1u << 26));
    // Bits 7 and 26 are missing here: what can be sampled cannot always be drawn into.
    EXPECT_EQ(c->texSupportedRenderTargets, (1u << 23) | (1u << 24) | (1u << 25));
    // An R 32F render target takes the first candidate it can render into.
    GrDdiFakeTexture& t = Texture(2, GR_FORMAT_R_32F, 32, 4, 4, 1, DDI_TEXTURE_RENDER_TARGET);
    // ARGB_8888 comes first but is passed over, so the walk must go on to the second candidate.
    t.candidates        = {GR_FORMAT_ARGB_8888, GR_FORMAT_BGR_888};
    EXPECT_EQ(IGlTextureGet(c, 2)->m_format, uint32_t(GR_FORMAT_BGR_888));
    GrDdiFakeTexture& u = Texture(3, GR_FORMAT_R_32F, 32, 4, 4, 1);
    u.candidates        = {GR_FORMAT_BGR_888};
    // As a plain texture R_32F is supported itself, so the candidate is not used.
    EXPECT_EQ(IGlTextureGet(c, 3)->m_format, uint32_t(GR_FORMAT_R_32F));
}

TEST_F(GlTexTest, TexturesWithoutStorageAreMadeAgainRenderTargetsAndEarlyOnesFirst) {
    struct Case {
        // The ids run against the expected order, so a restore that simply walked the array would
        // fail.
        uint32_t id, height, flags;
    } cases[] = {{1, 1, 0}, {2, 2, 0}, {3, 1, 0x200}, {4, 1, DDI_TEXTURE_RENDER_TARGET}};
    for (const Case& k : cases) {
        Texture(k.id, GR_FORMAT_ABGR_8888, 32, 1, k.height, 1, k.flags);
        // Widened only after Texture has filled the small levels, which stay valid for the second
        // try.
        gl.fake.textures[k.id].width = 70000;  // past any GL limit
        ASSERT_NE(IGlTextureGet(c, k.id), nullptr);
        EXPECT_EQ(c->texArray[k.id]->name, 0u);
    }
    for (const Case& k : cases)
        gl.fake.textures[k.id].width = 1;
    // Drops the marks of the failed first round, so the order below is that of the restore alone.
    gl.fake.created.clear();
    IGlTextureRestore(c);
    std::vector<uint32_t> order;
    for (const auto& mark : gl.fake.created)
        order.push_back(mark[2]);
    // Render target, then flag 0x200, then the larger estimate.
    EXPECT_EQ(order, (std::vector<uint32_t>{4, 3, 2, 1}));
    for (const Case& k : cases)
        EXPECT_NE(c->texArray[k.id]->name, 0u);
}

TEST_F(GlTexTest, CubeFacesAreUploadedFaceByFace) {
    GrDdiFakeTexture& t = Texture(6, GR_FORMAT_ABGR_8888, 32, 2, 2, 1);
    // The helper does not set the type, and its levels are replaced here by one entry per face.
    t.type              = DDI_TEXTURE_CUBE;
    t.texels.clear();
    // 2 x 2 texels of 4 bytes make 16, and the faces are filled with 1, 41, 81 and so on up to
    // 201, so two exchanged faces cannot look alike.
    for (uint8_t face = 0; face < 6; ++face)
        t.texels.push_back(std::vector<uint8_t>(16, uint8_t(40 * face + 1)));
    GlTexture* r = IGlTextureGet(c, 6);
    ASSERT_NE(r->name, 0u);
    EXPECT_TRUE(r->m_buffer.empty());  // only plain 2D textures keep a copy
    GLuint framebuffer = 0;
    glGenFramebuffers(1, &framebuffer);
    glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
    // Fetch samples a 2D texture and cannot read a cube, so each face is attached to a framebuffer
    // and read from there. The six face targets are consecutive numbers in GL.
    for (uint32_t face = 0; face < 6; ++face) {
        glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0,
                               GL_TEXTURE_CUBE_MAP_POSITIVE_X + face, r->name, 0);
        std::vector<uint8_t> rgba(16);
        glReadPixels(0, 0, 2, 2, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
        EXPECT_EQ(rgba, t.texels[face]) << face;
    }
    // The framebuffer the context takes to be bound is put back before the deletion. Deleting a
    // bound one would make GL fall back to 0 without the context knowing.
    glBindFramebuffer(GL_FRAMEBUFFER, c->boundFramebuffer);
    glDeleteFramebuffers(1, &framebuffer);
}

}  // namespace
