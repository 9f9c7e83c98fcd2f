// The reconnect question: an icon, the shell's message, yes and no, and with
// the countdown flag a three-second wait before yes can be pressed. The
// dialog only reports the answer; its creator acts on it and closes it.
#pragma once
#include <cstdint>

#include "Engine/Frame/Frame.h"

constexpr uint32_t DLG_RECONNECT_IMG_ICON   = 0;
constexpr uint32_t DLG_RECONNECT_TXT_MSG    = 1;
constexpr uint32_t DLG_RECONNECT_TXT_TIMER  = 2;
constexpr uint32_t DLG_RECONNECT_BTN_YES    = 3;
constexpr uint32_t DLG_RECONNECT_BTN_NO     = 4;
constexpr uint32_t DLG_RECONNECT_NOTIFY_YES = 7;
constexpr uint32_t DLG_RECONNECT_NOTIFY_NO  = 8;
constexpr int32_t  DLG_RECONNECT_WAIT       = 3;  // seconds before yes is enabled

// The create parameter (required).
struct DlgReconnectCreate {
    uint32_t        countdown;  // non-zero: wait before yes
    const char16_t* message;    // coded text
};

int32_t DlgReconnectProc(const FrameMsgHdr* hdr, uintptr_t wparam, uintptr_t lparam);
// The game frame's reconnect questions (its children 9 and 10) are this dialog.
constexpr FrameProc UiReconnectProc = DlgReconnectProc;
