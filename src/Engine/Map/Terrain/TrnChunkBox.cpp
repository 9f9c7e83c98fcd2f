#include "Engine/Map/Terrain/TrnChunkBox.h"

#include <cstring>

#include "Base/Rtl/Mem.h"

TrnChainPool::TrnChainPool() : m_chunkBuffer(65536) {
    m_chunkBuffer.New()->next = 0;
}

static TrnChainNode* ChainNode(TrnChainPool* pool, uint32_t index) {
    ASSERTMSG(index < pool->m_chunkBuffer.Count(), "index < m_chunkBuffer.Count()");
    return &pool->m_chunkBuffer[index];
}

uint16_t TrnChainAlloc(TrnChainPool* pool, uint32_t entries) {
    uint16_t result = 0;
    while (entries) {
        uint32_t index = pool->m_freeIndex;
        if (index) {
            pool->m_freeIndex = ChainNode(pool, index)->next;
        } else {
            ASSERTMSG(pool->m_chunkBuffer.Count() < TRN_CHAIN_MAX_NODES,
                      "m_chunkBuffer.Count() < (1 << 16) - 1");
            index = pool->m_chunkBuffer.Count();
            pool->m_chunkBuffer.New();
        }
        ChainNode(pool, index)->next = result;
        result = uint16_t(index);
        entries -= entries < TRN_CHAIN_NODE_ENTRIES ? entries : TRN_CHAIN_NODE_ENTRIES;
    }
    return result;
}

void TrnChainFree(TrnChainPool* pool, uint16_t head) {
    for (uint32_t index = head; index;) {
        TrnChainNode* node = ChainNode(pool, index);
        uint32_t      next = node->next;
        node->next         = uint16_t(pool->m_freeIndex);
        pool->m_freeIndex  = index;
        index              = next;
    }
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
