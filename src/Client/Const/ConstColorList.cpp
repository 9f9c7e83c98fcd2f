/*
 * Looks up the run of colours for a race and profession, then returns a pointer to its first entry
 * in the table of the chosen sex. Runs are counted in entries, so entry i of a run starts 5 * i
 * bytes further on.
 */
#include "Client/Const/ConstColorList.h"

#include "Base/Rtl/Assert.h"

ConstColorRange ConstColorListRange(const ConstColorList& list, uint32_t race, uint32_t profession) {
    ASSERTMSG(race < list.races, "race < arrsize(s_colorInfo)");
    ASSERTMSG(profession < CHAR_PROFESSIONS, "profession < arrsize(s_colorInfo[0])");
    return list.info[race][profession];
}

const uint8_t* ConstColorListGet(const ConstColorList& list, uint32_t race, uint32_t sex, uint32_t profession,
                                 uint32_t* count) {
    ConstColorRange range = ConstColorListRange(list, race, profession);
    ASSERTMSG(sex < 2, "sex < arrsize(s_colors)");
    ASSERT(count);
    *count = range.count;
    return list.colors[sex][range.first];
}

uint32_t ConstColorListFlags(const ConstColorList& list, uint32_t index) {
    ASSERTMSG(index < list.entries, "index < arrsize(s_flags)");
    // The index counts from the start of the whole table, not from the start of a run.
    return list.flags[index];
}
