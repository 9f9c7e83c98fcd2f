// Morale blocks and the three pools of each agent, timed on the agent clock,
// with the mends of the server's values where they enter.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "Base/Rtl/Prop.h"
#include "Client/Char/CharUiMsg.h"
#include "Client/Char/Cli/ChCliContext.h"
#include "support/LogCapture.h"
#include "support/UiMsgLog.h"

namespace {

// Gives each test a fresh prop context, so the pools, morale blocks and clock state a test leaves
// behind end with it. Tests push values in through the CharCliAgentPools calls, move the clock
// with Advance and then read back. Pool shows the stored record, while Value works the amount out
// for the present clock time, so a running rate shows up in Value.
class ChCliPools : public ::testing::Test {
protected:
    void SetUp() override {
        m_context = PropContextCreate(PROP_CONTEXT_INTERACTIVE);
        PropContextSet(m_context);
    }
    void TearDown() override {
        // The context is unset before it is destroyed, so the current context never points at
        // freed memory.
        PropContextSet(nullptr);
        PropContextDestroy(m_context);
    }
    // The agent clock runs on the server's time messages.
    static void Advance(uint32_t ms) { ASSERT_TRUE(AgentMsgTime(ms)); }
    // The record is dereferenced without a check, so the agent must already have pools, from Fill
    // or another accepted call.
    static const CharPool& Pool(AgentId agent, uint32_t i) { return CharCliAgentPoolsFind(agent)->pool[i]; }
    static float Value(AgentId agent, uint32_t i) { return CharPoolGet(&Pool(agent, i), AgentGetSyncTime()); }
    // Pools 0..2 with the maxima given, full, rates 0.
    static void Fill(AgentId agent, uint32_t max01, uint32_t max2) {
        // Kind 41 sets the maximum of pools 0 and 1 together, and 42 that of pool 2. The maxima go
        // first because the modifiers below are fractions of them: 1.0 of 100 stores 100.
        CharCliAgentPoolsApplyValue(agent, 41, max01);
        CharCliAgentPoolsApplyValue(agent, 42, max2);
        CharCliAgentPoolsApplyModifier(agent, 33, 1.0f);
        // Pool 1 has no modifier kind of its own here; its fraction and its rate arrive together
        // in this call.
        CharCliAgentPoolsSetRates(agent, 1.0f, 0);
        CharCliAgentPoolsApplyModifier(agent, 34, 1.0f);
    }

    PropContext* m_context = nullptr;
};

TEST_F(ChCliPools, MoraleReadsZeroUntilReportedKeepsOneBlockAndGoesAtReset) {
    UiMsgLog log({{CHAR_UI_MORALE, 2, 0}});
    EXPECT_EQ(CharCliMoraleGet(7), 0u);
    CharCliMoraleSet(7, 10);
    // 0xFFFFFFF6 is -10 in two's complement, so this shows that the word is kept whole and that a
    // second report replaces the first.
    CharCliMoraleSet(7, 0xFFFFFFF6);
    for (AgentId a = 100; a < 140; ++a)  // past the first 8 slots
        CharCliMoraleSet(a, a);
    EXPECT_EQ(CharCliMoraleGet(7), 0xFFFFFFF6u);
    EXPECT_EQ(CharCliMoraleGet(139), 139u);
    uint32_t blocks = 0;
    for (CharCliMorale* m = CharCliGetContext()->moraleHash.Head(); m; m = CharCliGetContext()->moraleHash.Next(m))
        blocks += m->agent == 7;
    EXPECT_EQ(blocks, 1u);
    // Two reports for agent 7 and forty for agents 100 to 139 make 42, so replacing a value is
    // told just like a first report.
    ASSERT_EQ(log.Of(CHAR_UI_MORALE).size(), 42u);
    EXPECT_EQ(log.Of(CHAR_UI_MORALE)[1].words, (std::vector<uintptr_t>{7, 0xFFFFFFF6}));
    // The blocks are freed (AddressSanitizer finds any left).
    CharCliReset();
    EXPECT_EQ(CharCliMoraleGet(7), 0u);
    EXPECT_EQ(CharCliGetContext()->moraleHash.Head(), nullptr);
    CharCliMoraleSet(8, 1);  // and the context's end frees a later one
}

TEST_F(ChCliPools, MaximaKeepTheFillBothWays) {
    // A new maximum moves the value by the same difference, so what is missing stays missing. Pool
    // 0 at 80 of 100 lacks 20, which gives 130 of 150 and then 80 of 100 again.
    Fill(3, 100, 100);
    CharCliAgentPoolsApplyModifier(3, 33, 0.8f);
    CharCliAgentPoolsApplyValue(3, 41, 150);
    EXPECT_FLOAT_EQ(Value(3, 0), 130);
    EXPECT_FLOAT_EQ(Value(3, 1), 150);  // pool 1 was full
    CharCliAgentPoolsApplyValue(3, 41, 100);
    EXPECT_FLOAT_EQ(Value(3, 0), 80);
    EXPECT_FLOAT_EQ(Pool(3, 1).maximum, 100);
    CharCliAgentPoolsApplyValue(3, 42, 300);
    EXPECT_FLOAT_EQ(Value(3, 2), 300);
    EXPECT_FLOAT_EQ(Pool(3, 0).maximum, 100);
    CharCliAgentPoolsApplyValue(3, 99, 5);  // not a pool's kind
    EXPECT_FLOAT_EQ(Pool(3, 2).maximum, 300);
}

TEST_F(ChCliPools, EmptyStateEmptiesEveryPoolAndLaterMaximaLeaveZero) {
    Fill(4, 100, 50);
    // Starts a rate of 10 a second in pool 0, so that the zero rates checked after the state
    // change mean something.
    CharCliAgentPoolsApplyModifier(4, 43, 0.1f);
    // Bit 0x10 is the one that empties the pools; 0x2 goes along to show that the whole state word
    // is stored.
    CharCliAgentPoolsSetState(4, 0x10 | 0x2);
    EXPECT_EQ(CharCliAgentPoolsFind(4)->state, 0x12u);
    for (uint32_t i = 0; i < 3; ++i) {
        EXPECT_FLOAT_EQ(Pool(4, i).value, 0) << i;
        EXPECT_FLOAT_EQ(Pool(4, i).rate, 0) << i;
    }
    // Keeping the missing amount would lift pool 0 from 0 to 100 here, so this shows that an
    // emptied pool is an exception to that rule.
    CharCliAgentPoolsApplyValue(4, 41, 200);
    CharCliAgentPoolsApplyValue(4, 42, 80);
    Advance(5000);
    for (uint32_t i = 0; i < 3; ++i)
        EXPECT_FLOAT_EQ(Value(4, i), 0) << i;
    EXPECT_FLOAT_EQ(Pool(4, 0).maximum, 200);
    // A state without the bit leaves the pools as they are.
    CharCliAgentPoolsSetState(4, 0);
    // Half of the new maximum of 200 is 100, which state 0x8 must then leave alone.
    CharCliAgentPoolsApplyModifier(4, 33, 0.5f);
    CharCliAgentPoolsSetState(4, 0x8);
    EXPECT_FLOAT_EQ(Value(4, 0), 100);
}

TEST_F(ChCliPools, EachModifierKind) {
    // The rows start from 60 of 100, 40 of 100 and 180 of 200. Kinds 43 and 44 set a rate as a
    // fraction of the maximum: -0.1 of 200 is -20 a second, so 180 reads 160 after one second.
    struct Case {
        uint32_t kind;
        float    f;
        float    want[3];   // values 1 s later
        float    rates[3];
    } cases[] = {
        {16, 0.25f, {60, 40, 200}, {0, 0, 0}},   // pool 2 + 0.25 x 200, capped
        {55, -0.5f, {60, 40, 80}, {0, 0, 0}},
        {55, -1.0f, {60, 40, 0}, {0, 0, 0}},     // never below 0
        {33, 0.3f, {30, 40, 180}, {0, 0, 0}},
        {34, 0.3f, {60, 40, 60}, {0, 0, 0}},
        {43, 0.1f, {70, 40, 180}, {10, 0, 0}},
        {44, -0.1f, {60, 40, 160}, {0, 0, -20}},
        {52, 0.1f, {50, 40, 180}, {0, 0, 0}},    // min(60, 40) + 10
        {62, -0.5f, {0, 40, 180}, {0, 0, 0}},    // min(60, 40) - 50, never below 0
        {17, 1.0f, {60, 40, 180}, {0, 0, 0}},    // not a pool's kind
    };
    AgentId agent = 10;
    for (const Case& c : cases) {
        // A new agent for each row keeps one row's rates and values out of the next.
        ++agent;
        Fill(agent, 100, 200);
        CharCliAgentPoolsApplyModifier(agent, 33, 0.6f);
        CharCliAgentPoolsSetRates(agent, 0.4f, 0);
        CharCliAgentPoolsApplyModifier(agent, 34, 0.9f);
        CharCliAgentPoolsApplyModifier(agent, c.kind, c.f);
        Advance(1000);
        for (uint32_t i = 0; i < 3; ++i) {
            EXPECT_FLOAT_EQ(Value(agent, i), c.want[i]) << "kind " << c.kind << " pool " << i;
            EXPECT_FLOAT_EQ(Pool(agent, i).rate, c.rates[i]) << "kind " << c.kind << " pool " << i;
        }
    }
}

TEST_F(ChCliPools, RatesOfPoolOneAndKind32) {
    Fill(2, 100, 100);
    // Half of 100 is 50, and -0.1 of 100 is -10 a second, so two seconds leave 30.
    CharCliAgentPoolsSetRates(2, 0.5f, -0.1f);
    Advance(2000);
    EXPECT_FLOAT_EQ(Value(2, 1), 30);
    // Pool 2 gets a rate and a low value first; after Fill alone it would be full and still, and
    // kind 32 would show nothing.
    CharCliAgentPoolsApplyModifier(2, 44, 0.5f);
    CharCliAgentPoolsApplyModifier(2, 34, 0.1f);
    CharCliAgentPoolsApplyValue(2, 32, 0);
    EXPECT_FLOAT_EQ(Value(2, 2), 100);
    EXPECT_FLOAT_EQ(Pool(2, 2).rate, 0);
}

TEST_F(ChCliPools, TheServersBadValuesAreMendedWithOneLineEach) {
    // The rows share one agent and run in order, so each row's wanted values include what the
    // earlier rows left. The lambdas capture nothing, as a plain function pointer requires, and so
    // name agent 5 themselves.
    Fill(5, 100, 100);
    struct Case {
        void (*apply)();
        float want0, want1, want2, rate1;
        const char16_t* line;
    } cases[] = {
        {[] { CharCliAgentPoolsApplyModifier(5, 33, 1.5f); }, 100, 100, 100, 0, u"outside [0, 1]"},
        {[] { CharCliAgentPoolsApplyModifier(5, 33, -2.0f); }, 0, 100, 100, 0, u"outside [0, 1]"},
        {[] { CharCliAgentPoolsApplyModifier(5, 34, std::numeric_limits<float>::quiet_NaN()); }, 0, 100, 0, 0,
         u"not finite"},
        {[] { CharCliAgentPoolsSetRates(5, 2.0f, std::numeric_limits<float>::infinity()); }, 0, 100, 0, 0,
         u"not finite"},
        {[] { CharCliAgentPoolsApplyModifier(5, 16, std::numeric_limits<float>::infinity()); }, 0, 100, 0, 0,
         u"not finite"},
        {[] { CharCliAgentPoolsApplyValue(5, 41, 0); }, 0, 100, 0, 0, u"maximum of 0"},
        {[] { CharCliAgentPoolsApplyValue(5, 42, 0); }, 0, 100, 0, 0, u"maximum of 0"},
    };
    for (const Case& c : cases) {
        // A capture made anew for each row keeps repeated texts, such as the two range lines, from
        // adding up.
        LogCapture capture;
        c.apply();
        EXPECT_EQ(capture.Count(c.line), 1u) << std::string(c.line, c.line + 8);
        EXPECT_FLOAT_EQ(Value(5, 0), c.want0);
        EXPECT_FLOAT_EQ(Value(5, 1), c.want1);
        EXPECT_FLOAT_EQ(Value(5, 2), c.want2);
        EXPECT_FLOAT_EQ(Pool(5, 1).rate, c.rate1);
        EXPECT_FLOAT_EQ(Pool(5, 0).maximum, 100);
        EXPECT_FLOAT_EQ(Pool(5, 2).maximum, 100);
    }
}

TEST_F(ChCliPools, AgentIdsBeyondTheAgentModulesBoundAreRefused) {
    LogCapture capture;
    CharCliAgentPoolsSetState(AGENT_ID_LIMIT, 0x10);
    CharCliAgentPoolsApplyValue(0xFFFFFFFF, 41, 100);
    CharCliAgentPoolsApplyModifier(AGENT_ID_LIMIT + 1, 33, 0.5f);
    CharCliAgentPoolsSetRates(0x80000000, 0.5f, 0);
    EXPECT_EQ(capture.Count(u"out of range"), 4u);
    EXPECT_EQ(CharCliGetContext()->poolArray.Count(), 0u);
    CharCliAgentPoolsSetState(AGENT_ID_LIMIT - 1, 0x10);
    // The array grows to the highest id used plus one, so the last permitted id gives exactly
    // AGENT_ID_LIMIT records, and a refused id must not grow it at all.
    ASSERT_EQ(CharCliGetContext()->poolArray.Count(), AGENT_ID_LIMIT);
    EXPECT_EQ(CharCliAgentPoolsFind(AGENT_ID_LIMIT - 1)->state, 0x10u);
    // New records start as the pools' own defaults, state 0.
    EXPECT_EQ(CharCliAgentPoolsFind(17)->state, 0u);
    EXPECT_FLOAT_EQ(Pool(17, 2).maximum, 1);
}

} // namespace
