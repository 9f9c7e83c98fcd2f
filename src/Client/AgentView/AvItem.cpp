#include "Client/AgentView/AvItem.h"

void AvItemCreate(uint32_t, uint32_t) {}
void AvItemDestroy(uint32_t) {}
void AvItemRebuild(uint32_t) {}
void AvItemSetTimerValue(uint32_t, uint32_t) {}
void AvItemSetValue(uint32_t, uint32_t) {}
