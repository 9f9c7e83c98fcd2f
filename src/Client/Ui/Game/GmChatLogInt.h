// What the chat log and its line frames say to each other.
#pragma once
#include <cstdint>
#include <vector>

#include "Client/Ui/Game/GmChatLog.h"

// Own messages of a line.
enum : uint32_t {
    GM_CHAT_LINE_MSG_REFRESH   = 85,  // decode the text again
    GM_CHAT_LINE_MSG_GET_FADED = 86,  // lparam: uint32_t* out
    GM_CHAT_LINE_MSG_SET_FADED = 87,  // wparam: faded
    GM_CHAT_LINE_MSG_SET_TEXT  = 88,  // wparam: const GmChatLineText*
    GM_CHAT_LINE_MSG_HAS_TEXT  = 89,  // lparam: uint32_t* out
};
struct GmChatLineText {
    const char16_t* coded;
    uint32_t        commType;
    uint32_t        fileTimeLow, fileTimeHigh;
};

// Notifications a line raises; the frame list and the view carry them up to
// the log as their notification 7.
enum : uint32_t {
    GM_CHAT_LINE_NOTIFY_DISCLAIMER = 49,  // wparam template type, lparam std::vector<char16_t>* (terminated copy)
    GM_CHAT_LINE_NOTIFY_SENDER     = 50,  // wparam the sender's name
    GM_CHAT_LINE_NOTIFY_EMPTY      = 51,  // wparam the line's item code
};

int32_t GmChatLogLineProc(const FrameMsgHdr* hdr, uintptr_t wparam, uintptr_t lparam);
