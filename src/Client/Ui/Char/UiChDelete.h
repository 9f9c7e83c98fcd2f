// The delete confirmation: the player types the character's name before
// Delete is allowed. The dialog only confirms; the selection screen runs the
// transaction. Create parameter: the character name (UTF-16).
#pragma once
#include <cstdint>

#include "Engine/Frame/Frame.h"

enum UiChDeleteChild : uint32_t {
    UI_CH_DELETE_TEXT   = 0,
    UI_CH_DELETE_EDIT   = 1,
    UI_CH_DELETE_OK     = 2,
    UI_CH_DELETE_CANCEL = 3,
};

int32_t UiChDeleteProc(const FrameMsgHdr* hdr, uintptr_t wparam, uintptr_t lparam);
