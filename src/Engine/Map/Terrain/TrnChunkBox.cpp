#include "Engine/Map/Terrain/TrnChunkBox.h"

#include <algorithm>
#include <cstring>

#include "Base/Rtl/Assert.h"
#include "Base/Rtl/Mem.h"
#include "Base/Rtl/Space.h"
#include "Engine/Map/Terrain/TrnTable.h"

TrnChainPool::TrnChainPool() : m_chunkBuffer(1024) {
    m_chunkBuffer.New()->next = 0;
}

static TrnChainNode* ChainNode(TrnChainPool* pool, uint32_t index) {
    ASSERTMSG(index < pool->m_chunkBuffer.Count(), "index < m_chunkBuffer.Count()");
    return &pool->m_chunkBuffer[index];
}

uint32_t TrnChainAlloc(TrnChainPool* pool, uint32_t entries) {
    uint32_t result = 0;
    while (entries) {
        uint32_t index = pool->m_freeIndex;
        if (index) {
            pool->m_freeIndex = ChainNode(pool, index)->next;
        } else {
            index = pool->m_chunkBuffer.Count();
            pool->m_chunkBuffer.New();
        }
        ChainNode(pool, index)->next = result;
        result = index;
        entries -= std::min(entries, TRN_CHAIN_NODE_ENTRIES);
    }
    return result;
}

void TrnChainFree(TrnChainPool* pool, uint32_t head) {
    for (uint32_t index = head; index;) {
        TrnChainNode* node = ChainNode(pool, index);
        uint32_t      next = node->next;
        node->next         = pool->m_freeIndex;
        pool->m_freeIndex  = index;
        index              = next;
    }
}

void TrnChainMove(TrnChain* chain, TrnChain* source) {
    if (chain->head)
        TrnChainFree(chain->m_allocator, chain->head);
    ASSERTMSG(source->m_allocator == chain->m_allocator, "rhs->m_allocator == m_allocator");
    std::memcpy(chain->entries, source->entries, sizeof(chain->entries));
    chain->head   = source->head;
    chain->cursor = source->cursor;
    chain->count  = source->count;
    chain->filled = source->filled;
    source->head  = 0;
    source->count = 0;
}

uint16_t TrnChainGet(const TrnChain* chain, uint32_t index) {
    ASSERTMSG(index < chain->count, "index < m_count");
    if (index < TRN_CHAIN_INLINE)
        return chain->entries[index];
    index -= TRN_CHAIN_INLINE;
    uint32_t node = chain->head;
    for (; index >= TRN_CHAIN_NODE_ENTRIES; index -= TRN_CHAIN_NODE_ENTRIES)
        node = ChainNode(chain->m_allocator, node)->next;
    return ChainNode(chain->m_allocator, node)->values[index];
}

void TrnChunkBoxInit(TrnChunkBox* map) {
    map->boxCount = 1;
    map->leaves   = TrnChain();
    map->signature = 0;
    map->m_boxMap  = static_cast<uint8_t*>(
        MemAlloc(TRN_BOX_MAP_BYTES + TRN_TRI_MAP_BYTES, 0, __FILE__, __LINE__));
    map->m_triangles = map->m_boxMap + TRN_BOX_MAP_BYTES;
    std::memset(map->m_boxMap, 0, TRN_BOX_MAP_BYTES);
    map->m_boxMap[0] = 0xFF;
}

void TrnChunkBoxReleaseChain(TrnChunkBox* map) {
    if (map->leaves.head)
        TrnChainFree(map->leaves.m_allocator, map->leaves.head);
    map->leaves.head  = 0;
    map->leaves.count = 0;
}

void TrnChunkBoxFree(TrnChunkBox* map) {
    TrnChunkBoxReleaseChain(map);
    MemFree(map->m_boxMap);
    map->m_boxMap    = nullptr;
    map->m_triangles = nullptr;
}

void TrnChunkBoxClear(TrnChunkBox* map, TrnChainPool* pool) {
    TrnChunkBoxReleaseChain(map);
    std::memset(map->m_boxMap, 0, TRN_BOX_MAP_BYTES);
    map->m_boxMap[0]       = 0xFF;
    map->boxCount          = 1;
    map->signature         = 0;
    map->leaves            = TrnChain();
    map->leaves.m_allocator = pool;
}

void TrnChunkBoxSetFull(TrnChunkBox* map) {
    std::memset(map->m_boxMap, 0xFF, TRN_BOX_MAP_BYTES + TRN_TRI_MAP_BYTES);
    map->boxCount  = TRN_BOX_FULL_LEAVES;
    map->signature = 0xFFFFFFFF;
}

void TrnChunkBoxSplit(TrnChunkBox* map, uint32_t box) {
    ASSERTMSG(TrnChunkBoxExists(map, box), "m_boxMap[offset] & mask");
    ASSERTMSG(box < TRN_SPLIT_BOXES, "index < (MathRaise4(CHUNK_SIZE_LOG2) - 1) / 3");
    uint32_t k = 4 * box;
    map->m_boxMap[1 + k / 8] = uint8_t(map->m_boxMap[1 + k / 8] | (0xFu << (k % 8)));
    map->boxCount += 3;
    map->signature += (map->boxCount ^ box) | (box << 16);
}

uint32_t TrnChunkBoxFind(const TrnChunkBox* map, uint32_t box) {
    while (box && !TrnChunkBoxExists(map, box))
        box = (box - 1) / 4;
    return box;
}

void TrnChunkBoxBuildLeaves(TrnChunkBox* map) {
    const TrnTables& t     = g_trnTables;
    auto*            stack = static_cast<uint32_t*>(SpaceAlloc(TRN_BOXES * sizeof(uint32_t), false));
    auto*            found = static_cast<uint16_t*>(SpaceAlloc(TRN_BOX_FULL_LEAVES * sizeof(uint16_t), false));
    uint32_t         depth = 0, n = 0;
    stack[depth++] = 0;
    while (depth) {
        uint32_t p = stack[--depth];
        if (TrnChunkBoxIsSplit(map, p)) {
            uint32_t c0 = 4 * p + 1 + t.boxFirstChild[p];
            uint32_t c1 = t.boxNext[c0], c2 = t.boxNext[c1], c3 = t.boxNext[c2];
            stack[depth++] = c3;
            stack[depth++] = c2;
            stack[depth++] = c1;
            stack[depth++] = c0;
        } else {
            ASSERTMSG(n < TRN_BOX_FULL_LEAVES, "leafCount < 1024");
            found[n++] = uint16_t(p);
        }
    }

    TrnChain* chain = &map->leaves;
    if (chain->head)
        TrnChainFree(chain->m_allocator, chain->head);
    chain->head   = n < TRN_CHAIN_INLINE + 1 ? 0 : TrnChainAlloc(chain->m_allocator, n - TRN_CHAIN_INLINE);
    chain->count  = n;
    chain->cursor = chain->head;
    chain->filled = std::min(n, TRN_CHAIN_INLINE);
    std::memcpy(chain->entries, found, chain->filled * sizeof(uint16_t));
    while (chain->filled < chain->count) {
        TrnChainNode* node = ChainNode(chain->m_allocator, chain->cursor);
        chain->cursor      = node->next;
        uint32_t take      = std::min(chain->count - chain->filled, TRN_CHAIN_NODE_ENTRIES);
        std::memcpy(node->values, found + chain->filled, take * sizeof(uint16_t));
        chain->filled += take;
    }
    SpaceFree(found);
    SpaceFree(stack);
}

void TrnChunkBoxMoveLeaves(TrnChunkBox* map, TrnChunkBox* source) {
    ASSERTMSG(source != map, "rhs != this");
    TrnChainMove(&map->leaves, &source->leaves);
}

void TrnChunkBoxCopy(TrnChunkBox* map, TrnChunkBox* source) {
    ASSERTMSG(source != map, "rhs != this");
    map->boxCount  = source->boxCount;
    map->signature = source->signature;
    std::memcpy(map->m_boxMap, source->m_boxMap, TRN_BOX_MAP_BYTES + TRN_TRI_MAP_BYTES);
    TrnChainMove(&map->leaves, &source->leaves);
}

bool TrnChunkBoxTriSet(const TrnChunkBox* map, uint32_t box, uint32_t node) {
    return TrnTriBitTest(map->m_triangles, g_trnTables.boxBitOffset[box] + node);
}

bool TrnChunkBoxTriSplit(const TrnChunkBox* map, uint32_t box, uint32_t node) {
    uint32_t bit = g_trnTables.boxBitOffset[box] + 2 * node + 2;
    return TrnTriBitTest(map->m_triangles, bit) || TrnTriBitTest(map->m_triangles, bit + 1);
}
