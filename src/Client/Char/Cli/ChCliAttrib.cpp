// The attributes of the character client.
#include "Client/Char/Cli/ChCliAttrib.h"

#include <algorithm>

#include "Base/Rtl/Assert.h"
#include "Base/Rtl/Log.h"
#include "Client/Char/CharData.h"
#include "Client/Char/CharMsg.h"
#include "Client/Char/CharUiMsg.h"
#include "Client/Char/Cli/ChCliContext.h"
#include "Engine/Frame/Frame.h"

namespace {

// The top rank the cost table knows; the server's ranks are held to it.
constexpr uint32_t RANK_MAX = CHAR_ATTRIB_RANKS - 1;

// The payload goes out as an address. The callers here pass temporaries, so the address holds only
// until the calling statement ends, and a receiver that needs the data longer must copy it.
template <class Payload>
void Broadcast(uint32_t code, const Payload& payload) {
    FrameBroadcastMsg(code, reinterpret_cast<uintptr_t>(&payload), 0);
}

// The states are kept sorted by agent id, which the lookup and the insertion below both rely on.
TArray<CharCliAttribState>& States() {
    return CharCliGetContext()->attrib;
}

CharCliAttribState* Find(AgentId agent) {
    return CharCliSortedFind(States(), agent);
}

// For the server's updates, which expect a state to exist. The interface's requests and the
// queries use Find instead and stay silent when there is none.
CharCliAttribState* FindOrLog(AgentId agent, const char what[]) {
    CharCliAttribState* state = Find(agent);
    if (!state)
        LogMsg(LOG_ERROR, "Char: agent %u: %s without attribute state ignored", agent, what);
    return state;
}

// Guards the fixed array attrib, which is indexed directly by kind, against kinds that come from a
// server message.
bool KindOk(AgentId agent, uint32_t kind, const char what[]) {
    if (kind < CHAR_ATTRIBS)
        return true;
    LogMsg(LOG_ERROR, "Char: agent %u: %s of attribute %u skipped", agent, what, kind);
    return false;
}

// An agent's professions, looked up once for all the entries an operation
// goes through.
struct AttribProfessions {
    uint32_t primary, secondary;
};

AttribProfessions ProfessionsOf(AgentId agent) {
    return {CharCliAgentGetPrimaryProfession(agent), CharCliAgentGetSecondaryProfession(agent)};
}

// Professions 1..10 are real; 0 and 11 belong to none.
bool MayRaise(const AttribProfessions& p, uint32_t kind) {
    uint32_t profession = ConstAttribGetProfession(kind);
    if (!profession || profession >= CHAR_PROFESSIONS)
        return false;
    if (profession == p.primary)
        return true;
    return profession == p.secondary && !(ConstAttribGetFlags(kind) & CONST_ATTRIB_FLAG_PRIMARY_ONLY);
}

// The rank is clamped only for the table lookup, and the entry keeps its real value. The refund is
// filled in even when raising is barred, so a rank left over from a former profession can still be
// lowered.
void ComputeCosts(bool mayRaise, CharCliAttribEntry* e) {
    uint32_t rank = uint32_t(std::clamp<int32_t>(e->baseValue, 0, RANK_MAX));
    e->refund     = CharDataAttribGetRefund(rank);
    e->raiseCost  = mayRaise ? CharDataAttribGetRaiseCost(rank) : -1;
}

void ComputeCosts(const AttribProfessions& p, CharCliAttribEntry* e) {
    ComputeCosts(MayRaise(p, e->kind), e);
}

void BroadcastPoints(const CharCliAttribState* state) {
    Broadcast(CHAR_UI_ATTRIB_POINTS, CharUiAgentValue{state->agent, uint32_t(state->attribPointsAvail)});
}

// The payload carries the address of the live entry inside the state, not a copy, so the entry
// must be fully updated before this call.
void BroadcastEntry(const CharCliAttribState* state, const CharCliAttribEntry* e) {
    Broadcast(CHAR_UI_ATTRIB_ENTRY, CharUiAttribEntry{state->agent, reinterpret_cast<uintptr_t>(e)});
}

// A negative delta is cut so that the sum stays at 0 or above.
int32_t Cut(int32_t value, int32_t delta) {
    return delta < 0 && value + delta < 0 ? -value : delta;
}

// Both ranks move by the same cut delta, so the bonus between them stays: base 2 and value 5 with
// a delta of -3 become 0 and 3. Points are cut separately, against their own balance.
void Apply(CharCliAttribState* state, const CharCliAttribChange& change) {
    CharCliAttribEntry& e = state->attrib[change.kind];
    int32_t rankDelta     = Cut(e.baseValue, change.rankDelta);
    e.baseValue          += rankDelta;
    e.value              += rankDelta;
    state->attribPointsAvail += Cut(state->attribPointsAvail, change.pointsDelta);
    ASSERTMSG(e.baseValue >= 0, "(int)attribState->attrib[attrib].baseValue >= 0");
    ASSERTMSG(state->attribPointsAvail >= 0, "(int)attribState->attribPointsAvail >= 0");
    BroadcastPoints(state);
}

// The reverse of Apply, used when a change is acknowledged or dropped by a load. A raise that cost
// 2 and left 8 points gives 10 again, until the server's own points message brings the new figure.
// Results are held at 0 or above.
void TakeBack(CharCliAttribState* state, const CharCliAttribChange& change) {
    CharCliAttribEntry& e    = state->attrib[change.kind];
    e.baseValue              = std::max(0, e.baseValue - change.rankDelta);
    e.value                  = std::max(0, e.value - change.rankDelta);
    state->attribPointsAvail = std::max(0, state->attribPointsAvail - change.pointsDelta);
    BroadcastPoints(state);
}

// Returned ids are used again before nextId grows, so a smaller id does not mean an older change.
// Age is given only by the position in changes.
uint32_t NewId(CharCliAttribState* state) {
    if (state->freeIds.Count())
        return state->freeIds.Pop();
    return state->nextId++;
}

// Records the change, applies it and tells the interface of the entry.
uint32_t Change(CharCliAttribState* state, uint32_t kind, int32_t rankDelta, int32_t pointsDelta) {
    CharCliAttribChange change = {NewId(state), kind, rankDelta, pointsDelta};
    // Appending keeps the list oldest first, the order in which acknowledgements are matched.
    // While it is listed, the change is also put back on top of any values the server sends.
    state->changes.Add(change);
    Apply(state, change);
    // The costs depend on the rank, so they are computed after Apply has moved it and before the
    // interface is told of the entry.
    ComputeCosts(ProfessionsOf(state->agent), &state->attrib[kind]);
    BroadcastEntry(state, &state->attrib[kind]);
    return change.sequence;
}

// The server's ranks, with the player's unconfirmed changes of the kind on
// top.
void SetEntry(CharCliAttribState* state, const AttribProfessions& p, uint32_t kind, uint32_t baseRank,
              uint32_t rank) {
    CharCliAttribEntry& e = state->attrib[kind];
    e.kind                = kind;
    // Capped before the conversion, since a larger unsigned value would turn negative as int32_t.
    e.baseValue           = int32_t(std::min(baseRank, uint32_t(INT32_MAX)));
    e.value               = int32_t(std::min(rank, uint32_t(INT32_MAX)));
    for (const CharCliAttribChange& change : state->changes) {
        if (change.kind != kind)
            continue;
        int32_t rankDelta = Cut(e.baseValue, change.rankDelta);
        e.baseValue      += rankDelta;
        e.value          += rankDelta;
    }
    ComputeCosts(p, &e);
}

bool InOrder(const CharCliAttribState* state, uint32_t kind) {
    return std::binary_search(state->order.begin(), state->order.end(), kind);
}

// Keeps order ascending and free of duplicates, as InOrder's binary search requires. Inserting 5
// into {3, 7} puts it at index 1, and inserting 7 changes nothing.
void OrderInsert(CharCliAttribState* state, uint32_t kind) {
    const uint32_t* at = std::lower_bound(state->order.begin(), state->order.end(), kind);
    if (at != state->order.end() && *at == kind)
        return;
    state->order.Insert(uint32_t(at - state->order.begin()), kind);
}

// Adds the profession's kinds that are not yet shown, at rank 0, so that the player can see and
// raise them.
void InsertProfession(CharCliAttribState* state, const AttribProfessions& p, uint32_t profession, bool primary) {
    if (!profession || profession >= CHAR_PROFESSIONS)
        return;
    uint32_t position = 0;
    // The enumeration moves position on by itself and ends with a value that is no valid kind.
    for (uint32_t kind; (kind = ConstAttribEnum(profession, &position)) < CHAR_ATTRIBS;) {
        // A kind already shown may hold ranks, which the SetEntry below would reset to 0.
        if (InOrder(state, kind))
            continue;
        if (!primary && (ConstAttribGetFlags(kind) & CONST_ATTRIB_FLAG_PRIMARY_ONLY))
            continue;
        OrderInsert(state, kind);
        SetEntry(state, p, kind, 0, 0);
        BroadcastEntry(state, &state->attrib[kind]);
    }
}

// Brings the shown kinds in line with the professions. A kind goes only when the agent may not
// raise it and both its ranks are 0, so ranks from a former profession stay visible until they are
// gone.
void Refresh(CharCliAttribState* state, const AttribProfessions& p) {
    AgentId agent = state->agent;
    // The professions may have changed since the costs were computed: the
    // kinds that stay get theirs again.
    for (uint32_t i = state->order.Count(); i-- > 0;) {
        uint32_t            kind     = state->order[i];
        CharCliAttribEntry& e        = state->attrib[kind];
        const bool          mayRaise = MayRaise(p, kind);
        if (mayRaise || e.baseValue || e.value) {
            ComputeCosts(mayRaise, &e);
            continue;
        }
        state->order.DeleteOrdered(i);
        Broadcast(CHAR_UI_ATTRIB_REMOVED, CharUiAttribKind{agent, kind});
    }
    // The professions' kinds are raisable, so the loop above never takes
    // one out: they are all in while the professions stay.
    if (p.primary == state->shownPrimary && p.secondary == state->shownSecondary)
        return;
    state->shownPrimary   = p.primary;
    state->shownSecondary = p.secondary;
    InsertProfession(state, p, p.primary, true);
    InsertProfession(state, p, p.secondary, false);
}

} // namespace

// ---- Requests of the interface ----

void CharCliAttribRaise(AgentId agent, uint32_t kind) {
    ASSERTMSG(kind < CHAR_ATTRIBS, "attrib < arrsize(attribState->attrib)");
    CharCliAttribState* state = Find(agent);
    if (!state)
        return;
    // This cost was computed for the present rank and is read before Change replaces it with the
    // cost of the next one.
    int32_t cost = state->attrib[kind].raiseCost;
    // A cost of -1 marks a kind the agent may not raise. The balance already has pending raises
    // deducted, so quick repeated clicks cannot spend the same points twice.
    if (cost <= 0 || cost > state->attribPointsAvail)
        return;
    uint32_t id = Change(state, kind, 1, -cost);
    CharMsgSend15(agent, id, kind);
}

void CharCliAttribLower(AgentId agent, uint32_t kind) {
    ASSERTMSG(kind < CHAR_ATTRIBS, "attrib < arrsize(attribState->attrib)");
    CharCliAttribState* state = Find(agent);
    if (!state || !state->attrib[kind].baseValue)
        return;
    // The refund is passed by value before Change recomputes it, so the points returned are those
    // of the rank being given up. The id sent with the request is what the acknowledgement must
    // name.
    uint32_t id = Change(state, kind, -1, state->attrib[kind].refund);
    CharMsgSend14(agent, id, kind);
}

// Nothing is recorded or applied locally here, unlike a single raise or lowering. Pairs beyond the
// limit are dropped: of 20 pairs the first 16 are sent.
void CharCliAttribSendSet(AgentId agent, uint32_t count, const uint32_t kinds[], const uint32_t ranks[]) {
    if (!Find(agent))
        return;
    count = std::min(count, CHAR_ATTRIB_SET_MAX);
    CharMsgSend16(agent, kinds, count, ranks, count);
}

// ---- Queries ----

const CharCliAttribState* CharCliAttribFind(AgentId agent) {
    return Find(agent);
}

// The pointer leads into the live state and is given for kinds that are not shown too. Do not keep
// it across updates that add or remove agents.
const CharCliAttribEntry* CharCliAttribGetEntry(AgentId agent, uint32_t kind) {
    ASSERTMSG(kind < CHAR_ATTRIBS, "attrib < CHAR_ATTRIBS");
    const CharCliAttribState* state = Find(agent);
    return state ? &state->attrib[kind] : nullptr;
}

const CharCliAttribEntry* CharCliAttribEnum(AgentId agent, uint32_t* index) {
    const CharCliAttribState* state = Find(agent);
    if (!state || *index >= state->order.Count())
        return nullptr;
    // The index is a position in order, so kinds added or removed during a walk shift what
    // follows. At the end it is left unchanged.
    return &state->attrib[state->order[(*index)++]];
}

int32_t CharCliAttribGetPointsAvail2(AgentId agent) {
    const CharCliAttribState* state = Find(agent);
    return state ? state->attribPointsAvail : 0;
}

uint32_t CharCliAttribGetPointsTotal(AgentId agent) {
    const CharCliAttribState* state = Find(agent);
    return state ? state->pointsTotal : 0;
}

// ---- The server's updates ----

void CharCliAttribSetPoints(AgentId agent, uint32_t pointsAvail, uint32_t pointsTotal) {
    CharCliAttribState* state = Find(agent);
    if (state) {
        // A second creation: only the points are news.
        LogMsg(LOG_ERROR, "Char: agent %u: attribute state exists; only its points are taken", agent);
        state->pointsTotal = pointsTotal;
        CharCliAttribUpdatePoints(agent, pointsAvail);
        return;
    }
    // Inserting at the lower bound keeps the states sorted. It also shifts the later records, so
    // state pointers taken earlier must not be used afterwards.
    uint32_t           at = CharCliSortedLowerBound(States(), agent);
    CharCliAttribState record;
    record.agent             = agent;
    record.attribPointsAvail = int32_t(std::min(pointsAvail, uint32_t(INT32_MAX)));
    record.pointsTotal       = pointsTotal;
    States().Insert(at, std::move(record));
}

void CharCliAttribUpdatePoints(AgentId agent, uint32_t pointsAvail) {
    CharCliAttribState* state = FindOrLog(agent, "points update");
    if (!state)
        return;
    state->attribPointsAvail = int32_t(std::min(pointsAvail, uint32_t(INT32_MAX)));
    // The server's figure does not yet count the pending changes, so they are put on top, oldest
    // first. With 10 points from the server and a pending raise costing 4, 6 remain.
    for (const CharCliAttribChange& change : state->changes)
        state->attribPointsAvail += Cut(state->attribPointsAvail, change.pointsDelta);
    ASSERTMSG(state->attribPointsAvail >= 0, "(int)attribState->attribPointsAvail >= 0");
    Broadcast(CHAR_UI_ATTRIB_POINTS, CharUiAgentValue{agent, pointsAvail});
}

void CharCliAttribUpdateTotal(AgentId agent, uint32_t pointsTotal) {
    CharCliAttribState* state = FindOrLog(agent, "total update");
    if (!state)
        return;
    state->pointsTotal = pointsTotal;
    Broadcast(CHAR_UI_ATTRIB_TOTAL, CharUiAgentValue{agent, pointsTotal});
}

void CharCliAttribLoad(AgentId agent, uint32_t count, const uint32_t kinds[], const uint32_t baseRanks[],
                       const uint32_t ranks[]) {
    CharCliAttribState* state = FindOrLog(agent, "attribute load");
    if (!state)
        return;
    // A load replaces all ranks, so pending changes are dropped. Taking them back matters for the
    // points, which the load does not carry, and their ids become free.
    for (const CharCliAttribChange& change : state->changes) {
        TakeBack(state, change);
        state->freeIds.Add(change.sequence);
    }
    // Must be empty before the entries are filled, or SetEntry would add the dropped changes to
    // the loaded ranks.
    state->changes.SetCount(0);
    for (CharCliAttribEntry& e : state->attrib)
        e = CharCliAttribEntry{};
    state->order.SetCount(0);
    // Makes the comparison in Refresh fail, so the professions' kinds are inserted again into the
    // emptied order.
    state->shownPrimary       = UINT32_MAX;
    const AttribProfessions p = ProfessionsOf(agent);
    for (uint32_t i = 0; i < count; ++i) {
        if (!KindOk(agent, kinds[i], "attribute load"))
            continue;
        // A kind listed twice is shown once, with the ranks of its last pair.
        OrderInsert(state, kinds[i]);
        SetEntry(state, p, kinds[i], baseRanks[i], ranks[i]);
        BroadcastEntry(state, &state->attrib[kinds[i]]);
    }
    Refresh(state, p);
}

void CharCliAttribSetValue(AgentId agent, uint32_t kind, uint32_t baseRank, uint32_t rank) {
    CharCliAttribState* state = FindOrLog(agent, "attribute value");
    if (!state || !KindOk(agent, kind, "attribute value"))
        return;
    const AttribProfessions p = ProfessionsOf(agent);
    OrderInsert(state, kind);
    SetEntry(state, p, kind, baseRank, rank);
    BroadcastEntry(state, &state->attrib[kind]);
    // Runs after the entry is set: if the new ranks are 0 and the agent may not raise the kind,
    // Refresh takes it out again.
    Refresh(state, p);
}

void CharCliAttribAckChange(AgentId agent, uint32_t sequence) {
    CharCliAttribState* state = FindOrLog(agent, "attribute acknowledgement");
    if (!state)
        return;
    // The server answers in order: any other id names no change of ours.
    if (!state->changes.Count() || state->changes[0].sequence != sequence) {
        LogMsg(LOG_ERROR, "Char: agent %u: acknowledgement %u is not of the oldest change; ignored", agent, sequence);
        return;
    }
    // Copied, because the element is deleted below while its id is still needed.
    CharCliAttribChange change = state->changes[0];
    TakeBack(state, change);
    state->changes.DeleteOrdered(0);
    state->freeIds.Add(change.sequence);
}

// Having no state is no error here, so nothing is logged.
void CharCliAttribRecompute(AgentId agent) {
    if (CharCliAttribState* state = Find(agent))
        Refresh(state, ProfessionsOf(agent));
}

void CharCliAttribRemove(AgentId agent) {
    CharCliSortedRemove(States(), agent);
}
