// Agents on a built path map: obstacle contacts and side steps, and the
// history's corrections that measure walking distances.
#include <bit>

#include "Engine/Agent/AgentFixture.h"
#include "Engine/Map/Map.h"
#include "support/MapPathLoan.h"
#include "support/PathFixture.h"

namespace {

constexpr float OBSTACLE_X = 3000, OBSTACLE_Y = 1000, OBSTACLE_R = 50;
// Whole obstacle cells of 1024, as the server's maps have them.
constexpr float SIDE = 10240;

class AgentMapTest : public AgentFixture {
protected:
    void SetUp() override {
        AgentFixture::SetUp();
        AgentSetWorldRect({0, 0, SIDE, SIDE});
        ContentPathMap map = PathFixtureMap({PathFixturePlane({{0, SIDE, 0, SIDE, 0, SIDE}})}, 0, 0, SIDE, SIDE);
        ContentPathObstacleGrid({{OBSTACLE_X, OBSTACLE_Y, OBSTACLE_R}}, &map);
        m_path = new PathFixtureImport(map);
        ASSERT_TRUE(m_path->path);
        m_map = new MapPathLoan(m_path->path, {0, 0, SIDE, SIDE}, 7);
    }
    void TearDown() override {
        delete m_map;
        AgentFixture::TearDown();
        delete m_path;
    }
    CAgent* Walker(uint32_t flags) {
        AgentCreateParams p = Params(1, {2000, 1000});
        p.flags             = AGENT_FLAG_BLOCKING | flags;
        p.boundingRadius    = 20;
        p.teamRadius        = 10;
        p.moveSpeed         = 1;
        EXPECT_TRUE(AgentMsgCreate(p));
        return Copy(WORLD_CLIENT, 1);
    }
    void Send(std::initializer_list<uint32_t> slots) {
        std::vector<uint32_t> m(slots);
        AgentMsgDispatch(m.data(), nullptr);
    }
    static uint32_t F(float v) { return std::bit_cast<uint32_t>(v); }

    PathFixtureImport* m_path = nullptr;
    MapPathLoan*       m_map  = nullptr;
};

TEST_F(AgentMapTest, TheMapAnswersThroughThePathMaps) {
    EXPECT_EQ(MapGetId(), 7u);
    EXPECT_TRUE(MapIsPointWalkable(At(100, 100)));
    EXPECT_FALSE(MapIsPointWalkable(At(OBSTACLE_X + 10, OBSTACLE_Y))) << "inside the obstacle";
    EXPECT_FALSE(MapIsPointWalkable({{100, 100}, 5, nullptr})) << "a plane the map does not have";
    EXPECT_FLOAT_EQ(MapQueryPathDistance(At(100, 100), At(400, 500), 1000, false), 500);
    EXPECT_FLOAT_EQ(MapQueryPathDistance(At(400, 500), At(100, 100), 1000, false), 500);
    EXPECT_EQ(MapQueryPathDistance(At(100, 100), At(4000, 100), 1000, false), 1001) << "beyond the limit";
    EXPECT_EQ(MapQueryPathDistance(At(100, 100), {{100, 200}, 5, nullptr}, 1000, false), 1001);
    PathPoint path[4];
    uint32_t  count = 0;
    MapFindPathTo(At(100, 100), At(900, 700), 2000, 4, &count, path);
    ASSERT_EQ(count, 1u);
    EXPECT_EQ(path[0].position.x, 900);
    Vec2  centre;
    float radius;
    // A circle of 20 leaving 2000 at 100 a second touches the obstacle at 2930.
    float t = MapFindPathNear(At(2000, 1000), {100, 0}, 20, {0, 0, SIDE, SIDE}, &centre, &radius);
    EXPECT_NEAR(t, 9.3f, 1e-4f);
    EXPECT_EQ(centre.x, OBSTACLE_X);
    EXPECT_EQ(radius, OBSTACLE_R);
}

TEST_F(AgentMapTest, ObstacleContacts) {
    struct Case {
        const char* what;
        uint32_t    flags;
        float       targetX;
        uint32_t    detoursBefore;
        bool        stops;      // notification 4 where it touched
        bool        detours;    // a side step of 70 + 10 to the left
    } cases[] = {
        {"target touching the obstacle", 0, 3040, 0, true, false},
        {"target beyond it", 0, 4000, 0, false, true},
        {"always detour, target touching", AGENT_FLAG_ALWAYS_DETOUR, 3040, 0, false, false},
        {"always detour, target beyond", AGENT_FLAG_ALWAYS_DETOUR, 4000, 0, false, true},
        {"detours used up", 0, 4000, 6, false, false},
    };
    for (const Case& c : cases) {
        TearDown();
        SetUp();
        CAgent* a = Walker(c.flags);
        a->m_stopCookie = 5;
        a->MoveTo(At(c.targetX, 1000), 0, -1);
        a->m_detourCount = c.detoursBefore;
        // 9300 ms to the contact, whose event runs at the end of its slot.
        Run(WORLD_CLIENT, 9300 + 64);
        AgentNotifyDeliver(Ctx());
        EXPECT_EQ(Of(AGENT_NOTIFY_STOP).size(), c.stops ? 1u : 0u) << c.what;
        if (c.stops) {
            EXPECT_FALSE(a->IsMoving()) << c.what;
            EXPECT_GE(a->m_point.position.x, 2930) << c.what;
            EXPECT_LE(a->m_point.position.x, 2930 + 6.4f) << c.what;
            continue;
        }
        EXPECT_TRUE(a->IsMoving()) << c.what;
        if (c.detours) {
            EXPECT_EQ(a->m_detourCount, 1u) << c.what;
            EXPECT_TRUE(a->m_flags & INTERNAL_FLAG_DETOUR) << c.what;
            // The centre lies on the line: the whole 70 + 10 to the left.
            EXPECT_NEAR(a->m_segmentPoint.position.y, 1080, 0.1f) << c.what;
        } else {
            EXPECT_EQ(a->m_segmentPoint.position.x, c.targetX) << c.what << ": walks on into it";
            EXPECT_EQ(a->m_timeObstacleEvent, 0u) << c.what;
        }
    }
}

TEST_F(AgentMapTest, ADetouringWalkerGoesRoundAndArrives) {
    CAgent* a = Walker(0);
    a->MoveTo(At(4000, 1000), 0, -1);
    Run(WORLD_CLIENT, 30000);
    AgentNotifyDeliver(Ctx());
    EXPECT_EQ(Of(AGENT_NOTIFY_ARRIVE).size(), 1u);
    EXPECT_EQ(a->m_point.position.x, 4000);
}

TEST_F(AgentMapTest, ACopySetDownOnAnObstaclesCentreWalksOutOfIt) {
    // A server teleport can put an agent on the very centre of an obstacle,
    // where no side is away from it. The obstacle query meets only obstacles
    // ahead, so the copy walks out; nothing asserts on the way.
    CAgent* a = Walker(0);
    Send({0x2C, 1, F(OBSTACLE_X), F(OBSTACLE_Y), 0});
    a->MoveTo(At(4000, 1000), 0, -1);
    Send({0x29, 1, F(4000), F(1000), 0, 0});
    Run(WORLD_CLIENT, 11000);
    Run(WORLD_SYNC, 11000);
    AgentNotifyDeliver(Ctx());
    EXPECT_TRUE(Of(AGENT_NOTIFY_STOP).empty());
    EXPECT_EQ(a->m_point.position.x, 4000);
    EXPECT_EQ(Copy(WORLD_SYNC, 1)->m_point.position.x, 4000);
}

TEST_F(AgentMapTest, TheHistorySnapsCloseCopiesAndSteersDistantOnes) {
    struct Case {
        float offset;  // of the client copy from the record
        float x;       // where it is after the correction
    } cases[] = {{20, 1000}, {40, 1040}};
    for (const Case& c : cases) {
        TearDown();
        SetUp();
        Create(1, {1000, 1000});
        Send({0x29, 1, F(1000), F(3000), 0, 0});
        CAgent* client = Copy(WORLD_CLIENT, 1);
        client->Teleport(At(1000 + c.offset, 1000));
        AgentTick(0);
        EXPECT_EQ(client->m_point.position.x, c.x) << c.offset;
        EXPECT_TRUE(client->IsMoving()) << c.offset;
        EXPECT_EQ(client->m_targetPoint.position.y, 3000) << c.offset;
    }
}

TEST_F(AgentMapTest, AStandingRecordOlderThan250MsPullsTheCopyToItsEnd) {
    Create(1, {1000, 1000});
    Send({0x2C, 1, F(2000), F(2000), 0});
    CAgent* client = Copy(WORLD_CLIENT, 1);
    client->Teleport(At(2010, 2000));
    AgentMsgTime(300);
    AgentTick(300);
    EXPECT_EQ(client->m_point.position.x, 2000);
    EXPECT_EQ(client->m_point.position.y, 2000);
}

TEST_F(AgentMapTest, ACopyWhoseClockRunsPastAServerMoveStillFollowsIt) {
    // The client's clock well ahead of the server's (more than the move
    // lasts and the tolerance together): by client time the whole record lies
    // in the past, and the copy, more than the snap distance from its end,
    // must still get there.
    struct Case {
        uint32_t ahead;  // ms the client world ran before the server's move
        float    y;      // where the server sends the agent, 50 units a second
    } cases[] = {{0, 1200}, {1500, 1050}, {1500, 1200}, {3000, 1100}};
    for (const Case& c : cases) {
        TearDown();
        SetUp();
        Create(1, {1000, 1000});
        Run(WORLD_CLIENT, c.ahead);
        Send({0x29, 1, F(1000), F(c.y), 0, 0});
        for (int i = 0; i < 600; ++i) {
            AgentMsgTime(16);
            AgentTick(16);
        }
        CAgent* sync   = Copy(WORLD_SYNC, 1);
        CAgent* client = Copy(WORLD_CLIENT, 1);
        ASSERT_FALSE(sync->IsMoving()) << c.ahead;
        EXPECT_EQ(sync->m_point.position.y, c.y) << c.ahead;
        EXPECT_FALSE(client->IsMoving()) << c.ahead << " " << c.y;
        EXPECT_NEAR(client->m_point.position.x, 1000, 0.01f) << c.ahead << " " << c.y;
        EXPECT_NEAR(client->m_point.position.y, c.y, 0.01f) << c.ahead << " " << c.y;
    }
}

} // namespace
