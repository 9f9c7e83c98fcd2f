// The agent simulation as the program's event handlers reach it.
#pragma once
#include <cstdint>

void AgentTick(uint32_t elapsedMs);
void AgentClearAll(uint32_t flag);
