/*
 * Has an agent's character view read its party standing again; the full refresh tries each id
 * below the manager's table size and passes over ids without a view.
 */
#include "Client/AgentView/AvCharMembership.h"

#include "Client/AgentView/AvCharView.h"
#include "Client/AgentView/AvMgr.h"

void AvCharRefreshMembership(uint32_t agentId) {
    if (CAvAgent* view = AvFindChar(agentId))
        static_cast<CAvChar*>(view)->RefreshParty();
}

void AvCharRefreshAllMembership() {
    const uint32_t slots = AvManagerTableSize();
    for (uint32_t agent = 0; agent < slots; ++agent)
        AvCharRefreshMembership(agent);
}
