// The URL-style text button, not built yet: a frame that draws nothing.
#pragma once
#include <cstdint>

#include "Engine/Frame/Frame.h"

int32_t UiCtlUrlTextBtnProc(const FrameMsgHdr* hdr, uintptr_t wparam, uintptr_t lparam);
