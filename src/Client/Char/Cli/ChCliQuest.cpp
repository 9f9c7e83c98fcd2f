/*
 * Keeps the player's quests in the character context, sorted by id, beside the active quest's id
 * and the quest groups, and sends the quest requests. Lookup, insert and removal all go through
 * one binary search, so the order holds without a sort. Some readers assert that the quest exists,
 * while others answer with a value for none. Changes to the active quest are stored first, then
 * broadcast to the interface, then sent to the server.
 */
#include "Client/Char/Cli/ChCliQuest.h"

#include <algorithm>
#include <bit>
#include <limits>
#include <new>

#include "Base/Rtl/Assert.h"
#include "Client/Char/CharMsg.h"
#include "Client/Char/CharUiMsg.h"
#include "Client/Char/Cli/ChCliContext.h"
#include "Engine/Frame/Frame.h"

namespace {

// Marker coordinates are stored as float bits, so the infinity that means no marker is compared as
// the integer 0x7F800000.
constexpr uint32_t INF_BITS = std::bit_cast<uint32_t>(std::numeric_limits<float>::infinity());

TArray<CharCliQuest>& Quests() {
    return CharCliGetContext()->challengeSortArray;
}

// Gives the first index whose id is not below questId. With ids 3, 7 and 9, asking for 7 gives 1,
// 8 gives 2 and 10 gives 3, which is Count(): callers must test the bound before they read the
// slot.
uint32_t LowerBound(uint32_t questId) {
    const TArray<CharCliQuest>& quests = Quests();
    auto* at = std::lower_bound(quests.begin(), quests.end(), questId,
                                [](const CharCliQuest& q, uint32_t id) { return q.id < id; });
    return uint32_t(at - quests.begin());
}

CharCliQuest& MustFind(uint32_t questId) {
    CharCliQuest* quest = CharCliQuestFind(questId);
    ASSERTMSG(quest, "ptr");
    return *quest;
}

} // namespace

CharCliQuestPoint CharCliQuestNoMarker() {
    return {INF_BITS, INF_BITS, 0, 0};
}

CharCliQuest* CharCliQuestFind(uint32_t questId) {
    TArray<CharCliQuest>& quests = Quests();
    const uint32_t        at     = LowerBound(questId);
    return at < quests.Count() && quests[at].id == questId ? &quests[at] : nullptr;
}

// The flags apply to a new quest only; one already listed is returned unchanged.
CharCliQuest* CharCliQuestFindOrInsert(uint32_t questId, uint32_t flags) {
    TArray<CharCliQuest>& quests = Quests();
    const uint32_t        at     = LowerBound(questId);
    if (at < quests.Count() && quests[at].id == questId)
        return &quests[at];
    // Opened in place: a quest is a few hundred bytes, not copied about,
    // and a new last one is made once.
    const uint32_t tail = quests.Count() - at;
    CharCliReserveFirst(&quests, 1);
    quests.New();
    // The tail was counted before the new slot was added. With ids 3 and 9 and a new 7, at is 1
    // and tail is 1, so 9 moves from slot 1 to slot 2 and slot 1 is made anew.
    if (tail) {
        quests.Move(at + 1, at, tail);
        // Made in place over the moved bytes: no blank record to copy in.
        new (&quests[at]) CharCliQuest{};
    }
    CharCliQuest& quest = quests[at];
    quest.id     = questId;
    quest.flags  = flags;
    // A default marker is all zeros, which would read as a real point at 0, 0.
    quest.marker = CharCliQuestNoMarker();
    return &quest;
}

// The order must survive the removal, or the binary search fails. The active id is cleared even
// when the quest was not in the list.
void CharCliQuestRemove(uint32_t questId) {
    CharCliContext* c = CharCliGetContext();
    if (CharCliQuest* quest = CharCliQuestFind(questId))
        c->challengeSortArray.DeleteOrdered(uint32_t(quest - c->challengeSortArray.begin()));
    if (c->activeQuest == questId)
        c->activeQuest = 0;
}

void CharCliQuestSetText(TArray<char16_t>* text, const char16_t source[]) {
    text->SetCount(0);
    uint32_t n = 0;
    while (source[n])
        ++n;
    // The count includes the terminator: "ab" stores three characters, and an empty source stores
    // one.
    text->Add(source, n + 1);
}

// The iterator is an index that starts at 0, not an id. Removing a quest already passed shifts the
// rest down, so the walk then skips one.
uint32_t CharCliQuestEnumIds(uint32_t* iterator) {
    const TArray<CharCliQuest>& quests = Quests();
    return *iterator < quests.Count() ? quests[(*iterator)++].id : CHAR_QUEST_NONE;
}

void CharCliQuestGetInfo(uint32_t questId, CharCliQuestInfo* info) {
    const CharCliQuest& q = MustFind(questId);
    *info = {q.name, q.second, q.flags};
}

bool CharCliQuestGetDetail(uint32_t questId, CharCliQuestDetail* detail) {
    const CharCliQuest& q = MustFind(questId);
    if (!(q.flags & CHAR_CHALLENGE_FLAG_DESC_FILLED))
        return false;
    *detail = {q.desc, q.descSecond, q.third, q.value};
    return true;
}

bool CharCliQuestGetActive(uint32_t* questId, CharCliQuestPoint* marker, uint32_t* mapId) {
    // The answer comes from the record, not from the stored id: after CharCliQuestClearActive the
    // stored id is CHAR_QUEST_NONE, but the caller reads 0.
    const CharCliQuest* q = CharCliQuestFind(CharCliGetContext()->activeQuest);
    if (questId)
        *questId = q ? q->id : 0;
    if (marker)
        *marker = q ? q->marker : CharCliQuestNoMarker();
    if (mapId)
        *mapId = q ? q->mapId : CHAR_QUEST_NO_MAP;
    return q != nullptr;
}

void CharCliQuestSetActive(uint32_t questId) {
    CharCliGetContext()->activeQuest = questId;
    const CharCliQuest& q         = MustFind(questId);
    // One finite coordinate is enough to count as a marker.
    const bool          hasMarker = q.marker.x != INF_BITS || q.marker.y != INF_BITS;
    if (hasMarker) {
        const CharUiQuest payload{q.id, q.marker.x, q.marker.y, q.marker.plane, q.marker.hint, q.mapId, q.flags};
        FrameBroadcastMsg(CHAR_UI_QUEST_ACTIVE_MARKER, reinterpret_cast<uintptr_t>(&payload), 0);
    }
    // The second value is inverted: 1 says that no marker is known here. Only locals are used
    // after the broadcast, so a handler that changes the quest list does no harm to this call.
    CharMsgSend20(questId, hasMarker ? 0 : 1);
}

void CharCliQuestClearActive() {
    CharCliGetContext()->activeQuest = CHAR_QUEST_NONE;
    FrameBroadcastMsg(CHAR_UI_QUEST_ACTIVE_CLEARED, 0, 0);
    CharMsgSend19();
}

void CharCliQuestSendCommand(uint32_t questId) {
    ASSERTMSG(CharCliQuestFind(questId), "context->challengeSortArray.Find(challenge)");
    CharMsgSend17(questId);
}

void CharCliQuestRequestDetail(uint32_t questId) {
    ASSERTMSG(CharCliQuestFind(questId), "context->challengeSortArray.Find(challenge)");
    CharMsgSend18(questId);
}

const TArray<uint32_t>& CharCliGetQuestCompletedBits() {
    return CharCliGetContext()->questCompletedBits;
}

uint32_t CharCliQuestEnum(uint32_t* iterator) {
    const TArray<CharCliQuestGroup>& groups = CharCliGetContext()->questGroupArray;
    return *iterator < groups.Count() ? groups[(*iterator)++].id : CHAR_QUEST_NONE;
}

CharCliQuestGroup* CharCliQuestGroupFind(uint32_t groupId) {
    // A linear search, so the groups need not be in id order.
    for (CharCliQuestGroup& g : CharCliGetContext()->questGroupArray)
        if (g.id == groupId)
            return &g;
    return nullptr;
}

void CharCliQuestGroupGet(uint32_t groupId, CharCliQuestGroupInfo* info) {
    const CharCliQuestGroup* g = CharCliQuestGroupFind(groupId);
    ASSERTMSG(g, "ptr");
    *info = {g->text, g->flags};
}
