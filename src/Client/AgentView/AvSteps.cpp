#include "Client/AgentView/AvSteps.h"

#include "Client/AgentView/AvCharAnim.h"
#include "Client/AgentView/AvCharBarDraw.h"
#include "Client/AgentView/AvCharData.h"
#include "Client/AgentView/AvCharGhost.h"
#include "Client/Composite/CpsApi.h"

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

void AvProjClear() {}
void AvProjRenderAll(float, TArray<HGrModel>*) {}
void AvStreakClear() {}
void AvStreakRenderAll(float, TArray<HGrModel>*) {}

void AvMannequinClear() {}
void AvMannequinRender(float, TArray<HGrModel>*) {}
void AvCompositeUpdate() {
    CompositeUpdate();
}
