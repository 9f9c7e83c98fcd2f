/*
 * Checks the string routines: bounded copies and appends, searches, comparisons, hashing, tokens,
 * number parsing, printf-style formatting and conversion between UTF-8 and UTF-16. Expected
 * results come either from tables of literal rows or from a reference run beside the code, namely
 * strtoll, strtof, snprintf and iconv. Small helpers turn wide text and raw bytes into plain ASCII
 * strings, so that a failed comparison prints legibly. Buffers are often filled with a marker
 * character beforehand, which lets a test prove that a call left the remainder alone. The tests
 * share no changing state that one has to set up for another, so their order does not matter.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <cfloat>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <limits>
#include <string>
#include <type_traits>
#include <vector>

#include "Base/Rtl/Array.h"
#include "Base/Rtl/Mem.h"
#include "Base/Rtl/Str.h"
#include "Base/Rtl/StrAlpha.h"
#include "Base/Rtl/StrUtf.h"
#include "support/Iconv.h"

namespace {

using U16 = std::u16string;

// Readable form of wide text: ASCII as it is, anything else as {XXXX}.
std::string Show(const char16_t* s) {
    std::string r;
    // The longest piece is {XXXX}, six characters and the terminator, so eight bytes are enough.
    char        hex[8];
    for (; *s; ++s) {
        // 0x7F is a control character and goes to the braces, as {007F}. The loop ends at the
        // first zero unit, so whatever a buffer holds after its terminator never shows.
        if (*s >= 0x20 && *s < 0x7F) {
            r += char(*s);
        } else {
            std::snprintf(hex, sizeof hex, "{%04X}", unsigned(*s));
            r += hex;
        }
    }
    return r;
}

// Takes a byte count instead of stopping at a zero, so terminators can be checked too: the four
// bytes E2 82 AC 00 give "E282AC00".
std::string Hex(const void* p, size_t n) {
    std::string r;
    char        hex[4];
    for (size_t i = 0; i < n; ++i) {
        // The cast to uint8_t keeps a byte such as 0xC3 from being sign-extended to FFFFFFC3,
        // which would not fit the two digits meant for it.
        std::snprintf(hex, sizeof hex, "%02X", static_cast<const uint8_t*>(p)[i]);
        r += hex;
    }
    return r;
}

// Maps one byte to one unit and decodes nothing: "\xC3\xA9" becomes the two units 00C3 00A9. Going
// through uint8_t matters where char is signed, since 0xE9 would otherwise widen to 0xFFE9.
U16 Widen(const std::string& s) {
    U16 r;
    for (char c : s)
        r += char16_t(uint8_t(c));
    return r;
}

// One row of a table whose calls differ too much to share columns. The run function owns its
// buffers and packs return value, output and cursor position into a single string, which is
// compared with the expected text by content.
struct EdgeCase {
    const char*                  what;
    std::function<std::string()> run;
    const char*                  expect;
};

}  // namespace

TEST(Str, EdgeCases) {
    const EdgeCase cases[] = {
        {"StrCopy abcdef into 3", [] {
             // The capacity counts the terminator, so 3 leaves room for two characters.
             char16_t d[8] = u"zzzzzzz";
             StrCopy(d, u"abcdef", 3);
             return Show(d);
         }, "ab"},
        {"StrCopy abcdef into 1", [] {
             char16_t d[8] = u"zzzzzzz";
             StrCopy(d, u"abcdef", 1);
             return Show(d);
         }, ""},
        {"StrCopy abcdef into 0 writes nothing", [] {
             // With no capacity there is no room even for a terminator, so the old text must
             // survive whole.
             char16_t d[8] = u"zzzzzzz";
             StrCopy(d, u"abcdef", 0);
             return Show(d);
         }, "zzzzzzz"},
        {"StrCmpI ABC abc", [] { return std::to_string(StrCmpI(u"ABC", u"abc")); }, "0"},
        {"StrCmpI folds no Latin-1", [] { return std::to_string(StrCmpI(u"\u00C9", u"\u00E9")); },
         "-1"},
        {"StrCharToLower C9 D8", [] {
             // 0xC9 moves up by 0x20 to 0xE9, while 0xD8 is an exception inside the folded range
             // and comes back as it was.
             char16_t s[] = {StrCharToLower(0xC9), StrCharToLower(0xD8), 0};
             return Show(s);
         }, "{00E9}{00D8}"},
        {"StrCmpA E9 before a", [] { return std::to_string(StrCmpA("\xE9", "a")); }, "-1"},
        {"StrCmp E9 after a", [] { return std::to_string(StrCmp(u"\u00E9", u"a")); }, "1"},
        {"StrPrintf 10 characters into 5", [] {
             // The return value is the number of characters written, 4, and not the 10 that
             // snprintf would report as needed. A caller cannot learn the full length from it.
             char16_t d[8];
             int      n = StrPrintf(d, 5, u"%d", 1234567890);
             return std::to_string(n) + " " + Show(d);
         }, "4 1234"},
        {"StrToken quoted, then plain, then none", [] {
             // The quote is listed among the separators, which is what turns quoting on. The first
             // token starts at the quote at index 2, and its closing quote is at index 6, so the
             // cursor stops at 7, on the space before c.
             const char16_t  text[] = u"  \"a b\" c";
             const char16_t* cursor = text;
             char16_t        d[16];
             std::string     r;
             bool            ok = StrToken(&cursor, u" \"", d, 16);
             r += std::to_string(ok) + "[" + Show(d) + "]@" + std::to_string(cursor - text);
             ok = StrToken(&cursor, u" \"", d, 16);
             r += " " + std::to_string(ok) + "[" + Show(d) + "]";
             ok = StrToken(&cursor, u" \"", d, 16);
             return r + " " + std::to_string(ok);
         }, "1[a b]@7 1[c] 0"},
        {"StrUnicodeToUtf8 U+20AC into 3 and 4", [] {
             // The euro sign takes three bytes and the terminator one. Three places are therefore
             // too few: nothing of the character is written and only the terminator is stored.
             char a[3] = {1, 1, 1}, b[4];
             unsigned na = StrUnicodeToUtf8(a, u"\u20AC", 3);
             unsigned nb = StrUnicodeToUtf8(b, u"\u20AC", 4);
             return std::to_string(na) + " " + Hex(a, 1) + " " + std::to_string(nb) + " " +
                    Hex(b, 4);
         }, "0 00 3 E282AC00"},
        {"StrUtf8ToUnicode C3 A9", [] {
             char16_t d[4];
             StrUtf8ToUnicode(d, "\xC3\xA9", 4);
             return Show(d);
         }, "{00E9}"},
        {"StrUtf8ToUnicode lone 80", [] {
             char16_t d[4] = u"zzz";
             unsigned n    = StrUtf8ToUnicode(d, "\x80", 4);
             return std::to_string(n) + Show(d);
         }, "0"},
        {"StrHexToBytes 0x0aFF", [] {
             // The expected "10AFF@" reads as success (1), the bytes 0A FF, and an empty remainder
             // after the @, because prefix and digits were all consumed.
             const char* text = "0x0aFF";
             uint8_t     d[2];
             bool        ok = StrHexToBytes(&text, 2, d, nullptr);
             return std::to_string(ok) + Hex(d, 2) + "@" + text;
         }, "10AFF@"},
        {"StrHexToBytes 0a fails for 2 bytes", [] {
             // Two digits make one byte where two are asked for. The result shows both the failure
             // and a cursor that has not moved.
             const char* text  = "0a";
             const char* start = text;
             uint8_t     d[2];
             bool        ok = StrHexToBytes(&text, 2, d, nullptr);
             return std::to_string(ok) + std::to_string(text - start);
         }, "00"},
    };
    // EXPECT and not ASSERT, so a failing row does not hide the results of the rows after it.
    for (const auto& c : cases)
        EXPECT_EQ(c.run(), c.expect) << c.what;
}

TEST(Str, LengthsCopiesAndAppends) {
    EXPECT_EQ(StrLen(u""), 0u);
    EXPECT_EQ(StrLen(u"a\U0001F600"), 3u);  // a pair is two characters
    // Bytes include the terminator: four units of two bytes. StrLen counts neither bytes nor the
    // terminator.
    EXPECT_EQ(StrBytes(u"abc"), 8u);
    EXPECT_EQ(StrLenA("abc"), 3u);
    EXPECT_EQ(StrBytesA("abc"), 4u);

    char16_t w[6];
    // StrCopyEx returns the characters copied without the terminator: 5 when cut to capacity 6, 2
    // when the text fits.
    EXPECT_EQ(StrCopyEx(w, u"abcdef", 6), 5u);
    EXPECT_EQ(Show(w), "abcde");
    EXPECT_EQ(StrCopyEx(w, u"ab", 6), 2u);
    EXPECT_EQ(StrCopyEx(w, u"ab", 0), 0u);

    // StrCopyA returns the capacity left over.
    char a[8] = "zzzzzzz";
    // Three characters out of 8 leave 5, with the terminator's place counted among what is left.
    // That is why a full buffer reports 1 and not 0; 0 is the answer for a capacity of 0.
    EXPECT_EQ(StrCopyA(a, "abc", 8), 5u);
    EXPECT_STREQ(a, "abc");
    EXPECT_EQ(StrCopyA(a, "abcdefghij", 8), 1u);
    EXPECT_STREQ(a, "abcdefg");
    EXPECT_EQ(StrCopyA(a, "abc", 0), 0u);

    char16_t c[8] = u"ab";
    // The capacity is that of the whole destination, not of the part added. Two characters are
    // there already, so three more and the terminator fill the six places.
    StrCat(c, u"cdefgh", 6);
    EXPECT_EQ(Show(c), "abcde");
    StrCat(c, u"x", 6);  // already full: stays terminated, nothing added
    EXPECT_EQ(Show(c), "abcde");
    char ca[8] = "abc";
    StrCatA(ca, "de", 8);
    EXPECT_STREQ(ca, "abcde");
    // A capacity smaller than the text already present must not shorten it: "abcde" stays,
    // although 3 would only hold two characters.
    StrCatA(ca, "xyz", 3);  // the destination alone exceeds the capacity
    EXPECT_STREQ(ca, "abcde");

    char16_t* dup = StrDup(u"k\u00E9y");
    EXPECT_EQ(Show(dup), "k{00E9}y");
    // Three characters and the terminator need 8 bytes; the allocator may report more. The copy
    // belongs to the caller, who returns it with MemFree.
    EXPECT_GE(MemSize(dup), 8u);
    MemFree(dup);
    char* dupA = StrDupA("");
    EXPECT_STREQ(dupA, "");
    MemFree(dupA);
}

TEST(Str, Searches) {
    const char16_t s[] = u"a/b/c";
    EXPECT_EQ(StrChr(s, u'/'), s + 1);
    // The limit is the number of units looked at. With 1 only the 'a' is examined, and with 5 the
    // terminator at index 5 is just out of reach.
    EXPECT_EQ(StrChr(s, u'/', 1), nullptr);
    EXPECT_EQ(StrChr(s, u'\0'), s + 5);  // the terminator can be found
    EXPECT_EQ(StrChr(s, u'\0', 5), nullptr);
    EXPECT_EQ(StrChr(s, u'x'), nullptr);
    EXPECT_EQ(StrRChr(s, u'/'), s + 3);
    // Unlike StrChr, the backward search does not count the terminator as part of the text.
    EXPECT_EQ(StrRChr(s, u'\0'), nullptr);
    EXPECT_EQ(StrRChr(u"", u'a'), nullptr);
    const char sa[] = "a/b/c";
    EXPECT_EQ(StrChrA(sa, '/'), sa + 1);
    EXPECT_EQ(StrRChrA(sa, '/'), sa + 3);

    const char16_t h[] = u"Data\\KV.dat";
    EXPECT_EQ(StrStr(h, u""), h);
    EXPECT_EQ(StrStr(h, u"KV"), h + 5);
    EXPECT_EQ(StrStr(h, u"kv"), nullptr);
    EXPECT_EQ(StrStrI(h, u"kv.DAT"), h + 5);
    // The match at the very start wins over the one in the file extension, so the search returns
    // the first occurrence. With "datx" both candidates fail on the fourth character.
    EXPECT_EQ(StrStrI(h, u"dat"), h);
    EXPECT_EQ(StrStrI(h, u"datx"), nullptr);
    EXPECT_EQ(StrStrI(u"\u00C9", u"\u00E9"), nullptr);
    const char ha[] = "aaab";
    // The attempt at index 0 matches two characters and fails on the third. The next attempt must
    // begin at index 1; one that skipped the characters already matched would miss the result.
    EXPECT_EQ(StrStrA(ha, "aab"), ha + 1);
    EXPECT_EQ(StrStrIA(ha, "AAB"), ha + 1);
    EXPECT_EQ(StrStrA(ha, "aaaab"), nullptr);
}

TEST(Str, Comparisons) {
    // The count limits how many characters are compared, and the two results are for the exact and
    // the case-folding comparison. The rows hold the exact values -1, 0 and 1, so returning a raw
    // difference would fail.
    struct Row {
        const char* a;
        const char* b;
        unsigned    count;
        int         cmpA, cmpIA;
    };
    // In the row of 0x80 against 0x7F the narrow functions read signed characters, -128 against
    // 127, and so put 0x80 first. The underscore row depends on folding to lower case: '_' is
    // 0x5F, between 'A' at 0x41 and 'a' at 0x61.
    const Row rows[] = {
        {"abc", "abc", STR_NO_LIMIT, 0, 0},
        {"abc", "abd", STR_NO_LIMIT, -1, -1},
        {"abc", "abd", 2, 0, 0},
        {"abc", "ab", STR_NO_LIMIT, 1, 1},
        {"", "", STR_NO_LIMIT, 0, 0},
        {"x", "y", 0, 0, 0},
        {"ABC", "abd", STR_NO_LIMIT, -1, -1},
        {"ABC", "abc", STR_NO_LIMIT, -1, 0},
        {"a\0x", "a\0y", 5, 0, 0},     // stops after the terminator
        {"[", "a", STR_NO_LIMIT, -1, -1},  // '[' is 0x5B, above 'Z': not folded
        {"\x80", "\x7F", STR_NO_LIMIT, -1, -1},
        {"_", "A", STR_NO_LIMIT, 1, -1},  // folding moves A above _
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(std::string(r.a) + " vs " + r.b);
        EXPECT_EQ(StrCmpA(r.a, r.b, r.count), r.cmpA);
        EXPECT_EQ(StrCmpIA(r.a, r.b, r.count), r.cmpIA);
        // The wide forms agree wherever the bytes are ASCII; above, units are unsigned.
        U16 wa = Widen(r.a), wb = Widen(r.b);
        // Only the first byte of the left text is tested, which suffices for these rows. A new row
        // with a high byte elsewhere would need a different test here, and one that comes this way
        // must sort after its partner when read as unsigned.
        if (uint8_t(r.a[0]) < 0x80) {
            EXPECT_EQ(StrCmp(wa.c_str(), wb.c_str(), r.count), r.cmpA);
            EXPECT_EQ(StrCmpI(wa.c_str(), wb.c_str(), r.count), r.cmpIA);
        } else {
            EXPECT_EQ(StrCmp(wa.c_str(), wb.c_str(), r.count), 1);
        }
    }
    // Read as signed 16-bit values, 0xFFFF would be -1 and sort first.
    EXPECT_EQ(StrCmp(u"\uFFFF", u"\u0001"), 1);

    char16_t s[] = u"ABC\u00C9Z";
    // Capacity 4 covers three characters, so the final Z keeps its case even though it could be
    // folded.
    StrLower(s, 4);  // folds within capacity - 1
    EXPECT_EQ(Show(s), "abc{00C9}Z");
    char16_t d[5];
    // Four characters fit, so Q is cut off. The 0xC0 stays as it is because this copy folds only A
    // to Z, whereas StrCharToLower would turn it into 0xE0.
    StrCopyLower(d, u"XY[\u00C0Q", 5);
    EXPECT_EQ(Show(d), "xy[{00C0}");

    // The counter is wider than char16_t on purpose: a 16-bit one would wrap from 0xFFFF to 0 and
    // the loop would not end.
    for (unsigned c = 0; c < 0x10000; ++c) {
        // The Latin-1 part ends at 0xDD, so 0xDE is left alone. 0xD7 is the multiplication sign,
        // and adding 0x20 would make it the division sign 0xF7.
        bool folds = (c >= 0x41 && c <= 0x5A) || (c >= 0xC0 && c <= 0xDD && c != 0xD7 && c != 0xD8);
        ASSERT_EQ(StrCharToLower(char16_t(c)), folds ? c + 0x20 : c) << c;
    }
    EXPECT_EQ(StrHexDigit(0), '0');
    // Only the low four bits count, so callers may shift a number down and pass it without
    // masking: 0x1A gives the digit for 0xA.
    EXPECT_EQ(StrHexDigit(0x1A), 'A');
    EXPECT_EQ(StrHexDigit(0xFFFFFFFF), 'F');
}

TEST(Str, HashMatchesIndependentValues) {
    // Values from a separate implementation of the seeds-and-table recurrence.
    EXPECT_EQ(StrHash(u""), 0x325D1EAEu);
    EXPECT_EQ(StrHash(u"a"), 0x5B02395Fu);
    EXPECT_EQ(StrHash(u"Kestrovane"), 0x9B6B0A91u);
    // Plain ASCII hashes alike in both widths, so a name may be hashed from either form.
    EXPECT_EQ(StrHashA("Kestrovane"), 0x9B6B0A91u);
    EXPECT_EQ(StrHash(u"Data\\Kv.dat"), 0xA2E5F514u);
    // With a limit of 3 only the first three characters enter the hash.
    EXPECT_EQ(StrHash(u"Kestrovane", 3), 0x563C23DEu);
    // Case is folded before hashing, so both spellings agree. The value differs from that of
    // StrHash for the same text, so results of the two functions cannot be mixed in one lookup.
    EXPECT_EQ(StrHashI(u"Kestrovane"), 0xA9E541B1u);
    EXPECT_EQ(StrHashI(u"KESTROVANE"), 0xA9E541B1u);
    EXPECT_EQ(StrHash(u"\u00E9\u20AC"), 0xE7DD21AAu);
    // Bytes above 0x7F enter sign-extended.
    EXPECT_EQ(StrHashA("\xC3\xA9"), 0x25A40758u);
}

TEST(Str, TokensCutAndQuote) {
    struct Row {
        const char16_t* text;
        const char16_t* seps;
        unsigned        chars;
        const char*     tokens;  // tokens joined by '|', each call until false
        const char*     rest;    // what the last successful call left at the cursor
    };
    // In the first row the buffer holds two characters, yet the second token is "be" and not
    // "pha": a token that is too long is cut, but the cursor still passes the whole of it. Runs of
    // separators count as one, as in "a,,b", while an empty pair of quotes does yield an empty
    // token, hence the leading bar in "|x".
    const Row rows[] = {
        {u"alpha beta", u" ", 3, "al|be", ""},
        {u"alpha beta", u" ", 16, "alpha|beta", ""},
        {u"a,,b", u",", 16, "a|b", ""},
        {u"\"\" x", u" \"", 16, "|x", ""},                 // empty quotes are a token
        {u"\"a,b\",c", u",\"", 16, "a,b|c", ""},           // separators inside quotes
        {u"\"open", u" \"", 16, "open", ""},               // unclosed quote ends at the end
        {u"say \"hi\"", u" ", 16, "say|\"hi\"", ""},       // a quote that is no separator
        {u"x  ", u" ", 16, "x", "  "},
        {u"", u" ", 16, "", ""},
        {u"   ", u" ", 16, "", ""},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(Show(r.text));
        const char16_t* cursor = r.text;
        const char16_t* rest   = r.text;
        std::string     got;
        char16_t        d[16];
        // The counter decides on the bar and not whether the string is empty, so that an empty
        // first token is still visible in the result.
        for (int n = 0; StrToken(&cursor, r.seps, d, r.chars); ++n) {
            got += (n ? "|" : "") + Show(d);
            // Saved after a success only, since the call that ends the loop may move the cursor
            // further. For "x  " this keeps the two spaces that the first call left unread.
            rest = cursor;
        }
        EXPECT_EQ(got, r.tokens);
        // Without a token there was no successful call, and the saved position is still the start
        // of the text.
        if (*r.tokens) {
            EXPECT_EQ(Show(rest), r.rest);
        }
    }
    const char16_t* cursor = u"abc";
    char16_t        untouched[1] = {u'z'};
    // Capacity 0 still finds the token and moves past it; only the writing is left out.
    EXPECT_TRUE(StrToken(&cursor, u" ", untouched, 0));
    EXPECT_EQ(untouched[0], u'z');
    EXPECT_EQ(*cursor, 0);
}

TEST(StrDeathTest, TokenIntoGrowableText) {
    const char16_t* cursor = u"  \"a b\" a-much-longer-token-than-any-fixed-buffer-would-hold ";
    TArray<char16_t> token;
    ASSERT_TRUE(StrTokenArray(&cursor, &token, u" \""));
    // Three characters and the terminator. StrTokenArray sizes the array to the token, so nothing
    // is cut as in the fixed-size form.
    EXPECT_EQ(token.Count(), 4u);  // the terminator is counted
    EXPECT_EQ(Show(token.Ptr()), "a b");
    // The array must be empty before the call, so it has to be reset between tokens.
    token.SetCount(0);
    ASSERT_TRUE(StrTokenArray(&cursor, &token, u" \""));
    EXPECT_EQ(Show(token.Ptr()), "a-much-longer-token-than-any-fixed-buffer-would-hold");
    EXPECT_EQ(token.Count(), 53u);
    token.SetCount(0);
    EXPECT_FALSE(StrTokenArray(&cursor, &token, u" \""));
    // When no token is left the array still receives a terminator. That one element also makes it
    // non-empty, which is what sets off the assertion in the next check.
    EXPECT_EQ(token.Count(), 1u);
    EXPECT_DEATH(StrTokenArray(&cursor, &token, u" "), "!destArray->Count\\(\\)");
}

TEST(Str, HexBytes) {
    struct Row {
        const char* text;
        unsigned    bytes;
        const char* seps;
        const char* hex;  // null when it fails
        int         end;  // cursor offset after success
    };
    // The prefix is optional and its x may have either case; it is consumed even when no bytes are
    // wanted, so "0x" with 0 ends at offset 2. Separators are skipped between the two digits of
    // one byte as well, as "d:e" shows, but without a separator list the colon in "de:ad" makes
    // the call fail. Digits beyond the requested bytes stay unread: "1f2e33" ends at 4.
    const Row rows[] = {
        {"0X1f2E", 2, nullptr, "1F2E", 6},
        {"1f2e33", 2, nullptr, "1F2E", 4},
        {"de:ad be-ef", 4, ":- ", "DEADBEEF", 11},
        {"de:ad", 2, nullptr, nullptr, 0},
        {"d:e", 1, ":", "DE", 3},
        {"0x", 1, nullptr, nullptr, 0},
        {"", 0, nullptr, "", 0},
        {"0x", 0, nullptr, "", 2},
        {"1g", 1, nullptr, nullptr, 0},
        {"1", 1, "", nullptr, 0},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.text);
        const char* cursor = r.text;
        uint8_t     d[8]   = {};
        bool        ok     = StrHexToBytes(&cursor, r.bytes, d, r.seps);
        // A null hex text in the row stands for an expected failure.
        EXPECT_EQ(ok, r.hex != nullptr);
        if (ok) {
            EXPECT_EQ(Hex(d, r.bytes), r.hex);
            EXPECT_EQ(cursor - r.text, r.end);
        } else {
            // A failed call leaves the cursor at the start, even when a prefix or a first digit
            // had been read, as in "0x" or "1g".
            EXPECT_EQ(cursor, r.text);
        }
    }
}

TEST(Str, FromU64) {
    char d[24];
    EXPECT_EQ(StrFromU64A(d, 24, 0), 1u);
    EXPECT_STREQ(d, "0");
    // 20 digits is the longest a 64-bit value gets, so 21 places hold any result with its
    // terminator.
    EXPECT_EQ(StrFromU64A(d, 24, UINT64_MAX), 20u);
    EXPECT_STREQ(d, "18446744073709551615");
    // A cut number still looks like a valid one, and the return value of 3 gives no hint of the
    // missing digits. Callers need a large enough buffer.
    EXPECT_EQ(StrFromU64A(d, 4, 123456), 3u);  // the leading digits remain
    EXPECT_STREQ(d, "123");
    EXPECT_EQ(StrFromU64A(d, 1, 9), 0u);
    EXPECT_STREQ(d, "");
    d[0] = 'z';
    EXPECT_EQ(StrFromU64A(d, 0, 9), 0u);
    EXPECT_EQ(d[0], 'z');
}

TEST(Str, IntegersFollowTheCLibraryIn32Bits) {
    const char* texts[] = {
        "0", "  +12abc", "-0x1F", "0x", "0xg", "0X7fffffff", "010", "09", "z", "", "   ", "-",
        "+-1", "2147483647", "2147483648", "-2147483648", "-2147483649", "4294967295",
        "4294967296", "99999999999999999999", "-99999999999999999999", "9223372036854775807",
        "9223372036854775808", "-9223372036854775808", "-9223372036854775809",
        "\t\n\v\f\r 7", "1e5", "zz", "1010102", "0b1", "-0",
    };
    // Base 0 takes the base from the prefix, so "010" is eight and "0x" is the digit 0 followed by
    // an unread x. In base 36 letters up to z are digits, which turns "zz" from an error into a
    // number.
    const int bases[] = {0, 2, 8, 10, 16, 36};
    for (const char* t : texts) {
        for (int base : bases) {
            SCOPED_TRACE(std::string(t) + " base " + std::to_string(base));
            char*       refEnd;
            long long   ref = std::strtoll(t, &refEnd, base);
            const char* end;
            EXPECT_EQ(StrToInt64A(t, &end, base), ref);
            EXPECT_EQ(end, refEnd);
            // A 32-bit strtol clamps where the 64-bit one would have gone on.
            int32_t ref32 = ref > INT32_MAX ? INT32_MAX : ref < INT32_MIN ? INT32_MIN : int32_t(ref);
            // For "2147483648" the reference is one above INT32_MAX and the result is clamped to
            // it. The end pointer still has to pass all the digits, which is why it is compared
            // with the same reference.
            EXPECT_EQ(StrToIntA(t, &end, base), ref32);
            EXPECT_EQ(end, refEnd);
            U16             w = Widen(t);
            const char16_t* wend;
            EXPECT_EQ(StrToInt(w.c_str(), &wend, base), ref32);
            // The two texts lie in different buffers, so offsets are compared and not pointers.
            EXPECT_EQ(wend - w.c_str(), refEnd - t);
            // Only the end pointer can be taken from strtoll here. Unsigned values follow other
            // rules for sign and overflow and are listed in the table below.
            StrToUnsignedA(t, &end, base);
            EXPECT_EQ(end, refEnd);
        }
    }

    struct Row {
        const char* text;
        int         base;
        uint32_t    value;
    };
    // strtoul with a 32-bit unsigned long: range check on the magnitude, then negation.
    const Row rows[] = {
        {"-1", 10, 0xFFFFFFFF},          {"4294967295", 10, 0xFFFFFFFF},
        {"4294967296", 10, 0xFFFFFFFF},  {"-4294967295", 10, 1},
        {"-4294967296", 10, 0xFFFFFFFF}, {"0x100000000", 0, 0xFFFFFFFF},
        {"  077", 0, 63},                {"-2147483648", 10, 0x80000000},
        {"ffffffff", 16, 0xFFFFFFFF},    {"1z", 36, 71},
    };
    for (const auto& r : rows) {
        EXPECT_EQ(StrToUnsignedA(r.text, nullptr, r.base), r.value) << r.text;
        EXPECT_EQ(StrToUnsigned(Widen(r.text).c_str(), nullptr, r.base), r.value) << r.text;
    }

    // An unusable base reads nothing.
    const char* text = "12";
    // Starts as null so that the comparison with the text proves that the call stored the pointer.
    const char* end  = nullptr;
    EXPECT_EQ(StrToIntA(text, &end, 1), 0);
    EXPECT_EQ(end, text);
    EXPECT_EQ(StrToUnsignedA(text, &end, 37), 0u);
    EXPECT_EQ(end, text);
}

TEST(Str, FloatsFollowTheCLibrary) {
    // Chosen for the limits of float and for where reading stops: 1e39 overflows to infinity,
    // 1e-40 is a denormal, 16777217 is 2^24 + 1 and has to be rounded, and "1e+" has an exponent
    // without digits, so only the 1 is read.
    const char* texts[] = {
        "1.5", " -0.1e-3x", "inf", "-INFINITY", "nan", "0x1p3", "0x1.8P-1", "1e39", "-1e39",
        "1e-50", "1e-40", ".5", "5.", "e5", "", "+-1", "3.4028235e38", "1,5", "0.1",
        "16777217", "1e", "1e+", "  +.e1", "0x", "nanx",
    };
    for (const char* t : texts) {
        SCOPED_TRACE(t);
        char*       refEnd;
        float       ref = std::strtof(t, &refEnd);
        const char* end;
        float       got = StrToFloat(t, &end);
        // Comparing bytes tells -0.0 from 0.0, which == would not. Two NaNs are accepted whatever
        // their bits are.
        EXPECT_EQ(std::memcmp(&got, &ref, sizeof got) == 0 || (std::isnan(got) && std::isnan(ref)),
                  true);
        EXPECT_EQ(end, refEnd);
    }
    EXPECT_EQ(StrToFloat("2.5", nullptr), 2.5f);
}

// --- Formatting ---------------------------------------------------------------

namespace {

// Formats with glibc and with StrPrintfA (and, widened, with StrPrintf), and
// checks the result and the cut at several capacities.
template <class... A>
void CheckAgainstLibc(const std::string& format, A... args) {
    SCOPED_TRACE(format);
    // Static, so the many thousands of calls do not each put 8 KB on the stack. The longest
    // results run to more than 1500 characters.
    static char ref[4096], got[4096];
    int         n = std::snprintf(ref, sizeof ref, format.c_str(), args...);
    ASSERT_GE(n, 0);
    ASSERT_LT(n, int(sizeof ref));
    ASSERT_EQ(StrPrintfA(got, sizeof got, format.c_str(), args...), n);
    ASSERT_STREQ(got, ref);
    // For a result of 5 characters these are the capacities 0, 1, 3, 5 and 6: nothing, the
    // terminator alone, a cut in the middle, one place too few, and an exact fit.
    for (unsigned cap : {0u, 1u, unsigned(n) / 2 + 1, unsigned(n), unsigned(n) + 1}) {
        // Two bytes more than the text, because with the exact fit the terminator is at index n
        // and the byte checked after it at n + 1.
        std::memset(got, 'Z', size_t(n) + 2);
        int m = StrPrintfA(got, cap, format.c_str(), args...);
        if (!cap) {
            ASSERT_EQ(m, 0);
            ASSERT_EQ(got[0], 'Z');
            continue;
        }
        // Here the function departs from snprintf, which would return n in each case. With n = 5
        // and capacity 3 the answer is 2.
        int want = n < int(cap) ? n : int(cap) - 1;
        ASSERT_EQ(m, want) << "capacity " << cap;
        ASSERT_EQ(std::string(got, size_t(m)), std::string(ref, size_t(want)));
        ASSERT_EQ(got[m], 0);
        // The byte behind the terminator must still hold the marker, which shows that nothing is
        // written beyond what the return value tells.
        ASSERT_EQ(got[m + 1], 'Z');
    }
    // The wide formatter prints the same, but %s there takes wide text.
    if constexpr (!(std::is_same_v<A, const char*> || ...)) {
        static char16_t wgot[4096];
        U16             wformat = Widen(format);
        // The count must be the same as for the narrow text, since the output is ASCII and has one
        // unit per byte.
        ASSERT_EQ(StrPrintf(wgot, 4096, wformat.c_str(), args...), n);
        ASSERT_EQ(U16(wgot), Widen(ref));
    }
}

// Some combinations contain a flag that another one overrides: '-' cancels '0', and '+' cancels
// the space.
const char* const kFlags[] = {"", "-", "+", " ", "#", "0", "-0", "+0", "#0", " -", "+ #"};

}  // namespace

TEST(StrFormat, IntegersMatchLibc) {
    const int64_t values[] = {0, 1, -1, 42, 255, 65535, 65536, INT32_MIN, INT32_MAX,
                              INT64_MIN, INT64_MAX, int64_t(0xDEADBEEFCAFEull)};
    const char* widths[] = {"", "1", "8", "25"};
    const char* precs[]  = {"", ".0", ".1", ".3", ".20"};
    // A single l is left out because it means 32 bits to these functions and 64 bits to the C
    // library of a 64-bit Linux, so the two cannot agree. The letters z, j and t mean 64 bits to
    // both.
    const char* lens[]   = {"hh", "h", "", "ll", "z", "j", "t"};
    const char  convs[]  = {'d', 'i', 'u', 'x', 'X', 'o'};
    for (const char* flags : kFlags)
        for (const char* width : widths)
            for (const char* prec : precs)
                for (const char* len : lens)
                    for (char conv : convs) {
                        std::string f = std::string("[%") + flags + width + prec + len + conv + "]";
                        for (int64_t v : values) {
                            // The argument's type must match what the length reads, and its first
                            // letter is enough to tell, since "ll" is the only entry starting with
                            // l. The others take an int, so the 64-bit values are reduced to their
                            // low 32 bits: 0xDEADBEEFCAFE arrives as 0xBEEFCAFE.
                            if (*len == 'l' || *len == 'z' || *len == 'j' || *len == 't')
                                CheckAgainstLibc(f, (long long)v);
                            else
                                CheckAgainstLibc(f, int(v));
                        }
                    }
    // Width and precision from arguments, negative ones included.
    for (int w : {-9, -1, 0, 7})
        for (int p : {-3, 0, 2, 12})
            for (const char* flags : kFlags) {
                // A negative width means left alignment in its absolute value, and a negative
                // precision counts as none. So width 7 with precision -3 and the flag '0' prints
                // -001234, while precision 2 would switch the zero padding off.
                CheckAgainstLibc(std::string("<%") + flags + "*.*d>", w, p, -1234);
                CheckAgainstLibc(std::string("<%") + flags + "*.*llx>", w, p, 0xABCDEFll);
            }
}

TEST(StrFormat, FloatsMatchLibc) {
    // 0.5, 1.5 and 2.5 are exact ties at precision 0 and go to the even neighbour: 0, 2 and 2.
    // 9.9999999 carries through all its digits to 10.000000. The end of the list covers denormals,
    // infinities and NaNs of either sign.
    const double values[] = {
        0.0, -0.0, 1.0, -1.5, 0.1, 0.5, 1.5, 2.5, 0.125, 1e-5, 9.9999999, 99999.5, 123456789.0,
        1e16, 0.000123456, 1e300, -1e-300, DBL_MAX, DBL_MIN, std::numeric_limits<double>::denorm_min(),
        2.2250738585072009e-308, 1.0 / 3.0, 6.02214076e23,
        std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity(),
        std::numeric_limits<double>::quiet_NaN(), -std::numeric_limits<double>::quiet_NaN(),
    };
    const char* widths[] = {"", "1", "12", "40"};
    const char* precs[]  = {"", ".0", ".1", ".3", ".6", ".17", ".40"};
    // For floating point conversions an l changes nothing, so both spellings must print the same.
    const char* lens[]   = {"", "l"};
    const char  convs[]  = {'f', 'F', 'e', 'E', 'g', 'G'};
    for (const char* flags : kFlags)
        for (const char* width : widths)
            for (const char* prec : precs)
                for (char conv : convs)
                    for (const char* len : lens) {
                        std::string f = std::string("[%") + flags + width + prec + len + conv + "]";
                        for (double v : values)
                            CheckAgainstLibc(f, v);
                    }
    // Every digit of the extremes, and precision past the last nonzero digit.
    for (double v : {DBL_MAX, std::numeric_limits<double>::denorm_min(), 0.1, -1.0})
        for (const char* f : {"%.1200f", "%.1100e", "%#.1150g", "%.800g", "%.1074f", "%.767e"})
            CheckAgainstLibc(f, v);
    // Precision -1 falls back to the default of six digits. The second field asks for left
    // alignment twice, by flag and by the negative width, and that must not cancel out.
    for (int p : {-1, 0, 3, 30})
        CheckAgainstLibc("%+*.*e|%-*.*g", 14, p, 1.0 / 7.0, -14, p, 2.0 / 3.0);
}

TEST(StrFormat, NarrowTextMatchesLibc) {
    const char* values[] = {"", "a", "hello", "a longer string of text"};
    const char* widths[] = {"", "3", "10"};
    const char* precs[]  = {"", ".0", ".2", ".10"};
    for (const char* flags : {"", "-", "0", "-0"})
        for (const char* width : widths)
            for (const char* prec : precs) {
                std::string f = std::string("[%") + flags + width + prec + "s]";
                for (const char* v : values)
                    CheckAgainstLibc(f, v);
                // Precision is left out for %c, as it applies to text only.
                CheckAgainstLibc(std::string("[%") + flags + width + "c]", 'q');
            }
    // Prints five spaces and abc, then xy padded to five places on the right.
    CheckAgainstLibc("%*.*s|%-*s", 8, 3, "abcdef", -5, "xy");
    // Without arguments the fold over the types in CheckAgainstLibc is false, so the wide
    // formatter is compared here as well.
    CheckAgainstLibc("100%% %5% %.3%");
    CheckAgainstLibc("%d%s%c%%", 1, "two", '3');
}

TEST(StrFormat, TextOfBothWidths) {
    char     a[64];
    char16_t w[64];
    struct NarrowRow {
        const char* format;
        const char* expect;
    };
    // 8-bit formats: %s is 8-bit, %S wide (as UTF-8, a pair as one character).
    EXPECT_EQ(StrPrintfA(a, 64, "%s|%S", "\xC3\xA9", u"\u00E9\u20AC\U0001F600"), 12);
    // The 12 bytes are 2 for the narrow text, 1 for the bar, then 2, 3 and 4 for the wide
    // characters. The surrogate pair is joined into one four-byte sequence, unlike in
    // StrUnicodeToUtf8.
    EXPECT_STREQ(a, "\xC3\xA9|\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80");
    // The first two characters take 2 and 3 bytes. Precision 4 therefore stops after the first,
    // and precision 5 takes both. The width counts bytes too: five of them in a field of 8 leave
    // three spaces.
    const NarrowRow rows[] = {
        {"[%.4S]", "[\xC3\xA9]"},  // precision counts bytes, never splitting
        {"[%.5S]", "[\xC3\xA9\xE2\x82\xAC]"},
        {"[%8.5S]", "[   \xC3\xA9\xE2\x82\xAC]"},
        {"[%-6.2S]", "[\xC3\xA9    ]"},
        {"[%.1S]", "[]"},
    };
    for (const auto& r : rows) {
        StrPrintfA(a, 64, r.format, u"\u00E9\u20AC\U0001F600");
        EXPECT_STREQ(a, r.expect) << r.format;
    }
    // The prefixes l and w mean wide text and h means narrow text whatever the width of the
    // format, whereas the meaning of a bare %S depends on it.
    StrPrintfA(a, 64, "%ls|%ws|%hs|%S", u"w", u"v", "h", u"\xD800x");
    EXPECT_STREQ(a, "w|v|h|\xEF\xBF\xBDx");  // a lone surrogate is U+FFFD
    StrPrintfA(a, 64, "%c%C%lc%hc%3C", 'a', u'\u00E9', u'\u20AC', 'b', u'z');
    // The literal is split because a hex escape takes in all hex digits that follow, and the b
    // would become part of \xAC.
    EXPECT_STREQ(a, "a\xC3\xA9\xE2\x82\xAC" "b  z");
    StrPrintfA(a, 64, "%s|%S|%.3s", static_cast<const char*>(nullptr),
               static_cast<const char16_t*>(nullptr), static_cast<const char*>(nullptr));
    // A null pointer prints as (null), and the precision applies to that replacement as to any
    // text.
    EXPECT_STREQ(a, "(null)|(null)|(nu");

    // Wide formats: %s is wide, %S 8-bit (UTF-8 decoded; width counts units).
    EXPECT_EQ(StrPrintf(w, 64, u"%s|%S", u"\u00E9", "\xC3\xA9\xF0\x9F\x98\x80"), 5);
    // Five units: one for the first text, one for the bar, one for the decoded two-byte sequence
    // and two for the surrogate pair.
    EXPECT_EQ(U16(w), u"\u00E9|\u00E9\U0001F600");
    // Precision counts 16-bit units of the output here, not bytes of the source. The four-byte
    // sequence takes up both units of %.2S, and %.3S has one left for the x.
    StrPrintf(w, 64, u"[%.2S][%.3S][%5S][%-4s]", "\xF0\x9F\x98\x80x", "\xF0\x9F\x98\x80x",
              "\xC3\xA9", u"ab");
    EXPECT_EQ(U16(w), u"[\U0001F600][\U0001F600x][    \u00E9][ab  ]");
    StrPrintf(w, 64, u"%hs|%ls|%ws|%S", "h", u"l", u"w", "\xC3(");
    // A lead byte without its continuation becomes U+FFFD and the following parenthesis is kept.
    // StrUtf8ToUnicode treats the same bytes differently and swallows the parenthesis.
    EXPECT_EQ(U16(w), u"h|l|w|\uFFFD(");
    StrPrintf(w, 64, u"%c%C%hc%wc", u'\u20AC', 'a', 'b', u'\u00E9');
    EXPECT_EQ(U16(w), u"\u20ACab\u00E9");
    StrPrintf(w, 64, u"%d %5.2f %s", -7, 3.14159, u"\U0001F600");
    EXPECT_EQ(U16(w), u"-7  3.14 \U0001F600");
}

TEST(StrFormat, WindowsSizesAndConversions) {
    char a[128];
    // l is 32-bit; ll, I64 and j are 64-bit; I is pointer-sized; I32 is 32-bit.
    StrPrintfA(a, 128, "%lu %ld %lx %I64d %I64u %I32u %Iu %Id %lld", uint32_t(0xFFFFFFFF),
               int32_t(-1), uint32_t(0xABCD), INT64_MIN, UINT64_MAX, uint32_t(7), size_t(1) << 40,
               ptrdiff_t(-3), 5ll);
    EXPECT_STREQ(a, "4294967295 -1 abcd -9223372036854775808 18446744073709551615 7 "
                    "1099511627776 -3 5");
    // %p: upper-case hex of the pointer's width unless a width or precision is given.
    auto* p = reinterpret_cast<void*>(uintptr_t(0xBEEF));
    // Given a width or precision, %p loses its default 16 digits: %10p pads BEEF with spaces and
    // %.6p adds just two zeros.
    StrPrintfA(a, 128, "%p|%10p|%.6p|%-8p|%p", p, p, p, p, static_cast<void*>(nullptr));
    EXPECT_STREQ(a, "000000000000BEEF|      BEEF|00BEEF|BEEF    |0000000000000000");
    // %n writes nothing; unknown conversions stay as written; a lone % at the end too.
    int count = 77;
    EXPECT_EQ(StrPrintfA(a, 128, "ab%ncd", &count), 4);
    EXPECT_STREQ(a, "abcd");
    EXPECT_EQ(count, 77);
    // An unknown conversion takes no argument, so the 3 is still there for %d.
    StrPrintfA(a, 128, "%y|%5k|%d%", 3);
    EXPECT_STREQ(a, "%y|%5k|3%");
    char16_t w[64];
    // The argument of %n must be skipped although nothing is stored through it. Otherwise %I64x
    // would print the address of count.
    StrPrintf(w, 64, u"%lu|%p|%n%I64x", uint32_t(4000000000u), p, &count, 0x123456789ull);
    EXPECT_EQ(Show(w), "4000000000|000000000000BEEF|123456789");
    EXPECT_EQ(StrPrintfA(a, 0, "abc"), 0);
    // L reads a long double; it prints at double precision.
    StrPrintfA(a, 128, "%Lf|%.2Le|%lf", 1.5L, -2.0L, 0.25);
    EXPECT_STREQ(a, "1.500000|-2.00e+00|0.250000");
}

namespace {

// Gives the va_list form of the append a caller with ordinary arguments. va_start and va_end have
// to be paired in the same function.
void AppendV(TArray<char>* dest, const char* format, ...) {
    va_list args;
    va_start(args, format);
    StrAppendVPrintfA(dest, format, args);
    va_end(args);
}

}  // namespace

TEST(StrFormat, AppendToGrowableText) {
    // Outputs around the first window of 128 and far past it.
    for (int length : {0, 1, 126, 127, 128, 129, 255, 256, 5000}) {
        SCOPED_TRACE(length);
        TArray<char> text;
        // Two characters and one terminator.
        StrAppendPrintfA(&text, "%d:", 7);
        EXPECT_EQ(text.Count(), 3u);
        // The appended text must begin on the old terminator and not behind it, or the string
        // would appear to end after "7:".
        AppendV(&text, "%*s|%s", length, "x", "end");
        // The width pads x on the left: 127 gives 126 spaces and the x, while 0 and 1 give the x
        // alone.
        std::string want = "7:" + std::string(length > 1 ? length - 1 : 0, ' ') + "x|end";
        EXPECT_EQ(text.Count(), want.size() + 1);
        EXPECT_EQ(std::string(text.Ptr()), want);

        TArray<char16_t> wide;
        StrAppendPrintf(&wide, u"%S", "\xC3\xA9");
        StrAppendPrintf(&wide, u"%*d", length, 5);
        // The number takes the width but at least one place; the other two units are the first
        // character and the terminator.
        EXPECT_EQ(wide.Count(), size_t(length > 1 ? length : 1) + 2);
        EXPECT_EQ(wide[0], u'\u00E9');
        EXPECT_EQ(wide.Top(), 0);
    }
    // Text without a terminator is appended to as it stands.
    TArray<char> raw;
    // The last element is a letter and not a zero, so the append must not drop it: a, b, c and a
    // new terminator make four.
    raw.Add('a');
    raw.Add('b');
    StrAppendPrintfA(&raw, "%s", "c");
    EXPECT_EQ(raw.Count(), 4u);
    EXPECT_STREQ(raw.Ptr(), "abc");
    // An empty result still leaves one terminator.
    StrAppendPrintfA(&raw, "%s", "");
    EXPECT_EQ(raw.Count(), 4u);
}

TEST(StrFormatDeathTest, ResultAboveCapacityAsserts) {
    // Converted to int, 0x80000000 is negative, so even this one-character result exceeds it and
    // the assertion fires. Capacities must stay within INT_MAX.
    char a[4];
    EXPECT_DEATH(StrPrintfA(a, 0x80000000u, "x"), "result <= \\(int\\)count");
}

// --- UTF-8 --------------------------------------------------------------------

TEST(StrUtf8, BmpAgainstIconv) {
    // Every code point of the BMP but the surrogates (and 0), in chunks.
    std::vector<char16_t> all;
    // Zero is left out because it would end the text early, and the surrogates because alone they
    // are not valid UTF-16 for iconv.
    for (uint32_t c = 1; c < 0x10000; ++c)
        if (c < 0xD800 || c > 0xDFFF)
            all.push_back(char16_t(c));
    const size_t kChunk = 4096;
    // A BMP character needs at most three bytes in UTF-8, plus one place for the terminator.
    std::vector<char>     utf8(kChunk * 3 + 1);
    std::vector<char16_t> back(kChunk + 1);
    for (size_t at = 0; at < all.size(); at += kChunk) {
        // The 63487 characters fill fifteen chunks and leave 2047 for the last one.
        size_t                n = std::min(kChunk, all.size() - at);
        std::vector<char16_t> chunk(all.begin() + long(at), all.begin() + long(at + n));
        std::string           ref = IconvConvert("UTF-8", "UTF-16LE", chunk.data(), n * 2);
        // Added only after iconv has run, which is given a byte count, whereas the functions under
        // test stop at a zero.
        chunk.push_back(0);

        unsigned bytes = StrUnicodeToUtf8(utf8.data(), chunk.data(), unsigned(utf8.size()));
        ASSERT_EQ(std::string(utf8.data(), bytes), ref) << "chunk at " << at;
        // StrUtf8Bytes counts the terminator and so gives the buffer size to allocate;
        // StrUnicodeToUtf8 returns the length without it.
        ASSERT_EQ(StrUtf8Bytes(chunk.data()), bytes + 1);

        unsigned chars = StrUtf8ToUnicode(back.data(), ref.c_str(), unsigned(back.size()));
        ASSERT_EQ(chars, n);
        ASSERT_EQ(std::memcmp(back.data(), chunk.data(), (n + 1) * 2), 0) << "chunk at " << at;
        // This form limits the source in bytes and the output in characters. The capacity is exact
        // here, with n characters and the terminator.
        chars = StrUtf8ToUnicodeN(back.data(), ref.c_str(), unsigned(ref.size()), unsigned(n + 1));
        ASSERT_EQ(chars, n);
    }
}

TEST(StrUtf8, WellFormedTextIsToldFromBytesThatAreNot) {
    // What glibc's iconv accepts as UTF-8 is well formed.
    struct Row {
        const char* bytes;
        bool        wellFormed;
    };
    // Stricter than the converters: a surrogate in three bytes is refused here, although
    // StrUnicodeToUtf8 writes exactly such sequences.
    const Row rows[] = {
        {"", true},
        {"plain/path", true},
        {"caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80", true},
        {"\xEF\xBF\xBD", true},      // U+FFFD itself
        {"\xF4\x8F\xBF\xBF", true},  // U+10FFFF
        {"bad\xFF\xFEname", false},
        {"\xC0\xAF", false},          // overlong
        {"\xED\xA0\x80", false},      // a surrogate
        {"\xF4\x90\x80\x80", false},  // beyond U+10FFFF
        {"\xE2\x82", false},          // cut short
        {"\x80", false},
    };
    for (const Row& r : rows) {
        EXPECT_EQ(StrIsUtf8(r.bytes), r.wellFormed) << Hex(r.bytes, unsigned(std::strlen(r.bytes)));
        if (r.wellFormed) {
            EXPECT_EQ(IconvConvert("UTF-16LE", "UTF-8", r.bytes, std::strlen(r.bytes)).size() % 2, 0u);
        }
    }
}

TEST(StrUtf8, PerUnitRulesAndCuts) {
    // Surrogates are encoded alone, three bytes each.
    char a[16];
    // Each half of the pair is converted by itself, so the result is six bytes and not the four of
    // standard UTF-8.
    EXPECT_EQ(StrUnicodeToUtf8(a, u"\U0001F600", 16), 6u);
    EXPECT_EQ(Hex(a, 7), "EDA0BDEDB88000");
    EXPECT_EQ(StrUtf8Bytes(u"\U0001F600"), 7u);
    // The limit counts source units: a takes one byte, the second character two, and the
    // terminator makes four.
    EXPECT_EQ(StrUtf8Bytes(u"a\u00E9\u20AC", 2), 4u);
    // A character never splits: the output stops before it.
    EXPECT_EQ(StrUnicodeToUtf8(a, u"a\u00E9b", 3), 1u);
    EXPECT_STREQ(a, "a");
    EXPECT_EQ(StrUnicodeToUtf8(a, u"a\u00E9b", 4), 3u);
    a[0] = 'z';
    EXPECT_EQ(StrUnicodeToUtf8(a, u"a", 0), 0u);
    EXPECT_EQ(a[0], 'z');

    struct Row {
        const char* bytes;
        unsigned    limit;  // source bytes for the N form
        unsigned    chars;
        const char* expect;
    };
    // D83D comes back from ED A0 BD as 0xD000 + 0x800 + 0x3D. In the row of C3 and a parenthesis
    // the lead contributes 3 shifted by six, which is 0xC0, and the parenthesis is used up as its
    // second byte.
    const Row rows[] = {
        {"a\xC3\xA9z", STR_NO_LIMIT, 16, "a{00E9}z"},
        {"\xE2\x82\xAC", STR_NO_LIMIT, 16, "{20AC}"},
        {"\xED\xA0\xBD\xED\xB8\x80", STR_NO_LIMIT, 16, "{D83D}{DE00}"},  // back to the pair
        {"\xF0\x9F\x98\x80!", STR_NO_LIMIT, 16, "!"},  // a four-byte lead and its tail dropped
        {"\x80\xBFx\xF8y", STR_NO_LIMIT, 16, "xy"},                        // stray bytes dropped
        {"\xC3(", STR_NO_LIMIT, 16, "{00C0}"},        // a non-continuation adds nothing
        {"\xC3", STR_NO_LIMIT, 16, ""},               // the zero ends it
        {"ab\xE2\x82", STR_NO_LIMIT, 16, "ab"},
        {"abc", STR_NO_LIMIT, 3, "ab"},               // one place kept for the terminator
        {"abc", STR_NO_LIMIT, 1, ""},
        {"abc", 2, 16, "ab"},
        {"a\xC3\xA9", 2, 16, "a"},                    // a sequence cut by the limit
        {"a\xC3\xA9", 0, 16, ""},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.bytes);
        char16_t d[16];
        // The marker is not zero, so a terminator found later must have been written by the call.
        std::fill(d, d + 16, u'#');
        unsigned n = r.limit == STR_NO_LIMIT ? StrUtf8ToUnicode(d, r.bytes, r.chars)
                                             : StrUtf8ToUnicodeN(d, r.bytes, r.limit, r.chars);
        std::string shown;
        // Runs to the returned count and not to the terminator, so a wrong count shows up in the
        // text.
        for (unsigned i = 0; i < n; ++i) {
            char hex[8];
            std::snprintf(hex, sizeof hex, d[i] >= 0x20 && d[i] < 0x7F ? "%c" : "{%04X}", d[i]);
            shown += hex;
        }
        EXPECT_EQ(shown, r.expect);
        EXPECT_EQ(d[n], 0);
    }
    char16_t z = u'#';
    EXPECT_EQ(StrUtf8ToUnicode(&z, "abc", 0), 0u);
    EXPECT_EQ(z, u'#');
}

TEST(Str, CharIsAlphaHoldsExactlyInsideItsRanges) {
    // Each range's first and last code point are letters, the neighbours
    // outside it are not.
    const char16_t bounds[][2] = {
        {0x41, 0x5A},     {0x61, 0x7A},     {0xC0, 0x17F},    {0x391, 0x45F},   {0x3041, 0x3094},
        {0x30A1, 0x30FE}, {0x3105, 0x3129}, {0x3131, 0x318E}, {0x4E00, 0x9FA5}, {0xAC00, 0xD7A3},
        {0xF900, 0xFA6A}, {0xFF21, 0xFF3A}, {0xFF41, 0xFF5A},
    };
    // The neighbours are converted back to char16_t because the arithmetic is done in int.
    for (const auto& b : bounds) {
        EXPECT_TRUE(CharIsAlpha(b[0])) << std::hex << unsigned(b[0]);
        EXPECT_TRUE(CharIsAlpha(b[1])) << std::hex << unsigned(b[1]);
        EXPECT_FALSE(CharIsAlpha(char16_t(b[0] - 1))) << std::hex << unsigned(b[0] - 1);
        EXPECT_FALSE(CharIsAlpha(char16_t(b[1] + 1))) << std::hex << unsigned(b[1] + 1);
    }
    for (char16_t c : {u'0', u'9', u' ', u'_', char16_t(0xBF), char16_t(0), char16_t(0xD800), char16_t(0xFFFF)})
        EXPECT_FALSE(CharIsAlpha(c)) << std::hex << unsigned(c);
    // One or two letters from inside the Latin, Cyrillic, Katakana, Hangul and Han ranges, where
    // the loop above looks only at the edges.
    for (char16_t c : {u'ü', u'ß', u'П', u'и', u'ア', u'한', u'中'})
        EXPECT_TRUE(CharIsAlpha(c)) << std::hex << unsigned(c);
}
