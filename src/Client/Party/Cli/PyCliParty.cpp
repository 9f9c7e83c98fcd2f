// The party client's state: party records from one pool, the lazily rebuilt
// roster and its two sorted indexes, call targets, minions, the membership
// lock and the reset.
#include <cstdarg>
#include <cstdio>
#include <algorithm>
#include <new>

#include "Base/Rtl/Log.h"
#include "Base/Rtl/Prop.h"
#include "Base/Rtl/PropSlot.h"
#include "Client/AgentView/AvCharMembership.h"
#include "Client/Mission/Cli/MsCliApi.h"
#include "Client/Party/Cli/PyCliInt.h"
#include "Client/Net/Cli/GcGameSend.h"
#include "Engine/Frame/Frame.h"

using PartyClient::Party;

namespace {

// Keeps the client's picture of its parties in one context, held in a property slot and created on
// first use. Changes go into a party's member vectors, mark its roster dirty and are broadcast to
// the interface. The next roster read rebuilds the flat list and its id indexes, which the lookups
// then search by halving. In the lookups party number 0 stands for the own party, while other
// numbers index the party table. Pointers handed out lead into these vectors, so they last only
// until the next change of that list.
constexpr char POOL_TAG[] = "PartyClient::Party";

// Empties the context of parties in three steps: gather the pointers, drop the references, then
// free. With that order nothing in the context points at a freed record at any moment.
void ClearParties(PartyClientContext* c) {
    // Every record is reachable from the table, the own party, the lists or
    // the one being built; each is freed once.
    std::vector<Party*> all;
    for (Party* p : c->m_parties)
        if (p)
            all.push_back(p);
    for (Party* p : {c->m_partyClient, c->m_partyBuilding})
        if (p)
            all.push_back(p);
    for (Party* p : c->m_invitesIn)
        all.push_back(p);
    for (Party* p : c->m_invitesOut)
        all.push_back(p);
    // Sorting brings equal pointers together, which is what std::unique needs; the own party, for
    // one, may also stand in the table, and freeing it twice would corrupt the pool.
    std::sort(all.begin(), all.end());
    all.erase(std::unique(all.begin(), all.end()), all.end());
    c->m_parties.clear();
    c->m_partyClient = c->m_partyBuilding = nullptr;
    c->m_invitesIn.clear();
    c->m_invitesOut.clear();
    for (Party* p : all)
        PartyCliFreeParty(c, p);
}

// Shared by PartyCliReset and ContextDestroy, so it leaves the context and its pool usable.
// Nothing is broadcast from here, and m_droppedCount keeps counting across resets.
void ResetContext(PartyClientContext* c) {
    ClearParties(c);
    PartyCliClearGuide(c);
    c->m_flags                  = 0;
    c->m_entryState             = 0;
    c->m_membershipLockRefCount = 0;
    c->m_callerOrder.clear();
    c->m_summaryValid = 0;
    c->m_summaryValues.clear();
    c->m_summaryTriples.clear();
    PartyCliSearchClear(c);
}

// Serves both as the slot's create callback and as the fallback that PartyCliContext calls when
// the slot is still empty.
void* ContextCreate() {
    auto* c = new PartyClientContext;
    BlockPoolInit(&c->m_pool);
    return c;
}

void ContextDestroy(void* value) {
    auto* c = static_cast<PartyClientContext*>(value);
    // The records must go back before the pool does: PartyCliFreeParty runs their destructors,
    // which release the member vectors, and then hands the blocks to a pool that has to exist.
    ResetContext(c);
    BlockPoolDestroy(&c->m_pool);
    delete c;
}

// The initializer runs during static initialization for its side effect alone, so the callbacks
// are known before main; the bool is never read.
[[maybe_unused]] const bool s_registered = [] {
    PropRegisterSlotCreate(PROP_SLOT_PARTY, ContextCreate);
    PropRegisterSlotDestroy(PROP_SLOT_PARTY, ContextDestroy);
    return true;
}();

using IndexEntry = uint64_t;

// An index entry packs the roster position into the high 32 bits and the id into the low 32.
// Position 3 with id 7 is 0x0000000300000007, and the cast keeps the 7.
inline uint32_t IdOf(IndexEntry e) {
    return uint32_t(e);
}

// Short ranges sort faster by insertion than by more partitioning.
constexpr int32_t SORT_INSERTION_BELOW = 16;

// In-place quicksort with the middle element as pivot, by id; ranges shorter
// than SORT_INSERTION_BELOW are left for the insertion pass.
void PartitionEntries(IndexEntry* a, int32_t lo, int32_t hi) {
    while (hi - lo >= SORT_INSERTION_BELOW) {
        // The midpoint is taken from the difference, so lo + hi cannot overflow.
        const uint32_t pivot = IdOf(a[lo + (hi - lo) / 2]);
        int32_t        i = lo, j = hi;
        while (i <= j) {
            // Neither scan needs a bound: the pivot value itself stops the first pass, and entries
            // already swapped stop the later ones.
            while (IdOf(a[i]) < pivot)
                ++i;
            while (IdOf(a[j]) > pivot)
                --j;
            // The swap also happens when i equals j, so that both indexes step past the entry and
            // the loop ends.
            if (i <= j)
                std::swap(a[i++], a[j--]);
        }
        // Recurse into the smaller side so the stack stays shallow.
        if (j - lo < hi - i) {
            PartitionEntries(a, lo, j);
            // The loop goes on with the larger side. A recursive call gets less than half the
            // range, which limits the depth to about log2 of the count.
            lo = i;
        } else {
            PartitionEntries(a, i, hi);
            hi = j;
        }
    }
}

// After partitioning, every range holds only ids no smaller than those of
// the ranges before it, so the smallest id is among the first
// SORT_INSERTION_BELOW entries: past them, the insertion needs no bound.
void SortEntries(IndexEntry* a, int32_t count) {
    // A count of 0 passes hi = -1; the partitioning and both loops below then do nothing.
    PartitionEntries(a, 0, count - 1);
    // With 40 entries, 0 to 15 are sorted by the loop that checks j >= 0, and 16 to 39 by the one
    // that relies on the smallest id already being at a[0].
    const int32_t guarded = std::min(count, SORT_INSERTION_BELOW);
    for (int32_t i = 1; i < guarded; ++i) {
        const IndexEntry v = a[i];
        int32_t          j = i - 1;
        for (; j >= 0 && IdOf(a[j]) > IdOf(v); --j)
            a[j + 1] = a[j];
        a[j + 1] = v;
    }
    for (int32_t i = guarded; i < count; ++i) {
        const IndexEntry v = a[i];
        IndexEntry*      at = a + i;
        for (; IdOf(at[-1]) > IdOf(v); --at)
            *at = at[-1];
        *at = v;
    }
}

// Written in place into arrays sized once: the roster is read far more often
// than it changes, but a change of any member rebuilds it whole.
void RosterRebuild(Party* p) {
    // Each roster reader comes through this test, so a change only has to set the flag, and
    // several changes in a row cost one rebuild.
    if (!p->rosterDirty)
        return;
    const size_t players = p->players.size();
    size_t       agents  = p->henchmen.size() + p->minions.size();
    // Counted as the loop below adds them: a player the server named twice
    // lists its heroes twice.
    for (const PartyPlayer& member : p->players)
        for (const PartyHero& hero : p->heroes)
            agents += hero.owner == member.playerId;
    // These sizes must match exactly what the loops below add, because the entries are written
    // through raw pointers with no bounds check. A hero whose owner is not among the players is
    // neither counted nor added.
    p->roster.resize(players + agents);
    p->playerIndex.resize(players);
    p->agentIndex.resize(agents);
    PartyRosterEntry* entry  = p->roster.data();
    IndexEntry*       player = p->playerIndex.data();
    IndexEntry*       agent  = p->agentIndex.data();
    uint32_t          at     = 0;
    auto add = [&](uint32_t kind, uint32_t id, IndexEntry*& index) {
        *entry++ = {at, kind, id};
        *index++ = IndexEntry(at++) << 32 | id;
    };
    // The roster order is each player followed by its heroes, then henchmen, then minions. Players
    // 5 and 9, hero 40 of player 9 and henchman 12 give 5, 9, 40, 12 at positions 0 to 3. The
    // agent index then sorts to 12 (position 3) and 40 (position 2).
    for (const PartyPlayer& member : p->players) {
        add(0, member.playerId, player);
        for (const PartyHero& hero : p->heroes)
            if (hero.owner == member.playerId)
                add(1, hero.agentId, agent);
    }
    for (const PartyHenchman& h : p->henchmen)
        add(1, h.agentId, agent);
    for (PartyAgentId m : p->minions)
        add(1, m, agent);
    // Only the indexes are sorted. The roster itself keeps its display order, and the position in
    // each entry leads back to it.
    SortEntries(p->agentIndex.data(), int32_t(agents));
    SortEntries(p->playerIndex.data(), int32_t(players));
    p->rosterDirty = false;
}

// The index must belong to p and be freshly rebuilt, since its positions are used on p->roster
// unchecked. Searching ids 3, 7, 9, 12 for 9: half is 2 and 7 < 9, so base moves to 9; half is 1
// and 9 < 9 fails; one entry is left and it matches. The returned pointer lasts until the next
// rebuild.
const PartyRosterEntry* FindIn(const Party* p, const std::vector<IndexEntry>& index,
                               uint32_t key) {
    // Lower bound that always takes the same halving steps. The step is
    // chosen by a branch: a conditional move instead measured two to three
    // times as slow, since each step's load then waits for the last
    // comparison. The empty statement keeps the compiler from making it one.
    size_t n = index.size();
    if (n == 0)
        return nullptr;
    const IndexEntry* base = index.data();
    while (n > 1) {
        const size_t half = n / 2;
        // If the last entry of the lower half is below the key, that whole half is, and base can
        // skip it.
        if (IdOf(base[half - 1]) < key) {
            base += half;
            asm("" : "+r"(base));
        }
        // n shrinks by the same amount on either outcome, which fixes the number of steps for a
        // given size. When base stays, the n - half entries kept still cover the lower half, as n
        // - half is never less than half.
        n -= half;
    }
    // The search ends on some entry even when the key is absent, for instance on the last one if
    // all ids are smaller, so the match has to be tested.
    if (IdOf(*base) != key)
        return nullptr;
    return &p->roster[*base >> 32];
}

} // namespace

// Never returns null: an empty slot gets a new context, which is stored so that later calls find
// the same one.
PartyClientContext* PartyCliContext() {
    auto* c = static_cast<PartyClientContext*>(PropContextGetSlot(PROP_SLOT_PARTY));
    if (!c) {
        c = static_cast<PartyClientContext*>(ContextCreate());
        PropContextSetSlot(PROP_SLOT_PARTY, c);
    }
    return c;
}

namespace {
// Maps a party number to its record: 0 gives the own party, which may be null, and a number beyond
// the table or in an empty place gives null.
inline Party* FindParty(uint32_t party) {
    auto* c = static_cast<PartyClientContext*>(PropContextGetSlotInline(PROP_SLOT_PARTY));
    if (!c) [[unlikely]]
        c = PartyCliContext();
    if (party == 0)
        return c->m_partyClient;
    return party < c->m_parties.size() ? c->m_parties[party] : nullptr;
}

// The lookups' uncommon cases (no context yet, a roster to rebuild) in one
// function the common path jumps to, so that path saves no register and sets
// up no frame.
[[gnu::noinline, gnu::cold]] const PartyRosterEntry* FindRosterCold(uint32_t party, uint32_t key, bool agent) {
    // The party is looked up again from its number, since the fast path holds only a const record,
    // or no context at all, and the rebuild has to write.
    Party* p = FindParty(party);
    if (!p)
        return nullptr;
    RosterRebuild(p);
    return FindIn(p, agent ? p->agentIndex : p->playerIndex, key);
}

// Repeats FindParty's choice of record inline so that a clean roster is searched without a further
// call. AGENT picks the index at compile time; agent and player ids are separate key spaces and
// must not be mixed.
template <bool AGENT>
inline const PartyRosterEntry* FindRoster(uint32_t party, uint32_t key) {
    const auto* c = static_cast<const PartyClientContext*>(PropContextGetSlotInline(PROP_SLOT_PARTY));
    if (!c) [[unlikely]]
        return FindRosterCold(party, key, AGENT);
    const Party* p = party == 0 ? c->m_partyClient : party < c->m_parties.size() ? c->m_parties[party] : nullptr;
    if (!p)
        return nullptr;
    if (p->rosterDirty) [[unlikely]]
        return FindRosterCold(party, key, AGENT);
    return FindIn(p, AGENT ? p->agentIndex : p->playerIndex, key);
}
} // namespace

// Reports a message that could not be applied and counts it. A reason longer than 255 characters
// is cut, as vsnprintf stays within the buffer and terminates it.
void PartyCliDrop(uint32_t msgId, const char format[], ...) {
    char    reason[256];
    va_list args;
    va_start(args, format);
    std::vsnprintf(reason, sizeof(reason), format, args);
    va_end(args);
    LogMsg(LOG_ERROR, "Party: message %u: %s", msgId, reason);
    ++PartyCliContext()->m_droppedCount;
}

uint32_t PartyCliGetDroppedCount() {
    return PartyCliContext()->m_droppedCount;
}

void PartyCliSend(const void* msg, uint32_t bytes) {
    GcGameSend("Party", msg, bytes);
}

// The payload travels as an address. Callers here pass arrays on their own stack, so a receiver
// must copy what it needs before the broadcast returns.
void PartyCliBroadcast(uint32_t code, const uintptr_t* payload) {
    FrameBroadcastMsg(code, reinterpret_cast<uintptr_t>(payload), 0);
}

Party* PartyCliFindParty(uint32_t party) {
    return FindParty(party);
}

// The reverse of FindParty, for use in broadcasts: the own party becomes 0. It compares numbers
// and not pointers, so a second record with the own party's number also gives 0.
uint32_t PartyCliNumberOf(const Party* party) {
    const Party* own = PartyCliContext()->m_partyClient;
    return own && party->partyId == own->partyId ? 0 : party->partyId;
}

// The record belongs to nobody yet; the caller has to store it somewhere ClearParties looks, or
// free it with PartyCliFreeParty.
Party* PartyCliNewParty(uint32_t partyId) {
    void* block = BlockPoolAlloc(&PartyCliContext()->m_pool, sizeof(Party), POOL_TAG);
    auto* p     = new (block) Party;
    p->partyId  = partyId;
    return p;
}

// Undoes the placement new by hand, destructor first and block second. It does not unlink the
// record, so the caller must have removed each reference to it.
void PartyCliFreeParty(PartyClientContext* c, Party* party) {
    party->~Party();
    BlockPoolFreeSized(&c->m_pool, party, sizeof(Party));
}

void PartyCliStoreParty(Party* party) {
    PartyClientContext* c = PartyCliContext();
    // The table is indexed directly by party number and grows with null gaps: storing party 7 in a
    // table of 3 resizes it to 8. A pointer already at that place is overwritten, not freed.
    if (c->m_parties.size() <= party->partyId)
        c->m_parties.resize(party->partyId + 1, nullptr);
    c->m_parties[party->partyId] = party;
}

// Locks nest, and only the outer pair is announced. Two locks and two unlocks broadcast 1 at the
// first lock and 0 at the last unlock.
void PartyCliLock() {
    if (PartyCliContext()->m_membershipLockRefCount++ == 0) {
        const uintptr_t payload[1] = {1};
        PartyCliBroadcast(PARTY_UI_LOCK, payload);
    }
}

void PartyCliUnlock() {
    PartyClientContext* c = PartyCliContext();
    if (c->m_membershipLockRefCount == 0) {
        // A release the server sent without a take: the count stays at 0.
        LogMsg(LOG_ERROR, "Party: membership lock released while not held");
        // Counted here directly because there is no message id to pass to PartyCliDrop.
        ++c->m_droppedCount;
        return;
    }
    if (--c->m_membershipLockRefCount == 0) {
        const uintptr_t payload[1] = {0};
        PartyCliBroadcast(PARTY_UI_LOCK, payload);
    }
}

void PartyCliClearGuide(PartyClientContext* c) {
    for (PartyGuideEntry* e : c->m_guideEntries)
        delete e;
    c->m_guideEntries.clear();
}

void PartyCliReset() {
    ResetContext(PartyCliContext());
}

uint32_t PartyCliGetPlayerPartyId() {
    const Party* own = PartyCliContext()->m_partyClient;
    return own ? own->partyId : 0;
}

uint32_t PartyCliGetPlayerCount(uint32_t party) {
    const Party* p = PartyCliFindParty(party);
    return p ? uint32_t(p->players.size()) : 0;
}

// Null for an unknown party as well as for an index past the end. The pointer leads into the
// players vector and is invalid once that vector changes.
const PartyPlayer* PartyCliGetPlayer(uint32_t party, uint32_t index) {
    const Party* p = PartyCliFindParty(party);
    return p && index < p->players.size() ? &p->players[index] : nullptr;
}

// On failure *index is 0, which is also a valid position, so callers must go by the return value.
bool PartyCliFindPlayer(uint32_t party, PartyPlayerId player, uint32_t* index) {
    if (index)
        *index = 0;
    const Party* p = PartyCliFindParty(party);
    if (!p)
        return false;
    for (uint32_t i = 0; i < p->players.size(); ++i)
        if (p->players[i].playerId == player) {
            if (index)
                *index = i;
            return true;
        }
    return false;
}

uint32_t PartyCliGetHeroCount(uint32_t party) {
    const Party* p = PartyCliFindParty(party);
    return p ? uint32_t(p->heroes.size()) : 0;
}

const PartyHero* PartyCliGetHero(uint32_t party, uint32_t index) {
    const Party* p = PartyCliFindParty(party);
    return p && index < p->heroes.size() ? &p->heroes[index] : nullptr;
}

// The owner is written only when the hero is found; passing null just tests for membership.
bool PartyCliFindHero(uint32_t party, PartyAgentId agent, PartyPlayerId* owner) {
    const Party* p = PartyCliFindParty(party);
    if (!p)
        return false;
    for (const PartyHero& h : p->heroes)
        if (h.agentId == agent) {
            if (owner)
                *owner = h.owner;
            return true;
        }
    return false;
}

uint32_t PartyCliGetHenchmanCount(uint32_t party) {
    const Party* p = PartyCliFindParty(party);
    return p ? uint32_t(p->henchmen.size()) : 0;
}

const PartyHenchman* PartyCliGetHenchman(uint32_t party, uint32_t index) {
    const Party* p = PartyCliFindParty(party);
    return p && index < p->henchmen.size() ? &p->henchmen[index] : nullptr;
}

// Unlike PartyCliFindPlayer, this leaves *index untouched on failure.
bool PartyCliFindHenchman(uint32_t party, PartyAgentId agent, uint32_t* index) {
    const Party* p = PartyCliFindParty(party);
    if (!p)
        return false;
    for (uint32_t i = 0; i < p->henchmen.size(); ++i)
        if (p->henchmen[i].agentId == agent) {
            if (index)
                *index = i;
            return true;
        }
    return false;
}

uint32_t PartyCliGetMinionCount(uint32_t party) {
    const Party* p = PartyCliFindParty(party);
    return p ? uint32_t(p->minions.size()) : 0;
}

const PartyAgentId* PartyCliGetMinion(uint32_t party, uint32_t index) {
    const Party* p = PartyCliFindParty(party);
    return p && index < p->minions.size() ? &p->minions[index] : nullptr;
}

uint32_t PartyCliGetPartyValue(uint32_t party) {
    const Party* p = PartyCliFindParty(party);
    return p ? p->value : 0;
}

uint32_t PartyCliGetRosterCount(uint32_t party) {
    Party* p = PartyCliFindParty(party);
    if (!p)
        return 0;
    RosterRebuild(p);
    return uint32_t(p->roster.size());
}

// Positions are those of the last rebuild and can shift with a change of members, so a loop over
// them should not span one.
const PartyRosterEntry* PartyCliGetRosterEntry(uint32_t party, uint32_t position) {
    Party* p = PartyCliFindParty(party);
    if (!p)
        return nullptr;
    RosterRebuild(p);
    return position < p->roster.size() ? &p->roster[position] : nullptr;
}

const PartyRosterEntry* PartyCliFindRosterAgent(uint32_t party, PartyAgentId agent) {
    return FindRoster<true>(party, agent);
}

const PartyRosterEntry* PartyCliFindRosterPlayer(uint32_t party, PartyPlayerId player) {
    return FindRoster<false>(party, player);
}

// Callers are counted from the newest back: with an order of 2, 0, 5, n = 0 gives the player at
// index 5 and n = 2 the one at index 2.
const PartyPlayer* PartyCliGetCaller(uint32_t n) {
    PartyClientContext* c = PartyCliContext();
    if (n >= c->m_callerOrder.size() || !c->m_partyClient)
        return nullptr;
    uint32_t index = c->m_callerOrder[c->m_callerOrder.size() - 1 - n];
    return index < c->m_partyClient->players.size() ? &c->m_partyClient->players[index] : nullptr;
}

// Gives 1 for an unknown party but 0 for a player missing from a known one.
uint32_t PartyCliPlayerTestFlag1(uint32_t party, PartyPlayerId player) {
    const Party* p = PartyCliFindParty(party);
    if (!p)
        return 1;
    for (const PartyPlayer& pl : p->players)
        if (pl.playerId == player)
            return (pl.flags >> 1) & 1;
    // The party can change under the interface between its test and this call.
    return 0;
}

// Appends to the vector without clearing it first.
void PartyCliGetInvitesIn(std::vector<uint32_t>* ids) {
    for (const Party* p : PartyCliContext()->m_invitesIn)
        ids->push_back(p->partyId);
}

void PartyCliGetInvitesOut(std::vector<uint32_t>* ids) {
    for (const Party* p : PartyCliContext()->m_invitesOut)
        ids->push_back(p->partyId);
}

bool PartyCliIsPlayerInvited(PartyPlayerId player) {
    for (const Party* p : PartyCliContext()->m_invitesOut)
        for (const PartyPlayer& pl : p->players)
            if (pl.playerId == player)
                return true;
    return false;
}

bool     PartyCliIsMembershipLocked() { return PartyCliContext()->m_membershipLockRefCount > 0; }
bool     PartyCliIsEntering() { return PartyCliContext()->m_entryState != 0; }
// True in entry state 3, or in any state when the lowest bit of the guide value is set.
bool     PartyCliTestEntryState() { return PartyCliContext()->m_entryState == 3 || (PartyCliContext()->m_guideValue & 1); }
uint32_t PartyCliGetFlags() { return PartyCliContext()->m_flags; }
uint32_t PartyCliTestFlag4() { return (PartyCliContext()->m_flags >> 4) & 1; }
uint32_t PartyCliTestFlag6() { return (PartyCliContext()->m_flags >> 6) & 1; }
uint32_t PartyCliTestFlag7() { return (PartyCliContext()->m_flags >> 7) & 1; }
uint32_t PartyCliTestFlag8() { return (PartyCliContext()->m_flags >> 8) & 1; }
uint32_t PartyCliGetGuideValue() { return PartyCliContext()->m_guideValue; }
uint32_t PartyCliGetEntryState() { return PartyCliContext()->m_entryState; }
const std::vector<uint32_t>& PartyCliGetSummaryValues() { return PartyCliContext()->m_summaryValues; }
const std::vector<uint32_t>& PartyCliGetSummaryTriples() { return PartyCliContext()->m_summaryTriples; }

// Slots can hold null, so a null result means either an empty slot or one past the end.
const PartyGuideEntry* PartyCliGuideGetEntry(uint32_t slot) {
    const auto& entries = PartyCliContext()->m_guideEntries;
    return slot < entries.size() ? entries[slot] : nullptr;
}

namespace {
// Tournament entries follow the mission client's schedule: joining (kind 6)
// is offered while the player holds no registration for the tournament, the
// registered kinds (7, 8) once it does.
bool GuideEntryShown(const PartyGuideEntry& e) {
    const bool tournamentKind = e.kind == 6 || e.kind == 7 || e.kind == 8;
    // An entry without a tournament shows only if its kind does not need one.
    if (!e.tournamentId)  // none named
        return !tournamentKind;
    // A tournament the mission client does not list hides the entry, whatever its kind.
    if (!MissionCliTournGetEntry(e.tournamentId))
        return false;
    if (!tournamentKind)
        return true;
    const bool registered = MissionCliTournGetRegistrationValue(e.tournamentId) != 0;
    return e.kind == 6 ? !registered : registered;
}
} // namespace

// Start with a cursor of 0 and call until null comes back. Empty and hidden entries are skipped,
// and whether one is shown is judged anew at each call.
const PartyGuideEntry* PartyCliGuideNextEntry(uint32_t* cursor) {
    const auto& entries = PartyCliContext()->m_guideEntries;
    for (; *cursor < entries.size(); ++*cursor) {
        const PartyGuideEntry* e = entries[*cursor];
        if (!e || !GuideEntryShown(*e))
            continue;
        // Stepping past the entry before returning it keeps the next call from finding it again.
        ++*cursor;
        return e;
    }
    return nullptr;
}

// Sets or, with target 0, clears the target a player calls. m_callerOrder holds positions in the
// own party's player list, oldest call first, so those positions hold only while the list keeps
// its order.
void PartyCliSetPlayerTarget(PartyPlayerId player, PartyAgentId target) {
    PartyClientContext* c = PartyCliContext();
    uint32_t            index;
    if (!c->m_partyClient || !PartyCliFindPlayer(0, player, &index))
        return;
    PartyPlayer& pl        = c->m_partyClient->players[index];
    const uint32_t old     = pl.callTarget;
    pl.callTarget          = target;
    bool removedNewest     = false;
    // A player with a target is already in the order and is taken out first. A renewed call then
    // goes to the end as the newest, and no player appears twice.
    if (old) {
        auto& order = c->m_callerOrder;
        for (size_t i = 0; i < order.size(); ++i)
            if (order[i] == index) {
                removedNewest = i + 1 == order.size();
                order.erase(order.begin() + i);
                break;
            }
    }
    uintptr_t payload[3] = {player, target, 0};
    if (target) {
        c->m_callerOrder.push_back(index);
    } else {
        // When a call is cleared, the third word names the player who cleared it. The first two
        // name the newest remaining call, but only if the cleared one was the newest; otherwise
        // they stay 0. With an order of 1, 3, clearing the player at index 3 announces the player
        // at index 1 and its target.
        payload[0] = payload[1] = 0;
        payload[2]              = player;
        if (removedNewest && !c->m_callerOrder.empty()) {
            const PartyPlayer& newest = c->m_partyClient->players[c->m_callerOrder.back()];
            payload[0]                = newest.playerId;
            payload[1]                = newest.callTarget;
        }
    }
    PartyCliBroadcast(PARTY_UI_CALL_TARGET, payload);
}

// Creates the party if it is not known yet. An agent already listed returns early, with no
// broadcast and no refresh.
void PartyCliAddMinion(uint32_t partyId, PartyAgentId agent) {
    Party* p = PartyCliFindParty(partyId);
    if (!p) {
        p = PartyCliNewParty(partyId);
        PartyCliStoreParty(p);
    }
    for (PartyAgentId m : p->minions)
        if (m == agent)
            return;
    p->minions.push_back(agent);
    // Marked before the broadcast, so a receiver that reads the roster at once gets the new
    // minion.
    p->rosterDirty             = true;
    // The address of the new element holds only until the vector changes again; the removal below
    // sends the id instead, because its element is gone by then.
    const uintptr_t payload[2] = {PartyCliNumberOf(p), reinterpret_cast<uintptr_t>(&p->minions.back())};
    PartyCliBroadcast(PARTY_UI_MINION_ADDED, payload);
    AvCharRefreshMembership(agent);
}

void PartyCliRemoveMinion(uint32_t partyId, PartyAgentId agent) {
    Party* p = PartyCliFindParty(partyId);
    if (!p)
        return;
    for (size_t i = 0; i < p->minions.size(); ++i)
        if (p->minions[i] == agent) {
            p->minions.erase(p->minions.begin() + i);
            p->rosterDirty             = true;
            const uintptr_t payload[2] = {PartyCliNumberOf(p), agent};
            PartyCliBroadcast(PARTY_UI_MINION_REMOVED, payload);
            break;
        }
    // Runs even if the agent was not in the list, though not for an unknown party.
    AvCharRefreshMembership(agent);
}
