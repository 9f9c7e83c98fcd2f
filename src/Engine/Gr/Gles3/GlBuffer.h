// Vertex and index buffers of the GL ES back end. What is here is the least
// the device needs: the points where buffers and vertex arrays are dropped
// (a new surface) and where a frame ends. The buffers themselves come with
// the buffer module proper.
#pragma once
#include <cstdint>

#include "Engine/Gr/Gles3/GlContext.h"

void IGlBufferDestroyAll(GlContext* context);
void IGlBufferEndFrame(GlContext* context);
void IGlBufferDestroyGeoset(GlContext* context, uint32_t geosetId);
