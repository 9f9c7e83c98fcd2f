// The appearance pickers' grid: key steps worked out by hand from the grid's
// rules, cell words built field by field with the appearance packer, the
// one-cell-per-1/32-s fill, and which pickers a change refills.
#include <gtest/gtest.h>

#include <cmath>
#include <glm/glm.hpp>
#include <glm/gtc/matrix_transform.hpp>

#include "Client/Char/Cli/ChCliApi.h"
#include "Client/Const/Programmer/ConstCharAppearance.h"
#include "Client/Ui/Game/CharCreate/CrAppearancePick.h"

namespace {

struct KeyCase {
    uint32_t count, from, action, to;
    const char* what;
};
const KeyCase kKeyCases[] = {
    {6, 5, CR_PICK_KEY_RIGHT, 0, "right wraps at the end"},
    {6, 0, CR_PICK_KEY_LEFT, 5, "left wraps at the start"},
    {6, 2, CR_PICK_KEY_RIGHT, 3, "right"},
    {6, 3, CR_PICK_KEY_LEFT, 2, "left"},
    {6, 1, CR_PICK_KEY_UP, 5, "up from 1 of 6: 1 - 4 + 8"},
    {6, 2, CR_PICK_KEY_UP, 2, "up from 2 of 6: 2 - 4 + 8 reaches 6, minus 4"},
    {6, 4, CR_PICK_KEY_UP, 0, "up a row"},
    {6, 0, CR_PICK_KEY_UP, 4, "up from 0 of 6 into the short row"},
    {6, 1, CR_PICK_KEY_DOWN, 5, "down into the short row"},
    {6, 2, CR_PICK_KEY_DOWN, 2, "down past the short row keeps the column"},
    {6, 5, CR_PICK_KEY_DOWN, 1, "down from the last row wraps to the column"},
    {16, 15, CR_PICK_KEY_RIGHT, 0, "16: right wraps"},
    {16, 0, CR_PICK_KEY_LEFT, 15, "16: left wraps"},
    {16, 15, CR_PICK_KEY_DOWN, 3, "16: down wraps"},
    {16, 3, CR_PICK_KEY_UP, 15, "16: up wraps"},
    {16, 12, CR_PICK_KEY_DOWN, 0, "16: down from the last row"},
    {16, 0, CR_PICK_KEY_UP, 12, "16: up into the last row"},
    {16, 6, CR_PICK_KEY_DOWN, 10, "16: down"},
    {20, 15, CR_PICK_KEY_RIGHT, 0, "20: right wraps at the sixteenth cell"},
    {20, 0, CR_PICK_KEY_LEFT, 15, "20: left wraps to the sixteenth cell"},
    {20, 13, CR_PICK_KEY_DOWN, 1, "20: down from the fourth row wraps"},
    {20, 2, CR_PICK_KEY_UP, 14, "20: up wraps within the cells"},
    {20, 18, CR_PICK_KEY_RIGHT, 0, "20: from a value past the cells, right to the first"},
    {20, 18, CR_PICK_KEY_LEFT, 15, "20: from a value past the cells, left to the last"},
    {1, 0, CR_PICK_KEY_UP, 0, "one value"},
    {1, 0, CR_PICK_KEY_DOWN, 0, "one value"},
    {1, 0, CR_PICK_KEY_LEFT, 0, "one value"},
    {3, 1, CR_PICK_KEY_UP, 1, "one short row"},
    {0, 2, CR_PICK_KEY_RIGHT, 2, "no values: no step"},
    {6, 2, 27, 2, "not a grid key"},
};

TEST(CrAppearancePickTest, KeyStepsOfTheGrid) {
    for (const KeyCase& c : kKeyCases) {
        EXPECT_EQ(CrPickKeyStep(c.action, c.from, c.count), c.to)
            << c.what << " (count " << c.count << " from " << c.from << " action " << c.action << ")";
    }
    // Every step from every shown cell stays among the shown cells.
    for (uint32_t n = 1; n <= 24; ++n) {
        for (uint32_t l = 0; l < n; ++l) {
            for (uint32_t a = CR_PICK_KEY_DOWN; a <= CR_PICK_KEY_UP; ++a)
                EXPECT_LT(CrPickKeyStep(a, l, n), std::min(n, 16u)) << n << " " << l << " " << a;
        }
    }
}

TEST(CrAppearancePickTest, TheMarkerStaysOffAValuePastTheCells) {
    EXPECT_EQ(CrPickMarked(5, 6), 5u);
    EXPECT_EQ(CrPickMarked(15, 20), 15u);
    EXPECT_EQ(CrPickMarked(16, 20), CR_PICK_NONE);
    EXPECT_EQ(CrPickMarked(6, 6), CR_PICK_NONE);
    EXPECT_EQ(CrPickShown(20), 16u);
    EXPECT_EQ(CrPickShown(7), 7u);
}

// Each field packed alone by the appearance packer, then or-ed.
uint32_t Word(uint32_t face, uint32_t hairColor, uint32_t hair, uint32_t profession, uint32_t chapter,
              uint32_t height, uint32_t sex, uint32_t skin) {
    return CharCliAppearancePack(CHAR_APPEARANCE_FACE, face) |
           CharCliAppearancePack(CHAR_APPEARANCE_HAIR_COLOR, hairColor) |
           CharCliAppearancePack(CHAR_APPEARANCE_HAIR, hair) |
           CharCliAppearancePack(CHAR_APPEARANCE_PROFESSION, profession) |
           CharCliAppearancePack(CHAR_APPEARANCE_CHAPTER, chapter) |
           CharCliAppearancePack(CHAR_APPEARANCE_HEIGHT, height) | CharCliAppearancePack(CHAR_APPEARANCE_SEX, sex) |
           CharCliAppearancePack(CHAR_APPEARANCE_SKIN_COLOR, skin);
}

TEST(CrAppearancePickTest, ACellsWordReplacesItsPropertyAndSetsTheSmallestBuild) {
    // Set 0 stores the picker index as it is.
    const uint32_t word = Word(3, 2, 5, 4, 0, 6, 1, 7);
    EXPECT_EQ(CrPickCellWord(word, CHAR_APPEARANCE_FACE, 9), Word(9, 2, 5, 4, 0, 15, 1, 7));
    EXPECT_EQ(CrPickCellWord(word, CHAR_APPEARANCE_HAIR_COLOR, 1), Word(3, 1, 5, 4, 0, 15, 1, 7));
    EXPECT_EQ(CrPickCellWord(word, CHAR_APPEARANCE_HAIR, 0), Word(3, 2, 0, 4, 0, 15, 1, 7));
    EXPECT_EQ(CrPickCellWord(word, CHAR_APPEARANCE_SKIN_COLOR, 11), Word(3, 2, 5, 4, 0, 15, 1, 11));
    // In another set the value goes through that set's colour list.
    const uint32_t set1 = Word(3, 2, 5, 4, 1, 0, 0, 7);
    EXPECT_EQ(CrPickCellWord(set1, CHAR_APPEARANCE_HAIR_COLOR, 2),
              Word(3, ConstCharEncodeHairColor(2, 1, 4), 5, 4, 1, 15, 0, 7));
    EXPECT_EQ(CrPickCellWord(set1, CHAR_APPEARANCE_SKIN_COLOR, 1),
              Word(3, 2, 5, 4, 1, 15, 0, ConstCharEncodeSkinColor(1, 1, 4)));
}

// Cell k gets its word once k / 32 s of frame time has passed, whatever
// the frames' lengths; never more cells than shown.
TEST(CrAppearancePickTest, CellsFillOnePerThirtySecondOfFrameTime) {
    const float frames[] = {1.0f / 128, 1.0f / 60, 0.05f};
    for (float dt : frames) {
        CrPickFill fill;
        uint32_t   shown = 0;
        float      t     = 0;
        shown += CrPickFillStep(&fill, 0, 20);
        EXPECT_EQ(shown, 1u) << dt;
        for (int i = 0; i < 80; ++i) {
            t += dt;
            shown += CrPickFillStep(&fill, dt, 20);
            const uint32_t want = std::min(16u, uint32_t(std::floor(t * 32 + 1e-4f)) + 1);
            ASSERT_EQ(shown, want) << "frame " << dt << " at " << t;
        }
        EXPECT_EQ(fill.next, 16u);
    }
    CrPickFill fill;
    CrPickFillStep(&fill, 1, 6);
    EXPECT_EQ(fill.next, 6u);
    CrPickFillRestart(&fill);
    EXPECT_EQ(CrPickFillStep(&fill, 0, 6), 1u);
}

TEST(CrAppearancePickTest, AHairColourChangeRefillsTheOtherPickersAndRemarksItsOwn) {
    struct Row {
        uint32_t       picker;
        CrPickReaction onHairColor;
    };
    const Row rows[] = {{0, CR_PICK_REFILL}, {1, CR_PICK_REMARK}, {2, CR_PICK_REFILL}, {3, CR_PICK_REFILL}};
    for (const Row& r : rows) {
        const uint32_t property = CrPickRowOf(r.picker).property;
        EXPECT_EQ(CrPickOnAppearance(property, CHAR_APPEARANCE_HAIR_COLOR), r.onHairColor) << r.picker;
        EXPECT_EQ(CrPickOnAppearance(property, CHAR_APPEARANCE_PROFESSION), CR_PICK_IGNORE);
        EXPECT_EQ(CrPickOnAppearance(property, CHAR_APPEARANCE_HEIGHT), CR_PICK_IGNORE);
    }
    EXPECT_EQ(CrPickRowOf(1).property, uint32_t(CHAR_APPEARANCE_HAIR_COLOR));
}

// Slots from the bottom-left; the marker 8.1 left of and 7.1 above its cell.
TEST(CrAppearancePickTest, CellSlotsAndTheMarker) {
    EXPECT_FLOAT_EQ(CrPickHeight(6), 2 * 73 + 27);
    EXPECT_FLOAT_EQ(CrPickHeight(20), 4 * 73 + 27);
    const float h = CrPickHeight(6);
    EXPECT_FLOAT_EQ(CrPickCellSlot(0, h).x, 8);
    EXPECT_FLOAT_EQ(CrPickCellSlot(0, h).y, h - 73 - 23);
    EXPECT_FLOAT_EQ(CrPickCellSlot(5, h).x, 81);
    EXPECT_FLOAT_EQ(CrPickCellSlot(5, h).y, h - 146 - 23);
    EXPECT_NEAR(CrPickMarkerAt(5, h).x, 81 - 8.1f, 1e-4f);
    EXPECT_NEAR(CrPickMarkerAt(5, h).y, h - 169 - 7.1f, 1e-4f);
}

// A character standing at x, 30 units tall (up is -z), seen by a camera
// through glm: its top and bottom as the pre-game frame reports them (-1..1)
// and in window pixels, y down.
struct Seen {
    float top, bottom;        // normalised device y
    float topPx, bottomPx;    // y down
};
Seen SeeCharacter(float x, float lift) {
    const float     W = 1280, H = 1024;
    const glm::mat4 view = glm::lookAt(glm::vec3(0, -120, -20), glm::vec3(0, 0, -20), glm::vec3(0, 0, -1));
    const glm::mat4 proj = glm::perspective(0.6f, W / H, 1.0f, 500.0f);
    const glm::vec4 vp(0, 0, W, H);
    const glm::vec3 topW(x, 0, -30 - lift), bottomW(x, 0, 0 - lift);
    const glm::vec3 topWin = glm::project(topW, view, proj, vp), bottomWin = glm::project(bottomW, view, proj, vp);
    const glm::vec4 topClip = proj * view * glm::vec4(topW, 1), bottomClip = proj * view * glm::vec4(bottomW, 1);
    return {topClip.y / topClip.w, bottomClip.y / bottomClip.w, H - topWin.y, H - bottomWin.y};
}

TEST(CrAppearancePickTest, TheBodySliderStandsBesideTheProjectedCharacter) {
    const float   half = 640, H = 1024;
    CrScalePlacement s;
    CrScaleLayout    l{};
    const Seen       a = SeeCharacter(0, 0);
    ASSERT_GT(a.top, a.bottom);
    ASSERT_EQ(CrBodyScalePlace(&s, a.top, a.bottom, 0, half, H, &l), CR_SCALE_PLACE);
    EXPECT_NEAR(l.slider.x, 0, 1e-3f);
    EXPECT_NEAR(l.slider.y, a.topPx - 48, 0.01f);
    EXPECT_NEAR(l.slider.w, half, 1e-3f);
    EXPECT_NEAR(l.slider.h, a.bottomPx - a.topPx + 32, 0.01f);
    EXPECT_NEAR(l.marker.x, half - 32, 1e-3f);
    EXPECT_NEAR(l.marker.y, a.topPx - 32, 0.01f);
    EXPECT_NEAR(l.marker.h, a.bottomPx - a.topPx, 0.01f);
    EXPECT_NEAR(l.label.x, half - 144, 1e-3f);
    EXPECT_NEAR(l.label.y, a.topPx + 82, 0.01f);

    // A small sway leaves it; a larger move places it again.
    const Seen sway = SeeCharacter(0, 0.5f);
    EXPECT_EQ(CrBodyScalePlace(&s, sway.top, sway.bottom, 1, half, H, &l), CR_SCALE_KEEP);
    const Seen moved = SeeCharacter(0, 12);
    ASSERT_EQ(CrBodyScalePlace(&s, moved.top, moved.bottom, 1, half, H, &l), CR_SCALE_PLACE);
    EXPECT_NEAR(l.slider.y, moved.topPx - 48, 0.01f);

    // Lifted out of the view at the top: it fades out; back in view (the
    // slider faded) it is placed again where the character now stands.
    const Seen gone = SeeCharacter(0, 60);
    ASSERT_GT(gone.top, 1);
    EXPECT_EQ(CrBodyScalePlace(&s, gone.top, gone.bottom, 1, half, H, &l), CR_SCALE_HIDE);
    EXPECT_EQ(CrBodyScalePlace(&s, 0, 0, 0.5f, half, H, &l), CR_SCALE_HIDE) << "no character";
    const Seen back = SeeCharacter(0, 12);
    ASSERT_EQ(CrBodyScalePlace(&s, back.top, back.bottom, 0.1f, half, H, &l), CR_SCALE_PLACE);
    EXPECT_NEAR(l.slider.y, back.topPx - 48, 0.01f);
    const Seen low = SeeCharacter(0, -80);
    ASSERT_LT(low.bottom, -1);
    EXPECT_EQ(CrBodyScalePlace(&s, low.top, low.bottom, 1, half, H, &l), CR_SCALE_HIDE);
}

}  // namespace
