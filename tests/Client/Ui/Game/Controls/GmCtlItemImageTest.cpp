// The item image's icon loader on llvmpipe: the download placeholder over
// its slot while the icon file is missing from Kv.dat, kept through many
// polls; once the file is stored (as a download stores it) the slot hears of
// it within a poll or two and the placeholder fades out over 0.75 s and goes.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "Client/Ui/Game/Controls/GmCtlItemImage.h"
#include "content/ContentSkillImageArt.h"
#include "support/ArchiveFiles.h"
#include "support/FrameRig.h"

namespace {

constexpr FileId kLoaderIcon = 0x7A110;

// The slot: counts its loader's notifications.
uint32_t s_iconNotes = 0;
int32_t  LoaderSlotProc(const FrameMsgHdr* hdr, uintptr_t wparam, uintptr_t lparam) {
    if (hdr->msgId == FRAME_MSG_CHILD_NOTIFY &&
        reinterpret_cast<const FrameNotifyRecord*>(wparam)->notifyId == GM_CTL_ITEM_NOTIFY_ICON) {
        ++s_iconNotes;
        return 0;
    }
    return FrameDefProc(hdr, wparam, lparam);
}

int LoaderChannelOff(uint32_t got, double r, double g, double b) {
    const double want[3] = {r, g, b};
    double       most    = 0;
    for (uint32_t k = 0; k < 3; ++k)
        most = std::max(most, std::abs(double(got >> (16 - 8 * k) & 0xFF) - want[k]));
    return int(std::lround(most));
}

}  // namespace

TEST(GmCtlItemIconLoader, PlaceholderUntilTheIconIsStoredThenFadesOut) {
    FrameRig rig;
    ASSERT_TRUE(rig.Ready());
    HArchive archive = ArchiveOpenDefault(rig.folder.PathW("Kv.dat"), rig.context->prop);
    ASSERT_TRUE(archive);
    {
        ContentRng   rng(1);
        ContentBytes bytes;
        ContentWriteSkillImageArt(rng, GM_CTL_ITEM_LOADER_ART, &bytes);
        ArchiveStoreId(GM_CTL_ITEM_LOADER_ART, std::vector<uint8_t>(bytes.begin(), bytes.end()));
    }
    s_iconNotes          = 0;
    const FrameId slot   = FrameCreate(0, 0, 0, LoaderSlotProc, 0, nullptr);
    FrameSetRect(slot, {100, 100}, {64, 64});
    const FrameId loader = GmCtlItemIconLoaderCreate(slot, kLoaderIcon);
    FrameSetRect(loader, {0, 0}, {64, 64});
    FrameShow(slot, 1);
    FrameShow(loader, 1);

    const uint32_t placeholder = ContentSkillImageArtColour(GM_CTL_ITEM_LOADER_ART, 0);
    const double   pr = placeholder >> 16 & 0xFF, pg = placeholder >> 8 & 0xFF, pb = placeholder & 0xFF;
    EXPECT_LE(LoaderChannelOff(rig.At(rig.SettledFrame(), 132, 132), pr, pg, pb), 4) << "the placeholder";
    for (int i = 0; i < 20; ++i)
        rig.Step(50);
    EXPECT_TRUE(FrameIsValid(loader)) << "kept while the file is missing";
    EXPECT_FLOAT_EQ(FrameGetOpacity(loader), 1);
    EXPECT_EQ(s_iconNotes, 0u);

    ArchiveStoreId(kLoaderIcon, {1, 2, 3, 4});
    int32_t  noted = -1, gone = -1;
    bool     halfway = false;
    for (int32_t now = 50; now <= 2000 && gone < 0; now += 50) {
        const std::vector<uint32_t> frame = rig.Frame(50);
        if (noted < 0 && s_iconNotes)
            noted = now;
        if (!FrameIsValid(loader)) {
            gone = now;
            break;
        }
        const float opacity = FrameGetOpacity(loader);
        if (opacity > 0.3f && opacity < 0.7f) {
            halfway = true;
            EXPECT_LE(LoaderChannelOff(rig.At(frame, 132, 132), pr * opacity, pg * opacity, pb * opacity), 4)
                << "the placeholder at opacity " << opacity << " over the black under it";
        }
    }
    EXPECT_EQ(s_iconNotes, 1u);
    ASSERT_GE(noted, 0) << "the slot never heard of the icon";
    EXPECT_LE(noted, 200) << "a poll every tenth of a second";
    ASSERT_GE(gone, 0) << "the placeholder never went";
    EXPECT_TRUE(halfway) << "it faded rather than vanished";
    EXPECT_GE(gone - noted, 700) << "the fade takes 0.75 s";
    EXPECT_LE(gone - noted, 750 + 150);
    EXPECT_EQ(rig.At(rig.SettledFrame(), 132, 132), 0xFF000000u);
    FrameDestroy(slot);
    ArchiveCloseDefault(archive, rig.context->prop);
}
