/*
 * Checks the chat text validator and the territory lookups against tables of expected results. The
 * validator copies text into a bounded buffer, puts # in place of refused characters and reports
 * the reasons as bits, so each table case compares bits, return code and copy together. The
 * territory tests share no state with the text tests.
 */
#include <gtest/gtest.h>

#include <string>

#include "Base/Rtl/Char.h"
#include "Net/GameLib/GmChatText.h"

namespace {

// Compares the whole class for equality, so an ideograph that also belongs to another class is
// passed over. If none matches, the failure is recorded and the calling test carries on with 0.
char16_t Ideograph(uint8_t only) {
    for (char16_t c = 0x4E00; c <= 0x9FA5; ++c)
        if (CharCjkClass(c) == only) return c;
    ADD_FAILURE() << "no ideograph of class " << int(only);
    return 0;
}

TEST(GmChatText, ValidatesByTerritory) {
    const char16_t korean = Ideograph(CHAR_CJK_KOREAN);
    struct Case {
        const char*    what;
        std::u16string src;
        unsigned       territory;
        bool           allowAll;
        uint32_t       failed;
        std::u16string dst;
    };
    // Bit 0x08 marks a character refused by the territory, and allowAll lifts it. Bit 0x02 marks a
    // control character or one outside the ranges, and stays even with allowAll. Text with both
    // gives 0x0A.
    const Case cases[] = {
        {"plain", u"Hello there!", 0, false, 0, u"Hello there!"},
        {"hangul in territory 0", u"a\uac00b", 0, false, 0x08, u"a#b"},
        {"hangul allowed to all", u"a\uac00b", 0, true, 0, u"a\uac00b"},
        {"hangul in territory 1", u"a\uac00b", 1, false, 0, u"a\uac00b"},
        {"tab", u"a\tb", 0, false, 0x02, u"a#b"},
        {"tab allowed to all", u"a\tb", 0, true, 0x02, u"a#b"},
        {"outside every range", u"a\u0500b", 7, false, 0x02, u"a#b"},
        {"territory 9 is territory 0", u"a\uac00b", 9, false, 0x08, u"a#b"},
        {"korean ideograph in territory 1", std::u16string(1, korean), 1, false, 0,
         std::u16string(1, korean)},
        {"korean ideograph in territory 3", std::u16string(1, korean), 3, false, 0x08, u"#"},
        {"ideograph ignores range bit 11", std::u16string(1, korean), 4, false, 0x08, u"#"},
        {"latin-1 in territory 0", u"caf\u00e9", 0, false, 0, u"caf\u00e9"},
        {"repeated refusals", u"\uac00\uac00\uac00", 0, false, 0x08, u"###"},
        {"both failures", u"\uac00\x01", 0, false, 0x0A, u"##"},
    };
    for (const Case& c : cases) {
        char16_t dst[32];
        // Starts with bits set, so a call that leaves the word unwritten cannot pass for success.
        uint32_t failed = 0xFF;
        int      result = GmChatTextValidate(dst, c.src.c_str(), 32, c.territory, c.allowAll, &failed);
        EXPECT_EQ(failed, c.failed) << c.what;
        EXPECT_EQ(result, c.failed ? 138 : 0) << c.what;
        EXPECT_EQ(std::u16string(dst), c.dst) << c.what;
    }
}

TEST(GmChatText, CutsUnterminatedText) {
    char16_t dst[4];
    uint32_t failed = 0;
    // Capacity 4 holds three characters and the terminator, so the cut sets 0x01; text of exactly
    // three characters then fits.
    EXPECT_EQ(GmChatTextValidate(dst, u"abcdef", 4, 0, false, &failed), 138);
    EXPECT_EQ(failed, 0x01u);
    EXPECT_EQ(std::u16string(dst), u"abc");
    EXPECT_EQ(GmChatTextValidate(dst, u"abc", 4, 0, false, &failed), 0);
    EXPECT_EQ(failed, 0u);
}

TEST(GmTerritory, Compatibility) {
    const struct {
        int a, b, result;
    } cases[] = {{0, -2, 1}, {5, -2, 0}, {6, -2, 0}, {4, -2, 1}, {1, 4, 1}, {0, 3, 1}, {5, 6, 0},
                 {5, 5, 1},  {6, 6, 1},  {0, 5, 0},  {7, 7, 0},  {0, 7, 0}, {0, -1, 0}, {-1, 0, 0}};
    for (const auto& c : cases) EXPECT_EQ(GmTerritoryIsCompatible(c.a, c.b), c.result) << c.a << "," << c.b;
}

TEST(GmTerritory, Languages) {
    unsigned count = 0;
    const int* list = GmTerritoryGetLanguages(2, &count);
    EXPECT_EQ(std::vector<int>(list, list + count), (std::vector<int>{0, 2, 3, 4, 5, 9, 10}));
    for (int t : {0, 1, 3, 6, 7, -1}) {
        list = GmTerritoryGetLanguages(t, &count);
        EXPECT_EQ(std::vector<int>(list, list + count), std::vector<int>{0}) << t;
    }
    // A language missing from the territory's list falls back to 0: territory 2 lists 9 but not 1.
    const struct {
        int territory, language, result;
    } cases[] = {{2, 1, 0}, {2, 9, 9}, {0, 3, 0}, {2, 10, 10}, {2, 0, 0}, {0, 0, 0}};
    for (const auto& c : cases)
        EXPECT_EQ(GmTerritoryGetLanguage(c.territory, c.language), c.result) << c.territory << "," << c.language;
}

}  // namespace
