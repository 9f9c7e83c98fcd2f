// The party client fed by its real message formats: the server's side is
// encoded from the test's values with the message layer's encoder and decoded
// by the registered handlers; requests are read off the send tap.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "Client/Mission/Cli/MsCliApi.h"
#include "Client/Party/Cli/PartyCli.h"
#include "support/GameMsgTest.h"
#include "support/LogCapture.h"
#include "support/PartyUiLog.h"

namespace {

constexpr uint32_t kPartyProtocol = 0x3D;

// Each test feeds messages through Recv as a list of words beginning with the message number, then
// compares three things: the client's getters, the interface events recorded in m_log, and the
// requests in Sent.
class PartyCliTest : public GameMsgTest {
protected:
    void SetUp() override {
        // The handlers are registered as the protocol opens, so Recv can dispatch from the first
        // line of a test.
        OpenProtocol(kPartyProtocol, {PartyCliRegisterMessages});
        m_log.reset(PartyUiLogNew());
    }
    void TearDown() override {
        m_log.reset();
        CloseProtocol();
    }

    // Gives the words of the n-th event recorded with this code, counted from 0. With too few
    // events it gives an empty vector, so a comparison fails with a readable difference instead of
    // reading past the end.
    std::vector<uintptr_t> Words(uint32_t code, size_t n = 0) const {
        auto of = m_log->Of(code);
        return n < of.size() ? of[n].words : std::vector<uintptr_t>{};
    }
    size_t Count(uint32_t code) const { return m_log->Of(code).size(); }

    // Party 7: players 100, 101, 102; heroes 500 (of 100), 501 (of 102),
    // 502 (of 999, outside the party); henchmen 600, 601 (600 repeated).
    void BuildParty7() {
        // 466 starts a party under construction, 459, 450 and 447 add a player, a hero and a
        // henchman to it, and 467 commits it. The party cannot be read by its id until that
        // commit.
        Recv({466, 7});
        Recv({459, 7, 100, 0});
        Recv({459, 7, 101, 7});
        Recv({459, 7, 102, 2});
        Recv({450, 7, 100, 500, 3, 9});
        Recv({450, 7, 102, 501, 4, 8});
        Recv({450, 7, 999, 502, 5, 7});
        Recv({447, 7, 600, Text(u"Ardo"), 1, 2});
        Recv({447, 7, 601, Text(u"Bela"), 3, 4});
        // The repeated id is ignored, not merged: the count stays at 2 and henchman 600 keeps the
        // name Ardo.
        Recv({447, 7, 600, Text(u"Again"), 5, 6});
        Recv({467, 7});
    }
    // 434 names the player's own party; its last word says whether the player leads it.
    void OwnLeader() { Recv({434, 7, 1}); }

    // Made anew in SetUp, so event indexes count from the start of each test unless it clears the
    // log itself.
    std::unique_ptr<UiMsgLog> m_log;
};

TEST_F(PartyCliTest, ABuiltPartyIsSilentUntilNamedAndItsRosterFollowsTheServersOrder) {
    BuildParty7();
    for (uint32_t code : {PARTY_UI_PLAYER_ADDED, PARTY_UI_HERO_ADDED, PARTY_UI_HENCHMAN_ADDED})
        EXPECT_EQ(Count(code), 0u) << std::hex << code;
    // 0 means that no own party has been named, although party 7 is already committed and readable
    // by its id.
    EXPECT_EQ(PartyCliGetPlayerPartyId(), 0u);
    EXPECT_EQ(PartyCliGetPlayerCount(7), 3u);
    EXPECT_EQ(PartyCliGetPlayer(7, 1)->flags, 3u);  // 7 & 3
    EXPECT_EQ(PartyCliGetHeroCount(7), 3u);
    EXPECT_EQ(PartyCliGetHenchmanCount(7), 2u);
    EXPECT_EQ(std::u16string(PartyCliGetHenchman(7, 0)->name), u"Ardo");

    OwnLeader();
    EXPECT_EQ(Words(PARTY_UI_OWN_PARTY), (std::vector<uintptr_t>{7, 1}));
    EXPECT_EQ(Count(PARTY_UI_LEADER), 1u);
    EXPECT_EQ(PartyCliGetPlayerPartyId(), 7u);
    EXPECT_EQ(PartyCliTestFlag7(), 1u);
    // Own party by number 0 and by its id alike.
    EXPECT_EQ(PartyCliGetPlayerCount(0), 3u);
    // An unknown party reads as empty: a count of 0 and a null player, with no assertion.
    EXPECT_EQ(PartyCliGetPlayerCount(8), 0u);
    EXPECT_EQ(PartyCliGetPlayer(8, 0), nullptr);

    // Players, each followed by its heroes; then henchmen; the outsider's hero has none.
    const uint32_t expected[][2] = {{0, 100}, {1, 500}, {0, 101}, {0, 102}, {1, 501}, {1, 600}, {1, 601}};
    // The party holds 3 players, 3 heroes and 2 henchmen, which makes 8 members, but hero 502
    // belongs to nobody in the party and gets no roster place, leaving 7.
    ASSERT_EQ(PartyCliGetRosterCount(0), 7u);
    for (uint32_t i = 0; i < 7; ++i) {
        const PartyRosterEntry* e = PartyCliGetRosterEntry(0, i);
        EXPECT_EQ(e->position, i);
        EXPECT_EQ(e->kind, expected[i][0]) << i;
        EXPECT_EQ(e->id, expected[i][1]) << i;
    }
    // The hero list and the roster differ here: 502 is stored as a hero, so PartyCliFindHero sees
    // it, while the roster lookup does not.
    EXPECT_EQ(PartyCliFindRosterAgent(0, 502), nullptr);
    EXPECT_TRUE(PartyCliFindHero(0, 502, nullptr));
    EXPECT_EQ(PartyCliFindRosterAgent(0, 501)->position, 4u);
    EXPECT_EQ(PartyCliFindRosterPlayer(0, 102)->position, 3u);
    EXPECT_EQ(PartyCliFindRosterPlayer(0, 103), nullptr);
    EXPECT_EQ(PartyCliFindRosterAgent(0, 100), nullptr);  // a player id is no agent

    // Members after the build are announced with the own party as number 0.
    Recv({459, 7, 103, 0});
    EXPECT_EQ(Words(PARTY_UI_PLAYER_ADDED)[0], 0u);
    // The order is 100, 500, 101, 102, 501, 103, so the new player takes position 5 and the
    // henchmen move back by one.
    EXPECT_EQ(PartyCliFindRosterPlayer(0, 103)->position, 5u);  // after 102's hero
    Recv({464, 7, 101});
    EXPECT_EQ(Words(PARTY_UI_PLAYER_REMOVED), (std::vector<uintptr_t>{0, 101}));
    EXPECT_FALSE(PartyCliFindPlayer(0, 101, nullptr));
}

TEST_F(PartyCliTest, ACommitOverAnExistingPartyKeepsItsMinionsAndValue) {
    BuildParty7();
    // The second call with the same agent changes nothing, which the single event below confirms.
    PartyCliAddMinion(7, 800);
    PartyCliAddMinion(7, 800);
    Recv({475, 7, 42});
    EXPECT_EQ(Count(PARTY_UI_MINION_ADDED), 1u);
    // Party 7 is not the own party in this test, so its events carry 7 and not 0.
    EXPECT_EQ(Words(PARTY_UI_VALUE), (std::vector<uintptr_t>{7, 42}));
    // The seven entries of the built party fill positions 0 to 6, and minions come after all of
    // them.
    EXPECT_EQ(PartyCliFindRosterAgent(7, 800)->position, 7u);

    // Building a party id that already exists replaces players, heroes and henchmen at the commit.
    // Minions and the value arrive outside the build and are carried over, so the minion moves
    // from position 7 to 1, behind the single new player.
    Recv({466, 7});
    Recv({459, 7, 200, 0});
    Recv({467, 7});
    EXPECT_EQ(PartyCliGetPlayerCount(7), 1u);
    EXPECT_EQ(PartyCliGetHeroCount(7), 0u);
    EXPECT_EQ(PartyCliGetHenchmanCount(7), 0u);
    EXPECT_EQ(PartyCliGetMinionCount(7), 1u);
    EXPECT_EQ(PartyCliGetPartyValue(7), 42u);
    EXPECT_EQ(PartyCliFindRosterAgent(7, 800)->position, 1u);
    EXPECT_EQ(PartyCliFindRosterPlayer(7, 100), nullptr);

    PartyCliRemoveMinion(7, 800);
    EXPECT_EQ(Words(PARTY_UI_MINION_REMOVED), (std::vector<uintptr_t>{7, 800}));
    EXPECT_EQ(PartyCliGetRosterCount(7), 1u);
}

// A party large enough that the indexes are partitioned before the short
// ranges are finished: every member is found at its roster place, and a
// player the server named twice lists itself and its hero twice.
TEST_F(PartyCliTest, ALargeRosterFindsEveryMemberAtItsPlace) {
    Recv({466, 7});
    std::vector<uint32_t> players, agents;
    // 997 is prime, so the 40 ids are distinct, scattered and within 1 to 997. The first are 1,
    // 941, 884 and 827, which leaves 998 free as an id that must not be found.
    for (uint32_t i = 0; i < 40; ++i)
        players.push_back((i * 7919u) % 997u + 1);
    players.push_back(players[3]);  // named twice
    for (uint32_t player : players)
        Recv({459, 7, player, 0});
    Recv({450, 7, players[3], 5000, 1, 1});
    // The henchman ids must be distinct too, since a repeat would be dropped and shorten the
    // roster. 101 is prime, so 30 steps of 37 do not meet.
    for (uint32_t i = 0; i < 30; ++i)
        Recv({447, 7, 6000 + (i * 37u) % 101u, Text(u"H"), 0, 0});
    Recv({467, 7});
    // These ids descend from 9000 to 8688 and overlap neither the hero nor the henchmen, so an
    // agent id names one member.
    for (uint32_t i = 0; i < 25; ++i)
        PartyCliAddMinion(7, 9000 - i * 13);

    // The order the server gave: players, each with its hero, then henchmen, then minions.
    std::vector<std::pair<uint32_t, uint32_t>> want;
    // Player 827 occurs at index 3 and at the end, and hero 5000 follows it both times. The total
    // is 41 players, 2 hero entries, 30 henchmen and 25 minions, or 98.
    for (uint32_t player : players) {
        want.push_back({0, player});
        if (player == players[3])
            want.push_back({1, 5000});
    }
    for (uint32_t i = 0; i < 30; ++i)
        want.push_back({1, 6000 + (i * 37u) % 101u});
    for (uint32_t i = 0; i < 25; ++i)
        want.push_back({1, 9000 - i * 13});
    ASSERT_EQ(PartyCliGetRosterCount(7), want.size());
    for (uint32_t i = 0; i < want.size(); ++i) {
        const PartyRosterEntry* e = PartyCliGetRosterEntry(7, i);
        ASSERT_EQ(std::make_pair(e->kind, e->id), want[i]) << i;
        // Kind 0 is a player and kind 1 an agent, and each has its own lookup. Position is not
        // compared, because for a repeated id either of its entries is a valid answer.
        const PartyRosterEntry* found =
            e->kind ? PartyCliFindRosterAgent(7, e->id) : PartyCliFindRosterPlayer(7, e->id);
        ASSERT_TRUE(found) << i;
        EXPECT_EQ(found->id, e->id);
        EXPECT_EQ(found->kind, e->kind);
    }
    // The absent ids sit at the ends, where a binary search can step outside its range: above the
    // largest player, and below and above all agents.
    EXPECT_EQ(PartyCliFindRosterPlayer(7, 998), nullptr);
    EXPECT_EQ(PartyCliFindRosterAgent(7, 0), nullptr);
    EXPECT_EQ(PartyCliFindRosterAgent(7, 0xFFFFFFFF), nullptr);
}

// Player indexes of every size around the sort's short-range bound, with
// ids repeated or not: each entry is found by its id, and ids between and
// around the members are not.
TEST_F(PartyCliTest, RostersOfEverySizeFindEachPlayer) {
    struct Case { uint32_t count, distinct; };
    // 7919 is prime and larger than each distinct value here, so the ids cover all of them. {17,
    // 2} gives nine players with id 10 and eight with id 20.
    const Case cases[] = {{1, 1}, {2, 2}, {15, 15}, {16, 16}, {17, 17}, {17, 2}, {33, 5}, {64, 64}, {150, 150}, {150, 1}};
    // Each case builds a party under a new id, so nothing is carried over from the case before.
    uint32_t partyId = 20;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.count << " players, " << c.distinct << " ids");
        Recv({466, partyId});
        for (uint32_t i = 0; i < c.count; ++i)
            Recv({459, partyId, ((i * 7919u) % c.distinct) * 10 + 10, 0});
        Recv({467, partyId});
        ASSERT_EQ(PartyCliGetRosterCount(partyId), c.count);
        for (uint32_t i = 0; i < c.count; ++i) {
            // The id is taken from the roster itself, so the check holds for repeated ids as well;
            // only id and kind are compared.
            const PartyRosterEntry* found = PartyCliFindRosterPlayer(partyId, PartyCliGetRosterEntry(partyId, i)->id);
            ASSERT_TRUE(found) << i;
            EXPECT_EQ(found->id, PartyCliGetRosterEntry(partyId, i)->id);
            EXPECT_EQ(found->kind, 0u);
        }
        // Members are multiples of 10 starting at 10, so 0 and 5 lie below them, 15 lies between
        // two ids or above a lone one, and distinct * 10 + 10 is the first multiple past the end.
        for (uint32_t absent : {0u, 5u, 15u, c.distinct * 10 + 10, 0xFFFFFFFFu})
            EXPECT_EQ(PartyCliFindRosterPlayer(partyId, absent), nullptr) << absent;
        ++partyId;
    }
}

TEST_F(PartyCliTest, ClearingTheNewestCallerMakesThePreviousOneCurrent) {
    BuildParty7();
    OwnLeader();
    PartyCliSetPlayerTarget(100, 900);
    PartyCliSetPlayerTarget(101, 901);
    PartyCliSetPlayerTarget(102, 902);
    // Callers are kept newest first: index 0 is the last player to call, index 2 the first, and an
    // index past the end gives null.
    EXPECT_EQ(PartyCliGetCaller(0)->playerId, 102u);
    EXPECT_EQ(PartyCliGetCaller(2)->playerId, 100u);
    EXPECT_EQ(PartyCliGetCaller(3), nullptr);
    PartyCliSetPlayerTarget(100, 0);  // an older one
    // The words are the caller to show, its target, and the player whose call changed. Dropping an
    // older caller leaves the current one alone, so the first two are 0.
    EXPECT_EQ(Words(PARTY_UI_CALL_TARGET, 3), (std::vector<uintptr_t>{0, 0, 100}));
    PartyCliSetPlayerTarget(102, 0);  // the newest
    // With 102 gone, 101 is the newest remaining caller, so its target 901 is announced again
    // along with the player who stopped.
    EXPECT_EQ(Words(PARTY_UI_CALL_TARGET, 4), (std::vector<uintptr_t>{101, 901, 102}));
    PartyCliSetPlayerTarget(555, 1);  // not a member
    // Three calls and two clears make five events; the player outside the party adds none.
    EXPECT_EQ(Count(PARTY_UI_CALL_TARGET), 5u);
}

TEST_F(PartyCliTest, CallersOfAnotherOwnPartyOrOfReplacedPlayersAreForgotten) {
    BuildParty7();
    OwnLeader();
    PartyCliSetPlayerTarget(102, 900);
    ASSERT_EQ(PartyCliGetCaller(0)->playerId, 102u);
    // Another party becomes the own one: its single player is no caller of the first.
    Recv({466, 8});
    // Party 8 has to be committed before 434 can name it.
    Recv({459, 8, 200, 0});
    Recv({467, 8});
    Recv({434, 8, 0});
    EXPECT_EQ(PartyCliGetCaller(0), nullptr);
    PartyCliSetPlayerTarget(200, 901);
    PartyCliSetPlayerTarget(200, 0);
    // After the only caller stops, the event names no successor. If 102 had survived the change of
    // party, it would appear here as the current caller.
    EXPECT_EQ(m_log->Of(PARTY_UI_CALL_TARGET).back().words, (std::vector<uintptr_t>{0, 0, 200}));

    // The own party built again with fewer players: the callers go with the old list.
    Recv({434, 7, 1});
    PartyCliSetPlayerTarget(102, 902);
    // Player 102 is missing from the new list, so a caller entry kept from the old one would name
    // a player the party no longer has.
    Recv({466, 7});
    Recv({459, 7, 100, 0});
    Recv({467, 7});
    EXPECT_EQ(PartyCliGetCaller(0), nullptr);
    PartyCliSetPlayerTarget(100, 5);
    PartyCliSetPlayerTarget(100, 0);
    EXPECT_EQ(m_log->Of(PARTY_UI_CALL_TARGET).back().words, (std::vector<uintptr_t>{0, 0, 100}));
}

TEST_F(PartyCliTest, InvitationsEnterAndLeaveTheirListsAndAreAnsweredOnlyFromThem) {
    BuildParty7();
    OwnLeader();
    Recv({466, 8});
    Recv({459, 8, 300, 0});
    Recv({467, 8});
    Recv({466, 9});
    Recv({459, 9, 301, 0});
    Recv({467, 9});
    // 453 enters a party in the incoming list and 452 in the outgoing one. Both parties were built
    // first, so their players can be looked up.
    Recv({453, 8});
    Recv({452, 9});
    std::vector<uint32_t> in, out;
    PartyCliGetInvitesIn(&in);
    PartyCliGetInvitesOut(&out);
    EXPECT_EQ(in, std::vector<uint32_t>{8});
    EXPECT_EQ(out, std::vector<uint32_t>{9});
    // Only players of parties in the outgoing list count as invited: 301 is in party 9, while 300
    // is in party 8, which did the inviting.
    EXPECT_TRUE(PartyCliIsPlayerInvited(301));
    EXPECT_FALSE(PartyCliIsPlayerInvited(300));

    PartyCliAcceptInvite(8);
    PartyCliWithdrawInvite(9);
    PartyCliDeclineInvite(9);  // not in the incoming list: nothing sent
    // Sending an answer leaves the lists as they are. The entries go when the server's leave
    // messages arrive, which is why 455 and 457 below still find them.
    EXPECT_EQ(SentIds(), (std::vector<uint32_t>{156, 157}));

    // Each leave message belongs to one list and has its own reason: 455 and 456 take from the
    // incoming list with reasons 0 and 2, 454 and 457 from the outgoing list with 1 and 3.
    const struct { uint32_t msg, party, reason; } leaves[] = {{455, 8, 0}, {457, 9, 3}};
    for (const auto& l : leaves)
        Recv({l.msg, l.party});
    for (size_t i = 0; i < 2; ++i)
        EXPECT_EQ(Words(PARTY_UI_INVITE_LEFT, i), (std::vector<uintptr_t>{leaves[i].party, leaves[i].reason}));
    // The parties change lists for the second half, so that 454 finds 8 among the outgoing and 456
    // finds 9 among the incoming.
    Recv({452, 8});
    Recv({454, 8});
    Recv({453, 9});
    Recv({456, 9});
    EXPECT_EQ(Words(PARTY_UI_INVITE_LEFT, 2), (std::vector<uintptr_t>{8, 1}));
    EXPECT_EQ(Words(PARTY_UI_INVITE_LEFT, 3), (std::vector<uintptr_t>{9, 2}));
}

// One local request with the state it starts from and its outcome. The request is a plain function
// pointer, so the lambdas in the table cannot capture anything.
struct RequestCase {
    const char* name;
    uint32_t    flags;        // set by messages first: 1 leader, 2 guide open, 4 entering
    void (*request)();
    uint32_t    refused;      // code of 0x10000119 / 0x1000013a, 0 = none
    std::vector<uint32_t> sent;
};

TEST_F(PartyCliTest, RequestGuardsRefuseLocallyWithTheirCodes) {
    // Code 56 refuses a player who does not lead, 43 a state that does not allow the request, and
    // 2 a request still waiting for its answer. Some guards are silent: leaving while alone and
    // inviting without the lead neither send nor report. Where two calls are made, the first is
    // sent and the second refused.
    const RequestCase cases[] = {
        {"152 not leader", 0, [] { PartyCliGuideOpen(); }, 56, {}},
        {"152 pending", 1, [] { PartyCliGuideOpen(); PartyCliGuideOpen(); }, 2, {152}},
        {"153 closed", 1, [] { PartyCliGuideClose(); }, 43, {}},
        {"164 slot 0", 3, [] { PartyCliGuideChoose(0, u"x"); }, 43, {}},
        {"164 empty slot", 3, [] { PartyCliGuideChoose(5, u"x"); }, 43, {}},
        {"164 not leader", 2, [] { PartyCliGuideChoose(1, u"x"); }, 56, {}},
        {"164 ok", 3, [] { PartyCliGuideChoose(1, u"x"); }, 0, {164}},
        {"163 after a start", 1, [] { PartyCliEnterMap(1); PartyCliCancelEntry(); }, 43, {165}},
        {"166 mission 880", 1, [] { PartyCliEnterMission(880, 5, 6); }, 0, {165}},
        {"166 mission", 1, [] { PartyCliEnterMission(12, 5, 6); }, 0, {166}},
        {"165 entering", 5, [] { PartyCliEnterMap(1); }, 43, {}},
        {"162 alone", 1, [] { PartyCliLeave(); }, 0, {}},
        {"159 not leader", 0, [] { PartyCliInviteAgent(4); }, 0, {}},
    };
    for (const RequestCase& c : cases) {
        SCOPED_TRACE(c.name);
        PartyCliReset();
        Recv({466, 3});
        Recv({459, 3, 100, 0});
        Recv({467, 3});
        // Slot 1 is the one filled entry, which makes slot 5 an empty choice and slot 1 the valid
        // one.
        Recv({435, 1, 0, Text(u"Arena"), 1, 0, 0});
        Recv({434, 3, (c.flags & 1) ? 1u : 0u});
        if (c.flags & 2)
            Recv({441});
        if (c.flags & 4)
            Recv({473, 2, 0, Text(u"")});
        // The setup itself raises events, so both records are emptied to leave only what the
        // request causes.
        m_log->Clear();
        Sent().clear();
        c.request();
        EXPECT_EQ(SentIds(), c.sent);
        const auto refusals = m_log->Of(PARTY_UI_REFUSED), results = m_log->Of(PARTY_UI_RESULT);
        // A refusal arrives under one of two event codes depending on the request. The case
        // expects a single event, so whichever list is filled is examined.
        const auto& any = refusals.empty() ? results : refusals;
        if (c.refused) {
            ASSERT_EQ(any.size(), 1u);
            EXPECT_EQ(any[0].words[0], c.refused);
            // Codes 2 and 43 share text 2599; the missing lead has its own, 2610.
            EXPECT_EQ(any[0].texts.back(), Coded(c.refused == 56 ? 2610 : 2599));
        } else {
            EXPECT_TRUE(any.empty());
        }
        // The entry state and the open guide each hold the membership lock, so they are ended by
        // their own messages before the next case.
        if (c.flags & 4)
            Recv({473, 0, 0, Text(u"")});
        if (c.flags & 2)
            Recv({442});
    }
}

TEST_F(PartyCliTest, The166ForMission880SendsOnlyTheByte) {
    BuildParty7();
    OwnLeader();
    PartyCliEnterMission(880, 0x12345678, 9);
    ASSERT_EQ(Sent().size(), 1u);
    // Eight bytes are two 32-bit words: the message number and the last argument. Neither 880 nor
    // 0x12345678 is sent, whereas other missions use the longer request 166.
    ASSERT_EQ(Sent()[0].size(), 8u);
    uint32_t words[2];
    std::memcpy(words, Sent()[0].data(), 8);
    EXPECT_EQ(words[1], 9u);
}

TEST_F(PartyCliTest, TheBattleGuideLocksMembershipAndHoldsAtMost20Slots) {
    Recv({441});
    EXPECT_TRUE(PartyCliIsMembershipLocked());
    EXPECT_EQ(Words(PARTY_UI_LOCK), std::vector<uintptr_t>{1});
    // Tournament 33 has not been announced, so this entry can be fetched by its slot but is left
    // out when the shown entries are walked.
    Recv({435, 2, 6, Text(u"Tourney"), 1, 2, 33});
    EXPECT_EQ(Count(PARTY_UI_GUIDE_CHANGED), 0u);  // kind 6: stored, silent
    ASSERT_TRUE(PartyCliGuideGetEntry(2));
    EXPECT_EQ(PartyCliGuideGetEntry(2)->tournamentId, 33u);
    // 437 stores an entry without an event, and 438 then announces the whole batch once. The loop
    // offers slots 3 to 20, of which 20 is refused.
    for (uint32_t slot = 3; slot < 21; ++slot)
        Recv({437, slot, 1, Text(u"Batch"), 0, 0, 0});
    EXPECT_EQ(Count(PARTY_UI_GUIDE_CHANGED), 0u);
    Recv({438});
    EXPECT_EQ(Count(PARTY_UI_GUIDE_CHANGED), 1u);
    // The limit goes by the highest slot used, not by the number of entries: slots 2 to 19 hold 18
    // entries, yet the table is full.
    EXPECT_EQ(PartyCliGuideGetEntry(20), nullptr);  // the table reached 20 slots at 19
    Recv({435, 0, 1, Text(u"Late"), 0, 0, 0});      // a free slot below 20: dropped too
    EXPECT_EQ(PartyCliGuideGetEntry(0), nullptr);
    uint32_t cursor = 0, shown = 0;
    while (PartyCliGuideNextEntry(&cursor))
        ++shown;
    // Slots 3 to 19 make 17; slot 2 is the one held back.
    EXPECT_EQ(shown, 17u);  // the tournament entry waits for its tournament
    // Closing the guide empties its table and releases the lock together.
    Recv({442});
    EXPECT_FALSE(PartyCliIsMembershipLocked());
    EXPECT_EQ(PartyCliGuideGetEntry(5), nullptr);
    EXPECT_EQ(Words(PARTY_UI_GUIDE_OPEN, 1), std::vector<uintptr_t>{0});
}

TEST_F(PartyCliTest, EntryStateTakesTheLockOnceAndARepeatChangesOnlyFlags) {
    // The first word is the entry state and the second sets the notice flag. Leaving state 0 takes
    // the lock and announces both the entry and the notice.
    Recv({473, 2, 1, Text(u"Going in")});
    EXPECT_TRUE(PartyCliIsEntering());
    EXPECT_TRUE(PartyCliIsMembershipLocked());
    ASSERT_EQ(Count(PARTY_UI_NOTICE), 1u);
    EXPECT_EQ(m_log->Of(PARTY_UI_NOTICE)[0].texts[0], u"Going in");
    EXPECT_EQ(PartyCliGetFlags() & PARTY_FLAG_NOTICE, PARTY_FLAG_NOTICE);
    // The state is unchanged, so no event follows and the new text is not shown, but the notice
    // flag is still taken from this message.
    Recv({473, 2, 0, Text(u"Again")});
    EXPECT_EQ(Count(PARTY_UI_ENTERING), 1u);
    EXPECT_EQ(Count(PARTY_UI_NOTICE), 1u);
    EXPECT_EQ(PartyCliGetFlags() & PARTY_FLAG_NOTICE, 0u);
    Recv({473, 3, 0, Text(u"")});
    EXPECT_TRUE(PartyCliTestEntryState());
    // Going from state 2 to 3 does not take the lock again. A second hold would outlast the single
    // release by state 0 below.
    EXPECT_EQ(Count(PARTY_UI_LOCK), 1u);
    Recv({473, 0, 0, Text(u"")});
    EXPECT_FALSE(PartyCliIsMembershipLocked());
    EXPECT_EQ(Words(PARTY_UI_ENTERING, 1), std::vector<uintptr_t>{0});
}

TEST_F(PartyCliTest, SearchListingsAndTheirRequests) {
    Recv({478, 4, 11, 12, 13, 14, 2, 3, Text(u"Farming"), Text(u"Poster"), 1, 2, 3, 0xdeadbeef});
    Recv({478, 6, 0, 0, 0, 0, 1, 1, Text(u"Other"), Text(u"Someone"), 0, 0, 0, 0});
    Recv({478, 9, 0, 0, 0, 0, 1, 1, Text(u"Third"), Text(u"Else"), 0, 0, 0, 0});
    const PartySearchListing* l = PartyCliGetListing(4);
    ASSERT_TRUE(l);
    EXPECT_EQ(std::u16string(l->text), u"Farming");
    EXPECT_EQ(std::u16string(l->posterName), u"Poster");
    EXPECT_EQ(l->type, 2u);
    EXPECT_EQ(l->valueJ, 0xdeadbeefu);
    Recv({478, 4, 11, 12, 13, 14, 2, 3, Text(u"Farming"), Text(u"Poster"), 1, 2, 3, 1});
    // A listing sent again is updated in place: the pointer obtained earlier stays valid and the
    // change is announced with code 0.
    EXPECT_EQ(PartyCliGetListing(4), l);
    EXPECT_EQ(Words(PARTY_UI_LISTING_CHANGED)[1], 0u);

    // 479 tells the client which listing is its own. Requests are judged against that id, so it
    // has to come before the 476 messages that count.
    Recv({479, 4});
    Recv({476, 6, 9});  // neither is ours
    EXPECT_EQ(Count(PARTY_UI_REQUEST_TO) + Count(PARTY_UI_REQUEST_FROM), 0u);
    // The words are the asking listing and the asked one. 4 to 6 is therefore a request of ours, 9
    // to 4 one made to us, and 5 is ignored because no such listing exists.
    Recv({476, 4, 6});
    Recv({476, 9, 4});
    Recv({476, 4, 5});  // no listing 5
    EXPECT_TRUE(PartyCliSearchHasRequestTo(6));
    EXPECT_TRUE(PartyCliSearchHasRequestFrom(9));
    EXPECT_FALSE(PartyCliSearchHasRequestTo(5));
    // An id far beyond the stored listings reads as no request.
    EXPECT_FALSE(PartyCliSearchHasRequestTo(100000));
    Recv({477, 4, 6});
    EXPECT_FALSE(PartyCliSearchHasRequestTo(6));
    // The event names the other side of the request, not the own listing.
    EXPECT_EQ(Words(PARTY_UI_REQUEST_CLOSED), std::vector<uintptr_t>{6});

    // Listing 6 already holds 1 and 1 here, so nothing is announced. The next message changes the
    // type to 5 and is announced with code 4, and 481 with code 1.
    Recv({482, 6, 1, 1});  // repeats: silent
    Recv({482, 6, 5, 1});
    Recv({481, 6, 7, 8});
    const auto changes = m_log->Of(PARTY_UI_LISTING_CHANGED);
    ASSERT_EQ(changes.size(), 3u);
    EXPECT_EQ(changes[1].words[1], 4u);
    EXPECT_EQ(changes[2].words[1], 1u);
    EXPECT_EQ(PartyCliGetListing(6)->valueE, 7u);

    // Removing a listing also closes a request still open with it, so 9 appears in both events.
    Recv({480, 9});
    EXPECT_EQ(Words(PARTY_UI_REQUEST_CLOSED, 1), std::vector<uintptr_t>{9});
    EXPECT_EQ(Words(PARTY_UI_LISTING_REMOVED), std::vector<uintptr_t>{9});
    EXPECT_FALSE(PartyCliSearchHasRequestFrom(9));

    uint32_t cursor = 0, n = 0;
    while (PartyCliSearchNextListing(&cursor))
        ++n;
    EXPECT_EQ(n, 2u);
    PartyCliReset();
    EXPECT_EQ(PartyCliGetListing(4), nullptr);
    // The reset drops the listings but not the own listing's id, so changing the type is still
    // sent as 174 although the listing itself can no longer be read.
    EXPECT_EQ(PartyCliSearchGetOwnListing(), 4u);  // kept across the reset
    PartyCliSearchSetType(3);
    EXPECT_EQ(SentIds(), std::vector<uint32_t>{174});
}

TEST_F(PartyCliTest, MalformedMessagesAreDroppedWithALogLine) {
    struct Case {
        const char* name;
        Slots       msg;
    };
    const Case cases[] = {
        {"434 unknown party", {434, 40, 1}},
        {"459 missing party", {459, 40, 1, 0}},
        {"460 missing player", {460, 7, 999}},
        {"461 missing player", {461, 7, 999}},
        {"462 missing player", {462, 7, 999}},
        {"463 missing player", {463, 7, 999}},
        {"464 missing player", {464, 7, 999}},
        {"465 missing player", {465, 7, 999, 1}},
        {"439 slot beyond", {439, 200}},
        {"454 not listed", {454, 7}},
        {"455 not listed", {455, 7}},
        {"456 not listed", {456, 7}},
        {"457 not listed", {457, 7}},
        {"467 nothing built", {467, 7}},
        {"480 missing listing", {480, 77}},
        {"481 missing listing", {481, 77, 1, 1}},
        {"482 missing listing", {482, 77, 1, 1}},
        {"442 without 441", {442}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from the same state: party 7 built and named as the own party, but in
        // no invitation list, with nothing under construction and the guide closed.
        PartyCliReset();
        BuildParty7();
        Recv({434, 7, 1});
        // The capture begins after the setup, so the one line counted below comes from the message
        // under test.
        LogCapture log;
        const uint32_t before = PartyCliGetDroppedCount();
        Recv(c.msg);
        // The counter is compared with its value just before the message, so the result does not
        // depend on what earlier cases dropped.
        EXPECT_EQ(PartyCliGetDroppedCount(), before + 1);
        EXPECT_EQ(log.Count(u"Party:"), 1u);
        // For 442 this shows that a close without an open does not upset the lock.
        EXPECT_FALSE(PartyCliIsMembershipLocked());
    }
    // A party named by 434 that is unknown leaves no own party, and the
    // requests that need one refuse with 43 and send nothing.
    PartyCliReset();
    Recv({434, 40, 1});
    EXPECT_EQ(PartyCliGetPlayerPartyId(), 0u);
    Sent().clear();
    PartyCliGuideOpen();
    PartyCliLeave();
    PartyCliSetOwnFlag1(1);
    EXPECT_TRUE(SentIds().empty());
    EXPECT_EQ(m_log->Of(PARTY_UI_REFUSED).back().words[0], 43u);
    // A second 466 while one is built frees the first.
    Recv({466, 3});
    Recv({459, 3, 1, 0});
    Recv({466, 4});
    Recv({467, 4});
    // Party 3 was replaced before its commit and does not exist; party 4 was committed with no
    // members. Both read as 0 players.
    EXPECT_EQ(PartyCliGetPlayerCount(3), 0u);
    EXPECT_EQ(PartyCliGetPlayerCount(4), 0u);
    // Out-of-table codes and indexes give no text.
    EXPECT_EQ(PartyCliTextOf(81), nullptr);
    EXPECT_EQ(PartyCliTextStringOf(8), nullptr);
    // The two fallbacks differ: a missing player in a known party reads as 0, while an unknown
    // party reads as 1.
    EXPECT_EQ(PartyCliPlayerTestFlag1(4, 12345), 0u);
    EXPECT_EQ(PartyCliPlayerTestFlag1(99, 12345), 1u);
    EXPECT_EQ(PartyCliTextOf(200), nullptr);
    EXPECT_EQ(PartyCliTextStringOf(9), nullptr);
    // The map-row codes without a known mission: the plain strings.
    for (auto [code, string] : {std::pair{47u, 2601u}, {48u, 2602u}, {69u, 57809u}}) {
        ASSERT_TRUE(PartyCliTextOf(code)) << code;
        EXPECT_EQ(std::u16string(PartyCliTextOf(code)), Coded(string)) << code;
    }

    // Dropped with their line, the state as it was: a party already in a
    // list, and a commit naming another party than the one built.
    auto dropped = [this](const Slots& msg) {
        // Capture and counter are taken anew on each call, so every message checked this way must
        // account for exactly one drop and one line.
        LogCapture     log;
        const uint32_t before = PartyCliGetDroppedCount();
        Recv(msg);
        EXPECT_EQ(PartyCliGetDroppedCount(), before + 1) << msg[0];
        EXPECT_EQ(log.Count(u"Party:"), 1u) << msg[0];
    };
    // Party 4 enters the outgoing list first. It is then refused by both lists, so a party can be
    // in one of them at a time.
    Recv({452, 4});
    dropped({452, 4});
    dropped({453, 4});
    std::vector<uint32_t> in, out;
    PartyCliGetInvitesIn(&in);
    PartyCliGetInvitesOut(&out);
    EXPECT_TRUE(in.empty());
    EXPECT_EQ(out, std::vector<uint32_t>{4});
    Recv({466, 5});
    Recv({459, 5, 50, 0});
    // The commit must name the party under construction. After the stray one, party 5 is still
    // there with its player and commits normally.
    dropped({467, 6});
    EXPECT_EQ(PartyCliGetPlayerCount(6), 0u);
    Recv({467, 5});
    EXPECT_EQ(PartyCliGetPlayerCount(5), 1u) << "still built after the stray commit";
}

TEST_F(PartyCliTest, TheSummaryKeepsItsValuesAndTriplesAndIsShownAgainOnRequest) {
    const uint16_t values[16] = {11, 0xFFFF, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    // An array field travels as a pointer in one slot with its length in the slot before it.
    auto slot = [](const void* p) { return reinterpret_cast<MsgSlot>(p); };
    // Three of the sixteen values are sent, followed by two triples, which are six words. The
    // 16-bit 0xFFFF must widen to 65535 and not to a negative number.
    Recv({471, 3, slot(values), 2, 1, 2, 3, 0xFFFFFFFF, 5, 6});
    EXPECT_EQ(PartyCliGetSummaryValues(), (std::vector<uint32_t>{11, 0xFFFF, 3}));
    EXPECT_EQ(PartyCliGetSummaryTriples(), (std::vector<uint32_t>{1, 2, 3, 0xFFFFFFFF, 5, 6}));
    ASSERT_EQ(Count(PARTY_UI_SUMMARY), 1u);
    // The payload's array of the two pointers lived only during the
    // broadcast: the recorder copied them then.
    const std::vector<uintptr_t> arrays = m_log->Of(PARTY_UI_SUMMARY).at(0).pointed;
    ASSERT_EQ(arrays.size(), 2u);
    // The event hands out the addresses of the client's own vectors, the same objects the getters
    // return, and not copies.
    EXPECT_EQ(arrays[0], reinterpret_cast<uintptr_t>(&PartyCliGetSummaryValues()));
    EXPECT_EQ(arrays[1], reinterpret_cast<uintptr_t>(&PartyCliGetSummaryTriples()));

    // Held: asked for again, it is shown again without a request.
    PartyCliRequestSummary();
    EXPECT_TRUE(Sent().empty());
    EXPECT_EQ(Count(PARTY_UI_SUMMARY), 2u);

    // A full summary, then an empty one replacing it.
    Slots full = {471, 16, slot(values), 16};
    // 16 triples take 48 words, numbered 1000 to 1047, so the last index checks that none was cut
    // off.
    for (uint32_t i = 0; i < 48; ++i)
        full.push_back(1000 + i);
    Recv(full);
    ASSERT_EQ(PartyCliGetSummaryValues().size(), 16u);
    EXPECT_EQ(PartyCliGetSummaryValues()[15], 16u);
    ASSERT_EQ(PartyCliGetSummaryTriples().size(), 48u);
    EXPECT_EQ(PartyCliGetSummaryTriples()[47], 1047u);
    // Counts of 0 empty both vectors although a valid pointer is passed, so nothing of the full
    // summary remains.
    Recv({471, 0, slot(values), 0});
    EXPECT_TRUE(PartyCliGetSummaryValues().empty());
    EXPECT_TRUE(PartyCliGetSummaryTriples().empty());

    // The reset forgets it: the next ask goes to the server.
    PartyCliReset();
    PartyCliRequestSummary();
    EXPECT_EQ(SentIds(), std::vector<uint32_t>{154});
}

// The battle guide beside the mission client's tournament schedule.
class PartyGuideTournTest : public PartyCliTest {
protected:
    // The base SetUp is not called, because the protocol has to open with both sets of handlers at
    // once.
    void SetUp() override {
        OpenProtocol(kPartyProtocol, {PartyCliRegisterMessages, MissionCliRegisterMessages});
        m_log.reset(PartyUiLogNew());
    }
    void TearDown() override {
        // The mission client's tournaments and registrations outlive a test unless they are reset,
        // and the base class then closes the protocol.
        MissionCliResetGame();
        PartyCliTest::TearDown();
    }
    void Tournament(uint32_t id) {
        // Only the id matters to these tests; the other words are fixed filler that satisfies the
        // message format.
        Recv({369, id, 2, 1000, 4, 0, 6, 7, 100, 9, 10, 11, 2, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 1});
    }
    void Entry(uint32_t slot, uint32_t kind, uint32_t tournament) {
        Recv({435, slot, kind, Text(u"Entry"), 0, 0, tournament});
    }
    // Collects the slots as the client walks them: the cursor starts at 0, hidden entries are
    // skipped and null ends the walk.
    std::vector<uint32_t> Shown() {
        std::vector<uint32_t> slots;
        uint32_t              cursor = 0;
        while (const PartyGuideEntry* e = PartyCliGuideNextEntry(&cursor))
            slots.push_back(e->slot);
        return slots;
    }
};

TEST_F(PartyGuideTournTest, TournamentEntriesFollowTheScheduleAndTheRegistration) {
    Tournament(40);
    Tournament(42);
    Recv({373, 42, 5, 4, Text(u"Reg")});  // registered for 42 only
    // Three rules decide what is shown. An ordinary entry needs its tournament, if it names one,
    // to be known; kind 6 needs a known tournament without a registration; kinds 7 and 8 need a
    // registration.
    struct {
        uint32_t slot, kind, tournament;
    } const entries[] = {
        {0, 1, 0},   // no tournament: shown
        {1, 1, 40},  // a known tournament: shown
        {2, 1, 41},  // an unknown one: hidden
        {3, 6, 40},  // joining 40, not registered: shown
        {4, 7, 40},  // registered kinds of 40: hidden
        {5, 8, 42},  // registered for 42: shown
        {6, 6, 42},  // joining 42 again: hidden
        {7, 7, 41},  // unknown tournament: hidden
        {8, 6, 0},   // a tournament kind naming none: hidden
        {9, 7, 42},  // shown
    };
    for (const auto& e : entries)
        Entry(e.slot, e.kind, e.tournament);
    EXPECT_EQ(Shown(), (std::vector<uint32_t>{0, 1, 3, 5, 9}));

    // Registered for 40, the joining entry gives way to the registered ones.
    Recv({373, 40, 1, 4, Text(u"Reg")});
    // The registration for 40 swaps slot 3, which offered joining, for slot 4. The entries of 42
    // are not affected.
    EXPECT_EQ(Shown(), (std::vector<uint32_t>{0, 1, 4, 5, 9}));
    // 42 leaves the schedule: every entry of it goes.
    Recv({370, 42});
    EXPECT_EQ(Shown(), (std::vector<uint32_t>{0, 1, 4}));

    // Choosing by tournament takes the first shown entry of it.
    BuildParty7();
    OwnLeader();
    // Opening the guide does not clear entries received earlier, so the ones above can still be
    // chosen.
    Recv({441});
    PartyCliGuideChooseTourn(40);
    ASSERT_EQ(SentIds(), std::vector<uint32_t>{164});
    uint32_t slot;
    // The slot follows the 4-byte message number. Slots 1 and 4 are both shown for tournament 40,
    // and the lower one is sent.
    std::memcpy(&slot, Sent()[0].data() + 4, 4);
    EXPECT_EQ(slot, 1u);
}

TEST_F(PartyCliTest, ServerResultsCarryTheirTexts) {
    // 485 brings a result code and the client adds its text as the third string of the event. Code
    // 0 is no exception and has a text of its own.
    Recv({485, 3});
    EXPECT_EQ(m_log->Of(PARTY_UI_RESULT)[0].texts[2], Coded(2622));
    Recv({485, 0});
    EXPECT_EQ(m_log->Of(PARTY_UI_RESULT)[1].texts[2], Coded(33746));
    Recv({486, 7});
    EXPECT_EQ(m_log->Of(PARTY_UI_TEXT_STRING)[0].texts[1], Coded(51804));
    // Code 43 from the server gives the same text, 2599, as a request the client refuses by itself
    // with that code.
    Recv({483, 43});
    EXPECT_EQ(Words(PARTY_UI_RESULT, 2)[0], 43u);
    EXPECT_EQ(m_log->Of(PARTY_UI_RESULT)[2].texts[2], Coded(2599));
}

} // namespace
