// The interface's hand-over of the marked-up text's bullet and the message
// dialog's icons, drawn on llvmpipe from the content set's art files in the
// default archive: the colours on screen are the art writer's texels.
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>

#include "Client/Ui/UiMarkupArt.h"
#include "Engine/Dialog/DlgMsg.h"
#include "content/ContentMarkupArt.h"
#include "content/ContentStrings.h"
#include "support/ArchiveFiles.h"
#include "support/CtlRig.h"
#include "support/LogCapture.h"

namespace {

int32_t MaDeskProc(const FrameMsgHdr* hdr, uintptr_t w, uintptr_t l) {
    if (hdr->msgId == FRAME_MSG_CLASS_CREATE) {
        *reinterpret_cast<FrameClassCreateParams*>(w)->baseProc = FrameBaseProc;
        return 0;
    }
    return FrameDefProc(hdr, w, l);
}

// The bullet's gold and its rim share compressed blocks, so their texels
// reach the screen blended; the list's text is grey and the desk black.
bool MaGold(uint32_t argb) {
    const int r = int(argb >> 16 & 0xFF), b = int(argb & 0xFF);
    return r >= 0x90 && r - b >= 0x50;
}

bool MaNear(uint32_t got, uint32_t want) {
    for (uint32_t shift : {0u, 8u, 16u})
        if (std::abs(int((got >> shift) & 0xFF) - int((want >> shift) & 0xFF)) > 4)
            return false;
    return true;
}

class UiMarkupArtTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(m_rig.Ready());
        m_archive = ArchiveOpenDefault(m_rig.folder.PathW("Kv.dat"), m_rig.context->prop);
        ASSERT_TRUE(m_archive);
        m_desk = FrameCreate(0, 0, 1, MaDeskProc, 0, nullptr);
        FrameSetRect(m_desk, {0, 0}, {1280, 720});
    }
    void TearDown() override {
        UiMarkupArtStop();
        if (m_archive)
            ArchiveCloseDefault(m_archive, m_rig.context->prop);
    }
    static void Store(uint32_t fileId, uint32_t kind) {
        ContentRng   rng(1);
        ContentBytes bytes;
        ContentWriteMarkupArt(rng, kind, &bytes);
        ArchiveStoreId(fileId, bytes);
    }
    // Pixels of the frame's rectangle that pass the test.
    uint32_t Count(const std::vector<uint32_t>& frame, FrameId f, const std::function<bool(uint32_t)>& test) const {
        const FrameRect r = FrameGetOuterRect(f);
        uint32_t        n = 0;
        for (uint32_t y = uint32_t(r.bottom); y < uint32_t(r.top); ++y)
            for (uint32_t x = uint32_t(r.left); x < uint32_t(r.right); ++x)
                n += test(m_rig.At(frame, x, y));
        return n;
    }
    uint32_t Count(const std::vector<uint32_t>& frame, FrameId f, uint32_t argb) const {
        return Count(frame, f, [argb](uint32_t got) { return MaNear(got, argb); });
    }
    FrameId List() {
        const FrameId ctl = FrameCreate(m_desk, 0, ++m_code, CtlTextMlProc, 0, nullptr);
        FrameSetRect(ctl, {100, 500}, {300, 100});
        CtlTextMlSetText(ctl, TextEncodeStringParams(8, 7u, u"<li>first</li><li>second</li>", 0u));
        return ctl;
    }
    // The root frame's link warning (style 0x2B000: icon 2, check box,
    // two buttons) with the set's texts.
    FrameId Warning() {
        const DlgMsgCreate create{TextEncodeString(68604)};
        const FrameId      dlg = FrameCreate(m_desk, 0x2B000, ++m_code, DlgMsgProc, uintptr_t(&create), nullptr);
        DlgMsgSetCheckText(dlg, TextEncodeString(68605));
        DlgMsgSetButtonText(dlg, 5, TextEncodeString(23));
        DlgMsgSetButtonText(dlg, 2, TextEncodeString(24));
        EXPECT_TRUE(m_rig.StepUntilTextsRead());
        for (int i = 0; i < 4; ++i)
            m_rig.Step();
        FrameSetRect(dlg, {500, 200}, FrameMeasure(dlg, {1280, 720}));
        return dlg;
    }

    CtlRig   m_rig;
    HArchive m_archive = nullptr;
    FrameId  m_desk    = 0;
    uint32_t m_code    = 1;
};

TEST_F(UiMarkupArtTest, TheBulletAndTheDialogIconComeFromTheSetsFiles) {
    Store(CONTENT_MARKUP_BULLET_FILE, CONTENT_MARKUP_ART_BULLET);
    Store(CONTENT_DIALOG_ICONS_FILE, CONTENT_MARKUP_ART_DIALOG_ICONS);
    UiMarkupArtStart();
    const FrameId list = List();
    const FrameId dlg  = Warning();
    const std::vector<uint32_t> frame = m_rig.SettledFrame();
    // Both bullets, each a gold dot about 12 pixels across.
    EXPECT_GE(Count(frame, list, MaGold), 2u * 40);
    // Icon 2's plate, and none of the other icons' plates.
    const FrameId icon = FrameGetChild(dlg, DLG_MSG_CODE_ICON);
    ASSERT_TRUE(icon);
    for (uint32_t i = 0; i < 3; ++i) {
        const uint32_t plate = ContentMarkupArtTexel(CONTENT_MARKUP_ART_DIALOG_ICONS, i * 64 + 32 + 20, 32);
        if (i == 2)
            EXPECT_GE(Count(frame, icon, plate), 800u);
        else
            EXPECT_EQ(Count(frame, icon, plate), 0u) << "icon " << i;
    }

    // Stopped, a new list has no bullets.
    UiMarkupArtStop();
    FrameDestroy(list);
    const FrameId plain = List();
    const std::vector<uint32_t> after = m_rig.SettledFrame();
    EXPECT_EQ(Count(after, plain, MaGold), 0u);
}

// An archive without the files: each is logged and left unset, and a list
// and a dialog still draw without them.
TEST_F(UiMarkupArtTest, MissingFilesAreLoggedAndLeftUnset) {
    LogCapture log;
    UiMarkupArtStart();
    EXPECT_TRUE(log.Has(u"Interface art file 192402 is missing"));
    EXPECT_TRUE(log.Has(u"Interface art file 144535 is missing"));
    const FrameId list = List();
    Warning();
    const std::vector<uint32_t> frame = m_rig.SettledFrame();
    EXPECT_EQ(Count(frame, list, MaGold), 0u);
}

}  // namespace
