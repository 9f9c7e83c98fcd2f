// The GL ES back end's generated shaders as text and tokens: the vertex
// programs are the Direct3D 9 back end's for the same vertices, and the
// texture-stage fragment shaders read the stage blocks as a pass holds them.
#include "Engine/Gr/Gles3/GlShaderGen.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "Engine/Gr/Dx9/Dx9Api.h"
#include "Engine/Gr/Dx9/Dx9Fvf.h"
#include "Engine/Gr/Dx9/Dx9ShaderGen.h"
#include "Engine/Gr/GrFvf.h"

namespace {

// One stage's texture-stage-state block from {state, value} pairs, and an
// empty sampler block after it.
std::vector<uint32_t> Stage(const std::map<uint32_t, uint32_t>& states,
                            std::vector<uint32_t> sampler = {0}) {
    // Word 0 is a mask with one bit for each state given, filled in as the values are appended.
    // Stage({{OP, D3DTOP_MODULATE}}) sets bit 1 and gives {0x2, 4, 0}, where the last word is the
    // empty sampler block.
    std::vector<uint32_t> words{0};
    // The map iterates in ascending state order, so the values lie in the order of their mask bits
    // however the caller listed the pairs. An unsorted container would attach values to the wrong
    // states. A state has to be below 32 for the shift to be defined.
    for (const auto& [state, value] : states) {
        words[0] |= 1u << state;
        words.push_back(value);
    }
    // The sampler block has the same shape, a mask and then its values, so {0} is a block with no
    // values and {0x20, 2} has one bit and one value.
    words.insert(words.end(), sampler.begin(), sampler.end());
    return words;
}

// Joins stages end to end with no count or separator, so where a stage starts follows only from
// the masks of the blocks before it.
std::vector<uint32_t> Pass(std::initializer_list<std::vector<uint32_t>> stages) {
    std::vector<uint32_t> words;
    for (const auto& s : stages)
        words.insert(words.end(), s.begin(), s.end());
    return words;
}

// Puts the words first so that most callers can leave the rest at their defaults. Bit n of flip
// and of projection belongs to stage n: the row passing 2 for both changes stage 1 and leaves
// stage 0 alone. With colorFlags 0 the rows expect no vertex colour to be read.
std::string Text(const std::vector<uint32_t>& words, uint32_t flip = 0, uint32_t projection = 0,
                 uint32_t colorFlags = 1, uint32_t stageFlags = 0) {
    // The size passed is a count of 32-bit words, not bytes.
    return IGlShaderGenTssText(flip, projection, colorFlags, stageFlags, uint32_t(words.size()),
                               words.data());
}

// Short names for the states used as keys in Stage's map, to keep the table rows readable; the
// D3DTOP and D3DTA names are the values.
constexpr uint32_t OP = D3DTSS_COLOROP, A1 = D3DTSS_COLORARG1, A2 = D3DTSS_COLORARG2,
                   AOP = D3DTSS_ALPHAOP, AA1 = D3DTSS_ALPHAARG1, TCI = D3DTSS_TEXCOORDINDEX;

TEST(GlShaderGen, VertexProgramsMatchTheDirect3DBackEndForTheSameVertices) {
    // 0x303 (position, group, two sets) is the Direct3D word 0x8206.
    EXPECT_EQ(IDxFvfFromGrFvf(0x303), 0x8206u);
    // Eight formats, five keys and four word lists make 160 combinations, each built by both
    // generators from equal inputs.
    const uint32_t grFormats[] = {0x303, 0x1, 0x105, 0x10D, 0x341, 0x705, 0x3F3F, 0xFF01};
    const uint32_t keys[]      = {0x80, 0x189, 0x35B, 0x1F12, 0x40};
    const std::vector<uint32_t> words[] = {{}, {0, 1}, {0x2C, 0x2228, 0x10D}, {0x1002C, 0x20000}};
    for (uint32_t grFvf : grFormats)
        for (uint32_t key : keys)
            for (const auto& w : words) {
                std::vector<uint32_t> gl, dx;
                DxConstMap            glMap, dxMap;
                bool glOk = IGlShaderGenVertexBuild(&gl, &glMap, key, grFvf, uint32_t(w.size()),
                                                    w.data(), 67);
                bool dxOk = IDxShaderGenerate(&dx, &dxMap, key, IDxFvfFromGrFvf(grFvf),
                                              uint32_t(w.size()), w.data(), 67);
                // Both generators may refuse a combination; only a disagreement fails here.
                ASSERT_EQ(glOk, dxOk) << std::hex << grFvf << " " << key;
                EXPECT_EQ(gl, dx) << std::hex << grFvf << " " << key;
                // The loop below indexes both maps by the size of the first, so unequal sizes must
                // stop the test before it.
                ASSERT_EQ(glMap.size(), dxMap.size());
                for (size_t i = 0; i < glMap.size(); ++i)
                    EXPECT_TRUE(glMap[i].id == dxMap[i].id && glMap[i].reg == dxMap[i].reg);
            }
    // The tangent frame alone declares normal, tangent and bitangent inputs.
    std::vector<uint32_t> frame;
    DxConstMap            map;
    ASSERT_TRUE(IGlShaderGenVertexBuild(&frame, &map, 0x80, GR_FVF_POSITION | GR_FVF_TANGENT_FRAME,
                                        0, nullptr, 67));
    // These are the Direct3D declaration usages for normal, tangent and binormal.
    for (uint32_t usage : {3u, 6u, 7u}) {
        bool declared = false;
        // Opcode 31 is a declaration, and the low five bits of the token after it hold the usage.
        // A declaration takes three words, hence the bound, written as i + 2 so that a stream
        // shorter than two words does not wrap the unsigned size.
        for (size_t i = 0; i + 2 < frame.size(); ++i)
            declared |= frame[i] == 31 && (frame[i + 1] & 0x1F) == usage;
        EXPECT_TRUE(declared) << usage;
    }
}

TEST(GlShaderGen, StageTextsReadTheBlocksAsAPassHoldsThem) {
    // A row holds the inputs of Text and the fragments its shader must and must not contain, in
    // any order. States left out take their defaults: argument 1 is the stage's texture, argument
    // 2 the current colour, and the coordinate set is the stage's own number. So a bare D3DTOP_ADD
    // on stage 1 gives (s1.rgb) + (s0.rgb). In the projected row the flip comes before the
    // division by w and the half-texel shift after it.
    struct Row {
        const char*              what;
        std::vector<uint32_t>    words;
        uint32_t                 flip, projection, colorFlags, stageFlags;
        std::vector<std::string> has, hasNot;
    } rows[] = {
        {"one default stage modulates texture and diffuse",
         Stage({{OP, D3DTOP_MODULATE}}), 0, 0, 1, 0,
         {"uniform sampler2D s_tex0;\nin vec4 v_fog;\nin vec4 v_output0;\nin vec4 v_texcoord0;\n",
          "    vec4 s0 = texture(s_tex0, v_texcoord0.xy);\n",
          "    s0.rgb = (s0.rgb) * (v_output0.rgb);\n    s0.a = (s0.a);\n",
          "    fragColor = s0;\n"},
         {"s_tex1"}},
        {"a disabled stage 1 ends the reading even with stage 2 set",
         Pass({Stage({{OP, D3DTOP_MODULATE}}), Stage({{OP, D3DTOP_DISABLE}}),
               Stage({{OP, D3DTOP_ADD}, {AOP, D3DTOP_SELECTARG1}})}),
         0, 0, 1, 0, {"fragColor = s0;"}, {"s_tex1", "s_tex2", "s1"}},
        {"stage 1 on coordinate set 0 declares no set 1",
         Pass({Stage({{OP, D3DTOP_MODULATE}}),
               Stage({{OP, D3DTOP_ADD}, {AOP, D3DTOP_SELECTARG2}, {TCI, 0}})}),
         0, 0, 1, 0, {"vec4 s1 = texture(s_tex1, v_texcoord0.xy);", "s1.rgb = (s1.rgb) + (s0.rgb);",
                      "s1.a = (s0.a);", "fragColor = s1;"},
         {"v_texcoord1"}},
        {"the stage after a bump stage reads the current colour before it",
         Pass({Stage({{OP, D3DTOP_MODULATE}}), Stage({{OP, D3DTOP_BUMPENVMAP}, {AOP, D3DTOP_SELECTARG2}}),
               Stage({{OP, D3DTOP_MODULATE}, {AOP, D3DTOP_SELECTARG2}})}),
         0, 0, 1, 0, {"s1.rgb = (s1.rgb);", "s2.rgb = (s2.rgb) * (s0.rgb);", "s2.a = (s1.a);"}, {}},
        {"alpha replicate, then with complement",
         Pass({Stage({{OP, D3DTOP_MODULATE}}),
               Stage({{OP, D3DTOP_MODULATE}, {A1, D3DTA_TEXTURE | D3DTA_ALPHAREPLICATE},
                      {A2, D3DTA_TEXTURE | D3DTA_ALPHAREPLICATE | D3DTA_COMPLEMENT},
                      {AOP, D3DTOP_SELECTARG1}})}),
         0, 0, 1, 0, {"s1.rgb = (s1.aaa) * (1.0 - s1.aaa);", "s1.a = (s1.a);"}, {}},
        {"the constant colour reads as unset, the factor from the block",
         Stage({{OP, D3DTOP_MODULATE}, {A1, D3DTA_CONSTANT}, {A2, D3DTA_TFACTOR}}), 0, 0, 0, 0,
         {"s0.rgb = (vec4(1.000000, 1.000000, 1.000000, 1.000000).rgb) * "
          "(gr_fragmentRenderState.textureFactor.rgb);"},
         {"in vec4 v_output0;"}},
        {"without vertex colours diffuse is white", Stage({{OP, D3DTOP_BLENDDIFFUSEALPHA},
                                                           {A2, D3DTA_DIFFUSE}}),
         0, 0, 0, 0, {"s0.rgb = mix((vec4(1.0).rgb), (s0.rgb), 1.0);"}, {}},
        {"flipped, projected, texel centres",
         Pass({Stage({{OP, D3DTOP_MODULATE}}), Stage({{OP, D3DTOP_SELECTARG1}, {AOP, D3DTOP_SELECTARG1}})}),
         2, 2, 1, 0x1000,
         {"vec4 s0 = texture(s_tex0, v_texcoord0.xy - vec2(0.5, 0.5) / vec2(textureSize(s_tex0, 0)));",
          "vec4 s1 = texture(s_tex1, vec2(v_texcoord1.x, 1.0 - v_texcoord1.y) / v_texcoord1.w - "
          "vec2(0.5, 0.5) / vec2(textureSize(s_tex1, 0)));"},
         {}},
        {"operations without an expression keep the sample",
         Stage({{OP, 14}, {AOP, 17}}), 0, 0, 1, 0, {"s0.rgb = (s0.rgb);", "s0.a = (s0.a);"}, {}},
        {"the current colour of stage 0 is the diffuse one",
         Stage({{OP, D3DTOP_BLENDCURRENTALPHA}, {A2, D3DTA_CURRENT}}), 0, 0, 1, 0,
         {"s0.rgb = mix((v_output0.rgb), (s0.rgb), v_output0.a);"}, {}},
    };
    for (const Row& row : rows) {
        std::string text = Text(row.words, row.flip, row.projection, row.colorFlags, row.stageFlags);
        // Searching backwards from position 0 can match only at the very start, which makes this a
        // prefix test.
        EXPECT_EQ(text.rfind("#version 300 es\nprecision highp float;\nlayout (std140) uniform", 0), 0u)
            << row.what;
        for (const std::string& part : row.has)
            EXPECT_NE(text.find(part), std::string::npos) << row.what << ": " << part << "\n" << text;
        for (const std::string& part : row.hasNot)
            EXPECT_EQ(text.find(part), std::string::npos) << row.what << ": " << part << "\n" << text;
    }
}

TEST(GlShaderGen, MoreThanSevenStagesAndCutWordsStopTheReading) {
    std::vector<uint32_t> words;
    for (uint32_t i = 0; i < 9; ++i) {
        // Each stage is five words here: a mask, two values and a two-word sampler block. A reader
        // that skipped the sampler value would take the next stage's mask from the wrong place.
        std::vector<uint32_t> s = Stage({{OP, D3DTOP_ADD}, {AOP, D3DTOP_SELECTARG1}}, {0x20, 2});
        words.insert(words.end(), s.begin(), s.end());
    }
    std::string text = Text(words);
    // Of the nine stages, s0 to s6 are read, so the seventh supplies the final colour.
    EXPECT_NE(text.find("fragColor = s6;"), std::string::npos);
    EXPECT_EQ(text.find("s_tex7"), std::string::npos);
    // A block that runs past the words ends the stages before it.
    std::vector<uint32_t> cut = Stage({{OP, D3DTOP_MODULATE}});
    cut.push_back(0x12);  // stage 1 names two states and brings one value
    cut.push_back(D3DTOP_ADD);
    // Stage 0 fills three words and the cut block adds two, while stage 1 would need three for its
    // mask and values alone. It is dropped whole, with no sampler declared for it, and the result
    // stays s0.
    text = Text(cut);
    EXPECT_NE(text.find("fragColor = s0;"), std::string::npos);
    EXPECT_EQ(text.find("s_tex1"), std::string::npos);
    // No words: the diffuse colour.
    EXPECT_NE(Text({}).find("fragColor = v_output0;"), std::string::npos);
}

}  // namespace
