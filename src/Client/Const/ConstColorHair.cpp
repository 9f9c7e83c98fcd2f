/*
 * Binds the hair colour tables into one list description and forwards each lookup to the shared
 * colour list functions.
 */
#include "Client/Const/ConstColorHair.h"

#include <iterator>

#include "Client/Const/ConstColorList.h"

namespace {
#include "Client/Const/Data/ConstColorHair.inc"
// Checking s_colors[0] covers both sexes, since rows of a two-dimensional array have equal length.
static_assert(std::size(s_flags) == COLOR_HAIR_ENTRIES && std::size(s_colors[0]) == COLOR_HAIR_ENTRIES);
static_assert(std::size(s_colorInfo) == COLOR_HAIR_RACES && std::size(s_colorInfo[0]) == CHAR_PROFESSIONS);

// Ties colours, ranges and flags together; an entry index means the same colour slot in each.
constexpr ConstColorList s_list = {COLOR_HAIR_ENTRIES, COLOR_HAIR_RACES, s_colorInfo, {s_colors[0], s_colors[1]}, s_flags};
}  // namespace

ConstColorRange ConstColorHairGetRange(uint32_t race, uint32_t profession) {
    return ConstColorListRange(s_list, race, profession);
}

const uint8_t* ConstColorHairGet(uint32_t race, uint32_t sex, uint32_t profession, uint32_t* count) {
    return ConstColorListGet(s_list, race, sex, profession, count);
}

uint32_t ConstColorHairGetFlags(uint32_t index) {
    return ConstColorListFlags(s_list, index);
}
