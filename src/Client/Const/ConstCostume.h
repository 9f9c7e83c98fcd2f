// Costume sets: bodies 1..23 and headgear 1..59, with a part id for each
// profession 1..10 (profession index 0..9).
#pragma once
#include <cstdint>

constexpr uint32_t COSTUME_BODY_COUNT = 23;
constexpr uint32_t COSTUME_HAT_COUNT  = 59;
constexpr uint32_t COSTUME_BODY_PARTS = 4;
constexpr uint32_t COSTUME_PROFESSIONS = 10;

struct ConstCostumeBody {
    uint32_t value;
    uint32_t part[COSTUME_PROFESSIONS][COSTUME_BODY_PARTS];
};

struct ConstCostumeHat {
    uint32_t value;
    uint32_t part[COSTUME_PROFESSIONS];
};

uint32_t ConstCostumeGetBodyValue(uint32_t set);
uint32_t ConstCostumeGetBodyPart(uint32_t set, uint32_t slot, uint32_t profession);
// The set whose first part for the profession is partId; 0 when none.
uint32_t ConstCostumeFindBody(uint32_t partId, uint32_t profession);
uint32_t ConstCostumeGetHatValue(uint32_t set);
uint32_t ConstCostumeGetHatPart(uint32_t set, uint32_t profession);
uint32_t ConstCostumeFindHat(uint32_t partId, uint32_t profession);
