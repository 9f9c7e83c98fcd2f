// The dialog frame's insets and hit codes over its style bits, the game
// button's art, check images and insets by look and state, and the look flags.
#include <gtest/gtest.h>

#include "Client/Ui/Controls/UiCtl.h"

namespace {

struct UiDlgInsetRow {
    uint32_t  flags;
    FrameRect insets;  // left, bottom, right, top
};

TEST(UiCtlDlgTest, InsetsByStyle) {
    const UiDlgInsetRow rows[] = {
        {0, {14, 16, 14, 10}},
        {UI_CTL_DLG_THIN, {9, 10, 9, 3}},
        {UI_CTL_DLG_TITLE, {14, 16, 14, 30}},
        {UI_CTL_DLG_TITLE | UI_CTL_DLG_THIN, {9, 10, 9, 23}},
        {UI_CTL_DLG_GRIP, {14, 16, 14, 30}},  // a grip brings the title bar
        {UI_CTL_DLG_GRIP2 | UI_CTL_DLG_THIN, {9, 10, 9, 23}},
        {UI_CTL_DLG_CLOSE, {14, 16, 14, 16}},  // untitled with a button: top 16
        {UI_CTL_DLG_PIN | UI_CTL_DLG_THIN, {9, 10, 9, 16}},
        {UI_CTL_DLG_CLOSE | UI_CTL_DLG_TITLE, {14, 16, 14, 30}},
        {UI_CTL_DLG_FULL_SCREEN | UI_CTL_DLG_UNTITLED_TINT, {14, 16, 14, 10}},
    };
    for (const UiDlgInsetRow& r : rows) {
        SCOPED_TRACE(r.flags);
        const FrameRect got = UiCtlDlgInsets(r.flags);
        EXPECT_EQ(got.left, r.insets.left);
        EXPECT_EQ(got.bottom, r.insets.bottom);
        EXPECT_EQ(got.right, r.insets.right);
        EXPECT_EQ(got.top, r.insets.top);
    }
}

struct UiDlgHitRow {
    uint32_t flags;
    float    x, y;
    uint32_t code;
};

TEST(UiCtlDlgTest, HitCodesByStyleOnA300By200Frame) {
    constexpr uint32_t T = UI_CTL_DLG_TITLE, X = UI_CTL_DLG_CLOSE, P = UI_CTL_DLG_PIN;
    const UiDlgHitRow rows[] = {
        // Grips in the bottom right 28 x 24, ahead of everything.
        {UI_CTL_DLG_GRIP, 272, 0, 9},
        {UI_CTL_DLG_GRIP, 299, 23, 9},
        {UI_CTL_DLG_GRIP, 271, 10, 0},
        {UI_CTL_DLG_GRIP, 280, 24, 0},
        {UI_CTL_DLG_GRIP | UI_CTL_DLG_GRIP2, 290, 5, 6},
        {UI_CTL_DLG_GRIP2, 290, 5, 10},
        {0, 290, 5, 0},
        // Close with a title bar: x in [276, 292), y in [182, 198).
        {T | X, 276, 182, 2},
        {T | X, 291.5f, 197.5f, 2},
        {T | X, 292, 190, 12},  // beside it: the caption
        {T | X, 280, 198, 12},
        // Without one: 2 further left and 4 higher: x in [274, 290), y in [186, 202).
        {X, 274, 186, 2},
        {X, 289.5f, 201.5f, 2},
        {X, 290, 190, 0},
        {X, 280, 185, 0},
        // Pin with a title bar: x in [258, 274); without: [256, 272).
        {T | X | P, 258, 182, 13},
        {T | X | P, 273.5f, 197, 13},
        {T | X | P, 274, 190, 12},
        {X | P, 256, 186, 13},
        {X | P, 272, 190, 0},
        {P, 271, 201, 13},
        // The caption: the top 20 rows, only with a title bar.
        {T, 0, 180, 12},
        {T, 150, 199.5f, 12},
        {T, 150, 179.5f, 0},
        {0, 150, 190, 0},
        {UI_CTL_DLG_GRIP, 10, 190, 12},
    };
    for (const UiDlgHitRow& r : rows) {
        SCOPED_TRACE(testing::Message() << std::hex << r.flags << " " << std::dec << r.x << "," << r.y);
        EXPECT_EQ(UiCtlDlgHitCode(r.flags, r.x, r.y, 300, 200), r.code);
    }
}

struct UiBtnFaceRow {
    uint32_t classFlags, style;
    FileId   disabled, normal, pushed;
};

TEST(UiCtlDlgTest, ButtonFaceArtByLookAndState) {
    const UiBtnFaceRow rows[] = {
        {UI_CTL_BTN_SMALL, 0, 134707, 134709, 134708},
        {UI_CTL_BTN_SMALL, 0x4000 | 0x8000, 134707, 134709, 134708},  // the class flag wins
        {0, 0x4000, 134703, 134702, 195338},
        {0, 0x800000, 134703, 134702, 195338},
        {0, 0x4000 | 0x8000, 134703, 134702, 195338},
        {0, 0x8000, 134703, 382135, 382137},
        {0, 0, 134703, 134705, 134704},
        {UI_CTL_BTN_MIN_100, 0x40000, 134703, 134705, 134704},
    };
    for (const UiBtnFaceRow& r : rows) {
        SCOPED_TRACE(testing::Message() << std::hex << r.classFlags << " " << r.style);
        EXPECT_EQ(UiCtlBtnFaceArt(r.classFlags, r.style, false, false), r.disabled);
        EXPECT_EQ(UiCtlBtnFaceArt(r.classFlags, r.style, false, true), r.disabled);
        EXPECT_EQ(UiCtlBtnFaceArt(r.classFlags, r.style, true, false), r.normal);
        EXPECT_EQ(UiCtlBtnFaceArt(r.classFlags, r.style, true, true), r.pushed);
    }
}

TEST(UiCtlDlgTest, ButtonCheckImagesAndInsets) {
    // {enabled, pushed, checked} -> image.
    struct Row {
        bool     enabled, pushed, checked;
        uint32_t image;
    };
    const Row rows[] = {
        {true, true, true, 3},   {true, true, false, 1},   {true, false, true, 2},   {true, false, false, 0},
        {false, true, true, 4},  {false, false, true, 4},  {false, true, false, 5},  {false, false, false, 5},
    };
    for (const Row& r : rows)
        EXPECT_EQ(UiCtlBtnCheckImage(r.enabled, r.pushed, r.checked), r.image)
            << r.enabled << r.pushed << r.checked;

    struct InsetRow {
        uint32_t  classFlags;
        bool      down;
        FrameRect insets;
    };
    const InsetRow insets[] = {
        {0, false, {10, 11, 10, 9}},
        {0, true, {11, 10, 9, 10}},
        {UI_CTL_BTN_SMALL, false, {6, 5, 8, 6}},
        {UI_CTL_BTN_SMALL, true, {6, 4, 8, 7}},
    };
    for (const InsetRow& r : insets) {
        SCOPED_TRACE(testing::Message() << r.classFlags << " " << r.down);
        const FrameRect got = UiCtlBtnInsets(r.classFlags, r.down);
        EXPECT_EQ(got.left, r.insets.left);
        EXPECT_EQ(got.bottom, r.insets.bottom);
        EXPECT_EQ(got.right, r.insets.right);
        EXPECT_EQ(got.top, r.insets.top);
    }
}

TEST(UiCtlDlgTest, LookFlagsSetUnderAMask) {
    UiCtlSetLookFlags(0, ~0u);
    EXPECT_TRUE(UiCtlTestLookFlags(0));
    EXPECT_FALSE(UiCtlTestLookFlags(UI_CTL_LOOK_TOUCH));
    UiCtlSetLookFlags(0x5, 0);
    EXPECT_TRUE(UiCtlTestLookFlags(0x5));
    UiCtlSetLookFlags(0x2, 0x1);  // clears 0x1, keeps 0x4, sets 0x2
    EXPECT_TRUE(UiCtlTestLookFlags(0x6));
    EXPECT_FALSE(UiCtlTestLookFlags(0x1));
    EXPECT_FALSE(UiCtlTestLookFlags(0x3));
    UiCtlSetLookFlags(0, ~0u);
    EXPECT_FALSE(UiCtlTestLookFlags(0x2));
}

}  // namespace
