#include <cmath>
#include <cstring>
#include <vector>

#include "Engine/Agent/AgentFixture.h"
#include "Net/Msg/MsgConn.h"

namespace {

class AgentClockTest : public AgentFixture {
protected:
    // A fresh context, so the clock-rate state starts over.
    void Restart() {
        TearDown();
        SetUp();
    }
    uint32_t Client() const { return AgentGetClientTime(); }
    uint32_t TickDelta(uint32_t elapsed) {
        uint32_t before = Client();
        AgentTick(elapsed);
        return Client() - before;
    }
    static void Sent(MsgConn*, const void* msg, uint32_t bytes) {
        EXPECT_EQ(bytes, 4u);
        uint32_t id;
        std::memcpy(&id, msg, 4);
        s_sent.push_back(id);
    }
    static inline std::vector<uint32_t> s_sent;
};

TEST_F(AgentClockTest, RateFollowsTheMeasuredOffset) {
    struct Case {
        int32_t  offset;  // sync minus client, as the time message finds it
        uint32_t perTick;
    } cases[] = {{300, 33}, {-60, 31}, {100, 32}, {251, 33}, {250, 32}, {-50, 32}, {-51, 31}};
    for (const Case& c : cases) {
        Restart();
        if (c.offset < 0)
            AgentTick(uint32_t(-c.offset));
        AgentMsgTime(c.offset > 0 ? uint32_t(c.offset) : 0);
        EXPECT_EQ(Ctx()->syncOffsetMs, c.offset);
        // 32 ms of real time make `rate` ms of client time until the next time message.
        for (int i = 0; i < 10; ++i)
            EXPECT_EQ(TickDelta(32), c.perTick) << c.offset;
        // The remainder carries: 32 ticks of 1 ms make the same.
        uint32_t sum = 0;
        for (int i = 0; i < 32; ++i)
            sum += TickDelta(1);
        EXPECT_EQ(sum, c.perTick) << c.offset;
    }
}

TEST_F(AgentClockTest, WithoutTimeMessagesTheClientWorldSlowsThenStands) {
    struct Case {
        uint32_t age;  // ms since the last time message at the end of the tick
        uint32_t rate;
    } cases[] = {{1000, 32}, {1250, 32}, {1313, 31}, {2250, 16}, {3249, 1}, {3250, 0}, {60000, 0}};
    for (const Case& c : cases) {
        Restart();
        AgentTick(c.age - 32);
        EXPECT_EQ(TickDelta(32), c.rate) << c.age;
    }
}

TEST_F(AgentClockTest, LagMessagesOnTheConnection) {
    s_sent.clear();
    Ctx()->send = Sent;
    for (int i = 0; i < 30; ++i)
        AgentTick(100);  // without a connection there is nothing to send on
    AgentMsgTime(0);
    AgentTick(16);
    EXPECT_TRUE(s_sent.empty());

    AgentSetConnection(reinterpret_cast<MsgConn*>(uintptr_t(0x1000)));
    for (int i = 0; i < 30; ++i)
        AgentTick(100);
    EXPECT_EQ(s_sent, (std::vector<uint32_t>{0x0C}));
    AgentMsgTime(0);
    EXPECT_EQ(s_sent.size(), 1u) << "the resume goes with the next tick";
    for (int i = 0; i < 10; ++i)
        AgentTick(16);
    EXPECT_EQ(s_sent, (std::vector<uint32_t>{0x0C, 0x0D}));
    AgentSetConnection(nullptr);
}

TEST_F(AgentClockTest, LagMessageOnARealConnection) {
    // A protocol of its own, with only what the agents send.
    constexpr uint32_t kProtocol = 0x3E;
    AgentRegisterMessages(kProtocol);
    uint32_t    blockBytes;
    const void* block = MsgConnGetKeyBlock(&blockBytes);
    uint8_t     seed[20] = {1, 2, 3};
    MsgConn*    conn = MsgConnCreate(nullptr, kProtocol, nullptr, blockBytes, block, 20, seed);
    ASSERT_TRUE(conn);
    uint8_t keyed[22] = {MSG_HANDSHAKE_SERVER_SEED, 22, 9, 8, 7};
    ASSERT_EQ(MsgConnReceive(conn, keyed, sizeof(keyed), nullptr), 1u);
    AgentSetConnection(conn);
    AgentTick(1249);
    EXPECT_EQ(MsgConnGetPendingBytes(conn), 0u);
    AgentTick(1);
    uint32_t one = MsgConnGetPendingBytes(conn);
    EXPECT_GT(one, 0u);
    AgentMsgTime(0);
    AgentTick(1);
    EXPECT_EQ(MsgConnGetPendingBytes(conn), 2 * one);
    AgentSetConnection(nullptr);
    MsgConnDestroy(conn, false, 0);
    MsgChannelUnregister(kProtocol, nullptr);
}

TEST_F(AgentClockTest, ASyncClockFarAheadMovesTheClientAtOnceRunningEveryEvent) {
    for (AgentId id = 1; id <= 5; ++id)
        Create(id, {float(id) * 100, 0});
    AgentTick(16);
    uint32_t start = Client();
    for (AgentId id = 1; id <= 5; ++id) {
        // At 100 units a second agent 6 - id arrives after 100 + 200 id ms.
        AgentMoveTo(6 - id, At(float(6 - id) * 100, float(10 + 20 * id)), 1.0f, 1, 100 + id);
    }
    s_log.clear();
    AgentMsgTime(16 + 1500);
    EXPECT_EQ(Client(), start + 1500);
    EXPECT_EQ(AgentGetSyncTime(), Client());
    EXPECT_EQ(Ctx()->syncOffsetMs, 0);
    auto arrivals = Of(AGENT_NOTIFY_ARRIVE);
    ASSERT_EQ(arrivals.size(), 5u);
    for (uint32_t i = 0; i < 5; ++i) {
        EXPECT_EQ(arrivals[i].agent, 5 - i);
        EXPECT_EQ(arrivals[i].value, 101 + i);
        EXPECT_EQ(s_log[i].clientTime, start + 300 + 200 * i) << "each at its own time";
    }
}

// A long frame without time messages stands the client clock still; the
// player then turns in place or walks, holding the key 100 ms, and the
// frame's piled-up time messages arrive (50 ms each) and jump the client
// clock after the server's. The order starts where the jumps end, as the
// server starts it on arrival: it turns or walks for the 100 ms it is held
// on the client clock (96 to 104 ms at the closing rate), not for the jumps
// too (a 4 s frame had turned a 100 ms hold by 48 degrees).
TEST_F(AgentClockTest, AnOrderGivenInALongFrameIsNotRunThroughTheCatchUp) {
    struct Case {
        const char* what;
        uint32_t    frameMs;
        bool        walk;
    } cases[] = {{"turn after 4 s", 4000, false}, {"turn after 11.8 s", 11800, false}, {"walk after 4 s", 4000, true}};
    constexpr float kRate = 2.0943951f;  // 120 degrees a second
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Restart();
        Create(1, {0, 0});
        AgentSetFacing(1, {1, 0}, 1);  // the player's own agent
        AgentMsgTime(0);
        AgentTick(16);
        AgentTick(c.frameMs);  // the long frame: no time message came
        const uint32_t stood = Client();
        if (c.walk)
            AgentMoveTo(1, At(5000, 0), 1.0f, 1, 7);
        else
            AgentTurn(1, INFINITY, kRate, 7);
        for (uint32_t t = 0; t < c.frameMs; t += 50)
            ASSERT_TRUE(AgentMsgTime(50));
        EXPECT_GT(Client(), stood + 1000) << "the client clock jumped after the server's";
        const uint32_t from = Client();
        AgentTick(100);
        const uint32_t held = Client() - from;
        EXPECT_GE(held, 96u);
        EXPECT_LE(held, 104u);
        if (c.walk) {
            Vec2 velocity{}, at{};
            AgentGetVelocity(&velocity, 1);
            AgentGetPosition(&at, 1);
            const float speed = std::hypot(velocity.x, velocity.y);
            ASSERT_GT(speed, 0.0f);
            EXPECT_NEAR(at.x, speed * float(held) / 1000, speed * 0.002f) << "walked for the hold alone";
            AgentStop(1, 8);
        } else {
            AgentStopTurning(1, 8);
            Vec2 facing{};
            AgentGetFacing(&facing, 1);
            EXPECT_NEAR(std::atan2(facing.y, facing.x), kRate * float(held) / 1000, 0.002f)
                << "turned for the hold alone";
        }
    }
}

TEST_F(AgentClockTest, AClientFarAheadJumpsPastAndIsCaughtUp) {
    Create(1, {0, 0});
    AgentMoveTo(1, At(1000, 0), 1.0f, 1, 3);
    Run(WORLD_CLIENT, 11000);  // the client world ran 11 s ahead
    s_log.clear();
    AgentMsgTime(0);
    EXPECT_EQ(Client(), 11000u + 0x7FFFFFFF);
    EXPECT_EQ(Ctx()->syncOffsetMs, 0);
    AgentMsgTime(0);
    EXPECT_EQ(Client(), AgentGetSyncTime()) << "the next time message catches it up";
    PathPoint p;
    AgentGetPoint(&p, 1);
    EXPECT_EQ(p.position.x, 1000);
}

// The same moves, with or without a clock set in the middle, end at the same
// points with the same arrivals in the same order.
std::vector<std::pair<AgentId, uint32_t>> RunWithClockSet(AgentClockTest* t, bool set, Vec2 ends[4]) {
    for (AgentId id = 1; id <= 4; ++id)
        AgentMsgCreate([&] {
            AgentCreateParams p{};
            p.id = id, p.agentDef = 1, p.point = At(float(id) * 50, 0), p.facing = {1, 0};
            p.facingMode = 1, p.maxSpeed = 100, p.moveSpeed = 0.5f;
            p.targetPoint = p.segmentPoint = PathPointInvalid();
            return p;
        }());
    for (AgentId id = 1; id <= 4; ++id) {
        AgentMoveTo(id, At(float(id) * 50, float(id) * 333), 0.7f, 1, id);
        AgentTurn(id, 1.5f, 0.5f, 10 + id);
    }
    (void)t;
    std::vector<std::pair<AgentId, uint32_t>> events;
    for (int step = 0; step < 1400; ++step) {
        if (set && step == 120)
            AgentMsgClockSet(0xFFFFF000u);  // wraps as it runs on
        if (step % 10 == 0)
            AgentMsgTime(160);
        AgentTick(16);
    }
    for (AgentId id = 1; id <= 4; ++id)
        AgentGetPosition(&ends[id - 1], id);
    return events;
}

TEST_F(AgentClockTest, AClockSetKeepsEveryMoveAndTurn) {
    Vec2 plain[4], set[4];
    RunWithClockSet(this, false, plain);
    auto plainLog = s_log;
    Restart();
    RunWithClockSet(this, true, set);
    auto setLog = s_log;
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(plain[i].x, set[i].x);
        EXPECT_EQ(plain[i].y, set[i].y);
    }
    ASSERT_EQ(plainLog.size(), setLog.size());
    uint32_t arrivals = 0;
    for (size_t i = 0; i < plainLog.size(); ++i) {
        EXPECT_EQ(plainLog[i].n.code, setLog[i].n.code) << i;
        EXPECT_EQ(plainLog[i].n.agent, setLog[i].n.agent) << i;
        EXPECT_EQ(plainLog[i].n.value, setLog[i].n.value) << i;
        arrivals += plainLog[i].n.code == AGENT_NOTIFY_ARRIVE;
    }
    EXPECT_EQ(arrivals, 4u);
}

} // namespace
