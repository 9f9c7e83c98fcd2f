/*
 * Checks the vertex programs that the generator builds from a shader key, a vertex format and a
 * list of coordinate words. Gen runs the generator and keeps its tokens, its constant map and the
 * disassembled text, so tests can compare whole programs, their last lines or single instructions.
 * Literals sit in a def after the last ordinary constant, while bone matrices start at register
 * 53. The final test sweeps the keys and checks register limits instead of text.
 */
#include "Engine/Gr/Dx9/Dx9ShaderGen.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "Engine/Gr/GrFvf.h"
#include "support/Dx9Recorder.h"
#include "support/LogCapture.h"

namespace {

using Lines = std::vector<std::string>;

// In the map, reg packs the first register in its low 16 bits and the register count in the high
// 16, so 0x40000 is four registers from c0.
struct Program {
    bool                  ok;
    std::vector<uint32_t> tokens;
    DxConstMap            map;
    Lines                 lines;
};

Program Gen(uint32_t key, uint32_t fvf, std::vector<uint32_t> words = {}, uint32_t bones = 10) {
    Program p;
    p.ok = IDxShaderGenerate(&p.tokens, &p.map, key, fvf, uint32_t(words.size()), words.data(),
                             bones);
    p.lines = Dx9Disassemble(p.tokens);
    return p;
}

// 0xFFFFFFFF marks an id without a map entry, so it cannot be mistaken for a constant at c0.
uint32_t RegOf(const Program& p, uint32_t id) {
    for (const DxConstPair& pair : p.map)
        if (pair.id == id)
            return pair.reg;
    return 0xFFFFFFFF;
}

bool Has(const Lines& lines, const std::string& line) {
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

size_t CountPrefix(const Lines& lines, const std::string& prefix) {
    return size_t(std::count_if(lines.begin(), lines.end(), [&](const std::string& l) {
        return l.compare(0, prefix.size(), prefix) == 0;
    }));
}

constexpr uint32_t NO_FOG = DX_KEY_FOG_NONE << DX_KEY_FOG_SHIFT;

TEST(Dx9ShaderGen, PositionOnlyIsOneTransform) {
    Program p = Gen(NO_FOG, D3DFVF_XYZ);
    ASSERT_TRUE(p.ok);
    // The raw stream is checked here without the disassembler: version token, declaration of v0,
    // one m4x4 into oPos, end token.
    EXPECT_EQ(p.tokens, (std::vector<uint32_t>{0xFFFE0101, 31, 0x80000000, 0x900F0000, 20,
                                               0xC00F0000, 0x90E40000, 0xA0E40000, 0xFFFF}));
    ASSERT_EQ(p.map.size(), 1u);
    EXPECT_EQ(p.map[0].id, 5u);
    EXPECT_EQ(p.map[0].reg, 0x40000u);
}

TEST(Dx9ShaderGen, SkinnedBonesSitAt53AndLiteralsFollowTheLastConstant) {
    Program p = Gen(NO_FOG, IDxFvfFromGrFvf(GR_FVF_POSITION | GR_FVF_GROUP), {}, 20);
    ASSERT_TRUE(p.ok);
    // The view-projection matrix fills c0 to c3, so the literals land in c4; the bone block at c53
    // does not count as the last constant. m4x3 reads three registers per bone, hence 20 bones
    // give a count of 60.
    EXPECT_EQ(p.lines, (Lines{"def c4, 768, 1, 0, 0", "dcl_position v0", "dcl_blendindices v1",
                              "mul r0.x, v1.z, c4.x", "mov a0.x, r0.x",
                              "m4x3 r0.xyz, v0, c[a0.x+53]", "mov r0.w, c4.y",
                              "m4x4 oPos, r0, c0"}));
    EXPECT_EQ(RegOf(p, DX_CONST_BONES), 53u | 60u << 16);
    EXPECT_EQ(RegOf(p, DX_CONST_VIEW_PROJ), 0x40000u);
    EXPECT_EQ(RegOf(p, DX_CONST_WORLD_VIEW_PROJ), 0xFFFFFFFFu);
}
const uint32_t kNormalTex1 = IDxFvfFromGrFvf(GR_FVF_POSITION | GR_FVF_NORMAL | GR_FVF_TEXCOORDS(1));

TEST(Dx9ShaderGen, OneLiteralEntryPerValue) {
    // Wrapped lighting uses 0.5 twice; the pool holds it once.
    Program p = Gen(NO_FOG | DX_KEY_DIFFUSE | DX_KEY_WRAP | 1, kNormalTex1);
    ASSERT_TRUE(p.ok);
    // The mad maps the dot product from -1..1 to 0..1: -1 gives -0.5 + 0.5 = 0, and 1 gives 1.
    EXPECT_TRUE(Has(p.lines, "mad r2.x, r2.x, c10.x, c10.x"));
    EXPECT_EQ(p.lines[0], "def c10, 0.5, 0, 1, 0");
    EXPECT_EQ(CountPrefix(p.lines, "def"), 1u);
}

TEST(Dx9ShaderGen, TwoColourLightingWithOneLight) {
    Program p = Gen(DX_KEY_DIFFUSE | DX_KEY_DUAL | NO_FOG | 1, kNormalTex1);
    ASSERT_TRUE(p.ok);
    // The two colours stay apart: r1 starts at zero, gathers the directional light and goes to
    // oD0, while the c7 term goes to oD1. The max with zero keeps a light behind the surface from
    // subtracting.
    EXPECT_EQ(p.lines, (Lines{"def c10, 0, 1, 0, 0", "dcl_position v0", "dcl_normal v2",
                              "dcl_texcoord v7", "m4x4 oPos, v0, c0", "m3x3 r0.xyz, v2, c4",
                              "dp3 r0.w, r0, r0", "rsq r0.w, r0.w", "mul r0.xyz, r0, r0.w",
                              "mov r1, c10.x", "mov r2, c7", "dp3 r3.x, r0, -c8",
                              "max r3.x, r3.x, c10.x", "mad r1, r3.x, c9, r1", "mov oD0, r1",
                              "mov oD1.xyz, r2", "mov oD1.w, c10.y"}));
}

TEST(Dx9ShaderGen, VertexColourWinsOverLighting) {
    uint32_t fvf = IDxFvfFromGrFvf(GR_FVF_POSITION | GR_FVF_NORMAL | GR_FVF_DIFFUSE);
    Program  p   = Gen(NO_FOG | DX_KEY_DIFFUSE | DX_KEY_DUAL | DX_KEY_EYE_TERM | 0x3F, fvf);
    ASSERT_TRUE(p.ok);
    // No def and no light constants may appear, although the key asks for seven lights of each
    // kind.
    EXPECT_EQ(p.lines, (Lines{"dcl_position v0", "dcl_normal v2", "dcl_color v5",
                              "m4x4 oPos, v0, c0", "mov oD0, v5", "mov oD1, v5"}));
}

// The low four bits of a word choose the vector and the next bits its space: 0x2C is kind 12 in
// space 2. Bit 0x200 asks for a third component, so 0x2C writes xy and 0x22C writes xyz. A word's
// place in the list picks the oT register, which is why a missing set still takes one.
TEST(Dx9ShaderGen, CoordinateSources) {
    struct Row {
        const char*           what;
        uint32_t              key, fvf;
        std::vector<uint32_t> words;
        Lines                 tail;  // the program's last lines
    } rows[] = {
        {"view position by a 3D transform keeps two components", NO_FOG, kNormalTex1, {0x1002C},
         {"m4x3 r0.xyz, v0, c4", "mov r0.w, c10.x", "mov r1.xyz, r0", "mov r1.w, c10.x",
          "dp4 r2.x, r1, c7", "dp4 r2.y, r1, c8", "mov oT0.xy, r2"}},
        {"reflected view eye vector with three components", NO_FOG, kNormalTex1, {0x2228},
         {"dp3 r3, -r1, r2", "add r3, r3, r3", "mad r3.xyz, -r3, r2, -r1", "mov oT0.xyz, r3"}},
        {"a set the format lacks writes zeros and still counts", NO_FOG, kNormalTex1, {0x1, 0x0},
         {"mov oT0.xy, c4.x", "mov oT1.xy, v7"}},
        {"a colour output after lighting wins", NO_FOG | DX_KEY_DIFFUSE, kNormalTex1, {0x20000 | 0x40000},
         {"mov oD0.xyz, r1", "mov oD0.w, c8.x", "mad oD0, v7.wyzx, c8.y, c8.y"}},
        {"the same derived vector once", NO_FOG, kNormalTex1, {0x2C, 0x22C},
         {"m4x3 r0.xyz, v0, c4", "mov r0.w, c7.x", "mov oT0.xy, r0", "mov oT1.xyz, r0"}},
        {"sphere map of the world normal", NO_FOG, kNormalTex1, {0x43B},
         {"mad r1.x, r0.x, c7.x, c7.x", "mad r1.y, -r0.y, c7.x, c7.x", "mov oT0.xy, r1"}},
        {"depth keeps the clip position for any word of kind 13", NO_FOG, kNormalTex1, {0x10D},
         {"rcp r1.y, r0.w", "mul r1.x, r0.z, r1.y", "mov oT0, r1"}},
        {"no coordinates", NO_FOG, kNormalTex1, {0xFFFFFFFF}, {"mov oT0.xy, c4.x"}},
    };
    for (const Row& row : rows) {
        Program p = Gen(row.key, row.fvf, row.words);
        ASSERT_TRUE(p.ok) << row.what;
        ASSERT_GE(p.lines.size(), row.tail.size()) << row.what;
        EXPECT_EQ(Lines(p.lines.end() - long(row.tail.size()), p.lines.end()), row.tail) << row.what;
    }
    Program clip = Gen(NO_FOG, kNormalTex1, {0x10D});
    // Output registers cannot be read back, so the position is computed in r0 and copied to oPos;
    // the depth code then divides r0.z by r0.w.
    EXPECT_TRUE(Has(clip.lines, "m4x4 r0, v0, c0"));
    EXPECT_TRUE(Has(clip.lines, "mov oPos, r0"));
}

TEST(Dx9ShaderGen, WordsWithoutAVectorWriteZerosWithALine) {
    LogCapture log;
    // A vertex program has two colour outputs, so the first two 0x20000 words use them up and the
    // third is reported. In the messages, 0x2F reads as kind 15, space 2.
    Program    p = Gen(NO_FOG, kNormalTex1, {0xE, 0x2F, 0x4A, 0x20000, 0x20000, 0x20000});
    ASSERT_TRUE(p.ok);
    EXPECT_TRUE(log.Has(u"Unhandled vector / space combination 14, 0."));
    EXPECT_TRUE(log.Has(u"Unhandled vector / space combination 15, 2."));
    EXPECT_TRUE(log.Has(u"Unhandled vector / space combination 10, 4."));
    EXPECT_TRUE(log.Has(u"Unhandled vector / space combination 0, 0."));  // a third colour
    EXPECT_EQ(CountPrefix(p.lines, "mov oT"), 3u);
    EXPECT_EQ(CountPrefix(p.lines, "mad oD"), 2u);
}

TEST(Dx9ShaderGen, TooManyConstantsFailCleanly) {
    // Seven lights of each kind and seven transformed sources need more than 53 registers.
    std::vector<uint32_t> words(7, 0x1002C);
    Program               p = Gen(DX_KEY_DIFFUSE | 0x3F, kNormalTex1, words);
    EXPECT_FALSE(p.ok);
    // The same lights fit without coordinate words, so it is the registers of the added transforms
    // that make the program above too large.
    EXPECT_TRUE(Gen(DX_KEY_DIFFUSE | 0x3F, kNormalTex1).ok);
}

// Every key over the formats and coordinate words of every kind and space:
// the generator never asserts, and a program it gives fits the registers.
TEST(Dx9ShaderGen, EveryKeyGeneratesOrFailsCleanly) {
    const uint32_t grFormats[] = {0x1, 0x105, 0x10D, 0x303, 0x341, 0x705};
    std::vector<uint32_t> words;
    // The mixed-in product and the modulus are both multiples of 0x100, so the upper bits vary
    // while the low byte keeps the chosen kind and space.
    for (uint32_t kind = 0; kind < 16; ++kind)
        for (uint32_t space = 0; space < 5; ++space)
            words.push_back(kind | space << 4 | (kind * 0x2100 + space * 0x20700) % 0x7FF00);
    words.push_back(0xFFFFFFFF);
    uint32_t generated = 0, refused = 0, at = 0;
    for (uint32_t grFvf : grFormats) {
        uint32_t fvf = IDxFvfFromGrFvf(grFvf);
        for (uint32_t bits = 0; bits < 32; ++bits)
            for (uint32_t fog = 0; fog < 3; ++fog)
                for (uint32_t lights = 0; lights < 64; ++lights) {
                    std::vector<uint32_t> set;
                    // Zero to seven words are taken by stepping through the 81 entries: with at =
                    // 10, entries 70 and 83 % 81 = 2.
                    for (uint32_t i = 0; i < (at % 8); ++i)
                        set.push_back(words[(at * 7 + i * 13) % words.size()]);
                    ++at;
                    Program p;
                    p.ok = IDxShaderGenerate(&p.tokens, &p.map, bits << 8 | fog << 6 | lights, fvf,
                                             uint32_t(set.size()), set.data(), 20);
                    if (!p.ok) {
                        ++refused;
                        continue;
                    }
                    ++generated;
                    ASSERT_EQ(p.tokens.back(), 0xFFFFu);
                    for (const DxConstPair& pair : p.map) {
                        // Bones start at register 53, so the limit covers the other constants:
                        // first register plus count may reach 53 but not pass it.
                        if (pair.id != DX_CONST_BONES) {
                            ASSERT_LE((pair.reg & 0xFFFF) + (pair.reg >> 16), 53u);
                        }
                    }
                }
    }
    // A generator that refused every key would pass the checks above; this demands that more than
    // half succeed.
    EXPECT_GT(generated, refused);
}

}  // namespace
