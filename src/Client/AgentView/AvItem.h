// The item views' entries that the item client reaches before the item views
// are built: the calls change nothing. Creating and removing an item's view
// is the manager's (AvApi.h).
#pragma once
#include <cstdint>

#include "Client/AgentView/AvApi.h"

// The item client's AvItemRefresh.
void AvItemRebuild(uint32_t agentId);
// 0 ends the timer value.
void AvItemSetTimerValue(uint32_t agentId, uint32_t value);
// The value of message 345.
void AvItemSetValue(uint32_t agentId, uint32_t value);
