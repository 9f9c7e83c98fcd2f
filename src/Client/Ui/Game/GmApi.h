// Entry points that the UI shell and windows of other subsystems call into
// the in-game interface: preference value mappings, camera settings, text
// display time, party tests and a few lookups. They hold no state.
#pragma once
#include <cstdint>

#include "Base/Rtl/MathVec.h"
#include "Client/Pref/PrConst.h"

constexpr uint32_t GM_TEXT_NONE = 100298;  // the "none" text of upgrade slots

// {internal, stored} rows, the first being the default; null with *rows 0
// for a value the game UI keeps no table for.
const PrefValueMapping* GmApiGetValueMapping(uint32_t pref, uint32_t* rows);
// The UI shell's name for the same entry.
inline const PrefValueMapping* GmGetValueMapping(uint32_t pref, uint32_t* rows) {
    return GmApiGetValueMapping(pref, rows);
}

// Stored preference values: a degree value that is not finite or not within
// (0, 180) is ignored; a NaN speed becomes the least speed.
void GmApiSetCameraFov(float degrees);
void GmApiSetCameraRotationSpeed(float speed);
void GmApiPlaceStaticView(const Vec2& point, float yaw, Vec3* eye, Vec3* target);

// The map's category as the map window shows it; 0 for an id beyond the
// mission table (world-map location tags come from server data).
uint32_t GmGetMapCategory(uint32_t mapId);
// Seconds a coded text stays on screen: 1 + 0.075 per UTF-16 unit.
float    GmGetTextDisplayTime(const char16_t* coded);
// The name text of an item type's upgrade slot, GM_TEXT_NONE for none.
uint32_t GmGetUpgradeSlotName(uint32_t itemType, uint32_t flags);
bool     GmIsMobileHudFeatureOff();
// Both true in observer mode.
bool     GmIsPartyPlayer(uint32_t player);
bool     GmIsPartyAgent(uint32_t agent);

// A skill's description (concise or full) as a coded text. The rank values
// the description names are not filled in yet: the texts that work them out
// come with the skill texts, so no value is shown rather than an invented
// one. An unknown skill gives the empty text.
const char16_t* GmApiGetSkillRangeText(uint32_t skill, bool concise);
