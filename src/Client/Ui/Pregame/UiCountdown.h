// Countdowns of the pre-game and the interface: a float of seconds counting
// up toward 0 from a negative start, shown as minutes and seconds.
#pragma once
#include <cstdint>

void            UiCountdownSet(float* countdown, int32_t seconds);
// Adds the elapsed time; *changed tells whether the whole second moved.
void            UiCountdownAdvance(float* countdown, float elapsed, bool* changed);
int32_t         UiCountdownSeconds(float countdown);
// String 1130 with the minutes and seconds of |floor(countdown)|, "%02i" each.
const char16_t* UiCountdownText(float countdown);
