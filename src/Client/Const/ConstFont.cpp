/*
 * Gives out the font rows, a row's file name for a glyph range, and the ranges themselves.
 */
#include "Client/Const/ConstFont.h"

#include <iterator>

#include "Base/Rtl/Assert.h"

namespace {
#include "Client/Const/Data/ConstFont.inc"
static_assert(std::size(s_font) == CONST_FONTS);

// The ranges are not in ascending order, as the one from 44032 stands before the one from 19968,
// so a search must not stop early.
constexpr ConstFontRange s_ranges[CONST_FONT_RANGES] = {
    {33, 127},      {161, 255},     {256, 384},     {913, 1120},    {8208, 9835},
    {12288, 12320}, {12353, 12544}, {12549, 12586}, {12593, 12687}, {44032, 55204},
    {19968, 40870}, {63744, 64107}, {65281, 65511},
};
}  // namespace

const ConstFontRow* ConstFontGet(uint32_t index) {
    ASSERTMSG(index < std::size(s_font), "index < arrsize(s_font)");
    return &s_font[index];
}

const char16_t* ConstFontGetFile(const ConstFontRow* row, uint32_t range) {
    ASSERT(row);
    ASSERT(range < CONST_FONT_RANGES);
    // An empty name means the row has no file for this range.
    return row->file[range].name[0] ? row->file[range].name : nullptr;
}

const ConstFontRange* ConstFontGetRanges(uint32_t* count) {
    *count = CONST_FONT_RANGES;
    return s_ranges;
}
