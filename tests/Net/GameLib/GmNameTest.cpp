/*
 * Exercises name validation, capitalisation and e-mail validation, mostly through tables of input
 * and expected result. A name passes through one of three validators with a mode number; the
 * validator writes a copy with # over refused characters, a word of failure bits and a count of
 * characters still free. The same failure bits appear in the rule masks, and the limits tested
 * further down explain the length results of the name table. Capitalisation works in place, while
 * the e-mail validator writes a lower-case copy and returns a code. Caller mistakes are expected
 * to end the process.
 */
#include <gtest/gtest.h>

#include <string>

#include "Base/Rtl/Char.h"
#include "Net/GameLib/GmName.h"

namespace {

// The first ideograph whose class holds `bits`, so the tests follow the
// character tables rather than guessing at them.
char16_t NameIdeograph(uint8_t bits) {
    // Other class bits may be set too; what matters is that all of the requested ones are present.
    for (char16_t c = 0x4E00; c <= 0x9FA5; ++c)
        if ((CharCjkClass(c) & bits) == bits) return c;
    ADD_FAILURE() << "no ideograph with class " << int(bits);
    return 0;
}

std::u16string Repeat(char16_t c, size_t n) { return std::u16string(n, c); }

// Selects which of the three validators Check calls; they share one signature, so a single
// function pointer serves for them.
enum Kind { NAME, LONG, SHORT };

struct NameCase {
    const char*    what;
    Kind           kind;
    int            mode;
    std::u16string src;
    uint32_t       failed;
    std::u16string dst;  // expected copy
};

struct Result {
    uint32_t       failed = 0;
    unsigned       vacant = 0;
    std::u16string dst;
};

// Runs one validator on a buffer prefilled with question marks. The copy is read back up to its
// first terminator, so a validator that failed to write one would leave question marks in dst and
// the comparison would fail. The capacity counts characters including the terminator, and the
// default of 64 is large enough that no table case is cut.
Result Check(Kind kind, int mode, const std::u16string& src, unsigned cap = 64) {
    std::u16string buf(cap, u'?');
    Result r;
    auto fn = kind == NAME ? GmNameValidate : kind == LONG ? GmNameValidateLong : GmNameValidateShort;
    fn(buf.data(), src.c_str(), cap, mode, &r.failed, &r.vacant);
    r.dst = buf.c_str();
    return r;
}

TEST(GmName, ValidatesNamesByMode) {
    const char16_t hans = NameIdeograph(CHAR_CJK_SIMPLIFIED);
    const char16_t kanji = NameIdeograph(CHAR_CJK_JAPANESE);
    const std::u16string h8 = Repeat(hans, 8), h9 = Repeat(hans, 9);
    const std::u16string h8x = h8 + u"#";
    const std::u16string longWords = u"Abcdefghij Klmnopqrst";  // 21 characters
    // The bits seen here are 0x01 too long, 0x02 too short, 0x04 no character of the mode's own
    // script, 0x08 not two words, 0x10 character refused at its position, 0x20 digit and 0x40
    // space. They combine: the empty name in mode 2 is too short and lacks two words, giving 0x0A.
    // Ideographs weigh 2 in a full name, so eight reach the mode 0 maximum of 16 and the ninth
    // becomes #. In a short name they weigh 1, so four of them fit a maximum of 4.
    const NameCase cases[] = {
        {"two capitalised words", NAME, 2, u"John Smith", 0, u"John Smith"},
        {"one word", NAME, 2, u"John", 0x08, u"John"},
        {"lower-case words", NAME, 2, u"john smith", 0x10, u"#ohn #mith"},
        {"capital after capital", NAME, 2, u"JOhn Smith", 0x10, u"J#hn Smith"},
        {"double space", NAME, 2, u"John  Smith", 0x10, u"John #Smith"},
        {"trailing space", NAME, 2, u"John ", 0x10, u"John#"},
        {"digit", NAME, 2, u"John Sm1th", 0x20, u"John Sm#th"},
        {"after a digit a lower-case letter follows other", NAME, 2, u"John S1th", 0x20, u"John S#th"},
        {"foreign character", NAME, 2, u"John Sm\u00e9th", 0x10, u"John Sm#th"},
        {"empty", NAME, 2, u"", 0x0A, u""},
        {"too short", NAME, 2, u"A B", 0, u"A B"},
        {"two letters", NAME, 2, u"Ab", 0x0A, u"Ab"},
        {"21 characters", NAME, 2, longWords, 0x01, u"Abcdefghij Klmnopqr##"},
        {"21 characters long", LONG, 2, longWords, 0, longWords},
        {"short lower-case", SHORT, 2, u"abc", 0, u"abc"},
        {"short capitals anywhere", SHORT, 2, u"aBC", 0, u"aBC"},
        {"short with space", SHORT, 2, u"a b", 0x50, u"a##"},
        {"short single letter", SHORT, 2, u"a", 0x02, u"a"},
        {"short too long", SHORT, 2, u"abcde", 0x01, u"abcd#"},
        {"mode 0 eight ideographs", NAME, 0, h8, 0, h8},
        {"mode 0 nine ideographs", NAME, 0, h9, 0x01, h8x},
        {"mode 0 one ideograph", NAME, 0, Repeat(hans, 1), 0x02, Repeat(hans, 1)},
        {"mode 0 latin only", NAME, 0, u"Abcd", 0x04, u"Abcd"},
        {"mode 0 short latin", NAME, 0, u"Abc", 0x06, u"Abc"},
        {"mode 0 space", NAME, 0, std::u16string(1, hans) + u" " + hans, 0x40,
         std::u16string(1, hans) + u"#" + hans},
        {"mode 0 short four ideographs", SHORT, 0, Repeat(hans, 4), 0, Repeat(hans, 4)},
        {"mode 0 ideograph then letters", NAME, 0, std::u16string(1, hans) + u"ab", 0,
         std::u16string(1, hans) + u"ab"},
        {"mode 3 kana", NAME, 3, u"\u3042\u3044", 0, u"\u3042\u3044"},
        {"mode 3 trailing middle dot", NAME, 3, u"\u3042\u3044\u30fb", 0x10, u"\u3042\u3044#"},
        {"mode 3 middle dot inside", NAME, 3, u"\u3042\u30fb\u3044", 0, u"\u3042\u30fb\u3044"},
        {"mode 3 leading long mark", NAME, 3, u"\u30fc\u3042\u3044", 0x10, u"#\u3042\u3044"},
        {"mode 3 kanji and long mark", NAME, 3, std::u16string(1, kanji) + u"\u30fc", 0,
         std::u16string(1, kanji) + u"\u30fc"},
        {"mode 3 latin only", NAME, 3, u"Abcd", 0x04, u"Abcd"},
        {"mode 4 digits stay", NAME, 4, u"\uac00\uac011", 0, u"\uac00\uac011"},
        {"mode 4 lower-case first", NAME, 4, u"abc", 0x14, u"#bc"},
        {"mode 4 lower-case after a syllable", NAME, 4, u"\uac00bc", 0, u"\uac00bc"},
        {"mode 4 two words", NAME, 4, u"\uac00 \uac01", 0, u"\uac00 \uac01"},
        {"mode 4 trailing space", NAME, 4, u"\uac00\uac01\uac02 ", 0x10, u"\uac00\uac01\uac02#"},
        {"mode 4 short digit", SHORT, 4, u"\uac001", 0x20, u"\uac00#"},
    };
    for (const NameCase& c : cases) {
        Result r = Check(c.kind, c.mode, c.src);
        EXPECT_EQ(r.failed, c.failed) << c.what;
        EXPECT_EQ(r.dst, c.dst) << c.what;
    }
}

TEST(GmName, CountsVacantEnglishCharacters) {
    const char16_t hans = NameIdeograph(CHAR_CJK_SIMPLIFIED);
    // Vacancy is the mode's maximum less the weight used: 16 - 3 * 2 = 10 here, and 19 - 10 = 9
    // for the ten characters of the next name.
    EXPECT_EQ(Check(NAME, 0, Repeat(hans, 3)).vacant, 10u);
    EXPECT_EQ(Check(NAME, 2, u"John Smith").vacant, 9u);
    EXPECT_EQ(Check(NAME, 0, Repeat(hans, 9)).vacant, 0u);  // never below zero
}

TEST(GmName, CutsTextThatFillsTheDestination) {
    const char16_t hans = NameIdeograph(CHAR_CJK_SIMPLIFIED);
    // 25 letters into 22 characters: cut to 21, the 20th and 21st replaced,
    // and only the length bit is reported though the name is one word.
    Result r = Check(NAME, 2, u"Abcdefghijklmnopqrstuvwxy", 22);
    EXPECT_EQ(r.failed, 0x01u);
    EXPECT_EQ(r.dst, u"Abcdefghijklmnopqrs##");
    // A cut short name of ideographs weighs them 2 when the rest is replaced.
    r = Check(SHORT, 0, Repeat(hans, 6), 4);
    // Capacity 4 cuts the six ideographs to three. At weight 2 the first two use up the short
    // maximum of 4, so the third is replaced.
    EXPECT_EQ(r.failed, 0x01u);
    EXPECT_EQ(r.dst, std::u16string(2, hans) + u"#");
}

TEST(GmName, ReportsModesRulesAndLimits) {
    struct ModesCase {
        unsigned         territory;
        std::vector<int> modes;
    };
    // The first mode listed is also the preferred one, which is why one table serves both
    // functions. An unknown territory such as 99 gets the same answer as territory 0.
    const ModesCase modes[] = {{0, {2}}, {1, {4, 2}}, {2, {2}}, {3, {1, 2}},
                               {4, {3, 2}}, {5, {0, 2}}, {6, {0, 2}}, {7, {2}}, {99, {2}}};
    for (const ModesCase& c : modes) {
        unsigned count = 0;
        const int* list = GmNameGetModes(c.territory, &count);
        EXPECT_EQ(std::vector<int>(list, list + count), c.modes) << c.territory;
        list = GmNameGetPreferredModes(c.territory, &count);
        EXPECT_EQ(count, 1u);
        EXPECT_EQ(list[0], c.modes[0]);
    }
    // Each mask holds the failure bits its mode can report. Mode 2 has 0x3B, without 0x40, so a
    // space is accepted there, whereas mode 0 has 0x77 and refuses it. Mode 4 has 0x17, without
    // 0x20, so digits stay in a full name, but the short mask 0x73 brings that bit back. Mode 5 is
    // past the last mode and gives 0 here, though the validator asserts on it.
    const uint32_t rules[] = {0x77, 0x77, 0x3B, 0x77, 0x17, 0};
    for (unsigned m = 0; m < 6; ++m) EXPECT_EQ(GmNameGetRules(m), rules[m]) << m;
    EXPECT_EQ(GmNameGetShortRules(), 0x73u);

    // Columns are minimum and maximum for full, long and short names in turn. The long form raises
    // the maximum from 19 to 31 in modes 2 and 4 and changes nothing in the others.
    const unsigned limits[6][6] = {{4, 16, 4, 16, 2, 4}, {3, 16, 3, 16, 2, 4}, {3, 19, 3, 31, 2, 4},
                                   {4, 16, 4, 16, 2, 4}, {3, 19, 3, 31, 2, 4}, {0, 0, 0, 0, 0, 0}};
    for (unsigned m = 0; m < 6; ++m) {
        unsigned got[6];
        GmNameGetLimits(m, &got[0], &got[1]);
        GmNameGetLongLimits(m, &got[2], &got[3]);
        GmNameGetShortLimits(m, &got[4], &got[5]);
        for (int i = 0; i < 6; ++i) EXPECT_EQ(got[i], limits[m][i]) << m << " " << i;
    }
}

TEST(GmName, Capitalizes) {
    struct Case {
        std::u16string src, dst;
        int            result;
    };
    // Whitespace at either end is dropped and a run inside becomes one space. A letter is raised
    // at the start of a word and lowered elsewhere, and a digit does not start a new word, so x1Y
    // becomes X1y. Result 27 goes with text that ends up shorter than three characters, such as a
    // single letter.
    const Case cases[] = {
        {u"  jOHN \t\n  sMITH  ", u"John Smith", 0},
        {u"a", u"A", 27},
        {u"   ", u"", 27},
        {u"a b", u"A B", 0},
        {u"\u00e9tienne x1Y", u"\u00e9tienne X1y", 0},  // only A-Z and a-z change case
    };
    for (const Case& c : cases) {
        // The call rewrites its argument, so it works on a copy of the constant case.
        std::u16string buf = c.src;
        EXPECT_EQ(GmNameCapitalize(buf.data()), c.result);
        EXPECT_EQ(std::u16string(buf.c_str()), c.dst);
    }
}

TEST(GmName, ValidatesEmail) {
    struct Case {
        std::u16string src;
        uint32_t       flags;
        int            result;
        std::u16string dst;
    };
    // Code 27 means a required part is missing and 28 that a character was replaced by #; when
    // both apply, 27 is returned. Flag 2 accepts a host without a dot. Flag 4 admits the backslash
    // and the semicolon, and lets the backslash form pass without an @. A plus sign is accepted
    // before the @ but replaced after it.
    const Case cases[] = {
        {u"John.Smith@Example.COM", 0, 0, u"john.smith@example.com"},
        {u"a+tag@b.c", 0, 0, u"a+tag@b.c"},
        {u"ab@host", 2, 0, u"ab@host"},
        {u"ab@host", 0, 27, u"ab@host"},
        {u"ab@ho+st.com", 0, 28, u"ab@ho#st.com"},
        {u"ab@host.com.", 0, 28, u"ab@host.com#"},
        {u"", 0, 27, u""},
        {u"@host.com", 0, 27, u"@host.com"},
        {u"a@@b.c", 0, 28, u"a@#b.c"},
        {u"a..b@c.d", 0, 28, u"a.#b@c.d"},
        {u"a b@c.d", 0, 28, u"a#b@c.d"},
        {u"ab", 0, 27, u"ab"},
        {u"dom\\user.x", 4, 0, u"dom\\user.x"},
        {u"dom\\user.x", 0, 27, u"dom#user.x"},  // no "@" outweighs the refusal
        {u"a;b@c.d", 4, 0, u"a;b@c.d"},
        {u"@#", 0, 27, u"@#"},  // the missing dot outweighs the invalid character
    };
    for (const Case& c : cases) {
        char16_t dst[64];
        EXPECT_EQ(GmNameValidateEmail(dst, c.src.c_str(), 64, c.flags), c.result)
            << std::string(c.src.begin(), c.src.end());
        EXPECT_EQ(std::u16string(dst), c.dst) << std::string(c.src.begin(), c.src.end());
    }
}

TEST(GmName, BoundsTheEmailCopyByTheDestination) {
    // A long source into a small destination: nothing beyond its capacity is
    // written, and the copy ends at the last character.
    const std::u16string src = u"averylongname@example.com";
    // Four elements more than the capacity passed below, so a write past the limit lands in the
    // question marks instead of outside the array. Seven characters and the terminator fill
    // indexes 0 to 7, which makes index 8 the first that must stay untouched.
    char16_t buf[12];
    std::fill(std::begin(buf), std::end(buf), u'?');
    EXPECT_EQ(GmNameValidateEmail(buf, src.c_str(), 8, 0), 30);
    EXPECT_EQ(std::u16string(buf), u"averylo");
    EXPECT_EQ(buf[8], u'?');
}

TEST(GmName, EmailCharacters) {
    const struct {
        char16_t c;
        uint32_t flags;
        int      valid;
    } cases[] = {{u'a', 0, 1}, {u'Z', 0, 0}, {u'7', 0, 1}, {u'+', 0, 1}, {u'-', 0, 1}, {u'_', 0, 1},
                 {u'.', 0, 1}, {u'@', 0, 1}, {u';', 0, 0}, {u';', 4, 1}, {u'\\', 0, 0}, {u'\\', 4, 1},
                 {u'*', 0, 0}, {u' ', 0, 0}, {0xE9, 0, 0}, {0x4E00, 0, 0}};
    // Both functions must agree on each case. Capital Z is refused here even though the full
    // validator accepts capitals, because that one writes them in lower case.
    for (const auto& c : cases) {
        EXPECT_EQ(ValidateEmailChar(c.c, c.flags), c.valid) << int(c.c);
        EXPECT_EQ(GmNameIsEmailChar(c.c, c.flags), c.valid) << int(c.c);
    }
}

TEST(GmNameDeathTest, AssertsCallerErrors) {
    char16_t dst[8];
    uint32_t failed;
    unsigned vacant;
    // Each pattern is matched against the output of the dying process, so it follows the wording
    // of the assertion itself. Mode 5 is the first invalid one. The two calls with capacity 1
    // expect different texts because modes 2 and 3 reach different checks.
    EXPECT_DEATH(GmNameValidate(dst, u"a", 8, 5, &failed, &vacant), "nameMode < NAME_MODES");
    EXPECT_DEATH(GmNameValidate(dst, u"a", 1, 2, &failed, &vacant), "1 < maxDstChars");
    EXPECT_DEATH(GmNameValidate(dst, u"a", 1, 3, &failed, &vacant), "maxDstChars > 1");
    EXPECT_DEATH(GmNameValidate(dst, nullptr, 8, 2, &failed, &vacant), "src");
    EXPECT_DEATH(GmNameValidateEmail(dst, u"a", 0, 0), "cchMaxDst");
}

}  // namespace
