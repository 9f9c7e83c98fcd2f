// The selection screen's two helpers: the card selector, one card per
// character slot kept in the card carousel and reported to the screen by
// name, and the information panel of the selected character.
#pragma once
#include <cstdint>

#include "Client/Net/Cli/GcRecords.h"
#include "Engine/Frame/Frame.h"

// Card selector control messages.
enum : uint32_t {
    UI_CH_SELECTOR_MSG_ADD    = 85,  // UiPregameSlotAdd (both null for an empty slot)
    UI_CH_SELECTOR_MSG_CLEAR  = 86,
    UI_CH_SELECTOR_MSG_SELECT = 87,  // name or null
    UI_CH_SELECTOR_MSG_INDEX  = 88,  // out int32: the carousel's selection
    UI_CH_SELECTOR_MSG_REMOVE = 89,  // name
    UI_CH_SELECTOR_MSG_RENAME = 90,  // UiChRenameResult
};
// Notification 8's record.
struct UiChSelectorChoice {
    const char16_t* name;  // null for a slot without a character
    uint32_t        activate;
    int32_t         index;
};
constexpr uint32_t UI_CH_SELECTOR_NOTIFY_CHOSEN = 8;
// Portrait render targets, reused in turn when more cards are in view.
constexpr uint32_t UI_CH_SELECTOR_PORTRAITS = 8;

int32_t UiChSelectorProc(const FrameMsgHdr* hdr, uintptr_t wparam, uintptr_t lparam);
// Information panel control messages: 85..89 answer into an int32.
enum : uint32_t {
    UI_CH_INFO_MSG_CHAPTER        = 85,
    UI_CH_INFO_MSG_IS_PVP         = 86,
    UI_CH_INFO_MSG_PROF_PRIMARY   = 87,
    UI_CH_INFO_MSG_PROF_SECONDARY = 88,
    UI_CH_INFO_MSG_VALID          = 89,
    UI_CH_INFO_MSG_SHOW           = 90,  // character name
};
enum UiChInfoChild : uint32_t {
    UI_CH_INFO_CHAPTER  = 0,
    UI_CH_INFO_NUMBER   = 1,
    UI_CH_INFO_LOCATION = 2,
    UI_CH_INFO_NAME     = 3,
    UI_CH_INFO_PROFS    = 4,
    UI_CH_INFO_INVALID  = 5,
    UI_CH_INFO_KIND     = 6,
    UI_CH_INFO_BADGE    = 7,  // 7..10
};
int32_t UiChInfoProc(const FrameMsgHdr* hdr, uintptr_t wparam, uintptr_t lparam);
