// Observer mode: the agent or map marker the player watches.
#pragma once
#include <cstdint>

#include "Engine/Agent/Agent.h"

// Watches the agent and makes it the agent view's focus.
void     CharCliObserverFollowAgent(AgentId agent);
// Watches the marker and makes it the agent view's focus; false (nothing
// changed) for a marker the client does not know.
bool     CharCliObserverFollowMarker(uint32_t markerId);
AgentId  CharCliObserverGetAgent();
uint32_t CharCliObserverGetMarker();
// Nothing watched, no team scores (the context reset).
void     CharCliObserverReset();
