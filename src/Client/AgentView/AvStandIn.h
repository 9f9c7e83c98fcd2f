// What the cinematic and gadget clients ask of the agent view before its
// character and gadget views are built: every call changes nothing, and the
// queries answer "no view". A test can watch the calls and answer the
// queries through the seams at the end.
//
// Names other pieces use for these operations:
//   AvCinematicBegin = AvBeginCinematic, AvCinematicEnd = AvEndCinematic
//   AvCharAnimate = AvCharPlayAnimation, AvCharFade = AvCharSetFade
//   AvCharAttachSound = AvCharSetLipSync, AvCharRefreshWeapons = AvCharSetEquipment
//   AvCharFinishAction = AvCharPlayIdle, AvCharPlaySequence = AvCharSetSequenceLoop
//   AvCharSetSequenceValue = AvCharSetSequencePhase
//   AvGadgetRemove = AvGadgetDestroy, AvGadgetSetStateOn/Off = AvGadgetActivate/Deactivate
#pragma once
#include <cstdint>
#include <initializer_list>

#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Math.h"

DECLARE_HANDLE(HSound);

void AvBeginCinematic();
void AvEndCinematic();

// A character view's position (its feet) and height; false without a view.
bool AvValidate(uint32_t agent);
bool AvGetPosition(uint32_t agent, Vec3* position);
bool AvGetHeight(uint32_t agent, float* height);

void AvCharPlayAnimation(uint32_t agent, uint32_t animation, uint32_t loop, uint32_t offset);
void AvCharSetFade(uint32_t agent, float opacity, uint32_t ms);
void AvCharSetLipSync(uint32_t agent, HSound sound);
void AvCharSetEquipment(uint32_t agent, uint32_t flag);
void AvCharPlayIdle(uint32_t agent);
void AvCharSetSequenceLoop(uint32_t agent, uint32_t sequence, uint32_t flag);
void AvCharStopSequence(uint32_t agent, uint32_t sequence);
void AvCharSetSequencePhase(uint32_t agent, uint32_t sequence, float value);

void AvGadgetCreate(uint32_t agent, uint32_t definition);
void AvGadgetDestroy(uint32_t agent);
void AvGadgetReset(uint32_t agent);
void AvGadgetSetValue(uint32_t agent, uint32_t value);
void AvGadgetSetTeam(uint32_t agent, uint32_t teamToken);
void AvGadgetActivate(uint32_t agent, uint32_t state);
void AvGadgetDeactivate(uint32_t agent, uint32_t state);
void AvGadgetSetFlag5(uint32_t agent, uint32_t on);

// ---- Test seams ----
using AvStandInTap = void (*)(const char call[], std::initializer_list<double> args);
// Answers the view queries for an agent: false when it has no view.
using AvStandInViewFn = bool (*)(uint32_t agent, Vec3* position, float* height);
void AvStandInSetTapForTest(AvStandInTap tap);
void AvStandInSetViewForTest(AvStandInViewFn view);
