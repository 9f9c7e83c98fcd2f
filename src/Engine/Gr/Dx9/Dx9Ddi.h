// The entry of the Direct3D 9 back end (interface 1) and its dispatcher.
// Direct3D 9 does not exist on Linux: the binding finds no library, so
// context creation and the adapter and display-mode questions answer
// DDI_NO_PLATFORM and the choice of back end passes it over. Tests hand the
// binding a scripted platform and drive the whole back end through the entry.
#pragma once
#include <cstdint>

#include "Engine/Gr/GrDdi.h"

struct Dx9Context;

uint32_t Dx9DdiProc(uint32_t deviceIndex, uint32_t bytes, const void* stream);
// Runs one record against a context (null only for commands 26 and 27).
uint32_t Dx9DdiDispatch(Dx9Context* context, const DdiCommand* cmd);
