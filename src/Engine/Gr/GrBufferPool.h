// The sub-allocation both back ends' vertex and index buffers share. Small
// requests are appended to pooled blocks of their kind (transient: freed at the
// next frame step; static: kept until released), after a pad that makes the
// offset a multiple of the element size; large requests get a block of their
// own. The frame step drops idle blocks, empties transient ones and empties a
// static block that is mostly holes, whose survivors are built again.
//
// A block type has the fields size, fill, live, transient and lastUsedFrame;
// an allocation type has guardValue, offset, span, stride and used.
#pragma once
#include <cstdint>

#include "Base/Rtl/Assert.h"
#include "Base/Rtl/List.h"

constexpr uint32_t GR_BUFFER_POOL_SIZE   = 262144;
// Two thirds of the pool size: from here on a request gets its own block.
constexpr uint32_t GR_BUFFER_OWN_SIZE    = 174762;
// Frames a block may go without a draw before it is dropped.
constexpr uint32_t GR_BUFFER_IDLE_FRAMES = 600;
constexpr uint32_t GR_BUFFER_GUARD_VALUE = 0xBFFBB0F0;
constexpr uint32_t GR_BUFFER_GUARD_FREED = 0xDEADBEEF;

// What the frame step does with a block.
enum class GrBufferStep {
    Keep,
    Drop,     // idle: the caller releases it
    Compact,  // emptied while allocations live: the caller evicts them
};

template <class Alloc>
void GrBufferTestGuard(const Alloc* alloc) {
    ASSERTMSG(alloc->guardValue == GR_BUFFER_GUARD_VALUE, "alloc->guardValue == BUFFER_GUARD_VALUE");
}

// The first pooled block of the allocation's kind with room for it after the
// alignment pad, the allocation placed there; null when none has room.
template <class Block, class Alloc>
Block* GrBufferPlace(TList<Block>& pooled, Alloc* alloc, bool transient) {
    for (Block* b = pooled.Head(); b; b = pooled.Next(b)) {
        uint32_t pad = (alloc->stride - b->fill % alloc->stride) % alloc->stride;
        if (b->transient != uint32_t(transient) ||
            uint64_t(b->size) - b->fill < uint64_t(alloc->used) + pad)
            continue;
        alloc->offset = b->fill + pad;
        alloc->span   = alloc->used + pad;
        b->fill += alloc->span;
        b->live += alloc->span;
        return b;
    }
    return nullptr;
}

// A new block opened by the allocation.
template <class Block, class Alloc>
void GrBufferOpen(Block* block, Alloc* alloc) {
    alloc->offset = 0;
    alloc->span   = alloc->used;
    block->fill = block->live = alloc->used;
}

// A freed allocation gives its span back; true when it was the whole block,
// which then goes with it.
template <class Block, class Alloc>
bool GrBufferGiveBack(Block* block, const Alloc* alloc) {
    if (alloc->span == block->size)
        return true;
    block->live -= alloc->span;
    return false;
}

template <class Block>
GrBufferStep GrBufferFrameStep(Block* block, uint32_t frame) {
    if (frame - block->lastUsedFrame > GR_BUFFER_IDLE_FRAMES)
        return GrBufferStep::Drop;
    if (block->transient) {
        block->fill = block->live = 0;
        return GrBufferStep::Keep;
    }
    if (block->fill > uint64_t(block->size) * 3 / 4 && block->live < block->size / 4) {
        block->fill = block->live = 0;
        return GrBufferStep::Compact;
    }
    return GrBufferStep::Keep;
}

// (first element, element count) of an allocation.
template <class Alloc>
void GrBufferRange(const Alloc* alloc, uint32_t* first, uint32_t* count) {
    GrBufferTestGuard(alloc);
    ASSERTMSG((alloc->offset % alloc->stride) == 0, "(alloc->offset % alloc->stride) == 0");
    ASSERTMSG((alloc->used % alloc->stride) == 0, "(alloc->used % alloc->stride) == 0");
    *first = alloc->offset / alloc->stride;
    *count = alloc->used / alloc->stride;
}

// A geoset's cached allocation (vertex data carries its format, indices none)
// while its block lives and `keep` holds; else it is forgotten and handed to
// `release`.
template <class Alloc, class Release>
Alloc* GrBufferCached(Alloc*& cached, bool vertexData, bool keep, Release release) {
    Alloc* alloc = cached;
    if (!alloc)
        return nullptr;
    GrBufferTestGuard(alloc);
    ASSERTMSG(vertexData == (alloc->fvf != 0), vertexData ? "vbAlloc->fvf != 0" : "ibAlloc->fvf == 0");
    if (alloc->Block() && keep)
        return alloc;
    cached = nullptr;
    release(alloc);
    return nullptr;
}
