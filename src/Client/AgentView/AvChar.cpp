#include "Client/AgentView/AvChar.h"

void AvCharCreateEx(uint32_t, uint32_t, uint32_t) {}
void AvCharCreate(uint32_t, uint32_t) {}
void AvCharDestroy(uint32_t) {}
void AvCharResetRecord(uint32_t) {}
void AvCharRunAfterActions(void (*func)(void* param), void* param) {
    func(param);
}
