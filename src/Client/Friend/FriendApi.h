// The player's list of people: friends and ignored players as the server
// stores them, two categories only this client knows, each entry's online
// status, character and map, and the player's own status. The list travels
// through the game-server client: requests go out as its transactions and the
// answers come back as its result records (event 36).
//
// Other names of the life cycle: FriendInit is also called FriendCliStart,
// FriendShutdown FriendCliStop and FriendClear FriendCliReset.
#pragma once
#include <cstdint>

#include "Base/Rtl/Hash.h"

struct EvtMsg;

constexpr uint32_t FRIEND_CATEGORY_NONE = 0;
constexpr uint32_t FRIEND_CATEGORIES    = 5;  // 1 friends, 2 ignored (server); 3, 4 local only
constexpr uint32_t FRIEND_STATUSES      = 4;  // 0 offline, 1-3 online
constexpr uint32_t FRIEND_STATUS_UNKNOWN = 4; // the server has not reported one yet
constexpr uint32_t FRIEND_NAME_CHARS    = 20;

// UI messages; the first parameter points at the payload of 32-bit (pointer
// sized) fields.
enum : uint32_t {
    FRIEND_UI_ADDED    = 0x10000087,  // {record}
    FRIEND_UI_REFUSED  = 0x10000088,  // no payload
    FRIEND_UI_REMOVED  = 0x10000089,  // {id}
    FRIEND_UI_RENAMED  = 0x1000008a,  // {new name text, result code}
    FRIEND_UI_CHANGED  = 0x1000008b,  // {record, category before, status before}
};

struct FriendRecord {
    uint32_t  category;
    uint32_t  status;
    uint8_t   guid[16];
    char16_t  friendName[FRIEND_NAME_CHARS];
    char16_t  characterName[FRIEND_NAME_CHARS];
    uint32_t  id;
    uint32_t  mapId;
    THashLink friendLink;
    THashLink guidLink;
    THashLink characterLink;
};

// ---- Queries ----
// Next record at or after *cursor in id order; null at the end (start at 0).
FriendRecord* FriendEnum(uint32_t* cursor);
FriendRecord* FriendGet(uint32_t id);
FriendRecord* FriendFindByName(const char16_t friendName[]);
FriendRecord* FriendFindByCharacterName(const char16_t characterName[]);
FriendRecord* FriendFindByGuid(const uint8_t guid[16]);
bool          FriendIsIgnored(const char16_t characterName[]);
uint32_t      FriendGetCategoryCount(uint32_t category);
uint32_t      FriendGetPlayerStatus();

// ---- Requests ----
// Local categories (3, 4) change at once; the others when the server answers.
FriendRecord* FriendAdd(const char16_t characterName[], const char16_t friendName[], uint32_t category);
void          FriendRemove(uint32_t id);
void          FriendSetCategory(uint32_t id, uint32_t category);
void          FriendRename(uint32_t id, const char16_t newName[]);
void          FriendSetPlayerStatus(uint32_t status);

// ---- Life cycle ----
void FriendInit();
void FriendShutdown();
void FriendClear();
// The event-36 handler; reached through the registration of FriendInit.
void FriendOnNetEvent(const EvtMsg& msg, const void* data);
