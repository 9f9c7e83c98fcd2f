// The tooltip and hint frames' insets, close-button hit codes and looks over
// their class flags, and the tip-framed button passing control messages in
// and its inner button's notifications out.
#include <gtest/gtest.h>

#include "Client/Ui/Controls/UiCtl.h"
#include "Engine/Controls/Ctl.h"
#include "Engine/Frame/FrameRig.h"

namespace {

using namespace frame_rig;

// Table tests call the inset, hit-code and art functions directly with class flags, while the
// fixture tests create live frames on the rig and read results back from them. A table row carries
// the function under test as a pointer, so tips and hints share one loop. The two halves meet in
// the last test, where a frame built from the tip class must report the same insets as the table.
struct UiTipInsetRow {
    const char* name;
    FrameRect (*insets)(uint32_t);
    uint32_t  flags;
    FrameRect want;  // left, bottom, right, top
};

// A close button costs height at the top alone: 9 becomes 20 for the tip and 12 becomes 26 for the
// hint. The warning flag leaves the insets as they are.
TEST(UiCtlTipTest, InsetsByClassFlags) {
    const UiTipInsetRow rows[] = {
        {"tip", UiCtlTipInsets, 0, {7, 9, 7, 9}},
        {"tip, close", UiCtlTipInsets, UI_CTL_TIP_CLOSE, {7, 9, 7, 20}},
        {"hint", UiCtlHintInsets, 0, {10, 12, 10, 12}},
        {"hint, warning", UiCtlHintInsets, UI_CTL_HINT_WARNING, {10, 12, 10, 12}},
        {"hint, close", UiCtlHintInsets, UI_CTL_HINT_CLOSE | UI_CTL_HINT_THIRD, {10, 12, 10, 26}},
    };
    for (const UiTipInsetRow& r : rows) {
        SCOPED_TRACE(r.name);
        const FrameRect got = r.insets(r.flags);
        EXPECT_EQ(got.left, r.want.left);
        EXPECT_EQ(got.bottom, r.want.bottom);
        EXPECT_EQ(got.right, r.want.right);
        EXPECT_EQ(got.top, r.want.top);
    }
}

struct UiTipHitRow {
    uint32_t (*hit)(uint32_t, float, float, float, float);
    uint32_t flags;
    float    x, y;
    uint32_t code;
};

// The hit area is a 16 by 16 square placed from the top right corner: 200 - 20 = 180 and 100 - 20
// = 80 for the tip, 200 - 18 = 182 and 100 - 26 = 74 for the hint. Low edges belong to it and high
// edges do not, hence the half-unit probes.
TEST(UiCtlTipTest, CloseHitCodesOnA200By100Frame) {
    // The hint rows use the tip's close flag as well, so they hold only while both classes keep it
    // in the same bit.
    const uint32_t    X = UI_CTL_TIP_CLOSE;
    const UiTipHitRow rows[] = {
        // Tip: x in [180, 196), y in [80, 96).
        {UiCtlTipHitCode, X, 180, 80, 2},
        {UiCtlTipHitCode, X, 195.5f, 95.5f, 2},
        {UiCtlTipHitCode, X, 179.5f, 90, 0},
        {UiCtlTipHitCode, X, 196, 90, 0},
        {UiCtlTipHitCode, X, 190, 79.5f, 0},
        {UiCtlTipHitCode, X, 190, 96, 0},
        {UiCtlTipHitCode, 0, 190, 90, 0},
        // Hint: x in [182, 198), y in [74, 90).
        {UiCtlHintHitCode, X, 182, 74, 2},
        {UiCtlHintHitCode, X, 197.5f, 89.5f, 2},
        {UiCtlHintHitCode, X, 181.5f, 80, 0},
        {UiCtlHintHitCode, X, 198, 80, 0},
        {UiCtlHintHitCode, X, 190, 73.5f, 0},
        {UiCtlHintHitCode, X, 190, 90, 0},
        {UiCtlHintHitCode, X | UI_CTL_HINT_WARNING, 190, 80, 2},
        {UiCtlHintHitCode, UI_CTL_HINT_WARNING | UI_CTL_HINT_THIRD, 190, 80, 0},
    };
    for (const UiTipHitRow& r : rows) {
        SCOPED_TRACE(testing::Message() << (r.hit == UiCtlTipHitCode ? "tip " : "hint ") << r.flags << " " << r.x
                                        << "," << r.y);
        EXPECT_EQ(r.hit(r.flags, r.x, r.y, 200, 100), r.code);
    }
}

// The close flag picks no look: it gives the same art id as no flags at all.
TEST(UiCtlTipTest, TheWarningLookWinsOverTheThird) {
    EXPECT_EQ(UiCtlHintArt(0), 151817u);
    EXPECT_EQ(UiCtlHintArt(UI_CTL_HINT_CLOSE), 151817u);
    EXPECT_EQ(UiCtlHintArt(UI_CTL_HINT_WARNING), 151819u);
    EXPECT_EQ(UiCtlHintArt(UI_CTL_HINT_THIRD), 344369u);
    EXPECT_EQ(UiCtlHintArt(UI_CTL_HINT_WARNING | UI_CTL_HINT_THIRD), 151819u);
}

class UiCtlTipBtnTest : public FrameTest {};

TEST_F(UiCtlTipBtnTest, ControlMessagesGoInAndNotificationsComeOut) {
    std::vector<std::string> notes;
    // notes is captured by reference, so the parent that uses this handler is destroyed before the
    // test returns. Ids below FRAME_NOTIFY_EX are left out of the record.
    Cfg()['P'].on = On(FRAME_MSG_CHILD_NOTIFY, [&](const FrameMsgHdr*, uintptr_t w, uintptr_t) {
        const auto& n = *reinterpret_cast<const FrameNotifyRecord*>(w);
        if (n.notifyId >= FRAME_NOTIFY_EX)
            notes.push_back(std::to_string(n.childCode) + ":" + std::to_string(n.notifyId) + ":" +
                            std::to_string(n.wparam));
    });
    const FrameId parent = FrameCreate(m_root, 0, 1, P, 0, nullptr);
    // Code 5 is what the notes must show later; the inner button has code 0 within this frame.
    const FrameId tip    = FrameCreate(parent, 0x45000, 5, UiCtlTipBtnProc, 0, nullptr);
    ASSERT_TRUE(FrameHasClass(tip, UiCtlTipProc));
    const FrameId btn = FrameGetChild(tip, 0);
    ASSERT_NE(btn, 0u);
    ASSERT_TRUE(FrameHasClass(btn, CtlBtnProc));
    // The frame's style from 0x1000 up, with 0x280.
    EXPECT_EQ(FrameTestStyles(btn, 0xFFFFF), 0x45000u | 0x280u);

    // A control message to the frame reaches the inner button.
    CtlBtnSetChecked(tip, 1);
    EXPECT_TRUE(CtlBtnIsChecked(btn));
    CtlBtnSetChecked(tip, 0);
    EXPECT_FALSE(CtlBtnIsChecked(btn));

    // The inner button's own notifications come from the frame, under its code.
    FrameNotifyParent(btn, 7, 42, 0);
    // A second id and value show that both are carried through unchanged and in order, with just
    // the child code replaced.
    FrameNotifyParent(btn, 9, 3, 0);
    EXPECT_EQ(notes, (std::vector<std::string>{"5:7:42", "5:9:3"}));

    // Disabled: the inner button too, and neither takes the mouse.
    FrameEnable(tip, 0);
    EXPECT_FALSE(FrameIsInputEnabled(btn));
    EXPECT_EQ(FrameGetMouseFlags(tip), 0u);
    EXPECT_EQ(FrameGetMouseFlags(btn), 0u);
    FrameEnable(tip, 1);
    EXPECT_TRUE(FrameIsInputEnabled(btn));
    // Enabling has to bring back the mouse flags that disabling cleared, on the frame and on its
    // button.
    EXPECT_EQ(FrameGetMouseFlags(tip), 17u);
    EXPECT_EQ(FrameGetMouseFlags(btn), 17u);
    FrameDestroy(parent);
}

TEST_F(UiCtlTipBtnTest, ItsInsetsAreTheTipsLessTwo) {
    Cfg()['A'] = Based(UiCtlTipProc, UI_CTL_TIP_CLOSE);
    const FrameId tip = FrameCreate(m_root, 0, 1, A, 0, nullptr);
    FrameRect     in = FrameGetInsets(tip);
    EXPECT_EQ(in.top, 20);
    EXPECT_EQ(in.left, 7);

    // Without the close flag the tip's insets are 7, 9, 7, 9, so two less on each side gives 5, 7,
    // 5, 7.
    const FrameId btn = FrameCreate(m_root, 0, 2, UiCtlTipBtnProc, 0, nullptr);
    in                = FrameGetInsets(btn);
    EXPECT_EQ(in.left, 5);
    EXPECT_EQ(in.bottom, 7);
    EXPECT_EQ(in.right, 5);
    EXPECT_EQ(in.top, 7);
    FrameDestroy(tip);
    FrameDestroy(btn);
}

}  // namespace
