/*
 * Ties the skin colour tables to the shared colour list lookups. The three functions only pass
 * s_list along, and the ranges are asserted there.
 */
#include "Client/Const/ConstColorSkin.h"

#include <iterator>

#include "Client/Const/ConstColorList.h"

namespace {
#include "Client/Const/Data/ConstColorSkin.inc"
// The lookups test against these constants and not the arrays, so a table of another length must
// fail to compile. Measuring one sex is enough, as both are rows of one array.
static_assert(std::size(s_flags) == COLOR_SKIN_ENTRIES && std::size(s_colors[0]) == COLOR_SKIN_ENTRIES);
static_assert(std::size(s_colorInfo) == COLOR_SKIN_RACES && std::size(s_colorInfo[0]) == CHAR_PROFESSIONS);

constexpr ConstColorList s_list = {COLOR_SKIN_ENTRIES, COLOR_SKIN_RACES, s_colorInfo, {s_colors[0], s_colors[1]}, s_flags};
}  // namespace

ConstColorRange ConstColorSkinGetRange(uint32_t race, uint32_t profession) {
    return ConstColorListRange(s_list, race, profession);
}

const uint8_t* ConstColorSkinGet(uint32_t race, uint32_t sex, uint32_t profession, uint32_t* count) {
    return ConstColorListGet(s_list, race, sex, profession, count);
}

uint32_t ConstColorSkinGetFlags(uint32_t index) {
    return ConstColorListFlags(s_list, index);
}
