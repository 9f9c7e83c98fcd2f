// Observer mode through the server's messages and the agent world's clock:
// the ranking of the sides around the watched agent against hand-worked
// layouts and against a brute-force ranking of random layouts, and the
// update's re-arming every five seconds of agent time.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>
#include <set>
#include <vector>

#include "Client/Char/CharMsg.h"
#include "Client/Char/CharUiMsg.h"
#include "Client/Char/Cli/ChCliContext.h"
#include "Client/Char/Cli/ChCliObserver.h"
#include "Client/Char/Cli/ChCliScore.h"
#include "peer/PeerObserver.h"
#include "support/GameMsgTest.h"
#include "support/LogCapture.h"
#include "support/UiMsgLog.h"

namespace {

constexpr uint32_t kObProtocol   = 0x50;
// Place gives this class the flag 0x10 and the other class 0, and that flag is the only thing
// setting the two monster kinds apart.
constexpr uint32_t kObTeamClass  = 1;  // a monster class that counts as a team member
constexpr uint32_t kObOtherClass = 2;  // one that does not
// The word after this number is the milliseconds by which the agent clock moves on, so a test
// steps time by sending it.
constexpr uint32_t kObTime       = 0x1E;
constexpr uint32_t kObDestroy    = 0x21;

// One agent of a layout, as the test places it.
struct ObAgent {
    AgentId  id;
    // Zero means no side: such an agent neither makes a side nor adds to one.
    uint32_t token;
    int32_t  x, y;
    // The random test casts 0 to 2 straight to this enum, so a new enumerator needs the modulus
    // there changed as well.
    enum Kind { PLAYER, TEAM_MONSTER, OTHER_MONSTER } kind;
};

class ChCliObserver : public GameMsgTest {
protected:
    void SetUp() override {
        OpenProtocol(kObProtocol, {AgentRegisterMessages, CharMsgRegisterMessages});
        // The rectangle has to hold every layout; the widest coordinates used by the random test
        // are 4000 either way.
        AgentSetWorldRect({-8192, -8192, 8192, 8192});
        CharCliGetContext();
    }
    void TearDown() override {
        AgentClearAll(1);
        CloseProtocol();
    }

    // Players get player ids from 1 in layout order.
    void Place(const std::vector<ObAgent>& agents) {
        CharCliMonsterClassSetFlags(kObTeamClass, 0x10);
        CharCliMonsterClassSetFlags(kObOtherClass, 0);
        // Numbering restarts at 1 on each call, so placing a second layout in one test reuses
        // player ids unless the context is reset in between.
        uint32_t playerId = 0;
        for (const ObAgent& a : agents) {
            // Only a player advances the counter. With a player, a monster and a player, the
            // second player gets id 2, and the monster's class id carries its class number
            // instead.
            uint32_t classId = a.kind == ObAgent::PLAYER ? CHAR_CLASS_PLAYER_BASE | ++playerId
                                                         : CHAR_CLASS_MONSTER_BASE |
                                                               (a.kind == ObAgent::TEAM_MONSTER ? kObTeamClass
                                                                                                : kObOtherClass);
            AgentCreateParams p{};
            p.id          = a.id;
            p.classData   = classId;
            p.agentDef    = KV_AGENTDEF_CHAR;
            p.point       = {{float(a.x), float(a.y)}, 0, nullptr};
            p.facing      = {1, 0};
            p.facingMode  = 1;
            p.maxSpeed    = 100;
            p.moveSpeed   = 1;
            p.teamToken   = a.token;
            p.targetPoint = p.segmentPoint = PathPointInvalid();
            // A failed ASSERT returns from Place alone, which is why callers wrap it in
            // ASSERT_NO_FATAL_FAILURE to stop the test too.
            ASSERT_TRUE(AgentMsgCreate(p)) << a.id;
            // The counter still holds the number built into this agent's class id, so the player
            // and its agent are tied by the same id.
            if (a.kind == ObAgent::PLAYER)
                CharCliPlayerSetAgentId(playerId, a.id);
        }
    }

    static const CharCliObserver& Observer() { return CharCliGetContext()->observer; }

    // Copied into a map so that tests compare by token whatever the array's order; TokensSorted
    // checks that order separately.
    static std::map<uint32_t, float> Scores() {
        std::map<uint32_t, float> scores;
        for (const CharCliTeamScore& t : Observer().teamScores)
            scores[t.token] = t.score;
        return scores;
    }

    // The ranking goes by score, yet the array itself has to be back in ascending token order
    // after each update.
    static bool TokensSorted() {
        const auto& teams = Observer().teamScores;
        return std::is_sorted(teams.begin(), teams.end(),
                              [](const CharCliTeamScore& a, const CharCliTeamScore& b) { return a.token < b.token; });
    }
};

UiMsgCode ObRankingCode() {
    // Bit 1 of the mask matches lists[1], where the tests read the ranked tokens.
    return {CHAR_UI_OBSERVER_RANKING, 2, 0, 0b10};
}

// The scores of the sides around the watched agent, in doubles: only the
// players' tokens make sides; members are players and team monsters.
std::map<uint32_t, double> ObBruteForce(const std::vector<ObAgent>& agents, AgentId watched) {
    std::map<uint32_t, double> scores;
    // All sides are seeded before any member is counted, because a monster may stand in the layout
    // ahead of the player that makes its side.
    for (const ObAgent& a : agents)
        if (a.kind == ObAgent::PLAYER && a.token)
            scores[a.token] = 0;
    // The watched id must be in the layout, since the pointer is dereferenced below without a
    // check.
    const ObAgent* w = nullptr;
    for (const ObAgent& a : agents)
        if (a.id == watched)
            w = &a;
    for (const ObAgent& a : agents) {
        // Token 0 was never seeded, so this drops agents without a side too. The count test must
        // come before the indexing below, which would otherwise create a side for a token that no
        // player holds.
        if (a.kind == ObAgent::OTHER_MONSTER || !scores.count(a.token))
            continue;
        const double dx = double(a.x) - w->x, dy = double(a.y) - w->y;
        const double d  = std::sqrt(dx * dx + dy * dy);
        // The hundred replaces the watched agent's distance points: alone it scores 100, not 101.
        // Both limits are inclusive, so 1250 gives 1 and 2000 gives 0.5. All values are whole
        // quarters, so sums are exact and can be compared for equality.
        scores[a.token] += a.id == watched ? 100 : d <= 1250 ? 1 : d <= 2000 ? 0.5 : 0.25;
    }
    return scores;
}

TEST_F(ChCliObserver, NothingWatchedBroadcastsNothingAndLeavesTheTimerOff) {
    ASSERT_NO_FATAL_FAILURE(Place({{10, 5, 0, 0, ObAgent::PLAYER}}));
    UiMsgLog ui({ObRankingCode()});
    CharCliObserverUpdate();
    EXPECT_TRUE(ui.entries.empty());
    EXPECT_FALSE(Observer().IsLinked());
    EXPECT_EQ(Observer().timerBits, 0u);

    // A watched agent that has gone is as nothing watched.
    ASSERT_NO_FATAL_FAILURE(Recv({172, 10, 0}));
    ASSERT_EQ(ui.entries.size(), 1u);
    EXPECT_TRUE(Observer().IsLinked());
    ASSERT_NO_FATAL_FAILURE(Recv({kObDestroy, 10}));
    // A whole interval passes, so an update still armed would fall due here; the count has to stay
    // at one and the link has to be gone.
    ASSERT_NO_FATAL_FAILURE(Recv({kObTime, 5000}));
    EXPECT_EQ(ui.entries.size(), 1u);
    EXPECT_FALSE(Observer().IsLinked());
}

TEST_F(ChCliObserver, SidesScoreByDistanceAndTheWatchedAgentAddsAHundred) {
    // The tokens are chosen so that the order by score, A, C, B, is the exact reverse of the order
    // by token. A ranking left in token order would fail.
    const uint32_t A = 0x30, B = 0x10, C = 0x20, D = 0x40;
    // Watched: agent 1 of side A at the origin.
    ASSERT_NO_FATAL_FAILURE(Place({
        {1, A, 0, 0, ObAgent::PLAYER},
        {2, A, 0, 2500, ObAgent::TEAM_MONSTER},       // beyond 2000: 0.25
        {3, B, 2500, 0, ObAgent::PLAYER},             // side B: three far members
        {4, B, -2500, 0, ObAgent::TEAM_MONSTER},
        {5, B, 0, -2001, ObAgent::TEAM_MONSTER},
        {6, B, 0, -2002, ObAgent::OTHER_MONSTER},     // no member
        {7, C, 1250, 0, ObAgent::PLAYER},             // exactly 1250: 1.0
        {8, C, 0, 2000, ObAgent::TEAM_MONSTER},       // exactly 2000: 0.5
        {9, D, 1200, 0, ObAgent::TEAM_MONSTER},       // no player of D: no side
        {11, 0, 10, 0, ObAgent::PLAYER},              // no token: no side
    }));
    UiMsgLog ui({ObRankingCode()});
    ASSERT_NO_FATAL_FAILURE(Recv({172, 1, 0}));
    // A is 100 + 0.25, B is 3 x 0.25 and C is 1 + 0.5. D and token 0 must be missing altogether,
    // not present with a zero.
    const std::map<uint32_t, float> expected = {{A, 100.25f}, {B, 0.75f}, {C, 1.5f}};
    EXPECT_EQ(Scores(), expected);
    EXPECT_TRUE(TokensSorted());
    ASSERT_EQ(ui.entries.size(), 1u);
    EXPECT_EQ(ui.entries[0].lists[1], (std::vector<uint32_t>{A, C, B}));
}

TEST_F(ChCliObserver, EqualSidesComeOutInEitherOrderAndAreSortedByTokenAgain) {
    ASSERT_NO_FATAL_FAILURE(Place({
        {1, 9, 0, 0, ObAgent::PLAYER},
        {2, 7, 3000, 0, ObAgent::PLAYER},
        {3, 7, 3000, 10, ObAgent::TEAM_MONSTER},
        {4, 3, -3000, 0, ObAgent::PLAYER},
        {5, 3, -3000, 10, ObAgent::TEAM_MONSTER},
    }));
    UiMsgLog ui({ObRankingCode()});
    ASSERT_NO_FATAL_FAILURE(Recv({172, 1, 1}));
    ASSERT_EQ(ui.entries.size(), 1u);
    const std::vector<uint32_t>& ranking = ui.entries[0].lists[1];
    ASSERT_EQ(ranking.size(), 3u);
    EXPECT_EQ(ranking[0], 9u);
    // Sides 3 and 7 each have two members about 3000 away, 2 x 0.25 = 0.5, so only the set of the
    // last two places is fixed, not their order.
    EXPECT_EQ(std::set<uint32_t>(ranking.begin() + 1, ranking.end()), (std::set<uint32_t>{3, 7}));
    EXPECT_TRUE(TokensSorted());
    EXPECT_EQ(Scores()[3], 0.5f);
    EXPECT_EQ(Scores()[7], 0.5f);
}

TEST_F(ChCliObserver, RandomLayoutsRankAsTheBruteForceDoes) {
    // The fixed seed makes each run draw the same layouts, so a failing layout number can be
    // reproduced.
    std::mt19937 random(1234);
    for (uint32_t layout = 0; layout < 40; ++layout) {
        SCOPED_TRACE(layout);
        std::vector<ObAgent> agents;
        const uint32_t count = 2 + random() % 24;
        for (uint32_t i = 0; i < count; ++i) {
            // Whole units: squared distances are exact in floats and doubles.
            const int32_t x = int32_t(random() % 8001) - 4000, y = int32_t(random() % 8001) - 4000;
            const auto kind = static_cast<ObAgent::Kind>(random() % 3);
            // The first agent is always a player, but its token may be 0 like any other's, so a
            // layout can still end up with few sides or none.
            agents.push_back({100 + i, uint32_t(random() % 5), x, y, i == 0 ? ObAgent::PLAYER : kind});
        }
        ASSERT_NO_FATAL_FAILURE(Place(agents));
        // Any agent may be watched, even one outside every side; then no side gets the hundred and
        // distances alone decide.
        const AgentId watched = agents[random() % count].id;
        UiMsgLog ui({ObRankingCode()});
        ASSERT_NO_FATAL_FAILURE(Recv({172, watched, 0}));

        const std::map<uint32_t, double> expected = ObBruteForce(agents, watched);
        const std::map<uint32_t, float>  got      = Scores();
        // Equal sizes together with the lookup of each expected token below rule out both missing
        // and extra sides.
        ASSERT_EQ(got.size(), expected.size());
        for (const auto& [token, score] : expected)
            EXPECT_EQ(double(got.at(token)), score) << "side " << token;
        EXPECT_TRUE(TokensSorted());
        ASSERT_EQ(ui.entries.size(), 1u);
        const std::vector<uint32_t>& ranking = ui.entries[0].lists[1];
        ASSERT_EQ(ranking.size(), expected.size());
        // No token may appear twice in the ranking.
        EXPECT_EQ(std::set<uint32_t>(ranking.begin(), ranking.end()).size(), expected.size());
        // Neighbours are compared by their brute-force scores and not by expected position, so
        // tied sides may stand in either order.
        for (size_t i = 1; i < ranking.size(); ++i)
            EXPECT_GE(expected.at(ranking[i - 1]), expected.at(ranking[i])) << "place " << i;
        AgentClearAll(1);
        CharCliReset();  // the next layout's players and agents reuse the ids
    }
}

TEST_F(ChCliObserver, TheUpdateComesEveryFiveSecondsOfAgentTimeWhileSomethingIsWatched) {
    ASSERT_NO_FATAL_FAILURE(Place({{1, 5, 0, 0, ObAgent::PLAYER}, {2, 6, 500, 0, ObAgent::PLAYER}}));
    UiMsgLog ui({ObRankingCode()});
    ASSERT_NO_FATAL_FAILURE(Recv({172, 1, 0}));
    const uint32_t start = AgentGetSyncTime();
    EXPECT_EQ(Observer().timerDue, start + CHAR_OBSERVER_UPDATE_MS);
    // The second number is the running total of broadcasts, counting the one sent when the
    // watching began.
    struct Step {
        uint32_t ms, updates;
    } const steps[] = {{4999, 1}, {1, 2}, {4999, 2}, {1, 3}, {12000, 5}, {3000, 6}};
    // The clock reads 4999, 5000, 9999, 10000, 22000 and 25000 after the steps. The 12000 step
    // passes both 15000 and 20000 and must yield two updates, not one.
    for (const Step& s : steps) {
        ASSERT_NO_FATAL_FAILURE(Recv({kObTime, s.ms}));
        EXPECT_EQ(ui.entries.size(), s.updates) << "at " << AgentGetSyncTime() - start;
    }
    // Due times stay on multiples of the interval from the start: the late step to 22000 did not
    // push the next update to 27000, so after 25000 comes 30000.
    EXPECT_EQ(Observer().timerDue, start + 30000);

    // The watched agent moves into the other side's range: the next update sees it.
    ASSERT_NO_FATAL_FAILURE(Recv({172, 2, 0}));
    EXPECT_EQ(ui.entries.back().lists[1], (std::vector<uint32_t>{6, 5}));

    // The context reset stops it.
    CharCliReset();
    EXPECT_FALSE(Observer().IsLinked());
    const size_t before = ui.entries.size();
    // Four intervals' worth of time, so a timer left armed would show up as extra broadcasts.
    ASSERT_NO_FATAL_FAILURE(Recv({kObTime, 20000}));
    EXPECT_EQ(ui.entries.size(), before);
}

// The peer's observer scenario: the rankings the client broadcasts as the
// watched agent changes and agent time passes, against the brute force on
// the scenario's own layout; then the score history it sends, read back
// column by column against the scenario's words.
TEST_F(ChCliObserver, ThePeersMatchRanksItsSidesAndKeepsItsScoreHistory) {
    // The scenario's agents arrive in its own records and not through Place, so the class flags
    // have to be set here before the replay.
    CharCliMonsterClassSetFlags(PEER_OBS_CLASS, 0x10);
    CharCliMonsterClassSetFlags(PEER_OBS_CLASS + 1, 0);
    std::vector<ObAgent> layout;
    // Each listed agent that is not a player goes in as a team monster, so the brute force counts
    // it for its side.
    for (const PeerObsAgent& a : PeerObserverAgents())
        layout.push_back({a.id, a.token, int32_t(a.x), int32_t(a.y),
                          a.player ? ObAgent::PLAYER : ObAgent::TEAM_MONSTER});
    auto ranking = [&](AgentId watched) {
        const std::map<uint32_t, double> scores = ObBruteForce(layout, watched);
        std::vector<uint32_t> tokens;
        for (const auto& entry : scores)
            tokens.push_back(entry.first);
        // The map yields tokens in ascending order and the sort is stable, so tied sides would
        // come out by token.
        std::stable_sort(tokens.begin(), tokens.end(), [&](uint32_t a, uint32_t b) { return scores.at(a) > scores.at(b); });
        return tokens;
    };
    const std::vector<uint32_t> red = ranking(PEER_OBS_RED_LEAD), blue = ranking(PEER_OBS_BLUE_LEAD);
    // The two leaders must give opposite orders, or the check on the broadcasts could not tell
    // which agent was being watched.
    ASSERT_EQ(red, (std::vector<uint32_t>{PEER_OBS_RED, PEER_OBS_BLUE}));
    ASSERT_EQ(blue, (std::vector<uint32_t>{PEER_OBS_BLUE, PEER_OBS_RED}));

    // Both recorders have to exist before the replay, as the refusal and the broadcasts happen
    // while the records are received.
    LogCapture log;
    UiMsgLog   ui({ObRankingCode(), {CHAR_UI_SCORES_LOADED, 0, 0}, {CHAR_UI_SCORE_SLICE, 1, 0}});
    for (const PeerStep& step : PeerObserverSteps()) {
        const std::vector<uint8_t> record = PeerScenarioBuild(step.id, step.args);
        ASSERT_FALSE(record.empty()) << step.id;
        ASSERT_NO_FATAL_FAILURE(RecvPacked(record));
    }
    std::vector<std::vector<uint32_t>> rankings;
    for (const UiMsgEntry& e : ui.Of(CHAR_UI_OBSERVER_RANKING))
        rankings.push_back(e.lists[1]);
    // Followed, five seconds later, followed anew, five seconds later.
    EXPECT_EQ(rankings, (std::vector<std::vector<uint32_t>>{red, red, blue, blue}));
    // The second following starts 5000 into the scenario and its update runs at 10000, which sets
    // the next one an interval later.
    EXPECT_EQ(Observer().timerDue, PEER_OBS_CLOCK + 10000 + CHAR_OBSERVER_UPDATE_MS);

    EXPECT_EQ(ui.Of(CHAR_UI_SCORES_LOADED).size(), 1u);
    const std::vector<UiMsgEntry> slices = ui.Of(CHAR_UI_SCORE_SLICE);
    ASSERT_EQ(slices.size(), 1u) << "the slice of a wrong number is refused";
    EXPECT_EQ(slices[0].words[0], PEER_OBS_SLICES + 1);
    EXPECT_EQ(log.Count(u"score slice 29 refused"), 1u) << testing::PrintToString(log.lines);
    // One accepted slice on top of the loaded history; the refused one must not add to the count.
    EXPECT_EQ(CharCliScoreGetSliceCount(), PEER_OBS_SLICES + 1);
    // The cursor is carried from call to call, so types must come out in ascending order, one for
    // each bit set in the mask.
    uint32_t it = 0;
    for (uint32_t type = 0; type < 32; ++type) {
        if (!(PEER_OBS_TYPES & (1u << type)))
            continue;
        SCOPED_TRACE(type);
        EXPECT_EQ(CharCliScoreEnumTypes(&it), type);
        for (uint32_t column = 0; column < 3; ++column) {
            TArray<uint32_t> got;
            CharCliScoreGetColumn(type, column, &got);
            std::vector<uint32_t> want;
            // The bound is inclusive because the last index is the slice that arrived after the
            // history was loaded.
            for (uint32_t slice = 0; slice <= PEER_OBS_SLICES; ++slice)
                want.push_back(PeerObserverScoreWord(type, slice, column));
            EXPECT_EQ(std::vector<uint32_t>(got.begin(), got.end()), want) << "column " << column;
        }
    }
    // Once the types run out, a further call must leave the cursor where it was.
    const uint32_t end = it;
    CharCliScoreEnumTypes(&it);
    EXPECT_EQ(it, end) << "no other type";
}

} // namespace
