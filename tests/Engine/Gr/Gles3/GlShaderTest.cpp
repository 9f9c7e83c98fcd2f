// Render states, shader objects and the shader cache of the GL ES back end on
// a headless llvmpipe device: GL calls written down at the function table,
// the uniform block as the context holds it.
#include "Engine/Gr/Gles3/GlShader.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Engine/Gr/Dx9/Dx9Api.h"
#include "Engine/Gr/Dx9/Dx9Shader.h"
#include "Engine/Gr/Gles3/GlShaderCache.h"
#include "support/GlCalls.h"
#include "support/GlRig.h"
#include "support/LogCapture.h"

namespace {

constexpr uint32_t NO_SHADER = 0xFFFFFFFF;

// Writes an expected call as the name followed by each argument in decimal, so a cull of GL_BACK
// (0x405) becomes "glCullFace 1029". The arguments are long long so that an unsigned mask such as
// 0xFFFFFFFF stays 4294967295 and does not turn into -1.
std::string Call(const char* name, std::initializer_list<long long> args) {
    std::string text = name;
    for (long long a : args)
        text += " " + std::to_string(a);
    return text;
}

// A render-state block from {state, value} pairs in ascending order.
std::vector<uint32_t> RenderBlock(std::initializer_list<std::pair<uint32_t, uint32_t>> states) {
    // Two mask words lead the block, which covers states 0 to 63; a higher state would index past
    // them into the values.
    std::vector<uint32_t> block{0, 0};
    for (const auto& [state, value] : states) {
        // The mask word is state / 32 and the bit is state % 32: D3DRS_CULLMODE (22) sets bit 22
        // of word 0, D3DRS_STENCILPASS (55) sets bit 23 of word 1.
        block[state >> 5] |= 1u << (state & 31);
        // Values carry no state number and are matched to the mask bits by position alone, so a
        // pair out of ascending order would hand its value to another state.
        block.push_back(value);
    }
    return block;
}

// Same layout as RenderBlock but with a single mask word, so sampler states must be below 32 and
// the first value sits at index 1.
std::vector<uint32_t> SamplerBlock(std::initializer_list<std::pair<uint32_t, uint32_t>> states) {
    std::vector<uint32_t> block{0};
    for (const auto& [state, value] : states) {
        block[0] |= 1u << state;
        block.push_back(value);
    }
    return block;
}

class GlShaderTest : public ::testing::Test {
protected:
    void SetUp() override {
        // A fatal failure in SetUp keeps gtest from running the test body, so no test goes on with
        // a device that did not start.
        ASSERT_TRUE(gl.Start());
        c = gl.Context();
    }
    void Apply(const std::vector<uint32_t>& block) {
        IGlShaderApplyRenderStates(c, uint32_t(block.size()), block.data());
    }
    void Samplers(uint32_t stage, const std::vector<uint32_t>& block) {
        IGlShaderApplySamplerStates(c, stage, uint32_t(block.size()), block.data());
    }
    // Copies the four floats out of the context, so a result stays as it was when later states
    // change the block. In the tests below, the second float is the reference divided by 255 and
    // the fourth is the number of the D3DCMP comparison.
    std::vector<float> Discard() const {
        const float* d = c->fragmentState.discardSettings;
        return {d[0], d[1], d[2], d[3]};
    }

    GlRig      gl;
    GlContext* c = nullptr;
};

TEST_F(GlShaderTest, BlocksSendWhatChangesAndReturnTheRestToDefaults) {
    // Made after SetUp, so the calls of the device's start are not in the list.
    GlCalls calls;
    Apply(RenderBlock({{D3DRS_SRCBLEND, D3DBLEND_SRCALPHA},
                       {D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA},
                       {D3DRS_CULLMODE, D3DCULL_NONE},
                       {D3DRS_ALPHABLENDENABLE, 1}}));
    EXPECT_EQ(calls.Named("glDisable"), std::vector<std::string>{Call("glDisable", {GL_CULL_FACE})});
    EXPECT_EQ(calls.Named("glEnable"), std::vector<std::string>{Call("glEnable", {GL_BLEND})});
    // The source and destination factors are two states but one GL call, so a half-changed pair
    // may be sent on the way. Only the last call has to carry both.
    EXPECT_EQ(calls.Named("glBlendFunc").back(),
              Call("glBlendFunc", {GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA}));

    // The same block again costs nothing.
    calls.Clear();
    Apply(RenderBlock({{D3DRS_SRCBLEND, D3DBLEND_SRCALPHA},
                       {D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA},
                       {D3DRS_CULLMODE, D3DCULL_NONE},
                       {D3DRS_ALPHABLENDENABLE, 1}}));
    EXPECT_TRUE(calls.calls.empty());

    // A block without the cull mode re-enables culling of GL's front faces
    // (counter-clockwise, the default), and the blend states go back.
    Apply(RenderBlock({}));
    // No Clear is needed here, because the list was just found empty. Whatever it holds now comes
    // from the empty block.
    EXPECT_EQ(calls.Named("glEnable"), std::vector<std::string>{Call("glEnable", {GL_CULL_FACE})});
    EXPECT_EQ(calls.Named("glCullFace"), std::vector<std::string>{Call("glCullFace", {GL_FRONT})});
    EXPECT_EQ(calls.Named("glDisable"), std::vector<std::string>{Call("glDisable", {GL_BLEND})});
    EXPECT_EQ(calls.Named("glBlendFunc").back(), Call("glBlendFunc", {GL_ONE, GL_ZERO}));
    // Culling and blending are plain GL state and have no place in the uniform block, so undoing
    // them must not cause an upload.
    EXPECT_TRUE(calls.Named("glBufferData").empty());
    // A state that dropped out of the block reads back as its default value, not as the last one
    // applied.
    EXPECT_EQ(IGlShaderGetRenderState(c, D3DRS_CULLMODE), D3DCULL_CCW);

    // Clockwise culls GL's back faces; stencil states map their tables.
    calls.Clear();
    Apply(RenderBlock({{D3DRS_CULLMODE, D3DCULL_CW},
                       {D3DRS_STENCILPASS, D3DSTENCILOP_INCRSAT},
                       {D3DRS_STENCILFUNC, D3DCMP_LESS}}));
    EXPECT_EQ(calls.Named("glCullFace"), std::vector<std::string>{Call("glCullFace", {GL_BACK})});
    // The two operations the block does not name come out as GL_KEEP. D3D's saturating increment
    // is GL_INCR, which stops at the maximum; the wrapping one in GL is GL_INCR_WRAP.
    EXPECT_EQ(calls.Named("glStencilOp"),
              std::vector<std::string>{Call("glStencilOp", {GL_KEEP, GL_KEEP, GL_INCR})});
    // The reference and the mask are not named either, and are sent as their defaults, 0 and all
    // ones.
    EXPECT_EQ(calls.Named("glStencilFunc"),
              std::vector<std::string>{Call("glStencilFunc", {GL_LESS, 0, 0xFFFFFFFF})});
}

TEST_F(GlShaderTest, AlphaTestHonoursItsComparisonAndUploadsOncePerBlock) {
    GlCalls calls;
    // Blend modes 2 and 8 test "less or equal" against 255 - r.
    Apply(RenderBlock({{D3DRS_ALPHATESTENABLE, 1},
                       {D3DRS_ALPHAREF, 0x7F},
                       {D3DRS_ALPHAFUNC, D3DCMP_LESSEQUAL}}));
    // 0x7F is 127, hence 127 / 255, and D3DCMP_LESSEQUAL is 4.
    EXPECT_EQ(Discard(), (std::vector<float>{1.0f, 127.0f / 255.0f, 0.0f, 4.0f}));
    // Three states feed the same four floats, yet the buffer is sent once, after the whole block
    // has been taken in.
    EXPECT_EQ(calls.Named("glBufferData").size(), 1u);

    LogCapture log;
    // Set singly, outside any block; the enable and the reference from the block above stay in
    // force and only the comparison moves to 5.
    IGlShaderSetRenderState(c, D3DRS_ALPHAFUNC, D3DCMP_GREATER);
    EXPECT_EQ(Discard()[3], 5.0f);
    EXPECT_FALSE(log.Has(u"not implemented"));
    // D3D's comparisons run from 1 to 8, so 9 has no meaning. It is logged and replaced by
    // D3DCMP_GREATEREQUAL, where the alpha test goes on working.
    IGlShaderSetRenderState(c, D3DRS_ALPHAFUNC, 9);
    EXPECT_TRUE(log.Has(u"Alpha function 0x9 not implemented"));
    EXPECT_EQ(Discard()[3], float(D3DCMP_GREATEREQUAL));

    // Always, or off: nothing is discarded.
    IGlShaderSetRenderState(c, D3DRS_ALPHAFUNC, D3DCMP_ALWAYS);
    EXPECT_EQ(Discard(), (std::vector<float>{0.0f, -1.0f, 0.0f, 0.0f}));
    calls.Clear();
    // The states go back to their defaults, but the four floats come out just as they were, so the
    // buffer need not be sent again.
    Apply(RenderBlock({}));
    EXPECT_EQ(Discard(), (std::vector<float>{0.0f, -1.0f, 0.0f, 0.0f}));
    EXPECT_TRUE(calls.Named("glBufferData").empty());
}

TEST_F(GlShaderTest, FogAndTextureFactorArePinnedAgainstBlocks) {
    IGlShaderSetRenderState(c, D3DRS_FOGENABLE, 1);
    IGlShaderSetRenderState(c, D3DRS_FOGCOLOR, 0x80FF0033);
    IGlShaderSetRenderState(c, D3DRS_TEXTUREFACTOR, 0x40102030);
    // Points into the context itself, so the checks further down read the live values and not a
    // copy.
    const float* fog = c->fragmentState.fogColor;
    // The colour is packed as ARGB and stored as RGBA: 0x80FF0033 gives red 0xFF, green 0, blue
    // 0x33 = 51 and, last, alpha 0x80 = 128.
    EXPECT_EQ(std::vector<float>(fog, fog + 4),
              (std::vector<float>{1.0f, 0.0f, 51.0f / 255.0f, 128.0f / 255.0f}));
    // The first block names a state and the second drops it, so the return to defaults really has
    // work to do. Fog and texture factor were set outside both blocks and must come through.
    Apply(RenderBlock({{D3DRS_SRCBLEND, D3DBLEND_ONE}}));
    Apply(RenderBlock({}));
    EXPECT_EQ(fog[0], 1.0f);
    EXPECT_EQ(c->fragmentState.textureFactor[3], 64.0f / 255.0f);
    IGlShaderSetRenderState(c, D3DRS_FOGENABLE, 0);
    // Colour bytes map to 0 to 1, so no fog colour can be mistaken for the -1 that stands for fog
    // switched off.
    EXPECT_EQ(std::vector<float>(fog, fog + 4), (std::vector<float>{-1.0f, -1.0f, -1.0f, -1.0f}));
    // After a reset the factor is white, as the cache says.
    IGlShaderResetStates(c);
    EXPECT_EQ(c->fragmentState.textureFactor[0], 1.0f);
    EXPECT_EQ(IGlShaderGetRenderState(c, D3DRS_TEXTUREFACTOR), 0xFFFFFFFFu);
}

TEST_F(GlShaderTest, SamplerStatesMapToTheUnitsSamplerObject) {
    GlCalls calls;
    GLuint  s2 = c->samplers[2];
    Samplers(2, SamplerBlock({{D3DSAMP_ADDRESSU, D3DTADDRESS_CLAMP},
                              {D3DSAMP_ADDRESSV, D3DTADDRESS_MIRROR},
                              {D3DSAMP_MINFILTER, D3DTEXF_POINT},
                              {D3DSAMP_MIPFILTER, D3DTEXF_LINEAR}}));
    // Four states make three calls: GL keeps the minifying and the mip filter in one parameter, so
    // point within a level and linear between levels become GL_NEAREST_MIPMAP_LINEAR.
    EXPECT_EQ(calls.Named("glSamplerParameteri"),
              (std::vector<std::string>{
                  Call("glSamplerParameteri", {s2, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE}),
                  Call("glSamplerParameteri", {s2, GL_TEXTURE_WRAP_T, GL_MIRRORED_REPEAT}),
                  Call("glSamplerParameteri", {s2, GL_TEXTURE_MIN_FILTER, GL_NEAREST_MIPMAP_LINEAR})}));

    // Address modes GL ES lacks wrap, with no GL error; the bias goes to the block.
    calls.Clear();
    LogCapture log;
    float      bias = -0.5f;
    uint32_t   bits;
    // Block values are 32-bit words, so the float bias travels as its bit pattern and not as a
    // converted number.
    std::memcpy(&bits, &bias, 4);
    // Reads off an error that may be pending from earlier calls, so that the next query speaks for
    // this block only.
    g_gl.glGetError();
    Samplers(5, SamplerBlock({{D3DSAMP_ADDRESSU, 4}, {D3DSAMP_MIPMAPLODBIAS, bits}}));
    EXPECT_EQ(g_gl.glGetError(), GLenum(GL_NO_ERROR));
    EXPECT_TRUE(log.Has(u"unsupported DX texture address mode 0x4, using GL_REPEAT"));
    // The biases are packed four to a vector: stage 5 is vector 5 / 4 = 1, component 5 % 4 = 1.
    EXPECT_EQ(c->fragmentState.samplerBiases[1][1], -0.5f);
    EXPECT_EQ(calls.Named("glBufferData").size(), 1u);

    // Anisotropy is clamped to the driver's limit, and not sent without the extension.
    calls.Clear();
    // The limit is written into the context by hand, so the result does not hang on what the
    // driver offers: 16 is asked for and 4 is sent. A limit of 1 below plays the driver without
    // the extension.
    c->maxAnisotropy = 4.0f;
    Samplers(0, SamplerBlock({{D3DSAMP_MINFILTER, D3DTEXF_ANISOTROPIC}, {D3DSAMP_MAXANISOTROPY, 16}}));
    EXPECT_EQ(calls.Named("glSamplerParameterf"),
              std::vector<std::string>{"glSamplerParameterf " + std::to_string(c->samplers[0]) +
                                       " 34046 4"});
    calls.Clear();
    c->maxAnisotropy = 1.0f;
    Samplers(1, SamplerBlock({{D3DSAMP_MAXANISOTROPY, 16}}));
    EXPECT_TRUE(calls.Named("glSamplerParameterf").empty());
}

// Every state a block may name (a state with a default) has a translation:
// the chunk checks refuse the others before they reach the fatal switch.
TEST_F(GlShaderTest, EveryStateABlockMayNameTranslates) {
    for (uint32_t state = 0; state < SHADER_RS_COUNT; ++state) {
        uint32_t def = IDxShaderRenderStateTable(state);
        // The value is the default plus one, so it cannot be passed over as unchanged. Nothing is
        // compared afterwards: getting through both loops is the test.
        if (def != NODEF)
            IGlShaderSetRenderState(c, state, def + 1);
    }
    for (uint32_t state = 0; state < SHADER_SAMPLER_STATE_COUNT; ++state) {
        uint32_t def = IDxShaderSamplerStateTable(state);
        if (def != NODEF) {
            std::vector<uint32_t> block{1u << state, def + 1};
            Samplers(3, block);
        }
    }
    std::vector<uint32_t> outside{1u << 9, 0, 1};  // state 9 (shade mode) has no default
    // The block has the right length for one named state, two mask words and one value, so it can
    // only be refused for the state itself.
    EXPECT_FALSE(IDxShaderIsRenderBlock(outside.data(), uint32_t(outside.size())));
}

TEST_F(GlShaderTest, ResetsKeepTheirSamplersAndBuffer) {
    GLuint sampler = c->samplers[7], depth = c->depthSampler, buffer = c->uniformBuffer;
    // With names of 0 the comparisons after the reset would hold even if nothing had ever been
    // made.
    ASSERT_NE(sampler, 0u);
    GlCalls calls;
    IGlShaderResetStates(c);
    EXPECT_EQ(c->samplers[7], sampler);
    EXPECT_EQ(c->depthSampler, depth);
    EXPECT_EQ(c->uniformBuffer, buffer);
    // Culling relies on this winding: the mapping of D3DCULL_CCW to GL_FRONT is right only while
    // counter-clockwise faces are the front ones.
    EXPECT_EQ(calls.Named("glFrontFace"), std::vector<std::string>{Call("glFrontFace", {GL_CCW})});
    EXPECT_EQ(calls.Named("glBindSampler 8"),
              std::vector<std::string>{Call("glBindSampler", {8, depth})});
    // While a sampler object is bound, its parameters replace those of the texture, so the depth
    // comparison has to be set on the sampler.
    EXPECT_EQ(calls.Named("glSamplerParameteri " + std::to_string(depth)),
              (std::vector<std::string>{
                  Call("glSamplerParameteri", {depth, GL_TEXTURE_COMPARE_MODE, GL_COMPARE_REF_TO_TEXTURE}),
                  Call("glSamplerParameteri", {depth, GL_TEXTURE_COMPARE_FUNC, GL_LEQUAL})}));
}

}  // namespace
