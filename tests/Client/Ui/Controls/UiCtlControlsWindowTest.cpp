// The game controls in a real window on a private X server: xdotool types,
// clicks and moves the pointer through XTEST; SDL reports it and the event and
// frame systems route it. The host frame keeps every notification its
// children send and opens launched addresses as the root frame does.
#include <sys/stat.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "Base/Rtl/Url.h"
#include "Client/Pref/Pref.h"
#include "Client/Ui/Controls/UiCtl.h"
#include "Client/Ui/Controls/UiCtlControls.h"
#include "Client/Ui/UiRoot.h"
#include "Engine/Controls/Ctl.h"
#include "Engine/Text/Text.h"
#include "support/CtlWindowFixture.h"
#include "support/LogCapture.h"
#include "support/TempFolder.h"

namespace {

struct CwNote {
    uint32_t  childCode, notifyId;
    uintptr_t value;
};
std::vector<CwNote> g_cwNotes;
// The latest caption the hide-interface button was given (coded).
std::u16string g_cwCaption;

const char16_t* CwPlain(const char16_t* text) {
    return TextEncodeStringParams(65820, 7, text, 0);
}

int32_t CwHostProc(const FrameMsgHdr* hdr, uintptr_t w, uintptr_t l) {
    if (hdr->msgId == FRAME_MSG_CREATE)
        FrameRegisterMsg(hdr->frameId, UI_MSG_URL_LAUNCH);
    if (hdr->msgId == UI_MSG_URL_LAUNCH)
        UiRootLaunchUrl(reinterpret_cast<const char*>(w));
    if (hdr->msgId == FRAME_MSG_CHILD_NOTIFY) {
        const auto* n = reinterpret_cast<const FrameNotifyRecord*>(w);
        g_cwNotes.push_back({n->childCode, n->notifyId, n->wparam});
        // The drop menu (child 50) asks for its entries when it opens: the second disabled.
        if (n->childCode == 50 && n->notifyId == 7) {
            const char16_t* labels[3] = {u"Attack", u"Defend", u"Retreat"};
            for (uint32_t i = 0; i < 3; ++i) {
                UiCtlDropMenuEntry e{101 + i, nullptr, nullptr, 0, CwPlain(labels[i])};
                FrameSendMsg(n->childId, i == 1 ? FRAME_MSG_EX + 1 : FRAME_MSG_EX, reinterpret_cast<uintptr_t>(&e), 0);
            }
        }
    }
    return FrameDefProc(hdr, w, l);
}

// In front of the hide-interface button's chain: keeps its captions.
int32_t CwCaptionSpy(const FrameMsgHdr* hdr, uintptr_t w, uintptr_t l) {
    if (hdr->msgId == 91 && w)
        g_cwCaption = reinterpret_cast<const char16_t*>(w);
    return FrameDefProc(hdr, w, l);
}

int32_t CwPlainProc(const FrameMsgHdr* hdr, uintptr_t w, uintptr_t l) {
    return FrameDefProc(hdr, w, l);
}

uint32_t CwCount(uint32_t code, uint32_t id) {
    uint32_t n = 0;
    for (const CwNote& b : g_cwNotes)
        n += b.childCode == code && b.notifyId == id;
    return n;
}
// The control's own notifications (ids below 7 are the frame system's).
uint32_t CwCountOf(uint32_t code) {
    uint32_t n = 0;
    for (const CwNote& b : g_cwNotes)
        n += b.childCode == code && b.notifyId >= 7;
    return n;
}

class UiCtlControlsWindowTest : public CtlWindowFixture {
protected:
    UiCtlControlsWindowTest() : CtlWindowFixture(u"KvGameControls", CwHostProc) {}
    void SetUp() override {
        g_cwNotes.clear();
        g_cwCaption.clear();
        PrefInit();
        CtlWindowFixture::SetUp();
        if (HasFatalFailure())
            return;
        // The content set's forms lay out the group header's children.
        ASSERT_TRUE(CtlRigLoadForms(m_forms));
    }
    void TearDown() override {
        CtlWindowFixture::TearDown();
        PrefShutdownForTest();
    }
    FrameId Child(FrameProc proc, uint32_t code, float x, float y, float w, float h, uint32_t style = 0,
                  uintptr_t create = 0) {
        const FrameId f = FrameCreate(m_host, style, code, proc, create, nullptr);
        FrameSetRect(f, {x, y}, {w, h});
        Step();
        return f;
    }
    static FramePoint Mid(FrameId f) {
        const FrameRect r = FrameGetOuterRect(f);
        return {(r.left + r.right) / 2, (r.bottom + r.top) / 2};
    }
    // The pointer onto the frame, waited for until the frame system has it there.
    // (The frame under it may be one of the frame's own children.)
    void Over(FrameId f) {
        MoveTo(Mid(f));
        ASSERT_TRUE(Pump([&] {
            const FrameId under = FrameGetMouseFocus();
            return under == f || (under && FrameIsAncestor(f, under));
        })) << "the pointer never reached " << f << " at " << Mid(f).x << "," << Mid(f).y << " but "
             << FrameGetMouseFocus();
    }
    // The pointer onto an empty part of the window, off every control.
    void Away() {
        MoveTo(1200, 40);
        ASSERT_TRUE(Pump([&] {
            const FrameId under = FrameGetMouseFocus();
            return !under || under == m_host || !FrameIsAncestor(m_host, under);
        }));
    }
    // A click where the pointer is, waited for until the frame system has
    // seen both the press and the release.
    void ClickSeen() {
        X({"mousedown", "1"});
        ASSERT_TRUE(Pump([] { return FrameIsMouseButtonDown(0); }));
        X({"mouseup", "1"});
        ASSERT_TRUE(Pump([] { return !FrameIsMouseButtonDown(0); }));
    }
    void Click(FrameId f) {
        Over(f);
        X({"click", "1"});
    }
    // A decoded coded text, the clock standing still meanwhile.
    std::u16string Decoded(const std::u16string& coded) { return CtlRigDecoded(*m_rig, coded.c_str(), 0); }
    TempFolder m_forms;
};

TEST_F(UiCtlControlsWindowTest, TypingIntoAGameEditAndALabelledEdit) {
    const FrameId edit = Child(UiCtlEditProc, 40, 100, 600, 300, 30);
    Click(edit);
    ASSERT_TRUE(Pump([&] { return FrameGetKeyFocus() == edit; }));
    X({"type", "--delay", "20", "Kestrel 7"});
    char16_t text[32] = {};
    ASSERT_TRUE(Pump([&] {
        CtlEditGetText(edit, 32, text);
        return std::u16string(text) == u"Kestrel 7";
    })) << "typed into the game edit";

    const UiCtlLabelEditCreate create{0, CwPlain(u"Name")};
    const FrameId labelled = Child(UiCtlLabelEditProc, 53, 100, 500, 400, 30, 0, reinterpret_cast<uintptr_t>(&create));
    const FrameId field = FrameGetChild(labelled, 0), caption = FrameGetChild(labelled, 1);
    ASSERT_TRUE(field && caption);
    // A click on the caption: it takes no mouse input, so nothing reaches the parent.
    MoveTo(FrameGetOuterRect(caption).left + 3, Mid(caption).y);
    ClickSeen();
    EXPECT_EQ(CwCountOf(53), 0u) << "the caption's click reached the parent";
    EXPECT_NE(FrameGetKeyFocus(), field);

    Click(field);
    ASSERT_TRUE(Pump([&] { return CwCount(53, 8) == 1; })) << "focus gained (8)";
    X({"type", "--delay", "20", "abc"});
    ASSERT_TRUE(Pump([&] { return CwCount(53, 7) >= 3; })) << "each character changes the text (7)";
    X({"key", "Return"});
    ASSERT_TRUE(Pump([&] { return CwCount(53, 10) == 1; })) << "Enter (10)";
    X({"key", "Escape"});
    ASSERT_TRUE(Pump([&] { return CwCount(53, 11) == 1; })) << "Escape (11)";
    CtlEditGetText(field, 32, text);
    EXPECT_EQ(std::u16string(text), u"abc");
    for (const CwNote& n : g_cwNotes)
        if (n.childCode == 53) {
            EXPECT_LE(n.notifyId, 12u);
        }
}

TEST_F(UiCtlControlsWindowTest, CapsLockOnShowsItsWarningTip) {
    const FrameId edit = Child(UiCtlEditProc, 41, 100, 600, 300, 30, CTL_EDIT_STYLE_PASSWORD);
    Click(edit);
    ASSERT_TRUE(Pump([&] { return FrameGetKeyFocus() == edit; }));
    EXPECT_FALSE(FrameGetChild(edit, 3)) << "a warning with Caps Lock off";
    X({"key", "Caps_Lock"});
    ASSERT_TRUE(Pump([&] { return FrameGetChild(edit, 3) != 0; })) << "no warning with Caps Lock on";
    const FrameId warning = FrameGetChild(edit, 3);
    std::u16string shown;
    ASSERT_TRUE(Pump([&] {
        CtlTextGetDecodedText(warning, &shown);
        return !shown.empty();
    }));
    EXPECT_EQ(shown, Decoded(TextEncodeString(42)));
    EXPECT_EQ(shown, u"Caps Lock is on.");
    // Off again: the warning fades out and goes.
    X({"key", "Caps_Lock"});
    EXPECT_TRUE(Pump([&] { return FrameGetChild(edit, 3) == 0; }));
}

TEST_F(UiCtlControlsWindowTest, ADropListChosenByClicksAndByTypingAhead) {
    const FrameId drop = Child(UiCtlDropListProc, 42, 100, 500, 240, 32, CTL_STYLE_TAB_STOP);
    for (const char16_t* item : {u"Amber", u"Birch", u"Cedar", u"Cobalt"})
        CtlDropListAddItem(drop, CwPlain(item), 0);
    Step();
    Click(drop);
    ASSERT_TRUE(Pump([&] { return CtlDropListIsOpen(drop); })) << "a click opens the list";
    const FrameId list = FrameGetChild(drop, CTL_LIST);
    ASSERT_TRUE(list);
    // Once the rows are laid out: the middle of the third, as the list's hit test finds it.
    FramePoint third{};
    ASSERT_TRUE(Pump([&] { return ListRowMiddle(list, 2, &third); }));
    MoveTo(third);
    X({"click", "1"});
    ASSERT_TRUE(Pump([&] { return !CtlDropListIsOpen(drop); })) << "choosing closes the list";
    EXPECT_EQ(CtlDropListGetSelection(drop), 2);
    EXPECT_EQ(CwCount(42, 7), 1u);

    // Open again and type: "b" finds Birch, "co" Cobalt past Cedar.
    Click(drop);
    ASSERT_TRUE(Pump([&] { return CtlDropListIsOpen(drop); }));
    X({"type", "--delay", "30", "b"});
    ASSERT_TRUE(Pump([&] { return CtlDropListGetSelection(drop) == 1; })) << "typed ahead to Birch";
    // The typed prefix is forgotten after a second without keys.
    for (int i = 0; i < 70; ++i)
        Step();
    X({"type", "--delay", "30", "co"});
    ASSERT_TRUE(Pump([&] { return CtlDropListGetSelection(drop) == 3; })) << "typed ahead to Cobalt";
    X({"key", "Return"});
    EXPECT_TRUE(Pump([&] { return !CtlDropListIsOpen(drop); }));
    EXPECT_EQ(CtlDropListGetSelection(drop), 3);
}

TEST_F(UiCtlControlsWindowTest, ADropMenuOpenedChosenAndClosedByItsButton) {
    const UiCtlDropMenuCreate create{UiCtlToggleProc, 0};
    const FrameId menu = Child(UiCtlDropMenuProc, 50, 100, 600, 24, 24, 0, reinterpret_cast<uintptr_t>(&create));
    FrameId       button = 0;
    FrameSendMsg(menu, FRAME_MSG_EX + 3, 0, reinterpret_cast<uintptr_t>(&button));
    ASSERT_TRUE(button);
    Click(button);
    ASSERT_TRUE(Pump([&] { return FrameGetChild(menu, 1) != 0; })) << "the press opens the list";
    EXPECT_EQ(CwCount(50, 7), 1u);
    const FrameId list = FrameGetChild(menu, 1);
    FrameId       entry[3];
    ASSERT_TRUE(Pump([&] {
        for (uint32_t i = 0; i < 3; ++i)
            entry[i] = CtlFrameListGetItemFrameId(list, i);
        return entry[2] && FrameGetOuterRect(entry[2]).top > FrameGetOuterRect(entry[2]).bottom;
    }));
    // The disabled entry cannot be chosen.
    MoveTo(Mid(entry[1]));
    ClickSeen();
    for (int i = 0; i < 10; ++i)
        Step();
    EXPECT_EQ(CwCount(50, 8), 0u);
    ASSERT_TRUE(FrameGetChild(menu, 1)) << "a click on the disabled entry closed the list";
    // The third: its value once, the list gone.
    Click(entry[2]);
    ASSERT_TRUE(Pump([&] { return CwCount(50, 8) >= 1 && !FrameGetChild(menu, 1); }));
    for (int i = 0; i < 10; ++i)
        Step();
    ASSERT_EQ(CwCount(50, 8), 1u);
    for (const CwNote& n : g_cwNotes)
        if (n.childCode == 50 && n.notifyId == 8) {
            EXPECT_EQ(n.value, 103u);
        }

    // The toggle stays checked after a choice: its next click unchecks it
    // (7, the list already gone) and opens nothing.
    Over(button);
    ClickSeen();
    for (int i = 0; i < 10; ++i)
        Step();
    EXPECT_FALSE(FrameGetChild(menu, 1));
    // The one after opens the list again and asks for the entries once more.
    X({"click", "1"});
    ASSERT_TRUE(Pump([&] { return FrameGetChild(menu, 1) != 0; }));
    EXPECT_EQ(CwCount(50, 7), 2u);
    // The list hangs below the button, which a click while open closes it
    // with: not reopened by that click.
    EXPECT_LE(FrameGetOuterRect(FrameGetChild(menu, 1)).top, FrameGetOuterRect(button).bottom);
    Away();
    Click(button);
    ASSERT_TRUE(Pump([&] { return FrameGetChild(menu, 1) == 0; })) << "the button's click did not close the list";
    for (int i = 0; i < 20; ++i)
        Step();
    EXPECT_FALSE(FrameGetChild(menu, 1)) << "reopened by the click that closed it";
    EXPECT_EQ(CwCount(50, 7), 2u);
    EXPECT_EQ(CwCount(50, 8), 1u);
    // The next click opens it.
    X({"click", "1"});
    EXPECT_TRUE(Pump([&] { return FrameGetChild(menu, 1) != 0; }));
    EXPECT_EQ(CwCount(50, 7), 3u);
}

TEST_F(UiCtlControlsWindowTest, AToggleWithShiftChangesOnlyWhenReleasedOverIt) {
    const FrameId toggle = Child(UiCtlToggleProc, 51, 300, 400, 24, 24);
    // Shift (modifier bit 0x4): pressed over it, released away: nothing.
    Over(toggle);
    X({"keydown", "shift"});
    X({"mousedown", "1"});
    ASSERT_TRUE(Pump([] { return FrameIsMouseButtonDown(0); }));
    EXPECT_EQ(CwCountOf(51), 0u) << "toggled on the press with Shift";
    MoveTo(700, 200);
    X({"mouseup", "1"});
    ASSERT_TRUE(Pump([] { return !FrameIsMouseButtonDown(0); }));
    for (int i = 0; i < 5; ++i)
        Step();
    EXPECT_EQ(CwCountOf(51), 0u) << "toggled though released away";
    // Pressed and released over it: checked on the release.
    Over(toggle);
    X({"mousedown", "1"});
    ASSERT_TRUE(Pump([] { return FrameIsMouseButtonDown(0); }));
    EXPECT_EQ(CwCountOf(51), 0u);
    X({"mouseup", "1"});
    ASSERT_TRUE(Pump([] { return CwCount(51, 8) == 1; })) << "not checked on the release over it";
    X({"keyup", "shift"});
    // Without Shift it toggles on the press: unchecked (7).
    X({"mousedown", "1"});
    ASSERT_TRUE(Pump([] { return CwCount(51, 7) == 1; }));
    X({"mouseup", "1"});
    ASSERT_TRUE(Pump([] { return !FrameIsMouseButtonDown(0); }));
    EXPECT_EQ(CwCountOf(51), 2u);
}

TEST_F(UiCtlControlsWindowTest, AGroupHeaderToggledByAClickOnItsName) {
    const FrameId header = Child(UiCtlGroupHeaderProc, 52, 100, 500, 300, 24, 0, uintptr_t(CwPlain(u"Skills")));
    for (int i = 0; i < 5; ++i)
        Step();
    const FrameId name = FrameGetChild(header, 1), expand = FrameGetChild(header, 0);
    ASSERT_TRUE(name && expand);
    int32_t open = -1;
    FrameSendMsg(header, FRAME_MSG_EX, 0, reinterpret_cast<uintptr_t>(&open));
    EXPECT_EQ(open, 0);
    Click(name);
    ASSERT_TRUE(Pump([] { return CwCount(52, 7) == 1; }));
    FrameSendMsg(header, FRAME_MSG_EX, 0, reinterpret_cast<uintptr_t>(&open));
    EXPECT_EQ(open, 1);
    EXPECT_TRUE(CtlBtnIsChecked(expand));
    // Again on the name: closed, told once more.
    X({"click", "1"});
    ASSERT_TRUE(Pump([] { return CwCount(52, 7) == 2; }));
    FrameSendMsg(header, FRAME_MSG_EX, 0, reinterpret_cast<uintptr_t>(&open));
    EXPECT_EQ(open, 0);
}

TEST_F(UiCtlControlsWindowTest, AShyTextFadesWhileThePointerIsOverItsSibling) {
    const FrameId sibling = Child(CtlBtnProc, 60, 100, 400, 200, 100);
    const FrameId shy     = Child(UiCtlTextShyProc, 61, 400, 400, 200, 30, 0, uintptr_t(CwPlain(u"Shy")));
    FrameSendMsg(shy, FRAME_MSG_EX + 8, 60, 0);
    Away();
    EXPECT_FLOAT_EQ(FrameGetOpacity(shy), 1.0f);
    // The step that sees the pointer on the sibling starts the fade; 0.2 s later it is done.
    Over(sibling);
    for (int i = 0; i < 13; ++i)
        m_rig->Step(16);
    EXPECT_NEAR(FrameGetOpacity(shy), 0.2f, 0.01f);
    Away();
    for (int i = 0; i < 38; ++i)
        m_rig->Step(16);
    EXPECT_NEAR(FrameGetOpacity(shy), 1.0f, 0.01f);
}

// A stand-in opener first on PATH records the address it is given.
TEST_F(UiCtlControlsWindowTest, ATextLinkOpensItsUrlId) {
    TempFolder        dir;
    const std::string out = dir / "opened";
    WriteFileText(dir / "xdg-open", "#!/bin/sh\nprintf '%s\\n' \"$1\" >> '" + out + "'\n");
    chmod((dir / "xdg-open").c_str(), 0755);
    const char*       old   = std::getenv("PATH");
    const std::string saved = old ? old : "";
    setenv("PATH", (dir.Path() + ":" + saved).c_str(), 1);
    PrefSetFlag(UI_PREF_WARN_URL_GENERIC, 0);
    PrefSetFlag(UI_PREF_WARN_URL_WIKI, 0);
    UrlSetLanguage(0);

    uint32_t urlId = 0, stringId = 0;
    ASSERT_TRUE(UiCtlUrlRow(11, &urlId, &stringId));
    const FrameId link = Child(UiCtlUrlProc, 62, 100, 500, 200, 24, 0, 11);
    for (int i = 0; i < 5; ++i)
        Step();
    // Message 96 with a row past the table is refused with a line; the link keeps its row.
    {
        LogCapture log;
        FrameSendMsg(link, FRAME_MSG_EX + 11, UI_CTL_URL_ROWS, 0);
        EXPECT_TRUE(log.Has(u"UiCtlUrl"));
    }
    Click(link);
    char want[256];
    UrlGet(urlId, sizeof(want), want);
    std::string got;
    const bool  opened = Pump([&] {
        got = ReadFileText(out);
        return !got.empty();
    });
    setenv("PATH", saved.c_str(), 1);
    ASSERT_TRUE(opened) << "the opener was never run";
    EXPECT_EQ(got, std::string(want) + "\n");
}

// ---- Hide-interface button on the event clock --------------------------------------------------

class UiCtlHideUiWindowTest : public UiCtlControlsWindowTest {
protected:
    FrameId Button(uint32_t code, float y) {
        const FrameId b = Child(UiCtlHideUiProc, code, 100, y, 260, 30);
        FrameSubclass(b, CwCaptionSpy, 0);
        return b;
    }
    static constexpr uint32_t kStepMs = 50;
    // Steps of 50 ms on the event clock until the interface hides; the
    // distinct captions seen on the way, and the milliseconds it took.
    uint32_t CountDown(std::vector<std::u16string>* captions, uint32_t limitMs) {
        std::u16string last;
        for (uint32_t ms = kStepMs; ms <= limitMs; ms += kStepMs) {
            m_rig->Step(kStepMs);
            if (g_cwCaption != last) {
                last = g_cwCaption;
                captions->push_back(Decoded(last));
            }
            if (!FrameAreHideableFramesShown())
                return ms;
        }
        return 0;
    }
    static std::vector<std::u16string> Expected() {
        std::vector<std::u16string> want;
        for (int s = 10; s >= 1; --s) {
            char16_t t[8] = {u'0', u'0', u':', char16_t(u'0' + s / 10), char16_t(u'0' + s % 10), 0};
            want.push_back(std::u16string(u"Hide interface ") + t);
        }
        want.push_back(u"Hide interface");
        return want;
    }
};

TEST_F(UiCtlHideUiWindowTest, TickedAndLeftAloneItCountsDownAndHidesUntilTheMouseMoves) {
    const FrameId hideable = Child(CwPlainProc, 70, 600, 300, 100, 100);
    FrameSetUiHideable(hideable, 1);
    const FrameId button = Button(55, 600);
    Click(button);
    // Ticked: armed in that step (a release is no input it listens to).
    ASSERT_TRUE(Pump([&] { return CtlBtnIsChecked(button) != 0; }));
    EXPECT_EQ(CwCount(55, 8), 1u) << "the parent hears the tick";
    g_cwCaption.clear();
    std::vector<std::u16string> captions;
    const uint32_t              hiddenAt = CountDown(&captions, 13000);
    // One second of delay after the tick, ten of countdown (within a step
    // each for the timer and the first elapsed time).
    EXPECT_GE(hiddenAt, 11000u - 2 * kStepMs);
    EXPECT_LE(hiddenAt, 11000u + 2 * kStepMs);
    EXPECT_EQ(captions, Expected());
    EXPECT_FALSE(FrameIsCursorShown());
    EXPECT_FALSE(FrameAreHideableFramesShown());
    for (int i = 0; i < 10; ++i)
        m_rig->Step(100);
    EXPECT_FALSE(FrameAreHideableFramesShown()) << "shown again without input";

    // A mouse move brings them back and starts the delay again.
    MoveTo(700, 100);
    ASSERT_TRUE(Pump([] { return FrameAreHideableFramesShown(); })) << "a mouse move did not bring them back";
    EXPECT_TRUE(FrameIsCursorShown());
    EXPECT_EQ(Decoded(g_cwCaption), u"Hide interface");
    // During the countdown a move resets the caption to the plain text.
    m_rig->Step(1000);
    m_rig->Step(1000);
    m_rig->Step(100);
    EXPECT_NE(Decoded(g_cwCaption), u"Hide interface") << "no countdown two seconds after the move";
    MoveTo(710, 110);
    ASSERT_TRUE(Pump([&] { return Decoded(g_cwCaption) == u"Hide interface"; }));
    EXPECT_TRUE(FrameAreHideableFramesShown());
}

TEST_F(UiCtlHideUiWindowTest, Message86ArmsSilentlyAKeyBringsItBackASecondButtonDestroysTheFirst) {
    const FrameId hideable = Child(CwPlainProc, 70, 600, 300, 100, 100);
    FrameSetUiHideable(hideable, 1);
    const FrameId first = Button(55, 600);
    Away();
    FrameSendMsg(first, FRAME_MSG_EX + 1, 1, 0);  // 86: checked and armed, no notification
    EXPECT_TRUE(CtlBtnIsChecked(first));
    std::vector<std::u16string> captions;
    const uint32_t              hiddenAt = CountDown(&captions, 13000);
    EXPECT_GE(hiddenAt, 11000u - 2 * kStepMs);
    EXPECT_LE(hiddenAt, 11000u + 2 * kStepMs);
    EXPECT_EQ(CwCountOf(55), 0u) << "message 86 notified the parent";
    // A key while hidden shows them again.
    X({"key", "shift"});
    ASSERT_TRUE(Pump([] { return FrameAreHideableFramesShown(); })) << "a key did not bring them back";
    EXPECT_TRUE(FrameIsCursorShown());

    // A second button destroys the first; it starts unticked, so nothing hides.
    const FrameId second = Button(56, 500);
    EXPECT_FALSE(FrameIsValid(first));
    EXPECT_TRUE(FrameIsValid(second));
    for (int i = 0; i < 130; ++i)
        m_rig->Step(100);
    EXPECT_TRUE(FrameAreHideableFramesShown());
    EXPECT_TRUE(FrameIsCursorShown());
}

}  // namespace
