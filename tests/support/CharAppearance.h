// An appearance word packed from its eight slot values (face, hair colour,
// hair, profession, race, height, sex, skin), for tests that build players.
#pragma once
#include <cstdint>

#include "Client/Char/CharData.h"

inline uint32_t CharAppearanceOf(const uint32_t (&values)[8]) {
    uint32_t packed = 0;
    for (uint32_t slot = 0; slot < 8; ++slot)
        packed |= CharDataAppearancePack(slot, values[slot]);
    return packed;
}
