#include "Client/AgentView/AvAgentItem.h"

void AvAgentApplyItemValue(uint32_t, uint32_t) {}
