#include "Engine/Gr/Dx9/Dx9Buffer.h"

// The first cut: no buffers are made yet, so there is nothing to release.
void IDxBufferDestroyGeoset(Dx9Context*, uint32_t) {}
void IDxBufferDestroyAllocator(Dx9Context*) {}
void IDxBufferFrameStep(Dx9Context*) {}
