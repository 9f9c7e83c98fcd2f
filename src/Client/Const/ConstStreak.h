#pragma once
#include <cstdint>

constexpr uint32_t CONST_STREAKS = 22;

struct ConstStreakRow {
    uint32_t word;
    float    divisor;
    uint32_t file;
    uint32_t color;  // its top byte is read
};

struct ConstStreakMusic {
    uint32_t kind;
    uint32_t id;
};

const ConstStreakRow* ConstStreakGet(uint32_t index);
// No bound check: callers keep the index in range.
void ConstStreakGetMusic(uint32_t index, uint32_t* kind, uint32_t* id);
// Rows of the music table.
uint32_t ConstStreakGetMusicCount();
