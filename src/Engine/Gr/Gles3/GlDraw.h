// Draw batches of the GL ES back end. What is here is the least the
// dispatcher and the device need: a batch draws nothing yet and answers
// DDI_UNAVAILABLE, and the draw-state cache has nothing to reset.
#pragma once
#include <cstdint>

#include "Engine/Gr/Gles3/GlContext.h"

uint32_t IGlDrawBatch(GlContext* context, const DdiCommand* cmd);
void     IGlDrawResetCache(GlContext* context);
