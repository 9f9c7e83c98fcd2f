// The account portal's web sign-in: a session, the sign-in, a second factor,
// the game accounts of the portal account and a one-time game token for the
// auth server. One operation runs at a time; each ends in exactly one call of
// the notify procedure, unless it was cancelled.
//
// Replies are handled in the event context that started the portal (posted
// to it from the web thread), so the notify procedure runs there; started
// outside any context, replies are handled on the web thread.
#pragma once
#include <cstdint>

#include "Base/Rtl/Guid.h"
#include "Client/Net/Cli/GcApi.h"

// Operations, and the notify types that report them.
enum GcPortalOp : uint32_t {
    PORTAL_NOTIFY_LOGIN         = 0,
    PORTAL_NOTIFY_SECOND_FACTOR = 1,
    PORTAL_NOTIFY_GAME_TOKEN    = 2,
    PORTAL_NOTIFY_GAME_ACCOUNTS = 4,
    PORTAL_NOTIFIES             = 17,  // no operation
};

// Codes of the portal error besides the portal's own.
constexpr uint16_t PORTAL_ERROR_CANCELLED = 1;    // or no session
constexpr uint16_t PORTAL_ERROR_SERVER    = 48;   // server error, unexpected transport result
constexpr uint16_t PORTAL_ERROR_NOT_FOUND = 52;
constexpr uint16_t PORTAL_ERROR_TRANSPORT = 58;
constexpr uint16_t PORTAL_ERROR_UNUSABLE  = 243;  // a reply without a usable code

// The notify records begin with GcPortalError; the sign-in's is that alone,
// the game token's is GcPortalToken (with the portal user id), the game
// accounts' is GcPortalAccounts (the count and the first alias).
struct GcPortalSecondFactor {
    GcPortalError error;
    uint32_t      kind;  // 0 None, 1 SMS, 2 Smartphone, 3 HardToken, 4 Email, 5 Totp
};
static_assert(sizeof(GcPortalSecondFactor) == 12);


// (type, bytes of the record, the record, user value).
using GcPortalNotifyProc = void (*)(uint32_t type, uint32_t bytes, const void* data, void* user);

// hostText: the "portal" option, "host" or "host:port" (port 6601 by default),
// selects the plain-HTTP gateway; null or empty the default HTTPS host.
uint32_t GcPortalWebStart(const char16_t hostText[]);
// Cancels what runs, closes the web client, frees the aliases.
void     GcPortalWebStop();
void     GcPortalSetNotify(GcPortalNotifyProc notify, void* user);

void GcPortalLoginPassword(const char16_t account[], const char16_t password[]);
void GcPortalSubmitOtp(const char16_t otp[], bool allowlistIp);
void GcPortalRequestGameAccounts(const char16_t gameCode[]);
void GcPortalRequestToken(const char16_t gameCode[], const char16_t alias[]);
void GcPortalCancel();
// The sign-in steps as the game client takes them (game code "kv1"); each
// reports to GcApiPortalNotify and first cancels an operation still running.
const GcPortalOps* GcPortalWebGetOps();

void GcPortalGetAccounts(GcPortalAliases* out);
void GcPortalFreeAccounts();
void GcPortalGetUserId(Guid* out);

// ---- the pieces, for tests ----

// The code of a finished request (web result, HTTP status, body) into error;
// true for success (2xx).
bool GcPortalCheckResponse(uint32_t result, uint32_t status, const char body[], uint32_t chars,
                           GcPortalError* error);
// The authorization value "Velmorax <session>" of at most 127 characters;
// CR and LF of the session text are left out.
void GcPortalMakeAuthorization(const char session[], uint32_t chars, char dest[128]);
// The second-factor kind of an "AuthType" text (any case); false when unknown.
bool GcPortalAuthTypeFromText(const char text[], uint32_t chars, uint32_t* kind);
