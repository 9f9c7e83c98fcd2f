// The window-layout page with three test windows on the frame rig: their
// outlines follow the page's tab and go with the page, arrow keys nudge a
// window by one pixel and store it each time, a dragged left handle keeps
// the right edge, reset and undo enable themselves only when they would
// change something, and the shown boxes write their preference.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

#include "Client/Pref/PrefFixture.h"
#include "Client/Ui/Controls/UiCtlControls.h"
#include "Client/Ui/Dialog/DlgOptions.h"
#include "DlgCustomizeExpect.h"
#include "Engine/Controls/Ctl.h"
#include "support/CtlRig.h"

namespace {

// The fixture builds two separate trees: a game frame holding the test windows, and an options
// frame holding the page. The windows must exist before the page opens, because they enter its
// list by answering the collect message. The page then puts one outline per window into the game
// frame, and the tests drive those outlines and the page's buttons by sending messages directly.
// Results are read from the windows' rectangles and from the preference store. One step of the rig
// is run after each input so that layout catches up before anything is compared.
constexpr uint32_t kWindows = 3;
// Indexed by child code minus one. The same numbers are the child codes of the boxes in the page's
// list.
constexpr uint32_t kPrefs[kWindows] = {10, 11, 12};
// Edges in the order left, bottom, right, top, with y growing upwards.
constexpr FrameRect kRects[kWindows] = {{100, 100, 300, 250}, {400, 120, 560, 300}, {700, 300, 900, 420}};
// The first window is 200 wide, so its left handle can take away 50 before this limit holds it.
constexpr float     kMinWidth = 150;

// A movable test window: it answers the collector and cannot be narrower
// than kMinWidth. Child code c (its style's top byte) collects kPrefs[c - 1],
// or window preference c + 10 for the further windows of a long list.
int32_t DcTestWindowProc(const FrameMsgHdr* hdr, uintptr_t wparam, uintptr_t lparam) {
    switch (hdr->msgId) {
        case FRAME_MSG_CREATE:
            FrameRegisterMsg(hdr->frameId, UI_MSG_WINDOW_COLLECT);
            break;
        case UI_MSG_WINDOW_COLLECT: {
            FrameId        id   = hdr->frameId;
            // The code travels in the style because the procedure has no other data about its
            // window: 2 << 24 comes back as 2 and selects kPrefs[1], which is 11. It must fit in
            // one byte.
            const uint32_t code = uint32_t(hdr->style >> 24);
            // The window is identified by its parent and child code, so the code in the style has
            // to equal the one it was created with.
            DlgCustomizeAddWindow(reinterpret_cast<DlgCustomizeCollector*>(wparam), FrameGetParent(id), code,
                                  code <= kWindows ? kPrefs[code - 1] : code + 10, 0);
            return 0;
        }
        case FRAME_MSG_MEASURE: {
            const auto& m = *reinterpret_cast<const FrameMsgMeasure*>(wparam);
            // The result pointer may be null, and then nothing is written. An available width of
            // 100 is answered with 150, while the height passes through.
            if (m.result)
                *m.result = {std::max(m.availWidth, kMinWidth), m.availHeight};
            return 0;
        }
        default:
            break;
    }
    return FrameDefProc(hdr, wparam, lparam);
}

// Holds the frames and the rig for one test. The preference store is set up first and torn down
// last, so it outlives the page that writes to it.
class DlgCustomizePage : public PrefFixture {
protected:
    void SetUp() override {
        PrefFixture::SetUp();
        rig = std::make_unique<CtlRig>(1280, 720);
        ASSERT_TRUE(rig->Ready());
        game = FrameCreate(0, FRAME_STYLE_FILL_PARENT, 40, FrameDefProc, 0, nullptr);
        for (uint32_t i = 0; i < kWindows; ++i) {
            const FrameRect& r = kRects[i];
            windows[i] = FrameCreate(game, (i + 1) << 24, i + 1, DcTestWindowProc, 0, nullptr);
            // Turns edges into origin and size: {100, 100, 300, 250} becomes a 200 by 150 window
            // at 100, 100.
            FrameSetRect(windows[i], {r.left, r.bottom}, {r.right - r.left, r.top - r.bottom});
        }
        options = FrameCreate(0, 0, 41, FrameDefProc, 0, nullptr);
        FrameSetRect(options, {300, 20}, {600, 400});
        // Lays the windows out before the page opens and collects them.
        rig->Step();
        page = FrameCreate(options, FRAME_STYLE_FILL_PARENT, 4, DlgCustomizeProc, 0, nullptr);
        rig->Step();
        rig->Step();
    }
    void TearDown() override {
        // A test that destroys the page itself sets this to 0, so it is not destroyed twice.
        if (page)
            FrameDestroy(page);
        FrameDestroy(options);
        FrameDestroy(game);
        rig.reset();
        PrefFixture::TearDown();
    }
    // Outlines are siblings of the windows, not children of the page, so their removal is the
    // page's own work and needs testing.
    FrameId Outline(uint32_t i) const { return FrameGetChild(game, DLG_CUSTOMIZE_FIRST_OUTLINE + i); }
    // Returns edges in the order of kRects, so outlines and windows can be compared side by side.
    static FrameRect Rect(FrameId f) {
        FramePoint o{};
        FrameSize  s{};
        FrameGetMetrics(f, &o, &s, nullptr, nullptr);
        return {o.x, o.y, o.x + s.width, o.y + s.height};
    }
    bool Enabled(uint32_t code) const { return FrameIsEnabled(FrameGetChild(page, code)); }
    // Sends the key straight to the frame, so no key focus is needed. The record lives on the
    // stack and is valid just for the duration of the send.
    void Key(FrameId f, uint32_t key) {
        const uint32_t rec[3] = {key, 0, 0};
        FrameMsgSend(FrameLookup(f), FRAME_MSG_KEY_DOWN, reinterpret_cast<uintptr_t>(rec), 0);
        rig->Step();
    }

    std::unique_ptr<CtlRig> rig;
    FrameId                 game = 0, options = 0, page = 0, windows[kWindows] = {};
};

TEST_F(DlgCustomizePage, OutlinesLieOverTheWindowsFollowTheTabAndGoWithThePage) {
    for (uint32_t i = 0; i < kWindows; ++i) {
        SCOPED_TRACE(i);
        ASSERT_NE(Outline(i), 0u);
        const FrameRect o = Rect(Outline(i)), w = Rect(windows[i]);
        EXPECT_FLOAT_EQ(o.left, w.left);
        EXPECT_FLOAT_EQ(o.bottom, w.bottom);
        EXPECT_FLOAT_EQ(o.right, w.right);
        EXPECT_FLOAT_EQ(o.top, w.top);
    }
    FrameBroadcastMsg(UI_MSG_LAYOUT_SHOWN, 0, 0);
    for (uint32_t i = 0; i < kWindows; ++i)
        EXPECT_FALSE(FrameIsShown(Outline(i)));
    FrameBroadcastMsg(UI_MSG_LAYOUT_SHOWN, 1, 0);
    for (uint32_t i = 0; i < kWindows; ++i)
        EXPECT_TRUE(FrameIsShown(Outline(i)));
    FrameDestroy(page);
    page = 0;
    rig->Step();
    for (uint32_t i = 0; i < kWindows; ++i)
        EXPECT_EQ(Outline(i), 0u) << "destroying the page removes the outlines";
}

TEST_F(DlgCustomizePage, ArrowKeysNudgeByOnePixelAndStoreEachTime) {
    EXPECT_FALSE(Enabled(DLG_CUSTOMIZE_CHILD_RESET)) << "every window at its default";
    EXPECT_FALSE(Enabled(DLG_CUSTOMIZE_CHILD_UNDO));
    const float     p     = FrameGetPixelSize();
    const FrameRect start = Rect(windows[1]);
    // The offsets are totals from the start, not single moves: 30 twice gives 2 to the right, 31
    // one up, 29 one back to the left, 28 one down. The walk ends at 1, 0, still off the default,
    // so both buttons stay enabled in every row.
    struct Row {
        uint32_t key;
        float    dx, dy;
    } rows[] = {{30, 1, 0}, {30, 2, 0}, {31, 2, 1}, {29, 1, 1}, {28, 1, 0}};
    for (const Row& r : rows) {
        SCOPED_TRACE(r.key);
        Key(Outline(1), r.key);
        const FrameRect now = Rect(windows[1]);
        EXPECT_FLOAT_EQ(now.left, start.left + r.dx * p);
        EXPECT_FLOAT_EQ(now.bottom, start.bottom + r.dy * p);
        // An unchanged width tells a move from a resize.
        EXPECT_FLOAT_EQ(now.right - now.left, start.right - start.left);
        DlgExpectPlacementStored(kPrefs[1], windows[1]);
        EXPECT_TRUE(Enabled(DLG_CUSTOMIZE_CHILD_RESET));
        EXPECT_TRUE(Enabled(DLG_CUSTOMIZE_CHILD_UNDO));
    }

    // Notification 7 from a button stands for a click on it.
    FrameNotifyParent(FrameGetChild(page, DLG_CUSTOMIZE_CHILD_UNDO), 7, 0, 0);
    EXPECT_FALSE(Enabled(DLG_CUSTOMIZE_CHILD_UNDO)) << "back to this opening";
    // The page was opened with this window at its default, so undoing also leaves nothing to
    // reset.
    EXPECT_TRUE(PrefIsWindowDefault(kPrefs[1]));
    EXPECT_FALSE(Enabled(DLG_CUSTOMIZE_CHILD_RESET));

    Key(Outline(2), 31);
    EXPECT_TRUE(Enabled(DLG_CUSTOMIZE_CHILD_RESET));
    FrameNotifyParent(FrameGetChild(page, DLG_CUSTOMIZE_CHILD_RESET), 7, 0, 0);
    EXPECT_TRUE(PrefIsWindowDefault(kPrefs[2]));
    EXPECT_FALSE(Enabled(DLG_CUSTOMIZE_CHILD_RESET));
}

TEST_F(DlgCustomizePage, DraggingTheLeftHandleKeepsTheRightEdge) {
    const FrameId   outline = Outline(0);
    const FrameRect start   = Rect(windows[0]);
    // With the right edge at 300, a left edge of 60 gives 300 - 60 = 240. The second row asks for
    // a width of 100; the minimum of 150 wins, and the window must then span 150 to 300 instead of
    // growing to the right.
    struct Row {
        float newLeft;
        float width;  // the window's afterwards
    } rows[] = {{60, 240}, {start.right - 100, kMinWidth}};
    for (const Row& r : rows) {
        SCOPED_TRACE(r.newLeft);
        // The press is sent before the resize begins, so the outline knows which handle is held
        // when the drag starts.
        const uint32_t press[4] = {0, 0, 11, 0};
        FrameMsgSend(FrameLookup(outline), FRAME_MSG_NONCLIENT_STATE, reinterpret_cast<uintptr_t>(press), 0);
        FrameMsgSend(FrameLookup(outline), FRAME_MSG_RESIZE_BEGIN, 0, 0);
        // Read again in each pass, since the pass before has moved the left edge. Bottom and
        // height are kept so that the drag is purely sideways.
        const FrameRect o = Rect(outline);
        FrameSetRect(outline, {r.newLeft, o.bottom}, {start.right - r.newLeft, o.top - o.bottom});
        rig->Step();
        FrameMsgSend(FrameLookup(outline), FRAME_MSG_RESIZE_END, 0, 0);
        rig->Step();
        const FrameRect w = Rect(windows[0]);
        EXPECT_FLOAT_EQ(w.right, start.right) << "the right edge stays";
        EXPECT_FLOAT_EQ(w.right - w.left, r.width);
        EXPECT_FLOAT_EQ(w.top, start.top);
    }
    EXPECT_FALSE(PrefIsWindowDefault(kPrefs[0])) << "the drag's end stored the window";
}

TEST_F(DlgCustomizePage, ShownBoxesWriteTheirWindowPreference) {
    const FrameId list = CtlViewGetPageFrame(FrameGetChild(page, DLG_CUSTOMIZE_CHILD_LIST));
    for (uint32_t i = 0; i < kWindows; ++i) {
        SCOPED_TRACE(kPrefs[i]);
        // Boxes are found by preference number, not by the window's index.
        const FrameId box = FrameGetChild(list, kPrefs[i]);
        ASSERT_NE(box, 0u);
        // Notification 8 reports the box as checked and 9 as unchecked. The second leaves 0
        // stored, so the later call that sets 1 is a real change for the box to follow.
        FrameNotifyParent(box, 8, 0, 0);
        EXPECT_EQ(PrefGetWindowShown(kPrefs[i]), 1u);
        FrameNotifyParent(box, 9, 0, 0);
        EXPECT_EQ(PrefGetWindowShown(kPrefs[i]), 0u);
        PrefSetWindowShown(kPrefs[i], 1);
        EXPECT_TRUE(CtlBtnIsChecked(box)) << "the box follows the preference";
    }
}

// Forty more windows than the three: their boxes outnumber the list's rows,
// so the list scrolls, and the wheel over it brings the last box into view.
TEST_F(DlgCustomizePage, TheWheelBringsTheLastWindowsBoxIntoTheList) {
    // The page has to be opened again, as the windows added below must be there when it collects.
    FrameDestroy(page);
    // Codes 10 to 49 map to preferences 20 to 59, clear of the first three windows' 10 to 12.
    constexpr uint32_t kFirst = 10, kListed = 40;
    for (uint32_t code = kFirst; code < kFirst + kListed; ++code) {
        const FrameId w = FrameCreate(game, code << 24, code, DcTestWindowProc, 0, nullptr);
        FrameSetRect(w, {float(code * 10), 500}, {100, 40});
    }
    page = FrameCreate(options, FRAME_STYLE_FILL_PARENT, 4, DlgCustomizeProc, 0, nullptr);
    rig->Step();
    rig->Step();
    const FrameId view = FrameGetChild(page, DLG_CUSTOMIZE_CHILD_LIST);
    // The last code is 10 + 40 - 1 = 49, and its box carries preference 49 + 10 = 59.
    const FrameId last = FrameGetChild(CtlViewGetPageFrame(view), kFirst + kListed - 1 + 10);
    ASSERT_NE(last, 0u);
    CtlRigExpectWheelBringsIntoView(*rig, view, last);
}

}  // namespace
