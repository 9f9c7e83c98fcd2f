// The agent view's character entries that the character client reaches
// before the character views are built. Creating and removing a character's
// view is the manager's (AvApi.h).
//
// Names other pieces use for these operations:
//   AvCharCreatePlayer = AvCharCreateEx
//   AvCharCreateMonster = AvCharCreate
//   AvCharResetData = AvCharResetRecord
//   AvApiQueueCallback = AvCharRunAfterActions
#pragma once
#include <cstdint>

#include "Client/AgentView/AvApi.h"

// Back to the defaults: the stored character data of an agent without view.
void AvCharResetRecord(uint32_t agent);

// Calls func after the character actions queued so far; with no action list
// yet, at once.
void AvCharRunAfterActions(void (*func)(void* param), void* param);
