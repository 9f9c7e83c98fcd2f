// A mannequin dressed with a piece whose files come from the file peer (a
// process of its own serving the content set, its data held back until the
// test lets it out) through the real download controller, whose archive
// holds every player part but the chest piece's: the piece's files are asked
// for at the urgent flag; on llvmpipe the mannequin stands without the piece
// while they are held back, just as one dressed with nothing, and with it
// once the archive holds them, just as one dressed when they were already
// there; the views hand it over only within 5000 units of the camera.
#include "AvCharViewRig.h"

#include <unistd.h>

#include <array>
#include <cstdio>

#include "Base/Os/OsSync.h"
#include "Client/AgentView/AvMannequin.h"
#include "Client/Download/DnApi.h"
#include "Net/FileCli/FcApi.h"
#include "content/ContentGroundModels.h"
#include "content/ContentOverlay.h"
#include "support/DnPeerSet.h"
#include "support/DnLoopback.h"
#include "support/PeerProcess.h"
#include "support/StepUntil.h"

namespace {

struct MpRequest {
    std::vector<uint32_t> ids;
    uint32_t              fcFlags;
};
std::vector<MpRequest> g_mpRequests;

// The file client itself, its requests written down on their way.
uint32_t MpRequestProc(const uint32_t ids[], uint32_t count, uint32_t flags) {
    g_mpRequests.push_back({std::vector<uint32_t>(ids, ids + count), flags});
    return FcRequest(ids, count, flags);
}
const DnFileClient kMpClient = {nullptr,      nullptr,    FcPump,         MpRequestProc, FcRequestProgramFile,
                                FcCancelTask, FcGetState, FcGetTaskState, FcGetProgress, FcSetMode};

bool MpIsChestPiece(const char name[]) {
    char part[32], texture[32];
    std::snprintf(part, sizeof(part), "player-part-%02u-", CONTENT_PLAYER_CHEST_ARMOUR);
    std::snprintf(texture, sizeof(texture), "player-texture-%02u", CONTENT_PLAYER_CHEST_ARMOUR);
    // The chest is the set's dyed piece: its mask comes with it.
    return std::string(name).starts_with(part) || std::string(name).starts_with(texture) ||
           std::string(name).starts_with("player-dye-mask");
}

bool MpInArchive(uint32_t fileId) {
    return FileArchiveHasDefault() && FileIdExists(nullptr, fileId, 0);
}

// Pixels of which some channel moved by more than a compressed texture's noise.
uint32_t MpPixelsChanged(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
    uint32_t changed = 0;
    for (size_t i = 0; i + 2 < a.size() && i + 2 < b.size(); i += 3)
        changed += std::abs(a[i] - b[i]) > 24 || std::abs(a[i + 1] - b[i + 1]) > 24 || std::abs(a[i + 2] - b[i + 2]) > 24;
    return changed;
}

class AvMannequinPeerTest : public AvViewDrawnRig {
protected:
    void SetUp() override {
        ASSERT_TRUE(m_set.Start(true, true));
        g_mpRequests.clear();
        DnSetFileClient(&kMpClient);
        PropContextSet(nullptr);
        AvViewDrawnRig::SetUp();
    }
    void TearDown() override {
        AvViewDrawnRig::TearDown();
        DnSetFileClient(nullptr);
        m_set.Stop();
    }
    bool StoredAtSetUp(const ContentPlayerPartRow& row) const override { return !MpIsChestPiece(row.name); }

    // The download's turn and a frame of the views.
    void Frame() {
        m_set.download.PumpOwn(false);
        Render();
    }
    // Models the views hand to the frame with the camera at `eye`.
    uint32_t Handed(const Vec3& eye) {
        AvSetCamera(eye, {m_at.x, m_at.y, 0});
        return Render();
    }
    // The mannequin from the side at its own scale.
    std::vector<uint8_t> Picture() { return Draw(m_at, 330 * AV_MANNEQUIN_SCALE, 66 * AV_MANNEQUIN_SCALE); }

    DnPeerSet m_set;
    Vec3           m_at{};
    const uint32_t appearance = CharAppearanceOf({0, 0, 0, 5, 0, 0, 0, 0});
};

TEST_F(AvMannequinPeerTest, APieceServedAfterTheRequestGoesOnOnceItsFilesArrive) {
    m_at                           = {m_centre.x, m_centre.y, 0};
    const float                   at[3] = {m_at.x, m_at.y, m_at.z};
    const uint32_t                chest = ContentPlayerPartId(CONTENT_PLAYER_CHEST_ARMOUR, 5);
    const std::array<uint32_t, 5> none{}, pieces{chest, 0, 0, 0, 0};
    AvMannequinPlace(3, at, 1, 0);
    // What the agent view asked for as it started (its shadow, footprint and
    // selection marker textures, the items' sparkle and spawn effect and the
    // map flags' and target cursor's models, which no manifest lists) is not
    // the mannequin's; the markers' art, the items' models and the flag and
    // cursor models (files 88379 to 88387) are among it.
    std::vector<uint32_t> started = {CONTENT_SELECT_MARKER_DASHED_FILE, CONTENT_SELECT_MARKER_PLAIN_FILE,
                                     CONTENT_SPARKLE_MODEL_FILE, CONTENT_SPAWN_MODEL_FILE};
    for (uint32_t model = 88379; model <= 88387; ++model)
        started.push_back(model);
    for (uint32_t art : started) {
        bool asked = false;
        for (const MpRequest& r : g_mpRequests)
            asked |= std::find(r.ids.begin(), r.ids.end(), art) != r.ids.end();
        EXPECT_TRUE(asked) << "the view's start asks for file " << art;
    }
    g_mpRequests.clear();

    // Dressed with nothing: what the mannequin is without its piece.
    AvMannequinSet(3, appearance, 0, none.data(), none.data(), none.data());
    const std::vector<uint8_t> bare = Picture();
    ASSERT_EQ(bare.size(), size_t(W) * H * 3);
    ASSERT_TRUE(g_mpRequests.empty());

    // Dressed with the chest piece: one urgent request for the piece's files,
    // none of which the archive holds.
    AvMannequinSet(3, appearance, 1, pieces.data(), none.data(), none.data());
    ASSERT_EQ(g_mpRequests.size(), 1u);
    EXPECT_EQ(g_mpRequests[0].fcFlags, FC_PRIORITY_URGENT);
    std::vector<uint32_t> chestFiles;
    uint32_t                    rowCount = 0;
    const ContentPlayerPartRow* rows     = ContentPlayerPartRows(&rowCount);
    for (uint32_t i = 0; i < rowCount; ++i)
        if (MpIsChestPiece(rows[i].name))
            chestFiles.push_back(ContentFileIdOf(rows[i].baseId));
    const std::vector<uint32_t> asked = g_mpRequests[0].ids;
    ASSERT_FALSE(asked.empty());
    for (uint32_t id : asked) {
        EXPECT_NE(std::find(chestFiles.begin(), chestFiles.end(), id), chestFiles.end()) << std::hex << id;
        ASSERT_FALSE(MpInArchive(id)) << std::hex << id;
    }

    // Held back at the peer: the files cannot come, and the mannequin stands
    // as one dressed with nothing.
    for (int i = 0; i < 20; ++i) {
        Frame();
        OsSleep(10);
    }
    ASSERT_FALSE(std::any_of(asked.begin(), asked.end(), MpInArchive)) << "data came through the gate";
    const std::vector<uint8_t> held = Picture();
    const PixelDifference      waiting = PixelCompare(held, bare);
    EXPECT_TRUE(waiting.Within()) << "the piece shown before its files: mean " << waiting.mean << ", largest "
                                  << waiting.largest;
    EXPECT_EQ(MpPixelsChanged(held, bare), 0u) << "the piece shown before its files";

    // Let out: the files come, and the piece goes on by itself.
    ASSERT_TRUE(m_set.Release(UINT64_MAX / 2));
    ASSERT_TRUE(StepUntil([&] { Frame(); }, [&] { return std::all_of(asked.begin(), asked.end(), MpInArchive); },
                          "the chest piece's files in the archive"));
    const std::vector<uint8_t> dressed = Picture();
    EXPECT_FALSE(PixelCompare(dressed, bare).Within()) << "the piece never went on";
    // The piece's bands over the chest, about 300 pixels at this size.
    EXPECT_GT(MpPixelsChanged(dressed, bare), 150u) << "the piece never went on";

    // Dressed again now that the archive holds the files: the same picture.
    AvMannequinSet(3, appearance, 1, pieces.data(), none.data(), none.data());
    const PixelDifference same = PixelCompare(Picture(), dressed);
    EXPECT_TRUE(same.Within()) << "mean " << same.mean << ", largest " << same.largest;

    // Handed to the frame only within 5000 units of the camera.
    const struct {
        float distance;
        bool  handed;
    } cases[] = {{800, true}, {4990, true}, {5010, false}, {20000, false}};
    for (const auto& c : cases)
        EXPECT_EQ(Handed({m_at.x + c.distance, m_at.y, 0}) > 0, c.handed) << c.distance;
}

}  // namespace
