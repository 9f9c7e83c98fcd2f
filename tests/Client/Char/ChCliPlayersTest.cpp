// The players, agents, monster classes and equipment the server describes,
// fed step by step from the peer's "players and monsters" scenario through
// the real formats, and the character client's answers about them (names,
// levels, appearance, composites, equipment, allegiance, targets) against
// the table of what the scenario sent.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Client/AgentView/AvCharStandIn.h"
#include "Client/Char/CharMsg.h"
#include "Client/Char/CharUiMsg.h"
#include "Client/Char/Cli/ChCliContext.h"
#include "Client/Item/Cli/ItCliMsg.h"
#include "Client/Mission/Cli/MsCliInt.h"
#include "Client/Party/Cli/PartyCli.h"
#include "Engine/Agent/AgentInt.h"
#include "Engine/Text/TextCoded.h"
#include "peer/PeerChar.h"
#include "peer/PeerPlayers.h"
#include "support/GameMsgTest.h"
#include "support/LogCapture.h"
#include "support/UiMsgLog.h"

namespace {

constexpr uint32_t kPlProtocol = 0x3B;
constexpr uint32_t kPlParty    = 3;
constexpr uint32_t kPlMonster  = CHAR_CLASS_MONSTER_BASE;
constexpr uint32_t kPlPlayer   = CHAR_CLASS_PLAYER_BASE;

struct PlViewCall {
    std::string           call;
    std::vector<uint32_t> args;
    bool operator==(const PlViewCall&) const = default;
};

std::vector<PlViewCall>& PlViewCalls() {
    static std::vector<PlViewCall> s_calls;
    return s_calls;
}

void PlTap(const char call[], uint32_t count, const uint32_t args[]) {
    PlViewCalls().push_back({call, std::vector<uint32_t>(args, args + count)});
}

std::u16string PlStr(const char16_t* text) {
    return text ? std::u16string(text) : u"(null)";
}

std::u16string PlCodedPlayerName(const char16_t* name) {
    TArray<char16_t> buffer;
    return TextBufferEncodeStringParams(&buffer, 2729, TEXT_PARAM_STR1, name, 0u);
}

class ChCliPlayers : public GameMsgTest {
protected:
    void SetUp() override {
        OpenProtocol(kPlProtocol,
                     {AgentRegisterMessages, MissionCliRegisterMessages, ItemCliRegisterMessages, PartyCliRegisterMessages,
                      CharMsgRegisterMessages});
        AgentSetWorldRect({0, 0, 4096, 4096});
        CharCliSetControlledPlayer(PEER_PL_WREN);
        CharCliGetContext()->playerTeamToken = PEER_PL_TOKEN;
        MissionCliContext()->m_playerId      = PEER_PL_WREN;
        PlViewCalls().clear();
        AvCharStandInSetTapForTest(PlTap);
    }
    void TearDown() override {
        AvCharStandInSetTapForTest(nullptr);
        AgentClearAll(1);
        CloseProtocol();
    }

    // The scenario's steps, each checked as it lands where a step's own
    // effect would be hidden by a later one.
    void PlayScenario() {
        uint32_t wolfDescribed = 0, wolfComposites = 0;
        for (const PeerStep& step : PeerPlayersSteps()) {
            std::vector<uint8_t> record = PeerScenarioBuild(step.id, step.args);
            ASSERT_FALSE(record.empty()) << step.id;
            ASSERT_NO_FATAL_FAILURE(RecvPacked(record));
            const CharCliMonsterClass* wolf = CharCliMonsterClassGet(kPlMonster | PEER_PL_CLASS_WOLF);
            if (step.id == 86 && step.args[0].number == PEER_PL_CLASS_WOLF) {
                ASSERT_TRUE(wolf);
                ++wolfDescribed;
                EXPECT_EQ(wolf->compositeIds.Count(), 0u) << "description " << wolfDescribed;
            }
            if (step.id == 87 && step.args[0].number == PEER_PL_CLASS_WOLF) {
                ++wolfComposites;
                EXPECT_EQ(wolf->compositeIds.Count(), 3u) << "composites " << wolfComposites;
            }
        }
        EXPECT_EQ(wolfDescribed, 2u);
        EXPECT_EQ(wolfComposites, 2u);
    }
};

// ---- The scenario's players ----

TEST_F(ChCliPlayers, PlayersBadgesGroupsTitlesAndTheRenameFollowTheScenario) {
    UiMsgLog ui({{CHAR_UI_BADGES, 3, 0}, {CHAR_UI_GROUP_MEMBER, 0, 0}, {CHAR_UI_DISPLAY_TITLE, 2, 0}});
    LogCapture lines;
    ASSERT_NO_FATAL_FAILURE(PlayScenario());

    struct Row {
        PlayerId       id;
        std::u16string name;
        AgentId        agent;
        uint32_t       data[8];
        uint32_t       badges, title;
        PlayerId       owner;
    } const rows[] = {
        {PEER_PL_ROOK, PEER_PL_ROOK_NAME, 0, {}, 0, PEER_PL_END_MARKER, 0},
        {PEER_PL_WREN, PEER_PL_WREN_NAME, PEER_PL_AGENT_WREN,
         {0, 0, 0, PEER_PL_WREN_APPEARANCE, PEER_PL_WREN_FLAGS | 8, PEER_PL_WREN_PRIMARY, PEER_PL_WREN_SECONDARY, 0},
         PEER_PL_WREN_BADGES, PEER_PL_WREN_TITLE, PEER_PL_ROOK},
        // Left before it joined a group: names kept, the rest as new.
        {PEER_PL_FINCH, PEER_PL_FINCH_NAME, 0, {}, 0, 0, PEER_PL_WREN},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.id);
        EXPECT_EQ(PlStr(CharCliPlayerGetAcctName(row.id)), row.name);
        EXPECT_EQ(CharCliPlayerGetAgentId(row.id), row.agent);
        const uint32_t* data = CharCliPlayerGetRecord(row.id);
        EXPECT_EQ(std::vector<uint32_t>(data, data + 8), std::vector<uint32_t>(row.data, row.data + 8));
        EXPECT_EQ(CharCliPlayerGetBadge(row.id), row.badges);
        EXPECT_EQ(CharCliPlayerGetDisplayTitle(row.id), row.title);
        EXPECT_EQ(CharCliGetContext()->playerArray[row.id].groupOwner, row.owner);
        EXPECT_EQ(CharCliPlayerFindByName(row.name.c_str()), row.id);
    }
    // The controlled player's rename wins over its record's name.
    EXPECT_EQ(PlStr(CharCliPlayerGetName(PEER_PL_WREN)), PEER_PL_RENAME);
    EXPECT_EQ(PlStr(CharCliPlayerGetName(PEER_PL_ROOK)), PlCodedPlayerName(PEER_PL_ROOK_NAME));
    EXPECT_EQ(PlStr(CharCliPlayerGetName(PEER_PL_FINCH)), PlCodedPlayerName(PEER_PL_FINCH_NAME));
    EXPECT_TRUE(CharCliPlayerTestBadge(PEER_PL_WREN, 2));
    EXPECT_FALSE(CharCliPlayerTestBadge(PEER_PL_WREN, 1));

    // Badges: mask 0xffffffff leaves the value; mask 0 changes nothing and
    // still tells.
    ASSERT_EQ(ui.Of(CHAR_UI_BADGES).size(), 2u);
    EXPECT_EQ(ui.Of(CHAR_UI_BADGES)[0].words, (std::vector<uintptr_t>{PEER_PL_WREN, 0xFFFFFFFF, 5}));
    EXPECT_EQ(ui.Of(CHAR_UI_BADGES)[1].words, (std::vector<uintptr_t>{PEER_PL_WREN, 0, 5}));

    // Groups: the second join of Wren is no change; 176 tells each member;
    // Finch's move leaves Wren alone in Rook's group.
    std::vector<uintptr_t> told;
    for (const UiMsgEntry& e : ui.Of(CHAR_UI_GROUP_MEMBER))
        told.push_back(e.words[0]);
    const std::vector<uintptr_t> wantTold = {PEER_PL_WREN, PEER_PL_FINCH, PEER_PL_WREN, PEER_PL_FINCH,
                                             PEER_PL_FINCH, PEER_PL_LATE_MEMBER};
    EXPECT_EQ(told, wantTold);
    const CharCliGroup& rook = CharCliGetContext()->playerArray[PEER_PL_ROOK].group;
    EXPECT_EQ(rook.owner, PEER_PL_ROOK);
    EXPECT_EQ(rook.value, PEER_PL_GROUP_VALUE);
    EXPECT_EQ(std::vector<PlayerId>(rook.members.begin(), rook.members.end()), std::vector<PlayerId>{PEER_PL_WREN});
    const CharCliGroup& wren = CharCliGetContext()->playerArray[PEER_PL_WREN].group;
    EXPECT_EQ(std::vector<PlayerId>(wren.members.begin(), wren.members.end()), std::vector<PlayerId>{PEER_PL_FINCH});
    EXPECT_EQ(CharCliPlayerGetGroup(PEER_PL_WREN), &CharCliGetContext()->playerArray[PEER_PL_ROOK].group);

    ASSERT_EQ(ui.Of(CHAR_UI_DISPLAY_TITLE).size(), 2u);
    EXPECT_EQ(ui.Of(CHAR_UI_DISPLAY_TITLE)[0].words, (std::vector<uintptr_t>{PEER_PL_WREN, PEER_PL_WREN_TITLE}));
}

// ---- The scenario's agents ----

TEST_F(ChCliPlayers, AgentsAnswerWhatTheScenarioSent) {
    // On a game map the team's party takes the displayed agents as minions.
    MissionCliContext()->m_map = MISSION_MAP_GAME;
    Recv({429, kPlParty, PEER_PL_DISPLAY_KEY, 0, 0, 0, Text(u"Team")});
    CharCliGetContext()->agentValueList.Add({PEER_PL_AGENT_FOE, 7});
    CharCliGetContext()->agentValueList.Add({PEER_PL_AGENT_WOLF, 8});
    CharCliGetContext()->agentValueList.Add({PEER_PL_AGENT_GUARD, 9});
    UiMsgLog ui({{CHAR_UI_TRACKED_ADDED, 1, 0}, {CHAR_UI_TRACKED_REMOVED, 1, 0}, {CHAR_UI_AGENT_NAME, 2, 2},
                 {CHAR_UI_MODEL_REBUILT, 0, 0}, {CHAR_UI_BUNDLE_TAKEN, 2, 0}, {CHAR_UI_BUNDLE_DROPPED, 1, 0}});
    ASSERT_NO_FATAL_FAILURE(PlayScenario());

    struct Row {
        AgentId               agent;
        std::u16string        name;
        uint32_t              level, appearance;
        std::vector<uint32_t> composites;
        uint32_t              allegiance;
    };
    const std::vector<uint32_t> wolfParts(std::begin(PEER_PL_WOLF_COMPOSITES), std::end(PEER_PL_WOLF_COMPOSITES));
    const std::vector<uint32_t> spiritParts(std::begin(PEER_PL_SPIRIT_COMPOSITES), std::end(PEER_PL_SPIRIT_COMPOSITES));
    const Row rows[] = {
        // Its info word has no scale byte: the class's appearance.
        {PEER_PL_AGENT_WOLF, PEER_PL_WOLF_AGENT_NAME, PEER_PL_WOLF_DATA[6], PEER_PL_WOLF_DATA[2], wolfParts, 4},
        {PEER_PL_AGENT_WREN, PEER_PL_RENAME, 0, 0, {}, 1},
        {PEER_PL_AGENT_SPIRIT, PEER_PL_SPIRIT_AGENT_NAME, PEER_PL_SPIRIT_DATA[6], PEER_PL_SPIRIT_INFO_APPEARANCE,
         spiritParts, 2},
        // Its name went with 62; its shown class was cleared.
        {PEER_PL_AGENT_FOE, PEER_PL_WOLF_NAME, PEER_PL_WOLF_DATA[6], PEER_PL_WOLF_DATA[2], wolfParts, 3},
        // Shown as the spirit: the spirit's level, appearance and parts, its
        // own class's name.
        {PEER_PL_AGENT_GUARD, PEER_PL_GUARD_NAME, PEER_PL_SPIRIT_DATA[6], PEER_PL_SPIRIT_DATA[2], spiritParts, 1},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.agent);
        EXPECT_EQ(PlStr(CharCliAgentGetName(row.agent)), row.name);
        EXPECT_EQ(CharCliAgentGetLevel(row.agent), row.level);
        EXPECT_EQ(CharCliAgentGetAppearance(row.agent), row.appearance);
        std::vector<uint32_t> parts;
        uint32_t              it = 0, id = 0;
        while (CharCliCharacterEnumCompositeData(row.agent, &it, &id))
            parts.push_back(id);
        EXPECT_EQ(parts, row.composites);
        EXPECT_EQ(CharCliAgentGetAllegiance(row.agent), row.allegiance);
    }
    const uint32_t* wolf = CharCliClassGetInfo(kPlMonster | PEER_PL_CLASS_WOLF);
    ASSERT_TRUE(wolf);
    const uint32_t* d = PEER_PL_WOLF_DATA;
    EXPECT_EQ(std::vector<uint32_t>(wolf, wolf + 8), (std::vector<uint32_t>{d[0], d[1], d[2], d[3], d[4], d[5], 0, d[6]}));
    EXPECT_EQ(CharCliAgentGetBaseClassInfo(PEER_PL_AGENT_GUARD), CharCliClassGetInfo(kPlMonster | PEER_PL_CLASS_GUARD));
    EXPECT_EQ(CharCliAgentGetClassInfo(PEER_PL_AGENT_GUARD), CharCliClassGetInfo(kPlMonster | PEER_PL_CLASS_SPIRIT));
    EXPECT_EQ(CharCliAgentGetClassInfo(PEER_PL_AGENT_WREN), CharCliPlayerGetRecord(PEER_PL_WREN));

    // Display records and minions: the wolf's second 170 changed nothing; the
    // foe's went with 62.
    EXPECT_TRUE(CharCliDisplayContains(PEER_PL_AGENT_WOLF));
    EXPECT_TRUE(CharCliIsAlly(PEER_PL_AGENT_WOLF));
    EXPECT_FALSE(CharCliDisplayContains(PEER_PL_AGENT_FOE));
    EXPECT_EQ(CharCliGetContext()->displayArray.Count(), 1u);
    EXPECT_EQ(CharCliDisplayGetClassInfo(PEER_PL_AGENT_WOLF), CharCliMonsterClassGet(kPlMonster | PEER_PL_CLASS_WOLF));
    ASSERT_EQ(PartyCliGetMinionCount(kPlParty), 1u);
    EXPECT_EQ(*PartyCliGetMinion(kPlParty, 0), PEER_PL_AGENT_WOLF);

    // Tracking: the wolf's second 113 told nothing; the foe's went with 62.
    auto agents = [&ui](uint32_t code) {
        std::vector<uintptr_t> a;
        for (const UiMsgEntry& e : ui.Of(code))
            a.push_back(e.words[0]);
        return a;
    };
    EXPECT_EQ(agents(CHAR_UI_TRACKED_ADDED), (std::vector<uintptr_t>{PEER_PL_AGENT_WOLF, PEER_PL_AGENT_FOE}));
    EXPECT_EQ(agents(CHAR_UI_TRACKED_REMOVED), std::vector<uintptr_t>{PEER_PL_AGENT_FOE});
    uint32_t it = 0;
    EXPECT_EQ(CharCliTrackedAgentEnum(&it), PEER_PL_AGENT_WOLF);
    EXPECT_EQ(CharCliTrackedAgentEnum(&it), 0u);
    EXPECT_EQ(it, 1u);

    // Names: the same name again tells nothing; a name of an agent without a
    // display record is kept but not told.
    ASSERT_EQ(ui.Of(CHAR_UI_AGENT_NAME).size(), 1u);
    EXPECT_EQ(ui.Of(CHAR_UI_AGENT_NAME)[0].words[0], PEER_PL_AGENT_WOLF);
    EXPECT_EQ(ui.Of(CHAR_UI_AGENT_NAME)[0].texts[1], PEER_PL_WOLF_AGENT_NAME);

    // 248 dropped the foe's counter, moving the last into its place.
    const TArray<CharCliAgentValue>& values = CharCliGetContext()->agentValueList;
    ASSERT_EQ(values.Count(), 2u);
    EXPECT_EQ(values[0].agent, PEER_PL_AGENT_GUARD);
    EXPECT_EQ(values[1].agent, PEER_PL_AGENT_WOLF);
    EXPECT_EQ(CharCliAgentGetValue(PEER_PL_AGENT_WOLF), 8u);
    EXPECT_EQ(CharCliAgentGetValue(PEER_PL_AGENT_FOE), 0u);

    // Equipment by view slot, and the bundle taken and dropped once each.
    EXPECT_EQ(CharCliAgentGetEquip(PEER_PL_AGENT_WOLF, 0), PEER_PL_ITEM_PLAIN);
    const ItemId wrenSlots[9] = {0, PEER_PL_ITEM_PLAIN, 0, 0, 0, 0, 0, 0, PEER_PL_ITEM_HAT};
    for (uint32_t slot = 0; slot < 9; ++slot)
        EXPECT_EQ(CharCliAgentGetEquip(PEER_PL_AGENT_WREN, slot), wrenSlots[slot]) << slot;
    EXPECT_EQ(CharCliGetControlledBundle(), 0u);
    ASSERT_EQ(ui.Of(CHAR_UI_BUNDLE_TAKEN).size(), 1u);
    EXPECT_EQ(ui.Of(CHAR_UI_BUNDLE_TAKEN)[0].words, (std::vector<uintptr_t>{PEER_PL_AGENT_WREN, PEER_PL_ITEM_BUNDLE}));
    EXPECT_EQ(agents(CHAR_UI_BUNDLE_DROPPED), std::vector<uintptr_t>{PEER_PL_AGENT_WREN});
    EXPECT_EQ(agents(CHAR_UI_MODEL_REBUILT), std::vector<uintptr_t>{PEER_PL_AGENT_WREN});
}

// What the views are told, in order: the equipment of each prop by view slot,
// the costume auras (the old one off before the new one on), the shown
// classes, the rebuild and the link.
TEST_F(ChCliPlayers, TheViewsAreToldEachPropsSlotAndTheCostumeAurasInOrder) {
    ASSERT_NO_FATAL_FAILURE(PlayScenario());
    const uint32_t w = PEER_PL_AGENT_WREN, body = PEER_PL_BODY_AURA, hat = PEER_PL_HAT_AURA;
    auto unequipRest = [w](std::vector<PlViewCall>* calls, std::initializer_list<uint32_t> slots) {
        for (uint32_t s : slots)
            calls->push_back({"AvCharUnequip", {w, s}});
    };
    std::vector<PlViewCall> want = {
        {"AvCharSetMonsterClass", {PEER_PL_AGENT_GUARD, kPlMonster | PEER_PL_CLASS_SPIRIT}},
        {"AvCharSetMonsterClass", {PEER_PL_AGENT_FOE, kPlMonster | PEER_PL_CLASS_SPIRIT}},
        {"AvCharClearMonsterClass", {PEER_PL_AGENT_FOE}},
        {"AvCharEquip", {PEER_PL_AGENT_WOLF, 0, PEER_PL_ITEM_PLAIN}},
        {"AvCharUnequip", {PEER_PL_AGENT_WOLF, 1}},
        {"AvCharEquip", {w, 0, PEER_PL_ITEM_BUNDLE}},
    };
    // Props 1 to 6 go to view slots 1, 2, 5, 3, 6, 4.
    unequipRest(&want, {1, 2, 5, 3, 6, 4});
    want.insert(want.end(), {{"AvCharSetEffect", {w, body, 1}},
                             {"AvCharEquip", {w, 7, PEER_PL_ITEM_BODY_A}},
                             {"AvCharSetEffect", {w, hat, 1}},
                             {"AvCharEquip", {w, 8, PEER_PL_ITEM_HAT}},
                             {"AvCharUnequip", {w, 0}},
                             {"AvCharEquip", {w, 1, PEER_PL_ITEM_PLAIN}}});
    unequipRest(&want, {2, 5, 3, 6, 4});
    want.insert(want.end(), {{"AvCharSetEffect", {w, body, 0}},
                             {"AvCharSetEffect", {w, body, 1}},
                             {"AvCharEquip", {w, 7, PEER_PL_ITEM_BODY_B}},
                             {"AvCharSetEffect", {w, hat, 0}},
                             {"AvCharSetEffect", {w, hat, 1}},
                             {"AvCharEquip", {w, 8, PEER_PL_ITEM_HAT}},
                             {"AvCharSetEffect", {w, body, 0}},
                             {"AvCharUnequip", {w, 7}},
                             {"AvCharRebuildModel", {w, 0}},
                             {"AvCharSetLink", {PEER_PL_AGENT_WOLF, PEER_PL_LINK_VALUE}},
                             // The mends: an unknown item has no aura.
                             {"AvCharEquip", {PEER_PL_AGENT_GUARD, 0, PEER_PL_ITEM_UNKNOWN}},
                             {"AvCharEquip", {PEER_PL_AGENT_GUARD, 7, PEER_PL_ITEM_UNKNOWN}}});
    EXPECT_EQ(PlViewCalls(), want);
}

// Each mend the scenario sends: one line, the message dropped or answered
// as said, and the client's tables bounded.
TEST_F(ChCliPlayers, TheScenariosMendsAreLoggedAndDropped) {
    LogCapture lines;
    ASSERT_NO_FATAL_FAILURE(PlayScenario());
    EXPECT_EQ(lines.Count(u"beyond the player ids"), 3u);
    EXPECT_EQ(lines.Count(u"beyond the classes"), 2u);
    EXPECT_EQ(lines.Count(u"beyond the agent ids"), 2u);
    EXPECT_EQ(lines.Count(u"no equipment prop"), 1u);
    EXPECT_EQ(lines.Count(u"is no character"), 1u);
    EXPECT_EQ(CharCliGetDroppedCount(), 7u);
    // 177's owner past the records got its record, as any player field would.
    EXPECT_EQ(CharCliPlayerGetCount(), PEER_PL_FAR_OWNER + 1);
    const CharCliGroup& far = CharCliGetContext()->playerArray[PEER_PL_FAR_OWNER].group;
    EXPECT_EQ(std::vector<PlayerId>(far.members.begin(), far.members.end()), std::vector<PlayerId>{PEER_PL_LATE_MEMBER});
    EXPECT_LE(CharCliGetContext()->monsterClassArray.Count(), PEER_PL_CLASS_GUARD + 1);
    EXPECT_LE(CharCliGetContext()->agentInfoArray.Count(), PEER_PL_AGENT_GUARD + 1);
    // Prop 9 changed nothing; the unknown item is held as nothing known.
    EXPECT_EQ(CharCliAgentGetEquip(PEER_PL_AGENT_WREN, 0), 0u);
    const CharCliAgent* guard = CharCliAgentFind(PEER_PL_AGENT_GUARD);
    ASSERT_TRUE(guard);
    EXPECT_EQ(guard->m_equip[0], PEER_PL_ITEM_UNKNOWN);
    EXPECT_EQ(guard->m_heldType, 46u);
    EXPECT_EQ(CharCliAgentGetBundle(PEER_PL_AGENT_GUARD), 0u);
}

} // namespace
