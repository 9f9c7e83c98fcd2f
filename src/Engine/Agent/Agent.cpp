// No agent exists until the game server creates one.
#include "Engine/Agent/Agent.h"

#include "Base/Rtl/Assert.h"

void AgentTick(uint32_t elapsedMs) {
    ASSERT((int)elapsedMs >= 0);
}

void AgentClearAll(uint32_t) {}
