#include "Base/Rtl/Space.h"

#include <cstddef>
#include <new>

#include "Base/Os/Lock.h"
#include "Base/Rtl/Assert.h"
#include "Base/Rtl/Hash.h"
#include "Base/Rtl/Mem.h"
#include "Base/Rtl/PriQ.h"

namespace {

struct SpaceKey {
    const void* m_buffer;
    uint32_t    GetHash() const { return HashComputeBytes(&m_buffer, sizeof(m_buffer)); }
};

struct SpaceEntry {
    void*                    buffer;
    TPriQLinkOf<size_t>      link;  // priority: capacity in bytes; linked while idle
    THashLink                hashLink;
    bool operator==(const SpaceKey& key) const { return buffer == key.m_buffer; }
};

// The largest idle buffer comes first.
struct LargestFirst {
    static bool Before(const TPriQLinkOf<size_t>& a, const TPriQLinkOf<size_t>& b) {
        return a.m_priority > b.m_priority;
    }
};

struct SpaceCache {
    Lock lock;
    TPriQ<SpaceEntry, TPriQLinkOf<size_t>, LargestFirst> idle{offsetof(SpaceEntry, link)};
    THash<SpaceEntry, SpaceKey> entries{offsetof(SpaceEntry, hashLink), 1u << 16, 8};
    SpaceCache() { LockInit(&lock); }
};

// Built on first use, so buffers may be asked for during static initialisation,
// and never destroyed, so idle buffers stay reachable until the process ends.
SpaceCache& Cache() {
    alignas(SpaceCache) static uint8_t s_storage[sizeof(SpaceCache)];
    static SpaceCache* s_cache = new (s_storage) SpaceCache;
    return *s_cache;
}

void* GrowBuffer(void* buffer, size_t bytes) {
    if (void* same = MEMREALLOC(buffer, bytes, MEM_FLAG_INPLACE))
        return same;
    MemFree(buffer);
    return MEMALLOC(bytes, 0);
}

// Under the lock.
SpaceEntry* TakeIdle(SpaceCache& cache, size_t bytes) {
    if (!cache.idle.Count() || bytes > SPACE_MAX_CACHED_BYTES)
        return nullptr;
    SpaceEntry* entry = cache.idle.PriQPop();
    if (entry->link.m_priority >= bytes)
        return entry;
    // Even the largest idle buffer is too small: grow it, which may move it.
    cache.entries.HashRemove(entry);
    entry->buffer = GrowBuffer(entry->buffer, bytes);
    entry->link.m_priority = bytes;
    cache.entries.HashAdd(entry, SpaceKey{entry->buffer});
    return entry;
}

}  // namespace

void* SpaceAlloc(size_t bytes, bool zero) {
    ASSERT(bytes > 0);
    SpaceCache& cache = Cache();
    void* buffer;
    {
        LockScope scope(&cache.lock);
        SpaceEntry* entry = TakeIdle(cache, bytes);
        if (!entry) {
            entry = new (MEMALLOC(sizeof(SpaceEntry), 0)) SpaceEntry;
            entry->buffer = MEMALLOC(bytes, 0);
            entry->link.m_priority = bytes;
            cache.entries.HashAdd(entry, SpaceKey{entry->buffer});
        }
        buffer = entry->buffer;
    }
    if (zero)
        MemZero(buffer, bytes);
    return buffer;
}

void SpaceFree(void* buffer) {
    SpaceCache& cache = Cache();
    LockScope scope(&cache.lock);
    SpaceEntry* entry = cache.entries.HashFind(SpaceKey{buffer});
    // An idle buffer freed again is as wrong as one never handed out.
    ASSERTMSG(entry && !entry->link.IsLinked(), "space");
    if (entry->link.m_priority <= SPACE_MAX_CACHED_BYTES) {
        cache.idle.PriQAdd(entry);
        return;
    }
    cache.entries.HashRemove(entry);
    MemFree(entry->buffer);
    entry->~SpaceEntry();
    MemFree(entry);
}

uint32_t SpaceIdleCount() {
    SpaceCache& cache = Cache();
    LockScope scope(&cache.lock);
    return cache.idle.Count();
}
