// The selection's art on llvmpipe with the content set's pictures: the card
// selector's backdrop band read back along the top of the frame (frame y
// grows upward, the band lies between H - 256 and H) and nothing of it below
// the band; the information panel's art over the panel and 36 units above it.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>

#include "Client/Pref/Pref.h"
#include "Client/Ui/Char/UiChBackdrop.h"
#include "Client/Ui/Char/UiChSelect.h"
#include "Client/Ui/Char/UiChSelector.h"
#include "../UiGameArtRig.h"

namespace {

constexpr uint32_t kSelW = 1280, kSelH = 720;

class UiChSelectorDraw : public ::testing::Test {
protected:
    void SetUp() override {
        PrefInit();
        m_art = std::make_unique<UiGameArtRig>(kSelW, kSelH);
        ASSERT_TRUE(m_art->Ready());
    }
    void TearDown() override {
        m_art.reset();
        PrefShutdownForTest();
    }
    // Whether the pixel is within 8 of the picture's colour on each channel.
    static bool Shows(uint32_t got, uint32_t art) {
        const uint32_t want = ContentGameUiArtPictureColour(art) & 0xFFFFFF;
        for (uint32_t s : {0u, 8u, 16u})
            if (std::abs(int((got >> s) & 0xFF) - int((want >> s) & 0xFF)) > 8)
                return false;
        return want != 0;
    }
    std::unique_ptr<UiGameArtRig> m_art;
};

// Both ends and the stretched middle show the band's art over the top 256
// rows; the rows below it stay clear.
TEST_F(UiChSelectorDraw, TheBackdropBandLiesAlongTheTop) {
    CtlRig&       rig      = *m_art->rig;
    const FrameId selector = FrameCreate(0, 0, 21, UiChSelectorProc, 0, nullptr);
    FrameSetRect(selector, {0, 0}, {float(kSelW), float(kSelH)});
    FrameShow(selector, 1);
    FrameLayoutPass();
    const std::vector<uint32_t> frame = rig.SettledFrame();
    for (uint32_t x : {2u, 300u, kSelW / 2, 1000u, kSelW - 3})
        for (uint32_t up : {kSelH - 3, kSelH - 128, kSelH - 250}) {
            const uint32_t got = rig.At(frame, x, up) & 0xFFFFFF;
            EXPECT_TRUE(Shows(got, UI_CH_BACKDROP_ART)) << std::hex << got << std::dec << " at " << x << ", " << up;
        }
    for (uint32_t x : {2u, kSelW / 2, kSelW - 3})
        for (uint32_t up : {2u, 300u, kSelH - 262}) {
            const uint32_t got = rig.At(frame, x, up) & 0xFFFFFF;
            EXPECT_FALSE(Shows(got, UI_CH_BACKDROP_ART)) << std::hex << got << std::dec << " at " << x << ", " << up;
        }
    FrameDestroy(selector);
    rig.Step();
}

// The panel's art covers the panel whole and the 36 units above its top, and
// nothing beside or below it.
TEST_F(UiChSelectorDraw, TheInformationPanelsArtReachesAbove) {
    CtlRig&       rig   = *m_art->rig;
    const FrameId panel = FrameCreate(
        0, 0, 14, [](const FrameMsgHdr* hdr, uintptr_t a, uintptr_t b) { return FrameDefProc(hdr, a, b); }, 0,
        nullptr);
    FrameSubclass(panel, UiChSelectInfoArtProc, 0);
    FrameSetRect(panel, {100, 100}, {300, 200});
    FrameShow(panel, 1);
    FrameLayoutPass();
    const std::vector<uint32_t> frame = rig.SettledFrame();
    struct Point {
        uint32_t x, up;
        bool     art;
    } points[] = {
        {250, 200, true},   // inside
        {102, 102, true},   // inside its corners
        {398, 298, true},
        {250, 320, true},   // the 36 above its top
        {250, 350, false},  // past them
        {90, 200, false},   // beside it
        {410, 200, false},
        {250, 90, false},   // below it
    };
    for (const Point& p : points) {
        const uint32_t got = rig.At(frame, p.x, p.up) & 0xFFFFFF;
        EXPECT_EQ(Shows(got, UI_CH_INFO_ART), p.art) << std::hex << got << std::dec << " at " << p.x << ", " << p.up;
    }
    FrameDestroy(panel);
    rig.Step();
}

}  // namespace
