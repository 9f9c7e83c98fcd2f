// The game controls' rules as tables: insets per class and state, the
// diagonal button's point test, the fitted image's rectangle, the IME
// indicator image, the mode icons and the URL rows.
#include <gtest/gtest.h>

#include "Client/Ui/Controls/UiCtlControls.h"
#include "Client/Ui/UiArtHighlight.h"
#include "support/LogCapture.h"

namespace {

void ExpectRect(const FrameRect& got, const FrameRect& want) {
    EXPECT_FLOAT_EQ(got.left, want.left);
    EXPECT_FLOAT_EQ(got.bottom, want.bottom);
    EXPECT_FLOAT_EQ(got.right, want.right);
    EXPECT_FLOAT_EQ(got.top, want.top);
}

TEST(UiCtlRulesTest, PanelArtAndInsetsByClassFlags) {
    struct Row {
        uint32_t  flags;
        FileId    art;
        FrameRect insets;
    };
    const Row rows[] = {
        {0, 134698, {6, 4, 6, 4}},
        {0x2, 134696, {6, 4, 6, 4}},
        {0x4, 134697, {6, 4, 6, 4}},
        {0x10, 191395, {6, 4, 6, 4}},
        {0x8, 156340, {4, 9, 4, 10}},
        {0x8 | 0x2, 156340, {4, 9, 4, 10}},  // 0x8 wins
        {0x2 | 0x4 | 0x10, 134696, {6, 4, 6, 4}},
        {0x4 | 0x10, 134697, {6, 4, 6, 4}},
        {0x1 | 0x8, 0, {4, 9, 4, 10}},  // the overlay draws no border (and answers no insets)
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.flags);
        EXPECT_EQ(UiCtlPanelArt(r.flags), r.art);
        ExpectRect(UiCtlPanelInsets(r.flags), r.insets);
    }
}

TEST(UiCtlRulesTest, SeparatorInsetsAndThicknessInPixels) {
    const float p = 1.5f;
    ExpectRect(UiCtlSeparatorInsets(0x2000 | 0x4000, p), {0, 0, 0, 0});
    EXPECT_FLOAT_EQ(UiCtlSeparatorThickness(0x2000 | 0x4000, p), 18);  // 12 pixels
    ExpectRect(UiCtlSeparatorInsets(0x4000, p), {4.5f, 0, 4.5f, 0});
    EXPECT_FLOAT_EQ(UiCtlSeparatorThickness(0x4000, p), 1.5f);
    // A plain horizontal line: 3 pixels below, 4 above.
    ExpectRect(UiCtlSeparatorInsets(0, p), {0, 4.5f, 0, 6});
    ExpectRect(UiCtlSeparatorInsets(0x1000, 1), {0, 3, 0, 4});
}

// Square 100 x 100 buttons with the cut through the middle (offset 0.5):
// the four orientations keep the triangle above the rising diagonal (0),
// above the falling one (1), below the falling one (2), below the rising one (3).
TEST(UiCtlRulesTest, DiagonalPointTestOfTheFourOrientations) {
    struct Row {
        int32_t orientation;
        float   x, y;
        bool    inside;
    };
    const Row rows[] = {
        {0, 10, 90, true},  {0, 90, 10, false}, {0, 40, 60, true},  {0, 60, 40, false},
        {1, 90, 90, true},  {1, 10, 10, false}, {1, 60, 60, true},  {1, 40, 40, false},
        {2, 10, 10, true},  {2, 90, 90, false}, {2, 40, 40, true},  {2, 60, 60, false},
        {3, 90, 10, true},  {3, 10, 90, false}, {3, 60, 40, true},  {3, 40, 60, false},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(testing::Message() << r.orientation << " at " << r.x << "," << r.y);
        EXPECT_EQ(UiCtlDiagonalContains(r.orientation, 0.5f, r.x, r.y, 100, 100), r.inside);
    }
    // The offset moves the cut parallel to the diagonal: at 0.75 the rising
    // cut of orientation 0 lies 50 units lower, so (60, 40) comes inside.
    EXPECT_TRUE(UiCtlDiagonalContains(0, 0.75f, 60, 40, 100, 100));
    EXPECT_FALSE(UiCtlDiagonalContains(0, 0.75f, 90, 10, 100, 100));
    // An orientation outside the table is never inside.
    EXPECT_FALSE(UiCtlDiagonalContains(4, 0.5f, 10, 90, 100, 100));
}

TEST(UiCtlRulesTest, ImageFitOfA32By32ImageInA100By50Frame) {
    ExpectRect(UiCtlImageFitRect(3, 100, 50, 32, 32), {34, 9, 66, 41});    // contain: kept at its size
    ExpectRect(UiCtlImageFitRect(2, 100, 50, 32, 32), {0, -25, 100, 75});  // cover: scaled by 3.125
    ExpectRect(UiCtlImageFitRect(1, 100, 50, 32, 32), {0, 0, 100, 50});    // stretched
    // Contain shrinks a larger image; cover keeps one that covers already.
    ExpectRect(UiCtlImageFitRect(3, 100, 50, 200, 200), {25, 0, 75, 50});
    ExpectRect(UiCtlImageFitRect(2, 100, 50, 200, 200), {-50, -75, 150, 125});
}

TEST(UiCtlRulesTest, ImeIndicatorImages) {
    struct Row {
        bool     focus;
        uint32_t language, state;
        int32_t  image;
    };
    const Row rows[] = {
        {true, 2, 0x00030000, 7},   {true, 3, 0x00020000, 17}, {true, 1, 1, 1},
        {true, 1, 0, 0},            {true, 5, 1, -1},          {true, 0, 1, -1},
        {false, 2, 0x00030000, -1},  // no key focus: nothing while the input method is on
        {true, 2, 0x00130000, 23},  {true, 3, 0x00080000, 23},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(testing::Message() << r.language << " " << std::hex << r.state);
        EXPECT_EQ(UiCtlImeIndicatorImage(r.focus, r.language, r.state), r.image);
    }
}

// The state comes from the system's input method: an image past the 24 or a
// Chinese input method under another language draws nothing, with a line.
TEST(UiCtlRulesTest, ImeStatesBeyondTheImagesDrawNothing) {
    struct Case {
        uint32_t language, state;
    };
    for (const Case c : {Case{2, 0x00140000}, Case{3, 0x00090000}, Case{1, 0x00010000}, Case{4, 0xFFFF0000}}) {
        LogCapture log;
        EXPECT_EQ(UiCtlImeIndicatorImage(true, c.language, c.state), -1) << c.language << " " << c.state;
        EXPECT_TRUE(log.Has(u"UiCtlEditBox")) << c.language << " " << c.state;
    }
}

TEST(UiCtlRulesTest, ModeIconsImagesAndTips) {
    const uint32_t images[] = {2, 3, 0, 1};
    const uint32_t tips[]   = {79790, 79878, 100298, 79792};
    for (uint32_t icon = 0; icon < UI_MODE_ICONS; ++icon) {
        EXPECT_EQ(UiCtlModeIconImage(icon), images[icon]);
        EXPECT_EQ(UiCtlModeIconTip(icon), tips[icon]);
    }
    EXPECT_EQ(UiCtlModeIconTip(UI_MODE_ICONS), 100298u);
}

TEST(UiCtlRulesTest, UrlRowsAndTheirBound) {
    uint32_t url = 0, text = 0;
    ASSERT_TRUE(UiCtlUrlRow(0, &url, &text));
    EXPECT_EQ(url, 26u);
    EXPECT_EQ(text, 40153u);
    ASSERT_TRUE(UiCtlUrlRow(11, &url, &text));
    EXPECT_EQ(url, 4u);
    EXPECT_EQ(text, 12u);
    ASSERT_TRUE(UiCtlUrlRow(25, &url, &text));
    EXPECT_EQ(url, 51u);
    EXPECT_EQ(text, 87523u);
    EXPECT_FALSE(UiCtlUrlRow(26, &url, &text));
}

TEST(UiCtlRulesTest, AutoCompleteListInsetsAndHighlightArt) {
    ExpectRect(UiCtlAutoCompleteListInsets(false), {4, 4, 4, 2});
    ExpectRect(UiCtlAutoCompleteListInsets(true), {4, 2, 4, 4});
    EXPECT_EQ(UiArtHighlightArt(false, false), 0u);
    EXPECT_EQ(UiArtHighlightArt(false, true), 122679u);
    EXPECT_EQ(UiArtHighlightArt(true, false), 122681u);
    EXPECT_EQ(UiArtHighlightArt(true, true), 122683u);
}

}  // namespace
