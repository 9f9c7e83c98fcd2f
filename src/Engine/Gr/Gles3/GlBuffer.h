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

struct GlBufferAlloc;

// What the preparation of one draw item leaves for the draw.
struct GlBufferPrepared {
    GlBufferAlloc* vertex         = nullptr;  // none: the item is not drawn
    GlBufferAlloc* index          = nullptr;  // none: the vertices are drawn as they come
    uint32_t       fvf            = 0;        // the vertex format of the device copy
    uint32_t       cpuTransformed = 0;        // transformed on the CPU
    uint32_t       vertexCount    = 0;
};

void IGlBufferPrepareGeoset(GlContext* context, uint32_t materialDrawFlags,
                            const DdiCmdDrawItem* item, GlBufferPrepared* out);
void IGlBufferPrepareDynaset(GlContext* context, const DdiCmdDrawItem* item,
                             GlBufferPrepared* out);
void IGlBufferBindForDraw(GlContext* context, const DdiCmdDrawItem* item,
                          GlBufferAlloc* vertexAlloc, GlBufferAlloc* indexAlloc);
// (first element, element count) of an allocation.
void IGlBufferGetRange(const GlBufferAlloc* alloc, uint32_t* first, uint32_t* count);
