// The card carousel drawn on llvmpipe (CtlRig, 1280 x 720) with the content
// set's art: every picture a flat colour of its own. Eight cards at a fixed
// intro time are compared with a stored reference picture
// (tests/data/Client/Ui/Char/*.rgb.gz, looked at once by a person;
// KV_WRITE_REFERENCE=1 writes them again) within PixelReference.h's limits, a
// largest difference of 8 steps and a mean of 0.5: what llvmpipe may round
// otherwise between builds moves a filtered texel by a few steps, never an
// edge. The same scene with a part left out or a card less must fall outside
// them. The card centres the selector draws are found where the path's
// formulas, glm's Catmull-Rom and the camera put them.
#define GLM_ENABLE_EXPERIMENTAL
#include <gtest/gtest.h>

#include <cmath>
#include <glm/glm.hpp>
#include <glm/gtx/spline.hpp>
#include <filesystem>
#include <memory>
#include <string>

#include "Client/Ui/UiPortraitStandIn.h"
#include "Client/Pref/Pref.h"
#include "Client/Ui/Char/UiChInfoFacts.h"
#include "Client/Ui/Char/UiChModel.h"
#include "Client/Ui/Char/UiChSelector.h"
#include "Client/Ui/UiCardSelectDraw.h"
#include "Client/Ui/UiPregame.h"
#include "support/PixelReference.h"
#include "support/SourceTree.h"
#include "Engine/Gr/GrDevice.h"
#include "Engine/Gr/GrFvf.h"
#include "Engine/Gr/GrGeoset.h"
#include "Engine/Gr/GrTex2d.h"
#include "Engine/Gr/GrTrans.h"
#include "Engine/Text/Text.h"
#include "UiGameArtRig.h"

namespace {

constexpr uint32_t           kCsW = 1280, kCsH = 720;
constexpr UiCardSelectParams kCsParams{0.4f, 0.4f, 0.0f, 1.0f, 1.0f, 8};
constexpr uint32_t           kCsFaceArt = 164398;

// A frame that owns a carousel and draws it with some of its parts.
struct CsCarousel {
    UiCardSelectState  state;
    UiCardSelectModels models;
    uint32_t           parts = UI_CARD_DRAW_ALL;
};
CsCarousel* g_csCarousel;

int32_t CsCarouselProc(const FrameMsgHdr* hdr, uintptr_t w, uintptr_t l) {
    if (hdr->msgId == FRAME_MSG_PREPARE && g_csCarousel)
        UiCardSelectUpdate(&g_csCarousel->state, *reinterpret_cast<const float*>(w));
    if (hdr->msgId == FRAME_MSG_DECODED_TEXT && g_csCarousel) {
        const auto& m = *reinterpret_cast<const FrameMsgDecodedText*>(w);
        UiCardSelectCaptionDecoded(&g_csCarousel->state, m.requestCode, m.text);
    }
    if (hdr->msgId == FRAME_MSG_RENDER_3D && g_csCarousel)
        UiCardSelectDraw(&g_csCarousel->models, g_csCarousel->state, g_csCarousel->parts);
    return FrameDefProc(hdr, w, l);
}

// The carousel of `cards` face-art cards in a full-view clipping frame,
// shown and laid out; gone with the object.
struct CsCarouselFrame : CsCarousel {
    CsCarouselFrame(CtlRig* rig, uint32_t cards, uint32_t drawParts) : rig(rig) {
        parts = drawParts;
        UiCardSelectInit(&state, kCsParams);
        UiCardSelectLayout(&state, float(kCsW), float(kCsH));
        face = UiCardSelectFaceMaterial(kCsFaceArt);
        for (uint32_t i = 0; i < cards; ++i)
            UiCardSelectAddCard(&state, true, reinterpret_cast<uintptr_t>(face));
        g_csCarousel = this;
        frame        = FrameCreate(0, FRAME_STYLE_CLIP, 30, CsCarouselProc, 0, nullptr);
        models.frame = frame;
        FrameRegisterMsg(frame, FRAME_MSG_PREPARE);
        FrameRegisterMsg(frame, FRAME_MSG_RENDER_3D);
        FrameSetRect(frame, {0, 0}, {float(kCsW), float(kCsH)});
        FrameShow(frame, 1);
        FrameLayoutPass();
    }
    ~CsCarouselFrame() {
        FrameDestroy(frame);
        rig->Step();
        g_csCarousel = nullptr;
        UiCardSelectRemoveAll(&state);
        UiCardSelectReleaseModels(&models);
        HandleClose(HandleRecOf(face));
    }
    CtlRig*     rig;
    HGrMaterial face  = nullptr;
    FrameId     frame = 0;
};

std::string CsReference(const char name[]) {
    return std::string(SourceTreePath("tests/Client/Ui").string()) + "/../../data/Client/Ui/Char/" + name + ".rgb.gz";
}

// Where an upright card at path position t settles on a 1280 x 720 view: its centre's
// column (on the middle row) and its face's half height in pixels, from the
// path's formulas and glm's Catmull-Rom, seen from (0, 0, -1.3032253) with 75
// degrees across. The end places lie just outside the view.
struct CsPlace {
    bool     onScreen;
    uint32_t x;
    double   halfFace;
};
// The centre's column, -1 to 1 across the view, and its depth from the eye
// over the slope, for t in 0 to 1.
void CsCardColumn(double t, double* x, double* depthSlope) {
    const double pi = 3.14159265358979323846, f = 0.2 + 1.0, eye = -1.3032253;
    glm::dvec3   points[7];
    for (int i = 0; i < 7; ++i)
        points[i] = {-f * std::cos(pi * i / 6), 0, f * std::sin(pi * i / 6)};
    const double     s  = t * 6;
    const int        i0 = int(std::floor(s)), i1 = int(std::ceil(s));
    const glm::dvec3 p  = glm::catmullRom(points[std::max(i0 - 1, 0)], points[i0], points[i1],
                                          points[std::min(i1 + 1, 6)], s - i0);
    *depthSlope         = (p.z - eye) * std::tan(75 * pi / 360);
    *x                  = p.x / *depthSlope;
}
CsPlace CsCardPlace(double t) {
    if (t < 0 || t > 1)
        return {false, 0, 0};
    double x, depthSlope;
    CsCardColumn(t, &x, &depthSlope);
    return {std::fabs(x) <= 0.95, uint32_t(std::lround((x + 1) / 2 * kCsW)), 0.175 / depthSlope * kCsW / 2};
}

// Within 8 on each channel (the caption's text moves far more).
bool CsNear(uint32_t got, uint32_t want) {
    return PixelNear(got, want, 8);
}

// The picture against its stored reference, within PixelReference.h's limits.
void CsExpectLikeReference(const std::vector<uint32_t>& frame, const char name[]) {
    const std::vector<uint8_t> rgb  = PixelRgb(frame);
    const std::string          path = CsReference(name);
    ASSERT_TRUE(PixelWriteReferenceIfAsked(path, rgb));
    const std::vector<uint8_t> ref = PixelReadReference(path, rgb.size());
    ASSERT_FALSE(ref.empty()) << path;
    const PixelDifference d = PixelCompare(rgb, ref);
    EXPECT_TRUE(d.Within()) << name << ": mean " << d.mean << " largest " << d.largest;
}

class UiCardSelectDrawTest : public ::testing::Test {
protected:
    void SetUp() override {
        PrefInit();
        m_art = std::make_unique<UiGameArtRig>(kCsW, kCsH);
        ASSERT_TRUE(m_art->Ready());
    }
    void TearDown() override {
        m_art.reset();
        PrefShutdownForTest();
    }
    // The carousel with `cards` cards, card 1 selected, `steps` frames of
    // 16 ms into its intro.
    std::vector<uint32_t> Draw(uint32_t cards, uint32_t parts, uint32_t steps) {
        CtlRig&         rig = *m_art->rig;
        CsCarouselFrame carousel(&rig, cards, parts);
        UiCardSelectChoose(&carousel.state, 1, false);
        // The art files load over the first frames; the intro starts after them.
        rig.SettledFrame();
        UiCardSelectRestartIntro(&carousel.state);
        for (uint32_t i = 0; i + 1 < steps; ++i)
            rig.Step();
        return rig.Frame();
    }
    CtlRig&                       rig() { return *m_art->rig; }
    std::unique_ptr<UiGameArtRig> m_art;
};

// 40 frames: the first cards stand, the last is still turning up.
constexpr uint32_t kCsIntroSteps = 40;

TEST_F(UiCardSelectDrawTest, EightCardsPartWayThroughTheIntroLikeTheReference) {
    const std::vector<uint8_t> rgb  = PixelRgb(Draw(8, UI_CARD_DRAW_ALL, kCsIntroSteps));
    const std::string          path = CsReference("CarouselIntro");
    ASSERT_TRUE(PixelWriteReferenceIfAsked(path, rgb));
    const std::vector<uint8_t> ref = PixelReadReference(path, rgb.size());
    ASSERT_FALSE(ref.empty()) << path;
    const PixelDifference d = PixelCompare(rgb, ref);
    EXPECT_TRUE(d.Within()) << "mean " << d.mean << " largest " << d.largest;

    // Deliberate faults, each beyond the limits.
    struct Fault {
        const char* what;
        uint32_t    cards, parts;
    } faults[] = {
        {"the selected card's border left out", 8, UI_CARD_DRAW_ALL & ~UI_CARD_DRAW_BORDER},
        {"the glow off", 8, UI_CARD_DRAW_ALL & ~UI_CARD_DRAW_GLOW},
        {"the faces left out", 8, UI_CARD_DRAW_ALL & ~UI_CARD_DRAW_FACE},
        {"seven cards", 7, UI_CARD_DRAW_ALL},
    };
    for (const Fault& f : faults) {
        const PixelDifference bad = PixelCompare(PixelRgb(Draw(f.cards, f.parts, kCsIntroSteps)), ref);
        EXPECT_FALSE(bad.Within()) << f.what << ": mean " << bad.mean << " largest " << bad.largest;
    }
}

// A caption decoded for card 3 shows as one line in the lower part of its
// face only: white on a selectable card, grey (0xA0) on another; a decode
// that brings no text takes it away again.
TEST_F(UiCardSelectDrawTest, ACaptionShowsInTheLowerPartOfItsFace) {
    CtlRig&         rig = *m_art->rig;
    CsCarouselFrame carousel(&rig, 8, UI_CARD_DRAW_ALL);
    const FrameId   frame = carousel.frame;
    for (uint32_t i = 0; i < 120; ++i)
        rig.Step();
    const std::vector<uint32_t> plain = rig.SettledFrame();
    const CsPlace               place = CsCardPlace(3 / 7.0);
    const double                half  = place.halfFace;

    for (bool selectable : {true, false}) {
        UiCardSelectSetSelectable(&carousel.state, 3, selectable);
        const char16_t* coded = TextEncodeStringParams(8, TEXT_PARAM_STR1, u"Ayla", 0u);
        UiCardSelectSetCaption(&carousel.state, 3, 0, coded);
        FrameRequestDecodedText(frame, coded, 3);
        const std::vector<uint32_t> shown = rig.SettledFrame();
        uint32_t changed = 0, brightest = 0;
        for (uint32_t y = 0; y < kCsH; ++y)
            for (uint32_t x = 0; x < kCsW; ++x) {
                const uint32_t a = rig.At(plain, x, y) & 0xFFFFFF, b = rig.At(shown, x, y) & 0xFFFFFF;
                // The last card's spring still settles by a step here and there.
                if (CsNear(a, b))
                    continue;
                ++changed;
                const double dx = double(x) - place.x, dy = double(y) - kCsH / 2.0;
                EXPECT_TRUE(std::fabs(dx) <= half && dy <= 0 && dy >= -half) << x << ", " << y;
                // The face has little blue (0x20): the text's own shows there.
                brightest = std::max(brightest, b & 0xFF);
            }
        EXPECT_GT(changed, 30u) << selectable;
        if (selectable)
            EXPECT_GT(brightest, 0xC0u) << std::hex << brightest;
        else
            EXPECT_LE(brightest, 0xA0u + 8) << std::hex << brightest;
        UiCardSelectCaptionDecoded(&carousel.state, 3, nullptr);
        const std::vector<uint32_t> gone = rig.SettledFrame();
        uint32_t                    left = 0;
        for (size_t i = 0; i < gone.size(); ++i)
            left += !CsNear(gone[i] & 0xFFFFFF, plain[i] & 0xFFFFFF);
        EXPECT_EQ(left, 0u) << selectable;
    }
}

// A vertical caption on card 3, its box of changed pixels measured from the
// face's centre where the camera puts it (rows counted upward). Across the
// card the line lies wide and centred; vertical, outside the stacked
// language, it runs down the face's left edge from near its top; in the
// stacked language the characters stand in a column centred on the face.
TEST_F(UiCardSelectDrawTest, AVerticalCaptionRunsDownTheLeftEdgeOrStandsAsAColumn) {
    CtlRig&         rig = *m_art->rig;
    CsCarouselFrame carousel(&rig, 8, UI_CARD_DRAW_ALL);
    for (uint32_t i = 0; i < 120; ++i)
        rig.Step();
    const std::vector<uint32_t> plain    = rig.SettledFrame();
    const CsPlace               place    = CsCardPlace(3 / 7.0);
    const double                half     = place.halfFace;
    const uint32_t              language = TextGetLanguage();
    enum Shape { kAcross, kDownTheLeft, kColumn };
    const struct Case {
        uint32_t flags, language;
        Shape    shape;
    } cases[] = {
        {0, 0, kAcross},
        {1, 0, kDownTheLeft},
        {1, 1, kDownTheLeft},
        {1, UI_CARD_SELECT_STACKED_LANGUAGE, kColumn},
        {0, UI_CARD_SELECT_STACKED_LANGUAGE, kAcross},
    };
    double across[2] = {0, 0};  // the first line's box: the turned one is the same, turned
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "flags " << c.flags << " language " << c.language);
        TextSetLanguage(c.language);
        // Decoded here: the layout follows the language it is laid out in.
        UiCardSelectSetCaption(&carousel.state, 3, c.flags, u"<c>");
        UiCardSelectCaptionDecoded(&carousel.state, 3, u"WARRIOR");
        const std::vector<uint32_t> shown = rig.SettledFrame();
        TextSetLanguage(language);
        double   x0 = 1e9, x1 = -1e9, y0 = 1e9, y1 = -1e9;
        uint32_t changed = 0;
        for (uint32_t y = 0; y < kCsH; ++y)
            for (uint32_t x = 0; x < kCsW; ++x) {
                if (CsNear(rig.At(plain, x, y) & 0xFFFFFF, rig.At(shown, x, y) & 0xFFFFFF))
                    continue;
                ++changed;
                const double dx = double(x) - place.x, dy = double(y) - kCsH / 2.0;
                x0 = std::min(x0, dx), x1 = std::max(x1, dx), y0 = std::min(y0, dy), y1 = std::max(y1, dy);
            }
        ASSERT_GT(changed, 30u);
        const double w = x1 - x0, h = y1 - y0;
        // Everything on the face.
        EXPECT_GE(x0, -half);
        EXPECT_LE(x1, half);
        EXPECT_GE(y0, -half);
        EXPECT_LE(y1, half);
        switch (c.shape) {
        case kAcross:
            EXPECT_GT(w, 2 * h) << w << " x " << h;
            EXPECT_NEAR((x0 + x1) / 2, 0, 3);
            EXPECT_LE(y1, 0);
            if (!across[0])
                across[0] = w, across[1] = h;
            break;
        case kDownTheLeft:
            EXPECT_GT(h, 2 * w) << w << " x " << h;
            EXPECT_LE(x0, -0.85 * half);
            EXPECT_LE(x1, -0.5 * half);
            EXPECT_GE(y1, 0.8 * half);
            EXPECT_NEAR(h, across[0], 2);
            EXPECT_NEAR(w, across[1], 2);
            break;
        case kColumn:
            EXPECT_GT(h, 3 * w) << w << " x " << h;
            EXPECT_NEAR((x0 + x1) / 2, 0, 3);
            EXPECT_NEAR((y0 + y1) / 2, 0, 0.1 * half);
            break;
        }
    }
    UiCardSelectCaptionDecoded(&carousel.state, 3, nullptr);
}

// The shared glow model lives while any card has models.
TEST_F(UiCardSelectDrawTest, TheSharedGlowGoesWithTheLastCard) {
    EXPECT_FALSE(UiCardSelectGlowShared());
    UiCardSelectState  a, b;
    UiCardSelectModels ma, mb;
    UiCardSelectInit(&a, kCsParams);
    UiCardSelectInit(&b, kCsParams);
    UiCardSelectAddCard(&a, true, 0);
    UiCardSelectAddCard(&b, true, 0);
    UiCardSelectAddCard(&b, true, 0);
    UiCardSelectSyncModels(&ma, a);
    UiCardSelectSyncModels(&mb, b);
    EXPECT_TRUE(UiCardSelectGlowShared());
    UiCardSelectRemoveAll(&a);
    UiCardSelectSyncModels(&ma, a);
    EXPECT_TRUE(UiCardSelectGlowShared());
    UiCardSelectReleaseModels(&mb);
    EXPECT_FALSE(UiCardSelectGlowShared());
    UiCardSelectRemoveAll(&b);
}

// The selector over the whole view with eight empty slots.
FrameId CsSelectorOfEmptySlots() {
    const FrameId selector = FrameCreate(0, FRAME_STYLE_CLIP, 21, UiChSelectorProc, 0, nullptr);
    FrameSetRect(selector, {0, 0}, {float(kCsW), float(kCsH)});
    FrameShow(selector, 1);
    FrameLayoutPass();
    for (uint32_t i = 0; i < 8; ++i) {
        UiPregameSlotAdd add{nullptr, nullptr};
        FrameSendMsg(selector, UI_CH_SELECTOR_MSG_ADD, reinterpret_cast<uintptr_t>(&add), 0);
    }
    return selector;
}

// The selector's empty slots show the face art where each card's centre
// projects once the intro is over: on the path (formulas, glm's Catmull-Rom)
// seen from (0, 0, -1.3032253) with 75 degrees across 1280 x 720.
TEST_F(UiCardSelectDrawTest, TheSelectorsCardsStandWhereTheCameraSeesThePath) {
    CtlRig&       rig      = *m_art->rig;
    const FrameId selector = CsSelectorOfEmptySlots();
    for (uint32_t i = 0; i < 120; ++i)
        rig.Step();
    const std::vector<uint32_t> frame = rig.SettledFrame();

    const uint32_t want = ContentGameUiArtPictureColour(kCsFaceArt) & 0xFFFFFF;
    uint32_t       seen = 0;
    for (uint32_t card = 0; card < 8; ++card) {
        const CsPlace place = CsCardPlace(card / 7.0);
        if (!place.onScreen)
            continue;
        ++seen;
        const uint32_t got = rig.At(frame, place.x, kCsH / 2) & 0xFFFFFF;
        EXPECT_TRUE(CsNear(got, want)) << "card " << card << " at x " << place.x << ": " << std::hex << got;
    }
    EXPECT_EQ(seen, 6u);
    // And the whole picture, backdrop band included, as its reference.
    CsExpectLikeReference(frame, "SelectorCards");
    FrameDestroy(selector);
    rig.Step();
}

// The gamepad cursor over a carousel frame's eight settled cards (t = i / 7).
// A flick goes to the nearest card centre beyond the cursor that way, never
// to the card whose face is under it, and where no card lies that way the
// cursor stays on the row; a snap lands on the centre of the card nearest in
// x. Only cards from t 0.1 to 0.9 count, so the end cards (t 0 and 1, just
// outside the view) are never chosen. Centres from the path's formulas,
// glm's Catmull-Rom and the camera; the faces 0.175 wide either side.
void CsGamepadOverCards(CtlRig& rig, FrameId carousel) {
    for (uint32_t i = 0; i < 120; ++i)
        rig.Step();

    double centre[8], halfFace[8];
    for (uint32_t i = 0; i < 8; ++i) {
        double depthSlope;
        CsCardColumn(i / 7.0, &centre[i], &depthSlope);
        halfFace[i] = 0.175 / depthSlope;
    }
    const FrameRect r      = FrameGetContentRect(carousel);
    const auto      screen = [&](double x, double y) {
        return FramePoint{float(r.left + (x + 1) / 2 * (r.right - r.left)), float(r.bottom + (y + 1) / 2 * (r.top - r.bottom))};
    };
    const auto expectCursorAt = [&](FramePoint want, const std::string& row) {
        const FramePoint got = FrameGetGamepadCursorPoint();
        EXPECT_NEAR(got.x, want.x, 0.5) << row;
        EXPECT_NEAR(got.y, want.y, 0.5) << row;
    };

    const std::u16string art = rig.Art("cursor.dds", 32, 32, [](uint32_t, uint32_t) { return 0xFFFFFFFFu; });
    FrameSetGamepadCursor(art.c_str(), {32, 32}, {0, 0}, 16);
    FrameEnableGamepad();
    FrameSetGamepadActive(true, 0);
    FrameGamepadAddTarget(carousel);
    ASSERT_TRUE(FrameIsGamepadCursorOn());
    FrameGamepadMoveCursor(screen(centre[3], 0));
    rig.Step(10);
    ASSERT_EQ(FrameGetMouseFocus(), carousel);

    enum : uint32_t { kLeft, kRight, kUp, kDown };
    struct Flick {
        double   x, y;  // where the cursor starts, -1 to 1 across the view
        uint32_t dir;
        int      card;  // where it goes; -1: it stays
        const char* what;
    };
    const Flick flicks[] = {
        {centre[3], 0, kRight, 4, "right from a card's centre"},
        {centre[3], 0, kLeft, 2, "left from a card's centre"},
        {centre[3] - halfFace[3] / 2, 0, kRight, 4, "right from a face's left half: not to that card"},
        {centre[4] + halfFace[4] / 2, 0, kLeft, 3, "left from a face's right half: not to that card"},
        {centre[6], 0, kRight, -1, "right from the last card in range"},
        {centre[1], 0, kLeft, -1, "left from the first card in range"},
        {centre[5], 0, kUp, -1, "up from the row"},
        {centre[5] + 0.02, 0.6, kDown, 5, "down from above the row"},
        {(centre[1] + centre[2]) / 2 - 0.01, -0.6, kUp, 1, "up from below, between two cards"},
    };
    for (const Flick& f : flicks) {
        const FramePoint from = screen(f.x, f.y);
        FrameGamepadMoveCursor(from);
        EXPECT_TRUE(FrameGamepadNavigate(f.dir)) << f.what;
        expectCursorAt(f.card < 0 ? from : screen(centre[f.card], 0), f.what);
    }

    // A snap asks from where the cursor stands; the target is given again to snap once more.
    struct Snap {
        double x;
        int    card;
    };
    const Snap snaps[] = {{-1.0, 1}, {-0.55, 2}, {0.05, 4}, {0.3, 5}, {1.0, 6}};
    for (const Snap& s : snaps) {
        FrameGamepadMoveCursor(screen(s.x, 0.3));
        FrameGamepadRemoveTarget(carousel);
        FrameGamepadAddTarget(carousel);
        expectCursorAt(screen(centre[s.card], 0), "snap from x " + std::to_string(s.x));
    }
    FrameGamepadRemoveTarget(carousel);
    FrameSetGamepadActive(false, -1);
}

TEST_F(UiCardSelectDrawTest, TheGamepadCursorFlicksAndSnapsOverTheSelectorsCards) {
    const FrameId selector = CsSelectorOfEmptySlots();
    CsGamepadOverCards(rig(), selector);
    FrameDestroy(selector);
    rig().Step();
}

// The creation pages' carousel control answers the same way.
TEST_F(UiCardSelectDrawTest, TheGamepadCursorFlicksAndSnapsOverTheControlsCards) {
    const FrameId carousel = FrameCreate(0, 0, 30, UiCardSelectProc, reinterpret_cast<uintptr_t>(&kCsParams), nullptr);
    FrameSetRect(carousel, {0, 0}, {float(kCsW), float(kCsH)});
    FrameShow(carousel, 1);
    FrameLayoutPass();
    for (uint32_t i = 0; i < 8; ++i) {
        UiCardSelectAddRecord add{1, reinterpret_cast<uintptr_t>(UiCardSelectFaceMaterial(kCsFaceArt)), 0, 0, 1, 1};
        FrameSendMsg(carousel, UI_CARD_SELECT_MSG_ADD, reinterpret_cast<uintptr_t>(&add), 0);
    }
    CsGamepadOverCards(rig(), carousel);
    FrameDestroy(carousel);
    rig().Step();
}

// A stand-in character of one colour (UiPortraitStandIn.h).
UiChModel* CsCharacter(uint32_t colour) {
    UiChModel* m = UiChModelCreate();
    m->renderedModels.Add(UiPortraitStandIn(colour));
    return m;
}

class UiChSelectorPortraits : public UiCardSelectDrawTest {
protected:
    // The selector with `count` characters of their own colours, settled
    // after the intro.
    std::vector<uint32_t> Show(uint32_t count) {
        CtlRig& rig = *m_art->rig;
        m_selector  = FrameCreate(0, FRAME_STYLE_CLIP, 21, UiChSelectorProc, 0, nullptr);
        FrameSetRect(m_selector, {0, 0}, {float(kCsW), float(kCsH)});
        FrameShow(m_selector, 1);
        FrameLayoutPass();
        for (uint32_t i = 0; i < count; ++i) {
            GcCharacterSummary summary{};
            summary.name[0]  = char16_t(u'A' + i);
            UiChModel* model = CsCharacter(Colour(i));
            UiPregameSlotAdd add{&summary, model};
            FrameSendMsg(m_selector, UI_CH_SELECTOR_MSG_ADD, reinterpret_cast<uintptr_t>(&add), 0);
            UiChModelRelease(model);
        }
        for (uint32_t i = 0; i < 120; ++i)
            rig.Step();
        return rig.SettledFrame();
    }
    void TearDown() override {
        if (m_selector) {
            FrameDestroy(m_selector);
            m_art->rig->Step();
        }
        UiCardSelectDrawTest::TearDown();
    }
    static uint32_t Colour(uint32_t i) { return 0xFF000000u | (0x20 + 0x18 * i) << 16 | 0x30 << 8 | (0xF0 - 0x10 * i); }
    FrameId m_selector = 0;
};

// Each card in view shows its own character over the region art (the
// summaries decode to nothing, so the default region's): the character's
// colour at the face's centre, the art above it inside the face. With nine
// characters eight are in view and every one still shows its own, so the
// eight targets go round without a card taking another's.
TEST_F(UiChSelectorPortraits, EveryCardInViewShowsItsOwnCharacter) {
    for (uint32_t count : {8u, 9u}) {
        const std::vector<uint32_t> frame  = Show(count);
        const uint32_t              region = ContentGameUiArtPictureColour(UI_CH_REGION_ART_DEFAULT) & 0xFFFFFF;
        uint32_t                    seen   = 0;
        for (uint32_t card = 0; card < count; ++card) {
            // t = 0.5 - 0.5 (c - 1) / 7 + i / 7: nine cards sit half a place left of eight.
            const CsPlace place = CsCardPlace(0.5 - 0.5 * (count - 1) / 7.0 + card / 7.0);
            if (!place.onScreen)
                continue;
            ++seen;
            const uint32_t centre = rig().At(frame, place.x, kCsH / 2) & 0xFFFFFF;
            const uint32_t above  = rig().At(frame, place.x, uint32_t(kCsH / 2 + 0.8 * place.halfFace)) & 0xFFFFFF;
            EXPECT_TRUE(CsNear(centre, Colour(card) & 0xFFFFFF)) << count << " card " << card << ": " << std::hex << centre;
            EXPECT_TRUE(CsNear(above, region)) << count << " card " << card << ": " << std::hex << above;
        }
        EXPECT_GE(seen, 5u);
        if (count == 8)
            CsExpectLikeReference(frame, "SelectorPortraits");
        FrameDestroy(m_selector);
        m_selector = 0;
        rig().Step();
    }
}

// The first portrait drawn in a frame shows its character too: with one
// character its card is the only one drawn, first in every frame, and its
// face shows the character's colour at the middle.
TEST_F(UiChSelectorPortraits, ALoneCharacterShowsOnItsCard) {
    const std::vector<uint32_t> frame = Show(1);
    const CsPlace               place = CsCardPlace(0.5);
    ASSERT_TRUE(place.onScreen);
    const uint32_t centre = rig().At(frame, place.x, kCsH / 2) & 0xFFFFFF;
    EXPECT_TRUE(CsNear(centre, Colour(0) & 0xFFFFFF)) << std::hex << centre;
}

// Without render targets that are textures every card keeps the default face.
TEST_F(UiChSelectorPortraits, WithoutRenderTargetsTheCardsKeepTheDefaultFace) {
    const uint32_t mode = GrDeviceGetMode(nullptr);
    const int32_t  caps = GrDeviceGetMetric(nullptr, GR_METRIC_CAPS);
    ASSERT_TRUE(caps & 0x100000);
    GrDeviceSetModeMetric(nullptr, mode, GR_METRIC_CAPS, caps & ~0x100000);
    const std::vector<uint32_t> frame = Show(8);
    GrDeviceSetModeMetric(nullptr, mode, GR_METRIC_CAPS, caps);
    const uint32_t face = ContentGameUiArtPictureColour(kCsFaceArt) & 0xFFFFFF;
    for (uint32_t card = 1; card < 7; ++card) {
        const uint32_t got = rig().At(frame, CsCardPlace(card / 7.0).x, kCsH / 2) & 0xFFFFFF;
        EXPECT_TRUE(CsNear(got, face)) << "card " << card << ": " << std::hex << got;
    }
}

// The glow's four corner parts: every index names a vertex, each part's
// vertices lie in its group and corner, and its texture coordinates reach
// the glow texture's edge (no glow) at the outer ring only.
TEST(UiCardSelectGlowMesh, FourCornerPartsFadingOutward) {
    UiCardSelectGlowVertex v[UI_CARD_SELECT_GLOW_VERTICES];
    uint16_t               idx[UI_CARD_SELECT_GLOW_INDICES];
    UiCardSelectGlowMesh(v, idx);
    for (uint16_t i : idx)
        EXPECT_LT(i, UI_CARD_SELECT_GLOW_VERTICES);
    const float dx[4] = {-1, 1, -1, 1}, dy[4] = {1, 1, -1, -1};
    for (uint32_t k = 0; k < UI_CARD_SELECT_GLOW_VERTICES; ++k) {
        const uint32_t p = k / 46;
        EXPECT_EQ(v[k].group, p) << k;
        EXPECT_GE(v[k].x * dx[p], 0) << k;
        EXPECT_GE(v[k].y * dy[p], 0) << k;
        const double s = 2 * (v[k].u - 0.5), t = -2 * (v[k].v - 0.5);
        const double r = std::sqrt(s * s + t * t);
        const bool   outer = k % 46 >= 37;
        EXPECT_NEAR(r, outer ? 1.0 : r, 1e-5) << k;
        if (!outer) {
            EXPECT_LT(r, 0.9) << k;
        }
        // The texture's direction agrees with the vertex's.
        EXPECT_GE(s * dx[p], -1e-6) << k;
        EXPECT_GE(t * dy[p], -1e-6) << k;
    }
}

}  // namespace
