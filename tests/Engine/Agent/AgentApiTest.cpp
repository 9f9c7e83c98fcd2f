#include <cmath>

#include "Engine/Agent/AgentFixture.h"
#include "support/LogCapture.h"

namespace {

using AgentApiTest = AgentFixture;

TEST_F(AgentApiTest, CreatedInMotionOnBothClocks) {
    // The client clock runs 40 ms behind the sync clock.
    AgentMsgTime(40);
    ASSERT_EQ(AgentGetSyncTime() - AgentGetClientTime(), 40u);
    uint32_t now = AgentGetSyncTime();

    AgentCreateParams p = Params(1, {0, 0});
    p.pointTime    = now;
    p.stopTime     = now + 5000;
    p.velocity     = {100, 0};
    p.targetPoint  = At(500, 0);
    p.segmentPoint = At(500, 0);
    ASSERT_TRUE(AgentMsgCreate(p));
    p = Params(2, {0, 100});
    p.turnEnd = 0;  // standing and not turning stays so in both worlds
    ASSERT_TRUE(AgentMsgCreate(p));

    EXPECT_EQ(Copy(WORLD_SYNC, 1)->m_timeStopMovement, now + 5000);
    EXPECT_EQ(Copy(WORLD_CLIENT, 1)->m_timeStopMovement, now + 5000 - 40);
    EXPECT_EQ(Copy(WORLD_CLIENT, 2)->m_timeStopMovement, 0u);
    EXPECT_EQ(Copy(WORLD_CLIENT, 2)->m_timeTurnEnd, 0u);
    // Both copies are at the same place of the same movement on their own clock.
    PathPoint point;
    AgentGetPoint(&point, 1);
    EXPECT_FLOAT_EQ(point.position.x, 0);
    auto play = [](uint32_t ms) {  // the server's time messages keep the pace
        for (uint32_t t = 0; t < ms; t += 100) {
            AgentMsgTime(100);
            AgentTick(100);
        }
    };
    play(2500);
    AgentGetPoint(&point, 1);
    EXPECT_FLOAT_EQ(point.position.x, 250);
    play(2500);
    AgentGetPoint(&point, 1);
    EXPECT_FLOAT_EQ(point.position.x, 500);
    EXPECT_EQ(Of(AGENT_NOTIFY_ARRIVE).size(), 1u);
    Vec2 v;
    AgentGetVelocity(&v, 1);
    EXPECT_EQ(v.x, 0);
}

TEST_F(AgentApiTest, CreatedOnItsWayToADetourPoint) {
    AgentCreateParams p = Params(1, {0, 0});
    p.stopTime     = 1000;
    p.velocity     = {100, 0};
    p.segmentPoint = At(100, 0);    // the detour point
    p.targetPoint  = At(100, 300);  // then straight on to the target
    ASSERT_TRUE(AgentMsgCreate(p));
    EXPECT_TRUE(Copy(WORLD_CLIENT, 1)->m_flags & INTERNAL_FLAG_DETOUR);
    Run(WORLD_CLIENT, 1000);
    CAgent* a = Copy(WORLD_CLIENT, 1);
    EXPECT_FALSE(a->m_flags & INTERNAL_FLAG_DETOUR);
    EXPECT_EQ(a->m_timeStopMovement, 1000u + 6000);
    EXPECT_TRUE(Of(AGENT_NOTIFY_ARRIVE).empty());
    Run(WORLD_CLIENT, 6000);
    EXPECT_EQ(Of(AGENT_NOTIFY_ARRIVE).size(), 1u);
    EXPECT_EQ(a->m_point.position.y, 300);
}

TEST_F(AgentApiTest, TickZeroRunsWhatIsDueNowAndDelivers) {
    Create(1, {0, 0});
    AgentTick(100);
    AgentMoveTo(1, At(0.5f, 0), 1.0f, 1, 1);  // arrives 1 ms from now
    AgentStop(1, 2);
    AgentMoveTo(1, At(0, 0.5f), 1.0f, 1, 3);
    uint32_t now = AgentGetClientTime();
    AgentTick(0);
    EXPECT_EQ(AgentGetClientTime(), now);
    EXPECT_EQ(Of(AGENT_NOTIFY_STOP).size(), 1u);
    EXPECT_TRUE(Of(AGENT_NOTIFY_ARRIVE).empty());
    AgentTick(1);
    ASSERT_EQ(Of(AGENT_NOTIFY_ARRIVE).size(), 1u);
    EXPECT_EQ(Of(AGENT_NOTIFY_ARRIVE)[0].value, 3u);
}

// Named for death tests: GoogleTest runs them first, their children forked.
using AgentApiDeathTest = AgentApiTest;

TEST_F(AgentApiDeathTest, TurnRatesAreClampedAndFacingStopsAtTheTurnEnd) {
    Create(1, {0, 0});
    struct Case {
        float rate, used;
    } cases[] = {{100, 62.831856f}, {0.001f, 0.03141593f}, {2, 2}};
    for (const Case& c : cases) {
        AgentTurn(1, 1.0f, c.rate, 0);
        EXPECT_EQ(Copy(WORLD_CLIENT, 1)->m_rotationRate, c.used);
    }
    AgentTurn(1, 0.5f, 1.0f, 0);  // from angle 0 (facing +x), 500 ms
    CAgent* a   = Copy(WORLD_CLIENT, 1);
    uint32_t end = a->m_timeTurnEnd;
    Vec2 facing;
    AgentTick(250);
    AgentGetFacing(&facing, 1);
    EXPECT_NEAR(std::atan2(facing.y, facing.x), 0.25f, 1e-3);
    // Asked past the turn's end before its event, the facing is the end's.
    EXPECT_NEAR(std::atan2(a->GetFacingAt(end + 400).y, a->GetFacingAt(end + 400).x), 0.5f, 1e-3);
    AgentTick(300);
    AgentGetFacing(&facing, 1);
    EXPECT_NEAR(facing.x, std::cos(0.5f), 1e-6);
    EXPECT_DEATH(AgentTurn(1, 4.0f, 1.0f, 0), "targetAngle <= PI");
    EXPECT_DEATH(AgentTurn(1, 1.0f, 0.0f, 0), "rotationRate > 0");
}

TEST_F(AgentApiTest, ResyncAllCopiesTheSyncWorld) {
    Create(1, {0, 0});
    Create(2, {0, 500});
    // The sync copies move on the server's orders, the client copies elsewhere.
    Copy(WORLD_SYNC, 1)->MoveTo(At(1000, 0), 0, -1);
    Copy(WORLD_SYNC, 2)->Turn(1.0f, 0.5f);
    AgentMoveTo(1, At(0, 1000), 1.0f, 1, 0);
    AgentMsgTime(200);
    AgentTick(200);
    AgentResyncAll();
    CAgent* c1 = Copy(WORLD_CLIENT, 1);
    CAgent* c2 = Copy(WORLD_CLIENT, 2);
    PathPoint p;
    AgentGetPoint(&p, 1);
    EXPECT_FLOAT_EQ(p.position.x, 10);  // 200 ms at 50 units a second
    EXPECT_FLOAT_EQ(p.position.y, 0);
    EXPECT_EQ(c1->m_targetPoint.position.x, 1000);
    EXPECT_EQ(c1->m_timeStopMovement, Copy(WORLD_SYNC, 1)->m_timeStopMovement);
    EXPECT_TRUE(c2->IsTurning());
    EXPECT_EQ(c2->m_timeTurnEnd, Copy(WORLD_SYNC, 2)->m_timeTurnEnd);
    AgentMsgTime(2000);
    AgentTick(2000);
    Vec2 facing;
    AgentGetFacing(&facing, 2);
    EXPECT_NEAR(std::atan2(facing.y, facing.x), 1.0f, 1e-3);
}

TEST_F(AgentApiTest, TimeMessagesThatCannotBeTrueAreRefused) {
    LogCapture log;
    EXPECT_FALSE(AgentMsgTime(0x80000000));
    EXPECT_EQ(AgentGetSyncTime(), 0u);
    EXPECT_EQ(log.lines.size(), 1u);
    AgentSetWorldRect({0, 0, 1e12f, 1000});
    EXPECT_EQ(log.lines.size(), 2u);
}

} // namespace
