#include "Client/Char/Cli/ChCliObserver.h"

#include "Client/AgentView/AvApi.h"
#include "Client/Char/Cli/ChCliContext.h"
#include "Client/Char/Cli/ChCliMarker.h"

void CharCliObserverFollowAgent(AgentId agent) {
    CharCliContext* c = CharCliGetContext();
    c->observedAgent  = agent;
    c->observedMarker = 0;
    AvSetControlledAgent(agent);
}

bool CharCliObserverFollowMarker(uint32_t markerId) {
    CharCliMarker marker;
    if (!CharCliMarkerGet(markerId, &marker))
        return false;
    CharCliContext* c = CharCliGetContext();
    c->observedAgent  = 0;
    c->observedMarker = markerId;
    AvFollowMarker(markerId);
    return true;
}

AgentId  CharCliObserverGetAgent() { return CharCliGetContext()->observedAgent; }
uint32_t CharCliObserverGetMarker() { return CharCliGetContext()->observedMarker; }

void CharCliObserverReset() {
    CharCliContext* c = CharCliGetContext();
    c->observedAgent  = 0;
    c->observedMarker = 0;
    c->observerScores.SetCount(0);
}
