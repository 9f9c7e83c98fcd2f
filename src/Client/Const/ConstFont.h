// The interface's fonts: 200 rows, each naming a font range file per glyph range.
#pragma once
#include <cstdint>

#include "Client/Const/ConstTypes.h"

constexpr uint32_t CONST_FONTS       = 200;
constexpr uint32_t CONST_FONT_RANGES = 13;

struct ConstFontRow {
    uint32_t      word[7];  // two style words, font index, a word, cell height, cell width, a word
    ConstFileName file[CONST_FONT_RANGES];
};

struct ConstFontRange {
    uint32_t first;
    uint32_t last;
};

const ConstFontRow*   ConstFontGet(uint32_t index);
// The row's file name of a glyph range; null where the row has none.
const char16_t*       ConstFontGetFile(const ConstFontRow* row, uint32_t range);
const ConstFontRange* ConstFontGetRanges(uint32_t* count);
