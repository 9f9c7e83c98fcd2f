// The professions of the agents, as the server reports them: one record per
// agent, sorted by agent id.
#include "Client/Char/CharUiMsg.h"
#include "Client/Char/Cli/ChCliContext.h"
#include "Engine/Frame/Frame.h"

namespace {

TArray<CharCliProfession>& Records() {
    return CharCliGetContext()->professionArray;
}

} // namespace

void CharCliProfessionSet(AgentId agent, uint32_t primary, uint32_t secondary, uint32_t value) {
    CharCliProfession* at = CharCliSortedFind(Records(), agent);
    if (!at) {
        uint32_t index = CharCliSortedLowerBound(Records(), agent);
        Records().Insert(index, CharCliProfession{agent, 0, 0, 0, 0});
        at = &Records()[index];
    }
    at->primary   = primary;
    at->secondary = secondary;
    at->value     = value;
    const CharUiProfession payload = {agent, primary, secondary};
    FrameBroadcastMsg(CHAR_UI_PROFESSION, reinterpret_cast<uintptr_t>(&payload), 0);
}

void CharCliProfessionRemove(AgentId agent) {
    CharCliSortedRemove(Records(), agent);
}

uint32_t CharCliAgentGetPrimaryProfession(AgentId agent) {
    const CharCliProfession* record = CharCliSortedFind(Records(), agent);
    return record ? record->primary : CHAR_PROFESSIONS;
}

uint32_t CharCliAgentGetSecondaryProfession(AgentId agent) {
    const CharCliProfession* record = CharCliSortedFind(Records(), agent);
    return record ? record->secondary : CHAR_PROFESSIONS;
}

bool CharCliAgentHasProfession(AgentId agent, uint32_t profession) {
    const CharCliProfession* record = CharCliSortedFind(Records(), agent);
    return record && (record->primary == profession || record->secondary == profession);
}
