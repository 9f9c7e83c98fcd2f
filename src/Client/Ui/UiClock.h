// The clock ("StClock"): the time of day, local or the game server's, as the
// value preference "ClockMode" says (1 local, 2 server, else hidden), in the
// user's locale clock format (OsGetTimeFormatFlags, the other pieces'
// OsGetClockFormat).
#pragma once
#include <cstdint>

#include "Engine/Frame/Frame.h"

constexpr uint32_t PREF_CLOCK_MODE  = 39;  // value preference "ClockMode"
constexpr uint32_t UI_CLOCK_LOCAL   = 1;
constexpr uint32_t UI_CLOCK_SERVER  = 2;
constexpr uint32_t UI_CLOCK_FLAG_UTC = 8;

// The times the clock shows; the real ones unless a test puts its own
// (null restores them).
struct UiClockSources {
    uint64_t (*localTime)();   // file time
    uint64_t (*serverTime)();  // file time, UTC
    uint32_t (*formatFlags)();
};
void UiClockSetSources(const UiClockSources* sources);

int32_t UiClockProc(const FrameMsgHdr* hdr, uintptr_t wparam, uintptr_t lparam);
// The text child, for the window that places the clock.
FrameId UiClockGetText(FrameId clockFrame);
