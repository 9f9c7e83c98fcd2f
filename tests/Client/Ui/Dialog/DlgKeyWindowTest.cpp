// The options dialog's key page in a real window on a private X server:
// xdotool clicks the keys tab, the capture box and the assign and remove
// buttons at their rectangles and types the keys through XTEST. A letter
// captured and assigned to the screenshot action (174) then triggers it, and
// Print, removed from the action, no longer does.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "Client/Const/Programmer/ConstKey.h"
#include "Client/Pref/Pref.h"
#include "Client/Ui/Dialog/DlgOptions.h"
#include "Engine/Controls/Ctl.h"
#include "support/CtlWindowFixture.h"

namespace {

constexpr uint32_t kKwScreenshot = 174;
constexpr uint32_t kKwPrint      = 16;  // the Print key's code, bound to 174 by default
uint32_t           g_kwScreenshots;

// The host stands where the root does: it takes the screenshot action.
int32_t KwHostProc(const FrameMsgHdr* hdr, uintptr_t w, uintptr_t l) {
    if (hdr->msgId == FRAME_MSG_CREATE)
        FrameRegisterKey(hdr->frameId, kKwScreenshot, 5);
    if (hdr->msgId == FRAME_MSG_KEY_DOWN && reinterpret_cast<const uint32_t*>(w)[0] == kKwScreenshot)
        ++g_kwScreenshots;
    return FrameDefProc(hdr, w, l);
}

class DlgKeyWindowTest : public CtlWindowFixture {
protected:
    DlgKeyWindowTest() : CtlWindowFixture(u"KvOptionsKeys", KwHostProc) {}
    void SetUp() override {
        PrefInit();
        g_kwScreenshots = 0;
        DlgOptionsSetLastPageForTest(0);
        CtlWindowFixture::SetUp();
        FrameSetKeyMap(CONST_KEY_MAP_SIZE, PrefGetKeyMap());
    }
    void TearDown() override {
        CtlWindowFixture::TearDown();
        PrefShutdownForTest();
    }
    // A click at the middle of a frame's rectangle.
    void ClickFrame(FrameId f) {
        const FrameRect r = FrameGetOuterRect(f);
        MoveTo((r.left + r.right) / 2, (r.bottom + r.top) / 2);
        X({"click", "1"});
    }
    // A key, then as many steps as the frame system needs to have seen it.
    void Key(const char* key) {
        X({"key", key});
        for (int i = 0; i < 10; ++i)
            Step();
    }
};

TEST_F(DlgKeyWindowTest, ALetterAssignedToTheScreenshotTakesItAndPrintNoLonger) {
    Key("Print");
    ASSERT_TRUE(Pump([] { return g_kwScreenshots == 1; })) << "Print takes a screenshot by default";

    const FrameId dlg = FrameCreate(m_host, 0, 1, DlgOptionsProc, 0, nullptr);
    FrameSetRect(dlg, {150, 60}, {800, 600});
    Step();
    Step();
    const FrameId pages = FrameGetChild(dlg, DLG_OPTIONS_CHILD_PAGES);
    ClickFrame(FrameGetChild(pages, uint32_t(~DLG_OPTIONS_PAGE_KEYS)));
    ASSERT_TRUE(Pump([&] { return CtlPageGetCurrentPage(pages) == DLG_OPTIONS_PAGE_KEYS; }));
    const FrameId page = CtlPageGetPageFrame(pages, DLG_OPTIONS_PAGE_KEYS);
    CtlFrameListSelectItem(CtlViewGetPageFrame(FrameGetChild(page, DLG_KEY_CHILD_ACTIONS)), kKwScreenshot);
    Step();

    ClickFrame(FrameGetChild(page, DLG_KEY_CHILD_CAPTURE));
    ASSERT_TRUE(Pump([&] { return FrameHasKeyFocus(FrameGetChild(page, DLG_KEY_CHILD_CAPTURE)); }));
    Key("k");
    ASSERT_TRUE(Pump([] { return DlgKeyGetCapturedKey() != -1; }));
    const uint32_t letter = uint32_t(DlgKeyGetCapturedKey());
    ASSERT_LT(letter, CONST_KEY_MAP_SIZE);
    EXPECT_NE(PrefGetKeyMap()[letter], kKwScreenshot);
    ClickFrame(FrameGetChild(page, DLG_KEY_CHILD_ASSIGN));
    ASSERT_TRUE(Pump([&] { return PrefGetKeyMap()[letter] == kKwScreenshot; }));

    // The player picks Print among the action's keys (the list reports the
    // row it selects) and removes it with the button.
    const FrameId keys = FrameGetChild(page, DLG_KEY_CHILD_KEYS);
    uint32_t      printRow = CTL_LIST_INDEX_NULL;
    for (uint32_t r = 0; r < CtlListGetRowCount(keys); ++r) {
        CtlListItem item{};
        item.fieldMask = CtlListItem::FIELD_VALUE;
        item.row       = r;
        CtlListGetItem(keys, &item);
        if (item.value == kKwPrint)
            printRow = r;
    }
    ASSERT_NE(printRow, CTL_LIST_INDEX_NULL);
    CtlListSelect(keys, printRow);
    FrameNotifyParent(keys, 18, printRow, 0);
    Step();
    ClickFrame(FrameGetChild(page, DLG_KEY_CHILD_REMOVE));
    ASSERT_TRUE(Pump([] { return PrefGetKeyMap()[kKwPrint] == kKwPrint; }));

    FrameDestroy(dlg);
    Step();
    Key("Print");
    Key("k");
    ASSERT_TRUE(Pump([] { return g_kwScreenshots >= 2; })) << "the letter takes a screenshot";
    for (int i = 0; i < 20; ++i)
        Step();
    EXPECT_EQ(g_kwScreenshots, 2u) << "Print does nothing now";
}

}  // namespace
