/*
 * Declares the aura row and its lookup by index below 44.
 */
#pragma once
#include <cstdint>

constexpr uint32_t CONST_AURAS = 44;  // also the none-value

struct ConstAuraRow {
    uint32_t aura;
    uint32_t file;  // model
    uint32_t word;
};

const ConstAuraRow* ConstAuraGet(uint32_t index);
