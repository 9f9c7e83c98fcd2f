// The gadget client: its definition table, the gadget agents' views, the
// prop commands on the map's stand-ins and the dialogue texts, from the
// server's messages.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "Client/AgentView/AvStandIn.h"
#include "Client/Gadget/Cli/GadgetCli.h"
#include "Client/Mission/Cli/MsCliApi.h"
#include "Client/Pref/Pref.h"
#include "Engine/Agent/Agent.h"
#include "Engine/Map/MapPropCmd.h"
#include "support/GameMsgTest.h"
#include "support/LogCapture.h"
#include "support/UiMsgLog.h"

namespace {

constexpr uint32_t kGadgetProtocol = 0x3E;

// The taps are plain functions with no access to the fixture, so the recorded calls live in a
// static shared by all tests. SetUp has to empty it.
std::vector<std::string>& GadgetCalls() {
    static std::vector<std::string> calls;
    return calls;
}

void GadgetTap(const char call[], std::initializer_list<double> args) {
    std::string text = call;
    for (double a : args) {
        char buffer[32];
        std::snprintf(buffer, sizeof(buffer), " %.0f", a);
        text += buffer;
    }
    GadgetCalls().push_back(text);
}

class GadgetCliTest : public GameMsgTest {
protected:
    // The mission messages are registered too because the team test has to create a team through
    // them. The taps are in place before any gadget exists, so the first view call is already
    // recorded.
    void SetUp() override {
        PrefInit();
        OpenProtocol(kGadgetProtocol, {GadgetCliRegisterMessages, MissionCliRegisterMessages});
        GadgetCalls().clear();
        AvStandInSetTapForTest(GadgetTap);
        MapStandInSetTapForTest(GadgetTap);
        AgentSetWorldRect({0, 0, 1000, 1000});
        GadgetCliGetDefCount();  // the context registers the gadget agents
    }
    void TearDown() override {
        AgentClearAll(1);
        AvStandInSetTapForTest(nullptr);
        MapStandInSetTapForTest(nullptr);
        CloseProtocol();
    }

    // Sends a definition with its index first; the fixed 7 ends up in m_extra.
    void Define(uint32_t def, uint32_t model, uint32_t flags, const char16_t* name) {
        Recv({263, def, model, flags, 7, Text(name)});
    }

    // classData carries the index of the gadget definition. The point lies inside the world
    // rectangle set in SetUp. A failed ASSERT_TRUE leaves only this helper, so the calling test
    // goes on.
    void CreateGadget(AgentId id, uint32_t def, uint32_t agentDef = KV_AGENTDEF_GADGET) {
        AgentCreateParams p{};
        p.id          = id;
        p.agentDef    = agentDef;
        p.classData   = def;
        p.point       = {{10, 10}, 0, nullptr};
        p.facing      = {1, 0};
        p.facingMode  = 1;
        p.maxSpeed    = 1;
        p.moveSpeed   = 0.5f;
        p.targetPoint = p.segmentPoint = PathPointInvalid();
        ASSERT_TRUE(AgentMsgCreate(p));
        AgentTick(1);
    }

    LogCapture m_log;
};

// The table is indexed directly by definition number: defining 10 in an empty table makes 11
// entries, with 0 to 9 zeroed and nameless. A second definition overwrites the model and flags in
// place.
TEST_F(GadgetCliTest, DefinitionsGrowTheTableAndKeepNames) {
    Define(10, 0x2071, 0, u"Lever");
    ASSERT_EQ(GadgetCliGetDefCount(), 11u);
    for (uint32_t d = 0; d < 10; ++d) {
        const GadgetDef* def = GadgetCliGetDef(d);
        // The OR is zero only if all three fields are zero.
        EXPECT_EQ(def->m_modelFile | def->m_flags | def->m_extra, 0u) << d;
        EXPECT_EQ(def->m_name, nullptr) << d;
    }
    EXPECT_EQ(GadgetCliGetDef(10)->m_modelFile, 0x2071u);
    EXPECT_EQ(GadgetCliGetDef(10)->m_extra, 7u);
    EXPECT_EQ(std::u16string(GadgetCliGetDef(10)->m_name), u"Lever");
    Define(10, 0x2072, 4, u"");
    EXPECT_EQ(GadgetCliGetDef(10)->m_modelFile, 0x2072u);
    EXPECT_EQ(GadgetCliGetDef(10)->m_flags, 4u);
    EXPECT_EQ(std::u16string(GadgetCliGetDef(10)->m_name), u"Lever") << "an empty name keeps the old";
    EXPECT_EQ(GadgetCliGetDef(11), nullptr);

    // Numbers the table cannot be indexed by are refused, not grown to.
    Recv({263, 0x10000, 1, 0, 0, Text(u"Huge")});
    // The largest 32-bit number matters because adding one to get a table size would wrap to 0.
    Recv({264, 0xffffffff});
    EXPECT_EQ(GadgetCliGetDefCount(), 11u);
    EXPECT_EQ(m_log.Count(u"names definition"), 2u);
}

// The view is decided when a gadget is created. Gadget 40 comes before message 264 and keeps its
// view, 41 comes after it and gets none, and 42 names definition 9 in a table of 3.
TEST_F(GadgetCliTest, NoViewAppliesToGadgetsMadeAfterwards) {
    Define(2, 1, 0, u"Chest");
    CreateGadget(40, 2);
    Recv({264, 2});
    CreateGadget(41, 2);
    CreateGadget(42, 9);  // beyond the table
    EXPECT_EQ(GadgetCalls(), std::vector<std::string>{"AvGadgetCreate 40 2"});
    EXPECT_TRUE(m_log.Has(u"Gadget: agent 42 has definition 9 of 3: no view"));
    EXPECT_EQ(GadgetCliGetDef(2)->m_flags, GADGET_FLAG_NO_VIEW);
    // A gadget without a view still takes its name from its definition; 42 has no definition and
    // so no name.
    EXPECT_EQ(std::u16string(GadgetCliGetName(41)), u"Chest");
    EXPECT_EQ(GadgetCliGetName(42), nullptr);

    GadgetCalls().clear();
    // All three gadgets get the same messages, but only 40 may reach the view. State 0x21 shows up
    // as 33 in decimal, and its bit 5 causes the extra AvGadgetSetFlag5 call.
    for (uint32_t agent : {40u, 41u, 42u}) {
        Recv({269, agent});
        Recv({274, agent, 9});
        Recv({277, agent, 0x21});
    }
    const std::vector<std::string> viewOnly = {"AvGadgetReset 40", "AvGadgetSetValue 40 9", "AvGadgetActivate 40 33",
                                               "AvGadgetSetFlag5 40 1"};
    EXPECT_EQ(GadgetCalls(), viewOnly);
    // The state is stored even when there is no view to show it.
    EXPECT_EQ(GadgetCliGetState(41), 0x21u);

    // Names of their own; a message for an agent that is no gadget does nothing.
    Recv({275, 40, Text(u"Old Chest")});
    // An empty name does not clear the gadget's own name, and 41, which was sent none, still uses
    // that of its definition.
    Recv({275, 40, Text(u"")});
    EXPECT_EQ(std::u16string(GadgetCliGetName(40)), u"Old Chest");
    EXPECT_EQ(std::u16string(GadgetCliGetName(41)), u"Chest");
    Recv({275, 77, Text(u"Nobody")});
    EXPECT_EQ(GadgetCliGetName(77), nullptr);

    GadgetCalls().clear();
    AgentClearAll(1);
    EXPECT_EQ(GadgetCalls(), std::vector<std::string>{"AvGadgetDestroy 40"});
}

// Bit 0 chooses between activate and deactivate on every state message, even when it has not
// changed: 0x01 and then 0x21 activate twice. AvGadgetSetFlag5 is called only when bit 5 changes,
// so going from 0x21 to 0x20 gives a deactivate alone.
TEST_F(GadgetCliTest, StateBitsReachTheView) {
    Define(1, 1, 0, u"Gate");
    CreateGadget(50, 1);
    GadgetCalls().clear();
    Recv({277, 50, 0x01});
    Recv({277, 50, 0x21});
    Recv({277, 50, 0x20});
    Recv({277, 50, 0x00});
    Recv({269, 50});
    const std::vector<std::string> expected = {
        "AvGadgetActivate 50 1",   "AvGadgetActivate 50 33", "AvGadgetSetFlag5 50 1", "AvGadgetDeactivate 50 32",
        "AvGadgetDeactivate 50 0", "AvGadgetSetFlag5 50 0",  "AvGadgetReset 50",
    };
    EXPECT_EQ(GadgetCalls(), expected);
    // State 3 has bits 0 and 1 set; the reset leaves 2, so the other bit survives.
    Recv({277, 50, 0x3});
    Recv({269, 50});
    EXPECT_EQ(GadgetCliGetState(50), 0x2u) << "the reset clears bit 0";
}

// Message 267 adds a piece of text and 268 sends what has been collected, then starts afresh. So
// dialogue 5 has no text, 6 gets both pieces joined, and 7 has none again.
TEST_F(GadgetCliTest, DialogueTextsAreCollected) {
    // Mask 2 marks word 1 as text in all three messages, which is why the texts are read as
    // texts[1] and the other words as numbers.
    UiMsgLog ui({{GADGET_UI_TEXT, 2, 2}, {GADGET_UI_DIALOG, 2, 2}, {0x100000a3, 4, 2}});
    Recv({268, 5});
    Recv({267, Text(u"Pull the ")});
    Recv({267, Text(u"lever.")});
    Recv({268, 6});
    Recv({268, 7});
    const auto dialog = ui.Of(GADGET_UI_DIALOG);
    ASSERT_EQ(dialog.size(), 3u);
    EXPECT_EQ(dialog[0].words, (std::vector<uintptr_t>{5, 0}));
    EXPECT_EQ(dialog[1].words[0], 6u);
    EXPECT_EQ(dialog[1].texts[1], u"Pull the lever.");
    EXPECT_EQ(dialog[2].words[1], 0u);

    Recv({265, 11, Text(u"A gadget speaks")});
    Recv({266, 3, Text(u"Notice"), 44, 55});
    const auto text = ui.Of(GADGET_UI_TEXT);
    ASSERT_EQ(text.size(), 1u);
    EXPECT_EQ(text[0].words[0], 11u);
    EXPECT_EQ(text[0].texts[1], u"A gadget speaks");
    const auto notice = ui.Of(0x100000a3);
    ASSERT_EQ(notice.size(), 1u);
    EXPECT_EQ(notice[0].words[0], 3u);
    EXPECT_EQ(notice[0].texts[1], u"Notice");
    EXPECT_EQ(notice[0].words[2], 44u);
    EXPECT_EQ(notice[0].words[3], 55u);
}

// For message 270 the last value selects the play mode passed on: 1 becomes 3, 2 becomes 4 and 3
// becomes 7. Animation 25 is the last of 26, so 26 is logged and makes no map call.
TEST_F(GadgetCliTest, PropCommandsReachTheMap) {
    Recv({270, 12, 3, 2});
    Recv({270, 12, 3, 3});
    Recv({270, 12, 25, 1});
    Recv({270, 12, 26, 1});   // beyond the animation table
    Recv({271, 13, 0});
    Recv({271, 13, 4});
    Recv({271, 13, 200});     // beyond the colour table
    Recv({272, 14, 1});
    Recv({272, 14, 0});
    // The last value is a mask of the paths to set and the one before it holds their bits. Mask 5
    // picks paths 0 and 2; value 1 opens path 0 and closes path 2, and path 1 is left alone. The
    // sight state follows each path: 2 when open, 1 when closed.
    Recv({273, 15, 1, 5});
    const std::vector<std::string> expected = {
        "MapPropPlayAnim 12 835972552 4", "MapPropPlayAnim 12 835972552 7", "MapPropPlayAnim 12 1125315335 3",
        "MapPropReset 13 1", "MapPropReset 13 2", "MapPropSetTint 13 4",
        "MapPropSetColorCallback 14 1 1", "MapPropSetColorCallback 14 0 0",
        "MapSetPropPathOpen 15 0 1", "MapSetSightPlacementState 15 2",
        "MapSetPropPathOpen 15 2 0", "MapSetSightPlacementState 15 1",
    };
    EXPECT_EQ(GadgetCalls(), expected);
    EXPECT_TRUE(m_log.Has(u"animation 26 of 26"));
    EXPECT_TRUE(m_log.Has(u"colour 200 of 8"));
}

// The same team message is sent twice. Team 0xAA, logged as 170, is unknown at first, so the view
// is not called; after the mission messages have made the team known, it is.
TEST_F(GadgetCliTest, TeamsAreChecked) {
    Define(1, 1, 0, u"Flag");
    CreateGadget(60, 1);
    GadgetCalls().clear();
    Recv({276, 60, 0xAA});
    EXPECT_TRUE(GadgetCalls().empty());
    EXPECT_TRUE(m_log.Has(u"given team 170, which is not known"));

    Recv({409, 77, 10, MISSION_MAP_GAME, 3, 2, 0});
    Recv({429, 3, 0xAA, TEAM_PARTY_FLAG_ACCOUNT, 2, 1, Text(u"Red")});
    Recv({276, 60, 0xAA});
    EXPECT_EQ(GadgetCalls(), std::vector<std::string>{"AvGadgetSetTeam 60 170"});
    // The texture callback with a team that is known and one that is gone.
    GadgetCliTeamTexture(nullptr, 0xCC, 0);
    // The reset drops team 0xAA, so the last callback runs with a number that was valid a moment
    // ago. Nothing is asserted; the call just has to return.
    MissionCliResetGame();
    GadgetCliTeamTexture(nullptr, 0xAA, 1);
}

} // namespace
