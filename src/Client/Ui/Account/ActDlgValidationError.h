// The e-mail validation question after a sign-in whose address was refused
// or returned mail: change the address, send the validation mail again, go
// on without validation, or log out.
#pragma once
#include <cstdint>

#include "Engine/Frame/Frame.h"

constexpr uint32_t ACT_VALIDATION_TXT_ACCOUNT = 0;
constexpr uint32_t ACT_VALIDATION_TXT_CHANGE  = 1;
constexpr uint32_t ACT_VALIDATION_TXT_RESEND  = 2;
constexpr uint32_t ACT_VALIDATION_TXT_GO_ON   = 3;
constexpr uint32_t ACT_VALIDATION_BTN_LOG_OUT = 4;
constexpr uint32_t ACT_VALIDATION_ERROR       = 5;
constexpr uint32_t ACT_VALIDATION_PROGRESS    = 6;

// Notifications to the login screen.
constexpr uint32_t ACT_VALIDATION_NOTIFY_CHANGE  = 7;
constexpr uint32_t ACT_VALIDATION_NOTIFY_LOG_OUT = 8;
constexpr uint32_t ACT_VALIDATION_NOTIFY_GO_ON   = 9;
constexpr uint32_t ACT_VALIDATION_NOTIFY_SENT    = 10;

// E-mail statuses of the login reply that this dialog answers.
constexpr uint32_t ACT_MAIL_VALIDATION_REJECTED = 2;
constexpr uint32_t ACT_MAIL_VALIDATION_RETURNED = 3;

// Create parameter: the login dialog's ActLoginResult (status 2 or 3).
int32_t ActDlgValidationErrorProc(const FrameMsgHdr* hdr, uintptr_t wparam, uintptr_t lparam);
