// The placement container of the mission status, not built yet: a frame
// that draws nothing.
#pragma once
#include <cstdint>

#include "Engine/Frame/Frame.h"

int32_t UiPlacementContainerProc(const FrameMsgHdr* hdr, uintptr_t wparam, uintptr_t lparam);
