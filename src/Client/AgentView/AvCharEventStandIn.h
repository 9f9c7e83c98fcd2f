// What the server's agent events ask of the character and gadget views and
// of the selection (the mannequins' calls are AvMannequin.h's). Actions, the
// attack timing and the armed next hit reach the character views
// (AvCharAction.cpp, AvCharCombat.cpp); the
// other calls change nothing until their modules are built. Every call
// reaches the character seam of AvCharStandIn.h (floats as their bits), so a
// test sees which code is queued with which arguments.
//
// The marker, glow and file calls reach the character view (AvCharView.h,
// AvCharGhost.h).
//
// Names other pieces use for these operations:
//   AvCharSetAttackTiming = AvCharSetAttackSpeed,
//   AvCharSetLevelQuiet = AvCharSetLevel, AvCharSetLevel = AvCharSetLevelAnimated
//   AvCharLinkModel = AvCharSetBang, AvCharUnlinkModels = AvCharClearBang,
//   AvCharAddTintEffect = AvCharSetGlow
#pragma once
#include <bit>
#include <cstdint>
#include <initializer_list>

#include "Client/AgentView/AvSelect.h"

// A float argument of a queued action, as its bits.
inline uint32_t AvArgFloat(float value) { return std::bit_cast<uint32_t>(value); }

// Actions and sideline actions queued on the agent's character view.
void AvCharQueueAction(uint32_t agent, uint32_t code, std::initializer_list<uint32_t> args = {});
void AvCharQueueSideline(uint32_t agent, uint32_t code, std::initializer_list<uint32_t> args = {});

void AvCharSetAttackSpeed(uint32_t agent, float interval, float modifier);
void AvCharSetShown(uint32_t agent, uint32_t shown);
void AvCharPlayFile(uint32_t agent, const char16_t name[], uint32_t flags);
void AvCharSetBang(uint32_t agent, uint32_t row);
void AvCharClearBang(uint32_t agent);
void AvCharMarkNextAction(uint32_t agent);
void AvCharSetGlow(uint32_t agent, uint32_t row);
void AvCharSetDataWord(uint32_t agent, uint32_t value);
void AvCharSetDataWordAlways(uint32_t agent, uint32_t value);
void AvCharSetFloat(uint32_t agent, uint32_t index, float value);
void AvCharSetLevel(uint32_t agent, uint32_t level);
void AvCharSetLevelAnimated(uint32_t agent, uint32_t level);
void AvCharSetDataByte5(uint32_t agent, uint32_t value);
void AvCharSetDataByte7(uint32_t agent, uint32_t value);
// The view's status flags: set (zeroes the view's pools with 0x10) and
// updated (zeroes them only when 0x10 is newly set).
void AvCharSetStatusFlags(uint32_t agent, uint32_t flags);
void AvCharUpdateStatusFlags(uint32_t agent, uint32_t flags);

void AvGadgetPointAction(uint32_t agent, float value, uint32_t a, uint32_t b, float x, float y, uint32_t plane);
void AvGadgetAction(uint32_t agent, uint32_t a, uint32_t b);


