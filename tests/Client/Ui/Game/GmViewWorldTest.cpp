// The world through the game view, headless on llvmpipe: the set's map as
// the game downloads it (support/WorldScene, here on the frame rig's own
// device and context), drawn by the view's pass of the frame system (tick,
// update, prepare, render). Placed at the world scene's camera the view
// draws what the scene's own calls draw at the view's reach, the same world
// through the same sequence; the follow camera's frames at fixed times are
// held to pictures of their own (tests/data/Client/Ui/Game/, looked at once
// by a person; KV_WRITE_REFERENCE=1 writes them again).
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "Client/AgentView/AvApi.h"
#include "Client/Cinematic/Cli/CineCli.h"
#include "Client/Pref/PrefFixture.h"
#include "Client/Ui/Game/GmCam.h"
#include "Client/Ui/Game/GmCamCtlSpecial.h"
#include "Client/Ui/Game/GmView.h"
#include "Client/Ui/UiGame.h"
#include "Engine/Frame/FrameInt.h"
#include "GmCamFakeWorld.h"
#include "support/CtlRig.h"
#include "support/PixelReference.h"
#include "support/WorldScenePicture.h"

namespace {

// The cutscene pose the posed view takes (a cinematic controller's).
CineCamera g_worldPose{};

bool WorldPoseCinematic(float, CineCamera* pose) {
    *pose = g_worldPose;
    return true;
}

class GmViewWorld : public PrefFixture {
protected:
    static void SetUpTestSuite() { s_archive = new WorldSceneArchive; }
    static void TearDownTestSuite() {
        delete s_archive;
        s_archive = nullptr;
    }

    void SetUp() override {
        PrefFixture::SetUp();
        ASSERT_TRUE(s_archive->Ready()) << s_archive->Error();
        g_world = &world;
        GmCamSetWorld(&kFakeOps);
        special           = *GmCamSpecialWorld();
        special.cinematic = WorldPoseCinematic;
        GmCamSetSpecialWorld(&special);
        // A camera as the program starts it, whatever tests ran before.
        GmCamSetFovDegrees(75);
        GmCamSetRotateSensitivity(1);
        GmCamSetInvertY(false);
        GmCamReset();
        GmCamInit();
        const WorldSceneSetup defaults;
        rig = std::make_unique<CtlRig>(defaults.width, defaults.height);
        ASSERT_TRUE(rig->Ready());
        view = FrameCreate(0, FRAME_STYLE_FILL_PARENT, CONTROL_GAME_VIEW, GmViewProc, 0, u"GmView");
        ASSERT_TRUE(view);
        // The world alone: the HUD hidden as a cinematic hides it.
        GmViewSetShowTypeAll(view, GMVIEW_SHOW_CINEMATIC, false);
    }
    void TearDown() override {
        DropRig();
        GmCamSetSpecialWorld(nullptr);
        GmCamSetWorld(nullptr);
        g_world = nullptr;
        PrefFixture::TearDown();
    }

    // The map loaded once the frame system's smoothed time has settled on
    // the rig's step (its first steps start from nothing): from then on each
    // pass hands the world the scene's own step, as the scene's frames do.
    void LoadWorld() {
        for (uint32_t i = 0; i < 200; ++i)
            rig->Step(kStepMs);
        WorldSceneSetup setup;
        setup.device = rig->device;
        scene        = std::make_unique<WorldScene>(*s_archive, setup);
        ASSERT_TRUE(scene->Ready()) << scene->Error();
        world.agents[1].position = scene->Target();
        FrameBroadcastMsg(AV_UI_CONTROLLED_AGENT, 1, 0);
    }
    // The view, the map and the rig gone, in that order (the view lets go
    // of the map's models before the map goes).
    void DropRig() {
        if (view && rig && FrameIsValid(view))
            FrameDestroy(view);
        view = 0;
        if (rig)
            rig->Step(kStepMs);
        scene.reset();
        rig.reset();
    }
    // The scene's steps, then the frame after them as RGB bytes.
    std::vector<uint8_t> Draw(uint32_t steps) {
        for (uint32_t i = 0; i < steps; ++i)
            rig->Step(kStepMs);
        return PixelRgb(rig->Frame(kStepMs));
    }
    static std::string ReferencePath(const std::string& name) {
        return (std::filesystem::path(__FILE__).parent_path() / "../../../data/Client/Ui/Game" / (name + ".rgb.gz"))
            .string();
    }

    static constexpr uint32_t kStepMs = 50;  // the scene's step of 0.05 s
    // The first row below the far sea, from the top (measured on the scene's picture).
    static constexpr uint32_t kHorizonRow = 113;
    static inline WorldSceneArchive* s_archive = nullptr;

    FakeWorld                   world;
    GmCamSpecialWorldOps        special{};
    std::unique_ptr<CtlRig>     rig;
    std::unique_ptr<WorldScene> scene;
    FrameId                     view = 0;
};

TEST_F(GmViewWorld, PlacedAtTheWorldScenesCameraItDrawsThatScenesPicture) {
    // The scene's view is 60 degrees wide at the frame's shape; the view's
    // perspective outside a cutscene holds the height (a 4:3 diagonal
    // field of view), so the same window is this field of view.
    const WorldSceneSetup defaults;
    const float           halfHeight = std::tan(float(M_PI) / 6) * float(defaults.height) / float(defaults.width);
    const float           fov        = 2 * std::atan(halfHeight * 5.0f / 3.0f);
    g_worldPose                      = {{0, 0, -1000}, {100, 0, 0}, fov, 0};
    GmCamSetMode(GMCAM_MODE_CINEMATIC, 1);
    ASSERT_NO_FATAL_FAILURE(LoadWorld());
    g_worldPose                    = {scene->Eye(), scene->Target(), fov, 0};
    const std::vector<uint8_t> rgb = Draw(defaults.steps);
    Vec3  eye{}, target{};
    float applied = 0;
    GmViewGetCamera(&eye, &target, &applied);
    EXPECT_EQ(eye.x, scene->Eye().x);
    EXPECT_EQ(target.y, scene->Target().y);
    EXPECT_FLOAT_EQ(applied, fov);
    ASSERT_NO_FATAL_FAILURE(DropRig());

    // The scene's own calls at the view's reach (its far plane of 48000),
    // on a device of the scene's own after the rig's went.
    WorldSceneSetup far;
    far.depth = 48000;
    WorldScene own(*s_archive, far);
    ASSERT_TRUE(own.Ready()) << own.Error();
    const std::vector<uint8_t> ownRgb = PixelRgb(own.Draw());
    ASSERT_EQ(ownRgb.size(), rgb.size());
    const WorldDifference d = WorldCompare(rgb, ownRgb);
    EXPECT_TRUE(d.Within()) << d;
    if (std::getenv("KV_WRITE_REFERENCE"))
        PixelWritePng("/tmp/gmview-posed.png", defaults.width, defaults.height, rgb);

    // Beside the scene's stored picture (its own reach of 20000) only the
    // sky and the far sea differ: the sky dome lies at the far plane. Below
    // the horizon's band the two agree.
    const std::vector<uint8_t> ref = PixelReadReference(WorldReferencePath(), rgb.size());
    ASSERT_FALSE(ref.empty()) << WorldReferencePath();
    const uint32_t ground[4] = {0, kHorizonRow, defaults.width - 1, defaults.height - 1};
    const WorldDifference near = WorldCompare(rgb, ref, ground);
    EXPECT_TRUE(near.Within()) << near;
    EXPECT_FALSE(WorldCompare(rgb, ref).Within()) << "the far plane moves the sky";
}

TEST_F(GmViewWorld, TheFollowCameraFollowsTheCharacterAtFixedTimes) {
    ASSERT_NO_FATAL_FAILURE(LoadWorld());
    const WorldSceneSetup defaults;
    // The camera settles behind the character on the shore (1 s), the
    // character steps 400 units along +y, and the camera glides after it:
    // under way at 1.25 s and settled again at 3 s.
    struct Shot {
        const char* name;
        uint32_t    step;
    };
    const Shot                        kShots[] = {{"GmViewFollow10", 20}, {"GmViewFollow125", 25}, {"GmViewFollow30", 60}};
    std::vector<std::vector<uint8_t>> frames;
    uint32_t                          done = 0;
    for (const Shot& shot : kShots) {
        SCOPED_TRACE(shot.name);
        if (done == 20)
            world.agents[1].position.y += 400;
        const std::vector<uint8_t> rgb = Draw(shot.step - done - 1);
        done                           = shot.step;
        const std::string path         = ReferencePath(shot.name);
        ASSERT_TRUE(PixelWriteReferenceIfAsked(path, rgb));
        if (std::getenv("KV_WRITE_REFERENCE"))
            PixelWritePng("/tmp/" + std::string(shot.name) + ".png", defaults.width, defaults.height, rgb);
        const std::vector<uint8_t> ref = PixelReadReference(path, rgb.size());
        ASSERT_FALSE(ref.empty()) << path;
        const WorldDifference d = WorldCompare(rgb, ref);
        EXPECT_TRUE(d.Within()) << d;
        frames.push_back(rgb);
    }
    // Each shot shows another view of the shore.
    EXPECT_FALSE(WorldCompare(frames[0], frames[1]).Within());
    EXPECT_FALSE(WorldCompare(frames[1], frames[2]).Within());
}

}  // namespace
