/*
 * Checks the character functions with tables of boundary values, then compares the ideograph
 * classes with what iconv can convert. The comparison runs over the whole block from 0x4E00 to
 * 0x9FA5 and builds each expected class from four national character sets.
 */
#include <gtest/gtest.h>

#include <iconv.h>

#include "Base/Rtl/Char.h"

TEST(Char, Ranges) {
    // Values sit on both sides of range edges: 0x9FA5 is in range 11 while 0x9FA6 gives -1, the
    // result for a character in no range.
    const struct {
        char16_t c;
        int range;
    } rows[] = {
        {0x0000, 0},  {0x001F, 0},  {0x0020, 1},  {0x007E, 1},  {0x007F, -1}, {0x00A0, -1},
        {0x00A1, 2},  {0x0390, -1}, {0x045F, 3},  {0x2010, 4},  {0x266A, 5},  {0x3020, -1},
        {0x3094, 7},  {0x30FE, 8},  {0x3130, -1}, {0x9FA5, 11}, {0x9FA6, -1}, {0xD7A3, 12},
        {0xFA6A, 13}, {0xFF64, 14}, {0xFF65, 15}, {0xFF9F, 15}, {0xFFE6, 16}, {0xFFE7, -1},
        {0xFFFF, -1},
    };
    for (const auto& r : rows)
        EXPECT_EQ(CharGetRange(r.c), r.range) << std::hex << unsigned(r.c);
}

TEST(Char, LettersAndCase) {
    // The letter test is by range and wider than the alphabet: the multiplication sign 0x00D7
    // counts, and so do full-width letters from 0xFF21.
    const struct {
        char16_t c;
        int letter;
    } rows[] = {
        {'@', 0},     {'A', 1},     {'Z', 1},     {'[', 0},     {'`', 0},     {'z', 1},
        {0x00BF, 0},  {0x00C0, 1},  {0x00D7, 1},  {0x017F, 1},  {0x0180, 0},  {0x3130, 0},
        {0x3131, 1},  {0x30FE, 1},  {0x9FA5, 1},  {0xFF20, 0},  {0xFF21, 1},  {0xFF3B, 0},
        {0xFF5A, 1},  {'5', 0},
    };
    for (const auto& r : rows)
        EXPECT_EQ(CharIsLetter(r.c), r.letter) << std::hex << unsigned(r.c);

    EXPECT_EQ(CharToLowerA(u'A'), u'a');
    EXPECT_EQ(CharToLowerA(u'Z'), u'z');
    EXPECT_EQ(CharToLowerA(u'['), u'[');
    EXPECT_EQ(CharToLowerA(0x00C0), 0x00C0);  // only A-Z fold
    EXPECT_EQ(CharToUpperA(u'z'), u'Z');
    EXPECT_EQ(CharToUpperA(u'{'), u'{');
    EXPECT_EQ(CharToUpperA(0x00E0), 0x00E0);
}

// Is the ideograph in the character set? Checked with glibc's converters.
static bool InCharset(iconv_t cd, char16_t c) {
    char16_t in[1] = {c};
    char out[8];
    char* ip = reinterpret_cast<char*>(in);
    char* op = out;
    size_t il = sizeof(in), ol = sizeof(out);
    // The null call resets the converter, so a failed character cannot affect the next.
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    // iconv returns size_t(-1) when the target set has no such character. The input is read as
    // UTF-16LE, which matches char16_t in memory on a little-endian machine.
    return iconv(cd, &ip, &il, &op, &ol) != size_t(-1);
}

TEST(Char, CjkClassesAgreeWithIconv) {
    EXPECT_EQ(CharCjkClass(0x4DFF), 0);
    EXPECT_EQ(CharCjkClass(0x9FA6), 0);
    EXPECT_EQ(CharCjkClass(u'A'), 0);
    const uint8_t first[] = {0x55, 0x55, 0x80, 0x55, 0x80, 0x80, 0x80, 0x55};
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(CharCjkClass(char16_t(0x4E00 + i)), first[i]) << i;

    // A character found in several sets gets the bits of all of them.
    const struct {
        const char* charset;
        uint8_t bit;
    } sets[] = {
        {"GB2312", CHAR_CJK_SIMPLIFIED},
        {"CP950", CHAR_CJK_TRADITIONAL},
        {"SHIFT_JIS", CHAR_CJK_JAPANESE},
        {"EUC-KR", CHAR_CJK_KOREAN},
    };
    iconv_t cds[4];
    for (int s = 0; s < 4; ++s) {
        cds[s] = iconv_open(sets[s].charset, "UTF-16LE");
        ASSERT_NE(cds[s], iconv_t(-1)) << sets[s].charset;
    }
    unsigned rare = 0, mismatches = 0;
    // The block has 0x51A6 = 20902 characters. It ends well below 0xFFFF, so the char16_t counter
    // cannot wrap.
    for (char16_t c = 0x4E00; c <= 0x9FA5; ++c) {
        uint8_t want = 0;
        for (int s = 0; s < 4; ++s)
            if (InCharset(cds[s], c))
                want |= sets[s].bit;
        // The rare class stands for membership in none of the four sets, so it is not combined
        // with their bits here.
        if (!want) {
            want = CHAR_CJK_RARE;
            ++rare;
        }
        // Only the first nine differences are printed; the total is checked after the loop.
        if (CharCjkClass(c) != want && ++mismatches < 10)
            ADD_FAILURE() << std::hex << unsigned(c) << " " << unsigned(CharCjkClass(c)) << " "
                          << unsigned(want);
    }
    for (iconv_t cd : cds)
        iconv_close(cd);
    EXPECT_EQ(mismatches, 0u);
    // About a fifth of the block is in none of the national sets.
    EXPECT_GT(rare, 20902u / 8);
    // The bounds are loose, 2612 and 10451, so a small difference between converter tables does
    // not matter to them.
    EXPECT_LT(rare, 20902u / 2);
}
