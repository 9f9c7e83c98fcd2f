// The agent view as the game-state modules reach it. Not built yet: music
// cues and the controlled agent change nothing, and the view is never in
// cinematic mode.
//
// Names other pieces use for these operations:
//   AvSetFocusAgent = AvSetControlledAgent
#pragma once
#include <cstdint>

// Themes above 22 are ignored.
void AvSetMusicTheme(uint32_t theme);

// The agent the player controls.
void AvSetControlledAgent(uint32_t agent);
bool AvIsCinematic();
