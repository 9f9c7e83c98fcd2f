// What the character client tells a character's view of its class, model,
// equipment, auras, interaction state and allegiance; every call reaches the
// character view (the auras, the interaction state and the allegiance
// through its effects, AvCharEffect.h). A test can watch the calls through
// the seam at the end.
//
// Names other pieces use for these operations:
//   AvCharTransform = AvCharSetMonsterClass, AvCharUntransform = AvCharClearMonsterClass
//   AvCharNotifyState = AvCharRebuildModel, AvCharSetInteractState = AvCharSetLink,
//   AvCharSetAura = AvCharSetEffect
#pragma once
#include <cstdint>
#include <initializer_list>

void AvCharSetMonsterClass(uint32_t agent, uint32_t classId);
void AvCharClearMonsterClass(uint32_t agent);
// Value 0 when the server gives none.
void AvCharRebuildModel(uint32_t agent, uint32_t value = 0);
void AvCharSetLink(uint32_t target, uint32_t value);
void AvCharSetEffect(uint32_t agent, uint32_t aura, uint32_t on);
void AvCharEquip(uint32_t agent, uint32_t viewSlot, uint32_t item);
void AvCharUnequip(uint32_t agent, uint32_t viewSlot);
void AvCharSetAllegiance(uint32_t agent, uint32_t allegiance);

// ---- Test seam ----
// Each call by name with its arguments, in call order.
using AvCharStandInTap = void (*)(const char call[], uint32_t count, const uint32_t args[]);
void AvCharStandInSetTapForTest(AvCharStandInTap tap);
// For the other stand-ins of the character view: tells the watching test.
void AvCharStandInReport(const char call[], uint32_t count, const uint32_t args[]);
// The same for a call of (agent, code, args...), without a copy on the heap
// (the server's events queue these by the hundred).
void AvCharStandInReportArgs(const char call[], uint32_t agent, uint32_t code, std::initializer_list<uint32_t> args);
