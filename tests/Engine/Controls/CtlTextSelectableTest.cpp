// The selectable text's presses, hover, selectability and asserts, driven
// through the frame system's input handler.
#include "CtlNotifyLog.h"
#include "Engine/Controls/Ctl.h"
#include "Engine/Frame/FrameMouseRig.h"

using namespace frame_rig;

namespace {

using SelRows = std::vector<std::string>;

// The rows with the activation's mouse record (a pointer) left out.
SelRows SelTake() {
    // Rows read "child:notification:extra". For "1:9:1234" the first colon is at 1, so the first
    // three characters, "1:9", are kept; the pointer would differ from run to run. A row longer
    // than four characters must hold a colon, or compare throws.
    SelRows rows = ctl_log::Take();
    for (std::string& r : rows)
        if (r.size() > 4 && r.compare(r.find(':'), 3, ":9:") == 0)
            r = r.substr(0, r.find(':') + 2);
    return rows;
}

class CtlTextSelectableTest : public FrameMouseTest {
protected:
    // The log is shared between tests, so leftovers are dropped before the parent that records
    // into it is made.
    void SetUp() override {
        FrameMouseTest::SetUp();
        ctl_log::Take();
        m_parent = FrameCreate(0, 0, 100, ctl_log::ParentProc, 0, nullptr);
        FrameSetRect(m_parent, {0, 0}, {1920, 1080});
        FrameSetMouseFlags(m_parent, 0, ~0u);
    }
    // Entry 1 at (100, 100), 200 x 20.
    FrameId Entry(uint32_t style = 0) {
        // The child id 1 is the first number in the logged rows. The layout pass comes after the
        // rectangle is set, so that the presses at (150, 110) find the entry there.
        FrameId e = FrameCreate(m_parent, style, 1, CtlTextSelectableProc, 0, nullptr);
        CtlTextSelectableSetUnencodedText(e, u"Entry");
        FrameSetRect(e, {100, 100}, {200, 20});
        FrameLayoutPass();
        return e;
    }
    FrameId m_parent = 0;
};

TEST_F(CtlTextSelectableTest, APressAsksForSelectionThenActivates) {
    FrameId e = Entry();
    Press(0, 150, 110);
    Release(0, 150, 110);
    FrameSendMsg(e, 86, 0, 0);  // the list selects it
    EXPECT_TRUE(CtlTextSelectableIsSelected(e));
    Press(0, 150, 110);  // selected already: activation only
    Release(0, 150, 110);
    Press(1, 150, 110);  // not the left button
    Release(1, 150, 110);
    // The first press gives 8 and then 9. The entry does not select itself: it asks with 8 and
    // waits for message 86, which the test sends in place of a list. The second press therefore
    // gives 9 alone, and button 1 adds nothing.
    EXPECT_EQ(SelTake(), (SelRows{"1:8", "1:9", "1:9"}));
    std::u16string text = u"old";
    CtlTextSelectableGetText(e, &text);
    EXPECT_EQ(text, u"Entry");
}

TEST_F(CtlTextSelectableTest, ActivationOnReleaseAndHoverSelection) {
    Entry(CTL_TEXT_SELECTABLE_STYLE_ACTIVATE_ON_RELEASE | CTL_TEXT_SELECTABLE_STYLE_HOVER_SELECT);
    MoveTo(150, 110);
    EXPECT_EQ(SelTake(), SelRows{"1:8"});
    Press(0, 150, 110);
    // The logging parent did not answer the hover's request, so the entry is still unselected and
    // the press asks again. The activation waits for the release, and a release outside the entry
    // drops it.
    EXPECT_EQ(SelTake(), SelRows{"1:8"});
    Release(0, 150, 110);
    EXPECT_EQ(SelTake(), SelRows{"1:9"});
    Press(0, 150, 110);
    Release(0, 500, 500);  // released outside
    EXPECT_EQ(SelTake(), SelRows{"1:8"});
}

TEST_F(CtlTextSelectableTest, UnselectableEntriesIgnoreTheMouseAndGiveUpTheirSelection) {
    FrameId e = Entry(CTL_TEXT_SELECTABLE_STYLE_HOVER_SELECT);
    FrameSendMsg(e, 86, 0, 0);
    CtlTextSelectableSetSelectable(e, false);
    // The log is taken here so that the 7 for the lost selection stays apart from the mouse input
    // below, which must leave no rows.
    EXPECT_EQ(SelTake(), SelRows{"1:7"});
    EXPECT_FALSE(CtlTextSelectableIsSelectable(e));
    MoveTo(150, 110);
    Press(0, 150, 110);
    Release(0, 150, 110);
    EXPECT_EQ(SelTake(), SelRows{});
    // Disabling a selected entry gives up its selection too.
    FrameId d = FrameCreate(m_parent, 0, 2, CtlTextSelectableProc, 0, nullptr);
    FrameSendMsg(d, 86, 0, 0);
    FrameEnable(d, 0);
    EXPECT_EQ(SelTake(), SelRows{"2:7"});
}

// Named for death tests: GoogleTest runs them first, their children forked.
using CtlTextSelectableDeathTest = CtlTextSelectableTest;

TEST_F(CtlTextSelectableDeathTest, SelectingTwiceOrUnselectableAsserts) {
    FrameId e = Entry();
    FrameSendMsg(e, 86, 0, 0);
    // The statement runs in a child process, so its effect does not reach this one: the entry is
    // still selected afterwards, and the plain 85 that follows is valid.
    EXPECT_DEATH(FrameSendMsg(e, 86, 0, 0), "!m_selected");
    FrameSendMsg(e, 85, 0, 0);
    EXPECT_DEATH(FrameSendMsg(e, 85, 0, 0), "m_selected");
    CtlTextSelectableSetSelectable(e, false);
    EXPECT_DEATH(FrameSendMsg(e, 86, 0, 0), "m_selectable");
    EXPECT_DEATH(FrameSendMsg(e, 88, 0, 0), "param");
}

TEST_F(CtlTextSelectableTest, TheNumberColumnIsKept) {
    FrameId e = Entry();
    CtlTextSelectableSetNumber(e, 12, 24);
    CtlTextSelectableNumber n{};
    FrameSendMsg(e, 87, 0, reinterpret_cast<uintptr_t>(&n));
    EXPECT_EQ(n.number, 12);
    EXPECT_EQ(n.width, 24);
}

// The rectangles the entry hands its text and number hooks: the text starts
// behind the number column (never beyond the entry), or at the left without one.
std::vector<std::string> g_selDrawn;

// Notes the left and right edges from messages 95 (text) and 96 (number) and answers them itself,
// so they do not go on to FrameDefProc.
int32_t SelDrawSpyProc(const FrameMsgHdr* hdr, uintptr_t w, uintptr_t l) {
    if (hdr->msgId == 95 || hdr->msgId == 96) {
        const auto& r = *reinterpret_cast<const FrameTextMsgRecord*>(w);
        g_selDrawn.push_back(std::to_string(hdr->msgId) + ":" + std::to_string(int(r.rect[0])) + "-" +
                             std::to_string(int(r.rect[2])));
        return 0;
    }
    return FrameDefProc(hdr, w, l);
}

TEST_F(CtlTextSelectableTest, TheTextIsDrawnBehindTheNumberColumn) {
    FrameId e = Entry();
    FrameSubclass(e, SelDrawSpyProc, 0);
    // A number of -1 means no column, so the text gets 0 to 200. A width of 24 moves its start to
    // 24. A width of 300 is cut to the entry's 200, which leaves the text an empty span, 200 to
    // 200. The number comes before the text.
    const struct {
        int32_t                  number;
        float                    width;
        std::vector<std::string> drawn;
    } rows[] = {
        {-1, 0, {"95:0-200"}},
        {12, 24, {"96:0-24", "95:24-200"}},
        {7, 300, {"96:0-200", "95:200-200"}},
    };
    for (const auto& r : rows) {
        CtlTextSelectableSetNumber(e, r.number, r.width);
        g_selDrawn.clear();
        // The rebuild message is made by hand for the entry's 200 x 20 and sent straight to it, so
        // the hooks run without a draw pass.
        FrameMsgContentRebuild m{0x40, 200, 20, {0, 0, 200, 20}, {0, 0, 200, 20}, 0, 0};
        FrameMsgSend(FrameLookup(e), FRAME_MSG_CONTENT_REBUILD, reinterpret_cast<uintptr_t>(&m), 0);
        EXPECT_EQ(g_selDrawn, r.drawn) << r.number;
    }
    g_selDrawn.clear();
}

}  // namespace
