// The second-factor code the account portal asks for during a sign-in: the
// code field of eight characters, "remember this computer" (set at first),
// and log-in and cancel. The login reply that follows ends the dialog.
#pragma once
#include <cstdint>

#include "Engine/Frame/Frame.h"

constexpr uint32_t ACT_AUTH_CODE_TXT_PROMPT  = 0;
constexpr uint32_t ACT_AUTH_CODE_TXT_HELP    = 1;
constexpr uint32_t ACT_AUTH_CODE_TXT_LABEL   = 2;
constexpr uint32_t ACT_AUTH_CODE_EDIT        = 3;
constexpr uint32_t ACT_AUTH_CODE_BTN_REMEMBER = 4;
constexpr uint32_t ACT_AUTH_CODE_BTN_LOGIN   = 5;
constexpr uint32_t ACT_AUTH_CODE_BTN_CANCEL  = 6;
constexpr uint32_t ACT_AUTH_CODE_CHARS       = 8;   // the field
constexpr uint32_t ACT_AUTH_CODE_READ        = 16;  // characters read from it
constexpr uint32_t ACT_AUTH_CODE_NOTIFY_DONE = 7;   // finished or cancelled
constexpr uint32_t ACT_AUTH_CODE_KIND_APP    = 4;   // the kind with a prompt of its own

// Create parameter: the second-factor kind.
int32_t ActDlgAuthCodeProc(const FrameMsgHdr* hdr, uintptr_t wparam, uintptr_t lparam);
