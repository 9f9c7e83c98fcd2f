/*
 * Builds shader chunks from a small text notation, then checks that parsing gives their contents
 * back, that damaged chunks are refused, and that the right technique is picked for a level and a
 * pair of device shader versions. Chunk turns text into bytes, which go either to Dx9sParse or to
 * IDxShaderBinaryValidate; the technique test passes the parsed data on to
 * IDxShaderChooseTechnique. Passes refer to samplers and programs by index, so the order of the
 * lines in a text decides what each index means.
 */
#include "Engine/Gr/Dx9/Dx9ShaderBinary.h"

#include <gtest/gtest.h>

#include <string>

#include "content/ContentDx9s.h"
#include "support/LogCapture.h"

namespace {

// A text the writer rejects fails the test here. Without that check a row of the refusal test
// could pass merely because its chunk came out empty or incomplete.
ContentBytes Chunk(const std::string& text) {
    ContentBytes out;
    std::string  error;
    EXPECT_TRUE(ContentWriteDx9s(text, &out, &error)) << error;
    return out;
}

// Sampler 0, pixel program 0 and vertex program 1, so program index 2 is already past the table.
// The first line is 19 characters long with its newline; rows that replace it append kShaders +
// 19, and that number must follow any change to the line.
const char kShaders[] =
    "sampler 0 0x60 2 2\n"
    "shader 0xFFFF0101 0xFFFF : tint 0x10000\n"
    "shader 0xFFFE0101 0xFFFF\n";

TEST(Dx9sParse, TheSampleReadsBackFieldByField) {
    ContentBytes bytes = Chunk(ContentDx9sSampleText());
    Dx9sData     data;
    ASSERT_TRUE(Dx9sParse(bytes.data(), uint32_t(bytes.size()), &data));
    ASSERT_EQ(data.samplers.size(), 2u);
    // The first word is a mask with one value following for each set bit: 0x66 has four bits, so
    // four values. The refusal row with mask 0x60 and a single value is therefore one short.
    EXPECT_EQ(data.samplers[0].block, (std::vector<uint32_t>{0x66, 3, 3, 2, 2}));
    EXPECT_EQ(data.samplers[1].layer, 1u);
    ASSERT_EQ(data.shaders.size(), 2u);
    EXPECT_TRUE(data.shaders[0].IsPixelShader());
    EXPECT_FALSE(data.shaders[1].IsPixelShader());
    EXPECT_EQ(data.shaders[0].names, (std::vector<std::string>{"grModelColor", "tint"}));
    // Register words run parallel to the names, so tint owns 0x10001. The upper half holds the
    // count, which is why the word 0x5 is refused below.
    EXPECT_EQ(data.shaders[0].registers, (std::vector<uint32_t>{0x10000, 0x10001}));
    EXPECT_EQ(data.shaders[1].tokens.size(), 9u);
    ASSERT_EQ(data.techniques.size(), 3u);
    const Dx9sTechnique& medium = data.techniques[1];
    EXPECT_EQ(medium.name, "medium");
    EXPECT_EQ(medium.psVersion, 0x101);
    ASSERT_EQ(medium.passes.size(), 2u);
    const Dx9sPass& second = medium.passes[1];
    EXPECT_EQ(second.renderBlock, (std::vector<uint32_t>{0x8000000, 0, 1}));
    EXPECT_EQ(second.samplers, (std::vector<uint32_t>{1}));
    EXPECT_EQ(second.vertexShader, 2u);  // the shader count: generated
    EXPECT_EQ(second.texSources, (std::vector<uint32_t>{0x1002C}));
    EXPECT_EQ(second.transforms, (std::vector<uint32_t>{0x100}));
    EXPECT_EQ(second.vertexKeyBits, 0x300u);
    EXPECT_EQ(second.flags, 0x80u);
    EXPECT_TRUE(data.techniques[2].passes[0].renderBlock.empty());
}

// One fault per row, each refused whole; the rows written as text keep the
// rest of a valid chunk around the fault.
TEST(Dx9sParse, MalformedChunksAreRefused) {
    struct Row {
        const char* what;
        std::string text;
    } rows[] = {
        {"sampler index", std::string(kShaders) + "technique h 0 0\npass samplers=1 ps=0\n"},
        {"8 samplers", std::string(kShaders) + "technique h 0 0\npass samplers=0,0,0,0,0,0,0,0 ps=0\n"},
        {"8 coordinate sources", std::string(kShaders) + "technique h 0 0\npass ps=0 tex=0,0,0,0,0,0,0,0\n"},
        {"9 passes", std::string(kShaders) + "technique h 0 0\n" + [] {
             std::string p;
             for (int i = 0; i < 9; ++i)
                 p += "pass ps=0\n";
             return p;
         }()},
        {"block of wrong length", std::string(kShaders) + "technique h 0 0\npass rs=0x8000000,0 ps=0\n"},
        {"state without default", std::string(kShaders) + "technique h 0 0\npass rs=0x80,0,1 ps=0\n"},
        {"sampler block of wrong length", "sampler 0 0x60 2\n" + std::string(kShaders + 19)},
        {"sampler state without default", "sampler 0 0x10 0\n" + std::string(kShaders + 19)},
        {"pixel index past the table", std::string(kShaders) + "technique h 0 0\npass ps=2\n"},
        {"pixel index naming a vertex program", std::string(kShaders) + "technique h 0 0\npass ps=1\n"},
        {"vertex index naming a pixel program", std::string(kShaders) + "technique h 0 0\npass ps=0 vs=0\n"},
        {"register word without a count", "shader 0xFFFF0101 0xFFFF : tint 0x5\n"},
        {"tokens without an end", "shader 0xFFFF0101 0x1\n"},
    };
    for (const Row& row : rows) {
        ContentBytes bytes = Chunk(row.text);
        EXPECT_FALSE(IDxShaderBinaryValidate(bytes.data(), uint32_t(bytes.size()))) << row.what;
    }
    // Indexed by the fault number, so the names must stay in the order of ContentDx9sFault and
    // there must be one for each fault.
    const char* faults[] = {"offset before the chunk", "offset past its end", "long count",
                            "unterminated name", "size past the data"};
    for (uint32_t f = 0; f < CONTENT_DX9S_FAULTS; ++f) {
        ContentBytes bytes;
        ContentWriteDx9sMalformed(ContentDx9sFault(f), &bytes);
        EXPECT_FALSE(IDxShaderBinaryValidate(bytes.data(), uint32_t(bytes.size()))) << faults[f];
    }
    // Every cut of the valid sample is refused, never read past.
    ContentBytes sample = Chunk(ContentDx9sSampleText());
    for (uint32_t cut = 0; cut < sample.size(); ++cut) {
        ContentBytes part(sample.begin(), sample.begin() + cut);
        // The size field is rewritten to the shortened length, low byte first, so that a wrong
        // size alone does not cause the refusal: a cut at 300 stores 292, the bytes after the
        // 8-byte header. Pieces under 8 bytes have no whole header and go in as they are.
        if (part.size() >= 8)
            part[4] = uint8_t(cut - 8), part[5] = uint8_t((cut - 8) >> 8);
        EXPECT_FALSE(IDxShaderBinaryValidate(part.data(), uint32_t(part.size()))) << cut;
    }
    // The uncut sample must pass, or the refusals above would prove nothing.
    EXPECT_TRUE(IDxShaderBinaryValidate(sample.data(), uint32_t(sample.size())));
}

TEST(Dx9sTechnique, ChoiceByLetterAndVersions) {
    // Techniques are separated by bars, each with its name, pixel version and vertex version. The
    // chosen value is a position in that list, or 0xFFFFFFFF for none. Versions compare with the
    // low half of the device's words: in the first row 0x300 exceeds 0x200, which rules out high,
    // and medium at position 1 is taken.
    struct Row {
        const char* what;
        const char* techniques;
        uint32_t    level, ps, vs, chosen;
        bool        logged;
    } rows[] = {
        {"level 2, high needs 3.0: medium", "high 0x300 0x300|medium 0x101 0x101|low 0x101 0x101", 2,
         0xFFFF0200, 0xFFFE0200, 1, false},
        {"level 1, none by letter: the last qualifying", "high 0x101 0x101|medium 0x101 0x101", 1,
         0xFFFF0300, 0xFFFE0300, 1, false},
        {"level 3 past a high it cannot run", "high 0x300 0x300|low 0x101 0x101", 3, 0xFFFF0200,
         0xFFFE0200, 1, false},
        {"the first chosen by letter wins", "low 0x101 0x101|high 0x200 0x200", 3, 0xFFFF0200,
         0xFFFE0200, 0, false},
        {"another letter is taken at once", "xtra 0x101 0x101|high 0x101 0x101", 3, 0xFFFF0200,
         0xFFFE0200, 0, true},
        {"level 0 takes nothing", "low 0x101 0x101", 0, 0xFFFF0200, 0xFFFE0200, 0xFFFFFFFF, false},
        {"nothing qualifies", "low 0x200 0x101", 3, 0xFFFF0104, 0xFFFE0300, 0xFFFFFFFF, false},
        {"vertex version decides too", "high 0x101 0x300|low 0x101 0x101", 3, 0xFFFF0300,
         0xFFFE0200, 1, false},
    };
    for (const Row& row : rows) {
        std::string text = "shader 0xFFFF0101 0xFFFF\n";
        std::string list = row.techniques;
        // Each piece becomes a technique line with one pass on pixel program 0. After the last bar
        // the length is npos, which makes substr take the rest, and at becomes npos to end the
        // loop.
        for (size_t at = 0; at != std::string::npos;) {
            size_t bar = list.find('|', at);
            text += "technique " + list.substr(at, bar == std::string::npos ? bar : bar - at) +
                    "\npass ps=0\n";
            at = bar == std::string::npos ? bar : bar + 1;
        }
        ContentBytes bytes = Chunk(text);
        Dx9sData     data;
        ASSERT_TRUE(Dx9sParse(bytes.data(), uint32_t(bytes.size()), &data)) << row.what;
        // Created anew for each row and only after parsing, so the check below sees nothing but
        // what the choice itself logged.
        LogCapture log;
        EXPECT_EQ(IDxShaderChooseTechnique(data, row.level, row.ps, row.vs, 17), row.chosen)
            << row.what;
        EXPECT_EQ(log.Has(u"Invalid shader technique name for 17."), row.logged) << row.what;
    }
}

}  // namespace
