#include "Client/AgentView/AvChar.h"

void AvCharResetRecord(uint32_t) {}
void AvCharRunAfterActions(void (*func)(void* param), void* param) {
    func(param);
}
