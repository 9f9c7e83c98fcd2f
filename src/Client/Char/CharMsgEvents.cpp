// The server's agent events and effects: typed events and value events that
// change an agent's pools, status and character record and make its views
// play actions and effects; attack speed, visibility, mannequins, point
// actions, 3D sounds and the observer's watched agent or marker.
#include <cmath>
#include <cstring>

#include "Base/Rtl/File.h"
#include "Base/Rtl/Log.h"
#include "Client/AgentView/AvApi.h"
#include "Client/AgentView/AvCharEventStandIn.h"
#include "Client/AgentView/AvMannequin.h"
#include "Client/AgentView/AvCharProfessions.h"
#include "Client/AgentView/AvCharStandIn.h"
#include "Client/Char/CharMsg.h"
#include "Client/Char/CharUiMsg.h"
#include "Client/Char/Cli/ChCliApi.h"
#include "Client/Char/Cli/ChCliContext.h"
#include "Client/Char/Cli/ChCliEvent.h"
#include "Client/Char/Cli/ChCliHero.h"
#include "Client/Char/Cli/ChCliObserver.h"
#include "Client/Const/ConstEffect.h"
#include "Client/Const/ConstGlow.h"
#include "Client/Const/ConstNpcBang.h"
#include "Client/Gadget/Cli/GadgetCli.h"
#include "Engine/Agent/Agent.h"
#include "Engine/Frame/Frame.h"
#include "Engine/Map/Map.h"
#include "Engine/Sound/Sound.h"
#include "Net/Msg/MsgFields.h"

namespace {

// Applies each event to the agent's pools and character record first and to its view second, so
// the records stay current even when nothing is shown. Events without a float value go through
// OnEvent and then EventView; those with one go through OnValueEvent. Some events only leave a
// value in the client context for a later event to use up, so messages must be handled in the
// order they arrive. The remaining handlers check their fields where needed and pass them to the
// view, sound, mannequin or observer calls. HandEvents is the one switch behind both the run-time
// entry point and the per-id table.
constexpr uint32_t EVENT_TYPE_LAST_SHOWN = 66;  // types above change pools and records only
constexpr uint32_t AGENT_INFO_LEVEL      = 11;
// The agent info words are laid out back to back: word 0 is set by event 0, words 1 to 5 by event
// 14, words 6 to 10 by event 15, and word 11 holds the level.
constexpr uint32_t AGENT_INFO_PARTS_A    = 1;
constexpr uint32_t AGENT_INFO_PARTS_B    = 6;
constexpr uint32_t EVENT_SOURCE_PARTS    = 5;   // sources that name a model part
constexpr uint32_t VIEW_LEVEL_LIMIT      = 256;  // the view keeps the level in a byte
constexpr uint32_t PLAY_FILE_FLAGS       = 4;

// While this flag is set, OnEvent and OnValueEvent still change pools, records and kept values but
// make no view calls. The other handlers here do not ask for it.
bool Synthetic() {
    return CharCliGetContext()->clientFlags & CHAR_CLIENT_FLAG_SYNTH;
}

// Slots 0 to 4 are written by events 23 to 27 and read by events 22 and 28. A reference is
// returned so that the same call serves both.
uint32_t& Pending(uint32_t index) {
    return CharCliGetContext()->dispatchWords[index];
}

void ClearPending() {
    for (uint32_t& word : CharCliGetContext()->dispatchWords)
        word = 0;
}

// Agent info word (grown to cover the agent); false for an agent id beyond the ids.
bool SetInfoWord(AgentId agent, uint32_t word, uint32_t value) {
    CharCliAgentInfo* info = CharCliAgentInfoGrow(agent);
    if (!info)
        return false;
    info->words[word] = value;
    return true;
}

// msgId is used only in the drop lines. The caller has already filtered out types above
// EVENT_TYPE_LAST_SHOWN, and types without a case do nothing.
void EventView(uint32_t msgId, uint32_t type, AgentId agent, AgentId source, uint32_t value) {
    switch (type) {
    case 0:
        // The word is stored before the rebuild, and an agent id that can have no info gets no
        // rebuild either.
        if (SetInfoWord(agent, 0, value))
            AvCharRebuildModel(agent, value);
        break;
    case 1:
    case 2:
    // Events 1, 2 and 3 queue actions 0, 1 and 2; event 4 continues the run with action 3 but also
    // passes the source.
    case 3: AvCharQueueAction(agent, type - 1); break;
    case 4: AvCharQueueAction(agent, 3, {source, 0}); break;
    case 6:
    case 7:
        if (value >= CONST_EFFECTS) {
            CharCliDrop(msgId, "event %u names effect %u beyond the effects", type, value);
            break;
        }
        AvCharSetEffect(agent, value, type == 6 ? 1 : 0);
        break;
    case 9: AvCharQueueSideline(agent, 1); break;
    case 11:
        if (value >= CONST_NPC_BANGS) {
            CharCliDrop(msgId, "event 11 names bang %u beyond the bangs", value);
            break;
        }
        AvCharSetBang(agent, value);
        break;
    case 12: AvCharClearBang(agent); break;
    case 13: AvCharQueueAction(agent, 15); break;
    case 14:
    case 15:
        // The bound keeps the two runs of part words apart: source 5 would put event 14 on word 6,
        // the first word of event 15, and event 15 on word 11, the level.
        if (source >= EVENT_SOURCE_PARTS) {
            CharCliDrop(msgId, "event %u with source %u (below %u expected)", type, source, EVENT_SOURCE_PARTS);
            break;
        }
        // With source 2, event 14 writes word 1 + 2 = 3 and event 15 writes word 6 + 2 = 8.
        if (SetInfoWord(agent, (type == 14 ? AGENT_INFO_PARTS_A : AGENT_INFO_PARTS_B) + source, value))
            AvCharRebuildModel(agent, value);
        break;
    case 19: AvCharMarkNextAction(agent); break;
    case 20: AvCharQueueSideline(agent, 9, {source, value}); break;
    case 21: AvCharQueueSideline(agent, 9, {agent, value}); break;
    case 22:
        // The first non-zero slot in the order 3, 4, 2 picks the action, and the others are
        // ignored. With slots 2 and 3 both filled, action 7 is queued with slot 3. A slot holding
        // 0 counts as not given, so with none of the three the plain action 5 takes slots 1 and 0.
        if (Pending(3))
            AvCharQueueAction(agent, 7, {value, Pending(3)});
        else if (Pending(4))
            AvCharQueueAction(agent, 8, {value, Pending(4)});
        else if (Pending(2))
            AvCharQueueAction(agent, 6, {value, Pending(2)});
        else
            AvCharQueueAction(agent, 5, {value, Pending(1), Pending(0)});
        // Without this, the next event 22 or 28 would pick up values meant for this one.
        ClearPending();
        break;
    case 23:
    case 24:
    case 25:
    case 26:
    // Event 23 fills slot 0 and event 27 slot 4. The slots are not kept per agent, so these events
    // must come directly ahead of the event 22 or 28 they belong to.
    case 27: Pending(type - 23) = value; break;
    case 28:
        // Unlike event 22, this one queues action 5 whatever slots 2 to 4 hold, and marks it by
        // adding bit 0x10 to slot 0. All slots are still cleared.
        AvCharQueueAction(agent, 5, {value, Pending(1), Pending(0) | 0x10});
        ClearPending();
        break;
    case 29:
        if (value >= CONST_GLOWS) {
            CharCliDrop(msgId, "event 29 names glow %u beyond the glows", value);
            break;
        }
        AvCharSetGlow(agent, value);
        break;
    case 30: AvCharSetDataWord(agent, value); break;
    case 31: AvCharSetDataWordAlways(agent, value); break;
    case 32:
        // These two calls equal value event 44 with 0.0 followed by value event 34 with 1.0.
        AvCharQueueSideline(agent, 15, {1, AvArgFloat(0.0f)});
        AvCharSetFloat(agent, 1, 1.0f);
        break;
    // The same sideline as value event 63, with a fixed 0.4.
    case 35: AvCharQueueSideline(agent, 19, {AvArgFloat(0.4f)}); break;
    case 36:
        if (SetInfoWord(agent, AGENT_INFO_LEVEL, value))
            AvCharSetLevel(agent, value);
        break;
    case 37:
        if (!SetInfoWord(agent, AGENT_INFO_LEVEL, value))
            break;
        // The info word and the hero are updated before the view's limit is checked, so a level of
        // 300 is recorded in both and only its animation is left out.
        CharCliHeroSetLevel(agent, value);
        if (value >= VIEW_LEVEL_LIMIT) {
            CharCliDrop(msgId, "event 37 with level %u: not shown", value);
            break;
        }
        AvCharSetLevelAnimated(agent, value);
        break;
    case 38: AvCharQueueSideline(agent, 7, {source, value}); break;
    case 39: AvCharQueueAction(agent, 13, {value}); break;
    case 41:
    case 42: AvCharQueueSideline(agent, 14, {type - 41, value}); break;
    case 46:
    case 47: AvCharQueueAction(agent, type - 29); break;
    case 49: AvCharQueueAction(agent, 19); break;
    case 48: {
        // The payload lives on this stack frame and is passed by address, so a receiver must copy
        // what it wants to keep.
        const CharUiAgentValue payload{agent, value};
        FrameBroadcastMsg(CHAR_UI_AGENT_EVENT, reinterpret_cast<uintptr_t>(&payload), 0);
        break;
    }
    case 50: AvCharQueueAction(agent, 21, {source, value}); break;
    case 54: AvCharQueueSideline(agent, 13, {0, value}); break;
    case 58:
    case 59: AvCharQueueAction(agent, type - 36); break;
    case 60: AvCharQueueAction(agent, 25, {source, value}); break;
    case 65: AvCharSetDataByte5(agent, value); break;
    case 66: AvCharSetDataByte7(agent, value); break;
    default: break;
    }
}

// Pools are changed even when the agent has no character record; the record steps are skipped
// then. Message 159 carries no source and passes 0, so it never turns the agent to face another.
void OnEvent(uint32_t msgId, uint32_t type, AgentId agent, AgentId source, uint32_t value) {
    CharCliAgentPoolsApplyValue(agent, type, value);
    CharCliAgent* record = CharCliAgentFind(agent);
    if (record)
        CharCliAgentOnEvent(record, type, source, value);
    if ((type == 4 || type == 50 || type == 60) && record && source)
        CharCliAgentFaceAgent(record, source);
    // Kept for the next value event that calls TakePendingValue. This and the agent kept for type
    // 64 are stored above the synthetic check, so they are recorded in that mode too.
    if (type == 10)
        CharCliGetContext()->pendingEventValue = value;
    if (type == 64)
        CharCliGetContext()->eventAgent = agent;
    if (Synthetic() || type > EVENT_TYPE_LAST_SHOWN)
        return;
    EventView(msgId, type, agent, source, value);
}

// Reading resets the value to 0, so one event 10 serves a single value event and later ones get 0.
uint32_t TakePendingValue() {
    uint32_t& pending = CharCliGetContext()->pendingEventValue;
    uint32_t  value   = pending;
    pending           = 0;
    return value;
}

void OnValueEvent(uint32_t type, AgentId agent, AgentId source, float value) {
    CharCliAgentPoolsApplyModifier(agent, type, value);
    if (CharCliAgent* record = CharCliAgentFind(agent))
        CharCliAgentOnEventValue(record, type, value);
    if (Synthetic())
        return;
    // Queued arguments are words, so the float is passed in its word form; AvCharSetFloat below
    // takes the float itself.
    const uint32_t v = AvArgFloat(value);
    switch (type) {
    case 16:
    // The last argument tells the three apart: 0, 1 and 2 for types 16, 17 and 18.
    case 17:
    case 18: AvCharQueueSideline(agent, 2, {source, v, TakePendingValue(), type - 16}); break;
    case 33:
    case 34: AvCharSetFloat(agent, type - 33, value); break;
    case 43:
    case 44: AvCharQueueSideline(agent, 15, {type - 43, v}); break;
    case 52:
    // Types 52 and 53 pass 0 where 55 and 56 take the pending value, so they leave a kept value in
    // place for a later event.
    case 53: AvCharQueueSideline(agent, 11, {source, 0, v, 0, type - 52}); break;
    case 55:
    case 56: AvCharQueueSideline(agent, 11, {source, 1, v, TakePendingValue(), type - 55}); break;
    case 61: AvCharQueueAction(agent, 24, {v}); break;
    case 62: AvCharQueueSideline(agent, 16, {0, v}); break;
    case 63: AvCharQueueSideline(agent, 19, {v}); break;
    default: break;
    }
}

void OnAttackSpeed(const MsgFields& m) {
    const AgentId agent    = m.U(1);
    const float   interval = m.F(2), modifier = m.F(3);
    if (!AvValidate(agent)) {
        CharCliDrop(53, "agent %u has no view", agent);
        return;
    }
    // The interval must be above zero, while a modifier of exactly 0 is accepted. The finite tests
    // are needed because a NaN would pass both comparisons.
    if (!std::isfinite(interval) || interval <= 0 || !std::isfinite(modifier) || modifier < 0) {
        CharCliDrop(53, "attack interval %g and modifier %g are no speed", double(interval), double(modifier));
        return;
    }
    AvCharSetAttackSpeed(agent, interval, modifier);
}

void OnPoolRates(const MsgFields& m) {
    const AgentId agent = m.U(1);
    CharCliAgentPoolsSetRates(agent, m.F(2), m.F(3));
    // The fields read as floats for the pools are read again as words here, since sideline
    // arguments are words.
    AvCharQueueSideline(agent, 12, {0, m.U(2), m.U(3)});
}

void OnPlayerViewSideline(const MsgFields& m) {
    float x, y;
    m.Point(1, &x, &y);
    // The message names no agent, so the sideline goes to the controlled one. The arguments do not
    // follow field order: fields 3 and 4 come first, then the point, then fields 2, 5 and 6.
    AvCharQueueSideline(AvGetControlledAgent(), 10,
                        {m.U(3), m.U(4), AvArgFloat(x), AvArgFloat(y), m.U(2), m.U(5), m.U(6)});
}

void OnPointAction(const MsgFields& m) {
    const AgentId agent = m.U(1);
    uint32_t      def;
    void*         object;
    if (!AgentGetObject(agent, &def, &object)) {
        CharCliDrop(164, "agent %u is unknown", agent);
        return;
    }
    float x, y;
    m.Point(2, &x, &y);
    // Field 4 goes on as a plain word for a character but is read as a float for a gadget. Agents
    // of other kinds are ignored without a log line.
    if (def == KV_AGENTDEF_CHAR)
        AvCharQueueAction(agent, 11, {m.U(4), m.U(5), m.U(6), AvArgFloat(x), AvArgFloat(y), m.U(3)});
    else if (def == KV_AGENTDEF_GADGET)
        AvGadgetPointAction(agent, m.F(4), m.U(5), m.U(6), x, y, m.U(3));
}

void OnAgentAction(const MsgFields& m) {
    const AgentId agent = m.U(1);
    uint32_t      def;
    void*         object;
    if (!AgentGetObject(agent, &def, &object))
        return;
    if (def == KV_AGENTDEF_CHAR)
        AvCharQueueAction(agent, 12, {m.U(2), m.U(3)});
    else if (def == KV_AGENTDEF_GADGET)
        AvGadgetAction(agent, m.U(2), m.U(3));
}

// Whether the archive can name the file: 0 names none, and past
// FILE_ID_NAME_MAX the name's two characters run out (the name maker asserts
// both); else the message is dropped with a line.
bool EventFileNamed(uint32_t msgId, uint32_t fileId) {
    if (fileId && fileId <= FILE_ID_NAME_MAX)
        return true;
    CharCliDrop(msgId, "file id %u names no file", fileId);
    return false;
}

void OnSound(const MsgFields& m) {
    // The map comes first because the sound's height is looked up on it; the position must be
    // finite before it is used for that lookup.
    if (!MapIsCreated()) {
        CharCliDrop(168, "no map to place the sound on");
        return;
    }
    PathPoint point{};
    m.Point(1, &point.position.x, &point.position.y);
    point.plane = m.U(2);
    if (!std::isfinite(point.position.x) || !std::isfinite(point.position.y)) {
        CharCliDrop(168, "the sound's position is not finite");
        return;
    }
    if (!EventFileNamed(168, m.U(3)))
        return;
    char16_t name[FILE_ID_MAX_PATH];
    FileIdToName(m.U(3), name);
    // The message gives only x, y and the plane; the height is the map's altitude at that point.
    const float position[3] = {point.position.x, point.position.y, MapGetAltitude(point, 1)};
    CharCliSoundKeep(SoundPlay3d(name, 1, position, 0));
}

void OnPlayFile(const MsgFields& m) {
    if (!EventFileNamed(169, m.U(2)))
        return;
    char16_t name[FILE_ID_MAX_PATH];
    FileIdToName(m.U(2), name);
    AvCharPlayFile(m.U(1), name, PLAY_FILE_FLAGS);
}

void OnMannequinSet(const MsgFields& m) {
    uint32_t items[5], c[5], d[5];
    // Three runs of five fields are read side by side: for i = 2 these are fields 6, 11 and 16.
    for (uint32_t i = 0; i < 5; ++i) {
        items[i] = m.U(4 + i);
        c[i]     = m.U(9 + i);
        d[i]     = m.U(14 + i);
    }
    AvMannequinSet(m.U(1), m.U(2), m.U(3), items, c, d);
}

void OnMannequinPlace(const MsgFields& m) {
    uint32_t bytes;
    float    position[3];
    // Copying the 12 bytes avoids reading floats through a pointer that may not be aligned for
    // them.
    std::memcpy(position, m.Block(2, &bytes), sizeof(position));
    float fx, fy;
    m.Point(3, &fx, &fy);
    AvMannequinPlace(m.U(1), position, fx, fy);
}

void OnFollowAgent(const MsgFields& m) {
    const AgentId agent = m.U(1);
    CharCliObserverFollowAgent(agent);
    // The observer follows the agent in either case; the selected target changes only when field 2
    // is non-zero.
    if (m.U(2))
        AvSelectSetTarget(agent);
}

void OnFollowMarker(const MsgFields& m) {
    if (!CharCliObserverFollowMarker(m.U(1))) {
        CharCliDrop(173, "marker %u is unknown", m.U(1));
        return;
    }
    // The target is cleared only once the marker was accepted, so an unknown marker leaves the
    // selection as it was.
    AvSelectSetTarget(0);
}

void OnStatus(uint32_t msgId, const MsgFields& m) {
    const AgentId  agent = m.U(1);
    const uint32_t state = m.U(2);
    CharCliAgentPoolsSetState(agent, state);
    // Both ids store the same state in the pools and the record; they differ only in which view
    // call receives it.
    if (msgId == 240)
        AvCharSetStatusFlags(agent, state);
    else
        AvCharUpdateStatusFlags(agent, state);
    if (CharCliAgent* record = CharCliAgentFind(agent))
        CharCliAgentSetStatus(record, state);
}

[[gnu::always_inline]] inline bool HandEvents(uint32_t msgId, const MsgFields& m) {
    switch (msgId) {
    // Without a source, the value is field 3; in 160 the source takes field 3 and the value moves
    // to field 4. Messages 162 and 163 differ in the same way.
    case 159: OnEvent(msgId, m.U(1), m.U(2), 0, m.U(3)); return true;
    case 160: OnEvent(msgId, m.U(1), m.U(2), m.U(3), m.U(4)); return true;
    case 162: OnValueEvent(m.U(1), m.U(2), 0, m.F(3)); return true;
    case 163: OnValueEvent(m.U(1), m.U(2), m.U(3), m.F(4)); return true;
    case 53: OnAttackSpeed(m); return true;
    case 72: AvCharSetShown(m.U(1), m.U(2)); return true;
    case 157: OnPoolRates(m); return true;
    case 161: OnPlayerViewSideline(m); return true;
    case 164: OnPointAction(m); return true;
    case 166: AvCharSetProfessions(m.U(1), m.U(2), m.U(3)); return true;
    case 167: OnAgentAction(m); return true;
    case 168: OnSound(m); return true;
    case 169: OnPlayFile(m); return true;
    case 135: OnMannequinSet(m); return true;
    case 136: AvMannequinRemove(m.U(1)); return true;
    case 137: OnMannequinPlace(m); return true;
    case 172: OnFollowAgent(m); return true;
    case 173: OnFollowMarker(m); return true;
    case 240:
    case 241: OnStatus(msgId, m); return true;
    default: return false;
    }
}

} // namespace

bool CharMsgHandEvents(uint32_t msgId, const MsgFields& m) {
    return HandEvents(msgId, m);
}

// HandEvents is local to this source, so its table has to be instantiated here.
const CharMsgHandler* CharMsgEventsById() {
    return CharMsgByIdTable<HandEvents>(std::make_index_sequence<CHAR_MSG_IDS>());
}
