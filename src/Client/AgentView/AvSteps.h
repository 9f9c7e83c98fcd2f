// The steps of the manager's init, clear, update and render that other
// agent-view modules fill: selection, character statics, ghosts,
// streaks and projectiles, mannequins and composites. Called in
// their order from the start; each is empty until its module is built.
#pragma once
#include <cstdint>

#include "Base/Rtl/Array.h"
#include "Engine/Agent/Agent.h"
#include "Engine/Gr/GrModel.h"

// Selection.
void AvSelectInit();
void AvSelectClear();
void AvSelectUpdate(float seconds);
void AvSelectAgentAdded(AgentId agent);
void AvSelectAgentRemoved(AgentId agent, bool isCharacter);
void AvSelectSuspend(bool suspend);
void AvSelectTextureInit();
void AvSelectTextureClear();

// Character statics, action and effect pools.
void AvCharStaticsInit();
void AvCharStaticsClear();
void AvCharAnimStaticsClear();
void AvCharRetryGhosts();
void AvCharStepAllBars(float seconds);
bool AvCharActionsStale();
void AvCharFlushCarrier();
void AvCharPassClockStep();
void AvCharPoolsClear();
void AvActionPointsClear();
void AvExpectedItemsClear();
void AvMapFlagsClear();
void AvGadgetPendingDropsClear();

// Ghosts, projectiles and streaks.
void AvGhostClear();
// Answers whether the render list grew.
bool AvGhostRender(float seconds, TArray<HGrModel>* renderList);
void AvProjClear();
void AvProjRenderAll(float seconds, TArray<HGrModel>* renderList);
void AvStreakClear();
void AvStreakRenderAll(float seconds, TArray<HGrModel>* renderList);

// Mannequins and composites.
void AvMannequinClear();
void AvMannequinRender(float seconds, TArray<HGrModel>* renderList);
void AvCompositeUpdate();
