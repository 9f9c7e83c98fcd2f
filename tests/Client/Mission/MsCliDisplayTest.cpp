// The mission displays (clock, scores, progress bars, feat boards, observable
// games, tournaments) fed by their real message formats on a fake clock.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <limits>

#include "Base/Rtl/Time.h"
#include "Client/Mission/Cli/MsCliApi.h"
#include "Client/Pref/Pref.h"
#include "peer/PeerMissionDisplay.h"
#include "support/GameMsgTest.h"
#include "support/LogCapture.h"
#include "support/UiMsgLog.h"

namespace {

constexpr uint32_t kDispProtocol = 0x3E;
// The fake clock starts here, 100000 ms, paired in SetUp with the wall time in kDispStartSec. The
// seconds value matters too: tournament starts are worked out from it.
constexpr uint32_t kDispStartMs  = 100000;
constexpr uint32_t kDispStartSec = 500000000;
constexpr uint32_t kDispMission4 = 11;  // a mission of category 4

// Message slots hold raw 32-bit words, so a float has to travel as its bit pattern. A plain
// conversion would turn 0.5f into 0 and lose the sign of a negative rate.
MsgSlot DispBits(float f) {
    return std::bit_cast<uint32_t>(f);
}

// Feeds server messages to the mission client and reads the result back through three channels:
// the MissionCli getters, the requests it sends (Sent, SentIds) and the interface messages caught
// by a UiMsgLog. Time stands still unless a test calls TimeContextAdvance, so the expected times
// below are exact to the millisecond.
class MsCliDisplayTest : public GameMsgTest {
protected:
    void SetUp() override {
        PrefInit();
        OpenProtocol(kDispProtocol, {MissionCliRegisterMessages});
        TimeUseContextClock();
        TimeContextStart(TimeToFileTime(kDispStartSec), kDispStartMs);
    }
    // The mission state lives behind free functions, not in the fixture, so it is reset here to
    // keep one test's clocks, boards and tournaments out of the next. The system clock is restored
    // for the same reason.
    void TearDown() override {
        MissionCliResetGame();
        TimeUseSystemClock();
        CloseProtocol();
    }

    // Reads the running clock and fails the test if there is none. The odd starting value makes a
    // getter that reports success without writing show up in the caller's comparison.
    static uint32_t Clock() {
        uint32_t t = 0xdeadbeef;
        EXPECT_TRUE(MissionCliGetClockTime(&t));
        return t;
    }

    // A tournament of message 369/372: id, venue, name id, started `since`
    // seconds ago, running `duration` seconds, kind.
    void Tourn(uint32_t msgId, uint32_t id, uint32_t venue, uint32_t since, uint32_t duration, uint32_t kind,
               uint32_t nameId = 1000) {
        // Most filler fields hold their own slot number, so a test can tell which slot a decoded
        // member came from: m_value20 must read 20 and m_value21 must read 21. Keep that pattern
        // when changing the list.
        Recv({msgId, id, venue, nameId, 4, since, 6, 7, duration, 9, 10, 11, 2, 13, 14, 15, 16, 17, 18, 19, 20, 21,
              22, kind});
    }
    // State 4 is the default because it qualifies a registration for the notice; the notice test
    // passes 0, 2 and 3 to get ones that do not.
    void Register(uint32_t id, uint32_t value, uint32_t state = 4) {
        Recv({373, id, value, state, Text(u"Reg")});
    }
    // A message the peer's scenario builds, decoded as a connection would.
    void RecvPeer(const PeerStep& step) {
        // The ASSERT below returns from this helper alone, not from the test, so a caller that
        // must stop on an unbuilt record has to wrap the call in ASSERT_NO_FATAL_FAILURE.
        std::vector<uint8_t> record = PeerScenarioBuild(step.id, step.args);
        ASSERT_FALSE(record.empty()) << step.id;
        RecvPacked(record);
    }
    // Puts the client in a mission of category 4. The tournament notice stays silent until a
    // mission is known, so notice tests need this before they expect one.
    void EnterCategory4() { Recv({409, 77, kDispMission4, MISSION_MAP_GAME, 3, 2, 0}); }
};

// ---- The peer's scenario on the fake clock ----

// The peer's mission-display scenario fed step by step, the fake clock
// standing still unless a step below moves it; at each request the peer waits
// for, the client makes it.
TEST_F(MsCliDisplayTest, PeerScenarioOnAFakeClock) {
    // Each triple names an interface message to record, then how many words and how many texts to
    // copy from it.
    UiMsgLog ui({{MISSION_UI_TOURN_SCHEDULE, 0, 0}, {MISSION_UI_OBSERVE_LIST, 0, 0}, {MISSION_UI_FEAT_BOARD, 2, 0}});
    std::vector<uint32_t> clock, scheduleAt;
    for (const PeerStep& step : PeerMissionDisplaySteps()) {
        if (step.kind == PeerStep::WAIT_ID) {
            if (step.waitIds[0] == 141) {
                // The board stays cached for 60000 ms: at 59999 nothing is sent, one millisecond
                // later the same request goes out. The second board has no cached listing, so it
                // is asked for at once, giving two 141 in all.
                TimeContextAdvance(59999);
                MissionCliFeatRequest(PEER_MD_BOARD, PEER_MD_PART);  // cached
                EXPECT_TRUE(Sent().empty());
                TimeContextAdvance(1);
                MissionCliFeatRequest(PEER_MD_BOARD, PEER_MD_PART);
                MissionCliFeatRequest(PEER_MD_BOARD_ASKED, PEER_MD_PART);
                EXPECT_EQ(SentIds(), std::vector<uint32_t>({141, 141}));
            } else if (step.waitIds[0] == 143) {
                MissionCliObserveRequestList();
            } else if (step.waitIds[0] == 150) {
                // Earlier requests are cleared so that Sent()[0] and Sent()[1] below are the two
                // bracket requests.
                Sent().clear();
                TimeContextAdvance(1999);
                EXPECT_NE(MissionCliTournRequestBracket(PEER_MD_TOURN, PEER_MD_BRACKET), 0u);
                TimeContextAdvance(1);
                EXPECT_EQ(MissionCliTournRequestBracket(PEER_MD_TOURN, PEER_MD_BRACKET), 0u);
                TimeContextAdvance(60001);
                EXPECT_EQ(MissionCliTournRequestBracket(PEER_MD_TOURN, PEER_MD_BRACKET), 0u);
                ASSERT_EQ(Sent().size(), 2u);
                // Byte 12 is the low byte of the fourth 32-bit word, after the message id, the
                // tournament and the bracket. It carries the value the bracket was filled with,
                // and 0 once more than a minute has gone by.
                EXPECT_EQ(Sent()[0][12], PEER_MD_BRACKET_VALUE);
                EXPECT_EQ(Sent()[1][12], 0u);
            }
            continue;
        }
        // Checked before every row goes in, so a row that became visible ahead of the closing 414
        // would be caught at the next one.
        if (step.id == 413) {
            EXPECT_EQ(MissionCliObserveCount(), 0u);
        }
        ASSERT_NO_FATAL_FAILURE(RecvPeer(step));
        uint32_t t = 0;
        switch (step.id) {
        case 384:
        case 383:
        case 385:
            // Each clock message is read twice, 500 ms apart, so every pair in the result shows
            // direction as well as value: 1000 then 500 counts down, 55800 twice is frozen, 0 then
            // 500 counts up.
            MissionCliGetClockTime(&t);
            clock.push_back(t);
            TimeContextAdvance(500);
            MissionCliGetClockTime(&t);
            clock.push_back(t);
            break;
        case 416:
            if (step.args[0].number == PEER_MD_BAR) {
                // Fill moves only when time is passed in, so three quarter seconds are fed by
                // hand. The bar must end at exactly 0 and still exist.
                MissionCliUpdate(0.25f);
                MissionCliUpdate(0.25f);
                MissionCliUpdate(0.25f);
                MissionProgressInfo bar;
                ASSERT_TRUE(MissionCliProgressGet(PEER_MD_BAR, &bar));
                EXPECT_EQ(bar.fill, 0.0f);
            }
            break;
        case 424:
            TimeContextAdvance(1000);
            // Of the 3500 ms used up, 1000 come from the advance above; the other 2500 were
            // already on the timer when 424 set it running again.
            EXPECT_EQ(MissionCliGetScoreTime(0), 600000u - 3500u);
            break;
        case 369:
        case 372:
        case 370:
        case 371:
        case 368:
            // Notes how many schedule notices exist after each tournament message, so a 0 marks a
            // message whose effect is still held back by the open batch.
            scheduleAt.push_back(uint32_t(ui.Of(MISSION_UI_TOURN_SCHEDULE).size()));
            break;
        default:
            break;
        }
    }
    // 59 s into a minute, then 500 ms on; 383 moves the start later (58 s
    // elapsed where 59.5 s were); frozen at 4.2 s; then counting up from 0.
    EXPECT_EQ(clock, std::vector<uint32_t>({1000, 500, 2000, 1500, 55800, 55800, 0, 500}));
    // The batch's three 369 and its 368, then 372, 370, 371 one each.
    EXPECT_EQ(scheduleAt, std::vector<uint32_t>({0, 0, 0, 1, 2, 3, 4}));
    EXPECT_EQ(ui.Of(MISSION_UI_OBSERVE_LIST).size(), 1u);
    EXPECT_EQ(MissionCliObserveCount(), 2u);
    EXPECT_EQ(MissionCliTournGetParticipantCount(PEER_MD_TOURN, PEER_MD_BRACKET_ASKED), 1u);
    // Nothing in the peer's scenario may be refused; a format mismatch that made the client drop a
    // message would show here.
    EXPECT_EQ(MissionCliGetDroppedCount(), 0u);
}

// ---- Clock ----

TEST_F(MsCliDisplayTest, ClockReadsUpDownAndStopsAtTheLimit) {
    // Starts non-zero to prove that a failed read still writes 0 to the caller's variable.
    uint32_t t = 7;
    EXPECT_FALSE(MissionCliGetClockTime(&t));
    EXPECT_EQ(t, 0u);
    UiMsgLog ui({{MISSION_UI_CLOCK, 3, 4}, {MISSION_UI_CLOCK_REMOVED, 0, 0}});

    // The numbers are direction, elapsed time and limit. Direction 2 shows the elapsed time
    // itself, and a limit of 0 does not stop it: 500 + 1500 reads 2000.
    Recv({384, Text(u"Up"), 2, 500, 0});
    EXPECT_EQ(Clock(), 500u);
    TimeContextAdvance(1500);
    EXPECT_EQ(Clock(), 2000u);

    // Direction 1 shows limit minus elapsed: 60000 - 59000 = 1000. After 999 ms 1 is left; 2 ms
    // more puts the elapsed time past the limit, where an unsigned subtraction would wrap to a
    // huge value, so the reading must be held at 0.
    Recv({384, Text(u"Down"), 1, 59000, 60000});
    EXPECT_EQ(Clock(), 1000u);
    TimeContextAdvance(999);
    EXPECT_EQ(Clock(), 1u);
    TimeContextAdvance(2);
    EXPECT_EQ(Clock(), 0u);
    TimeContextAdvance(100000);
    EXPECT_EQ(Clock(), 0u);

    ASSERT_EQ(ui.Of(MISSION_UI_CLOCK).size(), 2u);
    EXPECT_EQ(ui.Of(MISSION_UI_CLOCK)[1].words[0], 1u);
    EXPECT_EQ(ui.Of(MISSION_UI_CLOCK)[1].words[1], 0u);
    EXPECT_EQ(ui.Of(MISSION_UI_CLOCK)[1].texts[2], u"Down");
    EXPECT_EQ(ui.Of(MISSION_UI_CLOCK_REMOVED).size(), 1u);  // the first, replaced

    Recv({382});
    EXPECT_FALSE(MissionCliGetClockTime(&t));
    // With no clock left, a second removal, a new start and a stop must all be without effect. The
    // removal count of 2 is the replaced clock plus the one real 382.
    Recv({382});
    Recv({383, 5});
    Recv({385, 5});
    EXPECT_EQ(ui.Of(MISSION_UI_CLOCK_REMOVED).size(), 2u);
}

TEST_F(MsCliDisplayTest, ClockStartMovesOnlyLaterAndFreezes) {
    UiMsgLog ui({{MISSION_UI_CLOCK, 3, 4}});
    Recv({384, Text(u"C"), 0, 5000, 0});
    // 383 carries an elapsed time, so a larger number means an earlier start. While the clock
    // runs, 8000 against 5000 is refused and 3000 is accepted, and only the accepted one posts a
    // notice.
    Recv({383, 8000});  // an earlier start: ignored
    EXPECT_EQ(Clock(), 5000u);
    Recv({383, 3000});  // a later start
    EXPECT_EQ(Clock(), 3000u);
    EXPECT_EQ(ui.Of(MISSION_UI_CLOCK).size(), 2u);

    Recv({385, 4200});
    TimeContextAdvance(10000);
    EXPECT_EQ(Clock(), 4200u);
    Recv({383, 9000});  // stopped: any other value replaces the frozen one
    EXPECT_EQ(Clock(), 9000u);
    // Repeating the frozen value changes nothing. From the stop to here just one further notice
    // may appear.
    Recv({383, 9000});
    EXPECT_EQ(ui.Of(MISSION_UI_CLOCK).size(), 3u);

    // Replaces the text and direction of the existing clock in place, which the interface learns
    // through an ordinary clock notice.
    Recv({386, Text(u"New"), 1});
    ASSERT_EQ(ui.Of(MISSION_UI_CLOCK).size(), 4u);
    EXPECT_EQ(ui.Of(MISSION_UI_CLOCK)[3].words[0], 1u);
    EXPECT_EQ(ui.Of(MISSION_UI_CLOCK)[3].texts[2], u"New");
}

// ---- Scores ----

TEST_F(MsCliDisplayTest, ScoreTimersRunStopAndResume) {
    UiMsgLog ui({{MISSION_UI_SCORE, 2, 0}, {MISSION_UI_SCORE_REMOVED, 1, 0}});
    // Score 3 is timed with a limit of 10000 ms, so its time counts down from there. Score 1 has
    // the same limit but 0 in the next field, and reads 0 throughout.
    Recv({422, 3, 2, 10000, Text(u"A"), 1, Text(u"B"), 2, 3, 4});
    Recv({422, 1, 0, 10000, Text(u"Plain"), 1, Text(u""), 0, 0, 0});
    ASSERT_EQ(ui.Of(MISSION_UI_SCORE).size(), 2u);
    EXPECT_EQ(ui.Of(MISSION_UI_SCORE)[0].words[0], 3u);

    TimeContextAdvance(4000);
    EXPECT_EQ(MissionCliGetScoreTime(3), 6000u);
    EXPECT_EQ(MissionCliGetScoreTime(1), 0u);  // a limit but not timed
    EXPECT_EQ(MissionCliGetScoreTime(0), 0u);
    // An id with no score behind it reads as 0 rather than failing.
    EXPECT_EQ(MissionCliGetScoreTime(200), 0u);

    // 425 stops the timer at the elapsed time it carries, not at the client's own count: 10000 -
    // 2500 = 7500, although 4000 ms had passed. The following 5000 ms must not count.
    Recv({425, 3, 2500});
    TimeContextAdvance(5000);
    EXPECT_EQ(MissionCliGetScoreTime(3), 7500u);
    Recv({425, 3, 100});  // already stopped: nothing
    EXPECT_EQ(MissionCliGetScoreTime(3), 7500u);
    // Resuming goes on from the stopped 2500 ms instead of starting over: 500 ms later 3000 are
    // used and 7000 remain.
    Recv({424, 3, 0});
    TimeContextAdvance(500);
    EXPECT_EQ(MissionCliGetScoreTime(3), 7000u);

    Recv({423, 3});
    // No score 250 was ever added, yet its removal is still passed on to the interface, which is
    // why two removal notices are expected.
    Recv({423, 250});
    EXPECT_EQ(MissionCliGetScoreTime(3), 0u);
    EXPECT_EQ(ui.Of(MISSION_UI_SCORE_REMOVED).size(), 2u);
}

// ---- Progress bars ----

TEST_F(MsCliDisplayTest, BarWithNegativeRateEmptiesAndStays) {
    UiMsgLog ui({{MISSION_UI_BAR_ADDED, 1, 0}, {MISSION_UI_BAR_CHANGED, 1, 0}, {MISSION_UI_BAR_REMOVED, 1, 0}});
    // An empty text is kept as a null pointer, not as an empty string, and the kind byte is
    // signed, so 0xff reads as -1. Rate -1.0 and fill 0.5 empty the bar in half a second.
    Recv({416, 5, Text(u""), Text(u"Second"), 0xff, DispBits(-1.0f), DispBits(0.5f), 7, 8});
    MissionProgressInfo info;
    ASSERT_TRUE(MissionCliProgressGet(5, &info));
    EXPECT_EQ(info.text, nullptr);
    EXPECT_EQ(std::u16string(info.text2), u"Second");
    EXPECT_EQ(info.kind, -1);
    EXPECT_EQ(info.word1, 7u);

    // MissionCliProgressTick and MissionCliUpdate move the same fill: 0.5 - 0.25 = 0.25, then 0.
    // The further 3 s must leave it at 0 instead of going negative.
    MissionCliProgressTick(0.25f);
    MissionCliProgressGet(5, &info);
    EXPECT_FLOAT_EQ(info.fill, 0.25f);
    MissionCliUpdate(0.25f);
    MissionCliProgressGet(5, &info);
    EXPECT_FLOAT_EQ(info.fill, 0.0f);
    MissionCliUpdate(3.0f);
    MissionCliProgressGet(5, &info);
    EXPECT_FLOAT_EQ(info.fill, 0.0f);

    // The upper end is held as well: 0.9 + 2.0 * 1 s would be 2.9 and is cut to 1.0.
    Recv({418, 5, 2, DispBits(2.0f), DispBits(0.9f), 1, 2});
    MissionCliUpdate(1.0f);
    MissionCliProgressGet(5, &info);
    EXPECT_FLOAT_EQ(info.fill, 1.0f);
    Recv({419, 5, Text(u"T"), Text(u"")});
    MissionCliProgressGet(5, &info);
    EXPECT_EQ(std::u16string(info.text), u"T");
    EXPECT_EQ(info.text2, nullptr);

    Recv({417, 5});
    EXPECT_FALSE(MissionCliProgressGet(5, &info));
    // A failed get clears the caller's struct, so the 1.0 from the earlier read must not linger in
    // it.
    EXPECT_EQ(info.fill, 0.0f);
    EXPECT_EQ(ui.Of(MISSION_UI_BAR_ADDED).size(), 1u);
    // 418 and 419 give one change notice each; the fill moving with time gives none.
    EXPECT_EQ(ui.Of(MISSION_UI_BAR_CHANGED).size(), 2u);
    ASSERT_EQ(ui.Of(MISSION_UI_BAR_REMOVED).size(), 1u);
    EXPECT_EQ(ui.Of(MISSION_UI_BAR_REMOVED)[0].words[0], 5u);
}

// One malformed message per mend: each is dropped with its line and leaves
// what was there.
TEST_F(MsCliDisplayTest, MalformedDisplayMessagesAreDroppedWithALine) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    // Bar 1 has to exist before the table runs: one case adds it a second time, and its text A is
    // read afterwards to show that the refused message did not overwrite it.
    Recv({416, 1, Text(u"A"), Text(u"B"), 0, DispBits(0.0f), DispBits(0.5f), 0, 0});
    struct Case {
        Slots          msg;
        const char16_t* line;
    } cases[] = {
        {{416, 40, Text(u""), Text(u""), 0, 0, 0, 0, 0}, u"message 416: progress bar id 40 out of range"},
        {{416, 1, Text(u""), Text(u""), 0, 0, 0, 0, 0}, u"message 416: progress bar 1 already exists"},
        {{417, 9}, u"message 417: progress bar 9 does not exist"},
        {{418, 9, 0, 0, 0, 0, 0}, u"message 418: progress bar 9 does not exist"},
        {{419, 33, Text(u""), Text(u"")}, u"message 419: progress bar 33 does not exist"},
        {{368}, u"message 368: no batch is open"},
        {{370, 12}, u"message 370: tournament 12 does not exist"},
        {{371, 12}, u"message 371: tournament 12 does not exist"},
        {{369, 0x80000000u, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
         u"message 369: tournament id 2147483648 out of range"},
    };
    for (const Case& c : cases) {
        LogCapture log;
        // Compared with the count just before, so every case stands alone and must add exactly one
        // drop.
        uint32_t   dropped = MissionCliGetDroppedCount();
        Recv(c.msg);
        EXPECT_EQ(MissionCliGetDroppedCount(), dropped + 1) << c.msg[0];
        EXPECT_EQ(log.Count(c.line), 1u) << c.msg[0];
    }
    Recv({367});
    {
        LogCapture log;
        // The refused second 367 leaves the first batch open; the 369 after it still goes in and
        // is shown by the closing 368.
        Recv({367});
        EXPECT_EQ(log.Count(u"message 367: a batch is already open"), 1u);
    }
    Tourn(369, 4, 2, 0, 100, 1);
    Tourn(372, 5, 2, 0, 100, 1);  // not in the writing table
    Recv({368});
    EXPECT_EQ(MissionCliTournCount(), 1u);

    MissionProgressInfo info;
    ASSERT_TRUE(MissionCliProgressGet(1, &info));
    EXPECT_EQ(std::u16string(info.text), u"A");
    // A fill or rate that is not a number is taken as 0, and stays a number.
    Recv({418, 1, 0, DispBits(nan), DispBits(nan), 0, 0});
    MissionCliUpdate(1.0f);
    MissionCliProgressGet(1, &info);
    EXPECT_EQ(info.rate, 0.0f);
    EXPECT_EQ(info.fill, 0.0f);
    Recv({416, 2, Text(u""), Text(u""), 0, DispBits(inf), DispBits(-inf), 0, 0});
    // The elapsed time can be bad too. Even at rate 0 the product 0 * NaN is NaN, so a step that
    // is not a number must not reach the fill.
    MissionCliUpdate(nan);
    MissionCliUpdate(5.0f);
    MissionCliProgressGet(2, &info);
    EXPECT_EQ(info.rate, 0.0f);
    EXPECT_EQ(info.fill, 0.0f);
}

// ---- Feat boards ----

TEST_F(MsCliDisplayTest, FeatBoardCachesForAMinute) {
    UiMsgLog ui({{MISSION_UI_FEAT_BOARD, 2, 0}});
    // The fields are board, value, part, entry index, second value, title, string count and the
    // strings. Entry 1 comes before entry 0, so entries are placed by index and not by arrival.
    Recv({402, 300, 9, 2, 1, 77, Text(u"Title"), 8, Text(u"s0"), Text(u"s1"), Text(u"s2"), Text(u"s3"),
          Text(u"s4"), Text(u"s5"), Text(u"s6"), Text(u"s7")});
    Recv({402, 300, 1, 2, 0, 5, Text(u"Only"), 0});
    const MissionFeatEntry* e = MissionCliFeatGet(300, 2, 1);
    ASSERT_TRUE(e);
    EXPECT_EQ(e->m_value, 9u);
    EXPECT_EQ(e->m_value2, 77u);
    EXPECT_EQ(std::u16string(e->m_title), u"Title");
    ASSERT_EQ(e->m_stringCount, 8u);
    EXPECT_EQ(std::u16string(e->m_strings[7]), u"s7");
    const MissionFeatEntry* only = MissionCliFeatGet(300, 2, 0);
    ASSERT_TRUE(only);
    // The entry's texts share one buffer: four characters of the title plus its terminator make 5,
    // with nothing stored for the absent strings.
    EXPECT_EQ(only->m_buffer.size(), 5u);
    for (const char16_t* s : only->m_strings)
        EXPECT_EQ(s, nullptr);
    EXPECT_EQ(MissionCliFeatGet(300, 2, 2), nullptr);
    EXPECT_EQ(MissionCliFeatGet(300, 3, 0), nullptr);

    Recv({403, 301, 2});  // never got an entry
    EXPECT_TRUE(ui.entries.empty());
    Recv({403, 300, 2});
    ASSERT_EQ(ui.Of(MISSION_UI_FEAT_BOARD).size(), 1u);
    Sent().clear();
    // Within the minute a request is answered from the cache by posting the board notice again,
    // with no message sent. At 60000 ms it asks the server instead.
    TimeContextAdvance(59999);
    MissionCliFeatRequest(300, 2);
    EXPECT_TRUE(Sent().empty());
    ASSERT_EQ(ui.Of(MISSION_UI_FEAT_BOARD).size(), 2u);
    EXPECT_EQ(ui.Of(MISSION_UI_FEAT_BOARD)[1].words[0], 300u);
    TimeContextAdvance(1);
    MissionCliFeatRequest(300, 2);
    ASSERT_EQ(SentIds(), std::vector<uint32_t>({141}));
    // Little-endian words: 44 + 1 * 256 = 300 for the board, then part 2.
    EXPECT_EQ(Sent()[0], std::vector<uint8_t>({141, 0, 0, 0, 44, 1, 0, 0, 2, 0, 0, 0}));

    // The next listing starts the board anew.
    Recv({402, 300, 1, 2, 4, 5, Text(u"Again"), 0});
    EXPECT_EQ(MissionCliFeatGet(300, 2, 1), nullptr);
    EXPECT_TRUE(MissionCliFeatGet(300, 2, 4));
    MissionCliResetGame();
    EXPECT_EQ(MissionCliFeatGet(300, 2, 4), nullptr);
}

// ---- Observable games ----

TEST_F(MsCliDisplayTest, ObserveListSwapsInOnlyAtTheEnd) {
    UiMsgLog ui({{MISSION_UI_OBSERVE_LIST, 0, 0}});
    MissionCliObserveRequestList();
    EXPECT_EQ(SentIds(), std::vector<uint32_t>({143}));
    // For 15000 ms after a request another one is not sent; the interface is just told to use the
    // list it has, even though no list has arrived yet.
    TimeContextAdvance(14999);
    MissionCliObserveRequestList();
    EXPECT_EQ(SentIds().size(), 1u);
    EXPECT_EQ(ui.Of(MISSION_UI_OBSERVE_LIST).size(), 1u);
    TimeContextAdvance(1);
    MissionCliObserveRequestList();
    EXPECT_EQ(SentIds().size(), 2u);

    // Each team is nine numbers and a name. The first number is a set of flags: 3 has both low
    // bits set, so m_flag0 and m_flag1 are 1.
    Recv({413, 0xabc, 1000, 2000, 3, 4, 5, 2, 3, 22, 30, 40, 50, 60, 70, 0x1234, 80, Text(u"Red"), 0, 21, 0, 0, 0,
          0, 0, 0, 0, Text(u"Blue")});
    // A single team sends a single block, so the second team slot must come out zeroed with a null
    // name.
    Recv({413, 0xdef, 1, 2, 3, 4, 5, 1, 1, 9, 0, 0, 0, 0, 0, 0, 0, Text(u"Solo")});
    EXPECT_EQ(MissionCliObserveCount(), 0u);
    EXPECT_EQ(MissionCliObserveFind(0xabc), nullptr);

    Recv({414});
    ASSERT_EQ(MissionCliObserveCount(), 2u);
    const MissionObservedInfo* a = MissionCliObserveGetAt(0);
    ASSERT_TRUE(a);
    EXPECT_EQ(a, MissionCliObserveFind(0xabc));
    EXPECT_EQ(a->m_valueB, 2000u);
    ASSERT_EQ(a->m_teamCount, 2u);
    EXPECT_EQ(a->m_teams[0].m_value2, 22u);
    EXPECT_EQ(a->m_teams[0].m_flag0, 1u);
    EXPECT_EQ(a->m_teams[0].m_flag1, 1u);
    EXPECT_EQ(a->m_teams[0].m_values[4], 70u);
    EXPECT_EQ(a->m_teams[0].m_value16, 0x1234u);
    EXPECT_EQ(a->m_teams[0].m_value8, 80u);
    EXPECT_EQ(std::u16string(a->m_teams[0].m_name), u"Red");
    EXPECT_EQ(std::u16string(a->m_teams[1].m_name), u"Blue");
    const MissionObservedInfo* solo = MissionCliObserveFind(0xdef);
    ASSERT_TRUE(solo);
    EXPECT_EQ(solo->m_teamCount, 1u);
    EXPECT_EQ(solo->m_teams[1].m_name, nullptr);
    EXPECT_EQ(solo->m_teams[1].m_value2, 0u);
    EXPECT_EQ(MissionCliObserveGetAt(2), nullptr);

    Sent().clear();
    MissionCliObserve(0xdef);
    ASSERT_EQ(Sent().size(), 1u);
    EXPECT_EQ(Sent()[0], std::vector<uint8_t>({142, 0, 0, 0, 0xef, 0x0d, 0, 0}));

    // An end with no rows before it is a valid empty list and replaces the old one. The three
    // notices are the request answered locally and the two 414.
    Recv({414});
    EXPECT_EQ(MissionCliObserveCount(), 0u);
    EXPECT_EQ(ui.Of(MISSION_UI_OBSERVE_LIST).size(), 3u);
}

TEST_F(MsCliDisplayTest, LeavingTheGameLetsTheNextGameAskForItsListAtOnce) {
    UiMsgLog ui({{MISSION_UI_OBSERVE_LIST, 0, 0}});
    MissionCliObserveRequestList();
    Recv({413, 0xabc, 1, 2, 3, 4, 5, 1, 1, 9, 0, 0, 0, 0, 0, 0, 0, Text(u"Solo")});
    Recv({414});
    ASSERT_EQ(MissionCliObserveCount(), 1u);
    MissionCliResetGame();
    EXPECT_EQ(MissionCliObserveCount(), 0u);
    // Just 1000 ms pass, far inside the 15000 ms limit, so the second 143 goes out only because
    // the reset also forgot the time of the last request.
    TimeContextAdvance(1000);
    MissionCliObserveRequestList();
    EXPECT_EQ(SentIds(), std::vector<uint32_t>({143, 143}));
    EXPECT_EQ(ui.Of(MISSION_UI_OBSERVE_LIST).size(), 1u);  // only the first list's end
}

// ---- Tournaments ----

TEST_F(MsCliDisplayTest, BatchReachesTheInterfaceOnlyAtItsEnd) {
    UiMsgLog ui({{MISSION_UI_TOURN_SCHEDULE, 0, 0}, {MISSION_UI_TOURN_REGISTRATIONS, 0, 0}});
    // Outside a batch a tournament message takes effect and notifies at once.
    Tourn(369, 1, 2, 0, 100, 1);
    EXPECT_EQ(ui.Of(MISSION_UI_TOURN_SCHEDULE).size(), 1u);
    Register(1, 5);
    ui.Clear();

    Recv({367});
    EXPECT_EQ(MissionCliTournGetRegistrationValue(1), 0u);  // the batch frees them
    // These go to the table being written: 2 and 3 are added, 372 changes the kind of 3 to 3, and
    // 2 is removed again, leaving 3 alone. Readers keep seeing the old table with tournament 1
    // until 368.
    Tourn(369, 2, 2, 0, 100, 1);
    Tourn(369, 3, 2, 0, 100, 1);
    Tourn(372, 3, 2, 0, 100, 3);
    Recv({371, 2});
    Recv({370, 2});
    EXPECT_TRUE(ui.Of(MISSION_UI_TOURN_SCHEDULE).empty());
    EXPECT_EQ(MissionCliTournCount(), 1u);
    EXPECT_TRUE(MissionCliTournGetEntry(1));
    EXPECT_EQ(MissionCliTournGetEntry(3), nullptr);

    Recv({368});
    EXPECT_EQ(ui.Of(MISSION_UI_TOURN_SCHEDULE).size(), 1u);
    EXPECT_EQ(ui.Of(MISSION_UI_TOURN_REGISTRATIONS).size(), 1u);
    EXPECT_EQ(MissionCliTournCount(), 1u);
    EXPECT_EQ(MissionCliTournGetEntry(1), nullptr);
    const MissionTournament* t = MissionCliTournGetEntry(3);
    ASSERT_TRUE(t);
    EXPECT_EQ(t->m_kind, 3u);
    EXPECT_EQ(t->m_value21, 21u);
    EXPECT_EQ(t->m_value20, 20u);
    // The cursor holds the iteration state between calls. Start it at 0 and call until null comes
    // back.
    uint32_t cursor = 0;
    EXPECT_EQ(MissionCliTournNext(&cursor), t);
    EXPECT_EQ(MissionCliTournNext(&cursor), nullptr);

    // Registrations: removal by value, value 0 takes the first whatever it is.
    Register(3, 7);
    Register(3, 8);
    Recv({374, 3, 8});
    EXPECT_EQ(MissionCliTournGetRegistrationValue(3), 7u);
    // 375 rewrites the registration that is there, turning value 7 into 9, instead of adding
    // another.
    Recv({375, 3, 9, 4, Text(u"N")});
    EXPECT_EQ(MissionCliTournGetRegistrationValue(3), 9u);
    Recv({374, 3, 0});
    EXPECT_EQ(MissionCliTournGetRegistrationValue(3), 0u);
    Recv({374, 3, 0});
}

TEST_F(MsCliDisplayTest, NoticeShowsTheSoonestRegisteredTournament) {
    EnterCategory4();
    UiMsgLog ui({{MISSION_UI_TOURN_NOTICE, 4, 1}});
    Tourn(369, 1, 1, 0, 600, 1);   // ends in 600 s
    Tourn(369, 2, 2, 100, 400, 3); // ends in 300 s
    Tourn(369, 3, 2, 0, 300, 1);   // ends in 300 s too, later in the table
    Tourn(369, 4, 0, 0, 10, 1);    // venue 0 needs category 15
    // Tournament 4 would end first, in 10 s, but its venue does not qualify in this mission, so no
    // notice appears.
    Register(4, 1);
    EXPECT_TRUE(ui.entries.empty());
    Register(1, 1);
    ASSERT_EQ(ui.entries.size(), 1u);
    EXPECT_EQ(ui.entries[0].words[2], 1u);
    EXPECT_EQ(ui.entries[0].words[3], 600u);
    EXPECT_EQ(ui.entries[0].words[1], 4u);
    EXPECT_EQ(ui.entries[0].texts[0], std::u16string(TextEncodeStringParams(59884, 10, TextEncodeString(1000), 0)));

    // Tournament 3 with 300 s beats the 600 s of tournament 1. Tournament 2 also has 400 - 100 =
    // 300 s left and wins by its earlier place in the table. Each change posts one notice.
    Register(3, 1);
    Register(2, 1);
    ASSERT_EQ(ui.entries.size(), 3u);
    EXPECT_EQ(ui.entries[2].words[2], 2u);  // equal times: the first in the table
    EXPECT_EQ(ui.entries[2].words[3], 300u);
    TimeContextAdvance(1000);
    MissionCliTournUpdateNotice();
    EXPECT_EQ(ui.entries.back().words[3], 299u);

    Register(2, 2, 0);  // a second registration; only the first counts
    Recv({374, 2, 1});  // the first leaves; the one of state 0 does not qualify
    EXPECT_EQ(ui.entries.back().words[2], 3u);

    ui.Clear();
    Recv({370, 1});
    Recv({370, 2});
    Recv({370, 3});
    Recv({370, 4});
    EXPECT_EQ(MissionCliTournCount(), 0u);
    MissionCliTournUpdateNotice();
    EXPECT_TRUE(ui.entries.empty());  // kept on screen: nothing withdraws it

    // Nothing registered qualifies any more: the next update withdraws it, once.
    Tourn(369, 6, 2, 0, 50, 1, 0xffffffffu);  // a name id the strings lack
    ASSERT_EQ(ui.entries.size(), 1u);
    EXPECT_EQ(ui.entries[0].words, std::vector<uintptr_t>({0, 0, 0, 0}));
    Register(6, 1);
    ASSERT_EQ(ui.entries.size(), 2u);
    EXPECT_EQ(ui.entries[1].texts[0], std::u16string(TextEncodeStringParams(59884, 7, u"", 0)));
    Recv({375, 6, 1, 2, Text(u"R")});  // state 2 does not qualify
    // The notice is already withdrawn, so another state that does not qualify must not post a
    // second withdrawal.
    Recv({375, 6, 1, 3, Text(u"R")});
    ASSERT_EQ(ui.entries.size(), 3u);
    EXPECT_EQ(ui.entries[2].words, std::vector<uintptr_t>({0, 0, 0, 0}));
}

TEST_F(MsCliDisplayTest, NoticeTimeDoesNotWrapAndWaitsForAMission) {
    UiMsgLog ui({{MISSION_UI_TOURN_NOTICE, 4, 1}});
    // Counted from kDispStartSec, the end is 500000000 + 4294967280 = 4794967280 s. Cut to 32 bits
    // that is 499999984, 16 s before now, and the tournament would look finished.
    Tourn(369, 1, 2, 0, 0xfffffff0u, 1);
    Register(1, 1);
    EXPECT_TRUE(ui.entries.empty());  // no mission known yet
    EnterCategory4();
    MissionCliTournUpdateNotice();
    ASSERT_EQ(ui.entries.size(), 1u);
    // start + duration passes 2^32: the remaining time stays large.
    EXPECT_GT(ui.entries[0].words[3], 0x80000000u);
}

TEST_F(MsCliDisplayTest, BracketsFillAndRequestsAreRateLimited) {
    UiMsgLog ui({{MISSION_UI_TOURN_BRACKET, 2, 0}});
    // A non-zero result means the request was not sent, here because tournament 8 is not known
    // yet.
    EXPECT_NE(MissionCliTournRequestBracket(8, 0), 0u);
    EXPECT_TRUE(Sent().empty());
    Tourn(369, 8, 2, 0, 100, 1);
    // 376 names no tournament: participants pile up until a 377 claims them all for one bracket.
    // The second gets rank 0xffff, which must read as the signed value -1.
    for (uint32_t i = 0; i < 3; ++i)
        Recv({376, 10 + i, Text(u"Player"), Text(u"TAG"), i == 1 ? 0xffffu : 5u, 1, 2, 3, 4, 0x10, 0x20, 5, 6, 7, 8,
              0x30, 0x40, 100, 200, 300, 9});
    Recv({377, 8, 1, 42});
    ASSERT_EQ(ui.entries.size(), 1u);
    EXPECT_EQ(ui.entries[0].words, std::vector<uintptr_t>({8, 1}));
    ASSERT_EQ(MissionCliTournGetParticipantCount(8, 1), 3u);
    EXPECT_EQ(MissionCliTournGetParticipantCount(8, 0), 0u);
    const MissionTournParticipant* p = MissionCliTournGetParticipant(8, 1, 1);
    ASSERT_TRUE(p);
    EXPECT_EQ(p->m_value, 11u);
    EXPECT_EQ(p->m_position, 2u);
    EXPECT_EQ(p->m_rank, -1);
    EXPECT_EQ(p->m_shortsA[0], 0x20u);
    EXPECT_EQ(p->m_shortsB[0], 0x40u);
    EXPECT_EQ(std::u16string(p->m_tag), u"TAG");
    EXPECT_EQ(MissionCliTournGetParticipant(8, 1, 3), nullptr);

    // Participants for an unknown tournament are let go.
    Recv({376, 1, Text(u"X"), Text(u""), 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0});
    Recv({377, 9, 0, 1});
    EXPECT_EQ(ui.entries.size(), 1u);
    Recv({376, 1, Text(u"Y"), Text(u""), 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0});
    Recv({377, 70000, 0, 1});  // dropped, and its participants with it
    // This fill claims whatever participants are still waiting. A count of 0 proves that neither X
    // nor Y was left over from the two failed fills above.
    Recv({377, 8, 3, 1});
    EXPECT_EQ(MissionCliTournGetParticipantCount(8, 3), 0u);
    ui.Clear();

    // Filled just now: a request within 2000 ms is not sent.
    TimeContextAdvance(1999);
    // The refused request reports the 1999 ms since the bracket was filled; 0 means it was sent.
    EXPECT_EQ(MissionCliTournRequestBracket(8, 1), 1999u);
    EXPECT_TRUE(Sent().empty());
    TimeContextAdvance(1);
    EXPECT_EQ(MissionCliTournRequestBracket(8, 1), 0u);
    ASSERT_EQ(Sent().size(), 1u);
    // The last word repeats the value 42 that 377 gave this bracket. More than a minute later the
    // same request carries 0 there.
    EXPECT_EQ(Sent()[0], std::vector<uint8_t>({150, 0, 0, 0, 8, 0, 0, 0, 1, 0, 0, 0, 42, 0, 0, 0}));
    EXPECT_NE(MissionCliTournRequestBracket(8, 1), 0u);
    EXPECT_EQ(Sent().size(), 1u);
    TimeContextAdvance(60001);
    EXPECT_EQ(MissionCliTournRequestBracket(8, 1), 0u);
    ASSERT_EQ(Sent().size(), 2u);
    EXPECT_EQ(Sent()[1][12], 0u);
    EXPECT_EQ(MissionCliTournRequestBracket(8, 5), 0u);  // no bracket yet: value 0
    EXPECT_EQ(Sent().size(), 3u);

    MissionCliResetGame();
    EXPECT_EQ(MissionCliTournCount(), 0u);
    EXPECT_EQ(MissionCliTournGetParticipantCount(8, 1), 0u);
    Recv({368});  // no batch survives the reset
    // The two drops are the 377 for tournament 70000 and this last 368. The 377 for the unknown
    // tournament 9 is ignored without being counted.
    EXPECT_EQ(MissionCliGetDroppedCount(), 2u);
}

} // namespace
