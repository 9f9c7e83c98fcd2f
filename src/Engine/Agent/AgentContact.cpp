// Contacts and detours need the path maps, which are not loaded yet: until
// they are, a copy is filed nowhere, meets nothing, and each step only clears
// the event time that would bring it back.
#include "Engine/Agent/AgentInt.h"

uint32_t AgentUpdateCells(CAgent* agent, uint32_t, const PathPoint&) {
    agent->m_timeCellEvent = 0;
    return 0;
}

uint32_t AgentCheckObstacles(CAgent* agent, uint32_t, const PathPoint&) {
    agent->m_timeObstacleEvent = 0;
    return 0;
}

uint32_t AgentScanRadius(CAgent* agent, uint32_t, const PathPoint&, bool) {
    agent->m_timeRadiusEvent = 0;
    return 0;
}

void AgentUpdateOthersRadius(CAgent*, uint32_t, const PathPoint&, bool, bool) {}
