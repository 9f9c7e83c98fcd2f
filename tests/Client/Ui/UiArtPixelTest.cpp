// The interface's shared art procedures drawn on llvmpipe with the content
// set's art: which cell of the window buttons' and the small button's art
// each state shows, where the bullet lands before its frame, and the framed
// panel and bar over their rectangles.
#include <algorithm>

#include "Client/Ui/Controls/UiCtlPixelRig.h"
#include "Client/Ui/UiArt.h"
#include "content/ContentGameUiArt.h"
#include "content/ContentMarkupArt.h"

namespace {

int32_t ArtPxPlainProc(const FrameMsgHdr* hdr, uintptr_t w, uintptr_t l) {
    return FrameDefProc(hdr, w, l);
}

// A frame that draws the bar over its width on layer 3.
int32_t ArtPxBarProc(const FrameMsgHdr* hdr, uintptr_t w, uintptr_t l) {
    if (hdr->msgId == FRAME_MSG_CONTENT_REBUILD) {
        const auto& m = *reinterpret_cast<const FrameMsgContentRebuild*>(w);
        if (m.layers & 0x8)
            UiArtDrawBar(hdr->frameId, {m.width, m.height}, 3);
    }
    return FrameDefProc(hdr, w, l);
}

// A frame that lays the loading band over its size on layer 3.
int32_t ArtPxBandProc(const FrameMsgHdr* hdr, uintptr_t w, uintptr_t l) {
    if (hdr->msgId == FRAME_MSG_CONTENT_REBUILD) {
        const auto& m = *reinterpret_cast<const FrameMsgContentRebuild*>(w);
        if (m.layers & 0x8)
            UiArtAddLoadingBand(hdr->frameId, {m.width, m.height}, 3);
    }
    return FrameDefProc(hdr, w, l);
}

class UiArtPixelTest : public UiCtlPixelRig {
protected:
    void SetUp() override {
        UiCtlPixelRig::SetUp();
        if (HasFatalFailure())
            return;
        ContentRng   rng(1);
        ContentBytes bytes;
        ContentWriteMarkupArt(rng, CONTENT_MARKUP_ART_BULLET, &bytes);
        HFile file = FileOpenId(CONTENT_MARKUP_BULLET_FILE, FILE_OPEN_WRITE, nullptr);
        ASSERT_TRUE(file);
        FileWrite(file, bytes.data(), uint32_t(bytes.size()));
        HandleClose(HandleRecOf(file));
    }
    static FramePoint Mid(FrameId f) {
        const FrameRect r = FrameGetOuterRect(f);
        return {(r.left + r.right) / 2, (r.bottom + r.top) / 2};
    }
};

TEST_F(UiArtPixelTest, WindowButtonsShowTheirImageAndTheOddOneWhilePushed) {
    struct Row {
        uint32_t    style;
        const char* name;
        uint32_t    image;
    } rows[] = {
        {0x40000, "BtnExit", 0},
        {0x40000 | UI_ART_STYLE_BTN_RESTORE, "BtnRestore", 2},
        {0x40000 | UI_ART_STYLE_BTN_MIN, "BtnMin", 4},
    };
    FrameId buttons[3];
    for (uint32_t i = 0; i < 3; ++i)
        buttons[i] = Make(UiArtWindowButtonProc, 400 + 40.0f * float(i), 500, 21, 21, rows[i].style);
    std::vector<uint32_t> frame = m_rig->SettledFrame();
    for (uint32_t i = 0; i < 3; ++i)
        EXPECT_TRUE(IsArt(At(frame, Mid(buttons[i]).x, Mid(buttons[i]).y), UI_ART_WINDOW_BUTTONS, rows[i].image))
            << rows[i].name;
    for (uint32_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(rows[i].name);
        PxMouse(EVENT_MOUSE_MOVE, EVT_OS_NO_BUTTON, Mid(buttons[i]).x, Mid(buttons[i]).y);
        PxMouse(EVENT_MOUSE_DOWN, 0, Mid(buttons[i]).x, Mid(buttons[i]).y);
        ASSERT_TRUE(CtlBtnIsPushed(buttons[i]));
        frame = m_rig->SettledFrame();
        for (uint32_t j = 0; j < 3; ++j)
            EXPECT_TRUE(IsArt(At(frame, Mid(buttons[j]).x, Mid(buttons[j]).y), UI_ART_WINDOW_BUTTONS,
                              rows[j].image + (i == j ? 1 : 0)))
                << "button " << j;
        // Let go away from the button: no click.
        PxMouse(EVENT_MOUSE_MOVE, 0, 100, 100);
        PxMouse(EVENT_MOUSE_UP, 0, 100, 100);
        m_rig->Step();
    }
}

TEST_F(UiArtPixelTest, SmallButtonThreeStates) {
    const FrameId plain    = Make(CtlBtnProc, 300, 300, 32, 16);
    const FrameId checked  = Make(CtlBtnProc, 360, 300, 32, 16);
    const FrameId disabled = Make(CtlBtnProc, 420, 300, 32, 16);
    const FrameId hovered  = Make(CtlBtnProc, 480, 300, 32, 16);
    for (FrameId f : {plain, checked, disabled, hovered}) {
        FrameSubclass(f, UiArtSmallButtonProc, 0);
        FrameContentClear(f);
    }
    CtlBtnSetChecked(checked, 1);
    CtlBtnSetChecked(disabled, 1);  // disabled wins over checked
    FrameEnable(disabled, 0);
    PxMouse(EVENT_MOUSE_MOVE, EVT_OS_NO_BUTTON, Mid(hovered).x, Mid(hovered).y);
    const std::vector<uint32_t> frame = m_rig->SettledFrame();
    const std::pair<FrameId, uint32_t> want[] = {{plain, 0}, {checked, 1}, {disabled, 2}, {hovered, 1}};
    for (auto [f, image] : want)
        EXPECT_TRUE(IsArt(At(frame, Mid(f).x, Mid(f).y), UI_ART_SMALL_BUTTON, image)) << "frame " << f;
    // The image fills the button: a cell's border meets its edges.
    EXPECT_GT(CountArt(frame, plain, UI_ART_SMALL_BUTTON, 0), 300u);
    const FrameSize size = FrameMeasure(plain, {0, 0});
    EXPECT_EQ(size.width, 32 * FrameGetPixelSize());
    EXPECT_EQ(size.height, 16 * FrameGetPixelSize());
}

// The bullet's 16 x 16 square sits left of the frame, from 12 below its top
// to 4 above; the art's dot (radius 6 texels about the square's centre)
// shows where the square went.
TEST_F(UiArtPixelTest, BulletSitsBeforeTheFrameAtItsTop) {
    const FrameId host   = Make(ArtPxPlainProc, 100, 100, 600, 400);
    const FrameId bullet = FrameCreate(host, 0, 7, UiArtBulletProc, 0, nullptr);
    FrameSetRect(bullet, {200, 200}, {120, 40});
    FrameLayoutPass();
    const std::vector<uint32_t> frame = m_rig->SettledFrame();
    const FrameRect             r     = FrameGetOuterRect(bullet);
    ASSERT_EQ(r.left, 300);
    ASSERT_EQ(r.top, 340);
    // Over the black screen the dot's gold and rim both show a strong red.
    int32_t x0 = 10000, y0 = 10000, x1 = -1, y1 = -1;
    for (int32_t y = 300; y < 380; ++y)
        for (int32_t x = 260; x < 340; ++x)
            if ((At(frame, float(x), float(y)) >> 16 & 0xFF) > 0x80) {
                x0 = std::min(x0, x), x1 = std::max(x1, x);
                y0 = std::min(y0, y), y1 = std::max(y1, y);
            }
    // The square: x 284..300, y 328..344; the dot's centre at (292, 336).
    // The gold as the compressed texture keeps it (5:6:5 end points).
    const uint32_t centre = At(frame, 292, 336);
    for (uint32_t shift : {0u, 8u, 16u})
        EXPECT_NEAR(int(centre >> shift & 0xFF), int(0xF0D060u >> shift & 0xFF), 10) << std::hex << centre;
    EXPECT_NEAR((x0 + x1 + 1) / 2.0, 292, 1) << x0 << ".." << x1;
    EXPECT_NEAR((y0 + y1 + 1) / 2.0, 336, 1) << y0 << ".." << y1;
    EXPECT_NEAR(x1 + 1 - x0, 12, 1);
    EXPECT_NEAR(y1 + 1 - y0, 12, 1);
    EXPECT_EQ(FrameGetChild(host, 7), bullet);
}

TEST_F(UiArtPixelTest, FramedPanelAndBar) {
    const FrameId panel = Make(UiArtFrameProc, 200, 200, 256, 256);
    const FrameId bar   = Make(ArtPxBarProc, 600, 200, 512, 100);
    const std::vector<uint32_t> frame = m_rig->SettledFrame();
    // The middle third of the panel's art, and its corners kept at their scale.
    EXPECT_TRUE(IsArt(At(frame, Mid(panel).x, Mid(panel).y), UI_ART_FRAMED_PANEL, 4));
    EXPECT_TRUE(IsArt(At(frame, 200 + 20, 200 + 256 - 20), UI_ART_FRAMED_PANEL, 0));
    EXPECT_TRUE(IsArt(At(frame, 200 + 256 - 20, 200 + 20), UI_ART_FRAMED_PANEL, 8));
    const FrameRect insets = FrameGetInsets(panel);
    EXPECT_EQ(insets.left, 8);
    EXPECT_EQ(insets.bottom, 14);
    EXPECT_EQ(insets.right, 16);
    EXPECT_EQ(insets.top, 10);
    // The bar: 64 high from the frame's bottom, the art's whole 256 stretched over 512.
    const FrameRect b = FrameGetOuterRect(bar);
    EXPECT_TRUE(IsArt(At(frame, b.left + 256, b.bottom + 32), UI_ART_BAR, 4));
    EXPECT_TRUE(IsArt(At(frame, b.left + 40, b.bottom + 52), UI_ART_BAR, 0));
    EXPECT_TRUE(IsArt(At(frame, b.right - 40, b.bottom + 12), UI_ART_BAR, 8));
    for (uint32_t region = 0; region < 9; ++region)
        EXPECT_FALSE(IsArt(At(frame, b.left + 256, b.bottom + 70), UI_ART_BAR, region)) << "above the bar";
}

// The loading band with the band texture across the top 128 pixels of its
// frame, from edge to edge, at 1024 and at 600 wide (caps meeting); nothing
// below it or beside the frame. The art is one flat colour: where the caps
// and the middle take their texture is the vertices' table (UiArt tests).
TEST_F(UiArtPixelTest, LoadingBandAlongTheTopOfItsFrame) {
    ContentRng   rng(1);
    ContentBytes bytes;
    ContentWriteGameUiArt(rng, UI_ART_BAND_TEXTURE, &bytes);
    HFile file = FileOpenId(UI_ART_BAND_TEXTURE, FILE_OPEN_WRITE, nullptr);
    ASSERT_TRUE(file);
    FileWrite(file, bytes.data(), uint32_t(bytes.size()));
    HandleClose(HandleRecOf(file));
    const uint32_t colour = ContentGameUiArtPictureColour(UI_ART_BAND_TEXTURE);
    ASSERT_NE(colour, 0u);
    const FrameId wide   = Make(ArtPxBandProc, 100, 380, 1024, 300);
    const FrameId narrow = Make(ArtPxBandProc, 100, 20, 600, 300);
    const std::vector<uint32_t> frame = m_rig->SettledFrame();
    for (FrameId f : {wide, narrow}) {
        const FrameRect r = FrameGetOuterRect(f);
        SCOPED_TRACE(r.right - r.left);
        const float mid = (r.left + r.right) / 2;
        for (auto [x, y] : {std::pair{r.left + 1, r.top - 1}, {r.left + 192, r.top - 64}, {mid, r.top - 64},
                            {r.right - 192, r.top - 64}, {r.right - 1, r.top - 127}, {mid, r.top - 127}})
            EXPECT_TRUE(IsColour(At(frame, x, y), colour)) << x << "," << y;
        for (auto [x, y] : {std::pair{mid, r.top - 130}, {mid, r.top - 200}, {r.right + 2, r.top - 64}})
            EXPECT_FALSE(IsColour(At(frame, x, y), colour)) << x << "," << y;
    }
}

}  // namespace
