// An option-like page drawn on llvmpipe (CtlRig, 1280 x 720): a page control
// of four tabs narrowed to fit its row, whose first page holds a horizontal
// and a vertical slider and progress bars with both automatic captions and
// one filling upward; beside it a list control with a header, three columns
// of the set's strings, image cells from the interface atlas and a selected
// row, and a closed and an open drop list. Compared with its stored reference
// (tests/data/Engine/Controls/Options.rgb.gz, looked at once by a person;
// KV_WRITE_REFERENCE=1 writes it again), with a table of deliberate faults
// the comparison catches.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

#include "CtlListLog.h"
#include "Engine/Controls/Ctl.h"
#include "content/ContentUiArt.h"
#include "support/CtlRig.h"
#include "support/PixelReference.h"
#include "support/SourceTree.h"

namespace {

std::string OptReference() {
    return (SourceTreePath("tests/Engine/Controls") / "../../data/Engine/Controls/Options.rgb.gz").string();
}

uint32_t OptAtlasTexel(uint32_t x, uint32_t y) {
    return ContentUiArtTexel(CONTENT_UI_ART_ATLAS, x, y);
}

int32_t OptPageProc(const FrameMsgHdr* hdr, uintptr_t w, uintptr_t l) {
    if (hdr->msgId == FRAME_MSG_CLASS_CREATE) {
        *reinterpret_cast<FrameClassCreateParams*>(w)->baseProc = FrameBaseProc;
        return 0;
    }
    return FrameDefProc(hdr, w, l);
}

FrameId OptPlace(FrameId f, float x, float y, float w, float h) {
    FrameSetRect(f, {x, y}, {w, h});
    return f;
}

// What a fault changes.
struct OptSetup {
    uint32_t selectedRow = 3;
    int32_t  sliderValue = 6;
    float    pagesWidth  = 200;  // four tabs need more: they narrow
    uint32_t barCurr     = 50;
};

struct OptPanel {
    HFrameImageList list = nullptr;
    ~OptPanel() {
        if (list)
            FrameImageListDestroy(list);
    }

    void Build(CtlRig& rig, const OptSetup& s) {
        const std::u16string atlas = rig.Art("Atlas.dds", 64, 32, OptAtlasTexel);
        const FrameId        desk  = OptPlace(FrameCreate(0, 0, 99, ctl_list_log::ParentProc, 0, nullptr), 0, 0, 1280, 720);

        // The page control: four tabs, the first page holding sliders and bars.
        const FrameId  pages = OptPlace(FrameCreate(desk, 0, 1, CtlPageProc, 0, nullptr), 40, 100, s.pagesWidth, 560);
        const uint32_t captions[4] = {100323, 100327, 100321, 100325};
        FrameId        first       = 0;
        for (int32_t c = 0; c < 4; ++c) {
            const CtlPageItem item{uintptr_t(TextEncodeString(captions[c])), 0, c, OptPageProc, 0};
            const FrameId     page = CtlPageAddPage(pages, &item);
            if (!first)
                first = page;
        }
        const CtlSliderRange range{0, 10};
        const FrameId h = OptPlace(FrameCreate(first, 0, 10, CtlSliderProc, uintptr_t(&range), nullptr), 10, 480, 108, 16);
        CtlSliderSetValue(h, s.sliderValue);
        const FrameId v = OptPlace(FrameCreate(first, CTL_SLIDER_STYLE_VERTICAL, 11, CtlSliderProc, uintptr_t(&range), nullptr),
                                   150, 380, 8, 120);
        CtlSliderSetValue(v, 3);
        const uint32_t styles[2] = {CTL_PROGRESS_STYLE_PERCENT_TEXT, CTL_PROGRESS_STYLE_COUNT_TEXT};
        for (uint32_t i = 0; i < 2; ++i) {
            const FrameId bar = OptPlace(FrameCreate(first, styles[i], 12 + i, CtlProgressProc, 0, nullptr), 10,
                                         430 - 40.0f * float(i), 130, 24);
            CtlProgressSetMax(bar, 200);
            CtlProgressSetCurr(bar, s.barCurr);
        }
        const FrameId up = OptPlace(FrameCreate(first, CTL_PROGRESS_STYLE_PERCENT_TEXT, 14, CtlProgressProc, 0, nullptr),
                                    170, 250, 20, 100);
        CtlProgressSetCurr(up, 30);

        // The list: a header, three columns, atlas images in the first.
        list = FrameImageListCreateFromArt(GR_FORMAT_ARGB_8888, 0, 0, {16, 16}, {64, 32}, atlas.c_str(), 8);
        const float       widths[2] = {0.5f, 0.25f};
        CtlListItem       header[3] = {};
        const uint32_t    heads[3]  = {100327, 100325, 100326};
        for (uint32_t c = 0; c < 3; ++c) {
            header[c].fieldMask = CtlListItem::FIELD_TEXT;
            header[c].text      = TextEncodeString(heads[c]);
        }
        const CtlListCreate create{3, widths, header};
        const FrameId lst = OptPlace(FrameCreate(desk, CTL_LIST_STYLE_HEADER, 2, CtlListProc, uintptr_t(&create), nullptr),
                                     300, 380, 600, 260);
        CtlListSetImageList(lst, list);
        const uint32_t texts[8] = {100320, 100321, 100322, 100323, 100324, 100325, 100326, 100327};
        for (uint32_t r = 0; r < 8; ++r) {
            const uint32_t images[2] = {r % 8, (r + 3) % 8};
            CtlListItem    row[3]    = {};
            for (uint32_t c = 0; c < 3; ++c) {
                row[c].fieldMask = CtlListItem::FIELD_TEXT;
                row[c].text      = TextEncodeString(texts[(r + c * 3) % 8]);
            }
            row[0].fieldMask |= CtlListItem::FIELD_IMAGES;
            row[0].images     = images;
            row[0].imageCount = 1 + r % 2;
            CtlListInsertRow(lst, row);
        }
        CtlListSelect(lst, s.selectedRow);

        // A closed and an open drop list.
        for (uint32_t i = 0; i < 2; ++i) {
            const FrameId d = OptPlace(FrameCreate(desk, 0, 3 + i, CtlDropListProc, 0, nullptr), 300 + 300.0f * float(i),
                                       320, 200, 24);
            for (uint32_t id : {100324u, 100325u, 100326u})
                CtlDropListAddItem(d, TextEncodeString(id), id);
            CtlFrameListResortItem(d, int32_t(1 - i));
            if (i)
                CtlDropListOpen(d);
        }
        FrameLayoutPass();
    }
};

std::vector<uint8_t> OptDraw(const OptSetup& setup) {
    CtlRig rig;
    if (!rig.Ready())
        return {};
    OptPanel panel;
    panel.Build(rig, setup);
    return PixelRgb(rig.SettledFrame());
}

TEST(CtlOptionsPixelTest, TheOptionPageMatchesItsReference) {
    const std::vector<uint8_t> rgb = OptDraw({});
    ASSERT_EQ(rgb.size(), size_t(1280) * 720 * 3);
    ASSERT_TRUE(PixelWriteReferenceIfAsked(OptReference(), rgb));
    const std::vector<uint8_t> ref = PixelReadReference(OptReference(), rgb.size());
    ASSERT_FALSE(ref.empty()) << OptReference();
    const PixelDifference d = PixelCompare(rgb, ref);
    EXPECT_TRUE(d.Within()) << "mean " << d.mean << ", largest " << d.largest;
    std::printf("Options.rgb.gz against its reference: mean %.4f, largest %u\n", d.mean, d.largest);
}

TEST(CtlOptionsPixelTest, EachDeliberateFaultIsCaughtByTheComparison) {
    const std::vector<uint8_t> ref = PixelReadReference(OptReference(), size_t(1280) * 720 * 3);
    ASSERT_FALSE(ref.empty());
    const std::pair<const char*, std::function<void(OptSetup*)>> faults[] = {
        {"AnotherRowSelected", [](OptSetup* s) { s->selectedRow = 2; }},
        {"SliderOneValueLower", [](OptSetup* s) { s->sliderValue = 5; }},
        {"TabsWithRoomToSpare", [](OptSetup* s) { s->pagesWidth = 400; }},
        {"BarsAtAnotherValue", [](OptSetup* s) { s->barCurr = 60; }},
    };
    for (const auto& [name, apply] : faults) {
        SCOPED_TRACE(name);
        OptSetup setup;
        apply(&setup);
        const std::vector<uint8_t> rgb = OptDraw(setup);
        ASSERT_EQ(rgb.size(), ref.size());
        const PixelDifference d = PixelCompare(rgb, ref);
        EXPECT_FALSE(d.Within()) << "mean " << d.mean << ", largest " << d.largest;
    }
}

}  // namespace
