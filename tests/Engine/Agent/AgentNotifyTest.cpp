/*
 * Drives the agent notification path from posting to delivery, and the create, destroy, lookup and
 * world-size calls around it. Orders and AgentNotifyPost put records in the context's notifyQueue;
 * AgentNotifyDeliver, reached through AgentTick or called directly, hands them to s_onNotify, and
 * s_log keeps what arrived. Destruction ties in with this, since an agent cleared without a flush
 * is invalid at once but stays findable in both worlds until its destroy record is delivered.
 * Tests therefore clear s_log after setup and check it both before and after a delivery.
 */
#include "Engine/Agent/AgentFixture.h"

namespace {

using AgentNotifyTest = AgentFixture;

// The stop is posted with cookie 7, then a move order puts 9 in the client copy before anything is
// delivered. The record must still say 7, so the cookie has to be taken when the record is posted
// and not read from the agent at delivery.
TEST_F(AgentNotifyTest, CookiesTravelWithTheirRecords) {
    Create(1, {0, 0});
    ASSERT_EQ(Of(AGENT_NOTIFY_CREATE).size(), 1u);
    EXPECT_EQ(Of(AGENT_NOTIFY_CREATE)[0].object, reinterpret_cast<void*>(16));
    AgentStop(1, 7);
    AgentMoveTo(1, At(300, 400), 0.5f, 1, 9);
    EXPECT_TRUE(Of(AGENT_NOTIFY_STOP).empty()) << "nothing is delivered inside the call";
    EXPECT_EQ(Copy(WORLD_CLIENT, 1)->m_stopCookie, 9u);
    // A tick of zero length is enough to deliver what is waiting, without moving either world's
    // clock.
    AgentTick(0);
    auto stops = Of(AGENT_NOTIFY_STOP);
    ASSERT_EQ(stops.size(), 1u);
    EXPECT_EQ(stops[0].value, 7u);
    EXPECT_EQ(stops[0].agentDef, DEF);
    EXPECT_EQ(stops[0].other, 0u);
}

// One AgentNotifyDeliver call makes two passes. The posted VALUE goes out in the first, the STOP
// its callback causes goes out in the second, and the STOP_TURN caused by that one stays queued.
// The log therefore holds 2 entries after the first call and 3 after the second, which bounds the
// work of a callback that keeps posting.
TEST_F(AgentNotifyTest, PostsFromTheFirstPassComeInTheSecond) {
    Create(1, {0, 0});
    Create(2, {100, 0});
    s_log.clear();
    // The first pass's function stops its agent; the second pass's function
    // stops its turn, which waits for the next delivery.
    s_onNotify = [](const AgentNotification* n) {
        if (n->code == AGENT_NOTIFY_VALUE)
            AgentStop(n->agent, 4);
        else if (n->code == AGENT_NOTIFY_STOP)
            AgentStopTurning(n->agent, 6);
    };
    AgentContext* context = Ctx();
    AgentNotifyPost(context, AGENT_NOTIFY_VALUE, 1, 2, 77);
    AgentNotifyDeliver(context);
    ASSERT_EQ(s_log.size(), 2u);
    EXPECT_EQ(s_log[0].n.code, AGENT_NOTIFY_VALUE);
    EXPECT_EQ(s_log[0].n.other, 2u);
    EXPECT_EQ(s_log[0].n.otherObject, reinterpret_cast<void*>(32));
    EXPECT_EQ(s_log[0].n.value, 77u);
    EXPECT_EQ(s_log[1].n.code, AGENT_NOTIFY_STOP);
    EXPECT_EQ(s_log[1].n.value, 4u);
    EXPECT_FALSE(context->notifyQueue.IsEmpty());
    AgentNotifyDeliver(context);
    ASSERT_EQ(s_log.size(), 3u);
    EXPECT_EQ(s_log[2].n.code, AGENT_NOTIFY_STOP_TURN);
    EXPECT_TRUE(context->notifyQueue.IsEmpty());
}

TEST_F(AgentNotifyTest, ClearAllWithAndWithoutFlush) {
    // Created as 3, 1, 2 so that the expected destroy order 3, 2, 1 matches neither the order of
    // creation nor its reverse.
    for (AgentId id : {3u, 1u, 2u})
        Create(id, {float(id) * 100, 0});
    AgentTurn(2, HUGE_VALF, 1.0f, 5);
    s_log.clear();
    AgentClearAll(0);
    EXPECT_TRUE(Of(AGENT_NOTIFY_DESTROY).empty());
    for (AgentId id : {1u, 2u, 3u}) {
        EXPECT_EQ(AgentIsValid(id), 0u);
        EXPECT_TRUE(AgentFind(Ctx(), WORLD_SYNC, id)) << "kept until its destroy notification";
        EXPECT_TRUE(AgentFind(Ctx(), WORLD_CLIENT, id));
    }
    // A destroyed agent's later events tell nobody.
    Queue(WORLD_CLIENT).SetDeliver(nullptr, nullptr);
    // The deliver hook is off here because the queue would otherwise call it while running and
    // deliver the waiting destroy records, removing the agents before their own events came due.
    // The hook is put back on the next line for the tick below.
    Run(WORLD_CLIENT, 0x1FFFFFFF);
    Queue(WORLD_CLIENT).SetDeliver([](void* c) { AgentNotifyDeliver(static_cast<AgentContext*>(c)); }, Ctx());
    EXPECT_TRUE(Of(AGENT_NOTIFY_TURN_DONE).empty());
    AgentTick(0);
    auto destroyed = Of(AGENT_NOTIFY_DESTROY);
    ASSERT_EQ(destroyed.size(), 3u);
    EXPECT_EQ(destroyed[0].agent, 3u);  // from the highest id down
    EXPECT_EQ(destroyed[2].agent, 1u);
    for (AgentId id : {1u, 2u, 3u}) {
        EXPECT_FALSE(AgentFind(Ctx(), WORLD_SYNC, id));
        EXPECT_FALSE(AgentFind(Ctx(), WORLD_CLIENT, id));
    }
    // The three destroy records are all that was logged since the clear, so the endless turn with
    // cookie 5 left no trace either.
    EXPECT_EQ(s_log.size(), 3u);

    Create(5, {0, 0});
    s_log.clear();
    // With the flush argument set, the destroy notification arrives and both copies go before the
    // call returns, leaving no timer in either queue.
    AgentClearAll(1);
    EXPECT_EQ(Of(AGENT_NOTIFY_DESTROY).size(), 1u);
    EXPECT_FALSE(AgentFind(Ctx(), WORLD_SYNC, 5));
    EXPECT_FALSE(AgentFind(Ctx(), WORLD_CLIENT, 5));
    EXPECT_EQ(Queue(WORLD_CLIENT).Count(), 0u);
    EXPECT_EQ(Queue(WORLD_SYNC).Count(), 0u);
}

// Named for death tests: GoogleTest runs them first, their children forked.
using AgentNotifyDeathTest = AgentNotifyTest;

TEST_F(AgentNotifyDeathTest, LookupsOfIdsWithoutAgents) {
    Create(2, {0, 0});
    // Both outputs start out non-empty, so the first lookup shows that a miss clears them and does
    // not just leave them alone.
    uint32_t def  = 99;
    void*    obj  = &def;
    // With only agent 2 present these are the reserved id 0, an empty slot below it, the id just
    // past it and one far outside the array.
    for (AgentId id : {0u, 1u, 3u, 70000u}) {
        EXPECT_EQ(AgentGetObject(id, &def, &obj), 0u) << id;
        EXPECT_EQ(def, 0u);
        EXPECT_EQ(obj, nullptr);
        EXPECT_EQ(AgentIsValid(id), 0u);
    }
    EXPECT_EQ(AgentGetObject(2, &def, &obj), 1u);
    EXPECT_EQ(def, DEF);
    EXPECT_EQ(obj, reinterpret_cast<void*>(32));
    EXPECT_EQ(AgentIsValid(2), 1u);
    // Orders, unlike lookups, demand a live agent. Id 1 is inside the array but its slot is empty,
    // so the pointer check fires; id 9 is past the end, so the index check fires first.
    EXPECT_DEATH(AgentStop(1, 0), "ptr");
    EXPECT_DEATH(AgentStop(9, 0), "index < m_count");
}

TEST_F(AgentNotifyTest, CreateMessagesThatCannotBeAppliedAreRefused) {
    Create(1, {0, 0});
    struct Case {
        const char* what;
        void (*change)(AgentCreateParams*);
    } cases[] = {
        {"id 0", [](AgentCreateParams* p) { p->id = 0; }},
        {"id past the limit", [](AgentCreateParams* p) { p->id = AGENT_ID_LIMIT; }},
        {"id in use", [](AgentCreateParams* p) { p->id = 1; }},
        {"no such definition", [](AgentCreateParams* p) { p->agentDef = 4; }},
        {"definition out of range", [](AgentCreateParams* p) { p->agentDef = 9; }},
        {"position not finite", [](AgentCreateParams* p) { p->point.position.x = NAN; }},
        {"zero facing", [](AgentCreateParams* p) { p->facing = {0, 0}; }},
        {"infinite radius", [](AgentCreateParams* p) { p->boundingRadius = INFINITY; }},
        {"invalid position", [](AgentCreateParams* p) { p->point = PathPointInvalid(); }},
        {"speed", [](AgentCreateParams* p) { p->moveSpeed = 2; }},
        {"negative max speed", [](AgentCreateParams* p) { p->maxSpeed = -1; }},
        {"facing mode", [](AgentCreateParams* p) { p->facingMode = 16; }},
        {"moving without a target", [](AgentCreateParams* p) { p->stopTime = 100; }},
        {"moving at an infinite velocity", [](AgentCreateParams* p) {
             // Both points are filled in so that the velocity is the only thing left to refuse;
             // with stopTime alone this would repeat the case before it.
             p->stopTime = 100;
             p->targetPoint = p->segmentPoint = At(10, 10);
             p->velocity = {INFINITY, 0};
         }},
    };
    for (const Case& c : cases) {
        // Each case starts from fresh, valid parameters for id 2 and spoils one aspect, so a
        // refusal can only come from that change. If one were accepted, agent 2 would exist and
        // the later cases would be refused for the wrong reason.
        AgentCreateParams p = Params(2, {0, 0});
        c.change(&p);
        EXPECT_FALSE(AgentMsgCreate(p)) << c.what;
    }
    EXPECT_FALSE(AgentFind(Ctx(), WORLD_SYNC, 2));
    EXPECT_FALSE(AgentMsgDestroy(2));
    EXPECT_TRUE(AgentMsgDestroy(1));
    EXPECT_FALSE(AgentFind(Ctx(), WORLD_SYNC, 1));
}

TEST_F(AgentNotifyTest, WorldRectAndCellGrid) {
    const AgentWorldRect& w = Ctx()->worldDims;
    EXPECT_EQ(w.x0, -1024);
    EXPECT_EQ(w.y1, 11024);
    EXPECT_EQ(Ctx()->world[WORLD_SYNC].cells.GetDims(), (AgentCellRect{-1, -1, 6, 6}));
    EXPECT_EQ(Ctx()->world[WORLD_CLIENT].cells.GetDims(), (AgentCellRect{-1, -1, 6, 6}));

    // A rectangle that needs cells a byte cannot hold is clamped, not wrapped.
    struct Case {
        // Cell bounds are signed bytes, from -128 to 127. A span of 1e9 either way is cut to both
        // limits, a NaN low edge becomes -128, and 255000 still fits at 126, just below the upper
        // limit.
        AgentWorldRect rect;
        AgentCellRect  cells;
    } cases[] = {
        {{-1e9f, 0, 1e9f, 1000}, {-128, -1, 127, 1}},
        {{0, 0, HUGE_VALF, 1000}, {-1, -1, 127, 1}},
        {{std::nanf(""), 0, 1000, 1000}, {-128, -1, 1, 1}},
        {{0, 0, 255000, 1000}, {-1, -1, 126, 1}},
    };
    for (const Case& c : cases) {
        AgentSetWorldRect(c.rect);
        EXPECT_EQ(Ctx()->world[WORLD_SYNC].cells.GetDims(), c.cells) << c.rect.x1;
        // The stored world rectangle is cut back along with the grid, so its right edge never lies
        // beyond the last cell.
        EXPECT_LE(Ctx()->worldDims.x1, 127 * AGENT_CELL_SIZE);
    }
}

} // namespace

namespace {

using AgentNotifyPendingTest = AgentFixture;

TEST_F(AgentNotifyPendingTest, ARecordPostedBeforeItsAgentWentAwayIsNotDelivered) {
    Create(1, {100, 100});
    Create(2, {300, 300});
    AgentNotifyPost(Ctx(), AGENT_NOTIFY_STOP, 1, 0, 7);
    AgentNotifyPost(Ctx(), AGENT_NOTIFY_STOP, 2, 0, 8);
    s_log.clear();
    // A client that moved the agent on from its stop would reach a copy
    // that has left the world.
    s_onNotify = [](const AgentNotification* n) {
        if (n->code == AGENT_NOTIFY_STOP)
            AgentMoveTo(n->agent, At(500, 500), 1.0f, 1, 0);
    };
    // Destroying agent 1 delivers the queue before returning. Its own STOP is dropped, agent 2's
    // STOP still arrives and may safely give a new move order, and the DESTROY of agent 1 comes
    // last.
    EXPECT_TRUE(AgentMsgDestroy(1));
    ASSERT_EQ(s_log.size(), 2u);
    EXPECT_EQ(s_log[0].n.code, AGENT_NOTIFY_STOP);
    EXPECT_EQ(s_log[0].n.agent, 2u);
    EXPECT_EQ(s_log[1].n.code, AGENT_NOTIFY_DESTROY);
    EXPECT_EQ(s_log[1].n.agent, 1u);
}

} // namespace
