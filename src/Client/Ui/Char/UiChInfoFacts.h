// What the character information panel and the card selector read from a
// summary: the panel's facts (chapter, kind, professions, badges) and the
// region art behind a card's portrait.
#pragma once
#include <cstdint>

#include "Client/Net/Cli/GcRecords.h"

constexpr uint32_t UI_CH_REGION_ART_DEFAULT = 164404;
constexpr uint32_t UI_CH_REGIONS            = 27;
constexpr int32_t  UI_CH_PROFESSION_NONE    = 11;

enum UiChInfoFlags : uint32_t {
    UI_CH_INFO_PVP   = 0x1,
    UI_CH_INFO_VALID = 0x2,
};
// Badge bits: A, C, (never), B.
enum UiChInfoBadges : uint32_t {
    UI_CH_BADGE_A = 0x1,
    UI_CH_BADGE_C = 0x2,
    UI_CH_BADGE_B = 0x8,
};

struct UiChInfoFacts {
    int32_t  chapter;  // -1 when the summary is not valid
    uint32_t flags;
    int32_t  profPrimary;  // 11 when not valid
    int32_t  profSecondary;
    uint32_t badges;
};
// Valid when the summary decodes and is not of an older format.
void UiChInfoReadFacts(const GcCharacterSummary& record, UiChInfoFacts* facts);

// The art file of a region below 27.
uint32_t UiChRegionArtForRegion(uint32_t region);
// A card's background art: its map's region when the summary decodes and
// names a known map; else the default.
uint32_t UiChRegionArt(const GcCharacterSummary& record);
