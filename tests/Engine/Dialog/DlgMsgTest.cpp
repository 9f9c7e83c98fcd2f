// The message dialog on the rig's fonts and strings: its children by style,
// its answers to keys, clicks, the check box and an anchor of its text (each
// by real input through the frame system's input handler), whether it stays,
// and its fixed arrangement and measure.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "Engine/Controls/CtlNotifyLog.h"
#include "Engine/Dialog/DlgMsg.h"
#include "Engine/Event/EvtInput.h"
#include "support/CtlRig.h"

namespace {

constexpr uint32_t DLG_TEST_ENTER = 20, DLG_TEST_ESCAPE = 9, DLG_TEST_SPACE = 21;

void DlgKey(uint32_t key) {
    for (EvtId id : {EVENT_KEY_DOWN, EVENT_KEY_UP}) {
        EvtOsKeyData d{key, 0, 0};
        uint32_t     consumed = 0;
        EvtMsg       msg{0, id, sizeof(d), &consumed, nullptr};
        FrameRouteInput(msg, &d);
    }
}

void DlgMouse(EvtId id, uint32_t button, float x, float y) {
    EvtOsMouseData d{button, 0, x / 1280, y / 720, 0, 0};
    uint32_t       consumed = 0;
    EvtMsg         msg{0, id, sizeof(d), &consumed, nullptr};
    FrameRouteInput(msg, &d);
}

class DlgMsgTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(rig.Ready());
        ctl_log::Take();
        m_parent = FrameCreate(0, 0, 5, ctl_log::ParentProc, 0, nullptr);
        FrameSetRect(m_parent, {0, 0}, {1280, 720});
    }
    void TearDown() override { ctl_log::Take(); }

    static const char16_t* Literal(const char16_t* text) { return TextEncodeStringParams(8, 7u, text, 0u); }

    FrameId Open(uint32_t style, const char16_t* text = u"Leave the district?") {
        const DlgMsgCreate create{Literal(text)};
        const FrameId      dlg = FrameCreate(m_parent, style, 9, DlgMsgProc, reinterpret_cast<uintptr_t>(&create), nullptr);
        for (uint32_t code : {2u, 4u, 5u, 6u})
            if (FrameGetChild(dlg, code))
                DlgMsgSetButtonText(dlg, code, Literal((u"Button " + std::u16string(1, char16_t('0' + code))).c_str()));
        if (style & DLG_MSG_STYLE_BTN_CHECK)
            DlgMsgSetCheckText(dlg, Literal(u"Do not ask again"));
        // Measured by its texts, which come from the string files.
        EXPECT_TRUE(rig.StepUntilTextsRead());
        for (int i = 0; i < 4; ++i)
            rig.Step();
        const FrameSize size = FrameMeasure(dlg, {1280, 720});
        FrameSetRect(dlg, {100, 100}, size);
        for (int i = 0; i < 4; ++i)
            rig.Step();
        return dlg;
    }
    static std::vector<uint32_t> Codes(FrameId dlg) {
        std::vector<uint32_t> out;
        for (FrameId c = FrameGetRelative(dlg, FRAME_REL_FIRST_CHILD, 0); c; c = FrameGetRelative(dlg, FRAME_REL_NEXT_CHILD, c))
            out.push_back(FrameGetCode(c));
        std::sort(out.begin(), out.end());
        return out;
    }
    void Click(FrameId f) {
        const FrameRect r = FrameGetContentRect(f);
        const float     x = (r.left + r.right) / 2, y = (r.bottom + r.top) / 2;
        DlgMouse(EVENT_MOUSE_MOVE, EVT_OS_NO_BUTTON, x, y);
        rig.Step();
        DlgMouse(EVENT_MOUSE_DOWN, 0, x, y);
        DlgMouse(EVENT_MOUSE_UP, 0, x, y);
        rig.Step();
    }

    CtlRig  rig;
    FrameId m_parent = 0;
};

TEST_F(DlgMsgTest, TheStyleWordChoosesTheChildren) {
    struct Row {
        uint32_t              style;
        std::vector<uint32_t> codes;
    };
    const Row rows[] = {
        {0, {1, 2}},
        {0x8000, {1, 5}},
        {0x8000 | 0x1000, {1, 2, 5}},
        {0x10000 | 0x4000, {1, 2, 6}},
        {0x10000 | 0x4000 | 0x1000, {1, 2, 4, 6}},
        {0x8000 | 0x1000 | 0x10000 | 0x4000, {1, 2, 5}},
        {0x2000, {1, 2, 3}},
        {0x20000, {0, 1, 2}},
        {0x80000 | 0x2000 | 0x8000, {0, 1, 3, 5}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.style);
        const FrameId dlg = Open(row.style | DLG_MSG_STYLE_STAY);
        EXPECT_EQ(Codes(dlg), row.codes);
        FrameDestroy(dlg);
        rig.Step();
    }
}

TEST_F(DlgMsgTest, EnterAndEscapeAnswerAndTheDialogCloses) {
    FrameId dlg = Open(0x8000 | 0x1000 | DLG_MSG_STYLE_STAY);
    DlgKey(DLG_TEST_ENTER);
    DlgKey(DLG_TEST_ESCAPE);
    EXPECT_EQ(ctl_log::Take(), (std::vector<std::string>{"9:11", "9:8"}));
    EXPECT_TRUE(FrameIsValid(dlg));
    FrameDestroy(dlg);
    rig.Step();

    // One button answers 8 to each of the three keys.
    dlg = Open(DLG_MSG_STYLE_STAY);
    for (uint32_t key : {DLG_TEST_ENTER, DLG_TEST_SPACE, DLG_TEST_ESCAPE})
        DlgKey(key);
    EXPECT_EQ(ctl_log::Take(), (std::vector<std::string>{"9:8", "9:8", "9:8"}));
    FrameDestroy(dlg);
    rig.Step();

    dlg = Open(0x8000 | 0x1000);
    DlgKey(DLG_TEST_ESCAPE);
    rig.Step();
    EXPECT_EQ(ctl_log::Take(), (std::vector<std::string>{"9:8"}));
    EXPECT_FALSE(FrameIsValid(dlg));
}

TEST_F(DlgMsgTest, TheCheckBoxNotifiesAndKeepsTheDialog) {
    const FrameId dlg = Open(0x8000 | 0x1000 | DLG_MSG_STYLE_BTN_CHECK);
    Click(FrameGetChild(dlg, DLG_MSG_CODE_CHECK));
    EXPECT_EQ(ctl_log::Take(), (std::vector<std::string>{"9:9:1"}));
    ASSERT_TRUE(FrameIsValid(dlg));
    EXPECT_TRUE(DlgMsgIsChecked(dlg));
    Click(FrameGetChild(dlg, DLG_MSG_CODE_CHECK));
    EXPECT_EQ(ctl_log::Take(), (std::vector<std::string>{"9:9"}));
    DlgMsgSetChecked(dlg, true);
    EXPECT_TRUE(DlgMsgIsChecked(dlg));
    Click(FrameGetChild(dlg, DLG_MSG_CODE_BTN_5));
    rig.Step();
    EXPECT_EQ(ctl_log::Take(), (std::vector<std::string>{"9:11"}));
    EXPECT_FALSE(FrameIsValid(dlg));
}

TEST_F(DlgMsgTest, AnAnchorOfTheTextAnswersSevenAndCloses) {
    const FrameId dlg  = Open(0, u"Read the <a=42>rules</a> first.");
    const FrameId page = CtlViewGetPageFrame(FrameGetChild(dlg, DLG_MSG_CODE_TEXT));
    FrameId       piece = 0;
    for (FrameId c = FrameGetRelative(page, FRAME_REL_FIRST_CHILD, 0); c; c = FrameGetRelative(page, FRAME_REL_NEXT_CHILD, c))
        if (FrameGetCode(c) == 2)
            piece = c;
    ASSERT_TRUE(piece);
    Click(piece);
    rig.Step();
    EXPECT_EQ(ctl_log::Take(), (std::vector<std::string>{"9:7:42"}));
    EXPECT_FALSE(FrameIsValid(dlg));
}

// The dialog's text is a scroll view over a marked-up text; it answers the
// text label's questions as well as the marked-up control's own, so a caller
// reads any dialog's text the same way. The label's decoded-text question
// (87, a string and no record) had been taken for the anchor question of the
// same number and read a record that is not there.
TEST_F(DlgMsgTest, ItsTextAnswersTheTextLabelsQuestions) {
    const char16_t* marked = u"Read the <a=42>rules</a> first.";
    const FrameId   dlg    = Open(DLG_MSG_STYLE_STAY, marked);
    const FrameId   text   = FrameGetChild(dlg, DLG_MSG_CODE_TEXT);
    std::u16string  decoded = u"stale", coded = u">";
    CtlTextGetDecodedText(text, &decoded);
    EXPECT_EQ(decoded, marked) << "emptied first, then the decoded text";
    CtlTextGetCodedText(text, &coded);
    EXPECT_EQ(coded, u">" + std::u16string(Literal(marked))) << "appended, as the label does";
    std::u16string ownDecoded;
    CtlTextMlGetDecodedText(text, &ownDecoded);
    EXPECT_EQ(ownDecoded, marked);
    // The marked-up control's own questions with their record still answer.
    char16_t anchor[16] = {};
    CtlTextMlGetAnchorText(text, 42, anchor, 16);
    EXPECT_EQ(std::u16string(anchor), u"rules");
    char16_t param[16] = {u'x'};
    CtlTextMlGetAnchorParamText(text, 42, param, 16);
    EXPECT_EQ(std::u16string(param), u"") << "the anchor has no text parameter";

    // A string of the set's files set afterwards reads in place of the first.
    DlgMsgSetText(dlg, TextEncodeString(1373));
    EXPECT_TRUE(rig.StepUntilTextsRead());
    for (int i = 0; i < 4; ++i)
        rig.Step();
    CtlTextGetDecodedText(text, &decoded);
    EXPECT_EQ(decoded, u"Keep this display mode?");
    FrameDestroy(dlg);
    rig.Step();
}

// A dialog class built on the message dialog names procedures for its
// buttons and its text (message 85, asked when the dialog is made).
int32_t DlgTestButtonProc(const FrameMsgHdr* hdr, uintptr_t w, uintptr_t l) {
    return FrameDefProc(hdr, w, l);
}
int32_t DlgTestTextProc(const FrameMsgHdr* hdr, uintptr_t w, uintptr_t l) {
    return FrameDefProc(hdr, w, l);
}
int32_t DlgTestSubclassProc(const FrameMsgHdr* hdr, uintptr_t w, uintptr_t l) {
    if (hdr->msgId == FRAME_MSG_CLASS_CREATE) {
        *reinterpret_cast<FrameClassCreateParams*>(w)->baseProc = DlgMsgProc;
        return 0;
    }
    if (hdr->msgId == 85) {
        *reinterpret_cast<DlgMsgSubclassProcs*>(l) = {DlgTestButtonProc, DlgTestTextProc};
        return 0;
    }
    return FrameDefProc(hdr, w, l);
}

TEST_F(DlgMsgTest, ASubclassRestylesItsButtonsAndText) {
    const DlgMsgCreate create{Literal(u"Restyled")};
    const FrameId      dlg = FrameCreate(m_parent, 0x10000 | 0x4000 | 0x1000 | DLG_MSG_STYLE_BTN_CHECK, 9,
                                         DlgTestSubclassProc, reinterpret_cast<uintptr_t>(&create), nullptr);
    for (uint32_t code : {2u, 3u, 4u, 6u})
        EXPECT_TRUE(FrameHasClass(FrameGetChild(dlg, code), DlgTestButtonProc)) << code;
    EXPECT_TRUE(FrameHasClass(FrameGetChild(dlg, DLG_MSG_CODE_TEXT), DlgTestTextProc));
    FrameDestroy(dlg);
    rig.Step();
}

// Buttons run from the right edge leftward in the order 2, 5, 4, 6, each at
// least 120 wide; the text sits 10 below the top; a short text still gives
// 330 x 130, and the wide style a wider text.
TEST_F(DlgMsgTest, TheArrangementAndTheMeasure) {
    const FrameId   dlg  = Open(0x10000 | 0x4000 | 0x1000 | DLG_MSG_STYLE_STAY, u"Hi");
    const FrameSize size = FrameMeasure(dlg, {1280, 720});
    EXPECT_EQ(size.width, 360);  // three buttons of 120
    EXPECT_EQ(size.height, 130);
    const FrameRect d = FrameGetContentRect(dlg);
    const FrameRect b2 = FrameGetOuterRect(FrameGetChild(dlg, 2)), b4 = FrameGetOuterRect(FrameGetChild(dlg, 4)),
                    b6 = FrameGetOuterRect(FrameGetChild(dlg, 6));
    EXPECT_EQ(b2.right, d.right);
    EXPECT_EQ(b4.right, b2.left);
    EXPECT_EQ(b6.right, b4.left);
    for (const FrameRect& b : {b2, b4, b6}) {
        EXPECT_EQ(b.bottom, d.bottom);
        EXPECT_GE(b.right - b.left, 120);
    }
    const FrameRect t = FrameGetOuterRect(FrameGetChild(dlg, DLG_MSG_CODE_TEXT));
    EXPECT_EQ(t.top, d.top - 10);
    EXPECT_EQ(t.left, d.left);
    FrameDestroy(dlg);
    rig.Step();

    std::u16string words;
    for (int i = 0; i < 200; ++i)
        words += u"word ";
    const FrameId narrow = Open(DLG_MSG_STYLE_STAY, words.c_str());
    const FrameId wide   = Open(DLG_MSG_STYLE_STAY | DLG_MSG_STYLE_WIDE, words.c_str());
    const FrameSize n = FrameMeasure(narrow, {1280, 720}), w = FrameMeasure(wide, {1280, 720});
    EXPECT_LE(n.width, 360);
    EXPECT_GT(w.width, 360);
    EXPECT_LE(w.width, 560);
    EXPECT_GT(n.height, w.height);
}

}  // namespace
