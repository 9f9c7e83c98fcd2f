/*
 * Tests the conversions between UTF-16 and UTF-8 in both directions. Well-formed text is compared
 * with what iconv makes of it, and tables of short rows cover truncation and malformed input. Rows
 * compare the whole destination, so they also fix which places are zeroed and that nothing is
 * written past them.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "Base/Os/OsStr.h"
#include "support/Iconv.h"

TEST(OsStr, WholeCodePointsAgainstIconv) {
    // A sample of every plane: pairs must cross as one four-byte character.
    std::u16string text;
    // Starts at 1 because a zero would end the string; takes each code point below 0x800, then one
    // in 97.
    for (uint32_t c = 1; c < 0x110000; c += c < 0x800 ? 1 : 97) {
        if (c >= 0xD800 && c <= 0xDFFF)
            continue;
        if (c >= 0x10000) {
            // U+1F600 less 0x10000 is 0xF600: the upper bits give 0xD83D, the low ten 0xDE00.
            text += char16_t(0xD800 + ((c - 0x10000) >> 10));
            text += char16_t(0xDC00 + ((c - 0x10000) & 0x3FF));
        } else {
            text += char16_t(c);
        }
    }
    std::string ref = IconvConvert("UTF-8", "UTF-16LE", text.data(), text.size() * 2);

    std::vector<char> narrow(ref.size() + 1);
    // The extra place holds the terminator, which the returned length leaves out.
    ASSERT_EQ(StrToNarrow(narrow.data(), text.c_str(), unsigned(narrow.size())), ref.size());
    ASSERT_EQ(std::string(narrow.data()), ref);

    std::vector<char16_t> wide(text.size() + 1);
    ASSERT_EQ(StrToWide(wide.data(), ref.c_str(), unsigned(wide.size())), text.size());
    ASSERT_EQ(std::u16string(wide.data()), text);
}

TEST(OsStr, CutsAndMalformedInput) {
    struct NarrowRow {
        const char16_t* source;
        unsigned        chars;
        unsigned        result;
        const char*     bytes;  // the whole destination, zeros included
        size_t          length;
    };
    const NarrowRow narrowRows[] = {
        {u"abc", 4, 3, "abc\0", 4},
        {u"abcd", 4, 3, "abc\0", 4},
        // A character that does not fit whole is left out, its places zeroed.
        {u"a\u20AC", 3, 2, "a\0\0", 3},
        {u"a\U0001F600", 5, 4, "a\0\0\0\0", 5},
        {u"a\U0001F600", 6, 5, "a\xF0\x9F\x98\x80\0", 6},
        {u"\xDC00z", 8, 4, "\xEF\xBF\xBDz\0", 5},  // a lone surrogate is U+FFFD
        {u"x", 1, 0, "\0", 1},
    };
    for (const auto& r : narrowRows) {
        char d[8];
        std::memset(d, '#', sizeof d);
        // For "a" and the euro sign with 3 places, the three-byte character does not fit in the
        // one left before the terminator. The result is still 2, counting the zeroed place,
        // although the text is one byte long.
        EXPECT_EQ(StrToNarrow(d, r.source, r.chars), r.result) << r.chars;
        EXPECT_EQ(std::string(d, r.length), std::string(r.bytes, r.length)) << r.chars;
        EXPECT_EQ(d[r.length], '#');
    }

    struct WideRow {
        const char*     source;
        unsigned        chars;
        unsigned        result;
        const char16_t* units;
        size_t          length;
    };
    const WideRow wideRows[] = {
        {"a\xC3\xA9", 8, 2, u"a\u00E9", 3},
        {"\xF0\x9F\x98\x80", 2, 1, u"\0", 2},  // a pair is never split
        {"\xF0\x9F\x98\x80", 3, 2, u"\U0001F600", 3},
        {"\xC0\xAF|\xED\xA0\x80|\xF4\x90\x80\x80|\xE2\x82", 32, 13,
         u"\uFFFD\uFFFD|\uFFFD\uFFFD\uFFFD|\uFFFD\uFFFD\uFFFD\uFFFD|\uFFFD", 14},
    };
    for (const auto& r : wideRows) {
        char16_t d[33];
        std::fill(d, d + 33, u'#');
        // In the malformed row the bad sequences yield 2, 3, 4 and 1 replacement characters; with
        // the three bars that makes 13.
        EXPECT_EQ(StrToWide(d, r.source, r.chars), r.result) << r.source;
        EXPECT_EQ(std::u16string(d, r.length), std::u16string(r.units, r.length)) << r.source;
        EXPECT_EQ(d[r.length], u'#');
    }

    char16_t w = u'#';
    // A capacity of 0 leaves no room even for a terminator, so the destination stays untouched.
    EXPECT_EQ(StrToWide(&w, "abc", 0), 0u);
    EXPECT_EQ(w, u'#');
}

TEST(OsStrDeathTest, ArgumentAssertions) {
    char d[4];
    // The pattern is a regular expression, hence the escaped parentheses around the type.
    EXPECT_DEATH(StrToNarrow(d, u"x", unsigned(-1)), "destChars != \\(unsigned\\)-1");
    EXPECT_DEATH(StrToWide(nullptr, "x", 4), "dest != NULL");
}
