// The choice among the game accounts of one portal account: the aliases the
// portal listed, sorted by name with the first selected; log-in stays off for
// the account already signed in and once the choice is made.
#pragma once
#include <cstdint>

#include "Engine/Frame/Frame.h"

constexpr uint32_t ACT_CHOOSE_TXT_PROMPT    = 0;
constexpr uint32_t ACT_CHOOSE_LIST          = 1;
constexpr uint32_t ACT_CHOOSE_BTN_CANCEL    = 2;
constexpr uint32_t ACT_CHOOSE_BTN_LOGIN     = 3;
constexpr uint32_t ACT_CHOOSE_NOTIFY_CHOSEN = 7;  // wparam: const char16_t* alias
constexpr uint32_t ACT_CHOOSE_NOTIFY_CANCEL = 8;
constexpr float    ACT_CHOOSE_ITEM_HEIGHT   = 32.0f;

int32_t ActDlgChooseAcctProc(const FrameMsgHdr* hdr, uintptr_t wparam, uintptr_t lparam);
// A list item: create parameter the alias; answers message 87 with it.
int32_t ActDlgChooseAcctItemProc(const FrameMsgHdr* hdr, uintptr_t wparam, uintptr_t lparam);
// The list page inside the dialog's view.
FrameId ActDlgChooseAcctList(FrameId dlg);
