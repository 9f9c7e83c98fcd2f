// The character messages from the game server: the generated formats, one
// handler per id, and the handlers of the account name data, the coded-text
// lines and the values only relayed to the interface. Ids whose modules are
// not built yet are accepted and ignored.
#include <array>
#include <atomic>
#include <bit>
#include <cstdlib>
#include <cstring>
#include <iterator>

#include "Base/Rtl/Log.h"
#include "Client/Char/CharData.h"
#include "Client/Char/CharMsg.h"
#include "Client/Char/CharUiMsg.h"
#include "Client/Char/Cli/ChCliContext.h"
#include "Client/Friend/FriendApi.h"
#include "Engine/Frame/Frame.h"
#include "Engine/Text/Text.h"
#include "Net/Msg/MsgFields.h"
#include "Net/Msg/MsgSchemas.h"

namespace {

constexpr uint32_t MAX_ROWS = 256;
MsgRecvRow         s_recvRows[MAX_ROWS];

constexpr uint32_t NAME_CHARS  = 32;   // string(31) with its terminator
constexpr uint32_t CHUNK_CHARS = 122;  // string(121)
constexpr uint32_t LONG_CHARS  = 128;  // string(127)
constexpr uint32_t SHORT_CHARS = 8;    // string(7)

// A line longer than this is no chat line: its further chunks are dropped
// and its closing message finds it invalid.
constexpr uint32_t TEXT_ACCUM_UNITS_MAX = 65536;

constexpr uint32_t TEXT_MARKER_ON  = 10;
constexpr uint32_t TEXT_MARKER_OFF = 11;

// The receive rows by id (every id is below 256).
const MsgSendRow* FormatOf(uint32_t msgId) {
    static const auto* s_byId = [] {
        static const MsgSendRow* byId[MAX_ROWS] = {};
        for (uint32_t i = 0; i < g_msgGameCharacterRecvCount; ++i)
            if (g_msgGameCharacterRecv[i].format[0] < MAX_ROWS)
                byId[g_msgGameCharacterRecv[i].format[0]] = &g_msgGameCharacterRecv[i];
        return byId;
    }();
    return msgId < MAX_ROWS ? s_byId[msgId] : nullptr;
}

// Every message's field offsets, worked out once, when the messages are
// registered: the dispatch then reads them with no check of its own.
MsgFieldLayout        s_layouts[MAX_ROWS];
const MsgFieldLayout* s_layoutOf[MAX_ROWS] = {};

bool WorkOutLayouts() {
    for (uint32_t id = 0; id < MAX_ROWS; ++id)
        if (const MsgSendRow* row = FormatOf(id)) {
            MsgFieldLayoutInit(&s_layouts[id], *row);
            s_layoutOf[id] = &s_layouts[id];
        }
    return true;
}

const MsgFieldLayout* LayoutOf(uint32_t msgId) {
    return msgId < MAX_ROWS ? s_layoutOf[msgId] : nullptr;
}

template <class Payload>
void Broadcast(uint32_t code, const Payload& payload) {
    FrameBroadcastMsg(code, reinterpret_cast<uintptr_t>(&payload), 0);
}

uintptr_t Ptr(const char16_t* text) {
    return reinterpret_cast<uintptr_t>(text);
}
uintptr_t PtrOrNull(const char16_t* text) {
    return text[0] ? Ptr(text) : 0;
}

// ---- Account name data ----

// Out of line, as are the other rare messages, so that the dispatch stays
// small for the frequent ones.
[[gnu::noinline]] void OnAcctName(uint32_t msgId, const MsgFields& m) {
    CharCliContext* c = CharCliGetContext();
    if (msgId == 48 && c->acctNameData) {
        // The newer record wins; the old one is not kept.
        CharCliDrop(msgId, "account name data already exists: the new one replaces it");
        CharCliAcctNameFree(c);
    }
    if (msgId != 48 && !c->acctNameData) {
        CharCliDrop(msgId, "no account name data yet");
        return;
    }
    if (msgId == 48) {
        c->acctNameData = static_cast<CharCliAcctNameData*>(std::calloc(1, sizeof(CharCliAcctNameData)));
    }
    CharCliAcctNameData* data = c->acctNameData;
    if (msgId != 50) {
        m.Text(1, data->storage, CHAR_ACCT_NAME_CHARS);
        data->name = data->storage;
    }
    if (msgId != 49) {
        uint32_t first = msgId == 48 ? 2 : 1;
        for (uint32_t i = 0; i < CHAR_ACCT_VALUES; ++i)
            data->values[i] = m.U(first + i);
    }
    uint32_t code = msgId == 48 ? CHAR_UI_ACCT_NAME_NEW : msgId == 49 ? CHAR_UI_ACCT_NAME : CHAR_UI_ACCT_VALUES;
    FrameBroadcastMsg(code, reinterpret_cast<uintptr_t>(data), 0);
}

// ---- Coded texts ----

void OnChunk(uint32_t msgId, const MsgFields& m, uint32_t buffer) {
    CharCliContext*   c     = CharCliGetContext();
    TArray<char16_t>& accum = c->textAccum[buffer];
    if (c->textTooLong[buffer])
        return;
    // The chunk goes from the record straight over the line's terminator:
    // room for the longest chunk, then the count cut to what came.
    const uint32_t had = accum.Count(), at = had ? had - 1 : 0;
    CharCliReserveFirst(&accum, at + CHUNK_CHARS);
    accum.SetCount(at + CHUNK_CHARS);
    const uint32_t length = m.Text(1, accum.Ptr() + at, CHUNK_CHARS);
    if (at + length + 1 > TEXT_ACCUM_UNITS_MAX) {
        CharCliDrop(msgId, "text longer than %u units: the line is dropped", TEXT_ACCUM_UNITS_MAX);
        c->textTooLong[buffer] = true;
        accum.SetCount(had);  // as it was, its terminator again
        if (had)
            accum[at] = 0;
        return;
    }
    accum.SetCount(at + length + 1);
}

void EmptyText(uint32_t buffer) {
    CharCliContext* c = CharCliGetContext();
    c->textAccum[buffer].SetCount(0);
    c->textTooLong[buffer] = false;
}

bool IgnoredPlayer(PlayerId playerId) {
    if (!playerId || playerId >= CharCliPlayerGetCount())
        return false;
    const char16_t* name = CharCliPlayerGetAcctName(playerId);
    return name && FriendIsIgnored(name);
}

[[gnu::noinline]] void OnChatLine(uint32_t msgId, const MsgFields& m) {
    CharCliContext*   c     = CharCliGetContext();
    TArray<char16_t>& accum = c->textAccum[0];
    const char16_t*   text  = accum.Count() && !c->textTooLong[0] ? accum.Ptr() : nullptr;
    // The line ends at its only zero (its chunks were copied up to theirs).
    const uint32_t words = accum.Count();
    if (!text || !TextValidateCoded(text, words)) {
        LogMsg(LOG_ERROR, "Invalid coded string received from server");
        EmptyText(0);
        return;
    }
    char16_t        buffers[3][NAME_CHARS];
    const char16_t* speaker    = nullptr;
    const char16_t* senderName = nullptr;
    const char16_t* senderTag  = nullptr;
    PlayerId        playerId   = 0;
    uint32_t        channel    = 0;
    switch (msgId) {
    case 94:
    case 97:
        playerId = m.U(1);
        channel  = m.U(2);
        if (IgnoredPlayer(playerId)) {
            EmptyText(0);
            return;
        }
        break;
    case 95:
        channel = m.U(2);
        // The speaker's name is coded too, and the chat log nests it as such.
        speaker = m.TextAt(3, buffers[0], SHORT_CHARS);
        if (!TextValidateCoded(speaker)) {
            LogMsg(LOG_ERROR, "Invalid coded string received from server");
            EmptyText(0);
            return;
        }
        break;
    default:
        channel = m.U(1);
        senderName = m.TextAt(2, buffers[1], NAME_CHARS);
        senderTag  = m.TextAt(3, buffers[2], SHORT_CHARS);
        if (FriendIsIgnored(senderName)) {
            EmptyText(0);
            return;
        }
        break;
    }
    CharCliReserveFirst(&c->chatLine, words);
    const char16_t* line = TextBufferParseValidCoded(&c->chatLine, text, words, 13, 15, CharCliPlayerGetName);
    if (msgId == 94) {
        PlayerId marker = playerId ? playerId : c->controlledPlayerId;
        if (marker && marker < CharCliPlayerGetCount()) {
            uint32_t packed = c->playerArray[marker].data[3];
            line            = TextBufferAppendString(&c->chatLine,
                                                     CharDataAppearanceUnpack(6, packed) ? TEXT_MARKER_ON : TEXT_MARKER_OFF);
        }
    }
    switch (msgId) {
    case 94:
        Broadcast(CHAR_UI_CHAT_PLAYER, CharUiChatPlayer{channel, Ptr(line)});
        break;
    case 95:
        Broadcast(CHAR_UI_CHAT_AGENT, CharUiChatAgent{channel, Ptr(line), Ptr(speaker), m.U(1), 0});
        break;
    case 96:
        Broadcast(CHAR_UI_CHAT_SENDER, CharUiChatSender{channel, Ptr(line), Ptr(senderName), Ptr(senderTag)});
        break;
    default:
        Broadcast(CHAR_UI_CHAT_PLAYER_ID, CharUiChatPlayerId{channel, Ptr(line), playerId});
        break;
    }
    EmptyText(0);
}

[[gnu::noinline]] void OnDialogText(const MsgFields& m) {
    CharCliContext*   c     = CharCliGetContext();
    TArray<char16_t>& accum = c->textAccum[1];
    AgentId           agent = m.U(1);
    // Turning to the speaker comes with the character records.
    const char16_t* text = accum.Count() && !c->textTooLong[1] ? accum.Ptr() : nullptr;
    Broadcast(CHAR_UI_DIALOG_TEXT, CharUiDialogText{1, agent, Ptr(text)});
    EmptyText(1);
}

// ---- Values for the interface ----

// The texts are read where the record holds them, terminated as a copy into
// the buffers would be.
[[gnu::always_inline]] inline bool OnRelay(uint32_t msgId, const MsgFields& m) {
    char16_t        buffers[3][LONG_CHARS];
    const char16_t *a, *b, *d;
    switch (msgId) {
    case 51:
        a = m.TextAt(1, buffers[0], 64);
        FrameBroadcastMsg(CHAR_UI_TEXT, Ptr(a), 0);
        return true;
    case 61:
        a = m.TextAt(1, buffers[0], SHORT_CHARS);
        b = m.TextAt(2, buffers[1], LONG_CHARS);
        Broadcast(CHAR_UI_NOTICE,
                  CharUiNotice{PtrOrNull(a), PtrOrNull(b), m.U(3), std::bit_cast<uint32_t>(-1.0f), m.U(4)});
        return true;
    case 69:
        Broadcast(CHAR_UI_FLOATS, CharUiFloats{m.U(1), m.U(2)});
        return true;
    case 70:
        Broadcast(CHAR_UI_FLOATS_AGENT, CharUiFloatsAgent{m.U(1), m.U(2), m.U(3)});
        return true;
    case 71: {
        float x, y;
        m.Point(3, &x, &y);
        Broadcast(CHAR_UI_FLOATS_POSITION, CharUiFloatsPosition{m.U(1), m.U(2), std::bit_cast<uint32_t>(x),
                                                                std::bit_cast<uint32_t>(y), m.U(4), 0});
        return true;
    }
    case 107:
        Broadcast(CHAR_UI_TENTHS, CharUiTenths{m.U(2), std::bit_cast<uint32_t>(float(m.U(1)) / 5.0f)});
        return true;
    case 122: {
        uint32_t hintId = m.U(1);
        if (hintId & CHAR_UI_HINT_ID_BIT_CLIENT) {
            CharCliDrop(msgId, "hint id 0x%x carries the client's bit", hintId);
            return true;
        }
        a = m.TextAt(2, buffers[0], SHORT_CHARS);
        b = m.TextAt(3, buffers[1], SHORT_CHARS);
        d = m.TextAt(4, buffers[2], SHORT_CHARS);
        uint32_t ms = m.U(5) * 1000u + 500u;
        Broadcast(CHAR_UI_HINT, CharUiHint{hintId, Ptr(a), Ptr(b), Ptr(d), m.U(6), m.U(7), m.U(8), ms, m.U(9)});
        return true;
    }
    case 123:
        Broadcast(CHAR_UI_HINT_VALUE, CharUiValue{m.U(1)});
        return true;
    case 126:
        a = m.TextAt(2, buffers[0], LONG_CHARS);
        CharCliBroadcastNotice(m.U(1), a, m.U(3), m.U(4));
        return true;
    case 158:
        a = m.TextAt(2, buffers[0], NAME_CHARS);
        b = m.TextAt(4, buffers[1], CHUNK_CHARS);
        Broadcast(CHAR_UI_NAMED_TEXT, CharUiNamedText{m.U(1), Ptr(a), Ptr(b), 0, m.U(3)});
        return true;
    case 165:
        a = m.TextAt(2, buffers[0], CHUNK_CHARS);
        Broadcast(CHAR_UI_ID_TEXT, CharUiIdText{m.U(1), Ptr(a), 0, 0});
        return true;
    case 253:
        a = m.TextAt(1, buffers[0], NAME_CHARS);
        Broadcast(CHAR_UI_NAME_KIND, CharUiNameKind{m.U(2), Ptr(a)});
        return true;
    default:
        return false;
    }
}

using CharMsgGroup = bool (*)(uint32_t msgId, const MsgFields& m);
constexpr CharMsgGroup kGroups[] = {OnRelay,           CharMsgHandToModules, CharMsgHandPlayers, CharMsgHandEvents,
                                    CharMsgHandScore,  CharMsgHandQuests,    CharMsgHandMap,     CharMsgHandState};
using CharMsgById = const CharMsgHandler* (*)();
const CharMsgHandler* RelayById() {
    return CharMsgByIdTable<OnRelay>(std::make_index_sequence<CHAR_MSG_IDS>());
}
constexpr CharMsgById kGroupsById[] = {RelayById,        CharMsgToModulesById, CharMsgPlayersById, CharMsgEventsById,
                                       CharMsgScoreById, CharMsgQuestsById,    CharMsgMapById,     CharMsgStateById};
static_assert(std::size(kGroups) == std::size(kGroupsById));

void NotHandled(const MsgFields& m) {
    LogMsg(LOG_DEBUG, "Char: message %u not handled yet", m.Id());
}

// Each group answers false for the ids it does not handle, and only for
// those, so the group of an id is learnt at its first message and later ones
// go straight to the group's handler of that id. Contexts on other threads
// learn the same answers.
std::atomic<CharMsgHandler> s_handlerOf[CHAR_MSG_IDS];
static_assert(CHAR_MSG_IDS == MAX_ROWS, "indexed by the ids LayoutOf answers for");

[[gnu::noinline]] void LearnGroup(const MsgFields& m) {
    const uint32_t msgId = m.Id();
    for (uint32_t i = 0; i < std::size(kGroups); ++i)
        if (kGroups[i](msgId, m)) {
            s_handlerOf[msgId].store(kGroupsById[i]()[msgId], std::memory_order_relaxed);
            return;
        }
    s_handlerOf[msgId].store(NotHandled, std::memory_order_relaxed);
    NotHandled(m);
}

void OnAcctNameById(const MsgFields& m) {
    OnAcctName(m.Id(), m);
}
void OnChatChunk(const MsgFields& m) {
    OnChunk(93, m, 0);
}
void OnDialogChunk(const MsgFields& m) {
    OnChunk(128, m, 1);
}
void OnChatLineById(const MsgFields& m) {
    OnChatLine(m.Id(), m);
}

// The messages of this file's own, set before the first message is handled.
bool SetOwnHandlers() {
    for (uint32_t id : {48, 49, 50})
        s_handlerOf[id].store(OnAcctNameById, std::memory_order_relaxed);
    for (uint32_t id : {94, 95, 96, 97})
        s_handlerOf[id].store(OnChatLineById, std::memory_order_relaxed);
    s_handlerOf[93].store(OnChatChunk, std::memory_order_relaxed);
    s_handlerOf[128].store(OnDialogChunk, std::memory_order_relaxed);
    s_handlerOf[129].store(OnDialogText, std::memory_order_relaxed);
    return true;
}

// A long game's log shows the traffic going through, a line at a time.
uint64_t s_handled   = 0;
uint64_t s_untilLine = CHAR_MSG_LOG_EVERY;

[[gnu::always_inline]] inline void Handle(uint32_t msgId, const MsgFields& m) {
    if (--s_untilLine == 0) [[unlikely]] {
        s_untilLine  = CHAR_MSG_LOG_EVERY;
        s_handled   += CHAR_MSG_LOG_EVERY;
        LogMsg(LOG_DEBUG, "Char: %llu character messages handled", static_cast<unsigned long long>(s_handled));
    }
    if (CharMsgHandler handler = s_handlerOf[msgId].load(std::memory_order_relaxed)) [[likely]]
        handler(m);
    else
        LearnGroup(m);
}

// The receive row of one id: its id and layout are constants here, so the
// dispatch reads neither from the record nor from a table.
template <uint32_t Id>
uint32_t DispatchOf(const void* msg, void*) {
    Handle(Id, MsgFields(msg, s_layouts[Id]));
    return 1;
}
template <size_t... Ids>
constexpr std::array<MsgDispatchProc, sizeof...(Ids)> DispatchTable(std::index_sequence<Ids...>) {
    return {&DispatchOf<uint32_t(Ids)>...};
}
constexpr auto kDispatchOf = DispatchTable(std::make_index_sequence<MAX_ROWS>());

} // namespace

uint32_t CharMsgDispatch(const void* msg, void*) {
    uint32_t msgId;
    std::memcpy(&msgId, msg, 4);
    if (const MsgFieldLayout* layout = LayoutOf(msgId))
        Handle(msgId, MsgFields(msg, *layout));
    return 1;
}

void CharMsgRegisterMessages(uint32_t protocol) {
    static_assert(MAX_ROWS >= 203);
    // Before any message: the layouts, and the handlers of this file's own.
    [[maybe_unused]] static const bool s_ready = SetOwnHandlers() && WorkOutLayouts();
    for (uint32_t i = 0; i < g_msgGameCharacterRecvCount && i < MAX_ROWS; ++i) {
        const MsgSendRow& row = g_msgGameCharacterRecv[i];
        ASSERT(row.format[0] < MAX_ROWS);
        s_recvRows[i]         = {row.format, row.count, kDispatchOf[row.format[0]]};
    }
    MsgChannelRegister(protocol, nullptr, g_msgGameCharacterSend, g_msgGameCharacterSendCount, s_recvRows,
                       g_msgGameCharacterRecvCount);
}
