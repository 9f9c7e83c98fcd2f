// Automatic tournaments: the schedule (replaced whole in batches), the
// player's registrations, the brackets, and the one notice of the registered
// tournament that starts soonest.
#include <cstring>

#include "Base/Rtl/Time.h"
#include "Client/Const/ConstMission.h"
#include "Client/Const/ConstTournament.h"
#include "Client/Mission/Cli/MsCliInt.h"
#include "Client/Party/Cli/PartyCli.h"
#include "Engine/Frame/Frame.h"
#include "Engine/Text/Text.h"
#include "Net/Msg/MsgFields.h"

namespace {

// Holds the tournament schedule in two id-indexed tables chosen by m_tournActive and
// m_tournWriting. Outside a batch both indices name the same table, so single edits are visible at
// once; message 367 points writing at the other table and 368 makes that one active, so readers,
// which go through Active(), see the old schedule until the batch closes. Registrations are one
// list that both tables share. Participants collect in a pending list until 377 names their
// bracket. Many of the edits end in MissionCliTournUpdateNotice, which chooses the tournament to
// announce anew.
constexpr uint32_t REG_NAME_CHARS      = 64;
constexpr uint32_t BRACKET_REPEAT_MS   = 2000;
constexpr uint32_t BRACKET_STALE_MS    = 60001;
// One bit for each registration state that allows a notice. State 4 passes, since 0x1fd2 >> 4 is
// 0x1fd with its low bit set; state 5 gives 0xfe and does not.
constexpr uint32_t NOTICE_STATES       = 0x1fd2;
constexpr uint32_t CATEGORY_VENUE_1    = 4;
constexpr uint32_t CATEGORY_VENUE_0    = 15;

MissionClientContext* Ctx() {
    return MissionCliContext();
}

bool IsBatching() {
    return Ctx()->m_tournWriting != Ctx()->m_tournActive;
}

MissionTournTable& Writing() {
    return Ctx()->m_tournTables[Ctx()->m_tournWriting];
}

MissionTournTable& Active() {
    return Ctx()->m_tournTables[Ctx()->m_tournActive];
}

// Null both for an id past the end of the table and for an empty slot inside it.
MissionTournament* Find(MissionTournTable& table, uint32_t id) {
    return id < table.byId.size() ? table.byId[id].get() : nullptr;
}

void Empty(MissionTournTable* table) {
    table->byId.clear();
    table->count = 0;
}

// Edits inside a batch stay quiet, because readers still see the old table; 368 broadcasts once
// for all of them.
void ScheduleChanged() {
    if (!IsBatching())
        FrameBroadcastMsg(MISSION_UI_TOURN_SCHEDULE, 0, 0);
}

// Several registrations may share an id, as 373 appends without looking for an earlier one; the
// one nearest the front is returned.
MissionTournRegistration* FirstRegistration(uint32_t id) {
    for (auto& r : Ctx()->m_registrations)
        if (r->m_id == id)
            return r.get();
    return nullptr;
}

// The first registration for the id (and the value, when not 0) leaves; the
// last one takes its slot.
bool RemoveRegistration(uint32_t id, uint32_t value) {
    auto& regs = Ctx()->m_registrations;
    for (size_t i = 0; i < regs.size(); ++i) {
        if (regs[i]->m_id != id || (value && regs[i]->m_value != value))
            continue;
        // When the match is itself the last entry, this moves a unique_ptr onto itself, which
        // keeps its object until pop_back removes it.
        regs[i] = std::move(regs.back());
        regs.pop_back();
        return true;
    }
    return false;
}

// Leaves m_id alone: 373 sets it on the new entry, and 375 has just found the entry by it.
void TakeRegistration(MissionTournRegistration* r, const MsgFields& m) {
    r->m_value = m.U(2);
    r->m_state = m.U(3);
    char16_t name[REG_NAME_CHARS];
    m.Text(4, name, REG_NAME_CHARS);
    // Clearing the whole field supplies the terminator and leaves no tail when a shorter name
    // replaces a longer one.
    std::memset(r->m_name, 0, sizeof(r->m_name));
    for (uint32_t i = 0; i + 1 < MISSION_TOURN_NAME_CHARS && name[i]; ++i)
        r->m_name[i] = name[i];
}

std::unique_ptr<MissionTournament> TournamentOf(const MsgFields& m) {
    auto t        = std::make_unique<MissionTournament>();
    t->m_id       = m.U(1);
    t->m_venue    = m.U(2);
    t->m_nameId   = m.U(3);
    t->m_value4   = m.U(4);
    // Field 5 counts seconds back from now, in unsigned arithmetic. At 1000 seconds a field of 40
    // gives a start of 960, and 0xFFFFFFC4 (-60) gives 1060, a start still to come.
    t->m_start    = TimeGetSeconds() - m.U(5);
    t->m_value6   = m.U(6);
    t->m_value7   = m.U(7);
    t->m_duration = m.U(8);
    t->m_value9   = m.U(9);
    t->m_value10  = m.U(10);
    t->m_timeA    = m.U(11);
    t->m_schedule = m.U(12);
    t->m_timeB    = m.U(13);
    for (uint32_t i = 0; i < 5; ++i)
        t->m_shorts[i] = m.U(14 + i);
    t->m_value19 = m.U(19);
    t->m_value21 = m.U(21);
    t->m_value20 = m.U(20);
    t->m_value22 = m.U(22);
    t->m_kind    = m.U(23);
    return t;
}

// Puts the tournament into the slot its id names, growing the table to fit: id 5 in an empty table
// makes six slots and a count of 1. Storing id 5 again replaces the object and leaves the count.
// The id must already be range-checked, as MissionCliTournHandle does.
void Store(std::unique_ptr<MissionTournament> t) {
    MissionTournTable& table = Writing();
    uint32_t           id    = t->m_id;
    if (table.byId.size() <= id)
        table.byId.resize(id + 1);
    if (!table.byId[id])
        ++table.count;
    table.byId[id] = std::move(t);
}

std::unique_ptr<MissionTournParticipant> ParticipantOf(const MsgFields& m) {
    auto p     = std::make_unique<MissionTournParticipant>();
    p->m_value = m.U(1);
    char16_t name[REG_NAME_CHARS];
    m.Text(2, name, REG_NAME_CHARS);
    for (uint32_t i = 0; i + 1 < MISSION_TOURN_NAME_CHARS && name[i]; ++i)
        p->m_name[i] = name[i];
    m.Text(3, p->m_tag, MISSION_TOURN_TAG_CHARS + 1);
    // 0xffff and above stand for no rank and become -1.
    p->m_rank = m.U(4) >= 0xffff ? -1 : int32_t(m.U(4));
    for (uint32_t i = 0; i < 4; ++i) {
        p->m_bytesA[i] = m.U(5 + i);
        p->m_bytesB[i] = m.U(11 + i);
    }
    // The message carries these pairs in the opposite order to the array: field 10 goes to slot 0
    // and field 9 to slot 1.
    p->m_shortsA[0] = m.U(10);
    p->m_shortsA[1] = m.U(9);
    p->m_shortsB[0] = m.U(16);
    p->m_shortsB[1] = m.U(15);
    for (uint32_t i = 0; i < 3; ++i)
        p->m_words[i] = m.U(17 + i);
    p->m_last = m.U(20);
    return p;
}

// Ends a run of 376 messages by moving the participants they collected into one bracket, in place
// of those it had. The pending list is empty on each way out, so nothing carries over into the
// next bracket.
void AttachParticipants(uint32_t id, uint32_t index, uint32_t value) {
    auto&              pending = Ctx()->m_pendingParticipants;
    MissionTournament* t       = Find(Writing(), id);
    if (!t) {
        pending.clear();
        return;
    }
    if (t->m_brackets.size() <= index)
        t->m_brackets.resize(index + 1);
    auto& bracket = t->m_brackets[index];
    if (!bracket)
        bracket = std::make_unique<MissionTournBracket>();
    // The arrival counts as a request too, so MissionCliTournRequestBracket also holds back
    // repeats just after an answer.
    bracket->m_requestTime = TimeGetMs();
    bracket->m_value       = value;
    bracket->m_participants = std::move(pending);
    pending.clear();
    uint32_t position = 0;
    // m_position counts from 1, while MissionCliTournGetParticipant takes an index from 0: index 0
    // returns the participant with m_position 1.
    for (auto& p : bracket->m_participants)
        p->m_position = ++position;
    MissionCliBroadcast(MISSION_UI_TOURN_BRACKET, {id, index});
}

// The tournament's name, or the empty text for an id the strings do not have.
void NameParam(const MissionTournament& t, uint32_t* type, uintptr_t* value) {
    if (t.m_nameId < TEXT_STRING_COUNT) {
        *type  = TEXT_PARAM_CODED1;
        *value = reinterpret_cast<uintptr_t>(TextEncodeString(t.m_nameId));
    } else {
        *type  = TEXT_PARAM_STR1;
        *value = reinterpret_cast<uintptr_t>(u"");
    }
}

// Picks the text by the tournament's kind and sets the level with it. For a kind without a text it
// returns null and leaves the level alone, which the caller treats as having nothing to announce.
const char16_t* NoticeText(const MissionTournament& t, const MissionTournRegistration& r, uint32_t* level) {
    uint32_t  nameType;
    uintptr_t name;
    NameParam(t, &nameType, &name);
    const char16_t* schedule = ConstTournamentScheduleText(t.m_schedule, t.m_timeA, t.m_timeB);
    switch (t.m_kind) {
    case 2: {
        TextStringId id;
        if (r.m_state == 1) {
            id     = 63053;
            *level = 4;
        } else if (PartyCliTestEntryState()) {
            id     = 59885;
            *level = PartyCliIsEntering() && PartyCliTestFlag7() ? 6 : 4;
        } else {
            id     = 61782;
            *level = 5;
        }
        // The arguments after the id are pairs of type and value, ended by a 0 in the place of a
        // type. The name's type comes from NameParam and must stay next to its value.
        return TextEncodeStringParams(id, 1, t.m_timeA, 2, t.m_timeB, nameType, name, TEXT_PARAM_STR1 + 1, r.m_name,
                                      TEXT_PARAM_CODED1 + 2, schedule, 0);
    }
    case 3:
        *level = 4;
        return TextEncodeStringParams(59901, nameType, name, TEXT_PARAM_CODED1 + 2, schedule, 1, t.m_timeA, 2,
                                      t.m_timeB, 0);
    case 1:
        *level = 4;
        return TextEncodeStringParams(59884, nameType, name, 0);
    default:
        return nullptr;
    }
}

// Venues 0 and 1 each belong to one map category; other venues fit whichever category the caller
// has let through.
bool VenueFits(uint32_t venue, uint32_t category) {
    if (venue == 1)
        return category == CATEGORY_VENUE_1;
    if (venue == 0)
        return category == CATEGORY_VENUE_0;
    return true;
}

} // namespace

const MissionTournament* MissionCliTournGetEntry(uint32_t id) {
    return Find(Active(), id);
}

// Start with a cursor of 0 and call until null. The cursor is the index after the last slot looked
// at, so empty slots are passed over and a table that shrinks between calls just ends the walk.
const MissionTournament* MissionCliTournNext(uint32_t* cursor) {
    const auto& byId = Active().byId;
    while (*cursor < byId.size()) {
        const MissionTournament* t = byId[(*cursor)++].get();
        if (t)
            return t;
    }
    return nullptr;
}

uint32_t MissionCliTournCount() {
    return Active().count;
}

uint32_t MissionCliTournGetRegistrationValue(uint32_t id) {
    const MissionTournRegistration* r = FirstRegistration(id);
    return r ? r->m_value : 0;
}

const MissionTournParticipant* MissionCliTournGetParticipant(uint32_t id, uint32_t bracket, uint32_t position) {
    const MissionTournament* t = Find(Active(), id);
    if (!t || bracket >= t->m_brackets.size() || !t->m_brackets[bracket])
        return nullptr;
    const auto& list = t->m_brackets[bracket]->m_participants;
    return position < list.size() ? list[position].get() : nullptr;
}

uint32_t MissionCliTournGetParticipantCount(uint32_t id, uint32_t bracket) {
    const MissionTournament* t = Find(Active(), id);
    if (!t || bracket >= t->m_brackets.size() || !t->m_brackets[bracket])
        return 0;
    return uint32_t(t->m_brackets[bracket]->m_participants.size());
}

// Returns 0 when the request was sent. Any other result means nothing was sent: 1 for a tournament
// that is not there, or the age in milliseconds of a request or answer still too recent to repeat.
uint32_t MissionCliTournRequestBracket(uint32_t id, uint32_t index) {
    MissionTournament* t = Find(Active(), id);
    if (!t)
        return 1;
    uint32_t value = 0;
    if (index < t->m_brackets.size() && t->m_brackets[index]) {
        MissionTournBracket& bracket = *t->m_brackets[index];
        uint32_t             now     = TimeGetMs();
        uint32_t             age     = now - bracket.m_requestTime;
        // An age of 0 is returned as 1, because 0 means sent. A request time of 0 counts as no
        // request at all.
        if (bracket.m_requestTime && age < BRACKET_REPEAT_MS)
            return age ? age : 1;
        // The value that came with the held bracket goes back to the server, but after 60001 ms 0
        // is sent instead, the same as for a bracket not held.
        value                 = age >= BRACKET_STALE_MS ? 0 : bracket.m_value;
        bracket.m_requestTime = now;
    }
    const uint32_t msg[4] = {150, id, index & 0xffff, value & 0xff};
    MissionCliSend(msg, sizeof(msg));
    return 0;
}

void MissionCliTournUpdateNotice() {
    MissionClientContext* context = Ctx();
    // Without a mission there is no category to fit the venues to.
    if (IsBatching() || !Active().count || context->m_missionId >= CONST_MISSIONS)
        return;
    uint32_t category = MissionCliGetMapCategory();
    if (category != CATEGORY_VENUE_1 && category != CATEGORY_VENUE_0)
        return;
    const MissionTournament*        best    = nullptr;
    const MissionTournRegistration* bestReg = nullptr;
    uint64_t                        bestRemaining = 0;
    uint64_t                        now           = TimeGetSeconds();
    for (const auto& t : Active().byId) {
        if (!t)
            continue;
        const MissionTournRegistration* r = FirstRegistration(t->m_id);
        // The test against 12 comes before the shift and keeps the shift count within the mask's
        // width.
        if (!r || !VenueFits(t->m_venue, category) || r->m_state > 12 || !((NOTICE_STATES >> r->m_state) & 1))
            continue;
        // In 64 bits: a start near the top of the range plus the duration
        // must not wrap to a small remaining time.
        uint64_t end       = uint64_t(t->m_start) + t->m_duration;
        // The time left until start plus duration, or 0 once that is past. With now at 1000, a
        // start of 960 and a duration of 300, it is 260.
        uint64_t remaining = end > now ? end - now : 0;
        // Strictly less, so of two equal times the lower id stays, as the table is walked in id
        // order.
        if (!best || remaining < bestRemaining) {
            best          = t.get();
            bestReg       = r;
            bestRemaining = remaining;
        }
    }
    uint32_t        level = 0;
    const char16_t* text  = best ? NoticeText(*best, *bestReg, &level) : nullptr;
    if (text) {
        uint32_t remaining = bestRemaining > UINT32_MAX ? UINT32_MAX : uint32_t(bestRemaining);
        MissionCliBroadcast(MISSION_UI_TOURN_NOTICE, {reinterpret_cast<uintptr_t>(text), level, best->m_id, remaining});
        // Remembers that a notice is showing, so that the branch below withdraws it once with
        // zeros and later calls without a candidate send nothing.
        context->m_tournFlags |= MISSION_TOURN_FLAG_NOTICE;
    } else if (context->m_tournFlags & MISSION_TOURN_FLAG_NOTICE) {
        MissionCliBroadcast(MISSION_UI_TOURN_NOTICE, {0, 0, 0, 0});
        context->m_tournFlags &= ~MISSION_TOURN_FLAG_NOTICE;
    }
}

bool MissionCliTournHandle(uint32_t msgId, const MsgFields& m) {
    MissionClientContext* context = Ctx();
    // Ids beyond 16 bits would size the id-indexed table from a message.
    if ((msgId >= 369 && msgId <= 372) || msgId == 377) {
        // Only messages that index the table are checked. Registrations, 373 to 375, are found by
        // searching the list, so their ids need no bound.
        if (m.U(1) >= MISSION_TOURN_IDS) {
            MissionCliDrop(msgId, "tournament id %u out of range", m.U(1));
            // As for a tournament that is not there: the participants go.
            if (msgId == 377)
                context->m_pendingParticipants.clear();
            return true;
        }
    }
    // Past this point the cases for these three messages may use the slot without testing it
    // again.
    if ((msgId == 370 || msgId == 371 || msgId == 372) && !Find(Writing(), m.U(1))) {
        MissionCliDrop(msgId, "tournament %u does not exist", m.U(1));
        return true;
    }
    switch (msgId) {
    case 367:
        if (IsBatching()) {
            MissionCliDrop(msgId, "a batch is already open");
            return true;
        }
        context->m_tournWriting = 1 - context->m_tournActive;
        Empty(&Writing());
        // The registrations have no second copy, so they empty here at once, while the old
        // schedule is still the one being read.
        context->m_registrations.clear();
        return true;
    case 368:
        if (!IsBatching()) {
            MissionCliDrop(msgId, "no batch is open");
            return true;
        }
        // Empties the table going out of use before the index moves; afterwards Active() would
        // name the new one.
        Empty(&Active());
        context->m_tournActive = context->m_tournWriting;
        FrameBroadcastMsg(MISSION_UI_TOURN_REGISTRATIONS, 0, 0);
        FrameBroadcastMsg(MISSION_UI_TOURN_SCHEDULE, 0, 0);
        MissionCliTournUpdateNotice();
        return true;
    case 369:
        Store(TournamentOf(m));
        ScheduleChanged();
        MissionCliTournUpdateNotice();
        return true;
    case 370: {
        RemoveRegistration(m.U(1), 0);
        MissionTournTable& table = Writing();
        // The slot stays as a hole and the table does not shrink, so the other ids keep their
        // places.
        table.byId[m.U(1)].reset();
        --table.count;
        ScheduleChanged();
        return true;
    }
    case 371:
        // The tournament itself stays; its brackets and the first registration for it go.
        Find(Writing(), m.U(1))->m_brackets.clear();
        RemoveRegistration(m.U(1), 0);
        ScheduleChanged();
        MissionCliTournUpdateNotice();
        return true;
    case 372:
        // The slot is taken and refilled: the live count stays.
        Writing().byId[m.U(1)].reset();
        --Writing().count;
        Store(TournamentOf(m));
        ScheduleChanged();
        MissionCliTournUpdateNotice();
        return true;
    case 373: {
        auto r  = std::make_unique<MissionTournRegistration>();
        r->m_id = m.U(1);
        TakeRegistration(r.get(), m);
        context->m_registrations.push_back(std::move(r));
        FrameBroadcastMsg(MISSION_UI_TOURN_REGISTRATIONS, 0, 0);
        MissionCliTournUpdateNotice();
        return true;
    }
    case 374:
        // Field 2 tells apart registrations with the same id; when it is 0 the first one for the
        // id goes.
        if (RemoveRegistration(m.U(1), m.U(2))) {
            FrameBroadcastMsg(MISSION_UI_TOURN_REGISTRATIONS, 0, 0);
            MissionCliTournUpdateNotice();
        }
        return true;
    case 375:
        if (MissionTournRegistration* r = FirstRegistration(m.U(1))) {
            TakeRegistration(r, m);
            FrameBroadcastMsg(MISSION_UI_TOURN_REGISTRATIONS, 0, 0);
            MissionCliTournUpdateNotice();
        }
        return true;
    case 376:
        // Participants carry no tournament or bracket here; the 377 that follows names both for
        // all that are pending.
        context->m_pendingParticipants.push_back(ParticipantOf(m));
        return true;
    case 377:
        AttachParticipants(m.U(1), m.U(2), m.U(3));
        return true;
    default:
        return false;
    }
}

void MissionCliTournClear(MissionClientContext* context) {
    Empty(&context->m_tournTables[0]);
    Empty(&context->m_tournTables[1]);
    context->m_tournActive  = 0;
    context->m_tournWriting = 0;
    context->m_tournFlags   = 0;
    context->m_registrations.clear();
    context->m_pendingParticipants.clear();
}
