// What the login screens' tests do as the player and as the game client:
// type into an edit, press a key, post a game client record, find the login panel's page.
#pragma once
#include <cstdint>
#include <string_view>

#include "Engine/Controls/Ctl.h"
#include "Engine/Event/EvtInput.h"
#include "Engine/Frame/FrameInt.h"

inline void ActType(FrameId edit, std::u16string_view text) {
    for (char16_t c : text) {
        uint32_t rec[3] = {c, 0, 0};
        FrameMsgSend(FrameLookup(edit), FRAME_MSG_CHAR, reinterpret_cast<uintptr_t>(rec), 0);
    }
}

// A key pressed and let go as the window system delivers it, to whichever
// frame the frame system routes it (Enter 20, Escape 9, keypad Enter 105).
inline void ActPressKey(uint32_t key) {
    for (EvtId id : {EVENT_KEY_DOWN, EVENT_KEY_UP}) {
        EvtOsKeyData d{key, 0, 0};
        uint32_t     consumed = 0;
        EvtMsg       msg{0, id, sizeof(d), &consumed, nullptr};
        FrameRouteInput(msg, &d);
    }
}

inline void ActPost(uint32_t code, const void* data, uint32_t bytes) {
    FrameMsgPosted posted{code, 0, bytes, static_cast<const uint8_t*>(data)};
    FrameMsgBroadcast(FRAME_MSG_POSTED, reinterpret_cast<uintptr_t>(&posted), 0);
}

// The account-and-password control inside a login panel.
inline FrameId ActLoginPage(FrameId panel) {
    const FrameId tab = FrameGetChild(panel, 0);
    return CtlPageGetPageFrame(tab, CtlPageGetCurrentPage(tab));
}
