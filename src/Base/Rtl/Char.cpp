/*
 * Classifies UTF-16 units by fixed tables: script ranges by binary search, letters by a linear
 * scan, and ideographs by direct index. The case functions change ASCII letters and return other
 * characters as they are.
 */
#include "Base/Rtl/Char.h"

struct CharRange {
    char16_t low, high;
};

// Must stay ascending and without overlap for the search in CharGetRange; a range's place here is
// the index callers receive.
static const CharRange s_ranges[CHAR_RANGES] = {
    {0x0000, 0x001F}, {0x0020, 0x007E}, {0x00A1, 0x017F}, {0x0391, 0x045F}, {0x2010, 0x20B5},
    {0x2100, 0x266A}, {0x3000, 0x301F}, {0x3041, 0x3094}, {0x30A1, 0x30FE}, {0x3105, 0x3129},
    {0x3131, 0x318E}, {0x4E00, 0x9FA5}, {0xAC00, 0xD7A3}, {0xF900, 0xFA6A}, {0xFF01, 0xFF64},
    {0xFF65, 0xFF9F}, {0xFFE0, 0xFFE6},
};

static const CharRange s_letters[] = {
    {'A', 'Z'},       {'a', 'z'},       {0x00C0, 0x017F}, {0x0391, 0x045F}, {0x3131, 0x318E},
    {0xAC00, 0xD7A3}, {0x3105, 0x3129}, {0x3041, 0x3094}, {0x30A1, 0x30FE}, {0x4E00, 0x9FA5},
    {0xF900, 0xFA6A}, {0xFF21, 0xFF3A}, {0xFF41, 0xFF5A},
};

constexpr char16_t CJK_FIRST = 0x4E00;
constexpr char16_t CJK_LAST = 0x9FA5;

// One byte for each of the 20902 code points, in code point order.
static const uint8_t s_cjkClass[CJK_LAST - CJK_FIRST + 1] = {
#include "Base/Rtl/CharCjkTable.inc"
};

int CharGetRange(char16_t c) {
    int lo = 0, hi = CHAR_RANGES;
    while (lo < hi) {
        int mid = (lo + hi) / 2;
        if (s_ranges[mid].high < c)
            lo = mid + 1;
        else
            hi = mid;
    }
    // The search finds the first range ending at or after c, which may still start beyond it: 0x7F
    // lands on index 2, whose low is 0xA1, and gives -1.
    return lo < CHAR_RANGES && c >= s_ranges[lo].low ? lo : -1;
}

int CharIsLetter(char16_t c) {
    for (const CharRange& r : s_letters)
        if (c >= r.low && c <= r.high)
            return 1;
    return 0;
}

char16_t CharToLowerA(char16_t c) {
    return c >= 'A' && c <= 'Z' ? char16_t(c + ('a' - 'A')) : c;
}

char16_t CharToUpperA(char16_t c) {
    return c >= 'a' && c <= 'z' ? char16_t(c - ('a' - 'A')) : c;
}

uint8_t CharCjkClass(char16_t c) {
    return c >= CJK_FIRST && c <= CJK_LAST ? s_cjkClass[c - CJK_FIRST] : 0;
}
