// What the hair and skin colour modules share: a table of 5-byte colours per
// sex, a run of them per race and profession, and a flag word per entry.
#pragma once
#include <cstdint>

#include "Client/Const/ConstTypes.h"
#include "Client/Const/Programmer/ConstColor.h"

struct ConstColorList {
    uint32_t               entries;
    uint32_t               races;
    const ConstColorRange (*info)[CHAR_PROFESSIONS];  // [races]
    const uint8_t (*colors[2])[5];                    // [entries] per sex
    const uint32_t* flags;                            // [entries]
};

ConstColorRange ConstColorListRange(const ConstColorList& list, uint32_t race, uint32_t profession);
const uint8_t*  ConstColorListGet(const ConstColorList& list, uint32_t race, uint32_t sex, uint32_t profession,
                                  uint32_t* count);
uint32_t        ConstColorListFlags(const ConstColorList& list, uint32_t index);
