// The district picker: a drop list of the districts of the owner's area
// (UiCtlDistrictProc) and the dialog that offers any district of it
// (UiCtlDistrictDialogProc). Which entries they offer is decided by the rules
// of UiCtlDistrictRules.h, on the counts of the district counts cache.
#pragma once
#include <cstdint>

#include "Client/Ui/Controls/UiCtlDistrictRules.h"
#include "Engine/Frame/Frame.h"

enum : uint32_t {
    // Control message 85 of both classes: wparam a const UiDistrict*.
    UI_CTL_DISTRICT_MSG_SET = 85,
    // The control's notification to its parent: wparam a const UiDistrict*.
    UI_CTL_DISTRICT_NOTIFY_CHOSEN = 7,
    // The dialog's notifications: OK (wparam a const UiDistrict*), cancel,
    // the selection changed (wparam a const UiDistrict*).
    UI_CTL_DISTRICT_DLG_NOTIFY_OK      = 85,
    UI_CTL_DISTRICT_DLG_NOTIFY_CANCEL  = 86,
    UI_CTL_DISTRICT_DLG_NOTIFY_CHANGED = 87,
};

// Control styles.
enum : uint32_t {
    UI_CTL_DISTRICT_STYLE_FULL_WIDTH = 0x1000,
    UI_CTL_DISTRICT_STYLE_TRAVEL     = 0x2000,
    UI_CTL_DISTRICT_STYLE_UNLIMITED  = 0x4000,  // measured wider than the space given
};

// Children of the control and of the dialog.
enum : uint32_t {
    UI_CTL_DISTRICT_CHILD_LIST    = 0,
    UI_CTL_DISTRICT_CHILD_DIALOG  = 1,
    UI_CTL_DISTRICT_CHILD_CONFIRM = 2,

    UI_CTL_DISTRICT_DLG_CHILD_OK        = 0,
    UI_CTL_DISTRICT_DLG_CHILD_CANCEL    = 1,
    UI_CTL_DISTRICT_DLG_CHILD_NUMBERS   = 2,
    UI_CTL_DISTRICT_DLG_CHILD_LANGUAGES = 3,
    UI_CTL_DISTRICT_DLG_CHILD_REGIONS   = 4,
};

// UI messages the control listens to and the travel it broadcasts: words
// {mission, territory, language, number}.
enum : uint32_t {
    UI_MSG_PARTY_TRAVEL_DONE   = 0x10000119,
    UI_MSG_PARTY_TRAVEL_STATUS = 0x10000130,  // ends the wait only with a zero first word
    UI_MSG_PLAY_CANCELLED      = 0x10000176,
    UI_MSG_DISTRICT_TRAVEL     = 0x1000017F,
};

int32_t UiCtlDistrictProc(const FrameMsgHdr* hdr, uintptr_t wparam, uintptr_t lparam);
int32_t UiCtlDistrictDialogProc(const FrameMsgHdr* hdr, uintptr_t wparam, uintptr_t lparam);

// The text of a list entry (item data), coded; it lasts as the text
// module's encode buffers do (until the next render tick).
const char16_t* UiCtlDistrictEntryText(uint32_t data);
