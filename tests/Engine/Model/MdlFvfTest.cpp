// Model vertex-format words, interleaving and the small geometry helpers.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "Engine/Gr/GrFvf.h"
#include "Engine/Model/MdlFvf.h"

TEST(MdlFvfTest, FileWordsAndStreams) {
    // The low bits stay where they are, file bits 4 and 5 move up to 8 and 9, and file bit 12
    // comes down to bit 4.
    EXPECT_EQ(MdlFvfFromFile(0x1007), 0x17u);
    EXPECT_EQ(MdlFvfFromFile(0x0035), 0x0305u);
    EXPECT_EQ(MdlFvfFromFile(0xC000 | 0x2001), 0x21u);  // bits 14 and 15 dropped
    // Two groups set bit 1; one group sets it only with `force`, as in the third row. Eight sets
    // fill bits 4 to 11, with tangent and bitangent above them.
    const struct {
        bool     normal, tangent, bitangent, force;
        uint32_t sets, groups, word;
    } rows[] = {
        {true, false, false, false, 1, 1, 0x15},
        {true, false, false, false, 1, 2, 0x17},
        {true, false, false, true, 0, 1, 0x7},
        {true, true, true, false, 8, 1, 0x3FF5},
        {false, false, false, false, 0, 0, 0x1},
    };
    for (const auto& r : rows) {
        uint32_t word = 0, size = 0;
        MdlFvfFromStreams(r.normal, r.tangent, r.bitangent, r.force, r.sets, r.groups, &word, &size);
        EXPECT_EQ(word, r.word);
        // The file word must be converted first, as the core's size function reads the core's bit
        // layout.
        EXPECT_EQ(size, GrFvfGetVertexSize(MdlFvfFromFile(word)));
    }
}

TEST(MdlFvfTest, InterleaveAtTheCoreOffsets) {
    uint32_t word, stride;
    MdlFvfFromStreams(true, true, false, false, 2, 2, &word, &stride);
    uint32_t fvf = MdlFvfFromFile(word);
    // Position, group index, normal, tangent and two sets of 8 bytes: 56 in all, so the fields
    // start at 0, 12, 16, 28, 40 and 48.
    ASSERT_EQ(stride, 12u + 4 + 12 + 12 + 16);
    float    pos[9] = {1, 2, 3, 4, 5, 6, 7, 8, 9}, nrm[9] = {0, 0, 1, 0, 1, 0, 1, 0, 0};
    float    tan[9] = {9, 9, 9, 8, 8, 8, 7, 7, 7};
    float    set0[6] = {0.1f, 0.2f, 0.3f, 0.4f, 0.5f, 0.6f}, set1[6] = {1, 2, 3, 4, 5, 6};
    const float* sets[] = {set0, set1};
    uint32_t groups[] = {2, 5};  // the second run cut at the last vertex
    std::vector<uint8_t> out(3 * stride);
    MdlFvfInterleave(out.data(), fvf, stride, 3, pos, nrm, tan, nullptr, sets, 2, groups);
    for (uint32_t v = 0; v < 3; ++v) {
        const uint8_t* p = out.data() + v * stride;
        float          f[3];
        uint32_t       g;
        std::memcpy(f, p, 12);
        EXPECT_EQ(f[0], pos[3 * v]);
        std::memcpy(&g, p + 12, 4);
        // Runs of 2 and 5 over three vertices: 0 and 1 are in group 0, vertex 2 in group 1.
        EXPECT_EQ(g, v < 2 ? 0u : 1u);
        std::memcpy(f, p + 16, 12);
        EXPECT_EQ(f[2], nrm[3 * v + 2]);
        std::memcpy(f, p + 28, 12);
        EXPECT_EQ(f[0], tan[3 * v]);
        std::memcpy(f, p + 40, 8);
        EXPECT_EQ(f[1], set0[2 * v + 1]);
        std::memcpy(f, p + 48, 8);
        EXPECT_EQ(f[0], set1[2 * v]);
    }
}

TEST(MdlFvfTest, TexcoordsEqualWithinAQuarterTexel) {
    uint32_t fvf = GR_FVF_POSITION | GR_FVF_TEXCOORDS(1);
    // `b` is off by exactly 1/256, which still counts as equal, and `c` by about 0.004, just over.
    // The differing positions in `b` must not matter.
    float    a[5] = {0, 0, 0, 0.5f, 0.5f}, b[5] = {9, 9, 9, 0.50390625f, 0.5f}, c[5] = {0, 0, 0, 0.5040f, 0.5f};
    EXPECT_TRUE(MdlFvfTexcoordsEqual(fvf, 20, a, b));
    EXPECT_FALSE(MdlFvfTexcoordsEqual(fvf, 20, a, c));
}

TEST(MdlFvfTest, ImpostorDistanceAndArea) {
    // 72 times the factor used below is about 489, so the lower bound of 3000 holds; 4000 times it
    // is about 27150, cut to 16000.
    EXPECT_EQ(ModelDefaultImpostorDistance(36, 72), 3000.0f);
    EXPECT_EQ(ModelDefaultImpostorDistance(36, 4000), 16000.0f);
    // Between the bounds, twice the first argument (800) outweighs the second (100), giving about
    // 5430.
    EXPECT_NEAR(ModelDefaultImpostorDistance(400, 100), 800 * 5.2083335f / 0.767327f, 0.01f);
    float a[3] = {0, 0, 0}, b[3] = {2, 0, 0}, c[3] = {0, 3, 0};
    EXPECT_EQ(TriangleArea(a, b, c), 3.0f);
    EXPECT_EQ(TriangleArea(a, b, b), 0.0f);
}
