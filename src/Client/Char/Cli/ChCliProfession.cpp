// The professions of the agents, as the server reports them: one record per
// agent, sorted by agent id.
#include <algorithm>

#include "Client/Char/CharUiMsg.h"
#include "Client/Char/Cli/ChCliContext.h"
#include "Engine/Frame/Frame.h"

namespace {

CharCliProfession* LowerBound(AgentId agent) {
    TArray<CharCliProfession>& records = CharCliGetContext()->professionArray;
    return std::lower_bound(records.begin(), records.end(), agent,
                            [](const CharCliProfession& r, AgentId a) { return r.agent < a; });
}

const CharCliProfession* Find(AgentId agent) {
    const CharCliProfession* at = LowerBound(agent);
    return at != CharCliGetContext()->professionArray.end() && at->agent == agent ? at : nullptr;
}

} // namespace

void CharCliProfessionSet(AgentId agent, uint32_t primary, uint32_t secondary, uint32_t value) {
    TArray<CharCliProfession>& records = CharCliGetContext()->professionArray;
    CharCliProfession*         at      = LowerBound(agent);
    if (at == records.end() || at->agent != agent) {
        uint32_t index = uint32_t(at - records.begin());
        records.Insert(index, CharCliProfession{agent, 0, 0, 0, 0});
        at = &records[index];
    }
    at->primary   = primary;
    at->secondary = secondary;
    at->value     = value;
    const CharUiProfession payload = {agent, primary, secondary};
    FrameBroadcastMsg(CHAR_UI_PROFESSION, reinterpret_cast<uintptr_t>(&payload), 0);
}

void CharCliProfessionRemove(AgentId agent) {
    TArray<CharCliProfession>& records = CharCliGetContext()->professionArray;
    if (const CharCliProfession* at = Find(agent))
        records.DeleteOrdered(uint32_t(at - records.begin()));
}

uint32_t CharCliAgentGetPrimaryProfession(AgentId agent) {
    const CharCliProfession* record = Find(agent);
    return record ? record->primary : CHAR_PROFESSIONS;
}

uint32_t CharCliAgentGetSecondaryProfession(AgentId agent) {
    const CharCliProfession* record = Find(agent);
    return record ? record->secondary : CHAR_PROFESSIONS;
}

bool CharCliAgentHasProfession(AgentId agent, uint32_t profession) {
    const CharCliProfession* record = Find(agent);
    return record && (record->primary == profession || record->secondary == profession);
}
