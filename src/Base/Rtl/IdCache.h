// A set of non-zero 32-bit ids with open addressing, for remembering which
// ids were seen. It belongs to one user and has no lock.
#pragma once
#include <cstdint>

#include "Base/Rtl/Array.h"

struct IdCache {
    uint32_t         count = 0;
    uint32_t         mask  = 0;  // slot count - 1
    TArray<uint32_t> slots;      // 0: empty
};

// 1 when added, 0 when already held. Grows the slots as IdCacheAddMany does.
uint32_t IdCacheAdd(IdCache* cache, uint32_t id);
uint32_t IdCacheContains(const IdCache* cache, uint32_t id);
// Returns how many of the ids were new.
uint32_t IdCacheAddMany(IdCache* cache, uint32_t count, const uint32_t ids[]);
// Only while the cache is empty: room for n ids without growing.
void IdCacheReserve(IdCache* cache, uint32_t n);
// Empties the cache; the slot count stays.
void IdCacheClear(IdCache* cache);
