/*
 * Keeps the friend table in step with the game server and tells the interface about each change.
 * Records posted by the game-server client arrive in FriendOnNetEvent, which copies them out,
 * applies them to the table and broadcasts the outcome. Requests for entries in categories 1 and 2
 * go to the server, and the table follows mostly when the answer arrives; entries in categories 3
 * and 4 live only in the local table and change at once. FriendInit must run before records can be
 * received.
 */
#include <cstring>

#include "Base/Rtl/Assert.h"
#include "Base/Rtl/Log.h"
#include "Client/Comm/CommCli.h"
#include "Client/Friend/FriendInt.h"
#include "Client/Net/Cli/GcApi.h"
#include "Engine/Event/Evt.h"
#include "Engine/Frame/Frame.h"
#include "Engine/Text/Text.h"

namespace {

constexpr uint32_t kCommTypeSystem = 7;

// The record layouts after the posted header, as the game-server client
// writes them.
struct ListChange {
    uint32_t result;
    uint32_t serverType;
    uint8_t  guid[16];
    char16_t characterName[FRIEND_NAME_CHARS];
    char16_t friendName[FRIEND_NAME_CHARS];
};
// Bodies are copied bytewise into these structs, so the sizes must match the sender's: 4 + 4 + 16
// + two names of 20 two-byte characters = 104.
static_assert(sizeof(ListChange) == 104);
struct RenameAnswer {
    uint32_t result;
    uint8_t  guid[16];
    char16_t name[FRIEND_NAME_CHARS];
};
static_assert(sizeof(RenameAnswer) == 60);
struct Location {
    char16_t friendName[FRIEND_NAME_CHARS];
    uint32_t mapId;
    uint32_t values[3];
};
static_assert(sizeof(Location) == 56);
struct Status {
    uint8_t  guid[16];
    char16_t friendName[FRIEND_NAME_CHARS];
    char16_t characterName[FRIEND_NAME_CHARS];
    uint32_t status;
};
static_assert(sizeof(Status) == 100);

// Categories above 2 are unknown to the server and are all sent as type 3.
uint32_t ServerType(uint32_t category) {
    return category <= 2 ? category : 3;
}

// Names in records need not be terminated: every use goes through a copy.
void Terminated(char16_t dest[FRIEND_NAME_CHARS], const char16_t source[FRIEND_NAME_CHARS]) {
    std::memcpy(dest, source, FRIEND_NAME_CHARS * sizeof(char16_t));
    // A name that fills the whole field loses its last character here.
    dest[FRIEND_NAME_CHARS - 1] = 0;
}

// The payloads are locals of the callers, so a receiver must not keep the pointer after the
// broadcast.
void Broadcast(uint32_t code, const void* payload) {
    FrameBroadcastMsg(code, reinterpret_cast<uintptr_t>(payload), 0);
}

// Sent after the table is updated: the record holds the new values, and the old category and
// status travel beside it. Callers must therefore read the old ones before calling a setter.
void BroadcastChanged(const FriendRecord* record, uint32_t oldCategory, uint32_t oldStatus) {
    const uintptr_t payload[3] = {reinterpret_cast<uintptr_t>(record), oldCategory, oldStatus};
    Broadcast(FRIEND_UI_CHANGED, payload);
}

// Carries the id alone, because the entry has already left the table when this is sent.
void BroadcastRemoved(uint32_t id) {
    const uintptr_t payload[1] = {id};
    Broadcast(FRIEND_UI_REMOVED, payload);
}

void BroadcastAdded(const FriendRecord* record) {
    const uintptr_t payload[1] = {reinterpret_cast<uintptr_t>(record)};
    Broadcast(FRIEND_UI_ADDED, payload);
}

void OnListChange(const ListChange& rec) {
    char16_t friendName[FRIEND_NAME_CHARS], characterName[FRIEND_NAME_CHARS];
    Terminated(friendName, rec.friendName);
    Terminated(characterName, rec.characterName);
    // A refusal prints the error with the friend's name and leaves the table untouched.
    if (rec.result) {
        const char16_t* coded = TextEncodeStringParams(CommCliErrorStringId(rec.result), 7u,
                                                       friendName, 0u);
        CommCliPrintCoded(kCommTypeSystem, coded);
        Broadcast(FRIEND_UI_REFUSED, nullptr);
        return;
    }
    uint32_t category = rec.serverType <= 2 ? rec.serverType : FRIEND_CATEGORIES;
    FriendRecord* record = FriendFindByName(friendName);
    if (!record) {
        // No count exists for an unknown type: such an entry is left out, as
        // the same answer for a known name changes nothing but the names.
        if (category == 0 || category == FRIEND_CATEGORIES)
            return;
        // A new entry starts with unknown status; OnStatus fills it in when a status record
        // arrives.
        BroadcastAdded(FriendTableAdd(category, FRIEND_STATUS_UNKNOWN, rec.guid, friendName, characterName));
        return;
    }
    uint32_t id = record->id, oldCategory = record->category, oldStatus = record->status;
    FriendTableSetCharacterName(id, characterName);
    // A zero guid means the record carries none, so the stored one is kept.
    if (!FriendGuidIsZero(rec.guid))
        FriendTableSetGuid(id, rec.guid);
    // Type 0 is the server's confirmation of a removal. The id was saved above, since the record
    // must not be read after FriendTableRemove.
    if (category == 0) {
        FriendTableRemove(id);
        BroadcastRemoved(id);
        return;
    }
    if (category == 1 || category == 2)
        FriendTableSetCategory(id, category);
    BroadcastChanged(record, oldCategory, oldStatus);
}

void OnRename(const RenameAnswer& rec) {
    char16_t name[FRIEND_NAME_CHARS];
    Terminated(name, rec.name);
    // Locally kept entries are stored with a zero guid, so a zero guid cannot identify one friend.
    if (rec.result == 0 && !FriendGuidIsZero(rec.guid)) {
        if (FriendRecord* record = FriendFindByGuid(rec.guid)) {
            uint32_t oldCategory = record->category, oldStatus = record->status;
            FriendTableSetFriendName(record->id, name);
            BroadcastChanged(record, oldCategory, oldStatus);
        }
    }
    // Goes out for failures and unknown friends too, so the requester gets an answer with the
    // result code. It follows the change broadcast, when there is one.
    const uintptr_t payload[2] = {reinterpret_cast<uintptr_t>(name), rec.result};
    Broadcast(FRIEND_UI_RENAMED, payload);
}

void OnLocation(const Location& rec) {
    char16_t friendName[FRIEND_NAME_CHARS];
    Terminated(friendName, rec.friendName);
    FriendRecord* record = FriendFindByName(friendName);
    if (!record)
        return;
    uint32_t oldCategory = record->category, oldStatus = record->status;
    FriendTableSetMapId(record->id, rec.mapId);
    BroadcastChanged(record, oldCategory, oldStatus);
}

void OnStatus(const Status& rec) {
    char16_t friendName[FRIEND_NAME_CHARS], characterName[FRIEND_NAME_CHARS];
    Terminated(friendName, rec.friendName);
    Terminated(characterName, rec.characterName);
    FriendRecord* record = FriendFindByName(friendName);
    if (!record)
        return;
    uint32_t id = record->id, oldCategory = record->category, oldStatus = record->status;
    // A status outside the known range is stored as unknown, which keeps the table's values below
    // FRIEND_STATUSES.
    FriendTableSetStatus(id, rec.status < FRIEND_STATUSES ? rec.status : FRIEND_STATUS_UNKNOWN);
    FriendTableSetCharacterName(id, characterName);
    if (!FriendGuidIsZero(rec.guid))
        FriendTableSetGuid(id, rec.guid);
    BroadcastChanged(record, oldCategory, oldStatus);
}

// Copies the record's body when the event is long enough for it.
template <class T>
bool Body(const EvtMsg& msg, const EvtPostedHdr& hdr, const uint8_t* body, T* out) {
    // Both the length the header claims and the real event size must cover the record; a longer
    // body is accepted and its tail ignored.
    if (hdr.bytes < sizeof(T) || msg.bytes < sizeof(EvtPostedHdr) + sizeof(T)) {
        LogMsg(LOG_ERROR, "Friend record %u of %u bytes is too short; dropped", hdr.code, hdr.bytes);
        return false;
    }
    std::memcpy(out, body, sizeof(T));
    return true;
}

}  // namespace

void FriendOnNetEvent(const EvtMsg& msg, const void* data) {
    if (msg.bytes < sizeof(EvtPostedHdr))
        return;
    EvtPostedHdr hdr;
    // Copied rather than cast, so the event data needs no particular alignment.
    std::memcpy(&hdr, data, sizeof(hdr));
    const uint8_t* body = static_cast<const uint8_t*>(data) + sizeof(hdr);
    switch (hdr.code) {
    case GC_RECORD_FRIEND_UPDATE: {
        ListChange rec;
        if (Body(msg, hdr, body, &rec))
            OnListChange(rec);
        break;
    }
    case GC_RECORD_FRIEND_RENAME: {
        RenameAnswer rec;
        if (Body(msg, hdr, body, &rec))
            OnRename(rec);
        break;
    }
    case GC_RECORD_NOTICE_32: {
        Location rec;
        if (Body(msg, hdr, body, &rec))
            OnLocation(rec);
        break;
    }
    case GC_RECORD_NOTICE: {
        Status rec;
        if (Body(msg, hdr, body, &rec))
            OnStatus(rec);
        break;
    }
    // Posted events with other codes are ignored.
    default:
        break;
    }
}

// ---- Requests ----

FriendRecord* FriendAdd(const char16_t characterName[], const char16_t friendName[], uint32_t category) {
    ASSERT(characterName && *characterName);
    ASSERT(friendName && *friendName);
    if (category == 3 || category == 4) {
        if (FriendRecord* existing = FriendFindByName(friendName))
            return existing;
        static const uint8_t zero[16] = {};
        FriendRecord* record = FriendTableAdd(category, 1, zero, friendName, characterName);
        BroadcastAdded(record);
        return record;
    }
    GcApiFriendUpdate(characterName, friendName, ServerType(category));
    return nullptr;
}

void FriendRemove(uint32_t id) {
    FriendRecord* data = FriendGet(id);
    if (data->category == 3 || data->category == 4) {
        FriendTableRemove(id);
        BroadcastRemoved(id);
        return;
    }
    // Type 0 asks for removal; the entry stays in the table until the server's answer arrives.
    GcApiFriendUpdateById(data->guid, data->friendName, 0);
}

void FriendSetCategory(uint32_t id, uint32_t category) {
    FriendRecord* data = FriendGet(id);
    // Clears the map at once, without waiting for the server's answer.
    if (category == 2)
        FriendTableSetMapId(id, 0);
    if (data->category == 3 || data->category == 4) {
        // A local entry has no guid, so it is sent by name. The request must come before the
        // removal because it reads the names from the record; the server's answer then adds the
        // friend anew.
        GcApiFriendUpdate(data->characterName, data->friendName, ServerType(category));
        FriendTableRemove(id);
        BroadcastRemoved(id);
        return;
    }
    GcApiFriendUpdateById(data->guid, data->friendName, ServerType(category));
}

void FriendRename(uint32_t id, const char16_t newName[]) {
    FriendRecord* data = FriendGet(id);
    // Local entries are left as they are, and no broadcast follows.
    if (data->category == 1 || data->category == 2)
        GcApiFriendRename(data->guid, newName);
}

void FriendSetPlayerStatus(uint32_t status) {
    ASSERT(status < FRIEND_STATUSES);
    FriendTableSetPlayerStatus(status);
    GcApiSetOnlineStatus(status);
}

// ---- Life cycle ----

void FriendInit() {
    // Empties the table before the handler can deliver records into it.
    FriendClear();
    EvtHandlerRegister(EVENT_POSTED, FriendOnNetEvent, 0);
}

void FriendShutdown() {
    FriendTableSetPlayerStatus(0);
    GcApiSetOnlineStatus(0);
    // Unregisters before clearing, so a late record cannot refill the table.
    EvtHandlerUnregister(EVENT_POSTED, FriendOnNetEvent);
    FriendClear();
}
