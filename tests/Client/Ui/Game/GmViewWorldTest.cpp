// The world through the game view, headless on llvmpipe: the set's map as
// the game downloads it (support/WorldScene, here on the frame rig's own
// device and context), drawn by the view's pass of the frame system (tick,
// update, prepare, render). Placed at the world scene's camera the view
// draws what the scene's own calls draw at the view's reach, the same world
// through the same sequence; the follow camera's frames at fixed times are
// held to pictures of their own (tests/data/Client/Ui/Game/, looked at once
// by a person; KV_WRITE_REFERENCE=1 writes them again). With characters
// in it (support/AgentScene): the scene's own picture and its faults, the
// view at the scene's camera drawing that picture, and the follow camera
// behind the walking player at fixed times, and the peer's cutscene received
// over a loopback game connection. The observer cameras over the peer's
// watched match and fight, received the same way.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <span>
#include <sstream>
#include <string>
#include <thread>
#include <tuple>
#include <utility>
#include <vector>

#include "Client/AgentView/AvAgent.h"
#include "Client/AgentView/AvAgentItem.h"
#include "Client/AgentView/AvGadget.h"
#include "Client/AgentView/AvSound.h"
#include "Client/AgentView/AvApi.h"
#include "Client/AgentView/AvCharEffect.h"
#include "Client/AgentView/AvCharGhost.h"
#include "Client/AgentView/AvCharView.h"
#include "Client/AgentView/AvItem.h"
#include "Client/AgentView/AvMusic.h"
#include "Client/AgentView/AvSelect.h"
#include "Client/AgentView/AvShadow.h"
#include "Client/AgentView/AvProj.h"
#include "Client/AgentView/AvStreak.h"
#include "Client/AgentView/AvCharStandIn.h"
#include "Base/Rtl/File.h"
#include "Base/Rtl/Log.h"
#include "Client/Char/Cli/ChCliApi.h"
#include "Client/Char/Cli/ChCliObserver.h"
#include "Client/Cinematic/Cli/CiCliInt.h"
#include "Client/Cinematic/Cli/CineCli.h"
#include "Client/Composite/CpsApi.h"
#include "Client/Composite/CpsBase.h"
#include "Client/Composite/CpsPlayer.h"
#include "Client/Composite/CpsSquish.h"
#include "Client/Composite/CpsTex.h"
#include "Client/Const/ConstComposite.h"
#include "Client/Const/ConstEffect.h"
#include "Client/Const/Tool/ConstItemColor.h"
#include "Client/Net/Cli/GcApi.h"
#include "Client/Net/Cli/GcConn.h"
#include "Client/Net/Cli/GcRecords.h"
#include "Client/Net/Cli/GcStore.h"
#include "Client/Chat/CtApi.h"
#include "Client/Pref/PrefFixture.h"
#include "Client/Ui/Game/GmCam.h"
#include "Client/Ui/Game/GmCamCtlSpecial.h"
#include "Client/Ui/Game/GmView.h"
#include "Client/Ui/UiGame.h"
#include "Engine/Agent/Agent.h"
#include "Engine/Event/Evt.h"
#include "Engine/Event/EvtContext.h"
#include "Engine/Event/EvtQueue.h"
#include "Client/Const/ConstMission.h"
#include "Client/Mission/Cli/MsCliApi.h"
#include "Client/Mission/Cli/MsCliInt.h"
#include "Engine/Frame/FrameInt.h"
#include "Engine/Map/Map.h"
#include "Engine/Map/MapData.h"
#include "Engine/Map/Sound/MapSound.h"
#include "Engine/Sound/OpenAL/OpenALDevice.h"
#include "Engine/Sound/SndEnvironment.h"
#include "Engine/Sound/SndMain.h"
#include "Client/Main/MainCli.h"
#include "content/Content.h"
#include "content/ContentAgentSound.h"
#include "support/Mp3Reference.h"
#include "support/SoundRig.h"
#include "Engine/Model/MdlApi.h"
#include "Engine/Model/MdlObject.h"
#include "GmCamFakeWorld.h"
#include "GmCamSmoothRef.h"
#include "content/ContentCharAnim.h"
#include "content/ContentGroundModels.h"
#include "content/ContentPlayerParts.h"
#include "peer/PeerAgentWorld.h"
#include "peer/PeerAuth.h"
#include "peer/PeerCinematic.h"
#include "peer/PeerGame.h"
#include "peer/PeerAction.h"
#include "peer/PeerGameView.h"
#include "peer/PeerObserver.h"
#include "peer/PeerRoles.h"
#include "peer/PeerScenario.h"
#include "peer/PeerServer.h"
#include "support/AgentScene.h"
#include "support/StepUntil.h"
#include "support/LeakCheck.h"
#include "support/LogCapture.h"
#include "support/MissionScope.h"
#include "support/AvCycleVisits.h"
#include "support/UiMsgLog.h"
#include "support/CtlRig.h"
#include "support/PortalFake.h"
#include "support/PixelReference.h"
#include "support/WorldScenePicture.h"
#include "support/SourceTree.h"
#include "support/GrGlm.h"

namespace {

// The cutscene pose the posed view takes (a cinematic controller's).
CineCamera g_worldPose{};

bool WorldPoseCinematic(float, CineCamera* pose) {
    *pose = g_worldPose;
    return true;
}

// The view's field of view that shows the scenes' window (60 degrees wide at
// the frame's shape): outside a cutscene the view holds the height of a 4:3
// diagonal field of view.
float GmViewSceneFov() {
    const WorldSceneSetup defaults;
    const float           halfHeight = std::tan(float(M_PI) / 6) * float(defaults.height) / float(defaults.width);
    return 2 * std::atan(halfHeight * 5.0f / 3.0f);
}

class GmViewWorld : public PrefFixture {
protected:
    static void SetUpTestSuite() { s_archive = new AgentSceneArchive; }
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
        ChatInit();  // as the program starts it before the game view
        ASSERT_NO_FATAL_FAILURE(MakeRigAndView());
    }

    // The rig at the world scene's size and the game view on it, showing the
    // world alone: the HUD hidden as a cinematic hides it.
    void MakeRigAndView() {
        const WorldSceneSetup defaults;
        rig = std::make_unique<CtlRig>(defaults.width, defaults.height);
        ASSERT_TRUE(rig->Ready());
        view = FrameCreate(0, FRAME_STYLE_FILL_PARENT, CONTROL_GAME_VIEW, GmViewProc, 0, u"GmView");
        ASSERT_TRUE(view);
        GmViewSetShowTypeAll(view, GMVIEW_SHOW_CINEMATIC, false);
    }
    void TearDown() override {
        DropRig();
        // Nothing of the scene left for the process's later tests (a live
        // model keeps their released records from being purged).
        EXPECT_EQ(ModelLiveCount(), 0u);
        GmCamSetSpecialWorld(nullptr);
        GmCamSetWorld(nullptr);
        g_world = nullptr;
        ChatShutdown();
        PrefFixture::TearDown();
    }

    // The map loaded once the frame system's smoothed time has settled on
    // the rig's step (its first steps start from nothing): from then on each
    // pass hands the world the scene's own step, as the scene's frames do.
    void Settle() {
        for (uint32_t i = 0; i < 200; ++i)
            rig->Step(kStepMs);
    }
    void LoadWorld() {
        Settle();
        WorldSceneSetup setup;
        setup.device = rig->device;
        scene        = std::make_unique<WorldScene>(*s_archive, setup);
        ASSERT_TRUE(scene->Ready()) << scene->Error();
        world.agents[1].position = scene->Target();
        FrameBroadcastMsg(AV_UI_CONTROLLED_AGENT, 1, 0);
    }
    // The same with the agent scene's characters on the map, which the view
    // draws through the agent view.
    void LoadAgents() {
        Settle();
        AgentSceneSetup setup;
        setup.world.device = rig->device;
        agents             = std::make_unique<AgentScene>(*s_archive, setup);
        ASSERT_TRUE(agents->Ready()) << agents->Error();
        // The camera's fake world holds the controlled player too, for the
        // tests that keep it.
        world.agents[AGENT_SCENE_PLAYER_AGENT].position = agents->Player();
        FrameBroadcastMsg(AV_UI_CONTROLLED_AGENT, AGENT_SCENE_PLAYER_AGENT, 0);
    }
    // The view, the map and the rig gone, in that order (the view lets go
    // of the map's models before the map goes).
    void DropRig() {
        if (view && rig && FrameIsValid(view))
            FrameDestroy(view);
        view = 0;
        if (rig)
            rig->Step(kStepMs);
        agents.reset();
        scene.reset();
        rig.reset();
    }
    // The scene's steps, then the frame after them as RGB bytes.
    std::vector<uint8_t> Draw(uint32_t steps) {
        for (uint32_t i = 0; i < steps; ++i)
            rig->Step(kStepMs);
        return PixelRgb(rig->Frame(kStepMs));
    }
    // Pictures of the game view's own live in Client/Ui/Game, those of the
    // agents it draws in Client/AgentView.
    static std::string ReferencePath(const std::string& name, const char* folder = "Ui/Game") {
        return (SourceTreePath("tests/Client/Ui/Game") / "../../../data/Client" / folder / (name + ".rgb.gz"))
            .string();
    }
    // A frame held to its stored picture (written again when asked).
    static void HeldTo(const std::string& name, const std::vector<uint8_t>& rgb, const char* folder = "Ui/Game") {
        const WorldSceneSetup defaults;
        const std::string     path = ReferencePath(name, folder);
        ASSERT_TRUE(PixelWriteReferenceIfAsked(path, rgb));
        if (std::getenv("KV_WRITE_REFERENCE"))
            PixelWritePng("/tmp/" + name + ".png", defaults.width, defaults.height, rgb);
        const std::vector<uint8_t> ref = PixelReadReference(path, rgb.size());
        ASSERT_FALSE(ref.empty()) << path;
        const WorldDifference d = WorldCompare(rgb, ref);
        EXPECT_TRUE(d.Within()) << name << ": " << d;
    }

    static constexpr uint32_t kStepMs = 50;  // the scene's step of 0.05 s
    // The first row below the far sea, from the top (measured on the scene's picture).
    static constexpr uint32_t kHorizonRow = 113;
    static inline AgentSceneArchive* s_archive = nullptr;

    FakeWorld                   world;
    GmCamSpecialWorldOps        special{};
    std::unique_ptr<CtlRig>     rig;
    std::unique_ptr<WorldScene> scene;
    std::unique_ptr<AgentScene> agents;
    FrameId                     view = 0;
};

TEST_F(GmViewWorld, PlacedAtTheWorldScenesCameraItDrawsThatScenesPicture) {
    const WorldSceneSetup defaults;
    const float           fov = GmViewSceneFov();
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
        ASSERT_NO_FATAL_FAILURE(HeldTo(shot.name, rgb));
        frames.push_back(rgb);
    }
    // Each shot shows another view of the shore.
    EXPECT_FALSE(WorldCompare(frames[0], frames[1]).Within());
    EXPECT_FALSE(WorldCompare(frames[1], frames[2]).Within());
}

}  // namespace

namespace {

// The agent scene's own picture, which the view draws placed at its camera.
constexpr const char* kAgentScenePicture = "AgentScene";

// The agent scene's own picture (its own device, the view's reach), and each
// deliberate fault caught: the monster left out, the characters 40 units
// aside, the player of another profession (its armour's colour), and the
// agent view's models not collected.
TEST_F(GmViewWorld, TheAgentScenesOwnPictureAndItsFaults) {
    ASSERT_NO_FATAL_FAILURE(DropRig());
    const WorldSceneSetup defaults;
    const std::string     path = ReferencePath(kAgentScenePicture);
    {
        AgentScene own(*s_archive);
        ASSERT_TRUE(own.Ready()) << own.Error();
        ASSERT_NO_FATAL_FAILURE(HeldTo(kAgentScenePicture, PixelRgb(own.Draw())));
    }
    struct Fault {
        const char*                           what;
        std::function<void(AgentSceneSetup*)> make;
    };
    const Fault kFaults[] = {
        {"the monster left out", [](AgentSceneSetup* s) { s->monster = false; }},
        {"the characters 40 units aside", [](AgentSceneSetup* s) { s->shift = {40, 40}; }},
        {"a player of profession 2", [](AgentSceneSetup* s) { s->profession = 2; }},
        {"the agent view's models not collected",
         [](AgentSceneSetup* s) {
             s->world.collect = [](float, TArray<HGrModel>*, uint32_t* first, uint32_t* count) {
                 *first = *count = 0;
             };
         }},
    };
    const std::vector<uint8_t> ref = PixelReadReference(path, size_t(defaults.width) * defaults.height * 3);
    ASSERT_FALSE(ref.empty()) << path;
    for (const Fault& f : kFaults) {
        SCOPED_TRACE(f.what);
        AgentSceneSetup setup;
        f.make(&setup);
        AgentScene faulty(*s_archive, setup);
        ASSERT_TRUE(faulty.Ready()) << faulty.Error();
        const std::vector<uint8_t> rgb = PixelRgb(faulty.Draw());
        if (std::getenv("KV_WRITE_REFERENCE"))
            PixelWritePng("/tmp/AgentScene-" + std::to_string(&f - kFaults) + ".png", defaults.width,
                          defaults.height, rgb);
        EXPECT_FALSE(WorldCompare(rgb, ref).Within()) << "not caught";
    }
}

// Placed at the agent scene's camera the view's pass draws the scene's
// picture: the same world and characters through the same sequence (the
// agent view's update, its models collected before the map's).
TEST_F(GmViewWorld, PlacedAtTheAgentScenesCameraItDrawsThatScenesPicture) {
    const float fov = GmViewSceneFov();
    g_worldPose     = {{0, 0, -1000}, {100, 0, 0}, fov, 0};
    GmCamSetMode(GMCAM_MODE_CINEMATIC, 1);
    ASSERT_NO_FATAL_FAILURE(LoadAgents());
    g_worldPose = {agents->Eye(), agents->Target(), fov, 0};
    const WorldSceneSetup      defaults;
    const std::vector<uint8_t> rgb = Draw(defaults.steps);
    if (std::getenv("KV_WRITE_REFERENCE"))
        PixelWritePng("/tmp/gmview-agents-posed.png", defaults.width, defaults.height, rgb);
    const std::string          path = ReferencePath(kAgentScenePicture);
    const std::vector<uint8_t> ref  = PixelReadReference(path, rgb.size());
    ASSERT_FALSE(ref.empty()) << path;
    const WorldDifference d = WorldCompare(rgb, ref);
    EXPECT_TRUE(d.Within()) << d;
}

// The follow camera of the agent view's controlled character (the camera's
// own world: the agent view and the character client): settled behind the
// player at 1 s, the player then walks 400 units away from the lake on the
// agents' clock, and the camera swings round after it (under way at 1.5 s,
// settled at 3.5 s).
TEST_F(GmViewWorld, TheFollowCameraFollowsTheWalkingPlayerAtFixedTimes) {
    GmCamSetWorld(nullptr);
    ASSERT_NO_FATAL_FAILURE(LoadAgents());
    const Vec3            at = agents->Player(), ahead = agents->Target();
    Vec2                  heading{ahead.x - at.x, ahead.y - at.y};
    const float           length = std::sqrt(heading.x * heading.x + heading.y * heading.y);
    heading                      = {heading.x / length, heading.y / length};
    struct Shot {
        const char* name;
        uint32_t    step;
    };
    const Shot kShots[] = {{"GmViewAgents10", 20}, {"GmViewAgents15", 30}, {"GmViewAgents35", 70}};
    std::vector<std::vector<uint8_t>> frames;
    uint32_t                          done = 0;
    for (const Shot& shot : kShots) {
        SCOPED_TRACE(shot.name);
        if (done == 20)
            AgentMoveTo(AGENT_SCENE_PLAYER_AGENT,
                        {{at.x - heading.x * 400, at.y - heading.y * 400}, 0, nullptr}, 1, 1, 1);
        // The agents' clock beside the view's passes, as the server's time messages advance it.
        for (; done < shot.step; ++done) {
            AgentMsgTime(kStepMs);
            AgentTick(kStepMs);
            if (done + 1 < shot.step)
                rig->Step(kStepMs);
        }
        const std::vector<uint8_t> rgb = PixelRgb(rig->Frame(kStepMs));
        ASSERT_NO_FATAL_FAILURE(HeldTo(shot.name, rgb));
        frames.push_back(rgb);
    }
    EXPECT_FALSE(WorldCompare(frames[0], frames[1]).Within());
    EXPECT_FALSE(WorldCompare(frames[1], frames[2]).Within());
    Vec3 walked{};
    ASSERT_TRUE(AvGetPosition(AGENT_SCENE_PLAYER_AGENT, &walked));
    EXPECT_NEAR(walked.x, at.x - heading.x * 400, 5) << "the player arrived";
    EXPECT_NEAR(walked.y, at.y - heading.y * 400, 5);
}

// The cinematic camera over the agent scene: a cut to a pose beside the
// characters shows that pose at once (the rig's eye is the pose's); a smooth
// shot then swings the script's eye back towards the scene's camera, a
// twentieth of the quarter turn each frame, and the rig's eye glides after
// it (rate 10), behind the pose half-way through. Each frame is held to a
// picture of its own.
TEST_F(GmViewWorld, TheCinematicCameraCutsAndGlidesOverTheAgentScene) {
    const float fov = GmViewSceneFov();
    g_worldPose     = {{0, 0, -1000}, {100, 0, 0}, fov, 0};
    GmCamSetMode(GMCAM_MODE_CINEMATIC, 1);
    ASSERT_NO_FATAL_FAILURE(LoadAgents());
    const WorldSceneSetup defaults;
    const Vec3            home = agents->Eye(), target = agents->Target();
    // The eye swung about the characters by the part f of a quarter turn
    // back from the side (f 0) to the scene's camera (f 1).
    auto swung = [&](float f) {
        const float dx = home.x - target.x, dy = home.y - target.y, a = (1 - f) * float(M_PI) / 2;
        return Vec3{target.x + dx * std::cos(a) - dy * std::sin(a), target.y + dx * std::sin(a) + dy * std::cos(a),
                    home.z};
    };
    auto distance = [](const Vec3& a, const Vec3& b) {
        return std::sqrt((a.x - b.x) * (a.x - b.x) + (a.y - b.y) * (a.y - b.y) + (a.z - b.z) * (a.z - b.z));
    };
    Vec3  eye{}, at{};
    float applied = 0;

    const Vec3 side                = swung(0);
    g_worldPose                    = {side, target, fov, 0};
    const std::vector<uint8_t> cut = Draw(defaults.steps);
    ASSERT_NO_FATAL_FAILURE(HeldTo("GmViewCineCut", cut));
    GmViewGetCamera(&eye, &at, &applied);
    EXPECT_EQ(eye.x, side.x);
    EXPECT_EQ(eye.y, side.y);
    EXPECT_EQ(at.z, target.z);

    std::vector<uint8_t> glide;
    for (uint32_t i = 1; i <= 10; ++i) {
        g_worldPose = {swung(float(i) / 20), target, fov, CINE_CAMERA_LOOKAT_MOVES};
        if (i < 10)
            rig->Step(kStepMs);
        else
            glide = PixelRgb(rig->Frame(kStepMs));
    }
    ASSERT_NO_FATAL_FAILURE(HeldTo("GmViewCineGlide", glide));
    GmViewGetCamera(&eye, &at, &applied);
    const Vec3 pose = swung(0.5f);
    EXPECT_GT(distance(eye, pose), 1.0f) << "behind the pose";
    EXPECT_GT(distance(eye, side), 1.0f) << "moved from the cut";
    EXPECT_LT(distance(eye, side), distance(pose, side)) << "between the cut and the pose";
    EXPECT_FALSE(WorldCompare(cut, glide).Within());
}

// The peer's cutscene over the agent scene, sent by the loopback peer over a
// real game connection (scenario 0xBE: the script, its token, its start and
// the end request in one write) and received by the client's own handlers,
// which start the cinematic client; the view's own ticks then play it: a cut
// to where the follow camera looked (the rig's eye is the script's pose at
// once), held for a second, then a smooth shot whose look-at point glides to
// the monster and the rig's eye after it (behind the pose mid-glide); at the
// scene's end the follow camera takes over. The cut and the mid-glide frames
// are held to pictures of their own.
CineCamera g_peerPose{};
float      g_peerDt = 0;
bool (*g_cinematicClient)(float, CineCamera*) = nullptr;
uint32_t g_peerPoseFrames = 0;  // the cinematic client's frames so far

// When set, the reference takes the rig as it stands before the scene's
// first frame (a scene whose first pose may glide).
RefCinematic g_peerRef;
bool         g_peerRefFromRig = false;

bool RecordedCinematic(float dt, CineCamera* pose) {
    if (g_peerRefFromRig && g_peerPoseFrames == 0)
        g_peerRef.From(*GmCamGetRig());
    const bool running = g_cinematicClient(dt, pose);
    g_peerPose         = *pose;
    g_peerDt           = dt;
    ++g_peerPoseFrames;
    return running;
}

// The game server client's records, by code with their bytes.
std::vector<std::pair<uint32_t, std::vector<uint8_t>>> g_cutPosted;
std::deque<std::function<void()>>                       g_cutPortal;

// The bytes the client's game connection has read: those handled, and those
// its socket's workers have posted and the next pass will handle. A record
// of any kind in the queue says nothing of them: a loaded machine posted the
// file workers' reads while the part's bytes waited for a socket worker.
struct CutGameBytes {
    uint32_t conn    = 0;
    uint64_t handled = 0;
};
CutGameBytes g_cutGame;

const uint8_t* CutPostedBody(const void* data, EvtPostedHdr* hdr) {
    std::memcpy(hdr, data, sizeof(*hdr));
    return static_cast<const uint8_t*>(data) + sizeof(*hdr);
}

// Before the game server client's own handler, which takes the record.
void OnCutGameBytes(const EvtMsg&, const void* data) {
    EvtPostedHdr   hdr;
    const uint8_t* body = CutPostedBody(data, &hdr);
    if (hdr.code == GC_POST_CONNECTED && hdr.bytes == sizeof(GcConnectedRecord)) {
        GcConnectedRecord rec;
        std::memcpy(&rec, body, sizeof(rec));
        if (rec.protocol == GC_PROTOCOL_GAME)
            g_cutGame = {rec.connId, 0};
    } else if (hdr.code == GC_POST_DATA && hdr.source == g_cutGame.conn) {
        g_cutGame.handled += hdr.bytes;
    }
}

uint64_t CutGameBytesRead(EvtQueue* queue) {
    uint64_t read = g_cutGame.handled;
    EvtQueueVisit(
        queue,
        [](void* user, const EvtQueueRecord& record) {
            if (record.id != EVENT_POSTED)
                return;
            EvtPostedHdr hdr;
            CutPostedBody(record.data, &hdr);
            if (hdr.code == GC_POST_DATA && hdr.source == g_cutGame.conn)
                *static_cast<uint64_t*>(user) += hdr.bytes;
        },
        &read);
    return read;
}

void OnCutPosted(const EvtMsg&, const void* data) {
    EvtPostedHdr   hdr;
    const uint8_t* body = CutPostedBody(data, &hdr);
    g_cutPosted.push_back({hdr.code, std::vector<uint8_t>(body, body + hdr.bytes)});
}

// The client signed in to the loopback peer's auth server, with the game
// server's address of the default game; the client and the peer stopped at
// the end. The rig's passes carry the connection's records (the peer answers
// from its own threads).
class CutPeerSession {
public:
    explicit CutPeerSession(CtlRig& rig) : m_rig(rig) {
        PeerRolesRegisterOpened();
        g_cutPosted.clear();
        g_cutPortal.clear();
        GcStoreReset();
        m_server = PeerServerStart(0, nullptr, nullptr, 0);
        if (!m_server)
            return;
        PeerGameForgetCharacterBlobs();
        GcApiSetPortal(&PortalFakeOps([](std::function<void()> a) { g_cutPortal.push_back(std::move(a)); }));
        g_cutGame = {};
        EvtHandlerRegister(EVENT_POSTED, OnCutPosted, 0);
        EvtHandlerRegister(EVENT_POSTED, OnCutGameBytes, 2);
        m_handler = true;
        const std::string    text = "127.0.0.1:" + std::to_string(PeerServerGetPort(m_server));
        const std::u16string auth(text.begin(), text.end());
        GcApiSetAuthServer(auth.c_str());
        m_started = GcApiStart(PeerServerGetPort(m_server)) == 1;
    }
    ~CutPeerSession() {
        if (m_started) {
            GcApiStop();
            for (int i = 0; i < 50; ++i) {
                m_rig.Step();
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
        }
        if (m_handler) {
            EvtHandlerUnregister(EVENT_POSTED, OnCutPosted);
            EvtHandlerUnregister(EVENT_POSTED, OnCutGameBytes);
        }
        GcApiSetPortal(nullptr);
        if (m_server)
            PeerServerStop(m_server);
        PeerGameViewSetCutsceneAgent(PEER_VIEW_AGENT);
    }
    CutPeerSession(const CutPeerSession&)            = delete;
    CutPeerSession& operator=(const CutPeerSession&) = delete;

    // Signed in and the default game's address asked for.
    void SignIn(NetAddress* game) {
        ASSERT_TRUE(m_started);
        ASSERT_TRUE(Until([] { return Posted(GC_RECORD_HELLO) != nullptr; }, 16)) << "the auth server's hello";
        GcApiLogin(PEER_AUTH_ACCOUNT, PEER_AUTH_PASSWORD, nullptr);
        ASSERT_TRUE(Until([] { return Posted(GC_RECORD_LOGIN) != nullptr; }, 16)) << "signed in";
        GcApiGameRequestDefault();
        ASSERT_TRUE(Until([] { return Posted(GC_RECORD_GAME_REQUEST) != nullptr; }, 16)) << "the game's address";
        const std::vector<uint8_t>* request = Posted(GC_RECORD_GAME_REQUEST);
        GcGameRequestRecord         record{};
        ASSERT_EQ(request->size(), sizeof(record));
        std::memcpy(&record, request->data(), sizeof(record));
        ASSERT_EQ(record.error, 0u);
        *game = record.address;
    }
    // Signed in and the game connection of the scenario opened and keyed.
    void Play(uint32_t scenario) {
        NetAddress game{};
        ASSERT_NO_FATAL_FAILURE(SignIn(&game));
        GcApiGamePlay(1, 2, game, scenario, 0, 0);
        ASSERT_TRUE(Until([] { return Posted(GC_RECORD_GAME_PLAY) != nullptr; }, 16)) << "the game connection keyed";
    }
    // Passes of `ms` (and the portal's answers) until done() holds, for at
    // most 20 s of real time.
    bool Until(const std::function<bool()>& done, uint32_t ms) {
        const auto start = std::chrono::steady_clock::now();
        while (!done()) {
            if (std::chrono::steady_clock::now() - start > std::chrono::seconds(20))
                return false;
            // The interface sets the send queue's flush on each frame; here the test does.
            GcApiSetQueueFlushMs(16);
            while (!g_cutPortal.empty()) {
                std::function<void()> action = std::move(g_cutPortal.front());
                g_cutPortal.pop_front();
                action();
            }
            m_rig.Step(ms);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return true;
    }
    // Asks the peer for its next part (the client's ready, sent at once) and
    // waits until the peer has done `steps` steps and the client's
    // connection has posted all it wrote; empty, or what did not happen.
    std::string NextPart(uint32_t steps) {
        const uint32_t ready[3] = {PEER_VIEW_REQUEST_READY, 0, 0};
        MissionCliSend(ready, sizeof(ready));
        GcApiSetQueueFlushMs(0);
        const auto start  = std::chrono::steady_clock::now();
        auto       inTime = [&] { return std::chrono::steady_clock::now() - start < std::chrono::seconds(20); };
        while (PeerScenarioGetProgress().steps < steps && inTime())
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        const PeerScenarioProgress progress = PeerScenarioGetProgress();
        if (progress.steps < steps)
            return "the peer did not send it";
        return ReadAll(progress.written) ? "" : "the client did not receive it";
    }
    // Waits, handling nothing, until the client's game connection has posted
    // the `written` bytes the peer wrote to it; false after 20 s.
    bool ReadAll(uint64_t written) {
        const auto start = std::chrono::steady_clock::now();
        while (CutGameBytesRead(&m_rig.context->queue) < written) {
            if (std::chrono::steady_clock::now() - start > std::chrono::seconds(20))
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return true;
    }
    static const std::vector<uint8_t>* Posted(uint32_t code) {
        for (const auto& [c, bytes] : g_cutPosted)
            if (c == code)
                return &bytes;
        return nullptr;
    }

private:
    CtlRig&     m_rig;
    PeerServer* m_server  = nullptr;
    bool        m_started = false;
    bool        m_handler = false;
};

// The camera's own special world, its cinematic client recorded.
void RecordTheCinematicClient(GmCamSpecialWorldOps* special) {
    GmCamSetSpecialWorld(nullptr);
    *special           = *GmCamSpecialWorld();
    g_cinematicClient  = special->cinematic;
    special->cinematic = RecordedCinematic;
    GmCamSetSpecialWorld(special);
}

TEST_F(GmViewWorld, ThePeersCutsceneCutsAndGlidesOverTheAgentScene) {
    RecordTheCinematicClient(&special);
    // The game connection opened with the cutscene's value, before the
    // scene is loaded: the peer waits for the client's ready.
    CutPeerSession session(*rig);
    NetAddress     game{};
    ASSERT_NO_FATAL_FAILURE(session.SignIn(&game));
    PeerGameViewSetCutsceneAgent(AGENT_SCENE_MONSTER_AGENT);
    GcApiGamePlay(1, 2, game, PEER_SCENARIO_VIEW_CUTSCENE, 0, 0);
    ASSERT_TRUE(session.Until([] { return CutPeerSession::Posted(GC_RECORD_GAME_PLAY) != nullptr; }, 16))
        << "the game connection keyed";
    ASSERT_NO_FATAL_FAILURE(LoadAgents());
    // The follow camera settled behind the player.
    for (uint32_t i = 0; i < 40; ++i)
        rig->Step(kStepMs);

    // The client's ready, sent at once; the peer answers with the whole
    // scene in one write, which the client's connection posts to the view's
    // context. The next pass's handlers start the scene (the script parsed,
    // its token, its start on track 1, the end request) and its camera frame
    // follows in the same pass: the scene starts on the same pass whatever
    // the connection's speed.
    g_peerPoseFrames = 0;
    const uint32_t ready[3] = {PEER_VIEW_REQUEST_READY, 0, 0};
    MissionCliSend(ready, sizeof(ready));
    GcApiSetQueueFlushMs(0);
    const auto waitFrom = std::chrono::steady_clock::now();
    auto       waited   = [&] { return std::chrono::steady_clock::now() - waitFrom < std::chrono::seconds(20); };
    while (PeerScenarioGetProgress().done == 0 && waited())
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_EQ(PeerScenarioGetProgress().done, 1u) << "the peer sent the scene";
    EXPECT_EQ(PeerScenarioGetProgress().failed, 0u);
    ASSERT_TRUE(session.ReadAll(PeerScenarioGetProgress().written)) << "the client received it";
    EXPECT_FALSE(CinematicCliIsRunning()) << "nothing handled between passes";
    GcApiSetQueueFlushMs(16);
    rig->Step(kStepMs);
    ASSERT_TRUE(CinematicCliIsRunning()) << "the peer's scene arrived";
    const CineCliScript* script = CineCliContext()->m_script;
    ASSERT_TRUE(script);
    EXPECT_TRUE(script->m_flags & CINE_FLAG_PLAYING) << "started with its script";
    EXPECT_TRUE(script->m_flags & CINE_FLAG_END) << "asked to end";
    ASSERT_EQ(script->m_charTokens.count(1), 1u);
    EXPECT_EQ(script->m_charTokens.at(1).agent, AGENT_SCENE_MONSTER_AGENT) << "the token the peer named";

    auto distance = [](const Vec3& a, const Vec3& b) {
        return std::sqrt((a.x - b.x) * (a.x - b.x) + (a.y - b.y) * (a.y - b.y) + (a.z - b.z) * (a.z - b.z));
    };
    // Every frame of the scene against the smoothing in double: a cut's pose
    // exactly, a smooth shot's glide within 0.01 (the first frame is a cut,
    // so the reference needs no start of its own).
    RefCinematic ref;
    uint32_t     cuts = 0, glides = 0;
    auto         check = [&] {
        ref.Frame(g_peerDt, g_peerPose);
        ref.Expect(*GmCamGetRig(), g_peerPose);
        ++(g_peerPose.flags & CINE_CAMERA_LOOKAT_MOVES ? glides : cuts);
    };
    // Passes of the scene's step, the last read back, each checked.
    auto play = [&](uint32_t steps) {
        std::vector<uint8_t> rgb;
        for (uint32_t i = 1; i <= steps; ++i) {
            SCOPED_TRACE(g_peerPoseFrames + 1);
            const uint32_t before = g_peerPoseFrames;
            if (i < steps)
                rig->Step(kStepMs);
            else
                rgb = PixelRgb(rig->Frame(kStepMs));
            EXPECT_EQ(g_peerPoseFrames, before + 1) << "one frame a pass";
            check();
        }
        return rgb;
    };
    Vec3  eye{}, at{};
    float fov = 0;
    // The first frame of the scene is its pose already.
    ASSERT_EQ(g_peerPoseFrames, 1u);
    ASSERT_EQ(g_peerPose.flags, 0u) << "a cut";
    check();
    // Half a second into the held shot.
    const std::vector<uint8_t> cut = play(9);
    ASSERT_EQ(GmCamGetMode(GMCAM_MODE_CINEMATIC), 1u);
    ASSERT_EQ(g_peerPose.flags, 0u) << "a cut";
    ASSERT_NO_FATAL_FAILURE(HeldTo("GmViewPeerCut", cut));
    GmViewGetCamera(&eye, &at, &fov);
    EXPECT_EQ(eye.x, g_peerPose.position.x);
    EXPECT_EQ(eye.y, g_peerPose.position.y);
    EXPECT_EQ(at.z, g_peerPose.lookAt.z);
    // The script's angle about its look-at point.
    const double yaw = PEER_VIEW_CUT_YAW * M_PI / 180, pitch = PEER_VIEW_CUT_PITCH * M_PI / 180;
    const Vec3&  l   = g_peerPose.lookAt;
    EXPECT_NEAR(eye.x, l.x + std::cos(yaw) * std::cos(pitch) * PEER_VIEW_CUT_DISTANCE, 0.5);
    EXPECT_NEAR(eye.y, l.y + std::sin(yaw) * std::cos(pitch) * PEER_VIEW_CUT_DISTANCE, 0.5);
    EXPECT_NEAR(eye.z, l.z - std::sin(pitch) * PEER_VIEW_CUT_DISTANCE, 0.5);
    const Vec3 cutEye = eye;

    // Half-way through the glide (the scene's second 2).
    const std::vector<uint8_t> glide = play(30);
    ASSERT_NE(g_peerPose.flags & CINE_CAMERA_LOOKAT_MOVES, 0u) << "a smooth shot";
    ASSERT_NO_FATAL_FAILURE(HeldTo("GmViewPeerGlide", glide));
    GmViewGetCamera(&eye, &at, &fov);
    EXPECT_GT(distance(eye, g_peerPose.position), 1.0f) << "behind the pose";
    EXPECT_GT(distance(eye, cutEye), 1.0f) << "moved from the cut";
    EXPECT_LT(distance(eye, cutEye), distance(g_peerPose.position, cutEye)) << "between the cut and the pose";
    Vec3 monster{};
    ASSERT_TRUE(AvGetPosition(AGENT_SCENE_MONSTER_AGENT, &monster));
    EXPECT_LT(distance(g_peerPose.lookAt, monster), distance(cutEye, monster)) << "the look-at on its way";
    EXPECT_FALSE(WorldCompare(cut, glide).Within());

    // The scene's end: mode 0 lowered in its last frame, and the follow
    // camera's aim at the player in the next.
    for (uint32_t i = 0; i < 60 && !(g_peerPose.flags & CINE_CAMERA_FINISHED); ++i)
        play(1);
    ASSERT_TRUE(g_peerPose.flags & CINE_CAMERA_FINISHED);
    EXPECT_FALSE(CinematicCliIsRunning());
    EXPECT_EQ(GmCamGetMode(GMCAM_MODE_CINEMATIC), 0u);
    EXPECT_EQ(GmCamGetController()->kind, GMCAM_KIND_FOLLOW);
    EXPECT_GE(glides, PEER_VIEW_CUT_GLIDE_MS / kStepMs - 2) << "the look-at gliding";
    EXPECT_GE(cuts, PEER_VIEW_CUT_HOLD_MS / kStepMs - 2) << "the held shot";
    const Vec3 player = agents->Player();
    EXPECT_EQ(GmCamGetRig()->target.raw.x, g_peerPose.lookAt.x) << "the last frame is the scene's";
    const uint32_t frames = g_peerPoseFrames;
    rig->Step(kStepMs);
    EXPECT_EQ(g_peerPoseFrames, frames) << "the cinematic client asked no more";
    EXPECT_EQ(GmCamGetRig()->target.raw.x, player.x) << "the follow camera aims at the player";
    EXPECT_EQ(GmCamGetRig()->target.raw.y, player.y);
    CineCliStopScript();
}

// The cinematic scenario's camera scene (0x7C: the look-at gliding for 2 s,
// then cuts while the angle and the field of view turn for 1 s), sent by the
// peer as soon as the game connection opens and received by the client's own
// connection and handlers: every frame of the view's camera against the
// smoothing in double from the rig as the scene found it, whichever pass its
// messages arrived in; at its end mode 0 is lowered and the follow camera
// aims at the agent in the next frame.
TEST_F(GmViewWorld, TheCameraScenarioOverALoopbackConnectionGlidesAndCuts) {
    RecordTheCinematicClient(&special);
    world.agents[1] = FakeAgent{};
    FrameBroadcastMsg(AV_UI_CONTROLLED_AGENT, 1, 0);
    CutPeerSession session(*rig);
    NetAddress     game{};
    ASSERT_NO_FATAL_FAILURE(session.SignIn(&game));
    for (uint32_t i = 0; i < 40; ++i)
        rig->Step(kStepMs);
    ASSERT_EQ(GmCamGetController()->kind, GMCAM_KIND_FOLLOW);

    g_peerPoseFrames = 0;
    g_peerRefFromRig = true;
    GcApiGamePlay(1, 2, game, PEER_SCENARIO_CINE_CAMERA, 0, 0);
    uint32_t   cuts = 0, glides = 0;
    bool       ended = false;
    const auto start = std::chrono::steady_clock::now();
    while (!ended && std::chrono::steady_clock::now() - start < std::chrono::seconds(60)) {
        GcApiSetQueueFlushMs(16);
        const uint32_t before = g_peerPoseFrames;
        rig->Step(kStepMs);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        if (g_peerPoseFrames == before) {
            ASSERT_EQ(before, 0u) << "once begun, a frame each pass";
            continue;
        }
        SCOPED_TRACE(g_peerPoseFrames);
        ASSERT_EQ(g_peerPoseFrames, before + 1);
        g_peerRef.Frame(g_peerDt, g_peerPose);
        g_peerRef.Expect(*GmCamGetRig(), g_peerPose);
        ++(g_peerPose.flags & CINE_CAMERA_LOOKAT_MOVES ? glides : cuts);
        ended = g_peerPose.flags & CINE_CAMERA_FINISHED;
    }
    g_peerRefFromRig = false;
    ASSERT_TRUE(ended) << g_peerPoseFrames << " frames";
    EXPECT_EQ(PeerScenarioGetProgress().failed, 0u);
    EXPECT_GE(glides, 2000 / kStepMs - 3) << "2 s of the look-at gliding";
    EXPECT_GE(cuts, 1000 / kStepMs - 3) << "1 s of cuts";
    EXPECT_FALSE(CinematicCliIsRunning());
    EXPECT_EQ(GmCamGetMode(GMCAM_MODE_CINEMATIC), 0u);
    ASSERT_EQ(GmCamGetController()->kind, GMCAM_KIND_FOLLOW);
    EXPECT_EQ(GmCamGetRig()->target.raw.x, g_peerPose.lookAt.x) << "the last frame is the scene's";
    rig->Step(kStepMs);
    EXPECT_EQ(GmCamGetRig()->target.raw.x, world.agents[1].position.x) << "the follow camera aims at the agent";
    EXPECT_EQ(GmCamGetRig()->target.raw.y, world.agents[1].position.y);
}

// The observer cameras over the peer's watched match and its fight (scenario
// 0xC2), received over a real game connection by the client's own handlers,
// in four parts the test asks for with the client's "ready": the match with
// the red lead followed, the blue lead followed, the fight with the wolf
// followed and a marker the client does not hold, a marker it holds followed. The follow orders reach
// the camera as the game view routes the agent view's report. Every pass of
// the view is held to the camera's rules in double: the overview's point
// the followed agent raised by 100 (x and y where the peer placed it) or the
// marker at the ground's height, its glide at rate 2.5; the action camera's
// centre, weights, wanted distance and target glide, through a rotation's
// hands-off time, its ramp and full speed; its averages against a brute
// force over every view.
struct ObsPeerPlace {
    AgentId id;
    double  x, y;
};

// Where the peer places the match's and the fight's agents.
std::vector<ObsPeerPlace> ObsPeerPlaces() {
    std::vector<ObsPeerPlace> all;
    for (const PeerObsAgent& a : PeerObserverAgents())
        all.push_back({a.id, a.x, a.y});
    all.push_back({PEER_OBS_STRAY, 4100, 4000});
    all.push_back({PEER_ACT_PLAYER, 1000, 1000});
    all.push_back({PEER_ACT_WOLF, 1300, 1000});
    all.push_back({PEER_ACT_BOAR, 1000, 1400});
    return all;
}

// The average position of the views of the camera's mask (0x88) within
// [inner, outer] of the centre, leaving out the team when given; the centre
// when there are none. Every view is looked at, in double.
struct ObsAverage {
    double   p[3];
    unsigned n;
};
ObsAverage ObsBruteAverage(const Vec3& centre, double inner, double outer, bool hasTeam, uint32_t team) {
    TArray<AgentId> all;
    AvFindAgents(0x88, &all);
    double   s[3] = {0, 0, 0};
    unsigned n    = 0;
    for (AgentId id : all) {
        Vec3 p{};
        if (!AvGetPosition(id, &p))
            continue;
        const double d = std::hypot(double(p.x) - centre.x, double(p.y) - centre.y);
        if (d < inner || d > outer || (hasTeam && AgentGetTeamToken(id) == team))
            continue;
        s[0] += p.x, s[1] += p.y, s[2] += p.z;
        ++n;
    }
    if (!n)
        return {{centre.x, centre.y, centre.z}, 0};
    return {{s[0] / n, s[1] / n, s[2] / n}, n};
}

double ObsWrap(double a) {
    while (a > kRefPi)
        a -= 2 * kRefPi;
    while (a < -kRefPi)
        a += 2 * kRefPi;
    return a;
}

TEST_F(GmViewWorld, ThePeersObservedMatchDrivesTheOverviewAndActionCameras) {
    CutPeerSession session(*rig);
    // The game connection opened before the scene is loaded (the peer waits
    // for the client's ready), while the passes are still cheap.
    ASSERT_NO_FATAL_FAILURE(session.Play(PEER_SCENARIO_OBSERVER_CAMERAS));
    ASSERT_NO_FATAL_FAILURE(LoadAgents());
    // The camera reads the agent views (the fixture's fake world holds only
    // the scene's player); an observer's view.
    GmCamSetWorld(nullptr);
    GmCamSetMode(GMCAM_MODE_OVERVIEW, 1);
    // The sides' monsters answer the camera's mask, the stray and the
    // fight's monsters do not.
    CharCliMonsterClassSetFlags(PEER_OBS_CLASS, 0x10);
    CharCliMonsterClassSetFlags(PEER_OBS_CLASS + 1, 0);
    CharCliMonsterClassSetFlags(PEER_ACT_CLASS, 0);
    struct ClassFlagsBack {
        ~ClassFlagsBack() { CharCliMonsterClassSetFlags(PEER_OBS_CLASS, 0); }
    } classFlagsBack;
    MapRect rect{};
    MapGetRect(&rect);
    const std::vector<ObsPeerPlace> places = ObsPeerPlaces();
    for (const ObsPeerPlace& a : places)
        ASSERT_TRUE(a.x > rect.x0 && a.x < rect.x1 && a.y > rect.y0 && a.y < rect.y1) << a.id;
    auto placed = [&](AgentId id) -> const ObsPeerPlace* {
        for (const ObsPeerPlace& a : places)
            if (a.id == id)
                return &a;
        return nullptr;
    };
    auto ready = [] {
        const uint32_t request[3] = {PEER_VIEW_REQUEST_READY, 0, 0};
        MissionCliSend(request, sizeof(request));
    };
    // The followed agent's feet: x and y where the peer placed it, z the
    // agent view's.
    auto feet = [&](AgentId id, Vec3* p) {
        ASSERT_TRUE(AvGetPosition(id, p)) << id;
        if (const ObsPeerPlace* a = placed(id)) {
            EXPECT_EQ(p->x, float(a->x)) << id;
            EXPECT_EQ(p->y, float(a->y)) << id;
        }
    };
    // A pass of the view with the camera's agent and the rig's target as
    // they stood before it; a rebuilt controller (the follow order handled
    // in the pass) starts from the rig's target.
    struct Before {
        AgentId agent;
        Vec3    target;
        bool    rebuilt;
        double  dt;
    };
    auto pass = [&] {
        const GmCamController* ctl = GmCamGetController();
        Before                 b{ctl ? ctl->m_agent : 0, GmCamGetRig()->target.current, false, 0};
        GcApiSetQueueFlushMs(16);
        rig->Step(kStepMs);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        float dt = 0;
        FrameGetTime(&dt, nullptr);
        b.dt      = dt;
        ctl       = GmCamGetController();
        b.rebuilt = ctl && ctl->m_agent != b.agent;
        return b;
    };

    // The overview: its point tracked in double from where it was built.
    double   over[3]  = {0, 0, 0};
    bool     tracking = false;
    uint32_t checked  = 0;
    auto     overviewPass = [&] {
        const Before b = pass();
        const GmCamController* ctl = GmCamGetController();
        ASSERT_NE(ctl, nullptr);
        ASSERT_EQ(ctl->kind, GMCAM_KIND_OVERVIEW);
        // Over the agent followed, or over the marker at the ground's height.
        double want[3];
        if (CharCliObserverGetMarker() == PEER_OBS_MARKER) {
            ASSERT_EQ(ctl->m_agent, 0u) << "the marker's follow order reaches the camera";
            const float ground = MapGetTerrainAltitude({PEER_OBS_MARKER_X, PEER_OBS_MARKER_Y, 0});
            want[0] = PEER_OBS_MARKER_X, want[1] = PEER_OBS_MARKER_Y, want[2] = double(ground) - 100;
        } else {
            const AgentId followed = AvGetControlledAgent();
            ASSERT_EQ(ctl->m_agent, followed) << "the follow order reaches the camera";
            Vec3 p{};
            ASSERT_NO_FATAL_FAILURE(feet(followed, &p));
            want[0] = p.x, want[1] = p.y, want[2] = double(p.z) - 100;
        }
        EXPECT_EQ(ctl->smoothed.raw.x, float(want[0]));
        EXPECT_EQ(ctl->smoothed.raw.y, float(want[1]));
        EXPECT_EQ(ctl->smoothed.raw.z, float(want[2]));
        // Built in the pass: from the rig's target, or from its point when
        // the rig has no view yet.
        if (b.rebuilt || !tracking) {
            const bool   unset = !std::isfinite(b.target.x);
            const double from[3]{b.target.x, b.target.y, b.target.z};
            for (int i = 0; i < 3; ++i)
                over[i] = unset ? double(float(want[i])) : from[i];
            tracking = true;
        }
        const double k = std::min(1.0, 2.5 * b.dt);
        for (int i = 0; i < 3; ++i)
            over[i] += (want[i] - over[i]) * k;
        EXPECT_NEAR(ctl->smoothed.current.x, over[0], 0.01);
        EXPECT_NEAR(ctl->smoothed.current.y, over[1], 0.01);
        EXPECT_NEAR(ctl->smoothed.current.z, over[2], 0.01);
        ++checked;
    };
    // Passes until the lead is followed, then 60 more (three seconds): by
    // then the point is within two units of the lead.
    auto overviewPart = [&](AgentId lead) {
        SCOPED_TRACE(lead);
        ready();
        const auto start = std::chrono::steady_clock::now();
        while (AvGetControlledAgent() != lead && std::chrono::steady_clock::now() - start < std::chrono::seconds(60))
            ASSERT_NO_FATAL_FAILURE(overviewPass());
        ASSERT_EQ(AvGetControlledAgent(), lead) << "the peer's follow order";
        for (uint32_t i = 0; i < 60; ++i) {
            SCOPED_TRACE(i);
            ASSERT_NO_FATAL_FAILURE(overviewPass());
        }
        Vec3 p{};
        ASSERT_TRUE(AvGetPosition(lead, &p));
        EXPECT_NEAR(GmCamGetRig()->target.current.x, p.x, 2);
        EXPECT_NEAR(GmCamGetRig()->target.current.y, p.y, 2);
    };
    ASSERT_NO_FATAL_FAILURE(overviewPart(PEER_OBS_RED_LEAD));
    ASSERT_NO_FATAL_FAILURE(overviewPart(PEER_OBS_BLUE_LEAD));
    EXPECT_EQ(PeerScenarioGetProgress().failed, 0u);

    // The action camera over the blue lead, then over the fight: a rotation
    // just made, so two seconds of hands off, a ramp to seven, full speed.
    GmCamSetMode(GMCAM_MODE_OVERVIEW, 0);
    GmCamSetMode(GMCAM_MODE_ACTION, 1);
    ASSERT_EQ(GmCamGetKind(), GMCAM_KIND_ACTION);
    GmCamRig* camRig = GmCamGetRig();
    EXPECT_EQ(camRig->minDistance, 500);
    EXPECT_EQ(camRig->maxDistance, 2250);
    double yawWeight = 1, targetWeight = 1, distance = camRig->desiredDistance;
    camRig->timers[GMCAM_TIMER_ROTATE] = 0;
    uint32_t handsOff = 0, ramp = 0, full = 0;
    auto     actionPass = [&] {
        const GmCamController* ctl = GmCamGetController();
        ASSERT_NE(ctl, nullptr);
        const Vec3  eye = camRig->eye.current, s0 = ctl->smoothed.current;
        const Vec3  raw0 = ctl->smoothed.raw;
        const float yaw0 = camRig->desiredYaw, rotated = camRig->timers[GMCAM_TIMER_ROTATE];
        const Before b   = pass();
        ctl              = GmCamGetController();
        ASSERT_NE(ctl, nullptr);
        ASSERT_EQ(ctl->kind, GMCAM_KIND_ACTION);
        const AgentId followed = AvGetControlledAgent();
        ASSERT_EQ(ctl->m_agent, followed) << "the follow order reaches the camera";
        Vec3 c0{};
        ASSERT_NO_FATAL_FAILURE(feet(followed, &c0));
        // A controller built in the pass starts at the rig's target with the
        // agent raised as its last point, its weights at 1.
        Vec3 s = s0, raw = raw0;
        if (b.rebuilt) {
            s = b.target, raw = {c0.x, c0.y, c0.z - 100};
            yawWeight = targetWeight = 1;
        }
        const double dt = b.dt;
        // The centre: the views within 168 units, raised unless it stays
        // where it was.
        const ObsAverage a1 = ObsBruteAverage(c0, 0, 168, false, 0);
        EXPECT_GE(a1.n, 1u) << "the followed agent itself";
        Vec3 c1{float(a1.p[0]), float(a1.p[1]), float(a1.p[2])};
        if (!(c1.x == raw.x && c1.y == raw.y && c1.z == raw.z))
            c1.z -= 100;
        EXPECT_EQ(ctl->smoothed.raw.x, c1.x);
        EXPECT_EQ(ctl->smoothed.raw.y, c1.y);
        EXPECT_EQ(ctl->smoothed.raw.z, c1.z);
        // The ring of 1000 to 2000 units without the agent's side: beyond
        // 1000 units the facing, snapped to eighths of a turn.
        const ObsAverage a2 = ObsBruteAverage(c1, 1000, 2000, true, AgentGetTeamToken(followed));
        const double     gx = a2.p[0] - c1.x, gy = a2.p[1] - c1.y;
        double           fx = 0, fy = 0;
        if (gx * gx + gy * gy > 1e6) {
            const double turn = std::round(std::atan2(gy, gx) / (kRefPi / 4)) * (kRefPi / 4);
            fx = std::cos(turn), fy = std::sin(turn);
        }
        const double wantedYaw = std::atan2(c1.y + 600 * fy - eye.y, c1.x + 600 * fx - eye.x);
        const double dyaw      = ObsWrap(wantedYaw - yaw0);
        yawWeight = std::fabs(dyaw) <= kRefPi / 16 ? std::max(0.0, yawWeight - dt) : std::min(2.0, yawWeight + dt);
        EXPECT_NEAR(ctl->yawWeight, yawWeight, 1e-4);
        // The wanted distance: 2250 when the centre is 2000 or more from the
        // glide, else 500, at the input factor of the rotate timer.
        const double sx = c1.x - s.x, sy = c1.y - s.y, sz = c1.z - s.z, sd = std::sqrt(sx * sx + sy * sy + sz * sz);
        const double far = sd >= 2000 ? 2250 : 500;
        const double u   = rotated >= 7 ? 1 : std::max(0.0, rotated - 2.0) * 0.2;
        ++(u == 0 ? handsOff : u < 1 ? ramp : full);
        distance = std::clamp(distance + std::min(1.0, u * dt) * (far - distance), 500.0, 2250.0);
        EXPECT_NEAR(camRig->desiredDistance, distance, 0.01) << "u " << u;
        // The glide toward the centre: rate 0.8 x zoom squared (at most 6),
        // at most 300 x the target weight units a second.
        targetWeight = sd * sd <= 28224 ? std::max(0.0, targetWeight - dt) : std::min(2.0, targetWeight + dt);
        EXPECT_NEAR(ctl->targetWeight, targetWeight, 1e-4);
        const double zoom = distance / 500, k = std::clamp(0.8 * std::min(zoom * zoom, 6.0) * dt, 0.0, 1.0);
        double       move[3] = {sx * k, sy * k, sz * k};
        const double len = std::sqrt(move[0] * move[0] + move[1] * move[1] + move[2] * move[2]);
        const double limit = 300 * targetWeight * dt;
        // A capped move's length comes from the rig's table square root.
        double slack = 0.01;
        if (len > limit) {
            for (double& m : move)
                m *= limit / len;
            slack += 0.005 * limit;
        }
        EXPECT_NEAR(ctl->smoothed.current.x, s.x + move[0], slack);
        EXPECT_NEAR(ctl->smoothed.current.y, s.y + move[1], slack);
        EXPECT_NEAR(ctl->smoothed.current.z, s.z + move[2], slack);
        ++checked;
    };
    for (uint32_t i = 0; i < 20; ++i) {
        SCOPED_TRACE(i);
        ASSERT_NO_FATAL_FAILURE(actionPass());
    }
    LogCapture log;
    ready();
    const auto start = std::chrono::steady_clock::now();
    while (AvGetControlledAgent() != PEER_ACT_WOLF && std::chrono::steady_clock::now() - start < std::chrono::seconds(60))
        ASSERT_NO_FATAL_FAILURE(actionPass());
    ASSERT_EQ(AvGetControlledAgent(), PEER_ACT_WOLF) << "the fight's follow order";
    camRig->timers[GMCAM_TIMER_ROTATE] = 0;
    handsOff = ramp = full = 0;
    for (uint32_t i = 0; i < 240; ++i) {
        SCOPED_TRACE(i);
        ASSERT_NO_FATAL_FAILURE(actionPass());
    }
    EXPECT_GE(handsOff, 2000 / kStepMs - 1);
    EXPECT_GE(ramp, 5000 / kStepMs - 1);
    EXPECT_GE(full, 90u);
    EXPECT_EQ(log.Count(u"marker 30583 is unknown"), 1u) << testing::PrintToString(log.lines);
    EXPECT_EQ(GmCamGetController()->m_agent, PEER_ACT_WOLF) << "the camera stays on the wolf";
    EXPECT_NEAR(camRig->desiredDistance, 500, 1) << "the fight within 2000 units";
    EXPECT_EQ(PeerScenarioGetProgress().failed, 0u);

    // The camera's averages over the received views against the brute force.
    GmCamRig         own;
    GmCamController* ctl = GmCamCtlSpecialCreate(GMCAM_KIND_ACTION, &own, PEER_ACT_WOLF, 0);
    ASSERT_NE(ctl, nullptr);
    const struct {
        double   cx, cy, inner, outer;
        bool     hasTeam;
        uint32_t team;
    } rows[] = {
        {1300, 1000, 0, 168, false, 0},          {1300, 1000, 0, 650, false, 0},
        {1300, 1000, 1000, 2000, true, 0},       {1000, 1000, 0, 2000, true, PEER_OBS_RED},
        {1000, 1000, 1000, 3000, false, 0},      {4000, 4000, 0, 1000, true, PEER_OBS_BLUE},
        {4000, 4000, 0, 5000, false, 0},         {2500, 2500, 0, 100, false, 0},
    };
    unsigned counted = 0;
    for (const auto& r : rows) {
        SCOPED_TRACE(testing::Message() << r.cx << "," << r.cy << " " << r.inner << ".." << r.outer);
        const Vec3       c{float(r.cx), float(r.cy), 0};
        const ObsAverage want = ObsBruteAverage(c, r.inner, r.outer, r.hasTeam, r.team);
        const Vec3       got  = GmCamAverageAgents(ctl, c, float(r.inner), float(r.outer), r.hasTeam, r.team);
        EXPECT_NEAR(got.x, want.p[0], 0.01) << want.n;
        EXPECT_NEAR(got.y, want.p[1], 0.01) << want.n;
        EXPECT_NEAR(got.z, want.p[2], 0.01) << want.n;
        counted += want.n;
    }
    EXPECT_GT(counted, 8u);
    GmCamCtlDestroy(ctl);
    GmCamSetMode(GMCAM_MODE_ACTION, 0);
    EXPECT_EQ(camRig->minDistance, 25);
    EXPECT_EQ(camRig->maxDistance, 900);

    // The overview again, over the wolf, then over the marker the server
    // places and the character client holds: its point at the ground.
    GmCamSetMode(GMCAM_MODE_OVERVIEW, 1);
    ASSERT_EQ(GmCamGetKind(), GMCAM_KIND_OVERVIEW);
    tracking = false;
    for (uint32_t i = 0; i < 5; ++i)
        ASSERT_NO_FATAL_FAILURE(overviewPass());
    ready();
    const auto toMarker = std::chrono::steady_clock::now();
    while (CharCliObserverGetMarker() != PEER_OBS_MARKER &&
           std::chrono::steady_clock::now() - toMarker < std::chrono::seconds(60))
        ASSERT_NO_FATAL_FAILURE(overviewPass());
    ASSERT_EQ(CharCliObserverGetMarker(), PEER_OBS_MARKER) << "the marker followed";
    for (uint32_t i = 0; i < 60; ++i) {
        SCOPED_TRACE(i);
        ASSERT_NO_FATAL_FAILURE(overviewPass());
    }
    EXPECT_NEAR(GmCamGetRig()->target.current.x, PEER_OBS_MARKER_X, 2);
    EXPECT_NEAR(GmCamGetRig()->target.current.y, PEER_OBS_MARKER_Y, 2);
    EXPECT_EQ(PeerScenarioGetProgress().done, 1u);
    EXPECT_EQ(PeerScenarioGetProgress().failed, 0u);
    GmCamSetMode(GMCAM_MODE_OVERVIEW, 0);
}

}  // namespace


namespace {

// The scenario's steps after which each of its parts has gone out (its
// gathered write closed), counted as the peer counts its steps done.
std::vector<uint32_t> PartEnds(const std::vector<PeerStep>& steps) {
    std::vector<uint32_t> ends;
    for (uint32_t i = 0; i < steps.size(); ++i)
        if (steps[i].kind == PeerStep::GATHER && steps[i].id == 0)
            ends.push_back(i + 1);
    return ends;
}

std::string AgentWorldName(uintptr_t id) {
    switch (id) {
    case PEER_AW_OWN: return "own";
    case PEER_AW_BOW: return "bow";
    case PEER_AW_CREATURE: return "creature";
    case PEER_AW_GROUND: return "ground";
    case PEER_AW_DROP: return "drop";
    case PEER_AW_ROAMER: return "roamer";
    default: return std::to_string(id);
    }
}

// The agent view's UI messages as the interface reads them, one line each.
std::vector<std::string> AgentWorldUiLines(const UiMsgLog& ui) {
    std::vector<std::string> lines;
    for (const UiMsgEntry& e : ui.entries) {
        const std::string agent = AgentWorldName(e.words[0]);
        switch (e.code) {
        case AV_UI_VIEW_CREATED: lines.push_back("created " + agent); break;
        case AV_UI_VIEW_REMOVED: lines.push_back("removed " + agent); break;
        case AV_UI_CONTROLLED_AGENT: lines.push_back("controlled " + agent); break;
        case AV_UI_LEVEL: lines.push_back("level " + agent + " " + std::to_string(e.words[1])); break;
        case AV_UI_SELECTION: lines.push_back("target " + agent); break;
        case AV_UI_DAMAGE_TAKEN: lines.push_back("damage taken " + std::to_string(intptr_t(e.words[0]))); break;
        case AV_UI_SKILL_TIMING: lines.push_back("skill start " + agent + " " + std::to_string(e.words[1])); break;
        case AV_UI_SKILL_FINISHED: lines.push_back("skill end " + agent + " " + std::to_string(e.words[1])); break;
        case AV_UI_STATUS: lines.push_back("status " + agent + " " + std::to_string(e.words[1])); break;
        case AV_UI_ITEM_PICKED_UP: lines.push_back("picked up " + std::to_string(e.words[0])); break;
        default: break;
        }
    }
    return lines;
}

}  // namespace

// The peer's agents in the world (PEER_SCENARIO_AGENT_WORLD), received over a
// loopback game connection by the client's own connection and handlers and
// drawn by the game view on the agent scene's map. The test asks for the
// scenario's seven parts one by one; each comes in one write, handled in one
// pass, so that the passes between them, each one step of the agents' clock
// and of the view's, fall the same way on every run. After every pass the
// views are checked against what the peer sent: every agent it made has a
// view of its kind until its destroy message, and each view stands where its
// movement agent is. Frames are read at six of the scenario's times.
//
// A wrong choice of sequence: while the agent's view plays `kind`, the
// sequence the view would find for `shown` plays in its place (the kind
// itself kept, so that the view does not choose again).
struct AgentWorldShownAs {
    AgentId  agent;
    uint32_t kind, shown;
};
struct AgentWorldFault {
    uint32_t shadowMode = 3;      // the game's default
    uint32_t lateSteps  = 0;      // the view's clock this many steps behind
    bool     swordOff   = false;  // the own player's sword taken off its view
    // The own player's animation set forced to another row than its
    // sword's (~0u: its own), its kind played again in it.
    uint32_t wrongSet   = ~0u;
    bool     offHandOff = false;  // the bow player's shield left out of its composite
    bool     barOff     = false;  // the bow player's bar at 99 % left out (a town's map kind)
    bool     tintOff    = false;  // the creature's team tint not applied once drawn
    bool     sparkleOff = false;  // the ground item's sparkle taken off its view
    uint32_t armourOff  = ~0u;    // the own player's armour in this view slot taken off
    bool     dyeOff     = false;  // the own player's chest worn without its dye
    bool     arrowHeld  = false;  // the bow player's arrow drawn at its launch point as it flies
    bool     shotRefused = false;  // the shot's launch refused: no ground line for its arc
    // Base ids taken out of the scene's copy of the archive, as files a
    // download has not brought yet.
    std::vector<uint32_t> missing = {};
    std::vector<AgentWorldShownAs> shownAs = {};  // wrong choices of sequence
};

// A PvP mission (team colours tint) on a map of the kind given: the peer's
// is of kind 2 (bars over the others), a town's of kind 0 (no bars).
MissionId AgentWorldMission(uint32_t kind) {
    for (uint32_t id = 0; id < CONST_MISSIONS; ++id) {
        const ConstMissionClientData* row = ConstMissionGetClientData(id);
        if ((row->word[4] & MISSION_MAP_FLAG_PVP) && row->word[1] == kind)
            return id;
    }
    return MISSION_ID_NONE;
}
constexpr uint32_t kAgentWorldCreatureColour = 3;

constexpr const char* kAgentWorldFrames[] = {"AgentSceneParty",  "AgentSceneFight",  "AgentSceneDead",
                                             "AgentScenePickUp", "AgentSceneStroll", "AgentSceneRoamerRuns"};
// The bow player's arrow in flight, read between the Dead and PickUp frames.
constexpr const char* kAgentWorldFlightFrame = "AgentSceneArrowInFlight";
// A ground line the projectiles' arcs cannot be solved over.
void AgentWorldNoGroundLine(const Vec2&, const Vec2&, TArray<Vec3>* line) {
    line->SetCount(0);
}
// The move kinds the lookup plays: a walk under 150 units a second, a run
// at or above it (outside a combat stance).
constexpr uint32_t kAgentWorldWalkKind = 17, kAgentWorldRunKind = 24;

// The own player's chest on its composite's armour texture, as libsquish
// decodes it, by what the set's dye mask says of each texel of the piece's
// first rectangle (the part its tube shows): under the mask the colour has
// left the piece's own, elsewhere it is the piece's own. Texels of a block
// that the mask's edge crosses are left out (the block's encoding mixes
// both).
struct AgentWorldDye {
    uint32_t dyed = 0, plain = 0;           // texels of each kind checked
    uint32_t dyedKept = 0, plainMoved = 0;  // texels not as the mask says
};
AgentWorldDye AgentWorldSeeDye(AgentId agent, uint32_t profession) {
    AgentWorldDye  seen;
    const CAvChar* v = AvCharFind(agent);
    if (!v || !v->m_model)
        return seen;
    HGrTexture texture = ModelGetBlitTexture(v->m_model, 1);
    if (!texture)
        return seen;
    const std::vector<uint8_t> rgba = CpsSquishTexture(texture);
    const Coord2u              dims = GrTexture2dGetView(texture).dims;
    HandleClose(HandleRecOf(texture));
    const uint32_t d = ConstCompositeGetDims(1).width / dims.x;
    const uint32_t component = ContentPlayerPieceGetInfo(CONTENT_PLAYER_DYED_PIECE).component;
    const ImgRect  box       = CompositeGetComponentBounds(profession, 0, 1, component);
    ImgRect        rects[8];
    if (!d || !CompositeGetComponentRects(profession, 0, 1, component, rects, 8))
        return seen;
    const ImgRect first = rects[0];
    const auto    under = [&](uint32_t x, uint32_t y) {
        return ContentPlayerDyeMaskCovers(x * d - box.x0, y * d - box.y0);
    };
    const uint32_t colour = ContentPlayerPartColour(CONTENT_PLAYER_DYED_PIECE);
    for (uint32_t y = first.y0 / d; y < first.y1 / d; ++y)
        for (uint32_t x = first.x0 / d; x < first.x1 / d; ++x) {
            const bool dyed  = under(x, y);
            bool       mixed = false;
            for (uint32_t by = y & ~3u; by < (y | 3u) + 1; ++by)
                for (uint32_t bx = x & ~3u; bx < (x | 3u) + 1; ++bx)
                    mixed = mixed || (bx * d >= box.x0 && by * d >= box.y0 && under(bx, by) != dyed);
            if (mixed)
                continue;
            const uint8_t* t    = &rgba[(size_t(y) * dims.x + x) * 4];
            int            far  = 0;
            for (int k = 0; k < 3; ++k)
                far = std::max(far, std::abs(int(t[k]) - int(colour >> (16 - 8 * k) & 0xFF)));
            if (dyed) {
                ++seen.dyed;
                seen.dyedKept += far <= 48;
            } else {
                ++seen.plain;
                seen.plainMoved += far > 12;
            }
        }
    return seen;
}

// Pixels of the set's arrow colour (its chartreuse, drawn unlit; no colour of
// the shore's or the party's comes near it) in a frame of the view's size,
// all of them or those within `reach` pixels of a point.
uint32_t AgentWorldArrowPixels(const std::vector<uint8_t>& rgb, glm::dvec2 at = {0, 0}, double reach = 1e9) {
    return WorldFindColour(rgb, ContentGroundArtColour(CONTENT_GROUND_ART_ARROW) & 0xFFFFFF, at.x, at.y, reach, 40).n;
}

// The agent world heard: the program's sound start-up on OpenAL Soft's
// loopback device, its mix rendered one step a pass after the world's pass
// (whose map view sets the listener at the camera and ticks the sound);
// every sound the agent view starts, with the pass it started in; the
// listener of each pass and the first pass of each part.
struct AgentWorldPlayed {
    FileId   file = 0;
    Vec3     at{};
    uint32_t pass = 0;
};

struct AgentWorldPose {
    float listener[3]{}, facing[3]{};
};

class AgentWorldHearing {
public:
    static constexpr uint32_t kRate = 44100;  // the loopback device's mix
    static constexpr uint32_t kStep = kRate * 50 / 1000;  // one pass's frames

    AgentWorldHearing() {
        OpenALTestUseLoopback(true);
        m_rig        = std::make_unique<SoundRig>(SoundRig::Start{MainCliStartSound});
        m_rig->listen = false;
        // The room's reverb off: its tail would blur each file's end.
        SndEnvironmentApply(false);
        // The music off: the agents' sounds are what is looked for.
        SoundSetVolume(SND_TYPE_MUSIC, 0);
        SoundSetQuality(2);
        AvSoundSetObserverForTest(&m_observer);
    }
    ~AgentWorldHearing() {
        AvSoundSetObserverForTest(nullptr);
        m_rig.reset();
        OpenALTestUseLoopback(false);
    }
    bool OnLoopback() const { return SndGetDevice() == OpenALDevice(); }
    // After the world's pass of a part: the sound's clock on by a step, its
    // mix rendered.
    void Pass(uint32_t part) {
        if (partFirst.size() <= part)
            partFirst.resize(part + 1, m_passes);
        AgentWorldPose pose;
        std::copy(SndState().listener, SndState().listener + 3, pose.listener);
        std::copy(SndState().facing, SndState().facing + 3, pose.facing);
        poses.push_back(pose);
        m_rig->Frame(50);
        std::vector<int16_t> pcm(2 * kStep);
        if (!OpenALTestRender(pcm.data(), kStep)) {
            ADD_FAILURE() << "the device is no loopback device";
            return;
        }
        mix.insert(mix.end(), pcm.begin(), pcm.end());
        ++m_passes;
    }

    std::vector<int16_t>          mix;  // interleaved, left first
    std::vector<AgentWorldPlayed> played;
    std::vector<AgentWorldPose>   poses;      // by pass
    std::vector<uint32_t>         partFirst;  // by part (1-based)

private:
    static void Played(void* user, const char16_t* file, uint32_t, const Vec3& at, float, HSound) {
        auto* self = static_cast<AgentWorldHearing*>(user);
        if (file)
            self->played.push_back({FileNameToId(file), at, self->m_passes});
    }
    const AvSoundObserver     m_observer{Played, [](void*, HSound, uint32_t, int32_t) {}, this};
    std::unique_ptr<SoundRig> m_rig;
    uint32_t                  m_passes = 0;
};

struct AgentWorldFaultRow;

class GmViewAgentWorld : public GmViewWorld {
protected:
    // The fault rows played one after another, each from a fresh fixture.
    void CatchFaultRows(std::span<const AgentWorldFaultRow> rows);

    // The scenario played through; its frames at the six times. When
    // `enough` says so after a frame, the play ends there (a fault row
    // already caught needs none of the later frames).
    void Play(const AgentWorldFault& fault, std::vector<std::vector<uint8_t>>* frames,
              const std::function<bool(const std::vector<std::vector<uint8_t>>&)>& enough = nullptr) {
        flight = {};
        CutPeerSession session(*rig);
        ASSERT_NO_FATAL_FAILURE(session.Play(PEER_SCENARIO_AGENT_WORLD));
        Settle();
        AgentSceneSetup setup;
        setup.world.device = rig->device;
        setup.characters   = false;
        setup.world.missing = fault.missing;
        agents             = std::make_unique<AgentScene>(*s_archive, setup);
        ASSERT_TRUE(agents->Ready()) << agents->Error();
        if (hear) {
            hearing = std::make_unique<AgentWorldHearing>();
            ASSERT_TRUE(hearing->OnLoopback());
            // The map's own ambience off: only the agents' sounds are looked for.
            if (agents->World()->Map()->sound)
                MapSoundEnable(agents->World()->Map()->sound, false, false);
        }
        // The scene's camera looks at the place where the peer puts the own player.
        ASSERT_EQ(agents->Player().x, PEER_AW_OWN_X);
        ASSERT_EQ(agents->Player().y, PEER_AW_OWN_Y);
        GmCamSetWorld(nullptr);  // the camera follows the agent views
        AvShadowSetMode(fault.shadowMode);
        AvProjSetLineForTest(fault.shotRefused ? AgentWorldNoGroundLine : nullptr);
        // The arrow's model in before the shot, as a quiet machine's page
        // cache gives it at the launch: a flight whose model is still being
        // read is not shown, and a loaded machine leaves the read to the
        // file workers (the bow player's first shot then never flew).
        char16_t arrow[FILE_ID_MAX_PATH];
        FileIdToName(AvCharEffectFile(PEER_AW_ARROW_EFFECT), arrow);
        ASSERT_TRUE(StepUntil([] { ModelPreloadUpdate(); }, [&] { return ModelPreload(arrow) != 0; },
                              "the arrow's model to be read"));
        const MissionId town = AgentWorldMission(0);
        ASSERT_NE(town, MISSION_ID_NONE);
        ASSERT_EQ(AgentWorldMission(2), PEER_AW_MISSION) << "the peer's mission";
        mission = std::make_unique<MissionScope>(MissionCliContext()->m_missionId);
        // The creature's team colour in its record before its view is made:
        // the view tints it once drawn.
        AvCharSetTeamColor(PEER_AW_CREATURE, kAgentWorldCreatureColour);

        ui = std::make_unique<UiMsgLog>(std::initializer_list<UiMsgCode>{
            {AV_UI_VIEW_CREATED, 0, 0}, {AV_UI_VIEW_REMOVED, 0, 0}, {AV_UI_CONTROLLED_AGENT, 0, 0},
            {AV_UI_STATUS, 3, 0}, {AV_UI_LEVEL, 2, 0}, {AV_UI_SELECTION, 6, 0}, {AV_UI_ITEM_PICKED_UP, 0, 0},
            {AV_UI_DAMAGE_TAKEN, 2, 0}, {AV_UI_SKILL_TIMING, 4, 0}, {AV_UI_SKILL_FINISHED, 2, 0}});
        log = std::make_unique<LogCapture>();

        const std::map<AgentId, uint32_t> kinds = {{PEER_AW_OWN, AV_TYPE_CHAR},
                                                   {PEER_AW_BOW, AV_TYPE_CHAR},
                                                   {PEER_AW_CREATURE, AV_TYPE_CHAR},
                                                   {PEER_AW_GROUND, AV_TYPE_ITEM},
                                                   {PEER_AW_DROP, AV_TYPE_ITEM},
                                                   {PEER_AW_ROAMER, AV_TYPE_CHAR}};
        // The sequence each wrong choice last put in place, by agent.
        std::map<AgentId, uint32_t> shownSeq;
        // What the peer has made and not destroyed by the pass about to run.
        std::vector<AgentId> live;
        // Items picked up: their views go at the grab, before the server's destroy.
        std::set<AgentId> taken;
        // The parts asked for so far.
        uint32_t parts = 0;
        // One pass of the game: the agents' clock, then the view's pass (the
        // agent view's update, its models drawn with the map), read back
        // when asked; then the views against the agents.
        auto pass = [&](bool read = false) {
            GcApiSetQueueFlushMs(16);
            AgentTick(kStepMs);
            std::map<AgentId, PathPoint> before;
            for (const auto& [id, kind] : kinds)
                if (AgentIsValid(id))
                    AgentGetPoint(&before[id], id);
            // The arrow read halfway through its flight, and once it has landed.
            const bool counting = flight.pass >= 0;
            const bool halfway  = counting && flight.pass + 1 == kFlightFramePass;
            const bool landed   = counting && flight.landed >= 0 && flight.pass + 1 - flight.landed == 1;
            if (const AvProj* p = AvProjFirstActive(); fault.arrowHeld && p) {
                // Its clock back to the launch before each frame advances it.
                const_cast<AvProj*>(p)->elapsed = -float(kStepMs) / 1000;
            }
            // The art the passes before asked for in, as a quiet machine's
            // page cache gives it at once: a loaded one leaves reads to the
            // file workers, and a frame looked at showed what had come by a
            // later poll (the own chest's piece without its dye).
            ASSERT_TRUE(rig->TakeInArt());
            if (read || halfway || landed) {
                std::vector<uint8_t> rgb = PixelRgb(rig->Frame(kStepMs));
                if (halfway)
                    flight.frame = rgb;
                if (halfway && AvProjFirstActive()) {
                    const AvProj* p  = AvProjFirstActive();
                    const Vec3    at = AvProjPosition(p, p->elapsed);
                    Vec3          eye{}, target{};
                    float         fov = 0;
                    GmViewGetCamera(&eye, &target, &fov);
                    // The view's field of view is diagonal at 4:3, taken as vertical.
                    const float  vertical = 2.0f * std::atan(std::tan(fov / 2.0f) * 3.0f / 5.0f);
                    const float  w = float(WorldSceneSetup{}.width), h = float(WorldSceneSetup{}.height);
                    const glm::vec3 q = glm::project(G(at), glm::lookAtLH(G(eye), G(target), glm::vec3(0, 0, -1)),
                                                     glm::perspectiveLH_ZO(vertical, w / h, 48000.0f / 1024, 48000.0f),
                                                     glm::vec4(0, 0, w, h));
                    flight.seenAt   = {q.x, h - q.y};
                    flight.nearSeen = AgentWorldArrowPixels(rgb, flight.seenAt, 6);
                    flight.halfway  = AgentWorldArrowPixels(rgb);
                }
                if (landed)
                    flight.afterLanding = AgentWorldArrowPixels(rgb);
                if (read)
                    frames->push_back(std::move(rgb));
            } else {
                rig->Step(kStepMs);
            }
            if (counting) {
                ++flight.pass;
                const CAvChar* b = AvCharFind(PEER_AW_BOW);
                if (flight.swung < 0 && b &&
                    (b->m_anim.animKind == CHAR_KIND_RAISED ||
                     (b->m_anim.animKind >= CHAR_KIND_ATTACK && b->m_anim.animKind <= CHAR_KIND_ATTACK_READY)))
                    flight.swung = flight.pass;
                if (AvProjFirstActive()) {
                    if (flight.launched < 0)
                        flight.launched = flight.pass;
                    flight.streaks = std::max(flight.streaks, AvStreakActiveCount());
                } else if (flight.launched >= 0 && flight.landed < 0) {
                    flight.landed = flight.pass;
                }
            }
            if (hearing)
                hearing->Pass(parts);
            if (CAvChar* v = AvCharFind(PEER_AW_CREATURE); fault.tintOff && v && (v->m_charFlags & CHAR_VIEW_TINT)) {
                ModelRemoveEffect(v->m_model, CHAR_MODEL_EFFECT_TINT);
                v->m_charFlags &= ~CHAR_VIEW_TINT;
            }
            // Each change of the music's state, with the part it came in.
            if (AvMusicInCombat() != (!music.empty() && music.back().second))
                music.push_back({parts, AvMusicInCombat()});
            for (const AgentWorldShownAs& f : fault.shownAs) {
                CAvChar* v = AvCharFind(f.agent);
                if (!v || v->m_anim.animKind != f.kind ||
                    (shownSeq.count(f.agent) && shownSeq[f.agent] == v->m_anim.seqId))
                    continue;
                v->PlayAnimKind(f.shown);
                v->m_anim.animKind = f.kind;
                shownSeq[f.agent]  = v->m_anim.seqId;
            }
            for (const auto& [id, kind] : kinds) {
                SCOPED_TRACE(AgentWorldName(id));
                if (std::find(live.begin(), live.end(), id) == live.end()) {
                    EXPECT_EQ(AvGetType(id), 0u) << "a view without its agent";
                    continue;
                }
                if (taken.count(id) && AvGetType(id) == 0)
                    continue;
                EXPECT_EQ(AvGetType(id), kind);
                Vec3      view{};
                PathPoint agent{};
                if (!AvGetPosition(id, &view))
                    continue;
                AgentGetPoint(&agent, id);
                // The view reads its agent in the pass's update; a message
                // handled later in the pass (a resync) moves the agent after it.
                const Vec2 was = before.count(id) ? before[id].position : agent.position;
                if (std::fabs(view.x - agent.position.x) > 0.01f && std::fabs(view.x - was.x) <= 0.01f &&
                    std::fabs(view.y - was.y) <= 0.01f)
                    agent.position = was;
                EXPECT_NEAR(view.x, agent.position.x, 0.01);
                EXPECT_NEAR(view.y, agent.position.y, 0.01);
                ++placed;
            }
        };
        // Asks for the next part, waits until the peer has sent it and the
        // client's connection has posted it, then its pass and `more` after
        // it, the last read back when asked.
        const std::vector<uint32_t> ends = PartEnds(PeerAgentWorldSteps());
        ASSERT_EQ(ends.size(), PEER_AW_PARTS);
        bool     ended = false;
        auto     part  = [&](std::vector<AgentId> made, uint32_t more, bool read,
                            const std::function<void()>& handled = nullptr) {
            ASSERT_EQ(session.NextPart(ends[parts]), "") << "part " << parts + 1;
            ++parts;
            live = std::move(made);
            for (uint32_t i = 0; i <= more; ++i) {
                ASSERT_NO_FATAL_FAILURE(pass(read && i == more));
                if (i == 0 && handled)
                    handled();
            }
            ended = read && enough && enough(*frames);
        };
        const AgentId own = PEER_AW_OWN, bow = PEER_AW_BOW, creature = PEER_AW_CREATURE, ground = PEER_AW_GROUND,
                      drop = PEER_AW_DROP, roamer = PEER_AW_ROAMER;
        // Where the server has an agent, on the sync clock.
        auto serverAt = [](AgentId id, float x, float y) {
            PathPoint p{};
            return AgentGetSyncPoint(&p, id) && p.position.x == x && p.position.y == y;
        };

        // 1. The party standing.
        ASSERT_NO_FATAL_FAILURE(part({own, bow, creature, ground}, 10 - fault.lateSteps, true, [&] {
            if (fault.swordOff)
                AvCharUnequip(own, 0);
            if (fault.armourOff != ~0u) {
                CAvChar* v = AvCharFind(own);
                ASSERT_TRUE(v);
                ASSERT_TRUE(v->m_composite);
                ASSERT_NE(CompositeGetSlotItem(v->m_composite, fault.armourOff), 0u) << "the piece was worn";
                AvCharUnequip(own, fault.armourOff);
            }
            if (fault.dyeOff) {
                CAvChar* v = AvCharFind(own);
                ASSERT_TRUE(v);
                ASSERT_TRUE(v->m_composite);
                ASSERT_NE(CompositeGetSlotItem(v->m_composite, COMPOSITE_SLOT_CHEST), 0u) << "the chest was worn";
                CompositeSetSlotItem(v->m_composite, COMPOSITE_SLOT_CHEST, 0, 0);
                CompositeSetItem(v->m_composite, ContentPlayerPartId(CONTENT_PLAYER_DYED_PIECE, PEER_AW_OWN_PROFESSION),
                                 ITEM_COLOR_IDENTITY_FIELDS, 0);
            }
            if (fault.wrongSet != ~0u) {
                CAvChar* v = AvCharFind(own);
                ASSERT_TRUE(v);
                v->m_equip.animSet = fault.wrongSet;
                v->PlayAnimKind(v->m_anim.animKind);
            }
            if (fault.barOff)
                mission->Set(town);
            if (fault.offHandOff) {
                CAvChar* v = AvCharFind(bow);
                ASSERT_TRUE(v);
                ASSERT_TRUE(v->m_composite);
                ASSERT_EQ(CompositeGetSlotItem(v->m_composite, 1), PEER_AW_SHIELD) << "the shield was held";
                CompositeSetSlotItem(v->m_composite, 1, 0, 0);
            }
            if (fault.sparkleOff) {
                CAvItem* item = AvItemFind(ground);
                ASSERT_TRUE(item);
                ASSERT_TRUE(item->m_sparkleModel) << "the item lies with its sparkle";
                ModelClose(item->m_sparkleModel);
                item->m_sparkleModel = nullptr;
            }
        }));
        dye = AgentWorldSeeDye(own, PEER_AW_OWN_PROFESSION);
        if (ended)
            return;
        EXPECT_EQ(AvGetControlledAgent(), own);
        EXPECT_EQ(MissionCliGetPlayerId(), PEER_AW_OWN_PLAYER);
        if (!fault.barOff) {
            EXPECT_EQ(MissionCliGetMapKind(), 2u);
        }
        EXPECT_TRUE(serverAt(bow, PEER_AW_BOW_X, PEER_AW_BOW_Y));
        // 2. The fight, the creature the person's target; the passes counted
        // from here for the bow player's shot.
        AvSelectSetTarget(creature);
        flight.pass = 0;
        // The death's part comes where no other sound starts: after the
        // creature's cry at the own character's blow, before its swing.
        ASSERT_NO_FATAL_FAILURE(part({own, bow, creature, ground}, 11, true));
        if (ended)
            return;
        // 3. The creature dead, the item it dropped on the ground.
        ASSERT_NO_FATAL_FAILURE(part({own, bow, creature, ground, drop}, 10, true));
        if (ended)
            return;
        // The fighters' combat stance lasts 4 s after the last blow, its
        // idles outranking any move: the walk starts once it is over.
        for (uint32_t i = 0; i < 4000 / kStepMs; ++i)
            ASSERT_NO_FATAL_FAILURE(pass());
        const CAvChar* walker = AvCharFind(own);
        ASSERT_TRUE(walker);
        EXPECT_FALSE(walker->m_charFlags & CHAR_VIEW_COMBAT_STANCE) << "the stance is over";
        // 4. The walk to the item: the server's character ends where the
        // peer sent it, and the view, a second of the agents' clock later,
        // with it.
        CharCliMoveToPoint({{PEER_AW_WALK_X, PEER_AW_WALK_Y}, 0, nullptr});  // the person's click
        ASSERT_NO_FATAL_FAILURE(part({own, bow, creature, ground, drop}, 4, true));
        if (ended)
            return;
        // At 200 units a second, out of the stance: the running row.
        EXPECT_EQ(walker->m_anim.animKind, 24u) << "running in the walk's frame";
        for (uint32_t i = 0; i < 26; ++i)
            ASSERT_NO_FATAL_FAILURE(pass());
        EXPECT_TRUE(serverAt(own, PEER_AW_WALK_X, PEER_AW_WALK_Y));
        Vec3 at{};
        ASSERT_TRUE(AvGetPosition(own, &at));
        EXPECT_NEAR(at.x, PEER_AW_WALK_X, 0.01);
        EXPECT_NEAR(at.y, PEER_AW_WALK_Y, 0.01);
        // 5. The pick-up: the game hands the item to its picker (no server
        // message does), the server's bend plays, and at its grab the item
        // goes.
        ASSERT_TRUE(AvItemFind(drop)) << "the dropped item lies there";
        taken.insert(drop);
        AvItemPickedUp(drop, own);
        ASSERT_NO_FATAL_FAILURE(part({own, bow, creature, ground, drop}, 10, false));
        EXPECT_FALSE(AvItemFind(drop)) << "taken at the grab";
        // 6. The item taken; the bow player and the roamer moving at half
        // speed, 100 units a second: both walk, in the unarmed 'u' set (the
        // bow player's shield makes its set 's', whose fallback order finds
        // no walk in s, d or t).
        const auto kindAndSeq = [&](AgentId id, uint32_t kind, uint32_t base, char letter) {
            SCOPED_TRACE(AgentWorldName(id));
            const CAvChar* v = AvCharFind(id);
            ASSERT_TRUE(v);
            EXPECT_EQ(v->m_anim.animKind, kind);
            // A wrong choice of sequence keeps the kind: the frames catch it.
            if (fault.shownAs.empty()) {
                EXPECT_EQ(v->m_anim.seqId, ContentCharSeqId(base, letter));
            }
        };
        ASSERT_NO_FATAL_FAILURE(part({own, bow, creature, ground, roamer}, 10, true));
        if (ended)
            return;
        kindAndSeq(bow, kAgentWorldWalkKind, CONTENT_CHAR_WALK, 'u');
        kindAndSeq(roamer, kAgentWorldWalkKind, CONTENT_CHAR_WALK, 'u');
        for (uint32_t i = 0; i < 9; ++i)
            ASSERT_NO_FATAL_FAILURE(pass());
        // 7. The roamer at its full 200 units a second: it runs; the bow
        // player walks on.
        ASSERT_NO_FATAL_FAILURE(part({own, bow, creature, ground, roamer}, 14, true));
        if (ended)
            return;
        kindAndSeq(bow, kAgentWorldWalkKind, CONTENT_CHAR_WALK, 'u');
        kindAndSeq(roamer, kAgentWorldRunKind, CONTENT_CHAR_RUN, 'u');
        for (uint32_t i = 0; i < 16; ++i)
            ASSERT_NO_FATAL_FAILURE(pass());
        EXPECT_TRUE(serverAt(bow, PEER_AW_STROLL_X, PEER_AW_STROLL_Y));
        EXPECT_TRUE(serverAt(roamer, PEER_AW_ROAMER_RUN_X, PEER_AW_ROAMER_Y));
        for (const auto& [id, x, y] : {std::tuple{bow, PEER_AW_STROLL_X, PEER_AW_STROLL_Y},
                                       std::tuple{roamer, PEER_AW_ROAMER_RUN_X, PEER_AW_ROAMER_Y}}) {
            SCOPED_TRACE(AgentWorldName(id));
            ASSERT_TRUE(AvGetPosition(id, &at));
            EXPECT_NEAR(at.x, x, 0.01);
            EXPECT_NEAR(at.y, y, 0.01);
        }
        // 8. Everyone gone.
        ASSERT_NO_FATAL_FAILURE(part({}, 1, false));
        EXPECT_EQ(PeerScenarioGetProgress().done, 1u);
        EXPECT_EQ(PeerScenarioGetProgress().failed, 0u);
    }

    // Whether the play is heard, and what was.
    bool                               hear = false;
    std::unique_ptr<AgentWorldHearing> hearing;
    // The mission before the scenario's, back after it.
    std::unique_ptr<UiMsgLog>     ui;
    std::unique_ptr<LogCapture>   log;
    std::unique_ptr<MissionScope> mission;
    uint32_t                      placed = 0;
    AgentWorldDye                 dye;  // the own player's chest after the first part
    // The parts (counted from 1) in whose passes the music went into combat
    // (true) and out of it (false), in order.
    std::vector<std::pair<uint32_t, bool>> music;
    // The bow player's arrow: the fight's passes (from 1) in which the bow
    // player's swing was first seen, the arrow first seen in flight and
    // first seen gone, the most streaks alive while it flew, the frame of
    // the fight's pass kFlightFramePass and its arrow colour's pixels (in
    // all, and about where glm puts the arrow's position), and those in the
    // frame after it landed.
    struct Flight {
        int32_t              pass = -1, swung = -1, launched = -1, landed = -1;
        uint32_t             streaks = 0, halfway = 0, nearSeen = 0, afterLanding = ~0u;
        glm::dvec2           seenAt{};
        std::vector<uint8_t> frame;
    } flight;
    // Six passes into the flight (launched at pass 23 of 34 in flight).
    static constexpr int32_t kFlightFramePass = 29;
};

// What the views report against what the peer sent, and the frames at the
// scenario's six times against their pictures (tests/data/Client/AgentView,
// looked at once by a person; KV_WRITE_REFERENCE=1 writes them again).
TEST_F(GmViewAgentWorld, ThePeersAgentsAppearFightDropAndAreTakenInTheWorld) {
    std::vector<std::vector<uint8_t>> frames;
    ASSERT_NO_FATAL_FAILURE(Play({}, &frames));
    EXPECT_GT(placed, 200u) << "views checked against their agents";
    // The dyed chest differs from the undyed piece where the set's mask
    // says and nowhere else.
    EXPECT_GT(dye.dyed, 64u);
    EXPECT_GT(dye.plain, 64u);
    EXPECT_EQ(dye.dyedKept, 0u) << "of " << dye.dyed << " texels under the mask";
    EXPECT_EQ(dye.plainMoved, 0u) << "of " << dye.plain << " texels outside it";
    // Items on the ground tell the interface nothing of their views; the
    // own character's damage is told as the share of its health the peer's
    // blow took; its skill starts and ends in the fight (the peer's skill
    // 0); the dead creature stops being the target; the item the own
    // character took is told at its grab; the clear-all removes the newest
    // first.
    const std::string taken = "damage taken " + std::to_string(std::lround(PEER_AW_CREATURE_BLOW * PEER_AW_OWN_HEALTH));
    const std::string item  = "picked up " + std::to_string(PEER_AW_DROP_ITEM);
    const std::vector<std::string> order = {
        "created own",       "created bow",     "created creature", "controlled own",  "level own 12",
        "target creature",   taken,             "skill start own 0", "skill end own 0", "target 0",
        "status creature 16", item,             "created roamer",   "removed roamer",  "removed creature",
        "removed bow",       "removed own"};
    EXPECT_EQ(AgentWorldUiLines(*ui), order);
    // The music weighs the fight once a second: in combat within the
    // fight's part, and back out of it once the stance is over and the own
    // character walks.
    EXPECT_EQ(music, (std::vector<std::pair<uint32_t, bool>>{{2, true}, {4, false}}));
    // The bow player's shot: launched at its attack's end (half its swing of
    // the peer's 2 s interval after the swing shows), flying the
    // peer's flight time with its streak, drawn where glm puts it, and gone
    // once it landed.
    EXPECT_EQ(ConstEffectGet(PEER_AW_ARROW_EFFECT)->model, CONTENT_ARROW_MODEL_FILE) << "the row flies the set's arrow";
    const int32_t launchPass = int32_t(std::lround(0.5 * 2.0 * 1000 / kStepMs));
    ASSERT_GE(flight.swung, 0) << "the bow player's swing";
    EXPECT_GE(flight.launched, 0) << "an arrow launched";
    EXPECT_NEAR(flight.launched - flight.swung, launchPass, 1) << "the launch at the action end";
    EXPECT_NEAR(flight.landed - flight.launched, std::lround(PEER_AW_ARROW_FLIGHT * 1000 / kStepMs), 1)
        << "passes in flight";
    EXPECT_GE(flight.streaks, 1u) << "its streak";
    EXPECT_GT(kFlightFramePass, flight.launched) << "the flight's frame read in flight";
    EXPECT_LT(kFlightFramePass, flight.landed) << "the flight's frame read in flight";
    EXPECT_GT(flight.halfway, 0u) << "the arrow's colour in flight";
    EXPECT_GE(flight.nearSeen, 2u) << "at " << flight.seenAt.x << ", " << flight.seenAt.y << " of "
                                   << flight.halfway << " arrow pixels";
    EXPECT_EQ(flight.afterLanding, 0u) << "the arrow gone after its impact";
    EXPECT_EQ(AgentWorldArrowPixels(frames.at(0)), 0u) << "no arrow colour before the shot";
    // The set's map itself logs one error (its terrain's layers), which is
    // none of the agents'.
    for (size_t i = 0; i < log->lines.size(); ++i)
        if (log->lines[i].find(u"needs more than 3 texture layers") == std::u16string::npos) {
            EXPECT_LT(log->severities[i], int32_t(LOG_ERROR))
                << std::string(log->lines[i].begin(), log->lines[i].end());
        }
    ASSERT_EQ(frames.size(), std::size(kAgentWorldFrames));
    for (size_t i = 0; i < frames.size(); ++i)
        ASSERT_NO_FATAL_FAILURE(HeldTo(kAgentWorldFrames[i], frames[i], "AgentView"));
    ASSERT_FALSE(flight.frame.empty()) << "the flight's frame read";
    ASSERT_NO_FATAL_FAILURE(HeldTo(kAgentWorldFlightFrame, flight.frame, "AgentView"));
    // Leaving the map: every block the views held is given back or still
    // reached by its owner.
    agents->ClearViews();
    if (LeakCheckAvailable()) {
        EXPECT_FALSE(LeakCheckFindsLeaks()) << "blocks lost once the views were cleared (listed above)";
    }
}

// Deliberate faults, each caught by the frames' pictures. Every row plays
// from a fresh fixture (the camera's state too): the row without a fault,
// played after another, holds to the pictures, so that what catches a fault
// is the fault. A row ends at the first frame that catches it. The rows are
// played in three tests: together they took minutes past the rest of a run.
struct AgentWorldFaultRow {
    const char*     name;
    AgentWorldFault fault;
    bool            caught   = true;
    const char*     caughtBy = nullptr;  // the picture that catches it first, when it matters
};
constexpr uint32_t kAgentWorldIdleKind = 2;
const AgentWorldFaultRow kAgentWorldFaultRows[] = {{"shadow mode 0", {.shadowMode = 0}},
            {"no fault, after another row", {}, false},
            {"the view's clock one step late", {.lateSteps = 1}},
            {"the own player's sword left off", {.swordOff = true}},
            // The helm (prop 6), worn in place of the hair.
            {"the own player's helm left off", {.armourOff = COMPOSITE_SLOT_HELM}},
            {"the own player's chest not dyed", {.dyeOff = true}},
            // Set 'h' (row 3) for the sword's 'w': its idle is a stance of its own.
            {"the wrong animation set's letter", {.wrongSet = 3}},
            {"the bow player's off-hand shield not shown", {.offHandOff = true}},
            {"the status bar left out at 99 % health", {.barOff = true}},
            {"the creature's tint not applied once drawn", {.tintOff = true}},
            {"the ground item's sparkle missing", {.sparkleOff = true}},
            {"the arrow drawn at its launch point", {.arrowHeld = true}, true, kAgentWorldFlightFrame},
            // The death's frame, read a pass after the launch, shows the arrow leaving.
            {"the projectile not launched", {.shotRefused = true}, true, kAgentWorldFrames[2]},
            // The bodies' chest texture and its half-size companion not
            // yet local: the chests the armour leaves bare show the
            // texture's placeholder (with the companion local they would
            // show it upscaled, the same one colour in this set).
            {"a component texture held back from the archive",
             {.missing = {CONTENT_PLAYER_TEXTURE_BASE + 2 * CONTENT_PLAYER_CHEST,
                          CONTENT_PLAYER_TEXTURE_BASE + 2 * CONTENT_PLAYER_CHEST + 1}}},
            {"the bow player's slow walk shown as the run", {.shownAs = {{PEER_AW_BOW, kAgentWorldWalkKind, kAgentWorldRunKind}}}},
            {"the roamer's walk shown as the run", {.shownAs = {{PEER_AW_ROAMER, kAgentWorldWalkKind, kAgentWorldRunKind}}}},
            {"the roamer's run shown as the walk", {.shownAs = {{PEER_AW_ROAMER, kAgentWorldRunKind, kAgentWorldWalkKind}}}},
            {"the roamer's moves not shown (its idle)",
             {.shownAs = {{PEER_AW_ROAMER, kAgentWorldWalkKind, kAgentWorldIdleKind}, {PEER_AW_ROAMER, kAgentWorldRunKind, kAgentWorldIdleKind}}}}};

void GmViewAgentWorld::CatchFaultRows(std::span<const AgentWorldFaultRow> rows) {
    for (const AgentWorldFaultRow& row : rows) {
        SCOPED_TRACE(row.name);
        std::vector<std::vector<uint8_t>> frames;
        bool                              caught = false, flightSeen = false;
        std::string                       caughtBy;
        std::stringstream                 seen;
        const auto held = [&](const char* name, const std::vector<uint8_t>& got) {
            const std::vector<uint8_t> ref = PixelReadReference(ReferencePath(name, "AgentView"), got.size());
            if (ref.empty()) {
                ADD_FAILURE() << "no picture " << name;
                return false;
            }
            const WorldDifference d = WorldCompare(got, ref);
            seen << name << ": " << d << "\n";
            if (!d.Within() && !caught)
                caughtBy = name;
            caught = caught || !d.Within();
            return true;
        };
        // Each frame against its picture as it is read (the flight's frame,
        // read between two of them, before the later); the first that
        // differs catches the row, and the play stops there.
        const auto compare = [&](const std::vector<std::vector<uint8_t>>& got) {
            if (!flightSeen && !flight.frame.empty()) {
                flightSeen = true;
                if (!held(kAgentWorldFlightFrame, flight.frame) || caught)
                    return true;
            }
            return !held(kAgentWorldFrames[got.size() - 1], got.back()) || caught;
        };
        ASSERT_NO_FATAL_FAILURE(Play(row.fault, &frames, compare));
        AvProjSetLineForTest(nullptr);
        if (!caught) {
            ASSERT_EQ(frames.size(), std::size(kAgentWorldFrames)) << "every frame held to its picture";
            EXPECT_TRUE(flightSeen) << "the flight's frame held to its picture";
        }
        EXPECT_EQ(caught, row.caught) << seen.str();
        if (row.caughtBy) {
            EXPECT_EQ(caughtBy, row.caughtBy) << seen.str();
        }
        // The next row starts from a fresh fixture.
        ui.reset();
        log.reset();
        mission.reset();
        TearDown();
        ASSERT_NO_FATAL_FAILURE(SetUp());
    }
}

TEST_F(GmViewAgentWorld, TheFramesCatchShadowsOffALateClockAndTheOwnPlayersFaults) {
    if (std::getenv("KV_WRITE_REFERENCE"))
        GTEST_SKIP() << "the pictures are being written";
    CatchFaultRows(std::span(kAgentWorldFaultRows).subspan(0, 7));
}

TEST_F(GmViewAgentWorld, TheFramesCatchTheOthersTheArrowsAndTheArchivesFaults) {
    if (std::getenv("KV_WRITE_REFERENCE"))
        GTEST_SKIP() << "the pictures are being written";
    CatchFaultRows(std::span(kAgentWorldFaultRows).subspan(7, 7));
}

TEST_F(GmViewAgentWorld, TheFramesCatchMovesShownAsOthers) {
    if (std::getenv("KV_WRITE_REFERENCE"))
        GTEST_SKIP() << "the pictures are being written";
    CatchFaultRows(std::span(kAgentWorldFaultRows).subspan(14));
}

namespace {

// A sweep of the set decoded by libmpg123, brought to the mix's rate by
// linear steps: mono, with its energy.
struct AgentWorldRef {
    std::vector<double> pcm;
    double              energy = 0;
};

AgentWorldRef AgentWorldDecode(uint32_t baseId) {
    AgentWorldRef      ref;
    const ContentFile* file = ContentFind(baseId);
    if (!file)
        return ref;
    ContentBytes bytes;
    ContentWriteFile(*file, CONTENT_DEFAULT_SEED, &bytes);
    const Mp3RefResult got = Mp3RefDecode(std::vector<uint8_t>(bytes.begin(), bytes.end()));
    if (!got.ok || got.channels != 1 || !got.sampleRate)
        return ref;
    const double step = double(got.sampleRate) / AgentWorldHearing::kRate;
    for (double at = 0; at + 1 < double(got.pcm.size()); at += step) {
        const size_t i = size_t(at);
        const double f = at - double(i);
        ref.pcm.push_back(got.pcm[i] * (1 - f) + got.pcm[i + 1] * f);
        ref.energy += ref.pcm.back() * ref.pcm.back();
    }
    return ref;
}

// The set's agent sweeps, base id to reference, and file id to base id.
struct AgentWorldSweeps {
    std::map<uint32_t, AgentWorldRef> refs;
    std::map<FileId, uint32_t>        baseOf;
    AgentWorldSweeps() {
        uint32_t                    count = 0;
        const ContentAgentSoundRow* rows  = ContentAgentSoundRows(&count);
        for (uint32_t i = 0; i < count; ++i) {
            if (!ContentAgentSoundMs(rows[i].fileId))
                continue;  // a script, whose sweeps are rows of their own
            refs[rows[i].fileId]                     = AgentWorldDecode(rows[i].fileId);
            baseOf[rows[i].fileId]                   = rows[i].fileId;
            baseOf[ContentFileIdOf(rows[i].fileId)] = rows[i].fileId;
        }
    }
    // The sweep of the set next longer or next shorter by its length as
    // written (decoded lengths round to the codec's frames); none past the
    // ends.
    uint32_t Neighbour(uint32_t base, bool longer) const {
        const uint32_t ms   = ContentAgentSoundMs(base);
        uint32_t       best = 0;
        for (const auto& [id, ref] : refs) {
            const uint32_t m = ContentAgentSoundMs(id);
            if (longer ? m > ms && (!best || m < ContentAgentSoundMs(best))
                       : m < ms && (!best || m > ContentAgentSoundMs(best)))
                best = id;
        }
        return best;
    }
    uint32_t Next(uint32_t base) const {
        const uint32_t n = Neighbour(base, true);
        return n ? n : Neighbour(base, false);
    }
    // The sweeps of a group played as one: their sum.
    std::vector<double> Sum(const std::vector<uint32_t>& bases) const {
        std::vector<double> sum;
        for (uint32_t b : bases) {
            const std::vector<double>& pcm = refs.at(b).pcm;
            sum.resize(std::max(sum.size(), pcm.size()));
            for (size_t i = 0; i < pcm.size(); ++i)
                sum[i] += pcm[i];
        }
        return sum;
    }
};

// A sound looked for in the mix: the sweeps it plays (two that start in one
// pass at one place are one sound here: their sum, whose head neither has
// alone and whose tail is the longer one's), the pass it is expected in,
// where it stands, and whether the scenario or its start gave the pass.
struct AgentWorldSought {
    std::string           what;
    std::vector<uint32_t> bases;
    uint32_t              pass = 0;  // where it is looked for: where it started
    Vec3                  at{};
    bool                  scenario = false;
    uint32_t              due = 0;  // the pass it is due in: the scenario's, or its start
};

// What the mix holds of one sought sound.
struct AgentWorldFound {
    int64_t offset = 0;   // frames from the start of the pass it is looked for in
    int64_t late   = 0;   // passes from the one it is due in to the one its onset falls in
    double  match  = 0;   // normalised correlation of its head
    bool    itself = false;  // its sweeps fit better than any neighbour's
    double  left = 0, right = 0;  // least-squares gain in each ear
    int     side = 0;     // > 0 on the listener's right, < 0 left, 0 ahead
};

// Where a point stands for a listener: > 0 on its right, < 0 on its left,
// 0 too near straight ahead or behind to call.
int AgentWorldSide(const Vec3& at, const AgentWorldPose& pose) {
    const float dx = at.x - pose.listener[0], dy = at.y - pose.listener[1];
    const float fl = std::hypot(pose.facing[0], pose.facing[1]);
    if (fl <= 0)
        return 0;
    // z grows downwards: looking along +y from above, +x is on the right.
    const float lateral = (dx * pose.facing[1] - dy * pose.facing[0]) / fl;
    if (std::fabs(lateral) < 0.1f * std::hypot(dx, dy))
        return 0;
    return lateral > 0 ? 1 : -1;
}

// The mix as two channels of doubles, the ears swapped when asked.
struct AgentWorldMix {
    std::vector<double> left, right;
    AgentWorldMix(const std::vector<int16_t>& mix, bool swapEars = false) {
        for (size_t i = 0; i + 1 < mix.size(); i += 2) {
            left.push_back(mix[i + (swapEars ? 1 : 0)]);
            right.push_back(mix[i + (swapEars ? 0 : 1)]);
        }
    }
};

// Least-squares gains of a reference at a frame of each ear, and the
// energy left over its span once they are taken away.
struct AgentWorldFit {
    double left = 0, right = 0, rest = 0;
};
AgentWorldFit AgentWorldFitAt(const AgentWorldMix& m, const std::vector<double>& ref, int64_t at, size_t span) {
    AgentWorldFit f;
    double        xx = 0, xl = 0, xr = 0;
    const int64_t frames = int64_t(m.left.size());
    for (size_t i = 0; i < ref.size() && at + int64_t(i) < frames; ++i) {
        xx += ref[i] * ref[i];
        xl += ref[i] * m.left[size_t(at) + i];
        xr += ref[i] * m.right[size_t(at) + i];
    }
    f.left  = xx > 0 ? xl / xx : 0;
    f.right = xx > 0 ? xr / xx : 0;
    for (size_t i = 0; i < span && at + int64_t(i) < frames; ++i) {
        const double r = i < ref.size() ? ref[i] : 0;
        const double l = m.left[size_t(at) + i] - f.left * r, q = m.right[size_t(at) + i] - f.right * r;
        f.rest += l * l + q * q;
    }
    return f;
}

// Each sought sound in the order of its pass, found in what the sounds
// before it left of the mix: its head by normalised cross-correlation,
// searched two steps either side of its pass's first frame; its gains in
// each ear fitted there and taken away, so that a sound that starts while
// another still sounds is looked for on its own. Its sweeps are its own
// when no group with one of them a neighbour of the set (the next longer or
// shorter) leaves less of the mix over its span.
std::vector<AgentWorldFound> AgentWorldHear(AgentWorldMix m, const std::vector<AgentWorldSought>& sought,
                                            const AgentWorldSweeps& sweeps,
                                            const std::vector<AgentWorldPose>& poses) {
    std::vector<AgentWorldFound> found(sought.size());
    std::vector<size_t>          order(sought.size());
    for (size_t i = 0; i < order.size(); ++i)
        order[i] = i;
    std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) { return sought[a].pass < sought[b].pass; });
    const int64_t frames = int64_t(m.left.size());
    const int64_t reach  = 2 * int64_t(AgentWorldHearing::kStep);
    for (size_t k : order) {
        const AgentWorldSought&   s        = sought[k];
        AgentWorldFound&          f        = found[k];
        const std::vector<double> ref      = sweeps.Sum(s.bases);
        const int64_t             expected = int64_t(s.pass) * int64_t(AgentWorldHearing::kStep);
        // The head is the sweep's onset on: a file decodes, as the client
        // decodes it too, behind the encoder's quiet priming (about 50 ms),
        // which other sounds drown.
        double peak = 0;
        for (double v : ref)
            peak = std::max(peak, std::fabs(v));
        size_t onset = 0;
        while (onset < ref.size() && std::fabs(ref[onset]) < 0.1 * peak)
            ++onset;
        const size_t head = std::min<size_t>(ref.size() - onset, 2048);
        double       xx   = 0;
        for (size_t i = onset; i < onset + head; ++i)
            xx += ref[i] * ref[i];
        double  best = -2;
        int64_t at   = expected;
        for (int64_t d = std::max<int64_t>(0, expected - reach);
             d <= expected + reach && d + int64_t(onset + head) <= frames; ++d) {
            double xy = 0, yy = 0;
            for (size_t i = onset; i < onset + head; ++i) {
                const double y = m.left[size_t(d) + i] + m.right[size_t(d) + i];
                xy += ref[i] * y;
                yy += y * y;
            }
            const double c = xx > 0 && yy > 0 ? xy / std::sqrt(xx * yy) : 0;
            if (c > best)
                best = c, at = d;
        }
        f.offset = at - expected;
        f.match  = best;
        f.late   = at / int64_t(AgentWorldHearing::kStep) - int64_t(s.due);
        // Its neighbours: each of its sweeps in turn replaced by the next
        // longer or the next shorter one.
        std::vector<std::vector<uint32_t>> others;
        for (size_t i = 0; i < s.bases.size(); ++i)
            for (uint32_t n : {sweeps.Neighbour(s.bases[i], true), sweeps.Neighbour(s.bases[i], false)}) {
                if (!n)
                    continue;
                std::vector<uint32_t> o = s.bases;
                o[i]                    = n;
                others.push_back(o);
            }
        size_t span = ref.size();
        for (const auto& o : others)
            span = std::max(span, sweeps.Sum(o).size());
        const AgentWorldFit own = AgentWorldFitAt(m, ref, at, span);
        f.itself = true;
        for (const auto& o : others)
            if (AgentWorldFitAt(m, sweeps.Sum(o), at, span).rest <= own.rest)
                f.itself = false;
        f.left  = own.left;
        f.right = own.right;
        f.side  = s.pass < poses.size() ? AgentWorldSide(s.at, poses[s.pass]) : 0;
        for (size_t i = 0; i < ref.size() && at + int64_t(i) < frames; ++i) {
            m.left[size_t(at) + i] -= own.left * ref[i];
            m.right[size_t(at) + i] -= own.right * ref[i];
        }
    }
    return found;
}

// How the sought sounds fared: those not found at their pass, not found at
// all, heard as another sweep, or louder in the ear turned away.
struct AgentWorldHeardTally {
    uint32_t    late = 0, weak = 0, wrong = 0, sided = 0, wrongEar = 0;
    std::string lines;  // each sound, for the failure's message
};

// A sound is heard when its head matches at 0.8 or more (0.99 and more
// measured where each is; about 0.25 where one is missing) within one step
// of its pass.
constexpr double kAgentWorldHeard = 0.8;

bool AgentWorldIsHeard(const AgentWorldFound& f) {
    return f.match >= kAgentWorldHeard && std::abs(f.late) <= 1 && f.itself;
}

AgentWorldHeardTally AgentWorldTally(const std::vector<AgentWorldSought>& sought,
                                     const std::vector<AgentWorldFound>& found) {
    AgentWorldHeardTally t;
    std::stringstream    s;
    for (size_t i = 0; i < sought.size(); ++i) {
        const AgentWorldFound& f = found[i];
        t.late += std::abs(f.late) > 1;
        t.weak += f.match < kAgentWorldHeard;
        t.wrong += !f.itself;
        if (f.side) {
            ++t.sided;
            t.wrongEar += f.side > 0 ? f.right <= f.left : f.left <= f.right;
        }
        s << sought[i].what << " (due in pass " << sought[i].due << (sought[i].scenario ? " by the scenario" : "")
          << ", started in " << sought[i].pass << ", sweeps";
        for (uint32_t b : sought[i].bases)
            s << " " << b;
        s << "): offset " << f.offset << " match " << f.match << (f.itself ? "" : " NOT ITSELF") << " gains "
          << f.left << "/" << f.right << " side " << f.side << " passes late " << f.late << "\n";
    }
    t.lines = s.str();
    return t;
}

}  // namespace

// The world heard. The sounds the scenario itself times, each at the pass
// its part's messages and the peer's own clock put it in: the ground item's
// drop as it appears (part 1), the bow player's swing at its blow (part 2,
// half of the 2 s attack interval the peer gives it later), the own
// character's sword swing and its hit of the sword's class on the
// creature's material (part 2), the arrow's flight and its impact (part 2:
// the shot's action end, lead and flight time), the creature's
// cry at the killing blow (part 3: a blow of 0.6 of its health always
// cries, the worst cry) and the dropped item's drop at the death (part 3).
// Every other sound the views start (the cries a blow may give, the
// swings of the others, the footfalls with their armour, the pick-up at the
// bend's grab: their moments come from the view's chances and the
// sequences' timing) at the pass it started in. Each is found in the
// loopback device's mix by cross-correlation with its file as libmpg123
// decodes it, within one step of its pass, fitting better than the set's
// neighbouring sweeps, and louder in the ear that faces it. The same
// capture with a fault put in its place (the ears swapped, each sound taken
// for the next sweep of the set, one of the scenario's sounds taken out of
// the mix, the mix two steps late) is caught each time.
TEST_F(GmViewAgentWorld, TheWorldsSoundsAreHeardAtTheirTimesInTheEarThatFacesThem) {
    if (std::getenv("KV_WRITE_REFERENCE"))
        GTEST_SKIP() << "the pictures are being written";
    // The set's sweeps in the world's archive, under their ids and their
    // file ids, as a download leaves them.
    uint32_t                    count = 0;
    const ContentAgentSoundRow* rows  = ContentAgentSoundRows(&count);
    for (uint32_t i = 0; i < count; ++i) {
        ASSERT_TRUE(AgentSceneStoreFile(s_archive->Path(), rows[i].fileId, rows[i].fileId));
        ASSERT_TRUE(AgentSceneStoreFile(s_archive->Path(), ContentFileIdOf(rows[i].fileId), rows[i].fileId));
    }
    // The flight's script, which plays its sweep of those.
    ASSERT_TRUE(AgentSceneStoreFile(s_archive->Path(), AV_SOUND_FILE_FLIGHT, AV_SOUND_FILE_FLIGHT));
    const AgentWorldSweeps sweeps;
    for (const auto& [id, ref] : sweeps.refs)
        ASSERT_FALSE(ref.pcm.empty()) << "libmpg123 decodes sweep " << id;
    hear = true;
    std::vector<std::vector<uint8_t>> frames;
    ASSERT_NO_FATAL_FAILURE(Play({}, &frames));
    ASSERT_TRUE(hearing);
    ASSERT_GE(hearing->partFirst.size(), 4u);
    const std::vector<uint32_t>& first = hearing->partFirst;

    // The scenario's own: the peer's items are of type 0, whose drop and
    // pick-up are the item table's second row.
    constexpr uint32_t kDrop = 91602;
    const uint32_t     kWorstCry = CONTENT_AGENT_SOUND_VOICE_BASE + 4;
    const uint32_t     kBlowPasses = uint32_t(2000 / 2 / kStepMs);  // half the bow's 2 s interval
    // The own character's sword blow, handled a pass after the fight's part
    // came (as the bow player's attack): a swing of its 0.5 s interval
    // sounds 0.15 s on (half of it less 0.1) and lands 0.05 s later with
    // the hit of the sword's class (2) on the creature: its composite's
    // class flags are its parts' tags, of whose bits only bit 0 is an
    // armour material's (material 1): class 2's file for it, 78310.
    constexpr uint32_t kSwordHit = 78310;
    const uint32_t     kOwnSwing = first[2] + 1 + uint32_t(std::lround((PEER_AW_OWN_ATTACK / 2 - 0.1) * 1000 / kStepMs));
    const uint32_t     kShot     = uint32_t(std::lround(PEER_AW_ARROW_FLIGHT * 1000 / kStepMs));
    // The bow player's arrow loosed at its attack's end, 1 s (half its
    // interval) after the attack is handled, a pass after the fight's part
    // came: heard in flight as the set's flight script plays its sweep
    // once it has waited (T - 0.22) s (in the pass that wait ends in), and
    // where it lands with its model's impact once the flight is over.
    const uint32_t kLoose  = first[2] + 1 + kBlowPasses;
    const uint32_t kLead   = uint32_t(std::ceil((PEER_AW_ARROW_FLIGHT - 0.22) * 1000 / kStepMs));
    const Vec3     kLanded = {PEER_AW_CREATURE_X, PEER_AW_CREATURE_Y, 0};
    const Vec3     kFlown  = {PEER_AW_BOW_X + 0.9f * (PEER_AW_CREATURE_X - PEER_AW_BOW_X),
                              PEER_AW_BOW_Y + 0.9f * (PEER_AW_CREATURE_Y - PEER_AW_BOW_Y), 0};
    const std::vector<AgentWorldSought> due = {
        {"the ground item's drop", {kDrop}, first[1], {PEER_AW_GROUND_X, PEER_AW_GROUND_Y, 0}, true},
        {"the bow player's swing", {CONTENT_AGENT_SOUND_WEAPON_SWING}, first[2] + kBlowPasses,
         {PEER_AW_BOW_X, PEER_AW_BOW_Y, 0}, true},
        {"the own character's sword swing", {CONTENT_AGENT_SOUND_WEAPON_SWING}, kOwnSwing,
         {PEER_AW_OWN_X, PEER_AW_OWN_Y, 0}, true},
        {"the sword's hit on the creature", {kSwordHit}, kOwnSwing + 1, {PEER_AW_CREATURE_X, PEER_AW_CREATURE_Y, 0},
         true},
        {"the arrow's flight", {CONTENT_AGENT_SOUND_FLIGHT_SWEEP}, kLoose + kLead, kFlown, true},
        {"the arrow's impact", {CONTENT_AGENT_SOUND_VOICE_BASE + AV_SOUND_VOICE_IMPACT}, kLoose + kShot, kLanded, true},
        {"the creature's cry at the killing blow", {kWorstCry}, first[3], {PEER_AW_CREATURE_X, PEER_AW_CREATURE_Y, 0},
         true},
        {"the dropped item's drop", {kDrop}, first[3], {PEER_AW_DROP_X, PEER_AW_DROP_Y, 0}, true},
    };
    // The sounds the views started, those that start in one pass at one
    // place as one; each looked for where it started.
    std::vector<AgentWorldSought> sought;
    for (AgentWorldPlayed p : hearing->played) {
        // The flight's script plays its sweep once it has waited its value:
        // the flight time less 0.22 s.
        if (p.file == AV_SOUND_FILE_FLIGHT) {
            p.file = CONTENT_AGENT_SOUND_FLIGHT_SWEEP;
            p.pass += uint32_t((PEER_AW_ARROW_FLIGHT - 0.22) * 1000 / kStepMs);
        }
        ASSERT_TRUE(sweeps.baseOf.count(p.file)) << "a sound of the set's sweeps: file " << p.file;
        const uint32_t base = sweeps.baseOf.at(p.file);
        if (!sought.empty() && sought.back().pass == p.pass && sought.back().at.x == p.at.x &&
            sought.back().at.y == p.at.y) {
            sought.back().bases.push_back(base);
            sought.back().what += " with another";
            continue;
        }
        sought.push_back({"a started sound", {base}, p.pass, p.at, false, p.pass});
    }
    // The scenario's own are due when it says: each the started sound of
    // its sweep within a step of that, or else looked for there.
    for (const AgentWorldSought& d : due) {
        auto it = std::find_if(sought.begin(), sought.end(), [&](const AgentWorldSought& s) {
            return !s.scenario && std::count(s.bases.begin(), s.bases.end(), d.bases[0]) &&
                   s.pass + 1 >= d.pass && s.pass <= d.pass + 1;
        });
        EXPECT_NE(it, sought.end()) << d.what << " was started near pass " << d.pass;
        if (it == sought.end()) {
            sought.push_back(d);
            sought.back().due = d.pass;
            continue;
        }
        it->what     = d.what + (it->bases.size() > 1 ? " with another" : "");
        it->scenario = true;
        it->due      = d.pass;
    }

    const AgentWorldHeardTally heard =
        AgentWorldTally(sought, AgentWorldHear(AgentWorldMix(hearing->mix), sought, sweeps, hearing->poses));
    EXPECT_EQ(heard.late, 0u) << heard.lines;
    EXPECT_EQ(heard.weak, 0u) << heard.lines;
    EXPECT_EQ(heard.wrong, 0u) << heard.lines;
    EXPECT_GT(heard.sided, 1u) << heard.lines;
    EXPECT_EQ(heard.wrongEar, 0u) << heard.lines;

    // Faults in the capture's place, each caught in every sound it touches.
    const AgentWorldHeardTally swapped = AgentWorldTally(
        sought, AgentWorldHear(AgentWorldMix(hearing->mix, true), sought, sweeps, hearing->poses));
    EXPECT_EQ(swapped.wrongEar, swapped.sided) << "the ears swapped\n" << swapped.lines;
    std::vector<AgentWorldSought> next = sought;
    for (AgentWorldSought& s : next)
        for (uint32_t& b : s.bases)
            b = sweeps.Next(b);
    // Each is then not heard: most fit worse than their neighbours where
    // they are, one fits only steps away from its pass.
    const std::vector<AgentWorldFound> otherFound =
        AgentWorldHear(AgentWorldMix(hearing->mix), next, sweeps, hearing->poses);
    EXPECT_EQ(std::count_if(otherFound.begin(), otherFound.end(), AgentWorldIsHeard), 0)
        << "each sound taken for the next sweep\n" << AgentWorldTally(next, otherFound).lines;
    std::vector<int16_t> late(2 * 2 * AgentWorldHearing::kStep, 0);
    late.insert(late.end(), hearing->mix.begin(), hearing->mix.end());
    const AgentWorldHeardTally lateHeard =
        AgentWorldTally(sought, AgentWorldHear(AgentWorldMix(late), sought, sweeps, hearing->poses));
    const std::vector<AgentWorldFound> lateFound =
        AgentWorldHear(AgentWorldMix(late), sought, sweeps, hearing->poses);
    EXPECT_EQ(std::count_if(lateFound.begin(), lateFound.end(), AgentWorldIsHeard), 0)
        << "the mix two steps late\n" << lateHeard.lines;
    // One of the scenario's sounds at a time taken out of the mix, as if the
    // view had never started it: that one is missed.
    const std::vector<AgentWorldFound> fits =
        AgentWorldHear(AgentWorldMix(hearing->mix), sought, sweeps, hearing->poses);
    for (size_t i = 0; i < sought.size(); ++i) {
        if (!sought[i].scenario)
            continue;
        SCOPED_TRACE(sought[i].what + " taken out");
        std::vector<int16_t>       without = hearing->mix;
        const std::vector<double>  ref     = sweeps.Sum(sought[i].bases);
        const int64_t at = int64_t(sought[i].pass) * int64_t(AgentWorldHearing::kStep) + fits[i].offset;
        for (size_t j = 0; j < ref.size() && 2 * (size_t(at) + j) + 1 < without.size(); ++j) {
            without[2 * (size_t(at) + j)] =
                int16_t(std::lround(double(without[2 * (size_t(at) + j)]) - fits[i].left * ref[j]));
            without[2 * (size_t(at) + j) + 1] =
                int16_t(std::lround(double(without[2 * (size_t(at) + j) + 1]) - fits[i].right * ref[j]));
        }
        const std::vector<AgentWorldFound> missing =
            AgentWorldHear(AgentWorldMix(without), sought, sweeps, hearing->poses);
        EXPECT_FALSE(AgentWorldIsHeard(missing[i])) << AgentWorldTally(sought, missing).lines;
    }
    hearing.reset();
}

namespace {

// The item sounds (archive names {c, 0x0101}) the agent view plays, by their
// first character.
struct GroundSounds {
    std::vector<char16_t> files;
    const AvSoundObserver observer{
        [](void* u, const char16_t* file, uint32_t, const Vec3&, float, HSound) {
            if (file && file[0] && file[1] == 0x0101 && !file[2])
                static_cast<std::vector<char16_t>*>(u)->push_back(file[0]);
        },
        [](void*, HSound, uint32_t, int32_t) {}, &files};
    GroundSounds() { AvSoundSetObserverForTest(&observer); }
    ~GroundSounds() { AvSoundSetObserverForTest(nullptr); }
    std::vector<char16_t> Take() { return std::exchange(files, {}); }
};

bool GroundShown(AgentId agent) {
    const CAvItem* item = AvItemFind(agent);
    return item && (item->m_flags & AV_ITEM_FLAG_SHOWN);
}

}  // namespace

// The peer's items on the ground (PEER_SCENARIO_GROUND_PARTS) over a loopback
// game connection, decoded by the client's own connection and handlers into
// the agent scene's world beside its player: the chest (the set's model) the
// server opens brings out the item it holds at its open event, carried by
// the spawn effect and then laid down with its drop sound, the creature's
// item waits for the death to show, another's item is grey and left out of
// own-item cycling, and the player's pick-up waits for its grab while one by
// an agent without a view goes at once. The test asks for each part when it
// has checked the last; what no server message carries (the drops, the
// owner, the pick-ups) it calls where the game would.
TEST_F(GmViewWorld, ThePeersItemsOnTheGroundOverALoopbackConnection) {
    CutPeerSession session(*rig);
    ASSERT_NO_FATAL_FAILURE(session.Play(PEER_SCENARIO_GROUND_PARTS));
    Settle();
    AgentSceneSetup setup;
    setup.world.device = rig->device;
    setup.monster      = false;
    agents             = std::make_unique<AgentScene>(*s_archive, setup);
    ASSERT_TRUE(agents->Ready()) << agents->Error();
    const AgentId me = AGENT_SCENE_PLAYER_AGENT;
    ASSERT_EQ(AvGetControlledAgent(), me);
    GroundSounds sounds;

    std::vector<PeerStep> steps;
    ASSERT_TRUE(PeerCinematicSteps(PEER_SCENARIO_GROUND_PARTS, &steps));
    const std::vector<uint32_t> ends = PartEnds(steps);
    ASSERT_EQ(ends.size(), PEER_GROUND_PARTS);
    uint32_t parts = 0;
    auto     pass  = [&] {
        AgentTick(kStepMs);
        rig->Step(kStepMs);
    };
    // The next part asked for and received, then `passes` passes.
    auto part = [&](uint32_t passes) {
        ASSERT_EQ(session.NextPart(ends[parts]), "") << "part " << parts + 1;
        ++parts;
        GcApiSetQueueFlushMs(16);
        for (uint32_t i = 0; i < passes; ++i)
            pass();
    };
    // Passes until `done` holds (60 at the most); how many it took.
    auto passesUntil = [&](const std::function<bool()>& done) {
        uint32_t n = 0;
        for (; !done() && n < 60; ++n)
            pass();
        return n;
    };

    // 1. The chest and the creature.
    ASSERT_NO_FATAL_FAILURE(part(2));
    ASSERT_TRUE(AvGadgetFind(PEER_GROUND_CHEST)) << "the chest's view";
    ASSERT_TRUE(AvCharFind(PEER_GROUND_CREATURE)) << "the creature's view";
    EXPECT_EQ(AvCycleNearest(AV_TYPE_GADGET), PEER_GROUND_CHEST) << "the player's nearest gadget";
    AvCycleReset();
    // Announced as dropped by the chest and by the creature before their agents come.
    AvAgentDropItem(PEER_GROUND_HELD, PEER_GROUND_CHEST);
    AvAgentDropItem(PEER_GROUND_LOOT, PEER_GROUND_CREATURE);
    sounds.Take();

    // 2. The items: all but the expected ones show, each with its type's drop sound.
    ASSERT_NO_FATAL_FAILURE(part(2));
    float x = 0, y = 0;
    PeerGroundPartsCentre(&x, &y);
    for (AgentId agent = PEER_GROUND_HELD; agent <= PEER_GROUND_GRAB_FAST; ++agent) {
        SCOPED_TRACE(agent);
        const CAvItem* item = AvItemFind(agent);
        ASSERT_TRUE(item);
        EXPECT_EQ(item->m_itemId, PEER_GROUND_ITEM_BASE + agent - PEER_GROUND_HELD);
        EXPECT_NEAR(item->m_position.x, x + float(agent - PEER_GROUND_HELD + 1) * PEER_GROUND_STEP, 0.01f);
        EXPECT_EQ(GroundShown(agent), agent > PEER_GROUND_LOOT);
    }
    // Drop sounds of types 0, 2 and 10, in their order; none for the hidden.
    EXPECT_EQ(sounds.Take(), (std::vector<char16_t>{0x67D1, 0x67DB, 0x67E2}));

    // 3. The chest (the set's model) opens: its open event spawns the item,
    // which the spawn effect carries at its carry point, silent and without
    // its sparkle, until the effect's end (its type-20 trigger) lays it down
    // with the drop sound of type 7. Times in passes from the open, against
    // the set's event and effect lengths, within two passes either way.
    const CAvGadget* chest = AvGadgetFind(PEER_GROUND_CHEST);
    ASSERT_TRUE(chest && chest->m_model) << "the set's chest model";
    const CAvItem* held = AvItemFind(PEER_GROUND_HELD);
    ASSERT_TRUE(held && held->m_model);
    ASSERT_NO_FATAL_FAILURE(part(0));
    passesUntil([&] { return (chest->m_flags & AV_GADGET_FLAG_ACTIVATED) != 0; });
    ASSERT_TRUE(chest->m_flags & AV_GADGET_FLAG_ACTIVATED) << "the open handled";
    const uint32_t toSpawn = passesUntil([&] { return GroundShown(PEER_GROUND_HELD); });
    EXPECT_NEAR(double(toSpawn), CONTENT_CHEST_OPEN_EVENT_TICKS / (100.0 * kStepMs), 2) << "spawned at the open event";
    ASSERT_TRUE(GroundShown(PEER_GROUND_HELD));
    // Halfway through the effect.
    const uint32_t effectPasses = CONTENT_SPAWN_TICKS / (100 * kStepMs);
    for (uint32_t i = 0; i < effectPasses / 2; ++i)
        pass();
    ASSERT_TRUE(held->m_spawnModel) << "the spawn effect made";
    const CModel* carried = ModelFromHandle(held->m_model);
    ASSERT_EQ(carried->m_parent, ModelFromHandle(held->m_spawnModel)) << "carried by the spawn effect";
    EXPECT_EQ(carried->m_parent->m_skel->m_attachPoints[carried->m_parentPoint].key, CONTENT_SPAWN_KEY_CARRY);
    EXPECT_FALSE(held->m_sparkleModel);
    EXPECT_TRUE(sounds.Take().empty()) << "no drop sound while carried";
    const uint32_t toEnd = passesUntil([&] { return !held->m_spawnModel; });
    EXPECT_NEAR(double(effectPasses / 2 + toEnd), double(effectPasses), 2) << "laid down at the effect's end";
    EXPECT_FALSE(carried->m_parent) << "let go";
    EXPECT_TRUE(held->m_sparkleModel);
    EXPECT_EQ(sounds.Take(), (std::vector<char16_t>{0x67D3}));
    EXPECT_FALSE(GroundShown(PEER_GROUND_LOOT)) << "the creature still lives";

    // 4. The creature dies: its item shows once the death does, spawned
    // the same way, and sounds at the effect's end.
    ASSERT_NO_FATAL_FAILURE(part(6));
    EXPECT_TRUE(GroundShown(PEER_GROUND_LOOT));
    const CAvItem* loot = AvItemFind(PEER_GROUND_LOOT);
    ASSERT_TRUE(loot);
    EXPECT_TRUE(loot->m_spawnModel) << "the death's item spawning";
    EXPECT_TRUE(sounds.Take().empty());
    passesUntil([&] { return !loot->m_spawnModel; });
    EXPECT_FALSE(loot->m_spawnModel);
    EXPECT_EQ(sounds.Take(), (std::vector<char16_t>{0x67D5}));

    // Another's item (the creature's): grey, and out of own-item cycling.
    AvItemSetOwner(PEER_GROUND_OTHERS, PEER_GROUND_CREATURE);
    AvNameRecord name{}, more{};
    ASSERT_TRUE(AvItemFind(PEER_GROUND_OTHERS)->GetNameColors(&name, &more));
    EXPECT_EQ(name.word[2], 0xFF808080u);
    std::set<AgentId> own = {PEER_GROUND_HELD, PEER_GROUND_LOOT, PEER_GROUND_GRAB_SLOW, PEER_GROUND_GRAB_FAST};
    std::set<AgentId> all = own;
    all.insert(PEER_GROUND_OTHERS);
    EXPECT_EQ(AvCycleVisits(AV_TYPE_ITEM), all);
    EXPECT_EQ(AvCycleVisits(AV_TYPE_ITEM | AV_MASK_OWN_ITEMS), own);
    AvCycleReset();

    // 5. Pick-ups: the player's waits for its grab; one by an agent without a
    // view goes at once, and the server's removal that follows finds nothing.
    UiMsgLog picked({{AV_UI_ITEM_PICKED_UP, 0, 0}});
    AvItemPickedUp(PEER_GROUND_GRAB_SLOW, me);
    AvItemPickedUp(PEER_GROUND_GRAB_FAST, 90);
    EXPECT_TRUE(AvItemFind(PEER_GROUND_GRAB_SLOW));
    EXPECT_FALSE(AvItemFind(PEER_GROUND_GRAB_FAST));
    ASSERT_NO_FATAL_FAILURE(part(2));
    EXPECT_TRUE(sounds.Take().empty());
    AvItemPickUpDone(me);
    EXPECT_FALSE(AvItemFind(PEER_GROUND_GRAB_SLOW));
    EXPECT_EQ(sounds.Take(), (std::vector<char16_t>{0x67DC}));
    ASSERT_EQ(picked.Of(AV_UI_ITEM_PICKED_UP).size(), 1u);
    EXPECT_EQ(picked.Of(AV_UI_ITEM_PICKED_UP)[0].words,
              (std::vector<uintptr_t>{PEER_GROUND_ITEM_BASE + PEER_GROUND_GRAB_SLOW - PEER_GROUND_HELD}));
    EXPECT_EQ(PeerScenarioGetProgress().done, 1u) << "the whole scenario played";
    EXPECT_EQ(PeerScenarioGetProgress().failed, 0u);
}

