/*
 * Checks the command-line options of the Param module by parsing lines and reading the stores
 * behind them. One expected table is compared row by row with g_paramOptions, and each row is then
 * driven through ParamParseLine and read back by id. The stores are global to the process, so the
 * tests call ParamReset before they parse and again when they finish. The remaining tests fix the
 * rules at the edges: where a line stops, which values are refused whole, which are cut, and which
 * ids assert.
 */
#include <gtest/gtest.h>

#include <string>

#include "Base/Rtl/Cmd.h"
#include "Client/Param/Param.h"

namespace {

// A row is matched to g_paramOptions by index, so the order of kTable is part of what is checked;
// "lodfull" stands before "image" on purpose of that match.
struct Expected {
    const char16_t* name;
    uint32_t type;
    ParamId id;
};

// The option table as the program documents it: name, kind and id of every row.
const Expected kTable[PARAM_OPTIONS] = {
    {u"authsrv", CMD_TYPE_STRING, 45},   {u"autologin", CMD_TYPE_FLAG, 1},
    {u"bmp", CMD_TYPE_FLAG, 2},          {u"character", CMD_TYPE_STRING, 46},
    {u"diag", CMD_TYPE_FLAG, 4},         {u"dsound", CMD_TYPE_FLAG, 5},
    {u"email", CMD_TYPE_STRING, 47},     {u"exit", CMD_TYPE_FLAG, 42},
    {u"fps", CMD_TYPE_UNSIGNED, 59},     {u"fqdn", CMD_TYPE_FLAG, 10},
    {u"lodfull", CMD_TYPE_FLAG, 14},     {u"image", CMD_TYPE_FLAG, 6},
    {u"log", CMD_TYPE_FLAG, 15},         {u"map", CMD_TYPE_STRING, 48},
    {u"mce", CMD_TYPE_FLAG, 29},         {u"mock", CMD_TYPE_STRING, 49},
    {u"mute", CMD_TYPE_FLAG, 18},        {u"nofqdn", CMD_TYPE_FLAG, 9},
    {u"nopatchui", CMD_TYPE_FLAG, 21},   {u"noshaders", CMD_TYPE_FLAG, 22},
    {u"nosound", CMD_TYPE_FLAG, 23},     {u"noui", CMD_TYPE_FLAG, 24},
    {u"oldfov", CMD_TYPE_FLAG, 25},      {u"fmod", CMD_TYPE_FLAG, 26},
    {u"password", CMD_TYPE_STRING, 51},  {u"perf", CMD_TYPE_FLAG, 27},
    {u"port", CMD_TYPE_UNSIGNED, 57},    {u"portal", CMD_TYPE_STRING, 55},
    {u"portaldll", CMD_TYPE_STRING, 54}, {u"prefresetlocal", CMD_TYPE_FLAG, 41},
    {u"repair", CMD_TYPE_FLAG, 30},      {u"resetmap", CMD_TYPE_FLAG, 31},
    {u"sndasio", CMD_TYPE_FLAG, 32},     {u"sndfastbuf", CMD_TYPE_FLAG, 33},
    {u"sndwinmm", CMD_TYPE_FLAG, 34},    {u"sai", CMD_TYPE_UNSIGNED, 62},
    {u"stress", CMD_TYPE_UNSIGNED, 61},  {u"uisizenormal", CMD_TYPE_FLAG, 43},
    {u"uninstall", CMD_TYPE_FLAG, 37},   {u"update", CMD_TYPE_FLAG, 38},
    {u"windowed", CMD_TYPE_FLAG, 40},
};

// Every store is back at its initial value except the one id given.
void ExpectOnlySet(ParamId set) {
    // An id belongs to one of the three ranges, so the comparison with set skips an entry in one
    // loop while the other two check their whole range.
    for (ParamId id = 0; id < PARAM_FLAGS; ++id) {
        if (id != set) {
            EXPECT_EQ(ParamGetFlag(id), 0u) << "flag " << id;
        }
    }
    for (ParamId id = PARAM_STRING_FIRST; id < PARAM_STRING_FIRST + PARAM_STRINGS; ++id) {
        if (id != set) {
            EXPECT_EQ(ParamGetString(id)[0], 0) << "string " << id;
        }
    }
    for (ParamId id = PARAM_VALUE_FIRST; id < PARAM_VALUE_FIRST + PARAM_VALUES; ++id) {
        if (id != set) {
            EXPECT_EQ(ParamGetValue(id), 0u) << "value " << id;
        }
    }
}

}  // namespace

TEST(Param, EveryOptionReachesItsStore) {
    for (unsigned row = 0; row < PARAM_OPTIONS; ++row) {
        const Expected& e = kTable[row];
        EXPECT_EQ(std::u16string(g_paramOptions[row].name), e.name);
        EXPECT_EQ(g_paramOptions[row].flags, e.type);
        EXPECT_EQ(g_paramOptions[row].id, e.id);

        std::u16string name = e.name;
        SCOPED_TRACE(std::string(name.begin(), name.end()));
        // Without a reset for each row, the value left by the row before would fail ExpectOnlySet.
        ParamReset();
        switch (e.type) {
            case CMD_TYPE_FLAG:
                ParamParseLine((u"-" + name).c_str());
                EXPECT_EQ(ParamGetFlag(e.id), 1u);
                // A trailing minus turns a flag off, and the slash works like the leading dash.
                // The third parse shows that a cleared flag can be set again.
                ParamParseLine((u"/" + name + u"-").c_str());
                EXPECT_EQ(ParamGetFlag(e.id), 0u);
                ParamParseLine((u"-" + name).c_str());
                break;
            case CMD_TYPE_STRING:
                // The value holds a space, so it arrives whole only through its quotes, which are
                // not stored: -map "v map" reads back as "v map".
                ParamParseLine((u"-" + name + u" \"v " + name + u"\"").c_str());
                EXPECT_EQ(std::u16string(ParamGetString(e.id)), u"v " + name);
                break;
            case CMD_TYPE_UNSIGNED:
                // The digit runs from 1 to 9, so the result differs from the reset value 0. For
                // fps, row 8, the line is -fps=0x9 and the store must read 9.
                ParamParseLine((u"-" + name + u"=0x" + std::u16string(1, char16_t(u'1' + row % 9))).c_str());
                EXPECT_EQ(ParamGetValue(e.id), 1u + row % 9);
                break;
        }
        ExpectOnlySet(e.id);
    }
    ParamReset();
}

TEST(Param, PortSpellings) {
    for (const char16_t* line : {u"-port 6112", u"-port=6112", u"-port6112", u"/port:6112"}) {
        ParamReset();
        ParamParseLine(line);
        EXPECT_EQ(ParamGetValue(PARAM_PORT), 6112u);
    }
    ParamReset();
}

TEST(Param, StopsAtTheFirstArgumentItCannotTake) {
    ParamReset();
    ParamParseLine(u"-nosound stray -log");
    EXPECT_EQ(ParamGetFlag(PARAM_NOSOUND), 1u);
    EXPECT_EQ(ParamGetFlag(PARAM_LOG), 0u);

    // There is no reset since the first line, and the log flag is still 0 from there, so it would
    // show if parsing went on past the unknown option.
    ParamParseLine(u"-mute -bogus -log");
    EXPECT_EQ(ParamGetFlag(PARAM_MUTE), 1u);
    EXPECT_EQ(ParamGetFlag(PARAM_LOG), 0u);

    // A value with trailing characters keeps the number read before them.
    ParamParseLine(u"-fps 30abc -log");
    EXPECT_EQ(ParamGetValue(PARAM_FPS), 30u);
    EXPECT_EQ(ParamGetFlag(PARAM_LOG), 1u);
    ParamReset();
}

TEST(Param, ValuesThatCannotBeKeptAsGivenAreRefusedNotCut) {
    struct Case {
        std::u16string line;
        std::u16string email, password, map;
    };
    // Each pair straddles a limit: a map of 259 characters is kept and one of 260 refused, an
    // email of 255 is kept and one of 256 refused.
    const std::u16string x259(259, u'x'), x260(260, u'x'), a255(255, u'a'), a256(256, u'a');
    // Refusing a value does not end the line: in the fourth case the map after the refused sign-in
    // pair is still stored. The literals are split after \xFFFD because a hex escape takes in all
    // hex digits that follow, such as the e of "er".
    const Case cases[] = {
        {u"-email " + a255 + u" -password pw -map " + x259, a255, u"pw", x259},
        {u"-map " + x260, u"", u"", u""},
        // A sign-in value too long, or with bytes that were not text, takes its partner with it.
        {u"-email " + a256 + u" -password pw", u"", u"", u""},
        {u"-email te\xFFFD\xFFFD" u"er -password secret -map m", u"", u"", u"m"},
        {u"-email tester -password \xFFFD" u"secret", u"", u"", u""},
    };
    for (const Case& c : cases) {
        ParamReset();
        ParamParseLine(c.line.c_str());
        EXPECT_EQ(std::u16string(ParamGetString(PARAM_EMAIL)), c.email);
        EXPECT_EQ(std::u16string(ParamGetString(PARAM_PASSWORD)), c.password);
        EXPECT_EQ(std::u16string(ParamGetString(PARAM_MAP)), c.map);
    }
    ParamReset();
}

TEST(Param, StringsSetByTheProgramAreCutTo259) {
    ParamReset();
    std::u16string longName(300, u'x');
    // The program's own setter shortens 300 characters to 259, where the command line would refuse
    // them.
    ParamSetString(PARAM_MAP, longName.c_str());
    EXPECT_EQ(std::u16string(ParamGetString(PARAM_MAP)).size(), 259u);
    // Ids that no option names read as empty and 0.
    EXPECT_EQ(ParamGetString(50)[0], 0);
    // These ids lie inside their ranges although no table row uses them, so reading them must not
    // assert.
    EXPECT_EQ(ParamGetFlag(0), 0u);
    EXPECT_EQ(ParamGetValue(58), 0u);
    ParamReset();
}

TEST(Param, ParseRunsOnce) {
    ParamReset();
    ParamParse();
    // The flag is set between the two calls; a second pass that started the stores over would lose
    // it.
    ParamSetFlag(PARAM_FQDN, 1);
    ParamParse();
    EXPECT_EQ(ParamGetFlag(PARAM_FQDN), 1u);
    ParamReset();
}

// The ids lie just outside or well beyond a range. The string check is tried on both sides, 43
// below it and 57 above, and the same subtract-and-compare expression must catch both.
TEST(ParamDeathTest, IdsOutsideTheirRangeAreAssertions) {
    EXPECT_DEATH(ParamGetFlag(44), "flag - PARAM_FLAG_FIRST <");
    EXPECT_DEATH(ParamGetString(43), "string - PARAM_STRING_FIRST <");
    EXPECT_DEATH(ParamGetString(57), "string - PARAM_STRING_FIRST <");
    EXPECT_DEATH(ParamGetValue(63), "value - PARAM_VALUE_FIRST <");
    EXPECT_DEATH(ParamSetFlag(100, 1), "flag - PARAM_FLAG_FIRST <");
}
