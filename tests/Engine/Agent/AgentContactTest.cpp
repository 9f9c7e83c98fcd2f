// Agent contacts in the cell grid: when copies meet, pass, arrive at a target
// agent, and when they cross into new cells.
#include <cmath>

#include "Engine/Agent/AgentFixture.h"

namespace {

class AgentContactTest : public AgentFixture {
protected:
    AgentId Make(AgentId id, Vec2 at, uint32_t flags, uint32_t token = 0, float radius = 20) {
        AgentCreateParams p = Params(id, at);
        p.flags          = flags;
        p.teamToken      = token;
        p.boundingRadius = radius;
        p.teamRadius     = 10;
        EXPECT_TRUE(AgentMsgCreate(p));
        return id;
    }
    CAgent* C(AgentId id) const { return Copy(WORLD_CLIENT, id); }
    static float Dist(const CAgent* a, const CAgent* b) {
        float dx = a->m_point.position.x - b->m_point.position.x, dy = a->m_point.position.y - b->m_point.position.y;
        return std::sqrt(dx * dx + dy * dy);
    }
};

TEST_F(AgentContactTest, WalkersMeetAStandingAgentByDefinitionAndTeam) {
    struct Case {
        uint32_t tokenA, tokenB;
        float    offset;    // of the standing agent from the walker's line
        bool     stops;
        float    distance;  // the combined radius the walker stops at
    } cases[] = {
        {0, 0, 25, true, 96},    // 20 + 20 + the spacing of 56
        {5, 6, 25, true, 96},    // different teams
        {5, 5, 25, false, 0},    // team members pass at 2 x 10
        {5, 5, 15, true, 20},
        {0, 0, 100, false, 0},
    };
    for (const Case& c : cases) {
        TearDown();
        SetUp();
        Make(1, {1000, 1000}, AGENT_FLAG_BLOCKING, c.tokenA);
        Make(2, {1500, 1000 + c.offset}, AGENT_FLAG_BLOCKING, c.tokenB);
        C(1)->m_stopCookie = 42;
        C(1)->MoveTo(At(2000, 1000), 0, -1);
        Run(WORLD_CLIENT, 25000);
        AgentNotifyDeliver(Ctx());
        if (!c.stops) {
            EXPECT_EQ(C(1)->m_point.position.x, 2000) << c.offset;
            EXPECT_EQ(Of(AGENT_NOTIFY_ARRIVE).size(), 1u);
            continue;
        }
        ASSERT_EQ(Of(AGENT_NOTIFY_STOP).size(), 1u) << c.offset;
        EXPECT_EQ(Of(AGENT_NOTIFY_STOP)[0].value, 42u);
        EXPECT_FALSE(C(1)->IsMoving());
        // The contact runs at the end of its 64-ms slot: at 50 units a second
        // the walker is at most 3.2 units inside.
        EXPECT_LE(Dist(C(1), C(2)), c.distance) << c.tokenA << " " << c.tokenB << " " << c.offset;
        EXPECT_GT(Dist(C(1), C(2)), c.distance - 3.3f) << c.tokenA << " " << c.tokenB << " " << c.offset;
    }
}

TEST_F(AgentContactTest, WalkingToATeamMemberArrivesAtTheFullRadiusAndNamesIt) {
    Make(1, {1000, 1000}, AGENT_FLAG_BLOCKING, 5);
    Make(2, {1500, 1000}, AGENT_FLAG_BLOCKING, 5);
    C(1)->m_stopCookie = 9;
    C(1)->MoveTo(At(1500, 1000), 2, -1);
    Run(WORLD_CLIENT, 20000);
    AgentNotifyDeliver(Ctx());
    auto arrived = Of(AGENT_NOTIFY_ARRIVE);
    ASSERT_EQ(arrived.size(), 1u);
    EXPECT_EQ(arrived[0].agent, 1u);
    EXPECT_EQ(arrived[0].other, 2u);
    EXPECT_EQ(arrived[0].value, 9u);
    EXPECT_TRUE(Of(AGENT_NOTIFY_STOP).empty());
    EXPECT_LE(Dist(C(1), C(2)), 96);
    EXPECT_GT(Dist(C(1), C(2)), 96 - 3.3f);

    // The sync world stops the same way and tells nobody.
    s_log.clear();
    Copy(WORLD_SYNC, 1)->MoveTo(At(1500, 1000), 2, -1);
    Run(WORLD_SYNC, 20000);
    AgentNotifyDeliver(Ctx());
    EXPECT_TRUE(s_log.empty());
    EXPECT_EQ(Copy(WORLD_SYNC, 1)->m_point.position.x, C(1)->m_point.position.x);
}

TEST_F(AgentContactTest, TheCellEventComesWhenTheCircleReachesTheNextCell) {
    // Blocking radius 60: 32 + half the spacing.
    AgentCreateParams p = Params(1, {1900, 1000});
    p.boundingRadius    = 32;
    p.moveSpeed         = 1;
    ASSERT_TRUE(AgentMsgCreate(p));
    CAgent* a = C(1);
    uint32_t now = Now(WORLD_CLIENT);
    a->MoveTo(At(5000, 1000), 0, -1);
    EXPECT_EQ(a->m_blockingCells, (AgentCellRect{0, 0, 1, 1}));
    EXPECT_EQ(a->m_timeCellEvent, now + 880);  // 88 units at 100 a second
    EXPECT_EQ(a->GetTargetMs(), (now + 880) | 63);
    Run(WORLD_CLIENT, ((now + 880) | 63) - now);
    EXPECT_EQ(a->m_blockingCells, (AgentCellRect{0, 0, 2, 1}));
    EXPECT_TRUE(BitArrayTest(Ctx()->world[WORLD_CLIENT].cells.Cell(AGENT_LINK_BLOCKING, 1, 0), 1));
}

TEST_F(AgentContactTest, AnInvisibleCopyIsOnTheRadiusLinkOnlyAndNobodyMeetsIt) {
    Make(1, {1000, 1000}, AGENT_FLAG_BLOCKING);
    Make(2, {1500, 1000}, AGENT_FLAG_BLOCKING | AGENT_FLAG_INVISIBLE);
    const CAgentCells& cells = Ctx()->world[WORLD_CLIENT].cells;
    EXPECT_FALSE(BitArrayTest(cells.Cell(AGENT_LINK_BLOCKING, 0, 0), 2));
    EXPECT_TRUE(BitArrayTest(cells.Cell(AGENT_LINK_RADIUS, 0, 0), 2));
    EXPECT_TRUE(BitArrayTest(cells.Cell(AGENT_LINK_BLOCKING, 0, 0), 1));
    C(1)->MoveTo(At(2000, 1000), 0, -1);
    Run(WORLD_CLIENT, 20000);
    EXPECT_EQ(C(1)->m_point.position.x, 2000);
    // Moving through the others starts no contact updates for them.
    C(1)->MoveTo(At(1000, 1000), 0, -1);
    C(2)->MoveTo(At(2000, 1000), 0, -1);
    EXPECT_EQ(C(1)->m_timeRadiusEvent, 0u);
}

TEST_F(AgentContactTest, AnAgentPlacedInAWalkersWayGivesItAContactEvent) {
    Make(1, {1000, 1000}, AGENT_FLAG_BLOCKING);
    Make(2, {1000, 3000}, AGENT_FLAG_BLOCKING);
    C(1)->MoveTo(At(1600, 1000), 0, -1);
    EXPECT_EQ(C(1)->m_timeRadiusEvent, 0u);
    uint32_t now = Now(WORLD_CLIENT);
    C(2)->Teleport(At(1400, 1000));
    // 400 - 96 units apart, closing at 50 a second: 6080 ms, with the exact root.
    EXPECT_EQ(C(1)->m_timeRadiusEvent, now + 6080);
    EXPECT_EQ(C(1)->GetTargetMs(), (now + 6080) | 63);
}

} // namespace
