// A skill image whose icon file is not yet in Kv.dat, against the loopback
// file peer serving the content set: the download placeholder covers the
// icon while the file is fetched through the download controller, and once
// it is stored the placeholder fades out (its once-a-second poll, then
// 1.5 s) and goes, leaving the icon drawn.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <vector>

#include "Base/Os/OsSync.h"
#include "Base/Rtl/File.h"
#include "Client/Const/ConstSkill.h"
#include "Client/Pref/PrefFixture.h"
#include "Client/Ui/Game/Controls/GmCtlSkImage.h"
#include "Client/Ui/UiIcon.h"
#include "content/Content.h"
#include "content/ContentSkillImageArt.h"
#include "support/CtlRig.h"
#include "support/DnLoopback.h"
#include "support/TempFolder.h"

namespace {

bool InArchive(FileId id) {
    return FileArchiveHasDefault() && FileIdExists(nullptr, id, 0);
}

class GmCtlSkImagePeerTest : public PrefFixture {
protected:
    void SetUp() override {
        PrefFixture::SetUp();
        std::filesystem::create_directories(m_content / "set");
        ASSERT_TRUE(ContentWriteSet((m_content / "set").c_str(), CONTENT_DEFAULT_SEED));
        ASSERT_TRUE(m_download.Start(m_content / "set"));
        // The skill image's own art first; no skill icon is asked for.
        uint32_t                       count = 0;
        const ContentSkillImageArtRow* rows  = ContentSkillImageArtRows(&count);
        std::vector<uint32_t>          ids;
        for (uint32_t i = 0; i < count; ++i)
            ids.push_back(rows[i].fileId);
        ASSERT_TRUE(m_download.Fetch(ids));
        PropContextSet(nullptr);
        rig = std::make_unique<CtlRig>();
        if (!rig->Ready())
            GTEST_SKIP() << "no GL ES device here";
    }
    void TearDown() override {
        rig.reset();
        m_download.Stop();
        PrefFixture::TearDown();
    }

    TempFolder              m_content;
    DnLoopback              m_download;
    std::unique_ptr<CtlRig> rig;
};

TEST_F(GmCtlSkImagePeerTest, PlaceholderUntilTheIconArrivesThenFadesOutWithinASecondAndAHalf) {
    // A skill whose icon is one of the set's skill icons.
    SkillId skill = 0;
    FileId  icon  = 0;
    uint32_t iconBase = 0;
    for (SkillId s = 1; s < CONST_SKILLS && !skill; ++s)
        for (uint32_t base = 0x2040; base <= 0x2045; ++base)
            if (UiGetSkillIconFileId(s, true) == base) {
                skill = s, icon = base, iconBase = base;
                break;
            }
    ASSERT_NE(skill, 0u) << "no skill of the table has one of the set's icons";
    ASSERT_FALSE(InArchive(icon));
    ASSERT_FALSE(InArchive(ContentFileIdOf(iconBase)));

    const FrameId image = FrameCreate(0, 0, 1, GmCtlSkImageProc, 0, nullptr);
    FrameSetRect(image, {200, 200}, {64, 64});
    FrameLayoutPass();
    FrameSendMsg(image, GM_CTL_SKILL_IMAGE_MSG_SKILL, skill, 0);
    const std::vector<uint32_t> waiting = rig->SettledFrame();
    const FrameId pending = FrameGetChild(image, GM_CTL_SKILL_IMAGE_PENDING);
    ASSERT_TRUE(pending) << "no placeholder over a missing icon";
    for (int i = 0; i < 15; ++i)
        rig->Step(100);
    EXPECT_EQ(FrameGetChild(image, GM_CTL_SKILL_IMAGE_PENDING), pending) << "kept while the file is missing";
    EXPECT_FLOAT_EQ(FrameGetOpacity(pending), 1);

    // The file comes from the peer through the download controller; the
    // rig's clock moves 100 ms a step.
    DnRequestFiles(1, &iconBase, 0);
    int64_t  arrived = -1, gone = -1;
    uint32_t now = 0;
    float    lowest = 1;
    for (uint32_t step = 0; step < 600 && gone < 0; ++step) {
        m_download.PumpOwn(false);
        if (arrived < 0 && InArchive(icon))
            arrived = now;
        rig->Step(100);
        now += 100;
        if (arrived < 0 && InArchive(icon))
            arrived = now;
        if (!FrameGetChild(image, GM_CTL_SKILL_IMAGE_PENDING))
            gone = now;
        else if (FrameIsValid(pending))
            lowest = std::min(lowest, FrameGetOpacity(pending));
        if (arrived < 0)
            OsSleep(10);
    }
    ASSERT_GE(arrived, 0) << "the icon file never arrived; under the set's file id: "
                          << InArchive(ContentFileIdOf(iconBase));
    ASSERT_GE(gone, 0) << "the placeholder never went";
    EXPECT_LT(lowest, 0.5f) << "it faded rather than vanished";
    EXPECT_GE(gone - arrived, 1400) << "the fade takes 1.5 s";
    EXPECT_LE(gone - arrived, 1000 + 1500 + 200) << "a second's poll, the fade and a step or two";
    // The icon now draws where the placeholder was.
    const std::vector<uint32_t> shown = rig->SettledFrame();
    const FrameRect r = FrameGetOuterRect(image);
    const uint32_t  cx = uint32_t((r.left + r.right) / 2), cy = uint32_t((r.bottom + r.top) / 2);
    EXPECT_NE(rig->At(waiting, cx, cy) & 0xFFFFFF, rig->At(shown, cx, cy) & 0xFFFFFF);
    FrameDestroy(image);
}

}  // namespace
