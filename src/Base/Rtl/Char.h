// Classes of UTF-16 characters for the name and chat-text rules and for text
// input. Pure functions, no state.
#pragma once
#include <cstdint>

constexpr int CHAR_RANGES = 17;

// Class bits of a CJK ideograph: the national character sets that carry it.
constexpr uint8_t CHAR_CJK_KOREAN      = 0x01;
constexpr uint8_t CHAR_CJK_JAPANESE    = 0x04;
constexpr uint8_t CHAR_CJK_TRADITIONAL = 0x10;
constexpr uint8_t CHAR_CJK_SIMPLIFIED  = 0x40;
constexpr uint8_t CHAR_CJK_RARE        = 0x80;

// Index 0..16 of the script range holding c, or -1.
int      CharGetRange(char16_t c);
int      CharIsLetter(char16_t c);
char16_t CharToLowerA(char16_t c);
char16_t CharToUpperA(char16_t c);
uint8_t  CharCjkClass(char16_t c);
