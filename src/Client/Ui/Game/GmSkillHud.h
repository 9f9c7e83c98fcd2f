// The skill and effect windows of play, not built yet: frames that draw nothing.
#pragma once
#include <cstdint>

#include "Engine/Frame/Frame.h"

int32_t SkillBarProc(const FrameMsgHdr* hdr, uintptr_t wparam, uintptr_t lparam);
int32_t GmEffectBarProc(const FrameMsgHdr* hdr, uintptr_t wparam, uintptr_t lparam);
int32_t SkillWarmupProc(const FrameMsgHdr* hdr, uintptr_t wparam, uintptr_t lparam);
int32_t SkillMonitorProc(const FrameMsgHdr* hdr, uintptr_t wparam, uintptr_t lparam);
int32_t DamageMonitorProc(const FrameMsgHdr* hdr, uintptr_t wparam, uintptr_t lparam);
