/*
 * Hands out vertex and index memory for draws from Direct3D 9 buffers and binds it on the device.
 * A request gets a record placed in a shared block, or in a block of its own when it is large; the
 * dynaset and geoset functions then lock it, have it filled and return the records with their
 * format. Dynaset memory lasts until the next frame step, while geoset results are kept in the
 * context's tables where they can be reused. The frame step frees finished records and may take a
 * block away from a living one, whose data must then be built again.
 */
#include "Engine/Gr/Dx9/Dx9Buffer.h"

#include <cstddef>
#include <cstring>
#include <new>
#include <vector>

#include "Base/Rtl/Assert.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Mem.h"
#include "Engine/Gr/Dx9/Dx9Bind.h"
#include "Engine/Gr/Dx9/Dx9Dev.h"
#include "Engine/Gr/Dx9/Dx9Fvf.h"
#include "Engine/Gr/GrBackEnd.h"
#include "Engine/Gr/GrFvf.h"

namespace {

constexpr uint32_t kSortFlags = DDI_ITEM_SORT_MIN | DDI_ITEM_SORT_SUM | DDI_ITEM_SORT_MAX;

const DdiCallbacks& Core(const Dx9Context* context) {
    return *context->callbacks;
}

// ---- Blocks ----------------------------------------------------------------------------

void ReleaseBlock(DxBuffer* block) {
    if (block->index)
        block->index->Release();
    if (block->vertex)
        block->vertex->Release();
    // Its allocations are evicted: their owners build them again.
    RingDetachAll(&block->ring);
    // The destructor must also take the block off its lists: the loop in IDxBufferDestroyAllocator
    // ends only because of that.
    block->~DxBuffer();
    MemFree(block);
}

// Makes up to three attempts: the default pool, the default pool again after managed resources are
// evicted to make room, then system memory. A driver error or exhausted memory stops the attempts
// at once. Putting the new block on the allocator's lists is left to the caller.
DxBuffer* CreateBlock(DxBufferAllocator* a, Dx9Context* context, uint32_t size, bool vertexData,
                      bool transient) {
    auto* block = new (MEMALLOC(sizeof(DxBuffer), 0)) DxBuffer;
    RingSetOwner(&block->ring, block);
    block->size          = size;
    block->transient     = transient;
    block->lastUsedFrame = a->frame;
    // Dynamic usage is what allows the DISCARD and NOOVERWRITE locks used on these blocks.
    // Direct3D 9 does not accept it in the managed pool, so no attempt asks for that pool.
    uint32_t usage       = D3DUSAGE_WRITEONLY | D3DUSAGE_DYNAMIC;
    if (context->softwareVertexProcessing)
        usage |= D3DUSAGE_SOFTWAREPROCESSING;
    Dx9Device* device = context->device;
    Dx9Result  result = DX9_OK;
    static const uint32_t kPools[3] = {D3DPOOL_DEFAULT, D3DPOOL_DEFAULT, D3DPOOL_SYSTEMMEM};
    for (uint32_t attempt = 0; attempt < 3; ++attempt) {
        if (attempt == 1)
            device->EvictManagedResources();
        result = vertexData ? device->CreateVertexBuffer(size, usage, 0, kPools[attempt], &block->vertex)
                            : device->CreateIndexBuffer(size, usage, D3DFMT_INDEX16, kPools[attempt],
                                                        &block->index);
        if (!Dx9Failed(result) || result == D3DERR_DRIVERINTERNALERROR || result == E_OUTOFMEMORY)
            break;
    }
    if (!Dx9Failed(result))
        return block;
    block->~DxBuffer();
    MemFree(block);
    if (result == D3DERR_DRIVERINTERNALERROR)
        IDxDeviceRequestReset(context);
    else if (result == E_OUTOFMEMORY)
        FATAL("Out of memory");
    return nullptr;
}

void FreeRecord(DxBufferAllocator* a, DxBufferAlloc* alloc) {
    alloc->guardValue = GR_BUFFER_GUARD_FREED;
    RingUnlink(&alloc->ring);
    alloc->~DxBufferAlloc();  // its links leave their lists
    BlockPoolFree(&a->records, alloc);
}

// The block's platform buffer, locked whole or in part.
Dx9Result LockBlock(DxBuffer* block, uint32_t offset, uint32_t size, void** data, uint32_t flags) {
    return block->vertex ? block->vertex->Lock(offset, size, data, flags)
                         : block->index->Lock(offset, size, data, flags);
}

void UnlockBlock(DxBuffer* block) {
    if (block->vertex)
        block->vertex->Unlock();
    else
        block->index->Unlock();
}

DxBufferAllocator* Allocator(Dx9Context* context) {
    return IDxBufferGetAllocator(context);
}

template <class T>
T& Entry(TArray<T>& table, uint32_t id) {
    for (uint32_t i = table.Count(); i <= id; ++i)
        table.Add(T{});
    return table[id];
}

}  // namespace

// ---- Allocator -----------------------------------------------------------------------------

DxBufferAllocator* IDxBufferGetAllocator(Dx9Context* context) {
    if (!context->bufferAllocator)
        context->bufferAllocator = new DxBufferAllocator;
    return context->bufferAllocator;
}

// The lists are intrusive, so each is told where its link sits inside the element. A block is on
// the blocks list and on one kind list at the same time, which is why it needs two links. In the
// pairs, [0] is for indices and [1] for vertices.
DxBufferAllocator::DxBufferAllocator()
    : all(offsetof(DxBufferAlloc, allLink)),
      blocks(offsetof(DxBuffer, lruLink)),
      pooled{TList<DxBuffer>(offsetof(DxBuffer, kindLink)),
             TList<DxBuffer>(offsetof(DxBuffer, kindLink))},
      dedicated{TList<DxBuffer>(offsetof(DxBuffer, kindLink)),
                TList<DxBuffer>(offsetof(DxBuffer, kindLink))},
      transient(offsetof(DxBufferAlloc, transientLink)) {
    BlockPoolInit(&records);
}

// Takes a record, finds or creates a block for its bytes and links the two. Requests below
// GR_BUFFER_OWN_SIZE share pool blocks; others get a block of exactly their size. Null means the
// size does not fit 32 bits or no block could be made, and then no record is left behind.
DxBufferAlloc* IDxBufferAlloc(DxBufferAllocator* a, Dx9Context* context, bool vertexData,
                              uint32_t stride, uint32_t count, bool transient) {
    ASSERTMSG(stride, "stride");
    // The product is taken in 64 bits: a stride of 65536 times a count of 65536 would wrap to 0 in
    // 32 bits and pass as a tiny request.
    uint64_t wanted = uint64_t(stride) * count;
    if (wanted > 0xFFFFFFFFull) {
        LogMsg(LOG_ERROR, "Buffer request of %u x %u bytes is too large\n", count, stride);
        return nullptr;
    }
    uint32_t bytes = uint32_t(wanted);
    auto*    alloc = new (BlockPoolAlloc(&a->records, sizeof(DxBufferAlloc), "DxBufferAlloc"))
        DxBufferAlloc;
    alloc->guardValue = GR_BUFFER_GUARD_VALUE;
    alloc->stride     = stride;
    alloc->used       = bytes;

    DxBuffer* block = nullptr;
    if (bytes < GR_BUFFER_OWN_SIZE) {
        TList<DxBuffer>& pooled = a->pooled[vertexData];
        block                   = GrBufferPlace(pooled, alloc, transient);
        if (!block) {
            block = CreateBlock(a, context, GR_BUFFER_POOL_SIZE, vertexData, transient);
            if (block) {
                pooled.InsertHead(block);
                GrBufferOpen(block, alloc);
            }
        }
    } else {
        block = CreateBlock(a, context, bytes, vertexData, transient);
        if (block) {
            a->dedicated[vertexData].InsertTail(block);
            GrBufferOpen(block, alloc);
        }
    }
    if (!block) {
        FreeRecord(a, alloc);
        return nullptr;
    }
    if (!block->lruLink.IsLinked())
        a->blocks.InsertTail(block);
    RingLinkAfter(&alloc->ring, &block->ring);
    a->all.InsertTail(alloc);
    // A transient record is queued for freeing from the start, so a caller that gives up halfway
    // need not release it.
    if (transient)
        a->transient.InsertTail(alloc);
    return alloc;
}

void* IDxBufferLock(DxBufferAllocator* a, Dx9Context* context, DxBufferAlloc* alloc) {
    GrBufferTestGuard(alloc);
    DxBuffer* block = alloc->Block();
    ASSERTMSG(block, "buffer");
    // DISCARD throws away the contents of the whole block, not just the locked range, so it is
    // limited to transient blocks and to their first lock in a frame. With the frame at 7 and
    // lastLockedFrame at 7, a further lock gets NOOVERWRITE, which promises Direct3D that data
    // already in use by earlier draws is left alone.
    uint32_t flags = (block->transient && block->lastLockedFrame != a->frame)
                         ? D3DLOCK_DISCARD | D3DLOCK_NOSYSLOCK
                         : D3DLOCK_NOOVERWRITE | D3DLOCK_NOSYSLOCK;
    if (context->adapter.compatFlags & COMPAT_LOCK_WITHOUT_FLAGS)
        flags = 0;
    void*     data   = nullptr;
    Dx9Result result = LockBlock(block, alloc->offset, alloc->used, &data, flags);
    if (result == D3DERR_DRIVERINTERNALERROR)
        IDxDeviceRequestReset(context);
    if (Dx9Failed(result))
        return nullptr;
    // Set only after a successful lock, so if the frame's first lock fails, the next one still
    // discards.
    block->lastLockedFrame = a->frame;
    return data;
}

void IDxBufferUnlock(DxBufferAlloc* alloc) {
    DxBuffer* block = alloc->Block();
    ASSERTMSG(block, "buffer");
    UnlockBlock(block);
}

void IDxBufferTouch(DxBufferAllocator* a, DxBufferAlloc* alloc) {
    // An evicted record has no block to mark. Otherwise the block moves to the tail, so the least
    // recently used blocks gather at the head.
    if (DxBuffer* block = alloc->Block()) {
        block->lastUsedFrame = a->frame;
        a->blocks.InsertTail(block);
    }
}

void IDxBufferRelease(DxBufferAllocator* a, DxBufferAlloc* alloc) {
    GrBufferTestGuard(alloc);
    // Freeing waits for the next frame step, so draws already prepared this frame can still use
    // the record.
    a->transient.InsertTail(alloc);
}

void IDxBufferFrameStep(Dx9Context* context) {
    if (context->bufferAllocator)
        IDxBufferFrameStep(context->bufferAllocator);
}

void IDxBufferFrameStep(DxBufferAllocator* a) {
    // Each pass frees the head, which unlinks it, so the loop ends. This runs before the blocks
    // are judged, so that they are judged without these records.
    while (DxBufferAlloc* alloc = a->transient.Head()) {
        GrBufferTestGuard(alloc);
        if (DxBuffer* block = alloc->Block(); block && GrBufferGiveBack(block, alloc))
            ReleaseBlock(block);
        FreeRecord(a, alloc);
    }
    for (DxBuffer* b = a->blocks.Head(); b;) {
        // Fetched first, because Drop destroys b together with its link.
        DxBuffer* next = a->blocks.Next(b);
        switch (GrBufferFrameStep(b, a->frame)) {
        case GrBufferStep::Drop:
            ReleaseBlock(b);
            break;
        case GrBufferStep::Compact: {
            // Mostly holes: the survivors are built again on their next draw.
            RingDetachAll(&b->ring);
            // Offset 0 with size 0 locks the whole buffer, and DISCARD lets the driver supply
            // fresh storage while the GPU may still read the old contents. Nothing is written, and
            // a failed lock is passed over.
            void* data = nullptr;
            if (!Dx9Failed(LockBlock(b, 0, 0, &data, D3DLOCK_DISCARD)))
                UnlockBlock(b);
            break;
        }
        case GrBufferStep::Keep:
            break;
        }
        b = next;
    }
    // The counter moves last, so the block checks above used the frame now ending. On wrap-around
    // it goes to 1 and skips 0.
    if (++a->frame == 0)
        a->frame = 1;
}

void IDxBufferDestroyAllocator(Dx9Context* context) {
    ASSERTMSG(!context->drawInBatch, "!context->drawInBatch");
    if (DxBufferAllocator* a = context->bufferAllocator) {
        // Blocks go first and detach the records placed in them. The records are then found
        // through the all list, which also holds those evicted earlier, and must be gone before
        // their pool is destroyed.
        while (DxBuffer* b = a->blocks.Head())
            ReleaseBlock(b);
        while (DxBufferAlloc* alloc = a->all.Head())
            FreeRecord(a, alloc);
        BlockPoolDestroy(&a->records);
        delete a;
        context->bufferAllocator = nullptr;
    }
    // The records the caches held are gone: every geoset is built again.
    for (DxGeosetIndex& e : context->geosetIndexTable)
        e = DxGeosetIndex{};
    // Only what points at or describes the lost buffer is cleared. The result of the one-time
    // check stays, because the geoset behind the id is still the same; IDxBufferDestroyGeoset
    // resets the whole entry instead.
    for (DxGeosetVertex& e : context->geosetVertexTable) {
        e.alloc = nullptr;
        e.fvf = e.softwareTransformed = 0;
    }
    // Forgetting the bound buffers makes the next IDxBufferSetVertices and IDxBufferSetIndices
    // call the device; otherwise a new buffer at the same address could pass for the bound one.
    context->drawSelected.vertexBuffer = nullptr;
    context->drawSelected.indexBuffer  = nullptr;
    context->drawSelected.stride       = 0;
}

// ---- Draw items ------------------------------------------------------------------------------

void IDxBufferDestroyGeoset(Dx9Context* context, uint32_t geosetId) {
    DxBufferAllocator* a = context->bufferAllocator;
    if (geosetId < context->geosetIndexTable.Count()) {
        DxGeosetIndex& e = context->geosetIndexTable[geosetId];
        if (a && e.alloc)
            IDxBufferRelease(a, e.alloc);
        e = DxGeosetIndex{};
    }
    if (geosetId < context->geosetVertexTable.Count()) {
        DxGeosetVertex& e = context->geosetVertexTable[geosetId];
        if (a && e.alloc)
            IDxBufferRelease(a, e.alloc);
        // The id may come back as another geoset.
        e = DxGeosetVertex{};
    }
}

// Builds a dynaset's vertices and indices anew on each call, in transient memory. The output is
// cleared first and filled only at the very end, so it stays cleared after any early return.
void IDxBufferGetDynaset(Dx9Context* context, const DdiCmdDrawItem* item, DxBufferPrepared* out) {
    *out                  = DxBufferPrepared{};
    const DdiCallbacks& core = Core(context);
    DxBufferAllocator*  a    = Allocator(context);
    uint32_t            id   = item->geometryId;
    uint32_t            fvf  = core.DdiDynasetGetVertexFvf(id);
    if (!GrFvfIsValid(fvf)) {
        LogMsg(LOG_ERROR, "Dynaset %u: vertex format 0x%x is not drawn\n", id, fvf);
        return;
    }
    uint32_t dxFvf = IDxFvfFromGrFvf(fvf);
    ASSERTMSG(dxFvf, "fvf");
    uint32_t vertexCount = core.DdiDynasetGetVertexCount(id);
    uint32_t indexCount  = core.DdiDynasetGetIndexCount(id);
    // A 16-bit index reaches 65535, so 65536 vertices still pass and 65537 do not. Without indices
    // the limit does not apply.
    if (indexCount && vertexCount > 0x10000) {
        LogMsg(LOG_ERROR, "Dynaset %u: %u vertices are past 16-bit indices; not drawn\n", id,
               vertexCount);
        return;
    }
    DxBufferAlloc* vertex = IDxBufferAlloc(a, context, true, GrFvfGetVertexSize(fvf), vertexCount, true);
    if (!vertex)
        return;
    vertex->fvf          = dxFvf;
    DxBufferAlloc* index = nullptr;
    if (indexCount) {
        index = IDxBufferAlloc(a, context, false, 2, indexCount, true);
        if (!index)
            return;
    }
    void* vertices = IDxBufferLock(a, context, vertex);
    // Both locks are held together because one callback fills vertices and indices in a single
    // call; the two always lie in different platform buffers.
    void* indices  = index ? IDxBufferLock(a, context, index) : nullptr;
    uint32_t software = 0;
    if (vertices && (!index || indices)) {
        const GrMatrix* palette = nullptr;
        core.GrTransDdiGetBoneMatrixArray(item->modelId, item->submodel, &palette);
        core.DdiDynasetOutputVertices(vertexCount, vertices, fvf, indexCount,
                                      static_cast<uint16_t*>(indices), id, item->frustumId,
                                      palette, &software, item->flags);
    }
    if (vertices)
        IDxBufferUnlock(vertex);
    if (indices)
        IDxBufferUnlock(index);
    if (!vertices || (index && !indices))
        return;  // a failed lock leaves nothing to draw
    out->vertex      = vertex;
    out->index       = index;
    out->fvf         = dxFvf;
    out->software    = software;
    out->vertexCount = vertexCount;
}

// Reuses the geoset's cached vertices and indices where it can and builds what is missing.
// Vertices skinned on the CPU and sorted indices belong to one draw, so they go to transient
// memory and stay out of the tables. The output is filled only when both halves are there.
void IDxBufferGetGeoset(Dx9Context* context, uint32_t materialFlags, const DdiCmdDrawItem* item,
                        DxBufferPrepared* out) {
    *out                     = DxBufferPrepared{};
    const DdiCallbacks& core = Core(context);
    DxBufferAllocator*  a    = Allocator(context);
    uint32_t            id   = item->geometryId;
    Entry(context->geosetIndexTable, id);
    DxGeosetVertex&      ve     = Entry(context->geosetVertexTable, id);
    DxGeosetIndex&       ie     = context->geosetIndexTable[id];
    bool                 sorted = (item->flags & kSortFlags) != 0;

    auto release = [a](DxBufferAlloc* alloc) { IDxBufferRelease(a, alloc); };
    DxBufferAlloc* vertex = GrBufferCached(ve.alloc, true, true, release);
    uint32_t       fvf      = vertex ? ve.fvf : 0;
    uint32_t       software = vertex ? ve.softwareTransformed : 0;
    DxBufferAlloc* index    = GrBufferCached(ie.alloc, false, !sorted, release);
    // The count is stored with the index entry, so it is known even when both halves are cached
    // and the source is not read.
    uint32_t vertexCount    = index ? ie.vertexCount : 0;

    uint32_t        indexCount = 0;
    const uint16_t* indices    = nullptr;
    uint32_t        sourceCount = 0, source = 0;
    const void*     vertices    = nullptr;
    if (!vertex || !index) {
        core.GrGeosetDdiGetIndices(id, &indexCount, &indices, &vertexCount);
        core.GrGeosetDdiGetVertices(id, &sourceCount, &vertices, &source);
        if (!ve.checked) {
            // Once per geoset: indices within the vertices (the sort reads
            // depths by index), a format the device takes, and the highest
            // group of any vertex.
            ve.checked  = 1;
            // The smaller count is the limit: if the index data claims 24 vertices but only 20 are
            // supplied, the indices are checked against 20.
            uint32_t limit = vertexCount < sourceCount ? vertexCount : sourceCount;
            ve.rejected = !GrBackEndIndicesValid(id, indices, indexCount, limit);
            if (!ve.rejected && !GrFvfIsValid(source)) {
                LogMsg(LOG_ERROR, "Geoset %u: vertex format 0x%x is not drawn\n", id, source);
                ve.rejected = 1;
            }
            ve.maxGroup = GrBackEndHighestGroup(vertices, source, sourceCount);
        }
    }
    if (ve.rejected)
        return;

    bool cached = false;
    if (!vertex) {
        uint32_t        grFvf        = GrBackEndDeviceFvf(source, materialFlags);
        const GrMatrix* palette      = nullptr;
        uint32_t        paletteCount = 0;
        bool onCpu = GrBackEndSkinOnCpu(core, item, sourceCount, ve.maxGroup, context->maxBones,
                                        (context->adapter.compatFlags & COMPAT_SOFTWARE_SKINNING) != 0,
                                        &grFvf, &palette, &paletteCount);
        ASSERTMSG(!(source & GR_FVF_GROUP) || (grFvf & GR_FVF_GROUP) || onCpu, "dynamicVertices");
        fvf = IDxFvfFromGrFvf(grFvf);
        ASSERTMSG(fvf, "fvf");
        // With an index-side count of 80 and 100 source vertices, CPU skinning converts only 80
        // for this draw, while a buffer meant for the cache takes all 100.
        uint32_t count = onCpu && vertexCount < sourceCount ? vertexCount : sourceCount;
        vertex         = IDxBufferAlloc(a, context, true, GrFvfGetVertexSize(grFvf), count, onCpu);
        if (vertex) {
            vertex->fvf = fvf;
            if (void* bits = IDxBufferLock(a, context, vertex)) {
                core.GrFvfConvertVertices(bits, grFvf, vertices, source, count, palette, paletteCount);
                IDxBufferUnlock(vertex);
            } else {
                // Nothing was written: drop it rather than cache undefined data.
                IDxBufferRelease(a, vertex);
                vertex = nullptr;
            }
        }
        // True when the source has groups but the device format does not, which the assertion
        // above allows only with CPU skinning.
        software = (source & GR_FVF_GROUP) && !(grFvf & GR_FVF_GROUP);
        if (!onCpu && vertex) {
            ASSERTMSG(!ve.alloc, "!geosetVb.vertex");
            ve.alloc   = vertex;
            ve.fvf      = fvf;
            ve.softwareTransformed = software;
            cached      = true;
        }
    }

    if (!index) {
        const uint16_t* from = GrBackEndItemIndices(core, item, vertexCount, indexCount, indices);
        index = IDxBufferAlloc(a, context, false, 2, indexCount, sorted);
        if (index) {
            if (void* bits = IDxBufferLock(a, context, index)) {
                std::memcpy(bits, from, size_t(indexCount) * 2);
                IDxBufferUnlock(index);
                if (!sorted) {
                    ASSERTMSG(!ie.alloc, "!geosetIb.index");
                    ASSERTMSG(index->fvf == 0, "geosetIb.index->fvf == 0");
                    ie.alloc       = index;
                    ie.vertexCount = vertexCount;
                    cached         = true;
                }
            } else {
                IDxBufferRelease(a, index);
                index = nullptr;
            }
        }
    }
    // Marked only if this call filled a table entry; transient results leave nothing there to
    // release later.
    if (cached)
        core.GrIdMarkCreated(context->deviceIndex, DDI_ID_GEOSET, id);
    if (vertex) {
        // Dividing gives the vertex count back: 3200 bytes at a stride of 32 are 100 vertices.
        // Cached vertices are counted again on each call.
        core.GrPerfAddCounter(software ? GR_COUNTER_VERTICES_SOFTWARE_TRANSFORM
                                       : GR_COUNTER_VERTICES_HARDWARE_TRANSFORM,
                              vertex->used / vertex->stride);
    }
    // A half that was cached above stays in its table, so a later call may only have to build the
    // other one.
    if (!vertex || !index)
        return;
    out->vertex      = vertex;
    out->index       = index;
    out->fvf         = fvf;
    out->software    = software;
    out->vertexCount = vertexCount;
}

// ---- Binding ---------------------------------------------------------------------------------

void IDxBufferSetVertices(Dx9Context* context, DxBufferAlloc* alloc) {
    GrBufferTestGuard(alloc);
    DxBufferAllocator* a = context->bufferAllocator;
    ASSERTMSG(a, "context->bufferAllocator");
    // Touched before the early return below, so a block in steady use counts as used even when no
    // device call is made.
    IDxBufferTouch(a, alloc);
    DxBuffer* block = alloc->Block();
    ASSERTMSG(block && block->vertex, "vertexBuffer->vertex");
    ASSERTMSG(alloc->fvf, "alloc->fvf");
    DxDrawSelected& s = context->drawSelected;
    // The stream is bound at byte 0 of the block, so allocations sharing a block and a stride need
    // no new call. The draw itself has to account for where its allocation starts.
    if (s.vertexBuffer == block->vertex && s.stride == alloc->stride)
        return;
    DX9_CHECK(context->device->SetStreamSource(0, block->vertex, 0, alloc->stride));
    s.vertexBuffer = block->vertex;
    s.stride       = alloc->stride;
}

void IDxBufferSetIndices(Dx9Context* context, DxBufferAlloc* alloc) {
    GrBufferTestGuard(alloc);
    DxBufferAllocator* a = context->bufferAllocator;
    ASSERTMSG(a, "context->bufferAllocator");
    IDxBufferTouch(a, alloc);
    DxBuffer* block = alloc->Block();
    ASSERTMSG(block && block->index, "indexBuffer");
    DxDrawSelected& s = context->drawSelected;
    // The 16-bit format is fixed when an index block is created, so unlike for vertices there is
    // no stride to compare.
    if (s.indexBuffer == block->index)
        return;
    DX9_CHECK(context->device->SetIndices(block->index));
    s.indexBuffer = block->index;
}

void IDxBufferGetRange(const DxBufferAlloc* alloc, uint32_t* first, uint32_t* count) {
    GrBufferRange(alloc, first, count);
}

uint32_t IDxBufferGetFvf(const DxBufferAlloc* alloc) {
    GrBufferTestGuard(alloc);
    return alloc->fvf;
}
