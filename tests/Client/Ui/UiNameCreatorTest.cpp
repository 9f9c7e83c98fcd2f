// The name creator on the frame rig with the content set's strings: for each
// (home territory, creator type, mode, text) the rule lines it shows with
// their images and texts, the positions it marks in the edit box, its
// message and the valid flag its owner reads. The expected rows come from
// the naming rules as written (lengths, scripts, places of letters), not from
// the validators.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Client/Net/Cli/GcApiInt.h"
#include "Client/Ui/UiNameCreator.h"
#include "Engine/Controls/Ctl.h"
#include "support/CtlRig.h"

namespace {

std::vector<uint32_t> g_nameMarks;
int                   g_nameNotifications = 0;

// Records the marks the creator sends the edit box.
int32_t NameEditSpy(const FrameMsgHdr* hdr, uintptr_t wparam, uintptr_t lparam) {
    if (hdr->msgId == 88 && wparam) {
        const auto* rec   = reinterpret_cast<const uintptr_t*>(wparam);
        const auto* marks = reinterpret_cast<const uint32_t*>(rec[1]);
        g_nameMarks.assign(marks, marks + (marks ? rec[0] : 0));
    }
    return FrameDefProc(hdr, wparam, lparam);
}

int32_t NameOwnerProc(const FrameMsgHdr* hdr, uintptr_t wparam, uintptr_t lparam) {
    if (hdr->msgId == FRAME_MSG_CHILD_NOTIFY && reinterpret_cast<const FrameNotifyRecord*>(wparam)->notifyId == 7)
        ++g_nameNotifications;
    return FrameDefProc(hdr, wparam, lparam);
}

struct RuleShown {
    uint32_t check;
    bool     passed;
    bool operator==(const RuleShown& o) const { return check == o.check && passed == o.passed; }
};
void PrintTo(const RuleShown& r, std::ostream* os) {
    *os << "{" << r.check << (r.passed ? " passed}" : " failed}");
}

struct NameCase {
    const char*            name;
    uint32_t               territory, type, mode;
    std::u16string         text;
    std::vector<RuleShown> rules;    // in the order shown
    std::string            marks;    // '1' at each marked position
    uint32_t               message;  // 1171 takes the vacant count below
    uint32_t               vacant;
    bool                   valid;
    std::u16string         shown = {};  // what the edit box holds, when it is not the text typed
};

// Eight simplified ideographs, each of the simplified set only. Ideographs
// and kana weigh two characters in names; Hangul syllables weigh one.
const std::u16string kSimplified8 = u"\u56FD\u95E8\u4EEC\u8FD9\u8BF4\u4E3A\u4E2A\u4E1C";

const NameCase kNameCases[] = {
    {"two words", 0, 0, 2, u"Alba Rose", {{0, 1}, {1, 1}, {4, 1}, {2, 1}}, "000000000", 1171, 10, true},
    {"twenty characters", 0, 0, 2, u"Abcdefghij Klmnopqrs", {{0, 0}, {1, 1}, {4, 1}, {2, 1}},
     "00000000000000000001", 1173, 0, false},
    {"nineteen characters", 0, 0, 2, u"Abcdefghij Klmnopqr", {{0, 1}, {1, 1}, {4, 1}, {2, 1}},
     "0000000000000000000", 1172, 0, true},
    {"one word", 0, 0, 2, u"Alba", {{0, 1}, {1, 1}, {4, 0}, {2, 1}}, "0000", 1171, 15, false},
    {"a digit", 0, 0, 2, u"Alba Ros3", {{0, 1}, {1, 1}, {4, 1}, {2, 0}}, "000000001", 1171, 10, false},
    // The edit box drops a second space and sets each word's case as it is
    // typed, and keeps no trailing space, so these breaks never reach the rules.
    {"a trailing space", 0, 0, 2, u"Alba Rose ", {{0, 1}, {1, 1}, {4, 1}, {2, 1}}, "000000000", 1171, 10, true,
     u"Alba Rose"},
    {"two spaces", 0, 0, 2, u"Alba  Rose", {{0, 1}, {1, 1}, {4, 1}, {2, 1}}, "000000000", 1171, 10, true, u"Alba Rose"},
    {"a capital inside a word", 0, 0, 2, u"AlBa Rose", {{0, 1}, {1, 1}, {4, 1}, {2, 1}}, "000000000", 1171, 10, true,
     u"Alba Rose"},
    {"a small letter first", 0, 0, 2, u"alba rose", {{0, 1}, {1, 1}, {4, 1}, {2, 1}}, "000000000", 1171, 10, true,
     u"Alba Rose"},
    {"guild name of 31", 1, 1, 4, u"\uAC00" + std::u16string(30, u'a'), {{0, 1}, {1, 1}, {3, 1}, {2, 1}},
     std::string(31, '0'), 1172, 0, true},
    {"guild name of 32", 1, 1, 4, u"\uAC00" + std::u16string(31, u'a'), {{0, 0}, {1, 1}, {3, 1}, {2, 1}},
     std::string(31, '0') + "1", 1173, 0, false},
    {"tag of one", 0, 2, 2, u"A", {{0, 1}, {1, 0}, {5, 1}, {2, 1}}, "0", 1171, 3, false},
    {"eight simplified", 5, 0, 0, kSimplified8, {{0, 1}, {1, 1}, {3, 1}, {5, 1}, {2, 1}}, "00000000", 1172, 0, true},
    {"nine simplified", 5, 0, 0, kSimplified8 + u"\u56FD", {{0, 0}, {1, 1}, {3, 1}, {5, 1}, {2, 1}},
     "000000001", 1173, 0, false},
    {"latin in mode 0", 5, 0, 0, u"Abcd", {{0, 1}, {1, 1}, {3, 0}, {5, 1}, {2, 1}}, "0000", 1171, 12, false},
    {"a space in mode 0", 5, 0, 0, u"\u56FD\u95E8 \u4EEC", {{0, 1}, {1, 1}, {3, 1}, {5, 0}, {2, 1}}, "0010", 1171, 9,
     false},
    {"digits in a mode-4 name", 1, 0, 4, u"\uAC00\uB098\uB2E4123", {{0, 1}, {1, 1}, {3, 1}, {2, 1}}, "000000", 1171, 13,
     true},
    {"digits in a mode-4 tag", 1, 2, 4, u"\uAC0012", {{0, 1}, {1, 1}, {5, 1}, {2, 0}}, "011", 1171, 1, false},
    {"mode 3 ending in a middle dot", 4, 0, 3, u"\u3042\u3044\u30FB", {{0, 1}, {1, 1}, {3, 1}, {5, 1}, {2, 0}}, "001",
     1171, 10, false},
    {"mode 3 with a middle dot inside", 4, 0, 3, u"\u3042\u30FB\u3044", {{0, 1}, {1, 1}, {3, 1}, {5, 1}, {2, 1}}, "000",
     1171, 10, true},
};

class UiNameCreatorTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(m_rig.Ready());
        g_nameMarks.clear();
        g_nameNotifications = 0;
    }
    void TearDown() override { GcSessionGet().homeTerritory = 0; }

    FrameId Make(uint32_t territory, uint32_t type) {
        GcSessionGet().homeTerritory = territory;
        const FrameId owner = FrameCreate(0, 0, 7, NameOwnerProc, 0, nullptr);
        FrameSetRect(owner, {100, 100}, {600, 500});
        const FrameId creator = FrameCreate(owner, 0, 1, UiNameCreatorProc, type, nullptr);
        FrameSetRect(creator, {0, 0}, {600, 500});
        FrameSubclass(FrameGetChild(creator, NAME_CREATOR_CHILD_EDIT), NameEditSpy, 0);
        return creator;
    }
    static void ChooseMode(FrameId creator, uint32_t mode) {
        const FrameId list = FrameGetChild(creator, NAME_CREATOR_CHILD_MODES);
        for (uint32_t i = 0; i < CtlDropListGetItemCount(list); ++i)
            if (CtlDropListGetItemData(list, i) == mode && CtlDropListGetSelection(list) != int32_t(i)) {
                FrameSendMsg(list, 96, i, 0);
                FrameNotifyParent(list, 7, i, 0);
            }
    }
    // Typed into the edit box as character input, one notification each.
    static void Type(FrameId creator, std::u16string_view text) {
        const FrameId edit = FrameGetChild(creator, NAME_CREATOR_CHILD_EDIT);
        for (char16_t ch : text) {
            uint32_t rec[3] = {ch, 0, 0};
            FrameMsgSend(FrameLookup(edit), FRAME_MSG_CHAR, reinterpret_cast<uintptr_t>(rec), 0);
        }
    }
    static std::vector<RuleShown> Rules(FrameId creator) {
        std::vector<RuleShown> shown;
        for (FrameId c = FrameGetRelative(creator, FRAME_REL_FIRST_CHILD, 0); c;
             c = FrameGetRelative(creator, FRAME_REL_NEXT_CHILD, c)) {
            const uint32_t code = FrameGetCode(c);
            if (code >= NAME_CREATOR_CHILD_RULES && code < CHILD_RULES_CHECK_TERM && FrameIsShown(c))
                shown.push_back({code - NAME_CREATOR_CHILD_RULES,
                                 CtlImageListGetIndex(FrameGetChild(c, 0)) == int32_t(NAME_CREATOR_IMAGE_PASSED)});
        }
        return shown;
    }
    static std::u16string Coded(FrameId text) {
        std::u16string coded;
        CtlTextGetCodedText(text, &coded);
        return coded;
    }
    static std::u16string Message(FrameId creator) {
        std::u16string coded;
        CtlTextMlGetCodedText(FrameGetChild(creator, NAME_CREATOR_CHILD_MESSAGE), &coded);
        return coded;
    }
    static std::string Marks() {
        std::string s;
        for (uint32_t m : g_nameMarks)
            s += m ? '1' : '0';
        return s;
    }
    static uint32_t Valid(FrameId creator) {
        uint32_t valid = 7;
        FrameSendMsg(creator, NAME_CREATOR_MSG_IS_VALID, 0, reinterpret_cast<uintptr_t>(&valid));
        return valid;
    }

    CtlRig m_rig;
};

TEST_F(UiNameCreatorTest, RuleLinesMarksAndMessageByTerritoryTypeModeAndText) {
    for (const NameCase& c : kNameCases) {
        SCOPED_TRACE(c.name);
        const FrameId creator = Make(c.territory, c.type);
        ChooseMode(creator, c.mode);
        g_nameNotifications = 0;
        Type(creator, c.text);
        EXPECT_GT(g_nameNotifications, 0);
        EXPECT_EQ(Rules(creator), c.rules);
        EXPECT_EQ(Marks(), c.marks);
        const char16_t* message =
            c.message == 1171 ? TextEncodeStringParams(1171, 1u, c.vacant, 0u) : TextEncodeString(c.message);
        EXPECT_EQ(Message(creator), std::u16string(message));
        EXPECT_EQ(Valid(creator), uint32_t(c.valid));
        char16_t name[NAME_CREATOR_MAX_CHARS] = {};
        FrameSendMsg(creator, NAME_CREATOR_MSG_GET_NAME, NAME_CREATOR_MAX_CHARS, reinterpret_cast<uintptr_t>(name));
        EXPECT_EQ(std::u16string(name), c.shown.empty() ? c.text : c.shown);
        FrameDestroy(FrameGetParent(creator));
    }
}

TEST_F(UiNameCreatorTest, RuleLineTextsCarryTheLimitsOfTypeAndMode) {
    const FrameId creator = Make(0, NAME_CREATOR_TAG);
    Type(creator, u"A");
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
        EXPECT_EQ(Valid(creator), 0u);
        FrameDestroy(FrameGetParent(creator));
    }
}

TEST_F(UiNameCreatorTest, SwitchingTheModeKeepsTheTableOrder) {
    const FrameId creator = Make(1, NAME_CREATOR_CHAR);  // modes 4 and 2
    EXPECT_EQ(Rules(creator), (std::vector<RuleShown>{{0, 1}, {1, 0}, {3, 0}, {2, 1}}));
    ChooseMode(creator, 2);
    EXPECT_EQ(Rules(creator), (std::vector<RuleShown>{{0, 1}, {1, 0}, {4, 0}, {2, 1}}));
    EXPECT_FALSE(FrameIsShown(FrameGetChild(creator, NAME_CREATOR_CHILD_RULES + 3)));
    ChooseMode(creator, 4);
    EXPECT_EQ(Rules(creator), (std::vector<RuleShown>{{0, 1}, {1, 0}, {3, 0}, {2, 1}}));
    FrameDestroy(FrameGetParent(creator));
}

TEST_F(UiNameCreatorTest, RuleChecksAndStringsFollowTheFlagTable) {
    struct Row {
        uint32_t              type, mode;
        std::vector<uint32_t> checks;
    };
    for (const Row& r : {Row{0, 0, {0, 1, 3, 5, 2}}, Row{0, 2, {0, 1, 4, 2}}, Row{1, 4, {0, 1, 3, 2}},
                         Row{2, 3, {0, 1, 5, 2}}}) {
        uint32_t checks[RULE_CHECKS], bits[RULE_CHECKS];
        const uint32_t n = UiNameCreatorRuleChecks(r.type, r.mode, checks, bits);
        EXPECT_EQ(std::vector<uint32_t>(checks, checks + n), r.checks);
    }
    EXPECT_EQ(UiNameCreatorRuleString(3, 0, 0, false), 18430u);
    EXPECT_EQ(UiNameCreatorRuleString(3, 0, 0, true), 18431u);
    EXPECT_EQ(UiNameCreatorRuleString(2, 2, 4, false), 1203u);
    EXPECT_EQ(UiNameCreatorRuleString(2, 0, 4, true), 1202u);
    EXPECT_EQ(UiNameCreatorRuleString(4, 0, 5, true), 3u);
    EXPECT_DEATH(UiNameCreatorRuleString(3, 0, 2, false), "No valid case for switch variable 'm_nameMode'");
}

}  // namespace
