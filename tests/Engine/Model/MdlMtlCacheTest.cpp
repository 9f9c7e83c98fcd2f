#include <gtest/gtest.h>

#include <climits>

#include "MdlRig.h"

namespace {

// Sets nobody holds, as a release leaves them.
MdlMtlSet* Unreferenced() {
    auto* set     = new MdlMtlSet;
    set->refCount = 0;
    set->materials.push_back(MdlMtlDuplicateBuiltin(MDL_MTL_WHITE));
    MdlMtlSetUnreferenced(set);
    return set;
}

TEST(MdlMtlCache, SetsGoAfterAMillionTicksInReleaseOrder) {
    MdlRig rig;
    MdlMtlCachePurge();
    MdlMtlCacheAge(INT32_MIN);  // back to 0
    ASSERT_EQ(MdlMtlCacheGetClock(), 0);
    Unreferenced();
    MdlMtlCacheAge(400000);
    MdlMtlSet* young = Unreferenced();
    MdlMtlCacheAge(599999);
    EXPECT_EQ(MdlMtlCacheUnreferencedCount(), 2u);  // the first is 999,999 ticks old
    MdlMtlCacheAge(1);
    EXPECT_EQ(MdlMtlCacheUnreferencedCount(), 1u);
    // A set taken again leaves the list and is not aged.
    MdlMtlSetReferenced(young);
    young->refCount = 1;
    MdlMtlCacheAge(2000000);
    EXPECT_EQ(MdlMtlCacheUnreferencedCount(), 0u);
    young->refCount = 0;
    MdlMtlSetDestroy(young);
}

TEST(MdlMtlCache, AClockLeavingThePositiveRangeRestartsAndDestroysAll) {
    MdlRig rig;
    MdlMtlCachePurge();
    MdlMtlCacheAge(INT32_MIN);
    const struct {
        int32_t first, second;
    } cases[] = {
        {INT32_MAX - 10, 11},  // a 32-bit sum would wrap negative
        {500, -501},           // a negative step past 0
        {INT32_MAX, INT32_MAX},
    };
    for (const auto& c : cases) {
        MdlMtlCacheAge(c.first);
        Unreferenced();
        Unreferenced();
        MdlMtlCacheAge(c.second);
        EXPECT_EQ(MdlMtlCacheGetClock(), 0);
        EXPECT_EQ(MdlMtlCacheUnreferencedCount(), 0u);
    }
    // At the top of the range the clock still counts.
    MdlMtlCacheAge(INT32_MAX);
    EXPECT_EQ(MdlMtlCacheGetClock(), INT32_MAX);
    MdlMtlCacheAge(INT32_MIN);
}

}  // namespace
