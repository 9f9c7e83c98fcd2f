// The character client's context: creation, reset and destruction, the
// player records and the controlled character.
#include "Client/Char/Cli/ChCliApi.h"

#include <bit>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <limits>

#include "Base/Rtl/Assert.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Prop.h"
#include "Client/Char/Cli/ChCliContext.h"
#include "Client/Char/Cli/ChCliEvent.h"
#include "Client/Char/Cli/ChCliObserver.h"
#include "Client/Char/CharUiMsg.h"
#include "Engine/Frame/Frame.h"

namespace {

// Creates, empties and frees the context record behind the character client, and serves its player
// records. Static initialisation hands the create and destroy procedures to the property slot; a
// context whose slot is still empty gets its record on first use. CharCliReset empties the record
// between games without replacing it, while CharCliContextFree releases it for good. Player access
// goes two ways: Grow makes missing records, Find answers null for them, so some getters enlarge
// the array and others leave it alone.
constexpr uint32_t INF_BITS = std::bit_cast<uint32_t>(std::numeric_limits<float>::infinity());
// Infinite x and y mark "no position", which zeros could not do, since they also form a valid
// point.
constexpr CharCliPosition NO_POSITION = {INF_BITS, INF_BITS, 0, 0};

[[maybe_unused]] const bool s_registered = [] {
    PropRegisterSlotCreate(PROP_SLOT_CHAR, [] { return static_cast<void*>(CharCliContextCreate()); });
    PropRegisterSlotDestroy(PROP_SLOT_CHAR, [](void* value) { CharCliContextFree(static_cast<CharCliContext*>(value)); });
    return true;
}();

void CheckPlayerId(PlayerId playerId) {
    // The top four bits hold the class base, so 5 passes and the class id 0x30000005 fails.
    ASSERTMSG(!(playerId & CHAR_CLASS_BASE_MASK), "!(playerId & CHAR_CLASS_BASE_MASK)");
}

// Grows the player array to cover the id; new records are zero with empty
// member arrays.
CharCliPlayer& Grow(PlayerId playerId) {
    CheckPlayerId(playerId);
    TArray<CharCliPlayer>& players = CharCliGetContext()->playerArray;
    // An id of 7 with 3 records present sets the count to 8. Growing can move the array, so
    // references and pointers into older records must not be kept across a call that may grow it.
    if (players.Count() <= playerId)
        players.SetCount(playerId + 1);
    return players[playerId];
}

// The record when the id has one; no growing.
const CharCliPlayer* Find(PlayerId playerId) {
    CheckPlayerId(playerId);
    const TArray<CharCliPlayer>& players = CharCliGetContext()->playerArray;
    return playerId < players.Count() ? &players[playerId] : nullptr;
}

const char16_t* TextOf(const TArray<char16_t>& text) {
    return text.Count() ? text.Ptr() : nullptr;
}

void SetText(TArray<char16_t>* text, const char16_t source[]) {
    text->SetCount(0);
    if (!source)
        return;
    uint32_t n = 0;
    while (source[n])
        ++n;
    // The terminator is stored and counted: "abc" gives a count of 4 and an empty string a count
    // of 1. TextOf therefore returns null only for a text that was cleared, not for an empty one.
    text->Add(source, n + 1);
}

} // namespace

CharCliContext* CharCliContextCreate() {
    auto* context        = new CharCliContext;
    context->pendingMove = NO_POSITION;
    context->moveTarget  = NO_POSITION;
    // Lets the agent module make character records through CharCliAgentCreate.
    AgentDefRegister(KV_AGENTDEF_CHAR, CharCliAgentCreate);
    return context;
}

void CharCliAcctNameFree(CharCliContext* context) {
    if (!context->acctNameData)
        return;
    // The name points into the same block, so one free releases both; the block has to come from
    // the malloc family, not from new.
    std::free(context->acctNameData);
    // Reset and destruction both come through here; the null keeps the second from freeing the
    // block again.
    context->acctNameData = nullptr;
}

void CharCliContextFree(CharCliContext* context) {
    if (!context)
        return;
    // These helpers read the context's members, so they have to run before the delete.
    CharCliAcctNameFree(context);
    CharCliAgentsFree(context);
    CharCliMoraleFree(context);
    CharCliSoundsRelease(context);
    delete context;
}

CharCliContext* CharCliGetContextFirstUse() {
    auto* context = static_cast<CharCliContext*>(PropContextGetSlot(PROP_SLOT_CHAR));
    if (!context) {
        context = CharCliContextCreate();
        // Stored in the slot so that the inline path of CharCliGetContext finds it from now on.
        PropContextSetSlot(PROP_SLOT_CHAR, context);
    }
    return context;
}

void CharCliDrop(uint32_t msgId, const char format[], ...) {
    // The text is formatted only when a sink will take it, but the drop is counted either way.
    if (LogHasSink()) {
        char    reason[256];
        va_list args;
        va_start(args, format);
        // Cuts a long reason to 255 characters and always ends it with a zero.
        std::vsnprintf(reason, sizeof(reason), format, args);
        va_end(args);
        LogMsg(LOG_ERROR, "Char: message %u: %s", msgId, reason);
    }
    ++CharCliGetContext()->droppedCount;
}

uint32_t CharCliGetDroppedCount() {
    return CharCliGetContext()->droppedCount;
}

// Clears member by member, so a new context field that belongs to one game needs its own line
// here. Names, records and groups handed out earlier as pointers are invalid afterwards.
void CharCliReset() {
    CharCliContext* c = CharCliGetContext();
    CharCliAcctNameFree(c);
    for (uint32_t i = 0; i < 2; ++i) {
        c->textAccum[i].SetCount(0);
        c->textTooLong[i] = false;
        c->accumIntList[i].SetCount(0);
    }
    c->accumMapInitData.SetCount(0);
    c->accumMapInitDims[0] = c->accumMapInitDims[1] = 0;
    c->accumMapInitOffset  = 0;
    c->accumMapInitSize    = 0;
    c->accumData.Clear();
    c->accumWordList.SetCount(0);
    c->poolArray.SetCount(0);
    c->displayArray.SetCount(0);
    c->pendingMove = NO_POSITION;
    c->attrib.SetCount(0);
    c->bundleList.Clear();
    c->effectArray.Clear();
    c->activeQuest = 0;
    c->challengeSortArray.Clear();
    c->clientFlags = 0;
    c->requestedFileIds.Clear();
    // Word 2 is left out and keeps its value; words 0, 1, 3 and 4 go to zero.
    for (uint32_t i = 0; i < 5; ++i)
        if (i != 2)
            c->dispatchWords[i] = 0;
    c->questGroupArray.Clear();
    c->trackedAgentSet.Clear();
    c->heroArray.Clear();
    c->heroPool.Clear();
    c->agentValueList.Clear();
    CharCliMoraleFree(c);
    c->pendingEventValue = 0;
    CharCliObserverReset();
    c->moveTarget         = NO_POSITION;
    c->pendingStat        = 0;
    c->controlledPlayerId = 0;
    // Only the pointer is dropped: unlike CharCliContextFree, this function does not call
    // CharCliAgentsFree.
    c->playerControlledChar = nullptr;
    c->partyValueA        = 0;
    c->summaryValue       = 0;
    c->serverValue        = 0;
    c->controlledName.Clear();
    c->eventAgent      = 0;
    c->playerTeamToken = 0;
    c->petArray.Clear();
    c->professionArray.Clear();
    c->skillAdrenalineUpdateArray.Clear();
    c->skillbar.Clear();
    c->skillInventory.available.Clear();
    c->skillInventory.owned.Clear();
    c->skillInventory.m_inventoryCountSortArray.Clear();
    CharCliSoundsRelease(c);
    for (auto& pair : c->stat)
        pair[0] = pair[1] = 0;
    c->faction[0] = c->faction[1] = c->faction[2] = 0;
    c->visibilityFlags = 0;
    c->agentInfoArray.Clear();
    c->wordArray.Clear();
    c->markerArray.Clear();
    c->monsterClassArray.Clear();
    // The count falls to 0, so Find answers null for each id until Grow makes records again.
    c->playerArray.Clear();
    c->titleArray.Clear();
    c->statusValue[0] = c->statusValue[1] = 0;
}

AgentId CharCliAgentGetControlled() {
    PlayerId playerId = MissionCliGetPlayerId();
    // Player id 0 means no player yet. For any other id the query itself may create the record,
    // whose agent id is then 0.
    return playerId ? Grow(playerId).agentId : 0;
}

AgentId CharCliPlayerGetAgentId(PlayerId playerId) {
    return Grow(playerId).agentId;
}

uint32_t* CharCliPlayerGetRecord(PlayerId playerId) {
    // The caller gets writable words inside the player array; fetch them again after anything that
    // may grow it.
    return Grow(playerId).data;
}

const char16_t* CharCliPlayerGetName(PlayerId playerId) {
    CharCliContext* context = CharCliGetContext();
    // The server's rename applies to the own player alone and wins over the coded name in the
    // record.
    if (playerId && playerId == MissionCliGetPlayerId() && context->controlledName.Count())
        return context->controlledName.Ptr();
    const CharCliPlayer* player = Find(playerId);
    return player ? TextOf(player->codedName) : nullptr;
}

const char16_t* CharCliPlayerGetAcctName(PlayerId playerId) {
    const CharCliPlayer* player = Find(playerId);
    return player ? TextOf(player->name) : nullptr;
}

const char16_t* CharCliPlayerGetAcctNameAlt(PlayerId playerId) {
    return CharCliPlayerGetAcctName(playerId);
}

uint32_t CharCliPlayerGetBadge(PlayerId playerId) {
    const CharCliPlayer* player = Find(playerId);
    return player ? player->badges : 0;
}

bool CharCliPlayerTestBadge(PlayerId playerId, uint32_t badge) {
    const CharCliPlayer* player = Find(playerId);
    // Masking keeps the shift below 32, beyond which it would be undefined; badge 35 thus tests
    // bit 3.
    return player && ((player->badges >> (badge & 31)) & 1);
}

uint32_t CharCliPlayerGetDisplayTitle(PlayerId playerId) {
    const CharCliPlayer* player = Find(playerId);
    return player ? player->displayTitle : 0;
}

CharCliGroup* CharCliPlayerGetGroup(PlayerId playerId) {
    CheckPlayerId(playerId);
    TArray<CharCliPlayer>& players = CharCliGetContext()->playerArray;
    // The group lives in its owner's record, so players with the same owner share one group. The
    // player and the owner must both have records already, as nothing is grown here.
    PlayerId owner = players[playerId].groupOwner;
    return &players[owner].group;
}

uint32_t CharCliIsPvpCharacter() {
    CharCliContext* context = CharCliGetContext();
    if (!context->controlledPlayerId)
        return 0;
    // Bit 11 of data word 4 is the answer: 0x800 gives 1, 0x400 gives 0.
    return (Grow(context->controlledPlayerId).data[4] >> 11) & 1;
}

const CharCliAcctNameData* CharCliGetAcctNameData() {
    return CharCliGetContext()->acctNameData;
}

uint32_t CharCliPlayerGetCount() {
    // This is the highest covered id plus one, not the number of players: record 0 and unused ids
    // in between count too.
    return CharCliGetContext()->playerArray.Count();
}

void CharCliPlayerSetAgentId(PlayerId playerId, AgentId agentId) {
    Grow(playerId).agentId = agentId;
}

void CharCliPlayerSetNames(PlayerId playerId, const char16_t coded[], const char16_t plain[]) {
    CharCliPlayer& player = Grow(playerId);
    SetText(&player.codedName, coded);
    SetText(&player.name, plain);
}

void CharCliSetControlledPlayer(PlayerId playerId) {
    CheckPlayerId(playerId);
    // Stores the id without making a record; CharCliIsPvpCharacter grows the array when it needs
    // one.
    CharCliGetContext()->controlledPlayerId = playerId;
}

void CharCliSetControlledName(const char16_t name[]) {
    // Null removes the rename, and CharCliPlayerGetName then falls back to the coded name.
    SetText(&CharCliGetContext()->controlledName, name);
}

void CharCliGroupAddMember(CharCliGroup* group, PlayerId playerId) {
    // Duplicates are not checked: a player added twice is listed twice, and one removal takes out
    // one entry.
    group->members.Add(playerId);
}

void CharCliGroupRemoveMember(CharCliGroup* group, PlayerId playerId) {
    for (uint32_t i = 0; i < group->members.Count(); ++i)
        if (group->members[i] == playerId) {
            // Order is not kept: removing 4 from {4, 7, 9} leaves {9, 7}.
            group->members.DeleteUnordered(i);
            return;
        }
}

void CharCliGroupSet(CharCliGroup* group, PlayerId owner, uint32_t value) {
    // Owner and value are written before the broadcasts, so a receiver that reads the group sees
    // the new ones. The owner is not added to the members here.
    group->owner = owner;
    group->value = value;
    // A receiver may change the group: walk a copy.
    TArray<PlayerId> members = group->members;
    for (PlayerId member : members)
        FrameBroadcastMsg(CHAR_UI_GROUP_MEMBER, member, 0);
}

uint32_t        CharCliGetPartyValue() { return CharCliGetContext()->partyValueA; }
uint32_t        CharCliGetSummaryValue() { return CharCliGetContext()->summaryValue; }
// Null when no rename is set, without the fallback of CharCliPlayerGetName.
const char16_t* CharCliGetControlledName() { return TextOf(CharCliGetContext()->controlledName); }
AgentId         CharCliGetEventAgent() { return CharCliGetContext()->eventAgent; }
uint32_t        CharCliGetStatusValue() { return CharCliGetContext()->statusValue[0]; }
uint32_t        CharCliGetStatusFlag() { return CharCliGetContext()->statusValue[1]; }

void CharCliBroadcastNotice(uint32_t kind, const char16_t text[], uint32_t a, uint32_t b) {
    // The payload sits on the stack and carries the text as a bare pointer, so a receiver that
    // needs either later has to copy it during the broadcast.
    const CharUiServerNotice payload = {kind, reinterpret_cast<uintptr_t>(text), a, b};
    FrameBroadcastMsg(CHAR_UI_SERVER_NOTICE, reinterpret_cast<uintptr_t>(&payload), 0);
}
