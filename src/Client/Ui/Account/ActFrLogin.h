// The login screen: the logo, the login dialog, the message of the day, the
// hide-interface toggle, the options button and the bottom bar. After a login
// it walks the optional steps (validation error, saving or forgetting the
// password, the user agreement) and only then hands the login record up.
#pragma once
#include <cstdint>

#include "Client/Net/Cli/GcRecords.h"
#include "Engine/Frame/Frame.h"

// Notifications to the parent (the pre-game screen).
enum : uint32_t {
    ACT_FR_LOGIN_NOTIFY_DONE           = 7,  // P1: the GcLoginRecord
    ACT_FR_LOGIN_NOTIFY_CREATE_ACCOUNT = 8,  // P1: the territory to use
    ACT_FR_LOGIN_NOTIFY_RESET_PASSWORD = 9,
};
// Dialogs of the screen; each is child 10 + its index.
enum : uint32_t {
    ACT_FR_LOGIN_DLG_EULA             = 0,
    ACT_FR_LOGIN_DLG_LOGIN            = 1,
    ACT_FR_LOGIN_DLG_MATRIX_CARD      = 2,
    ACT_FR_LOGIN_DLG_CHANGE_EMAIL     = 3,
    ACT_FR_LOGIN_DLG_VALIDATION_ERROR = 4,
    ACT_FR_LOGIN_DLG_CHOOSE_ACCOUNT   = 5,
    ACT_FR_LOGIN_DLG_AUTH_CODE        = 6,
    ACT_FR_LOGIN_DLG_ACCOUNT_LINK     = 7,
    ACT_FR_LOGIN_DIALOGS              = 8,
};
constexpr uint32_t ACT_FR_LOGIN_DLG_CHILD = 10;
// Other children.
enum : uint32_t {
    ACT_FR_LOGIN_BOTTOM_BAR     = 0,
    ACT_FR_LOGIN_HIDE_UI        = 1,
    ACT_FR_LOGIN_RATING         = 2,
    ACT_FR_LOGIN_RATING_REASON  = 3,
    ACT_FR_LOGIN_MOTD           = 4,
    ACT_FR_LOGIN_OPTIONS        = 5,
    ACT_FR_LOGIN_MESSAGE        = 6,
    // The changed address's message: code 0 is the bottom bar's.
    ACT_FR_LOGIN_EMAIL_CHANGED  = 7,
    ACT_FR_LOGIN_RATING_TEXT    = 9,
};

// The logo art for the text and system languages: its file and vertical offset.
struct ActFrLoginLogo {
    uint32_t fileId;
    float    offset;
};
ActFrLoginLogo ActFrLoginGetLogo(uint32_t textLanguage, uint32_t systemLanguage);
// The territory the locale's country suggests: 82 (Korea) gives 1, any other 0.
int32_t ActFrLoginDefaultTerritory(int32_t country);
// Whether the agreement must be shown: the home territory's row has a version
// that the account has not accepted. A territory outside the table never shows it.
bool ActFrLoginNeedsEula(int32_t homeTerritory, uint8_t acceptedVersion, uint32_t* version);

int32_t ActFrLoginProc(const FrameMsgHdr* hdr, uintptr_t wparam, uintptr_t lparam);
FrameId ActFrLoginCreateDialog(FrameId frame, uint32_t index, uint32_t parentStyle, uintptr_t createParam);
// The pre-game screen's password for the login dialog's account.
void    ActFrLoginSubmit(FrameId screen, const char16_t* account, const char16_t* password, const char16_t* other);
