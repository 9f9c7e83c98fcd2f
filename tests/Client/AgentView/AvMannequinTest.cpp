// Mannequins over the content set's player parts: dressed in a player
// composite with the server's pieces, the pieces' files asked of the download
// controller at its urgent flag (the file client's requests recorded), drawn
// with the views only within 5000 units of the camera; indices past the
// table and piece counts past the message's arrays (server words) are logged
// and go no further, and a mannequin still dressed when the views are
// cleared is released (the fixture checks no composite is left).
#include "AvCharViewRig.h"

#include <array>
#include <cstdio>

#include "Client/AgentView/AvMannequin.h"
#include "Client/Download/DnApi.h"
#include "Net/FileCli/FcApi.h"

namespace {

struct MnqRequest {
    std::vector<uint32_t> ids;
    uint32_t              fcFlags;
};
std::vector<MnqRequest>* s_mnqRequests;

// The file client as the download controller sees it: only its requests.
const DnFileClient kMnqRecorder = {
    [](HArchive, HArchive, uint32_t) {},
    [] {},
    [] {},
    [](const uint32_t ids[], uint32_t count, uint32_t flags) {
        s_mnqRequests->push_back({std::vector<uint32_t>(ids, ids + count), flags});
        return uint32_t(s_mnqRequests->size());
    },
    [] { return 0u; },
    [](uint32_t) {},
    [](uint32_t*) { return 0u; },
    [](uint32_t) { return 0u; },
    [](FcProgress*) { return 0u; },
    [](uint32_t) {},
};

class AvMannequinTest : public AvCharViewTest {
protected:
    void SetUp() override {
        AvCharViewTest::SetUp();
        s_mnqRequests = &requests;
        DnEnable(1);
        DnSetFileClient(&kMnqRecorder);
    }
    void TearDown() override {
        // The controller keeps no request of the urgent kind (none is
        // cancelable); it only still counts one as outstanding, which no test
        // of this program asks.
        DnSetFileClient(nullptr);
        DnEnable(0);
        s_mnqRequests = nullptr;
        AvCharViewTest::TearDown();
    }
    // The models the views hand to the frame with the camera at `eye`.
    uint32_t Drawn(const Vec3& eye) {
        AvSetCamera(eye, {m_centre.x, m_centre.y, 0});
        return Render();
    }
    std::vector<MnqRequest> requests;
    const uint32_t          appearance = CharAppearanceOf({0, 0, 0, 5, 0, 0, 0, 0});
};

TEST_F(AvMannequinTest, ADressedMannequinAsksForItsPiecesAndIsDrawnOnlyNearTheCamera) {
    const uint32_t                 chest = ContentPlayerPartId(CONTENT_PLAYER_CHEST_ARMOUR, 5);
    const std::array<uint32_t, 5> ids{chest, 0, 0, 0, 0}, colours{}, dyes{};
    const float                    at[3] = {m_centre.x, m_centre.y, 0};
    AvMannequinPlace(3, at, 0, 1);
    EXPECT_EQ(Drawn({m_centre.x, m_centre.y - 300, -400}), 0u) << "placed, not yet dressed";
    AvMannequinSet(3, appearance, 1, ids.data(), colours.data(), dyes.data());
    const HModel model = AvMannequinGetModel(3);
    ASSERT_TRUE(model);
    EXPECT_EQ(ModelGetScale(model), 2.5f);

    // One request, urgent, naming the chest piece's files as the set wrote them.
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].fcFlags, FC_PRIORITY_URGENT);
    uint32_t                    rowCount = 0;
    const ContentPlayerPartRow* rows     = ContentPlayerPartRows(&rowCount);
    char part[32], texture[32];
    std::snprintf(part, sizeof(part), "player-part-%02u-", CONTENT_PLAYER_CHEST_ARMOUR);
    std::snprintf(texture, sizeof(texture), "player-texture-%02u", CONTENT_PLAYER_CHEST_ARMOUR);
    std::vector<uint32_t> chestFiles;
    for (uint32_t i = 0; i < rowCount; ++i)
        if (std::string(rows[i].name).starts_with(part) || std::string(rows[i].name).starts_with(texture) ||
            std::string(rows[i].name).starts_with("player-dye-mask"))  // the chest is the set's dyed piece
            chestFiles.push_back(ContentFileIdOf(rows[i].baseId));
    EXPECT_FALSE(requests[0].ids.empty());
    for (uint32_t id : requests[0].ids)
        EXPECT_NE(std::find(chestFiles.begin(), chestFiles.end(), id), chestFiles.end()) << std::hex << id;

    // Within 5000 units of the camera it is drawn; beyond, not.
    const struct {
        float distance;
        bool  drawn;
    } cases[] = {{500, true}, {4990, true}, {5010, false}, {9000, false}};
    for (const auto& c : cases)
        EXPECT_EQ(Drawn({m_centre.x, m_centre.y - c.distance, 0}) > 0, c.drawn) << c.distance;

    // Removed: nothing left to draw.
    AvMannequinRemove(3);
    EXPECT_FALSE(AvMannequinGetModel(3));
    EXPECT_EQ(Drawn({m_centre.x, m_centre.y - 300, -400}), 0u);
}

// Server words: index 64 and past is logged and changes nothing; a count past
// the message's five pieces is cut to them (reading on would leave the
// arrays: AddressSanitizer would stop the test).
TEST_F(AvMannequinTest, IndicesPastTheTableAndCountsPastThePiecesAreLogged) {
    LogCapture                     lines;
    const std::array<uint32_t, 5> ids{}, colours{}, dyes{};
    const float                    at[3] = {m_centre.x, m_centre.y, 0};
    AvMannequinSet(64, appearance, 1, ids.data(), colours.data(), dyes.data());
    AvMannequinPlace(70, at, 1, 0);
    AvMannequinRemove(1000);
    EXPECT_EQ(lines.Count(u"mannequin 64 dressed: the table holds 64; ignored"), 1u);
    EXPECT_EQ(lines.Count(u"mannequin 70 placed: the table holds 64; ignored"), 1u);
    EXPECT_EQ(lines.Count(u"mannequin 1000 removed: the table holds 64; ignored"), 1u);
    EXPECT_FALSE(AvMannequinGetModel(63));
    EXPECT_TRUE(requests.empty());

    AvMannequinPlace(63, at, 1, 0);
    AvMannequinSet(63, appearance, 9, ids.data(), colours.data(), dyes.data());
    EXPECT_EQ(lines.Count(u"mannequin 63 dressed with 9 pieces; the message carries 5"), 1u);
    EXPECT_TRUE(AvMannequinGetModel(63));
    // Left dressed: clearing the views releases it.
}

}  // namespace
