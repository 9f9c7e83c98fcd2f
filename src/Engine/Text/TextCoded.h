// Coded text: the language-independent form of every text the game shows.
// A coded string is an array of 16-bit words ended by TERM_FINAL: segments
// that name strings of the string files by id with typed parameters, and
// literal segments of text. Values (ids, numbers, key values) are written in
// base 32512, digit + 256, WORD_BIT_MORE on every word but the last.
#pragma once
#include <cstdint>

#include "Base/Rtl/Array.h"

using TextStringId = uint32_t;

constexpr char16_t TERM_FINAL        = 0;
constexpr char16_t TERM_INTERMEDIATE = 1;
constexpr char16_t CONCAT_CODED      = 2;
constexpr char16_t CONCAT_LITERAL    = 3;
constexpr char16_t STRING_CHAR_FIRST = 10;
constexpr char16_t WORD_VALUE_BASE   = 256;
constexpr char16_t WORD_BIT_MORE     = 0x8000;
constexpr uint32_t WORD_VALUE_RADIX  = 0x7F00;  // 32512

// Parameter types (the type word is type + 256).
constexpr uint32_t TEXT_PARAM_NUM1     = 1;   // 1..6: numbers, slots 1..6
constexpr uint32_t TEXT_PARAM_STR1     = 7;   // 7..9: literal text, slots 7..9
constexpr uint32_t TEXT_PARAM_CODED1   = 10;  // 10..12: nested coded strings, slots 7..9
constexpr uint32_t TEXT_PARAM_PLAYER1  = 13;  // 13..15: player numbers from a server
constexpr uint32_t TEXT_PARAM_TYPE_MAX = 15;

// No string: the string count, also the id of no string.
constexpr TextStringId TEXT_STRING_COUNT = 100298;
constexpr TextStringId TEXT_STRING_NONE  = 100298;

// Nested coded parameters deeper than this are invalid: the parser's passes
// recurse once per level, and server strings must not drive them deep.
constexpr uint32_t TEXT_MAX_NESTING = 32;

inline bool IsParam(char16_t w) {
    return w >= 257 && w <= 271;
}
inline bool IsParamSegment(char16_t w) {
    return w >= 266 && w <= 268;
}
inline bool IsParamLiteral(char16_t w) {
    return w >= 263 && w <= 265;
}
inline bool IsParamNumeric(char16_t w) {
    return (w >= 257 && w <= 262) || (w >= 269 && w <= 271);
}
inline bool IsValueWord(char16_t w) {
    return (w & ~WORD_BIT_MORE) >= WORD_VALUE_BASE;
}

// Appends v as a value: one word up to 32511, two up to 1,057,030,143, else three.
void TextWriteValue(TArray<char16_t>* dest, uint32_t value);
