// The item views of world item agents, as the item client reaches them. Not
// built yet: the calls change nothing.
#pragma once
#include <cstdint>

void AvItemCreate(uint32_t agentId, uint32_t itemId);
void AvItemDestroy(uint32_t agentId);
// The item client's AvItemRefresh.
void AvItemRebuild(uint32_t agentId);
// 0 ends the timer value.
void AvItemSetTimerValue(uint32_t agentId, uint32_t value);
// The value of message 345.
void AvItemSetValue(uint32_t agentId, uint32_t value);
