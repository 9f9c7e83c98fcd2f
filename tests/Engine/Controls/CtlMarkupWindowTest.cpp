// The marked-up text and the message dialog in a real window on a private X
// server: xdotool clicks each piece of a wrapped anchor, and answers a
// dialog with Enter, Escape, its check box and an anchor of its text; SDL
// reports the input, the event and frame systems route it.
#include <gtest/gtest.h>

#include "CtlNotifyLog.h"
#include "Engine/Controls/Ctl.h"
#include "Engine/Dialog/DlgMsg.h"
#include "support/CtlWindowFixture.h"

namespace {

using MwRows = std::vector<std::string>;

// Drives real clicks and keys through a host frame whose class is ctl_log::DialogProc, so what the
// controls under it raise ends up as strings in one static log. Each test builds a control or
// dialog under m_host, empties the log, sends input with xdotool, pumps until enough notes have
// arrived and then takes and compares them. The log outlives a single test, so the fixture empties
// it around set-up and after tear-down.
class CtlMarkupWindowTest : public CtlWindowFixture {
protected:
    CtlMarkupWindowTest() : CtlWindowFixture(u"KvMarkup", ctl_log::DialogProc) {}
    void SetUp() override {
        ctl_log::Take();
        CtlWindowFixture::SetUp();
        ctl_log::Take();
    }
    void TearDown() override {
        CtlWindowFixture::TearDown();
        ctl_log::Take();
    }
    // A click in the frame's middle.
    void Click(FrameId f) {
        const FrameRect r = FrameGetContentRect(f);
        MoveTo((r.left + r.right) / 2, (r.bottom + r.top) / 2);
        X({"click", "1"});
    }
    // Waits for a total, not for new notes: whatever has not been taken since the last Take()
    // still counts, so a second answer needs a count of 2 unless the first was taken.
    bool PumpNotes(size_t count) {
        return Pump([&] { return ctl_log::Notes().size() >= count; });
    }
    static std::vector<FrameId> Pieces(FrameId ctl) {
        std::vector<FrameId> out;
        for (FrameId c = FrameGetRelative(ctl, FRAME_REL_FIRST_CHILD, 0); c; c = FrameGetRelative(ctl, FRAME_REL_NEXT_CHILD, c))
            if (FrameGetCode(c) == 2)
                out.push_back(c);
        return out;
    }
    static const char16_t* Literal(const char16_t* text) { return TextEncodeStringParams(8, 7u, text, 0u); }
    FrameId OpenDialog(uint32_t style, const char16_t* text) {
        // The create parameters live on this stack frame and are passed by address, so they must
        // stay in scope across FrameCreate.
        const DlgMsgCreate create{Literal(text)};
        const FrameId dlg = FrameCreate(m_host, style, 9, DlgMsgProc, reinterpret_cast<uintptr_t>(&create), nullptr);
        DlgMsgSetButtonText(dlg, 5, Literal(u"Yes"));
        DlgMsgSetButtonText(dlg, 2, Literal(u"No"));
        if (style & DLG_MSG_STYLE_BTN_CHECK)
            DlgMsgSetCheckText(dlg, Literal(u"Remember"));
        for (int i = 0; i < 4; ++i)
            m_rig->Step();
        FrameSetRect(dlg, {300, 200}, FrameMeasure(dlg, {1280, 720}));
        m_rig->Step();
        return dlg;
    }
};

TEST_F(CtlMarkupWindowTest, EachPieceOfAWrappedAnchorClicksWithItsId) {
    const FrameId ctl = FrameCreate(m_host, 0, 3, CtlTextMlProc, 0, nullptr);
    FrameSetRect(ctl, {100, 300}, {60, 200});
    CtlTextMlSetText(ctl, Literal(u"Go <a=7>north then east</a> now."));
    // The 60-unit width breaks the anchor over two lines, giving one child frame with code 2 per
    // line.
    ASSERT_TRUE(Pump([&] { return Pieces(ctl).size() == 2; }));
    ctl_log::Take();
    for (FrameId piece : Pieces(ctl)) {
        Click(piece);
        ASSERT_TRUE(PumpNotes(1));
        // Child code 3, notification 8, value 7 from <a=7>; both pieces must report the same id.
        // Taking the note here makes the next PumpNotes(1) wait for a fresh one.
        EXPECT_EQ(ctl_log::Take(), MwRows{"3:8:7"});
    }
}

TEST_F(CtlMarkupWindowTest, ADialogAnswersKeysItsCheckBoxAndAnAnchor) {
    FrameId dlg = OpenDialog(0x8000 | 0x1000 | DLG_MSG_STYLE_BTN_CHECK | DLG_MSG_STYLE_STAY, u"Keep going?");
    ctl_log::Take();
    X({"key", "Return"});
    ASSERT_TRUE(PumpNotes(1));
    X({"key", "Escape"});
    ASSERT_TRUE(PumpNotes(2));
    // Enter gives 11 and Escape 8; neither has a third part because their value is 0.
    EXPECT_EQ(ctl_log::Take(), (MwRows{"9:11", "9:8"}));
    Click(FrameGetChild(dlg, DLG_MSG_CODE_CHECK));
    ASSERT_TRUE(PumpNotes(1));
    EXPECT_EQ(ctl_log::Take(), MwRows{"9:9:1"});
    EXPECT_TRUE(DlgMsgIsChecked(dlg));
    // Style 0x100000 kept it through every answer.
    ASSERT_TRUE(FrameIsValid(dlg));
    FrameDestroy(dlg);
    m_rig->Step();

    dlg = OpenDialog(0x8000 | 0x1000, u"Read the <a=42>rules</a> first.");
    // The dialog's text sits in a view, so the anchor pieces are children of the view's page, not
    // of the text control itself.
    const FrameId page = CtlViewGetPageFrame(FrameGetChild(dlg, DLG_MSG_CODE_TEXT));
    ASSERT_TRUE(Pump([&] { return Pieces(page).size() == 1; }));
    ctl_log::Take();
    Click(Pieces(page)[0]);
    ASSERT_TRUE(PumpNotes(1));
    EXPECT_EQ(ctl_log::Take(), MwRows{"9:7:42"});
    // Without DLG_MSG_STYLE_STAY the answer closes the dialog, possibly after its note arrives,
    // hence a second wait.
    ASSERT_TRUE(Pump([&] { return !FrameIsValid(dlg); }));
}

}  // namespace
