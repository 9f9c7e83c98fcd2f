// The account and password fields of every login form (ActCtlLogin), and the
// login panel that hosts them as the one page of a tab-page control
// (ActCtlLoginHost). Hosts reach the fields by messages 1085 to 1091.
#pragma once
#include <cstdint>

#include "Engine/Controls/Ctl.h"
#include "Engine/Frame/Frame.h"

constexpr uint32_t ACT_ACCOUNT_CHARS  = 64;
constexpr uint32_t ACT_PASSWORD_CHARS = 101;

enum : uint32_t {
    ACT_CTL_LOGIN_MSG_CREDENTIALS    = 1085,  // P1: ActCredentials*, zeroed first
    ACT_CTL_LOGIN_MSG_CLEAR          = 1086,
    ACT_CTL_LOGIN_MSG_CLEAR_PASSWORD = 1087,
    ACT_CTL_LOGIN_MSG_IS_COMPLETE    = 1088,  // P1: int32_t* out
    ACT_CTL_LOGIN_MSG_FOCUS_ACCOUNT  = 1089,
    ACT_CTL_LOGIN_MSG_FOCUS          = 1090,
    ACT_CTL_LOGIN_MSG_TERRITORY      = 1091,  // P1: login territory 0..2
};
enum : uint32_t {
    ACT_CTL_LOGIN_NOTIFY_COMPLETE = 7,  // P1: the completeness flag
    ACT_CTL_LOGIN_NOTIFY_LOGIN    = 8,  // the saved password came in under "autologin"
};
// Styles of the control's frame, given by its host.
enum : uint32_t {
    ACT_CTL_LOGIN_STYLE_FIXED_ACCOUNT = 0x1000,
    ACT_CTL_LOGIN_STYLE_NO_REMEMBER   = 0x4000,
};
// Children of the control.
enum : uint32_t {
    ACT_CTL_LOGIN_TXT_ACCOUNT       = 0,
    ACT_CTL_LOGIN_EDIT_ACCOUNT      = 1,
    ACT_CTL_LOGIN_BTN_REMEMBER      = 2,
    ACT_CTL_LOGIN_TXT_PASSWORD      = 3,
    ACT_CTL_LOGIN_EDIT_PASSWORD     = 4,
    ACT_CTL_LOGIN_BTN_REMEMBER_PASS = 5,
};

// The record message 1085 fills: the account with its suffix, then the password.
struct ActCredentials {
    char16_t account[ACT_ACCOUNT_CHARS];
    char16_t password[ACT_PASSWORD_CHARS];
};
// The control's create parameter.
struct ActCtlLoginCreate {
    const char16_t* email;
    const char16_t* character;
};

// Login territories of the network list (the account edit's message 98).
constexpr uint32_t ACT_LOGIN_TERRITORIES = 3;
// Mail-domain suffix codes: 1 Korea, 3 Taiwan, 4 Japan, 5 and 6 the two
// Chinese networks, 7 none.
constexpr uint32_t ACT_SUFFIX_NONE = 7;

// The pure rules of the control.
// Complete: an account, and a typed password, a backslash in the account or a
// non-empty saved password.
bool ActCtlLoginIsComplete(const char16_t account[], const char16_t password[], bool haveSaved,
                           const char16_t savedPassword[]);
// The suffix code of the account text under a login territory (0..2, or 3 for
// none), a text language and the server's territory (-1 unknown).
uint32_t ActCtlLoginSuffixCode(const char16_t text[], uint32_t loginTerritory, uint32_t language,
                               int32_t serverTerritory);
// The suffix text of a code; null for none.
const char16_t* ActCtlLoginSuffixText(uint32_t code);
// The indices of the characters an account may not hold, at most capacity;
// returns the count.
uint32_t ActCtlLoginMarkChars(const char16_t text[], CtlEditMark marks[], uint32_t capacity);

int32_t ActCtlLoginProc(const FrameMsgHdr* hdr, uintptr_t wparam, uintptr_t lparam);
int32_t ActCtlLoginAccountEditProc(const FrameMsgHdr* hdr, uintptr_t wparam, uintptr_t lparam);
int32_t ActCtlLoginHostProc(const FrameMsgHdr* hdr, uintptr_t wparam, uintptr_t lparam);

// Zeroes a buffer that held a secret, so the store is not dropped as dead.
void ActWipe(char16_t buffer[], uint32_t chars);
