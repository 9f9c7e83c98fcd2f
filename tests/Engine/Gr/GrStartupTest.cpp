/*
 * Checks three registries: start-up steps, vertex-format converters and kernels looked up by key.
 * The steps and their log g_ran stand at file scope, so they are constructed before a test runs,
 * and GrStartup then writes the log. The converter list is compared row by row with kConverters,
 * and ConvertFvf is then tried on two real vertices. The last test brings its own small Kernel
 * whose keys can share a hash.
 */
#include "Engine/Gr/GrStartup.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "Engine/Gr/GrFvf.h"

namespace {

// ---- Start-up steps ------------------------------------------------------------------------

std::vector<int> g_ran;

// Objects of one source file are constructed in the order of their definitions, so g_ran is ready
// before these, and they come up as 3, 1, 2. The number pushed is the place each step must take
// when run.
const GrStartupStep s_late{GR_STARTUP_POSTPROCESS, [] { g_ran.push_back(3); }, nullptr};
const GrStartupStep s_early{GR_STARTUP_PERF, [] { g_ran.push_back(1); }, nullptr};
const GrStartupStep s_middle{GR_STARTUP_CLOTH, [] { g_ran.push_back(2); }, [] {}};

TEST(GrStartup, StepsRunOnceInTheirOrderWhateverOrderTheyWereAdded) {
    GrStartup();
    EXPECT_TRUE(GrStartupIsDone());
    EXPECT_EQ(g_ran, (std::vector<int>{1, 2, 3}));
    // A second call must leave the log at three entries; a rerun would make it six.
    GrStartup();
    EXPECT_EQ(g_ran, (std::vector<int>{1, 2, 3}));
}

// ---- The vertex-format converters' keys ------------------------------------------------------

// The converters in registration order: destination, source, transform.
constexpr uint32_t kConverters[44][3] = {
    {0x1, 0x5, 0},     {0x5, 0x1, 0},     {0x5, 0x7, 1},     {0x101, 0x105, 0}, {0x105, 0x101, 0},
    {0x105, 0x105, 1}, {0x101, 0x103, 1}, {0x105, 0x107, 1}, {0x301, 0x305, 0}, {0x305, 0x301, 0},
    {0x305, 0x305, 1}, {0x305, 0x307, 1}, {0x701, 0x705, 0}, {0x705, 0x701, 0}, {0x705, 0x705, 1},
    {0x705, 0x707, 1}, {0xF01, 0xF05, 0}, {0xF05, 0xF01, 0}, {0xF05, 0xF05, 1}, {0xF05, 0xF07, 1},
    {0x5, 0x105, 0},   {0x5, 0x305, 0},   {0x5, 0x705, 0},   {0x5, 0xF05, 0},   {0x5, 0x107, 1},
    {0x5, 0x307, 1},   {0x5, 0x707, 1},   {0x5, 0xF07, 1},   {0x705, 0x105, 0}, {0x705, 0x305, 0},
    {0x105, 0x305, 0}, {0x705, 0x105, 1}, {0x705, 0x305, 1}, {0x105, 0x305, 1}, {0x141, 0x135, 0},
    {0x341, 0x335, 0}, {0x341, 0x337, 1}, {0x343, 0x337, 0}, {0x741, 0x735, 0}, {0x741, 0x737, 1},
    {0x743, 0x737, 0}, {0xF41, 0xF37, 1}, {0xF43, 0xF37, 0}, {0xF41, 0xF35, 0},
};

TEST(GrStartup, TheConvertersRegisterUnderTheirKeysInOrder) {
    uint32_t row = 0;
    for (const CIGrFvfConverter* c = GrFvfFirstConverter(); c; c = GrFvfNextConverter(c), ++row) {
        // Keeps a list that is too long from reading past the table; the check after the loop
        // catches one that is too short.
        ASSERT_LT(row, 44u);
        EXPECT_EQ(c->destFvf, kConverters[row][0]) << row;
        EXPECT_EQ(c->sourceFvf, kConverters[row][1]) << row;
        EXPECT_EQ(c->transform, kConverters[row][2]) << row;
        // Each is found by its own key, and no row drops groups without transforming.
        EXPECT_EQ(GrFvfFindConverter(c->destFvf, c->sourceFvf, c->transform), c) << row;
        EXPECT_TRUE(c->transform || (c->destFvf & GR_FVF_GROUP) || !(c->sourceFvf & GR_FVF_GROUP)) << row;
    }
    EXPECT_EQ(row, 44u);
}

TEST(GrStartup, EqualFormatsWithoutTransformCopyWithoutAConverter) {
    EXPECT_EQ(GrFvfFindConverter(0x105, 0x105, 0), nullptr);
    // Row 5 of the table has equal formats too, but transform 1: only that part of the key
    // separates this hit from the miss above.
    const CIGrFvfConverter* row5 = GrFvfFindConverter(0x105, 0x105, 1);
    ASSERT_NE(row5, nullptr);
    EXPECT_EQ(row5->transform, 1u);
    // The plain copy: bytes as they stand, the matrices not applied.
    float source[2][8] = {{1, 2, 3, 0, 0, 1, 0.25f, 0.5f}, {4, 5, 6, 1, 0, 0, 0.75f, 1}};
    float dest[2][8];
    GrMatrix doubling = {{{2, 0, 0, 0}, {0, 2, 0, 0}, {0, 0, 2, 0}}, GR_MATRIX_SCALE};
    ConvertFvf(dest, 0, 0x105, source, 0x105, 2, &doubling, 1, 0);
    EXPECT_EQ(std::memcmp(dest, source, sizeof(source)), 0);
    // The same call with the last argument 1 applies the matrix: x of the second vertex goes from
    // 4 to 8.
    ConvertFvf(dest, 0, 0x105, source, 0x105, 2, &doubling, 1, 1);
    EXPECT_EQ(dest[1][0], 8.0f);
    EXPECT_EQ(dest[1][6], 0.75f);  // texture coordinates are never transformed
}

// A registry of the kind modules keep: keys hash only to a slot, lookups
// compare the whole key, so two keys of one hash stay apart.
struct Kernel {
    struct Key {
        uint32_t n, flip;
        // {2, 0} gives 2 << 0 = 2 and {1, 1} gives 1 << 1 = 2, so only operator== can tell these
        // two apart.
        uint32_t GetHash() const { return n << flip; }
    };
    Kernel(uint32_t n_, uint32_t flip_) : n(n_), flip(flip_) { ListNodeInit2(&link); }
    bool      operator==(const Key& k) const { return k.n == n && k.flip == flip; }
    uint32_t  n, flip;
    THashLink link;
};

TEST(GrStartup, AKernelRegistryTellsKeysOfOneHashApart) {
    GrKernelRegistry<Kernel, Kernel::Key> registry(offsetof(Kernel, link));
    EXPECT_EQ(registry.SlotCount(), 8u);
    Kernel twoPlain(2, 0), oneFlipped(1, 1);
    registry.Add(&twoPlain, {2, 0});
    registry.Add(&oneFlipped, {1, 1});
    EXPECT_EQ(registry.Find({2, 0}), &twoPlain);
    EXPECT_EQ(registry.Find({1, 1}), &oneFlipped);
    EXPECT_EQ(registry.Find({1, 0}), nullptr);
    EXPECT_EQ(registry.First(), &twoPlain);
    EXPECT_EQ(registry.Next(&twoPlain), &oneFlipped);
    // The kernels are declared after the registry and so die before it; taking them out first
    // leaves it no links to dead objects.
    registry.Remove(&twoPlain);
    registry.Remove(&oneFlipped);
}

}  // namespace
