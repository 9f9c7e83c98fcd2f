// The re-authentication prompt: an explanation and one button that opens the
// error dialogs' re-authentication frame (the account's sign-in dialog). The
// button stays disabled while the frame is open, is enabled again when the
// sign-in is dismissed, and stays disabled once it succeeded.
#pragma once
#include <cstdint>

#include "Engine/Frame/Frame.h"

enum : uint32_t {
    UI_REAUTH_CHILD_BUTTON = 0,
    UI_REAUTH_CHILD_TEXT   = 1,
    UI_REAUTH_CHILD_FRAME  = 2,
};

int32_t UiReauthProc(const FrameMsgHdr* hdr, uintptr_t wparam, uintptr_t lparam);
