#include "Client/AgentView/AvItem.h"

void AvItemRebuild(uint32_t) {}
void AvItemSetTimerValue(uint32_t, uint32_t) {}
void AvItemSetValue(uint32_t, uint32_t) {}
