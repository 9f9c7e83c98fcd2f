// The security card question: which grid cell each card position marks (the
// corners of the card, and a position past it that marks nothing), the grid
// and keypad on the frame rig with their headers, asked cells and digits, the
// 31 characters the keypad may type, and a keypad that deals its digits to
// new places on every layout.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "Base/Rtl/Random.h"
#include "Client/Pref/PrefFixture.h"
#include "Client/Ui/Account/ActMatrixCard.h"
#include "Engine/Controls/Ctl.h"
#include "support/CtlOwnerRig.h"
#include "support/LogCapture.h"

namespace {

// Tests the card's arithmetic by direct calls and its dialog through live frames. The rule tests
// need no frames: they compare cell numbers and shuffled orders with plain values. The frame tests
// start from Open, which creates the dialog from a challenge and steps the rig so that it is laid
// out before anything is read. From there the helpers reach the grid, edit, keypad and buttons by
// child code, and presses are sent as click notifications. What the dialog reports to its owner
// comes back through the fixture's onNote hook and its notes list.
TEST(ActMatrixCardRules, CardPositionsMarkTheCellsBelowAndRightOfTheHeaders) {
    // Column p mod 9 and row p / 9 of the card, one cell in from the headers.
    const struct {
        // Cell is (row + 1) * 10 + column + 1: position 40 is column 4, row 4, so cell 55;
        // position 8 is column 8, row 0, so cell 19.
        uint32_t position;
        bool     marked;
        uint32_t cell;
    } rows[] = {
        {0, true, 11}, {8, true, 19}, {9, true, 21}, {40, true, 55}, {72, true, 91}, {80, true, 99},
        {81, false, 0}, {89, false, 0}, {0xFFFFFFFFu, false, 0},
    };
    for (const auto& r : rows) {
        // Starts at a value no row expects, so a refused position must write 0 and not merely
        // leave the output alone.
        uint32_t cell = 1234;
        EXPECT_EQ(ActMatrixCardCellOf(r.position, &cell), r.marked) << r.position;
        EXPECT_EQ(cell, r.cell) << r.position;
    }
}

TEST(ActMatrixCardRules, EveryShuffleIsAnOrderOfTheTenSlots) {
    // A fixed seed makes the twenty orders the same on every run, so the count of distinct ones
    // below cannot fail by chance.
    RandomSeed(7, 11);
    std::set<std::vector<uint32_t>> seen;
    for (int i = 0; i < 20; ++i) {
        uint32_t order[ACT_MATRIX_CARD_DIGITS];
        ActMatrixCardShuffle(order);
        std::vector<uint32_t> v(order, order + ACT_MATRIX_CARD_DIGITS);
        std::vector<uint32_t> sorted = v;
        std::sort(sorted.begin(), sorted.end());
        // Sorting must give back 0 to 9, which fails if a slot is repeated, missing or out of
        // range.
        EXPECT_EQ(sorted, (std::vector<uint32_t>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9}));
        seen.insert(v);
    }
    // At least 16 of the 20 orders must differ; a few repeats are tolerated.
    EXPECT_GT(seen.size(), 15u) << "the orders vary from one call to the next";
}

class ActMatrixCardFrames : public CtlOwnerFixture {
protected:
    void SetUp() override {
        CtlOwnerFixture::SetUp();
        // The list is static and outlives each fixture object, so answers from an earlier test
        // must be dropped here.
        answers.clear();
        // The lambda captures nothing and can reach answers only because that member is static.
        // The text behind wparam is copied into a string during the notification.
        onNote = [](const FrameNotifyRecord& rec) {
            if (rec.notifyId == ACT_MATRIX_CARD_NOTIFY_ANSWER)
                answers.push_back(reinterpret_cast<const char16_t*>(rec.wparam));
        };
    }
    // The dialog gets the address of this by-value parameter, which stays valid through creation
    // and both steps but not after Open returns.
    FrameId Open(ActMatrixCardChallenge challenge) {
        const FrameId dlg = FrameCreate(owner, 0, 2, ActMatrixCardProc, reinterpret_cast<uintptr_t>(&challenge),
                                        nullptr);
        FrameSetAnchoredRect(dlg, {100, 100}, {560, 420}, FRAME_ANCHOR_LEFT | FRAME_ANCHOR_BOTTOM);
        rig->Step();
        rig->Step();
        return dlg;
    }
    FrameId Cell(FrameId dlg, uint32_t code) {
        return CtlFrameListGetItemFrameId(FrameGetChild(dlg, ACT_MATRIX_CARD_GRID), code);
    }
    // The text belongs to the cell's child 0, not to the cell frame itself.
    std::u16string CellText(FrameId dlg, uint32_t code) {
        std::u16string text;
        CtlTextGetDecodedText(FrameGetChild(Cell(dlg, code), 0), &text);
        return text;
    }
    std::u16string Answer(FrameId dlg) {
        // Room for 64 characters, well above the keypad's limit, so a cut at 31 comes from the
        // dialog and not from this buffer.
        char16_t text[64] = {};
        CtlEditGetText(FrameGetChild(dlg, ACT_MATRIX_CARD_EDIT), 64, text);
        return text;
    }
    // Sends the click notification from the key's own frame, so a digit is pressed by its code
    // wherever the layout has put it.
    void Key(FrameId dlg, uint32_t code) {
        const FrameId keypad = FrameGetChild(dlg, ACT_MATRIX_CARD_KEYPAD);
        FrameNotifyParent(FrameGetChild(keypad, code), CTL_BTN_NOTIFY_CLICK, 0, 0);
    }
    bool OkEnabled(FrameId dlg) { return FrameIsEnabled(FrameGetChild(dlg, ACT_MATRIX_CARD_BTN_OK)); }
    // Where each digit's button stands, as (column, row) pairs.
    std::vector<std::pair<int, int>> DigitPlaces(FrameId dlg) {
        const FrameId keypad = FrameGetChild(dlg, ACT_MATRIX_CARD_KEYPAD);
        std::vector<std::pair<int, int>> places;
        for (uint32_t d = 0; d < ACT_MATRIX_CARD_DIGITS; ++d) {
            FramePosition p{};
            FrameGetPosition(FrameGetChild(keypad, d), &p);
            places.emplace_back(int(p.x0), int(p.y0));
        }
        return places;
    }

    static inline std::vector<std::u16string> answers;
};

TEST_F(ActMatrixCardFrames, TheGridShowsHeadersAndTheAskedCellsInOrder) {
    // The positions are out of card order on purpose: the labels 1, 2, 3 must follow the order of
    // asking, at cells 55, 11 and 99.
    const FrameId dlg = Open({{40, 0, 80}});
    ASSERT_NE(Cell(dlg, 99), 0u) << "a hundred cells";
    EXPECT_EQ(CellText(dlg, 0), u"");
    EXPECT_EQ(ActMatrixCardCellType(Cell(dlg, 0)), ACT_MATRIX_CARD_PLAIN);
    const std::u16string columns = u"ABCDEFGHI", rows = u"123456789";
    // Column letters take cells 1 to 9 and row numbers cells 10, 20 up to 90; for i = 0 that is
    // "A" in cell 1 and "1" in cell 10.
    for (uint32_t i = 0; i < 9; ++i) {
        EXPECT_EQ(CellText(dlg, i + 1), columns.substr(i, 1));
        EXPECT_EQ(CellText(dlg, (i + 1) * 10), rows.substr(i, 1));
        EXPECT_EQ(ActMatrixCardCellType(Cell(dlg, i + 1)), ACT_MATRIX_CARD_HEADER);
        EXPECT_EQ(ActMatrixCardCellType(Cell(dlg, (i + 1) * 10)), ACT_MATRIX_CARD_HEADER);
    }
    EXPECT_EQ(CellText(dlg, 55), u"1") << "E5, asked first";
    EXPECT_EQ(CellText(dlg, 11), u"2") << "A1";
    EXPECT_EQ(CellText(dlg, 99), u"3") << "I9";
    // Counts over the whole grid, so a cell marked by mistake is caught as well.
    uint32_t asked = 0;
    for (uint32_t c = 0; c < ACT_MATRIX_CARD_CELLS; ++c)
        asked += ActMatrixCardCellType(Cell(dlg, c)) == ACT_MATRIX_CARD_REQUESTED;
    EXPECT_EQ(asked, 3u);

    // Rows of ten from the top: cell 11 is one cell right of and below cell 0.
    FramePosition p0{}, p11{};
    FrameGetPosition(Cell(dlg, 0), &p0);
    FrameGetPosition(Cell(dlg, 11), &p11);
    EXPECT_FLOAT_EQ(p11.x0 - p0.x0, 25.6f);
    // The operands are swapped because y grows upward: the lower cell has the smaller y0.
    EXPECT_FLOAT_EQ(p0.y0 - p11.y0, 25.6f);
}

TEST_F(ActMatrixCardFrames, APositionPastTheCardMarksNothingAndIsLogged) {
    LogCapture    log;
    // The bad position stands in the middle to show that it still uses up its number: cell 99
    // reads 3, not 2.
    const FrameId dlg = Open({{0, 81, 80}});
    EXPECT_EQ(CellText(dlg, 11), u"1");
    EXPECT_EQ(CellText(dlg, 99), u"3");
    uint32_t asked = 0;
    for (uint32_t c = 0; c < ACT_MATRIX_CARD_CELLS; ++c)
        asked += ActMatrixCardCellType(Cell(dlg, c)) == ACT_MATRIX_CARD_REQUESTED;
    EXPECT_EQ(asked, 2u);
    EXPECT_EQ(log.Count(u"Security card: asked position 81 is past the card"), 1u);
}

TEST_F(ActMatrixCardFrames, TheKeypadTypesAtMost31DigitsAndClears) {
    const FrameId dlg = Open({{1, 2, 3}});
    EXPECT_FALSE(OkEnabled(dlg)) << "nothing typed";
    Key(dlg, 4);
    Key(dlg, 0);
    Key(dlg, 9);
    EXPECT_EQ(Answer(dlg), u"409");
    EXPECT_TRUE(OkEnabled(dlg));
    // With the three digits already typed this makes 43 presses, of which the last 12 must be
    // dropped; the text goes on 0, 1, 2 after 409.
    for (int i = 0; i < 40; ++i)
        Key(dlg, uint32_t(i % 10));
    const std::u16string typed = Answer(dlg);
    EXPECT_EQ(typed.size(), 31u);
    EXPECT_EQ(typed.substr(0, 6), u"409012");
    Key(dlg, ACT_MATRIX_CARD_KEY_CLEAR);
    EXPECT_EQ(Answer(dlg), u"");
    EXPECT_FALSE(OkEnabled(dlg));

    Key(dlg, 7);
    Key(dlg, 3);
    FrameNotifyParent(FrameGetChild(dlg, ACT_MATRIX_CARD_BTN_OK), CTL_BTN_NOTIFY_CLICK, 0, 0);
    EXPECT_EQ(answers, std::vector<std::u16string>{u"73"});
    EXPECT_EQ(Answer(dlg), u"") << "the answer is cleared once given";
    FrameNotifyParent(FrameGetChild(dlg, ACT_MATRIX_CARD_BTN_CANCEL), CTL_BTN_NOTIFY_CLICK, 0, 0);
    // The whole list is compared, so the digit and clear presses must not have added notifications
    // of their own.
    EXPECT_EQ(notes, (std::vector<uint32_t>{ACT_MATRIX_CARD_NOTIFY_ANSWER, ACT_MATRIX_CARD_NOTIFY_CANCEL}));
}

TEST_F(ActMatrixCardFrames, EachLayoutDealsTheDigitsToNewPlaces) {
    // Seeded before Open, because the first layout already deals the digits.
    RandomSeed(3, 5);
    const FrameId dlg = Open({{1, 2, 3}});
    std::vector<std::vector<std::pair<int, int>>> layouts{DigitPlaces(dlg)};
    for (int i = 0; i < 5; ++i)
        rig->Step();
    EXPECT_EQ(DigitPlaces(dlg), layouts[0]) << "frames without a layout keep the digits where they are";
    // Each height differs from the one before, starting from the 420 that Open sets, so every pass
    // changes the size and brings a new layout.
    for (float height : {430.0f, 440.0f, 450.0f}) {
        FrameSetAnchoredRect(dlg, {100, 100}, {560, height}, FRAME_ANCHOR_LEFT | FRAME_ANCHOR_BOTTOM);
        rig->Step();
        rig->Step();
        layouts.push_back(DigitPlaces(dlg));
    }
    for (const auto& places : layouts) {
        const std::set<std::pair<int, int>> distinct(places.begin(), places.end());
        EXPECT_EQ(distinct.size(), 10u) << "ten digits in ten places";
    }
    // Four layouts give three comparisons; asking for two leaves room for one deal that happens to
    // repeat the one before it.
    uint32_t changes = 0;
    for (size_t i = 1; i < layouts.size(); ++i)
        changes += layouts[i] != layouts[i - 1];
    EXPECT_GE(changes, 2u) << "the digits move between layouts";
}

}  // namespace
