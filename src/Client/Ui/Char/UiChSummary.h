// Character summaries: what the pre-game screens know of a character without
// entering the game (appearance, equipment for the 3D model, chapter,
// professions, map, PvP kind), decoded from the packed bytes the game server
// keeps (MissionCliSummaryPack/Unpack) and packed again for the server when
// the player's character changes.
#pragma once
#include <cstdint>

#include "Base/Rtl/Array.h"
#include "Client/Net/Cli/GcRecords.h"

constexpr uint32_t UI_CH_SUMMARY_ITEMS        = 5;
constexpr uint32_t UI_CH_SUMMARY_MAP_VALUE    = 0x6E657762;
constexpr uint32_t UI_CH_SUMMARY_ITEM_GROWTH  = 21;
// Status words of a summary record (GcCharacterSummary::serverValue).
constexpr uint32_t UI_CH_STATUS_PLAYABLE      = 0;
constexpr uint32_t UI_CH_STATUS_MUST_RENAME   = 107;
// A map whose client data row has this flag keeps no hall reference.
constexpr uint32_t UI_CH_MAP_FLAG_NO_HALL     = 0x400;

struct UiChSummaryItem {
    uint32_t compositeId;
    uint32_t color;
    uint32_t value;
};

struct UiChSummary {
    uint32_t                appearance = 0;
    uint32_t                chapter    = 1;
    uint32_t                guildHall[4]{};
    TArray<UiChSummaryItem> items{UI_CH_SUMMARY_ITEM_GROWTH};
    uint32_t                number        = 0;
    uint32_t                map           = 0;
    uint32_t                mapValue      = UI_CH_SUMMARY_MAP_VALUE;
    uint32_t                isPvp         = 0;
    uint32_t                profSecondary = 0;
    uint32_t                statsVisible  = 0;
    uint32_t                badgeA = 0, badgeB = 0, badgeC = 0;
};

void UiChSummaryInit(UiChSummary* summary);
// Eight bytes are an appearance word alone and one zero byte appearance 0;
// anything else goes through the codec, and a failure leaves the defaults.
// *outdated (when given) tells the bytes had an older format.
bool UiChSummaryDecode(UiChSummary* summary, uint32_t bytes, const uint8_t data[], bool* outdated);
// Appends the packed bytes.
void UiChSummaryEncode(const UiChSummary& summary, TArray<uint8_t>* out);
// 0, changing nothing, when every compared value is the same (statsVisible
// takes no part); else stores the values and answers 1.
uint32_t UiChSummarySet(UiChSummary* summary, uint32_t isPvp, uint32_t takeHall, uint32_t map, uint32_t mapValue,
                        const uint32_t guildHall[4], uint32_t appearance, uint32_t chapter, uint32_t itemCount,
                        const uint32_t compositeIds[], const uint32_t colors[], const uint32_t values[],
                        uint32_t profSecondary, uint32_t number, uint32_t statsVisible, uint32_t badgeA,
                        uint32_t badgeB, uint32_t badgeC);
// 1 with the item's values; 0 with all three 0 past the item count.
uint32_t UiChSummaryGetItem(const UiChSummary& summary, uint32_t index, uint32_t* compositeId, uint32_t* color,
                            uint32_t* value);
uint32_t UiChSummaryGetProfession(const UiChSummary& summary);
bool     UiChSummaryHasGuildHall(const UiChSummary& summary);

// ---- The game server's 132-byte record (its fields are server data) ----
// Decodes the record's summary bytes; a byte count above the block's 64 is
// taken as 64.
bool UiChSummaryDecodeRecord(UiChSummary* summary, const GcCharacterSummary& record, bool* outdated);
// The record's name, always terminated inside GC_CHARACTER_NAME_CHARS units.
void UiChSummaryRecordName(const GcCharacterSummary& record, char16_t name[GC_CHARACTER_NAME_CHARS]);
