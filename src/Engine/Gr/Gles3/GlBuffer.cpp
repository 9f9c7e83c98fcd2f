#include "Engine/Gr/Gles3/GlBuffer.h"

void IGlBufferDestroyAll(GlContext* context) {
    context->bufferActiveArray = 0;
    ++context->bufferGeneration;
}

void IGlBufferEndFrame(GlContext*) {}

void IGlBufferDestroyGeoset(GlContext*, uint32_t) {}
