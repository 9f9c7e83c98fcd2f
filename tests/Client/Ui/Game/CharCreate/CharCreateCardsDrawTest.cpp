// The creation's card pages drawn on llvmpipe (CtlRig, 1280 x 720) with the
// content set's art, every picture a flat colour of its own: once the intro
// has stood the cards up, the middle of each card in view shows the colour the
// content writer gave that card's own art file (the PvM and PvP cards, the
// three chapters, the offered professions in card order, the two sexes).
// The PvP/PvM, chapter and profession pages whole, laid out by their forms,
// against stored pictures.
// The sex cards' portraits: each sex's character, drawn into its own target
// over the sex's art, read back from the frame and against a stored picture,
// and drawn into new targets after a device reset.
// The state tabs over the bar art and the camera hint over the panel art:
// each tab's art where the tab's state puts it, and both against stored
// pictures. The mode options over the panel art, the mode page of a PvP
// character drawing nothing. The name page where the name state's form row
// puts it, on the panel art with its label over the entry, every name type's
// rules inside the panel.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "Client/Net/Cli/GcApiInt.h"
#include "Client/Net/Cli/GcGameSend.h"
#include "Client/Pref/Pref.h"
#include "Client/Ui/Game/CharCreate/CharCreate.h"
#include "Client/Ui/Pregame/UiPregameChildren.h"
#include "Client/Ui/UiArt.h"
#include "Client/Ui/UiCardSelect.h"
#include "Client/Ui/Char/UiChModel.h"
#include "Client/Ui/UiGameArtRig.h"
#include "Client/Ui/UiNameCreator.h"
#include "Client/Ui/UiPortraitStandIn.h"
#include "Engine/Gr/GrDevice.h"
#include "Engine/Text/Text.h"
#include "support/PixelReference.h"
#include "support/SourceTree.h"

namespace {

constexpr uint32_t kCcdW = 1280, kCcdH = 720;

// Within 8 on each channel: llvmpipe's filtering of a flat texture.
bool CcdNear(uint32_t got, uint32_t want) {
    return PixelNear(got, want, 8);
}


std::string CcdReference(const char name[]) {
    return SourceTreePath("tests/Client/Ui/Game/CharCreate").string() + "/../../../../data/Client/Ui/Char/" + name +
           ".rgb.gz";
}

// The frame against its stored picture (KV_WRITE_REFERENCE=1 writes it).
void CcdExpectLikeReference(const std::vector<uint32_t>& frame, const char name[]) {
    const std::vector<uint8_t> rgb  = PixelRgb(frame);
    const std::string          path = CcdReference(name);
    ASSERT_TRUE(PixelWriteReferenceIfAsked(path, rgb));
    const std::vector<uint8_t> ref = PixelReadReference(path, rgb.size());
    ASSERT_FALSE(ref.empty()) << path;
    const PixelDifference d = PixelCompare(rgb, ref);
    EXPECT_TRUE(d.Within()) << name << ": mean " << d.mean << " largest " << d.largest;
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
        // The intro's two seconds in tenths, as the pages' pictures take them:
        // the cards' places and colours do not depend on how many frames.
        for (uint32_t i = 0; i < 20; ++i)
            rig.Step(100);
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

// The PvP/PvM, chapter and profession pages whole, as a player sees them once
// the cards have stood up: their cards, captions, titles, buttons and texts
// against stored pictures. Each fault is a choice or text gone wrong that a
// player would see, and the comparison must catch it.
TEST_F(CharCreateCardsDraw, ThePagesMatchTheirPicturesAndFaultsAreCaught) {
    CtlRig& rig = *m_art->rig;
    ASSERT_TRUE(CtlRigLoadForms(rig.folder));
    const uintptr_t param = reinterpret_cast<uintptr_t>(c);
    struct Page {
        FrameProc   proc;
        uintptr_t   param;
        uint32_t    carousel;
        const char* reference;
    };
    const Page pvp{UiChCreatePvpProc, 0, CHAR_CREATE_PVP_CAROUSEL, "CreatePvpPvmPage"};
    const Page chapter{CharCreateChapterProc, param, CHAR_CREATE_CAROUSEL, "CreateChapterPage"};
    const Page profession{CharCreateProfessionProc, param, CHAR_CREATE_CAROUSEL, "CreateProfessionPage"};
    struct Case {
        const char*                                    what;
        const Page&                                    page;
        bool                                           fault;
        std::function<void(FrameId page, FrameId cards)> apply;
    };
    const auto none = [](FrameId, FrameId) {};
    const Case cases[] = {
        {"PvP/PvM", pvp, false, none},
        {"the PvP card chosen first", pvp, true,
         [](FrameId, FrameId cards) { FrameSendMsg(cards, UI_CARD_SELECT_MSG_SELECT, 1, 0); }},
        {"the title missing", pvp, true, [](FrameId page, FrameId) { FrameShow(FrameGetChild(page, 1), 0); }},
        {"chapters", chapter, false, none},
        {"chapter 1 chosen first", chapter, true,
         [](FrameId, FrameId cards) { FrameSendMsg(cards, UI_CARD_SELECT_MSG_SELECT, 0, 0); }},
        {"professions", profession, false, none},
        {"another profession's description", profession, true,
         [this](FrameId page, FrameId) {
             c->profession = 2;
             FrameSendMsg(page, CREATE_MSG_PROFESSION, 0, 0);
         }},
        {"chapter 1's professions", profession, true,
         [this](FrameId page, FrameId) {
             CrSetChapter(c, 1);
             FrameSendMsg(page, CREATE_MSG_CHAPTER, 0, 0);
         }},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        CrSetChapter(c, 3);
        c->profession = 1;
        // Over the whole view from its creation, so that its form places its children there.
        const FrameId page = FrameCreate(0, FRAME_STYLE_FILL_PARENT, 30, k.page.proc, k.page.param, nullptr);
        FrameShow(page, 1);
        FrameLayoutPass();
        rig.SettledFrame();  // the art files load over the first frames
        k.apply(page, FrameGetChild(page, k.page.carousel));
        FrameSendMsg(FrameGetChild(page, k.page.carousel), UI_CARD_SELECT_MSG_INTRO, 0, 0);
        for (uint32_t i = 0; i < 20; ++i)
            rig.Step(100);
        const std::vector<uint8_t> rgb  = PixelRgb(rig.SettledFrame());
        const std::string          path = CcdReference(k.page.reference);
        if (!k.fault) {
            ASSERT_TRUE(PixelWriteReferenceIfAsked(path, rgb));
        }
        const std::vector<uint8_t> ref = PixelReadReference(path, rgb.size());
        ASSERT_FALSE(ref.empty()) << path;
        const PixelDifference d = PixelCompare(rgb, ref);
        if (k.fault)
            EXPECT_FALSE(d.Within()) << "not caught: mean " << d.mean << " largest " << d.largest;
        else
            EXPECT_TRUE(d.Within()) << "mean " << d.mean << " largest " << d.largest;
        FrameDestroy(page);
        rig.Step();
    }
}

// Each sex card shows its own sex's character over that sex's art: the page's
// two characters are of sexes 0 and 1 (their appearance words say so); given
// stand-ins of their own colours, the middle of card i shows character i's
// colour and, going up the card from there, the first other colour is sex
// i's art. The picture against its reference. Without render targets that
// are textures the cards show the art alone.
TEST_F(CharCreateCardsDraw, TheSexCardsShowEachSexsCharacterOverItsArt) {
    CtlRig&         rig    = *m_art->rig;
    const uint32_t  kOwn[] = {0xFF2050E0, 0xFFE07020};
    // Words of the test's own for the two sexes of the current set and
    // profession (the set's composite data is not in this rig's archive).
    const uint32_t kWord[] = {0x00A51321, 0x00E51342};
    for (uint32_t sex = 0; sex < CR_SEXES; ++sex)
        c->appearance[c->appearanceSet][sex][c->profession] = kWord[sex];
    const FrameId   page   = FrameCreate(0, 0, 30, CharCreateSexProc, reinterpret_cast<uintptr_t>(c), nullptr);
    FrameSetRect(page, {0, 0}, {float(kCcdW), float(kCcdH)});
    FrameShow(page, 1);
    FrameLayoutPass();
    ASSERT_TRUE(CharCreateSexPortraitsOn(page));
    for (uint32_t sex = 0; sex < CR_SEXES; ++sex) {
        UiChModel* m = CharCreateSexModel(page, sex);
        ASSERT_TRUE(m) << sex;
        EXPECT_EQ(m->appearance, kWord[sex]) << "the character of sex " << sex;
        ASSERT_FALSE(m->m_model) << "no composite data here: the stand-in is drawn as it is";
        m->renderedModels.Add(UiPortraitStandIn(kOwn[sex]));
    }
    rig.SettledFrame();  // the art files load over the first frames
    const FrameId cards = FrameGetChild(page, CHAR_CREATE_CAROUSEL);
    FrameSendMsg(cards, UI_CARD_SELECT_MSG_INTRO, 0, 0);
    for (uint32_t i = 0; i < 120; ++i)
        rig.Step();
    const std::vector<uint32_t> frame = rig.SettledFrame();
    for (uint32_t sex = 0; sex < CR_SEXES; ++sex) {
        SCOPED_TRACE(testing::Message() << "sex " << sex);
        float x = 0, y = 0;
        ASSERT_TRUE(UiCardSelectCardPoint(cards, sex, &x, &y));
        const uint32_t centre = rig.At(frame, uint32_t(x), uint32_t(y)) & 0xFFFFFF;
        EXPECT_TRUE(CcdNear(centre, kOwn[sex] & 0xFFFFFF)) << std::hex << centre;
        uint32_t up = 1;
        while (up < uint32_t(y) && CcdNear(rig.At(frame, uint32_t(x), uint32_t(y) - up) & 0xFFFFFF, kOwn[sex] & 0xFFFFFF))
            ++up;
        EXPECT_LT(up, uint32_t(y)) << "the character fills the card";
    }
    // Above each character: its own sex's art, where the face goes on.
    for (uint32_t sex = 0; sex < CR_SEXES; ++sex) {
        float x = 0, y = 0;
        ASSERT_TRUE(UiCardSelectCardPoint(cards, sex, &x, &y));
        const uint32_t art = ContentGameUiArtPictureColour(CHAR_CREATE_ART_SEX + sex) & 0xFFFFFF;
        uint32_t       seen = 0;
        for (uint32_t up = 1; up < 200 && up < uint32_t(y); ++up)
            seen += CcdNear(rig.At(frame, uint32_t(x), uint32_t(y) - up) & 0xFFFFFF, art);
        EXPECT_GT(seen, 20u) << "sex " << sex << "'s art above its character";
    }
    CcdExpectLikeReference(frame, "CreateSexPortraits");
    FrameDestroy(page);
    rig.Step();

    // Without render targets that are textures: no characters, the art alone.
    const uint32_t mode = GrDeviceGetMode(nullptr);
    const int32_t  caps = GrDeviceGetMetric(nullptr, GR_METRIC_CAPS);
    GrDeviceSetModeMetric(nullptr, mode, GR_METRIC_CAPS, caps & ~0x100000);
    const FrameId plain = FrameCreate(0, 0, 30, CharCreateSexProc, reinterpret_cast<uintptr_t>(c), nullptr);
    GrDeviceSetModeMetric(nullptr, mode, GR_METRIC_CAPS, caps);
    EXPECT_FALSE(CharCreateSexPortraitsOn(plain));
    EXPECT_FALSE(CharCreateSexModel(plain, 0));
    FrameDestroy(plain);
    rig.Step();
}

// A device reset: the page makes its two targets again at its next frame and
// gives the cards them, and the cards go on showing the characters as they
// are now (new colours after the reset), not what the old targets held.
TEST_F(CharCreateCardsDraw, TheSexCardsTargetsAreMadeAgainAfterADeviceReset) {
    CtlRig&        rig    = *m_art->rig;
    const uint32_t kOld[] = {0xFF2050E0, 0xFFE07020};
    const uint32_t kNew[] = {0xFF30C040, 0xFFC030B0};
    const FrameId  page   = FrameCreate(0, 0, 30, CharCreateSexProc, reinterpret_cast<uintptr_t>(c), nullptr);
    FrameSetRect(page, {0, 0}, {float(kCcdW), float(kCcdH)});
    FrameShow(page, 1);
    FrameLayoutPass();
    ASSERT_TRUE(CharCreateSexPortraitsOn(page));
    const auto standIns = [&](const uint32_t colours[]) {
        for (uint32_t sex = 0; sex < CR_SEXES; ++sex) {
            UiChModel* m = CharCreateSexModel(page, sex);
            ASSERT_TRUE(m && !m->m_model);
            for (HGrModel h : m->renderedModels)
                HandleClose(HandleRecOf(h));
            m->renderedModels.Clear();
            m->renderedModels.Add(UiPortraitStandIn(colours[sex]));
        }
    };
    const FrameId cards   = FrameGetChild(page, CHAR_CREATE_CAROUSEL);
    const auto    centres = [&](const uint32_t colours[]) {
        const std::vector<uint32_t> frame = rig.SettledFrame();
        uint32_t                    shown = 0;
        for (uint32_t sex = 0; sex < CR_SEXES; ++sex) {
            float x = 0, y = 0;
            EXPECT_TRUE(UiCardSelectCardPoint(cards, sex, &x, &y));
            const uint32_t got = rig.At(frame, uint32_t(x), uint32_t(y)) & 0xFFFFFF;
            EXPECT_TRUE(CcdNear(got, colours[sex] & 0xFFFFFF)) << "sex " << sex << ": " << std::hex << got;
            shown += CcdNear(got, colours[sex] & 0xFFFFFF);
        }
        return shown;
    };
    standIns(kOld);
    rig.SettledFrame();  // the art files load over the first frames
    FrameSendMsg(cards, UI_CARD_SELECT_MSG_INTRO, 0, 0);
    for (uint32_t i = 0; i < 20; ++i)
        rig.Step(100);
    EXPECT_EQ(centres(kOld), CR_SEXES);

    // The old targets held here, so that a new one cannot be made in an old
    // one's place unnoticed.
    HandleRec* old[CR_SEXES];
    for (uint32_t sex = 0; sex < CR_SEXES; ++sex) {
        ASSERT_TRUE(CharCreateSexTarget(sex));
        old[sex] = HandleDuplicate(HandleRecOf(CharCreateSexTarget(sex)));
    }
    GrDeviceReset(nullptr);
    standIns(kNew);
    EXPECT_EQ(centres(kNew), CR_SEXES);
    for (uint32_t sex = 0; sex < CR_SEXES; ++sex) {
        ASSERT_TRUE(CharCreateSexTarget(sex)) << sex;
        EXPECT_NE(HandleRecOf(CharCreateSexTarget(sex))->object, old[sex]->object)
            << "sex " << sex << "'s target made again";
        HandleClose(old[sex]);
    }
    FrameDestroy(page);
    rig.Step();
}

// The tab bar in each state: the current tab wider by its label, drawn as
// the strip's left third, its middle column under the label and its right
// third; tabs of earlier states show image 1 of the tab images, later ones
// image 2; the row without gaps, centred in the bar over the bar art. In the
// sex state the whole frame against its picture.
TEST_F(CharCreateCardsDraw, TheStateTabsShowTheirStatesArt) {
    CtlRig&       rig = *m_art->rig;
    const FrameId bar = FrameCreate(0, 0, 30, CharCreateStateBarProc, reinterpret_cast<uintptr_t>(c), nullptr);
    FrameSetRect(bar, {440, 600}, {400, 40});
    FrameShow(bar, 1);
    const auto tabArt = [](uint32_t region) { return ContentGameUiArtColour(CHAR_CREATE_ART_TAB, region) & 0xFFFFFF; };
    const auto image  = [](uint32_t cell) {
        return ContentGameUiArtColour(CHAR_CREATE_ART_TAB_IMAGES, cell) & 0xFFFFFF;
    };
    for (uint32_t state : {0u, 2u, 5u}) {
        SCOPED_TRACE(testing::Message() << "state " << state);
        CrSetState(c, state);
        FrameLayoutPass();
        const std::vector<uint32_t> frame = rig.SettledFrame();
        const auto at = [&](float x, float y) { return rig.At(frame, uint32_t(x), uint32_t(y)) & 0xFFFFFF; };
        const FrameRect             b     = FrameGetOuterRect(bar);
        const FrameRect             first = FrameGetOuterRect(FrameGetChild(bar, 0));
        const FrameRect             last  = FrameGetOuterRect(FrameGetChild(bar, CREATE_STATES - 1));
        EXPECT_NEAR(first.left - b.left, b.right - last.right, 1) << "the row centred";
        float right = first.left;
        for (uint32_t i = 0; i < CREATE_STATES; ++i) {
            SCOPED_TRACE(testing::Message() << "tab " << i);
            const FrameId   tab = FrameGetChild(bar, i);
            const FrameRect r   = FrameGetOuterRect(tab);
            EXPECT_EQ(r.left, right) << "no gap";
            right = r.right;
            EXPECT_EQ(r.top - r.bottom, 32);
            const FrameId label = FrameGetChild(tab, 0);
            EXPECT_EQ(FrameIsShown(label), i == state);
            const float midX = (r.left + r.right) / 2, midY = (r.bottom + r.top) / 2;
            if (i != state) {
                EXPECT_EQ(r.right - r.left, 32);
                const uint32_t want = image(i < state ? 1 : 2), got = at(midX, midY);
                EXPECT_TRUE(CcdNear(got, want)) << std::hex << got << " for " << want;
                continue;
            }
            const FrameRect l = FrameGetOuterRect(label);
            EXPECT_EQ(r.right - r.left, 32 + (l.right - l.left)) << "wider by its label";
            EXPECT_NEAR((l.left + l.right) / 2, midX, 1) << "the label centred";
            EXPECT_EQ(r.top - l.top, 9) << "the label's top";
            // Left cap, right cap, and above the label the stretched middle column.
            EXPECT_TRUE(CcdNear(at(r.left + 8, midY), tabArt(3))) << std::hex << at(r.left + 8, midY);
            EXPECT_TRUE(CcdNear(at(r.right - 8, midY), tabArt(5))) << std::hex << at(r.right - 8, midY);
            EXPECT_TRUE(CcdNear(at(midX, r.top - 4), tabArt(1))) << std::hex << at(midX, r.top - 4);
        }
        // The bar's art beside the row (its left third, lower rows).
        EXPECT_TRUE(CcdNear(at(b.left + 4, b.bottom + 10), ContentGameUiArtColour(UI_ART_BAR, 6) & 0xFFFFFF))
            << std::hex << at(b.left + 4, b.bottom + 10);
        if (state == CREATE_STATE_SEX) {
            CcdExpectLikeReference(frame, "CreateStateTabs");
        }
    }
    FrameDestroy(bar);
    rig.Step();
}

// The camera hint laid out by its form: the hint's 64 x 128 picture centred
// at the top, the text under it, over the panel art; against its picture.
TEST_F(CharCreateCardsDraw, TheCameraHintShowsItsPictureOverThePanel) {
    CtlRig& rig = *m_art->rig;
    ASSERT_TRUE(CtlRigLoadForms(rig.folder));
    const FrameId hint = FrameCreate(0, 0, 30, CharCreateCameraHelpProc, 0, nullptr);
    FrameSetRect(hint, {500, 300}, {276, 180});
    FrameShow(hint, 1);
    FrameLayoutPass();
    const std::vector<uint32_t> frame = rig.SettledFrame();
    const auto at = [&](float x, float y) { return rig.At(frame, uint32_t(x), uint32_t(y)) & 0xFFFFFF; };
    // The form places the children inside the panel's margins.
    const FrameRect h = FrameGetContentRect(hint);
    const FrameRect i = FrameGetOuterRect(FrameGetChild(hint, CHAR_CREATE_HELP_CHILD_IMAGE));
    EXPECT_EQ(i.right - i.left, 64);
    EXPECT_EQ(i.top - i.bottom, 128);
    EXPECT_NEAR((i.left + i.right) / 2, (h.left + h.right) / 2, 1) << "centred";
    EXPECT_EQ(h.top - i.top, 8);
    const uint32_t picture = ContentGameUiArtPictureColour(CHAR_CREATE_ART_CAMERA_HELP) & 0xFFFFFF;
    for (float y : {i.bottom + 8, (i.bottom + i.top) / 2, i.top - 8})
        EXPECT_TRUE(CcdNear(at((i.left + i.right) / 2, y), picture)) << std::hex << at((i.left + i.right) / 2, y);
    // The panel's middle third beside the picture.
    const uint32_t panel = ContentGameUiArtColour(UI_ART_FRAMED_PANEL, 4) & 0xFFFFFF;
    EXPECT_TRUE(CcdNear(at(h.left + 60, (i.bottom + i.top) / 2), panel)) << std::hex << at(h.left + 60, i.bottom + 64);
    CcdExpectLikeReference(frame, "CreateCameraHint");
    FrameDestroy(hint);
    rig.Step();
}

// The mode page in the name state over the panel art, its buttons in one
// column inside the panel's margins: the two options of chapter 1, 4 apart.
// A PvP character's mode page has no buttons and draws nothing, not even its
// panel. The whole frame against its picture.
TEST_F(CharCreateCardsDraw, TheModePageStandsOnThePanelOnlyWithButtons) {
    CtlRig& rig = *m_art->rig;
    CrSetChapter(c, 1);
    const FrameId modes = FrameCreate(0, 0, 31, CharCreateModesProc, reinterpret_cast<uintptr_t>(c), nullptr);
    FrameSetRect(modes, {40, 40}, {300, 140});
    CrContext* pvp = CrContextCreate(0);
    CrSetPvpMode(pvp);
    const FrameId none = FrameCreate(0, 0, 32, CharCreateModesProc, reinterpret_cast<uintptr_t>(pvp), nullptr);
    FrameSetRect(none, {940, 40}, {300, 140});
    for (FrameId page : {modes, none})
        FrameShow(page, 1);
    FrameLayoutPass();
    const std::vector<uint32_t> frame = rig.SettledFrame();
    const auto at = [&](float x, float y) { return rig.At(frame, uint32_t(x), uint32_t(y)) & 0xFFFFFF; };
    // The panel's bottom edge (the art stands on the content rect), beside the buttons.
    const uint32_t panel = ContentGameUiArtColour(UI_ART_FRAMED_PANEL, 7) & 0xFFFFFF;
    const auto     edge  = [](const FrameRect& r) { return FramePoint{(r.left + r.right) / 2 + 60, r.bottom + 4}; };
    {
        SCOPED_TRACE("chapter 1");
        const FrameRect outer = FrameGetOuterRect(modes), inner = FrameGetContentRect(modes);
        EXPECT_LT(outer.left, inner.left) << "the panel's margins";
        EXPECT_GT(outer.top, inner.top);
        const FrameId first = FrameGetChild(modes, 0), second = FrameGetChild(modes, 1);
        ASSERT_TRUE(first && second) << "two options for chapter 1";
        const FrameRect a = FrameGetOuterRect(first), b = FrameGetOuterRect(second);
        for (const FrameRect& r : {a, b})
            EXPECT_TRUE(r.left >= inner.left && r.right <= inner.right && r.bottom >= inner.bottom &&
                        r.top <= inner.top);
        EXPECT_EQ(a.top, inner.top);
        EXPECT_EQ(a.bottom - b.top, 4) << "one column, 4 apart";
        EXPECT_GT(a.top - a.bottom, 0);
        const FramePoint e = edge(inner);
        EXPECT_TRUE(CcdNear(at(e.x, e.y), panel)) << std::hex << at(e.x, e.y);
    }
    {
        SCOPED_TRACE("PvP");
        EXPECT_FALSE(FrameGetChild(none, 0));
        const FrameRect p = FrameGetContentRect(none), o = FrameGetOuterRect(none);
        EXPECT_FALSE(CcdNear(at(edge(p).x, edge(p).y), panel)) << "no panel";
        // The same as the view without the page.
        FrameShow(none, 0);
        const std::vector<uint32_t> without = rig.SettledFrame();
        FrameShow(none, 1);
        uint32_t differ = 0;
        for (uint32_t y = uint32_t(o.bottom); y < uint32_t(o.top); y += 4)
            for (uint32_t x = uint32_t(o.left); x < uint32_t(o.right); x += 4)
                differ += (rig.At(frame, x, y) & 0xFFFFFF) != (rig.At(without, x, y) & 0xFFFFFF);
        EXPECT_EQ(differ, 0u);
    }
    CcdExpectLikeReference(frame, "CreateModes");
    for (FrameId page : {modes, none})
        FrameDestroy(page);
    rig.Step();
    CrContextDestroy(pvp);
}

// The name page where the name state's form row puts it, on the panel art:
// the label at the top of the panel's margins, the entry 4 under it, and the
// entry's lines (its name type, box, message and rules) inside the panel in
// every name type of every territory in English and German, above the
// panel's bottom edge; a row
// too short for them ran the rules off the panel and the window. In the
// road's territory, the frame against its picture.
TEST_F(CharCreateCardsDraw, TheNamePageHoldsItsLabelOverTheEntryOnThePanel) {
    CtlRig& rig = *m_art->rig;
    ASSERT_TRUE(CtlRigLoadForms(rig.folder));
    GcSession&     session = GcSessionGet();
    const uint32_t kept    = session.homeTerritory;
    const uint32_t panel   = ContentGameUiArtColour(UI_ART_FRAMED_PANEL, 7) & 0xFFFFFF;
    // English and German, whose rules run longer.
    for (uint32_t language : {0u, 3u}) {
        SCOPED_TRACE(testing::Message() << "language " << language);
        TextSetLanguage(language);
        for (uint32_t territory = 0; territory < 7; ++territory) {
            SCOPED_TRACE(testing::Message() << "territory " << territory);
            session.homeTerritory = territory;
            const FrameId host    = FrameCreate(0, FRAME_STYLE_FILL_PARENT, 30, FrameDefProc, 0, nullptr);
            const FrameId page = FrameCreate(host, 0, CHAR_CREATE_CHILD_NAME, CharCreateNameProc,
                                             reinterpret_cast<uintptr_t>(c), u"Name");
            FrameApplyForm(host, u"CharCreate-StateName");
            FrameShow(host, 1);
            FrameShow(page, 1);
            const FrameId entry = FrameGetChild(page, CHAR_CREATE_NAME_CHILD_ENTRY);
            const FrameId modes = FrameGetChild(entry, NAME_CREATOR_CHILD_MODES);
            const uint32_t types = FrameIsShown(modes) ? 2 : 1;
            for (uint32_t type = 0; type < types; ++type) {
                SCOPED_TRACE(testing::Message() << "name type " << type);
                FrameSendMsg(modes, 96, type, 0);  // the drop list's selection, then its notification
                FrameNotifyParent(modes, FRAME_NOTIFY_EX, 0, 0);
                FrameLayoutPass();
                const std::vector<uint32_t> frame = rig.SettledFrame();
                const auto at = [&](float x, float y) { return rig.At(frame, uint32_t(x), uint32_t(y)) & 0xFFFFFF; };
                const FrameRect view = FrameGetContentRect(host), outer = FrameGetOuterRect(page);
                const FrameRect inner = FrameGetContentRect(page);
                EXPECT_TRUE(outer.left >= view.left && outer.right <= view.right && outer.bottom >= view.bottom &&
                            outer.top <= view.top)
                    << "the page on the screen";
                EXPECT_LT(outer.left, inner.left) << "the panel's margins";
                const FrameRect label = FrameGetOuterRect(FrameGetChild(page, CHAR_CREATE_NAME_CHILD_LABEL));
                const FrameRect e     = FrameGetOuterRect(entry);
                EXPECT_EQ(label.top, inner.top) << "the label at the top";
                EXPECT_GT(label.top - label.bottom, 0);
                EXPECT_EQ(label.bottom - e.top, 4) << "the entry 4 under the label";
                float lowest = e.top;
                for (FrameId line = FrameGetRelative(entry, FRAME_REL_FIRST_CHILD, 0); line;
                     line = FrameGetRelative(entry, FRAME_REL_NEXT_CHILD, line)) {
                    if (!FrameIsShown(line))
                        continue;
                    const FrameRect r = FrameGetOuterRect(line);
                    EXPECT_GT(r.top - r.bottom, 0) << "line " << FrameGetCode(line);
                    EXPECT_TRUE(r.left >= inner.left && r.right <= inner.right && r.bottom >= inner.bottom + 4 &&
                                r.top <= e.top)
                        << "line " << FrameGetCode(line) << " at " << r.left << ", " << r.bottom << " to " << r.right
                        << ", " << r.top << " in the panel " << inner.left << ", " << inner.bottom << " to "
                        << inner.right << ", " << inner.top;
                    lowest = std::min(lowest, r.bottom);
                }
                std::printf("[ name ] language %u, territory %u, type %u: %g free under the lowest line\n", language,
                            territory, type, lowest - inner.bottom);
                // The panel's bottom edge under the entry, right of its rules
                // (past the panel's corner).
                const FramePoint edge{inner.right - 60, inner.bottom + 4};
                EXPECT_TRUE(CcdNear(at(edge.x, edge.y), panel)) << std::hex << at(edge.x, edge.y);
                if (language == 0 && territory == 5 && type == 0)  // the road's: Simplified Chinese, then English
                    CcdExpectLikeReference(frame, "CreateNamePage");
            }
            FrameDestroy(host);
            rig.Step();
        }
    }
    TextSetLanguage(0);
    session.homeTerritory = kept;
}

}  // namespace

// The download indicator with every slot's art missing: after its text each
// slot with an icon shows its cell of the icon art (the writer gives every
// cell a colour of its own), in slot order, the held items' slots none. When
// a slot's art arrives its icon fades out and the next slides into its place.
TEST_F(CharCreateCardsDraw, TheDownloadIconsShowTheirSlotsCells) {
    CtlRig&       rig = *m_art->rig;
    const FrameId d   = FrameCreate(0, 0, 30, CrDownloadProc, 0, nullptr);
    FrameSetRect(d, {300, 400}, {400, 32});
    FrameShow(d, 1);
    rig.Step();
    ASSERT_TRUE(rig.StepUntilTextsRead());  // the icons line up after the text's width
    for (uint32_t equip = 0; equip < CR_DOWNLOAD_SLOTS; ++equip)
        FrameSendMsg(d, CR_DOWNLOAD_MSG_MISSING, equip, 0);
    // Equipment slot: the icon art's cell it shows (none for the hands).
    constexpr int32_t kNone = -1;
    constexpr int32_t kCells[CR_DOWNLOAD_SLOTS] = {kNone, kNone, 2, 3, 4, 5, 6, 2, 2};
    const auto cell = [](int32_t k) { return ContentGameUiArtColour(CR_DOWNLOAD_ART_ICONS, uint32_t(k)) & 0xFFFFFF; };
    const auto look = [&](const char when[], uint32_t gone) {
        SCOPED_TRACE(when);
        for (int i = 0; i < 40; ++i)
            rig.Step(50);  // faded in or out, slid to its place
        const std::vector<uint32_t> frame = rig.SettledFrame();
        const FrameRect             box   = FrameGetContentRect(d);
        const float from = box.left + FrameGetPreferredSize(FrameGetChild(d, 0)).width + 4;
        uint32_t    k    = 0;
        for (uint32_t equip = 0; equip < CR_DOWNLOAD_SLOTS; ++equip) {
            SCOPED_TRACE(testing::Message() << "equipment slot " << equip);
            if (kCells[equip] == kNone) {
                EXPECT_EQ(FrameGetChild(d, equip + 1), 0u) << "no icon";
                continue;
            }
            if (equip == gone)
                continue;
            // The icon's middle, 28 units on from the one before.
            const float    x = from + 28 * float(k++) + 12, y = box.bottom + 12;
            const FrameRect r = FrameGetContentRect(FrameGetChild(d, equip + 1));
            EXPECT_NEAR(r.left + 12, x, 0.01f);
            const uint32_t got = rig.At(frame, uint32_t(x), uint32_t(y)) & 0xFFFFFF;
            EXPECT_TRUE(CcdNear(got, cell(kCells[equip]))) << std::hex << got << " for " << cell(kCells[equip]);
        }
        // Nothing after the last icon: the row ends there.
        const float    after = from + 28 * float(k) + 12;
        const uint32_t past  = rig.At(frame, uint32_t(after), uint32_t(box.bottom + 12)) & 0xFFFFFF;
        for (int32_t c : {2, 3, 4, 5, 6})
            EXPECT_FALSE(CcdNear(past, cell(c))) << "an icon past the row's end: " << std::hex << past;
    };
    look("all missing", CR_DOWNLOAD_SLOTS);
    FrameSendMsg(d, CR_DOWNLOAD_MSG_ARRIVED, 3, 0);
    look("slot 3's art arrived", 3);
    FrameDestroy(d);
    rig.Step();
}
