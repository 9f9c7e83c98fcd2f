// Draw batches of the Direct3D 9 back end (command 21) and the draw loop's
// state cache.
#pragma once
#include <cstdint>

#include "Engine/Gr/Dx9/Dx9Context.h"

uint32_t IDxDrawBatch(Dx9Context* context, const DdiCommand* cmd);
// Back to the initial values: the device was made or reset.
void IDxDrawResetCache(Dx9Context* context);
// The overlay drew with its own shaders: the next draw sets the material's again.
void IDxDrawForgetShader(Dx9Context* context);
