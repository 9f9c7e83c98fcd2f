// The HUD's chat window: the chat log, the channel tabs and filters, the
// message input and, for whispers, the recipient's name input, shown closed
// (recent lines only), open (the whole log) or typing (tabs and input over
// the log). GmChat.cpp is the window, GmChatInput.cpp its writing side: the
// inputs' hooks, composing and checking a line, the keys, the history and the
// commands the client answers itself.
#pragma once
#include <cstdint>

#include "Engine/Frame/Frame.h"

constexpr uint32_t CHAT_TABS     = 6;  // also "no tab"
constexpr uint32_t CHAT_STATES   = 3;  // also "no state yet"
constexpr uint32_t CHAT_LINE_CHARS = 122;  // a composed line with its terminator

enum : uint32_t {
    CHAT_STATE_CLOSED = 0,
    CHAT_STATE_OPEN   = 1,
    CHAT_STATE_TYPING = 2,
};
constexpr uint32_t CHAT_TAB_WHISPER = 5;

// Children of the window.
enum : uint32_t {
    GM_CHAT_CHILD_STATE_BTN = 0,
    GM_CHAT_CHILD_MESSAGE   = 1,
    GM_CHAT_CHILD_NAME      = 2,
    GM_CHAT_CHILD_FILTERS   = 3,
    GM_CHAT_CHILD_LOG       = 4,
    GM_CHAT_CHILD_TABS      = 5,
};
constexpr uint32_t GM_CHAT_INPUT_WARNING = 0x1000000;  // the inputs' warning child

// Own messages of the window.
enum : uint32_t {
    GM_CHAT_MSG_CLOSE        = 85,
    GM_CHAT_MSG_FOCUS        = 86,
    GM_CHAT_MSG_IS_CLOSED    = 87,  // lparam: uint32_t* out
    GM_CHAT_MSG_OPEN         = 88,
    GM_CHAT_MSG_OPEN_TYPING  = 89,
    GM_CHAT_MSG_WHISPER      = 90,  // wparam: the name, or null
};

// UI messages the window sends and follows.
enum : uint32_t {
    GM_CHAT_UI_REPORT          = 0x1000006E,  // {0, the name}
    GM_CHAT_UI_INSERT          = 0x10000190,  // {text}
    GM_CHAT_UI_EXAMINE         = 0x10000198,
    GM_CHAT_UI_TOGGLE_EXAMINE  = 0x10000199,
    GM_CHAT_UI_HELP            = 0x1000019D,
};

// Preferences.
enum : uint32_t {
    GM_CHAT_PREF_STATE      = 1,   // value
    GM_CHAT_PREF_TAB        = 2,   // value
    GM_CHAT_PREF_FIRST_HINT = 47,  // flag: shown on an outpost until the first line is sent
};

constexpr uint32_t GM_CHAT_KEY_ACTION = 148;  // bound keys GmChatIsKeyActionHeld tests
constexpr uint32_t GM_CHAT_KEY_SLASH  = 192;  // opens the input with "/"

int32_t GmChatProc(const FrameMsgHdr* hdr, uintptr_t wparam, uintptr_t lparam);
bool    GmChatIsKeyActionHeld();
