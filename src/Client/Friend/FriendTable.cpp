/*
 * Keeps each listed person in one heap record, reached by id through an array and by friend name,
 * character name or guid through three hash tables whose links lie inside the record. The id is
 * the array index, and an index freed by a removal is handed out again. Each record is in both
 * name tables, but in the guid table only while its guid is not all zero. So the setters unlink a
 * record before they change a hashed field and link it again afterwards, and the category counters
 * move with each add, removal and category change.
 */
#include <cstring>

#include "Base/Rtl/Array.h"
#include "Base/Rtl/Assert.h"
#include "Base/Rtl/Str.h"
#include "Client/Friend/FriendInt.h"

namespace {

// Two names hashed alike, told apart by type for the record's comparisons.
struct FriendNameKey : THashKeyStr {};
struct CharacterNameKey : THashKeyStr {};
struct GuidKey {
    const uint8_t* m_guid;
    uint32_t       GetHash() const { return HashComputeBytes(m_guid, 16); }
};

// Adds comparisons but no data, so the link offsets taken from FriendRecord also hold for the
// node. Each hash table picks its comparison by the type of its key.
struct FriendNode : FriendRecord {
    bool operator==(const FriendNameKey& key) const { return !StrCmp(friendName, key.m_str); }
    bool operator==(const CharacterNameKey& key) const { return !StrCmp(characterName, key.m_str); }
    bool operator==(const GuidKey& key) const { return !std::memcmp(guid, key.m_guid, 16); }
};

constexpr uint32_t kMaxSlots = 1024;

struct FriendTable {
    TArray<FriendNode*> m_array{64};
    TArray<uint32_t>    m_freeId{64};
    uint32_t            m_categoryCount[FRIEND_CATEGORIES] = {};
    THash<FriendNode, CharacterNameKey> m_characterTable{offsetof(FriendRecord, characterLink), kMaxSlots};
    THash<FriendNode, FriendNameKey>    m_friendTable{offsetof(FriendRecord, friendLink), kMaxSlots};
    THash<FriendNode, GuidKey>          m_friendUserGuidTable{offsetof(FriendRecord, guidLink), kMaxSlots};
    uint32_t            m_playerStatus = FRIEND_STATUS_UNKNOWN;

    // Fills index 0 for good, so the first record gets id 1 and 0 can never name one.
    FriendTable() { m_array.Add(nullptr); }
    ~FriendTable() {
        // The process may end without a clear; the records go with the table.
        for (FriendNode* node : m_array)
            delete node;
    }
};

FriendTable& Table() {
    static FriendTable table;
    return table;
}

// Turns an id into its record and asserts on an index past the array, on 0 and on an id whose
// record was removed.
FriendNode* Node(uint32_t id) {
    FriendTable& t = Table();
    ASSERT(id < t.m_array.Count());
    FriendNode* data = t.m_array[id];
    ASSERT(data);
    return data;
}

// Copies at most 19 units and terminates: names from a record need not be.
void CopyName(char16_t dest[FRIEND_NAME_CHARS], const char16_t source[]) {
    StrCopy(dest, source, FRIEND_NAME_CHARS);
}

}  // namespace

bool FriendGuidIsZero(const uint8_t guid[16]) {
    static const uint8_t zero[16] = {};
    return !std::memcmp(guid, zero, 16);
}

FriendRecord* FriendTableAdd(uint32_t category, uint32_t status, const uint8_t guid[16],
                             const char16_t friendName[], const char16_t characterName[]) {
    ASSERT(category < FRIEND_CATEGORIES);
    FriendTable& t = Table();
    // A friend name stands for one entry, so adding it again replaces the old one. The removal
    // pushes the old id and the code below pops it: replacing entry 7 gives the new record id 7
    // again.
    if (FriendNode* old = t.m_friendTable.HashFind(FriendNameKey{{friendName}}))
        FriendTableRemove(old->id);

    FriendNode* node = new FriendNode{};
    ListNodeInit2(&node->friendLink);
    ListNodeInit2(&node->guidLink);
    ListNodeInit2(&node->characterLink);
    node->category = category;
    node->status   = status;
    std::memcpy(node->guid, guid, 16);
    CopyName(node->friendName, friendName);
    // Without a character name the friend name stands in, so a search by character name can still
    // find the entry.
    CopyName(node->characterName, characterName && *characterName ? characterName : friendName);

    if (t.m_freeId.Count()) {
        node->id = t.m_freeId.Pop();
    } else {
        // With no freed id the array grows by one: in a fresh table Count() is 1, so the record
        // gets id 1 and the array then holds two slots.
        node->id = t.m_array.Count();
        t.m_array.Add(nullptr);
    }
    t.m_array[node->id] = node;
    ++t.m_categoryCount[category];
    // The keys are built from the node's own copies, because the caller's text may be longer than
    // what was stored.
    t.m_friendTable.HashAdd(node, FriendNameKey{{node->friendName}});
    t.m_characterTable.HashAdd(node, CharacterNameKey{{node->characterName}});
    if (!FriendGuidIsZero(node->guid))
        t.m_friendUserGuidTable.HashAdd(node, GuidKey{node->guid});
    return node;
}

void FriendTableRemove(uint32_t id) {
    FriendTable& t = Table();
    FriendNode* node = Node(id);
    t.m_freeId.Push(id);
    t.m_array[id] = nullptr;
    --t.m_categoryCount[node->category];
    // The links are part of the node, so it has to leave the tables before the delete. The guid
    // table is skipped under the same test that FriendTableAdd used.
    t.m_friendTable.HashRemove(node);
    t.m_characterTable.HashRemove(node);
    if (!FriendGuidIsZero(node->guid))
        t.m_friendUserGuidTable.HashRemove(node);
    delete node;
}

void FriendTableSetCategory(uint32_t id, uint32_t category) {
    FriendNode* node = Node(id);
    ASSERT(category < FRIEND_CATEGORIES);
    FriendTable& t = Table();
    // Setting the category the record already has takes one off and adds it back, so the counters
    // stay right without a special case.
    --t.m_categoryCount[node->category];
    ++t.m_categoryCount[category];
    node->category = category;
}

void FriendTableSetStatus(uint32_t id, uint32_t status) {
    Node(id)->status = status;
}

void FriendTableSetCharacterName(uint32_t id, const char16_t characterName[]) {
    FriendNode* node = Node(id);
    ASSERT(characterName);
    // An empty name keeps the one already stored, which may be the friend name put there by
    // FriendTableAdd.
    if (!*characterName)
        return;
    char16_t name[FRIEND_NAME_CHARS];
    // The name is cut before it is compared, so a 25-unit name whose first 19 units match the
    // stored text counts as unchanged and the hash table is left alone.
    CopyName(name, characterName);
    if (!StrCmp(name, node->characterName))
        return;
    FriendTable& t = Table();
    // The record must be unlinked while the old text is still in place and linked again under the
    // new one; otherwise it would sit in the table under a hash that no longer fits its name.
    t.m_characterTable.HashRemove(node);
    StrCopy(node->characterName, name, FRIEND_NAME_CHARS);
    t.m_characterTable.HashAdd(node, CharacterNameKey{{node->characterName}});
}

void FriendTableSetFriendName(uint32_t id, const char16_t friendName[]) {
    FriendNode* node = Node(id);
    ASSERT(friendName);
    char16_t name[FRIEND_NAME_CHARS];
    CopyName(name, friendName);
    if (!StrCmp(name, node->friendName))
        return;
    FriendTable& t = Table();
    t.m_friendTable.HashRemove(node);
    StrCopy(node->friendName, name, FRIEND_NAME_CHARS);
    t.m_friendTable.HashAdd(node, FriendNameKey{{node->friendName}});
}

void FriendTableSetGuid(uint32_t id, const uint8_t guid[16]) {
    FriendNode* node = Node(id);
    // A guid can be set or replaced but not cleared here, which keeps the rule that a record is in
    // the guid table exactly when its guid is not zero.
    ASSERT(!FriendGuidIsZero(guid));
    if (!std::memcmp(node->guid, guid, 16))
        return;
    FriendTable& t = Table();
    if (!FriendGuidIsZero(node->guid))
        t.m_friendUserGuidTable.HashRemove(node);
    std::memcpy(node->guid, guid, 16);
    t.m_friendUserGuidTable.HashAdd(node, GuidKey{node->guid});
}

void FriendTableSetMapId(uint32_t id, uint32_t mapId) {
    Node(id)->mapId = mapId;
}

void FriendTableSetPlayerStatus(uint32_t status) {
    Table().m_playerStatus = status;
}

// ---- Queries ----

FriendRecord* FriendEnum(uint32_t* cursor) {
    FriendTable& t = Table();
    // The cursor is left one past the returned id. With ids 1 and 3 in use, a start at 0 skips the
    // empty slot 0, returns 1 with the cursor at 2, then skips 2 and returns 3 with the cursor at
    // 4. The array never shrinks, so the caller may remove the returned record and go on.
    while (*cursor < t.m_array.Count()) {
        FriendNode* node = t.m_array[(*cursor)++];
        if (node)
            return node;
    }
    return nullptr;
}

// Asserts on an unknown id, where the find functions return null for a missing entry.
FriendRecord* FriendGet(uint32_t id) {
    return Node(id);
}

FriendRecord* FriendFindByName(const char16_t friendName[]) {
    return Table().m_friendTable.HashFind(FriendNameKey{{friendName}});
}

FriendRecord* FriendFindByCharacterName(const char16_t characterName[]) {
    return Table().m_characterTable.HashFind(CharacterNameKey{{characterName}});
}

FriendRecord* FriendFindByGuid(const uint8_t guid[16]) {
    return Table().m_friendUserGuidTable.HashFind(GuidKey{guid});
}

bool FriendIsIgnored(const char16_t characterName[]) {
    // Every chat line asks, and most players ignore nobody: no name is hashed then.
    constexpr uint32_t IGNORED = 2;
    if (!Table().m_categoryCount[IGNORED])
        return false;
    const FriendRecord* record = FriendFindByCharacterName(characterName);
    return record && record->category == IGNORED;
}

uint32_t FriendGetCategoryCount(uint32_t category) {
    ASSERT(category < FRIEND_CATEGORIES);
    return Table().m_categoryCount[category];
}

uint32_t FriendGetPlayerStatus() {
    return Table().m_playerStatus;
}

void FriendClear() {
    FriendTable& t = Table();
    // Each record is in the friend name table, so emptying that table removes them all. The array
    // keeps its length and the freed ids wait for reuse.
    while (FriendNode* node = t.m_friendTable.Head())
        FriendTableRemove(node->id);
    t.m_playerStatus = FRIEND_STATUS_UNKNOWN;
}
