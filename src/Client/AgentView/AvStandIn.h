// What the cinematic and gadget clients ask of the agent view's character
// and gadget kinds before those kinds are built: every call changes nothing
// but the fade and the lip sync, which reach the character view.
// A test can watch the calls (the manager's cinematic and gadget entries are
// watched too) and answer the position queries for agents that have no view
// through the seams at the end.
//
// Names other pieces use for these operations:
//   AvCharAnimate = AvCharPlayAnimation, AvCharFade = AvCharSetFade
//   AvCharAttachSound = AvCharSetLipSync, AvCharRefreshWeapons = AvCharSetEquipment
//   AvCharFinishAction = AvCharPlayIdle, AvCharPlaySequence = AvCharSetSequenceLoop
//   AvCharSetSequenceValue = AvCharSetSequencePhase
//   AvGadgetSetStateOn/Off = AvGadgetActivate/Deactivate
#pragma once
#include <cstdint>
#include <initializer_list>

#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Math.h"
#include "Client/AgentView/AvApi.h"

DECLARE_HANDLE(HSound);

void AvCharPlayAnimation(uint32_t agent, uint32_t animation, uint32_t loop, uint32_t offset);
void AvCharSetFade(uint32_t agent, float opacity, uint32_t ms);
void AvCharSetLipSync(uint32_t agent, HSound sound);
// Ends the speaking the attached sound started and lets the sound go.
void AvCharReleaseSound(uint32_t agent);
void AvCharSetEquipment(uint32_t agent, uint32_t flag);
void AvCharPlayIdle(uint32_t agent);
void AvCharSetSequenceLoop(uint32_t agent, uint32_t sequence, uint32_t flag);
void AvCharStopSequence(uint32_t agent, uint32_t sequence);
void AvCharSetSequencePhase(uint32_t agent, uint32_t sequence, float value);

void AvGadgetReset(uint32_t agent);
void AvGadgetSetValue(uint32_t agent, uint32_t value);
void AvGadgetSetTeam(uint32_t agent, uint32_t teamToken);
void AvGadgetActivate(uint32_t agent, uint32_t state);
void AvGadgetDeactivate(uint32_t agent, uint32_t state);
void AvGadgetSetFlag5(uint32_t agent, uint32_t on);

// ---- Test seams ----
using AvStandInTapFn = void (*)(const char call[], std::initializer_list<double> args);
// Answers the view queries for an agent without a view: false when it has none.
using AvStandInViewFn = bool (*)(uint32_t agent, Vec3* position, float* height);
void AvStandInSetTapForTest(AvStandInTapFn tap);
void AvStandInSetViewForTest(AvStandInViewFn view);
// For the manager: tells the watching test of a call; asks the test's views.
void AvStandInTap(const char call[], std::initializer_list<double> args);
bool AvStandInViewQuery(uint32_t agent, Vec3* position, float* height);
