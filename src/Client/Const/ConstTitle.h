/*
 * Looks up title rows 0 to 47; check for 48 before calling.
 */
#pragma once
#include <cstdint>

constexpr uint32_t CONST_TITLES = 48;  // also the none-value

struct ConstTitleRow {
    uint32_t flag;
    uint32_t title;
    uint32_t name;
};

const ConstTitleRow* ConstTitleGet(uint32_t index);
