// The mission client fed by its real message formats: the server's side is
// encoded here from the test's own values with the message layer's encoder,
// and the client's decoder hands each record to the registered handlers.
#include <gtest/gtest.h>

#include <bit>
#include <cstring>
#include <string>
#include <vector>

#include "Base/Rtl/File.h"
#include "Base/Rtl/Prop.h"
#include "Client/Const/ConstMission.h"
#include "Client/Mission/Cli/MsCliApi.h"
#include "Client/Net/Cli/GcApi.h"
#include "Client/Net/Cli/GcGameSend.h"
#include "Client/Pref/Pref.h"
#include "Engine/Text/Text.h"
#include "Net/Msg/MsgCodec.h"
#include "Net/Msg/MsgSchemas.h"
#include "Base/Rtl/Exe/ExeFile.h"
#include "Base/Rtl/Handle.h"
#include "support/ArchiveFiles.h"
#include "support/GameMsgTest.h"
#include "support/LogCapture.h"
#include "support/MapPathLoan.h"
#include "support/PathFixture.h"
#include "support/TempFolder.h"
#include "support/UiMsgLog.h"

namespace {

constexpr uint32_t kProtocol = 0x3E;

// Message slots hold integers, so a float has to travel as its bit pattern. A plain conversion to
// MsgSlot would turn 100.5f into 100 and the decoder would read a wrong coordinate.
MsgSlot Bits(float f) {
    return std::bit_cast<uint32_t>(f);
}

class MsCliTest : public GameMsgTest {
protected:
    void SetUp() override {
        PrefInit();
        OpenProtocol(kProtocol, {MissionCliRegisterMessages});
    }
    void TearDown() override { CloseProtocol(); }

    // The slots after the message id are the player id, the mission, the map kind, the district,
    // the language and the observer flag. Player 77 in mission 10 is what the malformed-message
    // test later expects to find unchanged, so changing these values means changing its checks
    // too.
    void EnterGameMap(uint32_t mission = 10) {
        Recv({409, 77, mission, MISSION_MAP_GAME, 3, 2, 0});
    }

};

// ---- Context, accessors and setters ----

TEST_F(MsCliTest, ANewContextKnowsNoMap) {
    // 880 stands for "no mission": message 409 refuses it as out of range, so the server cannot
    // set it as a real one. The district uses -1 in the same way.
    EXPECT_EQ(MissionCliGetMissionId(), 880u);
    EXPECT_EQ(MissionCliGetMap(), 2u);
    EXPECT_EQ(MissionCliGetDistrict(), -1);
    EXPECT_EQ(MissionCliGetLanguage(), 18u);
    EXPECT_EQ(MissionCliGetPlayerMissionId(), 880u);
    // The answers are joined with OR, so the result is 0 only if all five are 0. A failure here
    // does not tell which of them was set.
    EXPECT_EQ(MissionCliIsConnected() | MissionCliTestPlayerFlag2() | MissionCliIsGameMaster() |
                  MissionCliIsObserver() | MissionCliTestConfigBit0(),
              0u);
    EXPECT_FALSE(MissionCliIsTransferPending());
    EXPECT_EQ(MissionCliGetMapFlags(), 0u);
    EXPECT_FALSE(MissionCliIsMapChapter5());
    EXPECT_EQ(MissionCliGetTeamCount(), 0u);
}

// The first argument of MissionCliSetGameFlags sets bits and the second clears them. After 0x200
// and then 0x020 are set, clearing 0x200 leaves 0x020, which alone still counts as pending; only
// clearing that one too ends the transfer.
TEST_F(MsCliTest, TransferIsPendingWhileConnectingOrTravelling) {
    MissionCliSetGameFlags(0x200, 0);
    EXPECT_TRUE(MissionCliIsTransferPending());
    MissionCliSetGameFlags(0x020, 0);
    MissionCliSetGameFlags(0, 0x200);
    EXPECT_TRUE(MissionCliIsTransferPending());
    MissionCliSetGameFlags(0, 0x020);
    EXPECT_FALSE(MissionCliIsTransferPending());
}

// Thirty characters come back as 20 for the character name, and seventy as 64 for the account
// name. Reading them back as terminated strings also proves the end mark, since a missing one
// would let the text run on.
TEST_F(MsCliTest, NamesAreCutToTheirLengthAndTerminated) {
    std::u16string longName(30, u'n');
    MissionCliSetCharacterName(longName.c_str());
    EXPECT_EQ(std::u16string(MissionCliGetCharacterName()), std::u16string(20, u'n'));
    std::u16string longAccount(70, u'a');
    MissionCliSetAccountName(longAccount.c_str());
    EXPECT_EQ(std::u16string(MissionCliGetAccountName()), std::u16string(64, u'a'));
    // The summary is filled with 1 to 20 so that a buffer left at zero cannot match. Its first 16
    // bytes are the character id; the last four are not part of that comparison.
    uint8_t summary[20];
    for (uint32_t i = 0; i < 20; ++i)
        summary[i] = uint8_t(i + 1);
    MissionCliSetCharacter(summary);
    EXPECT_EQ(0, std::memcmp(MissionCliGetCharacterId(), summary, 16));
    // The name sent by the server replaces the one set locally above, including its longer tail:
    // nothing of the twenty letters may remain behind the shorter text.
    Recv({381, Text(u"Ayla Stormwind")});
    EXPECT_EQ(std::u16string(MissionCliGetCharacterName()), u"Ayla Stormwind");
}

// The row accessors against the mission table itself.
TEST_F(MsCliTest, TheCurrentMissionsRowAnswersItsQueries) {
    // Gives the first mission whose table row satisfies the predicate, or CONST_MISSIONS if there
    // is none. Searching the table instead of naming ids keeps the test valid when the table's
    // content changes; the caller must check the result before using it as an id.
    auto find = [](auto pred) {
        for (uint32_t id = 0; id < CONST_MISSIONS; ++id)
            if (pred(ConstMissionGetClientData(id)->word))
                return id;
        return CONST_MISSIONS;
    };
    // The three rows differ in word 3, the category, and in bit 0x40000 of word 4, the map flags.
    // The plain row must exist, as most of the checks use it, while the open and pvp rows are
    // tested only if the table has one.
    uint32_t plain = find([](const uint32_t* w) { return w[3] != 4 && w[3] != 6 && !(w[4] & 0x40000); });
    uint32_t open  = find([](const uint32_t* w) { return w[3] == 4; });
    uint32_t pvp   = find([](const uint32_t* w) { return w[3] != 4 && (w[4] & 0x40000); });
    ASSERT_LT(plain, CONST_MISSIONS);
    const uint32_t* row = ConstMissionGetClientData(plain)->word;
    Recv({409, 1, plain, MISSION_MAP_GAME, 1, 0, 0});
    EXPECT_EQ(MissionCliGetMapKind(), row[1]);
    EXPECT_EQ(MissionCliGetMapCategory(), row[3]);
    EXPECT_EQ(MissionCliGetMapFlags(), row[4]);
    EXPECT_EQ(MissionCliIsMapChapter5(), row[0] == 5);
    EXPECT_FALSE(MissionCliIsUnrestrictedMap());
    // The territory is kept outside the mission context, so it is saved and put back. With -2 even
    // the plain mission counts as unrestricted, and leaving it set would make the outpost check on
    // the pvp row below fail.
    uint32_t territory = GcApiGetTerritory();
    GcApiSetTerritory(uint32_t(-2));
    EXPECT_TRUE(MissionCliIsUnrestrictedMap());
    GcApiSetTerritory(territory);
    if (open < CONST_MISSIONS) {
        Recv({409, 1, open, MISSION_MAP_OUTPOST, 1, 0, 0});
        EXPECT_TRUE(MissionCliIsUnrestrictedMap());
    }
    // The flag bit alone does not lift the restriction: the same mission is restricted as an
    // outpost and unrestricted as a game map, so the answer depends on the map kind from message
    // 409 as well as on the row.
    if (pvp < CONST_MISSIONS) {
        Recv({409, 1, pvp, MISSION_MAP_OUTPOST, 1, 0, 0});
        EXPECT_FALSE(MissionCliIsUnrestrictedMap());
        Recv({409, 1, pvp, MISSION_MAP_GAME, 1, 0, 0});
        EXPECT_TRUE(MissionCliIsUnrestrictedMap());
    }
}

// ---- Configuration and features ----

TEST_F(MsCliTest, FeaturesTakeTheirDefaultsUntilTheServerNamesThem) {
    EXPECT_EQ(FeatureIsEnabled(FEATURE_GAMEPAD), 1u);
    EXPECT_EQ(FeatureIsEnabled(FEATURE_CAMERA_FOLLOWS_PLAYER), 0u);
    // The second argument is the answer for a setting the server has not named. It gives 40 here
    // and no longer matters once message 389 has stored 15.
    EXPECT_EQ(MissionCliGetConfigValue("MsgQueueFlushMs", 40), 40u);
    Recv({389, Text(u"Gamepad"), 0});
    EXPECT_EQ(FeatureIsEnabled(FEATURE_GAMEPAD), 0u);
    // A feature answers 0 or 1 and not the stored value, so 5 reads as 1.
    Recv({389, Text(u"Gamepad"), 5});
    EXPECT_EQ(FeatureIsEnabled(FEATURE_GAMEPAD), 1u);
    Recv({389, Text(u"gamepad"), 0});  // another setting
    EXPECT_EQ(FeatureIsEnabled(FEATURE_GAMEPAD), 1u);
    Recv({389, Text(u"MsgQueueFlushMs"), 15});
    EXPECT_EQ(MissionCliGetConfigValue("MsgQueueFlushMs", 40), 15u);
    // Flag and text settings are kept apart from the values.
    Recv({387, Text(u"CameraFollowsPlayer"), 1});
    Recv({388, Text(u"CameraFollowsPlayer"), Text(u"1")});
    EXPECT_EQ(FeatureIsEnabled(FEATURE_CAMERA_FOLLOWS_PLAYER), 0u);
    // Leaving the game does not forget the server's settings: the value is still 15, where a
    // cleared table would give the default of 40.
    MissionCliResetGame();
    EXPECT_EQ(MissionCliGetConfigValue("MsgQueueFlushMs", 40), 15u);
}

// ---- Teams ----

class MsCliTeamTest : public MsCliTest {
protected:
    // The game map has to be entered first, since teams are known only there. The slots of message
    // 429 are party, token, flags, colour, group and name. Parties 3 and 9 share the token 0xAA on
    // purpose, to test lookups by index, and party 5 has the colour 200, which the notice tests
    // use as one beyond the colour table.
    void SetUp() override {
        MsCliTest::SetUp();
        EnterGameMap();
        Recv({429, 3, 0xAA, TEAM_PARTY_FLAG_ACCOUNT, 2, 1, Text(u"Red")});
        Recv({429, 9, 0xAA, TEAM_PARTY_FLAG_GUILD | TEAM_PARTY_FLAG_GUILD_SHOWN, 1, 4, Text(u"Blue")});
        Recv({429, 5, 0xBB, TEAM_PARTY_FLAG_GUILD, 200, 2, Text(u"Plain")});
    }
};

TEST_F(MsCliTeamTest, TeamsAreFoundByPartyAndToken) {
    EXPECT_EQ(MissionCliTeamCount(), 3u);
    // The second argument counts through the teams with the same token in the order they arrived:
    // index 0 gives party 3, index 1 gives party 9, and index 2 runs past the end and gives 0, the
    // answer for no team.
    EXPECT_EQ(MissionCliTeamLookup(0xAA, 0), 3u);
    EXPECT_EQ(MissionCliTeamLookup(0xAA, 1), 9u);
    EXPECT_EQ(MissionCliTeamLookup(0xAA, 2), 0u);
    EXPECT_TRUE(MissionCliValidateTeam(0xBB));
    EXPECT_FALSE(MissionCliValidateTeam(0xCC));
    // Party 4 has no team, and 7 is the group given for that case, so a caller must not take 7 for
    // a team's own group.
    EXPECT_EQ(MissionCliTeamGetGroup(4), 7u);
    EXPECT_EQ(MissionCliTeamGetGroup(9), 4u);
    EXPECT_EQ(MissionCliTeamGetColor(3), 2u);
    TArray<uint32_t> tokens;
    // One token is returned for each team, without merging equal ones: the list is 0xAA, 0xAA,
    // 0xBB, which is why the third entry is the one checked.
    MissionCliTeamGetTokens(&tokens);
    ASSERT_EQ(tokens.Count(), 3u);
    EXPECT_EQ(tokens[2], 0xBBu);

    // Values answer 0 until the description arrives.
    EXPECT_EQ(MissionCliTeamGetInfoValue1(3), 0u);
    Recv({428, 3, 111, 222, Text(u"Account")});
    EXPECT_EQ(MissionCliTeamGetInfoValue1(3), 111u);
    EXPECT_EQ(MissionCliTeamGetInfoValue2(3), 222u);
    // After the party come seven guild values, then the two values that message 428 also carries,
    // then the name and the tag. So 600 and 7 are found at indices 5 and 6 of the guild values,
    // and 444 is the second info value.
    Recv({430, 9, 1, 2, 3, 4, 5, 600, 7, 333, 444, Text(u"The Guild"), Text(u"ABCDE")});
    Recv({430, 5, 1, 2, 3, 4, 5, 600, 7, 555, 666, Text(u"Other"), Text(u"XY")});
    EXPECT_EQ(MissionCliTeamGetInfoValue2(9), 444u);
    const uint32_t* values = MissionCliTeamGetGuildValues(9);
    ASSERT_TRUE(values);
    EXPECT_EQ(values[5], 600u);
    EXPECT_EQ(values[6], 7u);
    EXPECT_FALSE(MissionCliTeamGetGuildValues(5));  // flag 4 clear

    // Display names are coded strings, so the expected text is built with the same encoder. A
    // shown guild gets its name and a tag cut to four characters, ABCDE becoming ABCD; an account
    // team gets its name alone; a party without a team gets the coded string 3.
    TArray<char16_t> name, expected;
    MissionCliTeamGetDisplayName(9, &name);
    TextBufferEncodeStringParams(&expected, 2654, 7u, u"The Guild", 8u, u"ABCD", 0u);
    EXPECT_EQ(std::u16string(name.Ptr()), std::u16string(expected.Ptr()));
    MissionCliTeamGetDisplayName(3, &name);
    TextBufferEncodeStringParams(&expected, 8, 7u, u"Account", 0u);
    EXPECT_EQ(std::u16string(name.Ptr()), std::u16string(expected.Ptr()));
    MissionCliTeamGetDisplayName(4, &name);
    EXPECT_EQ(std::u16string(name.Ptr()), Coded(3));
}

TEST_F(MsCliTeamTest, OutsideAGameMapEveryPartyHasNoTeamAndTheResetFreesThem) {
    Recv({409, 77, 10, MISSION_MAP_OUTPOST, 3, 2, 0});
    EXPECT_EQ(MissionCliTeamCount(), 0u);
    EXPECT_EQ(MissionCliTeamGetGroup(9), 7u);
    EXPECT_EQ(MissionCliTeamGetColor(3), 0u);
    EXPECT_EQ(MissionCliTeamLookup(0xAA, 0), 0u);
    // The second entry is what proves that the teams are gone. Outside a game map the count reads
    // 0 even if they are still held, so only a fresh game map can tell freed teams from hidden
    // ones.
    MissionCliResetGame();
    EnterGameMap();
    EXPECT_EQ(MissionCliTeamCount(), 0u);
    EXPECT_FALSE(MissionCliValidateTeam(0xAA));
}

// ---- Malformed messages ----

struct Malformed {
    // This becomes part of the generated test's name, so it must be unique among the cases and
    // hold only letters, digits and underscores, as GoogleTest demands.
    const char*    name;
    Slots          slots;
    const char16_t* line;
};

class MsCliMalformedTest : public MsCliTeamTest, public ::testing::WithParamInterface<Malformed> {};

// The state is compared with what the team fixture set up, and only the dropped count may move, by
// exactly one. The bad messages carry values unlike the fixture's, such as player 5 against 77, so
// a handler that stored some fields before checking the rest would be caught.
TEST_P(MsCliMalformedTest, IsDroppedWithItsLineAndChangesNothing) {
    UiMsgLog log({{MISSION_UI_NOTICE, MISSION_NOTICE_WORDS, 1}, {MISSION_UI_LOAD_MAP, 8, 1}});
    TArray<char16_t> before;
    MissionCliTeamGetDisplayName(3, &before);
    uint32_t   dropped = MissionCliGetDroppedCount();
    LogCapture lines;
    Recv(GetParam().slots);
    EXPECT_EQ(lines.Count(GetParam().line), 1u);
    EXPECT_EQ(MissionCliGetDroppedCount(), dropped + 1);
    EXPECT_TRUE(log.entries.empty());
    EXPECT_TRUE(Sent().empty());
    EXPECT_EQ(MissionCliGetMissionId(), 10u);
    EXPECT_EQ(MissionCliGetMap(), 1u);
    EXPECT_EQ(MissionCliGetPlayerId(), 77u);
    EXPECT_EQ(MissionCliTeamCount(), 3u);
    EXPECT_EQ(MissionCliTeamGetGroup(3), 1u);
    // Party 9 has received no description, so its value is still 0. The case that sends message
    // 428 for this guild team carries 1 there, which would show up here if it were stored.
    EXPECT_EQ(MissionCliTeamGetInfoValue1(9), 0u);
    TArray<char16_t> after;
    MissionCliTeamGetDisplayName(3, &after);
    EXPECT_EQ(std::u16string(before.Ptr()), std::u16string(after.Ptr()));
}

// The cases are chosen to fail at one check, with the other fields kept plausible, so that the
// expected line names the real reason. The text of four zero characters fills the eight bytes of
// the server time.
INSTANTIATE_TEST_SUITE_P(
    Cases, MsCliMalformedTest,
    ::testing::Values(
        Malformed{"UnknownTeamAccount", {428, 4, 1, 2, Text(u"x")}, u"Mission: message 428: no team for party 4"},
        Malformed{"AccountForGuildTeam", {428, 9, 1, 2, Text(u"x")},
                  u"Mission: message 428: team 9 has no account description"},
        Malformed{"UnknownTeamGuild",
                  {430, 40, 1, 2, 3, 4, 5, 6, 7, 8, 9, Text(u"g"), Text(u"t")},
                  u"Mission: message 430: no team for party 40"},
        Malformed{"GuildForAccountTeam",
                  {430, 3, 1, 2, 3, 4, 5, 6, 7, 8, 9, Text(u"g"), Text(u"t")},
                  u"Mission: message 430: team 3 has no guild description"},
        Malformed{"DuplicateTeam", {429, 3, 0xCC, 0, 1, 2, Text(u"Again")},
                  u"Mission: message 429: party 3 already has a team"},
        Malformed{"Mission880", {409, 5, 880, 1, 3, 2, 0}, u"Mission: message 409: mission 880 out of range"},
        Malformed{"MapKind9", {409, 5, 11, 9, 3, 2, 0}, u"Mission: message 409: map kind 9 out of range"},
        Malformed{"Mission880InMapFile",
                  {420, 5, 880, 1, 3, 2, 0, 200, Bits(1), Bits(2), 0, 0, 0, Text(u"n"), Text(u"\0\0\0\0")},
                  u"Mission: message 420: mission 880 out of range"},
        Malformed{"MapFileIdZero", {405, 0, Bits(1), Bits(2), 0, 0, 0, Text(u"\0\0\0\0")},
                  u"Mission: message 405: map file id 0 out of range"},
        Malformed{"MapFileIdBeyondNames",
                  {405, 0xFFFFFFFF, Bits(1), Bits(2), 0, 0, 0, Text(u"\0\0\0\0")},
                  u"Mission: message 405: map file id 4294967295 out of range"},
        Malformed{"MapFileIdZeroWithMapInfo",
                  {420, 5, 12, 1, 3, 2, 0, 0, Bits(1), Bits(2), 0, 0, 0, Text(u"n"), Text(u"\0\0\0\0")},
                  u"Mission: message 420: map file id 0 out of range"},
        Malformed{"NoticeKind18", {400, 18, 0xAA}, u"Mission: message 400: notice kind 18 out of range"}),
    [](const ::testing::TestParamInfo<Malformed>& info) { return std::string(info.param.name); });

// ---- Notices ----

class MsCliNoticeTest : public MsCliTeamTest {
protected:
    // The entries give the message, the number of words to record and a bit mask of the words that
    // point to text. The mask 3 reads words 0 and 1 as text, and 1u << 4 reads word 4. A wrong
    // mask would treat a plain number as a pointer.
    UiMsgLog m_log{{MISSION_UI_NOTICE, MISSION_NOTICE_WORDS, 3},
                   {MISSION_UI_TEXT, 1, 1},
                   {MISSION_UI_RELAY_412, 1, 1},
                   {MISSION_UI_RELAY_392, 8, 1u << 4},
                   {MISSION_UI_RELAY_395, 1, 0},
                   {MISSION_UI_RELAY_404, 2, 0},
                   {MISSION_UI_RELAY_433, 3, 0}};

    // The notice broadcast by the last message, or none.
    std::vector<UiMsgEntry> Notices() {
        // Clearing empties the whole log and not just the notices, so messages of other kinds must
        // be read before this is called.
        std::vector<UiMsgEntry> out = m_log.Of(MISSION_UI_NOTICE);
        m_log.Clear();
        return out;
    }
};

TEST_F(MsCliNoticeTest, LongNoticesCollectTheirTextAndCloseWithTheirColour) {
    Recv({431, Text(u"Capture ")});
    Recv({431, Text(u"the ")});
    Recv({431, Text(u"flag")});
    Recv({378, 1});
    auto notices = Notices();
    ASSERT_EQ(notices.size(), 1u);
    EXPECT_EQ(notices[0].texts[0], u"Capture the flag");
    EXPECT_EQ(notices[0].words[1], 0u);
    EXPECT_EQ(notices[0].words[2], 0u);
    EXPECT_EQ(notices[0].words[3], 0xBF800000u);  // -1.0f
    EXPECT_EQ(notices[0].words[4], 0xFF00FF00u);
    // The first close used up the collected text, so closing again at once gives an empty notice.
    // The slot selects the colour: 1 gave green above and 0 gives red.
    Recv({378, 0});
    notices = Notices();
    ASSERT_EQ(notices.size(), 1u);
    EXPECT_EQ(notices[0].texts[0], u"");
    EXPECT_EQ(notices[0].words[4], 0xFFFF0000u);
    Recv({379});
    ASSERT_EQ(m_log.Of(MISSION_UI_TEXT).size(), 1u);
    EXPECT_EQ(m_log.Of(MISSION_UI_TEXT)[0].texts[0], u"");

    // A server that never closes its notice meets a bound: 64 Ki characters.
    std::u16string piece(121, u'x');
    LogCapture     lines;
    // 541 pieces of 121 characters make 65461 and still fit; the 542nd would make 65582, beyond
    // 65536. That piece is dropped whole with one line, and what was collected before it stays and
    // is delivered by the next close.
    for (uint32_t i = 0; i < 542; ++i)
        Recv({431, Text(piece.c_str())});
    EXPECT_EQ(lines.Count(u"Mission: message 431: notice text beyond 65536 characters"), 1u);
    Recv({379});
    EXPECT_EQ(m_log.Of(MISSION_UI_TEXT)[1].texts[0].size(), 541u * 121u);
}

TEST_F(MsCliNoticeTest, TeamNoticesFollowTheKindObserverAndTeam) {
    Recv({391, 42});
    // The player's party has no team (the party client gives 0): "other team".
    Recv({400, 2, 0xBB});
    auto notices = Notices();
    ASSERT_EQ(notices.size(), 1u);
    EXPECT_EQ(notices[0].words[1], 0u);
    EXPECT_EQ(notices[0].words[4], 0xFFFF0000u);  // red: neither own nor observing
    EXPECT_EQ(notices[0].texts[0], Coded(2631));

    Recv({400, 0, 0xBB});  // kind 0 for another team gives nothing
    EXPECT_TRUE(Notices().empty());
    Recv({400, 3, 0xCC});  // no team has the token
    EXPECT_TRUE(Notices().empty());
    // Kind 7 needs no team: token 0 belongs to none here and the notice still appears, in white.
    Recv({400, 7, 0});
    notices = Notices();
    ASSERT_EQ(notices.size(), 1u);
    EXPECT_EQ(notices[0].words[4], 0xFFFFFFFFu);

    // Observing: kind 0 gives nothing; named texts carry the colour's name.
    MissionCliSetPlayerFlags(PLAYER_FLAG_OBSERVER, 0);
    Recv({400, 0, 0xAA});
    EXPECT_TRUE(Notices().empty());
    // Parties 3 and 9 both have this token, and the first to arrive decides, so colour 2 of party
    // 3 is used. The colour's name is a coded string itself and is therefore nested with parameter
    // code 10, where plain names took 7.
    Recv({400, 2, 0xAA});  // the first team with the token has colour 2
    notices = Notices();
    ASSERT_EQ(notices.size(), 1u);
    EXPECT_EQ(notices[0].words[4], 0xFFFF9999u);
    TArray<char16_t> name, expected;
    TextBufferEncodeString(&name, 2175);
    TextBufferEncodeStringParams(&expected, 2632, 10u, name.Ptr(), 0u);
    EXPECT_EQ(notices[0].texts[0], std::u16string(expected.Ptr()));
    // A colour beyond the table: green and the no-team name.
    Recv({400, 2, 0xBB});
    notices = Notices();
    ASSERT_EQ(notices.size(), 1u);
    EXPECT_EQ(notices[0].words[4], 0xFF00FF00u);
    TextBufferEncodeStringParams(&expected, 2632, 10u, Coded(3).c_str(), 0u);
    EXPECT_EQ(notices[0].texts[0], std::u16string(expected.Ptr()));
    // White is used for this kind even though the token is the same one that gave green just
    // above, so here the kind decides the colour and not the team.
    Recv({400, 12, 0xBB});
    notices = Notices();
    ASSERT_EQ(notices.size(), 1u);
    EXPECT_EQ(notices[0].words[4], 0xFFFFFFFFu);
    Recv({400, 14, 0});
    notices = Notices();
    ASSERT_EQ(notices.size(), 1u);
    EXPECT_EQ(notices[0].texts[1], Coded(2653));
}

TEST_F(MsCliNoticeTest, RelaysPassTheirValuesOn) {
    uint8_t block[16];
    for (uint32_t i = 0; i < 16; ++i)
        block[i] = uint8_t(0x10 + i);
    std::vector<uint8_t> bytes(1024);
    for (uint32_t i = 0; i < bytes.size(); ++i)
        bytes[i] = uint8_t(i * 7);
    // The 16-byte block is passed on as four little-endian words, so the bytes 10 11 12 13 read as
    // 0x13121110. The name follows as word 4, the value as word 5 and the byte count as word 6.
    Recv({392, reinterpret_cast<MsgSlot>(block), Text(u"Creator"), 0xBEEF, bytes.size(),
          reinterpret_cast<MsgSlot>(bytes.data())});
    Recv({395, 0xDEADBEEF});
    Recv({404, 2});
    Recv({404, 1});
    Recv({412, Text(u"Server says hello")});
    Recv({433, 0x1234, 0x56, 0x789ABCDE});
    auto relay = m_log.Of(MISSION_UI_RELAY_392);
    ASSERT_EQ(relay.size(), 1u);
    EXPECT_EQ(relay[0].words[0], 0x13121110u);
    EXPECT_EQ(relay[0].words[3], 0x1F1E1D1Cu);
    EXPECT_EQ(relay[0].texts[4], u"Creator");
    EXPECT_EQ(relay[0].words[5], 0xBEEFu);
    EXPECT_EQ(relay[0].words[6], 1024u);
    EXPECT_EQ(m_log.Of(MISSION_UI_RELAY_395)[0].words[0], 0xDEADBEEFu);
    ASSERT_EQ(m_log.Of(MISSION_UI_RELAY_404).size(), 2u);
    EXPECT_EQ(m_log.Of(MISSION_UI_RELAY_404)[0].words[1], 1u);
    EXPECT_EQ(m_log.Of(MISSION_UI_RELAY_404)[1].words[1], 0u);
    EXPECT_EQ(m_log.Of(MISSION_UI_RELAY_412)[0].texts[0], u"Server says hello");
    EXPECT_EQ(m_log.Of(MISSION_UI_RELAY_433)[0].words, (std::vector<uintptr_t>{0x1234, 0x56, 0x789ABCDE}));
}

// ---- Map entry ----

TEST_F(MsCliTest, ReadyIsSentOnceTheConnectionAndTheMapInformationAreIn) {
    UiMsgLog log({{MISSION_UI_DISTRICT, 0, 0}, {MISSION_UI_READY_ASK, 0, 0}, {MISSION_UI_FLAGS, 0, 0}});
    // The map information alone sends nothing, because the connected flag is not set yet. Either
    // half may come last: setting the flag needs the explicit MissionCliCheckReady, while a later
    // message 409 makes the check itself, which gives the two 145 messages below.
    Recv({409, 12, 10, MISSION_MAP_GAME, 4, 3, 0});
    EXPECT_TRUE(Sent().empty());
    EXPECT_EQ(MissionCliGetPlayerId(), 12u);
    EXPECT_EQ(MissionCliGetDistrict(), 4);
    EXPECT_EQ(MissionCliGetLanguage(), 3u);
    EXPECT_EQ(MissionCliGetPlayerMissionId(), 10u);
    MissionCliSetGameFlags(MISSION_GAME_FLAG_CONNECTED, 0);
    MissionCliCheckReady();
    Recv({409, 12, 11, MISSION_MAP_OUTPOST, 5, 3, 0});
    ASSERT_EQ(SentIds(), (std::vector<uint32_t>{145, 145}));
    EXPECT_EQ(Sent()[0].size(), 12u);
    // Observing leaves the player's own map alone.
    Recv({409, 12, 20, MISSION_MAP_GAME, 5, 3, 1});
    EXPECT_EQ(MissionCliIsObserver(), 1u);
    EXPECT_EQ(MissionCliGetPlayerMissionId(), 11u);
    EXPECT_EQ(MissionCliGetMissionId(), 20u);

    Sent().clear();
    Recv({393});
    EXPECT_EQ(SentIds(), (std::vector<uint32_t>{137}));
    Recv({394});
    Recv({432, 9});
    Recv({366, 7});
    Recv({427, 0x5151});
    EXPECT_EQ(SentIds(), (std::vector<uint32_t>{137, 138}));
    EXPECT_EQ(log.Of(MISSION_UI_READY_ASK).size(), 1u);
    EXPECT_EQ(log.Of(MISSION_UI_DISTRICT)[0].words[0], 9u);
    EXPECT_EQ(log.Of(MISSION_UI_FLAGS).size(), 1u);
    EXPECT_EQ(MissionCliGetDistrict(), 9);
    EXPECT_EQ(MissionCliTestPlayerFlag2() + MissionCliIsGameMaster(), 2u);
    EXPECT_EQ(MissionCliGetSummaryValue(), 0x5151u);

    // The reset forgets the current mission, the observer flag and the summary value, but the
    // player's own mission survives it. It is still 11 and not 20, as the map entered while
    // observing never replaced it.
    MissionCliResetGame();
    EXPECT_EQ(MissionCliGetMissionId(), 880u);
    EXPECT_EQ(MissionCliGetPlayerMissionId(), 11u);
    EXPECT_EQ(MissionCliIsObserver(), 0u);
    EXPECT_EQ(MissionCliGetSummaryValue(), 0u);
}

// Path data whose checksum differs from the one the server's map carries is
// told in the log, once, when the player's flags come; a path in sync says
// nothing.
TEST_F(MsCliTest, PathDataOutOfSyncWithTheServerIsLoggedWhenTheFlagsCome) {
    // The value serves both as the fixture's mismatch switch and as the expected number of lines,
    // 0 and then 1.
    for (const uint8_t mismatch : {0, 1}) {
        SCOPED_TRACE(mismatch);
        ContentPathMap m;
        ContentPathSmallMap(&m);
        m.mismatch = mismatch;
        PathFixtureImport in(m);
        ASSERT_TRUE(in.path);
        // The loan is declared after the path it borrows, so it is destroyed first and the map
        // never refers to a path that is already freed. The capture starts last, which keeps lines
        // from the setup out of the count.
        MapPathLoan loan(in.path, {m.x0, m.y0, m.x1, m.y1});
        LogCapture  log;
        Recv({366, 0});
        EXPECT_EQ(log.Count(u"Client pathing data out of sync with server.  You may observe your character "
                            u"'warping' during movement."),
                  size_t(mismatch));
    }
}

// The ready message names the stored languages, each clamped to 0 unless the
// player can choose it (7 is not offered) or it has texts.
TEST_F(MsCliTest, ReadyClampsTheStoredLanguagesToChoicesWithTexts) {
    struct Case {
        uint32_t language, text, sentLanguage, sentText;
    };
    // The two settings are judged by different rules. The pair 7, 7 is sent as 0, 7, since 7
    // cannot be chosen but has texts, while 6, 6 is sent as 6, 0, since 6 can be chosen but has
    // none. 0xFFFFFFFF guards against a value taken as negative or used as an index.
    const Case cases[] = {{3, 3, 3, 3}, {7, 7, 0, 7}, {6, 6, 6, 0}, {10, 8, 10, 0}, {11, 11, 0, 0},
                          {0xFFFFFFFF, 5, 0, 5}};
    MissionCliSetGameFlags(MISSION_GAME_FLAG_CONNECTED, 0);
    Recv({409, 12, 10, MISSION_MAP_GAME, 4, 3, 0});
    for (const Case& c : cases) {
        PrefStoreValueUncheckedForTest(PREF_LANGUAGE, c.language);
        PrefStoreValueUncheckedForTest(PREF_TEXT_LANGUAGE, c.text);
        // With the connected flag set, message 409 has already sent a ready message, and each pass
        // adds another. Clearing first leaves only the one built from this case's settings.
        Sent().clear();
        MissionCliCheckReady();
        ASSERT_EQ(SentIds(), (std::vector<uint32_t>{145})) << c.language;
        uint32_t words[3];
        ASSERT_EQ(Sent()[0].size(), sizeof(words));
        std::memcpy(words, Sent()[0].data(), sizeof(words));
        EXPECT_EQ(words[1], c.sentLanguage) << c.language;
        EXPECT_EQ(words[2], c.sentText) << c.text;
    }
    PrefStoreValueUncheckedForTest(PREF_LANGUAGE, 0);
    PrefStoreValueUncheckedForTest(PREF_TEXT_LANGUAGE, 0);
}

TEST_F(MsCliTest, LanguageRequestsNeedAConnectionAndAChoice) {
    MissionCliSetLanguage(3);
    EXPECT_TRUE(Sent().empty());
    // This is the player flag, separate from the game flag that the ready message waits for;
    // setting one does not stand in for the other. Language 11 is then refused as no choice, which
    // leaves 149 for the text language and 148 for the language 10.
    MissionCliSetPlayerFlags(PLAYER_FLAG_CONNECTED, 0);
    MissionCliSetLanguage(11);
    MissionCliSetTextLanguage(2);
    MissionCliSetLanguage(10);
    ASSERT_EQ(SentIds(), (std::vector<uint32_t>{149, 148}));
    EXPECT_EQ(Sent()[0], (std::vector<uint8_t>{149, 0, 0, 0, 2, 0, 0, 0}));

    // Character creation: the name in place at its full 20 characters (19 and
    // the end), then the block and the value.
    Sent().clear();
    const uint8_t block[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    MissionCliCreateCharacter(u"An overly long name of a hero", block, 0x01020304);
    ASSERT_EQ(SentIds(), (std::vector<uint32_t>{139}));
    const std::vector<uint8_t>& msg = Sent()[0];
    // The layout is 4 bytes of message id, 40 of name, 8 of block and 4 of value, so the block
    // starts at 44 and the value at 52. Bytes 42 and 43 are the name's twentieth character, which
    // must be the terminator. Little-endian order puts the 4 of 0x01020304 first and the 1 last.
    ASSERT_EQ(msg.size(), 4u + 40u + 8u + 4u);
    std::u16string name(19, u' ');
    std::memcpy(name.data(), msg.data() + 4, 38);
    EXPECT_EQ(name, u"An overly long name");
    EXPECT_EQ(msg[42] | msg[43], 0);
    EXPECT_EQ(0, std::memcmp(msg.data() + 44, block, 8));
    EXPECT_EQ(msg[52], 4);
    EXPECT_EQ(msg[55], 1);
}

TEST_F(MsCliTest, WithoutAConnectionARequestIsDroppedWithALine) {
    // Without the tap that records what is sent, the request finds no game connection. The player
    // flag is still needed, or MissionCliSetLanguage would return before trying to send and no
    // line would appear.
    GcGameSendSetTapForTest(nullptr);
    LogCapture lines;
    MissionCliSetPlayerFlags(PLAYER_FLAG_CONNECTED, 0);
    MissionCliSetLanguage(1);
    EXPECT_EQ(lines.Count(u"Mission: message 148 dropped: no game connection"), 1u);
}

struct MapAccept {
    // A frame procedure is a plain function and cannot capture anything, so the wanted answer is
    // kept in a static. It outlives a test and must be set before each message whose answer
    // matters.
    static uint32_t& Accept() {
        static uint32_t accept;
        return accept;
    }
    static int32_t Proc(const FrameMsgHdr* hdr, uintptr_t wparam, uintptr_t) {
        // Word 7 of the message is a pointer to the sender's answer. Writing 1 through it accepts
        // the map; leaving it untouched refuses it, so the sender sees the answer as soon as the
        // broadcast returns.
        if (hdr->msgId == MISSION_UI_LOAD_MAP && Accept())
            **reinterpret_cast<uint32_t* const*>(reinterpret_cast<const uintptr_t*>(wparam) + 7) = 1;
        return 0;
    }
};

TEST_F(MsCliTest, TheMapFileIsAnnouncedAndAnsweredByItsAcceptance) {
    UiMsgLog log({{MISSION_UI_LOAD_MAP, 8, 1}});  // also makes the root
    FrameId  receiver = FrameCreate(0, 0, 0, MapAccept::Proc, 0, nullptr);
    FrameRegisterMsg(receiver, MISSION_UI_LOAD_MAP);
    EnterGameMap(33);
    MapAccept::Accept() = 0;
    // The time is little-endian, so a 1 in the last byte means 2 to the power of 56, the bound
    // that the server time must exceed below.
    uint8_t time[8] = {0, 0, 0, 0, 0, 0, 0, 0x01};
    Recv({405, 0x1234, Bits(100.5f), Bits(-20.25f), 0, 255, 6, reinterpret_cast<MsgSlot>(time)});
    EXPECT_EQ(SentIds(), (std::vector<uint32_t>{140}));
    auto loads = log.Of(MISSION_UI_LOAD_MAP);
    ASSERT_EQ(loads.size(), 1u);
    char16_t name[4];
    FileIdToName(0x1234, name);
    EXPECT_EQ(loads[0].texts[0], std::u16string(name));
    EXPECT_EQ(loads[0].words[1], 33u);
    EXPECT_EQ(loads[0].words[2], 1u);
    EXPECT_EQ(loads[0].words[3], std::bit_cast<uint32_t>(100.5f));
    EXPECT_EQ(loads[0].words[4], std::bit_cast<uint32_t>(-20.25f));
    // The angle comes as a byte, and 255 stands for a full turn. The words are compared bit for
    // bit, so this must multiply and divide in the same order as the client; a rearranged formula
    // could round differently.
    EXPECT_EQ(loads[0].words[5], std::bit_cast<uint32_t>(2.0f * 255.0f * 3.1415927f / 255.0f));
    EXPECT_EQ(loads[0].words[6], 6u);
    EXPECT_GT(MissionCliGetServerTime(), uint64_t(1) << 56);

    Sent().clear();
    MapAccept::Accept() = 1;
    // The same file is answered with 140 when refused and with 144 when accepted, so the server
    // learns from the message id whether the client can go on with the map.
    Recv({405, 0x1234, Bits(1), Bits(2), 0, 0, 0, reinterpret_cast<MsgSlot>(time)});
    ASSERT_EQ(SentIds(), (std::vector<uint32_t>{144}));
    EXPECT_EQ(Sent()[0].size(), 20u);
    // 420 loads without asking for the reply.
    Sent().clear();
    Recv({420, 5, 40, 0, 2, 1, 0, 0x99, Bits(1), Bits(2), 0, 0, 0, Text(u"Ayla"),
          reinterpret_cast<MsgSlot>(time)});
    EXPECT_TRUE(Sent().empty());
    EXPECT_EQ(MissionCliGetMissionId(), 40u);
    EXPECT_EQ(std::u16string(MissionCliGetCharacterName()), u"Ayla");
    FrameDestroy(receiver);
}


// Without a receiver the map file is taken as unusable: it leaves the
// archive so that the download fetches it again; an id the archive does not
// hold deletes nothing.
TEST_F(MsCliTest, AnUnacceptedMapFileLeavesTheArchive) {
    TempFolder folder;
    HArchive   archive = ArchiveOpen(folder.PathW("Kv.dat"), FILE_OPEN_READ | FILE_OPEN_WRITE);
    // 0x1234 is the file the server will name. 0x1235 is a neighbour that must survive, which
    // shows that only the refused file is deleted.
    for (FileId id : {0x1234u, 0x1235u}) {
        HFile file = FileOpenIdInArchive(archive, id, 0, FILE_OPEN_WRITE, nullptr);
        ASSERT_TRUE(file);
        FileWrite(file, "map", 3);
        HandleClose(HandleRecOf(file));
    }
    // The default archive is the default context's to set.
    auto setDefault = [this](HArchive a) {
        PropContextSet(nullptr);
        FileArchiveSetDefault(a);
        PropContextSet(m_context);
    };
    setDefault(archive);
    EnterGameMap();
    uint8_t time[8] = {};
    Recv({405, 0x1234, Bits(1), Bits(2), 0, 0, 0, reinterpret_cast<MsgSlot>(time)});
    // This id is not in the archive. It is still answered with 140 like the first one, so the
    // reply does not depend on whether there was a file to delete.
    Recv({405, 0x7777, Bits(1), Bits(2), 0, 0, 0, reinterpret_cast<MsgSlot>(time)});
    EXPECT_EQ(SentIds(), (std::vector<uint32_t>{140, 140}));
    EXPECT_FALSE(FileIdExists(nullptr, 0x1234, 0));
    EXPECT_TRUE(FileIdExists(nullptr, 0x1235, 0));
    // The order matters: the archive stops being the default before it is closed, so no later
    // lookup goes to a closed handle, and its pending work is waited for first. Closing it here
    // also releases the file before the temporary folder is destroyed.
    setDefault(nullptr);
    ExeFileArchiveWaitIdle(FileGetExeFile(archive));
    HandleClose(HandleRecOf(archive));
}

} // namespace
