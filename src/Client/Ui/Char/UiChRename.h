// The rename dialogs. The required rename: a character whose summary carries
// status 107 must take a new name before it may play. The paid rename: the
// player renames a character with one of the account's renames, after typing
// its current name and confirming. Each runs its rename transaction itself
// and notifies 7 with UiChRenameResult on success, 8 on cancel. Create
// parameter: the old name (UTF-16).
#pragma once
#include <cstdint>

#include "Client/Net/Cli/GcRecords.h"
#include "Engine/Frame/Frame.h"

enum UiChRenameChild : uint32_t {
    UI_CH_RENAME_CANCEL = 0,
    UI_CH_RENAME_ACCEPT = 1,
    UI_CH_RENAME_WAIT   = 2,
    UI_CH_RENAME_ERROR  = 3,
    UI_CH_RENAME_NAME   = 4,
    UI_CH_RENAME_TEXT   = 5,
};

enum UiChPaidRenameChild : uint32_t {
    UI_CH_PAID_RENAME_TYPED        = 4,   // the current name, typed
    UI_CH_PAID_RENAME_NAME         = 5,
    UI_CH_PAID_RENAME_TEXT         = 6,
    UI_CH_PAID_RENAME_TYPED_LABEL  = 7,
    UI_CH_PAID_RENAME_NAME_LABEL   = 8,
    UI_CH_PAID_RENAME_LEFT_IMAGE   = 9,   // renames left
    UI_CH_PAID_RENAME_LEFT_TEXT    = 10,
    UI_CH_PAID_RENAME_MATCH_IMAGE  = 11,  // the typed name matches
    UI_CH_PAID_RENAME_MATCH_TEXT   = 12,
    UI_CH_PAID_RENAME_CONFIRM      = 13,
};
// Condition images of the paid rename.
constexpr int32_t  UI_CH_IMAGE_MET       = 1;
constexpr int32_t  UI_CH_IMAGE_UNMET     = 3;
constexpr uint32_t UI_CH_RENAME_ITEM     = 89;  // the account's rename count
constexpr uint32_t UI_CH_CONFIRM_ACCEPT  = 12;  // the confirmation's accept notification

struct UiChRenameResult {
    char16_t oldName[GC_CHARACTER_NAME_CHARS];
    char16_t newName[GC_CHARACTER_NAME_CHARS];
};
static_assert(sizeof(UiChRenameResult) == 80);

int32_t UiChRenameProc(const FrameMsgHdr* hdr, uintptr_t wparam, uintptr_t lparam);
int32_t UiChPaidRenameProc(const FrameMsgHdr* hdr, uintptr_t wparam, uintptr_t lparam);
