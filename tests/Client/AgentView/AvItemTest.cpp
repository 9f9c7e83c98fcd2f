// Item views over records of the real item client: shown at once or kept
// hidden until their source spawns them, reserved items, pick-ups with and
// without the picker's view, and what cinematic mode still draws.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "Client/AgentView/AvAgentItem.h"
#include "Client/AgentView/AvGadget.h"
#include "Client/AgentView/AvItem.h"
#include "Client/AgentView/AvMgr.h"
#include "Client/AgentView/AvSound.h"
#include "Client/AgentView/AvTrigger.h"
#include "Client/Const/ConstEffect.h"
#include "Client/Gadget/Cli/GdCliInt.h"
#include "Client/Item/Cli/ItemCli.h"
#include "support/AgentWalk.h"
#include "support/LogCapture.h"
#include "support/UiMsgLog.h"

namespace {

// A character's place in the table: what the item operations look up.
class ItemPickerView final : public CAvAgent {
public:
    explicit ItemPickerView(AgentId id) : CAvAgent(id, AV_TYPE_CHAR) {}
    bool Render(bool, float, TArray<HGrModel>*) override { return false; }
};

class AvItemTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(walk.Ready());
        ItemCliReset();
        AvInit();
        centre = {(walk.rect.x0 + walk.rect.x1) / 2, (walk.rect.y0 + walk.rect.y1) / 2};
        AvSetCamera({centre.x - 100, centre.y, -100}, {centre.x, centre.y, 0});
    }
    void TearDown() override {
        AvClear();
        ItemCliReset();
    }
    AgentId Agent(AgentId id, Vec2 at) {
        EXPECT_TRUE(AgentWalk::Stand(id, at)) << id;
        return id;
    }
    // An item record of the type (no model file) and its view.
    CAvItem* Item(AgentId agent, ItemId itemId, uint32_t type = 1, uint32_t dataFlags = 0) {
        ItemDescribeArgs a{};
        a.itemId    = itemId;
        a.type      = type;
        a.dataFlags = dataFlags;
        EXPECT_TRUE(ItemCliItemDescribe(a, nullptr));
        AvItemCreate(Agent(agent, centre), itemId);
        return AvItemFind(agent);
    }
    AgentId Picker(AgentId id) {
        AvManagerAddView(new ItemPickerView(Agent(id, centre)));
        return id;
    }
    bool Drawn(CAvItem* item) {
        TArray<HGrModel> list;
        const bool       drawn = item->Render(false, 0.01f, &list);
        for (HGrModel h : list)
            HandleClose(HandleRecOf(h));
        return drawn;
    }

    AgentWalk walk;
    Vec2      centre{};
};

TEST_F(AvItemTest, ExpectedItemsStayHiddenUntilTheirSourceSpawnsThem) {
    CAvItem* plain = Item(10, 100);
    ASSERT_TRUE(plain);
    EXPECT_TRUE(plain->m_flags & AV_ITEM_FLAG_SHOWN) << "any other new item shows at once";
    EXPECT_TRUE(plain->m_sparkleModel);
    EXPECT_TRUE(Drawn(plain));
    CAvItem* bare = Item(11, 101, 1, 0x2000);
    EXPECT_FALSE(bare->m_sparkleModel) << "data flag 0x2000: no sparkle";

    AvGadgetCreate(Agent(20, centre), 1);
    for (AgentId item : {12u, 13u})
        AvAgentDropItem(item, 20);
    CAvItem* held = Item(12, 102);
    ASSERT_TRUE(held);
    EXPECT_FALSE(held->m_flags & AV_ITEM_FLAG_SHOWN);
    EXPECT_FALSE(held->m_sparkleModel);
    EXPECT_FALSE(Drawn(held));
    EXPECT_FALSE(AvItemIsExpected(12)) << "its view took it off the list";
    EXPECT_TRUE(AvItemIsExpected(13));
    AvItemSpawnDropsOf(21);
    EXPECT_FALSE(held->m_flags & AV_ITEM_FLAG_SHOWN) << "another source";
    // The spawn effect has no sequence while its file is not loaded: the item
    // shows at once.
    AvItemSpawnDropsOf(20);
    EXPECT_TRUE(held->m_flags & AV_ITEM_FLAG_SHOWN);
    EXPECT_FALSE(held->m_spawnModel);
    EXPECT_TRUE(held->m_sparkleModel);
    EXPECT_TRUE(Drawn(held));
    CAvItem* late = Item(13, 103);
    EXPECT_FALSE(late->m_flags & AV_ITEM_FLAG_SHOWN) << "its source already opened: it waits no less";
}

TEST_F(AvItemTest, AnotherPlayersItemIsGreyAndNoTargetForOwnItemMasks) {
    const AgentId me = Picker(2), other = Picker(3);
    AvSetControlledAgent(me);
    CAvItem* item = Item(10, 100);
    ASSERT_TRUE(item);
    struct Row {
        AgentId  owner;
        bool     ownMaskPasses;
        uint32_t colour;
    } const rows[] = {{0, true, 0}, {me, true, 0}, {other, false, 0xFF808080}, {40, true, 0}};
    for (const Row& r : rows) {
        SCOPED_TRACE(r.owner);
        AvItemSetOwner(10, r.owner);
        uint32_t extra = 7;
        EXPECT_NE(item->TestFlags(AV_TYPE_ITEM, &extra), 0u);
        EXPECT_EQ(extra, 0u);
        EXPECT_EQ(item->TestFlags(AV_TYPE_ITEM | AV_MASK_OWN_ITEMS, &extra) != 0, r.ownMaskPasses);
        EXPECT_EQ(bool(item->m_flags & AV_FLAG_NO_PROXIMITY), r.owner == other || r.owner == 40);
        AvNameRecord name{}, more{};
        ASSERT_TRUE(item->GetNameColors(&name, &more));
        EXPECT_EQ(name.word[2], r.colour);
        EXPECT_EQ(name.word[3], r.colour);
        EXPECT_EQ(name.word[1], 1u);
    }
    EXPECT_EQ(item->m_owner, 0u) << "an owner without an agent is forgotten";
    EXPECT_EQ(item->TestFlags(AV_TYPE_GADGET, nullptr), 0u);
}

TEST_F(AvItemTest, APickUpWaitsForThePickersAnimationOrGoesAtOnce) {
    const AgentId me = Picker(2), other = Picker(3);
    AvSetControlledAgent(me);
    UiMsgLog log({{AV_UI_ITEM_PICKED_UP, 0, 0}});
    CAvItem* mine = Item(10, 100);
    CAvItem* theirs = Item(11, 101);
    Item(12, 102);
    AvItemPickedUp(10, me);
    AvItemPickedUp(11, other);
    EXPECT_TRUE(mine->m_flags & AV_ITEM_FLAG_PICKING);
    EXPECT_EQ(mine->TestFlags(AV_TYPE_ITEM, nullptr), 0u) << "no target while picked up";
    // Frozen: the agent's move is not followed.
    const Vec3 before = mine->m_position;
    AgentSetFacing(10, {0, 1}, 1);
    AvUpdate(0.1f);
    EXPECT_EQ(mine->m_facing.x, 1.0f);
    EXPECT_EQ(mine->m_position.x, before.x);
    AvItemPickedUp(12, 77);  // no view of the picker
    EXPECT_FALSE(AvItemFind(12));

    AvItemPickUpDone(other);
    EXPECT_FALSE(AvItemFind(11));
    EXPECT_TRUE(AvItemFind(10));
    EXPECT_TRUE(log.entries.empty()) << "only the controlled agent's pick-up is told";
    AvItemPickUpDone(me);
    EXPECT_FALSE(AvItemFind(10));
    ASSERT_EQ(log.entries.size(), 1u);
    EXPECT_EQ(log.entries[0].words, (std::vector<uintptr_t>{100}));
    (void)theirs;
}

TEST_F(AvItemTest, CinematicModeDrawsOnlyTypesSixAndTwentyOne) {
    CAvItem* items[] = {Item(10, 100, 6), Item(11, 101, 21), Item(12, 102, 7), Item(13, 103, 0)};
    const bool cinematic[] = {true, true, false, false};
    for (CAvItem* item : items)
        EXPECT_TRUE(Drawn(item));
    AvBeginCinematic();
    for (uint32_t i = 0; i < 4; ++i)
        EXPECT_EQ(Drawn(items[i]), cinematic[i]) << i;
    AvEndCinematic();
    for (CAvItem* item : items)
        EXPECT_TRUE(Drawn(item));
}

// The sounds an item plays as it shows and as its controlled picker takes it,
// by the item type's row of the sound table (names written from the table).
struct ItSoundPlay {
    std::u16string file;
    uint32_t       flags;
    Vec3           at;
};

TEST_F(AvItemTest, ItemsPlayTheDropAndPickUpSoundsOfTheirType) {
    std::vector<ItSoundPlay> plays;
    const AvSoundObserver    observer{[](void* u, const char16_t* file, uint32_t flags, const Vec3& at, float,
                                      HSound) { static_cast<std::vector<ItSoundPlay>*>(u)->push_back({file, flags, at}); },
                                   [](void*, HSound, uint32_t, int32_t) {}, &plays};
    AvSoundSetObserverForTest(&observer);
    const AgentId me = Picker(2), other = Picker(3);
    AvSetControlledAgent(me);
    struct Row {
        uint32_t type;
        char16_t drop, pickUp;
    } const rows[] = {{0, 0x67D1, 0x67D2},  {19, 0x67D1, 0x67D2}, {2, 0x67DB, 0x67DC},  {24, 0x67DB, 0x67DC},
                      {13, 0x67E0, 0x67E1}, {32, 0x67E0, 0x67E1}, {5, 0x67E9, 0x67EA},  {26, 0x67E9, 0x67EA},
                      {7, 0x67D3, 0x67D4},  {10, 0x67E2, 0x67E3}, {20, 0x67D5, 0x67DA}, {1, 0x67D6, 0x67DD},
                      {6, 0x67D6, 0x67DD},  {33, 0x67D6, 0x67DD}};
    AgentId agent = 10;
    for (const Row& r : rows) {
        SCOPED_TRACE(r.type);
        plays.clear();
        CAvItem* item = Item(agent, 100 + agent, r.type);
        ASSERT_TRUE(item);
        ASSERT_EQ(plays.size(), 1u) << "shown at once, with its drop sound";
        EXPECT_EQ(plays[0].file, (std::u16string{r.drop, 0x0101}));
        EXPECT_EQ(plays[0].flags, AV_SOUND_FLAGS_AGENT);
        EXPECT_EQ(plays[0].at.x, item->m_position.x);
        EXPECT_EQ(plays[0].at.y, item->m_position.y);
        // Another picker's grab is silent; the controlled one's plays the
        // pick-up sound, marked as its own.
        AvItemPickedUp(agent, other);
        AvItemPickUpDone(other);
        EXPECT_EQ(plays.size(), 1u);
        Item(agent + 1, 101 + agent, r.type);
        plays.clear();
        AvItemPickedUp(agent + 1, me);
        EXPECT_TRUE(plays.empty()) << "nothing until the grab";
        AvItemPickUpDone(me);
        ASSERT_EQ(plays.size(), 1u);
        EXPECT_EQ(plays[0].file, (std::u16string{r.pickUp, 0x0101}));
        EXPECT_EQ(plays[0].flags, AV_SOUND_FLAGS_AGENT | AV_SOUND_FLAG_CONTROLLED);
        agent += 2;
    }

    // A dropped item is silent while hidden and sounds when its source spawns it.
    plays.clear();
    AvGadgetCreate(Agent(60, centre), 1);
    AvAgentDropItem(61, 60);
    Item(61, 161, 7);
    EXPECT_TRUE(plays.empty());
    AvItemSpawnDropsOf(60);
    ASSERT_EQ(plays.size(), 1u);
    EXPECT_EQ(plays[0].file, (std::u16string{0x67D3, 0x0101}));
    AvSoundSetObserverForTest(nullptr);
}

} // namespace

// ---- Gadgets ----

namespace {

class AvGadgetTest : public AvItemTest {
protected:
    void SetUp() override {
        AvItemTest::SetUp();
        // Definitions 0..3: not targetable, targetable by 0x2, by 0x4, at scale 150.
        GadgetCliContext()->m_defs = {{0, 0, 100, nullptr}, {0, 0x2, 100, nullptr}, {0, 0x4, 100, nullptr},
                                      {0, 0x2, 150, nullptr}};
    }
    void TearDown() override {
        AvItemTest::TearDown();
        GadgetCliContext()->m_defs.clear();
    }
    CAvGadget* Gadget(AgentId agent, uint32_t definition) {
        AvGadgetCreate(Agent(agent, centre), definition);
        return AvGadgetFind(agent);
    }
};

TEST_F(AvGadgetTest, TargetsKindsScaleAndNameColours) {
    CAvGadget* plain = Gadget(20, 0);
    CAvGadget* two   = Gadget(21, 1);
    CAvGadget* four  = Gadget(22, 2);
    CAvGadget* big   = Gadget(23, 3);
    ASSERT_TRUE(plain && two && four && big);
    EXPECT_EQ(plain->TestFlags(AV_TYPE_GADGET, nullptr), 0u);
    EXPECT_NE(two->TestFlags(AV_TYPE_GADGET, nullptr), 0u);
    EXPECT_NE(four->TestFlags(AV_TYPE_GADGET, nullptr), 0u);
    EXPECT_EQ(four->TestFlags(AV_TYPE_ITEM | AV_TYPE_CHAR, nullptr), 0u);
    EXPECT_EQ(AvGadgetGetKind(22), 0x4u);
    EXPECT_EQ(AvGadgetGetKind(99), 0u);
    EXPECT_EQ(two->m_scale, 1.0f) << "scale byte 100";
    EXPECT_EQ(big->m_scale, 1.5f);

    two->AvViewSetSelected(true);
    two->AvViewSetSecondary(true);
    AvGadgetSetUnselectable(21, true);
    EXPECT_EQ(two->TestFlags(AV_TYPE_GADGET, nullptr), 0u);
    EXPECT_FALSE(two->m_flags & (AV_FLAG_SELECTED | AV_FLAG_SECONDARY));
    AvGadgetSetUnselectable(21, false);
    EXPECT_NE(two->TestFlags(AV_TYPE_GADGET, nullptr), 0u);

    AvNameRecord name{};
    ASSERT_TRUE(two->GetNameColors(&name, nullptr));
    EXPECT_EQ(name.word[2], 0xFFFFFF00u);
    EXPECT_EQ(name.word[3], 0xC0FFFF00u);
    AvSelectionStyle style{};
    two->GetSelectionStyle(true, &style);
    EXPECT_EQ(style.colour, 0xFF00FF00u);
    EXPECT_EQ(style.art, 1u);
}

TEST_F(AvGadgetTest, OpeningBringsOutTheItemsTheGadgetHolds) {
    CAvGadget* chest = Gadget(20, 1);
    ASSERT_TRUE(chest);
    AvAgentDropItem(30, 20);
    CAvItem* held = Item(30, 300);
    CAvItem* other = Item(31, 301);
    ASSERT_TRUE(held && other);
    EXPECT_FALSE(held->m_flags & AV_ITEM_FLAG_SHOWN);
    AvGadgetActivate(20, 0);
    EXPECT_TRUE(chest->m_flags & AV_GADGET_FLAG_ACTIVATED);
    EXPECT_FALSE(held->m_flags & AV_ITEM_FLAG_SHOWN) << "the open trigger waits for a frame";
    AvUpdate(0.02f);
    EXPECT_TRUE(held->m_flags & AV_ITEM_FLAG_SHOWN);
    AvGadgetDeactivate(20, 0);
    EXPECT_FALSE(chest->m_flags & AV_GADGET_FLAG_ACTIVATED);
}

TEST_F(AvGadgetTest, ATeamTheMissionDoesNotListIsIgnored) {
    CAvGadget* banner = Gadget(20, 1);
    ASSERT_TRUE(banner);
    LogCapture lines;
    AvGadgetSetTeam(20, 77);
    EXPECT_EQ(lines.Count(u"gadget 20 given team 77 the mission does not list"), 1u);
    EXPECT_EQ(banner->m_team, 0u);
    AvGadgetSetTeam(55, 77);  // no gadget view: nothing
    EXPECT_EQ(lines.Count(u"given team"), 1u);
}

TEST_F(AvGadgetTest, ServerValuesAreKeptOnTheirViews) {
    CAvGadget* gadget = Gadget(20, 1);
    CAvItem*   item   = Item(21, 300);
    ASSERT_TRUE(gadget && item);
    AvGadgetSetValue(20, 9);
    AvGadgetSetFlag5(20, 1);
    EXPECT_EQ(gadget->m_value, 9u);
    EXPECT_EQ(gadget->m_flag5, 1u);
    AvGadgetReset(20);
    EXPECT_EQ(gadget->m_value, 0u);
    AvItemSetValue(21, 5);
    AvItemSetTimerValue(21, 6);
    EXPECT_EQ(item->m_value, 5u);
    EXPECT_EQ(item->m_timerValue, 6u);
    AvAgentApplyItemValue(7, 21);
    AvAgentApplyItemValue(8, 20);
    EXPECT_EQ(item->m_value, 7u);
    EXPECT_EQ(gadget->m_value, 8u);
    // Agents without such a view: nothing happens.
    AvAgentApplyItemValue(1, 99);
    AvItemSetValue(20, 1);
    AvGadgetSetValue(21, 1);
    EXPECT_EQ(item->m_value, 7u);
    EXPECT_EQ(gadget->m_value, 8u);
    EXPECT_EQ(AvItemGetItemId(21), 300u);
    EXPECT_EQ(AvItemGetItemId(20), 0u);
}

} // namespace

namespace {

// Each call records its name and the view clock it ran at.
struct GdCallRun {
    int    which;
    double clock;
};
std::vector<GdCallRun>* s_gdRuns;
int                     s_gdFirst = 1, s_gdSecond = 2, s_gdThird = 3;

void GdRecordCall(void* data) {
    s_gdRuns->push_back({*static_cast<int*>(data), AvTriggerGetClock()});
}

// The set has no gadget model, so the launch trigger is due at once (both
// lines logged); projectiles with effects the table lacks, or without an
// effect model loaded, do not fly, and their landing still comes after their
// flight time.
TEST_F(AvGadgetTest, ALaunchSendsEveryQueuedProjectileAndCallsRunWhenTheLastLands) {
    std::vector<GdCallRun> runs;
    s_gdRuns = &runs;
    LogCapture lines;
    ASSERT_TRUE(Gadget(30, 1));
    AvGadgetLaunch(30);
    EXPECT_EQ(lines.Count(u"Gadget lacks launch animation"), 1u);
    EXPECT_EQ(lines.Count(u"Gadget launch animation lacks execute trigger"), 1u);
    AvGadgetLaunch(30);
    EXPECT_EQ(lines.Count(u"gadget 30 launched while its last launch is pending; ignored"), 1u);
    const PathPoint to{{centre.x + 300, centre.y}, 0, nullptr};
    AvGadgetQueueProjectile(30, to, 0.5f, 0, CONST_EFFECTS);
    AvGadgetQueueProjectile(30, to, 1.0f, 0, 0);
    AvGadgetQueueProjectile(30, {{NAN, centre.y}, 0, nullptr}, 1.0f, 0, 0);
    EXPECT_EQ(lines.Count(u"gadget 30 projectile to a point that is not finite; dropped"), 1u);
    const double start = AvTriggerGetClock();
    AvUpdate(0.01f);  // the launch: both queued projectiles leave
    EXPECT_EQ(lines.Count(u"gadget 30 projectile effect 2077 of 2077; none flies"), 1u);
    AvGadgetCallback(30, GdRecordCall, &s_gdFirst);   // on the later landing
    AvGadgetCallback(30, GdRecordCall, &s_gdSecond);
    for (int i = 0; i < 120; ++i)
        AvUpdate(0.01f);
    ASSERT_EQ(runs.size(), 2u);
    EXPECT_EQ(runs[0].which, 1);
    EXPECT_EQ(runs[1].which, 2);
    EXPECT_NEAR(runs[0].clock - start, 1.01, 0.015) << "one second of flight after the launch";
    // With no landing pending a call runs on the next frame.
    AvGadgetCallback(30, GdRecordCall, &s_gdThird);
    AvUpdate(0.01f);
    ASSERT_EQ(runs.size(), 3u);
    EXPECT_EQ(runs[2].which, 3);
    s_gdRuns = nullptr;
}

// A gadget's view going with work pending: its launch and the calls on its
// landings happen as it goes, its opening is dropped, and no trigger of it is
// left for a gadget the server shows later under the same agent id.
TEST_F(AvGadgetTest, AGoingGadgetFlushesItsLaunchAndCallsAndDropsItsOpening) {
    std::vector<GdCallRun> runs;
    s_gdRuns = &runs;
    LogCapture     lines;
    const uint32_t before = AvTriggerPendingCount();
    ASSERT_TRUE(Gadget(30, 1));
    AvGadgetLaunch(30);
    AvGadgetQueueProjectile(30, {{centre.x + 300, centre.y}, 0, nullptr}, 1.0f, 0, CONST_EFFECTS);
    AvGadgetCallback(30, GdRecordCall, &s_gdFirst);
    AvGadgetActivate(30, 0);
    AvGadgetDestroy(30);
    EXPECT_EQ(lines.Count(u"gadget 30 projectile effect 2077 of 2077; none flies"), 1u) << "launched as it went";
    ASSERT_EQ(runs.size(), 1u) << "its call ran as it went";
    EXPECT_EQ(runs[0].which, 1);
    EXPECT_EQ(AvTriggerPendingCount(), before);

    // The chest shown again (its agent stayed) holds an item of its own,
    // which only its own opening brings out.
    AvGadgetCreate(30, 1);
    CAvGadget* again = AvGadgetFind(30);
    ASSERT_TRUE(again);
    AvAgentDropItem(31, 30);
    CAvItem* held = Item(31, 301);
    ASSERT_TRUE(held);
    for (int i = 0; i < 150; ++i)
        AvUpdate(0.01f);
    EXPECT_FALSE(held->m_flags & AV_ITEM_FLAG_SHOWN) << "the gone chest's opening reached the new one";
    EXPECT_EQ(runs.size(), 1u);
    EXPECT_TRUE(again->m_orders.empty());
    s_gdRuns = nullptr;
}

} // namespace
