// The agent view's character views, as the character client reaches them.
// Not built yet: no view is made, so each call changes nothing.
//
// Names other pieces use for these operations:
//   AvCharCreatePlayer = AvCharCreateEx
//   AvCharCreateMonster = AvCharCreate
//   AvCharResetData = AvCharResetRecord
//   AvApiQueueCallback = AvCharRunAfterActions
#pragma once
#include <cstdint>

// A player's character: its class id and player id.
void AvCharCreateEx(uint32_t agent, uint32_t classId, uint32_t playerId);
void AvCharCreate(uint32_t agent, uint32_t classId);
void AvCharDestroy(uint32_t agent);
// Back to the defaults: the stored character data of an agent without view.
void AvCharResetRecord(uint32_t agent);

// Calls func after the character actions queued so far; with no action list
// yet, at once.
void AvCharRunAfterActions(void (*func)(void* param), void* param);
