// Entering the game from the character selection: what Play does for the
// selected character, and the play record handed up to the pre-game screen.
#pragma once
#include <cstdint>

#include "Client/Friend/FriendApi.h"
#include "Client/Net/Cli/GcRecords.h"


// The "StatusOverride" items in their order: {string id, friend status}.
struct UiChStatusItem {
    uint32_t stringId;
    uint32_t status;
};
constexpr UiChStatusItem UI_CH_STATUS_ITEMS[FRIEND_STATUSES] = {{71971, 1}, {71968, 3}, {71969, 2}, {71970, 0}};

enum UiChPlayAction : uint32_t {
    UI_CH_PLAY_NOT_LISTED,       // the name left the list: clear the selection
    UI_CH_PLAY_RENAME_REQUIRED,  // status 107: the required rename first
    UI_CH_PLAY_STATUS_ERROR,     // any other status: its error text
    UI_CH_PLAY_ENTER,            // already the current character: enter at once
    UI_CH_PLAY_SELECT,           // run the select transaction first
};
// selected is null when the selected name is no longer listed.
UiChPlayAction UiChSelectPlayAction(const GcCharacterSummary* selected, const char16_t currentName[]);

// Notification 15's record.
struct UiChPlayRecord {
    uint8_t  id[16];
    char16_t name[GC_CHARACTER_NAME_CHARS];
    uint32_t summaryBytes;
    uint8_t  summary[GC_APPEARANCE_BYTES];
    uint32_t statusOverride;
};
static_assert(sizeof(UiChPlayRecord) == 128);
void UiChSelectMakePlayRecord(const GcCharacterSummary& summary, uint32_t statusOverride, UiChPlayRecord* out);

// A delete result with no characters listed cannot be applied: logged, false.
bool UiChSelectDeleteApplies(uint32_t charCount);
