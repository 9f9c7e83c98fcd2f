// Quests, quest groups, bundles and map markers through the server's
// messages, the queries the quest log and maps read them by, the quest
// requests, and the messages about quests or markers that do not exist.
#include <gtest/gtest.h>

#include <bit>
#include <cstring>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "Client/Char/CharMsg.h"
#include "Client/Char/CharUiMsg.h"
#include "Client/Char/Cli/ChCliContext.h"
#include "Client/Char/Cli/ChCliMarker.h"
#include "Client/Char/Cli/ChCliObserver.h"
#include "Client/Char/Cli/ChCliQuest.h"
#include "Client/Char/Cli/ChCliMapBits.h"
#include "peer/PeerQuest.h"
#include "support/GameMsgTest.h"
#include "support/LogCapture.h"
#include "support/PeerQuestExpect.h"
#include "support/UiMsgLog.h"

namespace {

constexpr uint32_t kQuProtocol = 0x53;
// The bit pattern of positive infinity as a 32-bit float, which stands in coordinates where there
// is no marker or target.
constexpr uint32_t kQuInf      = 0x7F800000;

// Puts a float's bits into a message slot: QuF(100) carries 0x42C80000, not the integer 100.
MsgSlot QuF(float value) {
    return std::bit_cast<uint32_t>(value);
}

// Opens the agent and character messages for each test, which then feeds server messages through
// Recv and checks three things: the client's queries, the interface messages caught by UiMsgLog,
// and the requests collected in Sent. The helpers turn these into plain lists of words, so a test
// can compare a whole sequence at once.
class ChCliQuests : public GameMsgTest {
protected:
    void SetUp() override {
        OpenProtocol(kQuProtocol, {AgentRegisterMessages, CharMsgRegisterMessages});
        AgentSetWorldRect({0, 0, 8192, 8192});
    }
    void TearDown() override {
        PeerQuestClearClientState();
        // The marker test creates agents, so they are cleared here rather than left for the next
        // test.
        AgentClearAll(1);
        CloseProtocol();
    }

    // The words of a sent request after its id.
    static std::vector<uint32_t> SentWords(size_t index) {
        const std::vector<uint8_t>& msg = Sent().at(index);
        // The first four bytes hold the id and are left out. The message must be at least that
        // long, because a shorter size would wrap round; a tail shorter than one word is dropped.
        std::vector<uint32_t>       words((msg.size() - 4) / 4);
        std::memcpy(words.data(), msg.data() + 4, 4 * words.size());
        return words;
    }

    // The active quest, its marker's x and its map.
    static void ExpectActive(uint32_t questId, float x, uint32_t mapId) {
        uint32_t          active = 0, map = 0;
        CharCliQuestPoint marker;
        ASSERT_TRUE(CharCliQuestGetActive(&active, &marker, &map));
        EXPECT_EQ(active, questId);
        // The marker holds its coordinates as raw words, so the expected float is compared by its
        // bits.
        EXPECT_EQ(marker.x, std::bit_cast<uint32_t>(x));
        EXPECT_EQ(map, mapId);
    }

    static std::vector<uint32_t> Ids() {
        std::vector<uint32_t> ids;
        uint32_t              it = 0;
        // CHAR_QUEST_NONE ends the walk, not 0. The list keeps the order of the enumeration, which
        // the tests expect to be by rising id.
        for (uint32_t id; (id = CharCliQuestEnumIds(&it)) != CHAR_QUEST_NONE;)
            ids.push_back(id);
        return ids;
    }
};

// Describes a quest message to the log: seven payload words, and an empty mask because none of
// them is a text to copy.
UiMsgCode QuQuestCode(uint32_t code) {
    return {code, 7, 0};
}

// Builds the seven words in payload order, with the coordinates as float bits so that they compare
// directly with what UiMsgLog recorded.
std::vector<uintptr_t> QuWords(uint32_t id, float x, float y, uint32_t plane, uint32_t fifth, uint32_t map,
                               uint32_t flags) {
    return {id, std::bit_cast<uint32_t>(x), std::bit_cast<uint32_t>(y), plane, fifth, map, flags};
}

TEST_F(ChCliQuests, QuestsArriveAreDetailedMovedAndLeaveAsTheServerSays) {
    UiMsgLog ui({QuQuestCode(CHAR_UI_QUEST_ADDED), QuQuestCode(CHAR_UI_QUEST_DETAIL),
                 QuQuestCode(CHAR_UI_QUEST_MARKER), QuQuestCode(CHAR_UI_QUEST_ACTIVE_MARKER),
                 QuQuestCode(CHAR_UI_QUEST_ACTIVE_MOVED), {CHAR_UI_QUEST_REMOVED, 1, 0}});
    // Message 73 brings a quest with its marker and map and makes it the active one; 80 brings one
    // without a marker and leaves the active quest alone.
    ASSERT_NO_FATAL_FAILURE(Recv({73, 30, QuF(100), QuF(200), 2, 12, 0x10, Text(u"Ford"), Text(u"B"), Text(u"C"), 7}));
    ASSERT_NO_FATAL_FAILURE(Recv({80, 10, 0x20, Text(u"Mill"), Text(u""), Text(u"c"), 9}));
    // An existing quest keeps its flags.
    ASSERT_NO_FATAL_FAILURE(Recv({73, 30, QuF(150), QuF(250), 3, 13, 0x40, Text(u"Ford2"), Text(u"B"), Text(u"C"), 8}));
    // Quest 30 came first, yet 10 is listed ahead of it: quests are held by rising id, not by
    // arrival.
    EXPECT_EQ(Ids(), (std::vector<uint32_t>{10, 30}));
    CharCliQuestInfo info;
    CharCliQuestGetInfo(30, &info);
    EXPECT_EQ(std::u16string(info.name), u"Ford2");
    EXPECT_EQ(info.flags, 0x10u);
    CharCliQuestGetInfo(10, &info);
    EXPECT_EQ(std::u16string(info.second), u"");
    ExpectActive(30, 150.0f, 13);

    // 84 before 76 changes nothing; 76 then 84 fill the description.
    CharCliQuestDetail detail;
    EXPECT_FALSE(CharCliQuestGetDetail(10, &detail));
    // Quest 10 has no description yet, so the second text has nothing to join. The wanted list
    // further down has just two detail messages, one for 76 and one for the later 84.
    ASSERT_NO_FATAL_FAILURE(Recv({84, 10, Text(u"early")}));
    ASSERT_NO_FATAL_FAILURE(Recv({76, 10, Text(u"Grind the corn"), Text(u"first")}));
    ASSERT_NO_FATAL_FAILURE(Recv({84, 10, Text(u"second")}));
    ASSERT_TRUE(CharCliQuestGetDetail(10, &detail));
    EXPECT_EQ(std::u16string(detail.desc), u"Grind the corn");
    EXPECT_EQ(std::u16string(detail.descSecond), u"second");
    EXPECT_EQ(std::u16string(detail.third), u"c");
    EXPECT_EQ(detail.value, 9u);

    // 77 places quest 10's marker; 81 moves it quietly (not active); 83 makes it active.
    ASSERT_NO_FATAL_FAILURE(Recv({77, 10, QuF(5), QuF(6), 1, 20}));
    ASSERT_NO_FATAL_FAILURE(Recv({81, 10, QuF(7), QuF(8), 1, 21}));
    // The same message for the active quest is told, which is why quest 30 appears once in the
    // active marker list below and quest 10 does not.
    ASSERT_NO_FATAL_FAILURE(Recv({81, 30, QuF(9), QuF(9), 0, 22}));
    ASSERT_NO_FATAL_FAILURE(Recv({83, 10, QuF(11), QuF(12), 1, 23}));
    EXPECT_EQ(CharCliGetContext()->activeQuest, 10u);
    // 82 for the active quest leaves 0; 82 for no quest still broadcasts.
    ASSERT_NO_FATAL_FAILURE(Recv({82, 10}));
    EXPECT_EQ(CharCliGetContext()->activeQuest, 0u);
    ASSERT_NO_FATAL_FAILURE(Recv({82, 99}));
    uint32_t          active = 0, map = 0;
    CharCliQuestPoint marker;
    // A failed query still writes its outputs: quest 0, a marker at infinity and
    // CHAR_QUEST_NO_MAP, so a caller does not keep old values.
    EXPECT_FALSE(CharCliQuestGetActive(&active, &marker, &map));
    EXPECT_EQ(active, 0u);
    EXPECT_EQ(marker.x, kQuInf);
    EXPECT_EQ(map, CHAR_QUEST_NO_MAP);

    // The third entry shows that a repeated 73 is told as an arrival again, with the new place and
    // map but the old flags 0x10 instead of 0x40.
    const std::vector<std::vector<uintptr_t>> added = {QuWords(30, 100, 200, 2, 0, 12, 0x10),
                                                       {10, kQuInf, kQuInf, 0, 0, 880, 0x20},
                                                       QuWords(30, 150, 250, 3, 0, 13, 0x10)};
    const auto of = [&](uint32_t code) {
        std::vector<std::vector<uintptr_t>> words;
        for (const UiMsgEntry& e : ui.Of(code))
            words.push_back(e.words);
        return words;
    };
    EXPECT_EQ(of(CHAR_UI_QUEST_ADDED), added);
    // The flags 0x21 are the quest's own 0x20 with bit 0x1 added once a description is held.
    EXPECT_EQ(of(CHAR_UI_QUEST_DETAIL), (std::vector<std::vector<uintptr_t>>{{10, kQuInf, kQuInf, 0, 0, 0, 0x21},
                                                                             {10, kQuInf, kQuInf, 0, 0, 0, 0x21}}));
    // Placing the marker adds bit 0x2, so 0x21 becomes 0x23.
    EXPECT_EQ(of(CHAR_UI_QUEST_MARKER), (std::vector<std::vector<uintptr_t>>{QuWords(10, 5, 6, 1, 0, 20, 0x23)}));
    EXPECT_EQ(of(CHAR_UI_QUEST_ACTIVE_MARKER),
              (std::vector<std::vector<uintptr_t>>{QuWords(30, 9, 9, 0, 0, 22, 0x10)}));
    EXPECT_EQ(of(CHAR_UI_QUEST_ACTIVE_MOVED),
              (std::vector<std::vector<uintptr_t>>{QuWords(10, 11, 12, 1, 0, 23, 0x23)}));
    // Quest 99 was never held, and its removal is told all the same.
    EXPECT_EQ(of(CHAR_UI_QUEST_REMOVED), (std::vector<std::vector<uintptr_t>>{{10}, {99}}));
}

// A quest the server names before quests already held goes in ahead of them:
// they keep everything of theirs, and it takes nothing of theirs, not even
// the description a server's flag says it has.
TEST_F(ChCliQuests, AQuestAheadOfOthersTakesNothingOfTheirs) {
    // The ids arrive as 30, 20, 10, so each new quest is inserted in front of those already held.
    // An entry that was moved badly, or a new one that kept old contents, would show up as mixed
    // texts below.
    ASSERT_NO_FATAL_FAILURE(Recv({73, 30, QuF(1), QuF(2), 0, 5, 0, Text(u"Ford"), Text(u"B"), Text(u"C"), 7}));
    ASSERT_NO_FATAL_FAILURE(Recv({76, 30, Text(u"Grind the corn"), Text(u"first")}));
    ASSERT_NO_FATAL_FAILURE(Recv({73, 20, QuF(3), QuF(4), 0, 6, CHAR_CHALLENGE_FLAG_DESC_FILLED, Text(u"Weir"),
                                  Text(u""), Text(u"w"), 8}));
    ASSERT_NO_FATAL_FAILURE(Recv({80, 10, 0, Text(u"Mill"), Text(u"m"), Text(u""), 9}));
    EXPECT_EQ(Ids(), (std::vector<uint32_t>{10, 20, 30}));
    CharCliQuestDetail detail;
    // The query succeeds because the server's flag claims a description, and its texts are empty
    // rather than those of quest 30.
    ASSERT_TRUE(CharCliQuestGetDetail(20, &detail));
    EXPECT_EQ(std::u16string(detail.desc), u"");
    EXPECT_EQ(std::u16string(detail.descSecond), u"");
    EXPECT_EQ(std::u16string(detail.third), u"w");
    EXPECT_EQ(detail.value, 8u);
    ASSERT_TRUE(CharCliQuestGetDetail(30, &detail));
    EXPECT_EQ(std::u16string(detail.desc), u"Grind the corn");
    EXPECT_EQ(std::u16string(detail.descSecond), u"first");
    EXPECT_EQ(std::u16string(detail.third), u"C");
    CharCliQuestInfo info;
    CharCliQuestGetInfo(10, &info);
    EXPECT_EQ(std::u16string(info.name) + u"|" + info.second, u"Mill|m");
    CharCliQuestGetInfo(30, &info);
    EXPECT_EQ(std::u16string(info.name) + u"|" + info.second, u"Ford|B");
    // Quest 20 came last by message 73. The later 80 for quest 10 shifts the entries but must not
    // change which quest is active.
    ExpectActive(20, 3.0f, 6);
}

TEST_F(ChCliQuests, CompletedBitsAndTheQuestRequests) {
    ASSERT_NO_FATAL_FAILURE(Recv({80, 40, 0, Text(u"a"), Text(u"b"), Text(u"c"), 0}));
    ASSERT_NO_FATAL_FAILURE(Recv({73, 41, QuF(1), QuF(2), 0, 5, 0, Text(u"a"), Text(u"b"), Text(u"c"), 0}));
    // Message 74 takes the quest off the list and sets its completed bit in one step.
    ASSERT_NO_FATAL_FAILURE(Recv({74, 40}));
    EXPECT_EQ(Ids(), (std::vector<uint32_t>{41}));
    EXPECT_TRUE(BitArrayTest(CharCliGetQuestCompletedBits(), 40));
    EXPECT_FALSE(BitArrayTest(CharCliGetQuestCompletedBits(), 41));

    // 75 replaces the bits.
    const uint32_t words[2] = {0x1, 0x80000000};
    // The packed record has a fixed size: the id, the count and room for 64 words, 264 bytes in
    // all. The count of 2 says how many words matter, and the rest stay zero.
    std::vector<uint8_t> record(4 + 4 + 64 * 4);
    const uint32_t head[2] = {75, 2};
    std::memcpy(record.data(), head, 8);
    std::memcpy(record.data() + 8, words, 8);
    ASSERT_NO_FATAL_FAILURE(RecvPacked(record));
    EXPECT_TRUE(BitArrayTest(CharCliGetQuestCompletedBits(), 0));
    EXPECT_TRUE(BitArrayTest(CharCliGetQuestCompletedBits(), 63));
    // Message 74 set this bit earlier, so its loss shows that the new set replaces the old one and
    // is not merged into it.
    EXPECT_FALSE(BitArrayTest(CharCliGetQuestCompletedBits(), 40));
    EXPECT_FALSE(BitArrayTest(CharCliGetQuestCompletedBits(), 5000)) << "past the set reads 0";

    UiMsgLog ui({QuQuestCode(CHAR_UI_QUEST_ACTIVE_MARKER), {CHAR_UI_QUEST_ACTIVE_CLEARED, 0, 0}});
    ASSERT_NO_FATAL_FAILURE(Recv({80, 42, 0, Text(u"a"), Text(u"b"), Text(u"c"), 0}));
    // Emptied so that the indexes passed to SentWords below count from the first request made
    // here.
    Sent().clear();
    CharCliQuestSetActive(41);
    CharCliQuestSetActive(42);
    CharCliQuestClearActive();
    // Clearing by request leaves CHAR_QUEST_NONE, while a removal by the server or a reset leaves
    // 0; the two are different states.
    EXPECT_EQ(CharCliGetContext()->activeQuest, CHAR_QUEST_NONE);
    CharCliQuestSendCommand(41);
    CharCliQuestRequestDetail(42);
    // In order: two requests to set the active quest, one to clear it, the command and the request
    // for a description.
    EXPECT_EQ(SentIds(), (std::vector<uint32_t>{20, 20, 19, 17, 18}));
    // The second word is 0 for a quest that has a marker and 1 for one that has none.
    EXPECT_EQ(SentWords(0), (std::vector<uint32_t>{41, 0}));
    EXPECT_EQ(SentWords(1), (std::vector<uint32_t>{42, 1})) << "no marker";
    EXPECT_EQ(SentWords(3), (std::vector<uint32_t>{41}));
    EXPECT_EQ(ui.Of(CHAR_UI_QUEST_ACTIVE_MARKER).size(), 1u) << "only the quest with a marker";
    EXPECT_EQ(ui.Of(CHAR_UI_QUEST_ACTIVE_CLEARED).size(), 1u);
    CharCliReset();
    // The reset drops the quests and returns the active quest to 0, not to CHAR_QUEST_NONE.
    EXPECT_EQ(CharCliGetContext()->activeQuest, 0u);
    EXPECT_TRUE(Ids().empty());
    EXPECT_TRUE(BitArrayTest(CharCliGetQuestCompletedBits(), 63)) << "the completed bits outlive the reset";
}

TEST_F(ChCliQuests, ListsGroupsAndBundles) {
    UiMsgLog ui({{CHAR_UI_QUEST_LIST_A, 7, 0}, {CHAR_UI_QUEST_LIST_B, 7, 0}, {CHAR_UI_GROUP_ADDED, 3, 0b10},
                 {CHAR_UI_GROUP_FLAGGED, 1, 0}, {CHAR_UI_GROUP_TEXT, 1, 0}, {CHAR_UI_BUNDLE_ADDED, 2, 0b1},
                 {CHAR_UI_BUNDLES_EMPTIED, 0, 0}, {CHAR_UI_PROMOTION, 3, 0}, {CHAR_UI_QUESTS_RESET, 0, 0}});
    // All zeros stand for an empty list, which gives a count of 0 and a null pointer; the values
    // in 108 give one entry.
    ASSERT_NO_FATAL_FAILURE(Recv({78, 0, 0, 0}));
    ASSERT_NO_FATAL_FAILURE(Recv({108, 5, 6, 7}));
    const std::vector<UiMsgEntry> a = ui.Of(CHAR_UI_QUEST_LIST_A), b = ui.Of(CHAR_UI_QUEST_LIST_B);
    ASSERT_EQ(a.size(), 1u);
    EXPECT_EQ(a[0].words[1], 0u);
    EXPECT_EQ(a[0].words[2], 0u) << "no entry: a null pointer";
    ASSERT_EQ(b.size(), 1u);
    EXPECT_EQ(b[0].words[1], 1u);
    // The word is a pointer from the payload, and the log keeps just its value. It is checked for
    // null and not read, since the entry need not outlive the message.
    const auto* entry = reinterpret_cast<const uintptr_t*>(b[0].words[2]);
    EXPECT_NE(entry, nullptr);
    // After the pointer come a 4 and the message's values, the last two in changed places: 5, 6, 7
    // arrive and 5, 7, 6 are told.
    EXPECT_EQ(std::vector<uintptr_t>(b[0].words.begin() + 3, b[0].words.end()),
              (std::vector<uintptr_t>{4, 5, 7, 6}));

    ASSERT_NO_FATAL_FAILURE(Recv({187, 9, 1, Text(u"Nine")}));
    // Group 3 goes in ahead of group 9, so this also tests that the insertion moves the text of 9
    // along with it.
    ASSERT_NO_FATAL_FAILURE(Recv({187, 3, 0, Text(u"Three")}));
    ASSERT_NO_FATAL_FAILURE(Recv({187, 9, 0, Text(u"Again")}));  // exists: nothing
    ASSERT_NO_FATAL_FAILURE(Recv({188, 3}));
    ASSERT_NO_FATAL_FAILURE(Recv({189, 9, Text(u"Nine!")}));
    // Group 4 does not exist. Both messages must leave the groups as they are and tell nothing,
    // which the counts of 1 below confirm.
    ASSERT_NO_FATAL_FAILURE(Recv({188, 4}));
    ASSERT_NO_FATAL_FAILURE(Recv({189, 4, Text(u"x")}));
    uint32_t it = 0;
    EXPECT_EQ(CharCliQuestEnum(&it), 3u);
    EXPECT_EQ(CharCliQuestEnum(&it), 9u);
    EXPECT_EQ(CharCliQuestEnum(&it), CHAR_QUEST_NONE);
    CharCliQuestGroupInfo g;
    CharCliQuestGroupGet(3, &g);
    EXPECT_EQ(std::u16string(g.text), u"Three") << "the group added ahead has its own text";
    // Message 188 added bit 2 to flags that were 0, while group 9 keeps the 1 it arrived with.
    EXPECT_EQ(g.flags, 2u);
    CharCliQuestGroupGet(9, &g);
    EXPECT_EQ(std::u16string(g.text), u"Nine!");
    EXPECT_EQ(g.flags, 1u);
    ASSERT_EQ(ui.Of(CHAR_UI_GROUP_ADDED).size(), 2u);
    EXPECT_EQ(ui.Of(CHAR_UI_GROUP_ADDED)[0].texts[1], u"Nine");
    EXPECT_EQ(ui.Of(CHAR_UI_GROUP_FLAGGED).size(), 1u);
    EXPECT_EQ(ui.Of(CHAR_UI_GROUP_TEXT).size(), 1u);

    ASSERT_NO_FATAL_FAILURE(Recv({185, Text(u"Bread"), 4}));
    ASSERT_NO_FATAL_FAILURE(Recv({185, Text(u"Ale"), 5}));
    EXPECT_EQ(CharCliGetContext()->bundleList.Count(), 2u);
    EXPECT_EQ(ui.Of(CHAR_UI_BUNDLE_ADDED)[1].texts[0], u"Ale");
    uint32_t           bundleIt = 0;
    CharCliBundleEntry bundle;
    // Bundles come back in order of arrival, unlike quests and groups, which are ordered by id.
    for (const auto& [text, value] : {std::pair{u"Bread", 4u}, std::pair{u"Ale", 5u}}) {
        ASSERT_TRUE(CharCliBundleEnum(&bundleIt, &bundle));
        EXPECT_EQ(std::u16string(bundle.text), text);
        EXPECT_EQ(bundle.value, value);
    }
    ASSERT_NO_FATAL_FAILURE(Recv({186}));
    EXPECT_EQ(CharCliGetContext()->bundleList.Count(), 0u);
    // Puts one bundle back so that message 171 has both a bundle and groups to clear.
    ASSERT_NO_FATAL_FAILURE(Recv({185, Text(u"Cheese"), 6}));
    ASSERT_NO_FATAL_FAILURE(Recv({184}));
    EXPECT_EQ(ui.Of(CHAR_UI_PROMOTION)[0].words, (std::vector<uintptr_t>{0, 0, 1}));
    // A finite target is set by hand first; without it, the infinity checked after the reset could
    // have been there all along.
    CharCliGetContext()->moveTarget = {1, 2, 3, 4};
    ASSERT_NO_FATAL_FAILURE(Recv({171}));
    // The counts are unsigned, so a sum of 0 means that both lists are empty.
    EXPECT_EQ(CharCliGetContext()->bundleList.Count() + CharCliGetContext()->questGroupArray.Count(), 0u);
    EXPECT_EQ(CharCliGetContext()->moveTarget.x, kQuInf);
    EXPECT_EQ(ui.Of(CHAR_UI_QUESTS_RESET).size(), 1u);
}

TEST_F(ChCliQuests, MarkersArePlacedChangedAndRemovedAndTheObserverWatchesOne) {
    // The last field is a mask of the words that point to lists; bit 1 makes the log copy the
    // ranking's second word as a list.
    UiMsgLog ui({{CHAR_UI_MARKER_CHANGED, 0, 0}, {CHAR_UI_OBSERVER_RANKING, 2, 0, 0b10}});
    ASSERT_NO_FATAL_FAILURE(Recv({141, 5, QuF(1000), QuF(2000), 1, 7, 8, 9, Text(u"Gate")}));
    ASSERT_NO_FATAL_FAILURE(Recv({141, 2, QuF(3000), QuF(3000), 0, 1, 2, 3, Text(u"")}));
    // Messages 143 and 144 change one word each: a goes from 7 to 70 and c from 9 to 90, while b
    // keeps the 8 it was placed with.
    ASSERT_NO_FATAL_FAILURE(Recv({143, 5, 70}));
    ASSERT_NO_FATAL_FAILURE(Recv({144, 5, 90}));
    CharCliMarker m;
    ASSERT_TRUE(CharCliMarkerGet(5, &m));
    EXPECT_EQ(m.markerId, 5u);
    EXPECT_EQ(m.x, 1000.0f);
    EXPECT_EQ(m.y, 2000.0f);
    EXPECT_EQ(m.plane, 1u);
    EXPECT_EQ(m.word, 0u);
    EXPECT_EQ(m.a, 70u);
    EXPECT_EQ(m.b, 8u);
    EXPECT_EQ(m.c, 90u);
    EXPECT_EQ(std::u16string(m.text), u"Gate");
    EXPECT_FALSE(CharCliMarkerGet(3, &m)) << "a free entry";
    // m still held marker 5 from the query before, so the 0 shows that a failed query clears the
    // id it was given.
    EXPECT_EQ(m.markerId, 0u);
    EXPECT_FALSE(CharCliMarkerGet(400, &m)) << "past the table";
    uint32_t              it = 0;
    std::vector<uint32_t> ids;
    while (CharCliMarkerEnum(&it, &m))
        ids.push_back(m.markerId);
    // Marker 2 was placed after 5 but is listed first, and the free entries between them are
    // skipped.
    EXPECT_EQ(ids, (std::vector<uint32_t>{2, 5}));

    // The observer watches marker 5: the side standing near it ranks first.
    AgentCreateParams p{};
    p.agentDef = KV_AGENTDEF_CHAR, p.facing = {1, 0}, p.facingMode = 1, p.maxSpeed = 100, p.moveSpeed = 1;
    p.targetPoint = p.segmentPoint = PathPointInvalid();
    // Marker 5 is at (1000, 2000). Agent 21 stands 100 away from it and agent 22 about 4000 away,
    // so token 0x61 has to rank ahead of 0x62.
    for (auto [id, player, x, token] : {std::tuple{21u, 1u, 1000.0f, 0x61u}, std::tuple{22u, 2u, 5000.0f, 0x62u}}) {
        p.id = id, p.classData = CHAR_CLASS_PLAYER_BASE | player, p.teamToken = token;
        p.point = {{x, 2100}, 0, nullptr};
        ASSERT_TRUE(AgentMsgCreate(p));
        // Ties the player record to its agent, in addition to the player id already in the agent's
        // class data.
        CharCliPlayerSetAgentId(player, id);
    }
    // The first ranking is sent as soon as the watch begins, before any clock time passes.
    ASSERT_NO_FATAL_FAILURE(Recv({173, 5, 0}));
    EXPECT_EQ(CharCliObserverGetMarker(), 5u);
    ASSERT_EQ(ui.Of(CHAR_UI_OBSERVER_RANKING).size(), 1u);
    EXPECT_EQ(ui.Of(CHAR_UI_OBSERVER_RANKING)[0].lists[1], (std::vector<uint32_t>{0x61, 0x62}));

    // Removed: the observer's next update finds nothing to watch.
    ASSERT_NO_FATAL_FAILURE(Recv({142, 5}));
    ASSERT_NO_FATAL_FAILURE(Recv({142, 3}));  // free: nothing
    // A change to a marker already removed must neither bring it back nor be told.
    ASSERT_NO_FATAL_FAILURE(Recv({143, 5, 1}));
    EXPECT_FALSE(CharCliMarkerGet(5, &m));
    // Moves the clock on by one full update interval, so the observer runs again, finds its marker
    // gone, sends no ranking and unlinks itself.
    ASSERT_NO_FATAL_FAILURE(Recv({0x1E, CHAR_OBSERVER_UPDATE_MS}));
    EXPECT_EQ(ui.Of(CHAR_UI_OBSERVER_RANKING).size(), 1u);
    EXPECT_FALSE(CharCliGetContext()->observer.IsLinked());
    std::vector<uintptr_t> changed;
    for (const UiMsgEntry& e : ui.Of(CHAR_UI_MARKER_CHANGED))
        changed.push_back(e.words[0]);
    // The five entries are the two placements, the changes by 143 and 144, and the removal of
    // marker 5.
    EXPECT_EQ(changed, (std::vector<uintptr_t>{5, 2, 5, 5, 5}));
}

TEST_F(ChCliQuests, MessagesForQuestsAndMarkersThatDoNotExistAreDropped) {
    LogCapture log;
    // The rows share one log, so each expects a different text. Quest 7 is never created, not even
    // by message 80, which is refused because a new quest cannot already have its description.
    struct Row {
        Slots           msg;
        const char16_t* line;
    } const rows[] = {
        {{76, 7, Text(u"d"), Text(u"e")}, u"message 76: quest 7 does not exist"},
        {{84, 7, Text(u"e")}, u"message 84: quest 7 does not exist"},
        {{77, 7, QuF(1), QuF(1), 0, 0}, u"message 77: quest 7 does not exist"},
        {{81, 7, QuF(1), QuF(1), 0, 0}, u"message 81: quest 7 does not exist"},
        {{83, 7, QuF(1), QuF(1), 0, 0}, u"message 83: quest 7 does not exist"},
        {{80, 7, 1, Text(u"a"), Text(u"b"), Text(u"c"), 0}, u"description marked received"},
        {{74, 1u << 20}, u"past the completed bits"},
        {{141, 65536, QuF(1), QuF(1), 0, 0, 0, 0, Text(u"x")}, u"marker id 65536 is past"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::PrintToString(row.msg));
        ASSERT_NO_FATAL_FAILURE(Recv(row.msg));
        EXPECT_EQ(log.Count(row.line), 1u) << testing::PrintToString(log.lines);
    }
    // Dropped messages must leave no trace: no quest is created, and a huge id must not make the
    // marker table or the completed bits grow.
    EXPECT_TRUE(Ids().empty());
    EXPECT_EQ(CharCliGetContext()->markerArray.Count(), 0u);
    EXPECT_EQ(CharCliGetContext()->questCompletedBits.Count(), 0u);
}

// The peer's quests-and-the-map scenario: what the client's queries and
// payloads hold after it, against the scenario's own values.
TEST_F(ChCliQuests, ThePeersQuestsAndMapAnswerTheQueries) {
    LogCapture log;
    UiMsgLog   ui(PeerQuestUiCodes());
    for (const PeerStep& step : PeerQuestSteps()) {
        const std::vector<uint8_t> record = PeerScenarioBuild(step.id, step.args);
        // An empty record means that the step could not be built, so the test stops here instead
        // of feeding nothing to the client.
        ASSERT_FALSE(record.empty()) << step.id;
        ASSERT_NO_FATAL_FAILURE(RecvPacked(record));
    }
    // Every step in this scenario is meant to be well formed, so any logged line counts as a
    // failure, even if the final state is right.
    EXPECT_TRUE(log.lines.empty()) << testing::PrintToString(log.lines);
    PeerQuestExpectClientState(ui);
}

} // namespace
