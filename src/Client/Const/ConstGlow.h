/*
 * Declares the glow colour rows and their lookup by index.
 */
#pragma once
#include <cstdint>

constexpr uint32_t CONST_GLOWS = 11;

struct ConstGlowRow {
    uint32_t index;
    uint8_t  red, green, blue, zero;
};
/* Four bytes of index and four single bytes leave no padding. */
static_assert(sizeof(ConstGlowRow) == 8);

const ConstGlowRow* ConstGlowGet(uint32_t index);
