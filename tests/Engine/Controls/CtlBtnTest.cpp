// The button's clicks, check and radio states, keys, mnemonics and flashing,
// driven through the frame system's input handler; what the parent hears is
// compared as "code:notification" rows.
#include "CtlNotifyLog.h"
#include "Engine/Controls/Ctl.h"
#include "Engine/Event/EvtInput.h"
#include "Engine/Frame/FrameMouseRig.h"

using namespace frame_rig;

namespace {

using BtnRows = std::vector<std::string>;

// Sends the key down and then up through the frame system's input handler, each with its own
// consumed flag. In these tests mods 1 is Alt and 2 is Ctrl.
void BtnKey(uint32_t key, uint32_t mods = 0) {
    for (EvtId id : {EVENT_KEY_DOWN, EVENT_KEY_UP}) {
        EvtOsKeyData d{key, 0, mods};
        uint32_t     consumed = 0;
        EvtMsg       msg{0, id, sizeof(d), &consumed, nullptr};
        FrameRouteInput(msg, &d);
    }
}

// A subclass that answers the button's hooks: its layout parameters, and the
// hidden flag of each text it is asked to draw.
std::vector<uintptr_t> g_btnHidden;
// Messages 94 and 95 are answered here and never reach FrameDefProc, so a test sees exactly one
// entry in g_btnHidden per text the button asks to draw. Everything else passes on, which keeps
// the button's own behaviour working under the subclass.
int32_t BtnHookProc(const FrameMsgHdr* hdr, uintptr_t w, uintptr_t l) {
    if (hdr->msgId == 94) {
        g_btnHidden.push_back(reinterpret_cast<const FrameTextMsgRecord*>(w)->extra);
        return 0;
    }
    if (hdr->msgId == 95)
        return 0;
    return FrameDefProc(hdr, w, l);
}

class CtlBtnTest : public FrameMouseTest {
protected:
    void SetUp() override {
        FrameMouseTest::SetUp();
        // Both the notification log and g_btnHidden outlive a single test, so they are emptied
        // before the parent is made.
        ctl_log::Take();
        g_btnHidden.clear();
        m_parent = FrameCreate(0, 0, 100, ctl_log::ParentProc, 0, nullptr);
        FrameSetRect(m_parent, {0, 0}, {1920, 1080});
        FrameSetMouseFlags(m_parent, 0, ~0u);
    }
    // Button `code` at x = code * 100, y = 100, 80 x 40.
    FrameId Btn(uint32_t code, uint32_t style = 0, const char16_t* text = nullptr) {
        FrameId b = FrameCreate(m_parent, style, code, CtlBtnProc, 0, nullptr);
        FrameSetRect(b, {float(code) * 100, 100}, {80, 40});
        if (text)
            CtlBtnSetUnencodedText(b, text);
        FrameLayoutPass();
        return b;
    }
    static void Click(uint32_t code) {
        // The middle of the button: code 1 covers x 100 to 180 and y 100 to 140, so the pointer
        // goes to (140, 120).
        Press(0, float(code) * 100 + 40, 120);
        Release(0, float(code) * 100 + 40, 120);
    }
    FrameId m_parent = 0;
};

TEST_F(CtlBtnTest, APushButtonClicksOnceOnReleaseInsideOnly) {
    FrameId b = Btn(1);
    Press(0, 140, 120);
    EXPECT_EQ(ctl_log::Take(), BtnRows{});
    EXPECT_TRUE(CtlBtnIsPushed(b));
    Release(0, 140, 120);
    EXPECT_EQ(ctl_log::Take(), BtnRows{"1:7"});
    EXPECT_FALSE(CtlBtnIsPushed(b));
    // Out and released outside: none; out and back in: one.
    Press(0, 140, 120);
    MoveTo(400, 400);
    EXPECT_FALSE(CtlBtnIsPushed(b));
    Release(0, 400, 400);
    EXPECT_EQ(ctl_log::Take(), BtnRows{});
    Press(0, 140, 120);
    MoveTo(400, 400);
    MoveTo(150, 125);
    EXPECT_TRUE(CtlBtnIsPushed(b));
    Release(0, 150, 125);
    EXPECT_EQ(ctl_log::Take(), BtnRows{"1:7"});
    // Another button, the click message while held, and a disabled button.
    Press(2, 140, 120);
    Release(2, 140, 120);
    Press(0, 140, 120);
    CtlBtnClick(b);
    // Released outside, so the held press adds no click of its own and a row could only come from
    // CtlBtnClick.
    Release(0, 400, 400);
    FrameEnable(b, 0);
    Click(1);
    CtlBtnClick(b);
    EXPECT_EQ(ctl_log::Take(), BtnRows{});
}

TEST_F(CtlBtnTest, AClickOnPressButtonClicksOnPressAndNotAgain) {
    Btn(1, CTL_BTN_STYLE_CLICK_PRESS);
    Press(0, 140, 120);
    EXPECT_EQ(ctl_log::Take(), BtnRows{"1:7"});
    Release(0, 140, 120);
    EXPECT_EQ(ctl_log::Take(), BtnRows{});
}

TEST_F(CtlBtnTest, ACheckBoxTogglesAndReportsEachChange) {
    FrameId c = Btn(1, CTL_BTN_STYLE_CHECK);
    Click(1);
    EXPECT_TRUE(CtlBtnIsChecked(c));
    Click(1);
    EXPECT_FALSE(CtlBtnIsChecked(c));
    // The change (8 checked, 9 unchecked) is reported before the click (7) that caused it.
    EXPECT_EQ(ctl_log::Take(), (BtnRows{"1:8", "1:7", "1:9", "1:7"}));
    CtlBtnSetChecked(c, 1);  // no notification
    EXPECT_TRUE(CtlBtnIsChecked(c));
    EXPECT_EQ(ctl_log::Take(), BtnRows{});
}

TEST_F(CtlBtnTest, RadioButtonsUncheckTheirGroupOnly) {
    FrameId a = Btn(1, CTL_BTN_STYLE_RADIO);
    // The group style starts a new group here: a stands alone, while b and c belong together.
    FrameId b = Btn(2, CTL_BTN_STYLE_RADIO | CTL_BTN_STYLE_GROUP);
    FrameId c = Btn(3, CTL_BTN_STYLE_RADIO);
    CtlBtnSetChecked(a, 1);
    CtlBtnSetChecked(b, 1);
    Click(3);
    // b loses its check without a 2:9 row; only the clicked button reports.
    EXPECT_EQ(ctl_log::Take(), (BtnRows{"3:8", "3:7"}));
    EXPECT_TRUE(CtlBtnIsChecked(a));  // another group
    EXPECT_FALSE(CtlBtnIsChecked(b));
    EXPECT_TRUE(CtlBtnIsChecked(c));
    Click(3);  // already checked: the click alone
    EXPECT_EQ(ctl_log::Take(), BtnRows{"3:7"});
    Click(2);  // the group's start walks forward only
    EXPECT_TRUE(CtlBtnIsChecked(a));
    EXPECT_FALSE(CtlBtnIsChecked(c));
    EXPECT_EQ(ctl_log::Take(), (BtnRows{"2:8", "2:7"}));
}

TEST_F(CtlBtnTest, RegisteredKeysAndTheMnemonicClick) {
    Btn(1, CTL_BTN_STYLE_ENTER);
    Btn(2, CTL_BTN_STYLE_ESCAPE);
    FrameId save = Btn(3, 0, u"_Save");
    BtnKey(20);
    BtnKey(9);
    BtnKey('S', 1);  // Alt+S
    BtnKey('S');
    // One row per key, although each sends both a down and an up. Plain S clicks as Alt+S does.
    EXPECT_EQ(ctl_log::Take(), (BtnRows{"1:7", "2:7", "3:7", "3:7"}));
    BtnKey('S', 2);  // Ctrl+S is no mnemonic
    EXPECT_EQ(ctl_log::Take(), BtnRows{});
    // New text replaces the mnemonic: Alt+S no longer clicks, and the single row comes from Alt+L.
    CtlBtnSetUnencodedText(save, u"_Load");
    BtnKey('S', 1);
    BtnKey('L', 1);
    EXPECT_EQ(ctl_log::Take(), BtnRows{"3:7"});
}

TEST(CtlBtnMnemonic, TheCharacterAfterTheFirstUnderscoreWhenALetterOrDigit) {
    // Letters come back in upper case. Only the first underscore counts: "__x" gives 0 because
    // another underscore follows it, and the search does not go on to x.
    const std::pair<const char16_t*, uint32_t> rows[] = {
        {u"_s", 'S'}, {u"_!", 0}, {u"Save", 0}, {u"Sa_ve_x", 'V'}, {u"__x", 0}, {u"Track _9", '9'}, {u"end_", 0},
        {u"\u00FC_\u00E4", 0},
    };
    for (const auto& [text, key] : rows)
        EXPECT_EQ(CtlBtnMnemonicKey(text), key);
}

TEST_F(CtlBtnTest, StoppingTheFlashShowsTheTextAgain) {
    FrameId b = Btn(1, 0, u"Flash");
    FrameSubclass(b, BtnHookProc, 0);
    auto draw = [&] {
        FrameMsgContentRebuild m{1u << 6, 80, 40, {0, 0, 80, 40}, {0, 0, 80, 40}, 0, 0};
        FrameMsgSend(FrameLookup(b), FRAME_MSG_CONTENT_REBUILD, reinterpret_cast<uintptr_t>(&m), 0);
    };
    auto tick = [&] {
        // The elapsed time equals the flash period set below, so each tick is one full period.
        FrameMsgTimer t{0, 0.5f};
        FrameMsgSend(FrameLookup(b), FRAME_MSG_TIMER, reinterpret_cast<uintptr_t>(&t), 0);
    };
    draw();
    const float period = 0.5f;
    CtlBtnFlash(b, &period);
    draw();
    tick();
    draw();
    tick();
    draw();
    CtlBtnFlash(b, nullptr);  // while hidden
    draw();
    tick();  // a late tick of the killed timer changes nothing
    draw();
    // Draw by draw: shown before flashing, hidden as soon as it starts, shown after the first
    // tick, hidden after the second, shown once stopped, and still shown after the late tick.
    EXPECT_EQ(g_btnHidden, (std::vector<uintptr_t>{0, 1, 0, 1, 0, 0}));
}

}  // namespace
