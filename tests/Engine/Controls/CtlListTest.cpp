// The list control and the drop list on llvmpipe with the content set's
// fonts and strings: the tables of their edge cases (create records, header
// rules, the bottom origin, pending cells, removal and selection, scrolling),
// and the mended faults: decoding results that arrive after their rows or
// items were cleared, and a drop list's selection across a sort after a
// language change. Results are held back by a class that keeps the decoded
// texts until the test lets them through.
#include <gtest/gtest.h>

#include <functional>

#include "CtlListLog.h"
#include "Engine/Controls/Ctl.h"
#include "Engine/Frame/FrameInt.h"
#include "support/CtlRig.h"
#include "support/LogCapture.h"

namespace {

using LstRows = std::vector<std::string>;

// Holds decoded texts back while g_lstHold is set.
bool                                                      g_lstHold = false;
std::vector<std::pair<FrameId, std::pair<uint32_t, std::u16string>>> g_lstHeld;
int32_t LstHoldProc(const FrameMsgHdr* hdr, uintptr_t w, uintptr_t l) {
    if (hdr->msgId == FRAME_MSG_DECODED_TEXT && g_lstHold) {
        const auto& d = *reinterpret_cast<const FrameMsgDecodedText*>(w);
        g_lstHeld.push_back({hdr->frameId, {d.requestCode, d.text}});
        return 0;
    }
    return FrameDefProc(hdr, w, l);
}
void LstRelease() {
    g_lstHold = false;
    auto held = std::move(g_lstHeld);
    g_lstHeld.clear();
    for (auto& [frame, result] : held) {
        if (!FrameIsValid(frame))
            continue;
        FrameMsgDecodedText d{result.first, result.second.c_str()};
        FrameMsgSend(FrameLookup(frame), FRAME_MSG_DECODED_TEXT, reinterpret_cast<uintptr_t>(&d), 0);
    }
}

const char16_t* LstText(const char16_t* plain) {
    return TextEncodeStringParams(65820, 7, plain, 0);
}

CtlListItem LstCell(const char16_t* coded, uint32_t style = 0) {
    CtlListItem c{};
    c.fieldMask = CtlListItem::FIELD_TEXT | CtlListItem::FIELD_STYLE;
    c.text      = coded;
    c.style     = style;
    return c;
}

void LstMouse(FrameId f, uint32_t msg, uint32_t button, float x, float y, uint32_t flags = 0, uint32_t held = 1) {
    FrameMouseMsg m{button, flags, x, y, 1, held, 0};
    FrameMsgSend(FrameLookup(f), msg, reinterpret_cast<uintptr_t>(&m), 0);
}
void LstKey(FrameId f, uint32_t key) {
    const uint32_t rec[3] = {key, 0, 0};
    FrameMsgSend(FrameLookup(f), FRAME_MSG_KEY_DOWN, reinterpret_cast<uintptr_t>(rec), 0);
}

std::u16string LstCellText(FrameId list, uint32_t row, uint32_t column) {
    char16_t    buffer[64] = u"?";
    CtlListItem r{};
    r.fieldMask    = CtlListItem::FIELD_TEXT;
    r.row          = row;
    r.column       = column;
    r.text         = buffer;
    r.textCapacity = 64;
    CtlListGetItem(list, &r);
    return r.row == CTL_LIST_INDEX_NULL ? u"<none>" : buffer;
}

class CtlListTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_rig = std::make_unique<CtlRig>();
        ASSERT_TRUE(m_rig->Ready());
        ctl_list_log::Take();
        g_lstHold = false;
        g_lstHeld.clear();
        m_parent = FrameCreate(0, 0, 100, ctl_list_log::ParentProc, 0, nullptr);
        FrameSetRect(m_parent, {0, 0}, {1280, 720});
        FrameSetMouseFlags(m_parent, 0, ~0u);
    }
    void TearDown() override {
        g_lstHold = false;
        g_lstHeld.clear();
        m_rig.reset();
        ctl_list_log::Take();
    }
    // A list of code 5 at (100, 100) of size w x h with rows of one or more
    // plain texts.
    FrameId List(uint32_t style, const CtlListCreate* create, float w = 300, float h = 200) {
        FrameId list = FrameCreate(m_parent, style, 5, CtlListProc, uintptr_t(create), nullptr);
        FrameSetRect(list, {100, 100}, {w, h});
        return list;
    }
    static void Rows(FrameId list, uint32_t first, uint32_t count, uint32_t columns = 1) {
        for (uint32_t i = first; i < first + count; ++i) {
            std::vector<std::u16string> texts;
            std::vector<CtlListItem>    cells;
            for (uint32_t c = 0; c < columns; ++c) {
                std::string s = "Row " + std::to_string(i) + (c ? "." + std::to_string(c) : "");
                texts.emplace_back(s.begin(), s.end());
            }
            for (const std::u16string& t : texts)
                cells.push_back(LstCell(LstText(t.c_str())));
            CtlListInsertRow(list, cells.data());
        }
    }
    void Settle() {
        for (int i = 0; i < 3; ++i)
            m_rig->Step();
    }
    // The point in the list's middle of its row r as laid out now.
    static FramePoint RowPoint(FrameId list, uint32_t row) {
        for (float y = 1; y < 1000; y += 1) {
            uint32_t r, c;
            CtlListHitTest(list, {10, y}, &r, &c);
            if (r == row)
                return {10, y + 2};
        }
        return {-1, -1};
    }

    std::unique_ptr<CtlRig> m_rig;
    FrameId                 m_parent = 0;
};

TEST_F(CtlListTest, WithoutACreateRecordThereIsOneColumnOfTheWholeWidth) {
    FrameId list = List(0, nullptr);
    Rows(list, 0, 3);
    Settle();
    EXPECT_EQ(CtlListGetRowCount(list), 3u);
    EXPECT_EQ(LstCellText(list, 1, 0), u"Row 1");
    // The one column reaches to the scroll bar's side of the list.
    uint32_t row, column;
    CtlListHitTest(list, {290, RowPoint(list, 0).y}, &row, &column);
    EXPECT_EQ(row, 0u);
    EXPECT_EQ(column, 0u);
    // Message 91 out of range names no row.
    EXPECT_EQ(LstCellText(list, 7, 0), u"<none>");
}

TEST_F(CtlListTest, TheHeaderStaysOnTopAndIsNeverSelectedNorReplaced) {
    const float       widths[2] = {0.5f, 0.25f};
    const CtlListItem header[3] = {LstCell(LstText(u"Name")), LstCell(LstText(u"Level")), LstCell(LstText(u"Class"))};
    const CtlListCreate create{3, widths, header};
    FrameId list = List(CTL_LIST_STYLE_HEADER, &create, 400, 100);
    EXPECT_EQ(CtlListGetRowCount(list), 1u);
    Rows(list, 1, 20, 3);
    Settle();
    EXPECT_EQ(LstCellText(list, 0, 2), u"Class");
    EXPECT_EQ(LstCellText(list, 3, 1), u"Row 3.1");
    // Columns of 0.5, 0.25 and the remaining 0.25 of the content width.
    uint32_t row, column;
    const float y0 = RowPoint(list, 0).y;
    CtlListHitTest(list, {250, y0}, &row, &column);
    EXPECT_EQ(column, 1u);
    // Scrolled to the end, the header is still the top row drawn.
    CtlListSetTopRow(list, 18);
    Settle();
    EXPECT_GT(CtlListGetTopRow(list), 1u);
    EXPECT_EQ(RowPoint(list, 0).y, y0);
    // A click on the header selects nothing; Down selects the first row under it.
    LstMouse(list, FRAME_MSG_MOUSE_DOWN, 0, 20, y0);
    EXPECT_EQ(CtlListGetSelection(list), CTL_LIST_INDEX_NULL);
    LstKey(list, 28);
    EXPECT_EQ(CtlListGetSelection(list), 1u);
    EXPECT_EQ(CtlListGetTopRow(list), 1u);  // scrolled back so the selection shows
    LstKey(list, 29);
    EXPECT_EQ(CtlListGetSelection(list), 1u);  // nothing selectable above
    // Clearing keeps the header.
    CtlListClear(list);
    EXPECT_EQ(CtlListGetRowCount(list), 1u);
    EXPECT_EQ(LstCellText(list, 0, 0), u"Name");
    CtlListItem again[3] = {LstCell(LstText(u"x")), LstCell(LstText(u"y")), LstCell(LstText(u"z"))};
    again[0].fieldMask |= CtlListItem::FIELD_INDEX;
    again[0].row = 0;
    EXPECT_DEATH(CtlListInsertRow(list, again), "header && insert == CTL_LIST_INDEX_HEADER");
    EXPECT_DEATH(CtlListRemoveRow(list, 0), "index != CTL_LIST_INDEX_HEADER");
}

TEST_F(CtlListTest, CreateRecordsAreChecked) {
    const float widths[2] = {0.7f, 0.5f};
    const CtlListCreate tooWide{3, widths, nullptr};
    EXPECT_DEATH(List(0, &tooWide), "colWidth <= remainingWidth");
    const CtlListCreate noHeader{1, nullptr, nullptr};
    EXPECT_DEATH(List(CTL_LIST_STYLE_HEADER, &noHeader), "create->headerItems");
    const CtlListItem   header[1] = {LstCell(LstText(u"H"))};
    const CtlListCreate withHeader{1, nullptr, header};
    EXPECT_DEATH(List(CTL_LIST_STYLE_HEADER | CTL_LIST_STYLE_ORIGIN_BOTTOM, &withHeader), "ORIGIN_BOTTOM");
}

TEST_F(CtlListTest, TheBottomOriginStacksUpwardAndScrollsBackwards) {
    FrameId plain  = List(0, nullptr, 300, 100);
    FrameId bottom = FrameCreate(m_parent, CTL_LIST_STYLE_ORIGIN_BOTTOM, 6, CtlListProc, 0, nullptr);
    FrameSetRect(bottom, {500, 100}, {300, 100});
    Rows(plain, 0, 20);
    Rows(bottom, 0, 20);
    Settle();
    // Row 0 at the top of one and at the bottom of the other.
    EXPECT_GT(RowPoint(plain, 0).y, RowPoint(plain, 1).y);
    EXPECT_LT(RowPoint(bottom, 0).y, RowPoint(bottom, 1).y);
    EXPECT_LT(RowPoint(bottom, 0).y, 20.0f);
    const FrameId barPlain = FrameGetChild(plain, 0), barBottom = FrameGetChild(bottom, 0);
    const int32_t page     = CtlBtnIsChecked(barBottom);
    ASSERT_GT(page, 1);
    EXPECT_EQ(CtlBtnIsPushed(barPlain), 0);
    EXPECT_EQ(CtlBtnIsPushed(barBottom), 20 - page);
    // The wheel turned away from the user shows older rows: up in one, down in the other.
    const float up = 120;
    FrameMouseMsg wheel{};
    std::memcpy(&wheel.button, &up, sizeof(up));
    CtlListSetTopRow(plain, 5);
    CtlListSetTopRow(bottom, 5);
    FrameMsgSend(FrameLookup(plain), FRAME_MSG_MOUSE_WHEEL, reinterpret_cast<uintptr_t>(&wheel), 0);
    FrameMsgSend(FrameLookup(bottom), FRAME_MSG_MOUSE_WHEEL, reinterpret_cast<uintptr_t>(&wheel), 0);
    EXPECT_EQ(CtlListGetTopRow(plain), 4u);
    EXPECT_EQ(CtlListGetTopRow(bottom), 6u);
    EXPECT_EQ(CtlBtnIsPushed(barBottom), 20 - 6 - page);
}

TEST_F(CtlListTest, PageUpMovesOneRowMoreThanPageDown) {
    FrameId list = List(0, nullptr, 300, 100);
    Rows(list, 0, 40);
    Settle();
    const FrameId bar = FrameGetChild(list, 0);
    // The rows shown: every one the hit test finds.
    uint32_t visible = 0;
    for (uint32_t r = 0; r < 40; ++r)
        visible += RowPoint(list, r).y > 0;
    ASSERT_GT(visible, 2u);
    LstKey(bar, 26);  // page down on the bar
    EXPECT_EQ(CtlListGetTopRow(list), visible - 1);
    CtlListSetTopRow(list, 20);
    LstKey(bar, 27);  // page up
    EXPECT_EQ(CtlListGetTopRow(list), 20 - (visible + 1));
    LstKey(bar, 28);  // line down
    EXPECT_EQ(CtlListGetTopRow(list), 20 - visible);
}

TEST_F(CtlListTest, APendingCellIsAThinBlackLineUntilItsTextComes) {
    FrameId list = List(0, nullptr, 300, 200);
    FrameSubclass(list, LstHoldProc, 0);
    g_lstHold = true;
    Rows(list, 0, 1);
    Settle();
    uint32_t row, column;
    // The pending row measures 3 units.
    CtlListHitTest(list, {10, 198.5f}, &row, &column);
    EXPECT_EQ(row, 0u);
    CtlListHitTest(list, {10, 196.5f}, &row, &column);
    EXPECT_EQ(row, CTL_LIST_INDEX_NULL);
    const std::vector<uint32_t> f = m_rig->Frame();
    auto px = [&](uint32_t x, uint32_t yUp) { return f[size_t(719 - yUp) * 1280 + x] & 0xFFFFFF; };
    // One unit below the top: at y 298 of the screen (the list's top is 300).
    EXPECT_EQ(px(150, 298), 0u);
    EXPECT_NE(px(150, 296), 0u);
    LstRelease();
    Settle();
    EXPECT_EQ(LstCellText(list, 0, 0), u"Row 0");
    CtlListHitTest(list, {10, 190}, &row, &column);
    EXPECT_EQ(row, 0u);
}

TEST_F(CtlListTest, RemovingRowsKeepsASelectableSelection) {
    FrameId list = List(0, nullptr, 300, 400);
    Rows(list, 0, 4);
    CtlListItem locked = LstCell(LstText(u"Locked"), CtlListItem::STYLE_UNSELECTABLE);
    CtlListInsertRow(list, &locked);  // row 4
    Rows(list, 5, 1);
    Settle();
    struct Case {
        const char* what;
        uint32_t    select, remove, selection;
        LstRows     notes;
    } cases[] = {
        {"the selected last row: the new last selectable one", 5, 5, 3, {"5:18:3"}},
        {"a row above the selection moves it up", 3, 0, 2, {}},
        {"a row below leaves it", 1, 3, 1, {}},
        {"the selection by -1", 2, CTL_LIST_INDEX_NULL, 1, {"5:18:1"}},
        {"out of range: nothing", 1, 40, 1, {}},
    };
    for (const Case& c : cases) {
        FrameDestroy(list);
        list = List(0, nullptr, 300, 400);
        Rows(list, 0, 4);
        CtlListInsertRow(list, &locked);
        Rows(list, 5, 1);
        Settle();
        CtlListSelect(list, c.select);
        ctl_list_log::Take();
        CtlListRemoveRow(list, c.remove);
        EXPECT_EQ(CtlListGetSelection(list), c.selection) << c.what;
        EXPECT_EQ(ctl_list_log::Take(), c.notes) << c.what;
    }
    // Rows carrying data or a value are announced before they go.
    CtlListItem valued = LstCell(LstText(u"Valued"));
    valued.fieldMask |= CtlListItem::FIELD_VALUE;
    valued.value = 9;
    CtlListInsertRow(list, &valued);
    const uint32_t last = CtlListGetRowCount(list) - 1;
    CtlListClear(list);
    EXPECT_EQ(ctl_list_log::Take(), LstRows{"5:8:" + std::to_string(last)});
    EXPECT_EQ(CtlListGetSelection(list), CTL_LIST_INDEX_NULL);
}

TEST_F(CtlListTest, CellsKeepCopiesAndAreFoundByTheirFields) {
    FrameId        list      = List(0, nullptr);
    uint32_t       images[2] = {3, 4};
    uint8_t        data[4]   = {1, 2, 3, 4};
    CtlListItem    c         = LstCell(LstText(u"Copied"));
    c.fieldMask |= CtlListItem::FIELD_IMAGES | CtlListItem::FIELD_DATA | CtlListItem::FIELD_VALUE;
    c.images     = images;
    c.imageCount = 2;
    c.data       = data;
    c.dataBytes  = 4;
    c.value      = 77;
    Rows(list, 0, 2);
    CtlListInsertRow(list, &c);
    images[0] = 99;
    data[0]   = 99;
    Settle();
    uint32_t    outImages[4] = {};
    uint8_t     outData[8]   = {};
    CtlListItem r{};
    r.fieldMask  = CtlListItem::FIELD_IMAGES | CtlListItem::FIELD_DATA | CtlListItem::FIELD_VALUE;
    r.row        = 2;
    r.images     = outImages;
    r.imageCount = 4;
    r.data       = outData;
    r.dataBytes  = 8;
    CtlListGetItem(list, &r);
    EXPECT_EQ(r.imageCount, 2u);
    EXPECT_EQ(outImages[0], 3u);
    EXPECT_EQ(r.dataBytes, 4u);
    EXPECT_EQ(outData[0], 1);
    EXPECT_EQ(r.value, 77u);
    CtlListItem find{};
    find.fieldMask = CtlListItem::FIELD_TEXT;
    find.text      = u"Copied";
    EXPECT_EQ(CtlListFindRow(list, &find), 2u);
    find.fieldMask = CtlListItem::FIELD_VALUE;
    find.value     = 78;
    EXPECT_EQ(CtlListFindRow(list, &find), CTL_LIST_INDEX_NULL);
    // No more images than the cell was made with.
    uint32_t three[3] = {1, 2, 3};
    CtlListItem w{};
    w.fieldMask  = CtlListItem::FIELD_IMAGES;
    w.row        = 2;
    w.images     = three;
    w.imageCount = 3;
    EXPECT_DEATH(CtlListSetItem(list, &w), "msg.imageCount <= ptr->imageCount");
}

// Mended: a result for a cell that was removed, or given another text since,
// is dropped instead of being looked up.
TEST_F(CtlListTest, AResultArrivingAfterItsRowsWentIsDropped) {
    FrameId list = List(0, nullptr);
    FrameSubclass(list, LstHoldProc, 0);
    g_lstHold = true;
    Rows(list, 0, 3);
    CtlListClear(list);  // message 86 while all three are pending
    CtlListItem renamed = LstCell(LstText(u"Old"));
    CtlListInsertRow(list, &renamed);
    CtlListRemoveRow(list, 0);  // message 87
    CtlListInsertRow(list, &renamed);
    CtlListItem now = LstCell(LstText(u"New"));
    now.row         = 0;
    CtlListSetItem(list, &now);  // message 100: a second request for the same cell
    ASSERT_EQ(g_lstHeld.size(), 6u);
    LstRelease();
    Settle();
    EXPECT_EQ(CtlListGetRowCount(list), 1u);
    EXPECT_EQ(LstCellText(list, 0, 0), u"New");
}

// Scrolled rows keep the models of their last drawing and are moved: a list
// scrolled notch by notch looks as one drawn first at that row.
TEST_F(CtlListTest, AScrolledListLooksAsOneDrawnThereFirst) {
    FrameId moved = List(0, nullptr, 300, 200);
    Rows(moved, 0, 40);
    CtlListSelect(moved, 5);
    Settle();
    const float   down = -120;
    FrameMouseMsg wheel{};
    std::memcpy(&wheel.button, &down, sizeof(down));
    for (int i = 0; i < 4; ++i) {
        FrameMsgSend(FrameLookup(moved), FRAME_MSG_MOUSE_WHEEL, reinterpret_cast<uintptr_t>(&wheel), 0);
        m_rig->Step();
    }
    ASSERT_EQ(CtlListGetTopRow(moved), 4u);
    const std::vector<uint32_t> a = m_rig->SettledFrame();
    FrameDestroy(moved);
    FrameId fresh = List(0, nullptr, 300, 200);
    Rows(fresh, 0, 40);
    CtlListSelect(fresh, 5);
    CtlListSetTopRow(fresh, 4);
    Settle();
    ASSERT_EQ(CtlListGetTopRow(fresh), 4u);
    const std::vector<uint32_t> b = m_rig->SettledFrame();
    ASSERT_EQ(a.size(), b.size());
    size_t differ = 0, text = 0;
    for (uint32_t y = 100; y < 300; ++y)
        for (uint32_t x = 100; x < 400; ++x) {
            const size_t i = size_t(719 - y) * 1280 + x;
            differ += a[i] != b[i];
            text += (a[i] & 0xFF) > 0xC0;
        }
    EXPECT_EQ(differ, 0u);
    EXPECT_GT(text, 100u);  // rows were drawn at all
}

TEST_F(CtlListTest, ADrawFindingTheTopRowGoneReportsItAndDrawsWhatExists) {
    LogCapture log;
    FrameId    list = List(0, nullptr, 300, 200);
    Rows(list, 0, 40);
    CtlListSetTopRow(list, 30);
    Settle();
    const uint32_t top = CtlListGetTopRow(list);
    ASSERT_GT(top, 20u);
    EXPECT_EQ(log.Count(u"Field out of bounds"), 0u);  // the layout keeps it in range
    // Clearing keeps the top row for the next layout; a draw before it is a
    // mismatch: reported with the codes of the list and its parents.
    CtlListClear(list);
    EXPECT_EQ(CtlListGetTopRow(list), top);
    FrameMsgContentRebuild m{~0u, 300, 200, {0, 0, 300, 200}, {0, 0, 300, 200}, 0, 0};
    FrameMsgSend(FrameLookup(list), FRAME_MSG_CONTENT_REBUILD, reinterpret_cast<uintptr_t>(&m), 0);
    EXPECT_EQ(log.Count(u"Field out of bounds ,5,100"), 1u);
    uint32_t row = 0, column = 0;
    CtlListHitTest(list, {10, 190}, &row, &column);
    EXPECT_EQ(row, CTL_LIST_INDEX_NULL);
    Rows(list, 0, 3);
    Settle();
    EXPECT_EQ(CtlListGetTopRow(list), 0u);
    EXPECT_EQ(LstCellText(list, 0, 0), u"Row 0");
    EXPECT_EQ(log.Count(u"Field out of bounds"), 1u);
}

TEST_F(CtlListTest, ALanguageChangeDecodesEveryCellAgain) {
    FrameId     list = List(0, nullptr);
    CtlListItem c    = LstCell(TextEncodeString(100324));
    CtlListInsertRow(list, &c);
    Settle();
    EXPECT_EQ(LstCellText(list, 0, 0), u"Easy");
    m_rig->Language(3);
    Settle();
    EXPECT_EQ(LstCellText(list, 0, 0), u"Leicht");
}

// ---- Drop list ------------------------------------------------------------------------

class CtlDropListTest : public CtlListTest {
protected:
    FrameId Drop(uint32_t style, float y = 400, const char16_t* texts = nullptr) {
        FrameId d = FrameCreate(m_parent, style, 7, CtlDropListProc, uintptr_t(texts), nullptr);
        FrameSetRect(d, {100, y}, {200, 24});
        return d;
    }
    static void AddPlain(FrameId d, std::initializer_list<const char16_t*> texts) {
        uint32_t data = 10;
        for (const char16_t* t : texts)
            CtlDropListAddItem(d, LstText(t), data++);
    }
    static std::u16string ItemText(FrameId d, uint32_t i) {
        char16_t buffer[32] = u"?";
        CtlDropListGetItemText(d, i, buffer, 32);
        return buffer;
    }
};

TEST_F(CtlDropListTest, SelectionEdgeCases) {
    FrameId d = Drop(0);
    EXPECT_EQ(CtlDropListGetSelection(d), -1);
    AddPlain(d, {u"Low", u"Medium", u"High"});
    EXPECT_EQ(CtlDropListGetSelection(d), -1);  // adding selects nothing
    CtlFrameListResortItem(d, -1);
    EXPECT_EQ(CtlDropListGetSelection(d), 2);  // -1: the last
    EXPECT_EQ(CtlDropListGetItemData(d, 2), 12u);
    EXPECT_EQ(ItemText(d, 1), u"Medium");
    CtlDropListClear(d);
    CtlFrameListResortItem(d, -1);
    EXPECT_EQ(CtlDropListGetSelection(d), -1);  // none to select
    EXPECT_EQ(ctl_list_log::Take(), LstRows{});            // the sender never notifies
    EXPECT_DEATH(CtlFrameListResortItem(d, 3), "selection < prop->items.Count()");
    // Items given at creation: the first is selected.
    const char16_t* a = LstText(u"One");
    const char16_t* b = LstText(u"Two");
    std::u16string  packed = std::u16string(a) + u'\0' + std::u16string(b) + u'\0' + u'\0';
    FrameId         made   = Drop(0, 300, packed.c_str());
    EXPECT_EQ(CtlDropListGetItemCount(made), 2u);
    EXPECT_EQ(CtlDropListGetSelection(made), 0);
    EXPECT_EQ(ItemText(made, 1), u"Two");
}

TEST_F(CtlDropListTest, KeysClicksAndReleasesOnTheOpenList) {
    FrameId d = Drop(CTL_STYLE_TAB_STOP);
    AddPlain(d, {u"Apple", u"Abacus", u"Banana", u"abyss"});
    Settle();
    // Down on the closed box opens it without moving the selection.
    LstKey(d, 28);
    EXPECT_TRUE(CtlDropListIsOpen(d));
    EXPECT_EQ(CtlDropListGetSelection(d), -1);
    EXPECT_EQ(ctl_list_log::Take(), LstRows{"7:9:0"});
    // Up with no selection: the last item.
    LstKey(d, 31);
    EXPECT_EQ(CtlDropListGetSelection(d), 3);
    EXPECT_EQ(CtlListGetSelection(FrameGetChild(d, CTL_LIST)), 3u);
    // Type-ahead: a, then b, in any case; the timer starts the search over.
    LstKey(d, 'A');
    EXPECT_EQ(CtlDropListGetSelection(d), 0);
    LstKey(d, 'B');
    EXPECT_EQ(CtlDropListGetSelection(d), 1);
    LstKey(d, 'Y');
    EXPECT_EQ(CtlDropListGetSelection(d), 3);
    FrameMsgTimer t{0, 1.0f};
    FrameMsgSend(FrameLookup(d), FRAME_MSG_TIMER, reinterpret_cast<uintptr_t>(&t), 0);
    LstKey(d, 'B');
    EXPECT_EQ(CtlDropListGetSelection(d), 2);
    EXPECT_EQ(ctl_list_log::Take(), (LstRows{"7:7:3", "7:7:0", "7:7:1", "7:7:3", "7:7:2"}));
    // Escape closes: 8 when the list goes.
    LstKey(d, 9);
    EXPECT_FALSE(CtlDropListIsOpen(d));
    EXPECT_EQ(ctl_list_log::Take(), LstRows{"7:8:0"});
    // A click opens it; a release over the selected row closes it without 7.
    LstMouse(d, FRAME_MSG_MOUSE_DOWN, 0, 20, 12);
    EXPECT_EQ(ctl_list_log::Take(), LstRows{"7:9:0"});
    Settle();
    const FrameId list = FrameGetChild(d, CTL_LIST);
    ASSERT_TRUE(list);
    const FramePoint inList = RowPoint(list, 2);
    ASSERT_GT(inList.y, 0);
    const FramePoint inBox = FrameMapPoint(list, inList, d);
    LstMouse(d, FRAME_MSG_MOUSE_UP, 0, inBox.x, inBox.y);
    EXPECT_FALSE(CtlDropListIsOpen(d));
    EXPECT_EQ(ctl_list_log::Take(), LstRows{"7:8:0"});
    // Without the tab-stop style typed keys are not the drop list's.
    FrameId plain = Drop(0, 300);
    AddPlain(plain, {u"Apple"});
    CtlDropListOpen(plain);
    LstKey(plain, 'A');
    EXPECT_EQ(CtlDropListGetSelection(plain), -1);
}

TEST_F(CtlDropListTest, TheGamepadCursorNavigatesToTheBoxAndItsPressOpensIt) {
    FrameId d = Drop(0);
    AddPlain(d, {u"Low", u"High"});
    EXPECT_EQ(FrameGetGamepadFlags(d), FRAME_GAMEPAD_NAVIGABLE | FRAME_GAMEPAD_SNAP);
    ctl_list_log::Take();
    // The gamepad cursor's press (bit 1) opens at once, unlike a touch (bit 2).
    LstMouse(d, FRAME_MSG_MOUSE_DOWN, 0, 20, 12, 0x2);
    EXPECT_TRUE(CtlDropListIsOpen(d));
    EXPECT_EQ(ctl_list_log::Take(), LstRows{"7:9:0"});
    CtlDropListClose(d);
    ctl_list_log::Take();
    LstMouse(d, FRAME_MSG_MOUSE_DOWN, 0, 20, 12, 0x4);
    EXPECT_FALSE(CtlDropListIsOpen(d));
    FrameMouseMsg up{0, 0x4, 20, 12, 1, 0, 0};
    FrameMsgSend(FrameLookup(d), FRAME_MSG_MOUSE_UP, reinterpret_cast<uintptr_t>(&up), 0);
    EXPECT_TRUE(CtlDropListIsOpen(d));
    EXPECT_EQ(ctl_list_log::Take(), LstRows{"7:9:0"});
}

TEST_F(CtlDropListTest, TheListOpensAboveTheBoxAtTheBottomOfTheScreen) {
    for (float y : {400.0f, 10.0f}) {
        FrameId d = Drop(0, y);
        AddPlain(d, {u"One", u"Two", u"Three", u"Four"});
        CtlDropListOpen(d);
        Settle();
        const FrameId list = FrameGetChild(d, CTL_LIST);
        ASSERT_TRUE(list);
        const FrameRect box = FrameGetOuterRect(d), open = FrameGetOuterRect(list);
        if (y > 100) {
            EXPECT_NEAR(open.top, box.bottom, 0.5f);
        } else {
            EXPECT_NEAR(open.bottom, box.top, 0.5f);
        }
        EXPECT_GT(open.top - open.bottom, 30.0f);
        FrameDestroy(d);
    }
}

// A skinned box (the game's drop list: insets 14, 9, 36 and 11, its list 4
// in from the left and 5 over the box's edge): the list hangs from the box's
// outer edges, below it and above it at the bottom of the screen. Mended: it
// hung from the content's edges, over the box's lower 14 units (above: its
// upper 16), and releasing the click that opened it there chose the row under
// it and closed the list at once. A release anywhere on the box but its
// outer 5 units keeps the list open.
int32_t LstSkinProc(const FrameMsgHdr* hdr, uintptr_t wparam, uintptr_t lparam) {
    if (hdr->msgId == FRAME_MSG_GET_INSETS && lparam) {
        *reinterpret_cast<FrameRect*>(lparam) = {14, 9, 36, 11};
        return 0;
    }
    if (hdr->msgId == 90 && lparam) {
        *reinterpret_cast<CtlDropListLook*>(lparam) = {nullptr, 4.0f, -4.0f, 5.0f, -5.0f};
        return 0;
    }
    return FrameDefProc(hdr, wparam, lparam);
}

TEST_F(CtlDropListTest, ASkinnedBoxsListHangsFromItsOuterEdges) {
    for (float y : {400.0f, 10.0f}) {
        SCOPED_TRACE(y);
        FrameId d = Drop(0, y);
        FrameSubclass(d, LstSkinProc, 0);
        FrameSetRect(d, {100, y}, {200, 36});
        AddPlain(d, {u"One", u"Two", u"Three", u"Four"});
        Settle();
        const FrameRect box = FrameGetOuterRect(d);
        for (float at = 6; at <= 30; at += 1) {
            SCOPED_TRACE(at);
            // Mouse points are the content's: the outer box runs from -9 to 27.
            LstMouse(d, FRAME_MSG_MOUSE_DOWN, 0, 50, at - 9);
            Settle();
            ASSERT_TRUE(CtlDropListIsOpen(d));
            LstMouse(d, FRAME_MSG_MOUSE_UP, 0, 50, at - 9);
            EXPECT_TRUE(CtlDropListIsOpen(d)) << "the opening click's release chose a row";
            const FrameRect open = FrameGetOuterRect(FrameGetChild(d, CTL_LIST));
            if (y > 100) {
                EXPECT_NEAR(open.top, box.bottom + 5, 0.5f);
            } else {
                EXPECT_NEAR(open.bottom, box.top - 5, 0.5f);
            }
            EXPECT_NEAR(open.left, box.left + 4, 0.5f);
            EXPECT_NEAR(open.right, box.right - 4, 0.5f);
            CtlDropListClose(d);
        }
        EXPECT_EQ(CtlDropListGetSelection(d), -1);
        FrameDestroy(d);
    }
}

// Mended: a result for an item cleared while its decoding was pending is
// dropped (it named no item any more).
TEST_F(CtlDropListTest, AResultForAClearedItemIsDropped) {
    FrameId d = Drop(0);
    FrameSubclass(d, LstHoldProc, 0);
    g_lstHold = true;
    AddPlain(d, {u"Gone", u"Also gone"});
    CtlDropListClear(d);
    AddPlain(d, {u"Kept"});
    LstRelease();
    Settle();
    EXPECT_EQ(CtlDropListGetItemCount(d), 1u);
    EXPECT_EQ(ItemText(d, 0), u"Kept");
}

int32_t LstAlphabetical(const char16_t a[], uint32_t, const char16_t b[], uint32_t) {
    return StrCmp(a, b) < 0;
}

// Mended: with a sort function, the texts of another language re-sort the
// items; the chosen item stays chosen.
TEST_F(CtlDropListTest, TheSelectionFollowsItsItemAcrossASortAfterALanguageChange) {
    FrameId d = Drop(0);
    CtlDropListSetSortFunc(d, LstAlphabetical);
    for (uint32_t id : {100324u, 100325u, 100326u})
        CtlDropListAddItem(d, TextEncodeString(id), id);
    Settle();
    // English: Easy, Hard, Normal.
    EXPECT_EQ(ItemText(d, 1), u"Hard");
    CtlFrameListResortItem(d, 1);
    m_rig->Language(3);
    Settle();
    // German: Leicht, Normal, Schwer.
    EXPECT_EQ(ItemText(d, 0), u"Leicht");
    EXPECT_EQ(CtlDropListGetSelection(d), 2);
    EXPECT_EQ(CtlDropListGetItemData(d, uint32_t(CtlDropListGetSelection(d))), 100326u);
    EXPECT_EQ(ctl_list_log::Take(), LstRows{});
}

}  // namespace
