// The server's single values of the character client, the stats, faction
// points and titles, the NPC dialogue and the lists collected over several
// messages.
#include <algorithm>
#include <bit>
#include <cstring>
#include <initializer_list>
#include <vector>

#include "Client/AgentView/AvCharEventStandIn.h"
#include "Client/Char/CharMsg.h"
#include "Client/Char/CharUiMsg.h"
#include "Client/Char/Cli/ChCliContext.h"
#include "Client/Char/Cli/ChCliStat.h"
#include "Client/Char/Cli/ChCliTitle.h"
#include "Client/Pref/Pref.h"
#include "Engine/Frame/Frame.h"
#include "Net/Msg/MsgFields.h"

namespace {

constexpr uint32_t TEXT_CHARS         = 128;  // the longest string field, string(127)
// Counted in 32-bit words, so one entry takes 156 bytes of the broadcast block, against the 20
// bytes it takes in the message.
constexpr uint32_t ENTRY_120_WORDS    = 39;
constexpr uint32_t ENTRY_120_BYTES    = 5 * 4;  // id, c, d, e, f at four bytes each
constexpr uint32_t DIALOG_ITEM_PAIRS  = 10;     // 203: list 0 as pairs
// Four fixed words plus at most five of the kind's own, a size OnDialogChoices fills exactly.
// Broadcast borrows it for its payload, and neither copy checks a length, so a longer word list
// must raise this first.
constexpr uint32_t DIALOG_ITEM_WORDS  = 9;
// What a usual message carries: more goes to the heap.
constexpr uint32_t ENTRIES_120_LOCAL  = 4;
// A pair takes two words, so 64 words stay on the stack; a 33rd pair moves the whole block to the
// heap.
constexpr uint32_t DIALOG_PAIRS_LOCAL = 32;
constexpr uint32_t PREF_DECK_SEED     = 33;
constexpr uint32_t PREF_DECK_FILTER   = 34;
constexpr uint32_t PREF_DECK_FLAGS[]  = {73, 74, 75, 76, 77};

// The dialogue outlives the context's reset: the server opens one dialogue
// and its items may follow a map change.
AgentId  s_dialogAgent  = 0;
// Set to 1 by OnDialogOpen and back to 0 by the first BroadcastItem after it.
uint32_t s_dialogOpened = 0;

// Payload words broadcast while they live on this stack.
void Broadcast(uint32_t code, std::initializer_list<uintptr_t> words) {
    // Words the caller does not give stay 0. The longest list passed in this code has five words.
    uintptr_t payload[DIALOG_ITEM_WORDS]{};
    std::copy(words.begin(), words.end(), payload);
    FrameBroadcastMsg(code, reinterpret_cast<uintptr_t>(payload), 0);
}

uintptr_t Ptr(const void* p) {
    return reinterpret_cast<uintptr_t>(p);
}

// Zeroed words of a payload broadcast while they live: on this stack when
// they are as few as a message usually carries, in a block of their own when
// not. A block per message would cost more than the words' work.
template <size_t Local>
class PayloadWords {
public:
    // m_words already points at m_local when the body runs, so only the large case redirects it.
    // Only the first count words are zeroed. With room for 4 entries of 39 words, 4 entries (156
    // words) stay local and 5 (195 words) go to the heap.
    explicit PayloadWords(size_t count) {
        if (count > Local) {
            m_heap.assign(count, 0);
            m_words = m_heap.data();
        } else {
            std::fill_n(m_local, count, 0u);
        }
    }
    // m_words may point into the object's own m_local, so a member-wise copy would point at the
    // words of the source.
    PayloadWords(const PayloadWords&)            = delete;
    PayloadWords& operator=(const PayloadWords&) = delete;
    uint32_t*     Data() { return m_words; }

private:
    uint32_t              m_local[Local];
    std::vector<uint32_t> m_heap;
    uint32_t*             m_words = m_local;
};

// Lists 0 and 1 live in the context and grow across messages through Append. The message that
// closes a list broadcasts pointers into it and only then sets its count to 0, so the next
// collection starts empty.
TArray<uint32_t>& List(uint32_t index) {
    return CharCliGetContext()->accumIntList[index];
}

// ---- Single values ----

void OnSkillOwned(const MsgFields& m) {
    // The payload names the skill before the agent, the reverse of the message's field order.
    const uint32_t skill = m.U(2);
    const bool     owned = BitArrayTest(CharCliGetContext()->skillInventory.owned, skill);
    Broadcast(CHAR_UI_SKILL_OWNED, {skill, m.U(1), owned});
}

void OnAgentKind(const MsgFields& m) {
    const AgentId  agent = m.U(1);
    const uint32_t value = m.U(3);
    switch (m.U(2)) {
    // The second flag travels as 0 or 2, not as 0 or 1: value 3 gives {agent, 1, 2}.
    case 0: Broadcast(CHAR_UI_AGENT_KIND_FLAGS, {agent, value & 1, value & 2}); break;
    case 1: Broadcast(CHAR_UI_AGENT_KIND_AGENT, {agent}); break;
    case 2: Broadcast(CHAR_UI_AGENT_KIND_VALUE, {agent, value}); break;
    case 3: FrameBroadcastMsg(CHAR_UI_AGENT_KIND_3, 0, 0); break;
    case 4: FrameBroadcastMsg(CHAR_UI_AGENT_KIND_4, 0, 0); break;
    case 5: FrameBroadcastMsg(CHAR_UI_AGENT_KIND_5, 0, 0); break;
    default: break;
    }
}

void OnCharacterBlob(const MsgFields& m) {
    uint32_t       bytes = 0;
    const uint8_t* data  = m.Array(1, &bytes);
    // The store refuses data without bytes: an empty blob is none.
    PrefReceiveCharacterData(bytes, bytes ? data : nullptr);
}

void OnDeck(const MsgFields& m) {
    // The preferences are all set before the two broadcasts, so a receiver that reads them back
    // finds the new deck.
    PrefSetValue(PREF_DECK_SEED, int32_t(m.U(2)));
    PrefSetValue(PREF_DECK_FILTER, 20);
    for (uint32_t pref : PREF_DECK_FLAGS)
        PrefSetFlag(pref, 1);
    FrameBroadcastMsg(CHAR_UI_DECK_SEED, m.U(2), 0);
    Broadcast(CHAR_UI_SKILLBAR, {m.U(1)});
}

// ---- Stats, factions, titles ----

void OnStats(const MsgFields& m) {
    CharCliContext* c = CharCliGetContext();
    for (uint32_t i = 0; i < CHAR_STATS; ++i) {
        const uint32_t value = m.U(1 + i);
        // Only a change from a value other than 0 is announced. The first fill, 0 to 500, is
        // silent, 500 to 600 is broadcast, and so is 500 to 0, after which the next value is
        // silent again. The test must come before the store below, which overwrites the old value.
        const bool     shown = c->stat[i][1] && c->stat[i][1] != value;
        c->stat[i][0] = c->stat[i][1] = value;
        if (shown)
            FrameBroadcastMsg(CHAR_UI_STAT_CHANGED, i, 0);
    }
}

void OnStatDelta(const MsgFields& m) {
    const uint32_t stat = m.U(1), delta = m.U(2);
    // stat comes from the server and selects an element of the context's stat table, so it is
    // checked before any use.
    if (stat >= CHAR_STATS) {
        CharCliDrop(238, "stat %u is past the %u stats", stat, CHAR_STATS);
        return;
    }
    CharCliContext* c = CharCliGetContext();
    // The delta is unsigned on arrival and its top bit is the sign: 0xFFFFFFFF is -1 and queues
    // nothing. Zero does queue. The stat itself is adjusted below in either case, also without a
    // controlled character.
    if (c->playerControlledChar && int32_t(delta) >= 0) {
        const AgentId agent = c->playerControlledChar->m_agent;
        switch (stat) {
        case 0: AvCharQueueSideline(agent, 4, {delta}); break;
        // Event 5 covers four stats and tells them apart by its first word: stats 1, 3, 11 and 5
        // become 0, 1, 2 and 3. Stat 0 has event 4 to itself.
        case 1: AvCharQueueSideline(agent, 5, {0, delta}); break;
        case 3: AvCharQueueSideline(agent, 5, {1, delta}); break;
        case 5: AvCharQueueSideline(agent, 5, {3, delta}); break;
        case 11: AvCharQueueSideline(agent, 5, {2, delta}); break;
        default: break;
        }
    }
    CharCliStatAdd(stat, delta);
}

void OnFaction(uint32_t index, const MsgFields& m) {
    // index is 0 to 3, from messages 234 to 237. The four broadcast codes are consecutive and the
    // code after them is CHAR_UI_VISIBILITY, so a fifth index would collide with it.
    CharCliGetContext()->faction[index] = m.U(1);
    FrameBroadcastMsg(CHAR_UI_FACTION_0 + index, 0, 0);
}

void OnVisibility(const MsgFields& m) {
    CharCliContext* c    = CharCliGetContext();
    const uint32_t  mask = m.U(2);
    // Bits outside the mask keep their old state. With flags 0110, mask 0011 and value 0001, the
    // kept part is 0100 and the result 0101.
    c->visibilityFlags   = m.U(1) | (c->visibilityFlags & ~mask);
    Broadcast(CHAR_UI_VISIBILITY, {mask, c->visibilityFlags});
}

void SetTitleText(uint32_t msgId, const MsgFields& m, uint32_t field, TArray<char16_t>* text) {
    char16_t buffer[TEXT_CHARS];
    CharCliTitleSetText(msgId, text, m.TextAt(field, buffer, TEXT_CHARS));
}

// Stores a whole title, growing the array to reach the index. Words and both texts are in place
// before the broadcast, which carries only the index, so receivers can read the finished title
// from the context.
void OnTitle(const MsgFields& m) {
    const uint32_t index = m.U(1);
    CharCliTitle*  title = CharCliTitleGrow(246, index);
    if (!title)
        return;
    for (uint32_t i = 0; i < CHAR_TITLE_WORDS; ++i)
        title->words[i] = m.U(2 + i);
    SetTitleText(246, m, 11, &title->name);
    SetTitleText(246, m, 12, &title->text2);
    FrameBroadcastMsg(CHAR_UI_TITLE, index, 0);
}

void OnTitleValue(const MsgFields& m) {
    TArray<CharCliTitle>& titles = CharCliGetContext()->titleArray;
    const uint32_t        index  = m.U(1);
    // Unlike OnTitle this never grows the array. A title whose text2 is empty counts as not
    // received yet, and its value is ignored without a report.
    if (index >= titles.Count() || !titles[index].text2.Count())
        return;
    titles[index].words[1] = m.U(2);
    FrameBroadcastMsg(CHAR_UI_TITLE, index, 0);
}

void OnDisplayTitle(const MsgFields& m) {
    // The display title is only stored; no broadcast follows.
    CharCliDisplayTitle* title = CharCliDisplayTitleGrow(243, m.U(1));
    if (!title)
        return;
    title->flags = m.U(2);
    title->rank  = m.U(3);
    SetTitleText(243, m, 4, &title->name);
}

// ---- Dialogue ----

void OnDialogOpen(const MsgFields& m) {
    CharCliContext* c = CharCliGetContext();
    if (c->playerControlledChar)
        CharCliAgentFaceAgent(c->playerControlledChar, m.U(1));
    // No broadcast marks the opening itself. The agent and the flag wait here for the items, which
    // carry both.
    s_dialogAgent  = m.U(1);
    s_dialogOpened = 1;
}

// An item {kind, agent, word 2, opened flag, ...}: only the first item after
// an opening carries the flag.
void BroadcastItem(uint32_t kind, uintptr_t word2, std::initializer_list<uintptr_t> rest) {
    uintptr_t payload[DIALOG_ITEM_WORDS] = {kind, s_dialogAgent, word2, s_dialogOpened};
    // The kind's own words start at word 4; those it does not fill stay 0.
    std::copy(rest.begin(), rest.end(), payload + 4);
    FrameBroadcastMsg(CHAR_UI_DIALOG_ITEM, reinterpret_cast<uintptr_t>(payload), 0);
    // Cleared after the broadcast, so later items of the same dialogue carry 0 until message 196
    // sets the flag again.
    s_dialogOpened = 0;
}

void OnDialogChoices(const MsgFields& m) {
    TArray<uint32_t>& list = List(0);
    // Without this check Count() - 1 would wrap to a huge count and list[0] would not exist.
    if (!list.Count()) {
        CharCliDrop(197, "a dialogue text with no collected values");
        return;
    }
    char16_t        buffer[TEXT_CHARS];
    const char16_t* text = m.TextAt(2, buffer, TEXT_CHARS);
    // The first collected value is split off and sent last. A list of {7, 40, 41} gives the bits
    // of 1.0f, count 2, a pointer to 40, the text, then 7.
    BroadcastItem(m.U(1), 0,
                  {std::bit_cast<uint32_t>(1.0f), list.Count() - 1, Ptr(list.Ptr() + 1), Ptr(text), list[0]});
    list.SetCount(0);
}

void OnDialogValues(const MsgFields& m) {
    uint32_t       count  = 0;
    // These values come whole in this one message, so the collected lists are neither read nor
    // emptied.
    const uint8_t* values = m.Array(3, &count);
    BroadcastItem(m.U(1), m.U(2), {count, Ptr(values)});
}

void OnDialogList(const MsgFields& m) {
    TArray<uint32_t>& list = List(0);
    // An empty list is broadcast too, with count 0.
    BroadcastItem(m.U(1), 0, {m.U(2), list.Count(), Ptr(list.Ptr())});
    list.SetCount(0);
}

void OnDialogPairs(const MsgFields& m) {
    TArray<uint32_t>& list = List(0);
    if (m.U(1) == DIALOG_ITEM_PAIRS) {
        // Each collected value packs a number in its low 31 bits and a flag in the top bit:
        // 0x80000005 becomes the pair {5, 1}. The count broadcast below is that of pairs, half the
        // number of words.
        PayloadWords<2 * DIALOG_PAIRS_LOCAL> pairs(2 * size_t(list.Count()));
        uint32_t*                            at = pairs.Data();
        for (uint32_t w : list) {
            *at++ = w & 0x7FFFFFFF;
            *at++ = w >> 31;
        }
        BroadcastItem(DIALOG_ITEM_PAIRS, 0, {list.Count(), Ptr(pairs.Data())});
    }
    // Emptied for every kind, also those that broadcast nothing, so that their values do not run
    // into the next list.
    list.SetCount(0);
}

void OnDialogChoice(const MsgFields& m) {
    switch (m.U(1)) {
    case 12: BroadcastItem(12, 0, {m.U(2), m.U(3), m.U(4)}); break;
    case 13: BroadcastItem(13, 0, {m.U(2), m.U(3)}); break;
    default: break;
    }
}

// ---- Accumulated lists ----

void Append(uint32_t msgId, uint32_t index, const MsgFields& m, uint32_t field) {
    uint32_t          count = 0;
    const uint8_t*    words = m.Array(field, &count);
    TArray<uint32_t>& list  = List(index);
    // The inner minimum keeps the subtraction from wrapping should the list ever be past the
    // limit.
    const uint32_t    room  = CHAR_LIST_ENTRIES_MAX - std::min(list.Count(), CHAR_LIST_ENTRIES_MAX);
    if (count > room)
        CharCliDrop(msgId, "more than %u values before the list closes", CHAR_LIST_ENTRIES_MAX);
    // The part that fits is still appended: with room for 2 and 5 arriving, the first 2 are kept.
    count = std::min(count, room);
    if (!count)
        return;
    // A list usually collects more than its first message's values: its
    // first block takes its growth step, not a move at the second message.
    CharCliReserveFirst(&list, count);
    std::memcpy(list.New(count), words, 4 * size_t(count));
}

void OnListPair(const MsgFields& m) {
    TArray<uint32_t>& a = List(0);
    TArray<uint32_t>& b = List(1);
    // The payload has a single count for both lists, so unequal lists cannot be sent. They are
    // emptied all the same, and the next pair starts level.
    if (a.Count() != b.Count())
        CharCliDrop(134, "lists of %u and %u values", a.Count(), b.Count());
    else
        Broadcast(CHAR_UI_LIST_PAIR, {m.U(1), a.Count(), Ptr(a.Ptr()), Ptr(b.Ptr())});
    a.SetCount(0);
    b.SetCount(0);
}

void OnBothLists(uint32_t msgId, const MsgFields& m) {
    TArray<uint32_t>& a = List(0);
    TArray<uint32_t>& b = List(1);
    // Message 212 puts list 1 first and has no tag; 225 leads with its field 1 and puts list 0
    // first.
    if (msgId == 212)
        Broadcast(CHAR_UI_LISTS, {b.Count(), Ptr(b.Ptr()), a.Count(), Ptr(a.Ptr())});
    else
        Broadcast(CHAR_UI_LISTS_TAGGED, {m.U(1), a.Count(), Ptr(a.Ptr()), b.Count(), Ptr(b.Ptr())});
    a.SetCount(0);
    b.SetCount(0);
}

void OnEntries(const MsgFields& m) {
    uint32_t       count = 0;
    const uint8_t* group = m.Group(&count);
    // The interface reads all 39 words of an entry; those not set here are 0.
    PayloadWords<ENTRIES_120_LOCAL * ENTRY_120_WORDS> entries(size_t(count) * ENTRY_120_WORDS);
    for (uint32_t i = 0; i < count; ++i) {
        uint32_t f[5];
        // The group is a plain byte run, so each entry is copied out rather than read in place.
        // Entry 2 starts at byte 40 and fills the words from 78 on.
        std::memcpy(f, group + size_t(i) * ENTRY_120_BYTES, sizeof(f));
        uint32_t* e = entries.Data() + size_t(i) * ENTRY_120_WORDS;
        e[0]        = f[0];
        e[2]        = 20;
        e[3]        = f[1];
        e[5]        = f[2];
        e[6]        = f[3];
        e[17]       = f[4] ? 2 : 0;
    }
    Broadcast(CHAR_UI_ENTRIES, {m.U(1), count, Ptr(entries.Data())});
}

void OnTwoTexts(const MsgFields& m) {
    // Two buffers, because both texts must stay readable until the broadcast returns.
    char16_t        buffers[2][TEXT_CHARS];
    const char16_t* text1 = m.TextAt(4, buffers[0], TEXT_CHARS);
    const char16_t* text2 = m.TextAt(5, buffers[1], TEXT_CHARS);
    Broadcast(CHAR_UI_TWO_TEXTS, {m.U(1), Ptr(text1), m.U(2), Ptr(text2), m.U(3)});
}

// Returns true for every id listed here, even when the handler rejects the content, and false only
// for ids it does not know. Both entry points below go through this one switch, so a new message
// needs only a case here.
[[gnu::always_inline]] inline bool HandState(uint32_t msgId, const MsgFields& m) {
    CharCliContext* c = CharCliGetContext();
    switch (msgId) {
    case 91: c->clientFlags = m.U(1); return true;
    case 112:
        c->partyValueA = m.U(1);
        Broadcast(CHAR_UI_PARTY_VALUE_A, {m.U(1)});
        return true;
    case 124: c->summaryValue = m.U(1); return true;
    case 125: c->serverValue = m.U(1); return true;
    case 242: c->playerTeamToken = m.U(1); return true;
    case 252:
        c->statusValue[0] = m.U(1);
        c->statusValue[1] = m.U(2);
        Broadcast(CHAR_UI_STATUS_VALUE, {m.U(1), m.U(2)});
        return true;
    case 247: Broadcast(CHAR_UI_VALUE_PAIR, {m.U(1), m.U(2)}); return true;
    case 130: OnSkillOwned(m); return true;
    case 131: OnAgentKind(m); return true;
    case 181: OnCharacterBlob(m); return true;
    case 223: OnDeck(m); return true;
    case 233: OnStats(m); return true;
    case 238: OnStatDelta(m); return true;
    case 234:
    case 235:
    case 236:
    case 237: OnFaction(msgId - 234, m); return true;
    case 239: OnVisibility(m); return true;
    case 246: OnTitle(m); return true;
    case 245: OnTitleValue(m); return true;
    case 243: OnDisplayTitle(m); return true;
    case 196: OnDialogOpen(m); return true;
    // This item has no words of its own: words 4 to 8 are 0.
    case 195: BroadcastItem(m.U(1), m.U(2), {}); return true;
    case 197: OnDialogChoices(m); return true;
    case 199: OnDialogValues(m); return true;
    case 200: BroadcastItem(m.U(1), 0, {m.U(2), m.U(3)}); return true;
    case 201: BroadcastItem(m.U(1), 0, {m.U(2)}); return true;
    case 202: OnDialogList(m); return true;
    case 203: OnDialogPairs(m); return true;
    case 205: OnDialogChoice(m); return true;
    case 198: Broadcast(CHAR_UI_DIALOG_VALUE, {m.U(1), m.U(2)}); return true;
    case 204: Broadcast(CHAR_UI_DIALOG_BYTE, {m.U(1)}); return true;
    case 206: Broadcast(CHAR_UI_DIALOG_PAIR, {15, m.U(1), m.U(2)}); return true;
    case 132:
    case 215: Append(msgId, 0, m, 1); return true;
    case 216:
    case 249: Append(msgId, 1, m, 1); return true;
    // The values are in field 2 here, since field 1 picks the list: 2 means list 1, any other
    // value list 0.
    case 224: Append(msgId, m.U(1) == 2 ? 1 : 0, m, 2); return true;
    case 133:
        // Closes list 0 alone; whatever list 1 has collected stays.
        Broadcast(CHAR_UI_LIST, {m.U(1), List(0).Count(), Ptr(List(0).Ptr())});
        List(0).SetCount(0);
        return true;
    case 134: OnListPair(m); return true;
    case 212:
    case 225: OnBothLists(msgId, m); return true;
    case 213: FrameBroadcastMsg(CHAR_UI_LISTS_DONE, 0, 0); return true;
    case 120: OnEntries(m); return true;
    case 192: OnTwoTexts(m); return true;
    default: return false;
    }
}

} // namespace

bool CharMsgHandState(uint32_t msgId, const MsgFields& m) {
    return HandState(msgId, m);
}

// The table is built from the same switch, over the ids 0 to CHAR_MSG_IDS - 1.
const CharMsgHandler* CharMsgStateById() {
    return CharMsgByIdTable<HandState>(std::make_index_sequence<CHAR_MSG_IDS>());
}
