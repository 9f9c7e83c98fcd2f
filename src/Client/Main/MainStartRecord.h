// What start-up hands to the interface's start-up: options and preferences
// the interface reads before anything else.
#pragma once
#include <cstdint>

constexpr unsigned MAIN_EMAIL_CHARS     = 256;
constexpr unsigned MAIN_PASSWORD_CHARS  = 256;
constexpr unsigned MAIN_CHARACTER_CHARS = 20;

struct MainStartRecord {
    uint32_t flags;
    uint32_t prefFlag54;
    uint32_t prefFlag78;
    char16_t email[MAIN_EMAIL_CHARS];
    uint32_t modifiersHeld;  // Alt, Ctrl and Shift all held down
    uint32_t prefFlag44;
    uint32_t prefFlag55;
    uint32_t prefFlag56;
    uint32_t prefFlag106;
    char16_t password[MAIN_PASSWORD_CHARS];
    char16_t character[MAIN_CHARACTER_CHARS];
    uint32_t prefEnum2;
    uint32_t prefEnum4;
    uint32_t prefEnum5;
    uint32_t prefValue21;
    uint32_t prefFlag84;
    uint32_t prefValue38;
    uint32_t prefValue26;
    uint32_t prefValue23;
    uint32_t prefValue24;
    uint32_t prefValue25;
    uint32_t prefValue27;
    uint32_t prefValue19;
};
