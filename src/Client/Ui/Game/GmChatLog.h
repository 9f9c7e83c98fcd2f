// The chat window's list of lines, and the two small frame classes that give
// the window its look: the state switch button and the tab strip.
#pragma once
#include <cstdint>

#include "Engine/Frame/Frame.h"

constexpr uint32_t CHAT_LOG_SIZE = 512;

// Own messages the chat window sends its children.
enum : uint32_t {
    GM_CHAT_LOG_MSG_SET_ACTIVE  = 85,  // log: wparam bool
    GM_CHAT_LOG_MSG_SET_TOUCH   = 86,  // log: wparam bool
    GM_CHAT_PAGE_MSG_SET_STATE  = 94,  // tab strip: wparam chat state
    GM_CHAT_BTN_MSG_SET_STATE   = 96,  // state button: wparam chat state
};

// The log notifies its parent with notification 7 and the clicked sender's
// name (a zero-ended char16_t string of at most 255 characters).
int32_t GmChatLogProc(const FrameMsgHdr* hdr, uintptr_t wparam, uintptr_t lparam);
int32_t GmChatBtnProc(const FrameMsgHdr* hdr, uintptr_t wparam, uintptr_t lparam);
int32_t GmChatPageProc(const FrameMsgHdr* hdr, uintptr_t wparam, uintptr_t lparam);

// ARGB colours of a line's text and of its accents, by comm type.
uint32_t GmChatGetLineColor(uint32_t commType);
uint32_t GmChatGetLineAccentColor(uint32_t commType);
