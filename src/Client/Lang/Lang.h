// The language table: language numbers, which have text, the order the
// interface offers them in (the user's language first) and their names'
// string ids.
#pragma once
#include <cstdint>

enum Language : uint32_t {
    LANGUAGE_ENGLISH             = 0,
    LANGUAGE_KOREAN              = 1,
    LANGUAGE_FRENCH              = 2,
    LANGUAGE_GERMAN              = 3,
    LANGUAGE_ITALIAN             = 4,
    LANGUAGE_SPANISH             = 5,
    LANGUAGE_CHINESE_TRADITIONAL = 6,
    LANGUAGE_CHINESE_SIMPLIFIED  = 7,
    LANGUAGE_JAPANESE            = 8,
    LANGUAGE_POLISH              = 9,
    LANGUAGE_RUSSIAN             = 10,
    LANGUAGE_FURTHER             = 17,
};

// The string caches reserve slots for numbers 0 .. LANGUAGES - 1.
constexpr uint32_t LANGUAGES = 18;

bool     LangHasText(uint32_t language);
uint32_t LangGetTextLanguage(uint32_t language);
uint32_t LangEnumCount();
uint32_t LangEnumGet(uint32_t index);
// Rebuilds the enumeration for a user language (done at program start from
// the system's locale).
void     LangEnumInit(int32_t userLanguage);
uint32_t LangGetNameTextId(uint32_t language);
uint32_t LangGetAltNameTextId(uint32_t language);

// Whether the user may choose the language (false only for language 7).
bool LangIsUserChoice(uint32_t language);
