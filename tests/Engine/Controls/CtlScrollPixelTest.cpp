// Scroll views and scroll bars drawn on llvmpipe (CtlRig, 1280 x 720): three
// views around the same frame list of 512 selectable lines (the set's strings,
// each with its number), at the top, in the middle with a line selected, and
// at the end; beside them a vertical and a horizontal bar, each also in the
// reversed style, which mirrors the thumb. Compared with its stored reference
// (tests/data/Engine/Controls/Scrolled.rgb.gz, looked at once by a person;
// KV_WRITE_REFERENCE=1 writes it again), with a table of deliberate faults
// the comparison catches; and a backdrop of one colour seen through a view
// and a frame list, which draw nothing of their own.
#include <gtest/gtest.h>

#include <climits>
#include <filesystem>
#include <functional>

#include "CtlListLog.h"
#include "Engine/Controls/Ctl.h"
#include "Engine/Controls/CtlInstance.h"
#include "support/CtlRig.h"
#include "support/PixelReference.h"
#include "support/SourceTree.h"

namespace {

std::string SpxReference() {
    return (SourceTreePath("tests/Engine/Controls") / "../../data/Engine/Controls/Scrolled.rgb.gz").string();
}

FrameId SpxPlace(FrameId f, float x, float y, float w, float h) {
    FrameSetRect(f, {x, y}, {w, h});
    return f;
}

// What a fault changes.
struct SpxSetup {
    int32_t  middle       = 2000;  // the middle view's position
    uint32_t selected     = 150;   // the middle view's selected line
    uint32_t reversed     = CTL_SCROLL_STYLE_REVERSED;
    int32_t  barPosition  = 30;
    bool     lastAtTheEnd = true;
};

void SpxBuild(const SpxSetup& s) {
    const FrameId desk = SpxPlace(FrameCreate(0, 0, 99, ctl_list_log::ParentProc, 0, nullptr), 0, 0, 1280, 720);
    const CtlViewPageParams page{0, CtlFrameListSelectProc, 0};
    FrameId                 views[3];
    for (uint32_t v = 0; v < 3; ++v) {
        views[v] = SpxPlace(FrameCreate(desk, CTL_VIEW_STYLE_SCROLL_ON_RIGHT, 1 + v, CtlViewProc, uintptr_t(&page), nullptr),
                            40 + 320.0f * float(v), 200, 300, 480);
        for (uint32_t i = 0; i < 512; ++i) {
            const FrameId line = CtlFrameListAddItem(views[v], 0, i + 1, CtlTextSelectableProc, 0);
            CtlTextSelectableSetText(line, TextEncodeString(100323 + i % 5));
            CtlTextSelectableSetNumber(line, int32_t(i), 48);
        }
    }
    // Bars of 100 positions, 20 to a page, at the same position: the
    // reversed ones draw their thumbs mirrored.
    const uint32_t horizontal = CTL_SCROLL_STYLE_HORIZONTAL;
    const struct {
        uint32_t style;
        float    x, y, w, h;
    } bars[4] = {
        {0, 1020, 300, 12, 300},
        {s.reversed, 1060, 300, 12, 300},
        {horizontal, 1000, 200, 240, 12},
        {horizontal | s.reversed, 1000, 160, 240, 12},
    };
    for (uint32_t b = 0; b < 4; ++b) {
        const FrameId bar = SpxPlace(FrameCreate(desk, bars[b].style, 10 + b, CtlScrollProc, 0, nullptr), bars[b].x,
                                     bars[b].y, bars[b].w, bars[b].h);
        CtlScrollSetRange(bar, 0, 99);
        CtlScrollSetPageSize(bar, 20);
        FrameSendMsg93(bar, s.barPosition);
    }
    // The views' bars come with their first layout.
    FrameLayoutPass();
    CtlViewSetVerticalScrollPos(views[1], s.middle);
    CtlFrameListSelectItem(views[1], s.selected);
    CtlViewSetVerticalScrollPos(views[2], s.lastAtTheEnd ? INT_MAX : 0);
    FrameLayoutPass();
}

std::vector<uint8_t> SpxDraw(const SpxSetup& setup) {
    CtlRig rig;
    if (!rig.Ready())
        return {};
    SpxBuild(setup);
    return PixelRgb(rig.SettledFrame());
}

TEST(CtlScrollPixelTest, ListsAtThreePositionsAndBarsBothWaysMatchTheReference) {
    const std::vector<uint8_t> rgb = SpxDraw({});
    ASSERT_EQ(rgb.size(), size_t(1280) * 720 * 3);
    ASSERT_TRUE(PixelWriteReferenceIfAsked(SpxReference(), rgb));
    const std::vector<uint8_t> ref = PixelReadReference(SpxReference(), rgb.size());
    ASSERT_FALSE(ref.empty()) << SpxReference();
    const PixelDifference d = PixelCompare(rgb, ref);
    EXPECT_TRUE(d.Within()) << "mean " << d.mean << ", largest " << d.largest;
    std::printf("Scrolled.rgb.gz against its reference: mean %.4f, largest %u\n", d.mean, d.largest);
}

TEST(CtlScrollPixelTest, EachDeliberateFaultIsCaughtByTheComparison) {
    const std::vector<uint8_t> ref = PixelReadReference(SpxReference(), size_t(1280) * 720 * 3);
    ASSERT_FALSE(ref.empty());
    const std::pair<const char*, std::function<void(SpxSetup*)>> faults[] = {
        {"MiddleViewOneStepFurther", [](SpxSetup* s) { s->middle += 32; }},
        {"AnotherLineSelected", [](SpxSetup* s) { s->selected = 151; }},
        {"ReversedStyleIgnored", [](SpxSetup* s) { s->reversed = 0; }},
        {"BarsOnePositionOn", [](SpxSetup* s) { s->barPosition = 31; }},
        {"LastViewAtTheTop", [](SpxSetup* s) { s->lastAtTheEnd = false; }},
    };
    for (const auto& [name, apply] : faults) {
        SCOPED_TRACE(name);
        SpxSetup setup;
        apply(&setup);
        const std::vector<uint8_t> rgb = SpxDraw(setup);
        ASSERT_EQ(rgb.size(), ref.size());
        const PixelDifference d = PixelCompare(rgb, ref);
        EXPECT_FALSE(d.Within()) << "mean " << d.mean << ", largest " << d.largest;
    }
}

// A backdrop of one colour with a view around a frame list of two lines and
// a bare frame list of two lines over it: neither the view's page container
// nor the list draws anything of its own, so the backdrop shows below their
// lines, and the lines themselves still draw.
constexpr ColorArgb SPX_BACKDROP = 0xFF3070C0;

int32_t SpxBackdropProc(const FrameMsgHdr* hdr, uintptr_t w, uintptr_t l) {
    if (hdr->msgId == FRAME_MSG_CONTENT_REBUILD) {
        const auto& m = *reinterpret_cast<const FrameMsgContentRebuild*>(w);
        if (m.layers & 2)
            CtlContentAddColor(hdr->frameId, m.content, SPX_BACKDROP, 1, nullptr);
        return 0;
    }
    return FrameDefProc(hdr, w, l);
}

TEST(CtlScrollPixelTest, TheBackdropShowsThroughAViewAndAFrameList) {
    CtlRig rig;
    ASSERT_TRUE(rig.Ready());
    const FrameId desk = SpxPlace(FrameCreate(0, 0, 99, SpxBackdropProc, 0, nullptr), 0, 0, 1280, 720);
    const CtlViewPageParams page{0, CtlFrameListProc, 0};
    const FrameId view = SpxPlace(FrameCreate(desk, CTL_VIEW_STYLE_SCROLL_ON_RIGHT, 1, CtlViewProc, uintptr_t(&page), nullptr),
                                  100, 100, 400, 500);
    const FrameId list = SpxPlace(FrameCreate(desk, 0, 2, CtlFrameListProc, 0, nullptr), 700, 100, 400, 500);
    for (const FrameId host : {view, list})
        for (uint32_t i = 0; i < 2; ++i)
            CtlFrameListAddItem(host, 0, i + 1, CtlTextProc, uintptr_t(TextEncodeString(100320 + i)));
    FrameLayoutPass();
    const std::vector<uint32_t> frame = rig.SettledFrame();
    ASSERT_EQ(frame.size(), size_t(1280) * 720);
    for (const uint32_t left : {100u, 700u}) {
        SCOPED_TRACE(left == 100 ? "view" : "frame list");
        // The lower three quarters hold no line: every pixel is the backdrop.
        uint32_t other = 0, seen = 0;
        for (uint32_t y = 110; y < 450; y += 7)
            for (uint32_t x = left + 10; x < left + 380; x += 7)
                if (const uint32_t p = rig.At(frame, x, y); !PixelNear(p, SPX_BACKDROP, 2) && !other++)
                    seen = p;
        EXPECT_EQ(other, 0u) << "first other pixel " << std::hex << seen;
        // The lines at the top are drawn over it.
        uint32_t text = 0;
        for (uint32_t y = 540; y < 600; ++y)
            for (uint32_t x = left; x < left + 400; ++x)
                text += !PixelNear(rig.At(frame, x, y), SPX_BACKDROP, 40);
        EXPECT_GT(text, 50u);
    }
}

}  // namespace
