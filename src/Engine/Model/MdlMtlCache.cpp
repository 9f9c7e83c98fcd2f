/*
 * Keeps material sets that no model holds, so that they can be taken again, and destroys them by
 * age. A set joins the tail of one shared list stamped with the clock, and leaves it when it is
 * referenced again or destroyed. Only MdlMtlCacheAge moves the clock; it then destroys from the
 * head, where the longest unused sets are.
 */
#include <climits>

#include "Base/Rtl/Assert.h"
#include "Engine/Model/MdlMtl.h"

namespace {

struct Cache {
    Cache() : unreferenced(offsetof(MdlMtlSet, freeLink)) {}
    TList<MdlMtlSet> unreferenced;  // in order of release
    int32_t          clock = 0;
    uint32_t         count = 0;
};

Cache& TheCache() {
    static Cache s_cache;
    return s_cache;
}

}  // namespace

void MdlMtlSetUnreferenced(MdlMtlSet* set) {
    Cache& c          = TheCache();
    set->releaseStamp = c.clock;
    c.unreferenced.InsertTail(set);
    ++c.count;
}

void MdlMtlSetReferenced(MdlMtlSet* set) {
    // A set that is not on the list passes through unchanged, so the count stays equal to the
    // list's length.
    if (set->freeLink.IsLinked()) {
        set->freeLink.Unlink();
        --TheCache().count;
    }
}

void MdlMtlSetDestroy(MdlMtlSet* set) {
    ASSERTMSG(!set->refCount, "!refCount");
    MdlMtlSetReferenced(set);
    for (HGrMaterial m : set->materials)
        HandleCloseOpt(HandleRecOf(m));
    for (HGrTexture t : set->ownTextures)
        HandleCloseOpt(HandleRecOf(t));
    delete set;  // its links leave the cache list
}

void MdlMtlCacheAge(int32_t ticks) {
    Cache&        c   = TheCache();
    const int64_t sum = int64_t(c.clock) + ticks;
    if (sum < 0 || sum > INT32_MAX) {
        // Where a 32-bit clock would turn negative it starts again, and no
        // stamp taken before can be compared with it.
        c.clock = 0;
        MdlMtlCachePurge();
        return;
    }
    c.clock = int32_t(sum);
    while (MdlMtlSet* set = c.unreferenced.Head()) {
        // Stamps never fall from head to tail, so the first set that is too young ends the search.
        if (c.clock - set->releaseStamp < MDL_MTL_KEEP_TICKS)
            break;
        MdlMtlSetDestroy(set);
    }
}

void MdlMtlCachePurge() {
    Cache& c = TheCache();
    while (MdlMtlSet* set = c.unreferenced.Head())
        MdlMtlSetDestroy(set);
}

int32_t MdlMtlCacheGetClock() {
    return TheCache().clock;
}

uint32_t MdlMtlCacheUnreferencedCount() {
    return TheCache().count;
}
