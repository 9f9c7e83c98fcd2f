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
    // The interface's further texts, one file per language file that holds any.
    {0, 17, 0x3F80}, {0, 30, 0x3F81}, {0, 33, 0x3F82}, {0, 35, 0x3F83}, {0, 37, 0x3F84}, {0, 38, 0x3F85},
    {0, 39, 0x3F86}, {0, 40, 0x3F87}, {0, 43, 0x3F88}, {0, 46, 0x3F89}, {0, 49, 0x3F8A}, {0, 50, 0x3F8B},
    {0, 56, 0x3F8C}, {0, 57, 0x3F8D}, {0, 66, 0x3F8E}, {0, 67, 0x3F8F}, {0, 70, 0x3F90}, {0, 75, 0x3F91},
    {0, 78, 0x3F92}, {0, 79, 0x3F93}, {0, 85, 0x3F94}, {0, 87, 0x3F95}, {0, 91, 0x3F96},
    {0, 32, 0x3F97},
    {3, 17, 0x3FA0}, {3, 30, 0x3FA1}, {3, 33, 0x3FA2}, {3, 35, 0x3FA3}, {3, 37, 0x3FA4}, {3, 38, 0x3FA5},
    {3, 39, 0x3FA6}, {3, 40, 0x3FA7}, {3, 43, 0x3FA8}, {3, 46, 0x3FA9}, {3, 49, 0x3FAA}, {3, 50, 0x3FAB},
    {3, 56, 0x3FAC}, {3, 57, 0x3FAD}, {3, 66, 0x3FAE}, {3, 67, 0x3FAF}, {3, 70, 0x3FB0}, {3, 75, 0x3FB1},
    {3, 78, 0x3FB2}, {3, 79, 0x3FB3}, {3, 85, 0x3FB4}, {3, 87, 0x3FB5}, {3, 91, 0x3FB6},
    {3, 32, 0x3FB7},
    // The options dialog's further texts.
    {0, 53, 0x3F99}, {0, 69, 0x3F9A}, {0, 72, 0x3F9B}, {0, 76, 0x3F9C}, {0, 81, 0x3F9D},
    {3, 53, 0x3FB8}, {3, 69, 0x3FB9}, {3, 72, 0x3FBA}, {3, 76, 0x3FBB}, {3, 81, 0x3FBC},
    // The chat log's template link disclaimers.
    {0, 73, 0x3FDE}, {3, 73, 0x3FDF},
    // The chat window's tab and filter names and its refusal to insert.
    {0, 15, 0x3FE0}, {0, 26, 0x3FE1}, {0, 61, 0x3FE2}, {3, 15, 0x3FE3}, {3, 26, 0x3FE4}, {3, 61, 0x3FE5},
    // Korean has its first files, of which the set serves all but the
    // second, and the files holding the languages' names (2, 43, 56, 57),
    // which the options' language lists wait for; its other files are
    // English's.
    {1, 0, 0x207A},  {1, 1, 0x3F7B},  {1, 2, 0x3F98},  {1, 43, 0x3FC3}, {1, 56, 0x3FC4}, {1, 57, 0x3FC5},
    // Every further language has of its own only the files holding the
    // languages' names: English's same files with the names in that
    // language in place. Its other files are English's.
    {2, 2, 0x3F9E},  {2, 43, 0x3FC6}, {2, 56, 0x3FC7}, {2, 57, 0x3FC8},
    {4, 2, 0x3F9F},  {4, 43, 0x3FC9}, {4, 56, 0x3FCA}, {4, 57, 0x3FCB},
    {5, 2, 0x3FBD},  {5, 43, 0x3FCC}, {5, 56, 0x3FCD}, {5, 57, 0x3FCE},
    {6, 2, 0x3FBE},  {6, 43, 0x3FCF}, {6, 56, 0x3FD0}, {6, 57, 0x3FD1},
    {7, 2, 0x3FBF},  {7, 43, 0x3FD2}, {7, 56, 0x3FD3}, {7, 57, 0x3FD4},
    {8, 2, 0x3FD5},  {8, 43, 0x3FD6}, {8, 56, 0x3FC0}, {8, 57, 0x3FD7},
    {9, 2, 0x3FD8},  {9, 43, 0x3FC1}, {9, 56, 0x3FD9}, {9, 57, 0x3FDA},
    {10, 2, 0x3FDB}, {10, 43, 0x3FDC}, {10, 56, 0x3FDD}, {10, 57, 0x3FC2},
};

// The languages that read English's files wherever they have none of their own.
inline constexpr uint32_t CONST_TEXT_ENGLISH_BASED[] = {1, 2, 4, 5, 6, 7, 8, 9, 10};

constexpr bool ConstTextIsEnglishBased(uint32_t language) {
    for (uint32_t l : CONST_TEXT_ENGLISH_BASED) {
        if (l == language)
            return true;
    }
    return false;
}

// The files of one language in order (file k holds ids k * 1024 ..), up to
// its last file in the set (for an English-based language, English's ids
// where it has no file of its own); none for a language without files.
const uint32_t* ConstTextGetFileIds(uint32_t language, uint32_t* count);
// One bit per string id, set for secured strings; null while no string is secured.
const uint32_t* ConstTextGetStringFlags();
