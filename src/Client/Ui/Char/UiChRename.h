// The required rename: a character whose summary carries status 107 must take
// a new name before it may play. The dialog runs the rename transaction itself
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

struct UiChRenameResult {
    char16_t oldName[GC_CHARACTER_NAME_CHARS];
    char16_t newName[GC_CHARACTER_NAME_CHARS];
};
static_assert(sizeof(UiChRenameResult) == 80);

int32_t UiChRenameProc(const FrameMsgHdr* hdr, uintptr_t wparam, uintptr_t lparam);
