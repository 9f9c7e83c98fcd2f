// The loopback peer's items-on-the-ground scenario through the client's own
// handlers (agents, characters, gadgets, items): the peer packs each message
// from its own values with its generated server formats; the client's
// decoder reads them. A chest the server opens brings out the item it holds,
// a creature's item waits for its death to show, another player's item is
// grey and left out of own-item cycling, and pick-ups wait for the picker's
// grab or go at once. No server message carries the drops, the owner or the
// grab itself: the test makes those calls where the game would.
#include "AvCharViewRig.h"

#include <algorithm>
#include <set>

#include "Client/AgentView/AvAgentItem.h"
#include "Client/AgentView/AvGadget.h"
#include "Client/AgentView/AvItem.h"
#include "Client/AgentView/AvSelect.h"
#include "Client/AgentView/AvSound.h"
#include "peer/PeerCinematic.h"
#include "support/AvCycleVisits.h"
#include "support/UiMsgLog.h"

namespace {

struct GpPlay {
    std::u16string file;
    uint32_t       flags;
    Vec3           at;
};

class AvGroundPeerTest : public AvCharViewTest {
protected:
    AvGroundPeerTest() { m_groundMessages = true; }
    void SetUp() override {
        AvCharViewTest::SetUp();
        AvSoundSetObserverForTest(&m_observer);
        ASSERT_TRUE(PeerCinematicSteps(PEER_SCENARIO_GROUND_ITEMS, &m_steps));
    }
    void TearDown() override {
        AvSoundSetObserverForTest(nullptr);
        AvCharViewTest::TearDown();
    }
    // Decodes the scenario's steps up to (not with) the first of the id.
    void PlayUntil(uint32_t id) {
        for (; m_next < m_steps.size() && m_steps[m_next].id != id; ++m_next) {
            const PeerStep& step = m_steps[m_next];
            ASSERT_EQ(step.kind, PeerStep::SEND);
            const std::vector<uint8_t> record = PeerScenarioBuild(step.id, step.args);
            ASSERT_FALSE(record.empty()) << step.id;
            ASSERT_NO_FATAL_FAILURE(RecvPacked(record)) << step.id;
        }
    }
    void PlayOne(uint32_t id) {
        ASSERT_LT(m_next, m_steps.size());
        ASSERT_EQ(m_steps[m_next].id, id);
        ASSERT_NO_FATAL_FAILURE(RecvPacked(PeerScenarioBuild(id, m_steps[m_next].args)));
        ++m_next;
    }
    static bool Shown(AgentId agent) {
        const CAvItem* item = AvItemFind(agent);
        return item && (item->m_flags & AV_ITEM_FLAG_SHOWN);
    }
    // The item sounds (archive names {c, 0x0101}) played since the last
    // call, by their first character; the characters' own sounds left out.
    std::vector<char16_t> Sounds() {
        std::vector<char16_t> files;
        for (const GpPlay& p : m_plays)
            if (p.file.size() == 2 && p.file[1] == 0x0101)
                files.push_back(p.file[0]);
        m_plays.clear();
        return files;
    }

    std::vector<PeerStep> m_steps;
    size_t                m_next = 0;
    std::vector<GpPlay>   m_plays;
    const AvSoundObserver m_observer{
        [](void* u, const char16_t* file, uint32_t flags, const Vec3& at, float, HSound) {
            static_cast<std::vector<GpPlay>*>(u)->push_back({file, flags, at});
        },
        [](void*, HSound, uint32_t, int32_t) {}, &m_plays};
};

constexpr uint32_t kGpCreate = 0x20, kGpState = 277, kGpStatus = 240, kGpDestroy = 0x21;

TEST_F(AvGroundPeerTest, TheServersChestCreatureAndItemsReachTheViews) {
    // The player and another one, made by the test beside the scenario's agents.
    float x, y;
    PeerGroundCentre(&x, &y);
    constexpr AgentId me = 80, other = 81;
    ASSERT_TRUE(Character(me, kCvPlayerClass, {x, y - 150}, 1));
    ASSERT_TRUE(Character(other, kCvPlayerClass, {x, y + 300}, 2));
    AvSetControlledAgent(me);

    // The definitions, the items' records, the chest and the creature.
    ASSERT_NO_FATAL_FAILURE(PlayUntil(kGpCreate));
    ASSERT_NO_FATAL_FAILURE(PlayOne(kGpCreate));
    ASSERT_NO_FATAL_FAILURE(PlayOne(kGpCreate));
    Run(0.1f);
    CAvGadget* chest = AvGadgetFind(PEER_GROUND_CHEST);
    ASSERT_TRUE(chest) << "the chest's view";
    EXPECT_EQ(chest->TestFlags(AV_TYPE_GADGET, nullptr), AV_TYPE_GADGET) << "definition flag 0x2: a target";
    ASSERT_TRUE(AvCharFind(PEER_GROUND_CREATURE)) << "the creature's view";
    EXPECT_EQ(AvCycleNearest(AV_TYPE_GADGET), PEER_GROUND_CHEST) << "the player's nearest gadget";
    EXPECT_EQ(AvSelectGetManualTarget(), PEER_GROUND_CHEST);
    AvCycleReset();

    // Announced as dropped by the chest and by the creature before their agents come.
    AvAgentDropItem(PEER_GROUND_HELD, PEER_GROUND_CHEST);
    AvAgentDropItem(PEER_GROUND_LOOT, PEER_GROUND_CREATURE);
    LogCapture lines;
    ASSERT_NO_FATAL_FAILURE(PlayUntil(kGpState));
    Run(0.1f);
    EXPECT_EQ(lines.Count(u"refused"), 0u) << "every item agent names an item the client knows";
    for (AgentId agent = PEER_GROUND_HELD; agent <= PEER_GROUND_GRAB_FAST; ++agent) {
        const CAvItem* item = AvItemFind(agent);
        ASSERT_TRUE(item) << agent;
        EXPECT_EQ(item->m_itemId, PEER_GROUND_ITEM_BASE + agent - PEER_GROUND_HELD);
        EXPECT_NEAR(item->m_position.x, x + float(agent - PEER_GROUND_HELD + 1) * PEER_GROUND_STEP, 0.01f);
        EXPECT_EQ(Shown(agent), agent > PEER_GROUND_LOOT) << agent;
    }
    // Drop sounds of types 0, 2 and 10, in their order; none for the hidden.
    EXPECT_EQ(Sounds(), (std::vector<char16_t>{0x67D1, 0x67DB, 0x67E2}));

    // The chest opens: its item comes out (the set has no spawn effect
    // model, so it shows at once) with the drop sound of type 7.
    ASSERT_NO_FATAL_FAILURE(PlayOne(kGpState));
    Run(0.1f);
    EXPECT_TRUE(Shown(PEER_GROUND_HELD));
    EXPECT_EQ(Sounds(), (std::vector<char16_t>{0x67D3}));
    EXPECT_FALSE(Shown(PEER_GROUND_LOOT)) << "the creature still lives";

    // The creature dies: its item shows on the pump after the death.
    ASSERT_NO_FATAL_FAILURE(PlayOne(kGpStatus));
    Run(0.3f);
    EXPECT_TRUE(Shown(PEER_GROUND_LOOT));
    EXPECT_EQ(Sounds(), (std::vector<char16_t>{0x67D5}));

    // Another player's item: grey, and out of own-item cycling.
    AvItemSetOwner(PEER_GROUND_OTHERS, other);
    AvNameRecord name{}, more{};
    ASSERT_TRUE(AvItemFind(PEER_GROUND_OTHERS)->GetNameColors(&name, &more));
    EXPECT_EQ(name.word[2], 0xFF808080u);
    const std::set<AgentId> all = {PEER_GROUND_HELD, PEER_GROUND_LOOT, PEER_GROUND_OTHERS, PEER_GROUND_GRAB_SLOW,
                                   PEER_GROUND_GRAB_FAST};
    EXPECT_EQ(AvCycleVisits(AV_TYPE_ITEM), all);
    std::set<AgentId> own = all;
    own.erase(PEER_GROUND_OTHERS);
    EXPECT_EQ(AvCycleVisits(AV_TYPE_ITEM | AV_MASK_OWN_ITEMS), own);
    AvCycleReset();

    // Pick-ups: the player's waits for its grab; one by an agent without a
    // view goes at once, and the server's removal that follows finds nothing.
    UiMsgLog picked({{AV_UI_ITEM_PICKED_UP, 0, 0}});
    AvItemPickedUp(PEER_GROUND_GRAB_SLOW, me);
    AvItemPickedUp(PEER_GROUND_GRAB_FAST, 90);
    EXPECT_TRUE(AvItemFind(PEER_GROUND_GRAB_SLOW));
    EXPECT_FALSE(AvItemFind(PEER_GROUND_GRAB_FAST));
    ASSERT_NO_FATAL_FAILURE(PlayOne(kGpDestroy));
    Run(0.1f);
    EXPECT_TRUE(Sounds().empty());
    AvItemPickUpDone(me);
    EXPECT_FALSE(AvItemFind(PEER_GROUND_GRAB_SLOW));
    EXPECT_EQ(Sounds(), (std::vector<char16_t>{0x67DC}));
    ASSERT_EQ(picked.Of(AV_UI_ITEM_PICKED_UP).size(), 1u);
    EXPECT_EQ(picked.Of(AV_UI_ITEM_PICKED_UP)[0].words,
              (std::vector<uintptr_t>{PEER_GROUND_ITEM_BASE + PEER_GROUND_GRAB_SLOW - PEER_GROUND_HELD}));
    EXPECT_EQ(m_next, m_steps.size()) << "the whole scenario played";
}

}  // namespace
