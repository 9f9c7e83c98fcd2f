// The game controls drawn on llvmpipe (CtlRig, 1280 x 720) with the content
// set's game art in the default archive under its file ids: every art region
// is a flat colour of its own (ContentGameUiArtColour), so the checks read at
// the rectangles the controls draw which file, cell and slice is on screen.
// Each case is also compared with its stored reference picture
// (tests/data/Client/Ui/*.rgb.gz, looked at once by a person;
// KV_WRITE_REFERENCE=1 writes them again) within PixelReference.h's limits:
// a largest difference of 8 steps and a mean of 0.5; each picture also
// differs from another case's reference beyond them (the comparison can fail).
#include "UiCtlPixelRig.h"

namespace {

// A tooltip of which only layer 0 (the tint quad) is drawn.
int32_t PxTipQuadOnlyProc(const FrameMsgHdr* hdr, uintptr_t w, uintptr_t l) {
    if (hdr->msgId == FRAME_MSG_CLASS_CREATE)
        *reinterpret_cast<FrameClassCreateParams*>(w)->baseProc = UiCtlTipProc;
    if (hdr->msgId == FRAME_MSG_CONTENT_REBUILD) {
        FrameMsgContentRebuild m = *reinterpret_cast<const FrameMsgContentRebuild*>(w);
        m.layers &= 0x1;
        return FrameDefProc(hdr, reinterpret_cast<uintptr_t>(&m), l);
    }
    return FrameDefProc(hdr, w, l);
}

class UiCtlPixelTest : public UiCtlPixelRig {};

constexpr uint32_t kPxDlgFlags = UI_CTL_DLG_TITLE | UI_CTL_DLG_CLOSE | UI_CTL_DLG_PIN | UI_CTL_DLG_GRIP;

TEST_F(UiCtlPixelTest, ATitledTintedPinnableDialogWithItsCloseImageHoveredThenPressed) {
    const FrameId f = Make(PxBased<UiCtlDlgProc, kPxDlgFlags>, 100, 60, 300, 200);
    FrameSendMsg(f, UI_CTL_DLG_MSG_SET_TINT, 0xC0208040, 0);
    const FrameRect c = FrameGetOuterRect(f);
    // The close image {R.x1 - 24, R.y1 - 18, R.x1 - 8, R.y1 - 2} of the frame's
    // rectangle R, the pin 18 left of it, the title band the top 32 of R
    // grown by 12 at the top.
    const float closeX = c.right - 16, closeY = c.top - 10, pinX = c.right - 34;
    PxMouse(EVENT_MOUSE_MOVE, EVT_OS_NO_BUTTON, closeX, closeY);
    std::vector<uint32_t> hover = m_rig->SettledFrame();
    EXPECT_TRUE(IsArt(At(hover, closeX, closeY), UI_CTL_ART_DLG_BUTTONS, 1));
    EXPECT_TRUE(IsArt(At(hover, pinX, closeY), UI_CTL_ART_DLG_BUTTONS, 3));  // unpinned
    // The tinted body's centre slice; the title bar's centre slice above it.
    EXPECT_TRUE(IsArt(At(hover, (c.left + c.right) / 2, c.bottom + 60), UI_CTL_ART_DLG_BODY_TINTED, 4));
    EXPECT_TRUE(IsArt(At(hover, (c.left + c.right) / 2, c.top - 4), UI_CTL_ART_DLG_TITLE, 4));

    PxMouse(EVENT_MOUSE_DOWN, 0, closeX, closeY);
    std::vector<uint32_t> pressed = m_rig->SettledFrame();
    EXPECT_TRUE(IsArt(At(pressed, closeX, closeY), UI_CTL_ART_DLG_BUTTONS, 2));
    Compare("DialogHover", hover, "DialogPressed");
    Compare("DialogPressed", pressed, "DialogHover");
    // Let go away from the image: the dialog stays.
    PxMouse(EVENT_MOUSE_MOVE, EVT_OS_NO_BUTTON, 20, 20);
    PxMouse(EVENT_MOUSE_UP, 0, 20, 20);
    m_rig->Step();
    EXPECT_TRUE(FrameIsValid(f));
}

TEST_F(UiCtlPixelTest, TheUntitledFrameWithAndWithoutItsColour) {
    const FrameId f = Make(PxBased<UiCtlDlgProc, UI_CTL_DLG_UNTITLED_TINT>, 100, 60, 300, 200);
    const FrameId g = Make(PxBased<UiCtlDlgProc, UI_CTL_DLG_CLOSE>, 420, 60, 200, 200);
    const std::vector<uint32_t> frame = m_rig->SettledFrame();
    const FrameRect             c = FrameGetOuterRect(f), d = FrameGetOuterRect(g);
    EXPECT_TRUE(IsArt(At(frame, (d.left + d.right) / 2, (d.bottom + d.top) / 2), UI_CTL_ART_DLG_UNTITLED, 4));
    // With its colour the frame is dimmed (TheUntitledFrameIsDrawnAt50FFFFFF).
    EXPECT_FALSE(IsArt(At(frame, (c.left + c.right) / 2, (c.bottom + c.top) / 2), UI_CTL_ART_DLG_UNTITLED, 4));
    // Untitled: the close image 2 further left and 4 higher than with a title bar.
    EXPECT_TRUE(IsArt(At(frame, d.right - 18, d.top - 6), UI_CTL_ART_DLG_BUTTONS, 0));
    Compare("DialogUntitled", frame, "DialogHover");
}

// The art's model takes the colour 0x50FFFFFF: the frame shows at 0x50 of its
// strength over the black screen.
TEST_F(UiCtlPixelTest, TheUntitledFrameIsDrawnAt50FFFFFF) {
    const FrameId               f     = Make(PxBased<UiCtlDlgProc, UI_CTL_DLG_UNTITLED_TINT>, 100, 60, 300, 200);
    const std::vector<uint32_t> frame = m_rig->SettledFrame();
    const FrameRect             c     = FrameGetOuterRect(f);
    const uint32_t              art   = ContentGameUiArtColour(UI_CTL_ART_DLG_UNTITLED, 4);
    // 0x50 of 0xFF over the black screen.
    uint32_t want = 0;
    for (uint32_t shift : {0u, 8u, 16u})
        want |= (((art >> shift) & 0xFF) * 0x50 / 0xFF) << shift;
    EXPECT_TRUE(IsColour(At(frame, (c.left + c.right) / 2, (c.bottom + c.top) / 2), want));
}

TEST_F(UiCtlPixelTest, GameButtonFacesByLookAndStateAndTheirCheckImages) {
    struct Look {
        FrameProc proc;
        uint32_t  style;
        uint32_t  classFlags;
    };
    const Look looks[] = {
        {PxBased<UiCtlBtnProc, 0>, 0, 0},
        {PxBased<UiCtlBtnProc, UI_CTL_BTN_SMALL>, 0, UI_CTL_BTN_SMALL},
        {PxBased<UiCtlBtnProc, 0>, 0x4000, 0},
        {PxBased<UiCtlBtnProc, 0>, 0x8000, 0},
    };
    std::vector<std::pair<FrameId, FileId>> faces;
    for (uint32_t i = 0; i < 4; ++i) {
        for (uint32_t state = 0; state < 3; ++state) {
            const uint32_t style = looks[i].style | UI_CTL_BTN_STYLE_FACE;
            const FrameId  b     = Make(looks[i].proc, 20 + 150.0f * float(i), 330 - 50.0f * float(state), 120, 40, style);
            if (state == 1)
                CtlBtnSetChecked(b, 1);
            if (state == 2)
                FrameEnable(b, 0);
            faces.push_back({b, UiCtlBtnFaceArt(looks[i].classFlags, style, state != 2, state == 1)});
        }
    }
    // Check boxes: unchecked, checked, disabled checked, disabled unchecked.
    std::vector<std::pair<FrameId, uint32_t>> checks;
    for (uint32_t i = 0; i < 4; ++i) {
        const FrameId b = Make(UiCtlBtnProc, 20 + 150.0f * float(i), 120, 120, 40, CTL_BTN_STYLE_CHECK);
        CtlBtnSetChecked(b, i == 1 || i == 2);
        if (i >= 2)
            FrameEnable(b, 0);
        checks.push_back({b, UiCtlBtnCheckImage(i < 2, false, i == 1 || i == 2)});
    }
    const std::vector<uint32_t> frame = m_rig->SettledFrame();
    for (const auto& [b, art] : faces) {
        const FrameRect r = FrameGetOuterRect(b);
        EXPECT_TRUE(IsArt(At(frame, (r.left + r.right) / 2, (r.bottom + r.top) / 2), art, 4))
            << "face " << art;
    }
    for (const auto& [b, image] : checks)
        EXPECT_GT(CountArt(frame, b, UI_CTL_ART_BTN_CHECK, image), 100u) << "check image " << image;
    Compare("Buttons", frame, "DialogUntitled");
}

TEST_F(UiCtlPixelTest, TheScrollBarsArrowsPressed) {
    const FrameId bar = Make(UiCtlScrollProc, 300, 100, 16, 200);
    const FrameRect r = FrameGetOuterRect(bar);
    const float     x = r.left + 8, forward = r.bottom + 8, back = r.top - 8;
    std::vector<uint32_t> frame = m_rig->SettledFrame();
    EXPECT_TRUE(IsArt(At(frame, x, forward), UI_CTL_ART_SCROLL_ARROWS_V, 0));
    EXPECT_TRUE(IsArt(At(frame, x, back), UI_CTL_ART_SCROLL_ARROWS_V, 1));

    PxMouse(EVENT_MOUSE_MOVE, EVT_OS_NO_BUTTON, x, forward);
    PxMouse(EVENT_MOUSE_DOWN, 0, x, forward);
    frame = m_rig->SettledFrame();
    EXPECT_TRUE(IsArt(At(frame, x, forward), UI_CTL_ART_SCROLL_ARROWS_V, 2));
    EXPECT_TRUE(IsArt(At(frame, x, back), UI_CTL_ART_SCROLL_ARROWS_V, 1));
    Compare("ScrollForwardPressed", frame, "Buttons");
    PxMouse(EVENT_MOUSE_UP, 0, x, forward);

    PxMouse(EVENT_MOUSE_MOVE, EVT_OS_NO_BUTTON, x, back);
    PxMouse(EVENT_MOUSE_DOWN, 0, x, back);
    frame = m_rig->SettledFrame();
    EXPECT_TRUE(IsArt(At(frame, x, forward), UI_CTL_ART_SCROLL_ARROWS_V, 0));
    EXPECT_TRUE(IsArt(At(frame, x, back), UI_CTL_ART_SCROLL_ARROWS_V, 3));
    PxMouse(EVENT_MOUSE_UP, 0, x, back);
    m_rig->Step();
}

TEST_F(UiCtlPixelTest, TooltipsWithAndWithoutATint) {
    // The colour bytes of a tint with a zero alpha byte draw nothing.
    const FrameId plain  = Make(PxBased<UiCtlTipProc, UI_CTL_TIP_CLOSE>, 40, 220, 200, 100);
    const FrameId tinted = Make(PxBased<UiCtlTipProc, 0>, 300, 220, 200, 100);
    FrameSendMsg(plain, UI_CTL_TIP_MSG_SET_TINT, 0x00FF00FF, 0);
    FrameSendMsg(tinted, UI_CTL_TIP_MSG_SET_TINT, 0x80FF00FF, 0);
    const FrameId quadNone = Make(PxTipQuadOnlyProc, 40, 60, 200, 100);
    const FrameId quad     = Make(PxTipQuadOnlyProc, 300, 60, 200, 100);
    FrameSendMsg(quadNone, UI_CTL_TIP_MSG_SET_TINT, 0x00FF00FF, 0);
    FrameSendMsg(quad, UI_CTL_TIP_MSG_SET_TINT, 0xFF20C040, 0);
    const std::vector<uint32_t> frame = m_rig->SettledFrame();

    const FrameRect p = FrameGetOuterRect(plain), t = FrameGetOuterRect(tinted);
    EXPECT_TRUE(IsArt(At(frame, (p.left + p.right) / 2, (p.bottom + p.top) / 2), UI_CTL_ART_TIP, 4));
    EXPECT_TRUE(IsArt(At(frame, (t.left + t.right) / 2, (t.bottom + t.top) / 2), UI_CTL_ART_TIP_TINTED, 4));
    // The close image {R.x1 - 20, R.y1 - 20, R.x1 - 4, R.y1 - 4}, image 0.
    EXPECT_TRUE(IsArt(At(frame, p.right - 12, p.top - 12), UI_CTL_ART_TIP_CLOSE, 0));
    EXPECT_FALSE(IsArt(At(frame, t.right - 12, t.top - 12), UI_CTL_ART_TIP_CLOSE, 0));
    // The quad over R inset by 2.
    const FrameRect n = FrameGetOuterRect(quadNone), q = FrameGetOuterRect(quad);
    EXPECT_EQ(CountIn(frame, quadNone, 0), uint32_t((n.right - n.left) * (n.top - n.bottom)));
    EXPECT_TRUE(IsColour(At(frame, (q.left + q.right) / 2, (q.bottom + q.top) / 2), 0x20C040u));
    EXPECT_TRUE(IsColour(At(frame, q.left + 2, q.bottom + 2), 0x20C040u));
    EXPECT_EQ(At(frame, q.left + 1, q.bottom + 50), 0u);
    EXPECT_EQ(At(frame, q.right - 2, q.top - 2), 0u);
    Compare("Tooltips", frame, "Buttons");
}

TEST_F(UiCtlPixelTest, TheThreeHintLooksTheWarningWinning) {
    struct Row {
        FrameProc proc;
        FileId    art, close;
    };
    const Row rows[] = {
        {PxBased<UiCtlHintProc, UI_CTL_HINT_CLOSE>, UI_CTL_ART_HINT, UI_CTL_ART_HINT_CLOSE},
        {PxBased<UiCtlHintProc, UI_CTL_HINT_CLOSE | UI_CTL_HINT_WARNING>, UI_CTL_ART_HINT_WARNING,
         UI_CTL_ART_HINT_WARNING_CLOSE},
        {PxBased<UiCtlHintProc, UI_CTL_HINT_CLOSE | UI_CTL_HINT_THIRD>, UI_CTL_ART_HINT_THIRD,
         UI_CTL_ART_HINT_WARNING_CLOSE},
        {PxBased<UiCtlHintProc, UI_CTL_HINT_CLOSE | UI_CTL_HINT_WARNING | UI_CTL_HINT_THIRD>, UI_CTL_ART_HINT_WARNING,
         UI_CTL_ART_HINT_WARNING_CLOSE},
    };
    std::vector<FrameId> hints;
    for (uint32_t i = 0; i < 4; ++i)
        hints.push_back(Make(rows[i].proc, 20 + 155.0f * float(i), 150, 140, 100));
    // The mouse on the last one's close image: image 1.
    const FrameRect last = FrameGetOuterRect(hints[3]);
    PxMouse(EVENT_MOUSE_MOVE, EVT_OS_NO_BUTTON, last.right - 10, last.top - 18);
    const std::vector<uint32_t> frame = m_rig->SettledFrame();
    for (uint32_t i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        const FrameRect r = FrameGetOuterRect(hints[i]);
        EXPECT_TRUE(IsArt(At(frame, (r.left + r.right) / 2, (r.bottom + r.top) / 2), rows[i].art, 4));
        // The close image {R.x1 - 18, R.y1 - 26, R.x1 - 2, R.y1 - 10}.
        EXPECT_TRUE(IsArt(At(frame, r.right - 10, r.top - 18), rows[i].close, i == 3 ? 1 : 0));
    }
    Compare("Hints", frame, "Tooltips");
}

}  // namespace
