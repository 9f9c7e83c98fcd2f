// The re-authentication dialog the error messages open for error 14: the
// player types the current account's password again and is signed in anew.
// It answers its creator 7 once signed in and 8 when cancelled.
#pragma once
#include <cstdint>

#include "Engine/Frame/Frame.h"

enum : uint32_t {
    ACT_DLG_AUTH_TXT_TITLE  = 0,
    ACT_DLG_AUTH_LOGIN      = 1,
    ACT_DLG_AUTH_BTN_LOGIN  = 2,
    ACT_DLG_AUTH_BTN_CANCEL = 3,
    ACT_DLG_AUTH_PROGRESS   = 4,
    ACT_DLG_AUTH_ERROR_11   = 5,
    ACT_DLG_AUTH_ERROR_247  = 6,
    ACT_DLG_AUTH_ERROR      = 7,
};
constexpr uint32_t ACT_DLG_AUTH_NOTIFY_DONE   = 7;
constexpr uint32_t ACT_DLG_AUTH_NOTIFY_CANCEL = 8;

int32_t ActDlgAuthProc(const FrameMsgHdr* hdr, uintptr_t wparam, uintptr_t lparam);
