// Box maps: which boxes of a chunk's quadtree exist and which triangles of
// their triangle trees are split, with the list of leaf boxes. The leaf lists
// of every chunk of a terrain share one array of 16-entry nodes, so a chunk's
// list costs no allocation of its own.
#pragma once
#include <cstdint>

#include "Base/Rtl/Array.h"

constexpr uint32_t TRN_CHAIN_NODE_ENTRIES = 16;
constexpr uint32_t TRN_CHAIN_INLINE       = 4;

// Node indices are 32 bit: a 25 x 25-chunk window with two full maps per chunk
// needs about 80,000 nodes, past what 16 bits address. Nothing stores them.
struct TrnChainNode {
    uint32_t next;
    uint16_t values[TRN_CHAIN_NODE_ENTRIES];
};
static_assert(sizeof(TrnChainNode) == 36);

// The node array of one terrain; node 0 is reserved so that 0 means none.
struct TrnChainPool {
    TrnChainPool();
    TArray<TrnChainNode> m_chunkBuffer;
    uint32_t             m_freeIndex = 0;
};

struct TrnChain {
    TrnChainPool* m_allocator = nullptr;
    uint16_t      entries[TRN_CHAIN_INLINE] = {};
    uint32_t      head   = 0;
    uint32_t      cursor = 0;
    uint32_t      count  = 0;
    uint32_t      filled = 0;
};

constexpr uint32_t TRN_BOX_MAP_BYTES = 172;
constexpr uint32_t TRN_TRI_MAP_BYTES = 512;
constexpr uint32_t TRN_BOX_FULL_LEAVES = 1024;

struct TrnChunkBox {
    uint32_t boxCount = 1;
    TrnChain leaves;
    uint8_t* m_boxMap    = nullptr;  // both maps in one block, the box map first
    uint32_t signature   = 0;
    uint8_t* m_triangles = nullptr;
};

// A chain of ceil(n / 16) nodes, built back to front; returns its head.
uint32_t TrnChainAlloc(TrnChainPool* pool, uint32_t entries);
// Pushes every node of the chain onto the free list in chain order.
void     TrnChainFree(TrnChainPool* pool, uint32_t head);
// Frees this chain's nodes and takes over the source's list, leaving it empty.
void     TrnChainMove(TrnChain* chain, TrnChain* source);
// Entry i < count of the chain.
uint16_t TrnChainGet(const TrnChain* chain, uint32_t index);

void TrnChunkBoxInit(TrnChunkBox* map);
void TrnChunkBoxFree(TrnChunkBox* map);
// Only the root box, no leaf list, signature 0; the leaf list draws from pool.
void TrnChunkBoxClear(TrnChunkBox* map, TrnChainPool* pool);
// Returns the leaf list's nodes to the pool.
void TrnChunkBoxReleaseChain(TrnChunkBox* map);
// Every box exists and every triangle is split.
void TrnChunkBoxSetFull(TrnChunkBox* map);
void TrnChunkBoxSplit(TrnChunkBox* map, uint32_t box);
// The deepest existing box on the path from box to the root.
uint32_t TrnChunkBoxFind(const TrnChunkBox* map, uint32_t box);
// Rebuilds the leaf list in the leaf order of the triangle tables.
void TrnChunkBoxBuildLeaves(TrnChunkBox* map);
void TrnChunkBoxMoveLeaves(TrnChunkBox* map, TrnChunkBox* source);
// Counts, both maps and the signature; the leaf list is moved.
void TrnChunkBoxCopy(TrnChunkBox* map, TrnChunkBox* source);

inline bool TrnChunkBoxExists(const TrnChunkBox* map, uint32_t box) {
    if (!box)
        return true;
    uint32_t k = box - 1;
    return (map->m_boxMap[1 + k / 8] >> (k % 8)) & 1;
}
// Box 0..340 with any of its four child bits set (they share one nibble).
inline bool TrnChunkBoxIsSplit(const TrnChunkBox* map, uint32_t box) {
    if (box >= 341)
        return false;
    uint32_t k = 4 * box;
    return (map->m_boxMap[1 + k / 8] >> (k % 8)) & 0xF;
}

// Triangle node bits of a box's tree, at the box's offset in the triangle map.
bool TrnChunkBoxTriSet(const TrnChunkBox* map, uint32_t box, uint32_t node);
// Either child bit of the node is set.
bool TrnChunkBoxTriSplit(const TrnChunkBox* map, uint32_t box, uint32_t node);
inline bool TrnTriBitTest(const uint8_t* bits, uint32_t bit) {
    return (bits[bit >> 3] >> (bit & 7)) & 1;
}
inline void TrnTriBitSet(uint8_t* bits, uint32_t bit) {
    bits[bit >> 3] = uint8_t(bits[bit >> 3] | (1u << (bit & 7)));
}
