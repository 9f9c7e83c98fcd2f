/*
 * Tests reference-counted objects reached through handle records. Creating or duplicating a handle
 * gives a new record for the object, and closing the last one destroys it. The test object reports
 * its own destruction through a counter, so each test can tell when it died. Fixed cases cover
 * keys, callbacks and misuse; a long random run compares the handles with a map, and a last test
 * shares objects among threads.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <deque>
#include <map>
#include <random>
#include <thread>
#include <vector>

#include "Base/Rtl/Handle.h"

namespace {

// The counter belongs to the test and must stay at the same address until the object is destroyed.
struct Counted : HandleObject {
    explicit Counted(int* destroyed) : destroyed(destroyed) {}
    ~Counted() override { ++*destroyed; }
    int* destroyed;
};

constexpr uint32_t KEY_FILE = HandleKey("file");

}  // namespace

TEST(Handle, KeysAreFourCharacterCodes) {
    // The first character lands in the highest byte: f, i, l, e are 0x66, 0x69, 0x6C, 0x65. A
    // three-character key leaves the top byte zero.
    EXPECT_EQ(KEY_FILE, 0x66696C65u);
    EXPECT_EQ(HandleKey("cmd"), 0x00636D64u);
}

TEST(Handle, LastCloseDestroysTheObject) {
    int        destroyed = 0;
    auto*      object    = new Counted(&destroyed);
    HandleRec* first     = HandleCreate(object, "HTest", KEY_FILE, nullptr, nullptr);
    HandleRec* second    = HandleDuplicate(first);
    EXPECT_NE(first, second);
    // The count follows the open handles, one for the creation and one for the duplicate.
    EXPECT_EQ(object->m_refCount, 2u);
    EXPECT_STREQ(second->typeName, "HTest");
    EXPECT_EQ(HandleGetObject(second, KEY_FILE), object);
    HandleClose(first);
    EXPECT_EQ(destroyed, 0);
    EXPECT_EQ(HandleGetObject(second, KEY_FILE), object);
    HandleClose(second);
    EXPECT_EQ(destroyed, 1);
    EXPECT_EQ(HandleGetObject(nullptr, KEY_FILE), nullptr);
    // The optional close accepts null, whereas HandleClose stops the program on it.
    HandleCloseOpt(nullptr);
}

namespace {

// Kept outside the test because the callbacks capture nothing and so can reach only statics.
HandleRec* s_closed;
HandleRec* s_dupOld;
HandleRec* s_dupNew;

}  // namespace

TEST(Handle, CallbacksSeeTheRecords) {
    int        destroyed = 0;
    HandleRec* h         = HandleCreate(
        new Counted(&destroyed), "HTest", 0, [](HandleRec* rec) { s_closed = rec; },
        [](HandleRec* oldRec, HandleRec* newRec) {
            s_dupOld = oldRec;
            s_dupNew = newRec;
        });
    HandleRec* dup = HandleDuplicate(h);
    EXPECT_EQ(s_dupOld, h);
    EXPECT_EQ(s_dupNew, dup);
    HandleClose(h);
    EXPECT_EQ(s_closed, h);
    // The record can still be read after its close: it has lost its object and carries the free
    // key, which is how later use of a stale handle is caught. The object lives on through the
    // duplicate.
    EXPECT_EQ(h->object, nullptr);
    EXPECT_EQ(h->accessKey, HANDLE_KEY_FREE);
    HandleClose(dup);
    EXPECT_EQ(s_closed, dup);
    EXPECT_EQ(destroyed, 1);
}

TEST(Handle, ClosedRecordIsNotReusedAtOnce) {
    int        destroyed = 0;
    auto*      object    = new Counted(&destroyed);
    // Holds the object alive while the other handles come and go.
    HandleRec* keep      = HandleCreate(object, "HTest", 0, nullptr, nullptr);
    HandleRec* a         = HandleDuplicate(keep);
    HandleClose(a);
    // New records come from the other free list while it holds any.
    std::vector<HandleRec*> fresh;
    for (int i = 0; i < 10; ++i) {
        fresh.push_back(HandleDuplicate(keep));
        EXPECT_NE(fresh.back(), a);
    }
    for (HandleRec* h : fresh)
        HandleClose(h);
    HandleClose(keep);
    EXPECT_EQ(destroyed, 1);
}

TEST(HandleDeathTest, MisuseFailsLoudly) {
    int        destroyed = 0;
    HandleRec* open0     = HandleCreate(new Counted(&destroyed), "HTest", 0, nullptr, nullptr);
    HandleRec* file      = HandleCreate(new Counted(&destroyed), "HFile", KEY_FILE, nullptr, nullptr);
    // Key 0 accepts any key; a 'file' handle refuses another key.
    EXPECT_NE(HandleGetObject(open0, 0x12345678), nullptr);
    // The key is one more than the record's, 0x66696C65 + 1 = 0x66696C66, and the message must
    // show both, with the object as 16 hex digits.
    EXPECT_DEATH(HandleGetObject(file, KEY_FILE + 1),
                 "accessKey \\(0x66696c66\\) != rec->accessKey \\(0x66696c65\\),  "
                 "recObject \\(0x[0-9A-F]{16}\\)");
    EXPECT_DEATH(HandleCreate(nullptr, "HTest", 0, nullptr, nullptr), "object");
    EXPECT_DEATH(HandleClose(nullptr), "handle");
    HandleClose(open0);
    HandleClose(file);
    // Every handle of the process is closed now; a stale one still fails on
    // its record instead of reading freed memory.
    EXPECT_DEATH(HandleGetObject(file, KEY_FILE), "rec->object");
    EXPECT_DEATH(HandleClose(file), "rec->object");
    Counted* leftover = new Counted(&destroyed);
    // Set by hand to imitate an object that is still referenced. It must return to 0 before the
    // real delete below, or that would stop the test program too.
    leftover->m_refCount = 1;
    EXPECT_DEATH(delete leftover, "!m_refCount");
    leftover->m_refCount = 0;
    delete leftover;
}

// Random creates, duplicates and closes against a std::map of open handles;
// each object dies exactly when its last handle closes.
TEST(Handle, MatchesMapOnRandomOperations) {
    std::mt19937                  rng(37);
    std::map<HandleRec*, int>     open;  // handle -> object index
    // A deque leaves its elements in place when it grows at the end; a vector could move them and
    // leave the live objects with dangling pointers.
    std::deque<int>               destroyed;  // objects keep pointers into it
    std::vector<int>              handles;
    std::vector<Counted*>         objects;
    std::vector<HandleRec*>       order;
    // Counts are compared with this starting value, so records allocated before the test do not
    // matter.
    uint32_t                      base = HandleAllocCount();
    for (int op = 0; op < 100000; ++op) {
        // Of ten equal choices, 0 to 2 create, 3 to 5 duplicate, 6 to 8 close and 9 looks up. With
        // nothing open, a create is forced, which also keeps the modulo below from dividing by
        // zero.
        uint32_t choice = rng() % 10;
        if (open.empty() || choice < 3) {
            int id = int(objects.size());
            destroyed.resize(id + 1);
            handles.resize(id + 1);
            objects.push_back(new Counted(&destroyed[id]));
            // Keys run through 0, 1 and 2, so both unkeyed and keyed records take part; the lookup
            // below derives the same key from the id.
            HandleRec* h = HandleCreate(objects[id], "HTest", uint32_t(id % 3), nullptr, nullptr);
            ASSERT_EQ(open.count(h), 0u);
            open[h] = id;
            ++handles[id];
        } else {
            auto it = std::next(open.begin(), rng() % open.size());
            int  id = it->second;
            if (choice < 6) {
                HandleRec* h = HandleDuplicate(it->first);
                // A record that is still open must never be handed out again.
                ASSERT_EQ(open.count(h), 0u);
                open[h] = id;
                ++handles[id];
            } else if (choice < 9) {
                HandleClose(it->first);
                open.erase(it);
                // The model's count drops here. With handles left the object must be alive, and at
                // zero it must have been destroyed exactly once.
                ASSERT_EQ(destroyed[id], --handles[id] ? 0 : 1) << "op " << op;
            } else {
                ASSERT_EQ(HandleGetObject(it->first, uint32_t(id % 3)), objects[id]);
                ASSERT_EQ(objects[id]->m_refCount, uint32_t(handles[id]));
            }
        }
        ASSERT_EQ(HandleAllocCount(), base + open.size());
    }
    for (auto& [h, id] : open)
        HandleClose(h);
    for (size_t id = 0; id < objects.size(); ++id)
        ASSERT_EQ(destroyed[id], 1);
    EXPECT_EQ(HandleAllocCount(), base);
}

TEST(Handle, SharedObjectsDieOnceAcrossThreads) {
    constexpr int     kObjects = 64;
    std::atomic<int>  destroyedTotal{0};
    // Sized once and never grown, so the counters' addresses stay valid.
    std::vector<int>  destroyed(kObjects);
    std::vector<HandleRec*> roots;
    for (int i = 0; i < kObjects; ++i)
        roots.push_back(HandleCreate(new Counted(&destroyed[i]), "HTest", 0, nullptr, nullptr));
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&, t] {
            std::mt19937 rng(t);
            for (int i = 0; i < 20000; ++i) {
                // The root handle stays open, so closing the duplicate is never the last close. No
                // object may die in a thread, however the count changes interleave.
                HandleRec* dup = HandleDuplicate(roots[rng() % kObjects]);
                HandleClose(dup);
            }
        });
    for (std::thread& th : threads)
        th.join();
    // The threads have been joined, so the plain counters are read and changed by this thread
    // alone. Closing each root then destroys its object.
    for (int i = 0; i < kObjects; ++i) {
        EXPECT_EQ(destroyed[i], 0);
        HandleClose(roots[i]);
        destroyedTotal += destroyed[i];
    }
    EXPECT_EQ(destroyedTotal, kObjects);
}
