// The character client's single values, stats, factions and titles, the NPC
// dialogue and the lists collected over several messages, through the
// server's messages; and the malformed ones, dropped with a line.
#include <gtest/gtest.h>

#include <bit>
#include <string>
#include <vector>

#include "Client/AgentView/AvCharStandIn.h"
#include "Client/Char/CharMsg.h"
#include "Client/Char/CharUiMsg.h"
#include "Client/Char/Cli/ChCliContext.h"
#include "Client/Char/Cli/ChCliStat.h"
#include "Client/Char/Cli/ChCliTitle.h"
#include "Client/Comm/CommCli.h"
#include "Client/Pref/PrefFixture.h"
#include "Engine/Agent/AgentInt.h"
#include "Engine/Text/Text.h"
#include "content/ContentPrefBlob.h"
#include "peer/PeerState.h"
#include "support/GameMsgTest.h"
#include "support/LogCapture.h"
#include "support/UiMsgLog.h"

namespace {

// Feeds numbered server messages to the character client through Recv and compares what comes out
// with hand-worked tables. Results are read in three places: the client's getters and its shared
// context, the interface messages recorded by a UiMsgLog, and the view calls that a tap copies
// into StCalls. The fixture opens a protocol with the agent and character messages, puts a fake
// host under the preference store, and takes both down again after a test. Order matters inside a
// test: some messages merely collect values, queue a delta or raise a flag, and a later message
// uses it up.
constexpr uint32_t kStProtocol = 0x57;
constexpr PlayerId kStPlayer   = 4;
constexpr AgentId  kStChar     = 12;
constexpr AgentId  kStNpc      = 13;

struct StCall {
    std::string           call;
    std::vector<uint32_t> args;
    bool operator==(const StCall&) const = default;
};
// The tap set in SetUp is a lambda without captures, so it can't reach a fixture member and
// records into this static list instead. The list outlives a test, which is why SetUp empties it.
std::vector<StCall>& StCalls() {
    static std::vector<StCall> calls;
    return calls;
}

// The fixture starts with no agents. A test that needs a controlled character or an NPC calls
// Characters() itself, and the test of the gains relies on doing so halfway through.
class ChCliState : public GameMsgTest {
protected:
    void SetUp() override {
        OpenProtocol(kStProtocol, {AgentRegisterMessages, CharMsgRegisterMessages});
        AgentSetWorldRect({0, 0, 4096, 4096});
        // The fake host is replaced by a fresh one and the store is shut down before the host is
        // installed, so PrefInit can't start from preferences that an earlier test wrote.
        g_prefHost = PrefFakeHost{};
        PrefShutdownForTest();
        PrefSetHostForTest(&kPrefFakeHost);
        PrefInit();
        StCalls().clear();
        AvCharStandInSetTapForTest([](const char call[], uint32_t count, const uint32_t args[]) {
            // The arguments are copied by count, so a record doesn't depend on the caller's array
            // after the call returns.
            StCalls().push_back({call, std::vector<uint32_t>(args, args + count)});
        });
    }
    void TearDown() override {
        // The tap goes first: view calls caused by the clearing below are then no longer recorded.
        AvCharStandInSetTapForTest(nullptr);
        CharCliReset();
        // Emptied apart from CharCliReset, because the test of malformed messages expects this
        // array to hold nothing when it looks.
        CharCliGetContext()->displayTitleArray.Clear();
        AgentClearAll(1);
        // The store is shut down while its host is still installed; the host pointer is removed
        // afterwards.
        PrefShutdownForTest();
        PrefSetHostForTest(nullptr);
        CloseProtocol();
    }

    // The player's character, controlled from its creation, and an NPC.
    static void Characters() {
        // The player must be set before the agents are made. The first agent carries player 4 in
        // its class data, and its creation then fills playerControlledChar, which the last
        // assertion checks. An ASSERT leaves just this function, so callers wrap the call in
        // ASSERT_NO_FATAL_FAILURE to stop as well.
        CharCliSetControlledPlayer(kStPlayer);
        for (auto [id, classId, x] : {std::tuple{kStChar, CHAR_CLASS_PLAYER_BASE | kStPlayer, 1000.0f},
                                      std::tuple{kStNpc, CHAR_CLASS_MONSTER_BASE | 1, 1400.0f}}) {
            // The braces zero the whole struct, so a field not named below goes in as 0.
            AgentCreateParams p{};
            p.id = id, p.classData = classId, p.agentDef = KV_AGENTDEF_CHAR;
            p.point = {{x, 1000}, 0, nullptr}, p.facing = {0, 1}, p.facingMode = 1;
            p.maxSpeed = 100, p.moveSpeed = 1;
            // Both path points are the invalid one, so the characters are created without a
            // destination.
            p.targetPoint = p.segmentPoint = PathPointInvalid();
            ASSERT_TRUE(AgentMsgCreate(p));
        }
        ASSERT_TRUE(CharCliGetContext()->playerControlledChar);
    }

    static std::vector<uint32_t> Changed(const UiMsgLog& ui) {
        // Gives the stat numbers in the order they were broadcast and keeps repeats, so a stat
        // published twice would show up in the comparison.
        std::vector<uint32_t> stats;
        for (const UiMsgEntry& e : ui.Of(CHAR_UI_STAT_CHANGED))
            stats.push_back(uint32_t(e.words[0]));
        return stats;
    }
    static std::vector<StCall> Sidelines() {
        // Keeps the sideline calls in order and passes over whatever else the view was asked to
        // do.
        std::vector<StCall> out;
        for (const StCall& c : StCalls())
            if (c.call == "AvCharQueueSideline")
                out.push_back(c);
        return out;
    }
};

Slots StStats(std::initializer_list<uint32_t> values) {
    // The message id leads and the fifteen values follow in stat order, so the value at position i
    // of the list is meant for stat i.
    Slots slots{233};
    slots.insert(slots.end(), values.begin(), values.end());
    return slots;
}

// ---- Stats ----

TEST_F(ChCliState, StatsAreSetSilentlyFromZeroAndPublishedOncePerFlush) {
    // A row of the log gives the message code, how many payload words to record, and a bit mask of
    // the words that are texts: 0b10 marks word 1, read below as texts[1]. With a word count of 0
    // the parameter itself is recorded as words[0], here the stat number.
    UiMsgLog ui({{CHAR_UI_STAT_CHANGED, 0, 0}, {COMM_UI_CODED_LINE, 2, 0b10}});
    // From 0 every stat is set silently; then only the ones that change.
    ASSERT_NO_FATAL_FAILURE(Recv(StStats({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15})));
    EXPECT_TRUE(Changed(ui).empty());
    ASSERT_NO_FATAL_FAILURE(Recv(StStats({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15})));
    EXPECT_TRUE(Changed(ui).empty()) << "the same values";
    ASSERT_NO_FATAL_FAILURE(Recv(StStats({1, 0, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 99})));
    // Stat 1 went from 2 to 0 and stat 14 from 15 to 99, while the other thirteen repeat their
    // values. A change down to 0 is published too; it is the old value of 0 that keeps a change
    // silent.
    EXPECT_EQ(Changed(ui), (std::vector<uint32_t>{1, 14}));
    EXPECT_EQ(CharCliGetStat(14), 99u);
    EXPECT_EQ(CharCliGetContext()->stat[14][0], 99u);
    ui.Clear();

    // Deltas that cancel out before the flush show nothing.
    CharCliContext* c = CharCliGetContext();
    // Set by hand, this makes message 238 hold its deltas back, so several can add up before the
    // explicit flush below.
    c->pendingStat    = 1;  // a flush already queued behind the view's events
    ASSERT_NO_FATAL_FAILURE(Recv({238, 4, 5}));
    // A loss travels as its two's complement: 5 and 4294967291 add up to 0 modulo 2^32, so stat 4
    // has nothing to publish.
    ASSERT_NO_FATAL_FAILURE(Recv({238, 4, uint32_t(-5)}));
    ASSERT_NO_FATAL_FAILURE(Recv({238, 2, 3}));
    EXPECT_EQ(CharCliGetStat(2), 3u) << "pending until the flush";
    // The flush adds the pending sum to the stat: stat 2 goes from 3 to 6 and is the one
    // broadcast.
    CharCliStatFlush();
    EXPECT_EQ(Changed(ui), (std::vector<uint32_t>{2}));
    EXPECT_EQ(CharCliGetStat(2), 6u);
    // With the mark still set, the deltas below would wait instead of being flushed at once.
    c->pendingStat = 0;
    ui.Clear();

    // With the view's stand-in the flush runs at once: stat 9 is printed on
    // channel 10 with its band.
    for (auto [delta, value, band] : {std::tuple{1u, 11u, 10u}, std::tuple{5u, 16u, 15u}, std::tuple{0u - 12, 4u, 5u}}) {
        // Stat 9 starts at 10 from the messages above, so the rounds build on each other: 10 + 1 =
        // 11, 11 + 5 = 16, 16 - 12 = 4. The bands 10, 15 and 5 aren't plain rounding down to a
        // multiple of five, which would give 0 for the last.
        SCOPED_TRACE(value);
        ui.Clear();
        ASSERT_NO_FATAL_FAILURE(Recv({238, 9, delta}));
        EXPECT_EQ(Changed(ui), (std::vector<uint32_t>{9}));
        EXPECT_EQ(c->pendingStat, 0u);
        const std::vector<UiMsgEntry> lines = ui.Of(COMM_UI_CODED_LINE);
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_EQ(lines[0].words[0], CHAR_STAT_PRINT_CHANNEL);
        TextBuffer expected;
        // Parameters go in as tag and value pairs closed by a 0 tag. The first number is the
        // stat's new value and the second is its band.
        TextBufferEncodeStringParams(&expected, 84410, TEXT_PARAM_NUM1, value, TEXT_PARAM_NUM1 + 1, band, 0u);
        EXPECT_EQ(lines[0].texts[1], std::u16string(expected.Ptr()));
    }
}

TEST_F(ChCliState, GainsShowOnTheControlledCharacterOnlyForItsStats) {
    // The delta still counts although there is nobody to show it on: it is the 7 in the last check
    // of this test.
    ASSERT_NO_FATAL_FAILURE(Recv({238, 0, 7}));
    EXPECT_TRUE(Sidelines().empty()) << "no controlled character";
    ASSERT_NO_FATAL_FAILURE(Characters());
    // Drops the calls recorded while the characters were created, leaving the gains below.
    StCalls().clear();
    // Seven gains lead to five sidelines, so two of these stats show nothing. Stat 2 is one of
    // them, as the peer's scenario at the end also expects.
    for (uint32_t stat : {0u, 1u, 2u, 3u, 5u, 11u, 12u})
        ASSERT_NO_FATAL_FAILURE(Recv({238, stat, 4}));
    // A loss adds no sideline to the expected list, though it does lower the stat.
    ASSERT_NO_FATAL_FAILURE(Recv({238, 0, uint32_t(-4)}));
    // The first entry has the form character, 4, amount; the others have character, 5, a
    // sub-number, amount. The sub-numbers arrive as 0, 1, 3, 2, and the comparison holds them to
    // that order.
    const std::vector<StCall> expected = {
        {"AvCharQueueSideline", {kStChar, 4, 4}},    {"AvCharQueueSideline", {kStChar, 5, 0, 4}},
        {"AvCharQueueSideline", {kStChar, 5, 1, 4}}, {"AvCharQueueSideline", {kStChar, 5, 3, 4}},
        {"AvCharQueueSideline", {kStChar, 5, 2, 4}},
    };
    EXPECT_EQ(Sidelines(), expected);
    EXPECT_EQ(CharCliGetStat(0), 7u) << "7 + 4 - 4";
}

TEST_F(ChCliState, StatComparisonFactionsAndVisibility) {
    CharCliContext* c = CharCliGetContext();
    for (auto [s3, s1, want] : {std::tuple{5u, 5u, 4u}, std::tuple{6u, 5u, 1u}, std::tuple{4u, 5u, 0u},
                                std::tuple{0x80000000u, 1u, 1u}}) {
        // The comparison reads column 1 of stats 3 and 1, not the column 0 checked in the test
        // above. Equal values give 4, a larger stat 3 gives 1 and a smaller one 0. The last row
        // shows that the comparison is unsigned: as a signed number 0x80000000 would be below 1
        // and give 0.
        c->stat[3][1] = s3, c->stat[1][1] = s1;
        EXPECT_EQ(CharCliCompareStats13(), want) << s3 << " " << s1;
    }
    UiMsgLog ui({{CHAR_UI_FACTION_0, 0, 0}, {CHAR_UI_FACTION_0 + 3, 0, 0}, {CHAR_UI_VISIBILITY, 2, 0}});
    // Ten times the message id goes in as the value, so a faction stored in a neighbour's place
    // would show.
    for (uint32_t id = 234; id <= 237; ++id)
        ASSERT_NO_FATAL_FAILURE(Recv({id, id * 10}));
    EXPECT_EQ(CharCliGetFaction0(), 2340u);
    EXPECT_EQ(CharCliGetFaction1(), 2350u);
    EXPECT_EQ(CharCliGetFaction2(), 2360u);
    EXPECT_EQ(CharCliGetFaction3(), 2370u);
    EXPECT_EQ(ui.Of(CHAR_UI_FACTION_0).size() + ui.Of(CHAR_UI_FACTION_0 + 3).size(), 2u);

    // new = value | (old & ~mask): bits outside the mask stay.
    ASSERT_NO_FATAL_FAILURE(Recv({239, 0xF0, 0xFF}));
    ASSERT_NO_FATAL_FAILURE(Recv({239, 0x01, 0x81}));
    // The second message works out as 0x01 | (0xF0 & ~0x81) = 0x01 | 0x70 = 0x71. Bit 7 is in the
    // mask but not in the value, so it is cleared; bits 4 to 6 lie outside the mask and survive.
    EXPECT_EQ(CharCliGetEquipVisibility(), 0x71u);
    EXPECT_TRUE(CharCliIsVisible(0));
    EXPECT_FALSE(CharCliIsVisible(7));
    const std::vector<UiMsgEntry> vis = ui.Of(CHAR_UI_VISIBILITY);
    ASSERT_EQ(vis.size(), 2u);
    // The broadcast carries the mask as received, but the whole merged value rather than the 0x01
    // that was sent.
    EXPECT_EQ(vis[1].words, (std::vector<uintptr_t>{0x81, 0x71}));
}

// ---- Titles ----

TEST_F(ChCliState, TitlesAreDescribedAdvancedAndEnumeratedByProgress) {
    UiMsgLog         ui({{CHAR_UI_TITLE, 0, 0}});
    const std::u16string name = Coded(2372), second = Coded(2374);
    // After the index come nine words and two texts. Word 1 is the value that CharCliTitleGetValue
    // returns, which is why title 1 reads 5 below, and word 8 is the 9 checked through
    // CharCliTitleGet.
    ASSERT_NO_FATAL_FAILURE(Recv({246, 3, 0, 0, 1, 0, 0, 0, 0, 0, 9, Text(name.c_str()), Text(second.c_str())}));
    ASSERT_NO_FATAL_FAILURE(Recv({246, 1, 0, 5, 0, 0, 0, 0, 0, 0, 0, Text(name.c_str()), Text(u"")}));
    ASSERT_NO_FATAL_FAILURE(Recv({245, 3, 40}));
    ASSERT_NO_FATAL_FAILURE(Recv({245, 1, 41}));  // no second text: not described
    ASSERT_NO_FATAL_FAILURE(Recv({245, 9, 42}));  // past the table

    // The enumerator keeps its place in this cursor, which must start at 0. Slots 0 and 2 lie
    // inside the table but were never described, so they don't come out.
    uint32_t              it = 0;
    std::vector<uint32_t> ids;
    for (uint32_t id; (id = CharCliTitleEnum(&it)) != CHAR_TITLE_NONE;)
        ids.push_back(id);
    EXPECT_EQ(ids, (std::vector<uint32_t>{1, 3}));
    EXPECT_EQ(CharCliTitleGetValue(3), 40u);
    // Still the 5 from its description: the advance to 41 was not taken.
    EXPECT_EQ(CharCliTitleGetValue(1), 5u);
    // An index far past the table reads as 0.
    EXPECT_EQ(CharCliTitleGetValue(500), 0u);
    EXPECT_EQ(CharCliTitleGet(3).words[8], 9u);
    EXPECT_EQ(std::u16string(CharCliTitleGetName(3)), name);
    EXPECT_EQ(std::u16string(CharCliTitleGetText2(3)), second);
    EXPECT_EQ(std::u16string(CharCliTitleGetText2(1)), u"");
    std::vector<uintptr_t> params;
    for (const UiMsgEntry& e : ui.Of(CHAR_UI_TITLE))
        params.push_back(e.words[0]);
    // The two descriptions announce 3 and 1, and the accepted advance announces 3 again. The
    // advances for titles 1 and 9 announce nothing.
    EXPECT_EQ(params, (std::vector<uintptr_t>{3, 1, 3}));
}

TEST_F(ChCliState, DisplayTitleTextsWithAndWithoutTheirRank) {
    const std::u16string name = Coded(2372);
    ASSERT_NO_FATAL_FAILURE(Recv({243, 2, CHAR_DISPLAY_TITLE_DECIMAL, 123, Text(name.c_str())}));
    // Title 0 gets an empty name here for the last check of this test.
    ASSERT_NO_FATAL_FAILURE(Recv({243, 0, 0, 123, Text(u"")}));
    EXPECT_EQ(CharCliDisplayTitleGet(2).rank, 123u);
    // With the last argument false the name comes back alone, with no rank and no string around
    // it.
    EXPECT_EQ(std::u16string(CharCliDisplayTitleGetText(2, 0, false)), name);

    TextBuffer want;
    // In the decimal form the rank counts tenths: 123 is passed as 123 / 10 = 12 and 123 % 10 = 3,
    // two separate numbers. Without the flag, as checked next, 123 goes in whole.
    TextBufferEncodeStringParams(&want, 33145, TEXT_PARAM_NUM1, 12u, TEXT_PARAM_NUM1 + 1, 3u, 0u);
    EXPECT_EQ(std::u16string(CharCliFormatRank(1, 123)), std::u16string(want.Ptr())) << "12.3";
    TextBufferEncodeStringParams(&want, 4, TEXT_PARAM_NUM1, 123u, 0u);
    EXPECT_EQ(std::u16string(CharCliFormatRank(0, 123)), std::u16string(want.Ptr())) << "123";

    for (uint32_t flag : {0u, 6u}) {
        // The rank needs a buffer of its own, because its finished coded text is handed to string
        // 33146 as the second coded parameter. The line itself opens with string 11 for flag 0 or
        // 10 for flag 6, so that encode has to come before the append.
        TextBuffer rank, line;
        TextBufferEncodeStringParams(&rank, 33145, TEXT_PARAM_NUM1, 12u, TEXT_PARAM_NUM1 + 1, 3u, 0u);
        TextBufferEncodeString(&line, flag ? 10 : 11);
        TextBufferAppendStringParams(&line, 33146, TEXT_PARAM_CODED1, name.c_str(), TEXT_PARAM_CODED1 + 1,
                                     rank.Ptr(), 0u);
        EXPECT_EQ(std::u16string(CharCliDisplayTitleGetText(2, flag, true)), std::u16string(line.Ptr())) << flag;
    }
    // With an empty name and its rank asked for, the result must still be well-formed coded text.
    EXPECT_TRUE(TextValidateCoded(CharCliDisplayTitleGetText(0, 0, true))) << "an unnamed title";
}

// ---- Single values ----

TEST_F(ChCliState, SingleValuesAndTheirBroadcasts) {
    UiMsgLog ui({{CHAR_UI_PARTY_VALUE_A, 1, 0}, {CHAR_UI_STATUS_VALUE, 2, 0}, {CHAR_UI_VALUE_PAIR, 2, 0},
                 {CHAR_UI_SKILL_OWNED, 3, 0}, {CHAR_UI_AGENT_KIND_FLAGS, 3, 0}, {CHAR_UI_AGENT_KIND_AGENT, 1, 0},
                 {CHAR_UI_AGENT_KIND_VALUE, 2, 0}, {CHAR_UI_AGENT_KIND_3, 0, 0}, {CHAR_UI_AGENT_KIND_4, 0, 0},
                 {CHAR_UI_AGENT_KIND_5, 0, 0}, {CHAR_UI_DECK_SEED, 0, 0}, {CHAR_UI_SKILLBAR, 1, 0}});
    ASSERT_NO_FATAL_FAILURE(Recv({91, 2}));
    ASSERT_NO_FATAL_FAILURE(Recv({112, 7}));
    ASSERT_NO_FATAL_FAILURE(Recv({124, 8}));
    ASSERT_NO_FATAL_FAILURE(Recv({125, 9}));
    ASSERT_NO_FATAL_FAILURE(Recv({242, 10}));
    ASSERT_NO_FATAL_FAILURE(Recv({252, 11, 12}));
    ASSERT_NO_FATAL_FAILURE(Recv({247, 13, 14}));
    CharCliContext* c = CharCliGetContext();
    EXPECT_EQ(c->clientFlags, 2u);
    EXPECT_EQ(c->partyValueA, 7u);
    EXPECT_EQ(c->summaryValue, 8u);
    EXPECT_EQ(c->serverValue, 9u);
    EXPECT_EQ(c->playerTeamToken, 10u);
    // Message 252 carries 11 and 12; the second of them is kept at index 1, and the broadcast
    // passes both on.
    EXPECT_EQ(c->statusValue[1], 12u);
    EXPECT_EQ(ui.Of(CHAR_UI_PARTY_VALUE_A).at(0).words[0], 7u);
    EXPECT_EQ(ui.Of(CHAR_UI_STATUS_VALUE).at(0).words, (std::vector<uintptr_t>{11, 12}));
    EXPECT_EQ(ui.Of(CHAR_UI_VALUE_PAIR).at(0).words, (std::vector<uintptr_t>{13, 14}));

    // 130: owned by the skill inventory's bits, 0 past them.
    const uint32_t owned[2] = {0, 1u << 3};
    // Skill n is bit n % 32 of word n / 32, so bit 3 of word 1 is skill 35. Skill 34 is the clear
    // bit beside it, and 9000 lies beyond the 64 bits given.
    CharCliSkillInvSetBits(2, owned);
    for (uint32_t skill : {35u, 34u, 9000u})
        ASSERT_NO_FATAL_FAILURE(Recv({130, 5, skill}));
    const std::vector<UiMsgEntry> skills = ui.Of(CHAR_UI_SKILL_OWNED);
    ASSERT_EQ(skills.size(), 3u);
    // The message names the agent first and then the skill; the broadcast turns them round and
    // appends whether the skill is owned.
    EXPECT_EQ(skills[0].words, (std::vector<uintptr_t>{35, 5, 1}));
    EXPECT_EQ(skills[1].words[2], 0u);
    EXPECT_EQ(skills[2].words[2], 0u);

    // 131 by kind; kind 6 says nothing.
    for (uint32_t kind = 0; kind <= 6; ++kind)
        ASSERT_NO_FATAL_FAILURE(Recv({131, 5, kind, 3}));
    // The value 3 is split into its two low bits, passed as 1 and 2, while the value broadcast
    // below passes the same 3 whole.
    EXPECT_EQ(ui.Of(CHAR_UI_AGENT_KIND_FLAGS).at(0).words, (std::vector<uintptr_t>{5, 1, 2}));
    EXPECT_EQ(ui.Of(CHAR_UI_AGENT_KIND_AGENT).at(0).words, (std::vector<uintptr_t>{5}));
    EXPECT_EQ(ui.Of(CHAR_UI_AGENT_KIND_VALUE).at(0).words, (std::vector<uintptr_t>{5, 3}));
    for (uint32_t code : {CHAR_UI_AGENT_KIND_3, CHAR_UI_AGENT_KIND_4, CHAR_UI_AGENT_KIND_5})
        EXPECT_EQ(ui.Of(code).size(), 1u) << code;

    // 223: the sealed deck's preferences, then two broadcasts.
    ASSERT_NO_FATAL_FAILURE(Recv({223, 5, 0x1234}));
    // Preference 33 takes the message's second value. Preference 34 reads 20, a number the message
    // doesn't carry.
    EXPECT_EQ(PrefGetValue(33), 0x1234);
    EXPECT_EQ(PrefGetValue(34), 20);
    for (uint32_t flag = 73; flag <= 77; ++flag)
        EXPECT_EQ(PrefGetFlag(flag), 1u) << flag;
    // The two broadcasts share out the message: the seed goes with the first and the 5 with the
    // second.
    EXPECT_EQ(ui.Of(CHAR_UI_DECK_SEED).at(0).words[0], 0x1234u);
    EXPECT_EQ(ui.Of(CHAR_UI_SKILLBAR).at(0).words[0], 5u);
}

TEST_F(ChCliState, TheCharacterBlobReachesThePreferenceStore) {
    ContentBytes blob;
    ContentPrefBlobCharacter(5, ContentPrefBlobCharacterSample(), &blob);
    ASSERT_LE(blob.size(), 256u);
    // The slots hold a byte count and a pointer into the blob, so the blob has to stay alive and
    // unmoved while Recv runs.
    ASSERT_NO_FATAL_FAILURE(Recv({181, uint32_t(blob.size()), reinterpret_cast<MsgSlot>(blob.data())}));
    EXPECT_EQ(PrefGetFlag(49), 1u) << "the blob's flag";
    PrefSetFlag(49, 0);
    // An empty blob is none: the character's preferences go back to their
    // defaults and nothing is refused.
    LogCapture log;
    // The pointer is still a real one; it is the count of 0 that makes the blob empty.
    ASSERT_NO_FATAL_FAILURE(Recv({181, 0, reinterpret_cast<MsgSlot>(blob.data())}));
    EXPECT_TRUE(log.lines.empty()) << testing::PrintToString(log.lines);
}

// ---- Dialogue ----

TEST_F(ChCliState, OnlyTheFirstItemAfterAnOpeningCarriesTheFlag) {
    ASSERT_NO_FATAL_FAILURE(Characters());
    // The third mask marks words that point to lists, the next number is the words per list
    // element, and the last is the item kind whose list may be read. Here word 7 is a text and
    // word 6 a list, read for kind 6 alone. The list's length is the word in front of its pointer.
    UiMsgLog ui({{CHAR_UI_DIALOG_ITEM, 9, 0b10000000, 0b1000000, 1, 6}, {CHAR_UI_DIALOG_VALUE, 2, 0},
                 {CHAR_UI_DIALOG_BYTE, 1, 0}, {CHAR_UI_DIALOG_PAIR, 3, 0}});
    // Opens the dialogue: the NPC's id goes into word 1 of the items that follow, and the flag for
    // word 3 is raised.
    ASSERT_NO_FATAL_FAILURE(Recv({196, kStNpc}));
    ASSERT_NO_FATAL_FAILURE(Recv({198, 1, 2}));  // not an item: the flag stays
    ASSERT_NO_FATAL_FAILURE(Recv({204, 3}));
    ASSERT_NO_FATAL_FAILURE(Recv({206, 4, 5}));
    ASSERT_NO_FATAL_FAILURE(Recv({205, 11, 1, 2, 3}));  // another kind: nothing
    // The first real item, so it takes the flag: word 3 is 1 here and 0 from the next item on.
    ASSERT_NO_FATAL_FAILURE(Recv({195, 1, 70}));
    ASSERT_NO_FATAL_FAILURE(Recv({200, 2, 71, 72}));
    CharCliReset();  // the dialogue outlives it
    // The items after the reset still name the NPC and don't get the flag a second time.
    ASSERT_NO_FATAL_FAILURE(Recv({201, 3, 73}));
    ASSERT_NO_FATAL_FAILURE(Recv({205, 12, 74, 75, 76}));
    ASSERT_NO_FATAL_FAILURE(Recv({205, 13, 77, 78, 79}));
    const float                         one = 1.0f;
    // The rows differ in length because the kinds fill different numbers of words. Only the words
    // a row lists are compared; what follows them in the record is left unchecked.
    const std::vector<std::vector<uintptr_t>> want = {
        {1, kStNpc, 70, 1}, {2, kStNpc, 0, 0, 71, 72}, {3, kStNpc, 0, 0, 73}, {12, kStNpc, 0, 0, 74, 75, 76},
        {13, kStNpc, 0, 0, 77, 78}};
    const std::vector<UiMsgEntry> items = ui.Of(CHAR_UI_DIALOG_ITEM);
    // The loop below indexes items by the rows of want, so a shorter log must end the test here.
    ASSERT_EQ(items.size(), want.size());
    for (size_t i = 0; i < want.size(); ++i)
        EXPECT_EQ(std::vector<uintptr_t>(items[i].words.begin(), items[i].words.begin() + ptrdiff_t(want[i].size())),
                  want[i])
            << i;
    EXPECT_EQ(ui.Of(CHAR_UI_DIALOG_VALUE).at(0).words, (std::vector<uintptr_t>{1, 2}));
    EXPECT_EQ(ui.Of(CHAR_UI_DIALOG_BYTE).at(0).words, (std::vector<uintptr_t>{3}));
    // The 15 is put in front by the client; the message carries just 4 and 5.
    EXPECT_EQ(ui.Of(CHAR_UI_DIALOG_PAIR).at(0).words, (std::vector<uintptr_t>{15, 4, 5}));

    // 197 passes element 0 apart and the rest with their count.
    ui.Clear();
    ASSERT_NO_FATAL_FAILURE(Recv({196, kStNpc}));
    const uint32_t values[] = {7, 8, 9};
    // Collects 7, 8 and 9 in list 0. Message 197 then takes them: 7 ends up in word 8, and 8 and 9
    // become the list with its count of 2 in word 5.
    ASSERT_NO_FATAL_FAILURE(Recv({132, 3, reinterpret_cast<MsgSlot>(values)}));
    ASSERT_NO_FATAL_FAILURE(Recv({197, 6, Text(u"Choose")}));
    const UiMsgEntry choices = ui.Of(CHAR_UI_DIALOG_ITEM).at(0);
    // Word 3 is 1 again because the dialogue was opened anew, and word 4 holds the bits of the
    // float 1.0.
    EXPECT_EQ(std::vector<uintptr_t>(choices.words.begin(), choices.words.begin() + 6),
              (std::vector<uintptr_t>{6, kStNpc, 0, 1, std::bit_cast<uint32_t>(one), 2}));
    EXPECT_EQ(choices.lists[6], (std::vector<uint32_t>{8, 9}));
    EXPECT_EQ(choices.texts[7], u"Choose");
    EXPECT_EQ(choices.words[8], 7u);
    // The item uses up the collected values, so a later one can't pick them up again.
    EXPECT_EQ(CharCliGetContext()->accumIntList[0].Count(), 0u);
}

TEST_F(ChCliState, DialogueItemsCarryTheCollectedLists) {
    // Three rows watch the same code and differ in where the list is, its element size and the
    // kind. An item is therefore recorded three times in row order, and row r of item i stands at
    // 3 * i + r.
    UiMsgLog ui({{CHAR_UI_DIALOG_ITEM, 7, 0, 0b100000, 1, 4}, {CHAR_UI_DIALOG_ITEM, 7, 0, 0b1000000, 1, 5},
                 {CHAR_UI_DIALOG_ITEM, 7, 0, 0b100000, 2, 10}});
    const uint32_t values[] = {0x80000005, 6};
    // This message brings its own list, whereas 202 and 203 take what 215 has collected before
    // them.
    ASSERT_NO_FATAL_FAILURE(Recv({199, 4, 90, 2, reinterpret_cast<MsgSlot>(values)}));
    ASSERT_NO_FATAL_FAILURE(Recv({215, 2, reinterpret_cast<MsgSlot>(values)}));
    ASSERT_NO_FATAL_FAILURE(Recv({202, 5, std::bit_cast<uint32_t>(2.5f)}));
    ASSERT_NO_FATAL_FAILURE(Recv({215, 2, reinterpret_cast<MsgSlot>(values)}));
    ASSERT_NO_FATAL_FAILURE(Recv({203, 9}));  // another kind: only emptied
    // Collected afresh. Had the 203 of kind 9 left its values in place, the last item would hold
    // four pairs instead of two.
    ASSERT_NO_FATAL_FAILURE(Recv({215, 2, reinterpret_cast<MsgSlot>(values)}));
    ASSERT_NO_FATAL_FAILURE(Recv({203, 10}));
    // Each item is seen by the three codes: the one whose kind matches reads
    // its list.
    const std::vector<UiMsgEntry> items = ui.Of(CHAR_UI_DIALOG_ITEM);
    // Three items seen by three rows. The matching records are at 0, 4 and 8: item 0 by row 0,
    // item 1 by row 1, item 2 by row 2.
    ASSERT_EQ(items.size(), 9u);
    EXPECT_EQ(items[0].words[2], 90u);
    EXPECT_EQ(items[0].lists[5], (std::vector<uint32_t>{0x80000005, 6}));
    EXPECT_EQ(items[4].words[4], std::bit_cast<uint32_t>(2.5f));
    EXPECT_EQ(items[4].lists[6], (std::vector<uint32_t>{0x80000005, 6}));
    EXPECT_EQ(items[8].words[0], 10u);
    EXPECT_EQ(items[8].words[4], 2u);
    // The top bit is split from the number: 0x80000005 becomes 5 and 1, and 6 becomes 6 and 0. The
    // count in word 4 is 2, so it counts pairs, not words.
    EXPECT_EQ(items[8].lists[5], (std::vector<uint32_t>{5, 1, 6, 0}));
    EXPECT_EQ(CharCliGetContext()->accumIntList[0].Count(), 0u);
}

// ---- Accumulated lists ----

TEST_F(ChCliState, ListsCollectUntilTheirClosingMessage) {
    UiMsgLog ui({{CHAR_UI_LIST, 3, 0, 0b100}, {CHAR_UI_LIST_PAIR, 4, 0, 0b100}, {CHAR_UI_LISTS, 4, 0, 0b1010},
                 {CHAR_UI_LISTS_TAGGED, 5, 0, 0b10100}, {CHAR_UI_LISTS_DONE, 0, 0}});
    const uint32_t v[] = {1, 2, 3};
    const MsgSlot  p   = reinterpret_cast<MsgSlot>(v);
    // The first value picks the list: 2 adds to list 1, while 1 and 3 add to list 0. The second is
    // the number of values read through the pointer.
    ASSERT_NO_FATAL_FAILURE(Recv({224, 2, 1, p}));
    ASSERT_NO_FATAL_FAILURE(Recv({224, 1, 2, p}));
    ASSERT_NO_FATAL_FAILURE(Recv({224, 3, 1, p}));
    ASSERT_NO_FATAL_FAILURE(Recv({216, 2, p}));
    ASSERT_NO_FATAL_FAILURE(Recv({249, 1, p}));
    // Closes both lists. List 1 has gathered {1}, {1, 2} and {1} from 224, 216 and 249; list 0 has
    // {1, 2} and {1}. They go out with list 1 in front.
    ASSERT_NO_FATAL_FAILURE(Recv({212}));
    ASSERT_NO_FATAL_FAILURE(Recv({132, 3, p}));
    // Closes list 0 under the number 8. The 132 sent after it must therefore start from an empty
    // list.
    ASSERT_NO_FATAL_FAILURE(Recv({133, 8}));
    ASSERT_NO_FATAL_FAILURE(Recv({132, 1, p}));
    ASSERT_NO_FATAL_FAILURE(Recv({216, 2, p}));
    // Passes both lists under the number 9, this time with list 0 in front.
    ASSERT_NO_FATAL_FAILURE(Recv({225, 9}));
    ASSERT_NO_FATAL_FAILURE(Recv({132, 2, p}));
    ASSERT_NO_FATAL_FAILURE(Recv({216, 2, p}));
    // Passes both lists as pairs under one shared count, so they must be equally long, here two
    // values in each.
    ASSERT_NO_FATAL_FAILURE(Recv({134, 10}));
    ASSERT_NO_FATAL_FAILURE(Recv({213}));

    const UiMsgEntry lists = ui.Of(CHAR_UI_LISTS).at(0);
    EXPECT_EQ(lists.lists[1], (std::vector<uint32_t>{1, 1, 2, 1}));
    EXPECT_EQ(lists.lists[3], (std::vector<uint32_t>{1, 2, 1}));
    const UiMsgEntry one = ui.Of(CHAR_UI_LIST).at(0);
    EXPECT_EQ(one.words[0], 8u);
    EXPECT_EQ(one.lists[2], (std::vector<uint32_t>{1, 2, 3}));
    const UiMsgEntry tagged = ui.Of(CHAR_UI_LISTS_TAGGED).at(0);
    EXPECT_EQ(tagged.lists[2], (std::vector<uint32_t>{1}));
    EXPECT_EQ(tagged.lists[4], (std::vector<uint32_t>{1, 2}));
    const UiMsgEntry pair = ui.Of(CHAR_UI_LIST_PAIR).at(0);
    EXPECT_EQ(pair.words[1], 2u);
    EXPECT_EQ(pair.lists[2], (std::vector<uint32_t>{1, 2}));
    EXPECT_EQ(ui.Of(CHAR_UI_LISTS_DONE).size(), 1u);
}

TEST_F(ChCliState, EntriesOf120AreZeroFilledAndTwoTextsPass) {
    UiMsgLog ui({{CHAR_UI_ENTRIES, 3, 0, 0b100, 39}, {CHAR_UI_TWO_TEXTS, 5, 0b1010}});
    // After the leading 4 comes the number of entries and then five words for each of them. The
    // interface gets 39 words an entry instead.
    ASSERT_NO_FATAL_FAILURE(Recv({120, 4, 2, 11, 12, 13, 14, 0, 21, 22, 23, 24, 1}));
    ASSERT_NO_FATAL_FAILURE(Recv({192, 1, 2, 3, Text(u"one"), Text(u"two")}));
    std::vector<uint32_t> want(78, 0);
    for (auto [at, id, c, d, e, f] : {std::tuple{0, 11u, 12u, 13u, 14u, 0u}, std::tuple{39, 21u, 22u, 23u, 24u, 2u}}) {
        // The first four words of an entry land in words 0, 3, 5 and 6, word 2 is a fixed 20, and
        // the last word turns from 1 into 2 in word 17. The rest must be 0, which is why want
        // starts out zeroed.
        want[at] = id, want[at + 2] = 20, want[at + 3] = c, want[at + 5] = d, want[at + 6] = e, want[at + 17] = f;
    }
    const UiMsgEntry entries = ui.Of(CHAR_UI_ENTRIES).at(0);
    EXPECT_EQ(entries.words[0], 4u);
    EXPECT_EQ(entries.lists[2], want);
    // The three numbers and two texts alternate in the payload, so the numbers are words 0, 2 and
    // 4.
    const UiMsgEntry texts = ui.Of(CHAR_UI_TWO_TEXTS).at(0);
    EXPECT_EQ(texts.words[0], 1u);
    EXPECT_EQ(texts.texts[1], u"one");
    EXPECT_EQ(texts.words[2], 2u);
    EXPECT_EQ(texts.texts[3], u"two");
    EXPECT_EQ(texts.words[4], 3u);
}

// Lists longer than a message usually carries reach the interface as whole
// as short ones: 120 at its field's 32 entries, and 203 over 40 values.
TEST_F(ChCliState, ListsPastTheUsualLengthReachTheInterfaceWhole) {
    UiMsgLog ui({{CHAR_UI_ENTRIES, 3, 0, 0b100, 39}, {CHAR_UI_DIALOG_ITEM, 7, 0, 0b100000, 2, 10}});
    constexpr uint32_t    kEntries = 32, kValues = 40;
    Slots                 entries{120, 4, kEntries};
    // Sized in full before the loop, so the pointer taken into it for an entry stays valid while
    // that entry is written.
    std::vector<uint32_t> want(kEntries * 39, 0);
    for (uint32_t i = 0; i < kEntries; ++i) {
        const uint32_t f[5] = {100 + i, 200 + i, 300 + i, 400 + i, i % 2};
        entries.insert(entries.end(), f, f + 5);
        uint32_t* e = &want[i * 39];
        e[0] = f[0], e[2] = 20, e[3] = f[1], e[5] = f[2], e[6] = f[3], e[17] = f[4] ? 2 : 0;
    }
    ASSERT_NO_FATAL_FAILURE(Recv(entries));
    std::vector<uint32_t> values(kValues), pairs;
    for (uint32_t i = 0; i < kValues; ++i) {
        // The top bit is set on indexes divisible by 3. Index 0 gives 0x80000001 and the pair 1
        // and 1; index 1 gives 2 and the pair 2 and 0.
        values[i] = (i % 3 ? 0u : 0x80000000u) | (i + 1);
        pairs.insert(pairs.end(), {i + 1, i % 3 ? 0u : 1u});
    }
    for (uint32_t at = 0; at < kValues; at += 8)  // 215 carries eight at most
        ASSERT_NO_FATAL_FAILURE(Recv({215, 8, reinterpret_cast<MsgSlot>(values.data() + at)}));
    // Five messages of eight values have been collected by now, and this one item must carry all
    // forty.
    ASSERT_NO_FATAL_FAILURE(Recv({203, 10}));
    const UiMsgEntry got = ui.Of(CHAR_UI_ENTRIES).at(0);
    EXPECT_EQ(got.words[1], kEntries);
    EXPECT_EQ(got.lists[2], want);
    const UiMsgEntry item = ui.Of(CHAR_UI_DIALOG_ITEM).at(0);
    EXPECT_EQ(item.words[4], kValues);
    EXPECT_EQ(item.lists[5], pairs);
}

// ---- Malformed messages ----

TEST_F(ChCliState, MalformedMessagesAreDroppedWithALine) {
    LogCapture     log;
    UiMsgLog       ui({{CHAR_UI_DIALOG_ITEM, 4, 0}, {CHAR_UI_LIST_PAIR, 4, 0}, {CHAR_UI_STAT_CHANGED, 0, 0}});
    const uint32_t v[] = {1, 2};
    // Opens a dialogue so that the refused text below has a flag it could wrongly use up.
    ASSERT_NO_FATAL_FAILURE(Recv({196, kStNpc}));
    // A malformed message and a part of the line it must log. The log isn't emptied between rows,
    // so the parts have to differ from each other for a count of 1 to hold.
    struct Row {
        Slots           msg;
        const char16_t* line;
    } const rows[] = {
        {{238, 15, 1}, u"message 238: stat 15 is past"},
        {{197, 1, Text(u"x")}, u"message 197: a dialogue text with no collected values"},
        {{246, 65536, 0, 1, 0, 0, 0, 0, 0, 0, 0, Text(u""), Text(u"")}, u"message 246: title index 65536"},
        {{243, 65536, 0, 1, Text(u"")}, u"message 243: title index 65536"},
        {{246, 2, 0, 1, 0, 0, 0, 0, 0, 0, 0, Text(u"plain"), Text(u"")}, u"message 246: a title text is not"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::PrintToString(row.msg));
        ASSERT_NO_FATAL_FAILURE(Recv(row.msg));
        EXPECT_EQ(log.Count(row.line), 1u) << testing::PrintToString(log.lines);
    }
    EXPECT_TRUE(ui.Of(CHAR_UI_DIALOG_ITEM).empty()) << "the flag is kept for the next item";
    // Index 65536 is refused before the table grows, but index 2 has already stretched it to slots
    // 0 to 2 when its plain text is turned down. The slot stays, with an empty name.
    EXPECT_EQ(CharCliGetContext()->titleArray.Count(), 3u);
    EXPECT_EQ(CharCliGetContext()->titleArray[2].name.Count(), 0u);
    EXPECT_TRUE(CharCliGetContext()->displayTitleArray.Count() == 0);
    EXPECT_TRUE(ui.Of(CHAR_UI_STAT_CHANGED).empty());

    // 134 with lists of different counts empties both and says nothing.
    ASSERT_NO_FATAL_FAILURE(Recv({132, 2, reinterpret_cast<MsgSlot>(v)}));
    // List 0 now holds two values and list 1 holds one, so they can't be passed as pairs.
    ASSERT_NO_FATAL_FAILURE(Recv({216, 1, reinterpret_cast<MsgSlot>(v)}));
    ASSERT_NO_FATAL_FAILURE(Recv({134, 1}));
    EXPECT_EQ(log.Count(u"message 134: lists of 2 and 1 values"), 1u);
    EXPECT_TRUE(ui.Of(CHAR_UI_LIST_PAIR).empty());
    EXPECT_EQ(CharCliGetContext()->accumIntList[0].Count() + CharCliGetContext()->accumIntList[1].Count(), 0u);

    // A list stops at 65536 values until its closing message.
    std::vector<uint32_t> many(16, 9);
    // Fills the list exactly to its limit, 4096 messages of 16 values, which must not log anything
    // yet.
    for (uint32_t i = 0; i < CHAR_LIST_ENTRIES_MAX / 16; ++i)
        ASSERT_NO_FATAL_FAILURE(Recv({249, 16, reinterpret_cast<MsgSlot>(many.data())}));
    EXPECT_EQ(log.Count(u"values before the list closes"), 0u);
    ASSERT_NO_FATAL_FAILURE(Recv({249, 1, reinterpret_cast<MsgSlot>(many.data())}));
    EXPECT_EQ(log.Count(u"message 249: more than 65536 values before the list closes"), 1u);
    // The value past the limit is dropped and the ones already collected are kept.
    EXPECT_EQ(CharCliGetContext()->accumIntList[1].Count(), CHAR_LIST_ENTRIES_MAX);
    ASSERT_NO_FATAL_FAILURE(Recv({212}));
    ASSERT_NO_FATAL_FAILURE(Recv({249, 1, reinterpret_cast<MsgSlot>(many.data())}));
    // Closing the lists lifts the limit again: the list starts from empty and takes the new value.
    EXPECT_EQ(CharCliGetContext()->accumIntList[1].Count(), 1u);
}

// ---- The peer's scenario ----

// The peer's stats-and-dialogue scenario: what the client's queries and
// payloads hold after it, against the test's own table.
TEST_F(ChCliState, ThePeersStatsAndDialogueAnswerTheQueries) {
    ASSERT_NO_FATAL_FAILURE(Characters());
    StCalls().clear();
    LogCapture log;
    // The dialogue item is watched by two rows, so an item is recorded once with nine words and
    // once with six. The filters further down tell the two records apart by that size.
    UiMsgLog   ui({{CHAR_UI_STAT_CHANGED, 0, 0}, {CHAR_UI_VISIBILITY, 2, 0}, {CHAR_UI_TITLE, 0, 0},
                   {CHAR_UI_DIALOG_ITEM, 9, 0b10000000, 0b1000000, 1, 6},
                   {CHAR_UI_DIALOG_ITEM, 6, 0, 0b100000, 2, 10}, {CHAR_UI_LISTS, 4, 0, 0b1010},
                   {CHAR_UI_LISTS_TAGGED, 5, 0, 0b10100},
                   {CHAR_UI_AGENT_KIND_FLAGS, 3, 0}, {CHAR_UI_AGENT_KIND_AGENT, 1, 0}, {CHAR_UI_AGENT_KIND_VALUE, 2, 0},
                   {CHAR_UI_AGENT_KIND_3, 0, 0}, {CHAR_UI_AGENT_KIND_4, 0, 0}, {CHAR_UI_AGENT_KIND_5, 0, 0},
                   {CHAR_UI_ENTRIES, 3, 0, 0b100, 39}, {CHAR_UI_TWO_TEXTS, 5, 0b1010}});
    // Each step is built into a packed record and received as bytes, so unlike the tests above
    // this one also goes through the unpacking of the message.
    for (const PeerStep& step : PeerStateSteps()) {
        const std::vector<uint8_t> record = PeerScenarioBuild(step.id, step.args);
        ASSERT_FALSE(record.empty()) << step.id;
        ASSERT_NO_FATAL_FAILURE(RecvPacked(record));
    }
    EXPECT_TRUE(log.lines.empty()) << testing::PrintToString(log.lines);

    // Stats: set silently from 0, the repeat says nothing; stat 2's gain shows
    // nothing on the view, stat 0's loss never shows.
    EXPECT_EQ(Changed(ui), (std::vector<uint32_t>{2, 0})) << "the two deltas, each flushed at once";
    EXPECT_EQ(CharCliGetStat(2), 12u + 4);
    // The loss takes the stat below zero, and it is kept wrapped round rather than stopped at 0.
    EXPECT_EQ(CharCliGetStat(0), uint32_t(-3));
    EXPECT_TRUE(Sidelines().empty());
    EXPECT_EQ(CharCliGetFaction3(), 103u);
    EXPECT_EQ(ui.Of(CHAR_UI_VISIBILITY).at(1).words, (std::vector<uintptr_t>{0x81, 0x71}));

    // Titles.
    EXPECT_EQ(CharCliTitleGetValue(PEER_ST_TITLE), 9u);
    // The title after it was never described, so its advance leaves no value behind.
    EXPECT_EQ(CharCliTitleGetValue(PEER_ST_TITLE + 1), 0u);
    EXPECT_EQ(ui.Of(CHAR_UI_TITLE).size(), 2u) << "the undescribed title says nothing";
    EXPECT_EQ(std::u16string(CharCliTitleGetText2(PEER_ST_TITLE)), Coded(2374));
    TextBuffer rank;
    TextBufferEncodeStringParams(&rank, 33145, TEXT_PARAM_NUM1, 12u, TEXT_PARAM_NUM1 + 1, 3u, 0u);
    EXPECT_EQ(std::u16string(CharCliFormatRank(CharCliDisplayTitleGet(PEER_ST_DISPLAY_TITLE).flags,
                                               CharCliDisplayTitleGet(PEER_ST_DISPLAY_TITLE).rank)),
              std::u16string(rank.Ptr()));

    // The dialogue: flags 1 then 0; {7} apart and {8, 9}; 0x80000005 as {5, 1}.
    std::vector<UiMsgEntry> items;
    for (const UiMsgEntry& e : ui.Of(CHAR_UI_DIALOG_ITEM))
        if (e.words.size() == 9)
            items.push_back(e);
    ASSERT_EQ(items.size(), 5u);
    // These are the first four of the five items; the fifth is checked further down by its words 2
    // and 4.
    const std::vector<std::vector<uintptr_t>> heads = {
        {1, PEER_ST_NPC, 70, 1}, {3, PEER_ST_NPC, 0, 0}, {6, PEER_ST_NPC, 0, 0}, {10, PEER_ST_NPC, 0, 0}};
    for (size_t i = 0; i < heads.size(); ++i)
        EXPECT_EQ(std::vector<uintptr_t>(items[i].words.begin(), items[i].words.begin() + 4), heads[i]) << i;
    EXPECT_EQ(items[2].words[5], 2u);
    EXPECT_EQ(items[2].lists[6], (std::vector<uint32_t>{8, 9}));
    EXPECT_EQ(items[2].texts[7], u"Which way to the ford?");
    EXPECT_EQ(items[2].words[8], 7u);
    EXPECT_EQ(items[3].words[4], 2u);
    std::vector<std::vector<uint32_t>> pairs;
    // Picks the six-word record of the kind 10 item, where the list is read as pairs.
    for (const UiMsgEntry& e : ui.Of(CHAR_UI_DIALOG_ITEM))
        if (e.words.size() == 6 && e.words[0] == 10)
            pairs.push_back(e.lists[5]);
    EXPECT_EQ(pairs, (std::vector<std::vector<uint32_t>>{{5, 1, 6, 0}}));

    // Lists: 224 with 2 to list 1, with 1 and 3 to list 0.
    const UiMsgEntry lists = ui.Of(CHAR_UI_LISTS).at(0);
    EXPECT_EQ(lists.lists[1], (std::vector<uint32_t>{1}));
    EXPECT_EQ(lists.lists[3], (std::vector<uint32_t>{2, 3}));
    EXPECT_EQ(ui.Of(CHAR_UI_AGENT_KIND_FLAGS).at(0).words, (std::vector<uintptr_t>{PEER_ST_NPC, 1, 2}));
    EXPECT_EQ(ui.Of(CHAR_UI_AGENT_KIND_VALUE).at(0).words, (std::vector<uintptr_t>{PEER_ST_NPC, 3}));
    for (uint32_t code : {CHAR_UI_AGENT_KIND_AGENT, CHAR_UI_AGENT_KIND_3, CHAR_UI_AGENT_KIND_4, CHAR_UI_AGENT_KIND_5})
        EXPECT_EQ(ui.Of(code).size(), 1u) << code;
    const UiMsgEntry entries = ui.Of(CHAR_UI_ENTRIES).at(0);
    ASSERT_EQ(entries.lists[2].size(), 78u);
    // Word 17 of the second entry, where the sent 1 arrives as 2. Index 38 below is the last word
    // of the first entry and must be zero filled.
    EXPECT_EQ(entries.lists[2][39 + 17], 2u);
    EXPECT_EQ(entries.lists[2][38], 0u);
    EXPECT_EQ(ui.Of(CHAR_UI_TWO_TEXTS).at(0).texts[3], u"The mill");
    EXPECT_EQ(items[4].words[2], 90u);
    // Word 4 is the length of this item's list, sixteen values.
    EXPECT_EQ(items[4].words[4], 16u);
    const UiMsgEntry tagged = ui.Of(CHAR_UI_LISTS_TAGGED).at(0);
    EXPECT_EQ(tagged.words[0], 9u);
    EXPECT_EQ(tagged.lists[2].front(), 41u);
    EXPECT_EQ(tagged.lists[4].back(), 36u);

    EXPECT_EQ(CharCliGetContext()->clientFlags, PEER_ST_FLAGS);
    EXPECT_EQ(PrefGetFlag(49), 1u) << "the blob reached the store";
}

} // namespace
