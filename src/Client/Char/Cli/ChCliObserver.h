// Observer mode: the agent or map marker the player watches, and the ranking
// of the playing sides by how much of each stands near it, kept up to date
// every five seconds of agent time while something is watched.
//
// Names other pieces use for these operations:
//   AgTimerParticipant = CAgentTimer (the observer record's first part)
#pragma once
#include <cstdint>

#include "Base/Rtl/Array.h"
#include "Engine/Agent/Agent.h"
#include "Engine/Agent/AgentTimer.h"

constexpr uint32_t CHAR_OBSERVER_UPDATE_MS = 5000;

struct CharCliTeamScore {
    float    score;
    uint32_t token;
};

// The context's observer record: a timer on the agent world's sync queue.
struct CharCliObserver : CAgentTimer {
    CharCliObserver();
    ~CharCliObserver();

    TArray<CharCliTeamScore> teamScores{32};  // sorted by token between updates
    uint32_t                 timerBits      = 0;  // bit 0: the next update is armed
    uint32_t                 timerDue       = 0;
    AgentId                  observedAgent  = 0;
    uint32_t                 observedMarker = 0;
};

// Watches the agent and makes it the agent view's focus.
void     CharCliObserverFollowAgent(AgentId agent);
// Watches the marker and makes it the agent view's focus; false (nothing
// changed) for a marker the client does not know.
bool     CharCliObserverFollowMarker(uint32_t markerId);
// Ranks the sides around the watched spot and broadcasts their tokens, best
// first (CHAR_UI_OBSERVER_RANKING); with nothing to watch, nothing is
// broadcast and the timer stays off.
void     CharCliObserverUpdate();
AgentId  CharCliObserverGetAgent();
uint32_t CharCliObserverGetMarker();
// Nothing watched, no team scores, the timer off (the context reset).
void     CharCliObserverReset();
