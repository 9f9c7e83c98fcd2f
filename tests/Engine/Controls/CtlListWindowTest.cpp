// The drop list, the slider, the page control and the list control in a real
// window on a private X server: xdotool clicks, drags, holds, types and turns
// the wheel through XTEST, SDL reports it, the event system and the frame
// system route it, and the controls tell their parent. The rig's ticks are
// 16 ms of the controls' time each, so the timed steps are counted in ticks,
// whatever the machine's load.
#include <gtest/gtest.h>

#include "CtlListLog.h"
#include "Engine/Controls/Ctl.h"
#include "support/CtlWindowFixture.h"

namespace {

using LwRows = std::vector<std::string>;

int32_t LwPageProc(const FrameMsgHdr* hdr, uintptr_t w, uintptr_t l) {
    if (hdr->msgId == FRAME_MSG_CLASS_CREATE) {
        *reinterpret_cast<FrameClassCreateParams*>(w)->baseProc = FrameBaseProc;
        return 0;
    }
    return FrameDefProc(hdr, w, l);
}

const char16_t* LwText(const char16_t* plain) {
    return TextEncodeStringParams(65820, 7, plain, 0);
}

class CtlListWindowTest : public CtlWindowFixture {
protected:
    CtlListWindowTest() : CtlWindowFixture(u"KvLists", ctl_list_log::HostProc) {}
    void SetUp() override {
        ctl_list_log::Take();
        CtlWindowFixture::SetUp();
        ctl_list_log::Take();
    }
    void TearDown() override {
        CtlWindowFixture::TearDown();
        ctl_list_log::Take();
    }
    bool PumpNotes(size_t count) {
        return Pump([&] { return ctl_list_log::Notes().size() >= count; });
    }
    // The middle of a list's row in window coordinates, {-1, -1} when it is not shown.
    static FramePoint RowInWindow(FrameId list, uint32_t row) {
        const FrameRect r = FrameGetContentRect(list);
        for (float y = 1; y < r.top - r.bottom; y += 1) {
            uint32_t at, column;
            CtlListHitTest(list, {20, y}, &at, &column);
            if (at == row) {
                float top = y;
                for (;; top += 1) {
                    CtlListHitTest(list, {20, top + 1}, &at, &column);
                    if (at != row)
                        break;
                }
                return {r.left + 20, r.bottom + (y + top) / 2};
            }
        }
        return {-1, -1};
    }
};

TEST_F(CtlListWindowTest, ADropListByClicksKeysAndTypeAhead) {
    FrameId d = FrameCreate(m_host, CTL_STYLE_TAB_STOP, 7, CtlDropListProc, 0, nullptr);
    FrameSetRect(d, {100, 500}, {200, 24});
    uint32_t data = 0;
    for (const char16_t* t : {u"Apple", u"Abacus", u"Banana", u"abyss", u"Cherry"})
        CtlDropListAddItem(d, LwText(t), data++);
    m_rig->Step();

    // A click opens it; a click on the third row chooses it and closes it.
    MoveTo({200, 512});
    X({"click", "1"});
    ASSERT_TRUE(Pump([&] { return CtlDropListIsOpen(d); }));
    ASSERT_TRUE(PumpNotes(1));
    EXPECT_EQ(ctl_list_log::Take(), LwRows{"7:9:0"});
    m_rig->Step();
    const FrameId    list = FrameGetChild(d, CTL_LIST);
    const FramePoint row  = RowInWindow(list, 2);
    ASSERT_GT(row.y, 0);
    ASSERT_LT(row.y, 500);  // below the box
    MoveTo(row);
    X({"click", "1"});
    ASSERT_TRUE(Pump([&] { return !CtlDropListIsOpen(d); }));
    ASSERT_TRUE(PumpNotes(2));
    EXPECT_EQ(ctl_list_log::Take(), (LwRows{"7:7:2", "7:8:0"}));
    EXPECT_EQ(CtlDropListGetSelection(d), 2);

    // Down opens it; "ab" typed quickly selects the first item so beginning
    // in any case; after a second without keys the search starts over.
    X({"key", "Down"});
    ASSERT_TRUE(Pump([&] { return CtlDropListIsOpen(d); }));
    ASSERT_TRUE(PumpNotes(1));
    EXPECT_EQ(ctl_list_log::Take(), LwRows{"7:9:0"});
    X({"type", "--delay", "20", "ab"});
    ASSERT_TRUE(PumpNotes(2));
    EXPECT_EQ(ctl_list_log::Take(), (LwRows{"7:7:0", "7:7:1"}));
    for (int i = 0; i < 70; ++i)  // 1.1 seconds of the controls' time
        m_rig->Step();
    X({"type", "--delay", "20", "ab"});
    ASSERT_TRUE(PumpNotes(2));
    EXPECT_EQ(ctl_list_log::Take(), (LwRows{"7:7:0", "7:7:1"}));
    X({"key", "Escape"});
    ASSERT_TRUE(Pump([&] { return !CtlDropListIsOpen(d); }));
    ASSERT_TRUE(PumpNotes(1));
    EXPECT_EQ(ctl_list_log::Take(), LwRows{"7:8:0"});
    EXPECT_EQ(CtlDropListGetItemData(d, uint32_t(CtlDropListGetSelection(d))), 1u);
}

TEST_F(CtlListWindowTest, ASliderByADragAndAHeldClick) {
    const CtlSliderRange range{0, 10};
    FrameId s = FrameCreate(m_host, 0, 3, CtlSliderProc, uintptr_t(&range), nullptr);
    FrameSetRect(s, {100, 300}, {108, 16});
    m_rig->Step();
    // The thumb grabbed at its middle and dragged to 4.6: 8 only on changes,
    // 9 on the release with the value it snapped to.
    MoveTo({104, 308});
    X({"mousedown", "1"});
    ASSERT_TRUE(PumpNotes(1));
    for (int x : {115, 126, 131, 137, 150}) {
        MoveTo({float(x), 308});
        ASSERT_TRUE(Pump([&] { return FrameIsMouseButtonDown(0); }));
        m_rig->Step();
    }
    X({"mouseup", "1"});
    ASSERT_TRUE(Pump([&] { return !ctl_list_log::Notes().empty() && ctl_list_log::Notes().back().rfind("3:9:", 0) == 0; }));
    const LwRows drag = ctl_list_log::Take();
    ASSERT_GE(drag.size(), 3u);
    EXPECT_EQ(drag.front(), "3:7:0");
    EXPECT_EQ(drag.back(), "3:9:5");
    for (size_t i = 2; i + 1 < drag.size(); ++i)
        EXPECT_NE(drag[i], drag[i - 1]);
    EXPECT_EQ(drag[drag.size() - 2], "3:8:5");
    EXPECT_EQ(CtlSliderGetValue(s), 5);

    // A click held on the track at 8.6: a step at once, the next after a
    // quarter second, then one each tenth of a second until the pointer.
    MoveTo({190, 308});
    X({"mousedown", "1"});
    ASSERT_TRUE(Pump([&] { return CtlSliderGetValue(s) == 6; }));
    uint32_t ticks = 0, at7 = 0, at8 = 0, at9 = 0;
    while (ticks < 60) {
        m_rig->Step();
        ++ticks;
        const int32_t v = CtlSliderGetValue(s);
        if (v == 7 && !at7)
            at7 = ticks;
        if (v == 8 && !at8)
            at8 = ticks;
        if (v == 9 && !at9)
            at9 = ticks;
    }
    X({"mouseup", "1"});
    ASSERT_TRUE(Pump([&] { return !ctl_list_log::Notes().empty() && ctl_list_log::Notes().back().rfind("3:9:", 0) == 0; }));
    EXPECT_EQ(ctl_list_log::Take(), (LwRows{"3:7:0", "3:8:6", "3:8:7", "3:8:8", "3:8:9", "3:9:9"}));
    // About 16 ms a tick (the tick of the press counts too): 0.25 s is some
    // fifteen ticks, 0.1 s some six.
    EXPECT_GE(at7, 13u);
    EXPECT_LE(at7, 17u);
    EXPECT_GE(at8 - at7, 5u);
    EXPECT_LE(at8 - at7, 8u);
    EXPECT_GE(at9 - at8, 5u);
    EXPECT_LE(at9 - at8, 8u);
}

TEST_F(CtlListWindowTest, TabsAndAListByClicksKeysAndTheWheel) {
    // Pages: a click on the third tab shows its page and hides the first.
    FrameId pc = FrameCreate(m_host, 0, 6, CtlPageProc, 0, nullptr);
    FrameSetRect(pc, {700, 400}, {400, 200});
    FrameId pages[4];
    for (int32_t c = 0; c < 4; ++c) {
        const CtlPageItem item{uintptr_t(TextEncodeString(100323 + uint32_t(c))), 0, c, LwPageProc, 0};
        pages[c] = CtlPageAddPage(pc, &item);
    }
    // The list: thirty rows, a tab stop so that it takes the keys.
    FrameId list = FrameCreate(m_host, CTL_STYLE_TAB_STOP, 5, CtlListProc, 0, nullptr);
    FrameSetRect(list, {100, 100}, {300, 200});
    for (uint32_t r = 0; r < 30; ++r) {
        const std::string s = "Row " + std::to_string(r);
        const std::u16string t(s.begin(), s.end());
        CtlListItem c{};
        c.fieldMask = CtlListItem::FIELD_TEXT;
        c.text      = LwText(t.c_str());
        CtlListInsertRow(list, &c);
    }
    m_rig->Step();
    m_rig->Step();

    const FrameRect tab = FrameGetContentRect(FrameGetChild(pc, uint32_t(~2)));
    MoveTo({(tab.left + tab.right) / 2, (tab.bottom + tab.top) / 2});
    X({"click", "1"});
    ASSERT_TRUE(PumpNotes(1));
    EXPECT_EQ(ctl_list_log::Take(), LwRows{"6:7:2"});
    EXPECT_TRUE(FrameIsShown(pages[2]));
    EXPECT_FALSE(FrameIsShown(pages[0]));

    // A click selects row 1 (18, then 9 for the press); the arrows move it.
    MoveTo(RowInWindow(list, 1));
    X({"click", "1"});
    ASSERT_TRUE(PumpNotes(2));
    EXPECT_EQ(ctl_list_log::Take(), (LwRows{"5:18:1", "5:9:1"}));
    X({"key", "Down"});
    ASSERT_TRUE(PumpNotes(1));
    X({"key", "Down"});
    ASSERT_TRUE(PumpNotes(2));
    X({"key", "Up"});
    ASSERT_TRUE(PumpNotes(3));
    EXPECT_EQ(ctl_list_log::Take(), (LwRows{"5:18:2", "5:18:3", "5:18:2"}));
    // A double click on row 4: selected, then 7.
    MoveTo(RowInWindow(list, 4));
    X({"click", "--repeat", "2", "--delay", "60", "1"});
    ASSERT_TRUE(Pump([&] { return !ctl_list_log::Notes().empty() && ctl_list_log::Notes().back() == "5:7:4"; }));
    const LwRows dbl = ctl_list_log::Take();
    EXPECT_EQ(dbl.front(), "5:18:4");
    // The wheel: one row a notch, down and back up.
    EXPECT_EQ(CtlListGetTopRow(list), 0u);
    X({"click", "5"});
    ASSERT_TRUE(Pump([&] { return CtlListGetTopRow(list) == 1; }));
    X({"click", "5"});
    ASSERT_TRUE(Pump([&] { return CtlListGetTopRow(list) == 2; }));
    X({"click", "4"});
    ASSERT_TRUE(Pump([&] { return CtlListGetTopRow(list) == 1; }));
    for (int i = 0; i < 5; ++i)
        m_rig->Step();
    EXPECT_EQ(CtlListGetTopRow(list), 1u);
    ctl_list_log::Take();
}

}  // namespace
