// The controls in a real window on a private X server: xdotool moves the
// pointer, presses buttons and types keys through XTEST, SDL reports them,
// the event system and the frame system route them, and the controls tell
// their parent. Each step pumps the rig until what it waits for holds.
#include <gtest/gtest.h>

#include "CtlNotifyLog.h"
#include "Engine/Controls/Ctl.h"
#include "support/CtlWindowFixture.h"

namespace {

using WinRows = std::vector<std::string>;

class CtlWindowTest : public CtlWindowFixture {
protected:
    CtlWindowTest() : CtlWindowFixture(u"KvControls", ctl_log::DialogProc) {}
    void SetUp() override {
        ctl_log::Take();
        CtlWindowFixture::SetUp();
        ctl_log::Take();
    }
    void TearDown() override {
        CtlWindowFixture::TearDown();
        ctl_log::Take();
    }

    // A button of the host at (x, y) from the window's bottom left, 160 x 40.
    FrameId Btn(uint32_t code, float x, float y, uint32_t style, const char16_t* text) {
        FrameId b = FrameCreate(m_host, style, code, CtlBtnProc, 0, nullptr);
        FrameSetRect(b, {x, y}, {160, 40});
        CtlBtnSetUnencodedText(b, text);
        return b;
    }
    bool PumpNotes(size_t count) {
        return Pump([&] { return ctl_log::Notes().size() >= count; });
    }
};

TEST_F(CtlWindowTest, MouseClicksChecksAndRadioGroups) {
    FrameId push  = Btn(1, 100, 600, 0, u"Push");
    FrameId early = Btn(2, 300, 600, CTL_BTN_STYLE_CLICK_PRESS, u"Early");
    FrameId check = Btn(3, 500, 600, CTL_BTN_STYLE_CHECK, u"Check");
    FrameId r[3];
    for (uint32_t i = 0; i < 3; ++i)
        r[i] = Btn(4 + i, 100 + 200.0f * float(i), 400, CTL_BTN_STYLE_RADIO | (i == 1 ? uint32_t(CTL_BTN_STYLE_GROUP) : 0u),
                   u"Radio");
    CtlBtnSetChecked(r[0], 1);
    CtlBtnSetChecked(r[1], 1);
    m_rig->Step();

    // A click: one 7, on the release.
    MoveTo(180, 620);
    X({"mousedown", "1"});
    ASSERT_TRUE(Pump([&] { return CtlBtnIsPushed(push) != 0; }));
    EXPECT_EQ(ctl_log::Take(), WinRows{});
    X({"mouseup", "1"});
    ASSERT_TRUE(PumpNotes(1));
    EXPECT_EQ(ctl_log::Take(), WinRows{"1:7"});
    // Released outside: none.
    X({"mousedown", "1"});
    ASSERT_TRUE(Pump([&] { return CtlBtnIsPushed(push) != 0; }));
    MoveTo(900, 100);
    X({"mouseup", "1"});
    ASSERT_TRUE(Pump([&] { return !CtlBtnIsPushed(push) && !FrameIsMouseButtonDown(0); }));
    EXPECT_EQ(ctl_log::Take(), WinRows{});
    // A click-on-press button: the 7 comes while the button is still down.
    MoveTo(380, 620);
    X({"mousedown", "1"});
    ASSERT_TRUE(PumpNotes(1));
    EXPECT_TRUE(CtlBtnIsPushed(early));
    X({"mouseup", "1"});
    ASSERT_TRUE(Pump([&] { return !CtlBtnIsPushed(early); }));
    EXPECT_EQ(ctl_log::Take(), WinRows{"2:7"});
    // The check box: 8 then 7, 9 then 7.
    MoveTo(580, 620);
    X({"click", "1"});
    ASSERT_TRUE(PumpNotes(2));
    X({"click", "1"});
    ASSERT_TRUE(PumpNotes(4));
    EXPECT_EQ(ctl_log::Take(), (WinRows{"3:8", "3:7", "3:9", "3:7"}));
    EXPECT_FALSE(CtlBtnIsChecked(check));
    // The third radio button: the second, which starts its group, is
    // unchecked; the first, in the group before, is not.
    MoveTo(580, 420);
    X({"click", "1"});
    ASSERT_TRUE(PumpNotes(2));
    EXPECT_EQ(ctl_log::Take(), (WinRows{"6:8", "6:7"}));
    EXPECT_TRUE(CtlBtnIsChecked(r[0]));
    EXPECT_FALSE(CtlBtnIsChecked(r[1]));
    EXPECT_TRUE(CtlBtnIsChecked(r[2]));
}

TEST_F(CtlWindowTest, EnterAltMnemonicAndTabThroughADialog) {
    Btn(1, 100, 600, CTL_BTN_STYLE_ENTER, u"Default");
    Btn(2, 300, 600, 0, u"_Save");
    // A dialog of four tab stops, the second disabled and the third hidden.
    FrameId dlg = FrameCreate(m_host, 0, 10, ctl_log::DialogProc, 0, nullptr);
    FrameSetRect(dlg, {100, 100}, {900, 300});
    FrameId stops[4];
    for (uint32_t i = 0; i < 4; ++i) {
        stops[i] = FrameCreate(dlg, CTL_STYLE_TAB_STOP, 20 + i, CtlBtnProc, 0, nullptr);
        FrameSetRect(stops[i], {20 + 200.0f * float(i), 100}, {160, 40});
        CtlBtnSetUnencodedText(stops[i], u"Stop");
    }
    FrameEnable(stops[1], 0);
    FrameShow(stops[2], 0);
    m_rig->Step();

    X({"key", "Return"});
    ASSERT_TRUE(PumpNotes(1));
    EXPECT_EQ(ctl_log::Take(), WinRows{"1:7"});
    X({"key", "alt+s"});
    ASSERT_TRUE(PumpNotes(1));
    EXPECT_EQ(ctl_log::Take(), WinRows{"2:7"});

    // A click on the first stop gives it the focus; Tab and Shift+Tab walk
    // over the disabled and the hidden one and wrap at the dialog's ends.
    MoveTo(200, 220);
    X({"click", "1"});
    ASSERT_TRUE(Pump([&] { return FrameGetKeyFocus() == stops[0]; }));
    const std::pair<const char*, FrameId> walk[] = {
        {"Tab", stops[3]}, {"Tab", stops[0]}, {"shift+Tab", stops[3]}, {"shift+Tab", stops[0]}};
    for (const auto& [key, expected] : walk) {
        X({"key", key});
        EXPECT_TRUE(Pump([&] { return FrameGetKeyFocus() == expected; })) << key;
    }
    ctl_log::Take();
}

}  // namespace
