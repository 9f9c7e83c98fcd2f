/*
 * Hands out blocks from chunks whose blocks are threaded onto one free list. Allocation takes the
 * head of that list and makes a new chunk only when it is empty; freeing pushes the block back, so
 * the last one freed is the next one used. Chunks return to the heap only in BlockPoolDestroy.
 * Each call on a pool must pass the same block size.
 */
#include "Base/Rtl/Pool.h"

#include <cstring>

#include "Base/Rtl/Assert.h"
#include "Base/Rtl/Mem.h"

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
// Free blocks are poisoned, so a record used after its block went back to the
// pool is caught like any use after free.
#define POOL_POISON(block, bytes)   ASAN_POISON_MEMORY_REGION((block), (bytes))
#define POOL_UNPOISON(block, bytes) ASAN_UNPOISON_MEMORY_REGION((block), (bytes))
#else
#define POOL_POISON(block, bytes)   ((void)(block), (void)(bytes))
#define POOL_UNPOISON(block, bytes) ((void)(block), (void)(bytes))
#endif

namespace {

constexpr size_t POOL_CHUNK_HEADER = 8;
static_assert(sizeof(void*) <= POOL_CHUNK_HEADER, "the chunk header holds a pointer");

// Links are copied with memcpy because the same bytes held a caller's record before.
void* LoadLink(const void* at) {
    void* next;
    std::memcpy(&next, at, sizeof(next));
    return next;
}

void StoreLink(void* at, void* next) {
    std::memcpy(at, &next, sizeof(next));
}

// Doubles the count within limits. For 16-byte blocks it goes 16, 32, 64 and so on up to 2048; for
// 1000-byte blocks it starts at 1 and stops at 512.
uint32_t NextChunkSize(uint32_t previous, size_t blockBytes) {
    size_t lo = 256 / blockBytes, hi = 32768 / blockBytes;
    if (lo < 1)
        lo = 1;
    if (hi < 512)
        hi = 512;
    size_t n = size_t(previous) * 2;
    if (n < lo)
        n = lo;
    else if (n > hi)
        n = hi;
    return uint32_t(n);
}

}  // namespace

// With 8-byte pointers 1 gives 8 and 12 gives 16.
size_t BlockPoolBlockBytes(size_t bytes) {
    constexpr size_t link = sizeof(void*);
    return bytes <= link ? link : (bytes + link - 1) / link * link;
}

void BlockPoolInit(BlockPool* pool) {
    pool->m_freeList  = nullptr;
    pool->m_chunkList = nullptr;
    pool->m_chunkSize = 0;
}

void* BlockPoolAlloc(BlockPool* pool, size_t bytes, const char tag[]) {
    if (!pool->m_freeList) {
        size_t   blockBytes = BlockPoolBlockBytes(bytes);
        uint32_t n          = NextChunkSize(pool->m_chunkSize, blockBytes);
        auto*    chunk =
            static_cast<uint8_t*>(MemAlloc(blockBytes * n + POOL_CHUNK_HEADER, 0, tag, 0));
        StoreLink(chunk, pool->m_chunkList);
        pool->m_chunkList = chunk;
        pool->m_chunkSize = n;
        // Pushed in address order, so the highest block is handed out first.
        uint8_t* block = chunk + POOL_CHUNK_HEADER;
        for (uint32_t i = 0; i < n; ++i, block += blockBytes) {
            StoreLink(block, pool->m_freeList);
            pool->m_freeList = block;
            POOL_POISON(block, blockBytes);
        }
    }
    void* block = pool->m_freeList;
    // Must come before the link is read, since the link lies inside the poisoned block.
    POOL_UNPOISON(block, BlockPoolBlockBytes(bytes));
    pool->m_freeList = LoadLink(block);
    return block;
}

void BlockPoolFree(BlockPool* pool, void* block) {
    ASSERTMSG(block, "block");
    // The link is written first, because the block may not be touched once it is poisoned.
    StoreLink(block, pool->m_freeList);
    pool->m_freeList = block;
    POOL_POISON(block, sizeof(void*));
}

void BlockPoolFreeSized(BlockPool* pool, void* block, size_t bytes) {
    BlockPoolFree(pool, block);
    POOL_POISON(block, BlockPoolBlockBytes(bytes));
}

void BlockPoolDestroy(BlockPool* pool) {
    for (void* chunk = pool->m_chunkList; chunk;) {
        // The link is read before the chunk that holds it is freed. The whole chunk is then
        // unpoisoned, as the heap will reuse that memory.
        void* next = LoadLink(chunk);
        POOL_UNPOISON(chunk, MemSize(chunk));
        MemFree(chunk);
        chunk = next;
    }
    BlockPoolInit(pool);
}
