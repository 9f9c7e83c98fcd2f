/*
 * Fills some of the manager's steps by handing them to the character bar, ghost, data, animation
 * and composite modules; three of them do nothing.
 */
#include "Client/AgentView/AvSteps.h"

#include "Client/AgentView/AvCharAnim.h"
#include "Client/AgentView/AvCharBarDraw.h"
#include "Client/AgentView/AvCharData.h"
#include "Client/AgentView/AvCharGhost.h"
#include "Client/Composite/CpsApi.h"

void AvCharStaticsClear() {
    AvCharBarStaticsShutdown();
    AvCharGhostsClear();
    AvCharDataShutdown();
}
void AvCharAnimStaticsClear() {
    AvCharAnimShutdown();
}
void AvCharFlushCarrier() {}
void AvCharPassClockStep() {}
void AvActionPointsClear() {}

void AvCompositeUpdate() {
    CompositeUpdate();
}
