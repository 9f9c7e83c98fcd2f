// The passes' built-in materials: the compiled bytes are what the content
// writer writes, the assembler's shader model 2 tokens are those written by
// hand in the DX9S fixture, and every pass program the GL ES back end
// translates is accepted by the reference GLSL ES compiler.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Engine/Gr/Dx9/Dx9ShaderBinary.h"
#include "Engine/Gr/Gles3/GlShaderGlsl.h"
#include "Engine/Gr/GrFvf.h"
#include "Engine/Gr/GrMatFile.h"
#include "Engine/Services/PostProc/PostProc.h"
#include "content/ContentPostProc.h"
#include "content/ContentShaderAsm.h"
#include "support/Glslang.h"

namespace builtin {
#include "Engine/Services/PostProc/PostProcBuiltin.inc"
}

namespace {

// Each pass is compared as a whole byte vector, so a difference in length fails as surely as a
// changed byte.
TEST(PostProcBuiltin, CompiledBytesAreWhatTheWriterWrites) {
    const std::vector<ContentBytes> written = ContentPostProcWrite();
    // Fatal on purpose: the loop indexes written by pass number, and a shorter result would be
    // read past its end.
    ASSERT_EQ(written.size(), size_t(POST_PASSES));
    for (uint32_t p = 0; p < POST_PASSES; ++p) {
        const std::vector<uint8_t> compiled(builtin::kPostMaterials[p],
                                            builtin::kPostMaterials[p] + builtin::kPostMaterialBytes[p]);
        // On a mismatch the message carries the command line for the include file, since that
        // array is generated and not edited by hand.
        EXPECT_EQ(compiled, written[p]) << "pass " << p
                                        << ": kv_content --postproc-builtins src/Engine/Services/PostProc/PostProcBuiltin.inc";
    }
}

// The ps_2_0 program of ContentDx9sFixtureText, assembled by hand there.
TEST(ContentShaderAsm, ShaderModelTwoTokensMatchTheHandAssembledFixture) {
    // Both successful assemblies and the rejected sources below share these two variables.
    std::vector<uint32_t> tokens;
    std::string           error;
    ASSERT_TRUE(ContentAssembleShader("ps_2_0\n"
                                      "dcl t0.xy\n"
                                      "dcl v0\n"
                                      "dcl_2d s0\n"
                                      "dcl_cube s1\n"
                                      "def c3, 0.25, 2, -1, 0\n"
                                      "texld r0, t0, s0\n"
                                      "texld r1, r0, s1\n"
                                      "mad r1, r1, c3.y, c3.z\n"
                                      "dp3_sat r2.x, r1, c0\n"
                                      "mul r0, r0, v0\n"
                                      "cmp r3, r1, r4, c1\n"
                                      "lrp r0.rgb, r3.x, r5, r0\n"
                                      "mov oC0, r0\n",
                                      &tokens, &error))
        << error;
    // The stream opens with the version token and closes with 0x0000FFFF. In each instruction
    // token, bits 24 to 27 count the tokens that follow: def is 0x05000051, then one destination
    // and four floats, 0.25 being 0x3E800000. The swizzle sits in bits 16 to 23 of a source, so
    // c3.y in the mad is 0xA0550003 and c3.z is 0xA0AA0003.
    const std::vector<uint32_t> expected = {
        0xFFFF0200,
        0x0200001F, 0x80000000, 0xB0030000,  // dcl t0.xy
        0x0200001F, 0x80000000, 0x900F0000,  // dcl v0
        0x0200001F, 0x90000000, 0xA00F0800,  // dcl_2d s0
        0x0200001F, 0x98000000, 0xA00F0801,  // dcl_cube s1
        0x05000051, 0xA00F0003, 0x3E800000, 0x40000000, 0xBF800000, 0x00000000,
        0x03000042, 0x800F0000, 0xB0E40000, 0xA0E40800,
        0x03000042, 0x800F0001, 0x80E40000, 0xA0E40801,
        0x04000004, 0x800F0001, 0x80E40001, 0xA0550003, 0xA0AA0003,
        0x03000008, 0x80110002, 0x80E40001, 0xA0E40000,
        0x03000005, 0x800F0000, 0x80E40000, 0x90E40000,
        0x04000058, 0x800F0003, 0x80E40001, 0x80E40004, 0xA0E40001,
        0x04000012, 0x80070000, 0x80000003, 0x80E40005, 0x80E40000,
        0x02000001, 0x800F0800, 0x80E40000,
        0x0000FFFF,
    };
    EXPECT_EQ(tokens, expected);

    // The token vector still holds the pixel program here, so the comparison below also requires
    // the assembler to replace its contents and not append to them.
    ASSERT_TRUE(ContentAssembleShader("vs_2_0\n"
                                      "dcl_position v0\n"
                                      "dcl_texcoord0 v2\n"
                                      "dcl_color v4\n"
                                      "mov oPos, v0\n"
                                      "mov oD0, v4\n"
                                      "mov oT0.xy, v2\n",
                                      &tokens, &error))
        << error;
    // The middle token of a dcl carries the usage in its low bits: 0 for position, 5 for texcoord,
    // 0xA for color. Register numbers are kept as written, gaps included, so v2 and v4 are not
    // packed down.
    const std::vector<uint32_t> vertex = {
        0xFFFE0200,
        0x0200001F, 0x80000000, 0x900F0000,  // dcl_position v0
        0x0200001F, 0x80000005, 0x900F0002,  // dcl_texcoord0 v2
        0x0200001F, 0x8000000A, 0x900F0004,  // dcl_color v4
        0x02000001, 0xC00F0000, 0x90E40000,  // mov oPos, v0
        0x02000001, 0xD00F0000, 0x90E40004,  // mov oD0, v4
        0x02000001, 0xE0030000, 0x90E40002,  // mov oT0.xy, v2
        0x0000FFFF,
    };
    EXPECT_EQ(tokens, vertex);

    // One mistake each: an unsupported version, an unknown dcl suffix, a second dcl operand, a
    // texld without its sampler, a numbered oPos and a sampler without a number. Only the refusal
    // is checked, not the error text.
    for (const char* bad : {"ps_1_1\ndcl t0\n", "ps_2_0\ndcl_foo v0\n", "ps_2_0\ndcl v0, v1\n",
                            "ps_2_0\ntexld r0, t0\n", "vs_2_0\nmov oPos1, v0\n", "ps_2_0\nmov r0, s\n"})
        EXPECT_FALSE(ContentAssembleShader(bad, &tokens, &error)) << bad;
}

// Each material is searched for its shader chunk, parsed and translated; the sources are gathered
// first and compiled together at the end.
TEST(PostProcBuiltin, EveryPassTranslatesToGlslThatGlslangAccepts) {
    std::vector<GlslangFile> files;
    for (uint32_t p = 0; p < POST_PASSES; ++p) {
        SCOPED_TRACE(testing::Message() << "pass " << p);
        uint32_t       body  = 0;
        const uint8_t* chunk = GrMatFileFindChunk(builtin::kPostMaterials[p], builtin::kPostMaterialBytes[p],
                                                  AMAT_CHUNK_DX9S, &body);
        ASSERT_NE(chunk, nullptr);
        Dx9sData data;
        // The length is the body size plus 8 because the pointer handed over starts at the chunk's
        // header, ahead of the body.
        ASSERT_TRUE(Dx9sParse(chunk, body + 8, &data));
        ASSERT_EQ(data.shaders.size(), 2u);
        ASSERT_EQ(data.techniques.size(), 1u);
        for (const DxShaderData& shader : data.shaders) {
            // These pointers borrow from the strings in shader.names, and the source struct
            // borrows from this vector in turn, so both must stay unchanged until the translation
            // returns.
            std::vector<const char*> names;
            for (const std::string& n : shader.names)
                names.push_back(n.c_str());
            GlShaderGlslSource s;
            s.tokens     = shader.tokens.data();
            s.tokenCount = uint32_t(shader.tokens.size());
            // The count is taken from the names; registers is passed as a bare pointer with no
            // count of its own.
            s.constCount = uint32_t(names.size());
            s.names      = names.data();
            s.registers  = shader.registers.data();
            // The passes read render targets: their stages are flipped.
            s.fvf      = shader.IsPixelShader() ? 0 : GR_FVF_POSITION;
            s.flipMask = shader.IsPixelShader() ? 0x3 : 0;
            GlslangFile file;
            GLenum      type = 0;
            ASSERT_TRUE(IGlShaderGlslTranslate(s, &file.text, &type));
            // The extension follows the type the translator reported, and glslang tells the stage
            // from it. It also keeps the two files of one pass apart.
            file.name = "pass" + std::to_string(p) + (type == GL_FRAGMENT_SHADER ? ".frag" : ".vert");
            files.push_back(file);
        }
    }
    // Comparing the returned text, instead of testing a flag, puts the compiler's messages into
    // the failure report.
    EXPECT_EQ(GlslangCheck(files), "");
}

}  // namespace
