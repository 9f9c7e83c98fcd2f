// Skin colours of characters: 5-byte colour entries per sex, the run of
// them that each chapter of the look (race) and profession offers, and a
// flag word per entry for the character screen.
//
// Other parts of the program know these by other names:
//   ConstColorSkinGetCount, ConstColorSkinGetList = ConstColorSkinGet
#pragma once
#include <cstdint>

#include "Client/Const/Programmer/ConstColor.h"

constexpr uint32_t COLOR_SKIN_ENTRIES = 161;
constexpr uint32_t COLOR_SKIN_RACES   = 4;

// Never empty: a race and profession without choices gets the spare colours.
const uint8_t* ConstColorSkinGet(uint32_t race, uint32_t sex, uint32_t profession, uint32_t* count);
uint32_t       ConstColorSkinGetFlags(uint32_t index);
// The run of entries of a race and profession (the same for both sexes).
ConstColorRange ConstColorSkinGetRange(uint32_t race, uint32_t profession);
