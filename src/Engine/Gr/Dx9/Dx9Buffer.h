// Vertex and index buffers of the Direct3D 9 back end: the allocator with
// its rings, the geoset caches and the frame step.
#pragma once
#include <cstdint>

#include "Engine/Gr/Dx9/Dx9Context.h"

void IDxBufferDestroyGeoset(Dx9Context* context, uint32_t geosetId);
// Releases every buffer (the device is reset or goes away).
void IDxBufferDestroyAllocator(Dx9Context* context);
void IDxBufferFrameStep(Dx9Context* context);
