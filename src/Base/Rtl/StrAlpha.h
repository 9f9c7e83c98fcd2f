// The letters an edit control's ALPHA style admits (defined with the string
// functions in Str.cpp): Latin, Greek, Cyrillic, kana, bopomofo, hangul jamo,
// the CJK ideographs, hangul syllables and the full-width Latin letters.
#pragma once

bool CharIsAlpha(char16_t ch);
