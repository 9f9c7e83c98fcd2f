// The login dialog while the platform layer runs: it first signs in with the
// platform's ticket; a platform account with no game account tied to it
// chooses between an existing game account (account and password) and a new
// one tied to the platform under a display name. Its notifications to the
// login screen are the account login dialog's (ActDlgLogin.h).
// ActDlgPlatformAccountLink offers to link the platform account after a login.
#pragma once
#include <cstdint>

#include "Engine/Frame/Frame.h"

enum ActPlatformState : int32_t {
    ACT_PLATFORM_STATE_TICKET   = 0,
    ACT_PLATFORM_STATE_SAVED    = 2,  // signing in with the saved credential
    ACT_PLATFORM_STATE_PLATFORM = 3,
    ACT_PLATFORM_STATE_CHOOSE   = 4,
    ACT_PLATFORM_STATE_EXISTING = 5,
    ACT_PLATFORM_STATE_NAME     = 7,
};

// Children of the dialog.
enum : uint32_t {
    ACT_PLATFORM_HEADER   = 0,
    ACT_PLATFORM_STATE    = 1,  // the current state's frame
    ACT_PLATFORM_ERROR    = 2,
    ACT_PLATFORM_PROGRESS = 3,
};
// Messages of the dialog and of its state frames.
enum : uint32_t {
    ACT_PLATFORM_MSG_ENABLE      = 85,          // P1: 1 enabled, 0 disabled (state frames)
    ACT_PLATFORM_MSG_CREDENTIALS = 88,          // P1: ActCredentials*, in the existing-account state
    ACT_PLATFORM_MSG_GET_STATE   = 0x10000100,  // answers the state
};
// Notifications of the state frames to the dialog.
enum : uint32_t {
    ACT_PLATFORM_NOTIFY_FIRST  = 7,  // existing account, cancel
    ACT_PLATFORM_NOTIFY_SECOND = 8,  // platform account, log in (ActCredentials*), submit (the name)
};

// Children of the choice frame.
enum : uint32_t {
    ACT_PLATFORM_CHOOSE_BTN_EXISTING     = 0,
    ACT_PLATFORM_CHOOSE_BTN_PLATFORM     = 1,
    ACT_PLATFORM_CHOOSE_CONFIRM_CREATE   = 2,
    ACT_PLATFORM_CHOOSE_CONFIRM_UNLINKED = 3,
};
// Children of the existing-account frame.
enum : uint32_t {
    ACT_PLATFORM_EXISTING_PANEL      = 0,
    ACT_PLATFORM_EXISTING_BTN_CANCEL = 1,
    ACT_PLATFORM_EXISTING_BTN_LOGIN  = 2,
    ACT_PLATFORM_EXISTING_BTN_FORGOT = 3,
    ACT_PLATFORM_EXISTING_URL        = 4,
};
// Children of the display-name frame.
enum : uint32_t {
    ACT_PLATFORM_NAME_HEADER      = 0,
    ACT_PLATFORM_NAME_EDIT        = 1,
    ACT_PLATFORM_NAME_DESCRIPTION = 2,
    ACT_PLATFORM_NAME_BTN_CANCEL  = 3,
    ACT_PLATFORM_NAME_BTN_SUBMIT  = 4,
};
constexpr uint32_t ACT_PLATFORM_NAME_CHARS = 32;

// A display name is 3 to 27 characters.
bool ActPlatformNameIsValid(const char16_t name[]);

int32_t ActDlgLoginPlatformNativeProc(const FrameMsgHdr* hdr, uintptr_t wparam, uintptr_t lparam);

// Children of the link dialog.
enum : uint32_t {
    ACT_PLATFORM_LINK_HEADER        = 0,
    ACT_PLATFORM_LINK_ICON          = 1,
    ACT_PLATFORM_LINK_DESCRIPTION   = 2,
    ACT_PLATFORM_LINK_BTN_LINK      = 3,
    ACT_PLATFORM_LINK_BTN_DONT_LINK = 4,
    ACT_PLATFORM_LINK_CONFIRM       = 5,
    ACT_PLATFORM_LINK_ERROR         = 6,
};
// The link dialog notifies 7 with 1 when linked, 0 when not.
int32_t ActDlgPlatformAccountLinkProc(const FrameMsgHdr* hdr, uintptr_t wparam, uintptr_t lparam);
