// The string files' archive ids by language, and the secured-string table.
#pragma once
#include <cstdint>

// Text ids 0 .. 100297, file k holding ids k * 1024 .. k * 1024 + 1023.
constexpr uint32_t TEXTSTRS              = 100298;
constexpr uint32_t CONST_TEXT_PER_FILE   = 1024;
constexpr uint32_t CONST_TEXT_FILES      = (TEXTSTRS + CONST_TEXT_PER_FILE - 1) / CONST_TEXT_PER_FILE;
constexpr uint32_t CONST_TEXT_LANGUAGES  = 18;
// A file of empty records: every file of a language that holds none of its texts.
constexpr uint32_t CONST_TEXT_EMPTY_FILE = 0x20C0;

// The files of the content set that hold texts (the rest are CONST_TEXT_EMPTY_FILE).
struct ConstTextFile {
    uint32_t language;
    uint32_t file;
    uint32_t baseId;
};
inline constexpr ConstTextFile CONST_TEXT_SET_FILES[] = {
    {0, 0, 0x2078},  {0, 1, 0x2079},  {0, 2, 0x2080},  {0, 3, 0x2081},  {0, 4, 0x2082},  {0, 5, 0x2083},
    {0, 6, 0x2084},  {0, 7, 0x2085},  {0, 8, 0x2086},  {0, 9, 0x2087},  {0, 31, 0x2088}, {0, 58, 0x2089},
    {0, 60, 0x208A}, {0, 71, 0x208B}, {0, 77, 0x208C}, {0, 80, 0x208D}, {0, 86, 0x208E}, {0, 97, 0x208F},
    {3, 0, 0x207C},  {3, 1, 0x207D},  {3, 2, 0x20A0},  {3, 3, 0x20A1},  {3, 4, 0x20A2},  {3, 5, 0x20A3},
    {3, 6, 0x20A4},  {3, 7, 0x20A5},  {3, 8, 0x20A6},  {3, 9, 0x20A7},  {3, 10, 0x20A8}, {3, 31, 0x20A9},
    {3, 58, 0x20AA}, {3, 60, 0x20AB}, {3, 71, 0x20AC}, {3, 77, 0x20AD}, {3, 80, 0x20AE}, {3, 86, 0x20AF},
    {3, 97, 0x20B0},
    // The skills' texts.
    {0, 11, 0x20B8}, {0, 12, 0x20B9}, {0, 13, 0x20BA}, {0, 14, 0x20BB},
    {3, 11, 0x20BC}, {3, 12, 0x20BD}, {3, 13, 0x20BE}, {3, 14, 0x20BF},
    // The item names' upgrade and rarity forms.
    {0, 54, 0x20B1}, {0, 64, 0x20B2}, {3, 54, 0x20B3}, {3, 64, 0x20B4},
    // Korean has two files, and the set serves only the first.
    {1, 0, 0x207A},  {1, 1, 0x3F7B},
};

// The files of one language in order (file k holds ids k * 1024 ..); none
// for a language without files of its own.
const uint32_t* ConstTextGetFileIds(uint32_t language, uint32_t* count);
// One bit per string id, set for secured strings; null while no string is secured.
const uint32_t* ConstTextGetStringFlags();
