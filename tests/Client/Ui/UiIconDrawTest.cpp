// Skill icons composed into an image list on the device: the overlay art and
// two skills' icons written into the archive, each image taken back out of
// the list (both layers merged) and read texel by texel. Every overlay paints
// a 4-texel ring and a tag block of its own and leaves the rest clear, so a
// tag tells that an overlay was drawn and the ring which one was drawn last;
// one case draws the composed image through the frame system on screen.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>

#include "Base/Rtl/File.h"
#include "Base/Rtl/Handle.h"
#include "Client/Const/ConstSkill.h"
#include "Client/Pref/Pref.h"
#include "Client/Ui/UiIcon.h"
#include "Engine/Frame/Frame.h"
#include "Engine/Gr/GrTex2d.h"
#include "content/ContentTexture.h"
#include "support/ArchiveFiles.h"
#include "support/CtlRig.h"
#include "support/LogCapture.h"
#include "../../Engine/Frame/FrameDraw.h"

namespace {

// Exact in 5:6:5, so the compressed pages keep them.
constexpr uint32_t kOverlay[5] = {0xFFF80000, 0xFF00FC00, 0xFF0000F8, 0xFFF8FC00, 0xFF00FCF8};
constexpr uint32_t kPlainIcon  = 0xFFF80000;
constexpr uint32_t kEliteIcon  = 0xFF0082F8;
constexpr uint32_t kCell = 56, kRing = 4, kTag = 8;

uint32_t IconTagX(uint32_t overlay) {
    return 8 + 8 * overlay;
}
constexpr uint32_t kTagY = 24;

uint32_t IconOverlayTexel(uint32_t x, uint32_t y) {
    if (x >= 4 * kCell || y >= 2 * kCell)
        return 0;
    const uint32_t cell = (y / kCell) * 4 + x / kCell, cx = x % kCell, cy = y % kCell;
    if (cell >= 5)
        return 0;
    const bool ring = cx < kRing || cy < kRing || cx >= kCell - kRing || cy >= kCell - kRing;
    const bool tag  = cx >= IconTagX(cell) && cx < IconTagX(cell) + kTag && cy >= kTagY && cy < kTagY + kTag;
    return ring || tag ? kOverlay[cell] : 0;
}

void IconWriteFile(uint32_t fileId, uint32_t w, uint32_t h, const std::function<uint32_t(uint32_t, uint32_t)>& texel) {
    ContentBytes bytes;
    ContentWriteAtexTexels(w, h, texel, &bytes);
    HFile file = FileOpenId(fileId, FILE_OPEN_WRITE, nullptr);
    ASSERT_TRUE(file) << fileId;
    FileWrite(file, bytes.data(), uint32_t(bytes.size()));
    HandleClose(HandleRecOf(file));
}

::testing::AssertionResult IconNear(uint32_t got, uint32_t want, int tolerance = 8) {
    for (uint32_t shift : {0u, 8u, 16u, 24u})
        if (std::abs(int((got >> shift) & 0xFF) - int((want >> shift) & 0xFF)) > tolerance)
            return ::testing::AssertionFailure() << std::hex << got << " is not " << want;
    return ::testing::AssertionSuccess();
}

// A quarter of the colour's saturation: its grey mean kept, each channel's
// distance from it a quarter.
uint32_t IconQuarterSaturation(uint32_t argb) {
    const float c[3] = {float((argb >> 16) & 0xFF), float((argb >> 8) & 0xFF), float(argb & 0xFF)};
    const float mean = (c[0] + c[1] + c[2]) / 3;
    uint32_t    out  = argb & 0xFF000000;
    for (uint32_t i = 0; i < 3; ++i)
        out |= uint32_t(mean + (c[i] - mean) / 4 + 0.5f) << (16 - 8 * i);
    return out;
}

class UiIconDrawTest : public ::testing::Test {
protected:
    void SetUp() override {
        PrefInit();
        m_rig = std::make_unique<CtlRig>(1280, 720);  // a unit is a pixel
        ASSERT_TRUE(m_rig->Ready());
        m_archive = ArchiveOpenDefault(m_rig->folder.PathW("Kv.dat"), m_rig->context->prop);
        ASSERT_TRUE(m_archive);
        for (SkillId s = 1; s < CONST_SKILLS && !(m_plain && m_elite); ++s) {
            const SkillData* row = ConstSkillGet(s);
            if (!row->icon)
                continue;
            if (row->flags & SKILLFLAG_ELITE)
                m_elite = m_elite ? m_elite : s;
            else if (!m_plain)
                m_plain = s;
        }
        ASSERT_TRUE(m_plain && m_elite);
        ASSERT_NE(ConstSkillGet(m_plain)->icon, ConstSkillGet(m_elite)->icon);
        IconWriteFile(UI_ICON_OVERLAY_ART, 256, 128, IconOverlayTexel);
        IconWriteFile(ConstSkillGet(m_plain)->icon, 64, 64, [](uint32_t, uint32_t) { return kPlainIcon; });
        IconWriteFile(ConstSkillGet(m_elite)->icon, 64, 64, [](uint32_t, uint32_t) { return kEliteIcon; });
        UiIconClearCaches();
        UiIconInit();
    }
    void TearDown() override {
        UiIconShutdown();
        m_rig.reset();
        if (m_archive)
            ArchiveCloseDefault(m_archive, nullptr);
        PrefShutdownForTest();
    }

    // The image's texels (both layers), rows from the top.
    std::vector<uint32_t> Read(HFrameImageList list, uint32_t index) {
        for (uint32_t i = 0; i < 8; ++i)
            m_rig->Step();
        FramePoint uvSize, uvPos;
        HGrTexture image = FrameImageListNewImage(list, index, &uvSize, &uvPos);
        for (uint32_t i = 0; i < 8; ++i)
            m_rig->Step();
        const GrTexture2dView view = GrTexture2dGetView(image);
        std::vector<uint32_t> texels;
        if (view.format == GR_FORMAT_ARGB_8888 && view.bits && view.bits[0]) {
            const auto* p = reinterpret_cast<const uint32_t*>(view.bits[0]);
            for (uint32_t y = 0; y < kCell; ++y)
                for (uint32_t x = 0; x < kCell; ++x)
                    texels.push_back(p[y * view.dims.x + x]);
        }
        HandleClose(HandleRecOf(image));
        return texels;
    }
    static uint32_t At(const std::vector<uint32_t>& t, uint32_t x, uint32_t y) { return t[y * kCell + x]; }
    static bool HasTag(const std::vector<uint32_t>& t, uint32_t overlay) {
        return IconNear(At(t, IconTagX(overlay) + kTag / 2, kTagY + kTag / 2), kOverlay[overlay]);
    }
    // A texel inside the ring and off every tag.
    static uint32_t Inside(const std::vector<uint32_t>& t) { return At(t, 28, 44); }

    std::unique_ptr<CtlRig> m_rig;
    HArchive                m_archive = nullptr;
    SkillId                 m_plain = 0, m_elite = 0;
};

// Both kinds of icon list: the compressed and the plain one.
TEST_F(UiIconDrawTest, OverlaysMarksEliteAndDimming) {
    struct Case {
        const char* name;
        uint32_t    ring;     // the overlay drawn last
        bool        tags[5];  // overlays drawn
        uint32_t    inside;   // 0: clear
    } const cases[] = {
        {"empty slot", 1, {false, true, false, false, false}, 0},
        {"marks 4 then 3", 3, {true, false, false, true, true}, kPlainIcon},
        {"elite", 2, {true, false, true, false, false}, kEliteIcon},
        {"dimmed", 0, {true, false, false, false, false}, IconQuarterSaturation(kPlainIcon)},
    };
    for (uint32_t kind : {UI_ICON_IMAGE_COMPRESSED, 0u}) {
        SCOPED_TRACE(kind ? "compressed list" : "plain list");
        HFrameImageList list = UiIconCreateImage(4, kind);
        ASSERT_TRUE(list);
        for (uint32_t i = 0; i < 4; ++i)
            EXPECT_EQ(FrameImageListAllocIndex(list), i);
        UiIconDrawSkill(list, 0, 0, 0);
        UiIconDrawSkill(list, 1, m_plain, UI_ICON_DRAW_MARK3 | UI_ICON_DRAW_MARK4);
        UiIconDrawSkill(list, 2, m_elite, 0);
        UiIconDrawSkill(list, 3, m_plain, UI_ICON_DRAW_DIM);
        for (uint32_t index = 0; index < 4; ++index) {
            const Case&                 c = cases[index];
            const std::vector<uint32_t> t = Read(list, index);
            ASSERT_EQ(t.size(), size_t(kCell) * kCell) << c.name;
            EXPECT_TRUE(IconNear(At(t, 1, 28), kOverlay[c.ring])) << c.name << ": left edge";
            EXPECT_TRUE(IconNear(At(t, 28, 54), kOverlay[c.ring])) << c.name << ": bottom edge";
            for (uint32_t o = 0; o < 5; ++o)
                EXPECT_EQ(HasTag(t, o), c.tags[o]) << c.name << ": overlay " << o;
            if (c.inside)
                EXPECT_TRUE(IconNear(Inside(t), c.inside)) << c.name;
            else
                EXPECT_EQ(Inside(t) >> 24, 0u) << c.name << ": clear inside";
        }
        FrameImageListDestroy(list);
    }
}

// A skill id past the table (skill bars are server data) shows the empty
// slot with a log line; the special flag shows the special picture framed
// whatever the skill.
TEST_F(UiIconDrawTest, SkillPastTheTableShowsTheEmptySlotAndTheSpecialPictureIsFramed) {
    constexpr uint32_t kSpecial = 0xFF00FC00;
    IconWriteFile(UI_ICON_SPECIAL_SKILL, 64, 64, [](uint32_t, uint32_t) { return kSpecial; });
    HFrameImageList list = UiIconCreateImage(2, UI_ICON_IMAGE_COMPRESSED);
    EXPECT_EQ(FrameImageListAllocIndex(list), 0u);
    EXPECT_EQ(FrameImageListAllocIndex(list), 1u);
    {
        LogCapture log;
        UiIconDrawSkill(list, 0, CONST_SKILLS, 0);
        EXPECT_TRUE(log.Has(u"not in the skill table"));
    }
    UiIconDrawSkill(list, 1, m_plain, UI_ICON_DRAW_SPECIAL);
    const std::vector<uint32_t> empty = Read(list, 0);
    ASSERT_EQ(empty.size(), size_t(kCell) * kCell);
    EXPECT_TRUE(IconNear(At(empty, 1, 28), kOverlay[1]));
    EXPECT_TRUE(HasTag(empty, 1));
    EXPECT_EQ(Inside(empty) >> 24, 0u);
    const std::vector<uint32_t> special = Read(list, 1);
    ASSERT_EQ(special.size(), size_t(kCell) * kCell);
    EXPECT_TRUE(IconNear(At(special, 1, 28), kOverlay[0]));
    EXPECT_TRUE(IconNear(Inside(special), kSpecial)) << "the special picture, not the skill's icon";
    FrameImageListDestroy(list);
}

// The composed image drawn by the frame system at 1:1 on llvmpipe: the
// icon inside, the ring of the mark drawn last, both layers of the list.
TEST_F(UiIconDrawTest, ComposedImageDrawnOnScreen) {
    HFrameImageList list = UiIconCreateImage(1, UI_ICON_IMAGE_COMPRESSED);
    EXPECT_EQ(FrameImageListAllocIndex(list), 0u);
    UiIconDrawSkill(list, 0, m_plain, UI_ICON_DRAW_MARK3 | UI_ICON_DRAW_MARK4);
    frame_draw::Reset();
    const FrameId panel = frame_draw::Panel(0, 0, 0, 1280, 720,
                                            [list](FrameId f, const FrameMsgContentRebuild&) {
                                                FrameContentAddImage(f, {100, 100, 100 + float(kCell), 100 + float(kCell)},
                                                                     list, 0, 2, nullptr);
                                            });
    frame_draw::The().noFill.insert(panel);
    const std::vector<uint32_t> f = m_rig->SettledFrame();
    ASSERT_FALSE(f.empty());
    // Texel (x, y) from the image's top: pixel (100 + x, 155 - y) from the bottom.
    auto px = [&](uint32_t x, uint32_t y) { return m_rig->At(f, 100 + x, 155 - y) | 0xFF000000; };
    EXPECT_TRUE(IconNear(px(28, 44), kPlainIcon)) << "the icon inside";
    EXPECT_TRUE(IconNear(px(1, 28), kOverlay[3])) << "mark 3's ring over mark 4's";
    EXPECT_TRUE(IconNear(px(IconTagX(4) + kTag / 2, kTagY + kTag / 2), kOverlay[4])) << "mark 4's tag";
    FrameDestroy(panel);
    frame_draw::Reset();
    FrameImageListDestroy(list);
}

// A named file's picture at the image's corner under the skill frame.
TEST_F(UiIconDrawTest, NamedFileUnderTheFrame) {
    constexpr uint32_t kFile = 0xFF0000F8, kFileId = 0x7A11;
    IconWriteFile(kFileId, 64, 64, [](uint32_t, uint32_t) { return kFile; });
    char16_t name[FILE_ID_MAX_PATH];
    FileIdToName(kFileId, name);
    HFrameImageList list = UiIconCreateImage(1, 0);
    EXPECT_EQ(FrameImageListAllocIndex(list), 0u);
    UiIconDrawFile(list, 0, name);
    const std::vector<uint32_t> t = Read(list, 0);
    ASSERT_EQ(t.size(), size_t(kCell) * kCell);
    EXPECT_TRUE(IconNear(At(t, 1, 28), kOverlay[0]));
    EXPECT_TRUE(HasTag(t, 0));
    EXPECT_FALSE(HasTag(t, 1));
    EXPECT_TRUE(IconNear(Inside(t), kFile));
    FrameImageListDestroy(list);
}

}  // namespace
