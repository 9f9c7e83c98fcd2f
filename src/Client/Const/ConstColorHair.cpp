#include "Client/Const/ConstColorHair.h"

#include <iterator>

#include "Base/Rtl/Assert.h"
#include "Client/Const/ConstTypes.h"

namespace {
#include "Client/Const/Data/ConstColorHair.inc"
static_assert(std::size(s_flags) == COLOR_HAIR_ENTRIES && std::size(s_colors[0]) == COLOR_HAIR_ENTRIES);
static_assert(std::size(s_colorInfo) == COLOR_HAIR_RACES && std::size(s_colorInfo[0]) == CHAR_PROFESSIONS);
}  // namespace

ConstColorRange ConstColorHairGetRange(uint32_t race, uint32_t profession) {
    ASSERTMSG(race < std::size(s_colorInfo), "race < arrsize(s_colorInfo)");
    ASSERTMSG(profession < std::size(s_colorInfo[0]), "profession < arrsize(s_colorInfo[0])");
    return s_colorInfo[race][profession];
}

const uint8_t* ConstColorHairGet(uint32_t race, uint32_t sex, uint32_t profession, uint32_t* count) {
    ConstColorRange range = ConstColorHairGetRange(race, profession);
    ASSERTMSG(sex < std::size(s_colors), "sex < arrsize(s_colors)");
    ASSERT(count);
    *count = range.count;
    return s_colors[sex][range.first];
}

uint32_t ConstColorHairGetFlags(uint32_t index) {
    ASSERTMSG(index < std::size(s_flags), "index < arrsize(s_flags)");
    return s_flags[index];
}
