// The character's stance record, which the orbit camera reads for a lying
// character. The character view keeps no stance yet: every character
// stands (flags 0, blend 0, offset 0, scale 1).
#pragma once
#include <cstdint>

constexpr uint32_t AV_STANCE_LYING = 0x10;

struct AvCharStance {
    float    blend;
    float    value;
    float    offset;
    float    scale;
    uint32_t flags;
};

void AvCharGetStance(uint32_t agent, AvCharStance* stance);
