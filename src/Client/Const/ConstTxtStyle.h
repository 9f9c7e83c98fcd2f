// The interface's text styles.
#pragma once
#include <cstdint>

// Must equal the number of rows; a static_assert in ConstTxtStyle.cpp checks it.
constexpr uint32_t CONST_TEXT_STYLES = 15;

struct ConstTxtStyleRow {
    uint32_t        index;
    uint32_t        font;
    uint32_t        flags;
    uint32_t        red, green, blue;
    const char16_t* name;
};

const ConstTxtStyleRow* ConstTxtStyleGet(uint32_t index);
