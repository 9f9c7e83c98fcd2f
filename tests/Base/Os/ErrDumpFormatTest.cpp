/*
 * Pins down what ErrFormat and the two UTF converters write and return. Conversions shared with
 * printf are compared with snprintf at run time, while the others, such as %S for UTF-16 text and
 * the fixed-width %p, are compared with literal results. The remaining tests cover small buffers
 * and malformed text. Throughout, a returned length counts the units written without the
 * terminator.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "Base/Os/ErrDumpFormat.h"

namespace {

// The C library's printf is the reference for every conversion the two share.
TEST(ErrDumpFormat, MatchesTheCLibrary) {
    char ours[128], theirs[128];
// Expands the arguments twice, once for each formatter, so they must have no side effects. Each
// result must also fit in 127 characters: snprintf returns the length it would have needed,
// ErrFormat the length it stored, and the two differ once text is cut.
#define CHECK_FORMAT(...)                                          \
    do {                                                           \
        size_t n = ErrFormat(ours, sizeof(ours), __VA_ARGS__);     \
        int    m = std::snprintf(theirs, sizeof(theirs), __VA_ARGS__); \
        EXPECT_STREQ(ours, theirs);                                \
        EXPECT_EQ(n, size_t(m)) << theirs;                         \
    } while (0)
    CHECK_FORMAT("%d %i %u", -42, 0, 4000000000u);
    CHECK_FORMAT("%5d|%-5d|%05d|%.3d|%8.3d|%-+6d|", 42, 42, -42, 7, -7, 9);
    CHECK_FORMAT("%x %X %#x %#X %#x %08x %#010x", 0xbeefu, 0xbeefu, 255u, 255u, 0u, 0x12u, 0x12u);
    CHECK_FORMAT("%08lx %016llx %lu %lld", 0x1234567ul, 0xfedcba9876543210ull, 123ul, -5ll);
    // The length modifiers narrow the promoted arguments: 300 prints as 44 (300 - 256), 70000 as
    // 4464 (70000 - 65536) and 40000 as -25536 (40000 - 65536).
    CHECK_FORMAT("%hhu %hu %hd %zu %o %#o", 300, 70000, 40000, size_t(77), 8u, 8u);
    CHECK_FORMAT("%s|%10s|%-10s|%.2s|%.*s|%*d", "abc", "abc", "abc", "abc", 3, "abcdef", 4, 7);
    CHECK_FORMAT("%c%c%%%5c", 'a', 'b', 'z');
    CHECK_FORMAT("%02d/%02d %02d:%02d", 1, 12, 3, 4);
    // With precision zero the value zero has no digits at all, so the third field is five spaces.
    CHECK_FORMAT("%.0d|%.0x|%5.0d|", 0, 0u, 0);
#undef CHECK_FORMAT
}

TEST(ErrDumpFormat, OwnConversions) {
    struct Case {
        std::string got, expected;
    };
    char buf[64];
    // Returns a copy because all the cases format into the same buf; a pointer to it would show
    // the last case's text in every row.
    auto f = [&](auto... args) {
        ErrFormat(buf, sizeof(buf), args...);
        return std::string(buf);
    };
    const Case cases[] = {
        {f("%p", reinterpret_cast<void*>(uintptr_t(0x7ffc12ab))), "000000007FFC12AB"},
        {f("%p", nullptr), "0000000000000000"},
        {f("[%S]", u"Worker"), "[Worker]"},
        {f("[%S]", u""), "[]"},
        {f("%S", u"\u00e9\u4e2d\U0001F600"), "\xc3\xa9\xe4\xb8\xad\xf0\x9f\x98\x80"},
        {f("%S", u"a\xD800" "b"), "a\xef\xbf\xbd" "b"},
        {f("%.2S|%4S|%-4S|", u"abc", u"ab", u"ab"), "ab|  ab|ab  |"},
        {f("%s|%S", static_cast<const char*>(nullptr), static_cast<const char16_t*>(nullptr)),
         "(null)|(null)"},
        // "+" wins over " ": the offsets of the memory rows.
        {f("%+ 3d|%+ 3d|%+ 3d|%+ 3d", -32, 0, 16, 48), "-32| +0|+16|+48"},
        {f("100%"), "100"},
        {f("%q"), "%q"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.got, c.expected);
}

TEST(ErrDumpFormat, CutsAndTerminates) {
    char buf[8];
    // Filled with non-zero bytes, so a missing terminator can't go unnoticed.
    std::memset(buf, 'x', sizeof(buf));
    // The whole text, "abcdef-12345", has 12 characters; 8 bytes hold 7 of them and the
    // terminator.
    EXPECT_EQ(ErrFormat(buf, sizeof(buf), "%s-%d", "abcdef", 12345), 7u);
    EXPECT_STREQ(buf, "abcdef-");
    EXPECT_EQ(ErrFormat(buf, 1, "abc"), 0u);
    EXPECT_STREQ(buf, "");
    // With no room even for a terminator nothing may be written; buf[0] is still the zero left by
    // the call before.
    EXPECT_EQ(ErrFormat(buf, 0, "abc"), 0u);
    EXPECT_EQ(buf[0], 0);
}

TEST(ErrDumpFormat, Utf16AndUtf8) {
    struct Case {
        std::u16string wide;
        std::string    utf8;
    };
    const Case cases[] = {
        {u"", ""},
        {u"plain", "plain"},
        {u"\u00e9t\u00e9 \u20ac", "\xc3\xa9t\xc3\xa9 \xe2\x82\xac"},
        {u"\U0001F600", "\xf0\x9f\x98\x80"},
        {u"/tmp/Velmorax.log", "/tmp/Velmorax.log"},
    };
    for (const Case& c : cases) {
        char     utf8[32];
        char16_t wide[32];
        // Lengths are in units of the target encoding: U+1F600 counts as 4 bytes here and as 2
        // char16_t on the way back.
        EXPECT_EQ(ErrUtf16ToUtf8(utf8, sizeof(utf8), c.wide.c_str()), c.utf8.size());
        EXPECT_EQ(std::string(utf8), c.utf8);
        EXPECT_EQ(ErrUtf8ToUtf16(wide, 32, c.utf8.c_str()), c.wide.size());
        EXPECT_EQ(std::u16string(wide), c.wide);
    }
    // Cut at a whole character; bad bytes and lone surrogates become U+FFFD.
    char small[4];
    // The euro sign takes 3 bytes, so "a", the sign and the terminator would need 5 of the 4
    // available.
    EXPECT_EQ(ErrUtf16ToUtf8(small, sizeof(small), u"a\u20ac"), 1u);
    char16_t wide[8];
    // 0xFF can't start a sequence, and 0xC3 lacks its second byte, so each gives one U+FFFD and
    // the "(" survives. ED A0 80 encodes the surrogate D800 and gives a single U+FFFD for its
    // three bytes.
    ErrUtf8ToUtf16(wide, 8, "a\xff\xc3(b\xed\xa0\x80");
    EXPECT_EQ(std::u16string(wide), u"a\uFFFD\uFFFD(b\uFFFD");
}

}  // namespace
