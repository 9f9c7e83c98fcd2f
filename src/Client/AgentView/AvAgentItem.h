// An item value that the server shows on an agent (message 360). The agent
// views are not built yet: nothing changes.
#pragma once
#include <cstdint>

void AvAgentApplyItemValue(uint32_t value, uint32_t agentId);
