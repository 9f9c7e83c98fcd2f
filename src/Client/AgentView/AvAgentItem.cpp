/*
 * Stores a shown value on an agent's view, trying items first and gadgets only when no item
 * matches.
 */
#include "Client/AgentView/AvAgentItem.h"

#include "Client/AgentView/AvGadget.h"
#include "Client/AgentView/AvItem.h"

void AvAgentApplyItemValue(uint32_t value, uint32_t agentId) {
    if (CAvItem* item = AvItemFind(agentId))
        item->m_value = value;
    else if (CAvGadget* gadget = AvGadgetFind(agentId))
        gadget->m_value = value;
}
