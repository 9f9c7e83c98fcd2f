// An item value that the server shows on an agent (message 360): kept on the
// agent's item or gadget view; nothing when the agent has neither.
#pragma once
#include <cstdint>

void AvAgentApplyItemValue(uint32_t value, uint32_t agentId);
