// The party frame of play (child 100 of the game view), not built yet: a
// frame that draws nothing, so that the view's form, show types and rebuild
// act on a real frame.
#pragma once
#include <cstdint>

#include "Engine/Frame/Frame.h"

int32_t PartyFrameProc(const FrameMsgHdr* hdr, uintptr_t wparam, uintptr_t lparam);
