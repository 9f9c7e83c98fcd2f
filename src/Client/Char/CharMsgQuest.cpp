// The server's quests, quest groups, bundles and map markers.
#include <algorithm>
#include <bit>
#include <limits>

#include "Base/Rtl/Array.h"
#include "Client/Char/CharMsg.h"
#include "Client/Char/CharUiMsg.h"
#include "Client/Char/Cli/ChCliContext.h"
#include "Client/Char/Cli/ChCliMarker.h"
#include "Client/Char/Cli/ChCliQuest.h"
#include "Engine/Frame/Frame.h"
#include "Net/Msg/MsgFields.h"

namespace {

constexpr uint32_t SHORT_CHARS = 8;    // string(7)
constexpr uint32_t LONG_CHARS  = 128;  // string(127)
// SetText takes the length from the array it fills, so the sizes in the quest and marker records
// must be those of the wire strings. A change on one side alone stops the build here.
static_assert(SHORT_CHARS == CHAR_QUEST_SHORT_CHARS && LONG_CHARS == CHAR_QUEST_LONG_CHARS &&
              SHORT_CHARS == CHAR_MARKER_TEXT_CHARS);
// The bits of float infinity, 0x7F800000, since positions are stored as 32-bit words and not as
// floats.
constexpr uint32_t INF_BITS    = std::bit_cast<uint32_t>(std::numeric_limits<float>::infinity());

// The receiver gets the address of the caller's payload, which is gone once the calling statement
// or function ends. Nothing may be kept by pointer.
template <class Payload>
void Broadcast(uint32_t code, const Payload& payload) {
    FrameBroadcastMsg(code, reinterpret_cast<uintptr_t>(&payload), 0);
}

// The callers here pass 0 as the fifth word; OnQuestDetail builds its own payload because it sends
// the marker's hint there and 0 in place of the map id.
void BroadcastQuest(uint32_t code, const CharCliQuest& q, uint32_t fifth) {
    Broadcast(code, CharUiQuest{q.id, q.marker.x, q.marker.y, q.marker.plane, fifth, q.mapId, q.flags});
}

// A text held in place (a quest's, a group's, a bundle's, a marker's),
// straight from the record.
template <uint32_t Chars>
void SetText(const MsgFields& m, uint32_t field, char16_t (&text)[Chars]) {
    m.Text(field, text, Chars);
}

// Name, second and third from three fields in a row.
void SetShortTexts(const MsgFields& m, uint32_t first, CharCliQuest* q) {
    SetText(m, first, q->name);
    SetText(m, first + 1, q->second);
    SetText(m, first + 2, q->third);
}

// The message's marker point {x, y, plane, 0} and map id from field `first`.
void SetMarker(const MsgFields& m, uint32_t first, CharCliQuest* q) {
    float x, y;
    m.Point(first, &x, &y);
    // The coordinates keep their float bits: an x of 1.0 is stored as 0x3F800000, not as 1. For
    // first at 2 the point is field 2, the plane field 3 and the map id field 4.
    q->marker = {std::bit_cast<uint32_t>(x), std::bit_cast<uint32_t>(y), m.U(first + 1), 0};
    q->mapId  = m.U(first + 2);
}

// For messages that may only change a quest the client already has. The drop is reported here, so
// callers just return on null.
CharCliQuest* Existing(uint32_t msgId, uint32_t questId) {
    CharCliQuest* q = CharCliQuestFind(questId);
    if (!q)
        CharCliDrop(msgId, "quest %u does not exist", questId);
    return q;
}

// Adds a quest with a marker or refreshes the one with this id, and makes it the active quest.
// That is set before the broadcast, so a receiver that asks for the active quest finds the new
// one.
void OnQuestAdd(const MsgFields& m) {
    CharCliQuest* q = CharCliQuestFindOrInsert(m.U(1), m.U(5));
    SetShortTexts(m, 6, q);
    SetMarker(m, 2, q);
    q->value = m.U(9);
    CharCliGetContext()->activeQuest = q->id;
    BroadcastQuest(CHAR_UI_QUEST_ADDED, *q, 0);
}

void OnQuestAddUnplaced(const MsgFields& m) {
    // The flag may only be set once message 76 has delivered the description. Taken from here, it
    // would let message 84 pass its test for a quest without one.
    if (m.U(2) & CHAR_CHALLENGE_FLAG_DESC_FILLED) {
        CharCliDrop(80, "quest %u comes with its description marked received", m.U(1));
        return;
    }
    CharCliQuest* q = CharCliQuestFindOrInsert(m.U(1), m.U(2));
    // Written again after the lookup, so that a quest that was already there takes the new flags
    // too. This clears an earlier description flag, and the description has to be received anew.
    q->flags = m.U(2);
    SetShortTexts(m, 3, q);
    q->marker = CharCliQuestNoMarker();
    q->mapId  = CHAR_QUEST_NO_MAP;
    q->value  = m.U(6);
    BroadcastQuest(CHAR_UI_QUEST_ADDED, *q, 0);
}

// Message 76 brings both description texts and marks them received; 84 replaces only the second.
void OnQuestDetail(uint32_t msgId, const MsgFields& m) {
    CharCliQuest* q = Existing(msgId, m.U(1));
    if (!q)
        return;
    if (msgId == 76) {
        q->flags |= CHAR_CHALLENGE_FLAG_DESC_FILLED;
        SetText(m, 2, q->desc);
        SetText(m, 3, q->descSecond);
    } else {
        // Without a first description there is nothing to update: the text is not stored and no
        // broadcast goes out.
        if (!(q->flags & CHAR_CHALLENGE_FLAG_DESC_FILLED))
            return;
        SetText(m, 2, q->descSecond);
    }
    // The fifth word is the marker's hint; the sixth carries nothing.
    Broadcast(CHAR_UI_QUEST_DETAIL,
              CharUiQuest{q->id, q->marker.x, q->marker.y, q->marker.plane, q->marker.hint, 0, q->flags});
}

void OnQuestMarker(uint32_t msgId, const MsgFields& m) {
    CharCliQuest* q = Existing(msgId, m.U(1));
    if (!q)
        return;
    // The marker is stored for all three ids; they differ in what follows. Message 77 flags the
    // quest as having a marker, 81 speaks up only if the quest is the active one, and 83 makes it
    // active.
    SetMarker(m, 2, q);
    CharCliContext* c = CharCliGetContext();
    switch (msgId) {
    case 77:
        q->flags |= CHAR_CHALLENGE_FLAG_MARKER;
        BroadcastQuest(CHAR_UI_QUEST_MARKER, *q, 0);
        break;
    case 81:
        if (c->activeQuest == q->id)
            BroadcastQuest(CHAR_UI_QUEST_ACTIVE_MARKER, *q, 0);
        break;
    default:
        c->activeQuest = q->id;
        BroadcastQuest(CHAR_UI_QUEST_ACTIVE_MOVED, *q, 0);
        break;
    }
}

void OnQuestRemove(uint32_t questId) {
    CharCliQuestRemove(questId);
    // Sent whether or not the quest was known, so a receiver must cope with an id it has never
    // seen.
    Broadcast(CHAR_UI_QUEST_REMOVED, CharUiValue{questId});
}

void OnQuestCompleted(const MsgFields& m) {
    if (m.U(1) >= CHAR_QUEST_ID_LIMIT) {
        CharCliDrop(74, "quest id %u is past the completed bits", m.U(1));
        return;
    }
    // The bit is set before the removal, so that a receiver of the removed broadcast already sees
    // the quest as completed.
    BitArraySetBit(&CharCliGetContext()->questCompletedBits, m.U(1));
    OnQuestRemove(m.U(1));
}

void OnCompletedBits(const MsgFields& m) {
    uint32_t       count = 0;
    const uint8_t* words = m.Array(1, &count);
    // The length is given in bytes, the field's count in 32-bit words: 3 words are 12 bytes.
    BitArraySetBytes(&CharCliGetContext()->questCompletedBits, words, 4 * count);
}

void OnList(uint32_t code, const MsgFields& m) {
    const uint32_t  a = m.U(1), b = m.U(2), c = m.U(3);
    // The second and third fields change places: 7, 1 and 2 become the words 4, 7, 2, 1. With all
    // three at 0 the list keeps count 0 and a null entry, so it goes out empty.
    CharUiEntryList list{0, 0, 0, {4, a, c, b}};
    if (a || b || c) {
        list.count = 1;
        // The entry points into the list itself, so it must be set on this object and not on one
        // that is copied afterwards.
        list.entry = reinterpret_cast<uintptr_t>(list.words);
    }
    Broadcast(code, list);
}

// ---- Groups and bundles ----

void OnGroupAdd(const MsgFields& m) {
    // A group that is already known keeps its text and flags; messages 188 and 189 are the ones
    // that change it.
    if (CharCliQuestGroupFind(m.U(1)))
        return;
    TArray<CharCliQuestGroup>& groups = CharCliGetContext()->questGroupArray;
    uint32_t                   at     = 0;
    // Finds the first group with an id that is not smaller, which keeps the array in ascending
    // order: 7 goes between 5 and 9.
    while (at < groups.Count() && groups[at].id < m.U(1))
        ++at;
    groups.Insert(at, CharCliQuestGroup{});
    // Taken after the insert, which may move the array, and filled in place so that the text is
    // written only once.
    CharCliQuestGroup& group = groups[at];
    group.id                 = m.U(1);
    group.flags              = m.U(2);
    SetText(m, 3, group.text);
    Broadcast(CHAR_UI_GROUP_ADDED, CharUiGroup{group.id, reinterpret_cast<uintptr_t>(group.text), group.flags});
}

void OnGroupFlag(const MsgFields& m) {
    if (CharCliQuestGroup* g = CharCliQuestGroupFind(m.U(1))) {
        // Only bit 1 is added; a repeat leaves the flags as they are but is broadcast again.
        g->flags |= 2;
        Broadcast(CHAR_UI_GROUP_FLAGGED, CharUiValue{g->id});
    }
}

void OnGroupText(const MsgFields& m) {
    if (CharCliQuestGroup* g = CharCliQuestGroupFind(m.U(1))) {
        SetText(m, 2, g->text);
        Broadcast(CHAR_UI_GROUP_TEXT, CharUiValue{g->id});
    }
}

void OnBundleAdd(const MsgFields& m) {
    TArray<CharCliBundle>& bundles = CharCliGetContext()->bundleList;
    // The list only grows until message 186 or the reset of message 171 empties it, so the limit
    // is held here.
    if (bundles.Count() >= CHAR_LIST_ENTRIES_MAX) {
        CharCliDrop(185, "more than %u bundles before the list closes", CHAR_LIST_ENTRIES_MAX);
        return;
    }
    CharCliReserveFirst(&bundles, 1);
    CharCliBundle& bundle = *bundles.New();
    bundle.value          = m.U(2);
    SetText(m, 1, bundle.text);
    Broadcast(CHAR_UI_BUNDLE_ADDED, CharUiBundle{reinterpret_cast<uintptr_t>(bundle.text), bundle.value});
}

// Empties the bundles and groups and takes back the move target. The quests, the active quest and
// the completed bits are not touched here.
void OnQuestLogReset() {
    CharCliContext* c = CharCliGetContext();
    c->bundleList.Clear();
    c->questGroupArray.Clear();
    // Infinite coordinates equal no finite point, so this target cannot be mistaken for a real
    // place.
    c->moveTarget = {INF_BITS, INF_BITS, 0, 0};
    FrameBroadcastMsg(CHAR_UI_QUESTS_RESET, 0, 0);
}

// ---- Markers ----

CharCliMarkerRecord* ExistingMarker(uint32_t markerId) {
    // A marker's id is its index, and word 0 repeats the id. Growing the array leaves records for
    // the ids in between; one whose word 0 differs from its index counts as absent.
    TArray<CharCliMarkerRecord>& markers = CharCliGetContext()->markerArray;
    return markerId < markers.Count() && markers[markerId].words[0] == markerId ? &markers[markerId] : nullptr;
}

void OnMarkerSet(const MsgFields& m) {
    const uint32_t id = m.U(1);
    if (id >= CHAR_MARKER_ID_LIMIT) {
        CharCliDrop(141, "marker id %u is past %u", id, CHAR_MARKER_ID_LIMIT);
        return;
    }
    TArray<CharCliMarkerRecord>& markers = CharCliGetContext()->markerArray;
    if (markers.Count() <= id) {
        // Ids come in runs: the first block has room for a growth step of
        // them past the first, not a move at the next id.
        CharCliReserveFirst(&markers, id + markers.GrowthStep());
        markers.SetCount(id + 1);
    }
    CharCliMarkerRecord& r = markers[id];
    float x, y;
    m.Point(2, &x, &y);
    // Word 4 has no field and is 0, so fields 4, 5 and 6 go to words 5, 6 and 7. Messages 143 and
    // 144 later change words 5 and 7 alone.
    const uint32_t words[8] = {id, std::bit_cast<uint32_t>(x), std::bit_cast<uint32_t>(y), m.U(3), 0, m.U(4),
                               m.U(5), m.U(6)};
    std::copy(words, words + 8, r.words);
    SetText(m, 7, r.text);
    FrameBroadcastMsg(CHAR_UI_MARKER_CHANGED, id, 0);
}

void OnMarkerChange(uint32_t msgId, const MsgFields& m) {
    CharCliMarkerRecord* r = ExistingMarker(m.U(1));
    if (!r)
        return;
    // The record is blanked and not taken out of the array, since a removal would shift the
    // markers behind it away from their ids.
    if (msgId == 142)
        *r = CharCliMarkerRecord{};
    else if (msgId == 143)
        r->words[5] = m.U(2);
    else
        r->words[7] = m.U(2);
    // The id is read from the message because a blanked record no longer holds it.
    FrameBroadcastMsg(CHAR_UI_MARKER_CHANGED, m.U(1), 0);
}

[[gnu::always_inline]] inline bool HandQuest(uint32_t msgId, const MsgFields& m) {
    switch (msgId) {
    case 73: OnQuestAdd(m); return true;
    case 80: OnQuestAddUnplaced(m); return true;
    case 76:
    case 84: OnQuestDetail(msgId, m); return true;
    case 77:
    case 81:
    case 83: OnQuestMarker(msgId, m); return true;
    case 82: OnQuestRemove(m.U(1)); return true;
    case 74: OnQuestCompleted(m); return true;
    case 75: OnCompletedBits(m); return true;
    case 78: OnList(CHAR_UI_QUEST_LIST_A, m); return true;
    case 108: OnList(CHAR_UI_QUEST_LIST_B, m); return true;
    case 187: OnGroupAdd(m); return true;
    case 188: OnGroupFlag(m); return true;
    case 189: OnGroupText(m); return true;
    case 185: OnBundleAdd(m); return true;
    case 186:
        CharCliGetContext()->bundleList.Clear();
        FrameBroadcastMsg(CHAR_UI_BUNDLES_EMPTIED, 0, 0);
        return true;
    // The payload is fixed; nothing is read from the message.
    case 184: Broadcast(CHAR_UI_PROMOTION, CharUiPromotion{0, 0, 1}); return true;
    case 171: OnQuestLogReset(); return true;
    case 141: OnMarkerSet(m); return true;
    case 142:
    case 143:
    case 144: OnMarkerChange(msgId, m); return true;
    default: return false;
    }
}

} // namespace

bool CharMsgHandQuests(uint32_t msgId, const MsgFields& m) {
    return HandQuest(msgId, m);
}

// The same HandQuest serves the table and the direct call, so an id is added in one place.
const CharMsgHandler* CharMsgQuestsById() {
    return CharMsgByIdTable<HandQuest>(std::make_index_sequence<CHAR_MSG_IDS>());
}
