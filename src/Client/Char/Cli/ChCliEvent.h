// The 3D sounds the server's agent events start for the character client.
#pragma once
#include "Engine/Sound/Sound.h"

struct CharCliContext;

// Keeps a started sound until it ends or the game is left; a null handle
// (nothing played) or a sound the engine refused at once is not kept. Sounds that have ended are closed here, so a
// long game keeps only those still playing.
void CharCliSoundKeep(HSound sound);
// Stops each kept sound with a short fade and closes it.
void CharCliSoundsRelease(CharCliContext* context);
