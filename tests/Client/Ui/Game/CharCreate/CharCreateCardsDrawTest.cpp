// The creation's card pages drawn on llvmpipe (CtlRig, 1280 x 720) with the
// content set's art, every picture a flat colour of its own: once the intro
// has stood the cards up, the middle of each card in view shows the colour the
// content writer gave that card's own art file (the PvM and PvP cards, the
// three chapters, the offered professions in card order, the two sexes).
#include <gtest/gtest.h>

#include <memory>

#include "Client/Net/Cli/GcGameSend.h"
#include "Client/Pref/Pref.h"
#include "Client/Ui/Game/CharCreate/CharCreate.h"
#include "Client/Ui/Pregame/UiPregameChildren.h"
#include "Client/Ui/UiCardSelect.h"
#include "Client/Ui/UiGameArtRig.h"
#include "support/PixelReference.h"

namespace {

constexpr uint32_t kCcdW = 1280, kCcdH = 720;

// Within 8 on each channel: llvmpipe's filtering of a flat texture.
bool CcdNear(uint32_t got, uint32_t want) {
    return PixelNear(got, want, 8);
}

class CharCreateCardsDraw : public ::testing::Test {
protected:
    void SetUp() override {
        PrefInit();
        GcGameSendSetTapForTest([](const void*, uint32_t) {});
        m_art = std::make_unique<UiGameArtRig>(kCcdW, kCcdH);
        ASSERT_TRUE(m_art->Ready());
        c = CrContextCreate(0);
        CrSetPvmMode(c);
    }
    void TearDown() override {
        CrContextDestroy(c);
        m_art.reset();
        GcGameSendSetTapForTest(nullptr);
        PrefShutdownForTest();
    }
    // The page over the whole view, its cards stood up; how many of them
    // showed the colours of arts[0..count) in their middles.
    uint32_t CardsShowingTheirArt(FrameProc proc, uintptr_t param, uint32_t carouselCode, const uint32_t arts[],
                                  uint32_t count) {
        CtlRig&       rig  = *m_art->rig;
        const FrameId page = FrameCreate(0, 0, 30, proc, param, nullptr);
        FrameSetRect(page, {0, 0}, {float(kCcdW), float(kCcdH)});
        FrameShow(page, 1);
        FrameLayoutPass();
        rig.SettledFrame();  // the art files load over the first frames
        FrameSendMsg(FrameGetChild(page, carouselCode), UI_CARD_SELECT_MSG_INTRO, 0, 0);
        for (uint32_t i = 0; i < 120; ++i)
            rig.Step();
        const std::vector<uint32_t> frame = rig.SettledFrame();
        uint32_t                    shown = 0;
        for (uint32_t i = 0; i < count; ++i) {
            float x = 0, y = 0;
            if (!UiCardSelectCardPoint(FrameGetChild(page, carouselCode), i, &x, &y) || x < 8 || x > kCcdW - 8 ||
                y < 8 || y > kCcdH - 8)
                continue;
            const uint32_t want = ContentGameUiArtPictureColour(arts[i]) & 0xFFFFFF;
            const uint32_t got  = rig.At(frame, uint32_t(x), uint32_t(y)) & 0xFFFFFF;
            EXPECT_TRUE(CcdNear(got, want)) << "card " << i << " at " << x << ", " << y << ": " << std::hex << got
                                            << " for " << want;
            shown += CcdNear(got, want);
        }
        FrameDestroy(page);
        rig.Step();
        return shown;
    }

    std::unique_ptr<UiGameArtRig> m_art;
    CrContext*                    c = nullptr;
};

TEST_F(CharCreateCardsDraw, EachCardShowsItsOwnArt) {
    const uintptr_t param = reinterpret_cast<uintptr_t>(c);
    {
        SCOPED_TRACE("PvP/PvM");
        const uint32_t arts[] = {CHAR_CREATE_ART_PVM, CHAR_CREATE_ART_PVM + 1};
        EXPECT_EQ(CardsShowingTheirArt(UiChCreatePvpProc, 0, CHAR_CREATE_PVP_CAROUSEL, arts, 2), 2u);
    }
    {
        SCOPED_TRACE("chapters");
        const uint32_t arts[] = {CHAR_CREATE_ART_CHAPTER, CHAR_CREATE_ART_CHAPTER + 1, CHAR_CREATE_ART_CHAPTER + 2};
        EXPECT_EQ(CardsShowingTheirArt(CharCreateChapterProc, param, CHAR_CREATE_CAROUSEL, arts, 3), 3u);
    }
    {
        SCOPED_TRACE("professions of chapter 3");
        ASSERT_EQ(c->chapter, 3u) << "the chapter page chose it";
        uint32_t arts[10];
        const uint32_t professions[] = {1, 2, 3, 4, 5, 6, 9, 10};
        for (uint32_t i = 0; i < 8; ++i)
            arts[i] = CHAR_CREATE_ART_PROFESSION + professions[i] - 1;
        EXPECT_GE(CardsShowingTheirArt(CharCreateProfessionProc, param, CHAR_CREATE_CAROUSEL, arts, 8), 6u);
    }
    {
        SCOPED_TRACE("sexes");
        const uint32_t arts[] = {CHAR_CREATE_ART_SEX, CHAR_CREATE_ART_SEX + 1};
        EXPECT_EQ(CardsShowingTheirArt(CharCreateSexProc, param, CHAR_CREATE_CAROUSEL, arts, 2), 2u);
    }
}

}  // namespace
