// The professions of the agents, as the server reports them: one record per
// agent, sorted by agent id.
#include "Base/Rtl/Log.h"
#include "Client/Char/CharUiMsg.h"
#include "Client/Char/Cli/ChCliContext.h"
#include "Engine/Frame/Frame.h"

namespace {

TArray<CharCliProfession>& Records() {
    return CharCliGetContext()->professionArray;
}

// The server's profession is a byte, and the tables indexed by profession
// (names, attribute rules, the view) end at the tenth.
uint32_t Checked(AgentId agent, uint32_t profession, const char what[]) {
    // The bound is inclusive because CHAR_PROFESSIONS itself stands for no profession. That value
    // passes without a line in the log, and the first one above it is logged and stored as none.
    if (profession <= CHAR_PROFESSIONS)
        return profession;
    LogMsg(LOG_ERROR, "Char: agent %u: %s profession %u past the tables kept as none", agent, what, profession);
    return CHAR_PROFESSIONS;
}

} // namespace

// Updates the agent's record or makes one, so a repeated report overwrites and never adds a second
// record. secondaryBits is not touched: a known agent keeps its bits, and a new one starts at 0.
void CharCliProfessionSet(AgentId agent, uint32_t primary, uint32_t secondary, uint32_t value) {
    primary   = Checked(agent, primary, "primary");
    secondary = Checked(agent, secondary, "secondary");
    CharCliProfession* at = CharCliSortedFind(Records(), agent);
    if (!at) {
        // The lower bound is the place that keeps the array sorted by agent id, which
        // CharCliSortedFind relies on.
        uint32_t index = CharCliSortedLowerBound(Records(), agent);
        Records().Insert(index, CharCliProfession{agent, 0, 0, 0, 0});
        at = &Records()[index];
    }
    at->primary   = primary;
    at->secondary = secondary;
    at->value     = value;
    // Sent after the record is written, so a handler that asks back reads the new professions. The
    // payload lives on this stack frame: a handler must copy what it wants to keep.
    const CharUiProfession payload = {agent, primary, secondary};
    FrameBroadcastMsg(CHAR_UI_PROFESSION, reinterpret_cast<uintptr_t>(&payload), 0);
}

void CharCliProfessionRemove(AgentId agent) {
    CharCliSortedRemove(Records(), agent);
}

// An agent without a record answers CHAR_PROFESSIONS, the same as one whose profession is none.
uint32_t CharCliAgentGetPrimaryProfession(AgentId agent) {
    const CharCliProfession* record = CharCliSortedFind(Records(), agent);
    return record ? record->primary : CHAR_PROFESSIONS;
}

uint32_t CharCliAgentGetSecondaryProfession(AgentId agent) {
    const CharCliProfession* record = CharCliSortedFind(Records(), agent);
    return record ? record->secondary : CHAR_PROFESSIONS;
}

// Without a record this is false even for CHAR_PROFESSIONS, although the two getters answer that
// value for such an agent.
bool CharCliAgentHasProfession(AgentId agent, uint32_t profession) {
    const CharCliProfession* record = CharCliSortedFind(Records(), agent);
    return record && (record->primary == profession || record->secondary == profession);
}

// The bits never create a record: CharCliProfessionSet must have run for the agent first, or they
// are logged and dropped.
void OnProfessionSecondaryBits(AgentId agent, uint32_t bits) {
    CharCliProfession* record = CharCliSortedFind(Records(), agent);
    if (!record) {
        LogMsg(LOG_ERROR, "OnProfessionSecondaryBits (agent %d, secondaryBits %d): Agent not found in sort array",
               int32_t(agent), int32_t(bits));
        return;
    }
    record->secondaryBits  = bits;
    const CharUiAgentValue payload = {agent, bits};
    FrameBroadcastMsg(CHAR_UI_SECONDARY_BITS, reinterpret_cast<uintptr_t>(&payload), 0);
}

uint32_t CharCliAgentGetSecondaryBits(AgentId agent) {
    const CharCliProfession* record = CharCliSortedFind(Records(), agent);
    return record ? record->secondaryBits : 0;
}

// 0 means either a stored 0 or no record.
uint32_t CharCliAgentGetProfessionValue(AgentId agent) {
    const CharCliProfession* record = CharCliSortedFind(Records(), agent);
    return record ? record->value : 0;
}

bool CharCliSkillEnumByChapter(uint32_t chapter, uint32_t profession, uint32_t* iterator, SkillId* skill) {
    // The iterator holds the last skill returned and the search starts one past it, so a walk
    // begun at 0 never yields skill 0. Testing the range before adding 1 keeps 0xFFFFFFFF from
    // wrapping to 0 and starting over.
    for (SkillId s = *iterator < CONST_SKILLS ? *iterator + 1 : CONST_SKILLS; s < CONST_SKILLS; ++s) {
        const SkillData* row = ConstSkillGet(s);
        if (row->availability == 1 && row->chapter == chapter && row->profession == profession) {
            *iterator = s;
            *skill    = s;
            return true;
        }
    }
    // At the end neither out value is changed.
    return false;
}
