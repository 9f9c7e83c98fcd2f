/*
 * Checks the vertex format helpers: size and validity queries, the registry of fast converters,
 * the generic conversion walk, and the packing, depth and texture coordinate routines. The
 * converter tests compare three paths on the same input: a registered converter called directly,
 * ConvertFvfGeneric, and the public ConvertFvf. Random vertices and matrices from the two builders
 * below feed that comparison, while the other tests use small hand-computed cases. Expected floats
 * are compared exactly, so the hand-made inputs produce results without rounding. The death tests
 * pin the assertion text of calls that break a precondition.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "Engine/Gr/GrFvf.h"

namespace {

// The tables below write the same flags in hex: P is 0x1, G 0x2, N 0x4, D 0x8, F 0x40, and texture
// sets start at 0x100. So 0x105 is position, normal and one set, 12 + 12 + 8 = 32 bytes.
constexpr uint32_t P = GR_FVF_POSITION, G = GR_FVF_GROUP, N = GR_FVF_NORMAL, D = GR_FVF_DIFFUSE,
                   Tg = GR_FVF_TANGENT, B = GR_FVF_BITANGENT, F = GR_FVF_TANGENT_FRAME;

// Random vertex bytes whose floats are ordinary numbers and whose group words
// name matrices 0..7 (some beyond the palette of 5) with zero upper bytes.
std::vector<uint8_t> RandomVertices(std::mt19937& rng, uint32_t fvf, uint32_t count) {
    std::uniform_real_distribution<float> value(-2, 2);
    std::vector<uint8_t>                  out;
    for (uint32_t i = 0; i < count; ++i) {
        // Appends raw bytes, so fields are packed with no padding between them or between
        // vertices.
        auto put = [&](const void* p, size_t n) {
            out.insert(out.end(), static_cast<const uint8_t*>(p), static_cast<const uint8_t*>(p) + n);
        };
        auto floats = [&](int n) {
            for (int k = 0; k < n; ++k) {
                float f = value(rng);
                put(&f, 4);
            }
        };
        auto word = [&](uint32_t w) { put(&w, 4); };
        // The order of these tests is the field order inside a vertex. Swapping two of them keeps
        // the size right but makes the converters read the wrong fields.
        if (fvf & P)
            floats(3);
        if (fvf & G)
            word(rng() % 8);
        if (fvf & N)
            floats(3);
        if (fvf & D)
            word(rng());
        if (fvf & Tg)
            floats(3);
        if (fvf & B)
            floats(3);
        // A frame is three words, each holding one packed direction in its low 24 bits, so the top
        // byte stays zero.
        if (fvf & F)
            for (int k = 0; k < 3; ++k)
                word(rng() & 0xFFFFFF);
        for (uint32_t k = 0; k < 8; ++k)
            if (fvf & (GR_FVF_TEXCOORD0 << k))
                floats(2);
    }
    // Guards the builder itself: if it and the library disagree on a format's size, every later
    // comparison would be reading misaligned vertices.
    EXPECT_EQ(out.size(), size_t(count) * GrFvfGetVertexSize(fvf));
    return out;
}

std::vector<GrMatrix> RandomPalette(std::mt19937& rng, uint32_t count) {
    std::uniform_real_distribution<float> value(-1.5f, 1.5f);
    std::vector<GrMatrix>                 palette(count);
    for (GrMatrix& m : palette) {
        for (auto& row : m.m)
            for (float& v : row)
                v = value(rng);
        // The flags tell the routines which matrix parts to use; the texture transform test shows
        // the 3x3 part ignored when they are 0. Random matrices fill every element, so both flags
        // are set.
        m.flags = GR_MATRIX_ROTATE | GR_MATRIX_SCALE;
    }
    return palette;
}

// Gives failure messages the same notation as the tables. The longest result, 0x and eight digits
// with the terminator, needs 11 of the 16 bytes.
std::string Hex(uint32_t v) {
    char text[16];
    snprintf(text, sizeof(text), "0x%X", v);
    return text;
}

}  // namespace

TEST(GrFvf, SizesCountsAndValidity) {
    struct Row {
        uint32_t fvf, size, sets;
        bool     valid;
    };
    // Size and set count are also defined for invalid formats. The count follows the highest set
    // bit, the size the number of bits: 0x501 has sets 0 and 2, so it counts 3 sets but is 12 + 16
    // = 28 bytes. Such a gap makes it invalid, as do a missing position (0x2), a frame beside a
    // normal, tangent or bitangent (0x45, 0x51, 0x61) and unknown bits (0x181, 0x10001). The empty
    // format 0 is valid.
    const Row rows[] = {
        {0x1, 12, 0, true},       {0x5, 24, 0, true},      {0x105, 32, 1, true},
        {0x337, 68, 2, true},    {0x341, 40, 2, true},    {0xF01, 44, 4, true},
        {0x80, 0, 0, false},      {0, 0, 0, true},         {0x705, 48, 3, true},
        {0x109, 24, 1, true},     {0x301, 28, 2, true},    {0xFF01, 76, 8, true},
        {0x501, 28, 3, false},    {0x200, 8, 2, false},    {0x10001, 12, 0, false},
        {0x2, 4, 0, false},       {0x3, 16, 0, true},      {0x41, 24, 0, true},
        {0x45, 36, 0, false},     {0x51, 36, 0, false},    {0x61, 36, 0, false},
        {0x135, 56, 1, true},     {0xF43, 60, 4, true},    {0x181, 20, 1, false},
    };
    for (const Row& r : rows) {
        EXPECT_EQ(GrFvfGetVertexSize(r.fvf), r.size) << Hex(r.fvf);
        EXPECT_EQ(GR_FVF_TEXCOORD_COUNT(r.fvf), r.sets) << Hex(r.fvf);
        EXPECT_EQ(GrFvfIsValid(r.fvf), r.valid) << Hex(r.fvf);
    }
    // For valid formats the set count and the size agree, which the back ends' strides rely on.
    for (uint32_t fvf = 0; fvf <= 0xFFFF; ++fvf) {
        // Invalid formats would break the equation: 0x501 is 28 bytes, while 12 + 8 * 3 gives 36.
        if (!GrFvfIsValid(fvf))
            continue;
        // The mask keeps the non-texture fields, so the remainder must be exactly 8 bytes for each
        // set.
        uint32_t fields = GrFvfGetVertexSize(fvf & 0x7F);
        ASSERT_EQ(GrFvfGetVertexSize(fvf), fields + 8 * GR_FVF_TEXCOORD_COUNT(fvf)) << Hex(fvf);
    }
    uint32_t fvf, size;
    // Two sets, a group word, position and normal add up to 12 + 4 + 12 + 16 = 44 bytes.
    GrFvfMake(1, 2, 3, &fvf, &size);
    EXPECT_EQ(fvf, P | G | N | GR_FVF_TEXCOORDS(2));
    EXPECT_EQ(size, 44u);
    GrFvfMake(0, 1, 1, &fvf, &size);
    EXPECT_EQ(fvf, 0x101u);
    EXPECT_EQ(size, 20u);
}

TEST(GrFvf, RegistryHoldsTheFastPathsInOrder) {
    // Each row is destination, source, transform, in the order the list is walked. Only the start
    // of the list is pinned by content; the rest is covered by the total count.
    const uint32_t expected[][3] = {
        {0x001, 0x005, 0}, {0x005, 0x001, 0}, {0x005, 0x007, 1}, {0x101, 0x105, 0},
        {0x105, 0x101, 0}, {0x105, 0x105, 1}, {0x101, 0x103, 1}, {0x105, 0x107, 1},
    };
    std::vector<const CIGrFvfConverter*> all;
    for (const CIGrFvfConverter* c = GrFvfFirstConverter(); c; c = GrFvfNextConverter(c))
        all.push_back(c);
    ASSERT_EQ(all.size(), 44u);
    for (size_t i = 0; i < std::size(expected); ++i) {
        EXPECT_EQ(all[i]->destFvf, expected[i][0]) << i;
        EXPECT_EQ(all[i]->sourceFvf, expected[i][1]) << i;
        EXPECT_EQ(all[i]->transform, expected[i][2]) << i;
    }
    for (const CIGrFvfConverter* c : all) {
        // Finding the very same object also proves that keys are unique, since a duplicate key
        // would return one entry for both.
        EXPECT_EQ(GrFvfFindConverter(c->destFvf, c->sourceFvf, c->transform), c);
        // Pins the hash formula. For destination 0x105, source 0x101 and no transform it is 0x202
        // ^ 0x10 ^ 0 ^ 0x105 = 0x317.
        EXPECT_EQ((GrFvfConverterKey{c->destFvf, c->sourceFvf, c->transform}.GetHash()),
                  (c->sourceFvf * 2) ^ (c->destFvf >> 4) ^ c->transform ^ c->destFvf);
        EXPECT_TRUE(GrFvfIsValid(c->destFvf) && GrFvfIsValid(c->sourceFvf));
    }
    // An identical format without a transform has no converter, because ConvertFvf copies the
    // bytes in that case.
    EXPECT_EQ(GrFvfFindConverter(0x105, 0x105, 0), nullptr);
    // Dropping the group word always implies a transform, so the variant without one is not
    // registered.
    EXPECT_EQ(GrFvfFindConverter(0x101, 0x103, 0), nullptr);
}

// Once the group word is gone, nothing records which matrix a vertex belongs to, so a converter
// that drops it must apply the matrix. The pattern escapes the bars and parentheses because the
// message is matched as a regular expression.
TEST(GrFvfDeathTest, RegistrationMustNotDropGroupsWithoutTransform) {
    EXPECT_DEATH(CIGrFvfConverter(nullptr, P, P | G, 0),
                 "transform \\|\\| \\(destFvf & GR_FVF_GROUP\\)");
}

// Every registered converter against the generic walk, byte for byte, on
// random vertices whose group bytes reach beyond the palette; and ConvertFvf
// with and without a requested transform against the generic walk.
TEST(GrFvf, FastPathsEqualTheGenericConversion) {
    // The fixed seed makes a failure reproducible, though adding a random draw anywhere changes
    // all data after it.
    std::mt19937          rng(29);
    std::vector<GrMatrix> palette = RandomPalette(rng, 5);
    constexpr uint32_t    COUNT   = 37;
    for (const CIGrFvfConverter* c = GrFvfFirstConverter(); c; c = GrFvfNextConverter(c)) {
        std::vector<uint8_t> src = RandomVertices(rng, c->sourceFvf, COUNT);
        size_t               dstBytes = size_t(COUNT) * GrFvfGetVertexSize(c->destFvf);
        // The two buffers start with different fill bytes, so a byte that either path fails to
        // write shows up as a mismatch.
        std::vector<uint8_t> fast(dstBytes, 0xCD), generic(dstBytes, 0xAB);
        uint8_t* end = c->Convert(fast.data(), src.data(), COUNT, palette.data(), 5);
        EXPECT_EQ(end, fast.data() + dstBytes);
        ConvertFvfGeneric(generic.data(), c->destFvf, src.data(), c->sourceFvf, COUNT,
                          palette.data(), 5, c->transform);
        EXPECT_EQ(fast, generic) << Hex(c->destFvf) << " <- " << Hex(c->sourceFvf) << " +T "
                                 << c->transform;

        for (uint32_t t : {0u, 1u}) {
            // Requesting a transform into a grouped destination trips an assertion, which the last
            // test covers.
            if (t && (c->destFvf & G))
                continue;
            // ConvertFvf transforms on request, and also by itself when the source has groups and
            // the destination has none. The generic walk does not infer this here, so it is told
            // explicitly.
            uint32_t effective = t || ((c->sourceFvf & G) && !(c->destFvf & G));
            // One vertex of room before the converted ones: the start index.
            std::vector<uint8_t> viaApi(dstBytes + dstBytes / COUNT, 0x11), reference(dstBytes, 0x22);
            // The start index counts destination vertices, not bytes. Passing 7 checks that any
            // nonzero transform value works like 1.
            ConvertFvf(viaApi.data(), 1, c->destFvf, src.data(), c->sourceFvf, COUNT,
                       palette.data(), 5, t ? 7 : 0);
            // This is the plain copy case, so the reference is the source itself.
            if (c->destFvf == c->sourceFvf && !effective)
                reference.assign(src.begin(), src.end());
            else
                ConvertFvfGeneric(reference.data(), c->destFvf, src.data(), c->sourceFvf, COUNT,
                                  palette.data(), 5, effective);
            EXPECT_TRUE(std::equal(reference.begin(), reference.end(), viaApi.begin() + dstBytes / COUNT))
                << Hex(c->destFvf) << " <- " << Hex(c->sourceFvf) << " requested " << t;
            EXPECT_EQ(viaApi[0], 0x11);
        }
    }
}

TEST(GrFvf, GenericConversionCases) {
    // Rows hold x, y and z, with the translation in the fourth column. Flags of 0 mark a matrix
    // that only translates.
    GrMatrix palette[3] = {
        {{{1, 0, 0, 10}, {0, 1, 0, 20}, {0, 0, 1, 30}}, 0},
        {{{2, 0, 0, 0}, {0, 2, 0, 0}, {0, 0, 2, 1}}, GR_MATRIX_SCALE},
        {{{0, -1, 0, 0}, {1, 0, 0, 0}, {0, 0, 1, 0}}, GR_MATRIX_ROTATE},
    };
    struct In {
        float    p[3];
        uint32_t group;
        float    n[3];
    };
    // Group bytes 1 and 2 select their matrices; 3 and 200 lie beyond the palette and take matrix 0.
    const In in[4] = {{{1, 2, 3}, 1, {0, 0, 1}},
                      {{1, 2, 3}, 2, {1, 0, 0}},
                      {{1, 2, 3}, 3, {0, 1, 0}},
                      {{1, 2, 3}, 200, {0, 1, 0}}};
    float out[4][6];
    ConvertFvf(out, 0, P | N, in, P | G | N, 4, palette, 3, 0);  // ungrouping transforms
    // Matrix 1 takes (1, 2, 3) to (2, 4, 2 * 3 + 1 = 7), and matrix 2 to (-2, 1, 3). Normals skip
    // the translation and are not renormalized, so (0, 0, 1) becomes (0, 0, 2) under the scale.
    const float expected[4][6] = {{2, 4, 7, 0, 0, 2},
                                  {-2, 1, 3, 0, 1, 0},
                                  {11, 22, 33, 0, 1, 0},
                                  {11, 22, 33, 0, 1, 0}};
    for (int v = 0; v < 4; ++v)
        for (int k = 0; k < 6; ++k)
            EXPECT_EQ(out[v][k], expected[v][k]) << v << " " << k;

    // Same grouped format, no transform: bytes copied, matrices ignored.
    In same[4];
    ConvertFvf(same, 0, P | G | N, in, P | G | N, 4, palette, 3, 0);
    EXPECT_EQ(std::memcmp(same, in, sizeof(in)), 0);

    // Transform without groups: matrix 0 for every vertex.
    float pn[2][6] = {{0, 0, 0, 1, 0, 0}, {1, 1, 1, 0, 0, 1}}, moved[2][6];
    // Passing palette + 1 makes the scale matrix number 0, so (1, 1, 1) moves to (2, 2, 3).
    ConvertFvf(moved, 0, P | N, pn, P | N, 2, palette + 1, 1, 1);
    EXPECT_EQ(moved[1][0], 2);
    EXPECT_EQ(moved[1][2], 3);
    EXPECT_EQ(moved[0][3], 2);

    // One set widened to three and three narrowed to one.
    float one[2][8] = {{1, 2, 3, 4, 5, 6, 7, 8}, {9, 10, 11, 12, 13, 14, 15, 16}};
    float three[2][12];
    ConvertFvf(three, 0, P | N | GR_FVF_TEXCOORDS(3), one, P | N | GR_FVF_TEXCOORDS(1), 2, nullptr, 0, 0);
    // Six floats of position and normal come first, so set 0 is at 6 and 7, and the added sets at
    // 8 to 11 must be zero.
    EXPECT_EQ(three[1][6], 15);
    EXPECT_EQ(three[1][7], 16);
    for (int k = 8; k < 12; ++k)
        EXPECT_EQ(three[1][k], 0);
    float back[2][8];
    ConvertFvf(back, 0, P | N | GR_FVF_TEXCOORDS(1), three, P | N | GR_FVF_TEXCOORDS(3), 2, nullptr, 0, 0);
    EXPECT_EQ(std::memcmp(back, one, sizeof(one)), 0);

    // A missing colour is transparent black; a tangent frame copies unchanged even when transformed.
    struct Framed {
        float    p[3];
        uint32_t frame[3];
    } framed = {{1, 1, 1}, {0x123456, 0x808080, 0xFF00FF}};
    struct Coloured {
        float    p[3];
        uint32_t colour;
        uint32_t frame[3];
    } coloured;
    // The nonzero fill proves that the converter really writes the zero colour.
    std::memset(&coloured, 0x5A, sizeof(coloured));
    ConvertFvf(&coloured, 0, P | D | F, &framed, P | F, 1, palette + 2, 1, 1);
    EXPECT_EQ(coloured.colour, 0u);
    EXPECT_EQ(coloured.p[0], -1);
    EXPECT_EQ(std::memcmp(coloured.frame, framed.frame, 12), 0);
}

TEST(GrFvf, TangentFramePacking) {
    struct Row {
        float    v[3];
        uint32_t word;
    };
    // Each word holds x in bits 16 to 23, y in 8 to 15 and z in 0 to 7. The rows fit (v + 1) *
    // 127.5 rounded to nearest: 0.5 gives 191.25, 0xBF, and -0.5 gives 63.75, 0x40.
    const Row rows[] = {
        {{0, 0, 1}, 0x8080FF},
        {{1, 0, 0}, 0xFF8080},
        {{0, -1, 0}, 0x800080},
        // A normal through a scaled matrix reaches past 1: it clamps, not wraps to 0x00.
        {{1.01f, -1.01f, 0}, 0xFF0080},
        {{0.5f, -0.5f, 1e30f}, 0xBF40FF},
    };
    for (const Row& r : rows)
        EXPECT_EQ(GrFvfPackDirection(r.v), r.word) << Hex(r.word);

    // Through the converter: normal, tangent and bitangent become the frame, after the matrix.
    struct In {
        float p[3], n[3], t[3], b[3];
    } in = {{0, 0, 0}, {0, 0, 1}, {1, 0, 0}, {0, 1, 0}};
    struct Out {
        float    p[3];
        uint32_t frame[3];
    } out;
    ConvertFvf(&out, 0, P | F, &in, P | N | Tg | B, 1, nullptr, 0, 0);
    EXPECT_EQ(out.frame[0], 0x8080FFu);
    EXPECT_EQ(out.frame[1], 0xFF8080u);
    EXPECT_EQ(out.frame[2], 0x80FF80u);
    // Scaling the unit axes by 1.01 would give 2.01 * 127.5, about 256, which no longer fits a
    // byte, so the unchanged words show that clamping happens after the matrix.
    GrMatrix scaled = {{{1.01f, 0, 0, 0}, {0, 1.01f, 0, 0}, {0, 0, 1.01f, 0}}, GR_MATRIX_SCALE};
    ConvertFvf(&out, 0, P | F, &in, P | N | Tg | B, 1, &scaled, 1, 1);
    EXPECT_EQ(out.frame[0], 0x8080FFu);
    EXPECT_EQ(out.frame[1], 0xFF8080u);
    // Without all three directions in the source the frame is zero.
    ConvertFvf(&out, 0, P | F, &in, P | N, 1, nullptr, 0, 0);
    EXPECT_EQ(out.frame[0], 0u);
    EXPECT_EQ(out.frame[2], 0u);
}

TEST(GrFvf, MissesGoToTheTraceHook) {
    // Static storage lets the lambda use the list without a capture, which it needs to convert to
    // a plain function pointer. The list is cleared because it outlives a single run of the test.
    static std::vector<std::string> traced;
    traced.clear();
    GrFvfTraceProc previous = GrFvfSetTraceHook([](const char* format, uint32_t s, uint32_t d,
                                                   const char* t) {
        char text[200];
        snprintf(text, sizeof(text), format, s, d, t);
        traced.push_back(text);
    });
    float in[6] = {1, 2, 3, 4, 5, 6}, out[6];
    ConvertFvf(out, 0, P, in, P | N, 1, nullptr, 0, 0);  // a registered pair
    ConvertFvf(out, 0, P | D, in, P | N, 1, nullptr, 0, 0);
    // Restored before the assertions, since a failing ASSERT_EQ returns at once and would leave
    // the hook installed for later tests.
    GrFvfSetTraceHook(previous);
    // Only the second conversion is traced, because the first has a registered converter.
    ASSERT_EQ(traced.size(), 1u);
    EXPECT_EQ(traced[0], "ConvertFvf(): No fast path for conversion from 0x5 to 0x9 transform false");
}

TEST(GrFvf, DepthsTakeThePlaneOfTheGroupWord) {
    struct V {
        float    p[3];
        uint32_t group;
    };
    // Word 7 and a word with upper bytes set lie beyond the two planes: plane 0.
    const V     v[4]      = {{{1, 2, 3}, 0}, {{1, 2, 3}, 1}, {{1, 2, 3}, 7}, {{1, 2, 3}, 0x101}};
    // A plane is four floats, and the depth is the dot product with the position plus the fourth:
    // plane 1 gives 1 + 2 - 1 = 2. The whole group word is compared, since 0x101 cut to its low
    // byte would pick plane 1 and give 2 instead of 3.
    const float planes[8] = {0, 0, 1, 0, 1, 1, 0, -1};
    float       depths[4];
    GrFvfComputeDepths(depths, v, P | G, 4, planes, 2);
    const float expected[4] = {3, 2, 3, 3};
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(depths[i], expected[i]) << i;
    // The format P | D has the same 16-byte stride, so the words are now read as colours and must
    // not select a plane.
    GrFvfComputeDepths(depths, v, P | D, 2, planes + 4, 1);  // no group: the first plane
    EXPECT_EQ(depths[0], 2);
    EXPECT_EQ(depths[1], 2);
}

TEST(GrFvfDeathTest, TextureTransforms) {
    struct Row {
        GrMatrix m;
        float    u, v;
    };
    // Vertices P|T2, transforming set 1 of (u, v) = (2, 3).
    const Row rows[] = {
        {{{{5, 5, 0, 0}, {5, 5, 0, 0}, {0, 0, 1, 0}}, 0}, 2, 3},  // translation only, and none
        {{{{5, 5, 0, 1}, {5, 5, 0, -1}, {0, 0, 1, 0}}, 0}, 3, 2},
        {{{{2, 5, 0, 1}, {5, 4, 0, 0}, {0, 0, 1, 0}}, GR_MATRIX_SCALE}, 5, 12},
        {{{{0, -1, 0, 1}, {1, 0, 0, 0}, {0, 0, 1, 0}}, GR_MATRIX_ROTATE}, -2, 2},
    };
    for (const Row& r : rows) {
        // Set 1 sits at floats 5 and 6, after the position and set 0. Set 0 and the second vertex
        // hold markers that must survive.
        float vertices[2][7] = {{0, 0, 0, 8, 8, 2, 3}, {0, 0, 0, 8, 8, 7, 7}};
        GrFvfTransformTexCoords(vertices, 0, P | GR_FVF_TEXCOORDS(2), 1, 1, r.m);
        EXPECT_EQ(vertices[0][5], r.u) << r.m.flags;
        EXPECT_EQ(vertices[0][6], r.v) << r.m.flags;
        EXPECT_EQ(vertices[0][3], 8);
        EXPECT_EQ(vertices[1][5], 7);  // beyond count
    }
    GrMatrix m{};
    float    vertex[5] = {};
    // Set indices start at 0, so index 1 is already out of range for a format with one set.
    EXPECT_DEATH(GrFvfTransformTexCoords(vertex, 0, P | GR_FVF_TEXCOORDS(1), 1, 1, m),
                 "texCoord < GR_FVF_TEXCOORD_COUNT");
    EXPECT_DEATH(GrFvfTransformTexCoords(vertex, 0, P, 0, 1, m), "texCoord < GR_FVF_TEXCOORD_COUNT");
}

TEST(GrFvfDeathTest, TransformIntoAGroupedDestination) {
    float in[4] = {}, out[4];
    GrMatrix m{};
    // A grouped destination keeps its matrix indices for a later transform, so applying a matrix
    // now is refused even when source and destination formats match.
    EXPECT_DEATH(ConvertFvf(out, 0, P | G, in, P | G, 1, &m, 1, 1), "!transform \\|\\| !\\(destFvf");
}
