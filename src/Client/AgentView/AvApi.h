// The agent view as the game-state modules reach it. Not built yet: music
// cues change nothing.
#pragma once
#include <cstdint>

// Themes above 22 are ignored.
void AvSetMusicTheme(uint32_t theme);
