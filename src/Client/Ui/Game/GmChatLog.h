// The chat window's list of lines, and the two small frame classes that give
// the window its look: the state switch button and the tab strip.
#pragma once
#include <cstdint>

#include "Base/Rtl/File.h"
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

// The log's child codes: the scroll view, whose page is the frame list of
// lines (item codes 0 to CHAT_LOG_SIZE - 1).
constexpr uint32_t GM_CHAT_LOG_CHILD_VIEW = 0;
constexpr uint32_t GM_CHAT_NOTIFY_SENDER  = 7;  // to the log's parent: wparam the sender's name

// Seconds a new line stays before it fades, and the fade's length.
constexpr float GM_CHAT_LINE_SHOW_SECONDS = 18.5f;
constexpr float GM_CHAT_LINE_FADE_SECONDS = 2.5f;

// Broadcast when a template link in a line is clicked: the in-game view and
// the template windows open the template.
constexpr uint32_t GM_CHAT_UI_TEMPLATE_LINK = 0x100001C1;
struct GmChatTemplateLinkMsg {
    uintptr_t       zero;
    uintptr_t       templateType;  // ACCOUNT_TEMPLATE_TYPE_SKILL or _EQUIP
    const char16_t* code;          // a copy, valid for the broadcast
    const char16_t* name;
};

// Art files: the state button's two images of 40 x 32 in a 64 x 64 file,
// and the tab buttons' background sliced in thirds (32 x 32).
enum : FileId {
    GM_CHAT_ART_BTN = 441550,
    GM_CHAT_ART_TAB = 441551,
};
