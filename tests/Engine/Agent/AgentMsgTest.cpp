// The server's agent messages as the message layer hands them over: decoded
// records of 4-byte slots, through the registered rows and on a real
// connection's decoder.
#include <bit>
#include <cmath>
#include <string>
#include <vector>

#include "Base/Rtl/Log.h"
#include "Engine/Agent/AgentFixture.h"
#include "Net/Msg/MsgCodec.h"
#include "Net/Msg/MsgSchemas.h"

namespace {

using Msg = std::vector<uint32_t>;

uint32_t MsgBits(float v) {
    return std::bit_cast<uint32_t>(v);
}

// The tests patch single slots by index: definition 3, position 5 and 6, facing 8 and 9, facing
// mode 10, speeds 11 and 12, radii 13 and 15, stop time 16, point time 18, velocity 20 and 21,
// target 22 and 23, segment end 26 and 27. Left as it is, the record describes a standing agent
// that walks at 100 * 0.5 = 50 units a second once ordered.
Msg CreateRecord(AgentId id, float x, float y) {
    // id, class, def, flags, pos, plane, facing, mode, max, move, radius,
    // token, team radius, stop, turn end, point time, detours, velocity,
    // target, plane, target agent, segment, plane
    return {0x20,    id,   7,    1, AGENT_FLAG_BLOCKING, MsgBits(x), MsgBits(y), 0, MsgBits(1), MsgBits(0), 1, MsgBits(100), MsgBits(0.5f), MsgBits(20), 0,
            MsgBits(10),   0,    0,    0, 0,                   MsgBits(0), MsgBits(0), MsgBits(0), MsgBits(0), 0, 0, MsgBits(0), MsgBits(0), 0};
}

class AgentMsgTest : public AgentFixture {
protected:
    // The sink goes in after the fixture's own setup and after the list is cleared, so a test
    // counts only lines logged from then on.
    void SetUp() override {
        AgentFixture::SetUp();
        s_lines.clear();
        LogAddSink(Sink);
    }
    void TearDown() override {
        // The sink comes out before the fixture is torn down, so lines from the teardown aren't
        // collected.
        LogRemoveSink(Sink);
        AgentFixture::TearDown();
    }
    // Registered as a plain function, so it is static and has no test object. Narrowing to char
    // keeps ASCII text intact, which is what the searches look for.
    static void Sink(LogSeverity, const char16_t text[]) {
        std::string line;
        for (const char16_t* c = text; *c; ++c)
            line += char(*c);
        s_lines.push_back(line);
    }
    static uint32_t Send(const Msg& r) { return AgentMsgDispatch(r.data(), nullptr); }
    // Counts the lines that contain the part, not its occurrences: a line with the text twice adds
    // one.
    static size_t   Lines(const char* part) {
        size_t n = 0;
        for (const std::string& l : s_lines)
            n += l.find(part) != std::string::npos;
        return n;
    }

    // Static because Sink has no object to reach it through. It outlives each test, hence the
    // clear in SetUp.
    static inline std::vector<std::string> s_lines;
};

// Everything a copy holds that a message could change.
struct Snapshot {
    PathPoint point, target;
    Vec2      velocity, facing;
    float     maxSpeed, moveSpeed, rate;
    uint32_t  flags, stop, turn, classData, token, facingMode;
    bool operator==(const Snapshot& o) const {
        // Compares bit patterns, since a NaN never equals itself under == and would make an
        // untouched copy look changed; this also tells -0 from +0.
        auto same = [](float a, float b) { return std::bit_cast<uint32_t>(a) == std::bit_cast<uint32_t>(b); };
        return same(point.position.x, o.point.position.x) && same(point.position.y, o.point.position.y) &&
               point.plane == o.point.plane && same(target.position.x, o.target.position.x) &&
               same(velocity.x, o.velocity.x) && same(velocity.y, o.velocity.y) && same(facing.x, o.facing.x) &&
               same(facing.y, o.facing.y) && same(maxSpeed, o.maxSpeed) && same(moveSpeed, o.moveSpeed) &&
               same(rate, o.rate) && flags == o.flags && stop == o.stop && turn == o.turn &&
               classData == o.classData && token == o.token && facingMode == o.facingMode;
    }
};

Snapshot Snap(const CAgent* a) {
    // The initialiser goes by position, so this list must follow the member order of Snapshot.
    return {a->m_point,    a->m_targetPoint, a->m_velocity,    a->m_facing,     a->m_maxSpeed,
            a->m_moveSpeed, a->m_rotationRate, a->m_flags,     a->m_timeStopMovement, a->m_timeTurnEnd,
            a->m_classData, a->m_teamToken,   a->m_facingMode};
}

TEST_F(AgentMsgTest, CreateMoveAndChangeThroughTheRows) {
    AgentMsgTime(40);
    AgentTick(0);
    ASSERT_EQ(Send(CreateRecord(5, 1000, 2000)), 1u);
    CAgent* sync = Copy(WORLD_SYNC, 5);
    CAgent* client = Copy(WORLD_CLIENT, 5);
    EXPECT_EQ(sync->m_classData, 7u);
    EXPECT_EQ(sync->m_boundingRadius, 20);
    EXPECT_EQ(sync->m_teamRadius, 10);
    EXPECT_EQ(client->m_point.position.y, 2000);

    Send({0x29, 5, MsgBits(1000), MsgBits(2500), 0, 0});
    EXPECT_EQ(sync->m_velocity.y, 50) << "the move order moves the sync copy";
    EXPECT_EQ(client->m_velocity.y, 0) << "the client copy follows through the history";
    Send({0x2B, 5, MsgBits(1.0f), 2});
    EXPECT_EQ(sync->m_moveSpeed, 1.0f);
    Send({0x24, 5, 99});
    Send({0x2F, 5, 1234});
    // The move speed is already 1.0, so the new maximum gives 200 * 1.0 = 200 units a second.
    // Either change alone would give 100.
    Send({0x27, 5, MsgBits(200)});
    EXPECT_EQ(client->m_classData, 99u);
    EXPECT_EQ(client->m_teamToken, 1234u);
    EXPECT_EQ(sync->m_maxSpeed, 200);
    EXPECT_EQ(sync->m_velocity.y, 200) << "a new max speed re-runs the order at the new speed";

    Send({0x2E, 5, MsgBits(1.0f), MsgBits(2.0f)});
    // The agent was created without free facing and is in mid-move, so the turn may be refused;
    // the check accepts either state.
    EXPECT_TRUE(sync->IsTurning() || sync->IsMoving());
    Send({0x28, 5});
    EXPECT_FALSE(sync->IsMoving());
    Send({0x2C, 5, MsgBits(3000), MsgBits(3000), 0});
    EXPECT_EQ(sync->m_point.position.x, 3000);
    EXPECT_EQ(client->m_point.position.x, 3000);
    Send({0x26, 5, AGENT_FLAG_BLOCKING | AGENT_FLAG_INVISIBLE});
    EXPECT_TRUE(client->m_flags & AGENT_FLAG_INVISIBLE);

    Send({0x22, 5, 77});
    ASSERT_EQ(Of(AGENT_NOTIFY_VALUE).size(), 1u);
    EXPECT_EQ(Of(AGENT_NOTIFY_VALUE)[0].value, 77u);
    EXPECT_EQ(Of(AGENT_NOTIFY_VALUE)[0].other, 5u);
    Send({0x22, 70000, 1});  // beyond every array: nothing
    EXPECT_EQ(Of(AGENT_NOTIFY_VALUE).size(), 1u);
    Send({0x22, 0, 0});
    EXPECT_FALSE(AgentFind(Ctx(), WORLD_SYNC, 5)) << "agent 0 clears them all";
    // Nothing above was logged, the value message for agent 70000 included: it is dropped without
    // a line.
    EXPECT_EQ(s_lines.size(), 0u);
}

TEST_F(AgentMsgTest, CreateShiftsTheClientTimesByTheClocksDifference) {
    AgentMsgTime(40);  // the client clock 40 ms behind
    uint32_t sync = AgentGetSyncTime();
    ASSERT_EQ(sync - AgentGetClientTime(), 40u);
    Msg r = CreateRecord(3, 100, 100);
    r[16] = sync + 5000;  // stop time
    r[19] = 0;
    r[20] = MsgBits(10);  // velocity
    r[22] = r[26] = MsgBits(150);  // target and segment end
    r[23] = r[27] = MsgBits(100);
    Send(r);
    EXPECT_EQ(Copy(WORLD_SYNC, 3)->m_timeStopMovement, sync + 5000);
    EXPECT_EQ(Copy(WORLD_CLIENT, 3)->m_timeStopMovement, sync + 4960);
    // A turn end of 0 means no turn. Shifting it by 40 like the stop time would wrap it to
    // 0xFFFFFFD8, which would look like a real time.
    EXPECT_EQ(Copy(WORLD_CLIENT, 3)->m_timeTurnEnd, 0u) << "0 stays none";
}

TEST_F(AgentMsgTest, ThePlayersOwnAgentKeepsItsFacing) {
    Send(CreateRecord(1, 500, 500));
    // The player's agent faces (0, 1) by a local order. The server's facing and turn that follow
    // reach the sync copy only, so the client copy keeps the direction set here.
    AgentSetFacing(1, {0, 1}, 1);
    Send({0x25, 1, MsgBits(-1), MsgBits(0), 1});
    EXPECT_EQ(Copy(WORLD_SYNC, 1)->m_facing.x, -1);
    EXPECT_EQ(Copy(WORLD_CLIENT, 1)->m_facing.y, 1);
    Send({0x2E, 1, MsgBits(0.5f), MsgBits(1)});
    EXPECT_TRUE(Copy(WORLD_SYNC, 1)->IsTurning());
    EXPECT_FALSE(Copy(WORLD_CLIENT, 1)->IsTurning());
}

TEST_F(AgentMsgTest, PositionCheckComparesTheBitPatterns) {
    Send(CreateRecord(1, 500, 600));
    // The terms are x, y, plane and the two parts of the velocity; the last three are 0 for this
    // standing agent on plane 0.
    uint32_t check = MsgBits(500) ^ MsgBits(600) ^ 0 ^ MsgBits(0) ^ MsgBits(0);
    Send({0x23, 1, check});
    EXPECT_EQ(Lines("out of sync"), 0u);
    // One flipped low bit is enough: the values must match exactly, with no tolerance for a small
    // distance.
    Send({0x23, 1, check ^ 1});
    EXPECT_EQ(Lines("Agent 1 position out of sync with server"), 1u);
    AgentDisableSyncWarning();
    // The same wrong value must add no line once the warning is off, so the count stays at 1.
    Send({0x23, 1, check ^ 1});
    EXPECT_EQ(Lines("out of sync"), 1u);
}

TEST_F(AgentMsgTest, OffTheWorldPositionsAreClampedAndTeamRadiiLowered) {
    Msg r = CreateRecord(1, -50000, 20000);
    r[15] = MsgBits(30);  // team radius above the bounding radius of 20
    Send(r);
    const AgentWorldRect& w = Ctx()->worldDims;
    CAgent* a = Copy(WORLD_SYNC, 1);
    EXPECT_EQ(a->m_point.position.x, w.x0);
    EXPECT_EQ(a->m_point.position.y, w.y1);
    EXPECT_EQ(a->m_teamRadius, 20);
    // 1e30 is far out but finite, so it is clamped to the edge of the world. Infinity and NaN are
    // refused instead, as the malformed cases show.
    Send({0x29, 1, MsgBits(1e30f), MsgBits(100), 0, 0});
    EXPECT_EQ(a->m_targetPoint.position.x, w.x1);
    Send({0x2C, 1, MsgBits(-1e30f), MsgBits(5), 0});
    EXPECT_EQ(Copy(WORLD_CLIENT, 1)->m_point.position.x, w.x0);
}

TEST_F(AgentMsgTest, MalformedMessagesAreDroppedWithOneLineAndChangeNothing) {
    Send(CreateRecord(1, 500, 500));
    // Leaves agent 1 in mid-move, so a refused message that stopped or restarted it would show in
    // the snapshots.
    Send({0x29, 1, MsgBits(900), MsgBits(500), 0, 0});
    Send({0x2E, 1, MsgBits(1.0f), MsgBits(0.5f)});
    const float nan = NAN, inf = INFINITY;
    // The create cases with a bad field use the free id 2, and the bad-field cases of other agent
    // messages use the live agent 1, so that the field named is the reason for the refusal. Some
    // values sit just past their limit: 60001 ms is one over a minute.
    struct Case {
        const char* what;
        Msg      msg;
    } cases[] = {
        {"no agent", {0x28, 9}},
        {"id at the limit", {0x28, AGENT_ID_LIMIT}},
        {"create for an id that exists", CreateRecord(1, 10, 10)},
        {"definition out of range", [] { Msg r = CreateRecord(2, 10, 10); r[3] = 9; return r; }()},
        {"definition unregistered", [] { Msg r = CreateRecord(2, 10, 10); r[3] = 8; return r; }()},  // no client module registers 8
        {"create at NaN", CreateRecord(2, nan, 10)},
        {"zero facing", [] { Msg r = CreateRecord(2, 10, 10); r[8] = r[9] = MsgBits(0); return r; }()},
        {"facing NaN", [nan] { Msg r = CreateRecord(2, 10, 10); r[9] = MsgBits(nan); return r; }()},
        {"facing mode 16", [] { Msg r = CreateRecord(2, 10, 10); r[10] = 16; return r; }()},
        {"negative speed", [] { Msg r = CreateRecord(2, 10, 10); r[11] = MsgBits(-1); return r; }()},
        {"radius NaN", [nan] { Msg r = CreateRecord(2, 10, 10); r[13] = MsgBits(nan); return r; }()},
        {"negative radius", [] { Msg r = CreateRecord(2, 10, 10); r[13] = MsgBits(-1); return r; }()},
        {"time of 2^31", {0x1E, 0x80000000u}},
        // Every due event of the span would run in the one call.
        {"time of more than a minute", {0x1E, 60001}},
        {"facing zero", {0x25, 1, MsgBits(0), MsgBits(0), 1}},
        {"facing infinite", {0x25, 1, MsgBits(inf), MsgBits(0), 1}},
        {"facing mode", {0x25, 1, MsgBits(1), MsgBits(0), 16}},
        {"max speed negative", {0x27, 1, MsgBits(-1)}},
        {"max speed NaN", {0x27, 1, MsgBits(nan)}},
        {"move to NaN", {0x29, 1, MsgBits(nan), MsgBits(0), 0, 0}},
        {"move to infinity", {0x2A, 1, MsgBits(inf), MsgBits(0), 0, 0, 0}},
        {"teleport to NaN", {0x2C, 1, MsgBits(5), MsgBits(nan), 0}},
        {"move speed 0", {0x2B, 1, MsgBits(0), 1}},
        {"move speed 2", {0x2B, 1, MsgBits(2), 1}},
        {"move speed mode", {0x2B, 1, MsgBits(0.5f), 16}},
        {"turn NaN", {0x2E, 1, MsgBits(nan), MsgBits(1)}},
        {"turn past PI", {0x2E, 1, MsgBits(4), MsgBits(1)}},
        {"turn rate 0", {0x2E, 1, MsgBits(1), MsgBits(0)}},
        {"turn rate NaN", {0x2E, 1, MsgBits(1), MsgBits(nan)}},
        {"destroy of no agent", {0x21, 3}},
    };
    for (const Case& c : cases) {
        Snapshot sync = Snap(Copy(WORLD_SYNC, 1)), client = Snap(Copy(WORLD_CLIENT, 1));
        uint32_t times[2] = {AgentGetSyncTime(), AgentGetClientTime()};
        size_t before = s_lines.size();
        Ctx()->refusalCount = 0;  // each case logs its own line
        // A dropped message returns 1 as well, so the result doesn't tell a refusal from a
        // success; the log line does.
        EXPECT_EQ(Send(c.msg), 1u) << c.what;
        EXPECT_EQ(s_lines.size(), before + 1) << c.what;
        EXPECT_TRUE(Snap(Copy(WORLD_SYNC, 1)) == sync) << c.what;
        EXPECT_TRUE(Snap(Copy(WORLD_CLIENT, 1)) == client) << c.what;
        EXPECT_EQ(AgentGetSyncTime(), times[0]) << c.what;
        EXPECT_EQ(AgentGetClientTime(), times[1]) << c.what;
        EXPECT_FALSE(AgentFind(Ctx(), WORLD_SYNC, 2)) << c.what;
        Send(c.msg);
        EXPECT_EQ(s_lines.size(), before + 1) << c.what << ": once per id and reason";
    }
    // An endless turn is not out of range.
    Send({0x28, 1});
    // The stop just before is needed, since an agent without free facing doesn't turn while it
    // moves.
    Send({0x2E, 1, MsgBits(-INFINITY), MsgBits(1)});
    EXPECT_EQ(Copy(WORLD_SYNC, 1)->m_targetAngle, -INFINITY);
}

// The server's clocks wrap: an event due at the time 0 is an event like any other.
TEST_F(AgentMsgTest, AnEventDueAtTheWrappedTimeZeroRuns) {
    Msg r = CreateRecord(1, 10, 10);
    r[16] = 1000;  // stops at 1000, walking east
    r[20] = MsgBits(0.5f);
    r[22] = r[26] = MsgBits(510);
    r[23] = r[27] = MsgBits(10);
    ASSERT_EQ(Send(r), 1u);
    ASSERT_TRUE(Copy(WORLD_SYNC, 1)->IsLinked());
    uint32_t due = Copy(WORLD_SYNC, 1)->GetTargetMs();
    ASSERT_NE(due, 0u);
    // Setting the clock to 2^32 - due moves the event from due to 0. Were due 63, for instance,
    // the clock would become 0xFFFFFFC1, which is 63 ms before the wrap.
    Send({0x1F, 0u - due});  // every pending time moves back by as much
    EXPECT_EQ(Copy(WORLD_SYNC, 1)->GetTargetMs(), 0u);
    // Runs through the wrap to time 1, just past the event. Code that took a due time of 0 for no
    // event would leave it waiting.
    EXPECT_EQ(Send({0x1E, due + 1}), 1u);
    EXPECT_EQ(AgentGetSyncTime(), 1u);
    // A new due time shows that the event ran and that the next one was scheduled.
    EXPECT_NE(Copy(WORLD_SYNC, 1)->GetTargetMs(), 0u);
}

TEST_F(AgentMsgTest, AClockSetWithNotificationsPendingDeliversThemFirst) {
    Create(1, {100, 100});
    // Posted straight into the queue and not yet delivered. No tick follows in this test, so the
    // clock message itself must hand it out.
    AgentNotifyPost(Ctx(), AGENT_NOTIFY_VALUE, 1, 0, 5);
    Send({0x1F, 123456});
    EXPECT_EQ(Of(AGENT_NOTIFY_VALUE).size(), 1u);
    EXPECT_EQ(AgentGetSyncTime(), 123456u);
    EXPECT_EQ(AgentGetClientTime(), 123456u);
}

TEST_F(AgentMsgTest, TheRowsDecodeOnAConnection) {
    constexpr uint32_t kProtocol = 0x3D;
    AgentRegisterMessages(kProtocol);
    MsgChannel* channel = MsgChannelAcquire(kProtocol, nullptr, nullptr);
    ASSERT_TRUE(channel);
    for (uint32_t id = 0x1E; id <= 0x2F; ++id)
        EXPECT_TRUE(MsgChannelGetRecvFormat(channel, id)) << id;
    EXPECT_TRUE(MsgChannelGetSendFormat(channel, 0x0C));
    EXPECT_TRUE(MsgChannelGetSendFormat(channel, 0x0D));

    // The server's end encodes a create and a move; the client's decoder
    // calls the handlers.
    uint32_t maxRecv = 0;
    // The channel is acquired a second time to get maxRecv, which sizes the record buffer that the
    // decoder writes into.
    MsgChannelRelease(channel);
    channel = MsgChannelAcquire(kProtocol, nullptr, &maxRecv);
    std::vector<uint8_t> wire;
    // The lambda captures nothing; the byte vector comes in through param instead, and the encoded
    // bytes of both messages are appended to it.
    MsgWriter writer = {[](void* param, const void* bytes, uint32_t count) {
                            auto* out = static_cast<std::vector<uint8_t>*>(param);
                            out->insert(out->end(), static_cast<const uint8_t*>(bytes),
                                        static_cast<const uint8_t*>(bytes) + count);
                        },
                        &wire};
    Msg create = CreateRecord(4, 700, 800);
    Msg move   = {0x29, 4, MsgBits(700), MsgBits(1800), 0, 0};
    // The create goes first, because the move needs its agent. Encoding with the client's receive
    // rows produces bytes laid out as its decoder expects them.
    for (const Msg* r : {&create, &move}) {
        const MsgRecvRow* row = MsgChannelGetRecvFormat(channel, (*r)[0]);
        MsgEncode({row->format, row->count}, r->data(), uint32_t(r->size() * 4), false, writer);
    }
    std::vector<uint8_t> record(maxRecv);
    MsgDecoder decoder;
    MsgDecoderInit(&decoder, channel, record.data());
    EXPECT_TRUE(MsgDecode(&decoder, wire.data(), uint32_t(wire.size()), nullptr));
    MsgChannelRelease(channel);
    MsgChannelUnregister(kProtocol, nullptr);
    ASSERT_TRUE(AgentFind(Ctx(), WORLD_SYNC, 4));
    EXPECT_EQ(Copy(WORLD_SYNC, 4)->m_velocity.y, 50);
}

} // namespace

namespace {

// A server that creates as many agents as there are ids in one 64-ms slot:
// every copy is due at the slot's end, which is no loop of one event.
class AgentFloodTest : public AgentMsgTest, public ::testing::WithParamInterface<uint32_t> {};

TEST_P(AgentFloodTest, CreatesInOneSlotAreAllTakenWithOneLine) {
    const uint32_t count = GetParam();
    // The line's rate limit runs on a clock of the test's own: on a loaded
    // machine the flood takes longer than the limit's period in real time.
    Ctx()->refuseClock = [] { return uint32_t(1000); };
    // Room for every agent a few cells apart, so that none meets another.
    AgentSetWorldRect({0, 0, 240000, 240000});
    uint32_t now  = AgentGetSyncTime();
    // A square grid, 256 to a row. With 65535 agents the last row is 255, at 400 + 900 * 255 =
    // 229900, and even the 200 units that each agent walks along x leave everything inside the
    // 240000 of the world.
    uint32_t side = 256;
    for (uint32_t i = 0; i < count; ++i) {
        float x = 400 + 900.0f * float(i % side), y = 400 + 900.0f * float(i / side);
        Msg   r = CreateRecord(i + 1, x, y);
        // 200 units at 10 a second take 20 s, so no agent arrives within the few slots that the
        // test runs.
        r[16]   = now + 20000;  // stop time: walking along x at 10 units a second
        r[18]   = now;
        r[20]   = MsgBits(10);
        r[22] = r[26] = MsgBits(x + 200);
        r[23] = r[27] = MsgBits(y);
        Send(r);
    }
    EXPECT_EQ(Lines("dropped"), 0u);
    for (uint32_t w : {WORLD_SYNC, WORLD_CLIENT})
        EXPECT_GE(Queue(w).Count(), count) << "every copy waits for its slot";
    // Takes the sync clock past the end of the slot; the ticks do the same for the client clock.
    // The copies then fall due together, more than 4095 in each world, and each must still be
    // found afterwards.
    Send({0x1E, 64});
    AgentTick(64);
    AgentTick(64);
    for (uint32_t id = 1; id <= count; ++id) {
        ASSERT_TRUE(AgentFind(Ctx(), WORLD_SYNC, id)) << id;
        ASSERT_TRUE(AgentFind(Ctx(), WORLD_CLIENT, id)) << id;
    }
    EXPECT_GT(Copy(WORLD_SYNC, count)->GetPointAt(AgentGetSyncTime()).position.x,
              Copy(WORLD_SYNC, count)->m_point.position.x - 1);
    // One line stands for both worlds and thousands of events: it is rate-limited, and the fixed
    // clock keeps the period from running out.
    EXPECT_EQ(s_lines.size(), 1u) << (s_lines.empty() ? "" : s_lines[0]);
    EXPECT_EQ(Lines("Agent timer: more than 4095 events at"), 1u);
}

// 65,535 is every id there is: 0 names no agent.
INSTANTIATE_TEST_SUITE_P(Slot, AgentFloodTest, ::testing::Values(5000u, AGENT_ID_LIMIT - 1));

// At namespace scope, so that the clock lambda can read it without a capture while the test moves
// it on.
uint32_t s_refuseNow = 0;

TEST_F(AgentMsgTest, RefusalsKeepASmallTableAndOneLinePerReasonAndPeriod) {
    Ctx()->refuseClock = [] { return s_refuseNow; };
    s_refuseNow        = 1000;
    // A hostile server names every id with a message for no agent.
    for (uint32_t id = 1; id < AGENT_ID_LIMIT; ++id)
        Send({0x28, id});
    // All 65535 messages share one entry, because the table goes by message and reason and not by
    // agent id. Otherwise it would grow with each id named.
    EXPECT_EQ(Lines("dropped (no such agent)"), 1u);
    EXPECT_EQ(Ctx()->refusalCount, 1u);
    // One millisecond short of the period the message is still silent, but it is counted.
    s_refuseNow += AGENT_REFUSE_LOG_MS - 1;
    Send({0x28, 1});
    EXPECT_EQ(Lines("dropped"), 1u);
    s_refuseNow += 1;
    Send({0x28, 2});
    // The loop dropped 65534 messages silently after the first, and one more came just before the
    // period ended, which makes the 65535 reported here.
    EXPECT_EQ(Lines("Agent 2: message 0x28 dropped (no such agent); 65535 more since the last line"), 1u);

    // Another reason or message is a line of its own at once; more reasons
    // than the table holds give up the one logged longest ago.
    Send({0x2D, 3});
    EXPECT_EQ(Lines("message 0x2D dropped"), 1u);
    for (uint32_t id = 0x30; id < 0x30 + AGENT_REFUSALS; ++id) {
        // The new entries get later times than those of 0x28 and 0x2D, so these two are the oldest
        // and make room once the table is full.
        s_refuseNow += 1;
        Send({id, 1});
    }
    EXPECT_EQ(Ctx()->refusalCount, AGENT_REFUSALS);
    EXPECT_EQ(Lines("not an agent message"), AGENT_REFUSALS);
    Send({0x28, 4});
    EXPECT_EQ(Lines("Agent 4: message 0x28 dropped (no such agent)"), 1u) << "its entry was given up";
}

} // namespace
