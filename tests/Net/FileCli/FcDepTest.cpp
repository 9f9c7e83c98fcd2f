/*
 * Loads small dependency tables, written out as 32-bit words, and checks the result code, what
 * stays loaded after a refusal, and the order in which bases are resolved. The loaded table
 * outlives the call that loaded it, so a test loads first and resolves afterwards, and the fixture
 * clears the table when the test ends.
 */
#include <gtest/gtest.h>

#include <vector>

#include "Net/FileCli/FcDep.h"

namespace {

using Words = std::vector<uint32_t>;

// cutBytes lowers only the reported size, so a table can end inside a word: {0} with a cut of 1 is
// 3 bytes, too few for the version word.
uint32_t Load(const Words& words, uint32_t cutBytes = 0) {
    return FcDepLoad(words.data(), uint32_t(words.size() * 4) - cutBytes);
}

// Entries go in with file id 0, so only the base id identifies them. The file id that comes back
// is compared with the table, which must therefore still be loaded.
std::vector<uint32_t> Resolve(Words baseIds, bool noDeps = false) {
    std::vector<FcFileBase> in, out;
    for (uint32_t b : baseIds)
        in.push_back({0, b});
    FcDepResolve(in.data(), uint32_t(in.size()), noDeps, &out);
    std::vector<uint32_t> bases;
    for (const FcFileBase& fb : out) {
        EXPECT_EQ(fb.fileId, FcDepGetFileId(fb.baseId));
        bases.push_back(fb.baseId);
    }
    return bases;
}

class FcDepTest : public ::testing::Test {
protected:
    void TearDown() override { FcDepClear(); }
};

TEST_F(FcDepTest, LoadResults) {
    struct Case {
        const char* what;
        Words       words;
        uint32_t    cut;
        uint32_t    result;
    };
    // A table is a version word, then records of file id, base id, dependencies and a closing 0.
    // In the second row 0x3002 is the file of base 0x2002, which needs 0x2001.
    const Case cases[] = {
        {"empty table", {0}, 0, FCDEP_LOADED},
        {"records", {0, 0x3001, 0x2001, 0, 0x3002, 0x2002, 0x2001, 0}, 0, FCDEP_LOADED},
        {"no version", {0}, 1, FCDEP_SHORT},
        {"version 1", {1}, 0, FCDEP_VERSION},
        {"record header cut off", {0, 0x3001}, 0, FCDEP_SHORT},
        {"file id 0", {0, 0, 0x2001, 0}, 0, FCDEP_FILE_ID_ZERO},
        {"base id 0", {0, 0x3001, 0, 0}, 0, FCDEP_BASE_ID_ZERO},
        {"no terminator", {0, 0x3001, 0x2001, 0x2002}, 0, FCDEP_DEPS_PAST_END},
        {"terminator cut", {0, 0x3001, 0x2001, 0}, 2, FCDEP_DEPS_PAST_END},
        {"duplicate base id", {0, 0x3001, 0x2001, 0, 0x3002, 0x2001, 0}, 0, FCDEP_DUPLICATE},
        {"saved file id", {0, 0x80003001u, 0x2001, 0}, 0, FCDEP_BAD_ID},
        {"saved base id", {0, 0x3001, 0x80002001u, 0}, 0, FCDEP_BAD_ID},
        {"saved dependency", {0, 0x3001, 0x2001, 0x80000005u, 0}, 0, FCDEP_BAD_ID},
        {"file id below base id", {0, 0x2000, 0x2001, 0}, 0, FCDEP_BAD_ID},
    };
    // Nothing is cleared between cases, so the "records" row also loads over the table left by the
    // row before it.
    for (const Case& c : cases)
        EXPECT_EQ(Load(c.words, c.cut), c.result) << c.what;
}

TEST_F(FcDepTest, RefusedTableKeepsTheOldOne) {
    ASSERT_EQ(Load({0, 0x3001, 0x2001, 0}), FCDEP_LOADED);
    // The record for 0x3005 is good by itself and the repeat comes after it, so finding no 0x2005
    // below shows that no part of a refused table is kept.
    EXPECT_EQ(Load({0, 0x3005, 0x2005, 0, 0x3006, 0x2005, 0}), FCDEP_DUPLICATE);
    EXPECT_EQ(FcDepCount(), 1u);
    EXPECT_EQ(FcDepGetFileId(0x2001), 0x3001u);
    EXPECT_EQ(FcDepGetFileId(0x2005), 0u);
}

TEST_F(FcDepTest, ResolvesDependenciesFirst) {
    // A=0x2001 needs B and C; B needs D; C needs D; E stands alone.
    ASSERT_EQ(Load({0, 0x3001, 0x2001, 0x2002, 0x2003, 0, 0x3002, 0x2002, 0x2004, 0,
                    0x3003, 0x2003, 0x2004, 0, 0x3004, 0x2004, 0, 0x3005, 0x2005, 0}),
              FCDEP_LOADED);
    struct Case {
        Words input;
        bool  noDeps;
        Words expect;
    };
    // Dependencies of one base come out last listed first: 0x2001 lists 0x2002 before 0x2003, yet
    // 0x2003 precedes it. Unrelated inputs keep their order, and repeats appear once.
    const Case cases[] = {
        {{0x2001}, false, {0x2004, 0x2003, 0x2002, 0x2001}},
        {{0x2005, 0x2002}, false, {0x2005, 0x2004, 0x2002}},
        {{0x2002, 0x2003, 0x2002}, false, {0x2004, 0x2002, 0x2003}},
        {{0x2001, 0x2009, 0x2005}, true, {0x2001, 0x2005}},  // unknown dropped
        {{0x2009}, false, {}},
        // A current file id (as the composite tables name files) stands for its base id.
        {{0x3002}, false, {0x2004, 0x2002}},
        {{0x3005, 0x2005}, false, {0x2005}},
        {{0x3009}, false, {}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Resolve(c.input, c.noDeps), c.expect);
}

TEST_F(FcDepTest, CyclesAndMissingDependenciesEnd) {
    // 0x2001 -> 0x2002 -> 0x2003 -> 0x2001; 0x2004 needs itself and the missing 0x2999.
    ASSERT_EQ(Load({0, 0x3001, 0x2001, 0x2002, 0, 0x3002, 0x2002, 0x2003, 0, 0x3003, 0x2003, 0x2001, 0,
                    0x3004, 0x2004, 0x2004, 0x2999, 0}),
              FCDEP_LOADED);
    // The need of 0x2003 for 0x2001 closes the circle and is not followed again, so the base asked
    // for still comes last.
    EXPECT_EQ(Resolve({0x2001}), (Words{0x2003, 0x2002, 0x2001}));
    EXPECT_EQ(Resolve({0x2002}), (Words{0x2001, 0x2003, 0x2002}));
    EXPECT_EQ(Resolve({0x2004}), (Words{0x2004}));
}

} // namespace
