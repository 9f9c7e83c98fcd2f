// The result records of the game-server client: each request, and each server
// notice that the interface shows, ends in one record posted (event 36) into
// the interactive context; its code names it and its first word is the error,
// 0 for success.
#pragma once
#include <cstddef>
#include <cstdint>

#include "Base/Os/Exe/ExeAddr.h"

// The numbers have gaps, so a code cannot serve as an index into g_gcRecordSizes; GcRecordGetSize
// maps a code to its size.
enum GcRecordCode : uint32_t {
    GC_RECORD_HELLO             = 10,
    GC_RECORD_CREATE_ACCOUNT    = 13,
    GC_RECORD_LOGIN             = 14,
    GC_RECORD_ACCOUNT_KIND      = 15,
    GC_RECORD_ACCOUNT_NAME      = 16,
    GC_RECORD_RESEND_EMAIL      = 17,
    GC_RECORD_RESET_PASS        = 18,
    GC_RECORD_CHANGE_PASS       = 19,
    GC_RECORD_AUTH_DATA         = 21,
    GC_RECORD_ITEM_COUNTS       = 26,
    GC_RECORD_DISTRICT_COUNTS   = 27,
    GC_RECORD_GAME_REQUEST      = 29,
    GC_RECORD_GAME_PLAY         = 30,
    GC_RECORD_GAME_LOST         = 31,
    GC_RECORD_CHARACTER_DELETE  = 33,
    GC_RECORD_CHARACTER_SELECT  = 35,
    GC_RECORD_CHARACTER_CREATE  = 36,
    GC_RECORD_CHARACTER_RENAME  = 37,
    GC_RECORD_FRIEND_UPDATE     = 38,
    GC_RECORD_FRIEND_RENAME     = 39,
    GC_RECORD_NOTICE_32         = 40,
    GC_RECORD_NOTICE_33         = 41,
    GC_RECORD_SESSION           = 43,
    GC_RECORD_NOTICE            = 44,
    GC_RECORD_SERVER_TEXT       = 45,
    GC_RECORD_SERVER_MESSAGE    = 46,
    GC_RECORD_STORED_ADDED      = 48,
    GC_RECORD_STORED_COUNT      = 50,
    GC_RECORD_DATA_FILE         = 51,
    GC_RECORD_SHOP_INIT         = 55,
    GC_RECORD_SHOP_CATALOG      = 56,
    GC_RECORD_SHOP_CHECKOUT     = 59,
    GC_RECORD_SHOP_END          = 62,
    GC_RECORD_PING              = 162,
    GC_RECORD_SHOP_PROMOTION    = 193,
    GC_RECORD_CHARACTER_PAID_RENAME = 203,
    GC_RECORD_SECOND_FACTOR     = 205,
    GC_RECORD_STEAM_LINK        = 209,
    GC_RECORD_SAVED_LOGIN_READ  = 210,
    GC_RECORD_SAVED_LOGIN_WRITE = 211,
    GC_RECORD_SAVED_LOGIN_DELETE = 212,
    GC_RECORD_STEAM_TICKET      = 213,
};

// Pairs a record code with the bytes of its fixed part.
struct GcRecordSize {
    uint32_t code;
    uint32_t bytes;
};
// Every record with its fixed size; record 45 adds its text's bytes to 46.
extern const GcRecordSize g_gcRecordSizes[];
// The table is declared without a bound, so code that loops over it from outside needs this count;
// sizeof cannot give it.
extern const uint32_t     g_gcRecordSizeCount;
// The fixed size of a code; 0xFFFFFFFF for a code that is no record.
uint32_t GcRecordGetSize(uint32_t code);

// Error codes of the client itself; others come from the servers.
enum GcError : uint32_t {
    // The records hold errors as plain uint32_t and server codes share those fields, so a switch
    // over these names needs a default.
    GC_ERROR_NONE            = 0,
    GC_ERROR_CANCELLED       = 1,
    GC_ERROR_LOST            = 7,
    GC_ERROR_CATALOG_FULL    = 10,
    GC_ERROR_SESSION         = 14,
    GC_ERROR_NO_ADDRESS      = 26,
    // 58 and 243 are also portal codes inside a GcPortalError, where 58 reports the transport.
    // Read a code by the field it came in.
    GC_ERROR_NO_AUTH         = 58,
    GC_ERROR_PORTAL_42       = 242,
    GC_ERROR_PORTAL          = 243,
    GC_ERROR_NO_ACCOUNT      = 244,
    GC_ERROR_ACCOUNTS        = 245,
    GC_ERROR_NO_PORTAL       = 248,
    GC_ERROR_NO_ACCOUNT_CODE = 249,
    GC_ERROR_NO_STEAM        = 250,  // no Steam ticket or id: Steam is not running
    GC_ERROR_STEAM_LINK      = 253,
    GC_ERROR_NO_CREATION     = 257,  // the servers take no new accounts from the client
};

// Counted in char16_t units, so 20 characters take 40 bytes. A change moves the fields behind each
// name and trips the size asserts. GcStoredMessage spells out its own 20 and does not follow this
// constant.
constexpr uint32_t GC_CHARACTER_NAME_CHARS = 20;
constexpr uint32_t GC_ACCOUNT_NAME_CHARS   = 64;
constexpr uint32_t GC_PROVIDER_NAME_CHARS  = 32;
constexpr uint32_t GC_APPEARANCE_BYTES     = 64;

// Four 16-bit values, 8 bytes without padding. A code here cannot exceed 65535, unlike the 32-bit
// error of the records.
struct GcPortalError {
    uint16_t code;
    uint16_t server;
    uint16_t module;
    uint16_t line;
};

// Carries two errors: the record's own in the first word and the portal's in portalError. The
// names are held inline, not by pointer, so they travel with the record.
struct GcLoginRecord {
    uint32_t      error;
    char16_t      providerName[GC_PROVIDER_NAME_CHARS];
    char16_t      accountName[GC_ACCOUNT_NAME_CHARS];
    char16_t      characterName[GC_CHARACTER_NAME_CHARS];
    NetAddress    address;
    uint32_t      territory;
    GcPortalError portalError;
    uint32_t      accountKind;
    uint32_t      loginValue;
    uint32_t      accountType;
    uint8_t       accountId[16];
    uint8_t       characterId[16];
    uint8_t       reserved[20];
    uint8_t       loginByte;
    // Written out so that serverCounter starts at 340, a multiple of 4, after the single byte at
    // 336.
    uint8_t       pad[3];
    uint32_t      serverCounter;
    uint32_t      values[2];
};
// serverCounter at 340 and the two values after it, 4 + 8 bytes, end the record at 352.
static_assert(sizeof(GcLoginRecord) == 352);
// 4 bytes of error, then names of 64, 128 and 40 bytes: 236.
static_assert(offsetof(GcLoginRecord, address) == 236);
// The 28 bytes since 236 are the address (24) and the territory (4).
static_assert(offsetof(GcLoginRecord, portalError) == 264);
// 264 + 8 for the portal error + 12 for three words.
static_assert(offsetof(GcLoginRecord, accountId) == 284);
// 284 + two ids of 16 bytes + 20 reserved.
static_assert(offsetof(GcLoginRecord, loginByte) == 336);
static_assert(offsetof(GcLoginRecord, serverCounter) == 340);

struct GcGameRequestRecord {
    uint32_t   error;
    uint32_t   gameType;
    uint32_t   p1;
    uint32_t   p2;
    uint32_t   territory;
    uint32_t   p3;
    uint8_t    characterId[16];
    uint8_t    extraId[16];
    NetAddress address;
    uint32_t   value;
};
// Six words (24), two ids (32), the address (24) and one word (4).
static_assert(sizeof(GcGameRequestRecord) == 84);

struct GcGamePlayRecord {
    uint32_t   error;
    uint32_t   gameField1;
    uint32_t   gameField2;
    NetAddress address;
    uint32_t   value1;
    uint32_t   value2;
    uint32_t   value3;
};
// The address lies between two groups of three words: 12 + 24 + 12.
static_assert(sizeof(GcGamePlayRecord) == 48);

// Names the character by its text alone; no id is carried.
struct GcCharacterDeleteRecord {
    uint32_t error;
    char16_t name[GC_CHARACTER_NAME_CHARS];
};
static_assert(sizeof(GcCharacterDeleteRecord) == 44);

struct GcCharacterSelectRecord {
    uint32_t   error;
    char16_t   name[GC_CHARACTER_NAME_CHARS];
    uint8_t    characterId[16];
    NetAddress address;
    uint32_t   value;
};
// 4 + 40 for the name + 16 for the id + 24 for the address + 4.
static_assert(sizeof(GcCharacterSelectRecord) == 88);

struct GcCharacterCreateRecord {
    uint32_t error;
    uint32_t bytes;
    char16_t name[GC_CHARACTER_NAME_CHARS];
    uint8_t  appearance[GC_APPEARANCE_BYTES];
};
// 8 + 40 + 64; the size is the same whatever the bytes field says, as the appearance block is
// carried whole.
static_assert(sizeof(GcCharacterCreateRecord) == 112);

// The new name comes before the old one. Both have the same type, so the compiler does not catch a
// swap.
struct GcCharacterRenameRecord {
    uint32_t error;
    char16_t newName[GC_CHARACTER_NAME_CHARS];
    char16_t oldName[GC_CHARACTER_NAME_CHARS];
};
static_assert(sizeof(GcCharacterRenameRecord) == 84);

struct GcServerMessageRecord {
    uint32_t value;
    uint32_t value2;
    char16_t text1[512];
    char16_t text2[512];
};
// Two words and two texts of 512 units, 1024 bytes each: 8 + 2048.
static_assert(sizeof(GcServerMessageRecord) == 2056);

// A character as the list keeps it and callers read it.
struct GcCharacterSummary {
    // A deleted character can still be read from the list, so code going through it has to test
    // this field.
    uint32_t status;       // 0, or GC_CHARACTER_DELETED after a delete
    uint32_t bytes;        // used in the appearance block
    uint8_t  characterId[16];
    char16_t name[GC_CHARACTER_NAME_CHARS];
    uint8_t  appearance[GC_APPEARANCE_BYTES];
    uint32_t serverValue;
};
// 8 + 16 + 40 + 64 + 4; the parts meet on multiples of 4, so there is no padding.
static_assert(sizeof(GcCharacterSummary) == 132);
constexpr uint32_t GC_CHARACTER_DELETED = 3600;

struct GcStoredMessage {
    uint8_t  id[16];
    uint32_t type;
    char16_t name1[20];
    char16_t name2[20];
    // Fills the gap from 100 to 104, where the 8-byte fileTime can be aligned.
    uint8_t  spare[4];
    uint64_t fileTime;
    char16_t text[256];
};
// 104 + 8 for the time + 512 for the text.
static_assert(sizeof(GcStoredMessage) == 624);
