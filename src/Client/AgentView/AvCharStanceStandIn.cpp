/*
 * Gives each agent the same standing stance, whatever its id.
 */
#include "Client/AgentView/AvCharStanceStandIn.h"

#include "Base/Rtl/Assert.h"

void AvCharGetStance(uint32_t, AvCharStance* stance) {
    ASSERTMSG(stance, "stance");
    *stance = {0, 0, 0, 1, 0};
}
