// The name creator on the frame rig with the content set's strings: the
// table of cases (UiNameCreatorCases.h) typed as character input, the rule
// lines' texts, one-mode creators, mode switches and the flag table.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Client/Net/Cli/GcApiInt.h"
#include "Client/Ui/UiNameCreator.h"
#include "Engine/Controls/Ctl.h"
#include "UiNameCreatorCases.h"
#include "support/CtlRig.h"

namespace {

// Builds a creator for a chosen home territory and creator type, drives it through frame messages,
// then reads the results from its child frames and its answers to messages. What the creator sends
// out is caught in two globals: NameEditSpy copies the edit box's marks and NameOwnerProc counts
// notifications, and both are cleared before each test. Make has to come first, since it installs
// both procs. Each creator made is torn down through its parent, the owner frame.
class UiNameCreatorTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(m_rig.Ready());
        g_nameMarks.clear();
        g_nameNotifications = 0;
    }
    // The territory lives in the session, which outlasts the fixture, so it is put back to 0 for
    // the tests that follow.
    void TearDown() override { GcSessionGet().homeTerritory = 0; }

    FrameId Make(uint32_t territory, uint32_t type) {
        // Set before the creator exists, because the creator already validates while it is being
        // created.
        GcSessionGet().homeTerritory = territory;
        const FrameId owner = FrameCreate(0, 0, 7, NameOwnerProc, 0, nullptr);
        FrameSetRect(owner, {100, 100}, {600, 500});
        const FrameId creator = FrameCreate(owner, 0, 1, UiNameCreatorProc, type, nullptr);
        FrameSetRect(creator, {0, 0}, {600, 500});
        // The edit box is a child of the creator, so the spy can only go on afterwards; marks sent
        // during creation are not recorded.
        FrameSubclass(FrameGetChild(creator, NAME_CREATOR_CHILD_EDIT), NameEditSpy, 0);
        return creator;
    }
    // Typed into the edit box as character input, one notification each.
    static void Type(FrameId creator, std::u16string_view text) {
        const FrameId edit = FrameGetChild(creator, NAME_CREATOR_CHILD_EDIT);
        for (char16_t ch : text) {
            uint32_t rec[3] = {ch, 0, 0};
            FrameMsgSend(FrameLookup(edit), FRAME_MSG_CHAR, reinterpret_cast<uintptr_t>(rec), 0);
        }
    }
    static std::u16string Coded(FrameId text) {
        std::u16string coded;
        CtlTextGetCodedText(text, &coded);
        return coded;
    }
    CtlRig m_rig;
};

TEST_F(UiNameCreatorTest, RuleLinesMarksAndMessageByTerritoryTypeModeAndText) {
    for (const NameCase& c : kNameCases) {
        SCOPED_TRACE(c.name);
        const FrameId creator = Make(c.territory, c.type);
        NameChooseMode(creator, c.mode);
        // Cleared after the mode is chosen, so that the count below comes from typing alone.
        g_nameNotifications = 0;
        Type(creator, c.text);
        EXPECT_GT(g_nameNotifications, 0);
        EXPECT_EQ(NameRulesShown(creator), c.rules);
        EXPECT_EQ(NameMarks(), c.marks);
        // "Alba Rose" has 9 characters and 10 vacant, a limit of 19; the twentieth character of
        // "Abcdefghij Klmnopqrs" fails check 0, is the one marked, and turns the message into
        // 1173.
        EXPECT_EQ(NameMessage(creator), NameExpectedMessage(c));
        // NameValid starts from 7, so a creator that never writes the flag fails here for either
        // expected value.
        EXPECT_EQ(NameValid(creator), uint32_t(c.valid));
        EXPECT_EQ(NameHeld(creator), c.shown.empty() ? c.text : c.shown);
        FrameDestroy(FrameGetParent(creator));
    }
}

TEST_F(UiNameCreatorTest, RuleLineTextsCarryTheLimitsOfTypeAndMode) {
    const FrameId creator = Make(0, NAME_CREATOR_TAG);
    Type(creator, u"A");
    // A line's child code is the rules' base plus its check number, whatever its place on screen.
    // Within the line, child 0 is the image and child 1 the text.
    const FrameId minLine = FrameGetChild(creator, NAME_CREATOR_CHILD_RULES + 1);
    EXPECT_EQ(CtlImageListGetIndex(FrameGetChild(minLine, 0)), int32_t(NAME_CREATOR_IMAGE_FAILED));
    EXPECT_EQ(Coded(FrameGetChild(minLine, 1)), std::u16string(TextEncodeStringParams(1181, 1u, 2u, 0u)));
    const FrameId maxLine = FrameGetChild(creator, NAME_CREATOR_CHILD_RULES + 0);
    EXPECT_EQ(Coded(FrameGetChild(maxLine, 1)), std::u16string(TextEncodeStringParams(1180, 1u, 4u, 0u)));
    FrameDestroy(FrameGetParent(creator));
}

TEST_F(UiNameCreatorTest, OneModeHidesTheListAndTheLabelAndModesSetTheExplanation) {
    struct Row {
        uint32_t territory, type;
        bool     listShown, explained;
    };
    // List and explanation vary independently: territory 5 shows the list without an explanation,
    // territory 0 with type 0 the reverse, and a tag there shows neither.
    for (const Row& r : {Row{0, 0, false, true}, Row{0, 1, false, true}, Row{0, 2, false, false},
                         Row{1, 0, true, true}, Row{5, 0, true, false}, Row{9, 0, false, true}}) {
        SCOPED_TRACE(testing::Message() << r.territory << " " << r.type);
        const FrameId creator = Make(r.territory, r.type);
        EXPECT_EQ(FrameIsShown(FrameGetChild(creator, NAME_CREATOR_CHILD_MODES)), r.listShown);
        EXPECT_EQ(FrameIsShown(FrameGetChild(creator, NAME_CREATOR_CHILD_LABEL)), r.listShown);
        const FrameId explain = FrameGetChild(creator, NAME_CREATOR_CHILD_EXPLAIN);
        EXPECT_EQ(FrameIsShown(explain), r.explained);
        if (r.territory == 0 && r.type != NAME_CREATOR_TAG) {
            EXPECT_EQ(Coded(explain), std::u16string(TextEncodeString(1176)));
        }
        // Validated at creation: the empty name is not valid.
        EXPECT_EQ(NameValid(creator), 0u);
        FrameDestroy(FrameGetParent(creator));
    }
}

TEST_F(UiNameCreatorTest, SwitchingTheModeKeepsTheTableOrder) {
    const FrameId creator = Make(1, NAME_CREATOR_CHAR);  // modes 4 and 2
    // The name is still empty, so the maximum (check 0) passes and the minimum (check 1) fails.
    // The extra parentheses keep the commas in the braces from splitting the macro's arguments.
    EXPECT_EQ(NameRulesShown(creator), (std::vector<RuleShown>{{0, 1}, {1, 0}, {3, 0}, {2, 1}}));
    NameChooseMode(creator, 2);
    EXPECT_EQ(NameRulesShown(creator), (std::vector<RuleShown>{{0, 1}, {1, 0}, {4, 0}, {2, 1}}));
    EXPECT_FALSE(FrameIsShown(FrameGetChild(creator, NAME_CREATOR_CHILD_RULES + 3)));
    NameChooseMode(creator, 4);
    // Check 3 must return to third place, ahead of check 2, not to the end of the lines.
    EXPECT_EQ(NameRulesShown(creator), (std::vector<RuleShown>{{0, 1}, {1, 0}, {3, 0}, {2, 1}}));
    FrameDestroy(FrameGetParent(creator));
}

// Named for death tests: GoogleTest runs them first, their children forked.
using UiNameCreatorDeathTest = UiNameCreatorTest;

TEST_F(UiNameCreatorDeathTest, RuleChecksAndStringsFollowTheFlagTable) {
    struct Row {
        uint32_t              type, mode;
        std::vector<uint32_t> checks;
    };
    for (const Row& r : {Row{0, 0, {0, 1, 3, 5, 2}}, Row{0, 2, {0, 1, 4, 2}}, Row{1, 4, {0, 1, 3, 2}},
                         Row{2, 3, {0, 1, 5, 2}}}) {
        uint32_t checks[RULE_CHECKS], bits[RULE_CHECKS];
        const uint32_t n = UiNameCreatorRuleChecks(r.type, r.mode, checks, bits);
        // Only the first n entries are compared. They stand in display order, not numeric order,
        // which is why check 2 comes last.
        EXPECT_EQ(std::vector<uint32_t>(checks, checks + n), r.checks);
    }
    EXPECT_EQ(UiNameCreatorRuleString(3, 0, 0, false), 18430u);
    EXPECT_EQ(UiNameCreatorRuleString(3, 0, 0, true), 18431u);
    EXPECT_EQ(UiNameCreatorRuleString(2, 2, 4, false), 1203u);
    EXPECT_EQ(UiNameCreatorRuleString(2, 0, 4, true), 1202u);
    EXPECT_EQ(UiNameCreatorRuleString(4, 0, 5, true), 3u);
    // Mode 2 uses check 4 in place of check 3, so this pair has no string. The call runs in a
    // child process, whose error output must match the text.
    EXPECT_DEATH(UiNameCreatorRuleString(3, 0, 2, false), "No valid case for switch variable 'm_nameMode'");
}

}  // namespace
