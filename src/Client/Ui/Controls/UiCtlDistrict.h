// The district picker control, not built yet: a frame that draws nothing.
#pragma once
#include <cstdint>

#include "Engine/Frame/Frame.h"

int32_t UiCtlDistrictProc(const FrameMsgHdr* hdr, uintptr_t wparam, uintptr_t lparam);
