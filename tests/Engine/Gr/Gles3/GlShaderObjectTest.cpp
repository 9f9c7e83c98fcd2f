// Material shader objects and the shader cache of the GL ES back end, built
// from the fake graphics core's materials on a headless llvmpipe device; the
// texts GL receives are checked by glslangValidator.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "Engine/Gr/Dx9/Dx9Api.h"
#include "Engine/Gr/Gles3/GlShader.h"
#include "Engine/Gr/Gles3/GlShaderBinary.h"
#include "Engine/Gr/Gles3/GlShaderCache.h"
#include "Engine/Gr/Gles3/GlShaderGen.h"
#include "Engine/Gr/Gles3/GlShaderGlsl.h"
#include "content/ContentDx9s.h"
#include "support/GlCalls.h"
#include "support/GlRig.h"
#include "support/Glslang.h"
#include "support/LogCapture.h"

namespace {

// Builds shader objects and cached shaders on a headless device and checks what they share, when
// they compile again and what they fall back to. Materials are put into the fake core first;
// selecting a pass then leaves its shaders in c->drawSelected, where the tests read them. The
// cache tests call the cache directly and release what they register, because records are counted.
// Where a test counts compiled texts or links, the place at which its GlCalls is constructed
// matters: calls made before that aren't recorded.
constexpr uint32_t NO_OBJECT = 0xFFFFFFFF;
// Operation codes as material stages hold them. They differ from the D3DTOP values the cache tests
// pass, where modulate is 4 and add is 7.
constexpr uint32_t OP_MODULATE = 13, OP_SELECT = 0, OP_ADD = 3, OP_BUMP = 23;

DdiStage Stage(uint32_t args, uint32_t colorOp, uint32_t alphaOp, uint32_t flags = 0,
               uint32_t layer = 0, uint32_t source = 0) {
    return {args, colorOp, alphaOp, flags, layer, source, NO_OBJECT, {NO_OBJECT, NO_OBJECT}};
}
// The entry that closes a pass. It has no layer or texture source, and the selected pass doesn't
// count it as a stage: six stages and a blend report a stageCount of 6.
DdiStage Blend(uint32_t mode) {
    return {0, mode, 24, 0, NO_OBJECT, NO_OBJECT, NO_OBJECT, {NO_OBJECT, NO_OBJECT}};
}

class GlShaderObjectTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(gl.Start());
        c = gl.Context();
    }
    // Replaces the material's passes with this single one. Call it before the first validation or
    // selection of the id, which reads the material; the returned reference lets a test set masks
    // and flags before that.
    GrDdiFakeMaterial& Material(uint32_t id, std::vector<DdiStage> pass) {
        GrDdiFakeMaterial& m = gl.fake.materials[id];
        m.passes.assign(1, pass);
        return m;
    }
    GlRig      gl;
    GlContext* c = nullptr;
};

TEST_F(GlShaderObjectTest, StageShadersTakeSevenDefinitionsBumpAndTheLayerMask) {
    // Six texture stages and the blend: one pass on every GL device.
    std::vector<DdiStage> six;
    // Stage 0 modulates, stage 2 is the bump stage and the rest add; layer and source number
    // follow the stage, so the layer mask below picks stage 1 alone.
    for (uint32_t i = 0; i < 6; ++i)
        six.push_back(Stage(i ? 0x1 : 0x3, i == 2 ? OP_BUMP : i ? OP_ADD : OP_MODULATE, OP_SELECT,
                            0, i, i));
    six.push_back(Blend(0));
    GrDdiFakeMaterial& m = Material(4, six);
    m.layerMask          = 1u << 1;
    m.passFlags          = 0x80000000u;
    EXPECT_EQ(IGlShaderValidate(c, 4), DDI_OK);
    CGlShader* shader = c->shaderArray[4];
    ASSERT_EQ(shader->GetPassCount(), 1u);
    uint32_t pixelId, samplers;
    shader->GetPassPixelInfo(0, &pixelId, &samplers);
    EXPECT_EQ(pixelId, NO_OBJECT);
    EXPECT_EQ(samplers, 7u);

    // Recording starts after the validation, so the one text expected below shows that the
    // fragment shader is compiled by the selection.
    GlCalls    calls;
    DxPassInfo info;
    ASSERT_TRUE(IGlShaderSelectPass(c, 4, 0, &info));
    EXPECT_EQ(info.stageCount, 6u);
    EXPECT_EQ(info.passFlags & 0x1000, 0x1000u);
    ASSERT_EQ(calls.sources.size(), 1u);
    const std::string& text = calls.sources[0];
    // Layer 1 is flipped; every sample is at the texel centre.
    EXPECT_NE(text.find("texture(s_tex1, vec2(v_texcoord1.x, 1.0 - v_texcoord1.y) - vec2(0.5, 0.5)"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("texture(s_tex0, v_texcoord0.xy - vec2(0.5, 0.5)"), std::string::npos);
    // The bump stage keeps its sample; the stage after it adds the one before it.
    EXPECT_NE(text.find("s2.rgb = (s2.rgb);"), std::string::npos);
    EXPECT_NE(text.find("s3.rgb = (s3.rgb) + (s1.rgb);"), std::string::npos);
    EXPECT_NE(text.find("fragColor = s5;"), std::string::npos);
    EXPECT_EQ(gl.fake.created.back(), (std::array<uint32_t, 3>{0, DDI_ID_MATERIAL, 4}));

    // The same pass again is one lookup.
    calls.sources.clear();
    GLuint fragment = c->drawSelected.fragmentShader;
    ASSERT_TRUE(IGlShaderSelectPass(c, 4, 0, &info));
    EXPECT_TRUE(calls.sources.empty());
    EXPECT_EQ(c->drawSelected.fragmentShader, fragment);
}

// Writes the varyings that the generated fragment shaders read; a fragment input without a
// matching vertex output would make the link fail.
const char kVaryings[] =
    "#version 300 es\nlayout(location = 0) in vec3 a_position;\n"
    "out vec4 v_output0;\nout vec4 v_texcoord0;\nout vec4 v_fog;\n"
    "void main() {\n    gl_Position = vec4(a_position, 1.0);\n    v_output0 = vec4(1.0);\n"
    "    v_texcoord0 = vec4(0.0);\n    v_fog = vec4(1.0);\n}\n";

TEST_F(GlShaderObjectTest, EachShaderObjectLinksItsOwnProgram) {
    Material(1, {Stage(0x3, OP_MODULATE, OP_SELECT), Blend(0)});
    Material(2, {Stage(0x3, OP_MODULATE, OP_SELECT), Blend(0)});
    GLuint vertex = IGlShaderGlslCompile(GL_VERTEX_SHADER, sizeof(kVaryings), kVaryings);
    ASSERT_NE(vertex, 0u);
    // Does the part of a draw that matters here: the selection sets the shader object and its
    // fragment shader, the vertex shader is put in by hand, and GetProgram finds or links the
    // program for that pair. Both must be in drawSelected before the call.
    auto draw = [&](uint32_t id) {
        DxPassInfo info;
        EXPECT_TRUE(IGlShaderSelectPass(c, id, 0, &info));
        c->drawSelected.vertexShader = vertex;
        return c->drawSelected.shader->GetProgram(0);
    };
    IGlProgram* first  = draw(1);
    IGlProgram* second = draw(2);
    ASSERT_TRUE(first && second);
    // Equal stages give one shared fragment shader, but the linked program belongs to the shader
    // object, so uniform values set for one material can't leak into the other.
    EXPECT_EQ(first->fragmentShader, second->fragmentShader);
    EXPECT_EQ(first->vertexShader, second->vertexShader);
    EXPECT_NE(first->program, second->program);
    EXPECT_NE(first->program, IGlShaderCacheGetDefaultProgram(c->shaderCache));
    // Drawn again: no link, no bindings.
    GlCalls calls;
    EXPECT_EQ(draw(1), first);
    EXPECT_TRUE(calls.Named("glLinkProgram").empty());
    EXPECT_TRUE(calls.Named("glUseProgram").empty());
    IGlShaderDestroy(c, 1);
    EXPECT_EQ(c->shaderArray[1], nullptr);
    EXPECT_EQ(IGlShaderGet(c, 2)->ProgramCount(), 1u);
    glDeleteShader(vertex);
}

TEST_F(GlShaderObjectTest, RecordsAreSharedByContentAndIdsReused) {
    GlShaderCache* cache = c->shaderCache;
    DxShaderData   a, b;
    // The two records differ just in the version token, pixel shader 1.1 against vertex shader
    // 1.1, which is enough to make them different content.
    a.tokens = {0xFFFF0101, 0x0000FFFF};
    b.tokens = {0xFFFE0101, 0x0000FFFF};
    uint32_t id = IGlShaderCacheRegister(cache, a);
    // Registering equal tokens returns the same id and adds a reference. The first release below
    // therefore leaves the record alive, the second frees it, and the next new record takes over
    // the freed id although its content differs.
    EXPECT_EQ(IGlShaderCacheRegister(cache, a), id);
    uint32_t other = IGlShaderCacheRegister(cache, b);
    EXPECT_NE(other, id);
    IGlShaderCacheRelease(cache, id);
    const DxConstMap* map;
    EXPECT_NE(IGlShaderCacheGetPixelShader(cache, &map, id, 0, 0), 0u);
    IGlShaderCacheRelease(cache, id);
    DxShaderData d;
    d.tokens = {0xFFFF0104, 0x0000FFFF};
    EXPECT_EQ(IGlShaderCacheRegister(cache, d), id);
    IGlShaderCacheRelease(cache, other);
}

TEST_F(GlShaderObjectTest, VertexRecordsGetAVariantPerFormat) {
    GlShaderCache* cache = c->shaderCache;
    DxShaderData   data;
    // dcl_position v0; m4x4 oPos, v0, c0
    data.tokens    = {0xFFFE0101, 0x1F, 0x80000000, 0x900F0000, 0x14, 0xC00F0000, 0x90E40000,
                      0xA0E40000, 0xFFFF};
    data.names     = {"grWorldViewProj"};
    data.registers = {0x40000};
    uint32_t          id = IGlShaderCacheRegister(cache, data);
    const DxConstMap* map;
    GLuint            fallback = IGlShaderCacheGetDefaultVertexShader(cache);
    // The default shader was fetched before this, so its text isn't counted: the two texts
    // expected below are the two variants, and the repeated 0x105 request adds none.
    GlCalls           calls;
    GLuint plain  = IGlShaderCacheGetVertexShader(cache, &map, id, 0, GR_FVF_POSITION, 0, nullptr, 67);
    GLuint normal = IGlShaderCacheGetVertexShader(cache, &map, id, 0, 0x105, 0, nullptr, 67);
    EXPECT_NE(plain, normal);
    EXPECT_NE(plain, fallback);
    ASSERT_EQ(map->size(), 1u);
    EXPECT_EQ((*map)[0].id, uint32_t(DX_CONST_WORLD_VIEW_PROJ));
    EXPECT_EQ(IGlShaderCacheGetVertexShader(cache, &map, id, 0, 0x105, 0, nullptr, 67), normal);
    EXPECT_EQ(calls.sources.size(), 2u);
    // The last release drops the variants: the record is translated anew.
    IGlShaderCacheRelease(cache, id);
    id = IGlShaderCacheRegister(cache, data);
    IGlShaderCacheGetVertexShader(cache, &map, id, 0, 0x105, 0, nullptr, 67);
    EXPECT_EQ(calls.sources.size(), 3u);
    IGlShaderCacheRelease(cache, id);
}

TEST_F(GlShaderObjectTest, RecordsThatDoNotTranslateDrawMagenta) {
    GlShaderCache* cache = c->shaderCache;
    DxShaderData   bad;
    bad.tokens = {0xFFFF0101, 0x7777, 0x0000FFFF};  // an opcode no shader model has
    uint32_t          id = IGlShaderCacheRegister(cache, bad);
    const DxConstMap* map;
    // A failed translation yields the default shader rather than 0, so a draw can still go ahead;
    // whether the record itself works has to be asked with IGlShaderCacheIsUsable.
    EXPECT_EQ(IGlShaderCacheGetPixelShader(cache, &map, id, 1, 0),
              IGlShaderCacheGetDefaultFragmentShader(cache));
    EXPECT_FALSE(IGlShaderCacheIsUsable(cache, id));
    IGlShaderCacheRelease(cache, id);

    // The default program draws opaque magenta.
    const float quad[] = {-1, -1, 0, 1, -1, 0, -1, 1, 0, 1, 1, 0};
    GLuint      array, buffer;
    glGenVertexArrays(1, &array);
    glBindVertexArray(array);
    glGenBuffers(1, &buffer);
    glBindBuffer(GL_ARRAY_BUFFER, buffer);
    glBufferData(GL_ARRAY_BUFFER, sizeof(quad), quad, GL_STATIC_DRAW);
    glEnableVertexAttribArray(0);
    glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, 12, nullptr);
    IGlShaderSetRenderState(c, D3DRS_CULLMODE, D3DCULL_NONE);
    glUseProgram(IGlShaderCacheGetDefaultProgram(cache));
    glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
    uint8_t pixel[4];
    glReadPixels(2, 2, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, pixel);
    EXPECT_EQ(std::vector<uint8_t>(pixel, pixel + 3), (std::vector<uint8_t>{255, 0, 255}));
    glDeleteBuffers(1, &buffer);
    glDeleteVertexArrays(1, &array);
}

TEST_F(GlShaderObjectTest, GeneratedProgramsSimplifyThenTakeTheDefault) {
    GlShaderCache* cache = c->shaderCache;
    GLuint         fallback = IGlShaderCacheGetDefaultVertexShader(cache);
    LogCapture     log;
    GlCalls        calls;
    // Fails the whole chain of attempts. The number in bits 3 to 5 goes down first, 0x5B, 0x53,
    // 0x4B, 0x43, then the one in bits 0 to 2, 0x42, 0x41, 0x40, and 0x80 is the last try: eight
    // compiles and eight log lines.
    calls.failVertexShaders = 8;  // 0x5B, 0x53, 0x4B, 0x43, 0x42, 0x41, 0x40, 0x80
    const DxConstMap* map;
    const uint32_t    words[7] = {0, 1, 0x2C, 0x2B, 0, 1, 0};
    GLuint shader = IGlShaderCacheGetVertexShader(cache, &map, NO_OBJECT, 0x5B,
                                                  GR_FVF_POSITION | GR_FVF_NORMAL | GR_FVF_TEXCOORDS(2),
                                                  7, words, 67);
    EXPECT_EQ(shader, fallback);
    // map is set in this case too, to an empty list, so a caller can walk it and find no uniform
    // to set.
    EXPECT_TRUE(map->empty());
    EXPECT_EQ(log.Count(u"Failed to create vertex shader, reducing complexity."), 8u);
    // The key keeps what it got, without another attempt.
    EXPECT_EQ(IGlShaderCacheGetVertexShader(cache, &map, NO_OBJECT, 0x5B,
                                            GR_FVF_POSITION | GR_FVF_NORMAL | GR_FVF_TEXCOORDS(2),
                                            7, words, 67),
              shader);
    EXPECT_EQ(log.Count(u"Failed to create vertex shader, reducing complexity."), 8u);
}

TEST_F(GlShaderObjectTest, StageShadersAreKeyedByMasksAndWords) {
    GlShaderCache*        cache = c->shaderCache;
    std::vector<uint32_t> words{0x2, D3DTOP_MODULATE, 0};
    // Reads words by reference, so the change of words[1] further down reaches the next call. The
    // flip mask, the colour flags and the words are varied one at a time, and each change must
    // lead to a different shader.
    auto get = [&](uint32_t flip, uint32_t colorFlags) {
        return IGlShaderCacheGetStageShader(cache, flip, 0, colorFlags, 0, uint32_t(words.size()),
                                            words.data());
    };
    GLuint plain = get(0, 1);
    EXPECT_EQ(get(0, 1), plain);
    EXPECT_NE(get(1, 1), plain);
    EXPECT_NE(get(0, 0), plain);
    words[1] = D3DTOP_ADD;
    EXPECT_NE(get(0, 1), plain);
}

// Every text the back end hands GL for these materials and keys passes the
// reference compiler: stage shaders of a table of stage blocks and the defaults.
TEST_F(GlShaderObjectTest, GlslangAcceptsEveryTextGlReceives) {
    GlCalls calls;
    const uint32_t ops[] = {2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 15, 16, 18, 22, 14};
    const uint32_t args[] = {D3DTA_DIFFUSE, D3DTA_CURRENT, D3DTA_TEXTURE, D3DTA_TFACTOR,
                             D3DTA_CONSTANT, D3DTA_TEXTURE | D3DTA_COMPLEMENT,
                             D3DTA_CURRENT | D3DTA_ALPHAREPLICATE, 4};
    GlShaderCache* cache = c->shaderCache;
    uint32_t       n     = 0;
    for (uint32_t op : ops) {
        std::vector<uint32_t> words{0x2, D3DTOP_MODULATE, 0};
        // A block is a mask followed by one value per set bit: 0x7E announces six values for
        // states 1 to 6, and 0x1 the single sampler value after them. The arguments rotate through
        // the table with n, and 22, a bump operation for colour, is replaced by 3 for alpha.
        words.insert(words.end(), {0x7E, op, args[n % 8], args[(n + 3) % 8], op == 22 ? 3u : op,
                                   args[(n + 5) % 8], args[(n + 1) % 8], 0x1, 1});
        IGlShaderCacheGetStageShader(cache, n & 3, (n >> 2) & 3, n & 1, (n & 4) ? 0x1000 : 0,
                                     uint32_t(words.size()), words.data());
        ++n;
    }
    // Generated vertex programs of keys, formats and coordinate sources, translated.
    const uint32_t formats[] = {0x303, 0x1, 0x105, 0x10D, 0x341, 0x705};
    const uint32_t keys[]    = {0x80, 0x189, 0x35B, 0x1F12, 0x40, 0x1D2};
    const std::vector<uint32_t> sources[] = {{}, {0, 1}, {0x2C, 0x22C}, {0x1002C, 0x10D}};
    uint32_t                    programs  = 0;
    for (uint32_t fvf : formats)
        for (uint32_t key : keys) {
            const std::vector<uint32_t>& words = sources[programs++ % 4];
            const DxConstMap*            map;
            GLuint vertex = IGlShaderCacheGetVertexShader(cache, &map, NO_OBJECT, key, fvf,
                                                          uint32_t(words.size()), words.data(), 67);
            EXPECT_NE(vertex, IGlShaderCacheGetDefaultVertexShader(cache)) << std::hex << fvf << " " << key << " " << words.size();
        }
    // Called while recording, so the default vertex and fragment texts are among those checked;
    // they're the 2 in the expected count, 17 + 36 + 2 = 55.
    IGlShaderCacheGetDefaultProgram(cache);
    std::vector<GlslangFile> files;
    for (size_t i = 0; i < calls.sources.size(); ++i) {
        const std::string& text = calls.sources[i];
        // Lengths count the terminating zero, which the files leave out.
        std::string body = text.back() == '\0' ? text.substr(0, text.size() - 1) : text;
        // Only a vertex shader writes gl_Position, and glslangValidator picks the stage by the
        // file extension.
        bool vertex = body.find("gl_Position") != std::string::npos;
        files.push_back({"shader" + std::to_string(i) + (vertex ? ".vert" : ".frag"), body});
    }
    EXPECT_EQ(files.size(), std::size(ops) + programs + 2);
    EXPECT_EQ(GlslangCheck(files), "");
}

// Shader data of three techniques: "high" does not translate, "medium" does.
const char kTechniques[] =
    "sampler 0 0x66 3 3 2 2\n"
    "shader 0xFFFF0200 0x02000001 0x800F0800 0xA0E40000 0xFFFF : grModelColor 0x10000\n"
    "shader 0xFFFF0200 0x7777 0xFFFF\n"
    "technique high 0x300 0x300\n"
    "pass samplers=0 ps=1 key=0x100\n"
    "technique medium 0x200 0x101\n"
    "pass samplers=0 ps=0 key=0x100 flags=0x100\n"
    "technique low 0x101 0x101\n"
    "pass ps=0\n";

TEST_F(GlShaderObjectTest, ShaderBinariesPassOverATechniqueThatDoesNotTranslate) {
    ContentBytes bytes;
    std::string  error;
    ASSERT_TRUE(ContentWriteDx9s(kTechniques, &bytes, &error)) << error;
    Dx9sData data;
    ASSERT_TRUE(Dx9sParse(bytes.data(), uint32_t(bytes.size()), &data));
    // Level 3 asks for "high", whose pass uses the shader with the unknown opcode, so the choice
    // has to move on to "medium".
    c->shaderQuality = 3;
    CGlShader* flipped = IGlShaderBinaryCreateFrom(c, 5, data, {0, 0, nullptr}, 1);
    CGlShader* plain   = IGlShaderBinaryCreateFrom(c, 6, data, {0, 0, nullptr}, 0);
    ASSERT_EQ(flipped->GetPassCount(), 1u);
    EXPECT_TRUE(flipped->IsValid());
    c->fogEnabled = 1;
    DxPassInfo info;
    ASSERT_TRUE(IGlShaderSelectPass(c, 5, 0, &info));
    GLuint first = c->drawSelected.fragmentShader;
    EXPECT_NE(first, IGlShaderCacheGetDefaultFragmentShader(c->shaderCache));
    EXPECT_EQ(IGlShaderGetRenderState(c, D3DRS_FOGCOLOR), 0xFF7F7F7Fu);  // the pass's grey
    ASSERT_TRUE(info.constMap && info.constMap->size() == 1);
    EXPECT_EQ((*info.constMap)[0].id, uint32_t(DX_CONST_MODEL_COLOR));
    // The same record sampled unflipped is another shader, whichever was first.
    ASSERT_TRUE(IGlShaderSelectPass(c, 6, 0, &info));
    EXPECT_NE(c->drawSelected.fragmentShader, first);
    EXPECT_FALSE(IGlShaderSelectPass(c, 6, 1, &info));
    delete plain;
    delete flipped;
}

TEST(GlShaderBinaryChoice, TechniquesByLetterWithTheFallbackOverUntranslatable) {
    Dx9sData data;
    for (const char* name : {"high", "medium", "low"}) {
        Dx9sTechnique t;
        t.name      = name;
        t.psVersion = 0x300;
        data.techniques.push_back(t);
    }
    auto all  = [](uint32_t) { return true; };
    auto none = [](uint32_t) { return false; };
    // No version is tested: level 3 takes "high", whatever it needs.
    EXPECT_EQ(IGlShaderChooseTechnique(data, 3, 1, all), 0u);
    EXPECT_EQ(IGlShaderChooseTechnique(data, 2, 1, all), 1u);
    // Level 0 matches no technique and gives NO_OBJECT instead of falling back to the last one.
    EXPECT_EQ(IGlShaderChooseTechnique(data, 0, 1, all), NO_OBJECT);
    // A technique that does not translate is passed over for the next by its letter.
    EXPECT_EQ(IGlShaderChooseTechnique(data, 3, 1, [](uint32_t t) { return t != 0; }), 1u);
    // None translates: the last.
    EXPECT_EQ(IGlShaderChooseTechnique(data, 3, 1, none), 2u);
    // Level 1 with "high", "medium": no letter qualifies, the last is taken.
    data.techniques.pop_back();
    EXPECT_EQ(IGlShaderChooseTechnique(data, 1, 1, all), 1u);
    LogCapture log;
    // A name starting with none of the known letters is logged and its technique taken: index 0
    // comes back, not the last one as in the case above. The 7 passed in is the number printed in
    // the message.
    data.techniques[0].name = "xtra";
    EXPECT_EQ(IGlShaderChooseTechnique(data, 1, 7, all), 0u);
    EXPECT_TRUE(log.Has(u"Invalid shader technique name for 7."));
}

}  // namespace
