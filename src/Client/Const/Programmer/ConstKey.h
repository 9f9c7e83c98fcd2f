// Names of key and input codes, and the default key map. Codes 0..116 are
// keyboard keys, 128..297 the game's input actions.
#pragma once
#include <cstdint>

constexpr uint32_t CONST_KEYBOARD_KEYS = 117;
constexpr uint32_t CONST_KEY_FIRST     = 128;
constexpr uint32_t CONST_KEY_TERM      = 298;
constexpr uint32_t CONST_KEY_MAP_SIZE  = 117;

struct ConstKeyInfo {
    uint32_t name;
    uint32_t description;
};

const uint32_t*     ConstKeyGetDefaultMap();
const char16_t*     ConstKeyGetName(uint32_t key);
const char16_t*     ConstKeyGetRangeName(uint32_t key);
const char16_t*     ConstKeyGetDescription(uint32_t key);
const ConstKeyInfo* ConstKeyGetInfo(uint32_t key);
uint32_t            ConstKeyGetKeyboardText(uint32_t key);
