/*
 * Keeps a set of ids in a power-of-two array with linear probing, where 0 marks a free slot. An
 * add first asks HasRoom; without room, Rebuild sizes the array afresh and puts the held and the
 * new ids in through Insert. No function here takes out a single id, so a search may stop at the
 * first free slot.
 */
#include "Base/Rtl/IdCache.h"

#include "Base/Rtl/Assert.h"
#include "Base/Rtl/Mem.h"

namespace {

// Gives the smallest power of two that is at least twice ids: 5 ids want 10 and get 16 slots, 0
// ids get 1. The sum is 64-bit so that doubling cannot wrap.
uint32_t SlotCountFor(uint32_t ids) {
    uint64_t want = uint64_t(ids) * 2;
    uint64_t slots = 1;
    while (slots < want)
        slots <<= 1;
    ASSERTMSG(slots <= 0x80000000u, "slots");
    return uint32_t(slots);
}

void SetSlotCount(IdCache* cache, uint32_t slots) {
    cache->slots.SetCount(slots);
    MemZero(cache->slots.Ptr(), size_t(slots) * sizeof(uint32_t));
    // Masking stands in for a modulo only because slots is a power of two.
    cache->mask = slots - 1;
    cache->count = 0;
}

// Room for the ids held and extra more keeps the load below two thirds.
bool HasRoom(const IdCache* cache, uint32_t extra) {
    // With 8 slots a fifth id fits (15 < 16) and a sixth does not (18). With no slots this is
    // false, so the first add allocates through Rebuild.
    return (uint64_t(cache->count) + extra) * 3 < uint64_t(cache->slots.Count()) * 2;
}

uint32_t Insert(IdCache* cache, uint32_t id) {
    ASSERT(id);
    uint32_t* slots = cache->slots.Ptr();
    uint32_t start = id & cache->mask;
    uint32_t index = start;
    // With mask 7 the ids 3 and 11 both start at slot 3, so the later one lands in slot 4.
    do {
        if (slots[index] == id)
            return 0;
        if (!slots[index]) {
            slots[index] = id;
            ++cache->count;
            return 1;
        }
        index = (index + 1) & cache->mask;
    } while (index != start);
    FATAL("index != start");
    return 0;
}

// Rebuilds the slots for the held ids and count new ones, then adds the new ones.
uint32_t Rebuild(IdCache* cache, uint32_t count, const uint32_t ids[]) {
    TArray<uint32_t> held;
    held.Reserve(cache->count);
    // The held ids are copied out first, because SetSlotCount zeroes the array.
    for (uint32_t i = 0; i < cache->slots.Count(); ++i)
        if (cache->slots[i])
            held.Add(cache->slots[i]);
    SetSlotCount(cache, SlotCountFor(held.Count() + count));
    for (uint32_t i = 0; i < held.Count(); ++i)
        Insert(cache, held[i]);
    uint32_t added = 0;
    for (uint32_t i = 0; i < count; ++i)
        added += Insert(cache, ids[i]);
    return added;
}

}  // namespace

uint32_t IdCacheAdd(IdCache* cache, uint32_t id) {
    if (!HasRoom(cache, 1))
        return Rebuild(cache, 1, &id);
    return Insert(cache, id);
}

uint32_t IdCacheContains(const IdCache* cache, uint32_t id) {
    if (!cache->count)
        return 0;
    const uint32_t* slots = cache->slots.Ptr();
    uint32_t start = id & cache->mask;
    uint32_t index = start;
    do {
        if (slots[index] == id)
            return 1;
        if (!slots[index])
            return 0;
        index = (index + 1) & cache->mask;
    } while (index != start);
    return 0;
}

uint32_t IdCacheAddMany(IdCache* cache, uint32_t count, const uint32_t ids[]) {
    // Repeats and ids already held count as new here, so the slots may grow although little is
    // added.
    if (!HasRoom(cache, count))
        return Rebuild(cache, count, ids);
    uint32_t added = 0;
    for (uint32_t i = 0; i < count; ++i)
        added += Insert(cache, ids[i]);
    return added;
}

void IdCacheReserve(IdCache* cache, uint32_t n) {
    ASSERT(!cache->count);
    SetSlotCount(cache, SlotCountFor(n));
}

void IdCacheClear(IdCache* cache) {
    if (cache->slots.Count())
        MemZero(cache->slots.Ptr(), size_t(cache->slots.Count()) * sizeof(uint32_t));
    cache->count = 0;
}
