// The character selection screen: the account's characters as cards, the
// information panel of the selected one, and the Play, create, delete,
// rename, account and log-out buttons. Every decision that changes the
// pre-game screen goes up to it as a notification.
#pragma once
#include <cstdint>

#include "Client/Net/Cli/GcRecords.h"
#include "Engine/Frame/Frame.h"

enum UiChSelectChild : uint32_t {
    UI_CH_SELECT_LOGOUT          = 6,
    UI_CH_SELECT_PLAY            = 7,
    UI_CH_SELECT_PLAY_NO_CHAR    = 8,
    UI_CH_SELECT_PURCHASE        = 9,
    UI_CH_SELECT_CREATE          = 10,
    UI_CH_SELECT_CREATE_NO_CHAR  = 11,
    UI_CH_SELECT_DELETE          = 12,
    UI_CH_SELECT_EDIT_ACCOUNT    = 13,
    UI_CH_SELECT_INFO            = 14,
    UI_CH_SELECT_DELETE_DIALOG   = 15,
    UI_CH_SELECT_RENAME          = 16,
    UI_CH_SELECT_STATUS          = 17,
    UI_CH_SELECT_PAID_RENAME_DLG = 19,
    UI_CH_SELECT_RENAME_DLG      = 20,
    UI_CH_SELECT_SELECTOR        = 21,
    UI_CH_SELECT_SLOT_COUNT      = 22,
    UI_CH_SELECT_SORT            = 23,
    UI_CH_SELECT_WAIT_DELETE     = 24,
    UI_CH_SELECT_WAIT_SELECT     = 25,
    UI_CH_SELECT_ERROR           = 26,
};

// The sort box's children.
enum : uint32_t {
    UI_CH_SORT_BOX_LIST  = 0,
    UI_CH_SORT_BOX_LABEL = 1,
};

// Control messages other frames send to the screen.
enum : uint32_t {
    UI_CH_SELECT_MSG_INDEX       = 85,  // answers the selected card's index
    UI_CH_SELECT_MSG_SELECT_PLAY = 86,  // name: select it, then play
    UI_CH_SELECT_MSG_SELECT      = 87,  // name or null: select it
};

// Notifications to the parent.
enum : uint32_t {
    UI_CH_SELECT_NOTIFY_EDIT_ACCOUNT = 7,
    UI_CH_SELECT_NOTIFY_SLOT         = 8,   // UiPregameSlotAdd
    UI_CH_SELECT_NOTIFY_CREATE       = 9,   // slot index
    UI_CH_SELECT_NOTIFY_CLEAR        = 10,
    UI_CH_SELECT_NOTIFY_DELETED      = 11,  // name
    UI_CH_SELECT_NOTIFY_LOGOUT       = 12,
    UI_CH_SELECT_NOTIFY_BUY          = 13,
    UI_CH_SELECT_NOTIFY_RENAMED      = 14,  // UiChRenameResult
    UI_CH_SELECT_NOTIFY_PLAY         = 15,  // UiChPlayRecord
    UI_CH_SELECT_NOTIFY_SELECTION    = 16,  // name or null
};

// The preferences the screen keeps: the sort order (enum) and the slot places (string).
constexpr uint32_t UI_CH_PREF_SORT_ORDER = 0;
constexpr uint32_t UI_CH_PREF_SLOT_ORDER = 1;

int32_t UiChSelectProc(const FrameMsgHdr* hdr, uintptr_t wparam, uintptr_t lparam);
// The information panel's art, 128 x 128 texels drawn whole over the panel
// and 36 units above it on content layer 1: the screen adds this procedure
// to the panel as its most derived class.
constexpr uint32_t UI_CH_INFO_ART = 296984;
int32_t UiChSelectInfoArtProc(const FrameMsgHdr* hdr, uintptr_t wparam, uintptr_t lparam);
