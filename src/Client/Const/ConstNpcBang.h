#pragma once
#include <cstdint>

constexpr uint32_t CONST_NPC_BANGS = 8;

struct ConstNpcBangRow {
    uint32_t index;
    uint32_t file[3];  // models: plain, class flag 0x40, class flag 0x80
};

const ConstNpcBangRow* ConstNpcBangGet(uint32_t index);
