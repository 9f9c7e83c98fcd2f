// The agents a cycle of the selection visits: the cycle started again, then
// its next target taken as many times as a cycle could want.
#pragma once
#include <cstdint>
#include <set>

#include "Client/AgentView/AvSelect.h"

inline std::set<AgentId> AvCycleVisits(uint32_t mask, int rounds = 12) {
    std::set<AgentId> seen;
    AvCycleReset();
    for (int i = 0; i < rounds; ++i)
        seen.insert(AvCycleNext(mask));
    return seen;
}
