// Allegiance and skill targets over characters made by the agent world (the
// table of every team and class kind, the table of every target kind), and
// the class answers' edge cases: hidden composites, names by player, hero
// and class, and agents of no class or never described.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "Client/AgentView/AvCharStandIn.h"
#include "Client/Char/CharMsg.h"
#include "Client/Char/Cli/ChCliContext.h"
#include "Client/Const/ConstHero.h"
#include "Client/Mission/Cli/MsCliInt.h"
#include "Client/Party/Cli/PartyCli.h"
#include "Engine/Agent/AgentInt.h"
#include "support/GameMsgTest.h"

namespace {

constexpr uint32_t kTgProtocol = 0x3A;
constexpr uint32_t kTgOwnTeam  = 0x77;
constexpr uint32_t kTgOtherTeam = 0x99;
constexpr PlayerId kTgPlayer   = 7;
constexpr PlayerId kTgMember   = 3;  // a player in the own party
constexpr AgentId  kTgSelf     = 1;

// Each test starts from the same state: player 7 is the controlled player, on team 0x77, with
// agent 1 as its character. Set-up only records that agent id; a test that needs agent 1 to exist
// must create it itself.
class ChCliTarget : public GameMsgTest {
protected:
    void SetUp() override {
        OpenProtocol(kTgProtocol, {AgentRegisterMessages, PartyCliRegisterMessages, CharMsgRegisterMessages});
        AgentSetWorldRect({0, 0, 4096, 4096});
        CharCliSetControlledPlayer(kTgPlayer);
        CharCliGetContext()->playerTeamToken = kTgOwnTeam;
        MissionCliContext()->m_playerId      = kTgPlayer;
        CharCliPlayerSetAgentId(kTgPlayer, kTgSelf);
    }
    void TearDown() override {
        // The agents go first, while the protocol they were made under is still open.
        AgentClearAll(1);
        CloseProtocol();
    }

    // ASSERT_TRUE returns from this function only, so callers wrap the call in
    // ASSERT_NO_FATAL_FAILURE to stop the test as well. The x coordinate is ten times the id:
    // agent 219 stands at 2190, within the 4096-wide world rect. An id above 409 would fall
    // outside it.
    static void TgCreate(AgentId id, uint32_t classId, uint32_t token) {
        AgentCreateParams p{};
        p.id          = id;
        p.classData   = classId;
        p.agentDef    = KV_AGENTDEF_CHAR;
        p.point       = {{float(10 * id), 100}, 0, nullptr};
        p.facing      = {1, 0};
        p.facingMode  = 1;
        p.maxSpeed    = 100;
        p.moveSpeed   = 1;
        p.teamToken   = token;
        p.targetPoint = p.segmentPoint = PathPointInvalid();
        ASSERT_TRUE(AgentMsgCreate(p)) << id;
    }
    // A monster class of the flags, its index past the ones made before.
    uint32_t TgMonster(uint32_t flags) {
        // The counter is raised before use, so the first class has index 1. It then stays at the
        // newest class's index, which is how the tests below reach that class in monsterClassArray
        // through m_classes.
        CharCliMonsterClassSetFlags(++m_classes, flags);
        return CHAR_CLASS_MONSTER_BASE | m_classes;
    }
    // The status is a set of bits. In the target table below, 0x10 marks the dead and 0x14 is the
    // same with bit 0x4 added.
    static void TgStatus(AgentId agent, uint32_t status) {
        CharCliAgentSetStatus(CharCliAgentFind(agent), status);
    }

    uint32_t m_classes = 0;
};

// ---- Allegiance ----

TEST_F(ChCliTarget, AllegianceOverEveryTeamAndClassKind) {
    TgCreate(kTgSelf, CHAR_CLASS_PLAYER_BASE | kTgPlayer, kTgOwnTeam);
    const uint32_t teams[] = {kTgOwnTeam, 0x616E696D /* anim */, 0x6E6F6E63 /* nonc */, 0x6E6F6E6E /* nonn */,
                              kTgOtherTeam};
    // Class kinds: a player, then monsters of the flags.
    const uint32_t flags[] = {0, 0x10, 0x20, 0x100, 0x200, 0x300};
    // Rows follow teams and columns follow the class kinds, the player first. Only on the own team
    // does the class matter: flag 0x100 gives 5 and 0x200 gives 6, and with both set (0x300) the
    // answer is 6, so 0x200 wins. In the other rows the team alone decides.
    const uint32_t want[5][7] = {
        {1, 4, 1, 1, 5, 6, 6},  // own team
        {2, 2, 2, 2, 2, 2, 2},
        {6, 6, 6, 6, 6, 6, 6},
        {6, 6, 6, 6, 6, 6, 6},
        {3, 3, 3, 3, 3, 3, 3},
    };
    // Player 20 is not the controlled player, so the first column tests another player. The
    // remaining six slots are filled from flags, shifted by one.
    uint32_t classes[7] = {CHAR_CLASS_PLAYER_BASE | 20};
    for (uint32_t k = 0; k < 6; ++k)
        classes[k + 1] = TgMonster(flags[k]);
    // Each team and kind pair gets its own agent, ids 100 to 134. After the loops the variable is
    // 135, one past the last id, which is the count that agentInfoArray must have to cover agent
    // 134.
    AgentId agent = 100;
    for (uint32_t t = 0; t < 5; ++t)
        for (uint32_t k = 0; k < 7; ++k, ++agent) {
            ASSERT_NO_FATAL_FAILURE(TgCreate(agent, classes[k], teams[t]));
            EXPECT_EQ(CharCliAgentGetAllegiance(agent), want[t][k]) << "team " << t << " kind " << k;
            // Every allegiance in the table counts as friendly except 3, so 2 and 6 do too.
            EXPECT_EQ(CharCliAllegianceIsFriendly(want[t][k]), want[t][k] != 3);
        }
    // Asking grows the agent info to cover the agent.
    EXPECT_EQ(CharCliGetContext()->agentInfoArray.Count(), agent);
}

// The tap lambda captures nothing, so it needs somewhere outside the test body to store its calls.
// The list outlives a test and must be cleared before use.
std::vector<std::vector<uint32_t>>& TgAllegianceCalls() {
    static std::vector<std::vector<uint32_t>> s_calls;
    return s_calls;
}

// A team change reaches the character's view as its new allegiance.
TEST_F(ChCliTarget, ATeamChangeHandsTheNewAllegianceToTheView) {
    // The class has flag 0x100, so the return to the own team must give 5; a class without flags
    // would give 4.
    ASSERT_NO_FATAL_FAILURE(TgCreate(60, TgMonster(0x100), kTgOwnTeam));
    TgAllegianceCalls().clear();
    // Installed after the agent is made, so the list holds only calls caused by the token changes.
    // Calls of other names are passed over.
    AvCharStandInSetTapForTest([](const char call[], uint32_t count, const uint32_t args[]) {
        if (std::string(call) == "AvCharSetAllegiance")
            TgAllegianceCalls().push_back(std::vector<uint32_t>(args, args + count));
    });
    // The agent starts on the own team, so the other team comes first and every step is a real
    // change. The notifications are delivered inside the loop, so each token is handled before the
    // next replaces it.
    for (uint32_t token : {kTgOtherTeam, 0x616E696Du, kTgOwnTeam}) {
        AgentFind(AgentContextGet(), WORLD_CLIENT, 60)->SetTeamToken(token);
        AgentNotifyDeliver(AgentContextGet());
    }
    // Removed before the comparison, so the tear-down's clearing of agents cannot add to the list.
    AvCharStandInSetTapForTest(nullptr);
    EXPECT_EQ(TgAllegianceCalls(), (std::vector<std::vector<uint32_t>>{{60, 3}, {60, 2}, {60, 5}}));
}

// ---- Skill targets ----

// Named for death tests: GoogleTest runs them first, their children forked.
using ChCliTargetDeathTest = ChCliTarget;

// Each row is an agent with its class, team and status, checked against every target kind. Party,
// agents, statuses and pets are all in place before the first check, since the answer for one
// agent can depend on any of them.
TEST_F(ChCliTargetDeathTest, EveryTargetKindOverLivingDeadSelfFriendlyHostilePetsPartyAndClassFlags) {
    // The own party 7: the player kTgMember and a henchman agent.
    constexpr AgentId kHenchman = 210;
    Recv({466, 7});
    Recv({459, 7, kTgMember, 0});
    Recv({447, 7, kHenchman, Text(u"Hench"), 1, 2});
    Recv({467, 7});
    Recv({434, 7, 1});
    // Without the roster the two party rows would fail at kind 6 for a reason unrelated to
    // targeting, so the test stops here instead.
    ASSERT_TRUE(PartyCliFindRosterPlayer(0, kTgMember));

    struct Row {
        const char* what;
        AgentId     agent;
        uint32_t    classId;
        uint32_t    team;
        uint32_t    status;
        // The character at position k is the answer for kind k, '1' meaning valid.
        // "01111000000000000-00" accepts kinds 1 to 4 only, and the dash holds the place of 17 so
        // that 18 and 19 keep their positions.
        const char* valid;  // kinds 0..19; 17 is no kind
    };
    // Shared by the rows without class flags, so their differences come from team, status, pet
    // owner or party alone.
    const uint32_t plain = TgMonster(0);
    // Rows are best read in pairs. Friendly dead accepts kind 15 only; a dead own pet adds kind 7,
    // a dead party member adds kind 6, and a dead 0x8 class adds kind 11. Status 0x14 takes kind
    // 11 away again, so bit 0x4 rules it out. Flag 0x100 adds kind 14 and flag 0x200 adds kind 9.
    // Flag 0x4000 adds 18 and 19 on the own team but only 19 when hostile.
    const Row rows[] = {
        {"self living", kTgSelf, CHAR_CLASS_PLAYER_BASE | kTgPlayer, kTgOwnTeam, 0, "11010000000010000-00"},
        {"friendly living", 202, plain, kTgOwnTeam, 0, "01111000000000000-00"},
        {"friendly dead", 203, plain, kTgOwnTeam, 0x10, "00000000000000010-00"},
        {"hostile living", 204, plain, kTgOtherTeam, 0, "01100100000000001-00"},
        {"hostile dead", 205, plain, kTgOtherTeam, 0x10, "00000000000000000-00"},
        {"own pet dead", 206, plain, kTgOwnTeam, 0x10, "00000001000000010-00"},
        {"own pet living", 207, plain, kTgOwnTeam, 0, "01111000000000000-00"},
        {"another's pet dead", 208, plain, kTgOwnTeam, 0x10, "00000000000000010-00"},
        {"party player dead", 209, CHAR_CLASS_PLAYER_BASE | kTgMember, kTgOwnTeam, 0x10, "00000010000000010-00"},
        {"party henchman dead", kHenchman, plain, kTgOwnTeam, 0x10, "00000010000000010-00"},
        {"other player living", 211, CHAR_CLASS_PLAYER_BASE | 4, kTgOwnTeam, 0, "01111000000011000-00"},
        {"0x8 dead", 212, TgMonster(0x8), kTgOwnTeam, 0x10, "00000000000100010-00"},
        {"0x8 dead, status 0x4", 213, TgMonster(0x8), kTgOwnTeam, 0x14, "00000000000000010-00"},
        {"0x8 living", 214, TgMonster(0x8), kTgOwnTeam, 0, "01111000000000000-00"},
        {"0x100 living", 215, TgMonster(0x100), kTgOwnTeam, 0, "01111000000000100-00"},
        {"0x200 living hostile", 216, TgMonster(0x200), kTgOtherTeam, 0, "01100100010000001-00"},
        {"0x4000 living", 217, TgMonster(0x4000), kTgOwnTeam, 0, "01111000000000000-11"},
        {"0x4000 living hostile", 218, TgMonster(0x4000), kTgOtherTeam, 0, "01100100000000001-01"},
        {"0x4000 dead", 219, TgMonster(0x4000), kTgOwnTeam, 0x10, "00000000000000010-00"},
    };
    for (const Row& row : rows) {
        ASSERT_NO_FATAL_FAILURE(TgCreate(row.agent, row.classId, row.team));
        TgStatus(row.agent, row.status);
    }
    // Pets 206 and 207 belong to the player's own agent and 208 to agent 99. Of the two dead ones,
    // only 206 is valid for kind 7.
    PetAdd(206, kTgSelf, u"Own", 0, 0, 0);
    PetAdd(207, kTgSelf, u"Own", 0, 0, 0);
    PetAdd(208, 99, u"Other", 0, 0, 0);
    auto check = [](const Row& row) {
        for (uint32_t kind = 0; kind < 20; ++kind) {
            // Kind 17 asserts, so it is left out here and covered by the death checks at the end.
            if (kind != 17) {
                EXPECT_EQ(CharCliTargetIsValid(kind, row.agent), row.valid[kind] == '1')
                    << row.what << ", kind " << kind;
            }
        }
    };
    // Runs while the player's character is alive; its status is changed only afterwards.
    for (const Row& row : rows)
        check(row);
    // The player's own character dead.
    TgStatus(kTgSelf, 0x10);
    // The check reads only the label, the agent and the expected string, so the zero class, team
    // and status have no effect. Dead, the character loses even kinds 0, 1, 3 and 12, which it
    // accepted alive.
    check({"self dead", kTgSelf, 0, 0, 0, "00000000000000000-00"});

    // No target, an agent that is no character, and no controlled character
    // are no valid targets.
    EXPECT_FALSE(CharCliTargetIsValid(1, 0));
    EXPECT_FALSE(CharCliTargetIsValid(1, 999));
    // Agent 202 was valid for kind 1 in the table, so the refusal can only come from the missing
    // controlled character. The id is put back so that the kind is the only thing wrong in the
    // death checks.
    CharCliPlayerSetAgentId(kTgPlayer, 0);
    EXPECT_FALSE(CharCliTargetIsValid(1, 202));
    CharCliPlayerSetAgentId(kTgPlayer, kTgSelf);
    // Both ends of the rule are covered: 17 is a gap inside the range and 20 is the first number
    // past it. The text must appear in the dying child's error output.
    EXPECT_DEATH(CharCliTargetIsValid(17, 202), "targetType");
    EXPECT_DEATH(CharCliTargetIsValid(20, 202), "targetType");
}

// ---- Names, classes and composites ----

TEST_F(ChCliTarget, CompositesHiddenByBitAreSkipped) {
    const uint32_t cls = TgMonster(0);
    TArray<uint32_t>& ids = CharCliGetContext()->monsterClassArray[m_classes].compositeIds;
    for (uint32_t id : {11u, 12u, 13u, 14u})
        ids.Add(id);
    ASSERT_NO_FATAL_FAILURE(TgCreate(30, cls, kTgOwnTeam));
    // Bit n hides the composite at position n, not the one with id n. 0b101 sets bits 0 and 2, so
    // 11 and 13 are hidden while 12 and 14 remain.
    CharCliAgentOnEvent(CharCliAgentFind(30), 13, 0, 0b101);
    std::vector<uint32_t> shown;
    uint32_t              it = 0, id = 0;
    while (CharCliCharacterEnumCompositeData(30, &it, &id))
        shown.push_back(id);
    EXPECT_EQ(shown, (std::vector<uint32_t>{12, 14}));
    // The iterator counts positions, hidden ones included: two ids were shown, yet it ends at 4.
    EXPECT_EQ(it, 4u);
    // A player shows no class composites.
    ASSERT_NO_FATAL_FAILURE(TgCreate(31, CHAR_CLASS_PLAYER_BASE | 3, kTgOwnTeam));
    // Rewound so that the refusal comes from the player class and not from an iterator already at
    // its end.
    it = 0;
    EXPECT_FALSE(CharCliCharacterEnumCompositeData(31, &it, &id));
}

// A player who leaves with a character takes it out of the tables as 62
// would; the names stay.
TEST_F(ChCliTarget, APlayerLeavingWithAnAgentRemovesItAndKeepsTheNames) {
    Recv({89, 3, 70, 0, 1, 0, 0, Text(u"Leaver")});
    Recv({113, 70});
    Recv({154, 70, 0x64000000});
    Recv({177, 3, 5});
    // The agent must be in the set beforehand, or the zero count after message 90 would prove
    // nothing.
    ASSERT_EQ(CharCliGetContext()->trackedAgentSet.Count(), 1u);
    Recv({90, 3});
    EXPECT_EQ(CharCliGetContext()->trackedAgentSet.Count(), 0u);
    // The array is indexed by agent id, so the entry for 70 is still there to read; its word is
    // zeroed.
    EXPECT_EQ(CharCliGetContext()->agentInfoArray[70].words[12], 0u);
    EXPECT_EQ(CharCliPlayerGetAgentId(3), 0u);
    EXPECT_EQ(CharCliPlayerGetRecord(3)[4], 0u);
    EXPECT_EQ(CharCliGetContext()->playerArray[3].groupOwner, 0u);
    EXPECT_EQ(std::u16string(CharCliPlayerGetAcctName(3)), u"Leaver");
    EXPECT_TRUE(CharCliPlayerGetName(3));
    EXPECT_EQ(CharCliGetDroppedCount(), 0u);
}

// A class's composites replaced by none leave it with none.
TEST_F(ChCliTarget, NoCompositeIdsEmptyTheClass) {
    static const uint32_t ids[] = {1, 2};
    // The slot carries the array's address, with the element count in the slot before it.
    Recv({87, 9, 2, reinterpret_cast<MsgSlot>(ids)});
    ASSERT_EQ(CharCliMonsterClassGet(CHAR_CLASS_MONSTER_BASE | 9)->compositeIds.Count(), 2u);
    // The same pointer is sent with a count of 0, so the count alone must empty the list.
    Recv({87, 9, 0, reinterpret_cast<MsgSlot>(ids)});
    EXPECT_EQ(CharCliMonsterClassGet(CHAR_CLASS_MONSTER_BASE | 9)->compositeIds.Count(), 0u);
    EXPECT_EQ(CharCliGetDroppedCount(), 0u);
}

TEST_F(ChCliTarget, TheBundleListEndsWithNothing) {
    TArray<CharCliBundle>& bundles = CharCliGetContext()->bundleList;
    // Only the first entry gets a text. The second keeps an empty one, to show that an empty text
    // does not end the list.
    bundles.SetCount(2);
    bundles[0].value = 4;
    // Six characters: the five letters and the terminator.
    std::copy_n(u"Relic", 6, bundles[0].text);
    bundles[1].value = 5;
    uint32_t           it = 0;
    CharCliBundleEntry entry;
    ASSERT_TRUE(CharCliBundleEnum(&it, &entry));
    EXPECT_EQ(std::u16string(entry.text), u"Relic");
    EXPECT_EQ(entry.value, 4u);
    ASSERT_TRUE(CharCliBundleEnum(&it, &entry));
    EXPECT_EQ(std::u16string(entry.text), u"");
    // At the end the entry is overwritten with a null text and a zero value, so a caller can tell
    // it from the bundle whose text is empty. The iterator stays at 2.
    EXPECT_FALSE(CharCliBundleEnum(&it, &entry));
    EXPECT_EQ(entry.text, nullptr);
    EXPECT_EQ(entry.value, 0u);
    EXPECT_EQ(it, 2u);
}

// The answer 0 means not found, so player 0 cannot be reported even when its name matches. With
// players 4 and 6 sharing a name the answer is 4, and "Sam" shows that a prefix is no match.
TEST_F(ChCliTarget, FindByNameNeverAnswersPlayerZero) {
    CharCliPlayerSetNames(0, u"coded", u"Same");
    EXPECT_EQ(CharCliPlayerFindByName(u"Same"), 0u);
    CharCliPlayerSetNames(4, u"coded", u"Same");
    CharCliPlayerSetNames(6, u"coded", u"Same");
    EXPECT_EQ(CharCliPlayerFindByName(u"Same"), 4u);
    EXPECT_EQ(CharCliPlayerFindByName(u"Sam"), 0u);
    EXPECT_EQ(CharCliPlayerFindByName(nullptr), 0u);
}

// Names in their order; a hero numbered past the hero table, a class of no
// base or past its table, and an agent never described answer without
// asserting.
TEST_F(ChCliTarget, NamesAndTheAnswersOfNoClass) {
    // The encoded text is copied into the returned string because the buffer is destroyed when the
    // lambda returns.
    auto text = [](TextStringId id) {
        TArray<char16_t> buffer;
        return std::u16string(TextBufferEncodeString(&buffer, id));
    };
    const uint32_t cls = TgMonster(0);
    CharCliGetContext()->monsterClassArray[m_classes].className.Add(u"Beast", 6);
    // This word is the class's level, read back as 9 near the end of the test.
    CharCliGetContext()->monsterClassArray[m_classes].classData[7] = 9;
    for (AgentId a : {40u, 41u, 42u})
        ASSERT_NO_FATAL_FAILURE(TgCreate(a, cls, kTgOwnTeam));
    // Hero 2 is agent 41 and gets the hero table's name over its class name. CONST_HEROES is one
    // past the last hero, so agent 42 falls back to "Beast".
    CharCliGetContext()->heroArray.Add(CharCliHero{2, 41, 0, 0, 0, 0, 0, 0, 0});
    CharCliGetContext()->heroArray.Add(CharCliHero{CONST_HEROES, 42, 0, 0, 0, 0, 0, 0, 0});
    EXPECT_EQ(std::u16string(CharCliAgentGetName(40)), u"Beast");
    EXPECT_EQ(std::u16string(CharCliAgentGetName(41)), text(ConstHeroGet(2)->name));
    EXPECT_EQ(std::u16string(CharCliAgentGetName(42)), u"Beast");
    // String 3 is the name given when neither hero, player nor class supplies one.
    EXPECT_EQ(std::u16string(CharCliAgentGetName(999)), text(3));

    for (uint32_t bad : {0x50000001u, CHAR_CLASS_MONSTER_BASE | 40, CHAR_CLASS_PLAYER_BASE | 500}) {
        SCOPED_TRACE(bad);
        // The low byte keeps the ids small and apart: 0x50000001 gives agent 51 and monster index
        // 40 gives 90. Player index 500 is 0x1F4, whose low byte 244 gives 294.
        AgentId a = 50 + (bad & 0xFF);
        ASSERT_NO_FATAL_FAILURE(TgCreate(a, bad, kTgOwnTeam));
        EXPECT_EQ(CharCliClassGetInfo(bad), nullptr);
        EXPECT_EQ(std::u16string(CharCliAgentGetName(a)), text(3));
        EXPECT_EQ(CharCliAgentGetLevel(a), 0u);
        EXPECT_EQ(CharCliAgentGetAppearance(a), 0u);
        uint32_t it = 0, id = 0;
        EXPECT_FALSE(CharCliCharacterEnumCompositeData(a, &it, &id));
        EXPECT_FALSE(CharCliTargetIsValid(9, a));
    }

    // Never described: an empty record, and the info array does not grow.
    uint32_t count = CharCliGetContext()->agentInfoArray.Count();
    EXPECT_EQ(CharCliAgentGetLevel(60000), 0u);
    EXPECT_EQ(CharCliAgentGetInfoValue(60000), 0u);
    EXPECT_EQ(CharCliAgentGetInfoSlotA(60000, 4), 0u);
    // An id beyond the limit is answered like any agent never described.
    EXPECT_EQ(CharCliAgentGetInfoSlotB(AGENT_ID_LIMIT + 5, 0), 0u);
    EXPECT_EQ(CharCliGetContext()->agentInfoArray.Count(), count);
    // The info level wins over the class's.
    EXPECT_EQ(CharCliAgentGetLevel(40), 9u);
    // Word 11 holds the agent's own level. While it was zero the class's 9 was used; at 33 it
    // takes over.
    CharCliAgentInfoGrow(40)->words[11] = 33;
    CharCliAgentInfoGrow(40)->words[7]  = 0x77;
    EXPECT_EQ(CharCliAgentGetLevel(40), 33u);
    EXPECT_EQ(CharCliAgentGetInfoSlotB(40, 1), 0x77u);
}

} // namespace
