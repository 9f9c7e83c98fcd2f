// The credits list and the feat board.
#pragma once
#include <cstdint>

constexpr uint32_t CONST_CREDITS = 209;
constexpr uint32_t CONST_FEATS   = 13;

struct ConstFeatCredit {
    uint32_t category;  // 2..4
    uint32_t text[4];
};

struct ConstFeatRow {
    uint32_t index;
    uint32_t number;
    uint32_t name;
    uint32_t points;
};

// Successive credits of one category from *index 0; null after the last.
const ConstFeatCredit* ConstFeatCreditsNext(uint32_t category, uint32_t* index);
const ConstFeatCredit* ConstFeatCreditsGet(uint32_t index);
const ConstFeatRow*    ConstFeatGet(uint32_t index);
