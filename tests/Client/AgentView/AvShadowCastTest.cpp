// The set's own characters casting their shadows in the agent scene
// (support/AgentScene) on Mesa's llvmpipe: the player's composite character
// and eleven of the set's monsters on the lake's shore, drawn as the game
// draws them, the shadows made by the character views themselves. In mode 3
// the controlled player and the eight nearest it cast their own shape and
// the three farthest are blobs; in mode 4 all twelve cast their shape. (The
// blob's size is the model's body cylinder, which the set's character
// skeletons lack: their blobs have no size and show nothing.) Each frame is held to a stored picture (tests/data/Client/AgentView/
// ShadowsCast3 and ShadowsCast4, looked at by a person; KV_WRITE_REFERENCE=1
// writes them again); a rendered shadow left out is caught.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "Client/AgentView/AvApi.h"
#include "Client/AgentView/AvCharView.h"
#include "Client/AgentView/AvShadow.h"
#include "Engine/Agent/Agent.h"
#include "Engine/Map/Map.h"
#include "Engine/Map/Overlay/MapOverlay.h"
#include "content/Content.h"
#include "support/AgentScene.h"
#include "support/PixelReference.h"
#include "support/SourceTree.h"

namespace {

// The crowd round the player, by distance from it: 89, 108, 143, 175, 194,
// 219, 238 (with the scene's monster at 163 the eight nearest), then 268,
// 303 and 328.
const std::vector<Vec2> kScCrowd = {{80, -40},   {-60, -90},  {140, -30},  {-170, -40}, {40, -190},
                                    {200, -90},  {-200, -130}, {120, -240}, {-90, -290}, {260, -200}};
constexpr uint32_t kScWidth = 480, kScHeight = 360;

class AvShadowCastTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { s_archive = new AgentSceneArchive({AV_SHADOW_BLOB_TEXTURE}); }
    static void TearDownTestSuite() {
        delete s_archive;
        s_archive = nullptr;
    }
    static std::string Reference(const char* name) {
        return (SourceTreePath("tests/Client/AgentView") / "../../data/Client/AgentView" / name).string();
    }
    static std::vector<uint32_t> Agents() {
        std::vector<uint32_t> ids = {AGENT_SCENE_PLAYER_AGENT, AGENT_SCENE_MONSTER_AGENT};
        for (uint32_t i = 0; i < kScCrowd.size(); ++i)
            ids.push_back(AGENT_SCENE_CROWD_AGENT + i);
        return ids;
    }

    // The scene in the mode, looked down on from above the crowd; `act`
    // runs before the frame that is read. The frame as RGB, and each
    // agent's shadow group (-1 a blob, -2 no shadow).
    std::vector<uint8_t> Draw(uint32_t mode, std::vector<int32_t>* groups,
                              const std::function<void()>& act = nullptr) {
        struct Mode {
            uint32_t kept = AvShadowGetMode();
            explicit Mode(uint32_t m) { AvShadowSetMode(m); }
            ~Mode() { AvShadowSetMode(kept); }
        } scoped(mode);
        AgentSceneSetup setup;
        setup.world.ringRadius = 0;
        setup.world.width      = kScWidth;
        setup.world.height     = kScHeight;
        setup.crowd            = kScCrowd;
        AgentScene scene(*s_archive, setup);
        EXPECT_TRUE(scene.Ready()) << scene.Error();
        if (!scene.Ready())
            return {};
        const Vec3 p      = scene.Player();
        const Vec3 target = {p.x + 30, p.y - 80, p.z};
        scene.World()->SetCamera({target.x, target.y - 160, target.z - 620}, target);
        for (uint32_t i = 0; i < scene.World()->Setup().steps; ++i) {
            AgentMsgTime(50);
            AgentTick(50);
            scene.Frame(false);
        }
        if (act)
            act();
        std::vector<uint8_t> rgb = PixelRgb(scene.Frame(true));
        groups->clear();
        for (uint32_t id : Agents()) {
            const CAvChar* v = AvCharFind(id);
            groups->push_back(v && v->m_shadow ? AvShadowTestGroup(v->m_shadow) : -2);
        }
        return rgb;
    }
    static PixelDifference Compare(const std::vector<uint8_t>& rgb, const char* name) {
        EXPECT_TRUE(PixelWriteReferenceIfAsked(Reference(name), rgb));
        if (std::getenv("KV_WRITE_REFERENCE"))
            PixelWritePng(std::string("/tmp/") + name + ".png", kScWidth, kScHeight, rgb);
        const std::vector<uint8_t> ref = PixelReadReference(Reference(name), rgb.size());
        EXPECT_FALSE(ref.empty()) << name;
        return ref.empty() ? PixelDifference{1e9, 255} : PixelCompare(rgb, ref);
    }

    static inline AgentSceneArchive* s_archive = nullptr;
};

// Mode 3: the controlled player (first) and the eight nearest it take the
// nine textures, the three farthest (the last three of the crowd) are blobs.
TEST_F(AvShadowCastTest, TheSetsCharactersInModeThreeCastTheirShapeOrABlobAsTheirPicture) {
    std::vector<int32_t>       groups;
    const std::vector<uint8_t> three = Draw(3, &groups);
    ASSERT_FALSE(three.empty());
    const std::vector<int32_t> want = {0, 0, 0, 0, 0, 0, 0, 0, 0, -1, -1, -1};
    EXPECT_EQ(groups, want);
    const PixelDifference d = Compare(three, "ShadowsCast3.rgb.gz");
    EXPECT_TRUE(d.Within()) << "mean " << d.mean << ", largest " << d.largest;

    // The check can fail: the nearest monster's rendered shadow left out.
    const std::vector<uint8_t> faulty = Draw(3, &groups, [] {
        MapOverlaySetHidden(AvShadowTestDecal(AvCharFind(AGENT_SCENE_CROWD_AGENT)->m_shadow));
    });
    const std::vector<uint8_t> ref = PixelReadReference(Reference("ShadowsCast3.rgb.gz"), faulty.size());
    EXPECT_FALSE(PixelCompare(faulty, ref).Within()) << "a missing shadow is not caught";
}

// Mode 4: all twelve cast their own shape, the three farthest too.
TEST_F(AvShadowCastTest, TheSetsCharactersInModeFourAllCastTheirShapeAsTheirPicture) {
    std::vector<int32_t>       groups;
    const std::vector<uint8_t> four = Draw(4, &groups);
    ASSERT_FALSE(four.empty());
    EXPECT_EQ(groups, std::vector<int32_t>(12, 0));
    const PixelDifference d = Compare(four, "ShadowsCast4.rgb.gz");
    EXPECT_TRUE(d.Within()) << "mean " << d.mean << ", largest " << d.largest;
    const std::vector<uint8_t> three = PixelReadReference(Reference("ShadowsCast3.rgb.gz"), four.size());
    ASSERT_FALSE(three.empty());
    EXPECT_FALSE(PixelCompare(four, three).Within()) << "the farthest three cast their shape, not a blob";
}

}  // namespace
