// Changing the account's e-mail address (its account name): the new address
// twice and the password. The address is checked before anything is sent:
// the name rules, not the current address, and the same both times.
#pragma once
#include <cstdint>

#include "Engine/Frame/Frame.h"

constexpr uint32_t ACT_CHANGE_EMAIL_TXT_TITLE  = 0;
constexpr uint32_t ACT_CHANGE_EMAIL_EDIT_1     = 1;
constexpr uint32_t ACT_CHANGE_EMAIL_EDIT_2     = 2;
constexpr uint32_t ACT_CHANGE_EMAIL_EDIT_PASS  = 3;
constexpr uint32_t ACT_CHANGE_EMAIL_TXT_1      = 4;
constexpr uint32_t ACT_CHANGE_EMAIL_TXT_2      = 5;
constexpr uint32_t ACT_CHANGE_EMAIL_TXT_PASS   = 6;
constexpr uint32_t ACT_CHANGE_EMAIL_BTN_SUBMIT = 7;
constexpr uint32_t ACT_CHANGE_EMAIL_BTN_CANCEL = 8;
constexpr uint32_t ACT_CHANGE_EMAIL_PROGRESS   = 9;
constexpr uint32_t ACT_CHANGE_EMAIL_MESSAGE    = 10;
constexpr uint32_t ACT_CHANGE_EMAIL_CHARS      = 64;
constexpr uint32_t ACT_CHANGE_EMAIL_PASS_CHARS = 101;

// Notifications: changed (wparam: const ActChangeEmailResult*), cancelled.
constexpr uint32_t ACT_CHANGE_EMAIL_NOTIFY_CHANGED = 7;
constexpr uint32_t ACT_CHANGE_EMAIL_NOTIFY_CANCEL  = 8;

// The change's result record (record 16).
struct ActChangeEmailResult {
    uint32_t result;
    char16_t oldName[ACT_CHANGE_EMAIL_CHARS];
    char16_t newName[ACT_CHANGE_EMAIL_CHARS];
};
static_assert(sizeof(ActChangeEmailResult) == 260);

int32_t ActCtlChangeEmailProc(const FrameMsgHdr* hdr, uintptr_t wparam, uintptr_t lparam);
