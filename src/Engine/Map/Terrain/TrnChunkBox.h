// Box maps: which boxes of a chunk's quadtree exist and which triangles of
// their triangle trees are split, with the list of leaf boxes. The leaf lists
// of every chunk of a terrain share one array of 16-entry nodes addressed by
// 16-bit indices, so a chunk's list costs no allocation of its own.
#pragma once
#include <cstdint>

#include "Base/Rtl/Array.h"

constexpr uint32_t TRN_CHAIN_NODE_ENTRIES = 16;
constexpr uint32_t TRN_CHAIN_INLINE       = 4;
// Node indices are 16 bit and node 0 means none.
constexpr uint32_t TRN_CHAIN_MAX_NODES = (1u << 16) - 1;

struct TrnChainNode {
    uint16_t next;
    uint16_t values[TRN_CHAIN_NODE_ENTRIES];
};
static_assert(sizeof(TrnChainNode) == 34);

// The node array of one terrain; node 0 is reserved so that 0 means none.
struct TrnChainPool {
    TrnChainPool();
    TArray<TrnChainNode> m_chunkBuffer;
    uint32_t             m_freeIndex = 0;
};

struct TrnChain {
    TrnChainPool* m_allocator = nullptr;
    uint16_t      entries[TRN_CHAIN_INLINE] = {};
    uint16_t      head   = 0;
    uint16_t      cursor = 0;
    uint16_t      count  = 0;
    uint16_t      filled = 0;
};

constexpr uint32_t TRN_BOX_MAP_BYTES = 172;
constexpr uint32_t TRN_TRI_MAP_BYTES = 512;

struct TrnChunkBox {
    uint32_t boxCount = 1;
    TrnChain leaves;
    uint8_t* m_boxMap    = nullptr;  // both maps in one block, the box map first
    uint32_t signature   = 0;
    uint8_t* m_triangles = nullptr;
};

// A chain of ceil(n / 16) nodes, built back to front; returns its head.
uint16_t TrnChainAlloc(TrnChainPool* pool, uint32_t entries);
// Pushes every node of the chain onto the free list in chain order.
void     TrnChainFree(TrnChainPool* pool, uint16_t head);

void TrnChunkBoxInit(TrnChunkBox* map);
void TrnChunkBoxFree(TrnChunkBox* map);
// Only the root box, no leaf list, signature 0; the leaf list draws from pool.
void TrnChunkBoxClear(TrnChunkBox* map, TrnChainPool* pool);
// Returns the leaf list's nodes to the pool.
void TrnChunkBoxReleaseChain(TrnChunkBox* map);
