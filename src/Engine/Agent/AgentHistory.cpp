// The movement history keeps no records yet: server-moved agents are not
// steered in the client world and the player's own moves are not checked.
#include "Engine/Agent/AgentInt.h"

void HistoryRegisterAgent(AgentContext*, AgentId) {}
void HistoryReleaseAgent(AgentContext*, AgentId) {}
void HistoryMarkControlled(AgentContext*, AgentId) {}
void HistoryReleaseControl(AgentContext*, AgentId) {}
void HistoryClearState(AgentContext*, AgentId) {}
AgentId HistoryLastControlled(AgentContext*) {
    return 0;
}
void HistoryShiftTimes(AgentContext*, uint32_t, uint32_t) {}
void HistoryOnMovementChange(CAgent*) {}
void HistoryCorrectAll(AgentContext*, uint32_t) {}
