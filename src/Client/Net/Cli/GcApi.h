// The game client's one door to the auth server and the game servers. Every
// request is a transaction that answers exactly once with a result record
// (GcRecords.h) posted into the context that started the client; callers never
// wait on one.
#pragma once
#include <cstdint>

#include "Base/Os/Exe/ExeAddr.h"
#include "Base/Rtl/Array.h"
#include "Client/Net/Cli/GcRecords.h"

// ---- Start and stop ----
// "a.b.c.d[:port]"; null forgets a given address.
void     GcApiSetAuthServer(const char16_t text[]);
uint32_t GcApiStart(uint32_t port);  // 1 on success
void     GcApiStop();
void     GcApiSetQueueFlushMs(uint32_t ms);
uint32_t GcApiGetAuthStatus();
int32_t  GcApiGetDataFileState();
// Nonzero until the server's data file transfer has been handled (record 51):
// the chat filter leaves the archive's word lists alone until then.
uint32_t GcApiGetChatFilterSkip();
void     GcApiPump();
// How long a transaction waits for a connection, the server's hello or a
// reply before it ends with error 7.
constexpr uint32_t GC_TRANS_TIMEOUT_MS = 60000;
void     GcApiSetTransactionTimeout(uint32_t ms);

// ---- Sign-in and session ----
// Portal notifications; type 2 carries a GcPortalToken.
enum GcPortalNotifyType : uint32_t {
    GC_PORTAL_SIGN_IN       = 0,
    GC_PORTAL_SECOND_FACTOR = 1,
    GC_PORTAL_GAME_TOKEN    = 2,
    GC_PORTAL_GAME_ACCOUNTS = 4,
    GC_PORTAL_IGNORED       = 6,
};
struct GcPortalToken {
    GcPortalError error;
    uint8_t       userId[16];
    uint8_t       token[16];
};
void     GcApiPortalNotify(uint32_t type, uint32_t reserved, const void* data);
// The portal's sign-in path: account and password (null for the existing
// portal session) and the character to select (null: the current one).
void     GcApiLogin(const char16_t account[], const char16_t password[], const char16_t characterName[]);
// A sign-in with Steam's web ticket; without one (Steam does not run here)
// the login record answers GC_ERROR_NO_STEAM.
void     GcApiLoginSteam(uint32_t allowCreate, const char16_t loginName[]);
// Record GC_RECORD_STEAM_LINK (28 bytes) whose first word is GC_ERROR_STEAM_LINK,
// or GC_ERROR_NO_STEAM without a ticket.
void     GcApiSteamLinkRequest();
struct GcPlatformTicket;
// Steam's answer to a ticket request: record GC_RECORD_STEAM_TICKET {0 with a
// ticket, else GC_ERROR_NO_STEAM}.
void     GcApiSteamOnTicket(const GcPlatformTicket* result, void* user);
void     GcApiLogout();
uint32_t GcApiIsLoggedIn();
void     GcApiGetAccountName(char16_t buffer[], uint32_t chars);
uint32_t GcApiGetLoginProviderKind();
uint32_t GcApiGetAccountType();
uint32_t GcApiGetTerritory();
uint32_t GcApiGetHomeTerritory();
// The territory of the last server hello (record GC_RECORD_HELLO); -1 before one came.
int32_t  GcApiGetServerTerritory();
void     GcApiSetTerritory(uint32_t territory);
uint32_t GcApiGetAccountCount(uint16_t id);
uint32_t GcApiGetServerCounter();
void     GcApiIncServerCounter();
// A value pair a game-server message reports, for the network graph.
void     GcApiSetNetStats(float f, uint32_t n);
void     GcApiGetNetStats(float* f, uint32_t* n);
uint32_t GcApiGetServerStatus(uint32_t* out);
void     GcApiGetPing(uint32_t* last, uint32_t* average);
void     GcApiGetMachineId(uint8_t guid[16]);
// True while the stored sign-in password is still held.
bool     GcApiHoldsPassword();

// ---- Account ----
void     GcApiAccountChangeName(const char16_t newName[], const char16_t password[]);
void     GcApiAccountChangePass(const char16_t oldPassword[], const char16_t newPassword[]);
void     GcApiAccountResendEmail();
void     GcApiAccountResetPass(const char16_t email[]);
// The servers' sign-in protocol has no command that creates an account: the
// request answers record GC_RECORD_CREATE_ACCOUNT at once with
// GC_ERROR_NO_CREATION and never reports a created account.
void     GcApiCreateAccount(const char16_t email[], const char16_t password[]);
// The account's preference blob: known once the sign-in delivered it.
void     GcApiGetAuthData(TArray<uint8_t>* data);
uint32_t GcApiSetAuthData(uint32_t bytes, const void* data);

// ---- Characters ----
uint32_t GcApiGetCharacterCount();
uint32_t GcApiGetCharacterByIndex(uint32_t index, GcCharacterSummary* out);
void     GcApiGetCharacterInfo(const char16_t name[], GcCharacterSummary* out);
void     GcApiGetCurrentCharacterId(uint8_t id[16]);
void     GcApiCharacterCreate(const char16_t name[], const uint8_t id[16], uint32_t bytes, const void* data);
// A character the game server made: listed as the auth server lists it at
// the next sign-in (a summary past GC_APPEARANCE_BYTES is cut there).
void     GcApiCharacterAdded(const char16_t name[], const uint8_t id[16], uint32_t bytes, const void* summary);
void     GcApiCharacterDelete(const char16_t name[]);
void     GcApiCharacterSelect(const char16_t name[]);
void     GcApiCharacterRename(const char16_t oldName[], const char16_t newName[]);
void     GcApiCharacterPaidRename(const char16_t oldName[], const char16_t newName[]);

// ---- Travel ----
constexpr uint32_t GC_TERRITORY_CURRENT = 0xFFFFFFFD;  // -3
void     GcApiGameRequest(uint32_t gameType, uint32_t p1, uint32_t p2, uint32_t territory,
                          const char16_t characterName[], const uint8_t characterId[16],
                          const uint8_t extraId[16], uint32_t p3);
void     GcApiGameRequestDefault();
void     GcApiGamePlay(uint32_t gameField1, uint32_t gameField2, const NetAddress& address,
                       uint32_t value1, uint32_t value2, uint32_t value3);
void     GcApiCancelTransactions(uint32_t kind);
// Ends the map connection: 0 is the orderly close (the server closes first).
void     GcApiCloseMapConnection(uint32_t how);
// The game of the closed map connection is left: nothing more it brings is
// handled (a connection still open is not affected).
void     GcApiOnMapLeft();
// Told when a map connection is made; nothing to do yet.
void     GcApiOnMapConnected();
// The auth connection's state: 0 while connected, else why not.
uint32_t GcApiQueryAuthError();
void     GcApiDistrictCounts(uint32_t value, uint32_t map, uint32_t p);

// ---- Friends ----
void     GcApiFriendUpdate(const char16_t characterName[], const char16_t friendName[], uint32_t state);
void     GcApiFriendUpdateById(const uint8_t id[16], const char16_t friendName[], uint32_t state);
void     GcApiFriendRename(const uint8_t id[16], const char16_t name[]);

// ---- Store ----
void     GcApiShopInit();
void     GcApiShopCatalogGen();
void     GcApiShopEnd();
// Buys count items (at most GC_SHOP_CHECKOUT_MAX) through Steam; record
// GC_RECORD_SHOP_CHECKOUT {error, status, 28 spare bytes}, error
// GC_ERROR_NO_STEAM without a Steam id.
constexpr uint32_t GC_SHOP_CHECKOUT_MAX = 128;
void     GcApiShopCheckout(uint32_t count, const uint32_t ids[], const uint32_t quantities[], uint32_t value);
// Needs a Steam id, which this platform never has: only logged.
void     GcApiShopGetPromotionBits();

// ---- One-way commands ----
uint32_t GcApiSetOnlineStatus(uint32_t status);
uint32_t GcApiSetLanguage(uint32_t language);
uint32_t GcApiSendText(const char16_t text[]);
uint32_t GcApiSendFlag(uint8_t flag);
// A kept command line sent again as a text (message 17); the status of the
// auth connection when it cannot be sent.
uint32_t GcApiResendCommand(const char16_t line[]);

// ---- Stored messages ----
uint32_t GcApiGetStoredMessageCount();
// The stored message whose id is the key; false (and zeros) when there is none.
bool     GcApiGetStoredMessage(const uint8_t key[16], GcStoredMessage* info);

// ---- The portal ----
// What the sign-in needs of the account portal's web client; each starts an
// exchange that ends in a GcApiPortalNotify. Null until a portal client is
// started: sign-in then answers 248.
struct GcPortalOps {
    void (*signIn)(const char16_t account[], const char16_t password[]);
    void (*requestGameAccounts)();
    void (*requestGameToken)(const char16_t alias[]);
    void (*cancel)();
    // The second-factor code and whether the portal may remember this computer.
    void (*submitOtp)(const char16_t otp[], bool remember);
};
void GcApiSetPortal(const GcPortalOps* ops);
const GcPortalOps* GcApiGetPortal();
// Every alias of the last game-account reply; the list stays the portal's
// until the next such reply or the portal's end.
struct GcPortalAliases {
    char16_t** list;
    uint32_t   count;
};
// After a sign-in that failed with 245 (several game accounts): the aliases
// to choose from, and the choice, which requests that account's game token
// and signs in with it.
void GcApiGetPortalAccounts(GcPortalAliases* out);
void GcApiPortalChooseAccount(const char16_t alias[]);
// The second-factor code the portal asked for (record 205): the sign-in goes
// on and ends in a login record (14), a failure included.
void GcApiSubmitAuthCode(const char16_t code[], bool remember);
// Notification type 4: the game accounts of the portal account (the first alias).
struct GcPortalAccounts {
    GcPortalError error;
    uint32_t      count;
    char16_t      alias[GC_ACCOUNT_NAME_CHARS];
};
