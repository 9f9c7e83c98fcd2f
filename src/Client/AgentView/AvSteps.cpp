#include "Client/AgentView/AvSteps.h"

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
void AvExpectedItemsClear() {}
void AvMapFlagsClear() {}
void AvGadgetPendingDropsClear() {}

namespace {
uint32_t s_shadowMode;
}
void     AvShadowInit() {}
void     AvShadowClear() {}
void     AvShadowUpdateTransitions() {}
void     AvShadowProximityUpdate(AgentId) {}
uint32_t AvShadowGetMode() { return s_shadowMode; }
void     AvShadowSetMode(uint32_t mode) { s_shadowMode = mode; }

void AvStreakClear() {}
void AvStreakRenderAll(float, TArray<HGrModel>*) {}

void AvSoundInit() {}
void AvSoundClear() {}
void AvMusicClear() {}
void AvMusicUpdate(float) {}
void AvMusicSetTheme(uint32_t) {}

void AvDecalInit() {}
void AvDecalClear() {}
void AvDecalUpdate(float) {}
void AvFootprintClear() {}
void AvFootprintRender(float, TArray<HGrModel>*) {}

void AvMannequinClear() {}
void AvMannequinRender(float, TArray<HGrModel>*) {}
void AvCompositeUpdate() {
    CompositeUpdate();
}
