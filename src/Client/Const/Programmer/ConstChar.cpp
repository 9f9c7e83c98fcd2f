/*
 * Answers lookups about characters from constant tables: names, profession chapters, mercenary
 * slots, and country and state codes. The name getters assert their index and read one array. The
 * weekly entries come from the time instead: Week turns minutes into a week number, and each list
 * takes it modulo its own length. No state is kept, so the same minutes give the same entries.
 */
#include "Client/Const/Programmer/ConstChar.h"

#include <iterator>

#include "Base/Rtl/Assert.h"
#include "Base/Rtl/Time.h"
#include "Client/Const/ConstTypes.h"

namespace {
#include "Client/Const/Data/ConstChar.inc"
static_assert(std::size(s_country) == CONST_COUNTRIES && std::size(s_state) == CONST_STATES);
static_assert(std::size(s_charCondition) == 9 && std::size(s_charDamage) == 14 && std::size(s_charDamage2) == 14);
static_assert(std::size(s_charFaction) == 4 && std::size(s_charKind) == 12 && std::size(s_charKindSlaying) == 12);
static_assert(std::size(s_charMissionMedal) == 4 && std::size(s_charProfession) == CHAR_PROFESSIONS);

// This numbering is not that of the appearance tables: professions 7 and 8 give 2 here but have
// their choices under chapter 1 there, and 9 and 10 give 3 here but 2 there.
constexpr uint32_t s_profChapter[CHAR_PROFESSIONS] = {0, 0, 0, 0, 0, 0, 0, 2, 2, 3, 3};
// With nine entries here and six in s_weeklyB, the same pair returns after 18 weeks. Changing a
// list's length changes the remainder and so shifts which entry a week gets.
constexpr uint32_t s_weeklyA[]                     = {12, 130, 25, 24, 131, 129, 23, 132, 128};
constexpr uint32_t s_weeklyB[]                     = {28, 9, 14, 92, 6, 30};
constexpr uint32_t MERCENARY_SLOTS                 = 8;
constexpr uint32_t MERCENARY_FIRST                 = 28;

// The weeks since the first rotation began.
uint32_t Week(uint32_t minutes) {
    // The division drops the part week. minutes must not be below the start, since the unsigned
    // subtraction would wrap to a huge number.
    return (minutes - CONST_WEEKLY_START_MINUTES) / CONST_WEEK_MINUTES;
}
}  // namespace

uint32_t ConstCharGetConditionName(uint32_t condition) {
    ASSERTMSG(condition < std::size(s_charCondition), "condition < arrsize(s_charCondition)");
    return s_charCondition[condition];
}

uint32_t ConstCharGetDamageName(uint32_t damage) {
    ASSERTMSG(damage < std::size(s_charDamage), "damage < arrsize(s_charDamage)");
    return s_charDamage[damage];
}

uint32_t ConstCharGetDamageName2(uint32_t damage) {
    ASSERTMSG(damage < std::size(s_charDamage2), "damage < arrsize(s_charDamage)");
    return s_charDamage2[damage];
}

uint32_t ConstCharGetFactionName(uint32_t faction) {
    ASSERTMSG(faction < std::size(s_charFaction), "faction < arrsize(s_charFaction)");
    return s_charFaction[faction];
}

uint32_t ConstCharGetKindName(uint32_t kind) {
    ASSERTMSG(kind < std::size(s_charKind), "kind < arrsize(s_charKind)");
    return s_charKind[kind];
}

uint32_t ConstCharGetKindSlayingName(uint32_t kind) {
    ASSERTMSG(kind < std::size(s_charKindSlaying), "kind < arrsize(s_charKindSlaying)");
    return s_charKindSlaying[kind];
}

uint32_t ConstCharGetMedalName(uint32_t missionMedal) {
    // Medal 0 means none, so it is refused though the table has a row for it; 1 to 3 are valid.
    ASSERT(missionMedal != CHAR_MISSION_MEDAL_NONE);
    ASSERTMSG(missionMedal < std::size(s_charMissionMedal), "missionMedal < arrsize(s_charMissionMedal)");
    return s_charMissionMedal[missionMedal];
}

uint32_t ConstCharGetProfessionName(uint32_t profession) {
    ASSERTMSG(profession < std::size(s_charProfession), "profession < arrsize(s_charProfession)");
    return s_charProfession[profession];
}

uint32_t ConstCharGetProfessionAbbrev(uint32_t profession) {
    ASSERTMSG(profession < std::size(s_charProfessionAbbrev), "profession < arrsize(s_charProfessionAbbrev)");
    return s_charProfessionAbbrev[profession];
}

uint32_t ConstCharGetProfessionName2(uint32_t profession) {
    ASSERTMSG(profession < std::size(s_charProfession2), "profession < arrsize(s_charProfession)");
    return s_charProfession2[profession];
}

uint32_t ConstCharGetProfessionChapter(uint32_t profession) {
    ASSERTMSG(profession < std::size(s_profChapter), "profession < arrsize(s_profChapter)");
    return s_profChapter[profession];
}

uint32_t ConstCharGetWeeklyAAt(uint32_t minutes) {
    // Minutes 232740 are 10080 past the start, so week 1 gives 130; week 9 is back at 12.
    return s_weeklyA[Week(minutes) % std::size(s_weeklyA)];
}

uint32_t ConstCharGetWeeklyBAt(uint32_t minutes) {
    // Week 9 gives 9 % 6 = 3, which is 92.
    return s_weeklyB[Week(minutes) % std::size(s_weeklyB)];
}

uint32_t ConstCharGetWeeklyA() {
    return ConstCharGetWeeklyAAt(TimeGetMinutes());
}

uint32_t ConstCharGetWeeklyB() {
    return ConstCharGetWeeklyBAt(TimeGetMinutes());
}

uint32_t ConstCharGetMercenarySlot(uint32_t id) {
    ASSERTMSG(id < MERCENARY_SLOTS, "id < 8");
    // Ids 0 to 7 become 28 to 35.
    return MERCENARY_FIRST + id;
}

bool ConstCharIsNeutralTag(uint32_t tag) {
    // Each tag is four characters packed with the first in the highest byte.
    return tag == 0x6E6F6E63 || tag == 0x6E6F6E6E;  // 'nonc', 'nonn'
}

const char* ConstCharGetCountryCode(uint32_t index) {
    // An index past the table is allowed here, unlike in ConstCharGetCountryName, so a caller can
    // walk the codes until null.
    return index < std::size(s_country) ? s_country[index].code : nullptr;
}

uint32_t ConstCharGetCountryName(uint32_t index) {
    ASSERTMSG(index < std::size(s_country), "index < arrsize(s_country)");
    return s_country[index].name;
}

const char* ConstCharGetStateCode(uint32_t index) {
    return index < std::size(s_state) ? s_state[index].code : nullptr;
}

uint32_t ConstCharGetStateName(uint32_t index) {
    ASSERTMSG(index < std::size(s_state), "index < arrsize(s_state)");
    return s_state[index].name;
}
