// What the server tells of single agents beyond their class: the per-agent
// info words, the agents shown with a monster class, the tracked agents, the
// bundle list and the agents' counters; and the equipment the views ask for.
#include "Base/Rtl/Assert.h"
#include "Base/Rtl/Str.h"
#include "Client/Char/CharData.h"
#include "Client/Char/Cli/ChCliContext.h"

namespace {

// Answers read-only questions about agents and players from the tables in the calling thread's
// context. An agent or name that has no entry gives 0, null or false. The two enumerations keep
// their place in the caller's iterator, which starts at 0, so a table that changes between calls
// can make a walk skip or repeat entries.
constexpr uint32_t INFO_SLOTS = 5;

// The windows ask about any agent, also one the server never described: it
// answers from an empty record.
const CharCliAgentInfo& InfoOrEmpty(AgentId agent) {
    // Static, so the returned reference outlives the call.
    static const CharCliAgentInfo s_empty;
    const TArray<CharCliAgentInfo>& infos = CharCliGetContext()->agentInfoArray;
    return agent < infos.Count() ? infos[agent] : s_empty;
}

} // namespace

uint32_t CharCliAgentGetInfoValue(AgentId agent) {
    return InfoOrEmpty(agent).words[0];
}

uint32_t CharCliAgentGetInfoSlotA(AgentId agent, uint32_t index) {
    ASSERTMSG(index < INFO_SLOTS, "id < 5");
    // Word 0 is the single value, words 1 to 5 are slots A and words 6 to 10 slots B: index 2
    // reads word 3 here and word 8 in slot B.
    return InfoOrEmpty(agent).words[1 + index];
}

uint32_t CharCliAgentGetInfoSlotB(AgentId agent, uint32_t index) {
    ASSERTMSG(index < INFO_SLOTS, "id < 5");
    return InfoOrEmpty(agent).words[1 + INFO_SLOTS + index];
}

ItemId CharCliAgentGetEquip(AgentId agent, uint32_t viewSlot) {
    uint32_t            prop = CharCliEquipViewSlotToProp(viewSlot);
    const CharCliAgent* r    = CharCliAgentLookUp(agent);
    return r ? r->m_equip[prop] : 0;
}

ItemId CharCliGetControlledBundle() {
    const CharCliAgent* r = CharCliGetControlledChar();
    // Equipment index 0 is the item in the hands; it counts as a bundle only while the held type
    // says so.
    return r && r->m_heldType == ITEM_TYPE_BUNDLE ? r->m_equip[0] : 0;
}

PlayerId CharCliPlayerFindByName(const char16_t name[]) {
    if (!name)
        return 0;
    const TArray<CharCliPlayer>& players = CharCliGetContext()->playerArray;
    // Starts at 1 because 0 is the answer for no match. The text compared is the one
    // CharCliPlayerGetAcctName returns, not the coded name.
    for (PlayerId id = 1; id < players.Count(); ++id)
        if (players[id].name.Count() && !StrCmp(players[id].name.Ptr(), name))
            return id;
    return 0;
}

bool CharCliDisplayContains(AgentId agent) {
    return CharCliSortedFind(CharCliGetContext()->displayArray, agent) != nullptr;
}

const CharCliMonsterClass* CharCliDisplayGetClassInfo(AgentId agent) {
    const CharCliDisplay* display = CharCliSortedFind(CharCliGetContext()->displayArray, agent);
    // Null has two causes: no display record, or a class id that names no monster class.
    return display ? CharCliMonsterClassGet(display->classId) : nullptr;
}

bool CharCliBundleEnum(uint32_t* iterator, CharCliBundleEntry* entry) {
    const TArray<CharCliBundle>& bundles = CharCliGetContext()->bundleList;
    if (*iterator >= bundles.Count()) {
        *entry = {nullptr, 0};
        return false;
    }
    const CharCliBundle& bundle = bundles[(*iterator)++];
    *entry = {bundle.text, bundle.value};
    return true;
}

uint32_t CharCliAgentGetValue(AgentId agent) {
    for (const CharCliAgentValue& pair : CharCliGetContext()->agentValueList)
        if (pair.agent == agent)
            return pair.value;
    // A stored value of 0 looks the same as no entry.
    return 0;
}

AgentId CharCliTrackedAgentEnum(uint32_t* iterator) {
    const TArray<AgentId>& tracked = CharCliGetContext()->trackedAgentSet;
    return *iterator < tracked.Count() ? tracked[(*iterator)++] : 0;
}

uint32_t CharCliAppearancePack(uint32_t slot, uint32_t value) {
    return CharDataAppearancePack(slot, value);
}

uint32_t CharCliAppearanceUnpack(uint32_t slot, uint32_t packed) {
    return CharDataAppearanceUnpack(slot, packed);
}

uint32_t CharCliHideOwnTag() {
    // The result is the masked bit, 0x80 or 0, so test it for non-zero rather than for 1.
    return CharCliGetContext()->visibilityFlags & CHAR_VIS_HIDE_OWN_TAG;
}

bool CharCliIsAlly(AgentId agent) {
    return CharCliDisplayContains(agent);
}
