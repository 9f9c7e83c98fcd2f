/*
 * Checks the table that gives each shader constant name an id and a register count. The table
 * lasts for the whole process, so ids are compared with the count at the start of a test, and each
 * test uses names of its own. Only the first test needs an empty table and therefore runs in a
 * child process.
 */
#include "Engine/Gr/GrMatConst.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "support/LogCapture.h"

namespace {

TEST(GrMatConst, FirstNameOfTheProcessGetsIdZeroAndKeepsIt) {
    // In this style the child starts the test program anew and runs only this test, where a plain
    // fork would inherit the names registered so far.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // In a fresh process, so that no other test registered first.
    EXPECT_EXIT(
        {
            bool ok = GrMatConstRegister("waterTint", 1) == 0 && GrMatConstRegister("waterTint", 1) == 0 &&
                      GrMatConstGetCount() == 1 && GrMatConstRegister("skyColor", 3) == 1;
            std::exit(ok ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST(GrMatConst, IdsAreDenseAndNamesAreCaseSensitive) {
    uint32_t first = GrMatConstGetCount();
    EXPECT_EQ(GrMatConstRegister("dense.Glow", 2), first);
    EXPECT_EQ(GrMatConstRegister("dense.glow", 2), first + 1);
    // Asking for an unknown name registers it, so this spelling takes the next id.
    EXPECT_EQ(GrMatConstGetId("dense.GLOW"), first + 2);
    EXPECT_EQ(GrMatConstGetId("dense.glow"), first + 1);
    EXPECT_STREQ(DdiMatConstGetName(first), "dense.Glow");
    EXPECT_STREQ(DdiMatConstGetName(first + 2), "dense.GLOW");
    EXPECT_EQ(GrMatConstGetCount(), first + 3);
    // An id never handed out has the empty name.
    EXPECT_STREQ(DdiMatConstGetName(first + 3), "");
    EXPECT_STREQ(DdiMatConstGetName(0xFFFFFFFF), "");
}

TEST(GrMatConst, AnotherRegisterCountLogsAndTheSmallerWins) {
    LogCapture log;
    uint32_t   id = GrMatConstRegister("shrink.Fog", 4);
    EXPECT_EQ(GrMatConstRegister("shrink.Fog", 2), id);
    EXPECT_EQ(GrMatConstGetRegisters(id), 2u);
    // The kept count is now 2, so asking for 4 is a mismatch again and adds the second line.
    EXPECT_EQ(GrMatConstRegister("shrink.Fog", 4), id);  // logs again, still 2
    EXPECT_EQ(GrMatConstGetRegisters(id), 2u);
    EXPECT_EQ(GrMatConstRegister("shrink.Fog", 2), id);  // same count: silent
    ASSERT_EQ(log.lines.size(), 2u);
    EXPECT_TRUE(log.Has(u"Constant shrink.Fog already specified as 4 registers not 2."));
    EXPECT_TRUE(log.Has(u"Constant shrink.Fog already specified as 2 registers not 4."));
}

TEST(GrMatConst, ZeroRegistersFromShaderDataCountAsOne) {
    LogCapture log;
    uint32_t   id = GrMatConstRegister("zero.Rim", 0);
    EXPECT_EQ(GrMatConstGetRegisters(id), 1u);
    // The second 0 also counts as 1 and matches the stored count, so nothing is logged.
    EXPECT_EQ(GrMatConstRegister("zero.Rim", 0), id);
    EXPECT_EQ(GrMatConstGetId("zero.Rim"), id);
    EXPECT_TRUE(log.lines.empty());
}

}  // namespace
