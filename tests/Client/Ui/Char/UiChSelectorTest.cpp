// The card selector on llvmpipe with the content set's art: its backdrop band
// read back along the top of the frame (frame y grows upward, the band lies
// between H - 256 and H), and nothing of it below the band.
#include <gtest/gtest.h>

#include <memory>

#include "Client/Pref/Pref.h"
#include "Client/Ui/Char/UiChBackdrop.h"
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
    const uint32_t              want  = ContentGameUiArtPictureColour(UI_CH_BACKDROP_ART) & 0xFFFFFF;
    ASSERT_NE(want, 0u);
    auto near = [&](uint32_t got) {
        for (uint32_t s : {0u, 8u, 16u})
            if (std::abs(int((got >> s) & 0xFF) - int((want >> s) & 0xFF)) > 8)
                return false;
        return true;
    };
    for (uint32_t x : {2u, 300u, kSelW / 2, 1000u, kSelW - 3})
        for (uint32_t up : {kSelH - 3, kSelH - 128, kSelH - 250}) {
            const uint32_t got = rig.At(frame, x, up) & 0xFFFFFF;
            EXPECT_TRUE(near(got)) << std::hex << got << " at " << std::dec << x << ", " << up << " from the bottom";
        }
    for (uint32_t x : {2u, kSelW / 2, kSelW - 3})
        for (uint32_t up : {2u, 300u, kSelH - 262}) {
            const uint32_t got = rig.At(frame, x, up) & 0xFFFFFF;
            EXPECT_FALSE(near(got)) << std::hex << got << " at " << std::dec << x << ", " << up << " from the bottom";
        }
    FrameDestroy(selector);
    rig.Step();
}

}  // namespace
