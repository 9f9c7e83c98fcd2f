// Vertex and index buffers of the Direct3D 9 back end. Small requests share
// 256 KiB write-only dynamic blocks, large ones get a block of their own.
// Per-frame data (dynasets, geometry skinned on the CPU, depth-sorted
// indices) lives in transient blocks, discarded at their first lock in a
// frame and only appended to afterwards, so the driver never waits; static
// geoset data is cached per geoset until its block is released or compacted,
// and then built again on its next draw. Offsets are multiples of the
// element size, so a draw addresses its data by base vertex and first index.
#pragma once
#include <cstdint>

#include "Base/Rtl/List.h"
#include "Base/Rtl/Pool.h"
#include "Engine/Gr/Dx9/Dx9Context.h"
#include "Engine/Gr/GrBufferPool.h"

// One platform buffer. Its ring's owner is the block itself; every
// allocation in it is a member of the ring.
struct DxBuffer {
    Dx9IndexBuffer*  index     = nullptr;
    Dx9VertexBuffer* vertex    = nullptr;
    uint32_t         fill      = 0;  // bytes handed out since it was last emptied
    uint32_t         live      = 0;  // bytes of allocations still alive
    uint32_t         transient = 0;
    TLink            lruLink;
    TLink            kindLink;
    uint32_t         lastUsedFrame   = 0;
    uint32_t         lastLockedFrame = 0;
    uint32_t         size            = 0;
    RingLink         ring;
};

struct DxBufferAlloc {
    RingLink ring;  // owner: the block, null once evicted
    uint32_t fvf        = 0;  // Direct3D FVF of vertex data, 0 for indices
    uint32_t guardValue = 0;
    uint32_t offset     = 0;  // a multiple of stride
    uint32_t span       = 0;  // taken from the block, the alignment pad included
    uint32_t stride     = 0;
    uint32_t used       = 0;  // elements x stride
    TLink    transientLink;
    TLink    allLink;

    DxBuffer* Block() const { return static_cast<DxBuffer*>(ring.owner); }
};

struct DxBufferAllocator {
    DxBufferAllocator();
    TList<DxBufferAlloc> all;
    TList<DxBuffer>      blocks;  // least recently used first
    TList<DxBuffer>      pooled[2];  // [0] index, [1] vertex; newest first
    TList<DxBuffer>      dedicated[2];
    TList<DxBufferAlloc> transient;  // freed at the next frame step
    uint32_t             frame = 1;
    BlockPool            records;
};

// What a draw item keeps of its buffers.
struct DxBufferPrepared {
    DxBufferAlloc* vertex      = nullptr;  // null: nothing to draw
    DxBufferAlloc* index       = nullptr;  // null: not indexed (dynasets only)
    uint32_t       fvf         = 0;        // Direct3D FVF
    uint32_t       software    = 0;        // transformed on the CPU
    uint32_t       vertexCount = 0;
};

// The context's allocator, made on first use.
DxBufferAllocator* IDxBufferGetAllocator(Dx9Context* context);
// Null when no block can be made (or for a request past 32 bits, one log line).
DxBufferAlloc* IDxBufferAlloc(DxBufferAllocator* allocator, Dx9Context* context, bool vertexData,
                              uint32_t stride, uint32_t count, bool transient);
// The allocation's bytes, null when the lock failed.
void* IDxBufferLock(DxBufferAllocator* allocator, Dx9Context* context, DxBufferAlloc* alloc);
void  IDxBufferUnlock(DxBufferAlloc* alloc);
void  IDxBufferTouch(DxBufferAllocator* allocator, DxBufferAlloc* alloc);
// Frees the allocation at the next frame step.
void  IDxBufferRelease(DxBufferAllocator* allocator, DxBufferAlloc* alloc);
void  IDxBufferFrameStep(DxBufferAllocator* allocator);
// The end of a frame: the context's allocator, if it has one.
void  IDxBufferFrameStep(Dx9Context* context);
// Releases every buffer (the device is reset or goes away); the geoset
// caches are built again on their next draw.
void  IDxBufferDestroyAllocator(Dx9Context* context);

void IDxBufferGetGeoset(Dx9Context* context, uint32_t materialFlags, const DdiCmdDrawItem* item,
                        DxBufferPrepared* out);
void IDxBufferGetDynaset(Dx9Context* context, const DdiCmdDrawItem* item, DxBufferPrepared* out);
void IDxBufferDestroyGeoset(Dx9Context* context, uint32_t geosetId);

void IDxBufferSetVertices(Dx9Context* context, DxBufferAlloc* alloc);
void IDxBufferSetIndices(Dx9Context* context, DxBufferAlloc* alloc);
// (first element, element count).
void     IDxBufferGetRange(const DxBufferAlloc* alloc, uint32_t* first, uint32_t* count);
uint32_t IDxBufferGetFvf(const DxBufferAlloc* alloc);
