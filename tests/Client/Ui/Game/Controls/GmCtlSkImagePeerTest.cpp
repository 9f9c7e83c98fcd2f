// Icons whose files are not yet in Kv.dat, against the loopback file peer
// serving the content set; the files are fetched through the download
// controller.
// - A skill image: the download placeholder covers the icon, and once the
//   file is stored the placeholder fades out (its once-a-second poll, then
//   1.5 s) and goes, leaving the icon drawn. In pixels on llvmpipe: the
//   placeholder's colour before, the two blended by its opacity halfway,
//   and after, the icon as libsquish decodes the blocks the peer sent.
// - The item icon loader: its placeholder until the download has stored
//   the file, then within a poll or two its 0.75 s fade over the black
//   under it.
#include <gtest/gtest.h>
#include <squish.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <vector>

#include "Base/Os/OsSync.h"
#include "Base/Rtl/File.h"
#include "Client/Const/ConstSkill.h"
#include "Client/Pref/PrefFixture.h"
#include "Client/Ui/Game/Controls/GmCtlItemLoaderRun.h"
#include "Client/Ui/Game/Controls/GmCtlSkImage.h"
#include "Client/Ui/Game/Controls/GmCtlTextureCache.h"
#include "Client/Ui/UiIcon.h"
#include "content/Content.h"
#include "content/ContentSkillImageArt.h"
#include "Engine/Gr/GrTex2d.h"
#include "support/CtlRig.h"
#include "support/DnLoopback.h"
#include "support/KvContentSet.h"

namespace {

bool InArchive(FileId id) {
    return FileArchiveHasDefault() && FileIdExists(nullptr, id, 0);
}

// Channel k (0 red) of an RGB pixel or an RGBA texel.
int Channel(uint32_t rgb, uint32_t k) {
    return int(rgb >> (16 - 8 * k) & 0xFF);
}

// The icon as the skill image lays it over its frame, from libsquish's
// decode of the icon's blocks: its texels 1/16 to 15/16 across the frame,
// rows from the top, sampled between the four nearest texel centres. (fx,
// fy) is the pixel centre's place in the frame, 0 to 1, y up.
double IconSample(const std::vector<uint8_t>& rgba, uint32_t side, double fx, double fy, uint32_t k) {
    const double u = (1.0 / 16 + fx * 14 / 16) * side - 0.5, v = (15.0 / 16 - fy * 14 / 16) * side - 0.5;
    const int    x0 = int(std::floor(u)), y0 = int(std::floor(v));
    const double ax = u - x0, ay = v - y0;
    auto texel = [&](int x, int y) {
        x = std::clamp(x, 0, int(side) - 1), y = std::clamp(y, 0, int(side) - 1);
        return double(rgba[(size_t(y) * side + size_t(x)) * 4 + k]);
    };
    return (1 - ay) * ((1 - ax) * texel(x0, y0) + ax * texel(x0 + 1, y0)) +
           ay * ((1 - ax) * texel(x0, y0 + 1) + ax * texel(x0 + 1, y0 + 1));
}

class GmCtlIconPeerTest : public PrefFixture {
protected:
    void SetUp() override {
        PrefFixture::SetUp();
        const std::string set = KvContentSet();
        ASSERT_FALSE(set.empty());
        ASSERT_TRUE(m_download.Start(set));
        // The skill image's own art (the item loader's among it) first; no
        // icon is asked for.
        uint32_t                       count = 0;
        const ContentSkillImageArtRow* rows  = ContentSkillImageArtRows(&count);
        std::vector<uint32_t>          ids;
        for (uint32_t i = 0; i < count; ++i)
            ids.push_back(rows[i].fileId);
        EXPECT_NE(std::find(ids.begin(), ids.end(), GM_CTL_ITEM_LOADER_ART), ids.end());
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

    DnLoopback              m_download;
    std::unique_ptr<CtlRig> rig;
};

TEST_F(GmCtlIconPeerTest, SkillImagePlaceholderUntilTheIconArrivesThenFadesOutWithinASecondAndAHalf) {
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
    const std::vector<uint32_t> waiting     = rig->SettledFrame();
    const uint32_t              placeholder = ContentSkillImageArtColour(GM_CTL_SK_EFFECT_PENDING_ART, 0);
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
    float    lowest = 1, midway = 0;
    std::vector<uint32_t> mid;  // a frame halfway through the fade
    for (uint32_t step = 0; step < 600 && gone < 0; ++step) {
        m_download.PumpOwn(false);
        if (arrived < 0 && InArchive(icon))
            arrived = now;
        // Once the file is in, the icon's texture is read on another thread
        // while the placeholder fades over it: the rig's clock waits for the
        // read, as a frame's time would, so that the fade's frames show the
        // icon under it however slow the machine is.
        if (arrived >= 0) {
            ASSERT_TRUE(::StepUntil([] {}, [] { return !GrTexture2dReadingFiles(); }, "the icon's texture read"));
        }
        rig->Step(100);
        now += 100;
        if (arrived < 0 && InArchive(icon))
            arrived = now;
        if (!FrameGetChild(image, GM_CTL_SKILL_IMAGE_PENDING))
            gone = now;
        else if (FrameIsValid(pending)) {
            lowest = std::min(lowest, FrameGetOpacity(pending));
            if (mid.empty() && lowest > 0.3f && lowest < 0.7f) {
                // The step that began the fade may have begun the icon's read:
                // the halfway frame is drawn once it is in.
                ASSERT_TRUE(::StepUntil([] {}, [] { return !GrTexture2dReadingFiles(); }, "the icon's texture read"));
                mid    = rig->Frame(1);
                midway = FrameGetOpacity(pending);
            }
        }
        if (arrived < 0)
            OsSleep(10);
    }
    ASSERT_GE(arrived, 0) << "the icon file never arrived; under the set's file id: "
                          << InArchive(ContentFileIdOf(iconBase));
    ASSERT_GE(gone, 0) << "the placeholder never went";
    EXPECT_LT(lowest, 0.5f) << "it faded rather than vanished";
    ASSERT_FALSE(mid.empty()) << "no frame halfway through the fade";
    EXPECT_GE(gone - arrived, 1400) << "the fade takes 1.5 s";
    EXPECT_LE(gone - arrived, 1000 + 1500 + 200) << "a second's poll, the fade and a step or two";
    // The icon now draws where the placeholder was: libsquish's decode of
    // the blocks the peer sent, laid over the frame. Below the provided-link
    // image of the top right and inside the frame's ring.
    const std::vector<uint32_t> shown = rig->SettledFrame();
    HGrTexture                  texture = nullptr;
    GmCtlSkImageGetIconCache()->Get(icon, &texture);
    ASSERT_TRUE(texture);
    const GrTexture2dView view = GrTexture2dGetView(texture);
    ASSERT_TRUE(view.ready && view.hasBits && view.format == GR_FORMAT_DXT1) << "the icon file's blocks";
    std::vector<uint8_t> rgba(size_t(view.dims.x) * view.dims.y * 4);
    squish::DecompressImage(rgba.data(), int(view.dims.x), int(view.dims.y), view.bits[0], squish::kDxt1);
    HandleClose(HandleRecOf(texture));
    const FrameRect r = FrameGetOuterRect(image);
    const double    w = r.right - r.left, h = r.top - r.bottom;
    // The largest difference of a channel from the value worked out, and
    // where: before (the placeholder's colour), halfway (the placeholder
    // over the icon by its opacity) and after (the decoded icon).
    struct Worst {
        double   by = 0;
        uint32_t x = 0, y = 0;
        void     Note(double got, double want, uint32_t px, uint32_t py) {
            if (std::abs(got - want) > by)
                by = std::abs(got - want), x = px, y = py;
        }
    } before, halfway, after;
    for (uint32_t y = 6; y < 26; ++y)
        for (uint32_t x = 8; x < 56; ++x) {
            const uint32_t px = uint32_t(r.left) + x, py = uint32_t(r.bottom) + y;
            const uint32_t icon = rig->At(shown, px, py);
            for (uint32_t k = 0; k < 3; ++k) {
                before.Note(Channel(rig->At(waiting, px, py), k), Channel(placeholder, k), x, y);
                halfway.Note(Channel(rig->At(mid, px, py), k),
                             midway * Channel(placeholder, k) + (1 - midway) * Channel(icon, k), x, y);
                after.Note(Channel(icon, k), IconSample(rgba, view.dims.x, (x + 0.5) / w, (y + 0.5) / h, k), x, y);
            }
        }
    EXPECT_LE(before.by, 4) << "waiting, at " << before.x << "," << before.y;
    EXPECT_LE(halfway.by, 4) << "at opacity " << midway << ", at " << halfway.x << "," << halfway.y;
    EXPECT_LE(after.by, 3) << "the icon against libsquish's decode, at " << after.x << "," << after.y;
    FrameDestroy(image);
}

TEST_F(GmCtlIconPeerTest, ItemIconLoaderFadesOnceTheDownloadHasStoredTheIcon) {
    // One of the set's icon files, under its base id.
    const uint32_t base = 0x2041;
    const FileId   icon = ContentFileIdOf(base);
    ASSERT_TRUE(icon);
    ASSERT_FALSE(InArchive(icon));
    FrameId       loader = 0;
    const FrameId slot   = GmCtlLoaderSlot(*rig, icon, &loader);
    DnRequestFiles(1, &base, 0);
    int64_t                arrived = -1;
    const GmCtlLoaderRun run = GmCtlLoaderFade(*rig, loader, [&](int64_t now) {
        m_download.PumpOwn(false);
        if (arrived < 0 && InArchive(icon))
            arrived = now;
        if (arrived < 0)
            OsSleep(10);
        // Long past a poll and the fade, or a minute of frames without the file.
        return arrived < 0 ? now < 60000 : now - arrived < 3000;
    });
    ASSERT_GE(arrived, 0) << "the icon file never arrived";
    GmCtlLoaderExpectFade(*rig, run, arrived);
    FrameDestroy(slot);
}

}  // namespace
