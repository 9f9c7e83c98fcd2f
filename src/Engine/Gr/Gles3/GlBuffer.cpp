#include "Engine/Gr/Gles3/GlBuffer.h"

void IGlBufferDestroyAll(GlContext* context) {
    context->bufferActiveArray = 0;
    ++context->bufferGeneration;
}

void IGlBufferEndFrame(GlContext*) {}

void IGlBufferDestroyGeoset(GlContext*, uint32_t) {}

void IGlBufferPrepareGeoset(GlContext*, uint32_t, const DdiCmdDrawItem*, GlBufferPrepared* out) {
    *out = GlBufferPrepared{};
}

void IGlBufferPrepareDynaset(GlContext*, const DdiCmdDrawItem*, GlBufferPrepared* out) {
    *out = GlBufferPrepared{};
}

void IGlBufferBindForDraw(GlContext*, const DdiCmdDrawItem*, GlBufferAlloc*, GlBufferAlloc*) {}

void IGlBufferGetRange(const GlBufferAlloc*, uint32_t* first, uint32_t* count) {
    *first = *count = 0;
}
