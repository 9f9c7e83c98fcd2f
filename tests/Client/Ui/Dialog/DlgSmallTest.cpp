// The small dialogs on the frame rig: the network wait shows only after
// three seconds (at once with parameter flag 7), the countdown counts down
// to its notification and never below zero, the developer sound sliders
// reach their values and the 3D parameters' scaling, and the text styles'
// descriptions.
#include <gtest/gtest.h>

#include <vector>

#include "Client/Param/Param.h"
#include "Client/Pref/PrefFixture.h"
#include "Client/Ui/Dialog/DlgSmall.h"
#include "Engine/Dialog/DlgMsg.h"
#include "Engine/Controls/Ctl.h"
#include "support/CtlRig.h"

namespace {

TEST(DlgSmallRules, TheCountdownSkipsLateNumbersButNeverGoesBelowZero) {
    // The rows follow rounding to the nearest whole second: 14 less 3.4 is 10.6 and shows 11, 2
    // less 1.6 is 0.4 and shows 0 and is done. Three less 40 must stop at 0, since the unsigned
    // result would otherwise wrap to a huge number. A count already at 0 is done with no time
    // passed.
    struct Row {
        uint32_t code;
        float    elapsed;
        uint32_t shown;
        bool     done;
    } rows[] = {
        {15, 0.0f, 15, false}, {15, 1.0f, 14, false}, {14, 1.02f, 13, false}, {14, 3.4f, 11, false},
        {2, 1.6f, 0, true},    {1, 1.0f, 0, true},    {3, 40.0f, 0, true},    {0, 0.0f, 0, true},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(testing::Message() << r.code << " after " << r.elapsed);
        const DlgTimeoutStep step = DlgTimeoutAdvance(r.code, r.elapsed);
        EXPECT_EQ(step.shown, r.shown);
        EXPECT_EQ(step.done, r.done);
    }
}

TEST(DlgSmallRules, DeveloperSoundScaling) {
    float p[4];
    // The first three values are hundredths (150 gives 1.5); the fourth is multiplied by 12, so 40
    // gives 480.
    DlgDevSoundParams({150, 30, 400, 40}, p);
    EXPECT_FLOAT_EQ(p[0], 1.5f);
    EXPECT_FLOAT_EQ(p[1], 0.3f);
    EXPECT_FLOAT_EQ(p[2], 4.0f);
    EXPECT_FLOAT_EQ(p[3], 480.0f) << "feet to inches";
}

TEST(DlgSmallRules, StyleDescriptions) {
    // The colour's channels are written in hex one after another without padding: 255, 16, 0
    // become FF, 10, 0. An effect bit without a name is listed as "?". The height 17.25 is an
    // exact tie in binary, and the expected 17.2 rounds it to the even digit.
    EXPECT_EQ(DlgDevTextDescribeStyle(1, 2, 0x201, 255, 16, 0, 17.25f),
              u"    * Style: BODY_EMPHASIS (1)\n    * Font: TITLEBAR (2)\n"
              u"    * Effects: 0x201 (Bold, ?)\n"
              u"    * Color (RGB): 0xFF100 (255, 16, 0)\n    * Height: 17.2\n\n");
    EXPECT_EQ(DlgDevTextDescribeStyle(20, 9, 0x110, 1, 2, 3, 8.0f),
              u"    * Style: ? (20)\n    * Font: ? (9)\n    * Effects: 0x110 (Shadow, Underline)\n"
              u"    * Color (RGB): 0x123 (1, 2, 3)\n    * Height: 8.0\n\n");
    EXPECT_NE(DlgDevTextDescribeStyle(0, 0, 0, 0, 0, 0, 1.0f).find(u"    * Effects: 0\n    * Color"), std::u16string::npos)
        << "no effects, no list";
}

class DlgSmallFrames : public PrefFixture {
protected:
    void SetUp() override {
        PrefFixture::SetUp();
        rig = std::make_unique<CtlRig>();
        ASSERT_TRUE(rig->Ready());
        owner = FrameCreate(0, FRAME_STYLE_FILL_PARENT, 3, Owner, 0, nullptr);
        notes.clear();
    }
    void TearDown() override {
        // The owner goes while the rig it was created on still stands. The flag is cleared because
        // one test sets it.
        FrameDestroy(owner);
        rig.reset();
        ParamSetFlag(ParamId(DLG_PARAM_FLAG_NO_WAIT), 0);
        PrefFixture::TearDown();
    }
    static int32_t Owner(const FrameMsgHdr* hdr, uintptr_t wparam, uintptr_t lparam) {
        if (hdr->msgId == FRAME_MSG_CHILD_NOTIFY) {
            const auto* rec = reinterpret_cast<const FrameNotifyRecord*>(wparam);
            // Only notifications from FRAME_NOTIFY_EX up are recorded; lower ids still reach
            // FrameDefProc below, like every other message.
            if (rec->notifyId >= FRAME_NOTIFY_EX)
                notes.push_back(rec->notifyId);
        }
        return FrameDefProc(hdr, wparam, lparam);
    }
    // Static because Owner is a plain callback with no fixture pointer; SetUp therefore empties it
    // for each test.
    static inline std::vector<uint32_t> notes;
    std::unique_ptr<CtlRig> rig;
    FrameId                 owner = 0;
};

TEST_F(DlgSmallFrames, TheNetworkWaitShowsAfterThreeSeconds) {
    const FrameId dlg = FrameCreate(owner, 0, 8, DlgNetCancelProc, 0, nullptr);
    // Eleven steps make 2750 ms, just short of the limit; the two after the check reach 3250 ms,
    // past it.
    for (int i = 0; i < 11; ++i)
        rig->Step(250);
    EXPECT_FALSE(FrameIsShown(dlg)) << "a request answered within 3 s never shows it";
    rig->Step(250);
    rig->Step(250);
    EXPECT_TRUE(FrameIsShown(dlg));
    FrameDestroy(dlg);

    ParamSetFlag(ParamId(DLG_PARAM_FLAG_NO_WAIT), 1);
    const FrameId now = FrameCreate(owner, 0, 8, DlgNetCancelProc, 0, nullptr);
    rig->Step();
    EXPECT_TRUE(FrameIsShown(now)) << "flag 7 shows it at once";
}

TEST_F(DlgSmallFrames, TheCountdownNotifiesTenAtZeroAndGoes) {
    DlgMsgCreate  create{TextEncodeString(1345)};
    const FrameId dlg = FrameCreate(owner, 0, 4, DlgTimeoutProc, reinterpret_cast<uintptr_t>(&create), nullptr);
    // Starts the count at 15, the timer's code being the number shown.
    FrameSetTimer(dlg, 15, 0);
    EXPECT_NE(FrameGetChild(dlg, DLG_MSG_CODE_TEXT), 0u) << "the message dialog's text";
    EXPECT_NE(FrameGetChild(dlg, DLG_MSG_CODE_BTN_6), 0u) << "the answer taken with Enter";
    EXPECT_NE(FrameGetChild(dlg, DLG_MSG_CODE_BTN_2), 0u) << "the answer taken with Escape";
    // 58 steps are 14.5 s, before the end of the count; the 8 further steps reach 16.5 s, past it.
    for (int i = 0; i < 14 * 4 + 2; ++i)
        rig->Step(250);
    EXPECT_TRUE(notes.empty()) << "not yet at zero";
    EXPECT_TRUE(FrameIsValid(dlg));
    for (int i = 0; i < 8; ++i)
        rig->Step(250);
    // Comparing the whole list also proves that the notification came once, though steps went on
    // after zero.
    EXPECT_EQ(notes, std::vector<uint32_t>{DLG_TIMEOUT_NOTIFY});
    EXPECT_EQ(FrameGetChild(owner, 4), 0u);
}

TEST_F(DlgSmallFrames, SoundSlidersKeepTheirValues) {
    const FrameId dlg = FrameCreate(owner, 0, 17, DlgDevSoundProc, 0, nullptr);
    ASSERT_NE(FrameGetChild(dlg, 10), 0u);
    ASSERT_NE(FrameGetChild(dlg, 81), 0u) << "the last group's slider";
    // Speaks for the slider, sending the dialog the notification with the new value, so no mouse
    // input is needed.
    FrameNotifyParent(FrameGetChild(dlg, 10), 8, 100, 0);
    // Each group takes three codes, so group 22's slider is 15 + 66 = 81. The negative value
    // travels in an unsigned word and must come back as -1200.
    FrameNotifyParent(FrameGetChild(dlg, 15 + 3 * 22), 8, uintptr_t(-1200), 0);
    EXPECT_EQ(DlgDevSoundGetValues().defaultDistance, 100u);
    EXPECT_EQ(DlgDevSoundGetGroupValue(22), -1200);
    FrameDestroy(dlg);
    rig->Step();
    const FrameId again = FrameCreate(owner, 0, 17, DlgDevSoundProc, 0, nullptr);
    EXPECT_EQ(DlgDevSoundGetValues().defaultDistance, 100u) << "the values outlive the dialog";
    // The values outlast the dialog, so 100 and -1200 are replaced here lest later tests in the
    // same process see them.
    FrameNotifyParent(FrameGetChild(again, 10), 8, 40, 0);
    FrameNotifyParent(FrameGetChild(again, 15 + 3 * 22), 8, 0, 0);
    FrameDestroy(again);
}

}  // namespace
