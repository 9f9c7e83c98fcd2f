// Hair colours of characters: 5-byte colour entries per sex, the run of
// them that each chapter of the look (race) and profession offers, and a
// flag word per entry for the character screen.
//
// Other parts of the program know these by other names:
//   ConstColorHairGetCount, ConstColorHairGetList = ConstColorHairGet
#pragma once
#include <cstdint>

#include "Client/Const/Programmer/ConstColor.h"

constexpr uint32_t COLOR_HAIR_ENTRIES = 243;
constexpr uint32_t COLOR_HAIR_RACES   = 4;

// Never empty: a race and profession without choices gets the spare colours.
const uint8_t* ConstColorHairGet(uint32_t race, uint32_t sex, uint32_t profession, uint32_t* count);
uint32_t       ConstColorHairGetFlags(uint32_t index);
// The run of entries of a race and profession (the same for both sexes).
ConstColorRange ConstColorHairGetRange(uint32_t race, uint32_t profession);
