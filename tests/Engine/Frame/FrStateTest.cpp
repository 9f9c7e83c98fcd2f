/*
 * Checks the state kept for frames: which changes send messages, how shown, enabled and opacity
 * bits combine up the parent chain, and how coordinates snap to pixels. Most tests build a small
 * tree with Make, change it through the public calls, then read back the logged messages, a query
 * or the raw state word. The hideable counter and the snap pixel size belong to no frame, so the
 * fixture puts both back after each test. The range checks at the end run without the fixture.
 */
#include <gtest/gtest.h>

#include "FrameRig.h"

namespace {

using namespace frame_rig;
using Seq = std::vector<std::string>;

class FrStateTest : public FrameTest {
protected:
    void TearDown() override {
        // Showing raises the counter and hiding lowers it. The first loop lifts a negative counter
        // until frames show again, the second brings a positive one down to zero, so the next test
        // can count from 0.
        while (!FrameAreHideableFramesShown())
            FrameShowHideableFrames(true);
        while (FrameGetHideableCounter() > 0)
            FrameShowHideableFrames(false);
        FrameSetSnapPixelSize(1.0f);
        FrameTest::TearDown();
    }
};

TEST_F(FrStateTest, EnableAndShowSendOnlyOnChangeWithTheCallersValue) {
    FrameId f = Make(A);
    // Drops what creation itself logged, so that the lists below hold only the messages of these
    // calls.
    Log().clear();
    FrameEnable(f, 1);
    FrameShow(f, 1);
    EXPECT_TRUE(Take().empty());
    FrameEnable(f, 0);
    EXPECT_FALSE(FrameIsEnabled(f));
    // The message carries the caller's 5, not a normalised 1; the repeated FrameShow(f, 0) below
    // adds no entry.
    FrameEnable(f, 5);
    FrameShow(f, 0);
    FrameShow(f, 0);
    FrameSetShown(f, 9);
    FrameSetShown(0, 0);  // ignored
    EXPECT_EQ(Take(), (Seq{"A12@2 r0 f80000000 s0 w0", "A12@2 r0 f80000000 s0 w5",
                           "A54@2 r0 f80000000 s0 w0", "A54@2 r0 f80000000 s0 w9"}));
    EXPECT_TRUE(FrameIsEnabled(f));
    EXPECT_TRUE(FrameIsShown(f));
}

TEST_F(FrStateTest, CreationStylesAndTheStateWord) {
    // Hidden and disabled before any class is created.
    bool hiddenAtCreate = false, disabledAtCreate = false;
    // The handler runs inside Make, before f has a value, so it must find the frame through the
    // message header.
    Cfg()['A'].on       = On(FRAME_MSG_CREATE, [&](const FrameMsgHdr* h, uintptr_t, uintptr_t) {
        hiddenAtCreate   = !FrameIsShown(h->frameId);
        disabledAtCreate = !FrameIsEnabled(h->frameId);
    });
    FrameId f = Make(A, 0, FRAME_STYLE_CREATE_HIDDEN | FRAME_STYLE_CREATE_DISABLED | 0x4000000);
    EXPECT_TRUE(hiddenAtCreate);
    EXPECT_TRUE(disabledAtCreate);
    // The two creation styles turn into state bits, while 0x4000000 stays among the styles and
    // leaves the state word alone.
    EXPECT_EQ(FrameLookup(f)->state, FRAME_STATE_INITIAL | FRAME_STATE_CREATED | FRAME_STATE_HIDDEN |
                                         FRAME_STATE_DISABLED);
    EXPECT_EQ(FrameTestStyles(f, 0x4000001), 0x4000001u);
    EXPECT_EQ(FrameTestStyles(f, 0x800), 0u);
    EXPECT_FALSE(FrameIsDestroying(f));
    EXPECT_FALSE(FrameHasKeyFocus(f));
    EXPECT_FALSE(FrameHasMouseFocus(f));

    // Rows run in order on one frame, so each pair flips its bit both ways. Render3d is inverted:
    // 0 sets the bit. Any of the nonzero values counts as on.
    const struct {
        void (*set)(FrameId, uint32_t);
        uint32_t value;
        uint32_t bit;
        bool     on;
    } bits[] = {
        {FrameSetRender3d, 0, FRAME_STATE_NO_RENDER_3D, true},
        {FrameSetRender3d, 2, FRAME_STATE_NO_RENDER_3D, false},
        {FrameSetOpacityByMsg, 3, FRAME_STATE_OPACITY_BY_MSG, true},
        {FrameSetOpacityByMsg, 0, FRAME_STATE_OPACITY_BY_MSG, false},
        {FrameSetUiHideable, 0, FRAME_STATE_UI_HIDEABLE, false},
        {FrameSetUiHideable, 7, FRAME_STATE_UI_HIDEABLE, true},
    };
    for (const auto& b : bits) {
        b.set(f, b.value);
        EXPECT_EQ((FrameLookup(f)->state & b.bit) != 0, b.on) << std::hex << b.bit << " " << b.value;
    }
    EXPECT_EQ(FrameGetUserValue(f), 0u);
    FrameSetUserValue(f, 0xDEADBEEF);
    EXPECT_EQ(FrameGetUserValue(f), 0xDEADBEEFu);

    // The state change: ((old & ~clear) | set) ^ toggle.
    Frame* frame = FrameLookup(f);
    // 0xF4 loses 0x30 and becomes 0xC4, gains 0x3 for 0xC7, and the toggle gives 0x1C6. Bit 0 is
    // both set and toggled, so it ends clear only if the toggle comes last.
    frame->state = 0xF4;
    FrameStateChange(frame, 0x3, 0x30, 0x101);
    EXPECT_EQ(frame->state, ((0xF4u & ~0x30u) | 0x3u) ^ 0x101u);
    FrameDestroy(f);
    EXPECT_FALSE(FrameIsValid(f));
}

TEST_F(FrStateTest, VisibilityAndInputWalkTheTree) {
    FrameId outer = Make(A);
    FrameId mid   = Make(A, outer);
    FrameId leaf  = Make(A, mid);
    FrameShow(outer, 0);
    EXPECT_FALSE(FrameIsVisible(leaf));
    // FrameIsShown reads the frame's own flag, whereas FrameIsVisible also asks its ancestors, up
    // to the root.
    EXPECT_TRUE(FrameIsShown(leaf));
    FrameShow(outer, 1);
    EXPECT_TRUE(FrameIsVisible(leaf));
    for (uint32_t bit : {FRAME_STATE_CLIPPED_OUT, FRAME_STATE_TRANSPARENT}) {
        FrameStateChange(FrameLookup(mid), bit, 0, 0);
        EXPECT_FALSE(FrameIsVisible(leaf));
        EXPECT_TRUE(FrameIsVisible(outer));
        // Clears the bit again, or the next round would find leaf invisible for the wrong reason.
        FrameStateChange(FrameLookup(mid), 0, bit, 0);
    }
    FrameShow(m_root, 0);
    EXPECT_FALSE(FrameIsVisible(leaf));
    FrameShow(m_root, 1);

    // A disabled popup's children take no input; a disabled parent of a popup
    // does not reach into the popup.
    FrameId popup = Make(A, mid, FRAME_STYLE_POPUP);
    FrameId child = Make(A, popup);
    FrameId over  = Make(A, mid, FRAME_STYLE_OVERLAY);
    FrameEnable(outer, 0);
    EXPECT_FALSE(FrameIsInputEnabled(leaf));
    EXPECT_TRUE(FrameIsInputEnabled(child));
    // An overlay stops the upward walk just as a popup does; leaf climbs through mid and meets the
    // disabled outer.
    EXPECT_TRUE(FrameIsInputEnabled(over));
    EXPECT_TRUE(FrameIsEnabled(leaf));
    FrameEnable(popup, 0);
    EXPECT_FALSE(FrameIsInputEnabled(child));
    EXPECT_FALSE(FrameIsInputEnabled(popup));
    FrameEnable(outer, 1);
    EXPECT_TRUE(FrameIsInputEnabled(leaf));
}

TEST_F(FrStateTest, HideableCounterNests) {
    FrameId f = Make(A);
    FrameSetUiHideable(f, 0);
    EXPECT_TRUE(FrameAreHideableFramesShown());
    FrameShowHideableFrames(false);
    FrameShowHideableFrames(false);
    FrameShowHideableFrames(true);
    // 0 - 1 - 1 + 1 = -1: one hide is still unmatched, so a single show is not enough.
    EXPECT_EQ(FrameGetHideableCounter(), -1);
    EXPECT_FALSE(FrameAreHideableFramesShown());
    EXPECT_FALSE(FrameLookup(f)->state & FRAME_STATE_UI_HIDEABLE);  // this one stays drawn
    FrameShowHideableFrames(true);
    EXPECT_TRUE(FrameAreHideableFramesShown());
}

TEST_F(FrStateTest, PixelSnapping) {
    // snapped rounds up to the next pixel multiple, forgiving a tiny excess: with 0.5, 10.004 is
    // 20.008 pixels and stays at 10.0, but 10.006 is 20.012 and goes to 10.5. point rounds to the
    // nearest: 10.2 is 20.4 pixels, giving 10.0.
    const struct {
        float pixel, in, snapped, point;
    } cases[] = {
        {0.5f, 10.004f, 10.0f, 10.0f}, {0.5f, 10.006f, 10.5f, 10.0f}, {0.5f, 10.2f, 10.5f, 10.0f},
        {0.5f, 10.3f, 10.5f, 10.5f},   {1.0f, 3.0f, 3.0f, 3.0f},      {1.0f, 2.5f, 3.0f, 3.0f},
        {1.0f, -2.5f, -2.0f, -3.0f},   {1.0f, 0.0f, 0.0f, 0.0f},      {0.25f, 1.12f, 1.25f, 1.0f},
    };
    for (const auto& c : cases) {
        FrameSetSnapPixelSize(c.pixel);
        EXPECT_FLOAT_EQ(FrameSnapToPixel(c.in), c.snapped) << c.pixel << " " << c.in;
        FramePoint p;
        // The negated y shows that halves round away from zero on both sides: 2.5 gives 3 and -2.5
        // gives -3.
        FrameSnapPoint(&p, {c.in, -c.in});
        EXPECT_FLOAT_EQ(p.x, c.point) << c.pixel << " " << c.in;
        EXPECT_FLOAT_EQ(p.y, -c.point) << c.pixel << " " << c.in;
    }
    FrameSetSnapPixelSize(0.5f);
    // Rectangles round up like single values: 0.1 goes to 0.5 and -0.3 to 0, where the nearest
    // would be 0 and -0.5.
    float rect[4] = {0.1f, 10.004f, 10.006f, -0.3f};
    FrameSnapRect(rect);
    EXPECT_FLOAT_EQ(rect[0], 0.5f);
    EXPECT_FLOAT_EQ(rect[1], 10.0f);
    EXPECT_FLOAT_EQ(rect[2], 10.5f);
    EXPECT_FLOAT_EQ(rect[3], 0.0f);
}

// 116 and 4 are the last valid key and button, one below the asserting values. EXPECT_DEATH runs
// its statement in a child process and matches a regular expression, hence the escaped brackets.
TEST(FrStateDeathTest, InputQueriesAssertOutOfRange) {
    EXPECT_FALSE(FrameIsKeyHeld(0));
    EXPECT_FALSE(FrameGetOsKeyState(116));
    EXPECT_FALSE(FrameIsMouseButtonDown(4));
    EXPECT_DEATH(FrameIsKeyHeld(117), "key < KEYS");
    EXPECT_DEATH(FrameIsKeyToggled(117), "key < KEYS");
    EXPECT_DEATH(FrameIsMouseButtonDown(5), "button < BUTTONS");
    EXPECT_DEATH(FrameEnable(0, 1), "frameId");
    EXPECT_DEATH(FrameIsVisible(3), "Validate\\(id\\)");
}

}  // namespace
