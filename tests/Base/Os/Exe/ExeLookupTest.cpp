/*
 * Drives asynchronous name look-ups and checks their answers, above all that a cancelled look-up
 * is answered once and never again. ExeLookupStart gets a Result as its parameter, OnLookup fills
 * it, and the test waits on its done counter. For the cancel tests GatedResolver swaps in a
 * resolver that blocks until Open, which keeps look-ups running for as long as the test needs.
 */
#include <gtest/gtest.h>

#include <arpa/inet.h>

#include <atomic>
#include <mutex>
#include <string>
#include <vector>

#include "Base/Os/Exe/ExeIo.h"
#include "Base/Os/Exe/ExeLookup.h"
#include "Base/Os/Linux/LxLookup.h"
#include "Base/Os/Linux/LxTime.h"
#include "support/StepUntil.h"

namespace {

// Only done is atomic. The other fields are written before it is raised and must not be read until
// it is non-zero.
struct Result {
    std::atomic<int>        done{0};
    std::u16string          name;
    std::vector<NetAddress> addrs;
    uint32_t                count = 0;
};

void OnLookup(void* param, const char16_t name[], uint32_t count, const NetAddress addrs[]) {
    auto* r = static_cast<Result*>(param);
    r->name = name;
    r->count = count;
    r->addrs.assign(addrs, addrs + count);
    // Comes last, since it publishes the fields above to the waiting test. Counting rather than
    // setting a flag lets the tests detect a second answer.
    r->done.fetch_add(1);
}

bool WaitDone(Result& r) {
    return StepUntil([] {}, [&] { return r.done.load() != 0; }, "the lookup's answer") && r.done.load() == 1;
}

uint32_t Ipv4(const char* dotted) {
    in_addr a{};
    inet_pton(AF_INET, dotted, &a);
    return a.s_addr;
}

TEST(ExeLookup, ResolvesNamesAndLiterals) {
    struct Case {
        const char16_t* name;
        uint32_t        defaultPort;
        const char*     expectAddr;  // null: fails
        uint32_t        port;
    };
    const Case cases[] = {
        {u"localhost", 6112, "127.0.0.1", 6112},
        {u"127.0.0.1:80", 6112, "127.0.0.1", 80},
        {u"10.1.2.3", 7, "10.1.2.3", 7},
        {u"localhost:0", 6112, "127.0.0.1", 6112},  // :0 keeps the default
        {u"no-such-host.invalid", 6112, nullptr, 0},
    };
    for (const Case& c : cases) {
        Result r;
        uint32_t cancelId = 0;
        ExeLookupStart(&cancelId, OnLookup, c.name, c.defaultPort, &r);
        // The low bit is set in every id, so an id is never 0, the value ExeLookupCancel takes for
        // all look-ups of a procedure.
        EXPECT_EQ(cancelId & 1, 1u);
        ASSERT_TRUE(WaitDone(r));
        EXPECT_EQ(r.name, std::u16string(c.name));  // the name as requested
        if (!c.expectAddr) {
            EXPECT_EQ(r.count, 0u);
            continue;
        }
        ASSERT_GE(r.count, 1u);
        // A name may resolve to several addresses, so the expected one may stand anywhere in the
        // list.
        bool found = false;
        for (const NetAddress& a : r.addrs) {
            EXPECT_EQ(a.family, 2);
            EXPECT_EQ(AddrGetPort(&a), c.port);
            found |= a.address == Ipv4(c.expectAddr);
        }
        EXPECT_TRUE(found);
    }
}

TEST(ExeLookup, NameLongerThanTheBufferFails) {
    // Cut to 127 characters this would be a valid, different name.
    std::u16string name(140, u'a');
    name[127] = u'.';
    Result r;
    uint32_t cancelId;
    ExeLookupStart(&cancelId, OnLookup, name.c_str(), 80, &r);
    ASSERT_TRUE(WaitDone(r));
    EXPECT_EQ(r.count, 0u);
}

// A resolver that answers only when the test lets it, so a cancel surely
// comes while the look-up runs.
std::atomic<int> s_gateOpen{0};
// The number of threads inside GatedResolve. It is raised before the wait at the gate, so blocked
// calls count too.
std::atomic<int> s_resolving{0};

uint32_t GatedResolve(const char name[], uint32_t addrs[], uint32_t* count) {
    s_resolving.fetch_add(1);
    while (!s_gateOpen.load())
        LxTimeSleep(1);
    uint32_t error = LxLookupResolve(name, addrs, count);
    s_resolving.fetch_sub(1);
    return error;
}

// Installs the gated resolver for one test and puts the default back at the end of the scope, also
// when an ASSERT leaves the test early.
struct GatedResolver {
    GatedResolver() {
        s_gateOpen = 0;
        LxLookupSetResolver(GatedResolve);
    }
    void Open() { s_gateOpen = 1; }
    // The gate must open before the wait, or blocked resolvers would never return and the loop
    // would not end.
    ~GatedResolver() {
        Open();
        while (s_resolving.load())
            LxTimeSleep(1);
        LxLookupSetResolver(nullptr);
    }
};

TEST(ExeLookup, CancelCompletesAtOnceAndDropsTheLateResult) {
    GatedResolver gate;
    Result a, b, other;
    uint32_t idA, idB, idOther;
    ExeLookupStart(&idA, OnLookup, u"localhost", 1, &a);
    ExeLookupStart(&idB, OnLookup, u"localhost", 2, &b);
    ExeLookupStart(&idOther, OnLookup, u"127.0.0.1", 3, &other);
    EXPECT_NE(idA, idB);
    ExeLookupCancel(OnLookup, idA);
    ExeLookupCancel(nullptr, 0);  // a null procedure cancels nothing
    ASSERT_TRUE(WaitDone(a));     // while its resolver still runs
    EXPECT_EQ(a.count, 0u);
    // b runs the same procedure as a, so this shows that cancelling by id leaves its siblings
    // alone.
    EXPECT_EQ(b.done.load(), 0);
    gate.Open();
    ASSERT_TRUE(WaitDone(b));
    ASSERT_TRUE(WaitDone(other));
    EXPECT_GE(b.count, 1u);
    EXPECT_GE(other.count, 1u);
    while (s_resolving.load())
        LxTimeSleep(1);
    // GatedResolve lowers s_resolving before it returns, so a late answer could still be on its
    // way; the pause gives it time to show up.
    LxTimeSleep(20);
    EXPECT_EQ(a.done.load(), 1);  // the late result was dropped
    // Cancelled and finished look-ups alike must have left the pending count.
    EXPECT_EQ(IoGetPerfCounter(IOPERF_LOOKUPS_PENDING), 0);
}

TEST(ExeLookup, CancelAllOfOneProcedure) {
    GatedResolver gate;
    Result r[3];
    for (Result& each : r) {
        uint32_t id;
        ExeLookupStart(&id, OnLookup, u"localhost", 1, &each);
    }
    // Id 0 with a procedure cancels all of its look-ups. The gate is still shut, so the answers
    // awaited below can come only from the cancel.
    ExeLookupCancel(OnLookup, 0);
    for (Result& each : r) {
        ASSERT_TRUE(WaitDone(each));
        EXPECT_EQ(each.count, 0u);
    }
    gate.Open();
    while (s_resolving.load())
        LxTimeSleep(1);
    LxTimeSleep(20);
    for (Result& each : r)
        EXPECT_EQ(each.done.load(), 1);
}

}  // namespace
