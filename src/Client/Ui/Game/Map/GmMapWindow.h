// The world map window (child 146 of the game view). Not built yet: a frame
// that draws nothing, so that the view's opening and closing act on a real frame.
#pragma once
#include <cstdint>

#include "Engine/Frame/Frame.h"

int32_t GmMapWindowProc(const FrameMsgHdr* hdr, uintptr_t wparam, uintptr_t lparam);
