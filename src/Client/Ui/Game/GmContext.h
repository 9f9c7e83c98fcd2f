// The in-game interface's memory of the choices its windows make, kept across
// openings of those windows and across maps; it also owns the contexts of
// the automatic tournaments, guild, help guide, observer and person modules.
// Created with the UI context, reset when the location changes (an account
// logs in), destroyed with it.
#pragma once
#include <cstdint>

#include "Base/Rtl/Array.h"

constexpr uint32_t GM_DECK_BUILDER_AGENTS  = 8;
constexpr uint32_t GM_HERO_COMMANDER_SLOTS = 7;
constexpr int32_t  GM_BATTLE_TYPE_DEFAULT  = 11;
constexpr uint32_t GM_PARTY_SEARCH_TABS    = 3;  // LISTS

struct GmHeroCommanderRecord {
    int32_t  rosterIndex;  // -1 none
    int32_t  slot;         // 0..6
    uint32_t heroId;
};

struct GmContext {
    int32_t                       deckBuilderValue[GM_DECK_BUILDER_AGENTS];
    TArray<GmHeroCommanderRecord> heroCommanders{21};  // sorted by hero id
    uint32_t                      heroCommanderSlot[GM_HERO_COMMANDER_SLOTS];
    float                         worldMapZoom;
    int32_t                       battleType;
    TArray<char16_t>              partyNameCategory15{128};
    TArray<char16_t>              partyNameCategory4{128};
    uint32_t                      partySearchTab;
};

void       GmContextCreate();
void       GmContextReset();
void       GmContextDestroy();
GmContext* GmContextGet();
// Whether the context exists (the UI shell resets it only then).
bool       GmContextExists();
