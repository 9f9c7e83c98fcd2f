/*
 * Resets an agent's stored character record, and calls a given callback at once, before returning.
 */
#include "Client/AgentView/AvChar.h"

#include "Client/AgentView/AvCharData.h"

void AvCharResetRecord(uint32_t agent) {
    AvCharDataReset(AvCharDataGet(agent));
}
void AvCharRunAfterActions(void (*func)(void* param), void* param) {
    func(param);
}
