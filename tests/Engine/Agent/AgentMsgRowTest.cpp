// Every server agent message field by field: the records are built by field
// name from the protocol's own table below (ids, codes, order), so a handler
// reading a neighbouring slot shows as a value landing in the wrong place.
#include <bit>
#include <cstring>
#include <string>
#include <vector>

#include "Engine/Agent/AgentFixture.h"
#include "support/LogCapture.h"
#include "Net/Msg/MsgSchemas.h"

namespace {

using Msg = std::vector<uint32_t>;

// A record slot holds a float's bit pattern, not its value: 1.0f travels as 0x3F800000, while a
// plain cast would turn 0.5f into 0.
uint32_t RowBits(float v) {
    return std::bit_cast<uint32_t>(v);
}

struct Field {
    const char* name;
    uint32_t    code;
};

// The order of the fields is the order of their slots. The id itself is no field; it takes slot 0
// of the record and format[0] of the schema.
struct Row {
    uint32_t           id;
    std::vector<Field> fields;
};

// The protocol's receive table: message id, then each field's name and code.
const std::vector<Row>& Rows() {
    // The rows stand in the order in which the messages are registered, since the schema test
    // compares the two tables index by index. They are built once and never change, so the
    // references RowOf returns stay valid.
    static const std::vector<Row> rows = {
        {0x1E, {{"elapsed", 0x404}}},
        {0x1F, {{"time", 0x404}}},
        {0x20,
         {{"agent", 0x404},         {"class data", 0x404},     {"definition", 0x104},   {"flags", 0x104},
          {"position", 0x12},       {"plane", 0x204},          {"facing", 0x2},         {"facing mode", 0x104},
          {"max speed", 0x21},      {"move speed", 0x1},       {"bounding radius", 0x404}, {"team token", 0x404},
          {"team radius", 0x404},   {"stop time", 0x404},      {"turn end", 0x404},     {"point time", 0x404},
          {"detour count", 0x404},  {"velocity", 0x2},         {"target", 0x12},        {"target plane", 0x204},
          {"target agent", 0x404},  {"segment end", 0x12},     {"segment plane", 0x204}}},
        {0x21, {{"agent", 0x404}}},
        {0x22, {{"agent", 0x404}, {"value", 0x404}}},
        {0x23, {{"agent", 0x404}, {"check", 0x404}}},
        {0x24, {{"agent", 0x404}, {"class data", 0x404}}},
        {0x25, {{"agent", 0x404}, {"direction", 0x2}, {"facing mode", 0x104}}},
        {0x26, {{"agent", 0x404}, {"flags", 0x104}}},
        {0x27, {{"agent", 0x404}, {"max speed", 0x21}}},
        {0x28, {{"agent", 0x404}}},
        {0x29, {{"agent", 0x404}, {"target", 0x12}, {"target plane", 0x204}, {"current plane", 0x204}}},
        {0x2A,
         {{"agent", 0x404},
          {"target", 0x12},
          {"target plane", 0x204},
          {"current plane", 0x204},
          {"target agent", 0x404}}},
        {0x2B, {{"agent", 0x404}, {"move speed", 0x1}, {"facing mode", 0x104}}},
        {0x2C, {{"agent", 0x404}, {"position", 0x12}, {"plane", 0x204}}},
        {0x2D, {{"agent", 0x404}}},
        {0x2E, {{"agent", 0x404}, {"angle", 0x404}, {"rate", 0x404}}},
        {0x2F, {{"agent", 0x404}, {"team token", 0x404}}},
    };
    return rows;
}

const Row& RowOf(uint32_t id) {
    for (const Row& r : Rows()) {
        if (r.id == id)
            return r;
    }
    // ADD_FAILURE marks the test as failed without leaving the function, so it works where a value
    // must be returned; the first row keeps the reference valid.
    ADD_FAILURE() << "no row " << id;
    return Rows()[0];
}

// Two-float fields take two slots of the decoded record.
uint32_t Width(uint32_t code) {
    return code == 0x12 || code == 0x2 ? 2 : 1;
}

// One named field to fill in: two slots for a position, direction or velocity, one for anything
// else.
struct Value {
    const char*           name;
    std::vector<uint32_t> slots;
};

// The decoded record of message id with the named fields set, the rest 0.
Msg Wire(uint32_t id, std::initializer_list<Value> values) {
    const Row& row = RowOf(id);
    Msg        msg = {id};
    // Sizes the record for the whole row first, so that fields not named read as 0. Message 0x29
    // gets 1 + 1 + 2 + 1 + 1 = 6 slots.
    for (const Field& f : row.fields)
        msg.resize(msg.size() + Width(f.code), 0);
    for (const Value& v : values) {
        // Slot 0 is the id, so the walk starts at 1 and adds each field's width until the name
        // matches: in 0x29 the agent is slot 1, the target 2 and 3, its plane 4 and the current
        // plane 5.
        uint32_t slot  = 1;
        bool     found = false;
        for (const Field& f : row.fields) {
            if (std::string(f.name) == v.name) {
                EXPECT_EQ(v.slots.size(), Width(f.code)) << v.name;
                for (size_t i = 0; i < v.slots.size(); ++i)
                    msg[slot + i] = v.slots[i];
                found = true;
                break;
            }
            slot += Width(f.code);
        }
        // Without this check a misspelt name would leave its field at 0, and the test would go on
        // with a different message.
        EXPECT_TRUE(found) << std::hex << id << " has no field " << v.name;
    }
    return msg;
}

class AgentMsgRowTest : public AgentFixture {
protected:
    static void Send(const Msg& m) { EXPECT_EQ(AgentMsgDispatch(m.data(), nullptr), 1u); }
    // A standing agent as the server creates it.
    static void CreateAt(AgentId id, float x, float y, uint32_t flags = 0) {
        // Fields not named here stay 0, among them the stop time, velocity and target, so the
        // agent stands. Once ordered to move it walks at 100 * 0.5 = 50 units a second.
        Send(Wire(0x20, {{"agent", {id}},
                           {"definition", {DEF}},
                           {"flags", {flags}},
                           {"position", {RowBits(x), RowBits(y)}},
                           {"facing", {RowBits(1), RowBits(0)}},
                           {"facing mode", {1}},
                           {"max speed", {RowBits(100)}},
                           {"move speed", {RowBits(0.5f)}},
                           {"bounding radius", {RowBits(20)}},
                           {"team radius", {RowBits(10)}}}));
    }
};

TEST_F(AgentMsgRowTest, TheRegisteredSchemaIsTheProtocolsTable) {
    // The sizes must match before the loop, which indexes both tables with one counter.
    ASSERT_EQ(g_msgGameAgentMovementRecvCount, Rows().size());
    for (uint32_t i = 0; i < g_msgGameAgentMovementRecvCount; ++i) {
        const MsgSendRow& schema = g_msgGameAgentMovementRecv[i];
        const Row&        row    = Rows()[i];
        // The schema's count takes in the id in format[0], hence one more than the row's fields.
        ASSERT_EQ(schema.count, row.fields.size() + 1) << std::hex << row.id;
        EXPECT_EQ(schema.format[0], row.id);
        for (size_t f = 0; f < row.fields.size(); ++f)
            EXPECT_EQ(schema.format[f + 1], row.fields[f].code) << std::hex << row.id << " " << row.fields[f].name;
    }
    ASSERT_EQ(g_msgGameAgentMovementSendCount, 2u);
    EXPECT_EQ(g_msgGameAgentMovementSend[0].format[0], 0x0Cu);
    EXPECT_EQ(g_msgGameAgentMovementSend[1].format[0], 0x0Du);
}

TEST_F(AgentMsgRowTest, CreateTakesEveryField) {
    uint32_t now = AgentGetSyncTime();
    // With both clocks equal, the times in the message go into both copies unchanged. Otherwise
    // the client copy's stop time would be shifted by the difference, and the checks shared by
    // both worlds would fail.
    ASSERT_EQ(now, AgentGetClientTime());
    // Values of the same kind differ from each other: the planes are 4, 5 and 6, the radii 30 and
    // 12, and the target and the segment end lie 10 units apart in x. Swapping two such slots
    // therefore fails a check.
    Send(Wire(0x20, {{"agent", {6}},
                       {"class data", {0xC1A55}},
                       {"definition", {DEF}},
                       {"flags", {AGENT_FLAG_BLOCKING | AGENT_FLAG_FREE_FACING}},
                       {"position", {RowBits(1000), RowBits(2000)}},
                       {"plane", {4}},
                       {"facing", {RowBits(0.6f), RowBits(0.8f)}},
                       {"facing mode", {3}},
                       {"max speed", {RowBits(120)}},
                       {"move speed", {RowBits(0.25f)}},
                       {"bounding radius", {RowBits(30)}},
                       {"team token", {0x7E}},
                       {"team radius", {RowBits(12)}},
                       {"stop time", {now + 5000}},
                       {"turn end", {0}},
                       {"point time", {now}},
                       {"detour count", {2}},
                       {"velocity", {RowBits(6), RowBits(0)}},
                       {"target", {RowBits(1030), RowBits(2000)}},
                       {"target plane", {5}},
                       {"target agent", {0}},
                       {"segment end", {RowBits(1020), RowBits(2000)}},
                       {"segment plane", {6}}}));
    for (uint32_t world : {WORLD_SYNC, WORLD_CLIENT}) {
        SCOPED_TRACE(world);
        CAgent* a = Copy(world, 6);
        EXPECT_EQ(a->m_classData, 0xC1A55u);
        EXPECT_EQ(a->m_agentDef, DEF);
        // The mask keeps the flags that a message can carry and leaves out the bits that the copy
        // sets for itself.
        EXPECT_EQ(a->m_flags & 0xFF, AGENT_FLAG_BLOCKING | AGENT_FLAG_FREE_FACING);
        EXPECT_EQ(a->m_point.position.x, 1000);
        EXPECT_EQ(a->m_point.position.y, 2000);
        EXPECT_EQ(a->m_point.plane, 4u);
        // The facing is taken as sent. Mode 3 is stored but not applied to it: running (0.6, 0.8)
        // through that mode would give about (0.18, 0.98).
        EXPECT_FLOAT_EQ(a->m_facing.x, 0.6f);
        EXPECT_FLOAT_EQ(a->m_facing.y, 0.8f);
        EXPECT_EQ(a->m_facingMode, 3u);
        EXPECT_EQ(a->m_maxSpeed, 120);
        EXPECT_EQ(a->m_moveSpeed, 0.25f);
        EXPECT_EQ(a->m_boundingRadius, 30);
        EXPECT_EQ(a->m_teamToken, 0x7Eu);
        EXPECT_EQ(a->m_teamRadius, 12);
        EXPECT_EQ(a->m_timeStopMovement, now + 5000);
        EXPECT_EQ(a->m_timeTurnEnd, 0u);
        EXPECT_EQ(a->m_timePoint, now);
        EXPECT_EQ(a->m_detourCount, 2u);
        EXPECT_EQ(a->m_velocity.x, 6);
        EXPECT_EQ(a->m_velocity.y, 0);
        EXPECT_EQ(a->m_targetPoint.position.x, 1030);
        EXPECT_EQ(a->m_targetPoint.plane, 5u);
        EXPECT_EQ(a->m_targetAgent, 0u);
        EXPECT_EQ(a->m_segmentPoint.position.x, 1020);
        EXPECT_EQ(a->m_segmentPoint.plane, 6u);
    }
    // The target agent is taken with the movement.
    Send(Wire(0x20, {{"agent", {7}}, {"definition", {DEF}}, {"position", {RowBits(10), RowBits(10)}},
                       {"facing", {RowBits(1), RowBits(0)}}, {"move speed", {RowBits(0.5f)}}, {"stop time", {now + 100}},
                       {"point time", {now}}, {"target", {RowBits(20), RowBits(10)}}, {"target agent", {6}},
                       {"segment end", {RowBits(20), RowBits(10)}}}));
    EXPECT_EQ(Copy(WORLD_SYNC, 7)->m_targetAgent, 6u);
}

// The move orders: the target with its own plane, the mover's current plane,
// and (0x2A) the agent moved to, on the sync copy alone.
TEST_F(AgentMsgRowTest, MoveOrdersTakeTheTargetAgentAndBothPlanes) {
    CreateAt(5, 1000, 1000);
    CreateAt(9, 1200, 1000);
    struct Case {
        uint32_t id;
        AgentId  targetAgent;
    } cases[] = {{0x29, 0}, {0x2A, 9}};
    // Each pass ends with a stop and a teleport back to (1000, 1000) on plane 0, so that the
    // second order starts where the first did and can't pass on planes left over from it.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        Msg m = Wire(c.id, {{"agent", {5}},
                              {"target", {RowBits(1200), RowBits(2300)}},
                              {"target plane", {7}},
                              {"current plane", {3}}});
        // Only 0x2A has the target agent field, and Wire fails the test for a name that the row
        // lacks, so its record is built separately.
        if (c.targetAgent)
            m = Wire(c.id, {{"agent", {5}},
                              {"target", {RowBits(1200), RowBits(2300)}},
                              {"target plane", {7}},
                              {"current plane", {3}},
                              {"target agent", {c.targetAgent}}});
        Send(m);
        CAgent* sync = Copy(WORLD_SYNC, 5);
        EXPECT_EQ(sync->m_targetPoint.position.x, 1200);
        EXPECT_EQ(sync->m_targetPoint.position.y, 2300);
        EXPECT_EQ(sync->m_targetPoint.plane, 7u) << "the target keeps its own plane";
        EXPECT_EQ(sync->m_point.plane, 3u) << "the mover stands on the current plane until it gets there";
        EXPECT_EQ(sync->m_targetAgent, c.targetAgent);
        EXPECT_TRUE(sync->IsMoving());
        CAgent* client = Copy(WORLD_CLIENT, 5);
        EXPECT_EQ(client->m_point.plane, 0u) << "the client copy follows through the history";
        EXPECT_FALSE(client->IsMoving());
        // The position check the server computes covers the current plane.
        Send(Wire(0x28, {{"agent", {5}}}));
        Send(Wire(0x2C, {{"agent", {5}}, {"position", {RowBits(1000), RowBits(1000)}}, {"plane", {0}}}));
    }
}

// A server "move to agent": the sync copy stops on meeting the agent it was
// sent to instead of going round it, and a client copy brought in line with
// it stops there too and says so with that agent's id.
TEST_F(AgentMsgRowTest, MoveToAgentStopsAtThatAgentAndNamesIt) {
    // Agent 9 stands 400 units up the line and the target lies 200 units beyond it, so the
    // straight way leads into agent 9 before the target is reached.
    CreateAt(5, 1000, 1000, AGENT_FLAG_BLOCKING);
    CreateAt(9, 1000, 1400, AGENT_FLAG_BLOCKING);
    Send(Wire(0x2A, {{"agent", {5}},
                     {"target", {RowBits(1000), RowBits(1600)}},
                     {"target plane", {0}},
                     {"current plane", {0}},
                     {"target agent", {9}}}));
    AgentResyncAll();
    // 400 units at 50 a second.
    for (int i = 0; i < 100; ++i) {
        // The message moves the sync clock and the tick moves the client clock. Both get the same
        // 100 ms, so the worlds stay in step. The loop's 10 s would cover 500 units, enough to
        // reach agent 9 but not the target.
        Send(Wire(0x1E, {{"elapsed", {100}}}));
        AgentTick(100);
    }
    CAgent* sync = Copy(WORLD_SYNC, 5);
    EXPECT_FALSE(sync->IsMoving());
    EXPECT_EQ(sync->m_point.position.x, 1000) << "no detour round its target";
    EXPECT_GT(sync->m_point.position.y, 1250) << "stopped where the two agents meet";
    // Both bounding radii are 20, so the agents touch when their centres are 40 units apart, at y
    // = 1360.
    EXPECT_LE(sync->m_point.position.y, 1400 - 40);
    std::vector<AgentNotification> arrived = Of(AGENT_NOTIFY_ARRIVE);
    // Both copies stop, but only the client world reports it, hence one arrival and not two.
    ASSERT_EQ(arrived.size(), 1u);
    EXPECT_EQ(arrived[0].other, 9u);
}

TEST_F(AgentMsgRowTest, EveryOtherMessageField) {
    CreateAt(5, 1000, 1000);
    // These pointers are used until 0x21 destroys the agent near the end; from there on the test
    // looks the id up instead.
    CAgent* sync   = Copy(WORLD_SYNC, 5);
    CAgent* client = Copy(WORLD_CLIENT, 5);

    Send(Wire(0x24, {{"agent", {5}}, {"class data", {0xABCD}}}));
    EXPECT_EQ(sync->m_classData, 0xABCDu);
    EXPECT_EQ(client->m_classData, 0xABCDu);

    // Mode 4 faces away from the direction.
    Send(Wire(0x25, {{"agent", {5}}, {"direction", {RowBits(0.6f), RowBits(-0.8f)}}, {"facing mode", {4}}}));
    // Mode 4 only negates the direction, which involves no rounding, so the facing is compared
    // exactly.
    for (CAgent* a : {sync, client}) {
        EXPECT_EQ(a->m_facing.x, -0.6f);
        EXPECT_EQ(a->m_facing.y, 0.8f);
    }

    Send(Wire(0x26, {{"agent", {5}}, {"flags", {AGENT_FLAG_INVISIBLE | AGENT_FLAG_ALWAYS_DETOUR}}}));
    EXPECT_EQ(sync->m_flags & 0xFF, AGENT_FLAG_INVISIBLE | AGENT_FLAG_ALWAYS_DETOUR);
    EXPECT_EQ(client->m_flags & 0xFF, AGENT_FLAG_INVISIBLE | AGENT_FLAG_ALWAYS_DETOUR);

    Send(Wire(0x27, {{"agent", {5}}, {"max speed", {RowBits(250)}}}));
    EXPECT_EQ(sync->m_maxSpeed, 250);
    EXPECT_EQ(client->m_maxSpeed, 250);

    // The client copy still has the 0.5 from CreateAt, which tells an untouched speed from one
    // that was overwritten with 0.75.
    Send(Wire(0x2B, {{"agent", {5}}, {"move speed", {RowBits(0.75f)}}, {"facing mode", {2}}}));
    EXPECT_EQ(sync->m_moveSpeed, 0.75f);
    EXPECT_EQ(sync->m_facingMode, 2u);
    EXPECT_EQ(client->m_moveSpeed, 0.5f) << "the speed changes the sync copy alone";

    Send(Wire(0x2C, {{"agent", {5}}, {"position", {RowBits(3000), RowBits(4000)}}, {"plane", {2}}}));
    for (CAgent* a : {sync, client}) {
        EXPECT_EQ(a->m_point.position.x, 3000);
        EXPECT_EQ(a->m_point.position.y, 4000);
        EXPECT_EQ(a->m_point.plane, 2u);
    }

    // The check is the server's: the bits of x, y, plane and the velocity.
    uint32_t check = RowBits(3000) ^ RowBits(4000) ^ 2u ^ RowBits(0) ^ RowBits(0);
    // Capturing starts here, so the log holds only what the position checks write. The agent
    // stands, so the velocity terms of the check are 0, and its position and plane are those of
    // the teleport above.
    LogCapture log;
    Send(Wire(0x23, {{"agent", {5}}, {"check", {check}}}));
    EXPECT_TRUE(log.lines.empty());
    // The XOR with 2 cancels the plane and gives the check for plane 0. It is the value that a
    // handler leaving the plane out would accept.
    Send(Wire(0x23, {{"agent", {5}}, {"check", {check ^ 2u}}}));
    EXPECT_EQ(log.Count(u"Agent 5 position out of sync with server"), 1u);

    Send(Wire(0x2E, {{"agent", {5}}, {"angle", {RowBits(1.25f)}}, {"rate", {RowBits(2.5f)}}}));
    EXPECT_EQ(sync->m_targetAngle, 1.25f);
    EXPECT_EQ(sync->m_rotationRate, 2.5f);
    EXPECT_EQ(client->m_targetAngle, 1.25f);
    Send(Wire(0x2D, {{"agent", {5}}}));
    EXPECT_FALSE(sync->IsTurning());
    EXPECT_FALSE(client->IsTurning());

    Send(Wire(0x2F, {{"agent", {5}}, {"team token", {0x1234}}}));
    EXPECT_EQ(sync->m_teamToken, 0x1234u);
    EXPECT_EQ(client->m_teamToken, 0x1234u);

    // Gives 0x28 a move to stop. The ASSERT matters because the check after the stop would also
    // pass on an agent that had never moved.
    Send(Wire(0x29, {{"agent", {5}}, {"target", {RowBits(3000), RowBits(4500)}}, {"target plane", {2}}, {"current plane", {2}}}));
    ASSERT_TRUE(sync->IsMoving());
    Send(Wire(0x28, {{"agent", {5}}}));
    EXPECT_FALSE(sync->IsMoving());

    Send(Wire(0x22, {{"agent", {5}}, {"value", {0xBEEF}}}));
    // The size is asserted, not just expected, because the next line reads element 0.
    ASSERT_EQ(Of(AGENT_NOTIFY_VALUE).size(), 1u);
    EXPECT_EQ(Of(AGENT_NOTIFY_VALUE)[0].value, 0xBEEFu);

    Send(Wire(0x21, {{"agent", {5}}}));
    EXPECT_FALSE(AgentFind(Ctx(), WORLD_SYNC, 5));
    EXPECT_FALSE(AgentFind(Ctx(), WORLD_CLIENT, 5));

    // 0x1F sets the clock outright, whatever it was, and 0x1E adds to it: 900000 + 64 = 900064.
    Send(Wire(0x1F, {{"time", {900000}}}));
    EXPECT_EQ(AgentGetSyncTime(), 900000u);
    Send(Wire(0x1E, {{"elapsed", {64}}}));
    EXPECT_EQ(AgentGetSyncTime(), 900064u);
}

} // namespace
