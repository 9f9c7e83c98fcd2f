// The movement history: records of server-moved agents, the player's own
// records checked against the server's version, and the node blocks.
#include <bit>

#include "Engine/Agent/AgentFixture.h"
#include "support/LogCapture.h"

namespace {

uint32_t F(float v) {
    return std::bit_cast<uint32_t>(v);
}

class AgentHistoryTest : public AgentFixture {
protected:
    void Send(std::initializer_list<uint32_t> slots) {
        std::vector<uint32_t> m(slots);
        AgentMsgDispatch(m.data(), nullptr);
    }
    void ServerMove(AgentId id, float x, float y) { Send({0x29, id, F(x), F(y), 0, 0}); }
    HistoryState& State(AgentId id) { return Ctx()->historyStates[id]; }
    using Points = std::vector<std::pair<float, float>>;
    Points Chain(AgentId id) {
        Points out;
        for (HistoryNode* n = State(id).history; n; n = n->next)
            out.push_back({n->point.position.x, n->point.position.y});
        return out;
    }
    // Moving at 100 units a second in both worlds.
    void Fast(AgentId id) {
        Send({0x2B, id, F(1.0f), 1});
        Copy(WORLD_CLIENT, id)->SetMoveSpeed(1.0f, 1);
    }
};

TEST_F(AgentHistoryTest, AnUnchangedMovementGetsANodeAfter2500AndAKeepAliveAfter3333) {
    Create(1, {1000, 1000});
    ServerMove(1, 1000, 9000);
    EXPECT_EQ(Chain(1).size(), 1u);
    AgentMsgTime(1000);
    ServerMove(1, 1000, 9000);
    EXPECT_EQ(Chain(1).size(), 1u) << "the same movement 1000 ms on";
    AgentMsgTime(1501);
    ServerMove(1, 1000, 9000);
    ASSERT_EQ(Chain(1).size(), 2u) << "the same movement 2501 ms on";
    uint32_t newest = State(1).history->time;
    // Ticks with time messages (each correction cuts the records it passed):
    // a keep-alive node once the newest is 3333 ms old.
    while (int32_t(AgentGetClientTime() - newest) <= 3333) {
        ASSERT_EQ(State(1).history->time, newest);
        AgentMsgTime(50);
        AgentTick(50);
    }
    AgentTick(0);
    EXPECT_EQ(State(1).history->time, AgentGetSyncTime());
}

TEST_F(AgentHistoryTest, AServerMovementReplayingThePlayersPathIsAcceptedAndCutsOlderRecords) {
    Create(1, {1000, 1000});
    Fast(1);
    AgentMoveTo(1, At(2000, 1000), 1.0f, 1, 0);
    AgentTick(400);
    AgentMoveTo(1, At(1040, 2000), 1.0f, 1, 0);
    AgentTick(400);
    AgentMoveTo(1, At(2000, 1040), 1.0f, 1, 0);
    ASSERT_EQ(Chain(1), (Points{{1040, 1040}, {1040, 1000}, {1000, 1000}}));
    LogCapture log;

    // The server runs the same orders 400 ms apart on its own clock.
    ServerMove(1, 2000, 1000);
    AgentMsgTime(400);
    ServerMove(1, 1040, 2000);
    EXPECT_EQ(Chain(1).size(), 3u);
    AgentMsgTime(400);
    ServerMove(1, 2000, 1040);
    EXPECT_EQ(Chain(1), (Points{{1040, 1040}, {1040, 1000}})) << "the first record is confirmed";
    EXPECT_EQ(State(1).clientControlled, 1u);
    EXPECT_EQ(Copy(WORLD_CLIENT, 1)->m_targetPoint.position.x, 2000);
    EXPECT_EQ(log.Count(u"verification rejected"), 0u);
}

TEST_F(AgentHistoryTest, ADivergingServerMovementRebuildsTheClientWorld) {
    Create(1, {1000, 1000});
    Create(2, {3000, 3000});
    Fast(1);
    ServerMove(2, 3000, 4000);  // its client copy has not followed yet
    ServerMove(1, 1000, 2000);
    AgentMsgTime(400);          // the sync copy is 40 units north
    AgentMoveTo(1, At(2000, 1000), 1.0f, 1, 0);
    AgentTick(400);
    EXPECT_EQ(State(1).clientControlled, 1u);
    LogCapture log;
    ServerMove(1, 1000, 3000);
    EXPECT_EQ(State(1).clientControlled, 0u);
    // One line, with where the server and the client had the agent (the
    // client's clock ran 33/32 fast while the sync clock was 400 ms ahead:
    // 41.25 units east).
    ASSERT_EQ(log.Count(u"verification rejected"), 1u);
    EXPECT_TRUE(log.Has(u"Agent 1 movement verification rejected: the server has it at 1000.0 1040.0, the client at "
                        u"1041.2 1000.0"));
    EXPECT_TRUE(Chain(1).empty()) << "every history starts over";
    EXPECT_TRUE(Chain(2).empty());
    CAgent* client1 = Copy(WORLD_CLIENT, 1);
    CAgent* client2 = Copy(WORLD_CLIENT, 2);
    EXPECT_EQ(client1->m_targetPoint.position.y, 3000);
    EXPECT_EQ(client1->m_point.position.x, 1000);
    EXPECT_EQ(client2->m_targetPoint.position.y, 4000) << "every client copy is rebuilt";
    EXPECT_EQ(client2->m_velocity.y, Copy(WORLD_SYNC, 2)->m_velocity.y);
}

TEST_F(AgentHistoryTest, AServerTeleportReleasesControlWithoutARebuild) {
    Create(1, {1000, 1000});
    Create(2, {3000, 3000});
    ServerMove(2, 3000, 4000);
    AgentMoveTo(1, At(2000, 1000), 1.0f, 1, 0);
    AgentTick(200);
    Copy(WORLD_CLIENT, 2)->MoveTo(At(6000, 6000), 0, -1);  // off its record
    LogCapture log;
    Send({0x2C, 1, F(5000), F(5000), 0});
    EXPECT_EQ(State(1).clientControlled, 0u);
    EXPECT_EQ(log.Count(u"verification rejected"), 0u) << "a teleport is no rejection";
    EXPECT_EQ(Copy(WORLD_CLIENT, 1)->m_point.position.x, 5000);
    EXPECT_EQ(Copy(WORLD_CLIENT, 2)->m_targetPoint.position.x, 6000) << "nothing else was resynchronised";
}

TEST_F(AgentHistoryTest, NodeBlocksAreReusedOnlyAfterFiveSeconds) {
    struct Case {
        uint32_t wait;
        uint32_t blocks;
    } cases[] = {{4999, 3}, {5001, 2}};
    for (const Case& c : cases) {
        TearDown();
        SetUp();
        Create(1, {1000, 1000});
        CAgent* sync = Copy(WORLD_SYNC, 1);
        auto    hop  = [&](uint32_t i) { sync->Teleport(At(1000 + float(i % 2000), 1000)); };
        uint32_t i = 1;
        for (; i <= HISTORY_BLOCK_NODES + 1; ++i)
            hop(i);
        ASSERT_EQ(Ctx()->historyBlocks.Count(), 2u);
        AgentMsgTime(c.wait);
        for (; i <= 2 * HISTORY_BLOCK_NODES + 1; ++i)
            hop(i);
        EXPECT_EQ(Ctx()->historyBlocks.Count(), c.blocks) << c.wait;
        // A reused block takes the oldest records with it.
        EXPECT_EQ(Chain(1).size(), c.blocks == 2 ? HISTORY_BLOCK_NODES + 1 : 2 * HISTORY_BLOCK_NODES + 1);
    }
}

} // namespace
