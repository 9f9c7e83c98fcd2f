// The preference store as start-up and the quit handler reach it.
#pragma once
#include <cstdint>

constexpr uint32_t PREF_FLAGS   = 108;
constexpr uint32_t PREF_STRINGS = 3;
constexpr uint32_t PREF_VALUES  = 44;
constexpr uint32_t PREF_ENUMS   = 16;
constexpr uint32_t PREF_STRING_CHARS = 256;
// Value preferences.
constexpr uint32_t PREF_LANGUAGE      = 10;
constexpr uint32_t PREF_TEXT_LANGUAGE = 11;

void PrefLoad();  // once; later calls do nothing
void PrefSave();
bool PrefIsLoaded();

uint32_t        PrefGetEnum(uint32_t pref);
uint32_t        PrefGetFlag(uint32_t pref);
const char16_t* PrefGetString(uint32_t pref);
uint32_t        PrefGetValue(uint32_t pref);
void            PrefSetValue(uint32_t pref, uint32_t value);
