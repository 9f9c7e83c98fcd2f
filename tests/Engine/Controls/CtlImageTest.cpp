// The image-list control's references and its edge cases, and the image
// control's measures, without drawing.
#include "CtlNotifyLog.h"
#include "Engine/Controls/Ctl.h"
#include "Engine/Frame/FrameMouseRig.h"

using namespace frame_rig;

namespace {

class CtlImageTest : public FrameMouseTest {};

// Created with no image, the control must still answer size, index and image queries.
TEST_F(CtlImageTest, AnImageListControlWithoutAListMeasuresNothing) {
    FrameId f = FrameCreate(0, 0, 1, CtlImageListProc, 0, nullptr);
    const FrameSize s = FrameMeasure(f, {100, 100});
    EXPECT_EQ(std::vector<float>({s.width, s.height}), std::vector<float>({0, 0}));
    EXPECT_EQ(CtlImageListGetIndex(f), -1);
    // Starts with a non-null handle and index 7, so the checks below prove that both fields are
    // overwritten.
    CtlImageListImage out{reinterpret_cast<HFrameImageList>(1), 7};
    CtlImageListGetImage(f, &out);
    EXPECT_EQ(out.imageList, nullptr);
    EXPECT_EQ(out.index, -1);
    EXPECT_EQ(FrameGetMouseFlags(f), 0u);
}

TEST_F(CtlImageTest, EachGetImageHandsOutANewReference) {
    // The 16 by 8 given here is the size the control is expected to measure below.
    HFrameImageList list = FrameImageListCreate(GR_FORMAT_ARGB_8888, 0, 0, {16, 8});
    CtlImageListImage image{list, 3};
    FrameId           f = FrameCreate(0, 0, 1, CtlImageListProc, uintptr_t(&image), nullptr);
    FrameImageListDestroy(list);  // the control holds its own
    CtlImageListImage a{}, b{};
    CtlImageListGetImage(f, &a);
    CtlImageListGetImage(f, &b);
    ASSERT_TRUE(a.imageList && b.imageList);
    // Two calls give two different handles, and each caller must destroy the one it received, as
    // the end of this test does.
    EXPECT_NE(a.imageList, b.imageList);
    EXPECT_EQ(a.index, 3);
    const FrameSize s = FrameMeasure(f, {100, 100});
    EXPECT_EQ(std::vector<float>({s.width, s.height}), std::vector<float>({16, 8}));
    CtlImageListSetIndex(f, 5);
    EXPECT_EQ(CtlImageListGetIndex(f), 5);
    FrameImageListDestroy(a.imageList);
    FrameImageListDestroy(b.imageList);
    FrameDestroy(f);
}

// The smaller of the two ratios scales both sides. For 64 by 32 in 32 by 100 the width allows one
// half, giving 32 by 16; in 100 by 8 the height allows a quarter, giving 16 by 8. A larger space
// never enlarges the image, and a zero side makes the whole size zero.
TEST_F(CtlImageTest, ImagesMeasureShrunkInProportionAndNothingWithoutASize) {
    struct Row {
        FramePoint natural;
        FrameSize  avail, expected;
    } rows[] = {
        {{64, 32}, {32, 100}, {32, 16}}, {{64, 32}, {100, 8}, {16, 8}}, {{64, 32}, {100, 100}, {64, 32}},
        {{0, 32}, {100, 100}, {0, 0}},   {{64, 0}, {100, 100}, {0, 0}},
    };
    for (const Row& r : rows) {
        CtlImgImage img{nullptr, {1, 1}, {0, 0}, r.natural};
        FrameId     f = FrameCreate(0, CTL_IMG_STYLE_CONTAIN, 1, CtlImgProc, uintptr_t(&img), nullptr);
        const FrameSize s = FrameMeasure(f, r.avail);
        EXPECT_EQ(std::vector<float>({s.width, s.height}), std::vector<float>({r.expected.width, r.expected.height}))
            << r.natural.x << " x " << r.natural.y;
        // Nothing drawn yet: the mapping gives the origin, nothing divides by zero.
        const FramePoint uv = CtlImgFrameToTexture(f, {5, 5});
        EXPECT_EQ(std::vector<float>({uv.x, uv.y}), std::vector<float>({0, 0}));
        FrameDestroy(f);
    }
}

TEST_F(CtlImageTest, PressesHoverAndDragEndsGoToTheParent) {
    FrameId parent = FrameCreate(0, 0, 100, ctl_log::ParentProc, 0, nullptr);
    FrameSetRect(parent, {0, 0}, {1920, 1080});
    FrameSetMouseFlags(parent, 0, ~0u);
    FrameId img = FrameCreate(parent, 0, 1, CtlImgProc, 0, nullptr);
    FrameSetRect(img, {100, 100}, {100, 100});
    FrameSetMouseFlags(img, FRAME_MOUSE_LEFT | FRAME_MOUSE_HOVER, 0);
    FrameLayoutPass();
    // Drops anything logged during the setup, so that only the four mouse steps count.
    ctl_log::Take();
    MoveTo(150, 150);
    Press(0, 150, 150);
    Release(0, 150, 150);
    MoveTo(900, 900);
    const std::vector<std::string> got = ctl_log::Take();
    // Four steps give three notes: 7 with value 1 when the pointer enters, one 8 for the press and
    // release together, and 7 without a value when it leaves. ASSERT guards the indexing below.
    ASSERT_EQ(got.size(), 3u);
    EXPECT_EQ(got[0], "1:7:1");
    EXPECT_EQ(got[1].substr(0, 4), "1:8:");  // the mouse record's address
    EXPECT_EQ(got[2], "1:7");
}

TEST(CtlImageDeathTest, AnIndexWithoutAListIsAnError) {
    // The root frame is created inside the statement, so everything happens in the child process
    // and the test needs no fixture.
    EXPECT_DEATH(
        {
            FrameCreateInternal(nullptr, 0, 0, FrameBaseProc, 0, nullptr);
            FrameId f = FrameCreate(0, 0, 1, CtlImageListProc, 0, nullptr);
            CtlImageListSetIndex(f, 2);
        },
        "m_imageList");
}

}  // namespace
