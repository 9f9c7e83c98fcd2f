// Mission pictures that come from the file peer, a process of its own serving
// the content set, through the real download controller: the control asks
// for its picture itself. The peer holds the data back (--gated) until the
// test lets it out, so that the control is seen waiting for as long as the
// test likes; then the picture as the set's writer painted it (its marked
// quarter top left), and mission 0's own picture. On llvmpipe, against
// stored pictures (tests/data/Client/Ui/Mission/*.rgb.gz, looked at once by
// a person; KV_WRITE_REFERENCE=1 writes them again).
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "Base/Os/OsSync.h"
#include "Base/Rtl/File.h"
#include "Client/Ui/UiMissionPicture.h"
#include "content/Content.h"
#include "content/ContentMissionArt.h"
#include "support/DnPeerSet.h"
#include "support/CtlRig.h"
#include "support/DnLoopback.h"
#include "support/PeerProcess.h"
#include "support/PixelReference.h"
#include "support/TempFolder.h"
#include "support/SourceTree.h"

namespace {

// The picture alone: no border, no caption.
constexpr uint32_t kMppPictureOnly = UI_MISSION_PICTURE_NO_BORDER | UI_MISSION_PICTURE_NO_CAPTION;

constexpr uint32_t kMppAt = 100, kMppSquare = 200;  // in the rig's 1280 x 720, a unit a pixel

// The compressed pictures' flat blocks decode up to 5 off in a channel; the
// pictures' colours lie far further apart.
constexpr int kMppNear = 6;

bool MppInArchive(FileId id) {
    return FileArchiveHasDefault() && FileIdExists(nullptr, id, 0);
}

std::string MppReference(const char name[]) {
    return SourceTreePath("tests/Client/Ui").string() + "/../../data/Client/Ui/Mission/" + name +
           ".rgb.gz";
}

void MppExpectLikeReference(const std::vector<uint32_t>& frame, const char name[]) {
    const std::vector<uint8_t> rgb  = PixelRgb(frame);
    const std::string          path = MppReference(name);
    ASSERT_TRUE(PixelWriteReferenceIfAsked(path, rgb));
    const std::vector<uint8_t> ref = PixelReadReference(path, rgb.size());
    ASSERT_FALSE(ref.empty()) << path;
    const PixelDifference d = PixelCompare(rgb, ref);
    EXPECT_TRUE(d.Within()) << name << ": mean " << d.mean << " largest " << d.largest;
}

class UiMissionPicturePeerTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(m_set.Start(true, true));
        PropContextSet(nullptr);
        m_rig = std::make_unique<CtlRig>();
        if (!m_rig->Ready())
            GTEST_SKIP() << "no GL ES device here";
    }
    void TearDown() override {
        if (m_control)
            FrameDestroy(m_control);
        m_rig.reset();
        m_set.Stop();
    }
    // Frames of 100 ms with the download's turn between them until done()
    // holds (false after a minute of wall time).
    template <typename Done>
    bool Frames(Done done, uint32_t most = 600) {
        for (uint32_t i = 0; i < most; ++i) {
            m_set.download.PumpOwn(false);
            m_rig->Step(100);
            if (done())
                return true;
            OsSleep(10);
        }
        return false;
    }
    // The pixel at (x, y) of the square, y up.
    uint32_t In(const std::vector<uint32_t>& frame, uint32_t x, uint32_t y) const {
        return m_rig->At(frame, kMppAt + x, kMppAt + y) | 0xFF000000;
    }
    // The square's quarters: the writer's mark top left, its colour elsewhere.
    void ExpectPicture(const std::vector<uint32_t>& frame, uint32_t fileId) {
        const ContentMissionArtRow* row = ContentMissionArtFind(fileId);
        ASSERT_TRUE(row);
        const struct {
            uint32_t x, y, want;
        } quarters[] = {{50, 150, row->mark}, {150, 150, row->colour}, {50, 50, row->colour}, {150, 50, row->colour}};
        for (const auto& q : quarters)
            EXPECT_TRUE(PixelNear(In(frame, q.x, q.y), q.want, kMppNear))
                << fileId << " at " << q.x << "," << q.y << std::hex << ": " << In(frame, q.x, q.y) << " for "
                << q.want;
        // Edge to edge: the picture's first and last pixels inside the square, black just outside.
        EXPECT_TRUE(PixelNear(In(frame, 0, 199), row->mark, kMppNear));
        EXPECT_TRUE(PixelNear(In(frame, 199, 0), row->colour, kMppNear));
        EXPECT_EQ(m_rig->At(frame, kMppAt - 1, kMppAt + 100) | 0xFF000000, 0xFF000000u);
        EXPECT_EQ(m_rig->At(frame, kMppAt + kMppSquare, kMppAt + 100) | 0xFF000000, 0xFF000000u);
    }

    DnPeerSet m_set;
    std::unique_ptr<CtlRig> m_rig;
    FrameId                 m_control = 0;
};

TEST_F(UiMissionPicturePeerTest, ThePictureShowsOnceThePeerHasDeliveredIt) {
    const uint32_t picture = UiMissionPictureFileId(1);
    ASSERT_TRUE(ContentMissionArtFind(picture)) << "mission 1 names one of the set's mission pictures";
    ASSERT_FALSE(MppInArchive(picture));

    m_control = FrameCreate(0, kMppPictureOnly, 0, UiMissionPictureProc, 1, nullptr);
    ASSERT_TRUE(m_control);
    FrameSetRect(m_control, {float(kMppAt), float(kMppAt)}, {float(kMppSquare), float(kMppSquare)});
    FrameShow(m_control, 1);
    FrameLayoutPass();
    // Two seconds with the data held back: the file cannot come, and the
    // square shows what a picture not yet loaded shows.
    EXPECT_FALSE(Frames([] { return false; }, 20));
    EXPECT_FALSE(MppInArchive(picture));
    const std::vector<uint32_t> waiting = m_rig->SettledFrame();
    MppExpectLikeReference(waiting, "MissionPictureWaiting");
    const ContentMissionArtRow* row = ContentMissionArtFind(picture);
    EXPECT_FALSE(PixelNear(In(waiting, 150, 50), row->colour, 24)) << "no picture before its file";

    // The data let out: the control's own request brings the file, and the
    // square shows it without being told.
    ASSERT_TRUE(m_set.Release(UINT64_MAX / 2));
    ASSERT_TRUE(Frames([&] { return MppInArchive(picture); })) << "the file never arrived";
    ASSERT_TRUE(Frames([&] { return PixelNear(In(m_rig->Frame(1), 150, 50), row->colour, kMppNear); }, 50))
        << "the stored picture is never drawn";
    const std::vector<uint32_t> arrived = m_rig->SettledFrame();
    ExpectPicture(arrived, picture);
    MppExpectLikeReference(arrived, "MissionPictureArrived");

    // Mission 0 shows its own picture, asked for in turn.
    ASSERT_FALSE(MppInArchive(UI_MISSION_PICTURE_DEFAULT));
    FrameSendMsg(m_control, UI_MISSION_PICTURE_MSG_SHOW, 0, 0);
    ASSERT_TRUE(Frames([&] { return MppInArchive(UI_MISSION_PICTURE_DEFAULT); })) << "164483 never arrived";
    const ContentMissionArtRow* own = ContentMissionArtFind(UI_MISSION_PICTURE_DEFAULT);
    ASSERT_TRUE(own);
    ASSERT_TRUE(Frames([&] { return PixelNear(In(m_rig->Frame(1), 150, 50), own->colour, kMppNear); }, 50));
    const std::vector<uint32_t> missionZero = m_rig->SettledFrame();
    ExpectPicture(missionZero, UI_MISSION_PICTURE_DEFAULT);
    MppExpectLikeReference(missionZero, "MissionPictureZero");
}

}  // namespace
