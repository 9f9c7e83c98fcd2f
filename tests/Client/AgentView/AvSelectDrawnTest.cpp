// Selection markers laid on the set's map as ground overlays, drawn on Mesa's
// llvmpipe in the agent scene (support/AgentScene) from the set's marker art:
// a hostile monster selected and a gadget of the set's prop marked as the
// target. Each marker's pixels (what the frame gains over the same scene
// without a selection) stand round the point where glm projects its view's
// ground point and are the ground blended towards the view's marker colour
// (a hostile name's red at 192 for the selected monster, the gadget's green
// at 96 for a target); the frame is held to a stored picture
// (tests/data/Client/AgentView/SelectMarkers.rgb.gz, looked at once by a
// person; KV_WRITE_REFERENCE=1 writes it again), and each deliberate fault is
// caught: no markers, the gadget not marked, the monster gone from its
// marker, the monster's marker in another colour, the dashed art where the
// view loads the plain one. A walking view takes its marker along.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "Client/AgentView/AvApi.h"
#include "Client/AgentView/AvGadget.h"
#include "Client/AgentView/AvSelect.h"
#include "Client/Char/Cli/ChCliApi.h"
#include "Client/Gadget/Cli/GdCliInt.h"
#include "Base/Rtl/Handle.h"
#include "Client/AgentView/AvAgent.h"
#include "Client/AgentView/AvMgr.h"
#include "Engine/Map/Overlay/MapOverlay.h"
#include "support/CharClasses.h"
#include "Engine/Agent/Agent.h"
#include "Engine/Agent/AgentInt.h"
#include "Engine/Map/Map.h"
#include "content/Content.h"
#include "support/AgentScene.h"
#include "support/GrGlm.h"
#include "support/PixelReference.h"
#include "support/WorldScenePicture.h"
#include "support/SourceTree.h"

namespace {

constexpr AgentId kSdGadget = 5;
constexpr Vec2    kSdShift{0, -60};
// The monster's team: not the player's, so the monster is hostile.
constexpr uint32_t kSdFoeTeam = 1;

// What a frame gains over another: the pixels with a channel more than 24
// steps off, round a screen point.
struct SdCluster {
    double   x = 0, y = 0;  // centroid
    uint32_t n = 0;
    double   red = 0, green = 0, blue = 0;  // mean of the marked frame's channels there
    // The pixels as the ground blended towards the colour c: the weight each
    // pixel's `from` channel gives (found - ground) / (c - ground), and how
    // far the other two channels are from that blend (means).
    double weight = 0, off = 0, peak = 0;
};

// A ground point of the scene.
struct SdSpot {
    Vec2  at;
    float z;
};

class AvSelectDrawnTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { s_archive = new AgentSceneArchive; }
    static void TearDownTestSuite() {
        delete s_archive;
        s_archive = nullptr;
    }
    void TearDown() override { GadgetCliContext()->m_defs.clear(); }

    static std::string Reference() {
        return (SourceTreePath("tests/Client/AgentView") / "../../data/Client/AgentView/SelectMarkers.rgb.gz")
            .string();
    }

    // The scene without the set's target ring, a targetable gadget of the
    // set's prop model (body radius 20) on the monster's other side, seen
    // from above; `act` runs once the views stand, `walk` after half the
    // steps; the frame after the steps.
    std::vector<uint8_t> Draw(const std::function<void(AgentScene&)>& act,
                              const std::function<void(AgentScene&)>& walk = nullptr) {
        AgentSceneSetup setup;
        setup.world.ringRadius = 0;
        // The monster is made here, of another team than the player's.
        setup.monster = false;
        // The characters on the near slope, where the camera sees the ground
        // round their feet (beyond the crest it falls away out of sight).
        setup.shift = kSdShift;
        // The views' models are left out of the frame: a marker is as wide
        // as its view's body, which covers it from above. The markers are
        // the map's overlays and are drawn with the ground all the same.
        setup.world.collect = [](float dt, TArray<HGrModel>* list, uint32_t* first, uint32_t* count) {
            AvRender(dt, list, first, count);
            for (uint32_t i = 0; i < list->Count(); ++i)
                HandleClose(HandleRecOf((*list)[i]));
            list->SetCount(0);
            *first = *count = 0;
        };
        // Nor their shadows, which would lie over the markers as the bodies
        // would; the mode comes back once the scene is gone.
        AgentSceneShadowsOff shadowsOff;
        AgentScene scene(*s_archive, setup);
        EXPECT_TRUE(scene.Ready()) << scene.Error();
        if (!scene.Ready())
            return {};
        GadgetCliContext()->m_defs = {{ContentFileIdOf(WORLD_SCENE_PROP), 0x2, 100, nullptr}};
        const Vec2 p = {scene.Player().x + kSdShift.x, scene.Player().y + kSdShift.y};
        // The points and the ground under them, while the map is there.
        gadgetAt  = {{p.x + 110, p.y + 120}, 0};
        monsterAt = {{p.x - 110, p.y + 120}, 0};
        walkedTo  = {{p.x - 150, p.y}, 0};
        for (SdSpot* spot : {&gadgetAt, &monsterAt, &walkedTo})
            spot->z = MapGetTerrainAltitude({spot->at.x, spot->at.y, 0});
        AgentCreateParams a{};
        a.id          = kSdGadget;
        a.agentDef    = KV_AGENTDEF_CHAR;
        a.point       = {gadgetAt.at, 0, nullptr};
        a.facing      = {0, 1};
        a.facingMode  = 1;
        a.maxSpeed    = 400;
        a.moveSpeed   = 1;
        a.targetPoint = a.segmentPoint = PathPointInvalid();
        EXPECT_TRUE(AgentMsgCreate(a));
        AvGadgetCreate(kSdGadget, 0);
        a.id        = AGENT_SCENE_MONSTER_AGENT;
        a.point     = {monsterAt.at, 0, nullptr};
        a.teamToken = kSdFoeTeam;
        EXPECT_TRUE(AgentMsgCreate(a));
        AvCharCreate(AGENT_SCENE_MONSTER_AGENT, CHAR_CLASS_MONSTER_BASE | 1);
        EXPECT_EQ(CharCliAgentGetAllegiance(AGENT_SCENE_MONSTER_AGENT), 3u) << "the monster is hostile";
        CAvGadget* gadget = AvGadgetFind(kSdGadget);
        EXPECT_TRUE(gadget && gadget->m_model);
        if (!gadget)
            return {};
        gadgetRadius = gadget->BodyRadius();
        // Looking down on the two from behind the player.
        const float mid = (monsterAt.z + gadgetAt.z) / 2;
        target          = {p.x, p.y + 120, mid};
        eye             = {p.x, p.y - 40, mid - 420};
        scene.World()->SetCamera(eye, target);
        const uint32_t steps = scene.World()->Setup().steps;
        act(scene);
        for (uint32_t i = 0; i < steps; ++i) {
            if (walk && i == steps / 2)
                walk(scene);
            // The agents' clock with the frames', as the game ticks them.
            AgentMsgTime(50);
            AgentTick(50);
            scene.Frame(false);
        }
        return PixelRgb(scene.Frame(true));
    }

    // Where glm puts a ground point of the scene's camera (the world scene's
    // 60-degree window at the game view's reach).
    glm::dvec2 Project(const SdSpot& spot) const {
        const WorldSceneSetup w = AgentSceneSetup{}.world;
        const double          halfWidth  = w.depth * std::tan(3.14159265358979 / 6);
        const double          halfHeight = halfWidth * w.height / w.width;
        return GlmScreenPoint(eye, target, {0, 0, -1}, halfWidth, halfHeight, w.depth, w.width, w.height,
                              {spot.at.x, spot.at.y, spot.z});
    }

    // The pixels of `marked` more than 24 steps off `plain` within `reach`
    // pixels of the point; with a colour (0xRRGGBB) their blend towards it.
    static SdCluster Gained(const std::vector<uint8_t>& plain, const std::vector<uint8_t>& marked, glm::dvec2 at,
                            double reach, uint32_t colour = 0) {
        const int towards[3] = {int(colour >> 16 & 0xFF), int(colour >> 8 & 0xFF), int(colour & 0xFF)};
        const uint32_t w = WorldSceneSetup{}.width, h = WorldSceneSetup{}.height;
        SdCluster      c;
        for (uint32_t y = 0; y < h; ++y)
            for (uint32_t x = 0; x < w; ++x) {
                if (std::hypot(x + 0.5 - at.x, y + 0.5 - at.y) > reach)
                    continue;
                const size_t i     = (size_t(y) * w + x) * 3;
                int          worst = 0;
                for (int k = 0; k < 3; ++k)
                    worst = std::max(worst, std::abs(int(plain[i + k]) - int(marked[i + k])));
                if (worst <= 24)
                    continue;
                c.x += x + 0.5, c.y += y + 0.5, ++c.n;
                c.red += marked[i], c.green += marked[i + 1], c.blue += marked[i + 2];
                if (!colour)
                    continue;
                // The weight from the channel the colour moves furthest.
                int from = 0;
                for (int k = 1; k < 3; ++k)
                    if (std::abs(towards[k] - plain[i + k]) > std::abs(towards[from] - plain[i + from]))
                        from = k;
                const double weight =
                    double(marked[i + from] - plain[i + from]) / double(towards[from] - plain[i + from]);
                c.weight += weight;
                c.peak = std::max(c.peak, weight);
                for (int k = 0; k < 3; ++k)
                    if (k != from)
                        c.off += std::abs(plain[i + k] + (towards[k] - plain[i + k]) * weight - marked[i + k]) / 2;
            }
        if (c.n)
            c.x /= c.n, c.y /= c.n, c.red /= c.n, c.green /= c.n, c.blue /= c.n, c.weight /= c.n, c.off /= c.n;
        return c;
    }

    static inline AgentSceneArchive* s_archive = nullptr;
    Vec3                             eye{}, target{};
    SdSpot                           gadgetAt{}, monsterAt{}, walkedTo{};
    float                            gadgetRadius = 0;
};

TEST_F(AvSelectDrawnTest, MarkersLieUnderTheSelectedMonsterAndTheTargetedGadget) {
    const auto select = [](AgentScene&) {
        AvSelectSetState(AGENT_SCENE_MONSTER_AGENT, 0);
        AvSelectSetMarked(kSdGadget);
    };
    const std::vector<uint8_t> plain  = Draw([](AgentScene&) {});
    const std::vector<uint8_t> marked = Draw(select);
    ASSERT_FALSE(plain.empty() || marked.empty());
    if (std::getenv("KV_WRITE_REFERENCE")) {
        ASSERT_TRUE(PixelWriteReferenceIfAsked(Reference(), marked));
        const WorldSceneSetup w;
        PixelWritePng("/tmp/SelectMarkers.png", w.width, w.height, marked);
    }
    EXPECT_EQ(gadgetRadius, 20.0f) << "the prop's body gives the gadget's marker its size";

    const glm::dvec2 monster = Project(monsterAt), gadget = Project(gadgetAt);
    const SdCluster  m = Gained(plain, marked, monster, 30, 0xFF0000), g = Gained(plain, marked, gadget, 30, 0x00FF00);
    ASSERT_GT(m.n, 40u) << "the selected monster's marker shows";
    ASSERT_GT(g.n, 40u) << "the targeted gadget's marker shows";
    EXPECT_NEAR(m.x, monster.x, 4.0);
    EXPECT_NEAR(m.y, monster.y, 4.0);
    EXPECT_NEAR(g.x, gadget.x, 4.0);
    EXPECT_NEAR(g.y, gadget.y, 4.0);
    // Each marker is the ground blended towards its colour: a hostile name's
    // red for the monster, green for the gadget. Both are the plain art
    // (its band at alpha 128) laid twice, each layer at the colour's alpha:
    // at most 1 - (1 - 128/255 x alpha/255)^2 of the colour, reached inside
    // the band; selected 192, a target 96.
    const auto twice = [](double alpha) { return 1 - std::pow(1 - 128.0 / 255 * alpha / 255, 2); };
    const struct {
        const char*      what;
        const SdCluster& c;
        double           peak;
    } colours[] = {{"the selected monster's red", m, twice(192)}, {"the targeted gadget's green", g, twice(96)}};
    for (const auto& row : colours) {
        SCOPED_TRACE(row.what);
        EXPECT_LT(row.c.off, 2.0) << "the pixels are not the ground blended towards the colour";
        EXPECT_NEAR(row.c.peak, row.peak, 0.02);
    }

    const std::vector<uint8_t> ref = PixelReadReference(Reference(), marked.size());
    ASSERT_FALSE(ref.empty()) << Reference();
    EXPECT_TRUE(WorldCompare(marked, ref).Within()) << WorldCompare(marked, ref);

    struct Fault {
        const char*                      what;
        std::function<void(AgentScene&)> act, walk;
        // The art the archive holds under the plain art's id for the row.
        uint32_t plainArt = AV_SELECT_TEXTURE_PLAIN;
    };
    const Fault faults[] = {
        {"no markers", [](AgentScene&) {}, nullptr},
        {"the gadget not marked", [](AgentScene&) { AvSelectSetState(AGENT_SCENE_MONSTER_AGENT, 0); }, nullptr},
        {"the monster walked off before the frame",
         [](AgentScene&) {
             AvSelectSetState(AGENT_SCENE_MONSTER_AGENT, 0);
             AvSelectSetMarked(kSdGadget);
         },
         [this](AgentScene&) { AgentMoveTo(AGENT_SCENE_MONSTER_AGENT, {walkedTo.at, 0, nullptr}, 1.0f, 1, 1); }},
        {"the monster's marker in a friend's green",
         [select](AgentScene& scene) {
             select(scene);
             MapOverlaySetColor(AvFindChar(AGENT_SCENE_MONSTER_AGENT)->m_selectionModel, 0xC000FF00);
         },
         nullptr},
        {"the dashed art under the plain art's id", select, nullptr, AV_SELECT_TEXTURE_DASHED},
    };
    for (const Fault& f : faults) {
        SCOPED_TRACE(f.what);
        ASSERT_TRUE(AgentSceneStoreFile(s_archive->Path(), AV_SELECT_TEXTURE_PLAIN, f.plainArt));
        const std::vector<uint8_t> frame = Draw(f.act, f.walk);
        ASSERT_TRUE(AgentSceneStoreFile(s_archive->Path(), AV_SELECT_TEXTURE_PLAIN, AV_SELECT_TEXTURE_PLAIN));
        EXPECT_FALSE(WorldCompare(frame, ref).Within()) << "not caught";
    }
}

// The monster walks 120 units towards the camera once both are marked: its
// marker goes with it and none is left where it stood; the gadget's stays.
TEST_F(AvSelectDrawnTest, TheMarkerGoesWithItsWalkingView) {
    const auto walk = [&](AgentScene&) {
        AgentMoveTo(AGENT_SCENE_MONSTER_AGENT, {walkedTo.at, 0, nullptr}, 1.0f, 1, 1);
    };
    const std::vector<uint8_t> plain = Draw([](AgentScene&) {}, walk);
    const std::vector<uint8_t> marked = Draw(
        [](AgentScene&) {
            AvSelectSetState(AGENT_SCENE_MONSTER_AGENT, 0);
            AvSelectSetMarked(kSdGadget);
        },
        walk);
    ASSERT_FALSE(plain.empty() || marked.empty());
    const glm::dvec2 there = Project(walkedTo), before = Project(monsterAt), gadget = Project(gadgetAt);
    ASSERT_GT(std::hypot(there.x - before.x, there.y - before.y), 42.0) << "the walk moves the marker on screen";
    const SdCluster now = Gained(plain, marked, there, 30), left = Gained(plain, marked, before, 12);
    EXPECT_GT(now.n, 40u) << "the marker stands where the monster went";
    EXPECT_NEAR(now.x, there.x, 4.0);
    EXPECT_NEAR(now.y, there.y, 4.0);
    EXPECT_EQ(left.n, 0u) << "no marker is left where it stood";
    EXPECT_GT(Gained(plain, marked, gadget, 30).n, 40u);
}

}  // namespace
