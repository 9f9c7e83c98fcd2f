// Character texts and the rules that go with professions, the weekly
// rotations, mercenaries, neutral agents and the store's countries.
#pragma once
#include <cstdint>

constexpr uint32_t CHAR_MISSION_MEDAL_NONE = 0;
constexpr uint32_t CONST_COUNTRIES = 196;
constexpr uint32_t CONST_STATES    = 61;
// Minutes from 2001-01-01 00:00 UTC to Monday 2001-06-04 15:00 UTC, when the
// first rotation week began.
constexpr uint32_t CONST_WEEKLY_START_MINUTES = 222660;
constexpr uint32_t CONST_WEEK_MINUTES         = 10080;

struct ConstCharRegion {
    char     code[3];
    uint32_t name;
};

uint32_t ConstCharGetConditionName(uint32_t condition);
uint32_t ConstCharGetDamageName(uint32_t damage);
uint32_t ConstCharGetDamageName2(uint32_t damage);
uint32_t ConstCharGetFactionName(uint32_t faction);
uint32_t ConstCharGetKindName(uint32_t kind);
uint32_t ConstCharGetKindSlayingName(uint32_t kind);
uint32_t ConstCharGetMedalName(uint32_t missionMedal);
uint32_t ConstCharGetProfessionName(uint32_t profession);
uint32_t ConstCharGetProfessionAbbrev(uint32_t profession);
uint32_t ConstCharGetProfessionName2(uint32_t profession);
uint32_t ConstCharGetProfessionChapter(uint32_t profession);
// This week's entries of the two rotations (TimeGetMinutes), and the same
// for a given count of minutes since 2001.
uint32_t ConstCharGetWeeklyA();
uint32_t ConstCharGetWeeklyB();
uint32_t ConstCharGetWeeklyAAt(uint32_t minutes);
uint32_t ConstCharGetWeeklyBAt(uint32_t minutes);
uint32_t ConstCharGetMercenarySlot(uint32_t id);
bool     ConstCharIsNeutralTag(uint32_t tag);
// Null past the table.
const char* ConstCharGetCountryCode(uint32_t index);
uint32_t    ConstCharGetCountryName(uint32_t index);
const char* ConstCharGetStateCode(uint32_t index);
uint32_t    ConstCharGetStateName(uint32_t index);
