// The account-creation wizard: a choice page, then the e-mail and password
// form whose four checks gate the create button. The account is created
// through the game client; a created account ends the wizard logged out, so
// the player signs in with it on the login screen.
#pragma once
#include <cstdint>

#include "Engine/Frame/Frame.h"

// Wizard states.
constexpr uint32_t ACT_CREATE_STATE_CHOICE = 1;
constexpr uint32_t ACT_CREATE_STATE_EMAIL  = 2;
constexpr uint32_t ACT_CREATE_STATES       = 3;

// Wizard children.
constexpr uint32_t ACT_CREATE_BOTTOM_BAR  = 0;
constexpr uint32_t ACT_CREATE_EMAIL       = 4;
constexpr uint32_t ACT_CREATE_BTN_CANCEL  = 6;
constexpr uint32_t ACT_CREATE_BTN_CREATE  = 7;
constexpr uint32_t ACT_CREATE_CHOICE      = 8;
constexpr uint32_t ACT_CREATE_BTN_NEXT    = 10;
constexpr uint32_t ACT_CREATE_BTN_PREV    = 12;
constexpr uint32_t ACT_CREATE_TITLE       = 13;
constexpr uint32_t ACT_CREATE_PROGRESS    = 15;
constexpr uint32_t ACT_CREATE_ERROR       = 17;
constexpr uint32_t ACT_CREATE_MESSAGE     = 18;

// The choice page's new-account button.
constexpr uint32_t ACT_CREATE_CHOICE_BTN_CREATE = 3;

// The form's edits, error texts and status images.
constexpr uint32_t ACT_CR_EMAIL_EDIT           = 4;
constexpr uint32_t ACT_CR_EMAIL_VERIFY_EDIT    = 6;
constexpr uint32_t ACT_CR_PASSWORD_EDIT        = 8;
constexpr uint32_t ACT_CR_PASSWORD_VERIFY_EDIT = 10;
constexpr uint32_t ACT_CR_ERROR_FIRST          = 17;  // 17 .. 20, one per check
constexpr uint32_t ACT_CR_IMAGE_FIRST          = 12;  // 12 .. 15, one per check
constexpr uint32_t ACT_CR_CHECKS               = 4;
constexpr int32_t  ACT_CR_IMAGE_PASS           = 1;
constexpr int32_t  ACT_CR_IMAGE_FAIL           = 3;
constexpr uint32_t ACT_CR_EMAIL_CHARS          = 64;
constexpr uint32_t ACT_CR_PASSWORD_CHARS       = 101;

// The form's message 85: the e-mail then the password, each zero-terminated
// within its own width.
constexpr uint32_t ACT_CR_MSG_READ = 85;
struct ActCrCredentials {
    char16_t email[ACT_CR_EMAIL_CHARS];
    char16_t password[ACT_CR_PASSWORD_CHARS];
};

// The four checks over the form's fields: bit i set when check i passes
// (0 the address, 1 its confirmation, 2 the password, 3 its confirmation).
uint32_t ActCrEmailChecks(const char16_t email[], const char16_t emailVerify[], const char16_t password[],
                          const char16_t passwordVerify[]);

int32_t ActCreateProc(const FrameMsgHdr* hdr, uintptr_t wparam, uintptr_t lparam);
int32_t ActCrEmailProc(const FrameMsgHdr* hdr, uintptr_t wparam, uintptr_t lparam);
