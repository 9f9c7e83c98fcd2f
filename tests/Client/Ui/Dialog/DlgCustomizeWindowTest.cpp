// The window-layout page in a real window on a private X server with three
// test windows: xdotool clicks a window's outline and presses the arrow keys
// (one pixel a press, stored each time) and drags its left handle (the right
// edge stays where it was).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>

#include "Client/Pref/Pref.h"
#include "Client/Ui/Dialog/DlgOptions.h"
#include "DlgCustomizeExpect.h"
#include "Engine/Controls/Ctl.h"
#include "support/CtlWindowFixture.h"

namespace {

// Real pointer and key events go through the X server to the outlines, so this test covers focus
// and handle hit testing that direct messages would skip. The windows and the dialog share one
// host frame, and the outlines are added to that host too. Because input arrives some time after
// it is sent, each step waits with Pump for its visible effect before the next one is sent.
constexpr uint32_t  kCwWindows           = 3;
constexpr uint32_t  kCwPrefs[kCwWindows] = {10, 11, 12};
// The dialog spans x from 760 and y from 40 to 420, so it covers none of these windows and a click
// on them reaches the outline.
constexpr FrameRect kCwRects[kCwWindows] = {{60, 420, 260, 560}, {300, 430, 460, 600}, {520, 440, 720, 560}};

int32_t CwWindowProc(const FrameMsgHdr* hdr, uintptr_t w, uintptr_t l) {
    if (hdr->msgId == FRAME_MSG_CREATE)
        FrameRegisterMsg(hdr->frameId, UI_MSG_WINDOW_COLLECT);
    if (hdr->msgId == UI_MSG_WINDOW_COLLECT) {
        // Codes must be 1 to 3 here, since the preference is looked up with no range check.
        const uint32_t code = uint32_t(hdr->style >> 24);
        DlgCustomizeAddWindow(reinterpret_cast<DlgCustomizeCollector*>(w), FrameGetParent(hdr->frameId), code,
                              kCwPrefs[code - 1], 0);
        return 0;
    }
    return FrameDefProc(hdr, w, l);
}

int32_t CwHostProc(const FrameMsgHdr* hdr, uintptr_t w, uintptr_t l) {
    return FrameDefProc(hdr, w, l);
}

class DlgCustomizeWindowTest : public CtlWindowFixture {
protected:
    DlgCustomizeWindowTest() : CtlWindowFixture(u"KvOptionsLayout", CwHostProc) {}
    void SetUp() override {
        // The store has to be ready before frames exist, and it is shut down after the window
        // fixture has gone.
        PrefInit();
        CtlWindowFixture::SetUp();
        for (uint32_t i = 0; i < kCwWindows; ++i) {
            const FrameRect& r = kCwRects[i];
            windows[i] = FrameCreate(m_host, (i + 1) << 24, i + 1, CwWindowProc, 0, nullptr);
            FrameSetRect(windows[i], {r.left, r.bottom}, {r.right - r.left, r.top - r.bottom});
        }
        Step();
        // Opens the page through the options dialog in its layout style, not by the page's own
        // procedure.
        dlg = FrameCreate(m_host, DLG_OPTIONS_STYLE_LAYOUT, 50, DlgOptionsProc, 0, nullptr);
        FrameSetRect(dlg, {760, 40}, {500, 380});
        Step();
        Step();
    }
    void TearDown() override {
        CtlWindowFixture::TearDown();
        PrefShutdownForTest();
    }
    FrameId Outline(uint32_t i) const { return FrameGetChild(m_host, DLG_CUSTOMIZE_FIRST_OUTLINE + i); }
    static FrameRect Rect(FrameId f) {
        FramePoint o{};
        FrameSize  s{};
        FrameGetMetrics(f, &o, &s, nullptr, nullptr);
        return {o.x, o.y, o.x + s.width, o.y + s.height};
    }

    FrameId windows[kCwWindows] = {}, dlg = 0;
};

TEST_F(DlgCustomizeWindowTest, ArrowKeysNudgeAndTheLeftHandleKeepsTheRightEdge) {
    for (uint32_t i = 0; i < kCwWindows; ++i)
        ASSERT_NE(Outline(i), 0u) << i;
    const FrameRect start = Rect(windows[1]);
    // The middle of the window, (300 + 460) / 2 = 380 and (430 + 600) / 2 = 515, keeps the click
    // away from the handles on the edges.
    MoveTo((start.left + start.right) / 2, (start.bottom + start.top) / 2);
    X({"click", "1"});
    // The arrow keys go to the focused frame, so they must not be sent before the focus has
    // arrived.
    ASSERT_TRUE(Pump([&] { return FrameHasKeyFocus(Outline(1)); })) << "a click selects the outline";

    const float p = FrameGetPixelSize();
    X({"key", "Right"});
    ASSERT_TRUE(Pump([&] { return Rect(windows[1]).left == start.left + p; }));
    X({"key", "Up"});
    ASSERT_TRUE(Pump([&] { return Rect(windows[1]).bottom == start.bottom + p; }));
    DlgExpectPlacementStored(kCwPrefs[1], windows[1]);

    // The left handle, dragged 60 units to the left.
    const FrameRect w0 = Rect(windows[0]);
    const float     hy = (w0.bottom + w0.top) / 2;
    MoveTo(w0.left, hy);
    X({"mousedown", "1"});
    // Six moves of 10 take the pointer from 60 to 0, with a step after each so that the drag sees
    // them one by one.
    for (int i = 1; i <= 6; ++i) {
        MoveTo(w0.left - 10.0f * float(i), hy);
        Step();
    }
    X({"mouseup", "1"});
    // The dragged edge follows the pointer and gets 1.5 units of tolerance. The right edge must
    // not follow it and gets 0.01.
    ASSERT_TRUE(Pump([&] { return std::fabs(Rect(windows[0]).left - (w0.left - 60)) < 1.5f; }))
        << Rect(windows[0]).left;
    EXPECT_NEAR(Rect(windows[0]).right, w0.right, 0.01) << "the right edge stays";
    // Waits again, because the window can reach its new place before the end of the drag is
    // handled and stored.
    EXPECT_TRUE(Pump([&] { return !PrefIsWindowDefault(kCwPrefs[0]); })) << "the drag's end stored it";
    FrameDestroy(dlg);
    Step();
    // The outlines belong to the host, so destroying the dialog removes them only if the page does
    // it.
    EXPECT_EQ(Outline(0), 0u);
}

}  // namespace
