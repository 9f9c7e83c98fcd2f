// The login dialog of the login screen: the account and password fields
// (through the login panel), the login network list, and the links to account
// creation, the forgotten-password page, support and the network diagnostic.
// It logs in through the game client and tells the screen how it went.
#pragma once
#include <cstdint>

#include "Client/Net/Cli/GcRecords.h"
#include "Engine/Frame/Frame.h"

// Messages the login screen sends the dialog.
enum : uint32_t {
    ACT_DLG_LOGIN_MSG_SUBMIT         = 85,  // P1: the password; logs in with the panel's account
    ACT_DLG_LOGIN_MSG_CLEAR          = 86,
    ACT_DLG_LOGIN_MSG_CLEAR_PASSWORD = 87,
    ACT_DLG_LOGIN_MSG_CREDENTIALS    = 88,  // P1: ActCredentials*
    ACT_DLG_LOGIN_MSG_FOCUS          = 89,
};
// Notifications to the login screen.
enum : uint32_t {
    ACT_DLG_LOGIN_NOTIFY_DONE          = 7,   // P1: ActLoginResult*
    ACT_DLG_LOGIN_NOTIFY_CREATE        = 8,
    ACT_DLG_LOGIN_NOTIFY_CHOOSE_ACCOUNT = 10,
    ACT_DLG_LOGIN_NOTIFY_SECOND_FACTOR = 11,  // P1: the kind
};
// Children of the dialog.
enum : uint32_t {
    ACT_DLG_LOGIN_PANEL         = 1,
    ACT_DLG_LOGIN_BTN_LOGIN     = 2,
    ACT_DLG_LOGIN_BTN_CREATE    = 3,
    ACT_DLG_LOGIN_DRP_TERRITORY = 4,
    ACT_DLG_LOGIN_TXT_TERRITORY = 5,
    ACT_DLG_LOGIN_BTN_FORGOT    = 6,
    ACT_DLG_LOGIN_URL_SUPPORT   = 8,
    ACT_DLG_LOGIN_BTN_NET_DIAG  = 9,
    ACT_DLG_LOGIN_ERROR         = 10,
    ACT_DLG_LOGIN_PROGRESS      = 11,
    ACT_DLG_LOGIN_MESSAGE       = 12,
};

struct ActLoginResult {
    const GcLoginRecord* record;
    uint32_t             emailStatus;
    uint32_t             platform;
};

// Rows of the login network list: {string id, territory}; 7 is none.
struct ActLoginNetworkRow {
    uint32_t stringId;
    uint32_t territory;
};
constexpr uint32_t ACT_LOGIN_NETWORK_ROWS = 3;
extern const ActLoginNetworkRow g_actLoginNetworks[ACT_LOGIN_NETWORK_ROWS];

// The network row for a text language and the server's territory.
uint32_t ActDlgLoginNetworkRow(uint32_t language, int32_t serverTerritory);
// Whether the network list shows for an installed territory and a language.
bool     ActDlgLoginNetworkShown(int32_t installedTerritory, uint32_t language);
// The string of the name rules' result (27, 28 or 30); 0 for success.
uint32_t ActDlgLoginRuleString(int result);

// Checks the account by the name rules (a refusal's message box as child
// errorChild) and signs in behind the wait dialog (child progressChild),
// hearing the replies as posted records; false when the rules refused it.
bool ActDlgLoginStart(FrameId dlg, uint32_t errorChild, uint32_t progressChild, const char16_t account[],
                      const char16_t password[]);
// What an account login keeps for the next start: the account when it is
// remembered, no security character, and the account as the login method.
void ActDlgLoginRememberAccount(const GcLoginRecord& rec);

int32_t ActDlgLoginProc(const FrameMsgHdr* hdr, uintptr_t wparam, uintptr_t lparam);
