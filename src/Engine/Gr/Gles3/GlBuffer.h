// Vertex and index buffers of the GL ES back end. Small requests share 256 KiB
// pool buffers, large ones get a buffer of their own; every buffer keeps a CPU
// shadow copy that ranges are uploaded from. Dynamic data (dynasets, geometry
// skinned on the CPU, depth-sorted indices) lives for one frame; static geoset
// data is cached per geoset until its buffer is reclaimed. Each geoset id and
// each dynaset id owns a vertex array object.
#pragma once
#include <cstdint>
#include <vector>

#include "Base/Rtl/List.h"
#include "Base/Rtl/Pool.h"
#include "Engine/Gr/Gles3/GlContext.h"
#include "Engine/Gr/GrBufferPool.h"


struct GlBufferAlloc;

// One GL buffer object.
struct GlBufferBlock {
    GLenum   target  = 0;
    GLuint   name    = 0;
    uint8_t* memory    = nullptr;  // the shadow copy, null once released
    uint32_t fill      = 0;        // bytes handed out since it was last emptied
    uint32_t live      = 0;        // bytes of the allocations still alive in it
    uint32_t transient = 0;        // dynamic data, freed at the frame end
    TLink    allLink;
    TLink    kindLink;
    uint32_t lastUsedFrame = 0;
    uint32_t size          = 0;
    TList<GlBufferAlloc> allocs;
    // A pool buffer gathers its uploads as one range of the shadow copy, given
    // to GL in one call before a draw reads it or at the frame end: a batch
    // fills every item before it draws any, and one call a small allocation
    // would cost more than the bytes it carries.
    uint32_t pooled    = 0;
    uint32_t dirtyFrom = 0;
    uint32_t dirtyTo   = 0;
    TLink    dirtyLink;  // on the allocator's dirty list while a range waits
};

struct GlBufferAlloc {
    TLink          bufferLink;
    GlBufferBlock* buffer = nullptr;  // null: orphaned (its buffer was destroyed or reset)
    uint32_t       fvf    = 0;        // 0 for index data
    uint32_t       guardValue = 0;
    uint32_t       offset = 0;        // a multiple of stride
    uint32_t       span   = 0;        // taken from the buffer, the alignment gap included
    uint32_t       stride = 0;
    uint32_t       used   = 0;        // stride x count
    TLink          freeLink;
    // Vertex array records remember what they bound by serial: a freed record
    // is handed out again and its address alone would match a stale binding.
    uint64_t       serial = 0;

    GlBufferBlock* Block() const { return buffer; }
};

struct GlBufferAllocator {
    explicit GlBufferAllocator(GlContext* owner);
    GlContext*           context;
    TList<GlBufferBlock> buffers;
    TList<GlBufferBlock> pools[2];  // [0] index data, [1] vertex data; newest first
    TList<GlBufferBlock> owns[2];
    TList<GlBufferAlloc> frameEnd;  // to free at the next frame end
    TList<GlBufferBlock> dirty;     // pool buffers with uploads not yet given to GL
    uint32_t             frame  = 1;
    uint64_t             serial = 0;
    BlockPool            records;
    // The buffers bound by this module: the array buffer, and the element
    // buffer with the vertex array object that holds it (nothing else of the
    // back end binds either), so that allocations in a bound buffer make no call.
    GLuint boundArray     = 0;
    GLuint boundElement   = 0;
    GLuint boundElementIn = 0;
    // Gathered uploads go through the copy target, which no vertex array
    // object holds and nothing else of the back end binds.
    GLuint boundCopy      = 0;
};

// What a draw item keeps of its preparation.
struct GlBufferPrepared {
    GlBufferAlloc* vertex         = nullptr;  // null: nothing to draw
    GlBufferAlloc* index          = nullptr;  // null: not indexed
    uint32_t       fvf            = 0;        // the device format
    uint32_t       cpuTransformed = 0;        // geoset: skinned on the CPU; dynaset: its output word
    uint32_t       vertexCount    = 0;
};

// Allocation; null for a request too large to hold (one log line).
GlBufferAlloc* IGlBufferAlloc(GlBufferAllocator* allocator, GlContext* context, bool vertexData,
                              uint32_t stride, uint32_t count, bool dynamic);
void IGlBufferRelease(GlBufferAllocator* allocator, GlBufferAlloc* alloc);
// Where the allocation's bytes go in the shadow copy (made again if it was released).
uint8_t* IGlBufferMemory(GlBufferAlloc* alloc);
// Own-size buffers upload at once; pool buffers gather the range until a
// draw binds the allocation (IGlBufferBindForDraw) or the frame ends.
void IGlBufferUpload(GlBufferAllocator* allocator, GlBufferAlloc* alloc);
// Gives GL every gathered upload now.
void IGlBufferFlushUploads(GlBufferAllocator* allocator);
void IGlBufferTouch(GlBufferAllocator* allocator, GlBufferAlloc* alloc);
// (first element, element count).
void IGlBufferGetRange(const GlBufferAlloc* alloc, uint32_t* first, uint32_t* count);

void IGlBufferEndFrame(GlContext* context);
void IGlBufferDestroyAll(GlContext* context);
void IGlBufferDestroyGeoset(GlContext* context, uint32_t geosetId);

void IGlBufferPrepareDynaset(GlContext* context, const DdiCmdDrawItem* item, GlBufferPrepared* out);
void IGlBufferPrepareGeoset(GlContext* context, uint32_t materialDrawFlags,
                            const DdiCmdDrawItem* item, GlBufferPrepared* out);
void IGlBufferBindForDraw(GlContext* context, const DdiCmdDrawItem* item, GlBufferAlloc* vertex,
                          GlBufferAlloc* index);
