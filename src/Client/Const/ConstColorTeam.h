// Team colours: ids 1 to 7 (larger ids are taken as 7; 0 names no colour).
#pragma once
#include <cstdint>

constexpr uint32_t CONST_TEAM_COLORS = 7;

uint32_t ConstColorGetPrimary(uint32_t colorId);    // ARGB
uint32_t ConstColorGetSecondary(uint32_t colorId);  // ARGB
uint32_t ConstColorGetNameId(uint32_t colorId);     // TextStringId of the colour's name
