// The colour picker on llvmpipe over the content set's swatch art: the
// frames rings of two colours round a clear middle, the mask flat grey. The
// grid's square cells, rows from the top; each swatch's middle the mask as
// the image adjustment tints it by the colour's five values; a selection
// told to the parent, one swatch ticked (and ringed) at a time; the ticked
// swatch's scale spring grown to full within half a second; a selection past
// the list fatal.
#include <gtest/gtest.h>

#include <vector>

#include "Base/Rtl/Mem.h"
#include "Client/Const/Programmer/ConstColor.h"
#include "Client/Ui/Game/Controls/GmCtlColorPick.h"
#include "Engine/Controls/Ctl.h"
#include "Engine/Gr/Img/ImgAdj.h"
#include "Engine/Gr/Img/ImgMem.h"
#include "support/ArchiveFiles.h"
#include "support/FrameRig.h"
#include "support/PixelReference.h"
#include "content/ContentItemSlotArt.h"

namespace {

// The content set's swatch art: frame rings round a clear middle, the mask flat grey.
const uint32_t kPickMask = CONTENT_SWATCH_MASK, kPickRing = ContentItemSlotArtColour(GM_CTL_SWATCH_ART, 0),
               kPickRingLit = ContentItemSlotArtColour(GM_CTL_SWATCH_ART, 2);

std::vector<uint8_t> PickSwatchArt() {
    ContentRng   rng(1);
    ContentBytes bytes;
    ContentWriteItemSlotArt(rng, GM_CTL_SWATCH_ART, &bytes);
    return std::vector<uint8_t>(bytes.begin(), bytes.end());
}

// The mask's grey as the image adjustment tints it by the colour's values.
uint32_t PickTinted(const ConstColorTransform& t) {
    ImgBits bits = ImgMemAlloc(GR_FORMAT_ARGB_8888, {1, 1}, 1, nullptr);
    *reinterpret_cast<uint32_t*>(bits[0]) = kPickMask;
    ImgAdjMatrix m;
    ImgAdjIdentity(&m);
    ImgAdjBrightnessContrast(t.t[0], t.t[1], &m);
    ImgAdjHue(t.t[2], t.t[3], t.t[4], &m);
    ImgAdjApply(bits, GR_FORMAT_ARGB_8888, {1, 1}, 1, &m);
    const uint32_t argb = *reinterpret_cast<uint32_t*>(bits[0]);
    MemFree(bits);
    return argb;
}

std::vector<uintptr_t> s_picked;
int32_t PickParentProc(const FrameMsgHdr* hdr, uintptr_t wparam, uintptr_t lparam) {
    if (hdr->msgId == FRAME_MSG_CHILD_NOTIFY) {
        const auto& n = *reinterpret_cast<const FrameNotifyRecord*>(wparam);
        if (n.notifyId == GM_CTL_COLOR_PICK_NOTIFY)
            s_picked.push_back(n.wparam);
        return 0;
    }
    return FrameDefProc(hdr, wparam, lparam);
}

class GmCtlColorPickTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(m_rig.Ready());
        m_archive = ArchiveOpenDefault(m_rig.folder.PathW("Kv.dat"), m_rig.context->prop);
        ASSERT_TRUE(m_archive);
        ArchiveStoreId(GM_CTL_SWATCH_ART, PickSwatchArt());
        s_picked.clear();
        m_parent = FrameCreate(0, 0, 0, PickParentProc, 0, nullptr);
        FrameSetRect(m_parent, {0, 0}, {1280, 720});
        const GmCtlColorPickCreate create{kColors, 1, 0, 9, 2, -1};
        m_picker = FrameCreate(m_parent, 0, 0, GmCtlColorPickProc, reinterpret_cast<uintptr_t>(&create), nullptr);
        FrameSetRect(m_picker, {100, 100}, {500, 200});
        FrameShow(m_parent, 1);
        FrameShow(m_picker, 1);
        for (uint32_t i = 0; i < 9; ++i)
            FrameShow(FrameGetChild(m_picker, i), 1);
        FrameLayoutPass();
    }
    void TearDown() override {
        if (m_parent)
            FrameDestroy(m_parent);
        if (m_archive)
            ArchiveCloseDefault(m_archive, m_rig.context->prop);
    }
    // Pixels along the row through a swatch's middle that are not black.
    uint32_t DrawnWidth(const std::vector<uint32_t>& frame, uint32_t swatch) {
        const FrameRect r = FrameGetOuterRect(FrameGetChild(m_picker, swatch));
        uint32_t        n = 0;
        for (uint32_t x = uint32_t(r.left); x < uint32_t(r.right); ++x)
            n += m_rig.At(frame, x, uint32_t((r.bottom + r.top) / 2)) != 0xFF000000;
        return n;
    }

    static constexpr uint32_t kColors[9] = {0, 1, 2, 3, 4, 5, 6, 7, 8};
    FrameRig m_rig;
    HArchive m_archive = nullptr;
    FrameId  m_parent = 0, m_picker = 0;
};

}  // namespace

TEST_F(GmCtlColorPickTest, NineColoursInTwoRowsMakeFiveSquareColumnsFromTheTop) {
    for (uint32_t i = 0; i < 9; ++i) {
        const FrameRect r = FrameGetOuterRect(FrameGetChild(m_picker, i));
        const float     left = 100 + 100 * float(i % 5), top = 300 - 100 * float(i / 5);
        EXPECT_FLOAT_EQ(r.left, left) << i;
        EXPECT_FLOAT_EQ(r.right, left + 100) << i;
        EXPECT_FLOAT_EQ(r.top, top) << i;
        EXPECT_FLOAT_EQ(r.bottom, top - 100) << i;
    }
}

TEST_F(GmCtlColorPickTest, EachSwatchIsTheMaskTintedByItsColour) {
    const std::vector<uint32_t> frame = m_rig.SettledFrame();
    for (uint32_t i = 0; i < 9; ++i) {
        const FrameRect r    = FrameGetOuterRect(FrameGetChild(m_picker, i));
        const uint32_t  got  = m_rig.At(frame, uint32_t(r.left + 50), uint32_t(r.bottom + 50));
        const uint32_t  want = PickTinted(ConstColorGuildGetPacked(kColors[i]));
        EXPECT_TRUE(PixelNear(got, want, 8)) << i << std::hex << ": " << got << " for " << want;
        const uint32_t edge = m_rig.At(frame, uint32_t(r.left + 50), uint32_t(r.bottom + 8));
        EXPECT_TRUE(PixelNear(edge, kPickRing, 8)) << i << std::hex << ": the idle frame's ring " << edge;
    }
}

TEST_F(GmCtlColorPickTest, SelectionIsToldAndTheTickedSwatchGrowsWithinHalfASecond) {
    const std::vector<uint32_t> idle = m_rig.SettledFrame();
    EXPECT_NEAR(DrawnWidth(idle, 4), 85, 1);
    FrameSendMsg(m_picker, GM_CTL_COLOR_PICK_MSG_SELECT, 4, 0);
    EXPECT_EQ(s_picked, std::vector<uintptr_t>{4});
    EXPECT_EQ(FrameSendMsg(m_picker, GM_CTL_COLOR_PICK_MSG_SELECTED, 0, 0), 4);
    EXPECT_TRUE(CtlBtnIsChecked(FrameGetChild(m_picker, 4)));
    std::vector<uint32_t> frame;
    for (int i = 0; i < 10; ++i)
        frame = m_rig.Frame(50);
    EXPECT_NEAR(DrawnWidth(frame, 4), 100, 1) << "grown to the whole cell";
    EXPECT_NEAR(DrawnWidth(frame, 3), 85, 1);
    const FrameRect r    = FrameGetOuterRect(FrameGetChild(m_picker, 4));
    const uint32_t  ring = m_rig.At(frame, uint32_t(r.left + 50), uint32_t(r.bottom + 1));
    EXPECT_TRUE(PixelNear(ring, kPickRingLit, 8)) << std::hex << ring;
    auto circled = [&](uint32_t swatch) { return FrameIsShown(FrameGetChild(FrameGetChild(m_picker, swatch), 0)); };
    EXPECT_TRUE(circled(4)) << "the selection ring round the ticked swatch";
    EXPECT_FALSE(circled(3));

    FrameSendMsg(m_picker, GM_CTL_COLOR_PICK_MSG_SELECT, 6, 0);
    EXPECT_EQ(s_picked, (std::vector<uintptr_t>{4, 6}));
    EXPECT_FALSE(CtlBtnIsChecked(FrameGetChild(m_picker, 4)));
    EXPECT_TRUE(CtlBtnIsChecked(FrameGetChild(m_picker, 6)));
    m_rig.Step();
    EXPECT_FALSE(circled(4));
    EXPECT_TRUE(circled(6));
}

TEST_F(GmCtlColorPickTest, SelectingPastTheListIsFatal) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(FrameSendMsg(m_picker, GM_CTL_COLOR_PICK_MSG_SELECT, 9, 0), "colorIndex < m_colorCount");
}

// New colours (message 87): each swatch tinted by its new colour, the old
// selection let go and the new one ticked.
TEST_F(GmCtlColorPickTest, NewColoursRetintAndMoveTheSelection) {
    FrameSendMsg(m_picker, GM_CTL_COLOR_PICK_MSG_SELECT, 4, 0);
    static constexpr uint32_t kReversed[9] = {8, 7, 6, 5, 4, 3, 2, 1, 0};
    const GmCtlColorPickColors colors{kReversed, 2};
    FrameSendMsg(m_picker, GM_CTL_COLOR_PICK_MSG_COLORS, reinterpret_cast<uintptr_t>(&colors), 0);
    EXPECT_FALSE(CtlBtnIsChecked(FrameGetChild(m_picker, 4)));
    EXPECT_TRUE(CtlBtnIsChecked(FrameGetChild(m_picker, 2)));
    EXPECT_EQ(FrameSendMsg(m_picker, GM_CTL_COLOR_PICK_MSG_SELECTED, 0, 0), 2);
    const std::vector<uint32_t> frame = m_rig.SettledFrame();
    for (uint32_t i : {0u, 5u, 8u}) {
        const FrameRect r    = FrameGetOuterRect(FrameGetChild(m_picker, i));
        const uint32_t  got  = m_rig.At(frame, uint32_t(r.left + 50), uint32_t(r.bottom + 50));
        const uint32_t  want = PickTinted(ConstColorGuildGetPacked(kReversed[i]));
        EXPECT_TRUE(PixelNear(got, want, 8)) << i << std::hex << ": " << got << " for " << want;
    }
}
