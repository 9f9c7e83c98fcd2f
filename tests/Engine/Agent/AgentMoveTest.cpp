/*
 * Gives an agent copy move, turn, speed, flag and teleport orders and checks the exact
 * millisecond, position and notification that follow. The test parameter picks the world, so each
 * body runs once on the sync copy and once on the client copy, with notifications expected from
 * the client run alone. A typical body creates its agent, gives an order, runs the clock to a
 * computed time and reads the copy's fields. Expected times rest on a speed of 50 units a second
 * unless the test changes it.
 */
#include <cmath>

#include "Engine/Agent/AgentFixture.h"

namespace {

class AgentMoveTest : public AgentFixture, public ::testing::WithParamInterface<uint32_t> {
protected:
    uint32_t W() const { return GetParam(); }
    bool     Client() const { return W() == WORLD_CLIENT; }
    CAgent*  A(AgentId id = 1) const { return Copy(W(), id); }
    void     ExpectPoint(const PathPoint& p, float x, float y) {
        EXPECT_FLOAT_EQ(p.position.x, x);
        EXPECT_FLOAT_EQ(p.position.y, y);
    }
    size_t Count(uint32_t code) const { return Of(code).size(); }
};

TEST_P(AgentMoveTest, StraightSegmentToItsStopTime) {
    Create(1, {0, 0});
    Run(W(), 100);  // the checks that creation schedules
    EXPECT_FALSE(A()->IsLinked()) << "a standing agent leaves the queue";
    uint32_t now = Now(W());
    A()->m_stopCookie = 42;
    // The way is 500 units (a 3-4-5 triangle), so 50 units a second split into 30 and 40, and the
    // stop is due after 500 / 50 = 10 s.
    A()->MoveTo(At(300, 400), 0, -1);
    EXPECT_FLOAT_EQ(A()->m_velocity.x, 30);
    EXPECT_FLOAT_EQ(A()->m_velocity.y, 40);
    EXPECT_EQ(A()->m_timeStopMovement, now + 10000);
    EXPECT_FLOAT_EQ(A()->m_facing.x, 0.6f);
    EXPECT_FLOAT_EQ(A()->m_facing.y, 0.8f);
    ExpectPoint(A()->GetPointAt(now + 2500), 75, 100);
    Run(W(), 2500);
    ExpectPoint(A()->GetPointAt(Now(W())), 75, 100);
    // 2500 + 7499 = 9999 ms: one millisecond before the stop time the agent must still be moving.
    Run(W(), 7499);
    EXPECT_TRUE(A()->IsMoving());
    EXPECT_EQ(Count(AGENT_NOTIFY_ARRIVE), 0u);
    Run(W(), 1);
    EXPECT_FALSE(A()->IsMoving());
    EXPECT_FALSE(A()->IsLinked());
    ExpectPoint(A()->m_point, 300, 400);
    EXPECT_EQ(A()->m_velocity.x, 0);
    EXPECT_FALSE(PathPointIsValid(A()->m_targetPoint));
    // Only the client world tells the game clients.
    auto arrivals = Of(AGENT_NOTIFY_ARRIVE);
    ASSERT_EQ(arrivals.size(), Client() ? 1u : 0u);
    if (Client()) {
        EXPECT_EQ(arrivals[0].value, 42u);
        EXPECT_EQ(arrivals[0].agent, 1u);
        EXPECT_EQ(arrivals[0].object, reinterpret_cast<void*>(16));
        EXPECT_EQ(A()->m_stopCookie, 0u);
    }
}

TEST_P(AgentMoveTest, AMoveWithinOneUnitArrivesOneMillisecondLater) {
    Create(1, {10, 10});
    Run(W(), 64);
    uint32_t now = Now(W());
    // The way is only about 0.71 units. The point jumps to the target at once, but the arrival
    // still comes from an event a millisecond later, not from inside MoveTo.
    A()->MoveTo(At(10.5f, 10.5f), 0, -1);
    ExpectPoint(A()->m_point, 10.5f, 10.5f);
    EXPECT_EQ(A()->m_velocity.x, 0);
    EXPECT_EQ(A()->m_timeStopMovement, now + 1);
    Run(W(), 1);
    EXPECT_FALSE(A()->IsMoving());
    EXPECT_EQ(Count(AGENT_NOTIFY_ARRIVE), Client() ? 1u : 0u);
}

TEST_P(AgentMoveTest, TurnsTakeTheShortWayAndEnd) {
    Create(1, {0, 0});
    Run(W(), 64);
    A()->SetFacing({std::cos(3.0f), std::sin(3.0f)}, 1);
    uint32_t now = Now(W());
    A()->m_turnCookie = 5;
    A()->Turn(-3.0f, 1.0f);
    EXPECT_EQ(A()->m_timeTurnEnd, now + 283);  // 2 PI - 6 = 0.2832 rad through PI
    // 200 ms at 1 rad/s from 3.0 gives 3.2, which is past PI, so the angle wraps to about -3.083.
    float mid = A()->GetAngleAt(now + 200);
    EXPECT_NEAR(mid, 3.2f - 2 * AGENT_PI, 1e-4);
    Run(W(), 282);
    EXPECT_TRUE(A()->IsTurning());
    Run(W(), 1);
    EXPECT_FALSE(A()->IsTurning());
    // The end sets the target angle itself, so the comparison is exact although the duration was
    // cut from 283.2 to 283 ms.
    EXPECT_EQ(A()->GetAngleAt(Now(W())), -3.0f);
    EXPECT_FLOAT_EQ(A()->m_facing.x, std::cos(-3.0f));
    auto done = Of(AGENT_NOTIFY_TURN_DONE);
    ASSERT_EQ(done.size(), Client() ? 1u : 0u);
    if (Client()) {
        EXPECT_EQ(done[0].value, 5u);
    }

    // Without end, in either direction.
    now = Now(W());
    // An infinite angle gives only a direction. The end time is the longest delay, and the rate
    // alone sets the angle: -3 + 1 rad/s * 1 s = -2.
    A()->Turn(HUGE_VALF, 1.0f);
    EXPECT_EQ(A()->m_timeTurnEnd, now + 0x1FFFFFFF);
    Run(W(), 1000);
    EXPECT_NEAR(A()->GetAngleAt(Now(W())), -2.0f, 1e-4);
    A()->Turn(-HUGE_VALF, 2.0f);
    Run(W(), 500);
    EXPECT_NEAR(A()->GetAngleAt(Now(W())), -3.0f, 1e-4);
    A()->StopTurning();
    Run(W(), 0);
    EXPECT_FALSE(A()->IsTurning());
    EXPECT_FALSE(A()->IsLinked());
    EXPECT_EQ(Count(AGENT_NOTIFY_STOP_TURN), Client() ? 1u : 0u);
}

TEST_P(AgentMoveTest, TurnWhileMovingNeedsFreeFacing) {
    Create(1, {0, 0});
    Create(2, {100, 0}, AGENT_FLAG_FREE_FACING);
    A(1)->MoveTo(At(1000, 0), 0, -1);
    A(2)->MoveTo(At(1000, 0), 0, -1);
    A(1)->Turn(1.0f, 1.0f);
    A(2)->Turn(1.0f, 1.0f);
    EXPECT_FALSE(A(1)->IsTurning());
    EXPECT_TRUE(A(2)->IsTurning());
    // A new segment ends a turn only without free facing.
    A(2)->MoveTo(At(2000, 0), 0, -1);
    EXPECT_TRUE(A(2)->IsTurning());
}

TEST_P(AgentMoveTest, SpeedChangeInMidMove) {
    Create(1, {0, 0});
    A()->MoveTo(At(300, 400), 0, -1);
    Run(W(), 2500);
    // At (75, 100) 375 units remain, and the doubled speed of 100 a second covers them in 3750 ms.
    // The current position becomes the new start point, or the way already walked would be counted
    // again at the new speed.
    A()->SetMaxSpeed(200);
    EXPECT_EQ(A()->m_timeStopMovement, Now(W()) + 3750);
    EXPECT_FLOAT_EQ(A()->m_velocity.x, 60);
    EXPECT_FLOAT_EQ(A()->m_velocity.y, 80);
    ExpectPoint(A()->m_point, 75, 100);
    Run(W(), 3750);
    EXPECT_FALSE(A()->IsMoving());
    ExpectPoint(A()->m_point, 300, 400);
}

TEST_P(AgentMoveTest, MaxSpeedZeroStandsAtItsPoint) {
    Create(1, {0, 0});
    A()->MoveTo(At(300, 400), 0, -1);
    Run(W(), 1000);
    A()->m_stopCookie = 8;
    A()->SetMaxSpeed(0);
    EXPECT_FALSE(A()->IsMoving());
    ExpectPoint(A()->m_point, 30, 40);
    // Distance over a speed of 0 has no finite duration, so the order starts no segment; the agent
    // stays put and a second stop is reported.
    A()->MoveTo(At(600, 400), 0, -1);
    EXPECT_FALSE(A()->IsMoving());
    EXPECT_EQ(A()->m_velocity.x, 0);
    ExpectPoint(A()->m_point, 30, 40);
    Run(W(), 10000);
    ExpectPoint(A()->GetPointAt(Now(W())), 30, 40);
    auto stops = Of(AGENT_NOTIFY_STOP);
    ASSERT_EQ(stops.size(), Client() ? 2u : 0u);
    if (Client()) {
        EXPECT_EQ(stops[0].value, 8u);
    }
}

TEST_P(AgentMoveTest, ALongSegmentStopsAtTheLongestDelay) {
    Create(1, {0, 0});
    A()->SetMaxSpeed(0.001f);
    uint32_t now = Now(W());
    // About 12,728 units at no more than 0.001 a second would take over 1.2e10 ms, more than 32
    // bits hold, so the stop time is capped.
    A()->MoveTo(At(9000, 9000), 0, -1);
    EXPECT_EQ(A()->m_timeStopMovement, now + 0x1FFFFFFF);
    // Until then the copy wakes for its cell checks, at most a minute apart.
    EXPECT_EQ(A()->m_timeCellEvent, now + 60000);
    // An event waits for the end of its 64-ms slot: a time of 60000, for example, becomes 60031.
    EXPECT_EQ(A()->GetTargetMs(), (now + 60000) | 63);
}

TEST_P(AgentMoveTest, ASpeedWithoutItsMoveOrderMovesOnAtTheNewSpeed) {
    Create(1, {0, 0}, AGENT_FLAG_FREE_FACING);
    Run(W(), 64);
    A()->MoveTo(At(300, 400), 0, -1);
    // The turn takes 1 s, and its end is the event that finds the stale movement and rebuilds it.
    A()->Turn(A()->GetAngleAt(Now(W())) + 1.0f, 1.0f);
    uint32_t turnEnd = A()->m_timeTurnEnd;
    A()->SetMoveSpeed(1.0f, 1);  // the move order that should follow never comes
    Run(W(), turnEnd - Now(W()));
    EXPECT_EQ(A()->m_flags & INTERNAL_FLAG_MOVEMENT_STALE, 0u);
    EXPECT_FLOAT_EQ(A()->m_velocity.x, 60);
    // The first second went at the old 50 units a second, so 450 units remain, and 450 / 100 is
    // 4.5 s.
    EXPECT_EQ(A()->m_timeStopMovement, Now(W()) + 4500);
    EXPECT_FALSE(A()->IsTurning());
    Run(W(), 4500);
    ExpectPoint(A()->m_point, 300, 400);
}

TEST_P(AgentMoveTest, BecomingInvisibleStopsAMovingAgentFirst) {
    Create(1, {0, 0});
    Create(2, {500, 500});
    A(1)->m_stopCookie = 3;
    A(1)->MoveTo(At(300, 400), 0, -1);
    Run(W(), 1000);
    A(1)->SetFlags(AGENT_FLAG_INVISIBLE);
    EXPECT_FALSE(A(1)->IsMoving());
    ExpectPoint(A(1)->m_point, 30, 40);
    EXPECT_TRUE(A(1)->m_flags & AGENT_FLAG_INVISIBLE);
    EXPECT_TRUE(A(1)->IsInWorld()) << "the agent's own flags survive";
    A(2)->SetFlags(AGENT_FLAG_INVISIBLE | AGENT_FLAG_BLOCKING);
    Run(W(), 0);
    auto stops = Of(AGENT_NOTIFY_STOP);
    ASSERT_EQ(stops.size(), Client() ? 1u : 0u);
    if (Client()) {
        EXPECT_EQ(stops[0].value, 3u);
    }
}

TEST_P(AgentMoveTest, TeleportAndTeamToken) {
    Create(1, {0, 0});
    A()->MoveTo(At(300, 400), 0, -1);
    Run(W(), 1000);
    // Teleporting drops the segment: five seconds on, the copy is still at the same point, and the
    // abandoned move reports no arrival.
    A()->Teleport(At(5000, 5000));
    EXPECT_FALSE(A()->IsMoving());
    ExpectPoint(A()->GetPointAt(Now(W()) + 5000), 5000, 5000);
    A()->SetTeamToken(12);
    EXPECT_EQ(A()->m_teamToken, 12u);
    Run(W(), 0);
    auto team = Of(AGENT_NOTIFY_TEAM);
    ASSERT_EQ(team.size(), Client() ? 1u : 0u);
    if (Client()) {
        EXPECT_EQ(team[0].value, 12u);
    }
    EXPECT_EQ(Count(AGENT_NOTIFY_ARRIVE), 0u);
}

TEST_P(AgentMoveTest, FacingModes) {
    Create(1, {0, 0});
    const Vec2 d = {0.6f, 0.8f};
    // Expected directions before scaling. With r = (0.8, -0.6), which is d turned clockwise by 90
    // degrees, modes 2 and 3 are 2d + r and 2d - r, 5 and 6 are -d + r and -d - r, 7 and 8 are r
    // and -r. Mode 2, for example, gives (1.2 + 0.8, 1.6 - 0.6) = (2, 1).
    struct Case {
        uint32_t mode;
        Vec2     facing;
    } cases[] = {
        {1, {0.6f, 0.8f}},   {4, {-0.6f, -0.8f}}, {7, {0.8f, -0.6f}}, {8, {-0.8f, 0.6f}},
        {2, {2.0f, 1.0f}},   {3, {0.4f, 2.2f}},   {5, {0.2f, -1.4f}}, {6, {-1.4f, -0.2f}},
    };
    for (const Case& c : cases) {
        A()->SetFacing({1, 0}, 1);
        A()->SetFacing(d, c.mode);
        float len = std::sqrt(c.facing.x * c.facing.x + c.facing.y * c.facing.y);
        // The fast reciprocal root is good to about one part in 250.
        EXPECT_NEAR(A()->m_facing.x, c.facing.x / len, 4e-3) << c.mode;
        EXPECT_NEAR(A()->m_facing.y, c.facing.y / len, 4e-3) << c.mode;
        // Infinity marks the angle as not yet worked out; GetAngleAt fills it in from the facing
        // when asked.
        EXPECT_TRUE(std::isinf(A()->m_angle));
    }
    A()->SetFacing({1, 0}, 1);
    // Fills in the angle, so that the refused mode 9 would show if it reset either the facing or
    // the angle.
    A()->GetAngleAt(0);
    A()->SetFacing({0, 1}, 9);
    EXPECT_EQ(A()->m_facing.x, 1);
    EXPECT_EQ(A()->m_angle, 0);
}

INSTANTIATE_TEST_SUITE_P(BothWorlds, AgentMoveTest, ::testing::Values(WORLD_SYNC, WORLD_CLIENT),
                         [](const ::testing::TestParamInfo<uint32_t>& info) {
                             return info.param == WORLD_SYNC ? "Sync" : "Client";
                         });

} // namespace
