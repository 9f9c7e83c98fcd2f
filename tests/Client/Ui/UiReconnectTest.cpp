// The reconnect question on the frame rig: the countdown's text (the floor
// taken before the absolute value), yes held back for three seconds of
// update time or a single long update, no timer without the countdown flag,
// and the two answers reported to the creator.
#include <gtest/gtest.h>

#include <vector>

#include "Client/Pref/PrefFixture.h"
#include "Client/Ui/Pregame/UiCountdown.h"
#include "Client/Ui/UiReconnect.h"
#include "Engine/Controls/Ctl.h"
#include "support/CtlOwnerRig.h"

namespace {

// Drives the reconnect dialog under the fixture's owner frame to check when yes can be pressed and
// what the owner hears. A test opens the dialog with or without the countdown, moves time on with
// rig steps in milliseconds, then reads the timer child and the yes button. Notifications that
// reach the owner collect in notes.
class UiReconnectTest : public CtlOwnerFixture {
protected:
    FrameId Open(uint32_t countdown) {
        // A local, so its address is good only until FrameCreate returns: the dialog has to take
        // what it needs while being created.
        const DlgReconnectCreate param{countdown, TextEncodeString(1)};
        return FrameCreate(owner, 32, 9, DlgReconnectProc, reinterpret_cast<uintptr_t>(&param), nullptr);
    }
    std::u16string Decoded(const char16_t coded[]) { return CtlRigDecoded(*rig, coded); }
    std::u16string TimerText(FrameId dlg) {
        std::u16string coded;
        // Needs the timer child to exist; once the wait is over the lookup gives 0.
        CtlTextGetCodedText(FrameGetChild(dlg, DLG_RECONNECT_TXT_TIMER), &coded);
        return Decoded(coded.c_str());
    }
    bool YesEnabled(FrameId dlg) { return FrameIsEnabled(FrameGetChild(dlg, DLG_RECONNECT_BTN_YES)); }

};

TEST_F(UiReconnectTest, TheCountdownShowsTheWholeSecondsStillToWait) {
    // Values are negative while waiting: -2.001 floors to -3 and shows 00:03, where dropping the
    // fraction would give 00:02.
    const struct {
        float          value;
        const char16_t* shown;
    } rows[] = {
        {-3.0f, u"00:03"}, {-2.5f, u"00:03"}, {-2.001f, u"00:03"}, {-0.5f, u"00:01"},
        {-61.0f, u"01:01"}, {0.0f, u"00:00"},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.value);
        EXPECT_EQ(Decoded(UiCountdownText(r.value)), r.shown);
    }
}

TEST_F(UiReconnectTest, YesWaitsForThreeSecondsOfUpdates) {
    const FrameId dlg = Open(1);
    ASSERT_NE(FrameGetChild(dlg, DLG_RECONNECT_TXT_TIMER), 0u);
    EXPECT_FALSE(YesEnabled(dlg));
    EXPECT_EQ(TimerText(dlg), u"00:03");
    for (int i = 0; i < 12; ++i)
        rig->Step(100);
    // 1.8 s remain: -1.8 floors to -2.
    EXPECT_EQ(TimerText(dlg), u"00:02") << "1.2 s in";
    for (int i = 0; i < 16; ++i)
        rig->Step(100);
    EXPECT_FALSE(YesEnabled(dlg)) << "2.8 s in";
    // 0.2 s remain, and -0.2 floors to -1, so 00:00 is not shown while yes is still held.
    EXPECT_EQ(TimerText(dlg), u"00:01");
    for (int i = 0; i < 4; ++i)
        rig->Step(100);
    EXPECT_TRUE(YesEnabled(dlg)) << "3.2 s in";
    EXPECT_EQ(FrameGetChild(dlg, DLG_RECONNECT_TXT_TIMER), 0u) << "the timer text goes with the wait";
    // The end of the wait only enables yes; it is not reported as an answer.
    EXPECT_TRUE(notes.empty());
}

TEST_F(UiReconnectTest, OneLongUpdateEndsTheWait) {
    const FrameId dlg = Open(1);
    rig->Step(16);
    EXPECT_FALSE(YesEnabled(dlg));
    // 16 + 4500 ms passes the three seconds in one step, with no intermediate second shown.
    rig->Step(4500);
    EXPECT_TRUE(YesEnabled(dlg));
    EXPECT_EQ(FrameGetChild(dlg, DLG_RECONNECT_TXT_TIMER), 0u);
}

TEST_F(UiReconnectTest, WithoutTheFlagItStartsReadyAndReportsEitherAnswer) {
    const FrameId dlg = Open(0);
    EXPECT_EQ(FrameGetChild(dlg, DLG_RECONNECT_TXT_TIMER), 0u);
    EXPECT_TRUE(YesEnabled(dlg));
    for (uint32_t code : {DLG_RECONNECT_IMG_ICON, DLG_RECONNECT_TXT_MSG, DLG_RECONNECT_BTN_YES, DLG_RECONNECT_BTN_NO})
        EXPECT_NE(FrameGetChild(dlg, code), 0u) << code;
    rig->Step(5000);
    EXPECT_EQ(FrameGetChild(dlg, DLG_RECONNECT_TXT_TIMER), 0u) << "no countdown ever starts";
    // No goes first and yes still gets through, so an answer neither closes the dialog nor blocks
    // the other.
    FrameNotifyParent(FrameGetChild(dlg, DLG_RECONNECT_BTN_NO), CTL_BTN_NOTIFY_CLICK, 0, 0);
    FrameNotifyParent(FrameGetChild(dlg, DLG_RECONNECT_BTN_YES), CTL_BTN_NOTIFY_CLICK, 0, 0);
    EXPECT_EQ(notes, (std::vector<uint32_t>{DLG_RECONNECT_NOTIFY_NO, DLG_RECONNECT_NOTIFY_YES}));
    EXPECT_TRUE(FrameIsValid(dlg)) << "the creator closes it";
    FrameDestroy(dlg);
}

}  // namespace
