/*
 * Tests IdMgr, which hands out small integer ids for object pointers and looks the pointers up by
 * id. An id indexes m_refArray directly, with slot 0 set aside so that id 0 can mean no object.
 * Freed ids are reused, the last freed first, either at once or, after a deferred removal, once
 * IdMgrReleaseDeferred has run. The tests also cover use from several threads and the assertions
 * that stop misuse.
 */
#include "Base/Rtl/IdMgr.h"

#include <gtest/gtest.h>

#include <set>
#include <thread>
#include <vector>

namespace {

TEST(IdMgr, IdsStartAtOneAndFreedIdsComeBackLastInFirstOut) {
    IdMgr<int> mgr;
    int        a = 0, b = 0, c = 0, d = 0, e = 0;
    EXPECT_EQ(IdMgrGet(&mgr, 0), nullptr);  // id 0 is never handed out, and looks up as null
    EXPECT_EQ(IdMgrAdd(&mgr, &a), 1u);
    EXPECT_EQ(IdMgrAdd(&mgr, &b), 2u);
    EXPECT_EQ(IdMgrAdd(&mgr, &c), 3u);
    IdMgrRemove(&mgr, 2);
    IdMgrRemove(&mgr, 1);
    // Id 1 was freed last, so it comes back before 2.
    EXPECT_EQ(IdMgrAdd(&mgr, &d), 1u);
    EXPECT_EQ(IdMgrAdd(&mgr, &e), 2u);
    EXPECT_EQ(IdMgrGet(&mgr, 1), &d);
    EXPECT_EQ(IdMgrGet(&mgr, 2), &e);
    EXPECT_EQ(IdMgrGet(&mgr, 3), &c);
    // The slot array never shrinks: freeing the top id keeps its slot.
    IdMgrRemove(&mgr, 3);
    // Slot 0 plus the slots of ids 1 to 3.
    EXPECT_EQ(mgr.m_refArray.Count(), 4u);
    EXPECT_EQ(IdMgrAdd(&mgr, &c), 3u);
}

TEST(IdMgr, IsValidNeverAsserts) {
    IdMgr<int> mgr;
    int        a = 0;
    IdMgrAdd(&mgr, &a);
    // The same object may be added twice and gets a second id.
    IdMgrAdd(&mgr, &a);
    IdMgrRemove(&mgr, 1);
    const struct {
        uint32_t id;
        // In turn: the reserved id, a freed one, a live one, the first past the end, and one far
        // out of range.
        bool     valid;
    } cases[] = {{0, false}, {1, false}, {2, true}, {3, false}, {0xFFFFFFFF, false}};
    for (const auto& c : cases)
        EXPECT_EQ(IdMgrIsValid(&mgr, c.id), c.valid) << c.id;
}

// Threads adding and removing at once never share an id.
TEST(IdMgr, ThreadsGetDistinctIds) {
    IdMgr<int>               mgr;
    constexpr int            kThreads = 4, kEach = 400;
    // Sized once up front, so the addresses stay put; thread t uses its own stretch of kEach
    // elements.
    std::vector<int>         objects(kThreads * kEach);
    std::vector<uint32_t>    kept[kThreads];
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < kEach; ++i) {
                int*     object = &objects[t * kEach + i];
                uint32_t id     = IdMgrAdd(&mgr, object);
                // A wrong lookup ends the thread early, which leaves kept[t] short and fails the
                // size check after the join.
                if (IdMgrGet(&mgr, id) != object)
                    return;
                // Odd rounds free their id while other threads are adding, so ids get reused
                // during the run. Even rounds keep theirs: 200 per thread.
                if (i % 2)
                    IdMgrRemove(&mgr, id);
                else
                    kept[t].push_back(id);
            }
        });
    for (std::thread& t : threads)
        t.join();
    std::set<uint32_t> ids;
    for (int t = 0; t < kThreads; ++t) {
        EXPECT_EQ(kept[t].size(), size_t(kEach / 2));
        ids.insert(kept[t].begin(), kept[t].end());
    }
    // The set drops duplicates, so a size of 800 proves that no two kept ids are equal.
    EXPECT_EQ(ids.size(), size_t(kThreads * kEach / 2));
    EXPECT_EQ(ids.count(0), 0u);
}

TEST(IdMgr, MisuseIsFatal) {
    // This style runs the death test in a freshly started process instead of continuing in a plain
    // fork.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    IdMgr<int> mgr;
    int        a = 0;
    IdMgrAdd(&mgr, &a);
    EXPECT_DEATH(IdMgrAdd(&mgr, static_cast<int*>(nullptr)), "object");
    EXPECT_DEATH(IdMgrGet(&mgr, 2), "index < m_refArray.Count\\(\\)");
    EXPECT_DEATH(IdMgrRemove(&mgr, 2), "index < m_refArray.Count\\(\\)");
    // Slot 0 exists, so the range check passes and the empty slot trips the assertion. IdMgrGet,
    // in contrast, accepts id 0.
    EXPECT_DEATH(IdMgrRemove(&mgr, 0), "m_refArray\\[index\\]");
    IdMgrRemove(&mgr, 1);
    EXPECT_DEATH(IdMgrGet(&mgr, 1), "!index \\|\\| m_refArray\\[index\\]");
}

}  // namespace

namespace {

// Ids removed in one tick name nothing at once but come back only after the
// release, the last removed first; a manager for one thread behaves the same.
TEST(IdMgr, DeferredIdsWaitForTheRelease) {
    for (bool threadSafe : {true, false}) {
        IdMgr<int> mgr(threadSafe);
        int        objects[8] = {};
        for (int i = 0; i < 6; ++i)
            ASSERT_EQ(IdMgrAdd(&mgr, &objects[i]), uint32_t(i + 1));
        IdMgrRemoveDeferred(&mgr, 5);
        IdMgrRemoveDeferred(&mgr, 6);
        EXPECT_FALSE(IdMgrIsValid(&mgr, 5));
        EXPECT_FALSE(IdMgrIsValid(&mgr, 6));
        // IdMgrFindLocal is tried just on the manager built for one thread. It answers null for a
        // bad id where IdMgrGet would assert.
        if (!threadSafe) {
            EXPECT_EQ(IdMgrFindLocal(&mgr, 4), &objects[3]);
            for (uint32_t id : {0u, 5u, 6u, 7u, 0xFFFFFFFFu})
                EXPECT_EQ(IdMgrFindLocal(&mgr, id), nullptr) << id;
        }
        EXPECT_EQ(IdMgrAdd(&mgr, &objects[6]), 7u);  // past the end, not 5 or 6
        IdMgrReleaseDeferred(&mgr);
        // Ids 5 and 6 were removed in that order, so 6 returns first.
        EXPECT_EQ(IdMgrAdd(&mgr, &objects[7]), 6u);
        EXPECT_EQ(IdMgrAdd(&mgr, &objects[7]), 5u);
        IdMgrReleaseDeferred(&mgr);  // nothing left to release
        // Had the second release freed 5 or 6 again, one of them would come back here while still
        // in use.
        EXPECT_EQ(IdMgrAdd(&mgr, &objects[7]), 8u);
        IdMgrRemoveDeferred(&mgr, 8);
        IdMgrClear(&mgr);
        EXPECT_FALSE(IdMgrIsValid(&mgr, 1));
        EXPECT_EQ(IdMgrAdd(&mgr, &objects[0]), 1u);
        // If the deferral of id 8 had outlived the clear, this release would free it and the next
        // add could return 8 instead of 2.
        IdMgrReleaseDeferred(&mgr);  // the cleared deferral is gone too
        EXPECT_EQ(IdMgrAdd(&mgr, &objects[0]), 2u);
    }
}

TEST(IdMgr, DeferredMisuseIsFatal) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    IdMgr<int> mgr(false);
    int        a = 0;
    IdMgrAdd(&mgr, &a);
    // The slot is emptied at once though the id is still held back, so the three calls below fail
    // on the empty slot.
    IdMgrRemoveDeferred(&mgr, 1);
    EXPECT_DEATH(IdMgrGet(&mgr, 1), "!index \\|\\| m_refArray\\[index\\]");
    EXPECT_DEATH(IdMgrRemoveDeferred(&mgr, 1), "m_refArray\\[index\\]");
    EXPECT_DEATH(IdMgrRemove(&mgr, 1), "m_refArray\\[index\\]");
}

}  // namespace
