// The controls drawn on llvmpipe (CtlRig, 1280 x 720): a panel of labels in
// styles 0, 1 and 7, a push button, a checked and an unchecked check box, a
// radio group, a pushed button, a hovered text button, an image-list control
// and three image controls (stretched, contained, covered) showing the
// interface atlas, compared with its stored reference
// (tests/data/Engine/Controls/Basic.rgb.gz, looked at once by a person;
// KV_WRITE_REFERENCE=1 writes it again), with a table of deliberate faults
// the comparison catches; after a change to German only the texts' controls
// are drawn anew, and the German panel matches BasicGerman.rgb.gz. Beside it, analytic checks: the button's background colour
// per state, the contain case by its edge rows, the image control's point
// mapping, and the measures.
#include <gtest/gtest.h>

#include <filesystem>
#include <cstdlib>
#include <functional>

#include "Engine/Controls/Ctl.h"
#include "Engine/Event/EvtInput.h"
#include "content/ContentUiArt.h"
#include "support/CtlRig.h"
#include "support/PixelReference.h"
#include "support/SourceTree.h"

namespace {

std::string PixReference(const char* name) {
    return (SourceTreePath("tests/Engine/Controls") / "../../data/Engine/Controls" / name).string();
}

uint32_t PixAtlasTexel(uint32_t x, uint32_t y) {
    return ContentUiArtTexel(CONTENT_UI_ART_ATLAS, x, y);
}

// The mouse as the event system delivers it, in pixels of the 1280 x 720
// screen, y up.
void PixMouse(EvtId id, uint32_t button, float x, float y) {
    EvtOsMouseData d{button, 0, x / 1280, y / 720, 0, 0};
    uint32_t       consumed = 0;
    EvtMsg         msg{0, id, sizeof(d), &consumed, nullptr};
    FrameRouteInput(msg, &d);
}

// The desk under the panel: a flat fill in layer 1's colour over the screen.
int32_t PixDeskProc(const FrameMsgHdr* hdr, uintptr_t w, uintptr_t l) {
    if (hdr->msgId == FRAME_MSG_CLASS_CREATE) {
        *reinterpret_cast<FrameClassCreateParams*>(w)->baseProc = FrameBaseProc;
        return 0;
    }
    if (hdr->msgId == FRAME_MSG_CONTENT_REBUILD) {
        const auto& m = *reinterpret_cast<const FrameMsgContentRebuild*>(w);
        if (m.layers & 2)
            FrameContentAddFill(hdr->frameId, 1, 0, m.outer, 1, nullptr);
        return 0;
    }
    return FrameDefProc(hdr, w, l);
}

FrameId PixPlace(FrameId f, float x, float y, float w, float h) {
    FrameSetRect(f, {x, y}, {w, h});
    return f;
}

// What a fault changes in the panel.
struct PixSetup {
    bool     radioFirst   = false;  // the first radio button checked instead of the second
    bool     coverAsFill  = false;  // the covered picture stretched
    uint32_t header       = 7;      // the third label's style
};

struct PixPanel {
    std::vector<FrameId> labels;
    HFrameImageList      list = nullptr;

    ~PixPanel() {
        if (list)
            FrameImageListDestroy(list);
    }

    void Build(CtlRig& rig, const PixSetup& s) {
        const std::u16string atlas = rig.Art("Atlas.dds", 64, 32, PixAtlasTexel);
        const FrameId desk = PixPlace(FrameCreate(0, 0, 99, PixDeskProc, 0, nullptr), 0, 0, 1280, 720);
        // Labels in styles 0, 1 and 7: a long one that wraps, two short ones.
        const std::pair<uint32_t, uint32_t> texts[] = {{100328, 0}, {100323, 1}, {100327, s.header}};
        float y = 600;
        for (const auto& [id, style] : texts) {
            FrameId l = FrameCreate(desk, 0, uint32_t(labels.size() + 1), CtlTextProc, uintptr_t(TextEncodeString(id)), nullptr);
            FrameSetTextStyle(l, style);
            PixPlace(l, 40, y, 240, 60);
            labels.push_back(l);
            y -= 70;
        }
        // Buttons: a push button, check boxes, a radio group, a pushed one.
        PixPlace(FrameCreate(desk, 0, 10, CtlBtnProc, uintptr_t(TextEncodeString(100320)), nullptr), 440, 620, 160, 36);
        FrameId checked = FrameCreate(desk, CTL_BTN_STYLE_CHECK, 11, CtlBtnProc, uintptr_t(TextEncodeString(100323)), nullptr);
        PixPlace(checked, 440, 570, 160, 36);
        CtlBtnSetChecked(checked, 1);
        PixPlace(FrameCreate(desk, CTL_BTN_STYLE_CHECK, 12, CtlBtnProc, uintptr_t(TextEncodeString(100327)), nullptr), 440,
                 524, 160, 36);
        FrameId radios[3];
        for (uint32_t i = 0; i < 3; ++i) {
            const uint32_t style = CTL_BTN_STYLE_RADIO | (i == 0 ? uint32_t(CTL_BTN_STYLE_GROUP) : 0u);
            radios[i] = FrameCreate(desk, style, 13 + i, CtlBtnProc, uintptr_t(TextEncodeString(100324 + i)), nullptr);
            PixPlace(radios[i], 440, 470 - 44.0f * float(i), 160, 36);
        }
        CtlBtnSetChecked(radios[s.radioFirst ? 0 : 1], 1);
        FrameId pushed = FrameCreate(desk, 0, 16, CtlBtnProc, uintptr_t(TextEncodeString(100321)), nullptr);
        PixPlace(pushed, 440, 300, 160, 36);
        // Hovered text button.
        FrameId link = FrameCreate(desk, 0, 17, CtlTextBtnProc, uintptr_t(TextEncodeString(100327)), nullptr);
        PixPlace(link, 680, 620, 200, 30);
        // Image-list control: cell 5 of the atlas, magnified 4 x.
        list = FrameImageListCreateFromArt(GR_FORMAT_ARGB_8888, 0, 0, {16, 16}, {64, 32}, atlas.c_str(), 8);
        CtlImageListImage image{list, 5};
        PixPlace(FrameCreate(desk, 0, 18, CtlImageListProc, uintptr_t(&image), nullptr), 680, 500, 64, 64);
        // Three image controls of the whole atlas.
        HGrMaterial material = FrameArtMaterial(atlas.c_str(), 0, 0);
        const uint32_t styles[3] = {0, CTL_IMG_STYLE_CONTAIN, s.coverAsFill ? 0u : uint32_t(CTL_IMG_STYLE_COVER)};
        for (uint32_t i = 0; i < 3; ++i) {
            CtlImgImage img{material, {1, 1}, {0, 0}, {64, 32}};
            PixPlace(FrameCreate(desk, styles[i], 20 + i, CtlImgProc, uintptr_t(&img), nullptr), 680 + 180.0f * float(i),
                     300, 120, 120);
        }
        HandleClose(HandleRecOf(material));
        FrameLayoutPass();
        // The pointer over the link, the second button held down.
        PixMouse(EVENT_MOUSE_MOVE, EVT_OS_NO_BUTTON, 700, 630);
        FrameMouseMsg press{0, 0, 80, 18, 1, 1, 0};
        FrameMsgSend(FrameLookup(pushed), FRAME_MSG_MOUSE_DOWN, reinterpret_cast<uintptr_t>(&press), 0);
    }
};

class CtlPixelTest : public ::testing::Test {
protected:
    // The panel as RGB; with `german` also after the change to German.
    static std::vector<uint8_t> Panel(const PixSetup& setup, std::vector<uint8_t>* german = nullptr) {
        CtlRig rig;
        if (!rig.Ready())
            return {};
        PixPanel panel;
        panel.Build(rig, setup);
        std::vector<uint8_t> rgb = PixelRgb(rig.SettledFrame());
        std::u16string       text;
        CtlTextGetDecodedText(panel.labels[1], &text);
        EXPECT_EQ(text, u"Show hints");
        if (german) {
            rig.Language(3);
            *german = PixelRgb(rig.SettledFrame());
            CtlTextGetDecodedText(panel.labels[1], &text);
            EXPECT_EQ(text, u"Hinweise zeigen");
        }
        return rgb;
    }
    static void Compare(const std::vector<uint8_t>& rgb, const char* name) {
        ASSERT_EQ(rgb.size(), size_t(1280) * 720 * 3);
        ASSERT_TRUE(PixelWriteReferenceIfAsked(PixReference(name), rgb));
        const std::vector<uint8_t> ref = PixelReadReference(PixReference(name), rgb.size());
        ASSERT_FALSE(ref.empty()) << PixReference(name);
        const PixelDifference d = PixelCompare(rgb, ref);
        EXPECT_TRUE(d.Within()) << name << ": mean " << d.mean << ", largest " << d.largest;
        std::printf("%s against its reference: mean %.4f, largest %u\n", name, d.mean, d.largest);
    }
};

TEST_F(CtlPixelTest, ThePanelMatchesItsReferenceAndTheLanguageChangeRedrawsOnlyTexts) {
    std::vector<uint8_t>       german;
    const std::vector<uint8_t> rgb = Panel({}, &german);
    Compare(rgb, "Basic.rgb.gz");
    // German redraws the labels, the buttons and the link, and nothing else;
    // the German panel has its own reference, with none of the English
    // glyphs left under the German ones.
    ASSERT_EQ(german.size(), rgb.size());
    Compare(german, "BasicGerman.rgb.gz");
    struct Area {
        uint32_t x0, y0, x1, y1;
        size_t   changed;
    } areas[] = {{40, 460, 280, 660, 0}, {440, 300, 600, 656, 0}, {680, 620, 880, 650, 0}};
    size_t outside = 0;
    for (size_t i = 0; i < rgb.size(); i += 3) {
        if (rgb[i] == german[i] && rgb[i + 1] == german[i + 1] && rgb[i + 2] == german[i + 2])
            continue;
        const uint32_t x = uint32_t(i / 3 % 1280), yUp = 719 - uint32_t(i / 3 / 1280);
        bool           inside = false;
        for (Area& a : areas)
            if (x >= a.x0 && x < a.x1 && yUp >= a.y0 && yUp < a.y1) {
                ++a.changed;
                inside = true;
            }
        outside += !inside;
    }
    for (const Area& a : areas)
        EXPECT_GT(a.changed, 50u) << a.x0 << "," << a.y0;
    EXPECT_EQ(outside, 0u);
}

TEST_F(CtlPixelTest, EachDeliberateFaultIsCaughtByTheComparison) {
    const std::vector<uint8_t> ref = PixelReadReference(PixReference("Basic.rgb.gz"), size_t(1280) * 720 * 3);
    ASSERT_FALSE(ref.empty());
    const std::pair<const char*, std::function<void(PixSetup*)>> faults[] = {
        {"FirstRadioChecked", [](PixSetup* s) { s->radioFirst = true; }},
        {"CoverStretched", [](PixSetup* s) { s->coverAsFill = true; }},
        {"HeaderInStyleOne", [](PixSetup* s) { s->header = 1; }},
    };
    for (const auto& [name, apply] : faults) {
        SCOPED_TRACE(name);
        PixSetup setup;
        apply(&setup);
        const std::vector<uint8_t> rgb = Panel(setup);
        ASSERT_EQ(rgb.size(), ref.size());
        const PixelDifference d = PixelCompare(rgb, ref);
        EXPECT_FALSE(d.Within()) << "mean " << d.mean << ", largest " << d.largest;
    }
}

TEST_F(CtlPixelTest, TheButtonsBackgroundFollowsItsState) {
    CtlRig rig;
    ASSERT_TRUE(rig.Ready());
    FrameId b = PixPlace(FrameCreate(0, 0, 1, CtlBtnProc, 0, nullptr), 100, 100, 100, 40);
    FrameId c = PixPlace(FrameCreate(0, CTL_BTN_STYLE_CHECK, 2, CtlBtnProc, 0, nullptr), 300, 100, 100, 40);
    CtlBtnSetChecked(c, 1);
    FrameLayoutPass();
    // The colour quad is blended: each channel within one step.
    auto near = [](uint32_t a, uint32_t b) {
        for (int shift : {0, 8, 16})
            if (std::abs(int((a >> shift) & 0xFF) - int((b >> shift) & 0xFF)) > 1)
                return false;
        return true;
    };
    auto centre = [&](FrameId f) {
        std::vector<uint32_t> frame = rig.SettledFrame();
        const FrameRect       r     = FrameGetContentRect(f);
        return rig.At(frame, uint32_t((r.left + r.right) / 2), uint32_t((r.bottom + r.top) / 2));
    };
    EXPECT_PRED2(near, centre(b), CTL_BTN_COLOR_IDLE);
    EXPECT_PRED2(near, centre(c), CTL_BTN_COLOR_ON);
    PixMouse(EVENT_MOUSE_MOVE, EVT_OS_NO_BUTTON, 150, 120);
    EXPECT_PRED2(near, centre(b), CTL_BTN_COLOR_HOVER);
    PixMouse(EVENT_MOUSE_DOWN, 0, 150, 120);
    EXPECT_PRED2(near, centre(b), CTL_BTN_COLOR_ON);
    PixMouse(EVENT_MOUSE_UP, 0, 150, 120);
    EXPECT_PRED2(near, centre(b), CTL_BTN_COLOR_HOVER);
    // One unit inside the frame: the frame's edge pixels are not filled.
    std::vector<uint32_t> frame = rig.Frame();
    EXPECT_EQ(rig.At(frame, 100, 120) & 0xFFFFFF, rig.At(frame, 90, 120) & 0xFFFFFF);
    EXPECT_PRED2(near, rig.At(frame, 101, 120), CTL_BTN_COLOR_HOVER);
}

// A 200 x 100 red picture in a 100 x 100 frame: contained, it is drawn
// 100 x 50 across the middle; covered, it fills the frame with the middle
// half of its texture window.
TEST_F(CtlPixelTest, TheContainCaseByItsEdgeRowsAndThePointMapping) {
    CtlRig rig;
    ASSERT_TRUE(rig.Ready());
    const std::u16string art = rig.Art("Red.dds", 8, 8, [](uint32_t, uint32_t) { return 0xFFFF0000u; });
    HGrMaterial          red = FrameArtMaterial(art.c_str(), 0, 0);
    CtlImgImage          img{red, {1, 1}, {0, 0}, {200, 100}};
    FrameId contain = PixPlace(FrameCreate(0, CTL_IMG_STYLE_CONTAIN, 1, CtlImgProc, uintptr_t(&img), nullptr), 100, 100, 100, 100);
    FrameId cover = PixPlace(FrameCreate(0, CTL_IMG_STYLE_COVER, 2, CtlImgProc, uintptr_t(&img), nullptr), 300, 100, 100, 100);
    CtlImgImage none{red, {1, 1}, {0, 0}, {0, 0}};
    FrameId     zero = PixPlace(FrameCreate(0, CTL_IMG_STYLE_CONTAIN, 3, CtlImgProc, uintptr_t(&none), nullptr), 500, 100, 100, 100);
    HandleClose(HandleRecOf(red));
    FrameLayoutPass();
    std::vector<uint32_t> frame = rig.SettledFrame();
    auto red_at = [&](uint32_t x, uint32_t y) { return (rig.At(frame, x, y) & 0xFFFFFF) == 0xFF0000; };
    for (uint32_t x : {100u, 150u, 199u}) {
        EXPECT_FALSE(red_at(x, 124)) << x;
        EXPECT_TRUE(red_at(x, 125)) << x;
        EXPECT_TRUE(red_at(x, 174)) << x;
        EXPECT_FALSE(red_at(x, 175)) << x;
    }
    EXPECT_FALSE(red_at(99, 150));
    EXPECT_FALSE(red_at(200, 150));
    EXPECT_TRUE(red_at(300, 100) && red_at(399, 199));  // covered: the whole frame
    EXPECT_TRUE(red_at(500, 100) && red_at(599, 199));  // no natural size: stretched
    // Drawn rectangles and the mapping at their corners.
    const FrameRect dc = CtlImgGetDrawnRect(contain), dv = CtlImgGetDrawnRect(cover), dz = CtlImgGetDrawnRect(zero);
    EXPECT_EQ(std::vector<float>({dc.left, dc.bottom, dc.right, dc.top}), std::vector<float>({0, 25, 100, 75}));
    EXPECT_EQ(std::vector<float>({dv.left, dv.bottom, dv.right, dv.top}), std::vector<float>({-50, 0, 150, 100}));
    EXPECT_EQ(std::vector<float>({dz.left, dz.bottom, dz.right, dz.top}), std::vector<float>({0, 0, 100, 100}));
    struct Row {
        FrameId    frame;
        FramePoint uv, point;
    } rows[] = {
        {contain, {0, 0}, {0, 75}},  {contain, {1, 1}, {100, 25}}, {contain, {0, 1}, {0, 25}},
        {contain, {0.5f, 0.5f}, {50, 50}}, {cover, {0, 0}, {-50, 100}}, {cover, {1, 1}, {150, 0}},
        {cover, {0.25f, 0.5f}, {0, 50}},
    };
    for (const Row& r : rows) {
        const FramePoint p = CtlImgTextureToFrame(r.frame, r.uv);
        EXPECT_EQ(p.x, r.point.x);
        EXPECT_EQ(p.y, r.point.y);
        const FramePoint uv = CtlImgFrameToTexture(r.frame, r.point);
        EXPECT_EQ(uv.x, r.uv.x);
        EXPECT_EQ(uv.y, r.uv.y);
    }
    // Measures: shrunk to fit keeping the proportions; no natural size, none.
    const FrameSize m = FrameMeasure(contain, {32, 100});
    EXPECT_EQ(std::vector<float>({m.width, m.height}), std::vector<float>({32, 16}));
    CtlImgSetImage(contain, nullptr, {64, 32}, {1, 1}, {0, 0});
    const FrameSize m2 = FrameMeasure(contain, {32, 100});
    EXPECT_EQ(std::vector<float>({m2.width, m2.height}), std::vector<float>({32, 16}));
    const FrameSize mz = FrameMeasure(zero, {32, 100});
    EXPECT_EQ(std::vector<float>({mz.width, mz.height}), std::vector<float>({0, 0}));
}

TEST_F(CtlPixelTest, LabelsAndButtonsMeasureTheirTexts) {
    CtlRig rig;
    ASSERT_TRUE(rig.Ready());
    const float line = FrameTextStyleGetHeight(0);
    ASSERT_GT(line, 0);
    FrameId empty    = FrameCreate(0, 0, 1, CtlTextProc, 0, nullptr);
    FrameId emptyOne = FrameCreate(0, 0x80000, 2, CtlTextProc, 0, nullptr);
    FrameSetTextStyle(empty, 0);
    FrameSetTextStyle(emptyOne, 0);
    const FrameSize e = FrameMeasure(empty, {300, 300}), e1 = FrameMeasure(emptyOne, {300, 300});
    EXPECT_EQ(std::vector<float>({e.width, e.height}), std::vector<float>({0, 0}));
    EXPECT_EQ(std::vector<float>({e1.width, e1.height}), std::vector<float>({0, FrameGetFontHeight(emptyOne)}));
    // The long label wraps in 200 units; on one line it is cut, one line high.
    FrameId wraps = FrameCreate(0, 0, 3, CtlTextProc, uintptr_t(TextEncodeString(100328)), nullptr);
    FrameId one   = FrameCreate(0, 0x80000, 4, CtlTextProc, uintptr_t(TextEncodeString(100328)), nullptr);
    const FrameSize w = FrameMeasure(wraps, {200, 300}), o = FrameMeasure(one, {200, 300});
    EXPECT_GT(w.height, 2 * o.height);
    EXPECT_LE(w.width, 200);
    EXPECT_LE(o.width, 200);
    EXPECT_GT(o.height, 0);
    // Buttons are at least 3, 4.5 or 6 times as wide as high.
    for (auto [style, ratio] : {std::pair{0u, 0.0f}, {0x200000u, 3.0f}, {0x400000u, 4.5f}, {0x600000u, 6.0f}}) {
        FrameId         b  = FrameCreate(0, style, 10, CtlBtnProc, 0, nullptr);
        CtlBtnSetUnencodedText(b, u"OK");
        const FrameSize s  = FrameMeasure(b, {1000, 1000});
        const FrameRect in = FrameGetInsets(b);
        EXPECT_GE(s.width - in.left - in.right + 0.001f, ratio * (s.height - in.bottom - in.top)) << style;
        EXPECT_EQ(in.left, 4);
        if (!ratio) {
            EXPECT_LT(s.width - 8, 3 * (s.height - 8));
        }
        FrameDestroy(b);
    }
}

// A colour set twice rebuilds the label's text once; the model variant
// recolours its models without a rebuild.
std::vector<uint32_t> g_pixRebuilt;
int32_t PixCountProc(const FrameMsgHdr* hdr, uintptr_t w, uintptr_t l) {
    if (hdr->msgId == FRAME_MSG_CONTENT_REBUILD)
        g_pixRebuilt.push_back(reinterpret_cast<const FrameMsgContentRebuild*>(w)->layers & 0x40);
    return FrameDefProc(hdr, w, l);
}

TEST_F(CtlPixelTest, TheSameColourTwiceRebuildsNothing) {
    CtlRig rig;
    ASSERT_TRUE(rig.Ready());
    g_pixRebuilt.clear();
    FrameId plain = PixPlace(FrameCreate(0, 0, 1, CtlTextProc, 0, nullptr), 100, 100, 300, 40);
    FrameId model = PixPlace(FrameCreate(0, CTLTEXT_STYLE_MODEL, 2, CtlTextProc, 0, nullptr), 100, 200, 300, 40);
    CtlTextSetUnencodedText(plain, u"Colour");
    CtlTextSetUnencodedText(model, u"Colour");
    FrameSubclass(plain, PixCountProc, 0);
    rig.Step();
    g_pixRebuilt.clear();
    CtlTextSetColor(plain, 0xFF00FF00);
    rig.Step();
    CtlTextSetColor(plain, 0xFF00FF00);
    rig.Step();
    EXPECT_EQ(g_pixRebuilt, std::vector<uint32_t>{0x40});
    // Green text, then the model variant tinted blue in place.
    std::vector<uint32_t> frame = rig.SettledFrame();
    // Small glyphs drawn once over black: their strokes are green alone, at
    // half strength and more, never full.
    uint32_t green = 0;
    for (uint32_t y = 100; y < 140; ++y)
        for (uint32_t x = 100; x < 400; ++x) {
            const uint32_t p = rig.At(frame, x, y) & 0xFFFFFF;
            green += (p & 0xFF00FF) == 0 && (p >> 8) >= 0x80;
        }
    EXPECT_GT(green, 10u);
    FrameSubclass(model, PixCountProc, 0);
    g_pixRebuilt.clear();
    std::vector<uint32_t> before = rig.Frame();
    CtlTextSetModelColor(model, 0xFF0000FF);
    CtlTextSetModelColor(model, 0xFF0000FF);
    frame = rig.Frame();
    EXPECT_EQ(g_pixRebuilt, std::vector<uint32_t>{});
    uint32_t recoloured = 0;
    for (uint32_t y = 200; y < 240; ++y)
        for (uint32_t x = 100; x < 400; ++x)
            recoloured += rig.At(frame, x, y) != rig.At(before, x, y);
    EXPECT_GT(recoloured, 10u);
}

}  // namespace
