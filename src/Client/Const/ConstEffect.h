#pragma once
#include <cstdint>

constexpr uint32_t CONST_EFFECTS = 2077;  // also the none-value

struct ConstEffectRow {
    uint32_t effect;
    uint32_t model;     // archive file id, 0 for none
    uint32_t altModel;  // on home territories 5 and 6; 0 for none
    uint32_t word;
};

const ConstEffectRow* ConstEffectGet(uint32_t index);
