// The guild client fed by its real message formats: the server's side is
// encoded from the test's values with the message layer's encoder and decoded
// by the registered handlers; requests are read off the send tap.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "Client/Guild/Cli/GuildCli.h"
#include "support/GameMsgTest.h"
#include "support/GuildUiLog.h"
#include "support/LogCapture.h"
#include "support/UiMsgLog.h"

namespace {

// Drives the guild client through numbered messages and checks what its getters return and which
// UI notices it raises. The fixture registers the handlers, hands out eight distinct keys and
// keeps a notice log; its helpers build the record (288) and member (295) messages and read
// notices back by code. State builds up inside a test, so order matters: a guild needs its 288
// record before 280 can make it the own guild or 278 can list it in the alliance. Notices also
// pile up until the log is cleared, which is why several tests clear it just before the step they
// measure.
constexpr uint32_t kGuildProtocol = 0x3E;

struct GuildTestKey {
    uint8_t bytes[16];
};

// Gives each seed its own run of 16 bytes: seed 1 yields 17 to 32, seed 2 yields 34 to 49. With
// seeds 0 to 7 the highest byte is 7 * 17 + 15 = 134, so nothing wraps and no two keys are equal.
GuildTestKey GuildKeyOf(uint8_t seed) {
    GuildTestKey k{};
    for (uint8_t i = 0; i < 16; ++i)
        k.bytes[i] = uint8_t(seed * 17 + i);
    return k;
}

class GuildCliTest : public GameMsgTest {
protected:
    // The handlers are registered before the log is created, and TearDown undoes the two in
    // reverse order.
    void SetUp() override {
        OpenProtocol(kGuildProtocol, {GuildCliRegisterMessages});
        for (uint8_t i = 0; i < 8; ++i)
            m_keys[i] = GuildKeyOf(i);
        m_log.reset(GuildUiLogNew());
    }
    void TearDown() override {
        m_log.reset();
        CloseProtocol();
    }

    // The slot carries the address of the bytes, not a copy, so the key has to stay alive while
    // Recv encodes it; m_keys does. The index must be below 8 and is not checked.
    MsgSlot Key(uint32_t n) const { return reinterpret_cast<MsgSlot>(m_keys[n].bytes); }
    // A null key compares as false, so a getter that finds nothing fails the expectation instead
    // of crashing the test.
    bool    IsKey(const GuildKey* k, uint32_t n) const { return k && std::memcmp(k->bytes, m_keys[n].bytes, 16) == 0; }

    // 288: index, key, name, tag, status, tabard (5 bytes, 16-bit, byte), faction, points, flags.
    void Record(uint32_t guild, uint32_t key, const char16_t* name, const char16_t* tag, uint32_t status,
                uint32_t faction, uint32_t points, uint32_t flags = 0) {
        Recv({288, guild, Key(key), Text(name), Text(tag), status, 1, 2, 3, 4, 5, 0x1234, 6, faction, points, flags});
    }
    // The second text is the display name. It is left empty here, which makes the client show the
    // name instead. The rank goes last in the message although it comes second in the parameters.
    void Member(const char16_t* name, uint32_t rank, uint32_t c = 0) {
        Recv({295, Text(name), Text(u""), Text(u"t2"), Text(u"t3"), 0, 10, 20, c, rank});
    }
    // Returns the words of the n-th notice of a code, oldest first. A missing notice gives an
    // empty vector, which fails a comparison cleanly, but indexing that vector is out of range, so
    // tests assert the count before they use [0] or [7].
    std::vector<uintptr_t> Words(uint32_t code, size_t n = 0) const {
        auto of = m_log->Of(code);
        return n < of.size() ? of[n].words : std::vector<uintptr_t>{};
    }
    size_t Count(uint32_t code) const { return m_log->Of(code).size(); }

    // Walks the list by passing the previous entry back in: null asks for the first entry, and a
    // null result ends the walk. The guild ids therefore come out in the client's own list order.
    std::vector<uint32_t> AllianceGuilds() const {
        std::vector<uint32_t> guilds;
        for (const GuildAllianceEntry* e = GuildCliNextAllianceEntry(nullptr); e; e = GuildCliNextAllianceEntry(e))
            guilds.push_back(e->guild);
        return guilds;
    }

    GuildTestKey              m_keys[8];
    std::unique_ptr<UiMsgLog> m_log;
};

TEST_F(GuildCliTest, RecordsKeepFourTagCharactersAndShowTabardAndHallByStatus) {
    // Status 19 is one below the 20 used by the 289 message further down, so the two together show
    // the tabard hidden at 19 and visible at 20.
    Record(3, 1, u"Ravens of the North", u"RAVEN", 19, 1, 500, 2);
    EXPECT_EQ(std::u16string(GuildCliGetName(3)), u"Ravens of the North");
    EXPECT_EQ(std::u16string(GuildCliGetTag(3)), u"RAVE");
    EXPECT_EQ(GuildCliGetTabard(3), nullptr);
    EXPECT_EQ(GuildCliGetFlaggedGuild(), 3u);
    // 288 does not carry this value, so a record made by it alone reads 7, the same as a guild
    // without a record.
    EXPECT_EQ(GuildCliGetGuildValue172(3), 7u);
    EXPECT_EQ(GuildCliGetGuildValue172(9), 7u);  // no record
    uint32_t f = 0, p = 0;
    // For a guild without a record the getter still writes its outputs: the faction changes from 0
    // to 4.
    GuildCliGetFaction(9, &f, &p);
    EXPECT_EQ(f, 4u);
    EXPECT_EQ(p, 0u);
    ASSERT_EQ(Count(GUILD_UI_RECORD), 1u);
    EXPECT_EQ(Words(GUILD_UI_RECORD)[0], 3u);

    // 289 repeats the fields of 288 and adds the 9 after the status and the 124, 112 and 40 after
    // the points. Each number differs from the others, so two swapped fields would show up in the
    // getters below.
    Recv({289, 3, Key(1), Text(u"Ravens"), Text(u"RV"), 20, 9, 1, 2, 3, 4, 5, 0x1234, 6, 2, 700, 124, 112, 40, 1});
    const GuildTabard* t = GuildCliGetTabard(3);
    ASSERT_NE(t, nullptr);
    const uint32_t tabard[7] = {1, 2, 3, 4, 5, 0x1234, 6};
    EXPECT_EQ(std::memcmp(t->words, tabard, sizeof(tabard)), 0);
    EXPECT_EQ(GuildCliGetGuildValue40(3), 40u);
    EXPECT_EQ(GuildCliGetGuildValue112(3), 112u);
    EXPECT_EQ(GuildCliGetGuildValue124(3), 124u);
    EXPECT_EQ(GuildCliGetGuildValue172(3), 9u);
    EXPECT_EQ(GuildCliTestGuildFlag2(3), 1u);
    EXPECT_EQ(Count(GUILD_UI_RECORD_FULL), 1u);

    // 288 with another key resets what only 289 writes.
    Record(3, 2, u"Others", u"OT", 45, 1, 0);
    EXPECT_EQ(GuildCliGetGuildValue40(3), 0u);
    EXPECT_EQ(GuildCliGetGuildValue172(3), 7u);
    EXPECT_EQ(GuildCliGetGuildValue124(3), 0u);

    // The hall counts only from status 40 on, whatever 302 said.
    Recv({280, 3, Key(2), 5});
    // Lowers the status from the record's 45 to 39, the last value at which the hall is still
    // ignored.
    Recv({294, 3, 39});
    Recv({302, 77});
    EXPECT_EQ(Words(GUILD_UI_HALL), (std::vector<uintptr_t>{77}));
    // The notice has already passed on 77, but the getter falls back to GUILD_MISSIONS while the
    // status is 39.
    EXPECT_EQ(GuildCliGetHallMap(), GUILD_MISSIONS);
    EXPECT_EQ(GuildCliGetHallValue(), 0u);
    // No second 302 is sent: the 77 was kept, and raising the status to 40 is enough to bring it
    // out.
    Recv({294, 3, 40});
    // Words takes the oldest notice by default, so this reads the one for 39 and not the one for
    // the 40 just received.
    EXPECT_EQ(Words(GUILD_UI_STATUS), (std::vector<uintptr_t>{3, 39}));
    EXPECT_EQ(GuildCliGetHallMap(), 77u);
}

TEST_F(GuildCliTest, AllianceShowsTheOwnEntryAloneThenTheListLeaderFirst) {
    // The points 100, 30, 7 and 1000 are picked so that a sum tells which guilds went into it.
    Record(1, 1, u"Own", u"OWN", 20, 2, 100);
    Record(2, 2, u"Second", u"SEC", 20, 2, 30);
    Record(3, 3, u"Third", u"THI", 20, 2, 7);
    Record(4, 4, u"Other side", u"OTH", 20, 1, 1000);
    EXPECT_TRUE(AllianceGuilds().empty());
    Recv({280, 1, Key(1), 5});
    ASSERT_EQ(Count(GUILD_UI_JOINED), 1u);
    EXPECT_EQ(m_log->Of(GUILD_UI_JOINED)[0].texts[0], u"Own");
    EXPECT_EQ(m_log->Of(GUILD_UI_JOINED)[0].texts[1], u"OWN");
    EXPECT_EQ(Words(GUILD_UI_JOINED)[7], 0x1234u);
    EXPECT_EQ(AllianceGuilds(), (std::vector<uint32_t>{1}));
    EXPECT_EQ(Count(GUILD_UI_ALLIANCE_ADDED), 0u);  // the own entry is not announced
    uint32_t f = 0, p = 0;
    // With no alliance list yet, the faction and points are those of the own guild's record.
    GuildCliGetAllianceFaction(&f, &p);
    EXPECT_EQ(f, 2u);
    EXPECT_EQ(p, 100u);

    // 278 carries the guild, its key and then its kind. The entries arrive as 2, 4, 3, 1; kind 3
    // marks the leader, which is listed first although it comes last.
    Recv({278, 2, Key(2), 2, 0});
    Recv({278, 4, Key(4), 2, 0});
    Recv({278, 3, Key(3), 1, 0});
    Recv({278, 1, Key(1), 3, 0});  // the leader: the own entry hides
    EXPECT_EQ(AllianceGuilds(), (std::vector<uint32_t>{1, 2, 4, 3}));
    // The removal is that of the lone own entry shown since joining. Guild 1 then counts again
    // among the four additions, this time as a real list entry.
    EXPECT_EQ(Words(GUILD_UI_ALLIANCE_REMOVED), (std::vector<uintptr_t>{1}));
    EXPECT_EQ(Count(GUILD_UI_ALLIANCE_ADDED), 4u);
    EXPECT_EQ(GuildCliGetAllianceLeader(), 1u);
    EXPECT_TRUE(GuildCliIsAllianceLeader());
    EXPECT_EQ(GuildCliIsInAlliance(3), 1u);
    // Faction 2 of the leader: kinds 2 and 3 of that faction count; kind 1 and faction 1 do not.
    GuildCliGetAllianceFaction(&f, &p);
    EXPECT_EQ(f, 2u);
    // 100 from guild 1 plus 30 from guild 2. Guild 3's 7 points are left out because it is kind 1,
    // and guild 4's 1000 because it is of faction 1.
    EXPECT_EQ(p, 130u);

    // One entry leaves; the own guild's removal clears the list and shows the own entry again.
    Recv({279, Key(4)});
    EXPECT_EQ(AllianceGuilds(), (std::vector<uint32_t>{1, 2, 3}));
    EXPECT_EQ(GuildCliIsInAlliance(4), 0u);
    m_log->Clear();
    // 279 names a guild by key alone. The own key means that the whole alliance is gone for this
    // client, so guilds 2 and 3 go too without messages of their own.
    Recv({279, Key(1)});
    EXPECT_EQ(Count(GUILD_UI_ALLIANCE_CLEARED), 1u);
    // Here the own entry's return is announced, unlike its first appearance on joining.
    EXPECT_EQ(Count(GUILD_UI_ALLIANCE_ADDED), 1u);
    EXPECT_EQ(AllianceGuilds(), (std::vector<uint32_t>{1}));

    // Kind 3 of another guild, removed alone, shows the own entry again.
    Recv({278, 2, Key(2), 3, 0});
    EXPECT_EQ(GuildCliGetAllianceLeader(), 2u);
    m_log->Clear();
    Recv({279, Key(2)});
    EXPECT_EQ(Words(GUILD_UI_ALLIANCE_REMOVED), (std::vector<uintptr_t>{2}));
    EXPECT_EQ(Count(GUILD_UI_ALLIANCE_ADDED), 1u);
    EXPECT_EQ(AllianceGuilds(), (std::vector<uint32_t>{1}));

    // Leaving the guild takes the own entry away as well, so the list ends up empty rather than
    // back at one entry.
    Recv({281});
    EXPECT_TRUE(AllianceGuilds().empty());
    EXPECT_EQ(GuildCliGetPlayerGuildId(), 0u);
    EXPECT_EQ(Count(GUILD_UI_RESET), 1u);
}

// Slots are numbered from 1. A removed member's slot goes on a last-in, first-out free list, and a
// new slot is opened only when that list is empty.
TEST_F(GuildCliTest, MemberSlotsAreReusedMostRecentlyFreedFirstAndRanksCounted) {
    Member(u"Ada", 5);
    Member(u"Bo", 3);
    Member(u"Cy", 0);
    Member(u"Di", 4);
    EXPECT_EQ(GuildCliGetMemberCount(), 4u);
    // Ranks 3, 4 and 5 count as officers: Ada, Bo and Di do, Cy with rank 0 does not.
    EXPECT_EQ(GuildCliCountOfficers(), 3u);
    const GuildMember* ada = GuildCliGetMember(1);
    ASSERT_NE(ada, nullptr);
    EXPECT_EQ(std::u16string(ada->displayName), u"Ada");  // empty display name: the name
    EXPECT_EQ(m_log->Of(GUILD_UI_MEMBER_ADDED)[0].texts[0], u"Ada");

    Recv({296, Text(u"Bo")});
    Recv({296, Text(u"Di")});
    // An unknown name is ignored without a notice, so the count below stays at 2.
    Recv({296, Text(u"Nobody")});
    EXPECT_EQ(Words(GUILD_UI_MEMBER_REMOVED, 0), (std::vector<uintptr_t>{2}));
    EXPECT_EQ(Words(GUILD_UI_MEMBER_REMOVED, 1), (std::vector<uintptr_t>{4}));
    EXPECT_EQ(Count(GUILD_UI_MEMBER_REMOVED), 2u);
    // Slot 2 was freed first and slot 4 last, so Ed gets 4, Fa gets 2, and Gu, finding none free,
    // gets the new slot 5.
    Member(u"Ed", 1);
    Member(u"Fa", 1);
    Member(u"Gu", 1);
    EXPECT_EQ(GuildCliGetMember(4)->name, std::u16string(u"Ed"));
    EXPECT_EQ(GuildCliGetMember(2)->name, std::u16string(u"Fa"));
    EXPECT_EQ(GuildCliGetMember(5)->name, std::u16string(u"Gu"));
    EXPECT_EQ(GuildCliCountOfficers(), 1u);

    // A re-add of a name replaces the member.
    Member(u"Ada", 2);
    EXPECT_EQ(GuildCliGetMemberCount(), 5u);
    EXPECT_EQ(GuildCliCountOfficers(), 0u);
    std::vector<std::u16string> names;
    uint32_t                    cursor = 0;
    // The cursor starts at 0 and is moved on by the call; null ends the walk. Members come in slot
    // order, not in order of arrival, so Fa in slot 2 precedes Cy in slot 3. Ada is back in slot 1
    // after being replaced.
    while (const GuildMember* m = GuildCliNextMember(&cursor))
        names.push_back(m->name);
    EXPECT_EQ(names, (std::vector<std::u16string>{u"Ada", u"Fa", u"Cy", u"Ed", u"Gu"}));
}

TEST_F(GuildCliTest, APendingUpdateWaitsForTheNextExistingName) {
    Member(u"Ada", 1, 33);
    // None of 297, 299, 300 and 301 says whom it is about. They gather in one pending update,
    // which 298 applies to the member it names.
    Recv({297, Text(u"Lady Ada")});
    Recv({299, 0, Text(u"away")});
    Recv({300, 7, 8});
    Recv({301, 4});
    // An unknown name does not use the update up; it remains pending for the 298 that names Ada.
    Recv({298, Text(u"Ghost")});
    EXPECT_EQ(Count(GUILD_UI_MEMBER_UPDATED), 0u);
    Recv({298, Text(u"Ada")});
    ASSERT_EQ(Count(GUILD_UI_MEMBER_UPDATED), 1u);
    const UiMsgEntry e = m_log->Of(GUILD_UI_MEMBER_UPDATED)[0];
    EXPECT_EQ(e.texts[0], u"Ada");
    EXPECT_EQ(e.words[2], 33u);  // value C before the update
    const GuildMember* m = GuildCliGetMember(1);
    EXPECT_EQ(std::u16string(m->displayName), u"Lady Ada");
    EXPECT_EQ(std::u16string(m->text3), u"away");
    EXPECT_EQ(m->valueA, 7u);
    EXPECT_EQ(m->valueC, 8u);
    EXPECT_EQ(m->rank, 4u);
    EXPECT_EQ(GuildCliCountOfficers(), 1u);

    // The update is used up: another 298 is dropped.
    LogCapture log;
    Recv({298, Text(u"Ada")});
    EXPECT_EQ(Count(GUILD_UI_MEMBER_UPDATED), 1u);
    EXPECT_TRUE(log.Has(u"message 298 dropped"));
}

TEST_F(GuildCliTest, RankingIsSortedBySignedPositionAndFound) {
    const int16_t positions[] = {5, -2, 40, 0, 3};
    for (int16_t pos : positions)
        Recv({282, uint16_t(pos), 1, uint32_t(pos & 1), 9, Text(u"Guild"), Text(u"TAGXY"), 1, 2, 3, 4, 5, 6, 7});
    // 283 closes the list with its total and kind, and only then is the ranking announced, once
    // for all five entries.
    Recv({283, 77, 2});
    EXPECT_EQ(Count(GUILD_UI_RANKING), 1u);
    ASSERT_EQ(GuildCliGetRankingCount(), 5u);
    const int32_t sorted[] = {-2, 0, 3, 5, 40};
    for (uint32_t i = 0; i < 5; ++i)
        EXPECT_EQ(GuildCliGetRankEntry(i)->position, sorted[i]) << i;
    EXPECT_EQ(GuildCliFindRankEntry(-2)->position, -2);
    EXPECT_EQ(GuildCliFindRankEntry(40)->position, 40);
    // Position 4 falls between the entries 3 and 5, and 41 lies past the last one, which covers
    // both ways for a search in a sorted list to miss.
    EXPECT_EQ(GuildCliFindRankEntry(4), nullptr);
    EXPECT_EQ(GuildCliFindRankEntry(41), nullptr);
    EXPECT_EQ(std::u16string(GuildCliGetRankEntry(0)->tag), u"TAGX");
    EXPECT_EQ(GuildCliGetRankingKind(), 2u);
    EXPECT_EQ(GuildCliGetRankingTotal(), 77u);

    // A 282 after a completed list starts a new one; resets keep the list.
    Recv({305});
    EXPECT_EQ(GuildCliGetRankingCount(), 5u);
    Recv({282, 9, 1, 0, 9, Text(u"New"), Text(u"N"), 1, 2, 3, 4, 5, 6, 7});
    // One entry and not six, because the 283 above had marked the earlier list as complete.
    EXPECT_EQ(GuildCliGetRankingCount(), 1u);
}

TEST_F(GuildCliTest, InvitationsTakeFreedSlotsAndJoiningDropsKindTwoSilently) {
    Record(1, 1, u"Own", u"OWN", 20, 2, 0);
    Record(2, 2, u"Friend", u"FR", 20, 2, 0);
    Recv({291, Key(5), Text(u"Inviters"), Text(u"INV"), Text(u"Hal"), 1, 2, 0});
    Recv({291, Key(6), Text(u"Others"), Text(u"OT"), Text(u"Ivy"), 1, 2, 2});
    Recv({291, Key(7), Text(u"Third"), Text(u"TH"), Text(u"Jo"), 1, 2, 0});
    EXPECT_EQ(GuildCliGetInviteCount(0), 2u);
    EXPECT_EQ(GuildCliGetInviteCount(2), 1u);
    EXPECT_TRUE(IsKey(GuildCliGetInviteKey(2), 6));
    // 292 has to match both the key and the kind; key 5 is held with kind 0, so kind 1 finds
    // nothing.
    Recv({292, Key(5), 1});  // kind differs: nothing
    EXPECT_EQ(Count(GUILD_UI_INVITE_REMOVED), 0u);
    Recv({292, Key(5), 0});
    EXPECT_EQ(Words(GUILD_UI_INVITE_REMOVED), (std::vector<uintptr_t>{1}));
    // Slot 1 has just been freed and is taken again, now with kind 1, while slots 2 and 3 are
    // still in use.
    Recv({291, Key(5), Text(u"Again"), Text(u"AG"), Text(u"Hal"), 1, 2, 1});
    EXPECT_EQ(GuildCliGetInvite(1)->kind, 1u);

    m_log->Clear();
    Recv({280, 1, Key(1), 4});
    EXPECT_EQ(GuildCliGetInviteCount(2), 0u);
    EXPECT_EQ(GuildCliGetInvite(2), nullptr);
    EXPECT_EQ(Count(GUILD_UI_INVITE_REMOVED), 0u);
    // An alliance entry of kind 2 takes the kind-0 invitations with notices.
    Recv({278, 2, Key(2), 2, 0});
    // Slot 3 held the remaining kind-0 invitation. Slot 1 was kind 0 at first but now holds kind
    // 1, so it stays.
    EXPECT_EQ(Words(GUILD_UI_INVITE_REMOVED), (std::vector<uintptr_t>{3}));
    EXPECT_EQ(GuildCliGetInviteCount(0), 0u);
    EXPECT_EQ(GuildCliGetInviteCount(1), 1u);
}

struct GuildSentRequest {
    uint32_t id, transaction;
};

// Copies the two leading 32-bit words out of the raw bytes, which avoids any alignment demand on
// the buffer. The message must hold at least 8 bytes; this is not checked.
GuildSentRequest GuildHeadOf(const std::vector<uint8_t>& msg) {
    GuildSentRequest r{};
    std::memcpy(&r.id, msg.data(), 4);
    std::memcpy(&r.transaction, msg.data() + 4, 4);
    return r;
}

// Each call gets its own transaction number, so a result notice can be traced to its call. A
// refused request is answered locally with that number and a code, 25 for the rank rules and 17
// for an empty invitation slot, and nothing is sent.
TEST_F(GuildCliTest, RequestsFollowTheRankRulesOnWhatIsSent) {
    Record(1, 1, u"Own", u"OWN", 20, 2, 0);
    Recv({280, 1, Key(1), 4});
    Recv({291, Key(5), Text(u"Inviters"), Text(u"INV"), Text(u"Hal"), 1, 2, 1});
    m_log->Clear();

    GuildCliRequest180(u"Bo", 1001);              // rank 4: refused
    GuildCliRequest179(u"Bo", 1002);              // refused
    GuildCliRequest184(u"Bo", 1003);              // sent
    GuildCliRequest181Kind0(u"Guild", 1004);      // refused
    GuildCliRequest181Kind1(u"Guild", 1005);      // sent
    GuildCliAnswerInvite182(0, 1006);             // slot 0: 17
    GuildCliAnswerInvite183(1, 1007);             // sent with the key and kind
    GuildCliRequest185(0x12345, 1008);            // refused
    GuildCliRequest188(1009);                     // the own guild leads: nothing at all
    GuildCliSetMotd(u"Hello", 1010);              // sent
    GuildCliRequest191Kind0(u"Foes", 1011);       // sent
    GuildCliRequest187(1012);                     // always

    auto results = m_log->Of(GUILD_UI_RESULT);
    ASSERT_EQ(results.size(), 5u);
    const uintptr_t expected[][2] = {{1001, 25}, {1002, 25}, {1004, 25}, {1006, 17}, {1008, 25}};
    for (size_t i = 0; i < 5; ++i)
        EXPECT_EQ(results[i].words, (std::vector<uintptr_t>{expected[i][0], expected[i][1]})) << i;

    // The ids are in call order. The announcement goes out as 190, and both variants of 181 share
    // one id, of which only the kind-1 call got through.
    EXPECT_EQ(SentIds(), (std::vector<uint32_t>{184, 181, 183, 190, 191, 187}));
    for (const auto& msg : Sent())
        EXPECT_GE(GuildHeadOf(msg).transaction, 1003u);
    const auto& answer = Sent()[2];
    // 4 bytes of id, 4 of transaction, 16 of key and 4 of kind make 28, which gives the offsets 8
    // and 24 used below.
    ASSERT_EQ(answer.size(), 28u);
    EXPECT_EQ(std::memcmp(answer.data() + 8, m_keys[5].bytes, 16), 0);
    uint32_t kind;
    std::memcpy(&kind, answer.data() + 24, 4);
    EXPECT_EQ(kind, 1u);

    // Once another guild leads the alliance, 188 goes out; rank 5 opens 180.
    Record(2, 2, u"Lead", u"LD", 20, 2, 0);
    Recv({278, 2, Key(2), 3, 0});
    Recv({285, 5});
    Sent().clear();
    GuildCliRequest188(1013);
    GuildCliRequest180(u"Bo", 1014);
    EXPECT_EQ(SentIds(), (std::vector<uint32_t>{188, 180}));
}

TEST_F(GuildCliTest, MalformedMessagesAreDroppedWithALogLine) {
    Record(1, 1, u"Own", u"OWN", 20, 2, 0);
    Recv({280, 1, Key(1), 4});
    Member(u"Ada", 1);
    // A message together with text that must appear in the log when it is dropped.
    struct Case {
        Slots       msg;
        const char16_t* line;
    };
    // Guild 9 has no record, rank 5 is the highest accepted and 2 the highest invitation kind. The
    // 298 case depends on its place: no message before it has started a pending update, so there
    // is nothing to apply to Ada.
    const Case cases[] = {
        {{280, 9, Key(2), 1}, u"message 280 dropped: guild 9 has no record"},
        {{280, 1, Key(1), 6}, u"message 280 dropped: rank 6 is past the last rank"},
        {{285, 6}, u"message 285 dropped: rank 6 is past the last rank"},
        {{286, 9, 1}, u"message 286 dropped"},
        {{290, 9, 1, 2}, u"message 290 dropped"},
        {{293, 9, 1}, u"message 293 dropped"},
        {{294, 0, 1}, u"message 294 dropped"},
        {{304, 9, 1}, u"message 304 dropped"},
        {{298, Text(u"Ada")}, u"message 298 dropped"},
        {{295, Text(u"Bad"), Text(u""), Text(u""), Text(u""), 0, 1, 2, 3, 6}, u"message 295 dropped"},
        {{301, 200}, u"message 301 dropped"},
        {{291, Key(5), Text(u"G"), Text(u"T"), Text(u"I"), 1, 2, 3}, u"message 291 dropped"},
        {{278, 9, Key(3), 2, 0}, u"Guild: 9 Rank: 2"},
    };
    for (const Case& c : cases) {
        // A fresh capture for each case, so that a line logged by an earlier message cannot
        // satisfy a later one.
        LogCapture log;
        Recv(c.msg);
        EXPECT_TRUE(log.Has(c.line)) << c.msg[0];
    }
    EXPECT_EQ(GuildCliGetPlayerGuildId(), 1u);
    EXPECT_EQ(GuildCliGetMemberCount(), 1u);
    EXPECT_EQ(GuildCliGetInviteCount(0) + GuildCliGetInviteCount(1) + GuildCliGetInviteCount(2), 0u);
    EXPECT_EQ(GuildCliCountOfficers(), 0u);
    EXPECT_EQ(GuildCliGetPlayerRank(), 4u) << "neither drop changed the own rank";
    // The rank of a dropped 301 is not applied by the next update.
    Recv({300, 1, 2});
    // The 300 before it starts a valid update without a rank, so Ada keeps rank 1 while the update
    // is applied.
    Recv({298, Text(u"Ada")});
    EXPECT_EQ(GuildCliGetMember(1)->rank, 1u);
}

TEST_F(GuildCliTest, AnnouncementHistoryAndResets) {
    Record(1, 1, u"Own", u"OWN", 40, 2, 0);
    Recv({280, 1, Key(1), 5});
    Recv({303, Text(u"Meet at the hall"), Text(u"Ada")});
    EXPECT_EQ(m_log->Of(GUILD_UI_MOTD)[0].texts[0], u"Meet at the hall");
    EXPECT_EQ(m_log->Of(GUILD_UI_MOTD)[0].texts[1], u"Ada");
    // An empty text clears the announcement, and the author's name is blanked with it even though
    // the message still carries one.
    Recv({303, Text(u""), Text(u"Ada")});
    EXPECT_EQ(m_log->Of(GUILD_UI_MOTD)[1].texts[1], u"");
    Recv({287, 5, Text(u"Ada joined")});
    Recv({287, 6, Text(u"Bo left")});
    EXPECT_EQ(GuildCliGetEventCount(), 2u);
    // The index counts arrivals from 0; it is not the 6 that the message carried.
    EXPECT_EQ(GuildCliGetEvent(1)->index, 1u);
    EXPECT_EQ(std::u16string(GuildCliGetEvent(1)->text), u"Bo left");
    Recv({307, 10});
    // The smaller value does not replace the larger one, so the getter still returns 10.
    Recv({307, 4});
    EXPECT_EQ(GuildCliGetMaxValue307(), 10u);
    Recv({284});
    Recv({284});
    // This is a flag and not a counter: two messages leave it at 1, though each raises its own
    // notice.
    EXPECT_EQ(GuildCliGetNotified284(), 1u);
    EXPECT_EQ(Count(GUILD_UI_NOTIFIED), 2u);
    Recv({286, 1, 124});
    Recv({293, 1, 40});
    Recv({304, 1, 112});
    Recv({290, 1, 3, 900});
    EXPECT_EQ(Words(GUILD_UI_VALUE124), (std::vector<uintptr_t>{124}));
    EXPECT_EQ(Words(GUILD_UI_VALUE40), (std::vector<uintptr_t>{40}));
    EXPECT_EQ(Words(GUILD_UI_VALUE112), (std::vector<uintptr_t>{112}));
    EXPECT_EQ(Words(GUILD_UI_FACTION), (std::vector<uintptr_t>{3, 900}));
    // The server's answer uses the same notice as a local refusal: transaction first, then the
    // code.
    Recv({306, 4242, 9});
    EXPECT_EQ(Words(GUILD_UI_RESULT), (std::vector<uintptr_t>{4242, 9}));
    Recv({308});
    EXPECT_EQ(Count(GUILD_UI_308), 1u);

    // 305 clears what belongs to the current membership but keeps the guild records; GuildCliReset
    // further down drops those and the 284 flag as well.
    Recv({305});
    EXPECT_EQ(GuildCliGetEventCount(), 0u);
    EXPECT_EQ(std::u16string(GuildCliGetMotd()), u"");
    EXPECT_EQ(GuildCliGetMaxValue307(), 0u);
    EXPECT_EQ(GuildCliGetPlayerRank(), 0u);
    EXPECT_NE(GuildCliGetName(1), nullptr);  // records stay
    GuildCliReset();
    EXPECT_EQ(GuildCliGetName(1), nullptr);
    EXPECT_EQ(GuildCliGetNotified284(), 0u);
    // The log was not cleared in this test, so the count spans both resets.
    EXPECT_EQ(Count(GUILD_UI_RESET), 2u);
}

} // namespace
