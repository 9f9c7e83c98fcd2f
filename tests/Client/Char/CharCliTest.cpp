// The character client's context: player records, the controlled player,
// groups, the reset and the context's life with a thread's module context.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "Base/Rtl/Prop.h"
#include "Client/Char/CharUiMsg.h"
#include "Client/Char/Cli/ChCliContext.h"
#include "Client/Mission/Cli/MsCliApi.h"
#include "Net/Msg/MsgCodec.h"
#include "Net/Msg/MsgSchemas.h"
#include "support/GameMsgTest.h"
#include "support/UiMsgLog.h"

namespace {

// The protocol number SetUp opens for this suite. Just the mission client's handlers are
// registered on it, so the tests change character state by direct calls.
constexpr uint32_t kCliProtocol = 0x3F;

// Tests reach the character state through CharCliGetContext and the CharCli functions. SetUp opens
// the protocol and TearDown closes it around each test, so a record made in one test must not be
// counted on in the next.
class CharCliTest : public GameMsgTest {
protected:
    void SetUp() override { OpenProtocol(kCliProtocol, {MissionCliRegisterMessages}); }
    void TearDown() override { CloseProtocol(); }

    // The mission client learns the local player from the map entry message.
    void SetLocalPlayer(PlayerId playerId) {
        // The first slot is the message id and the second the player id. ASSERT_NO_FATAL_FAILURE
        // is needed because a failed ASSERT inside Recv would leave just that function and let
        // this one run on.
        ASSERT_NO_FATAL_FAILURE(Recv({409, playerId, 10, MISSION_MAP_GAME, 3, 2, 0}));
        ASSERT_EQ(MissionCliGetPlayerId(), playerId);
    }
};

TEST_F(CharCliTest, NoLocalPlayerAnswersZeroAndCreatesNothing) {
    EXPECT_EQ(CharCliAgentGetControlled(), 0u);
    EXPECT_EQ(CharCliPlayerGetCount(), 0u);
    EXPECT_EQ(CharCliIsPvpCharacter(), 0u);
    // The non-growing getters answer past the array without creating records.
    EXPECT_EQ(CharCliPlayerGetName(3), nullptr);
    EXPECT_EQ(CharCliPlayerGetAcctName(3), nullptr);
    EXPECT_EQ(CharCliPlayerGetBadge(3), 0u);
    EXPECT_FALSE(CharCliPlayerTestBadge(3, 1));
    EXPECT_EQ(CharCliPlayerGetDisplayTitle(3), 0u);
    // Counted again after the reads of player 3, since a getter that grew the array would have
    // left four records here.
    EXPECT_EQ(CharCliPlayerGetCount(), 0u);
}

// CharCliPlayerGetAgentId is a growing getter: asking for index 5 makes records 0 to 5, hence the
// count of 6. Callers that only want to look should use a getter that leaves the array alone.
TEST_F(CharCliTest, PlayerFiveOnAnEmptyArrayCreatesSixZeroedRecords) {
    EXPECT_EQ(CharCliPlayerGetAgentId(5), 0u);
    ASSERT_EQ(CharCliPlayerGetCount(), 6u);
    const TArray<CharCliPlayer>& players = CharCliGetContext()->playerArray;
    for (uint32_t p = 0; p < 6; ++p) {
        const CharCliPlayer& player = players[p];
        EXPECT_EQ(player.agentId, 0u);
        for (uint32_t w = 0; w < CHAR_PLAYER_DATA_WORDS; ++w)
            EXPECT_EQ(player.data[w], 0u);
        // The OR is zero only when all three fields are, so one expectation covers them.
        EXPECT_EQ(player.groupOwner | player.displayTitle | player.badges, 0u);
        EXPECT_EQ(player.group.members.Count(), 0u);
        // A new record is not just cleared memory: its member array must also be set up with its
        // growth step of 64.
        EXPECT_EQ(player.group.members.GrowthStep(), 64u);
        EXPECT_EQ(CharCliPlayerGetName(p), nullptr);
    }
    // Growing keeps what the earlier records hold.
    CharCliPlayerSetAgentId(2, 77);
    CharCliPlayerSetNames(2, u"coded", u"Ayla");
    // The group's address points into the player array, so it is used for this one call and
    // fetched again after the growth below.
    CharCliGroupAddMember(&CharCliGetContext()->playerArray[2].group, 4);
    // Index 40 takes the array from 6 records to 41, and record 2 must come through with its
    // agent, its names and its member list.
    EXPECT_EQ(CharCliPlayerGetAgentId(40), 0u);
    EXPECT_EQ(CharCliPlayerGetCount(), 41u);
    EXPECT_EQ(CharCliPlayerGetAgentId(2), 77u);
    EXPECT_EQ(std::u16string(CharCliPlayerGetAcctName(2)), u"Ayla");
    EXPECT_EQ(CharCliGetContext()->playerArray[2].group.members[0], 4u);
}

// CharCliPlayerGetName answers with the rename only for the local player, here 3. Player 4 keeps
// the name of its own record, and 9, past the records, still gets null.
TEST_F(CharCliTest, TheControlledPlayersRenameWins) {
    SetLocalPlayer(3);
    // The first text is what CharCliPlayerGetName returns, the second what
    // CharCliPlayerGetAcctName returns.
    CharCliPlayerSetNames(3, u"record name", u"plain");
    CharCliPlayerSetNames(4, u"other", u"other plain");
    EXPECT_EQ(std::u16string(CharCliPlayerGetName(3)), u"record name");
    CharCliSetControlledName(u"server rename");
    EXPECT_EQ(std::u16string(CharCliPlayerGetName(3)), u"server rename");
    EXPECT_EQ(std::u16string(CharCliPlayerGetName(4)), u"other");
    EXPECT_EQ(CharCliPlayerGetName(9), nullptr);
    CharCliPlayerSetAgentId(3, 1234);
    // The controlled agent is found in two steps: the local player id 3, then the agent id 1234
    // stored in that player's record.
    EXPECT_EQ(CharCliAgentGetControlled(), 1234u);
}

// Named for death tests: GoogleTest runs them first, their children forked.
using CharCliDeathTest = CharCliTest;

TEST_F(CharCliDeathTest, PlayerIdsWithClassBitsAreRefused) {
    // The largest player id is answered by the non-growing getters.
    EXPECT_EQ(CharCliPlayerGetName(0x0FFFFFFF), nullptr);
    // These reads must not grow the array: a growing getter given 0x0FFFFFFF would ask for
    // 268435456 records.
    EXPECT_EQ(CharCliPlayerGetBadge(0x0FFFFFFF), 0u);
    EXPECT_DEATH(CharCliPlayerGetName(0x10000000), "playerId & CHAR_CLASS_BASE_MASK");
    // The growing getter has to make the same check before it sizes the array from the id.
    EXPECT_DEATH(CharCliPlayerGetAgentId(CHAR_CLASS_PLAYER_BASE | 1), "playerId & CHAR_CLASS_BASE_MASK");
}

TEST_F(CharCliTest, PvpAndBadgesComeFromTheRecord) {
    CharCliSetControlledPlayer(2);
    // CharCliPlayerGetRecord creates record 2 if it is missing, so it has to come before the next
    // line indexes the array directly.
    CharCliPlayerGetRecord(2)[4] = 1u << 11;
    CharCliGetContext()->playerArray[2].badges = 1u << 5;
    // The flag is bit 11 of data word 4, and the answer is brought down to 1 rather than returned
    // as 2048.
    EXPECT_EQ(CharCliIsPvpCharacter(), 1u);
    EXPECT_TRUE(CharCliPlayerTestBadge(2, 5));
    EXPECT_TRUE(CharCliPlayerTestBadge(2, 37));  // the badge is taken modulo 32
    EXPECT_FALSE(CharCliPlayerTestBadge(2, 4));
}

TEST_F(CharCliTest, GroupsTellTheInterfaceOncePerMember) {
    // With no words listed for the code, words[0] of an entry is the value broadcast itself, here
    // a member's player id.
    UiMsgLog log({{CHAR_UI_GROUP_MEMBER, 0, 0}});
    // Makes records 0 to 6, so that 2 and 5 can be indexed below.
    CharCliPlayerGetAgentId(6);
    // A record can point at another player's group: CharCliPlayerGetGroup(5) follows groupOwner
    // and returns the group in record 2, not the one in record 5.
    CharCliGetContext()->playerArray[5].groupOwner = 2;
    CharCliGroup* group = CharCliPlayerGetGroup(5);
    ASSERT_EQ(group, &CharCliGetContext()->playerArray[2].group);
    for (PlayerId p : {2u, 5u, 6u, 4u})
        CharCliGroupAddMember(group, p);
    // The list goes from 2, 5, 6, 4 to 2, 4, 6, so code that walks a group can't count on the
    // order of joining.
    CharCliGroupRemoveMember(group, 5);  // the last member takes its place
    CharCliGroupRemoveMember(group, 9);  // not a member: nothing
    ASSERT_EQ(group->members.Count(), 3u);
    EXPECT_EQ(group->members[1], 4u);
    // Setting the group is what tells the interface, once per member in array order. The three log
    // entries are all from here: adding and removing members broadcast nothing.
    CharCliGroupSet(group, 2, 0xAB);
    EXPECT_EQ(group->owner, 2u);
    EXPECT_EQ(group->value, 0xABu);
    ASSERT_EQ(log.entries.size(), 3u);
    EXPECT_EQ(log.entries[0].words[0], 2u);
    EXPECT_EQ(log.entries[1].words[0], 4u);
    EXPECT_EQ(log.entries[2].words[0], 6u);
}

TEST_F(CharCliTest, ResetKeepsTheAccountsStateAndEmptiesTheGames) {
    // The same pointer is read after the reset, which clears the context in place rather than
    // making another.
    CharCliContext* c = CharCliGetContext();
    c->mapBits.Add(0x12345678);
    c->mapDims[0] = 32;
    c->mapDims[1] = 1;
    for (auto& bits : c->mapProgressBits)
        bits.Add(0x5A);
    c->mapExtraBits.Add(1);
    c->mapUnlockBits.Add(2);
    c->questCompletedBits.Add(0x80);
    c->scoreTables.SetCount(1);
    c->scoreTables[0].Add({{9, 9, 9}});
    c->displayTitleArray.SetCount(1);
    // The four entries get 100 to 103, so the check after the reset can tell that the first three
    // were zeroed and the last one kept its own value.
    for (uint32_t i = 0; i < 4; ++i)
        c->faction[i] = 100 + i;
    c->activeQuest = 0xFFFFFFFF;
    c->stat[14][1] = 5;
    c->challengeSortArray.SetCount(1);
    CharCliPlayerSetNames(3, u"x", u"y");
    CharCliSetControlledPlayer(3);
    CharCliSetControlledName(u"z");
    // The length 3 counts the two letters and the closing zero.
    c->textAccum[0].Add(u"ab", 3);

    CharCliReset();

    EXPECT_EQ(c->mapBits.Count(), 1u);
    EXPECT_EQ(c->mapBits[0], 0x12345678u);
    EXPECT_EQ(c->mapDims[0], 32u);
    for (auto& bits : c->mapProgressBits)
        EXPECT_EQ(bits.Count(), 1u);
    // Each of the three arrays held one word, so a sum of 3 shows that none was emptied.
    EXPECT_EQ(c->mapExtraBits.Count() + c->mapUnlockBits.Count() + c->questCompletedBits.Count(), 3u);
    EXPECT_EQ(c->scoreTables.Count(), 1u);
    EXPECT_EQ(c->displayTitleArray.Count(), 1u);
    EXPECT_EQ(c->faction[0] | c->faction[1] | c->faction[2], 0u);
    EXPECT_EQ(c->faction[3], 103u);
    EXPECT_EQ(c->activeQuest, 0u);
    EXPECT_EQ(c->stat[14][1], 0u);
    EXPECT_EQ(c->challengeSortArray.Count(), 0u);
    // Players belong to the game and not to the account: their records go altogether, as do the
    // controlled player and the rename.
    EXPECT_EQ(CharCliPlayerGetCount(), 0u);
    EXPECT_EQ(c->controlledPlayerId, 0u);
    EXPECT_EQ(CharCliGetControlledName(), nullptr);
    EXPECT_EQ(c->textAccum[0].Count(), 0u);
    // Positions go back to "none reported".
    EXPECT_TRUE(std::isinf(std::bit_cast<float>(c->moveTarget.x)));
    // Positions are stored as raw 32-bit words, so the bits are reinterpreted and not converted.
    // Infinity serves as the mark because zero is an ordinary coordinate.
    EXPECT_TRUE(std::isinf(std::bit_cast<float>(c->pendingMove.y)));
}

// Under AddressSanitizer: every member holds memory when the thread's module
// context goes away, and nothing is left behind.
TEST(CharCliContextLife, EveryFilledMemberIsFreedWithTheModuleContext) {
    // The order matters: the module context is created and made the thread's current one before
    // CharCliGetContext, which then puts the character context into its slot.
    PropContext* context = PropContextCreate(PROP_CONTEXT_INTERACTIVE);
    PropContextSet(context);
    CharCliContext* c = CharCliGetContext();
    // Being in the slot is what ties the character context's life to the module context, so that
    // destroying the latter also frees the former.
    ASSERT_EQ(PropContextGetSlot(PROP_SLOT_CHAR), c);
    // Allocated with calloc, so the context has to release it with free; AddressSanitizer can
    // report a release of the wrong kind.
    c->acctNameData = static_cast<CharCliAcctNameData*>(std::calloc(1, sizeof(CharCliAcctNameData)));
    for (auto* a : {&c->textAccum[0], &c->textAccum[1], &c->controlledName})
        a->Add(u"text", 5);
    // A braced list in a range-for needs pointers of a single type, so members are grouped by the
    // type of their array. A new owning member should be filled in this test too, or its release
    // goes unchecked.
    for (auto* a : {&c->accumIntList[0], &c->accumIntList[1], &c->accumWordList, &c->questCompletedBits,
                    &c->requestedFileIds, &c->trackedAgentSet,
                    &c->mapBits, &c->skillAdrenalineUpdateArray,
                    &c->skillInventory.available, &c->skillInventory.owned,
                    &c->wordArray})
        a->Add(1);
    // Filling the second element, not the first, shows that the release goes through the whole
    // array and frees what each element owns.
    c->titleArray.SetCount(2);
    c->titleArray[1].name.Add(u"title", 6);
    c->displayTitleArray.SetCount(1);
    c->displayTitleArray[0].name.Add(u"shown", 6);
    c->observer.teamScores.Add({1.0f, 2});
    c->scoreTables.SetCount(2);
    c->scoreTables[1].Add({{1, 2, 3}});
    c->displayArray.Add({1, 2, 3});
    c->agentValueList.Add({1, 2});
    c->bundleList.SetCount(1);
    // Setting flags for class 2 grows the array, which makes the direct use of index 2 below
    // valid.
    CharCliMonsterClassSetFlags(2, 0x10);
    c->monsterClassArray[2].className.Add(u"name", 5);
    c->monsterClassArray[2].compositeIds.Add(7);
    c->challengeSortArray.SetCount(1);
    c->questGroupArray.SetCount(1);
    c->markerArray.SetCount(2);
    for (auto* a : {&c->mapProgressBits[0], &c->mapProgressBits[1], &c->mapProgressBits[2], &c->mapProgressBits[3],
                    &c->mapExtraBits, &c->mapUnlockBits})
        a->Add(1);
    c->accumMapInitData.Add(1);
    c->mapImageData.Add(1);
    c->accumData.Add({{1, 2, 3, 4, 5, 6, 7, 8}});
    c->soundArray.Add(nullptr);
    CharCliAgentInfoGrow(6)->name.Add(u"name", 5);
    c->skillInventory.m_inventoryCountSortArray.Add(CharCliSkillCount{5, 2});
    // Single variables stand in for arrays of one element: the loads below take their addresses
    // with a count of 1.
    uint32_t rank = 2, kind = 1;
    CharCliAttribSetPoints(9, 4, 4);
    CharCliAttribLoad(9, 1, &kind, &rank, &rank);
    CharCliProfessionSet(9, 1, 2, 0);
    const SkillId skill = 5;
    CharCliSkillbarLoad(9, 1, &skill, &rank, 1);
    CharCliSkillbarPendingAdd(9, 5, 2);
    CharCliAgentPoolsSetState(3, 0);
    CharCliMoraleSet(5, 1);
    BuffSourceAdd(3, 9, 5, 0, 1);
    BuffTargetAdd(3, 9, 5, 0, 1);
    // The list has one entry, matching the count of 1 before it in the record; the next list is
    // empty, with count 0 and null pointers.
    const uint32_t heroList[] = {4};
    HeroDataAdd({1, 1, 0, 0, 0, 0, 0, 0, 1, heroList, 0, nullptr, nullptr});
    HeroActivate(1, 8, 0, 0);
    PetAdd(7, 9, u"pet", 0, 0, 0);
    // Creates player record 4, whose group the next line fills.
    CharCliPlayerSetNames(4, u"coded", u"plain");
    CharCliGroupAddMember(&c->playerArray[4].group, 1);
    // The thread lets go of the context before it is destroyed, so nothing can reach it through
    // the thread afterwards. No expectation follows: the sanitizer's report is the check.
    PropContextSet(nullptr);
    PropContextDestroy(context);
}

} // namespace
