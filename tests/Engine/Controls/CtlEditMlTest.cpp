// The multi-line edit (wrapping, its scroll bar's page and range, the
// vertical keys, the wheel and Page Down) and the auto-complete edit
// (completion, stepping, the list's filter, placement and candidate set),
// on llvmpipe with the content set's fonts.
#include <string>

#include "CtlNotifyLog.h"
#include "Engine/Controls/CtlEditInt.h"
#include "support/CtlRig.h"

namespace {

using MlRows = std::vector<std::string>;

class CtlEditMlTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(m_rig.Ready());
        ctl_log::Take();
        m_host = FrameCreate(0, 0, 100, ctl_log::ParentProc, 0, nullptr);
        FrameSetRect(m_host, {0, 0}, {1280, 720});
    }
    void TearDown() override {
        if (FrameIsValid(m_host))
            FrameDestroy(m_host);
        m_rig.Step();
        ctl_log::Take();
    }
    FrameId Ml(uint32_t style, float w, float h) {
        FrameId e = FrameCreate(m_host, CTL_EDIT_STYLE_MULTILINE | style, 1, CtlEditProc, 0, nullptr);
        FrameSetRect(e, {100, 200}, {w, h});
        return e;
    }
    static std::u16string MlText(FrameId e) {
        std::vector<char16_t> buffer(CtlEditGetTextLength(e) + 1);
        CtlEditGetText(e, uint32_t(buffer.size()), buffer.data());
        return buffer.data();
    }
    static void MlKey(FrameId e, uint32_t code, uint32_t mods = 0) {
        uint32_t rec[3] = {code, 0, mods};
        FrameMsgSend(FrameLookup(e), FRAME_MSG_KEY_DOWN, reinterpret_cast<uintptr_t>(rec), 0);
    }
    static void MlType(FrameId e, std::u16string_view text) {
        for (char16_t c : text) {
            uint32_t rec[3] = {c, 0, 0};
            FrameMsgSend(FrameLookup(e), FRAME_MSG_CHAR, reinterpret_cast<uintptr_t>(rec), 0);
        }
    }
    // Where the caret is: the text with "|" typed there, then put back with
    // the caret where it was (set text puts it at 0, so it is walked back).
    std::u16string MlCaret(FrameId e) {
        MlType(e, u"|");
        const std::u16string with = MlText(e);
        MlKey(e, 18);
        m_rig.Step();
        return with;
    }
    static CtlScrollRange MlRange(FrameId e) {
        CtlScrollRange r{-1, -1};
        CtlScrollGetRange(&r, FrameGetChild(e, 0));
        return r;
    }
    static int32_t MlValue(FrameId e, uint32_t msg) {
        int32_t v = -1;
        FrameSendMsg(FrameGetChild(e, 0), msg, 0, reinterpret_cast<uintptr_t>(&v));
        return v;
    }
    // Ten lines "L0" .. "L9".
    static std::u16string MlTenLines() {
        std::u16string t;
        for (int i = 0; i < 10; ++i)
            t += u"L" + std::u16string(1, char16_t(u'0' + i)) + (i < 9 ? u"\n" : u"");
        return t;
    }

    CtlRig  m_rig;
    FrameId m_host = 0;
};

TEST_F(CtlEditMlTest, TextThatFitsLeavesNothingToScroll) {
    FrameId e = Ml(0, 300, 200);
    CtlEditSetText(e, u"one\ntwo\nthree");
    m_rig.Step();
    EXPECT_EQ(MlValue(e, 87), 3);  // page = line count
    EXPECT_EQ(MlRange(e).min, 0);
    EXPECT_EQ(MlRange(e).max, 2);
    EXPECT_EQ(MlCaret(e), u"|one\ntwo\nthree");  // set text: caret at 0
    MlKey(e, 26);                                 // Page Down moves the caret to the end, the view stays
    m_rig.Step();
    EXPECT_EQ(MlValue(e, 88), 0);
}

TEST_F(CtlEditMlTest, LongTextScrollsByLinesAndPages) {
    const float lh = 0;
    (void)lh;
    FrameId e = Ml(0, 300, 80);
    CtlEditSetText(e, MlTenLines().c_str());
    m_rig.Step();
    const int32_t maxFirst = MlRange(e).max;
    EXPECT_GT(maxFirst, 3);
    EXPECT_LT(maxFirst, 9);
    EXPECT_EQ(MlValue(e, 87), 1);
    EXPECT_EQ(MlValue(e, 88), 0);
    // The wheel: one line per message, whatever the steps.
    float notch = -120;
    FrameMouseMsg wheel{*reinterpret_cast<uint32_t*>(&notch), 0, 10, 10, 0, 0, 0};
    FrameMsgSend(FrameLookup(e), FRAME_MSG_MOUSE_WHEEL, reinterpret_cast<uintptr_t>(&wheel), 0);
    m_rig.Step();
    EXPECT_EQ(MlValue(e, 88), 1);
    notch = 240;
    std::memcpy(&wheel.button, &notch, 4);
    FrameMsgSend(FrameLookup(e), FRAME_MSG_MOUSE_WHEEL, reinterpret_cast<uintptr_t>(&wheel), 0);
    m_rig.Step();
    EXPECT_EQ(MlValue(e, 88), 0);
    // Page Down takes the caret and the view a page on; Ctrl+End to the bottom.
    MlKey(e, 26);
    m_rig.Step();
    EXPECT_GT(MlValue(e, 88), 1);
    MlKey(e, 23, 2);
    m_rig.Step();
    EXPECT_EQ(MlValue(e, 88), maxFirst);
    EXPECT_EQ(MlCaret(e), MlTenLines() + u"|");
    // The scroll bar's position notification picks the first line.
    FrameNotifyParent(FrameGetChild(e, 0), 11, 2, 0);
    m_rig.Step();
    EXPECT_EQ(MlValue(e, 88), 2);
}

TEST_F(CtlEditMlTest, UpAndDownKeepTheColumn) {
    FrameId e = Ml(0, 400, 300);
    // Typing (the marker too) takes the column from the caret again, so each
    // walk starts afresh from column 4 of the first line.
    for (int downs = 1; downs <= 3; ++downs) {
        CtlEditSetText(e, u"abcdef\nab\nabcdef");
        m_rig.Step();
        for (int i = 0; i < 4; ++i)
            MlKey(e, 30);
        m_rig.Step();
        for (int i = 0; i < downs; ++i) {
            MlKey(e, 28);
            m_rig.Step();
        }
        // Onto the short line: its end; on: the kept column; on the last line: within it.
        const char16_t* want[] = {u"abcdef\nab|\nabcdef", u"abcdef\nab\nabcd|ef", u"abcdef\nab\nabcd|ef"};
        EXPECT_EQ(MlCaret(e), want[downs - 1]) << downs;
    }
    MlKey(e, 24, 2);  // Ctrl+Home, then Up at 0 does nothing
    MlKey(e, 31);
    m_rig.Step();
    EXPECT_EQ(MlCaret(e), u"|abcdef\nab\nabcdef");
}

TEST_F(CtlEditMlTest, EnterTypesALineFeedUnlessRefusedAndAlwaysNotifies) {
    FrameId e = Ml(0, 300, 100);
    MlType(e, u"a");
    MlKey(e, 20);
    MlType(e, u"b");
    EXPECT_EQ(MlText(e), u"a\nb");
    FrameDestroy(e);
    ctl_log::Take();
    FrameId n = Ml(CTL_EDIT_STYLE_NO_NEWLINE | CTL_EDIT_STYLE_NO_SCROLL_BAR, 300, 100);
    MlType(n, u"a");
    MlKey(n, 20);
    EXPECT_EQ(MlText(n), u"a");
    EXPECT_EQ(ctl_log::Take(), (MlRows{"1:7", "1:10"}));
    EXPECT_FALSE(FrameIsShown(FrameGetChild(n, 0)));
    m_rig.Step();
    EXPECT_EQ(MlValue(n, 87), 1);  // the hidden bar still gets its page
}

TEST_F(CtlEditMlTest, LongWordsWrapIntoLines) {
    FrameId        e = Ml(CTL_EDIT_STYLE_NO_SCROLL_BAR, 120, 400);
    std::u16string words;
    for (int i = 0; i < 12; ++i)
        words += u"word ";
    CtlEditSetText(e, words.c_str());
    m_rig.Step();
    EXPECT_GT(MlValue(e, 87), 2);  // several lines, all shown
}

// ---- Auto-complete ----------------------------------------------------------------------

class CtlEditAcTest : public CtlEditMlTest {
protected:
    FrameId Ac(uint32_t style = 0, float y = 400) {
        FrameId e = FrameCreate(m_host, style, 1, CtlEditAutoCompleteProc, 0, nullptr);
        FrameSetRect(e, {100, y}, {200, 24});
        AcSet(e, {u"Alice", u"albert", u"Bob"});
        return e;
    }
    // The names as coded texts (string 8 of the content set is its parameter alone).
    static void AcSet(FrameId e, std::initializer_list<std::u16string> names) {
        std::vector<char16_t> texts;
        for (const std::u16string& n : names) {
            const std::u16string coded = TextEncodeStringParams(8, 7u, n.c_str(), 0u);
            texts.insert(texts.end(), coded.begin(), coded.end());
            texts.push_back(0);
        }
        CtlEditAutoCompleteSetCandidates(e, &texts);
    }
    static std::vector<std::u16string> AcShown(FrameId e) {
        std::vector<std::u16string> out;
        const FrameId list = FrameGetChild(e, 0);
        if (!list)
            return out;
        const FrameId page = CtlViewGetPageFrame(list);
        for (FrameId c = FrameGetRelative(page, FRAME_REL_FIRST_CHILD, 0); c;
             c = FrameGetRelative(page, FRAME_REL_NEXT_CHILD, c)) {
            if (!CtlFrameListIsItemShown(page, FrameGetCode(c)))
                continue;
            std::u16string t;
            CtlTextSelectableGetText(c, &t);
            out.push_back(t);
        }
        return out;
    }
};

TEST_F(CtlEditAcTest, TypingCompletesToTheFirstMatchAndDownWalksTheList) {
    FrameId e = Ac();
    FrameSetKeyFocus(e);
    MlType(e, u"a");
    m_rig.Step();
    // Natural order of the shown texts: capitals first.
    EXPECT_EQ(AcShown(e), (std::vector<std::u16string>{u"Alice", u"albert"}));
    EXPECT_EQ(MlText(e), u"Alice");
    // The completed rest is selected: the next letter replaces it and completes again.
    MlType(e, u"l");
    EXPECT_EQ(MlText(e), u"Alice");
    MlKey(e, 18);  // Backspace over the completion: the typed text, no new completion
    EXPECT_EQ(MlText(e), u"Al");
    m_rig.Step();
    EXPECT_EQ(AcShown(e).size(), 2u);
    MlKey(e, 28);
    EXPECT_EQ(MlText(e), u"Alice");
    MlKey(e, 28);
    EXPECT_EQ(MlText(e), u"albert");
    MlKey(e, 28);  // past the last: back to what was typed
    EXPECT_EQ(MlText(e), u"Al");
    MlKey(e, 31);  // Up with no selection: the last shown entry
    EXPECT_EQ(MlText(e), u"albert");
    FrameSetKeyFocus(0);
    EXPECT_FALSE(FrameGetChild(e, 0));
}

TEST_F(CtlEditAcTest, CandidatesFoldCaseAndAnEmptyArrayRemovesThem) {
    FrameId e = Ac(CTL_EDIT_AUTO_COMPLETE_STYLE_SHOW_ALL);
    AcSet(e, {u"Bob", u"BOB", u"alice"});
    FrameSetKeyFocus(e);
    m_rig.Step();
    // "alice" is the stored "Alice" (case folded, the first form kept); albert is gone.
    EXPECT_EQ(AcShown(e), (std::vector<std::u16string>{u"Alice", u"Bob"}));
    // A last text without its terminator ends at the array's count.
    const std::u16string  bob = TextEncodeStringParams(8, 7u, u"Bob", 0u);
    const std::u16string  eve = TextEncodeStringParams(8, 7u, u"eve", 0u);
    std::vector<char16_t> raw(bob.begin(), bob.end());
    raw.push_back(0);
    raw.insert(raw.end(), eve.begin(), eve.end());
    CtlEditAutoCompleteSetCandidates(e, &raw);
    m_rig.Step();
    EXPECT_EQ(AcShown(e), (std::vector<std::u16string>{u"Bob", u"eve"}));
    std::vector<char16_t> none;
    CtlEditAutoCompleteSetCandidates(e, &none);
    m_rig.Step();
    EXPECT_EQ(AcShown(e), std::vector<std::u16string>{});
}

TEST_F(CtlEditAcTest, TheListGoesAboveTheEditNearTheScreensBottom) {
    FrameId low = Ac(CTL_EDIT_AUTO_COMPLETE_STYLE_SHOW_ALL, 10);
    FrameSetKeyFocus(low);
    m_rig.Step();
    m_rig.Step();
    const FrameId list = FrameGetChild(low, 0);
    ASSERT_TRUE(list);
    const FrameRect r = FrameGetOuterRect(list);
    EXPECT_GE(r.bottom, 10 + 24 - 0.5f);
    FrameDestroy(low);
    FrameId high = Ac(CTL_EDIT_AUTO_COMPLETE_STYLE_SHOW_ALL, 500);
    FrameSetKeyFocus(high);
    m_rig.Step();
    m_rig.Step();
    EXPECT_LE(FrameGetOuterRect(FrameGetChild(high, 0)).top, 500 + 0.5f);
}

TEST_F(CtlEditAcTest, AClickTakesTheEntryAndClosesTheList) {
    FrameId e = Ac(CTL_EDIT_AUTO_COMPLETE_STYLE_SHOW_ALL);
    FrameSetKeyFocus(e);
    m_rig.Step();
    const FrameId page = CtlViewGetPageFrame(FrameGetChild(e, 0));
    FrameId       bob  = 0;
    for (FrameId c = FrameGetRelative(page, FRAME_REL_FIRST_CHILD, 0); c;
         c = FrameGetRelative(page, FRAME_REL_NEXT_CHILD, c)) {
        std::u16string t;
        CtlTextSelectableGetText(c, &t);
        if (t == u"Bob")
            bob = c;
    }
    ASSERT_TRUE(bob);
    FrameNotifyParent(bob, 9, 0, 0);
    EXPECT_EQ(MlText(e), u"Bob");
    EXPECT_FALSE(FrameGetChild(e, 0));
    EXPECT_EQ(MlCaret(e), u"|");  // the whole text selected
}

}  // namespace
