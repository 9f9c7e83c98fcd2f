// The guild client's state: guild records from one pool, the own guild and
// its alliance, members and invitations in stable slots, history, the
// ranking list, and the resets.
#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <new>

#include "Base/Rtl/Log.h"
#include "Base/Rtl/Prop.h"
#include "Base/Rtl/Str.h"
#include "Base/Rtl/Time.h"
#include "Client/Guild/Cli/GuCliInt.h"
#include "Client/Mission/Cli/MsCliApi.h"
#include "Engine/Frame/Frame.h"

using GuildClient::MemberUpdate;

namespace {

constexpr char POOL_TAG[] = "GuildClient::Guild";

uintptr_t Ptr(const void* p) {
    return reinterpret_cast<uintptr_t>(p);
}

// The payload array lives on this function's stack, so a receiver may read the word during the
// broadcast but must not keep the payload's address.
void Broadcast1(uint32_t code, uintptr_t word) {
    const uintptr_t payload[1] = {word};
    GuildCliBroadcast(code, payload);
}

// Copies at most N - 1 characters and terminates the result, so a longer text is cut: with N = 4,
// "ABCDE" becomes "ABC". A null source gives an empty string.
template <size_t N>
void CopyText(char16_t (&to)[N], const char16_t* from) {
    size_t i = 0;
    for (; from && i + 1 < N && from[i]; ++i)
        to[i] = from[i];
    to[i] = 0;
}

void CopyPlayerName(GuildClientContext* c) {
    CopyText(c->m_playerName, MissionCliGetCharacterName());
}

// The record was built with placement new in pool memory, so its destructor is called by hand
// before the block goes back. The caller must drop the pointer in m_guilds, as FreeRecords does by
// clearing the vector afterwards.
void FreeRecord(GuildClientContext* c, GuildRecord* r) {
    // Two guild ids can store the same key, and the later one then owns the index entry. The entry
    // is erased only if it still points at this record.
    auto it = c->m_guildsByKey.find(r->key);
    if (it != c->m_guildsByKey.end() && it->second == r)
        c->m_guildsByKey.erase(it);
    r->~GuildRecord();
    BlockPoolFree(&c->m_pool, r);
}

void FreeRecords(GuildClientContext* c) {
    for (GuildRecord* r : c->m_guilds)
        if (r)
            FreeRecord(c, r);
    c->m_guilds.clear();
    c->m_guildsByKey.clear();
}

// The listed entries are searched first. The own entry in m_alliance is not in m_allianceByKey, so
// its key is compared separately.
GuildAllianceEntry* FindAlliance(GuildClientContext* c, const GuildKey& key) {
    auto it = c->m_allianceByKey.find(key);
    if (it != c->m_allianceByKey.end())
        return it->second;
    if (c->m_alliance && GuildClient::KeyEqual()(c->m_alliance->key, key))
        return c->m_alliance;
    return nullptr;
}

// Message 279's removal of one listed entry.
void RemoveEntry(GuildClientContext* c, GuildAllianceEntry* e) {
    c->m_allianceList.erase(std::find(c->m_allianceList.begin(), c->m_allianceList.end(), e));
    c->m_allianceByKey.erase(e->key);
    Broadcast1(GUILD_UI_ALLIANCE_REMOVED, e->guild);
    // A listed entry of kind 3 had hidden the own entry, so the own one is announced again once
    // that leader is gone.
    if (e->kind == 3 && c->m_alliance)
        Broadcast1(GUILD_UI_ALLIANCE_ADDED, Ptr(c->m_alliance));
    delete e;
}

// Drops the listed entries in both cases. With leaving set, the own entry goes too; otherwise it
// survives and is announced after the cleared message, so that it is what remains on display.
void ClearAlliance(GuildClientContext* c, bool leaving) {
    for (GuildAllianceEntry* e : c->m_allianceList)
        delete e;
    c->m_allianceList.clear();
    c->m_allianceByKey.clear();
    if (leaving) {
        delete c->m_alliance;
        c->m_alliance = nullptr;
    }
    GuildCliBroadcast(GUILD_UI_ALLIANCE_CLEARED, nullptr);
    if (!leaving && c->m_alliance)
        Broadcast1(GUILD_UI_ALLIANCE_ADDED, Ptr(c->m_alliance));
}

void ClearMembers(GuildClientContext* c) {
    for (GuildMember* m : c->m_members)
        delete m;
    // Slot 0 stays as a null placeholder. The next TakeSlot on the emptied vector therefore
    // returns 1, and 0 is never given to a member.
    c->m_members.assign(1, nullptr);
    c->m_memberFree.clear();
    c->m_membersByName.clear();
    c->m_memberCount = 0;
    std::fill(std::begin(c->m_rankCounts), std::end(c->m_rankCounts), 0u);
}

void ClearEvents(GuildClientContext* c) {
    for (GuildEvent* e : c->m_events)
        delete e;
    c->m_events.clear();
}

void ClearInvites(GuildClientContext* c) {
    for (GuildInvite* i : c->m_invites)
        delete i;
    c->m_invites.assign(1, nullptr);
    c->m_inviteFree.clear();
    std::fill(std::begin(c->m_inviteCounts), std::end(c->m_inviteCounts), 0u);
}

// What leaving (281), 305 and the full reset share.
void LeaveState(GuildClientContext* c) {
    c->m_ownGuildKey = {};
    c->m_ownGuild    = 0;
    c->m_hallMap     = GUILD_MISSIONS;
    c->m_motd[0] = c->m_motdAuthor[0] = 0;
    c->m_rank = 0;
    ClearAlliance(c, true);
    ClearEvents(c);
    ClearMembers(c);
}

// Returns the slot freed last, or the vector's size when none is free; the caller must then append
// an element. With slots 1 to 3 in use the size is 4: after slot 2 is freed, the next call gives 2
// and the one after it gives 4.
uint32_t TakeSlot(std::vector<uint32_t>* free, size_t size) {
    if (free->empty())
        return uint32_t(size);
    const uint32_t slot = free->back();
    free->pop_back();
    return slot;
}

void* ContextCreate() {
    auto* c = new GuildClientContext;
    BlockPoolInit(&c->m_pool);
    return c;
}

// The records live in the pool, so FreeRecords has to run before BlockPoolDestroy. The other
// objects come from new and are deleted one by one.
void ContextDestroy(void* value) {
    auto* c = static_cast<GuildClientContext*>(value);
    ClearAlliance(c, true);
    ClearEvents(c);
    ClearMembers(c);
    ClearInvites(c);
    FreeRecords(c);
    delete c->m_memberUpdate;
    BlockPoolDestroy(&c->m_pool);
    delete c;
}

// The initializer runs during static initialization and hands the create and destroy functions to
// the property system. The bool exists only to give the lambda something to initialize.
[[maybe_unused]] const bool s_registered = [] {
    PropRegisterSlotCreate(PROP_SLOT_GUILD, ContextCreate);
    PropRegisterSlotDestroy(PROP_SLOT_GUILD, ContextDestroy);
    return true;
}();

// In-place quicksort by position (signed), middle element as pivot.
void SortRanking(GuildRankEntry* a, int32_t lo, int32_t hi) {
    while (lo < hi) {
        const int32_t pivot = a[lo + (hi - lo) / 2].position;
        int32_t       i = lo, j = hi;
        while (i <= j) {
            // The inner scans need no bounds check: the pivot value, and later the elements
            // already swapped, stop them inside the range.
            while (a[i].position < pivot)
                ++i;
            while (a[j].position > pivot)
                --j;
            if (i <= j)
                std::swap(a[i++], a[j--]);
        }
        // The smaller side recursively, so the stack stays shallow.
        if (j - lo < hi - i) {
            SortRanking(a, lo, j);
            lo = i;
        } else {
            SortRanking(a, i, hi);
            hi = j;
        }
    }
}

} // namespace

size_t GuildClient::NameHasher::operator()(const std::u16string& s) const {
    return StrHash(s.c_str());
}

// Fetches the state from the property context's guild slot and creates it on first use, so callers
// need not test for null.
GuildClientContext* GuildCliContext() {
    auto* c = static_cast<GuildClientContext*>(PropContextGetSlot(PROP_SLOT_GUILD));
    if (!c) {
        c = static_cast<GuildClientContext*>(ContextCreate());
        PropContextSetSlot(PROP_SLOT_GUILD, c);
    }
    return c;
}

// Id 0 stands for the own guild. An id beyond the table, or one whose record was never stored,
// gives null. Code that holds an id where 0 means "unknown" must test it before calling, or it
// gets the own guild's record.
GuildRecord* GuildCliRecord(uint32_t guild) {
    GuildClientContext* c = GuildCliContext();
    if (guild == 0)
        guild = c->m_ownGuild;
    return guild < c->m_guilds.size() ? c->m_guilds[guild] : nullptr;
}

// The address of the payload travels as a single message word. Codes without data pass null.
void GuildCliBroadcast(uint32_t code, const uintptr_t* payload) {
    FrameBroadcastMsg(code, reinterpret_cast<uintptr_t>(payload), 0);
}

// Reports a message that was not applied. The formatted text is cut to 255 characters plus the
// terminator.
void GuildCliDrop(uint32_t msgId, const char format[], ...) {
    char    text[256];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof(text), format, args);
    va_end(args);
    LogMsg(LOG_ERROR, "Guild: message %u dropped: %s", msgId, text);
}

// ---- Records ----

void GuildCliStoreRecord(uint32_t guild, const GuildRecord& f, bool full, uint32_t flagByte) {
    GuildClientContext* c = GuildCliContext();
    if (c->m_guilds.size() <= guild)
        c->m_guilds.resize(guild + 1, nullptr);
    GuildRecord* r = c->m_guilds[guild];
    if (!r) {
        r = new (BlockPoolAlloc(&c->m_pool, sizeof(GuildRecord), POOL_TAG)) GuildRecord{};
        r->faction  = 4;
        r->value172 = 7;
        c->m_guilds[guild] = r;
    } else {
        // The old index entry must go before the key is overwritten, because the old key is needed
        // to find it.
        auto it = c->m_guildsByKey.find(r->key);
        if (it != c->m_guildsByKey.end() && it->second == r)
            c->m_guildsByKey.erase(it);
    }
    // The id now names a different guild, so values that a partial update does not carry would
    // belong to the previous one.
    if (!full && !GuildClient::KeyEqual()(r->key, f.key)) {
        r->flags = r->value40 = r->value112 = 0;
        r->value172 = 7;
    }
    r->key           = f.key;
    CopyText(r->name, f.name);
    CopyText(r->tag, f.tag);
    r->status        = f.status;
    r->faction       = f.faction;
    r->factionPoints = f.factionPoints;
    r->value124      = full ? f.value124 : 0;
    r->tabard        = f.tabard;
    r->index         = guild;
    if (full) {
        r->value40  = f.value40;
        r->value112 = f.value112;
        r->value172 = f.value172;
        // This assignment drops the other bits, including the alliance bit, so it has to come
        // before the two steps below that set them again.
        r->flags    = 2;
    }
    // The two low bits of flagByte move to bits 2 and 3: 1 sets 4, 2 sets 8 and 3 sets 12.
    // GuildCliTestGuildFlag2 reads bit 2.
    r->flags |= (flagByte & 3) << 2;
    c->m_guildsByKey[r->key] = r;
    if (flagByte & 2)
        c->m_flaggedGuild = guild;
    // An alliance entry can be known before its guild record. It is matched by key and given the
    // id here, which also restores ids zeroed by GuildCliForgetGuilds.
    if (GuildAllianceEntry* e = FindAlliance(c, f.key)) {
        e->guild = guild;
        r->flags |= 1;
    }
}

// ---- Alliance ----

void GuildCliAddAlliance(uint32_t guild, const GuildKey& key, uint32_t value, uint32_t kind) {
    GuildClientContext* c = GuildCliContext();
    // A listed entry of the key goes first; the own entry is not listed and
    // stays, to be hidden behind a leader or shown again later.
    auto listed = c->m_allianceByKey.find(key);
    if (listed != c->m_allianceByKey.end())
        RemoveEntry(c, listed->second);
    auto* e = new GuildAllianceEntry{guild, value, kind, key};
    // Kind 3 goes to the front, where GuildCliGetAllianceLeader looks for it, and the own entry is
    // withdrawn from display. Adding kind 2 and then kind 3 gives the order 3, 2.
    if (kind == 3) {
        if (c->m_alliance)
            Broadcast1(GUILD_UI_ALLIANCE_REMOVED, c->m_alliance->guild);
        c->m_allianceList.insert(c->m_allianceList.begin(), e);
    } else {
        c->m_allianceList.push_back(e);
    }
    c->m_allianceByKey[key] = e;
    Broadcast1(GUILD_UI_ALLIANCE_ADDED, Ptr(e));
    if (GuildRecord* r = GuildCliRecord(guild))
        r->flags |= 1;
}

// Message 279 and the removal before an entry is added again.
void GuildCliRemoveAllianceKey(const GuildKey& key) {
    GuildClientContext* c = GuildCliContext();
    GuildAllianceEntry* e = FindAlliance(c, key);
    if (!e)
        return;
    if (e == c->m_alliance || (c->m_ownGuild && e->guild == c->m_ownGuild))
        ClearAlliance(c, false);
    else
        RemoveEntry(c, e);
}

// ---- Own guild ----

void GuildCliJoin(uint32_t guild, const GuildKey& key, uint32_t rank) {
    GuildClientContext* c = GuildCliContext();
    c->m_ownGuild    = guild;
    c->m_ownGuildKey = key;
    c->m_rank        = rank;
    GuildCliRemoveInvitesOfKind(2, false);
    CopyPlayerName(c);
    delete c->m_alliance;
    c->m_alliance = new GuildAllianceEntry{guild, 0, 3, key};
}

// The player name is copied again because it is still wanted without a guild.
void GuildCliLeave() {
    GuildClientContext* c = GuildCliContext();
    LeaveState(c);
    CopyPlayerName(c);
}

void GuildCliReset305() {
    GuildClientContext* c = GuildCliContext();
    LeaveState(c);
    c->m_maxValue307 = 0;
    ClearInvites(c);
}

// Goes beyond GuildCliReset305 by also dropping the player name, the records and any pending
// member update. The reset message comes last, so receivers that query the state find it already
// empty.
void GuildCliReset() {
    GuildClientContext* c = GuildCliContext();
    GuildCliReset305();
    c->m_playerName[0] = 0;
    c->m_notified284   = 0;
    FreeRecords(c);
    delete c->m_memberUpdate;
    c->m_memberUpdate = nullptr;
    GuildCliBroadcast(GUILD_UI_RESET, nullptr);
}

// Invalidates guild ids but keeps what is identified by key: the own guild key and the alliance
// entries remain, with their ids set to 0 so that they do not refer to freed records.
// GuildCliStoreRecord fills the entries' ids in again by key.
void GuildCliForgetGuilds() {
    GuildClientContext* c = GuildCliContext();
    c->m_ownGuild = c->m_rank = 0;
    for (GuildAllianceEntry* e : c->m_allianceList)
        e->guild = 0;
    if (c->m_alliance)
        c->m_alliance->guild = 0;
    FreeRecords(c);
}

// The record, the own guild key and the alliance entries are kept.
void GuildCliClearOwnGuild() {
    GuildClientContext* c = GuildCliContext();
    c->m_ownGuild = c->m_rank = 0;
}

// ---- Invitations ----

void GuildCliAddInvite(const GuildInvite& invite) {
    GuildClientContext* c    = GuildCliContext();
    const uint32_t      slot = TakeSlot(&c->m_inviteFree, c->m_invites.size());
    if (slot == c->m_invites.size())
        c->m_invites.push_back(nullptr);
    auto* i         = new GuildInvite(invite);
    i->slot         = slot;
    i->timeReceived = TimeGetMs();
    c->m_invites[slot] = i;
    ++c->m_inviteCounts[i->kind];
    Broadcast1(GUILD_UI_INVITE_ADDED, Ptr(i));
}

namespace {
// The slot must be occupied. It is set to null, not erased from the vector, so the numbers of the
// other invitations stay valid. The kind is read for the count before the delete.
void FreeInvite(GuildClientContext* c, uint32_t slot, bool notify) {
    GuildInvite* i = c->m_invites[slot];
    c->m_invites[slot] = nullptr;
    c->m_inviteFree.push_back(slot);
    --c->m_inviteCounts[i->kind];
    delete i;
    if (notify)
        Broadcast1(GUILD_UI_INVITE_REMOVED, slot);
}
} // namespace

void GuildCliRemoveInvite(uint32_t slot) {
    GuildClientContext* c = GuildCliContext();
    if (slot != 0 && slot < c->m_invites.size() && c->m_invites[slot])
        FreeInvite(c, slot, true);
}

// Freeing a slot does not shrink the vector, so removal during the loop is fine. The kind is used
// as an index and must be within m_inviteCounts.
void GuildCliRemoveInvitesOfKind(uint32_t kind, bool notify) {
    GuildClientContext* c = GuildCliContext();
    for (uint32_t slot = 1; slot < c->m_invites.size(); ++slot)
        if (c->m_invites[slot] && c->m_invites[slot]->kind == kind)
            FreeInvite(c, slot, notify);
    c->m_inviteCounts[kind] = 0;
}

// ---- Members ----

void GuildCliAddMember(const GuildMember& member) {
    GuildClientContext* c = GuildCliContext();
    GuildCliRemoveMemberNamed(member.name);
    const uint32_t slot = TakeSlot(&c->m_memberFree, c->m_members.size());
    if (slot == c->m_members.size())
        c->m_members.push_back(nullptr);
    auto* m       = new GuildMember(member);
    m->slot       = slot;
    m->statusTime = TimeGetMs();
    c->m_members[slot] = m;
    c->m_membersByName.emplace(m->name, m);
    ++c->m_memberCount;
    ++c->m_rankCounts[m->rank];
    Broadcast1(GUILD_UI_MEMBER_ADDED, Ptr(m));
}

// An unknown name is ignored. The slot and rank are read before the member is deleted, and the
// message carries only the slot number because the object is gone by then.
void GuildCliRemoveMemberNamed(const char16_t name[]) {
    GuildClientContext* c  = GuildCliContext();
    auto                it = c->m_membersByName.find(name);
    if (it == c->m_membersByName.end())
        return;
    GuildMember*   m    = it->second;
    const uint32_t slot = m->slot;
    c->m_membersByName.erase(it);
    c->m_members[slot] = nullptr;
    c->m_memberFree.push_back(slot);
    --c->m_memberCount;
    --c->m_rankCounts[m->rank];
    delete m;
    Broadcast1(GUILD_UI_MEMBER_REMOVED, slot);
}

// Collects the parts of one member change. The object starts zeroed and is returned by each call
// until GuildCliApplyUpdate consumes it or a reset deletes it.
MemberUpdate* GuildCliPendingUpdate() {
    GuildClientContext* c = GuildCliContext();
    if (!c->m_memberUpdate)
        c->m_memberUpdate = new MemberUpdate{};
    return c->m_memberUpdate;
}

// A pending update must exist, because u is read without a check. If the name is unknown, the
// function returns false and leaves the update pending; on success the update is deleted.
bool GuildCliApplyUpdate(const char16_t name[]) {
    GuildClientContext* c  = GuildCliContext();
    auto                it = c->m_membersByName.find(name);
    if (it == c->m_membersByName.end())
        return false;
    GuildMember*    m = it->second;
    MemberUpdate*   u = c->m_memberUpdate;
    // The status time and valueC are captured before the changes. The receiver thus gets the old
    // values here and the new ones through the member pointer.
    const uintptr_t payload[3] = {Ptr(m), m->statusTime, m->valueC};
    if (u->flags & GuildClient::UPDATE_DISPLAY)
        CopyText(m->displayName, u->displayName);
    if (u->flags & GuildClient::UPDATE_TEXT)
        CopyText(m->text3, u->text3);
    if (u->flags & GuildClient::UPDATE_VALUES) {
        m->valueA     = u->valueA;
        m->valueC     = u->valueC;
        m->statusTime = TimeGetMs();
    }
    if (u->flags & GuildClient::UPDATE_RANK) {
        // The member moves from one rank count to the other. A change from rank 2 to 4 lowers the
        // count of 2, raises that of 4, and so adds one to GuildCliCountOfficers.
        --c->m_rankCounts[m->rank];
        m->rank = u->rank;
        ++c->m_rankCounts[m->rank];
    }
    GuildCliBroadcast(GUILD_UI_MEMBER_UPDATED, payload);
    delete u;
    c->m_memberUpdate = nullptr;
    return true;
}

// ---- History and ranking ----

void GuildCliAddEvent(uint32_t value, const char16_t text[]) {
    GuildClientContext* c = GuildCliContext();
    auto*               e = new GuildEvent{value, {}, uint32_t(c->m_events.size())};
    CopyText(e->text, text);
    c->m_events.push_back(e);
    Broadcast1(GUILD_UI_EVENT, Ptr(e));
}

void GuildCliAddRankEntry(const GuildRankEntry& entry) {
    GuildClientContext* c = GuildCliContext();
    // The first entry after a completed list starts a new one. The old ranking therefore stays
    // readable until new data arrives.
    if (c->m_rankingComplete) {
        c->m_ranking.clear();
        c->m_rankingCounts[0] = c->m_rankingCounts[1] = 0;
        c->m_rankingComplete  = 0;
    }
    c->m_ranking.push_back(entry);
    ++c->m_rankingCounts[entry.category];
}

// Entries are kept in order of arrival until this call sorts them. GuildCliFindRankEntry searches
// by halving and depends on that order, so the message goes out after the sort.
void GuildCliCompleteRanking(uint32_t total, uint32_t kind) {
    GuildClientContext* c = GuildCliContext();
    c->m_rankingTotal    = total;
    c->m_rankingKind     = kind;
    c->m_rankingComplete = 1;
    if (!c->m_ranking.empty())
        SortRanking(c->m_ranking.data(), 0, int32_t(c->m_ranking.size()) - 1);
    GuildCliBroadcast(GUILD_UI_RANKING, nullptr);
}

// ---- Accessors ----

uint32_t GuildCliGetPlayerGuildId() { return GuildCliContext()->m_ownGuild; }
const GuildKey* GuildCliGetPlayerGuildRef() { return &GuildCliContext()->m_ownGuildKey; }
uint32_t GuildCliGetPlayerRank() { return GuildCliContext()->m_rank; }

// An empty name is reported as null, which is the case after a full reset.
const char16_t* GuildCliGetPlayerName() {
    const char16_t* name = GuildCliContext()->m_playerName;
    return name[0] ? name : nullptr;
}
const char16_t* GuildCliGetOwnName() { return GuildCliGetPlayerName(); }

const char16_t* GuildCliGetName(uint32_t guild) {
    const GuildRecord* r = GuildCliRecord(guild);
    return r ? r->name : nullptr;
}
const char16_t* GuildCliGetTag(uint32_t guild) {
    const GuildRecord* r = GuildCliRecord(guild);
    return r ? r->tag : nullptr;
}
uint32_t GuildCliGetStatusWord(uint32_t guild) {
    const GuildRecord* r = GuildCliRecord(guild);
    return r ? r->status : 0;
}
// Null below GUILD_TABARD_STATUS even if a record exists, so callers must handle null for known
// guilds too.
const GuildTabard* GuildCliGetTabard(uint32_t guild) {
    const GuildRecord* r = GuildCliRecord(guild);
    return r && r->status >= GUILD_TABARD_STATUS ? &r->tabard : nullptr;
}
// Without a record the result is faction 4 with 0 points, the same faction a new record starts
// with.
void GuildCliGetFaction(uint32_t guild, uint32_t* faction, uint32_t* points) {
    const GuildRecord* r = GuildCliRecord(guild);
    *faction = r ? r->faction : 4;
    *points  = r ? r->factionPoints : 0;
}
uint32_t GuildCliGetGuildValue40(uint32_t guild) {
    const GuildRecord* r = GuildCliRecord(guild);
    return r ? r->value40 : 0;
}
uint32_t GuildCliGetGuildValue112(uint32_t guild) {
    const GuildRecord* r = GuildCliRecord(guild);
    return r ? r->value112 : 0;
}
uint32_t GuildCliGetGuildValue124(uint32_t guild) {
    const GuildRecord* r = GuildCliRecord(guild);
    return r ? r->value124 : 0;
}
uint32_t GuildCliGetGuildValue172(uint32_t guild) {
    const GuildRecord* r = GuildCliRecord(guild);
    return r ? r->value172 : 7;
}
uint32_t GuildCliIsInAlliance(uint32_t guild) {
    const GuildRecord* r = GuildCliRecord(guild);
    return r ? r->flags & 1 : 0;
}
uint32_t GuildCliTestGuildFlag2(uint32_t guild) {
    const GuildRecord* r = GuildCliRecord(guild);
    return r ? (r->flags >> 2) & 1 : 0;
}
uint32_t GuildCliGetFlaggedGuild() { return GuildCliContext()->m_flaggedGuild; }

// Reads the own guild's status through id 0. Below GUILD_HALL_STATUS, or without a record, the
// stored hall map is not used and GUILD_MISSIONS is returned.
uint32_t GuildCliGetHallMap() {
    return GuildCliGetStatusWord(0) >= GUILD_HALL_STATUS ? GuildCliContext()->m_hallMap : GUILD_MISSIONS;
}
const char16_t* GuildCliGetMotd() { return GuildCliContext()->m_motd; }
const char16_t* GuildCliGetMotdAuthor() { return GuildCliContext()->m_motdAuthor; }
uint32_t GuildCliGetMaxValue307() { return GuildCliContext()->m_maxValue307; }
uint32_t GuildCliGetNotified284() { return GuildCliContext()->m_notified284; }

// A listed leader is at the front of the list. If there is none, the own entry stands for the
// leader, and without either the result is 0.
uint32_t GuildCliGetAllianceLeader() {
    GuildClientContext* c = GuildCliContext();
    if (!c->m_allianceList.empty() && c->m_allianceList.front()->kind == 3)
        return c->m_allianceList.front()->guild;
    return c->m_alliance ? c->m_alliance->guild : 0;
}

bool GuildCliIsAllianceLeader() {
    GuildClientContext* c = GuildCliContext();
    // The test for an own guild comes first because without one both ids could be 0 and compare as
    // equal.
    return c->m_ownGuild && c->m_rank == 5 && GuildCliGetAllianceLeader() == c->m_ownGuild;
}

namespace {
// Id 0 means the own guild. Listed entries win over the own entry, so the kind comes from the
// alliance list where the guild appears in it.
const GuildAllianceEntry* AllianceOf(uint32_t guild) {
    GuildClientContext* c = GuildCliContext();
    if (guild == 0)
        guild = c->m_ownGuild;
    for (const GuildAllianceEntry* e : c->m_allianceList)
        if (e->guild == guild)
            return e;
    return c->m_alliance && c->m_alliance->guild == guild ? c->m_alliance : nullptr;
}
} // namespace

uint32_t GuildCliGetAllianceKind(uint32_t guild) {
    const GuildAllianceEntry* e = AllianceOf(guild);
    return e ? e->kind : 0;
}
const GuildKey* GuildCliGetAllianceKey(uint32_t guild) {
    const GuildAllianceEntry* e = AllianceOf(guild);
    return e ? &e->key : nullptr;
}

// Null starts the walk, and null ends it: for a list A, B the calls return A, B, null. With an
// empty list the own entry is returned once. An entry that is no longer listed also ends the walk.
const GuildAllianceEntry* GuildCliNextAllianceEntry(const GuildAllianceEntry* entry) {
    GuildClientContext* c = GuildCliContext();
    auto&               l = c->m_allianceList;
    if (l.empty())
        return entry ? nullptr : c->m_alliance;
    if (!entry)
        return l.front();
    auto it = std::find(l.begin(), l.end(), entry);
    return it == l.end() || it + 1 == l.end() ? nullptr : *(it + 1);
}

// The faction is that of the first listed entry, and points are summed over entries of kind 2 or 3
// with the same faction. A leader with 100 points, a kind 2 ally of the same faction with 50, a
// kind 1 ally with 30 and a kind 2 ally of another faction with 40 give 150.
void GuildCliGetAllianceFaction(uint32_t* faction, uint32_t* points) {
    GuildClientContext* c = GuildCliContext();
    *faction              = 4;
    *points               = 0;
    if (c->m_allianceList.empty()) {
        if (const GuildRecord* r = c->m_alliance ? GuildCliRecord(c->m_alliance->guild) : nullptr;
            r && c->m_alliance->guild) {
            *faction = r->faction;
            *points  = r->factionPoints;
        }
        return;
    }
    const GuildAllianceEntry* first = c->m_allianceList.front();
    // An entry id of 0 means its record is not known. It is tested here because GuildCliRecord
    // would take 0 for the own guild.
    const GuildRecord*        fr    = first->guild ? GuildCliRecord(first->guild) : nullptr;
    *faction                        = fr ? fr->faction : 4;
    for (const GuildAllianceEntry* e : c->m_allianceList) {
        const GuildRecord* r = e->guild ? GuildCliRecord(e->guild) : nullptr;
        if ((e->kind == 2 || e->kind == 3) && r && r->faction == *faction)
            *points += r->factionPoints;
    }
}

const GuildInvite* GuildCliGetInvite(uint32_t slot) {
    GuildClientContext* c = GuildCliContext();
    return slot < c->m_invites.size() ? c->m_invites[slot] : nullptr;
}
const GuildKey* GuildCliGetInviteKey(uint32_t slot) {
    const GuildInvite* i = GuildCliGetInvite(slot);
    return i ? &i->key : nullptr;
}
// Start with the cursor at 0; it is advanced before each test, which skips the placeholder slot,
// and empty slots are passed over. The cursor then holds the slot of the invitation returned.
const GuildInvite* GuildCliNextInvite(uint32_t* cursor) {
    GuildClientContext* c = GuildCliContext();
    while (++*cursor < c->m_invites.size())
        if (c->m_invites[*cursor])
            return c->m_invites[*cursor];
    return nullptr;
}
uint32_t GuildCliGetInviteCount(uint32_t kind) {
    return kind < GUILD_INVITE_KINDS ? GuildCliContext()->m_inviteCounts[kind] : 0;
}

const GuildMember* GuildCliGetMember(uint32_t slot) {
    GuildClientContext* c = GuildCliContext();
    return slot < c->m_members.size() ? c->m_members[slot] : nullptr;
}
// Walks like GuildCliNextInvite, from a cursor of 0. Slots do not move, so removing the member
// just returned does not disturb the walk.
const GuildMember* GuildCliNextMember(uint32_t* cursor) {
    GuildClientContext* c = GuildCliContext();
    while (++*cursor < c->m_members.size())
        if (c->m_members[*cursor])
            return c->m_members[*cursor];
    return nullptr;
}
uint32_t GuildCliGetMemberCount() { return GuildCliContext()->m_memberCount; }

// Counts the members of ranks 3 to 5.
uint32_t GuildCliCountOfficers() {
    const uint32_t* counts = GuildCliContext()->m_rankCounts;
    return counts[3] + counts[4] + counts[5];
}

const GuildEvent* GuildCliGetEvent(uint32_t index) {
    GuildClientContext* c = GuildCliContext();
    return index < c->m_events.size() ? c->m_events[index] : nullptr;
}
uint32_t GuildCliGetEventCount() { return uint32_t(GuildCliContext()->m_events.size()); }

// Finds the first entry not below the position and accepts it only on an exact match, so gaps in
// the ranking give null. It needs the list sorted by GuildCliCompleteRanking.
const GuildRankEntry* GuildCliFindRankEntry(int32_t position) {
    const auto& r  = GuildCliContext()->m_ranking;
    auto        it = std::lower_bound(r.begin(), r.end(), position,
                                      [](const GuildRankEntry& e, int32_t p) { return e.position < p; });
    return it != r.end() && it->position == position ? &*it : nullptr;
}
uint32_t GuildCliGetRankingCount() { return uint32_t(GuildCliContext()->m_ranking.size()); }
// The index is a place in the list, not a ranking position. The pointer refers into the vector and
// is invalid once entries are added or cleared.
const GuildRankEntry* GuildCliGetRankEntry(uint32_t index) {
    const auto& r = GuildCliContext()->m_ranking;
    return index < r.size() ? &r[index] : nullptr;
}
uint32_t GuildCliGetRankingKind() { return GuildCliContext()->m_rankingKind; }
uint32_t GuildCliGetRankingTotal() { return GuildCliContext()->m_rankingTotal; }

// ---- The mission client's calls ----

uint32_t GuildCliGetHallValue() {
    const uint32_t hall = GuildCliGetHallMap();
    return hall == GUILD_MISSIONS ? 0 : hall;
}

// Sends the same message as a full reset but leaves the state untouched, so receivers can read it
// anew.
void GuildCliRefresh() {
    GuildCliBroadcast(GUILD_UI_RESET, nullptr);
}

void GuildCliOnMapConnected() {}
