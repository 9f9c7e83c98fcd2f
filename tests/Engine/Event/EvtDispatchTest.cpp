/*
 * Registers plain-function handlers on an EvtDispatch, runs events through it and compares the
 * calls made with an expected trace string. The handlers can capture nothing, so they share
 * file-level state: the trace they append to, a pointer to the dispatcher under test and three
 * flags that script their side effects. The fixture's SetUp resets that state and points it at its
 * own dispatcher before a test body registers handlers, calls Run and reads Trace.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Engine/Event/EvtDispatch.h"

namespace {

// Handlers are plain functions: they log into one trace and act on a script.
std::vector<std::string> g_trace;
// Points into the running fixture, so that a handler can change registrations in the middle of the
// dispatch that called it.
EvtDispatch* g_dispatch;
bool g_consumeInB;
bool g_removeInA;
bool g_addInA;

void HandlerA(const EvtMsg& msg, const void*) {
    g_trace.push_back("A");
    if (g_removeInA) {
        EvtDispatchUnregister(g_dispatch, msg.id, HandlerA);
        EvtDispatchUnregister(g_dispatch, msg.id, [](const EvtMsg&, const void*) {});  // absent: no effect
    }
    if (g_addInA) {
        // Cleared before registering, because the added copy of HandlerA runs in this same
        // dispatch and would otherwise add another, without end.
        g_addInA = false;
        // Priority -5 sorts behind the row's handlers at 0, so the trace of one dispatch becomes A
        // B A.
        EvtDispatchRegister(g_dispatch, msg.id, HandlerA, -5);
    }
}
void HandlerB(const EvtMsg& msg, const void*) {
    g_trace.push_back("B");
    if (g_consumeInB)
        *msg.consumed = 1;
}
void HandlerC(const EvtMsg&, const void*) { g_trace.push_back("C"); }
void HandlerHigh(const EvtMsg& msg, const void* data) {
    g_trace.push_back("H" + std::to_string(msg.bytes) + ":" + std::to_string(*static_cast<const uint32_t*>(data)));
}
void HandlerRemovesC(const EvtMsg& msg, const void*) {
    g_trace.push_back("R");
    EvtDispatchUnregister(g_dispatch, msg.id, HandlerRemovesC);
    // When HandlerC has yet to run in this dispatch it is skipped; when it ran earlier, its call
    // stays in the trace and it is missing from the next dispatch.
    EvtDispatchUnregister(g_dispatch, msg.id, HandlerC);
}

class EvtDispatchFixture : public ::testing::Test {
protected:
    void SetUp() override {
        EvtDispatchInit(&m_dispatch);
        g_dispatch = &m_dispatch;
        g_trace.clear();
        g_consumeInB = g_removeInA = g_addInA = false;
    }
    void TearDown() override { EvtDispatchDestroy(&m_dispatch); }
    void Run(EvtId id) {
        uint32_t payload = 7;
        EvtDispatchRun(&m_dispatch, id, 4, &payload, EVT_SOURCE_LIVE, nullptr);
    }
    std::string Trace() const {
        std::string s;
        for (const std::string& t : g_trace)
            s += t + " ";
        return s;
    }
    EvtDispatch m_dispatch;
};

}  // namespace

// Each row registers (handler, priority) pairs in order, sets the script and
// expects the calls of two dispatches in a row.
TEST_F(EvtDispatchFixture, OrderConsumptionAndRemoval) {
    struct Reg {
        EvtHandlerProc handler;
        int32_t priority;
    };
    // expect covers both dispatches in one string, so a lasting change shows in its second half: A
    // B B is A B, then B alone once A has removed itself.
    struct Row {
        const char* what;
        std::vector<Reg> regs;
        bool consumeInB, removeInA, addInA;
        const char* expect;
    } rows[] = {
        {"priority then registration order", {{HandlerA, 0}, {HandlerB, 0}, {HandlerHigh, 1}}, false, false, false,
         "H4:7 A B H4:7 A B "},
        {"lower priority registered first", {{HandlerC, -1}, {HandlerA, 0}, {HandlerHigh, 3}}, false, false, false,
         "H4:7 A C H4:7 A C "},
        {"consumed hides lower priorities", {{HandlerC, 0}, {HandlerB, 1}}, true, false, false, "B B "},
        {"a handler removes itself", {{HandlerA, 1}, {HandlerB, 0}}, false, true, false, "A B B "},
        {"a handler removes itself and one ahead of it", {{HandlerRemovesC, 1}, {HandlerC, 0}, {HandlerB, 0}}, false,
         false, false, "R B B "},
        {"a handler removed after it ran runs in this dispatch", {{HandlerC, 2}, {HandlerRemovesC, 1}, {HandlerB, 0}},
         false, false, false, "C R B B "},
        {"added behind the cursor runs in the same dispatch", {{HandlerA, 0}, {HandlerB, 0}}, false, false, true,
         "A B A A B A "},
        {"the same handler twice runs twice", {{HandlerB, 0}, {HandlerB, 0}}, false, false, false, "B B B B "},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        // The rows share one fixture, so the dispatcher from SetUp or the previous row is replaced
        // by an empty one; the last stays initialised for TearDown.
        EvtDispatchDestroy(&m_dispatch);
        EvtDispatchInit(&m_dispatch);
        g_trace.clear();
        for (const Reg& r : row.regs)
            EvtDispatchRegister(&m_dispatch, EVENT_KEY_DOWN, r.handler, r.priority);
        g_consumeInB = row.consumeInB;
        g_removeInA = row.removeInA;
        g_addInA = row.addInA;
        Run(EVENT_KEY_DOWN);
        g_addInA = false;
        Run(EVENT_KEY_DOWN);
        EXPECT_EQ(Trace(), row.expect);
    }
}

TEST_F(EvtDispatchFixture, IdsAreSeparateAndEmptyIdsDoNothing) {
    EvtDispatchRegister(&m_dispatch, EVENT_TICK, HandlerA, 0);
    EvtDispatchRegister(&m_dispatch, EVENT_RENDER, HandlerB, 0);
    Run(EVENT_QUIT);
    Run(EVENT_RENDER);
    EvtDispatchUnregister(&m_dispatch, EVENT_TICK, HandlerB);  // not registered there
    Run(EVENT_TICK);
    EXPECT_EQ(Trace(), "B A ");
}

TEST_F(EvtDispatchFixture, MessageCarriesSourceAndExtra) {
    // Static, because a lambda that converts to a plain function pointer cannot capture a local.
    static EvtMsg seen;
    EvtDispatchRegister(&m_dispatch, EVENT_RENDER, [](const EvtMsg& msg, const void*) { seen = msg; }, 0);
    EvtCheckValues check{};
    EvtDispatchRun(&m_dispatch, EVENT_RENDER, 0, nullptr, EVT_SOURCE_STREAM, &check);
    EXPECT_EQ(seen.id, uint32_t(EVENT_RENDER));
    EXPECT_EQ(seen.source, EVT_SOURCE_STREAM);
    EXPECT_EQ(seen.extra, &check);
}

// Named for death tests: GoogleTest runs them first, their children forked.
using EvtDispatchFixtureDeathTest = EvtDispatchFixture;

TEST_F(EvtDispatchFixtureDeathTest, BadArgumentsAreAssertions) {
    // EXPECT_DEATH runs its statement in a child process, so the fixture's dispatcher here stays
    // unchanged; the second argument is a pattern searched for in the child's error output.
    EXPECT_DEATH(EvtDispatchRegister(&m_dispatch, EVENTS, HandlerA, 0), "id < EVENTS");
    EXPECT_DEATH(EvtDispatchRegister(&m_dispatch, EVENT_TIMER, HandlerA, 0), "id != EVENT_TIMER");
    EXPECT_DEATH(EvtDispatchRegister(&m_dispatch, EVENT_TICK, nullptr, 0), "handler");
    EXPECT_DEATH(EvtDispatchRun(&m_dispatch, EVENT_CHECK_VALUES, 0, nullptr, 0, nullptr), "id < arrsize");
}
