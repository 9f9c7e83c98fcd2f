// Least stand-ins for neighbours the root and game frames reach before they
// are built: each does nothing, or answers "not available", and each lives
// in its own small file under the name its own module will give it.
#pragma once
#include <cstdint>

#include "Engine/Frame/Frame.h"

// The game-server client's statistics mode (1: the server reports its CPU).
uint32_t GcApiGetStatsMode();

// Frames that only exist until their screens are built.
int32_t StoreProc(const FrameMsgHdr* hdr, uintptr_t wparam, uintptr_t lparam);
