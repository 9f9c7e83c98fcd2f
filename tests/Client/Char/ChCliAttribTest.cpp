// Attributes: costs from the rank table, the player's unconfirmed changes
// applied, acknowledged and reloaded, the list of shown attributes by the
// agent's professions, the raise and lower requests as the server receives
// them, and the mends of the server's values.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "Client/Char/CharMsg.h"
#include "Client/Char/CharUiMsg.h"
#include "Client/Char/Cli/ChCliContext.h"
#include "support/GameMsgTest.h"
#include "support/LogCapture.h"
#include "support/UiMsgLog.h"

namespace {

constexpr uint32_t kAtProtocol = 0x4B;
constexpr AgentId  kAtAgent    = 12;

// From the attribute table: profession 1 has 0 (primary-only) to 4,
// profession 2 has 5 (primary-only) to 8, profession 3 has 9 (primary-only)
// to 12; attribute 26 belongs to none of the ten.
constexpr uint32_t kAtPrimaryOnly2 = 5;

class ChCliAttrib : public GameMsgTest {
protected:
    void SetUp() override { OpenProtocol(kAtProtocol, {CharMsgRegisterMessages}); }
    void TearDown() override { CloseProtocol(); }

    // An agent of professions 1 and 2 with points and one attribute at a rank.
    static void Agent(uint32_t points, uint32_t kind, uint32_t rank) {
        CharCliProfessionSet(kAtAgent, 1, 2, 0);
        CharCliAttribSetPoints(kAtAgent, points, 100);
        CharCliAttribLoad(kAtAgent, 1, &kind, &rank, &rank);
    }
    static const CharCliAttribEntry& Entry(uint32_t kind) { return *CharCliAttribGetEntry(kAtAgent, kind); }
    // The requests sent, as {id, fields...} of 32-bit slots.
    static std::vector<std::vector<uint32_t>> AtRequests() {
        std::vector<std::vector<uint32_t>> out;
        for (const auto& m : Sent()) {
            std::vector<uint32_t> words(m.size() / 4);
            std::memcpy(words.data(), m.data(), words.size() * 4);
            out.push_back(words);
        }
        return out;
    }
    static std::vector<uint32_t> Order() {
        std::vector<uint32_t> kinds;
        uint32_t              i = 0;
        while (const CharCliAttribEntry* e = CharCliAttribEnum(kAtAgent, &i))
            kinds.push_back(e->kind);
        return kinds;
    }
};


TEST_F(ChCliAttrib, RaisingFromElevenCostsTwentyAndTwelveIsTheTop) {
    Agent(25, 1, 11);
    EXPECT_EQ(Entry(1).raiseCost, 20);
    EXPECT_EQ(Entry(1).refund, 16);
    CharCliAttribRaise(kAtAgent, 1);
    EXPECT_EQ(Entry(1).baseValue, 12);
    EXPECT_EQ(Entry(1).value, 12);
    EXPECT_EQ(Entry(1).raiseCost, -1);
    EXPECT_EQ(Entry(1).refund, 20);
    EXPECT_EQ(CharCliAttribGetPointsAvail2(kAtAgent), 5);
    CharCliAttribRaise(kAtAgent, 1);  // refused
    EXPECT_EQ(AtRequests(), (std::vector<std::vector<uint32_t>>{{15, kAtAgent, 0, 1}}));
}

TEST_F(ChCliAttrib, ThreePointsCannotRaiseFromThreeNorCanRankZeroBeLowered) {
    Agent(3, 2, 3);
    EXPECT_EQ(Entry(2).raiseCost, 4);
    CharCliAttribRaise(kAtAgent, 2);
    CharCliAttribLower(kAtAgent, 3);  // at rank 0
    EXPECT_TRUE(Sent().empty());
    EXPECT_EQ(Entry(2).baseValue, 3);
    EXPECT_EQ(CharCliAttribGetPointsAvail2(kAtAgent), 3);
}

TEST_F(ChCliAttrib, RequestIdsAreReusedLastFreedFirst) {
    Agent(50, 2, 3);
    UiMsgLog ui({{CHAR_UI_ATTRIB_POINTS, 2, 0}, {CHAR_UI_ATTRIB_ENTRY, 2, 0}});
    CharCliAttribRaise(kAtAgent, 2);  // id 0: rank 4, 46 left
    CharCliAttribLower(kAtAgent, 2);  // id 1: rank 3, 50 left
    EXPECT_EQ(Entry(2).baseValue, 3);
    EXPECT_EQ(CharCliAttribGetPointsAvail2(kAtAgent), 50);
    // The raise: points first, then the entry, before the request.
    ASSERT_EQ(ui.entries.size(), 4u);
    EXPECT_EQ(ui.entries[0].words, (std::vector<uintptr_t>{kAtAgent, 46}));
    EXPECT_EQ(ui.entries[1].words, (std::vector<uintptr_t>{kAtAgent, uintptr_t(&Entry(2))}));
    CharCliAttribAckChange(kAtAgent, 0);
    CharCliAttribAckChange(kAtAgent, 1);
    // Taken back: the server's own values come by their own messages.
    EXPECT_EQ(Entry(2).baseValue, 3);
    EXPECT_EQ(CharCliAttribGetPointsAvail2(kAtAgent), 50);
    CharCliAttribRaise(kAtAgent, 2);
    CharCliAttribRaise(kAtAgent, 3);
    CharCliAttribRaise(kAtAgent, 4);
    EXPECT_EQ(AtRequests(), (std::vector<std::vector<uint32_t>>{
                                {15, kAtAgent, 0, 2}, {14, kAtAgent, 1, 2},
                                {15, kAtAgent, 1, 2}, {15, kAtAgent, 0, 3}, {15, kAtAgent, 2, 4}}));
}

TEST_F(ChCliAttrib, APointsUpdateKeepsThePendingRaiseButBroadcastsTheServersValue) {
    Agent(40, 2, 4);  // raising from 4 costs 5
    CharCliAttribRaise(kAtAgent, 2);
    UiMsgLog ui({{CHAR_UI_ATTRIB_POINTS, 2, 0}, {CHAR_UI_ATTRIB_TOTAL, 2, 0}});
    CharCliAttribUpdatePoints(kAtAgent, 10);
    EXPECT_EQ(CharCliAttribGetPointsAvail2(kAtAgent), 5);
    CharCliAttribUpdatePoints(kAtAgent, 3);  // the raise's cost is cut to what is there
    EXPECT_EQ(CharCliAttribGetPointsAvail2(kAtAgent), 0);
    CharCliAttribUpdateTotal(kAtAgent, 170);
    EXPECT_EQ(CharCliAttribGetPointsTotal(kAtAgent), 170u);
    ASSERT_EQ(ui.entries.size(), 3u);
    EXPECT_EQ(ui.entries[0].words, (std::vector<uintptr_t>{kAtAgent, 10}));
    EXPECT_EQ(ui.entries[1].words, (std::vector<uintptr_t>{kAtAgent, 3}));
    EXPECT_EQ(ui.entries[2].words, (std::vector<uintptr_t>{kAtAgent, 170}));
}

TEST_F(ChCliAttrib, ASecondaryProfessionsPrimaryOnlyAttributeNeverEntersTheList) {
    UiMsgLog ui({{CHAR_UI_ATTRIB_REMOVED, 2, 0}});
    Agent(100, 3, 0);
    EXPECT_EQ(Order(), (std::vector<uint32_t>{0, 1, 2, 3, 4, 6, 7, 8}));
    // Not even when the server names it.
    CharCliAttribSetValue(kAtAgent, kAtPrimaryOnly2, 0, 0);
    EXPECT_EQ(Order(), (std::vector<uint32_t>{0, 1, 2, 3, 4, 6, 7, 8}));
    EXPECT_EQ(Entry(kAtPrimaryOnly2).raiseCost, -1);
    CharCliAttribRaise(kAtAgent, kAtPrimaryOnly2);
    EXPECT_TRUE(Sent().empty());
    ASSERT_EQ(ui.entries.size(), 1u);
    EXPECT_EQ(ui.entries[0].words, (std::vector<uintptr_t>{kAtAgent, kAtPrimaryOnly2}));
    ui.Clear();
    EXPECT_EQ(Entry(6).raiseCost, 1);

    // A change of professions takes out what the agent may no longer raise
    // and has no rank in, from the last down, and the costs follow.
    CharCliAttribSetValue(kAtAgent, 7, 2, 2);
    UiMsgLog professions({{CHAR_UI_PROFESSION, 3, 0}});
    CharCliProfessionSet(kAtAgent, 3, 11, 0);
    ASSERT_EQ(professions.entries.size(), 1u);
    EXPECT_EQ(professions.entries[0].words, (std::vector<uintptr_t>{kAtAgent, 3, 11}));
    CharCliAttribRecompute(kAtAgent);
    EXPECT_EQ(Order(), (std::vector<uint32_t>{7, 9, 10, 11, 12}));
    EXPECT_EQ(Entry(7).raiseCost, -1);
    EXPECT_EQ(Entry(9).raiseCost, 1);
    std::vector<uintptr_t> removed;
    for (const UiMsgEntry& e : ui.entries)
        removed.push_back(e.words[1]);
    EXPECT_EQ(removed, (std::vector<uintptr_t>{8, 6, 4, 3, 2, 1, 0}));
}

TEST_F(ChCliAttrib, WithoutAProfessionRecordNothingIsRaisable) {
    CharCliAttribSetPoints(kAtAgent, 100, 100);
    const uint32_t kinds[] = {0, 26}, ranks[] = {2, 0};
    CharCliAttribLoad(kAtAgent, 2, kinds, ranks, ranks);
    EXPECT_EQ(Order(), (std::vector<uint32_t>{0}));
    EXPECT_EQ(Entry(0).raiseCost, -1);
    CharCliAttribRaise(kAtAgent, 0);
    CharCliAttribLower(kAtAgent, 0);  // lowering needs no profession
    EXPECT_EQ(AtRequests(), (std::vector<std::vector<uint32_t>>{{14, kAtAgent, 0, 0}}));
}

TEST_F(ChCliAttrib, ALoadTakesBackEveryChangeAndTheSetRequestIsCut) {
    Agent(50, 2, 3);
    CharCliAttribRaise(kAtAgent, 2);
    CharCliAttribRaise(kAtAgent, 3);
    // A single value keeps the pending raise on top of the server's rank.
    CharCliAttribSetValue(kAtAgent, 2, 5, 7);
    EXPECT_EQ(Entry(2).baseValue, 6);
    EXPECT_EQ(Entry(2).value, 8);
    const uint32_t kind = 2, rank = 5;
    CharCliAttribLoad(kAtAgent, 1, &kind, &rank, &rank);
    EXPECT_EQ(Entry(2).baseValue, 5);
    EXPECT_EQ(Entry(3).baseValue, 0);
    EXPECT_EQ(CharCliAttribGetPointsAvail2(kAtAgent), 50);
    EXPECT_EQ(CharCliAttribFind(kAtAgent)->changes.Count(), 0u);
    EXPECT_EQ(CharCliAttribFind(kAtAgent)->freeIds.Count(), 2u);
    uint32_t many[20] = {};
    CharCliAttribSendSet(kAtAgent, 20, many, many);
    CharCliAttribSendSet(99, 2, many, many);  // no state: nothing
    ASSERT_EQ(Sent().size(), 3u);
    EXPECT_EQ(AtRequests()[2][0], 16u);
    EXPECT_EQ(AtRequests()[2][2], 16u);  // the kinds' count
}

// ---- Mends of the server's values ----

struct AtMendCase {
    const char*     name;
    void            (*run)();
    const char16_t* line;
};

class ChCliAttribMend : public ChCliAttrib, public ::testing::WithParamInterface<AtMendCase> {};

TEST_P(ChCliAttribMend, IsLoggedOnceAndChangesNoRank) {
    Agent(50, 2, 3);
    CharCliAttribRaise(kAtAgent, 2);
    const std::vector<uint32_t> order = Order();
    LogCapture log;
    GetParam().run();
    EXPECT_EQ(log.lines.size(), 1u);
    EXPECT_EQ(log.Count(GetParam().line), 1u);
    EXPECT_EQ(Order(), order);
    EXPECT_EQ(Entry(2).baseValue, 4);
    EXPECT_EQ(CharCliAttribFind(kAtAgent)->changes.Count(), 1u);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ChCliAttribMend,
    ::testing::Values(
        AtMendCase{"AckNotTheOldest", [] { CharCliAttribAckChange(kAtAgent, 7); }, u"acknowledgement 7 is not of the oldest"},
        AtMendCase{"SecondCreation", [] { CharCliAttribSetPoints(kAtAgent, 50, 100); }, u"only its points are taken"},
        AtMendCase{"ValueKindPast51", [] { CharCliAttribSetValue(kAtAgent, 200, 1, 1); }, u"attribute value of attribute 200 skipped"},
        AtMendCase{"UpdateWithoutState", [] { CharCliAttribUpdatePoints(99, 1); }, u"points update without attribute state"}),
    [](const ::testing::TestParamInfo<AtMendCase>& info) { return std::string(info.param.name); });

TEST_F(ChCliAttrib, ALoadSkipsKindsPastTheTableAndASecondCreationOnlyTakesPoints) {
    Agent(50, 2, 3);
    LogCapture     log;
    const uint32_t kinds[] = {51, 2, 0xFFFFFFFF}, ranks[] = {9, 4, 9};
    CharCliAttribLoad(kAtAgent, 3, kinds, ranks, ranks);
    EXPECT_EQ(log.Count(u"attribute load of attribute"), 2u);
    EXPECT_EQ(Entry(2).baseValue, 4);
    CharCliAttribRaise(kAtAgent, 2);
    CharCliAttribSetPoints(kAtAgent, 30, 90);
    EXPECT_EQ(log.Count(u"only its points are taken"), 1u);
    EXPECT_EQ(CharCliAttribGetPointsAvail2(kAtAgent), 25);  // the raise's 5 stays spent
    EXPECT_EQ(CharCliAttribGetPointsTotal(kAtAgent), 90u);
    EXPECT_EQ(Entry(2).baseValue, 5);
    EXPECT_EQ(CharCliGetContext()->attrib.Count(), 1u);
}

TEST_F(ChCliAttrib, TheAgentsRemovalAndTheResetFreeTheStates) {
    Agent(50, 2, 3);
    CharCliAttribRaise(kAtAgent, 2);
    CharCliAttribSetPoints(3, 1, 1);
    CharCliAttribSetPoints(40, 1, 1);
    const TArray<CharCliAttribState>& states = CharCliGetContext()->attrib;
    ASSERT_EQ(states.Count(), 3u);
    EXPECT_EQ(states[0].agent, 3u);
    EXPECT_EQ(states[2].agent, 40u);
    CharCliAttribRemove(kAtAgent);
    EXPECT_FALSE(CharCliAttribGetEntry(kAtAgent, 2));
    CharCliAttribSetPoints(40, 1, 1);
    CharCliReset();
    EXPECT_EQ(states.Count(), 0u);
}

}  // namespace
