// The party client's protocol: the party messages of the game server, the
// requests and their local guards, and the party text tables.
#include <algorithm>
#include <cstring>
#include <initializer_list>

#include "Base/Rtl/Log.h"
#include "Client/AgentView/AvCharMembership.h"
#include "Client/Char/Cli/ChCliApi.h"
#include "Client/Comm/CommCli.h"
#include "Client/Const/ConstMission.h"
#include "Client/Mission/Cli/MsCliApi.h"
#include "Client/Party/Cli/PyCliInt.h"
#include "Engine/Text/Text.h"
#include "Net/Msg/MsgFields.h"
#include "Net/Msg/MsgSchemas.h"

using PartyClient::Party;

namespace {

constexpr uint32_t COMM_CHANNEL_PARTY = 10;
constexpr uint32_t STRING_NONE        = 100298;
constexpr uint32_t STRING_REFUSED     = 2599;
constexpr uint32_t TEXT_PARAM_NUMBER  = 1;
constexpr uint32_t TEXT_PARAM_CODED   = 10;

// String ids of the party text codes; STRING_NONE rows fall back to code 43's.
constexpr uint32_t s_partyTexts[PARTY_TEXTS] = {
    2560, 2561, STRING_NONE, 2563, 2564, 2565, STRING_NONE, 2567, 2568, 2569,       //  0- 9
    2570, 2571, 2572, 2573, 2574, 2575, 2576, 2577, 2578, 2579,                     // 10-19
    2580, 2581, 2582, 2583, 2584, 2585, 2586, 2587, 2588, 2589,                     // 20-29
    2590, 2591, 2592, 2593, STRING_NONE, 2594, 2595, 2596, 2597, 2598,              // 30-39
    2600, STRING_NONE, STRING_NONE, 2599, 2603, 2604, 2605, 2601, 2602, 2606,       // 40-49
    2607, 2608, 2609, 2611, 2612, 2613, 2610, 2614, 2615, 2616,                     // 50-59
    2617, 2618, 2619, 2626, 2627, 2628, 2629, 2630, 2631, 57809,                    // 60-69
    2632, 82876, 2633, 2634, 2635, 2636, 2637, 2638, 2639, 2640,                    // 70-79
    2641,                                                                           // 80
};
constexpr uint32_t s_textStrings[PARTY_TEXT_STRINGS] = {33746, 2620, 2621, 2622, 2623, 2624, 2625, 51804};

constexpr uint32_t MAX_ROWS = 64;
MsgRecvRow         s_recvRows[MAX_ROWS];

// A format's first word is its message id, so the search compares that word row by row. Null means
// an id outside the party table, which Dispatch passes over.
const MsgSendRow* FormatOf(uint32_t msgId) {
    for (uint32_t i = 0; i < g_msgGamePartyRecvCount; ++i)
        if (g_msgGamePartyRecv[i].format[0] == msgId)
            return &g_msgGamePartyRecv[i];
    return nullptr;
}

PartyClientContext* Ctx() {
    return PartyCliContext();
}

// The payload is four words, zeroed first, so words the caller leaves out reach the receivers as
// 0. More than four would overrun it. It lives on this stack frame, as do some of the texts it
// points to, so a receiver that needs them after the call must copy them.
void Broadcast(uint32_t code, std::initializer_list<uintptr_t> words) {
    uintptr_t payload[4] = {};
    size_t    n          = 0;
    for (uintptr_t w : words)
        payload[n++] = w;
    PartyCliBroadcast(code, payload);
}

uintptr_t Ptr(const void* p) {
    return reinterpret_cast<uintptr_t>(p);
}

// Null is accepted because PartyCliTextOf returns it for codes at or above PARTY_TEXTS.
void PrintCoded(const char16_t* text) {
    if (text)
        CommCliPrintCoded(COMM_CHANNEL_PARTY, text);
}

bool Leader() {
    return Ctx()->m_flags & PARTY_FLAG_LEADER;
}

// True while a guide, cancel or start request still waits for its answer. The sender sets the flag
// after sending. Messages 440 to 442 clear the guide flag, 470 and 473 the cancel flag, and 473
// and 483 to 485 the start flag, while 434 clears all three. A new request that gets no such
// answer would leave its flag blocking the others.
bool Pending() {
    return Ctx()->m_flags & (PARTY_FLAG_GUIDE_PENDING | PARTY_FLAG_CANCEL_PENDING | PARTY_FLAG_START_PENDING);
}

// A request that needs an own party is refused when there is none: a 434
// from the server can remove it between the interface's test and its call.
bool OwnPartyOrRefuse(uint32_t requestId) {
    if (Ctx()->m_partyClient)
        return true;
    LogMsg(LOG_ERROR, "Party: request %u refused: no own party", requestId);
    const char16_t* text = PartyCliTextOf(43);
    PrintCoded(text);
    Broadcast(PARTY_UI_REFUSED, {43, Ptr(text)});
    return false;
}

// The party a member message adds to: the one being built when it has the
// id, else the party number rules.
Party* AddTarget(uint32_t partyId, bool* building) {
    // The building flag tells the handlers of 447, 450 and 459 to hold back their broadcast, since
    // a party under construction is not stored until message 467. The result can be null, with the
    // flag false.
    Party* b  = Ctx()->m_partyBuilding;
    *building = b && b->partyId == partyId;
    return *building ? b : PartyCliFindParty(partyId);
}

void Refuse(uint32_t code) {
    const char16_t* text = PartyCliTextOf(code);
    PrintCoded(text);
    Broadcast(PARTY_UI_REFUSED, {code, Ptr(text)});
}

// Sends the same broadcast as message 483, so the interface handles a local refusal like one from
// the server. PARTY_TEXT_STRINGS in the second word is one past the last valid index and means
// that no text string is meant.
void ResultRefusal(uint32_t code) {
    Ctx()->m_flags &= ~PARTY_FLAG_START_PENDING;
    Broadcast(PARTY_UI_RESULT, {code, PARTY_TEXT_STRINGS, Ptr(PartyCliTextOf(code))});
}

// The first word is the request id and the length follows from the word count: {155, mode} goes
// out as 8 bytes. The buffer holds eight words and the loop does not check; the longest caller,
// request 177, uses six.
void SendWords(std::initializer_list<uint32_t> words) {
    uint32_t msg[8];
    size_t   n = 0;
    for (uint32_t w : words)
        msg[n++] = w;
    PartyCliSend(msg, uint32_t(n * 4));
}

// ---- Receive handlers ----

void OnOwnParty(uint32_t partyId, uint32_t leader) {
    // The request flags are cleared before the party is looked up, so they are released even when
    // the message is then dropped.
    PartyClientContext* c = Ctx();
    c->m_flags &= ~(PARTY_FLAG_GUIDE_PENDING | PARTY_FLAG_CANCEL_PENDING | PARTY_FLAG_START_PENDING);
    // Kept for the comparison below, because a party id of 0 leaves the own party as it is and
    // must not cost the caller order.
    Party* const before = c->m_partyClient;
    if (partyId != 0)
        c->m_partyClient = partyId < c->m_parties.size() ? c->m_parties[partyId] : nullptr;
    // The caller order holds indexes into the own party's players: another
    // party's list would be read through them, past its end.
    if (c->m_partyClient != before)
        c->m_callerOrder.clear();
    // Without an own party there is nothing to lead, so the leader flag goes too and the requests
    // that need a leader stay blocked.
    if (!c->m_partyClient) {
        PartyCliDrop(434, "names party %u, which is not known: no own party", partyId);
        c->m_flags &= ~PARTY_FLAG_LEADER;
        return;
    }
    if (leader)
        c->m_flags |= PARTY_FLAG_LEADER;
    else
        c->m_flags &= ~PARTY_FLAG_LEADER;
    Broadcast(PARTY_UI_OWN_PARTY, {partyId, leader});
    if (leader)
        PartyCliBroadcast(PARTY_UI_LEADER, nullptr);
    AvCharRefreshAllMembership();
}

void OnGuideEntry(const MsgFields& m, bool batch) {
    // The table is indexed by slot and may hold null holes: slot 5 arriving in an empty table
    // makes it six long, with 0 to 4 null. An entry already in the slot is overwritten in place,
    // so its address stays the same.
    auto&          entries = Ctx()->m_guideEntries;
    const uint32_t slot    = m.U(1);
    if (entries.size() >= PARTY_GUIDE_SLOTS)
        return;
    if (entries.size() <= slot)
        entries.resize(slot + 1, nullptr);
    PartyGuideEntry* e = entries[slot];
    if (!e)
        e = entries[slot] = new PartyGuideEntry{};
    e->slot = slot;
    e->kind = m.U(2);
    m.Text(3, e->name, PARTY_GUIDE_NAME_CHARS);
    e->value        = m.U(4);
    e->byteValue    = m.U(5);
    e->tournamentId = m.U(6);
    // Message 437 delivers entries without a broadcast, so that a run of them can be announced
    // once by message 438. Entries of kind 6 are not announced here either.
    if (!batch && e->kind != 6)
        PartyCliBroadcast(PARTY_UI_GUIDE_CHANGED, nullptr);
}

void OnBuildStart(uint32_t partyId) {
    // One party is built at a time: 466 starts it, 447, 450 and 459 fill it, and 467 commits it. A
    // start that finds an unfinished party frees it first, or its memory would be lost when the
    // pointer is replaced.
    PartyClientContext* c = Ctx();
    if (c->m_partyBuilding) {
        PartyCliDrop(466, "party %u started while party %u is being built: the old one is dropped", partyId,
                     c->m_partyBuilding->partyId);
        PartyCliFreeParty(c, c->m_partyBuilding);
    }
    c->m_partyBuilding = PartyCliNewParty(partyId);
}

void OnBuildCommit(uint32_t partyId) {
    PartyClientContext* c = Ctx();
    Party*              b = c->m_partyBuilding;
    if (!b || b->partyId != partyId) {
        PartyCliDrop(467, "party %u committed without being built", partyId);
        return;
    }
    // Cleared before the party is handed on, because below it is either freed or owned by the
    // party table, and later member messages must not reach it through this pointer.
    c->m_partyBuilding = nullptr;
    Party* existing    = PartyCliFindParty(partyId);
    if (existing) {
        // The new players call no target yet, and the old indexes name others.
        if (existing == c->m_partyClient)
            c->m_callerOrder.clear();
        // The lists are moved into the existing record instead of replacing it, so the own party
        // pointer and the invitation lists that refer to it stay valid. Its link and value are
        // kept as well. The emptied record is then freed.
        existing->players     = std::move(b->players);
        existing->henchmen    = std::move(b->henchmen);
        existing->heroes      = std::move(b->heroes);
        existing->rosterDirty = true;
        PartyCliFreeParty(c, b);
    } else {
        // With no record of that id yet, the built party itself is stored and must not be freed
        // here.
        b->rosterDirty = true;
        PartyCliStoreParty(b);
    }
    AvCharRefreshAllMembership();
}

// Member messages that change or remove a player of an existing party.
bool PlayerOf(uint32_t msgId, uint32_t partyId, uint32_t playerId, Party** party, PartyPlayer** player) {
    *party = PartyCliFindParty(partyId);
    // On false the player pointer is left unset, so callers must return at once. On true it points
    // into the party's player vector and holds until that vector changes.
    if (!*party) {
        PartyCliDrop(msgId, "no party %u", partyId);
        return false;
    }
    for (PartyPlayer& p : (*party)->players)
        if (p.playerId == playerId) {
            *player = &p;
            return true;
        }
    PartyCliDrop(msgId, "no player %u in party %u", playerId, partyId);
    return false;
}

void OnPlayerFlag(uint32_t msgId, const MsgFields& m) {
    Party*       p;
    PartyPlayer* pl;
    if (!PlayerOf(msgId, m.U(1), m.U(2), &p, &pl))
        return;
    uint32_t code = 0;
    // The messages come in pairs, but not in the same order: 460 clears and 461 sets bit 2, while
    // 462 sets and 463 clears bit 0. The broadcast goes out even when the bit already had that
    // value.
    switch (msgId) {
    case 460: pl->flags &= ~4u; code = PARTY_UI_PLAYER_FLAG2_CLEARED; break;
    case 461: pl->flags |= 4u; code = PARTY_UI_PLAYER_FLAG2_SET; break;
    case 462: pl->flags |= 1u; code = PARTY_UI_PLAYER_FLAG0_SET; break;
    case 463: pl->flags &= ~1u; code = PARTY_UI_PLAYER_FLAG0_CLEARED; break;
    // Reached by message 465, which carries the new state of bit 1 in its third field instead of
    // having one message for set and one for clear.
    default:
        pl->flags = m.U(3) ? pl->flags | 2u : pl->flags & ~2u;
        code      = PARTY_UI_PLAYER_FLAG1;
        break;
    }
    Broadcast(code, {PartyCliNumberOf(p), Ptr(pl)});
}

void OnPlayerRemove(uint32_t partyId, uint32_t playerId) {
    Party*       p;
    PartyPlayer* pl;
    if (!PlayerOf(464, partyId, playerId, &p, &pl))
        return;
    PartyClientContext* c     = Ctx();
    // Taken while the pointer is still valid; the erase below invalidates it, which is why the
    // broadcast carries the player id and not the record.
    const uint32_t      index = uint32_t(pl - p->players.data());
    if (p == c->m_partyClient) {
        // The caller order holds indexes into this list.
        auto& order = c->m_callerOrder;
        // The removed player's index is dropped and the higher ones move down by one with the
        // list. Removing index 2 from the order {2, 0, 3} leaves {0, 3}, then {0, 2}.
        order.erase(std::remove(order.begin(), order.end(), index), order.end());
        for (uint32_t& i : order)
            i -= i > index ? 1 : 0;
    }
    p->players.erase(p->players.begin() + index);
    p->rosterDirty = true;
    Broadcast(PARTY_UI_PLAYER_REMOVED, {PartyCliNumberOf(p), playerId});
    // An agent id of 0 means there is no agent to refresh. The refresh comes after the erase, so
    // that it works on the changed party.
    if (AgentId agent = CharCliPlayerGetAgentId(playerId))
        AvCharRefreshMembership(agent);
}

void OnInvite(uint32_t msgId, uint32_t partyId) {
    PartyClientContext* c = Ctx();
    Party*              p = PartyCliFindParty(partyId);
    if (!p) {
        PartyCliDrop(msgId, "no party %u", partyId);
        return;
    }
    // 452 and 453 add to the outgoing and incoming list; 454 and 457 remove from the outgoing one,
    // 455 and 456 from the incoming one.
    const bool adding = msgId == 452 || msgId == 453;
    if (adding) {
        // The link field records which list holds the party, so a party is in one list at most.
        // Link and list must change together.
        if (p->link != PartyClient::LIST_NONE) {
            PartyCliDrop(msgId, "party %u is already in an invitation list", partyId);
            return;
        }
        const bool in = msgId == 453;
        p->link       = in ? PartyClient::LIST_IN : PartyClient::LIST_OUT;
        (in ? c->m_invitesIn : c->m_invitesOut).push_back(p);
        Broadcast(in ? PARTY_UI_INVITE_IN : PARTY_UI_INVITE_OUT, {PartyCliNumberOf(p)});
        return;
    }
    const bool in     = msgId == 455 || msgId == 456;
    auto&      list   = in ? c->m_invitesIn : c->m_invitesOut;
    const auto wanted = in ? PartyClient::LIST_IN : PartyClient::LIST_OUT;
    if (p->link != wanted) {
        PartyCliDrop(msgId, "party %u is not in that invitation list", partyId);
        return;
    }
    // The link test above is what lets this find be used unchecked: erasing at end() would be
    // undefined behaviour.
    list.erase(std::find(list.begin(), list.end(), p));
    p->link                 = PartyClient::LIST_NONE;
    // The table is indexed by the distance from 454, so message 455 reports reason 0 and message
    // 456 reason 2. The order of the ids matters here.
    const uint32_t reason[] = {1, 0, 2, 3};  // 454 .. 457
    Broadcast(PARTY_UI_INVITE_LEFT, {PartyCliNumberOf(p), reason[msgId - 454]});
}

void OnEntryState(uint32_t state, uint32_t flag, const char16_t* text) {
    PartyClientContext* c = Ctx();
    // Done before the test for an unchanged state, because a repeated state still answers a
    // waiting request and can still change the notice flag.
    c->m_flags &= ~(PARTY_FLAG_CANCEL_PENDING | PARTY_FLAG_START_PENDING | PARTY_FLAG_NOTICE);
    if (state && flag)
        c->m_flags |= PARTY_FLAG_NOTICE;
    if (state == c->m_entryState)
        return;
    // The lock follows the step from zero to nonzero and the unlock the step back. The states 0,
    // 1, 2, 0 lock once at 1 and unlock once at the last 0; the change from 1 to 2 is merely
    // stored. Both broadcasts go out while the lock is held.
    if (state && !c->m_entryState) {
        PartyCliLock();
        Broadcast(PARTY_UI_ENTERING, {1});
        if (text && text[0])
            Broadcast(PARTY_UI_NOTICE, {Ptr(text), flag, 0});
    } else if (!state) {
        Broadcast(PARTY_UI_ENTERING, {0});
        PartyCliUnlock();
    }
    // Written last, so a receiver that reads the state during the broadcasts above still sees the
    // previous one.
    c->m_entryState = state;
}

// Handles one decoded message: most cases change the context first and then broadcast, so
// receivers find the new state. Ids not listed go on to the party search. For an unknown party
// some cases log a drop, while others, such as 447 and 448, ignore the message silently.
bool Handle(uint32_t msgId, const MsgFields& m) {
    PartyClientContext* c = Ctx();
    switch (msgId) {
    case 434: OnOwnParty(m.U(1), m.U(2)); break;
    case 435: OnGuideEntry(m, false); break;
    case 437: OnGuideEntry(m, true); break;
    case 436:
        PartyCliClearGuide(c);
        PartyCliBroadcast(PARTY_UI_GUIDE_CHANGED, nullptr);
        break;
    case 438: PartyCliBroadcast(PARTY_UI_GUIDE_CHANGED, nullptr); break;
    case 439: {
        const uint32_t slot = m.U(1);
        if (slot >= c->m_guideEntries.size()) {
            PartyCliDrop(439, "guide slot %u beyond the table", slot);
            break;
        }
        // The slot is set to null rather than erased, because erasing would shift the later
        // entries away from their slot numbers. Deleting a hole that is already null does no harm.
        delete c->m_guideEntries[slot];
        c->m_guideEntries[slot] = nullptr;
        PartyCliBroadcast(PARTY_UI_GUIDE_CHANGED, nullptr);
        break;
    }
    case 440: {
        c->m_flags &= ~PARTY_FLAG_GUIDE_PENDING;
        const char16_t* text = PartyCliTextOf(m.U(1));
        PrintCoded(text);
        Broadcast(PARTY_UI_GUIDE_REFUSED, {m.U(1), Ptr(text)});
        break;
    }
    case 441:
        // This lock is released by message 442, so the party stays locked while the guide is open.
        PartyCliLock();
        c->m_flags = (c->m_flags & ~PARTY_FLAG_GUIDE_PENDING) | PARTY_FLAG_GUIDE_OPEN;
        Broadcast(PARTY_UI_GUIDE_OPEN, {1});
        break;
    case 442:
        PartyCliClearGuide(c);
        PartyCliBroadcast(PARTY_UI_GUIDE_CHANGED, nullptr);
        c->m_flags &= ~(PARTY_FLAG_GUIDE_PENDING | PARTY_FLAG_GUIDE_OPEN);
        Broadcast(PARTY_UI_GUIDE_OPEN, {0});
        PartyCliUnlock();
        break;
    case 443: {
        // The text is a local buffer, gone once the case ends. The payload order of text, flag and
        // value is the one OnEntryState uses, which passes 0 as the value.
        char16_t text[122];
        m.Text(3, text, 122);
        c->m_flags = m.U(2) ? c->m_flags | PARTY_FLAG_NOTICE : c->m_flags & ~PARTY_FLAG_NOTICE;
        Broadcast(PARTY_UI_NOTICE, {Ptr(text), m.U(2), m.U(1)});
        break;
    }
    case 444: {
        const char16_t* text = PartyCliTextOf(m.U(1));
        PrintCoded(text);
        Broadcast(PARTY_UI_REFUSED, {m.U(1), Ptr(text)});
        break;
    }
    case 445:
        c->m_guideValue = m.U(1);
        // The tournament notice reads the entry state.
        MissionCliTournUpdateNotice();
        break;
    case 446:
        c->m_flags = m.U(1) ? c->m_flags | PARTY_FLAG_MODE : c->m_flags & ~PARTY_FLAG_MODE;
        Broadcast(PARTY_UI_MODE, {m.U(1)});
        break;
    case 447: {
        bool   building;
        Party* p = AddTarget(m.U(1), &building);
        if (!p)
            break;
        // A henchman already in the party is left as it is: the message returns early, with no
        // second entry and no broadcast.
        for (const PartyHenchman& h : p->henchmen)
            if (h.agentId == m.U(2))
                return true;
        PartyHenchman h{};
        h.agentId = m.U(2);
        m.Text(3, h.name, PARTY_NAME_CHARS);
        h.value1 = m.U(4);
        h.value2 = m.U(5);
        p->henchmen.push_back(h);
        p->rosterDirty = true;
        if (!building) {
            // The pointer is into the vector and is invalidated when the list next grows or an
            // earlier entry is erased.
            Broadcast(PARTY_UI_HENCHMAN_ADDED, {PartyCliNumberOf(p), Ptr(&p->henchmen.back())});
            AvCharRefreshMembership(h.agentId);
        }
        break;
    }
    case 448: {
        Party* p = PartyCliFindParty(m.U(1));
        if (!p)
            break;
        for (size_t i = 0; i < p->henchmen.size(); ++i)
            if (p->henchmen[i].agentId == m.U(2)) {
                // The erase shifts the list, so the loop stops at once; this break leaves the
                // loop, and the one after it leaves the switch.
                p->henchmen.erase(p->henchmen.begin() + i);
                p->rosterDirty = true;
                Broadcast(PARTY_UI_HENCHMAN_REMOVED, {PartyCliNumberOf(p), m.U(2)});
                AvCharRefreshMembership(m.U(2));
                break;
            }
        break;
    }
    case 449: {
        Party* p = PartyCliFindParty(m.U(1));
        if (!p) {
            PartyCliDrop(449, "no party %u", m.U(1));
            break;
        }
        p->henchmen.clear();
        p->rosterDirty = true;
        Broadcast(PARTY_UI_HENCHMEN_CLEARED, {PartyCliNumberOf(p)});
        AvCharRefreshAllMembership();
        break;
    }
    case 450: {
        bool   building;
        Party* p = AddTarget(m.U(1), &building);
        if (!p)
            break;
        // The initializer follows the member order of PartyHero and not the field order of the
        // message. The agent id is in field 3 here, while the henchman messages have it in field
        // 2.
        p->heroes.push_back({m.U(3), m.U(2), m.U(4), {0, 0}, m.U(5)});
        p->rosterDirty = true;
        if (!building) {
            Broadcast(PARTY_UI_HERO_ADDED, {PartyCliNumberOf(p), Ptr(&p->heroes.back())});
            AvCharRefreshMembership(m.U(3));
        }
        break;
    }
    case 451: {
        Party* p = PartyCliFindParty(m.U(1));
        if (!p)
            break;
        for (size_t i = 0; i < p->heroes.size(); ++i)
            if (p->heroes[i].agentId == m.U(3)) {
                // Read before the erase destroys the entry. A hero id of 0 is removed without a
                // broadcast.
                const uint32_t heroId = p->heroes[i].heroId;
                p->heroes.erase(p->heroes.begin() + i);
                p->rosterDirty = true;
                if (heroId)
                    Broadcast(PARTY_UI_HERO_REMOVED, {PartyCliNumberOf(p), m.U(3), m.U(2), heroId});
                break;
            }
        // Outside the loop on purpose of effect: the agent is refreshed even when no hero with its
        // id was found.
        AvCharRefreshMembership(m.U(3));
        break;
    }
    case 452: case 453: case 454: case 455: case 456: case 457: OnInvite(msgId, m.U(1)); break;
    case 458:
        c->m_flags = m.U(1) ? c->m_flags | PARTY_FLAG_LEADER : c->m_flags & ~PARTY_FLAG_LEADER;
        PartyCliBroadcast(PARTY_UI_LEADER, nullptr);
        break;
    case 459: {
        bool   building;
        Party* p = AddTarget(m.U(1), &building);
        if (!p) {
            PartyCliDrop(459, "no party %u", m.U(1));
            break;
        }
        // The mask keeps the two low bits of field 3, so 7 is stored as 3; bit 2 is left to
        // message 461.
        p->players.push_back({m.U(2), 0, m.U(3) & 3});
        p->rosterDirty = true;
        if (!building)
            Broadcast(PARTY_UI_PLAYER_ADDED, {PartyCliNumberOf(p), Ptr(&p->players.back())});
        break;
    }
    case 460: case 461: case 462: case 465: OnPlayerFlag(msgId, m); break;
    case 463: {
        // Tested here first so that an unknown party is passed over silently. PlayerOf would log
        // it as a drop; an unknown player in a known party still is. Message 464 does the same.
        if (!PartyCliFindParty(m.U(1)))
            break;
        OnPlayerFlag(msgId, m);
        break;
    }
    case 464: {
        if (!PartyCliFindParty(m.U(1)))
            break;
        OnPlayerRemove(m.U(1), m.U(2));
        break;
    }
    case 466: OnBuildStart(m.U(1)); break;
    case 467: OnBuildCommit(m.U(1)); break;
    case 468: {
        char16_t text[122];
        m.Text(1, text, 122);
        Broadcast(0x100000aa, {Ptr(text)});
        break;
    }
    case 469:
        c->m_flags |= PARTY_FLAG_BIT8;
        PartyCliBroadcast(PARTY_UI_BIT8, nullptr);
        break;
    case 470: {
        c->m_flags &= ~PARTY_FLAG_CANCEL_PENDING;
        const char16_t* text = PartyCliTextOf(m.U(1));
        PrintCoded(text);
        Broadcast(PARTY_UI_CANCEL_REPLY, {m.U(1), Ptr(text)});
        break;
    }
    case 471: {
        uint32_t       count = 0;
        const uint8_t* values = m.Array(1, &count);
        c->m_summaryValues.resize(count);
        // The array is packed 16-bit values, widened here to 32 bits. Value i starts at byte 2 *
        // i, and the copy through memcpy avoids reading a misaligned address.
        for (uint32_t i = 0; i < count; ++i) {
            uint16_t v;
            std::memcpy(&v, values + 2 * i, 2);
            c->m_summaryValues[i] = v;
        }
        uint32_t       triples = 0;
        const uint8_t* group   = m.Group(&triples);
        // Three words make 12 bytes per group, so two groups give 6 words and a copy of 24 bytes.
        // With no groups the copy is skipped, as the pointers may then be null.
        c->m_summaryTriples.resize(3 * size_t(triples));
        if (triples)
            std::memcpy(c->m_summaryTriples.data(), group, 12 * size_t(triples));
        // Set once both arrays are filled; from then on PartyCliRequestSummary answers from them
        // without asking the server.
        c->m_summaryValid = 1;
        // The payload's one word points to this pair of vector addresses, which exists just for
        // the length of the broadcast.
        const uintptr_t arrays[2] = {Ptr(&c->m_summaryValues), Ptr(&c->m_summaryTriples)};
        Broadcast(PARTY_UI_SUMMARY, {Ptr(arrays)});
        break;
    }
    case 472:
        c->m_flags |= PARTY_FLAG_BIT5;
        PartyCliBroadcast(PARTY_UI_BIT5, nullptr);
        break;
    case 473: {
        char16_t text[122];
        m.Text(3, text, 122);
        OnEntryState(m.U(1), m.U(2), text);
        // Must follow OnEntryState, since the notice reads the state stored there.
        MissionCliTournUpdateNotice();
        break;
    }
    case 475: {
        Party* p = PartyCliFindParty(m.U(1));
        if (!p)
            break;
        p->value = m.U(2);
        Broadcast(PARTY_UI_VALUE, {PartyCliNumberOf(p), p->value});
        break;
    }
    // Messages 483 to 485 share one broadcast of code, string index and text. An out-of-range
    // value marks what does not apply: 483 gives a code and no index, 484 a text of its own with
    // neither, and 485 an index and no code.
    case 483: {
        c->m_flags &= ~PARTY_FLAG_START_PENDING;
        Broadcast(PARTY_UI_RESULT, {m.U(1), PARTY_TEXT_STRINGS, Ptr(PartyCliTextOf(m.U(1)))});
        break;
    }
    case 484: {
        char16_t text[122];
        m.Text(1, text, 122);
        c->m_flags &= ~PARTY_FLAG_START_PENDING;
        Broadcast(PARTY_UI_RESULT, {PARTY_TEXTS, PARTY_TEXT_STRINGS, Ptr(text)});
        break;
    }
    case 485:
        c->m_flags &= ~PARTY_FLAG_START_PENDING;
        Broadcast(PARTY_UI_RESULT, {PARTY_TEXTS, m.U(1), Ptr(PartyCliTextStringOf(m.U(1)))});
        break;
    case 486: Broadcast(PARTY_UI_TEXT_STRING, {m.U(1), Ptr(PartyCliTextStringOf(m.U(1)))}); break;
    default: return PartyCliSearchHandle(msgId, m);
    }
    return true;
}

uint32_t Dispatch(const void* msg, void*) {
    // The id is the message's first word and picks the format by which MsgFields reads the rest.
    // Unknown ids are ignored, and the return value is 1 in either case.
    uint32_t msgId;
    std::memcpy(&msgId, msg, 4);
    if (const MsgSendRow* row = FormatOf(msgId)) {
        MsgFields m(msg, *row);
        Handle(msgId, m);
    }
    return 1;
}

// Request 164 .. 166's shared guard: 81 when allowed.
uint32_t StartCode(uint32_t allowed) {
    // The order decides which refusal is shown: a waiting request gives 2, an entry under way 43,
    // a player who is not the leader 56.
    if (Pending())
        return 2;
    return Ctx()->m_entryState ? 43 : Leader() ? allowed : 56;
}

} // namespace

void PartyCliRegisterMessages(uint32_t protocol) {
    // Each row of the receive table gets the same handler, Dispatch, which tells the messages
    // apart by id. A longer table needs a larger MAX_ROWS.
    static_assert(MAX_ROWS >= 52);
    for (uint32_t i = 0; i < g_msgGamePartyRecvCount && i < MAX_ROWS; ++i) {
        const MsgSendRow& row = g_msgGamePartyRecv[i];
        s_recvRows[i]         = {row.format, row.count, Dispatch};
    }
    MsgChannelRegister(protocol, nullptr, g_msgGamePartySend, g_msgGamePartySendCount, s_recvRows,
                       g_msgGamePartyRecvCount);
}

const char16_t* PartyCliTextOf(uint32_t code) {
    // Codes run from 0 to 80, so PARTY_TEXTS itself has no text and can serve as the "no code"
    // value elsewhere.
    if (code >= PARTY_TEXTS)
        return nullptr;
    uint32_t id = s_partyTexts[code];
    if (id == STRING_NONE)
        id = STRING_REFUSED;
    // These texts contain numbers from the current mission's data. Without a row for the mission
    // the text is encoded with no parameters.
    if (code == 47 || code == 48 || code == 69) {
        const MissionId mission = MissionCliGetMissionId();
        const ConstMissionClientData* row = mission < CONST_MISSIONS ? ConstMissionGetClientData(mission) : nullptr;
        if (!row)
            return TextEncodeString(id);
        // Parameters are pairs of kind and value, closed by 0u. The number is a difference of two
        // words: 8 and 6 give 2.
        if (code == 69)
            return TextEncodeStringParams(id, TEXT_PARAM_NUMBER, row->word[7] - row->word[8], 0u);
        return TextEncodeStringParams(id, TEXT_PARAM_NUMBER, row->word[12], TEXT_PARAM_NUMBER, row->word[13], 0u);
    }
    // The parameter here is itself an encoded string, hence the coded kind instead of the number
    // kind.
    if (code == 71)
        return TextEncodeStringParams(id, TEXT_PARAM_CODED, TextEncodeString(82779), 0u);
    return TextEncodeString(id);
}

const char16_t* PartyCliTextStringOf(uint32_t index) {
    return index < PARTY_TEXT_STRINGS ? TextEncodeString(s_textStrings[index]) : nullptr;
}

void PartyCliGuideOpen() {
    if (!OwnPartyOrRefuse(152))
        return;
    // The first condition that holds picks the refusal; PARTY_TEXTS means allowed, as it is no
    // valid code. Closing uses the same chain with the open test reversed.
    uint32_t code = Pending() ? 2 : (Ctx()->m_flags & PARTY_FLAG_GUIDE_OPEN) ? 43 : !Leader() ? 56 : PARTY_TEXTS;
    if (code != PARTY_TEXTS)
        return Refuse(code);
    SendWords({152});
    // Held until 440 refuses or 441 opens the guide; the open flag itself is not set here but by
    // the server's answer.
    Ctx()->m_flags |= PARTY_FLAG_GUIDE_PENDING;
}

void PartyCliGuideClose() {
    if (!OwnPartyOrRefuse(153))
        return;
    uint32_t code = Pending() ? 2 : !(Ctx()->m_flags & PARTY_FLAG_GUIDE_OPEN) ? 43 : !Leader() ? 56 : PARTY_TEXTS;
    if (code != PARTY_TEXTS)
        return Refuse(code);
    SendWords({153});
    Ctx()->m_flags |= PARTY_FLAG_GUIDE_PENDING;
}

void PartyCliRequestSummary() {
    PartyClientContext* c = Ctx();
    // Until a summary has arrived, the request goes to the server, and message 471 makes the
    // broadcast later. Afterwards the stored arrays are broadcast at once.
    if (!c->m_summaryValid)
        return SendWords({154});
    const uintptr_t arrays[2] = {Ptr(&c->m_summaryValues), Ptr(&c->m_summaryTriples)};
    Broadcast(PARTY_UI_SUMMARY, {Ptr(arrays)});
}

void PartyCliSetMode(uint32_t mode) {
    if (!OwnPartyOrRefuse(155))
        return;
    // The flag changes at once, without waiting for the server, and message 446 can set it anew. A
    // mode other than 1 clears the flag but is sent as given.
    Ctx()->m_flags = mode == 1 ? Ctx()->m_flags | PARTY_FLAG_MODE : Ctx()->m_flags & ~PARTY_FLAG_MODE;
    SendWords({155, mode});
}

namespace {
void InviteReply(uint32_t requestId, uint32_t partyId, PartyClient::PartyList list) {
    if (!OwnPartyOrRefuse(requestId) || !Leader())
        return;
    Party* p = PartyCliFindParty(partyId);
    // The link must match the list, so that incoming invitations can be accepted or declined and
    // outgoing ones withdrawn. The lists stay as they are here; messages 454 to 457 take the party
    // out.
    if (!p || p->link != list) {
        LogMsg(LOG_ERROR, "Party: request %u for party %u, which is not in its invitation list", requestId, partyId);
        return;
    }
    SendWords({requestId, partyId});
}

void LeaderRequest(uint32_t requestId, uint32_t value) {
    if (OwnPartyOrRefuse(requestId) && Leader())
        SendWords({requestId, value});
}
} // namespace

void PartyCliAcceptInvite(uint32_t partyId) { InviteReply(156, partyId, PartyClient::LIST_IN); }
void PartyCliWithdrawInvite(uint32_t partyId) { InviteReply(157, partyId, PartyClient::LIST_OUT); }
void PartyCliDeclineInvite(uint32_t partyId) { InviteReply(158, partyId, PartyClient::LIST_IN); }
void PartyCliInviteAgent(PartyAgentId agent) { LeaderRequest(159, agent); }
void PartyCliInvitePlayer(PartyPlayerId player) { LeaderRequest(160, player); }
void PartyCliKickHenchman(PartyAgentId agent) { LeaderRequest(168, agent); }
void PartyCliKickPlayer(PartyPlayerId player) { LeaderRequest(169, player); }

void PartyCliInviteName(const char16_t name[]) {
    if (!OwnPartyOrRefuse(161) || !Leader())
        return;
    struct {
        uint32_t id;
        char16_t name[PARTY_NAME_CHARS];
    } msg{161, {}};
    // At most PARTY_NAME_CHARS - 1 characters are copied into a zeroed array, so the name stays
    // terminated even when cut. A null name is sent as an empty one, and the message has the same
    // size for any name.
    for (uint32_t i = 0; name && i + 1 < PARTY_NAME_CHARS && name[i]; ++i)
        msg.name[i] = name[i];
    PartyCliSend(&msg, sizeof(msg));
}

void PartyCliLeave() {
    if (!OwnPartyOrRefuse(162))
        return;
    const Party* p = Ctx()->m_partyClient;
    // A party of one has nobody to leave, so nothing is sent. Henchmen and heroes count as members
    // here, minions do not.
    if (p->players.size() + p->henchmen.size() + p->heroes.size() >= 2)
        SendWords({162});
}

void PartyCliCancelEntry() {
    // A waiting guide request does not block a cancel, unlike in Pending.
    if (Ctx()->m_flags & (PARTY_FLAG_CANCEL_PENDING | PARTY_FLAG_START_PENDING))
        return Refuse(43);
    if (!OwnPartyOrRefuse(163))
        return;
    SendWords({163});
    Ctx()->m_flags |= PARTY_FLAG_CANCEL_PENDING;
}

void PartyCliGuideChoose(uint32_t slot, const char16_t text[]) {
    if (!OwnPartyOrRefuse(164))
        return;
    // Slot 0 and slots without an entry yield 43, but this counts only after the tests below: a
    // waiting request gives 2 first, and a player who is not the leader gets 56.
    const uint32_t candidate = slot != 0 && PartyCliGuideGetEntry(slot) ? PARTY_TEXTS : 43;
    PartyClientContext* c    = Ctx();
    uint32_t            code = Pending() ? 2
                                 : (c->m_flags & PARTY_FLAG_GUIDE_OPEN) && c->m_entryState == 0 ? (Leader() ? candidate : 56)
                                                                                               : 43;
    if (code != PARTY_TEXTS)
        return ResultRefusal(code);
    struct {
        uint32_t id, slot;
        char16_t text[64];
    } msg{164, slot, {}};
    // Stops at 63 characters, leaving the last of the 64 as the terminator. The message is 4 + 4 +
    // 128 = 136 bytes.
    for (uint32_t i = 0; text && i < 63 && text[i]; ++i)
        msg.text[i] = text[i];
    PartyCliSend(&msg, sizeof(msg));
    c->m_flags |= PARTY_FLAG_START_PENDING;
}

void PartyCliGuideChooseTourn(uint32_t tournamentId) {
    // The first entry with the tournament id wins. Without a match the slot stays 0, which
    // PartyCliGuideChoose does not accept.
    uint32_t slot = 0, cursor = 0;
    while (const PartyGuideEntry* e = PartyCliGuideNextEntry(&cursor))
        if (e->tournamentId == tournamentId) {
            slot = e->slot;
            break;
        }
    PartyCliGuideChoose(slot, u"");
}

void PartyCliEnterMap(uint32_t value) {
    const uint32_t code = StartCode(PARTY_TEXTS);
    if (code != PARTY_TEXTS)
        return ResultRefusal(code);
    if (!OwnPartyOrRefuse(165))
        return;
    SendWords({165, value});
    Ctx()->m_flags |= PARTY_FLAG_START_PENDING;
}

void PartyCliEnterMission(uint32_t mission, uint32_t value, uint32_t byteValue) {
    // PARTY_MISSIONS stands for no mission and turns the call into a map entry. That request takes
    // one value, so byteValue is passed on and value is unused.
    if (mission == PARTY_MISSIONS)
        return PartyCliEnterMap(byteValue);
    const uint32_t code = StartCode(PARTY_TEXTS);
    if (code != PARTY_TEXTS)
        return ResultRefusal(code);
    if (!OwnPartyOrRefuse(166))
        return;
    SendWords({166, mission, value, byteValue});
    Ctx()->m_flags |= PARTY_FLAG_START_PENDING;
}

void PartyCliRequest167() {
    PartyClientContext* c = Ctx();
    // Unlike the other start requests this one gives up without a refusal. It also needs the flag
    // that message 472 sets.
    if (!Leader() || !(c->m_flags & PARTY_FLAG_BIT5) || Pending() || c->m_entryState)
        return;
    SendWords({167});
    c->m_flags |= PARTY_FLAG_START_PENDING;
}

void PartyCliSetOwnFlag1(uint32_t value) {
    // No player record is changed here; message 465 brings the flag's new state.
    if (OwnPartyOrRefuse(175))
        SendWords({175, value});
}

void PartyCliTravel(const uint32_t block[4], uint32_t value) {
    // The block is held as bytes and filled from four words, for a message of 4 + 16 + 4 = 24
    // bytes. The travel requests do not test for an own party.
    struct {
        uint32_t id;
        uint8_t  block[16];
        uint32_t value;
    } msg{176, {}, value};
    std::memcpy(msg.block, block, 16);
    PartyCliSend(&msg, sizeof(msg));
}

void PartyCliTravelMission(uint32_t mission, uint32_t v1, uint32_t v2, uint32_t v3, uint32_t v4) {
    SendWords({177, mission, v1, v2, v3, v4});
}

void PartyCliTravelBack(uint32_t value) {
    SendWords({178, value});
}
