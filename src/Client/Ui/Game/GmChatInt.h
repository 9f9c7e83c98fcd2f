// What the chat window's two sources share: the window's object and the
// operations each side offers the other.
#pragma once
#include <cstdint>

#include "Client/Ui/Game/GmChat.h"

struct GmChat {
    FrameId  frame     = 0;
    bool     sentOnce  = false;  // the tab has been stored at the first sending
    uint32_t state     = CHAT_STATES;
    uint32_t tab       = CHAT_TABS;
    uint32_t stateClass = 0;     // the chain's class that the state sets
    uint32_t ruleFlags = 0;
    bool     inGuild   = true;
};

// ---- The window (GmChat.cpp) ----
FrameId  GmChatChild(const GmChat* chat, uint32_t code);
void     GmChatSetState(GmChat* chat, uint32_t state, uint32_t tab);
// Hot keys: to the tab unless its page is missing or disabled.
void     GmChatSwitchTab(GmChat* chat, uint32_t tab);
uint32_t GmChatTabOfHotKey(uint32_t key);  // CHAT_TABS when none
uint32_t GmChatTabCommType(uint32_t tab);  // COMM_TYPES for no tab
char16_t GmChatTabDesignator(uint32_t tab);
// The typing state when closed, else the state as it is.
uint32_t GmChatStateForInput(const GmChat* chat);

// ---- The inputs (GmChatInput.cpp) ----
// Chained onto both inputs after the edit's own classes.
int32_t GmChatInputHook(const FrameMsgHdr* hdr, uintptr_t wparam, uintptr_t lparam);
// The message input's limit for the tab and name (with the terminator).
void    GmChatInputSetLimit(GmChat* chat);
void    GmChatInputRuleCheck(GmChat* chat);
// The notifications of the two inputs; false for other children.
bool    GmChatInputOnNotify(GmChat* chat, const FrameNotifyRecord& note);
// UI message GM_CHAT_UI_INSERT.
void    GmChatInputInsert(GmChat* chat, const char16_t text[]);
// The message input's hint for the state's tab (string id, 0 for none).
uint32_t GmChatInputHint(const GmChat* chat, uint32_t tab);
