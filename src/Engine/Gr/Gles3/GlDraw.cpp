#include "Engine/Gr/Gles3/GlDraw.h"

uint32_t IGlDrawBatch(GlContext*, const DdiCommand*) {
    return DDI_UNAVAILABLE;
}

void IGlDrawResetCache(GlContext*) {}
