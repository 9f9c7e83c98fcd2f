// The observer's game list texts.
#pragma once
#include <cstdint>

struct ConstObserveKind {
    uint32_t kind;
    uint32_t text;
};

// A tournament round as the observer and progress windows show it.
struct ConstObserveRound {
    uint32_t kind;  // 0..4
    uint32_t first;
    uint32_t second;
};

uint32_t        ConstObserveGetCategoryName(uint32_t category);
uint32_t        ConstObserveGetKindName(uint32_t kind);
const char16_t* ConstObserveFormatRound(const ConstObserveRound& record);
