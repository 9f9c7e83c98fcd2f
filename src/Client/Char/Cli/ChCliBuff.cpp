// The buffs of the agents: one state per agent, sorted by agent id, with its
// sources and targets sorted by buff id.
#include "Client/Char/Cli/ChCliBuff.h"

#include <algorithm>
#include <bit>

#include "Base/Rtl/Log.h"
#include "Base/Rtl/Time.h"
#include "Client/Char/CharUiMsg.h"
#include "Client/Char/Cli/ChCliContext.h"
#include "Engine/Frame/Frame.h"

namespace {

TArray<BuffState>& States() {
    return CharCliGetContext()->effectArray;
}

BuffState* FindState(AgentId agent) {
    return CharCliSortedFind(States(), agent);
}

// The new state goes in empty and gets its id right after. It must have the id before any other
// lookup, since the searches depend on the order. The reference holds only until states are added
// or removed.
BuffState& FindOrAddState(AgentId agent) {
    if (BuffState* state = FindState(agent))
        return *state;
    uint32_t at = CharCliSortedLowerBound(States(), agent);
    States().Insert(at, BuffState{});
    States()[at].agent = agent;
    return States()[at];
}

// The index of the entry with the buff id, or where it would go.
template <class Entry>
uint32_t LowerBound(const TArray<Entry>& entries, uint32_t buffId) {
    const Entry* at = std::lower_bound(entries.begin(), entries.end(), buffId,
                                       [](const Entry& e, uint32_t id) { return e.buffId < id; });
    return uint32_t(at - entries.begin());
}
template <class Entry>
Entry* FindEntry(TArray<Entry>& entries, uint32_t buffId) {
    uint32_t at = LowerBound(entries, buffId);
    return at < entries.Count() && entries[at].buffId == buffId ? &entries[at] : nullptr;
}

// The agent's entry of the buff id in one of its lists; null, with the
// operation's line, when the agent has no state or the list no such entry.
template <class Entry>
Entry* FindLogged(AgentId agent, uint32_t buffId, TArray<Entry> BuffState::*list, const char op[],
                  const char missing[]) {
    BuffState* state = FindState(agent);
    Entry*     entry = state ? FindEntry(state->*list, buffId) : nullptr;
    if (!entry)
        LogMsg(LOG_ERROR, "%s (agent %d, buffId %d): %s", op, int32_t(agent), int32_t(buffId),
               state ? missing : "No BuffState exists for agent");
    return entry;
}

template <class Entry>
bool RemoveEntry(AgentId agent, uint32_t buffId, TArray<Entry> BuffState::*list, const char op[]) {
    Entry* entry = FindLogged(agent, buffId, list, op, "BuffId is not on agent");
    if (!entry)
        return false;
    // The state is certain to exist, since an entry was just found in it. It stays in place even
    // when its last entry goes.
    TArray<Entry>& entries = FindState(agent)->*list;
    entries.DeleteOrdered(uint32_t(entry - entries.begin()));
    return true;
}

template <class Payload>
void Broadcast(uint32_t code, const Payload& payload) {
    FrameBroadcastMsg(code, reinterpret_cast<uintptr_t>(&payload), 0);
}

// The first entry wins: a second add with the same buff id is logged and leaves the stored one as
// it was. Changing a running timed buff is left to BuffTargetExtendTimed.
void AddTarget(AgentId agent, const BuffTarget& entry) {
    BuffState& state = FindOrAddState(agent);
    uint32_t   at    = LowerBound(state.targets, entry.buffId);
    if (at < state.targets.Count() && state.targets[at].buffId == entry.buffId) {
        LogMsg(LOG_ERROR, "BuffTargetAdd (agent %d, skill %d, buffId %d): BuffId exists on agent already",
               int32_t(agent), int32_t(entry.skill), int32_t(entry.buffId));
        return;
    }
    state.targets.Insert(at, entry);
    // Sends the address of the stored entry, not of the parameter, so it must come after the
    // insertion.
    Broadcast(CHAR_UI_BUFF_TARGET_ADDED, CharUiBuffEntry{agent, reinterpret_cast<uintptr_t>(&state.targets[at])});
}

// Returns the entry at the index and moves the index on by one. At the end it returns null and
// leaves the index alone, so callers start at 0 and loop until null.
template <class Entry>
const Entry* Enum(const TArray<Entry>& entries, uint32_t* index) {
    return *index < entries.Count() ? &entries[(*index)++] : nullptr;
}

} // namespace

// The entry is filed under the maintainer, with the carrier stored inside it. The carrier's own
// list is not touched here; that is what BuffTargetAdd fills.
void BuffSourceAdd(AgentId carrier, AgentId maintainer, uint32_t skill, uint32_t value, uint32_t buffId) {
    BuffState& state = FindOrAddState(maintainer);
    uint32_t   at    = LowerBound(state.sources, buffId);
    if (at < state.sources.Count() && state.sources[at].buffId == buffId) {
        LogMsg(LOG_ERROR, "BuffSourceAdd (agent %d, skill %d): BuffId exists on agent already", int32_t(maintainer),
               int32_t(skill));
        return;
    }
    state.sources.Insert(at, BuffSource{skill, value, buffId, carrier});
    Broadcast(CHAR_UI_BUFF_SOURCE_ADDED,
              CharUiBuffEntry{maintainer, reinterpret_cast<uintptr_t>(&state.sources[at])});
}

// The message goes out only if an entry was really removed, so an unknown buff id causes just the
// log line.
void BuffSourceRemove(AgentId agent, uint32_t buffId) {
    if (RemoveEntry(agent, buffId, &BuffState::sources, "BuffSourceRemove"))
        Broadcast(CHAR_UI_BUFF_SOURCE_REMOVED, CharUiAgentValue{agent, buffId});
}

// A maintained buff has a source agent and no time of its own, so duration and start time are 0.
void BuffTargetAdd(AgentId agent, AgentId source, uint32_t skill, uint32_t value, uint32_t buffId) {
    AddTarget(agent, BuffTarget{skill, value, buffId, source, 0.0f, 0});
}

// Source 0 marks the buff as timed, which BuffTargetExtendTimed checks. The start is the local
// clock at the moment of adding.
void BuffTargetAddTimed(AgentId agent, uint32_t skill, uint32_t value, uint32_t buffId, float duration) {
    AddTarget(agent, BuffTarget{skill, value, buffId, 0, duration, TimeGetMs()});
}

void BuffTargetExtendTimed(AgentId agent, uint32_t value, uint32_t buffId, float duration) {
    BuffTarget* entry =
        FindLogged(agent, buffId, &BuffState::targets, "BuffTargetExtendTimed", "BuffId not found for agent");
    if (!entry)
        return;
    // A maintained buff lasts as long as its source keeps it: the server's
    // extension of one was asserted on.
    if (entry->sourceAgent) {
        LogMsg(LOG_ERROR, "BuffTargetExtendTimed (agent %d, buffId %d): buff maintained by agent %d is not extended",
               int32_t(agent), int32_t(buffId), int32_t(entry->sourceAgent));
        return;
    }
    // The new duration replaces the old one and counts from now. A buff of 10 extended by a
    // message with 8 lasts 8 from this moment, not 18.
    entry->duration  = duration;
    entry->startTime = TimeGetMs();
    // The float travels as its bit pattern in an integer field, so 1.0f is sent as 0x3F800000. A
    // receiver must cast the bits back, not convert the number.
    Broadcast(CHAR_UI_BUFF_EXTENDED, CharUiBuffExtended{buffId, value, std::bit_cast<uint32_t>(duration)});
}

void BuffTargetRemove(AgentId agent, uint32_t buffId) {
    // The buff id is itself the message argument here, not the address of a payload as in the
    // other broadcasts.
    if (RemoveEntry(agent, buffId, &BuffState::targets, "BuffTargetRemove"))
        FrameBroadcastMsg(CHAR_UI_BUFF_TARGET_REMOVED, buffId, 0);
}

// Drops the agent's sources and targets together, and sends no removal message for the single
// buffs here.
void BuffRemoveAgent(AgentId agent) {
    CharCliSortedRemove(States(), agent);
}

// An agent without a state looks the same as one with an empty list. The pointer leads into the
// live list, so do not add or remove entries during the walk.
const BuffSource* CharCliBuffEnumSources(AgentId agent, uint32_t* index) {
    const BuffState* state = FindState(agent);
    return state ? Enum(state->sources, index) : nullptr;
}

const BuffTarget* CharCliBuffEnumTargets(AgentId agent, uint32_t* index) {
    const BuffState* state = FindState(agent);
    return state ? Enum(state->targets, index) : nullptr;
}
