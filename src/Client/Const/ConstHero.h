/*
 * Declares the hero rows and their lookup by table position, from 0 to 37.
 */
#pragma once
#include <cstdint>

constexpr uint32_t CONST_HEROES = 38;

struct ConstHeroRow {
    uint32_t hero;
    uint32_t price;  // 3000..10000
    uint32_t file;
    uint32_t name;
    uint32_t title;
    uint32_t description;
};

const ConstHeroRow* ConstHeroGet(uint32_t index);
