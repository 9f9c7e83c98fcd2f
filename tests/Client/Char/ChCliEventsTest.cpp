// The server's agent events and effects fed through the real formats: which
// view calls each event stream makes (codes and argument words), the pending
// words of the dispatcher, the records and pools they change, and the
// malformed values that are dropped with a log line.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <vector>

#include "Client/AgentView/AvCharData.h"
#include "Client/AgentView/AvCharEffect.h"
#include "Client/Char/CharMsg.h"
#include "Client/Char/CharPool.h"
#include "Client/Char/CharUiMsg.h"
#include "Client/Char/Cli/ChCliContext.h"
#include "Client/Char/Cli/ChCliObserver.h"
#include "Client/Gadget/Cli/GadgetCli.h"
#include "Client/Item/Cli/ItemCli.h"
#include "Engine/Agent/AgentInt.h"
#include "support/AvCallLog.h"
#include "support/GameMsgTest.h"
#include "support/LogCapture.h"
#include "support/UiMsgLog.h"

namespace {

// Feeds raw message slots to the client through Recv and compares the resulting view calls, word
// for word, with expected lists. The fixture puts two characters, a gadget and an item into a
// small world before each test, and one further id stays without an agent. EvAction and EvSideline
// build the expected calls, while EvF and AvWord turn floats into bits so that they compare
// exactly. A call or line log has to be created before the messages it is meant to record, so the
// table tests open a new one for each row. The agents and the client context live on between the
// rows of a table, so what one row leaves behind is seen by the next.
constexpr uint32_t kEvProtocol = 0x4D;
constexpr AgentId  kEvChar     = 3;   // a monster with a character record
constexpr AgentId  kEvOther    = 4;   // a second character, the events' source
constexpr AgentId  kEvGadget   = 5;
constexpr AgentId  kEvItem     = 6;
constexpr AgentId  kEvNoAgent  = 40;  // no agent at all

// Message slots are 32-bit words, so a float travels as its bit pattern. A plain conversion would
// turn 0.5 into 0 instead of the bits the format expects.
MsgSlot EvF(float value) {
    return std::bit_cast<uint32_t>(value);
}

// Creation callback for the gadget and item definitions. It hands back a null object and a notify
// function that ignores everything, so these agents exist in the agent system with no gadget or
// item behind them.
void EvNoObject(AgentId, uint32_t, uint32_t, AgentNotifyFunc* func, void** object, float[3], uint32_t[2]) {
    *object = nullptr;
    *func   = [](const AgentNotification*) {};
}

class ChCliEvents : public GameMsgTest {
protected:
    void SetUp() override {
        // Both registrations are needed because the tests send character messages about agents
        // that the agent system holds.
        OpenProtocol(kEvProtocol, {AgentRegisterMessages, CharMsgRegisterMessages});
        AgentSetWorldRect({0, 0, 4096, 4096});
        CharCliGetContext();  // registers the character definition
        // Definitions have to be in place before the Create calls below use them. The character
        // definition comes from the context call above; these two are replaced by stubs.
        AgentDefRegister(KV_AGENTDEF_GADGET, EvNoObject);
        AgentDefRegister(KV_AGENTDEF_ITEM, EvNoObject);
        // Class 1 is the one both characters are created with, as CHAR_CLASS_MONSTER_BASE | 1, so
        // its flags are set before the first of them appears.
        CharCliMonsterClassSetFlags(1, 0);
        ASSERT_TRUE(Create(kEvChar, KV_AGENTDEF_CHAR, CHAR_CLASS_MONSTER_BASE | 1, {500, 500}));
        // Same x as the first character but 400 further along y. The first one faces along x, so
        // an event that makes it look at this agent forces a quarter turn, which the synthetic
        // client test relies on.
        ASSERT_TRUE(Create(kEvOther, KV_AGENTDEF_CHAR, CHAR_CLASS_MONSTER_BASE | 1, {500, 900}));
        ASSERT_TRUE(Create(kEvGadget, KV_AGENTDEF_GADGET, 7, {700, 500}));
        ASSERT_TRUE(Create(kEvItem, KV_AGENTDEF_ITEM, 8, {800, 500}));
    }
    // Undoes SetUp from the end: the agents go first, then the protocol is closed.
    void TearDown() override {
        AgentClearAll(1);
        CloseProtocol();
    }

    // Creates an agent as if the server had announced it, with everything but id, definition,
    // class and position fixed. It returns the result so that SetUp can assert on it and stop
    // before a test runs without its agents.
    static bool Create(AgentId id, uint32_t def, uint32_t classId, Vec2 at) {
        AgentCreateParams p{};
        p.id          = id;
        p.classData   = classId;
        p.agentDef    = def;
        p.point       = {at, 0, nullptr};
        p.facing      = {1, 0};
        p.facingMode  = 1;
        p.maxSpeed    = 100;
        p.moveSpeed   = 1;
        // Both path points are marked invalid, so the agent starts with no destination.
        p.targetPoint = p.segmentPoint = PathPointInvalid();
        return AgentMsgCreate(p);
    }

    // The five pending words, index 0 for event 23 up to index 4 for event 27. They are read from
    // the context on each call.
    static const uint32_t* Words() { return CharCliGetContext()->dispatchWords; }
};

// Expected AvCharQueueAction call. Agent and code go in front of the event's own words:
// EvAction(3, 5, {3, 9, 7}) gives the arguments {3, 5, 3, 9, 7}.
AvCall EvAction(AgentId agent, uint32_t code, std::vector<uint32_t> args = {}) {
    args.insert(args.begin(), {agent, code});
    return {"AvCharQueueAction", args};
}
AvCall EvSideline(AgentId agent, uint32_t code, std::vector<uint32_t> args = {}) {
    args.insert(args.begin(), {agent, code});
    return {"AvCharQueueSideline", args};
}

// ---- The dispatcher's pending words and value ----

TEST_F(ChCliEvents, PendingWordsAndValueCarryToTheEventThatConsumesThem) {
    // Slots after the message id: 159 has type, agent, value; 160 has type, agent, source, value;
    // 162 has type, agent, float; 163 has type, agent, source, float. In the first row, 23 stores
    // 7 and 24 stores 9, then 22 with value 3 queues action 5 with {3, 9, 7}. Event 28 sets bit
    // 0x10 on the word of 23, so a stored 1 becomes 0x11.
    struct Row {
        const char*         name;
        // Messages in sending order. The order matters, since the last ones consume what the
        // earlier ones stored.
        std::vector<Slots>  stream;
        std::vector<AvCall> calls;
    } const rows[] = {
        {"23, 24 then 22",
         {{160, 23, kEvChar, 0, 7}, {159, 24, kEvChar, 9}, {159, 22, kEvChar, 3}},
         {EvAction(kEvChar, 5, {3, 9, 7})}},
        {"26 then 28 ignores P26",
         {{159, 26, kEvChar, 4}, {159, 28, kEvChar, 3}},
         {EvAction(kEvChar, 5, {3, 0, 0x10})}},
        {"23 and 26 then 28",
         {{159, 23, kEvChar, 1}, {159, 26, kEvChar, 4}, {159, 28, kEvChar, 3}},
         {EvAction(kEvChar, 5, {3, 0, 0x11})}},
        {"26 wins over 27 and 25",
         {{159, 25, kEvChar, 2}, {159, 27, kEvChar, 6}, {159, 26, kEvChar, 4}, {159, 22, kEvChar, 3}},
         {EvAction(kEvChar, 7, {3, 4})}},
        {"27 wins over 25",
         {{159, 25, kEvChar, 2}, {159, 27, kEvChar, 6}, {159, 22, kEvChar, 3}},
         {EvAction(kEvChar, 8, {3, 6})}},
        {"25 alone", {{159, 25, kEvChar, 2}, {159, 22, kEvChar, 3}}, {EvAction(kEvChar, 6, {3, 2})}},
        {"10 then two value events 16",
         {{159, 10, kEvChar, 5}, {163, 16, kEvChar, kEvOther, EvF(-0.25f)}, {162, 16, kEvChar, EvF(-0.5f)}},
         {EvSideline(kEvChar, 2, {kEvOther, AvWord(-0.25f), 5, 0}), EvSideline(kEvChar, 2, {0, AvWord(-0.5f), 0, 0})}},
        {"10 then 56 takes it, 17 finds none",
         {{159, 10, kEvChar, 8}, {163, 56, kEvChar, kEvOther, EvF(0.5f)}, {162, 17, kEvChar, EvF(0.5f)}},
         {EvSideline(kEvChar, 11, {kEvOther, 1, AvWord(0.5f), 8, 1}), EvSideline(kEvChar, 2, {0, AvWord(0.5f), 0, 1})}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        AvCallLog views;
        // A fatal failure inside Recv only returns from Recv. The macro stops the test as well, so
        // later checks don't run on a half-fed stream.
        for (const Slots& msg : row.stream)
            ASSERT_NO_FATAL_FAILURE(Recv(msg));
        EXPECT_EQ(views.calls(), row.calls);
        // All five words have to be zero again, including those that lost. In the row where 26
        // wins, the 2 of event 25 and the 6 of event 27 are cleared unused, or they would leak
        // into the next row.
        for (uint32_t i = 0; i < 5; ++i)
            EXPECT_EQ(Words()[i], 0u) << "P" << 23 + i;
        EXPECT_EQ(CharCliGetContext()->pendingEventValue, 0u);
    }
}

// ---- Every row of the type tables ----

TEST_F(ChCliEvents, EachEventTypeMakesItsViewCall) {
    // Each row is sent as message 160 with a source, even where the type ignores it. Types 20 and
    // 21 show the difference: the same message passes the source for 20 but the agent itself for
    // 21. An empty list means that the type must make no view call.
    const AgentId a = kEvChar, s = kEvOther;
    struct Row {
        uint32_t            type, value;
        std::vector<AvCall> calls;
    } const rows[] = {
        {0, 77, {{"AvCharRebuildModel", {a, 77}}}},
        {1, 0, {EvAction(a, 0)}},
        {2, 0, {EvAction(a, 1)}},
        {3, 0, {EvAction(a, 2)}},
        {4, 9, {EvAction(a, 3, {s, 0})}},
        {5, 9, {}},
        {6, 12, {{"AvCharSetEffect", {a, 12, 1}}}},
        {7, 12, {{"AvCharSetEffect", {a, 12, 0}}}},
        {9, 0, {EvSideline(a, 1)}},
        {11, 7, {{"AvCharSetBang", {a, 7}}}},
        {12, 0, {{"AvCharClearBang", {a}}}},
        {13, 1, {EvAction(a, 15)}},
        {14, 31, {{"AvCharRebuildModel", {a, 31}}}},
        {15, 32, {{"AvCharRebuildModel", {a, 32}}}},
        {19, 0, {{"AvCharMarkNextAction", {a}}}},
        {20, 5, {EvSideline(a, 9, {s, 5})}},
        {21, 5, {EvSideline(a, 9, {a, 5})}},
        {29, 10, {{"AvCharSetGlow", {a, 10}}}},
        {30, 0x1234, {{"AvCharSetDataWord", {a, 0x1234}}}},
        {31, 0x1235, {{"AvCharSetDataWordAlways", {a, 0x1235}}}},
        {32, 0, {EvSideline(a, 15, {1, AvWord(0.0f)}), {"AvCharSetFloat", {a, 1, AvWord(1.0f)}}}},
        {35, 0, {EvSideline(a, 19, {AvWord(0.4f)})}},
        {36, 20, {{"AvCharSetLevel", {a, 20}}}},
        {37, 21, {{"AvCharSetLevelAnimated", {a, 21}}}},
        {38, 6, {EvSideline(a, 7, {s, 6})}},
        {39, 6, {EvAction(a, 13, {6})}},
        {41, 6, {EvSideline(a, 14, {0, 6})}},
        {42, 6, {EvSideline(a, 14, {1, 6})}},
        {45, 6, {}},
        {46, 0, {EvAction(a, 17)}},
        {47, 0, {EvAction(a, 18)}},
        {49, 0, {EvAction(a, 19)}},
        {50, 3, {EvAction(a, 21, {s, 3})}},
        {54, 3, {EvSideline(a, 13, {0, 3})}},
        {57, 3, {}},
        {58, 0, {EvAction(a, 22)}},
        {59, 0, {EvAction(a, 23)}},
        {60, 3, {EvAction(a, 25, {s, 3})}},
        {64, 3, {}},
        {65, 3, {{"AvCharSetDataByte5", {a, 3}}}},
        {66, 3, {{"AvCharSetDataByte7", {a, 3}}}},
        {67, 3, {}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.type);
        AvCallLog views;
        // Event 14 and 15's source is the model part.
        AgentId source = row.type == 14 ? 1 : row.type == 15 ? 2 : s;
        // For 14 and 15 the source slot picks a word in the agent's record, so an agent id would
        // not do here.
        ASSERT_NO_FATAL_FAILURE(Recv({160, row.type, a, source, row.value}));
        EXPECT_EQ(views.calls(), row.calls);
    }
    // The record is indexed by agent id. Word 0 holds the value of event 0, event 14 writes at 1 +
    // source and event 15 at 6 + source, and word 11 holds the level. With sources 1 and 2 the
    // values 31 and 32 land in words 2 and 8. A source of 5 for event 14 would reach word 6, where
    // the words of event 15 begin.
    const CharCliAgentInfo& info = CharCliGetContext()->agentInfoArray[a];
    EXPECT_EQ(info.words[0], 77u);
    EXPECT_EQ(info.words[1 + 1], 31u);
    EXPECT_EQ(info.words[6 + 2], 32u);
    EXPECT_EQ(info.words[11], 21u);
    EXPECT_EQ(CharCliGetEventAgent(), a);

    // Event 48 goes to the interface.
    UiMsgLog ui({{CHAR_UI_AGENT_EVENT, 2, 0}});
    ASSERT_NO_FATAL_FAILURE(Recv({159, 48, a, 44}));
    ASSERT_EQ(ui.entries.size(), 1u);
    EXPECT_EQ(ui.entries[0].words, (std::vector<uintptr_t>{a, 44}));

    // Levels, with and without the effect, reach the agent's record and the
    // interface's bars.
    UiMsgLog levels({{AV_UI_LEVEL, 2, 0}});
    // No call log is alive here, so the checks look at the level message and the stored record
    // instead of at calls.
    ASSERT_NO_FATAL_FAILURE(Recv({159, 36, a, 20}));
    ASSERT_NO_FATAL_FAILURE(Recv({159, 37, a, 23}));
    ASSERT_EQ(levels.entries.size(), 2u);
    EXPECT_EQ(levels.entries[0].words, (std::vector<uintptr_t>{a, 20}));
    EXPECT_EQ(levels.entries[1].words, (std::vector<uintptr_t>{a, 23}));
    ASSERT_NE(AvCharDataFind(a), nullptr);
    EXPECT_EQ(AvCharDataFind(a)->level, 23u);
}

// Float events, all sent as message 163 with the same source. Types 16 to 18 share sideline 2 and
// differ in the last word, 0 to 2. Types 52, 53, 55 and 56 share sideline 11 and differ in two
// words. The 0 between them is the pending value of event 10, which was not sent here.
TEST_F(ChCliEvents, EachValueEventTypeMakesItsViewCall) {
    const AgentId a = kEvChar, s = kEvOther;
    const float   f = 0.375f;
    const uint32_t w = AvWord(f);
    struct Row {
        uint32_t            type;
        std::vector<AvCall> calls;
    } const rows[] = {
        {16, {EvSideline(a, 2, {s, w, 0, 0})}},
        {17, {EvSideline(a, 2, {s, w, 0, 1})}},
        {18, {EvSideline(a, 2, {s, w, 0, 2})}},
        {33, {{"AvCharSetFloat", {a, 0, w}}}},
        {34, {{"AvCharSetFloat", {a, 1, w}}}},
        {43, {EvSideline(a, 15, {0, w})}},
        {44, {EvSideline(a, 15, {1, w})}},
        {52, {EvSideline(a, 11, {s, 0, w, 0, 0})}},
        {53, {EvSideline(a, 11, {s, 0, w, 0, 1})}},
        {55, {EvSideline(a, 11, {s, 1, w, 0, 0})}},
        {56, {EvSideline(a, 11, {s, 1, w, 0, 1})}},
        {61, {EvAction(a, 24, {w})}},
        {62, {EvSideline(a, 16, {0, w})}},
        {63, {EvSideline(a, 19, {w})}},
        {64, {}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.type);
        AvCallLog views;
        ASSERT_NO_FATAL_FAILURE(Recv({163, row.type, a, s, EvF(f)}));
        EXPECT_EQ(views.calls(), row.calls);
    }
}

// ---- The synthetic client and the types above 66 ----

TEST_F(ChCliEvents, TheSyntheticClientKeepsRecordsAndFacingButQueuesNothing) {
    // The record is looked up before the flag is set and read again after the event, which shows
    // that the same record is still updated in this mode.
    CharCliAgent* record = CharCliAgentFind(kEvChar);
    ASSERT_TRUE(record);
    ASSERT_NO_FATAL_FAILURE(Recv({91, CHAR_CLIENT_FLAG_SYNTH}));  // the server's word
    AvCallLog views;
    ASSERT_NO_FATAL_FAILURE(Recv({160, 4, kEvChar, kEvOther, 0}));
    EXPECT_TRUE(views.calls().empty());
    EXPECT_NE(record->m_trackTime, 0u) << "the record keeps its event";
    // 900 is the y of the source agent, so event 4 made the record track the source's position.
    EXPECT_EQ(record->m_trackPoint.position.y, 900.0f);
    EXPECT_TRUE(AgentFind(AgentContextGet(), WORLD_CLIENT, kEvChar)->IsTurning());

    // Value events: the pools change, the view hears nothing, the pending
    // value stays for a later one.
    ASSERT_NO_FATAL_FAILURE(Recv({159, 42, kEvChar, 400}));
    ASSERT_NO_FATAL_FAILURE(Recv({159, 10, kEvChar, 6}));
    ASSERT_NO_FATAL_FAILURE(Recv({162, 34, kEvChar, EvF(0.5f)}));
    EXPECT_TRUE(views.calls().empty());
    EXPECT_EQ(CharCliGetContext()->pendingEventValue, 6u);
    const CharCliAgentPools* pools = CharCliAgentPoolsFind(kEvChar);
    ASSERT_TRUE(pools);
    EXPECT_EQ(pools->pool[2].maximum, 400.0f);
}

TEST_F(ChCliEvents, TypesAbove66ChangeOnlyThePoolsAndTheRecord) {
    AvCallLog views;
    ASSERT_NO_FATAL_FAILURE(Recv({160, 67, kEvChar, kEvOther, 5}));
    ASSERT_NO_FATAL_FAILURE(Recv({159, 200, kEvChar, 5}));
    EXPECT_TRUE(views.calls().empty());
    // The agent has no entry in the array at all. Neither creating the agents in SetUp nor these
    // two events may add one.
    EXPECT_EQ(CharCliGetContext()->agentInfoArray.Count(), 0u);
}

// ---- The simple messages ----

TEST_F(ChCliEvents, PointActionsAndActionsGoToTheViewOfTheAgentsKind) {
    AvCallLog views;
    LogCapture log;
    // After the agent come x, y, a third word of the point, a float and two words. The view calls
    // put the float and the two words first and the point last, hence {1.5, 7, 8, 10, 20, 2}.
    const Slots base = {164, 0, EvF(10), EvF(20), 2, EvF(1.5f), 7, 8, 0};
    for (AgentId agent : {kEvChar, kEvGadget, kEvItem, kEvNoAgent}) {
        Slots msg = base;
        msg[1]    = agent;
        ASSERT_NO_FATAL_FAILURE(Recv(msg));
        ASSERT_NO_FATAL_FAILURE(Recv({167, agent, 11, 12}));
    }
    // Two calls each for the character and the gadget, none for the item or the unknown id.
    // Message 167 always queues action 12 on a character, and its own 11 and 12 follow as
    // arguments.
    const std::vector<AvCall> expected = {
        EvAction(kEvChar, 11, {AvWord(1.5f), 7, 8, AvWord(10), AvWord(20), 2}),
        EvAction(kEvChar, 12, {11, 12}),
        {"AvGadgetPointAction", {kEvGadget, AvWord(1.5f), 7, 8, AvWord(10), AvWord(20), 2}},
        {"AvGadgetAction", {kEvGadget, 11, 12}},
    };
    EXPECT_EQ(views.calls(), expected);
    // Both messages were sent for agent 40, so a count of 1 means that only one of them logs the
    // unknown agent.
    EXPECT_EQ(log.Count(u"agent 40 is unknown"), 1u) << "164 without a client object is dropped";
}

TEST_F(ChCliEvents, StatusWordsRatesMannequinsAndTheOtherSimpleMessages) {
    AvCallLog views;
    // Gives the agent pools to work on before the rates and status words arrive. Its view call
    // comes first in the log and is taken out below.
    ASSERT_NO_FATAL_FAILURE(Recv({159, 41, kEvChar, 500}));
    ASSERT_NO_FATAL_FAILURE(Recv({157, kEvChar, EvF(0.5f), EvF(0.125f)}));
    ASSERT_NO_FATAL_FAILURE(Recv({240, kEvChar, 0x10}));
    ASSERT_NO_FATAL_FAILURE(Recv({241, kEvChar, 0x2}));
    ASSERT_NO_FATAL_FAILURE(Recv({72, kEvChar, 0}));
    ASSERT_NO_FATAL_FAILURE(Recv({169, kEvChar, 0x10203}));
    ASSERT_NO_FATAL_FAILURE(Recv({135, 2, 3, 4, 11, 12, 13, 14, 15, 21, 22, 23, 24, 25, 31, 32, 33, 34, 35}));
    ASSERT_NO_FATAL_FAILURE(Recv({136, 2}));
    ASSERT_NO_FATAL_FAILURE(Recv({137, 2, EvF(1), EvF(2), EvF(3), EvF(0), EvF(-1)}));
    ASSERT_NO_FATAL_FAILURE(Recv({161, EvF(4), EvF(5), 1, kEvOther, 9, 2, 3}));

    std::vector<AvCall> calls = views.Take();
    // Ten messages, one call each. The size is asserted before the indexing below, which would
    // otherwise run past the end.
    ASSERT_EQ(calls.size(), 10u);
    calls.erase(calls.begin());  // event 41's sideline 14
    EXPECT_EQ(calls[0], EvSideline(kEvChar, 12, {0, AvWord(0.5f), AvWord(0.125f)}));
    EXPECT_EQ(calls[1], (AvCall{"AvCharSetStatusFlags", {kEvChar, 0x10}}));
    EXPECT_EQ(calls[2], (AvCall{"AvCharUpdateStatusFlags", {kEvChar, 0x2}}));
    EXPECT_EQ(calls[3], (AvCall{"AvCharSetShown", {kEvChar, 0}}));
    EXPECT_EQ(calls[4].call, "AvCharPlayFile");
    EXPECT_EQ(calls[4].args.back(), 4u);
    EXPECT_EQ(calls[5], (AvCall{"AvMannequinSet",
                                {2, 3, 4, 11, 12, 13, 14, 15, 21, 22, 23, 24, 25, 31, 32, 33, 34, 35}}));
    EXPECT_EQ(calls[6], (AvCall{"AvMannequinRemove", {2}}));
    // The call takes the last two floats of the message before the first three: 1, 2, 3, 0, -1
    // arrives as 0, -1, 1, 2, 3.
    EXPECT_EQ(calls[7], (AvCall{"AvMannequinPlace", {2, AvWord(0), AvWord(-1), AvWord(1), AvWord(2), AvWord(3)}}));
    // Message 161 names no agent to queue on, so the call goes to agent 0 and the agent in the
    // message becomes its first argument.
    EXPECT_EQ(calls[8], EvSideline(0, 10, {kEvOther, 9, AvWord(4), AvWord(5), 1, 2, 3}));

    // 240 with 0x10: every pool empty and still; the record takes the state.
    const CharCliAgentPools* pools = CharCliAgentPoolsFind(kEvChar);
    ASSERT_TRUE(pools);
    for (const CharPool& pool : pools->pool) {
        // Read 10000 past the current time so that a rate left over from message 157 would show up
        // as a value other than 0.
        EXPECT_EQ(CharPoolGet(&pool, AgentGetSyncTime() + 10000), 0.0f);
    }
    // Message 241 replaces the word that 240 set: the result is 0x2, not 0x12.
    EXPECT_EQ(pools->state, 0x2u);
    EXPECT_EQ(CharCliAgentFind(kEvChar)->m_status, 0x2u);
}

TEST_F(ChCliEvents, TheObserverFollowsAgentsAndKnownMarkersOnly) {
    AvCallLog views;
    LogCapture log;
    // The last word decides whether the view's target is set as well: 1 does it here, while the 0
    // in the next message moves only the observer. That is why the log holds a single call.
    ASSERT_NO_FATAL_FAILURE(Recv({172, kEvOther, 1}));
    EXPECT_EQ(CharCliObserverGetAgent(), kEvOther);
    ASSERT_NO_FATAL_FAILURE(Recv({172, kEvChar, 0}));
    EXPECT_EQ(CharCliObserverGetAgent(), kEvChar);
    ASSERT_NO_FATAL_FAILURE(Recv({173, 99, 0}));
    EXPECT_EQ(log.Count(u"marker 99 is unknown"), 1u);
    EXPECT_EQ(CharCliObserverGetAgent(), kEvChar) << "an unknown marker changes nothing";
    EXPECT_EQ(CharCliObserverGetMarker(), 0u);
    EXPECT_EQ(views.calls(), (std::vector<AvCall>{{"AvSelectSetTarget", {kEvOther}}}));
}

// ---- Values that the view's tables cannot take ----

TEST_F(ChCliEvents, OutOfRangeRowsAndSourcesAreDroppedWithALogLine) {
    // Mostly the first value past a limit: bang 7 and glow 10 are accepted in the table test
    // above, 8 and 11 are not. The expected text prints values as unsigned, so 0xffffffff reads
    // 4294967295.
    struct Row {
        uint32_t       type, source, value;
        const char16_t* line;
    } const rows[] = {
        {11, 0, 8, u"bang 8"},
        {29, 0, 11, u"glow 11"},
        {6, 0, 2077, u"effect 2077"},
        {7, 0, 0xffffffff, u"effect 4294967295"},
        {14, 5, 1, u"source 5"},
        {15, 0xffff, 1, u"source 65535"},
        {37, 0, 256, u"level 256"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.type);
        AvCallLog views;
        LogCapture log;
        // The counter is not reset between rows, so each row compares with its own starting value.
        uint32_t dropped = CharCliGetDroppedCount();
        ASSERT_NO_FATAL_FAILURE(Recv({160, row.type, kEvChar, row.source, row.value}));
        EXPECT_TRUE(views.calls().empty());
        EXPECT_EQ(log.Count(row.line), 1u);
        EXPECT_EQ(CharCliGetDroppedCount(), dropped + 1);
    }
    // Event 37's level is still kept where no table is involved.
    EXPECT_EQ(CharCliGetContext()->agentInfoArray[kEvChar].words[11], 256u);
}

// File ids the archive cannot name: 0, and those past the name's two
// characters (65280 * 65280); each reached the name maker's assertion
// (found by CharMsgFuzz). The last one it can name still plays.
TEST_F(ChCliEvents, AViewsFileTheArchiveCannotNameIsDroppedWithALine) {
    for (uint32_t id : {0u, 4261478401u, 0xFFFFFFFFu}) {
        SCOPED_TRACE(id);
        AvCallLog         views;
        LogCapture        log;
        uint32_t          dropped = CharCliGetDroppedCount();
        // The text is plain ASCII, so widening it character by character for the log's 16-bit
        // strings gives the right line.
        const std::string line    = "message 169: file id " + std::to_string(id) + " names no file";
        ASSERT_NO_FATAL_FAILURE(Recv({169, kEvChar, id}));
        EXPECT_TRUE(views.calls().empty());
        EXPECT_EQ(log.Count(std::u16string(line.begin(), line.end()).c_str()), 1u);
        EXPECT_EQ(CharCliGetDroppedCount(), dropped + 1);
    }
    AvCallLog  views;
    LogCapture log;
    // 65280 * 65280 is 4261478400, the highest id that still has a name. One more is the second id
    // in the loop above.
    ASSERT_NO_FATAL_FAILURE(Recv({169, kEvChar, 4261478400u}));
    EXPECT_EQ(views.calls().size(), 1u);
    EXPECT_EQ(log.Count(u"names no file"), 0u);
}

TEST_F(ChCliEvents, AttackSpeedNeedsAViewAndASpeed) {
    AvCallLog views;
    LogCapture log;
    // The second float is 0 as well, yet the line expected is the one about the missing view.
    ASSERT_NO_FATAL_FAILURE(Recv({53, kEvChar, EvF(1.5f), EvF(0)}));
    EXPECT_EQ(log.Count(u"has no view"), 1u);
    EXPECT_TRUE(views.calls().empty());
}

} // namespace
