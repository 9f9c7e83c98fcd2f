// Inside the game-server client: transactions, and what the connection and
// protocol modules reach of one another.
#pragma once
#include <cstdint>

#include <cstddef>

#include "Base/Os/Exe/ExeAddr.h"
#include "Base/Rtl/Array.h"
#include "Base/Rtl/List.h"
#include "Client/Net/Cli/GcRecords.h"

struct MsgConn;
struct MsgQueue;
struct GcTransaction;

// ---- Transactions ----
enum GcTransState : uint32_t {
    GC_TRANS_NEW        = 0,
    GC_TRANS_DONE       = 1,
    GC_TRANS_CONNECTING = 2,
    GC_TRANS_WAITING    = 3,
};

constexpr uint32_t GC_TRANS_CODE_KIND_MASK   = 0xFFFF;
constexpr uint32_t GC_TRANS_CODE_ALWAYS      = 0x80000000;
constexpr uint32_t GC_TRANS_CODE_TRAVEL      = 0x40000000;  // district counts, game request, play
constexpr uint32_t GC_TRANS_CODE_CLOSE_GAME  = 0x20000000;  // in a cancel mask only
constexpr uint32_t GC_TRANS_CODE_SESSION     = 0x10000000;  // also post the session record

enum GcTransKind : uint32_t {
    GC_TRANS_LOGIN              = 0x01,
    GC_TRANS_ACCOUNT_CHANGE_NAME = 0x02,
    GC_TRANS_ACCOUNT_RESEND_EMAIL = 0x03,
    GC_TRANS_ACCOUNT_RESET_PASS = 0x04,
    GC_TRANS_ACCOUNT_CHANGE_PASS = 0x05,
    GC_TRANS_AUTH_DATA          = 0x07,
    GC_TRANS_DISTRICT_COUNTS    = 0x0E,
    GC_TRANS_CHARACTER_DELETE   = 0x0C,
    GC_TRANS_GAME_REQUEST       = 0x0F,
    GC_TRANS_GAME_PLAY          = 0x10,
    GC_TRANS_CHARACTER_SELECT   = 0x11,
    GC_TRANS_CHARACTER_CREATE   = 0x12,
    GC_TRANS_CHARACTER_RENAME   = 0x13,
    GC_TRANS_FRIEND_UPDATE      = 0x16,
    GC_TRANS_FRIEND_RENAME      = 0x18,
    GC_TRANS_SHOP_INIT          = 0x1C,
    GC_TRANS_SHOP_CATALOG       = 0x1D,
    GC_TRANS_SHOP_CHECKOUT      = 0x1E,
    GC_TRANS_SHOP_END           = 0x1F,
};

// The operations of a kind, in the order the engine calls them.
struct GcTransOps {
    uint32_t (*start)(GcTransaction* t);     // non-zero: may go on to connecting
    void     (*send)(GcTransaction* t);
    void     (*onPostEvent)(GcTransaction* t);
    void     (*onRecvString)(GcTransaction* t, const char16_t text[]);
    void     (*onRecvAddress)(GcTransaction* t, const NetAddress& address, uint32_t value);
};

struct GcTransaction {
    const GcTransOps* ops;
    TLink    link;
    uint32_t m_code;
    uint32_t m_protocol;
    uint32_t m_state;
    uint32_t m_error;
    uint32_t m_connId;    // the auth connection when sending
    uint32_t m_transId;
    uint32_t m_waitSince; // ms clock when the current wait began
    uint32_t m_kindBytes; // of the whole object
};

// Allocates a kind's object (zero-filled) of `bytes`, links it and returns it;
// the caller fills the request and then runs the list.
GcTransaction* GcTransCreate(const GcTransOps* ops, uint32_t bytes, uint32_t code, uint32_t protocol);
GcTransaction* GcTransFind(uint32_t transId);
// The common operations of the auth kinds.
uint32_t       GcTransStartAuth(GcTransaction* t);
void           GcTransIgnoreString(GcTransaction* t, const char16_t text[]);
void           GcTransIgnoreAddress(GcTransaction* t, const NetAddress& address, uint32_t value);
void           GcTransComplete(GcTransaction* t, uint32_t error);
void           GcApiRunTransactions();
void           GcTransCancel(uint32_t mask);
void           GcTransDestroyAll();
// Posts a record into the result context.
void           GcApiPost(uint32_t code, const void* data, uint32_t bytes);

// ---- Session facts ----
struct GcItemCount {
    uint16_t id;
    uint16_t count;
};
constexpr uint32_t GC_MAX_ITEM_COUNTS     = 50;
constexpr uint32_t GC_AUTH_DATA_MAX_BYTES = 2048;
constexpr uint32_t GC_PASSWORD_CHARS      = 101;
constexpr uint32_t GC_PING_RING           = 10;
constexpr int32_t  NET_PENDING            = -1;
// Caps on what the server may make the client keep.
constexpr uint32_t GC_MAX_CHARACTERS      = 64;
constexpr uint32_t GC_MAX_STORED_MESSAGES = 256;

struct GcSession {
    struct EvtContext*         context = nullptr;
    MsgQueue*                  queue   = nullptr;
    bool                       started = false;
    char16_t                   accountName[GC_ACCOUNT_NAME_CHARS]{};
    char16_t                   providerName[GC_PROVIDER_NAME_CHARS]{};
    char16_t                   loginAccount[GC_ACCOUNT_NAME_CHARS]{};
    char16_t                   loginPassword[GC_PASSWORD_CHARS]{};
    char16_t                   loginCharacter[GC_CHARACTER_NAME_CHARS]{};
    char16_t                   portalAlias[GC_ACCOUNT_NAME_CHARS]{};  // the game account chosen
    bool                       autoSelect = false;
    char16_t                   characterName[GC_CHARACTER_NAME_CHARS]{};
    uint8_t                    characterId[16]{};
    uint8_t                    accountId[16]{};
    uint32_t                   providerKind = 0;
    uint32_t                   accountType  = 0;
    uint32_t                   territory    = 0;
    uint32_t                   homeTerritory = 0;
    uint32_t                   serverCounter = 0;
    uint32_t                   loginValue   = 0;
    uint32_t                   accountKind  = 0;
    uint32_t                   serverValue  = 0;
    int32_t                    serverTerritory = -1;  // the last hello's
    uint32_t                   language     = 0;
    bool                       languageSet  = false;
    int32_t                    dataFileState = -1;
    TArray<GcCharacterSummary> characters;
    TArray<GcItemCount>        items;
    TArray<uint8_t>            authData;
    int32_t                    authDataError = NET_PENDING;
    TArray<GcStoredMessage>    stored;
    uint32_t                   pings[GC_PING_RING]{};
    float                      netStatF = 0.0f;
    uint32_t                   netStatN = 0;
};
GcSession& GcSessionGet();
void       GcSessionWipePassword();
void       GcSessionClearCharacter();
GcCharacterSummary* GcSessionFindCharacter(const char16_t name[]);
GcCharacterSummary* GcSessionFindOrAddCharacter(const char16_t name[]);
void       GcSessionSetItemCounts(const GcItemCount entries[], uint32_t count);

// ---- Session facts the protocol handlers update ----
struct GcLoginTrans;
GcLoginTrans*  GcApiLoginOf(GcTransaction* t);  // null for other kinds
void           GcLoginSetAccountKind(GcLoginTrans* t, uint32_t kind);
void           GcLoginSetDetails(GcLoginTrans* t, const void* record);  // message 17
void           GcLoginSetValues(GcLoginTrans* t, uint32_t v1, uint32_t v2);
void           GcSelectSetCharacterId(GcTransaction* t, const uint8_t id[16]);
void           GcGameRequestSetReply(GcTransaction* t, uint32_t v1, uint32_t v2,
                                     const NetAddress& address, uint32_t v3);
void           GcApiSetServerValue(uint32_t value);
void           GcDistrictAddCounts(GcTransaction* t, const uint32_t indexes[], const uint32_t counts[],
                                   uint32_t pairs);
void           GcShopCatalogStatus(GcTransaction* t, uint32_t status);
void           GcShopCatalogEntry(GcTransaction* t, uint32_t itemId, const float values[4]);
void           GcFriendPostUpdate(GcTransaction* t, uint32_t state, const uint8_t id[16],
                                  const char16_t name[]);
void           GcApiSetDataFileState(int32_t state);
uint32_t       GcApiSessionState();
MsgQueue*      GcApiGetQueue();
uint32_t       GcApiGetLanguage();
void           GcApiPushPing(uint32_t ms);
// ---- The auth protocol ----
void     GcAuthCmdRegister();
void     GcAuthCmdUnregister();
uint32_t GcAuthCmdStatus(uint32_t* connId);
void     GcAuthCmdReconnect(uint32_t dnsIndex);
uint32_t GcAuthCmdIsLoggedIn();
void     GcAuthCmdLogout(uint32_t value);
// Drops the current or pending auth connections (a server that went silent).
void     GcAuthCmdDropAll();
MsgConn* GcAuthCmdGetConn();  // the current auth connection's, or null
uint32_t GcAuthCmdGetServerSeed();  // of the current auth connection's hello
void     GcAuthCmdGetMachineId(uint8_t id[16]);
// The 132-byte message 1: user and computer names cut to 31 characters.
constexpr uint32_t GC_HELLO_NAME_CHARS = 32;
void     GcAuthCmdHelloRecord(const char16_t user[], const char16_t computer[], uint8_t record[132]);
// Server data file assembly: 0 stored, else why it was discarded.
enum GcDataFileResult : uint32_t {
    GC_DATA_FILE_STORED = 0,
    GC_DATA_FILE_SHORT,
    GC_DATA_FILE_TOO_BIG,
    GC_DATA_FILE_BODY_TOO_LONG,
    GC_DATA_FILE_CORRUPT,
    GC_DATA_FILE_CRC,
};
constexpr uint32_t GC_DATA_FILE_MAX_BYTES  = 0x8000;
constexpr uint32_t GC_DATA_FILE_MAX_BUFFER = 8 + GC_DATA_FILE_MAX_BYTES;
uint32_t GcAuthCmdStoreDataFile(const uint8_t* buffer, uint32_t bytes);
// Message 13 of the auth server and 14 of the game server: record 46.
uint32_t GcRecvServerMessage(const void* msg, void* param);
// Decodes plain wire bytes of the auth server through the receive handlers,
// on a connection of its own (tests and the fuzz target); 0 when refused.
uint32_t GcAuthCmdReceiveForTest(const uint8_t bytes[], uint32_t count);

// ---- The game-command protocol ----
void     GcGameCmdRegister();
void     GcGameCmdUnregister();
void     GcGameCmdConnect(uint32_t transId, const NetAddress& address, uint32_t bytes, const void* block);
bool     GcGameCmdIsPending();
uint32_t GcGameCmdStatus();
void     GcGameCmdClose(uint32_t error);
void     GcGameCmdLeft();
MsgConn* GcConnGetGame();
