/*
 * Places vertex and index data in GL buffers that have a shadow copy in main memory, and binds
 * them for drawing. A prepare function allocates a range, fills the shadow copy and uploads it;
 * small ranges share pooled buffers, whose changed bytes are gathered until IGlBufferBindForDraw
 * or the frame end sends them. The allocator and the context mirror GL's bindings to skip repeated
 * binds, so binds must go through the helpers here. Dynamic and released allocations live until
 * IGlBufferEndFrame, which then drops or compacts buffers.
 */
#include "Engine/Gr/Gles3/GlBuffer.h"

#include <algorithm>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <new>

#include "Base/Rtl/Assert.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Mem.h"
#include "Engine/Gr/Gles3/GlFvf.h"
#include "Engine/Gr/GrBackEnd.h"
#include "Engine/Gr/GrFvf.h"

namespace {

// An item with any of these flags gets its indices built for that item alone, so they are never
// cached with the geoset.
constexpr uint32_t kSortFlags = DDI_ITEM_SORT_MIN | DDI_ITEM_SORT_SUM | DDI_ITEM_SORT_MAX;
// The largest request: shadow copies and GL sizes are signed 32-bit.
constexpr uint64_t kMaxBytes = 0x7FFFFFFF;

const DdiCallbacks& Core() {
    return GlCallbacks();
}

uint8_t* NewShadow(uint32_t size) {
    return static_cast<uint8_t*>(MEMALLOC(size, 0));
}

// ---- Buffers ---------------------------------------------------------------------------

void Orphan(GlBufferBlock* buffer) {
    // The records themselves stay allocated, because a geoset's vertex array record may still
    // point to them. A null buffer is how later code sees that the storage is gone.
    while (GlBufferAlloc* alloc = buffer->allocs.Head()) {
        buffer->allocs.Unlink(alloc);
        alloc->buffer = nullptr;
    }
}

// The array binding is context state, but the element binding belongs to the bound vertex array
// object, so it is remembered together with that array. With buffer 5 last bound in array 2,
// asking for it in array 3 binds again.
void BindBuffer(GlBufferAllocator* a, const GlBufferBlock* buffer) {
    if (buffer->target == GL_ARRAY_BUFFER) {
        if (a->boundArray == buffer->name)
            return;
        a->boundArray = buffer->name;
    } else {
        GLuint array = a->context->bufferActiveArray;
        if (a->boundElement == buffer->name && a->boundElementIn == array)
            return;
        a->boundElement   = buffer->name;
        a->boundElementIn = array;
    }
    g_gl.glBindBuffer(buffer->target, buffer->name);
}

// The buffer's gathered range handed to GL.
void FlushBuffer(GlBufferAllocator* a, GlBufferBlock* buffer) {
    if (!buffer->dirtyLink.IsLinked())
        return;
    // The copy target is used because it disturbs neither the array binding nor the element
    // binding of the current vertex array, so a flush can come at any point between binds.
    if (a->boundCopy != buffer->name) {
        g_gl.glBindBuffer(GL_COPY_WRITE_BUFFER, buffer->name);
        a->boundCopy = buffer->name;
    }
    g_gl.glBufferSubData(GL_COPY_WRITE_BUFFER, GLintptr(buffer->dirtyFrom),
                         GLsizeiptr(buffer->dirtyTo - buffer->dirtyFrom),
                         buffer->memory + buffer->dirtyFrom);
    buffer->dirtyFrom = buffer->dirtyTo = 0;
    // Being linked is what marks a buffer as dirty; IGlBufferFlushUploads takes the list's head
    // until none is left, so its loop ends only through this unlink.
    buffer->dirtyLink.Unlink();
}

// Forgets a gathered range whose allocations are all gone or orphaned.
void DropDirty(GlBufferBlock* buffer) {
    buffer->dirtyFrom = buffer->dirtyTo = 0;
    buffer->dirtyLink.Unlink();
}

// The remembered bindings must be cleared along with the name: GL may hand the same name out
// again, and a stale match in BindBuffer would then skip a bind that is needed.
void DestroyBuffer(GlBufferAllocator* a, GlBufferBlock* buffer) {
    DropDirty(buffer);
    // GL unbinds a deleted buffer.
    if (a->boundCopy == buffer->name)
        a->boundCopy = 0;
    if (a->boundArray == buffer->name)
        a->boundArray = 0;
    if (a->boundElement == buffer->name)
        a->boundElement = a->boundElementIn = 0;
    g_gl.glDeleteBuffers(1, &buffer->name);
    MemFree(buffer->memory);
    Orphan(buffer);
    // The block was built by placement new, so its destructor is called by hand. That also takes
    // it out of the allocator's lists, on which the loop in IGlBufferDestroyAll depends.
    buffer->~GlBufferBlock();
    MemFree(buffer);
}

GlBufferBlock* CreateBuffer(GlBufferAllocator* a, GlContext* context, uint32_t size,
                            bool vertexData, bool dynamic) {
    // The element binding belongs to the vertex array object bound now.
    ASSERTMSG(context->bufferActiveArray, "context->bufferActiveArray");
    auto* buffer    = new (MEMALLOC(sizeof(GlBufferBlock), 0)) GlBufferBlock;
    buffer->allocs.SetLinkOffset(offsetof(GlBufferAlloc, bufferLink));
    buffer->target  = vertexData ? GL_ARRAY_BUFFER : GL_ELEMENT_ARRAY_BUFFER;
    buffer->transient = dynamic;
    buffer->size      = size;
    buffer->memory  = NewShadow(size);
    a->buffers.InsertTail(buffer);
    // Errors left by earlier calls are drained first, so that the check below reports only this
    // buffer's creation.
    while (g_gl.glGetError() != GL_NO_ERROR) {
    }
    g_gl.glGenBuffers(1, &buffer->name);
    BindBuffer(a, buffer);
    g_gl.glBufferData(buffer->target, GLsizeiptr(size), nullptr,
                      dynamic ? GL_DYNAMIC_DRAW : GL_STATIC_DRAW);
    GLenum result = g_gl.glGetError();
    if (result != GL_NO_ERROR) {
        DestroyBuffer(a, buffer);
        if (result == GL_OUT_OF_MEMORY)
            FATAL("Out of memory");
        // This does not return, so a caller of CreateBuffer never gets a buffer whose storage GL
        // refused and need not test for null.
        IGlCheckResult(result, __FILE__, __LINE__);
    }
    return buffer;
}

// The record must come from this allocator's block pool. Its buffer is not touched, so space in it
// has to be given back before this call.
void FreeRecord(GlBufferAllocator* a, GlBufferAlloc* alloc) {
    alloc->guardValue = GR_BUFFER_GUARD_FREED;
    alloc->~GlBufferAlloc();
    BlockPoolFree(&a->records, alloc);
}

// Made on the first prepare, which is why IGlBufferEndFrame and IGlBufferDestroyAll must accept a
// context without an allocator.
GlBufferAllocator* Allocator(GlContext* context) {
    if (!context->bufferAllocator)
        context->bufferAllocator = new GlBufferAllocator(context);
    return context->bufferAllocator;
}

// ---- Vertex array records ---------------------------------------------------------------

GlVertexArrayRecord& Record(GlContext* context, std::vector<GlVertexArrayRecord>& records,
                            uint32_t id) {
    // Grows to the next multiple of eight above the id: id 7 gives 8 records, id 8 gives 16.
    // Growing moves the records, so a reference from an earlier call on the same vector is no
    // longer good.
    if (id >= records.size())
        records.resize((size_t(id) + 8) & ~size_t(7));
    GlVertexArrayRecord& r = records[id];
    if (!r.array)
        g_gl.glGenVertexArrays(1, &r.array);
    // The array stays bound on return. The attribute pointers and the element buffer that the
    // prepare functions set next are stored in it.
    if (r.array != context->bufferActiveArray) {
        g_gl.glBindVertexArray(r.array);
        context->bufferActiveArray = r.array;
    }
    return r;
}

void PointAttributes(GlVertexArrayRecord& r, GlBufferAlloc* vertex) {
    // GL stores the buffer now bound to GL_ARRAY_BUFFER with each pointer, so the vertex
    // allocation's buffer must be bound before this call; IGlBufferAlloc leaves it bound.
    IGlFvfSetAttribPointers(vertex->fvf, vertex->offset, &r.enabledAttribs);
    r.boundVertex = vertex->serial;
}

// The first build of a geoset: every index must name a vertex (the sort reads
// depths by index), the format must be one the device takes, and the highest
// group of any vertex decides the skinning.
void CheckGeoset(GlVertexArrayRecord& r, uint32_t geosetId, uint32_t indexCount,
                 const uint16_t* indices, uint32_t vertexCount) {
    // Set before the tests, so a rejected geoset is neither tested nor logged again until its
    // record is reset.
    r.checked  = 1;
    r.rejected = 0;
    r.maxGroup = 0;
    uint32_t        sourceCount = 0, fvf = 0;
    const void*     vertices    = nullptr;
    Core().GrGeosetDdiGetVertices(geosetId, &sourceCount, &vertices, &fvf);
    // The two counts can differ: with 100 vertices by the index data and 80 in the source, the
    // limit is 80, as nothing lies behind the rest.
    uint32_t limit = vertexCount < sourceCount ? vertexCount : sourceCount;
    if (!GrBackEndIndicesValid(geosetId, indices, indexCount, limit)) {
        r.rejected = 1;
        return;
    }
    if (!GrFvfIsValid(fvf)) {
        LogMsg(LOG_ERROR, "Geoset %u: vertex format 0x%x is not drawn\n", geosetId, fvf);
        r.rejected = 1;
        return;
    }
    r.maxGroup = GrBackEndHighestGroup(vertices, fvf, sourceCount);
}

}  // namespace

// ---- Allocator ---------------------------------------------------------------------------

GlBufferAllocator::GlBufferAllocator(GlContext* owner)
    : context(owner),
      buffers(offsetof(GlBufferBlock, allLink)),
      pools{TList<GlBufferBlock>(offsetof(GlBufferBlock, kindLink)),
            TList<GlBufferBlock>(offsetof(GlBufferBlock, kindLink))},
      owns{TList<GlBufferBlock>(offsetof(GlBufferBlock, kindLink)),
           TList<GlBufferBlock>(offsetof(GlBufferBlock, kindLink))},
      frameEnd(offsetof(GlBufferAlloc, freeLink)),
      dirty(offsetof(GlBufferBlock, dirtyLink)) {
    // The pools and owns lists can share kindLink because a buffer joins just one of the four. The
    // lists of all and of dirty buffers need links of their own, since a buffer is in those at the
    // same time.
    BlockPoolInit(&records);
}

// Returns null only when the request is too large. On success the buffer is left bound to its
// target, for indices within the current vertex array, and the callers rely on that.
GlBufferAlloc* IGlBufferAlloc(GlBufferAllocator* a, GlContext* context, bool vertexData,
                              uint32_t stride, uint32_t count, bool dynamic) {
    ASSERTMSG(stride, "stride");
    // Multiplied in 64 bits, because 65536 x 65536 would wrap to 0 in 32 bits and pass the size
    // test.
    uint64_t wanted = uint64_t(stride) * count;
    if (wanted > kMaxBytes) {
        LogMsg(LOG_ERROR, "GL buffer request of %u x %u bytes is too large\n", count, stride);
        return nullptr;
    }
    uint32_t bytes = uint32_t(wanted);
    auto*    alloc = new (BlockPoolAlloc(&a->records, sizeof(GlBufferAlloc), "GlBufferAlloc"))
        GlBufferAlloc;
    alloc->guardValue = GR_BUFFER_GUARD_VALUE;
    alloc->stride     = stride;
    alloc->used       = bytes;
    // A vertex array record compares serials, not addresses, to see whether it already points at
    // an allocation, because the pool can reuse a freed record's address.
    alloc->serial     = ++a->serial;
    // A dynamic allocation is queued for freeing from the start, so its user never releases it.
    if (dynamic)
        a->frameEnd.InsertTail(alloc);

    GlBufferBlock* buffer = nullptr;
    if (bytes < GR_BUFFER_OWN_SIZE) {
        TList<GlBufferBlock>& pools = a->pools[vertexData];
        buffer                      = GrBufferPlace(pools, alloc, dynamic);
        if (buffer) {
            BindBuffer(a, buffer);
        } else {
            buffer = CreateBuffer(a, context, GR_BUFFER_POOL_SIZE, vertexData, dynamic);
            buffer->pooled = 1;
            pools.InsertHead(buffer);
            GrBufferOpen(buffer, alloc);
        }
    } else {
        // A large request gets a buffer of exactly its size, which lets IGlBufferUpload free the
        // shadow copy of a static one after its single write.
        buffer = CreateBuffer(a, context, bytes, vertexData, dynamic);
        a->owns[vertexData].InsertTail(buffer);
        GrBufferOpen(buffer, alloc);
    }
    alloc->buffer = buffer;
    // A dynamic allocation is freed at the frame end before any buffer can go,
    // so only static ones need to hear that their buffer went.
    if (!dynamic)
        buffer->allocs.InsertTail(alloc);
    return alloc;
}

// Only queues the allocation. Its bytes stay valid until the frame end, so items prepared earlier
// in the frame can still draw from it.
void IGlBufferRelease(GlBufferAllocator* a, GlBufferAlloc* alloc) {
    GrBufferTestGuard(alloc);
    a->frameEnd.InsertTail(alloc);
}

uint8_t* IGlBufferMemory(GlBufferAlloc* alloc) {
    GlBufferBlock* buffer = alloc->buffer;
    ASSERTMSG(buffer, "buffer");
    // The copy is missing after a static upload or a compaction. A new one does not hold the old
    // bytes, so the caller must write its whole allocation before uploading.
    if (!buffer->memory)
        buffer->memory = NewShadow(buffer->size);
    return buffer->memory + alloc->offset;
}

void IGlBufferUpload(GlBufferAllocator* a, GlBufferAlloc* alloc) {
    GlBufferBlock* buffer = alloc->buffer;
    ASSERTMSG(buffer, "buffer");
    ASSERTMSG(buffer->memory, "buffer->memory");
    if (buffer->pooled) {
        // Bytes between two gathered allocations are uploaded with them: the
        // shadow copy holds what GL should hold there too.
        uint32_t from = alloc->offset, to = alloc->offset + alloc->used;
        // An empty range must not put the buffer on the dirty list, as there would be nothing to
        // send.
        if (from == to)
            return;
        if (!buffer->dirtyLink.IsLinked()) {
            buffer->dirtyFrom = from;
            buffer->dirtyTo   = to;
            a->dirty.InsertTail(buffer);
        } else {
            // Ranges 0 to 64 and 128 to 192 become the single range 0 to 192, sent in one call.
            buffer->dirtyFrom = std::min(buffer->dirtyFrom, from);
            buffer->dirtyTo   = std::max(buffer->dirtyTo, to);
        }
        return;
    }
    // A buffer that is not pooled is written at once through its own target. For indices this
    // binds it into the current vertex array, so the item's own array must be the bound one.
    BindBuffer(a, buffer);
    g_gl.glBufferSubData(buffer->target, GLintptr(alloc->offset), GLsizeiptr(alloc->used),
                         buffer->memory + alloc->offset);
    // A static buffer of one allocation is never written again.
    if (!buffer->transient && alloc->offset == 0 && alloc->span == buffer->size) {
        MemFree(buffer->memory);
        buffer->memory = nullptr;
    }
}

void IGlBufferFlushUploads(GlBufferAllocator* a) {
    while (GlBufferBlock* buffer = a->dirty.Head())
        FlushBuffer(a, buffer);
}

void IGlBufferTouch(GlBufferAllocator* a, GlBufferAlloc* alloc) {
    // An orphaned allocation has no buffer to keep in use.
    if (alloc->buffer)
        alloc->buffer->lastUsedFrame = a->frame;
}

void IGlBufferGetRange(const GlBufferAlloc* alloc, uint32_t* first, uint32_t* count) {
    GrBufferRange(alloc, first, count);
}

void IGlBufferEndFrame(GlContext* context) {
    GlBufferAllocator* a = context->bufferAllocator;
    if (!a)
        return;
    // What was uploaded and not drawn this frame may be drawn in a later one.
    IGlBufferFlushUploads(a);
    // Allocations go back before the buffers are judged, so the step below sees the space they
    // freed. An orphaned allocation has no buffer left and only its record is freed.
    while (GlBufferAlloc* alloc = a->frameEnd.Head()) {
        GrBufferTestGuard(alloc);
        if (GlBufferBlock* buffer = alloc->buffer; buffer && GrBufferGiveBack(buffer, alloc))
            DestroyBuffer(a, buffer);
        FreeRecord(a, alloc);  // its links leave every list
    }
    for (GlBufferBlock* b = a->buffers.Head(); b;) {
        // Fetched first, because b may be destroyed below.
        GlBufferBlock* next = a->buffers.Next(b);
        switch (GrBufferFrameStep(b, a->frame)) {
        case GrBufferStep::Drop:
            DestroyBuffer(a, b);
            break;
        case GrBufferStep::Compact:
            // Mostly holes: the survivors upload again on their next draw.
            Orphan(b);
            // No gathered range may outlive the shadow copy, since FlushBuffer reads its bytes
            // from there.
            DropDirty(b);
            MemFree(b->memory);
            b->memory = nullptr;
            break;
        case GrBufferStep::Keep:
            break;
        }
        b = next;
    }
    // After 0xFFFFFFFF the counter goes on at 1, so wrapping never yields frame 0.
    if (++a->frame == 0)
        a->frame = 1;
}

void IGlBufferDestroyAll(GlContext* context) {
    ASSERTMSG(!context->drawInBatch, "!context->drawInBatch");
    if (GlBufferAllocator* a = context->bufferAllocator) {
        // Dynamic allocations are not on their buffer's list, so they are not orphaned here and
        // keep a pointer to the destroyed block. FreeRecord does not follow it, and the frame-end
        // path must not run on them after this.
        while (GlBufferBlock* b = a->buffers.Head())
            DestroyBuffer(a, b);
        // Every record left is on no list now but this one; the pool takes the rest.
        while (GlBufferAlloc* alloc = a->frameEnd.Head())
            FreeRecord(a, alloc);
        BlockPoolDestroy(&a->records);
        delete a;
        context->bufferAllocator = nullptr;
    }
    for (auto* records : {&context->geosetArrays, &context->dynasetArrays}) {
        for (GlVertexArrayRecord& r : *records) {
            if (r.array)
                g_gl.glDeleteVertexArrays(1, &r.array);
        }
        // The cached allocations in these records pointed into the block pool destroyed above, so
        // the records must go too.
        records->clear();
        records->shrink_to_fit();
    }
    // GL falls back to array 0 when the bound one is deleted; matching that makes the next Record
    // call bind again.
    context->bufferActiveArray = 0;
    ++context->bufferGeneration;
}

// The vertex array object and its remembered serials are kept. A geoset that takes over the id
// gets allocations with new serials, so the old pointers are not mistaken for its own.
void IGlBufferDestroyGeoset(GlContext* context, uint32_t geosetId) {
    if (geosetId >= context->geosetArrays.size())
        return;
    GlVertexArrayRecord& r = context->geosetArrays[geosetId];
    GlBufferAllocator*   a = context->bufferAllocator;
    if (a && r.cachedIndex)
        IGlBufferRelease(a, r.cachedIndex);
    if (a && r.cachedVertex)
        IGlBufferRelease(a, r.cachedVertex);
    r.cachedIndex  = nullptr;
    r.cachedVertex = nullptr;
    // The id may come back as another geoset.
    r.checked = r.rejected = r.maxGroup = 0;
}

// ---- Draw items ---------------------------------------------------------------------------

void IGlBufferPrepareDynaset(GlContext* context, const DdiCmdDrawItem* item, GlBufferPrepared* out) {
    *out                   = GlBufferPrepared{};
    // The result was cleared first, so each early return below leaves null allocations, meaning
    // that there is nothing to draw.
    GlBufferAllocator*   a = Allocator(context);
    uint32_t             id = item->geometryId;
    // Comes before any allocation: CreateBuffer asserts that a vertex array is bound, and the
    // index buffer is bound into this one.
    GlVertexArrayRecord& r  = Record(context, context->dynasetArrays, id);

    uint32_t fvf         = Core().DdiDynasetGetVertexFvf(id);
    uint32_t vertexCount = Core().DdiDynasetGetVertexCount(id);
    if (!GrFvfIsValid(fvf)) {
        LogMsg(LOG_ERROR, "Dynaset %u: vertex format 0x%x is not drawn\n", id, fvf);
        return;
    }
    uint32_t indexCount = Core().DdiDynasetGetIndexCount(id);
    // A 16-bit index reaches vertex 65535, so 65536 vertices still pass. Without indices the limit
    // does not apply.
    if (indexCount && vertexCount > 0x10000) {
        LogMsg(LOG_ERROR, "Dynaset %u: %u vertices are past 16-bit indices; not drawn\n", id,
               vertexCount);
        return;
    }
    GlBufferAlloc* vertex = IGlBufferAlloc(a, context, true, GrFvfGetVertexSize(fvf), vertexCount, true);
    if (vertex) {
        vertex->fvf = fvf;
        PointAttributes(r, vertex);
    }
    const GrMatrix* palette = nullptr;
    Core().GrTransDdiGetBoneMatrixArray(item->modelId, item->submodel, &palette);
    GlBufferAlloc* index = nullptr;
    if (indexCount) {
        // Each index takes two bytes. The allocation binds its buffer into this item's vertex
        // array, so the serial can be recorded without another bind.
        index = IGlBufferAlloc(a, context, false, 2, indexCount, true);
        if (index)
            r.boundIndex = index->serial;
    }
    if (!vertex || (indexCount && !index))
        return;
    uint32_t softwareTransformed = 0;
    // The vertices and indices are written straight into the shadow copies, so both uploads must
    // follow this call.
    Core().DdiDynasetOutputVertices(vertexCount, IGlBufferMemory(vertex), fvf, indexCount,
                                    index ? reinterpret_cast<uint16_t*>(IGlBufferMemory(index)) : nullptr,
                                    id, item->frustumId, palette, &softwareTransformed, item->flags);
    if (index)
        IGlBufferUpload(a, index);
    IGlBufferUpload(a, vertex);
    out->vertex         = vertex;
    out->index          = index;
    out->fvf            = fvf;
    out->cpuTransformed = softwareTransformed;
    out->vertexCount    = vertexCount;
}

void IGlBufferPrepareGeoset(GlContext* context, uint32_t drawFlags, const DdiCmdDrawItem* item,
                            GlBufferPrepared* out) {
    *out                    = GlBufferPrepared{};
    GlBufferAllocator*   a  = Allocator(context);
    uint32_t             id = item->geometryId;
    GlVertexArrayRecord& r  = Record(context, context->geosetArrays, id);
    bool                 sorted = (item->flags & kSortFlags) != 0;

    auto release = [a](GlBufferAlloc* alloc) { IGlBufferRelease(a, alloc); };
    // Whatever comes back null here is built again below; the format and transform flag of a
    // cached copy come from the record, as its source is not read again.
    GlBufferAlloc* vertex = GrBufferCached(r.cachedVertex, true, true, release);
    uint32_t       fvf    = vertex ? r.cachedFvf : 0;
    uint32_t cpuTransform = vertex ? r.cachedCpuTransform : 0;
    GlBufferAlloc* index  = GrBufferCached(r.cachedIndex, false, !sorted, release);
    uint32_t vertexCount  = index ? r.cachedVertexCount : 0;

    uint32_t        indexCount = 0;
    const uint16_t* indices    = nullptr;
    // The indices are fetched even when only the vertices are missing: the first check reads them,
    // and their vertex count can limit a build on the CPU.
    if (!vertex || !index) {
        Core().GrGeosetDdiGetIndices(id, &indexCount, &indices, &vertexCount);
        if (!r.checked)
            CheckGeoset(r, id, indexCount, indices, vertexCount);
    }
    // Returns before anything is allocated, leaving the result empty.
    if (r.rejected)
        return;

    bool cached = false;
    if (!vertex) {
        uint32_t    sourceCount = 0, source = 0;
        const void* vertices    = nullptr;
        Core().GrGeosetDdiGetVertices(id, &sourceCount, &vertices, &source);
        fvf = GrBackEndDeviceFvf(source, drawFlags);
        const GrMatrix* palette      = nullptr;
        uint32_t        paletteCount = 0;
        // This call can change fvf, so the vertex size for the allocation must be taken after it.
        bool onCpu = GrBackEndSkinOnCpu(Core(), item, sourceCount, r.maxGroup, context->boneLimit,
                                        false, &fvf, &palette, &paletteCount);
        // Never more vertices than the source holds.
        uint32_t count = onCpu && vertexCount < sourceCount ? vertexCount : sourceCount;
        // Vertices skinned on the CPU fit only this item's pose, so they are dynamic and not
        // cached. A static copy holds the whole source, so that later draws can share it.
        vertex         = IGlBufferAlloc(a, context, true, GrFvfGetVertexSize(fvf), count, onCpu);
        if (vertex) {
            vertex->fvf = fvf;
            PointAttributes(r, vertex);
            Core().GrFvfConvertVertices(IGlBufferMemory(vertex), fvf, vertices, source, count,
                                        palette, paletteCount);
            IGlBufferUpload(a, vertex);
        }
        // True when the source has group data that the device format lacks, meaning the transform
        // was already applied while converting.
        cpuTransform = (source & GR_FVF_GROUP) && !(fvf & GR_FVF_GROUP);
        if (!onCpu && vertex) {
            ASSERTMSG(!r.cachedVertex, "!geosetArray.cachedVertex");
            r.cachedVertex       = vertex;
            r.cachedFvf          = fvf;
            r.cachedCpuTransform = cpuTransform;
            cached               = true;
        }
    }

    if (!index) {
        const uint16_t* source = GrBackEndItemIndices(Core(), item, vertexCount, indexCount, indices);
        // Sorted indices last for this frame only; unsorted ones are static and go into the
        // record.
        index = IGlBufferAlloc(a, context, false, 2, indexCount, sorted);
        if (index) {
            r.boundIndex = index->serial;
            std::memcpy(IGlBufferMemory(index), source, size_t(indexCount) * 2);
            IGlBufferUpload(a, index);
            if (!sorted) {
                ASSERTMSG(!r.cachedIndex, "!geosetArray.cachedIndex");
                ASSERTMSG(index->fvf == 0, "geosetArray.cachedIndex->fvf == 0");
                r.cachedIndex       = index;
                // Kept beside the indices because a later prepare that finds both copies cached
                // does not ask the core for the count.
                r.cachedVertexCount = vertexCount;
                cached              = true;
            }
        }
    }
    // Only a build that left something in the record is reported; dynamic allocations free
    // themselves at the frame end.
    if (cached)
        Core().GrIdMarkCreated(context->deviceIndex, DDI_ID_GEOSET, id);
    if (vertex) {
        // The count comes from the allocation: 3200 bytes at a stride of 32 are 100 vertices.
        Core().GrPerfAddCounter(cpuTransform ? GR_COUNTER_VERTICES_SOFTWARE_TRANSFORM
                                             : GR_COUNTER_VERTICES_HARDWARE_TRANSFORM,
                                vertex->used / vertex->stride);
    }
    if (!vertex || !index)
        return;
    out->vertex         = vertex;
    out->index          = index;
    out->fvf            = fvf;
    out->cpuTransformed = cpuTransform;
    out->vertexCount    = vertexCount;
}

// Expects the item to have been prepared, so that its record and vertex array exist. The index
// allocation may be null for a draw without indices, the vertex allocation may not.
void IGlBufferBindForDraw(GlContext* context, const DdiCmdDrawItem* item, GlBufferAlloc* vertex,
                          GlBufferAlloc* index) {
    GlBufferAllocator* a = context->bufferAllocator;
    ASSERTMSG(a, "context->bufferAllocator");
    std::vector<GlVertexArrayRecord>& records =
        item->hdr.type == DDI_CMD_BATCH_GEOSET ? context->geosetArrays : context->dynasetArrays;
    ASSERTMSG(item->geometryId < records.size() && records[item->geometryId].array, "array->array");
    GlVertexArrayRecord& r = records[item->geometryId];
    GrBufferTestGuard(vertex);
    if (index)
        GrBufferTestGuard(index);
    IGlBufferTouch(a, vertex);
    if (index)
        IGlBufferTouch(a, index);
    // The gathered bytes reach GL before the draw that reads them.
    if (vertex->buffer)
        FlushBuffer(a, vertex->buffer);
    if (index && index->buffer)
        FlushBuffer(a, index->buffer);
    // Must come before the binds below, because both the attribute pointers and the element
    // binding are stored in the bound array.
    if (r.array != context->bufferActiveArray) {
        g_gl.glBindVertexArray(r.array);
        context->bufferActiveArray = r.array;
    }
    // Items that share a geometry id share one record, and each prepare may point it elsewhere. If
    // serial 7 was prepared and then serial 9, drawing 7 finds 9 here and points the array back.
    if (vertex->serial != r.boundVertex) {
        ASSERTMSG(vertex->buffer, "vertexAlloc->buffer");
        BindBuffer(a, vertex->buffer);
        PointAttributes(r, vertex);
    }
    // Only the buffer is bound again, as the element binding in a vertex array carries no offset.
    if (index && index->serial != r.boundIndex) {
        ASSERTMSG(index->buffer, "indexAlloc->buffer");
        BindBuffer(a, index->buffer);
        r.boundIndex = index->serial;
    }
}
