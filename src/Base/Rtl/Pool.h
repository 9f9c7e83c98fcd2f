// BlockPool: fixed-size blocks carved from geometrically growing chunks and
// recycled through a free list, for owners that make and drop many small
// records of one kind. The pool does not know its block size: every
// allocation passes it, with a tag that labels the chunks in the heap.
#pragma once
#include <cstddef>
#include <cstdint>

struct BlockPool {
    void*    m_freeList  = nullptr;  // each free block's first word links the next
    void*    m_chunkList = nullptr;  // each chunk's 8-byte header links the next
    uint32_t m_chunkSize = 0;        // blocks in the most recent chunk
};

// The size a pool really uses for blocks of `bytes`: room for the free link,
// and a multiple of it so that every block is aligned for a pointer.
size_t BlockPoolBlockBytes(size_t bytes);

void  BlockPoolInit(BlockPool* pool);
void* BlockPoolAlloc(BlockPool* pool, size_t bytes, const char tag[]);
void  BlockPoolFree(BlockPool* pool, void* block);
// The same for a block allocated with `bytes`: under AddressSanitizer the
// whole block is poisoned, not only its free link, so any later read of the
// record is caught.
void  BlockPoolFreeSized(BlockPool* pool, void* block, size_t bytes);
// Frees every chunk; blocks still in use become invalid.
void BlockPoolDestroy(BlockPool* pool);
