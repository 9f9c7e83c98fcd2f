#include "Client/AgentView/AvSteps.h"

#include "Base/Rtl/Log.h"
#include "Client/AgentView/AvCharAnim.h"
#include "Client/AgentView/AvCharBarDraw.h"
#include "Client/AgentView/AvCharData.h"
#include "Client/AgentView/AvCharGhost.h"
#include "Client/Composite/CpsApi.h"

void AvSelectInit() {}
void AvSelectClear() {}
void AvSelectUpdate() {}
void AvSelectAgentAdded(AgentId) {}
void AvSelectAgentRemoved(AgentId, bool) {}
void AvSelectSuspend(bool) {}
void AvSelectTextureInit() {}
void AvSelectTextureClear() {}

void AvCharStaticsInit() {
    AvCharBarStaticsInit();
}
void AvCharStaticsClear() {
    AvCharBarStaticsShutdown();
    AvCharGhostsClear();
    AvCharDataShutdown();
}
void AvCharAnimStaticsClear() {
    AvCharAnimShutdown();
}
bool AvCharActionsStale() { return false; }
void AvCharFlushCarrier() {}
void AvCharPassClockStep() {}
void AvCharPoolsClear() {}
void AvActionPointsClear() {}
void AvExpectedItemsClear() {}
void AvMapFlagsClear() {}
void AvGadgetPendingDropsClear() {}

namespace {
constexpr uint32_t AV_SHADOW_MODES = 5;
uint32_t           s_shadowMode    = 3;
}
void     AvShadowInit() {}
void     AvShadowClear() {}
void     AvShadowUpdateTransitions() {}
void     AvShadowProximityUpdate(AgentId) {}
uint32_t AvShadowGetMode() { return s_shadowMode; }
void AvShadowSetMode(uint32_t mode) {
    // The mode comes from a stored preference: a value no build knows is
    // refused, not fatal.
    if (mode >= AV_SHADOW_MODES) {
        LogMsg(LOG_ERROR, "AgentView: shadow mode %u is not one of 0..4; the mode stays %u", mode, s_shadowMode);
        return;
    }
    s_shadowMode = mode;
}

void AvProjClear() {}
void AvProjRenderAll(float, TArray<HGrModel>*) {}
void AvStreakClear() {}
void AvStreakRenderAll(float, TArray<HGrModel>*) {}

void AvMannequinClear() {}
void AvMannequinRender(float, TArray<HGrModel>*) {}
void AvCompositeUpdate() {
    CompositeUpdate();
}
