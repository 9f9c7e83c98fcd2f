// What the constant tables share: the none-values of their ids and the
// encoded archive file name that file-name fields point to.
#pragma once
#include <cstdint>

constexpr uint32_t CONST_TEXT_NONE     = 100298;  // the empty text
constexpr uint32_t CONST_MISSION_NONE  = 880;
constexpr uint32_t CONST_EFFECT_NONE   = 2077;
constexpr uint32_t CONST_ATTRIB_NONE   = 51;
constexpr uint32_t CONST_TITLE_NONE    = 48;
constexpr uint32_t CHAR_PROFESSIONS    = 11;
constexpr uint32_t CHAPTERS            = 6;
constexpr uint32_t MISSION_CHAPTER_COUNT = 5;

// An archive file name as FileIdToName writes it: two characters and the end.
struct ConstFileName {
    char16_t name[3];
};

constexpr ConstFileName ConstFileNameOf(uint32_t fileId) {
    return {{char16_t((fileId - 1) % 65280 + 256), char16_t((fileId - 1) / 65280 + 256), 0}};
}
