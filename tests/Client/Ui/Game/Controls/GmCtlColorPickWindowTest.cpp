// The colour picker in a real window on a private X server, clicked through
// XTEST with xdotool: a click on a swatch selects it, ticks it alone, rings
// it and tells the parent its index; a click on another moves all of that.
// The pointer resting over a swatch grows it to its whole cell.
#include <gtest/gtest.h>

#include <vector>

#include "Client/Ui/Game/Controls/GmCtlColorPick.h"
#include "content/ContentItemSlotArt.h"
#include "support/ArchiveFiles.h"
#include "support/CtlWindowFixture.h"

namespace {

std::vector<uintptr_t> s_windowPicked;

// The window's host, the picker's parent: keeps the indices it is told.
int32_t PickHostProc(const FrameMsgHdr* hdr, uintptr_t wparam, uintptr_t lparam) {
    if (hdr->msgId == FRAME_MSG_CHILD_NOTIFY) {
        const auto& n = *reinterpret_cast<const FrameNotifyRecord*>(wparam);
        if (n.notifyId == GM_CTL_COLOR_PICK_NOTIFY)
            s_windowPicked.push_back(n.wparam);
        return 0;
    }
    return FrameDefProc(hdr, wparam, lparam);
}

class GmCtlColorPickWindowTest : public CtlWindowFixture {
protected:
    GmCtlColorPickWindowTest() : CtlWindowFixture(u"KvColorPick", PickHostProc) {}
    void SetUp() override {
        CtlWindowFixture::SetUp();
        if (HasFatalFailure())
            return;
        m_archive = ArchiveOpenDefault(m_rig->folder.PathW("Kv.dat"), m_rig->context->prop);
        ASSERT_TRUE(m_archive);
        ContentRng   rng(1);
        ContentBytes art;
        ContentWriteItemSlotArt(rng, GM_CTL_SWATCH_ART, &art);
        ArchiveStoreId(GM_CTL_SWATCH_ART, std::vector<uint8_t>(art.begin(), art.end()));
        s_windowPicked.clear();
        // Nine guild colours in two rows: five columns of 100 x 100 cells.
        const GmCtlColorPickCreate create{kColors, 1, 0, 9, 2, -1};
        m_picker = FrameCreate(m_host, 0, 1, GmCtlColorPickProc, reinterpret_cast<uintptr_t>(&create), nullptr);
        ASSERT_TRUE(m_picker);
        FrameSetRect(m_picker, {100, 100}, {500, 200});
        FrameShow(m_picker, 1);
        for (uint32_t i = 0; i < 9; ++i)
            FrameShow(Swatch(i), 1);
        FrameLayoutPass();
        for (int i = 0; i < 3; ++i)
            Step();
    }
    void TearDown() override {
        if (m_picker)
            FrameDestroy(m_picker);
        CtlWindowFixture::TearDown();
        if (m_archive)
            ArchiveCloseDefault(m_archive, nullptr);
    }
    FrameId Swatch(uint32_t i) const { return FrameGetChild(m_picker, i); }
    FramePoint Middle(uint32_t i) const {
        const FrameRect r = FrameGetOuterRect(Swatch(i));
        return {(r.left + r.right) / 2, (r.bottom + r.top) / 2};
    }
    bool Ringed(uint32_t i) const { return FrameIsShown(FrameGetChild(Swatch(i), 0)); }
    // Pixels that are not black along the row through a swatch's middle.
    uint32_t DrawnWidth(uint32_t i) {
        const std::vector<uint32_t> frame = m_rig->Frame(1);
        const FrameRect             r     = FrameGetOuterRect(Swatch(i));
        uint32_t                    n     = 0;
        for (uint32_t x = uint32_t(r.left); x < uint32_t(r.right); ++x)
            n += (m_rig->At(frame, x, uint32_t((r.bottom + r.top) / 2)) | 0xFF000000) != 0xFF000000;
        return n;
    }

    static constexpr uint32_t kColors[9] = {0, 1, 2, 3, 4, 5, 6, 7, 8};
    HArchive m_archive = nullptr;
    FrameId  m_picker  = 0;
};

TEST_F(GmCtlColorPickWindowTest, AClickSelectsTheSwatchAndTellsTheParentItsIndex) {
    EXPECT_EQ(FrameSendMsg(m_picker, GM_CTL_COLOR_PICK_MSG_SELECTED, 0, 0), -1);
    for (uint32_t pick : {6u, 2u}) {
        SCOPED_TRACE(pick);
        s_windowPicked.clear();
        MoveTo(Middle(pick));
        X({"click", "1"});
        ASSERT_TRUE(Pump([] { return !s_windowPicked.empty(); })) << "the parent is never told";
        EXPECT_EQ(s_windowPicked, std::vector<uintptr_t>{pick});
        EXPECT_EQ(FrameSendMsg(m_picker, GM_CTL_COLOR_PICK_MSG_SELECTED, 0, 0), int32_t(pick));
        EXPECT_TRUE(Pump([&] { return Ringed(pick); })) << "the selection ring round it";
        for (uint32_t i = 0; i < 9; ++i) {
            EXPECT_EQ(CtlBtnIsChecked(Swatch(i)), i == pick) << i;
            if (i != pick) {
                EXPECT_FALSE(Ringed(i)) << i;
            }
        }
    }
}

TEST_F(GmCtlColorPickWindowTest, ThePointerOverASwatchGrowsItToItsCell) {
    MoveTo(700, 650);  // off the picker
    ASSERT_TRUE(Pump([&] { return DrawnWidth(3) <= 86; }));
    EXPECT_NEAR(DrawnWidth(3), 85, 1) << "at rest 0.85 of the cell";
    MoveTo(Middle(3));
    EXPECT_TRUE(Pump([&] { return DrawnWidth(3) >= 99; })) << "under the pointer the whole cell";
    EXPECT_NEAR(DrawnWidth(4), 85, 1);
    EXPECT_TRUE(s_windowPicked.empty()) << "no click, no selection";
    MoveTo(700, 650);
    EXPECT_TRUE(Pump([&] { return DrawnWidth(3) <= 86; })) << "back once the pointer leaves";
}

}  // namespace
