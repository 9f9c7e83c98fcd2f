// The game view as a frame of the real frame system (headless GL ES on
// llvmpipe): the camera it applies each tick against glm's look-at and
// perspective, an invalid frustum logged once, the world map's opening and
// closing over 0.3 s with its key rules, cinematics hiding the HUD, the
// timers that outlive their child on a rebuild, and the keys and pointer
// rows reaching the camera and the walking input; and the view as the
// shell makes it in each set-up, from the interface's messages and from the
// loopback peer's game over a real connection.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <deque>
#include <functional>
#include <thread>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "Client/AgentView/AvApi.h"
#include "Client/Char/CharUiMsg.h"
#include "Client/Char/Cli/ChCliApi.h"
#include "Client/Chat/CtApi.h"
#include "Client/Cinematic/Cli/CineCli.h"
#include "Client/Net/Cli/GcApi.h"
#include "Client/Net/Cli/GcGameSend.h"
#include "Client/Net/Cli/GcRecords.h"
#include "Client/Net/Cli/GcStore.h"
#include "Engine/Agent/Agent.h"
#include "Engine/Event/Evt.h"
#include "Client/Mission/Cli/MsCliApi.h"
#include "Client/Mission/Cli/MsCliInt.h"
#include "Client/Param/Param.h"
#include "Client/Pref/PrefFixture.h"
#include "Client/Ui/Game/GmCam.h"
#include "Client/Ui/Game/GmStartMenuButton.h"
#include "Client/Ui/Game/GmView.h"
#include "Client/Ui/Game/GmWalk.h"
#include "Client/Ui/UiApi.h"
#include "Client/Ui/UiContext.h"
#include "Client/Ui/UiGame.h"
#include "Client/Ui/UiRoot.h"
#include "Engine/Event/EvtInput.h"
#include "Engine/Frame/FrameInt.h"
#include "Engine/Gr/GrDevice.h"
#include "Base/Rtl/Str.h"
#include "Engine/Text/Text.h"
#include "GmCamFakeWorld.h"
#include "GmViewWalkFake.h"
#include "content/ContentForms.h"
#include "support/CtlRig.h"
#include "support/GrGlm.h"
#include "Net/Msg/MsgChannel.h"
#include "peer/PeerAuth.h"
#include "peer/PeerCinematic.h"
#include "peer/PeerGame.h"
#include "peer/PeerGameView.h"
#include "peer/PeerRoles.h"
#include "peer/PeerServer.h"
#include "support/PortalFake.h"
#include "support/GameMsgTest.h"
#include "support/LogCapture.h"
#include "support/TempFolder.h"

namespace {

constexpr uint32_t KEY_WORLD_MAP = 140, KEY_ZOOM_IN = 206, KEY_ESCAPE = 302;
constexpr uint32_t OBSERVER = 0x10;  // the mission client's player flag

class GmViewFrame : public PrefFixture {
protected:
    void SetUp() override {
        PrefFixture::SetUp();
        // The program starts the chat before any game view, whose chat
        // window restores the unsent input from it.
        ChatInit();
        world.agents[1].position = {1000, 2000, -50};
        g_world                  = &world;
        GmCamSetWorld(&kFakeOps);
        GmCamInit();
        rig = std::make_unique<CtlRig>();
        ASSERT_TRUE(rig->Ready());
    }
    void TearDown() override {
        if (view && FrameIsValid(view))
            FrameDestroy(view);
        MissionCliSetPlayerFlags(0, OBSERVER);
        rig.reset();
        GmCamSetWorld(nullptr);
        g_world = nullptr;
        ChatShutdown();
        PrefFixture::TearDown();
    }
    void Create(uint32_t connectFlags = 0) {
        view = FrameCreate(0, FRAME_STYLE_FILL_PARENT, CONTROL_GAME_VIEW, GmViewProc, connectFlags, u"GmView");
        ASSERT_TRUE(view);
        // The agent view names the camera's agent.
        FrameBroadcastMsg(AV_UI_CONTROLLED_AGENT, 1, 0);
        rig->Step();
    }
    void Key(uint32_t action, bool up = false) {
        EvtOsKeyData key{action, 0, 0};
        uint32_t     consumed = 0;
        FrameRouteInput(EvtMsg{0, up ? EVENT_KEY_UP : EVENT_KEY_DOWN, sizeof(key), &consumed, nullptr}, &key);
    }
    void Press(uint32_t action) {
        Key(action);
        Key(action, true);
    }
    void Steps(uint32_t count, uint32_t ms = 50) {
        for (uint32_t i = 0; i < count; ++i)
            rig->Step(ms);
    }
    uint32_t MapState() const {
        const FrameId map = FrameGetChild(view, GMVIEW_CHILD_WORLD_MAP);
        return map && !FrameIsDestroying(map) ? FrameGetUserValue(map) : 99;
    }
    bool HudHiddenBy(uint32_t showType) const {
        for (uint32_t code = 11; code <= 144; ++code)
            if (!(GmViewGetShowMask(code) & (1u << showType)))
                return false;
        return true;
    }
    // The pointer through the frame system's input routing, at a fraction of
    // the screen (y up).
    void Mouse(EvtId id, uint32_t button, float x = 0.5f, float y = 0.5f) {
        EvtOsMouseData d{button, 0, x, y, 0, 0};
        uint32_t       consumed = 0;
        FrameRouteInput(EvtMsg{0, id, sizeof(d), &consumed, nullptr}, &d);
    }
    void Wheel(float delta) {
        EvtOsWheelData d{delta, 0, 0.5f, 0.5f, 0, 0};
        uint32_t       consumed = 0;
        FrameRouteInput(EvtMsg{0, EVENT_MOUSE_WHEEL, sizeof(d), &consumed, nullptr}, &d);
    }

    FakeWorld                world;
    std::unique_ptr<CtlRig>  rig;
    FrameId                  view = 0;
};

TEST_F(GmViewFrame, TheCameraItAppliesIsGlmsLookAtAndPerspective) {
    ASSERT_NO_FATAL_FAILURE(Create());
    Steps(3);
    Vec3  eye, target;
    float fov = 0;
    GmViewGetCamera(&eye, &target, &fov);
    ASSERT_GT(fov, 0.0f);
    EXPECT_NEAR(target.x, 1000, 200) << "the follow camera looks at its agent";
    EXPECT_NEAR(target.y, 2000, 200);

    float deviceView[16], deviceProjection[16];
    GrTransGetDeviceMatrices(deviceView, deviceProjection);
    ExpectDeviceForm(deviceView, glm::lookAtLH(G(eye), G(target), glm::vec3(0, 0, -1)), 1e-4f);
    // The field of view is diagonal at 4:3, taken as vertical (3-4-5).
    const float vertical = 2.0f * std::atan(std::tan(fov / 2.0f) * 3.0f / 5.0f);
    ExpectDeviceForm(deviceProjection, glm::perspectiveLH_ZO(vertical, 1280.0f / 720.0f, 48000.0f / 1024, 48000.0f),
                     1e-4f);
}

TEST_F(GmViewFrame, AnInvalidFrustumIsLoggedOnceAndDrawsWithTheIdentityView) {
    ASSERT_NO_FATAL_FAILURE(Create());
    LogCapture log;
    // The camera keeps NaN out of its rig; an agent far beyond any map gives
    // corners past the limit all the same.
    world.agents[1].position = {3e7f, -3e7f, 0};
    Steps(5);
    EXPECT_EQ(log.Count(u"Invalid frustum:"), 1u);
    EXPECT_EQ(log.Count(u"Point "), 8u);
    EXPECT_EQ(log.Count(u"Fov = "), 2u);
    const GrMatrix& v = *GrTransGetMatrix(GR_TRANSFORM_VIEW);
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 4; ++c)
            EXPECT_EQ(v.m[r][c], r == c ? 1.0f : 0.0f) << r << "," << c;
    // A valid camera again, then a broken one: logged again, once.
    world.agents[1].position = {1000, 2000, -50};
    GmCamReset();
    FrameBroadcastMsg(AV_UI_CONTROLLED_AGENT, 1, 0);
    Steps(5);
    EXPECT_EQ(log.Count(u"Invalid frustum:"), 1u);
    world.agents[1].position = {-3e7f, 0, 0};
    Steps(5);
    EXPECT_EQ(log.Count(u"Invalid frustum:"), 2u);
}

TEST_F(GmViewFrame, WorldMapOpensOverAFadeAndOnlyItsKeysPass) {
    ASSERT_NO_FATAL_FAILURE(Create());
    Press(KEY_WORLD_MAP);
    EXPECT_EQ(MapState(), uint32_t(GMVIEW_MAP_OPENING));
    EXPECT_FALSE(GmViewGetState() & GMVIEW_STATE_WORLD_MAP);
    Steps(8);  // 0.4 s
    EXPECT_EQ(MapState(), uint32_t(GMVIEW_MAP_OPEN));
    EXPECT_TRUE(GmViewGetState() & GMVIEW_STATE_WORLD_MAP);
    EXPECT_TRUE(HudHiddenBy(GMVIEW_SHOW_WORLD_MAP));

    // Open: zoom keys do not reach the camera.
    const float before = GmCamGetRig()->desiredDistance;
    Press(KEY_ZOOM_IN);
    EXPECT_EQ(GmCamGetRig()->desiredDistance, before);

    // Escape closes it; the HUD comes back and the fade ends it.
    Press(KEY_ESCAPE);
    EXPECT_EQ(MapState(), uint32_t(GMVIEW_MAP_CLOSING));
    EXPECT_FALSE(GmViewGetState() & GMVIEW_STATE_WORLD_MAP);
    EXPECT_EQ(GmViewGetShowMask(20), 0u);
    Steps(10);
    EXPECT_EQ(MapState(), 99u) << "destroyed after its fade";

    // A second press during the opening closes it before it ever opens.
    Press(KEY_WORLD_MAP);
    Steps(2);
    Press(KEY_WORLD_MAP);
    EXPECT_EQ(MapState(), uint32_t(GMVIEW_MAP_CLOSING));
    Steps(10);
    EXPECT_FALSE(GmViewGetState() & GMVIEW_STATE_WORLD_MAP) << "the killed timer never opened it";
    EXPECT_FALSE(HudHiddenBy(GMVIEW_SHOW_WORLD_MAP));
}

TEST_F(GmViewFrame, ARebuildDuringTheTimersEndsThemQuietly) {
    ASSERT_NO_FATAL_FAILURE(Create());
    LogCapture log;
    // The world map opening, and the error line's fade pending.
    Press(KEY_WORLD_MAP);
    FrameCreate(view, 0, GMVIEW_CHILD_TXT_ERROR, FrameDefProc, 0, u"TxtError");
    FrameSetTimer(view, GMVIEW_TIMER_ERROR_FADE, 0.1f);
    const uintptr_t rebuild[1] = {3};
    FrameBroadcastMsg(0x10000086, reinterpret_cast<uintptr_t>(rebuild), 0);
    Steps(10);
    EXPECT_EQ(MapState(), 99u);
    EXPECT_FALSE(GmViewGetState() & GMVIEW_STATE_WORLD_MAP);
    EXPECT_TRUE(FrameIsValid(view));
    EXPECT_EQ(log.Count(u"went before"), 2u);
}

// The party frame is made on demand; a rebuild (a server map change) makes
// it again only when it was open, placed by its window preference.
TEST_F(GmViewFrame, ARebuildKeepsThePartyFramesOpenState) {
    PrefSetWindow(75, PrefWindow{(1u << 2) | (1u << 3), 12, 34, 56, 78});
    ASSERT_NO_FATAL_FAILURE(Create());
    const uintptr_t rebuild[1] = {3};
    for (bool open : {true, false}) {
        SCOPED_TRACE(open);
        GmViewShowPartyFrame(view, open);
        rig->Step();
        FrameBroadcastMsg(0x10000086, reinterpret_cast<uintptr_t>(rebuild), 0);
        rig->Step();
        EXPECT_EQ(GmViewIsPartyFrameOpen(view), open);
        EXPECT_TRUE(FrameGetChild(view, 14)) << "the HUD was built again";
        if (!open)
            continue;
        const FrameId party = FrameGetChild(view, GMVIEW_CHILD_PARTY);
        FramePosition p{};
        FrameGetPosition(party, &p);
        EXPECT_EQ(p.anchorFlags, uint32_t(FRAME_ANCHOR_LEFT | FRAME_ANCHOR_TOP));
        EXPECT_EQ(p.x0, 12);
        EXPECT_EQ(p.y1, 34);
        EXPECT_EQ(FrameGetGamepadFlags(party) & 64u, 64u);
        // It is part of the HUD a cinematic hides.
        FrameBroadcastMsg(0x10000076, 0, 0);
        EXPECT_FALSE(FrameIsShown(party));
        FrameBroadcastMsg(0x1000007a, 0, 0);
        EXPECT_TRUE(FrameIsShown(party));
    }
    // Another word than 3 rebuilds nothing.
    GmViewShowPartyFrame(view, true);
    const FrameId party      = FrameGetChild(view, GMVIEW_CHILD_PARTY);
    const uintptr_t other[1] = {2};
    FrameBroadcastMsg(0x10000086, reinterpret_cast<uintptr_t>(other), 0);
    rig->Step();
    EXPECT_EQ(FrameGetChild(view, GMVIEW_CHILD_PARTY), party);
}

TEST_F(GmViewFrame, CinematicsHideTheHudAndRaiseTheCinematicMode) {
    ASSERT_NO_FATAL_FAILURE(Create(1));  // the intro is pending
    EXPECT_TRUE(GmViewGetState() & GMVIEW_STATE_INTRO);
    EXPECT_TRUE(HudHiddenBy(GMVIEW_SHOW_CINEMATIC));
    ASSERT_TRUE(AvSelectionEnabled());
    FrameBroadcastMsg(0x10000076, 0, 0);
    EXPECT_FALSE(GmViewGetState() & GMVIEW_STATE_INTRO);
    EXPECT_EQ(GmCamGetMode(GMCAM_MODE_CINEMATIC), 1u);
    EXPECT_TRUE(HudHiddenBy(GMVIEW_SHOW_CINEMATIC));
    EXPECT_FALSE(AvSelectionEnabled()) << "nothing is selected during a cinematic";
    FrameBroadcastMsg(0x1000007a, 0, 0);
    EXPECT_EQ(GmCamGetMode(GMCAM_MODE_CINEMATIC), 0u);
    EXPECT_TRUE(AvSelectionEnabled());
    // Everything shown again but the trade button, which the game rule hides.
    for (uint32_t code = 10; code < CONTROL_DIRECTLY_MAPPED_TERM; ++code)
        ASSERT_EQ(GmViewGetShowMask(code), code == 125 ? 1u << GMVIEW_SHOW_GAME_RULE : 0u) << code;

    // Show types combine: hidden by the world map and the user's preference,
    // a child comes back only when both are cleared.
    GmViewSetShowType(view, 20, false, GMVIEW_SHOW_USER);
    GmViewSetShowType(view, 20, false, GMVIEW_SHOW_WORLD_MAP);
    GmViewSetShowType(view, 20, true, GMVIEW_SHOW_WORLD_MAP);
    EXPECT_EQ(GmViewGetShowMask(20), 1u << GMVIEW_SHOW_USER);
    GmViewSetShowType(view, 20, true, GMVIEW_SHOW_USER);
    EXPECT_EQ(GmViewGetShowMask(20), 0u);
}

// A cinematic's start stops what the player was doing, so that nothing goes
// on when it ends: the auto-run is cancelled, the camera stick's turn and
// the walking stick are zeroed.
TEST_F(GmViewFrame, ACinematicsStartCancelsTheAutoRunAndZeroesTheSticks) {
    ViewWalkOrders orders;
    g_viewWalk = &orders;
    GmWalkSetWorld(&kViewWalkOps);
    ASSERT_NO_FATAL_FAILURE(Create());
    FrameBroadcastMsg(CHAR_UI_CONTROLLED, 7, 0);
    auto stick = [&](uint32_t binding, float x, float y) {
        FrameGamepadAxisMsg m{0, binding, x, y};
        FrameMsgSend(FrameLookup(view), FRAME_MSG_GAMEPAD_AXIS, reinterpret_cast<uintptr_t>(&m), 0);
    };
    Press(GMWALK_KEY_AUTORUN);
    Steps(2);
    ASSERT_TRUE(GmWalkIsAutoRun());
    stick(2, 1.0f, 0.0f);   // the camera turning
    stick(1, 0.0f, -1.0f);  // and the stick walking
    Steps(2);
    ASSERT_NE(std::count(orders.kinds.begin(), orders.kinds.end(), 's'), 0);
    FrameBroadcastMsg(0x10000076, 0, 0);
    EXPECT_FALSE(GmWalkIsAutoRun());
    FrameBroadcastMsg(0x1000007a, 0, 0);
    Steps(2);
    orders.kinds.clear();
    const float yaw = GmCamGetRig()->yaw;
    Steps(4);
    EXPECT_EQ(GmCamGetRig()->yaw, yaw) << "the turn stopped";
    EXPECT_EQ(std::count(orders.kinds.begin(), orders.kinds.end(), 's'), 0) << "the stick walks no more";
    EXPECT_FALSE(GmWalkIsAutoRun());
    FrameDestroy(view);
    view = 0;
    GmWalkSetWorld(nullptr);
    g_viewWalk = nullptr;
}

// The peer's cutscene decoded as a connection would, on the rig's context:
// the cinematic client's start (0x10000076) and end (0x1000007a) reach the
// view, which hides and restores the HUD, raises and lowers the camera's
// cinematic mode and disables selection while it runs.
class GmViewCutscene : public GmViewFrame {
protected:
    static constexpr uint32_t kProtocol = 0x3E;
    void Open() {
        CineCliRegisterMessages(kProtocol);
        channel = MsgChannelAcquire(kProtocol, nullptr, &maxRecv);
        ASSERT_TRUE(channel);
        record.resize(maxRecv);
        MsgDecoderInit(&decoder, channel, record.data());
        GcGameSendSetTapForTest([](const void*, uint32_t) {});
    }
    void TearDown() override {
        if (channel) {
            CineCliStopScript();
            GcGameSendSetTapForTest(nullptr);
            MsgChannelRelease(channel);
            MsgChannelUnregister(kProtocol, nullptr);
        }
        GmViewFrame::TearDown();
    }
    void RecvPacked(const std::vector<uint8_t>& packed) { GameMsgDecodePacked(channel, &decoder, packed); }

    MsgChannel*          channel = nullptr;
    uint32_t             maxRecv = 0;
    std::vector<uint8_t> record;
    MsgDecoder           decoder{};
};

TEST_F(GmViewCutscene, ThePeersCutsceneHidesAndRestoresTheHud) {
    ASSERT_NO_FATAL_FAILURE(Create());
    ASSERT_NO_FATAL_FAILURE(Open());
    ASSERT_FALSE(HudHiddenBy(GMVIEW_SHOW_CINEMATIC));
    std::vector<PeerStep> steps;
    ASSERT_TRUE(PeerCinematicSteps(PEER_SCENARIO_CINE_CAMERA, &steps));
    for (const PeerStep& step : steps)
        ASSERT_NO_FATAL_FAILURE(RecvPacked(PeerScenarioBuild(step.id, step.args))) << step.id;
    ASSERT_TRUE(CinematicCliIsRunning());
    EXPECT_TRUE(HudHiddenBy(GMVIEW_SHOW_CINEMATIC));
    EXPECT_EQ(GmCamGetMode(GMCAM_MODE_CINEMATIC), 1u);
    EXPECT_FALSE(AvSelectionEnabled());

    // The scene's three seconds through the view's own ticks; its end
    // request takes effect when the timeline is done.
    uint32_t steps50 = 0;
    for (; steps50 < 200 && CinematicCliIsRunning(); ++steps50) {
        rig->Step(50);
        if (CinematicCliIsRunning()) {
            ASSERT_TRUE(HudHiddenBy(GMVIEW_SHOW_CINEMATIC)) << steps50;
        }
    }
    ASSERT_FALSE(CinematicCliIsRunning());
    EXPECT_GE(steps50, 55u) << "the scene ran its timeline";
    EXPECT_EQ(GmCamGetMode(GMCAM_MODE_CINEMATIC), 0u);
    EXPECT_TRUE(AvSelectionEnabled());
    for (uint32_t code = 10; code < CONTROL_DIRECTLY_MAPPED_TERM; ++code)
        ASSERT_EQ(GmViewGetShowMask(code), code == 125 ? 1u << GMVIEW_SHOW_GAME_RULE : 0u) << code;
}

TEST_F(GmViewFrame, PointerRowsReachTheCamera) {
    ASSERT_NO_FATAL_FAILURE(Create());
    constexpr uint32_t RIGHT = 1, MIDDLE = 2;
    Mouse(EVENT_MOUSE_MOVE, EVT_OS_NO_BUTTON);
    Mouse(EVENT_MOUSE_DOWN, RIGHT);
    EXPECT_EQ(GmCamGetMode(GMCAM_MODE_INPUT), 1u) << "a right-button drag rotates the camera";
    Mouse(EVENT_MOUSE_DOWN, MIDDLE);
    Mouse(EVENT_MOUSE_UP, RIGHT);
    EXPECT_EQ(GmCamGetMode(GMCAM_MODE_INPUT), 0u) << "any release of the two lowers it";
    Mouse(EVENT_MOUSE_UP, MIDDLE);
    Mouse(EVENT_MOUSE_DOWN, MIDDLE);
    EXPECT_EQ(GmCamGetMode(GMCAM_MODE_INPUT), 1u);
    Mouse(EVENT_MOUSE_UP, MIDDLE);
    EXPECT_EQ(GmCamGetMode(GMCAM_MODE_INPUT), 0u);

    // The wheel zooms by notches of 120, each 93.75 units of distance; less
    // than a notch does nothing.
    rig->Step();
    GmCamRig* camRig = GmCamGetRig();
    camRig->desiredDistance = 500;
    Wheel(60);
    EXPECT_EQ(camRig->desiredDistance, 500.0f);
    Wheel(-240);
    EXPECT_FLOAT_EQ(camRig->desiredDistance, 500 + 2 * 93.75f) << "two notches out";
    Wheel(120);
    EXPECT_FLOAT_EQ(camRig->desiredDistance, 500 + 93.75f);
    // The zoom keys take one notch each way.
    Press(KEY_ZOOM_IN);
    EXPECT_FLOAT_EQ(camRig->desiredDistance, 500.0f);
    Press(KEY_ZOOM_IN + 1);
    EXPECT_FLOAT_EQ(camRig->desiredDistance, 500 + 93.75f);
}

// The gamepad's camera stick turns the camera; the view receives sticks.
TEST_F(GmViewFrame, TheCameraStickTurnsTheCamera) {
    ASSERT_NO_FATAL_FAILURE(Create());
    EXPECT_EQ(FrameGetGamepadFlags(view) & FRAME_GAMEPAD_AXIS, uint32_t(FRAME_GAMEPAD_AXIS));
    auto stick = [&](uint32_t binding, float x) {
        FrameGamepadAxisMsg m{0, binding, x, 0};
        uint32_t            taken = 0;
        FrameMsgSend(FrameLookup(view), FRAME_MSG_GAMEPAD_AXIS, reinterpret_cast<uintptr_t>(&m),
                     reinterpret_cast<uintptr_t>(&taken));
        return taken;
    };
    Steps(4);
    const float still = GmCamGetRig()->yaw;
    Steps(4);
    ASSERT_EQ(GmCamGetRig()->yaw, still) << "no turn without the stick";
    EXPECT_EQ(stick(2, 1.0f), 1u);
    Steps(4);
    const float turned = GmCamGetRig()->yaw;
    EXPECT_NE(turned, still);
    EXPECT_EQ(stick(2, 0.0f), 1u);
    Steps(2);
    const float stopped = GmCamGetRig()->yaw;
    Steps(4);
    EXPECT_EQ(GmCamGetRig()->yaw, stopped) << "a centred stick stops the turn";

    EXPECT_EQ(stick(7, 1.0f), 0u) << "a stick the view does not use";
    Steps(4);
    EXPECT_EQ(GmCamGetRig()->yaw, stopped);

    // The gamepad's cursor taking the sticks stops a turn in progress.
    EXPECT_EQ(stick(2, 1.0f), 1u);
    Steps(2);
    FrameMsgBroadcast(FRAME_MSG_GAMEPAD_CURSOR, 1, 0);
    Steps(2);
    const float held = GmCamGetRig()->yaw;
    Steps(4);
    EXPECT_EQ(GmCamGetRig()->yaw, held);
}

// The shake messages of the character and cinematic clients reach the
// camera: the eye leaves its steady place for the shake's time and returns.
TEST_F(GmViewFrame, ShakeMessagesShakeTheCameraForTheirTime) {
    ASSERT_NO_FATAL_FAILURE(Create());
    auto word = [](float f) {
        uint32_t bits;
        std::memcpy(&bits, &f, sizeof(bits));
        return uintptr_t(bits);
    };
    auto eye = [] {
        Vec3  e, t;
        float fov;
        GmViewGetCamera(&e, &t, &fov);
        return e;
    };
    Steps(40);
    const Vec3 steady = eye();
    Steps(2);
    ASSERT_NEAR(eye().x, steady.x, 0.01f) << "the follow camera has settled";
    ASSERT_NEAR(eye().z, steady.z, 0.01f);

    for (uint32_t msg : {0x10000071u, 0x10000072u}) {
        SCOPED_TRACE(msg);
        // {amplitude, seconds} and {amplitude, period, seconds}.
        const uintptr_t shake[3] = {word(60), word(msg == 0x10000071u ? 0.5f : 0.1f), word(0.5f)};
        FrameBroadcastMsg(msg, reinterpret_cast<uintptr_t>(shake), 0);
        float moved = 0;
        for (int i = 0; i < 8; ++i) {
            rig->Step(50);
            const Vec3 e = eye();
            moved = std::max({moved, std::fabs(e.x - steady.x), std::fabs(e.y - steady.y), std::fabs(e.z - steady.z)});
        }
        EXPECT_GT(moved, 1.0f) << "the eye shook";
        Steps(20);
        const Vec3 after = eye();
        EXPECT_NEAR(after.x, steady.x, 0.01f);
        EXPECT_NEAR(after.y, steady.y, 0.01f);
        EXPECT_NEAR(after.z, steady.z, 0.01f);
    }
    // Without a controlled character a shake from a place does nothing.
    const uintptr_t fromPoint[4] = {word(60), word(0.5f), word(1000), word(2000)};
    FrameBroadcastMsg(0x10000074, reinterpret_cast<uintptr_t>(fromPoint), 0);
    Steps(3);
    EXPECT_NEAR(eye().x, steady.x, 0.01f);
    EXPECT_NEAR(eye().z, steady.z, 0.01f);
}

// The desktop HUD of play, row by row: code, form name, style, layer and
// title (no map is known, so the skill bar takes the style of a map that is
// not an outpost).
TEST_F(GmViewFrame, TheDesktopHudChildrenAreTheTablesRows) {
    ASSERT_NO_FATAL_FAILURE(Create());
    struct Row {
        uint32_t        code;
        const char16_t* name;
        uint32_t        style;
        int32_t         layer;
        uint32_t        title;
    };
    constexpr int32_t NONE = 0;
    const Row kRows[] = {
        {104, u"NpcDialogue1", 0, NONE, 731},     {105, u"NpcDialogue2", 0, NONE, 732},
        {11, u"Bundle", 0, 2, 734},               {14, u"Compass", 0, -1, 735},
        {77, u"Effects", 0x1000, -3, 737},        {107, u"Hint", 0, NONE, 741},
        {85, u"LevelProgress", 0, NONE, 739},     {90, u"MissionProgress", 0, NONE, 742},
        {113, u"SkillBar", 0xc000, NONE, 745},    {116, u"SkillWarmup", 0, 1, 747},
        {115, u"SkillUpkeep", 0x3000, NONE, 748}, {120, u"StatEnergy", 0x92000, 1, 738},
        {121, u"StatHealth", 0xa2000, 1, 740},    {125, u"BtnTrade", 0x40000, NONE, 39368},
        {126, u"WeaponBar", 0, NONE, 752},        {124, u"TaskTracker", 0, -1, 79570},
        {82, u"InputGuide", 0, NONE, 79568},      {106, u"Blurb", 0, NONE, 733},
        {13, u"Chat", 0, NONE, 845},              {15, u"DamageMonitor", 0, 1, 51742},
        {79, u"DnStat", 0, NONE, 57883},          {16, u"StClock", 0x800, 10, 78872},
        {91, u"MissionStatus", 0, 4, 59866},      {108, u"NotifyText", 0, NONE, 51771},
        {114, u"SkillMonitor", 0, 1, 746},        {122, u"StartMenuBar", 0x20, 8, 749},
        {123, u"Target", 0, NONE, 750},
    };
    uint32_t     expected[CONTROL_DIRECTLY_MAPPED_TERM] = {};
    Frame* const parent = FrameLookup(view);
    for (const Row& r : kRows) {
        SCOPED_TRACE(r.code);
        expected[r.code] = 1;
        const FrameId child = FrameGetChild(view, r.code);
        ASSERT_TRUE(child);
        const Frame* f = FrameLookup(child);
        EXPECT_EQ(f->style & 0xFFFFF00u, r.style & 0xFFFFF00u);
        EXPECT_EQ(f->relation.layer, r.layer);
        EXPECT_EQ(FrameChildByName(parent, StrHashI(r.name)), f) << "the form finds it by its name";
        // The frame keeps its title decoded: the string's own text.
        const std::u16string want = CtlRigDecoded(*rig, TextEncodeString(r.title));
        const char16_t* title = FrameGetTitle(child);
        ASSERT_TRUE(title);
        EXPECT_FALSE(want.empty()) << "string " << r.title << " decodes";
        EXPECT_EQ(std::u16string(title), want) << "title " << r.title;
    }
    // Nothing else: no observer windows, no mobile clusters, no district
    // outside a known region, no performance overlay without its flag.
    for (uint32_t code = 0; code < CONTROL_DIRECTLY_MAPPED_TERM; ++code) {
        if (!expected[code]) {
            EXPECT_FALSE(FrameGetChild(view, code)) << code;
        }
    }
    EXPECT_EQ(GmViewCustomizeRowCount(), 29u);
    EXPECT_FALSE(FrameIsShown(FrameGetChild(view, 125))) << "the trade button waits for a partner";
}

TEST_F(GmViewFrame, HudCustomizeFromStoredWindowPreferences) {
    // Chat (row 1, pref 4) hidden with anchors; the bundle (row 0, pref 3,
    // flag 1) and the task tracker (flag 4, pref 35) hidden too.
    PrefSetWindow(4, PrefWindow{(1u << 2) | (1u << 3) | (1u << 5), 10, 20, 30, 40});
    PrefSetWindow(3, PrefWindow{1u << 1, 1, 2, 3, 4});
    PrefSetWindow(35, PrefWindow{0, 0, 0, 0, 0});
    PrefSetWindow(33, PrefWindow{PREF_WINDOW_SHOWN | (1u << 4) | (1u << 6), 5, 6, 7, 8});
    ASSERT_NO_FATAL_FAILURE(Create());
    EXPECT_EQ(GmViewGetShowMask(13), 1u << GMVIEW_SHOW_USER);
    EXPECT_FALSE(FrameIsShown(FrameGetChild(view, 13)));
    EXPECT_EQ(GmViewGetShowMask(11), 0u) << "flag 1 stays shown";
    EXPECT_EQ(GmViewGetShowMask(124), 0u) << "flag 4 stays shown";
    EXPECT_EQ(GmViewGetShowMask(123), 0u);
    FramePosition chat{}, target{};
    FrameGetPosition(FrameGetChild(view, 13), &chat);
    EXPECT_EQ(chat.anchorFlags, uint32_t(FRAME_ANCHOR_LEFT | FRAME_ANCHOR_TOP | FRAME_ANCHOR_BOTTOM));
    EXPECT_EQ(chat.x0, 10);
    EXPECT_EQ(chat.y0, 40);
    EXPECT_EQ(chat.x1, 30);
    EXPECT_EQ(chat.y1, 20);
    FrameGetPosition(FrameGetChild(view, 123), &target);
    EXPECT_EQ(target.anchorFlags, uint32_t(FRAME_ANCHOR_RIGHT | FRAME_ANCHOR_KEEP));
    // A child hidden by the user and by a cinematic returns only when both clear.
    FrameBroadcastMsg(0x10000076, 0, 0);
    FrameBroadcastMsg(0x1000007a, 0, 0);
    EXPECT_FALSE(FrameIsShown(FrameGetChild(view, 13)));
    EXPECT_TRUE(FrameIsShown(FrameGetChild(view, 14)));
}

// Observer mode: the observer windows, the 9-row customisation table and
// camera modes 7 and 8 (8 only with preference flag 24); play's windows none.
std::vector<std::vector<uint8_t>> g_viewSent;

TEST_F(GmViewFrame, ObserverModeBuildsTheObserverHud) {
    GcGameSendSetTapForTest([](const void* msg, uint32_t bytes) {
        auto* p = static_cast<const uint8_t*>(msg);
        g_viewSent.emplace_back(p, p + bytes);
    });
    for (uint32_t flag24 : {0u, 1u}) {
        SCOPED_TRACE(flag24);
        g_viewSent.clear();
        PrefSetFlag(24, flag24);
        MissionCliSetPlayerFlags(OBSERVER, 0);
        ASSERT_NO_FATAL_FAILURE(Create());
        EXPECT_EQ(GmCamGetMode(GMCAM_MODE_OVERVIEW), 1u);
        EXPECT_EQ(GmCamGetMode(GMCAM_MODE_ACTION), flag24);
        // Request 32 with 0 (watching freely) only without the action view.
        const std::vector<uint8_t> setting{32, 0, 0, 0, 0, 0, 0, 0};
        EXPECT_EQ(std::count(g_viewSent.begin(), g_viewSent.end(), setting), flag24 ? 0 : 1);
        EXPECT_EQ(GmViewCustomizeRowCount(), 9u);
        for (uint32_t code : {97u, 99u, 106u, 13u, 15u, 79u, 16u, 91u, 108u, 114u, 122u, 123u})
            EXPECT_TRUE(FrameGetChild(view, code)) << code;
        for (uint32_t code : {11u, 14u, 104u, 105u, 113u, 116u, 120u, 121u, 124u, 125u, 126u})
            EXPECT_FALSE(FrameGetChild(view, code)) << code;
        FrameDestroy(view);
        view = 0;
        rig->Step();
    }
    // Play: neither observer mode, and nothing told.
    g_viewSent.clear();
    MissionCliSetPlayerFlags(0, OBSERVER);
    ASSERT_NO_FATAL_FAILURE(Create());
    GcGameSendSetTapForTest(nullptr);
    EXPECT_TRUE(g_viewSent.empty());
    EXPECT_EQ(GmCamGetMode(GMCAM_MODE_OVERVIEW), 0u);
    EXPECT_EQ(GmCamGetMode(GMCAM_MODE_ACTION), 0u);
    EXPECT_EQ(GmViewCustomizeRowCount(), 29u);
}

// Camera modes 7, 8 and 9 as the view's set-up raises them: observer mode,
// observer mode with the action view (preference flag 24), an outpost; the
// mobile HUD raises none of them.
TEST_F(GmViewFrame, CameraModesFollowTheSetUp) {
    struct Case {
        const char* what;
        bool        observer, flag24, mobile;
        uint32_t    map;
        uint32_t    overview, action, outpost;
    };
    const Case kCases[] = {
        {"desktop", false, false, false, MISSION_MAPS, 0, 0, 0},
        {"mobile", false, false, true, MISSION_MAPS, 0, 0, 0},
        {"observer", true, false, false, MISSION_MAPS, 1, 0, 0},
        {"observer, flag 24", true, true, false, MISSION_MAPS, 1, 1, 0},
        {"flag 24 alone", false, true, false, MISSION_MAPS, 0, 0, 0},
        {"outpost", false, false, false, MISSION_MAP_OUTPOST, 0, 0, 1},
        {"observer in an outpost", true, false, false, MISSION_MAP_OUTPOST, 1, 0, 1},
    };
    GcGameSendSetTapForTest([](const void*, uint32_t) {});
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.what);
        PrefSetFlag(24, c.flag24);
        MissionCliSetPlayerFlags(c.observer ? OBSERVER : 0, c.observer ? 0 : OBSERVER);
        MissionCliContext()->m_map = c.map;
        if (c.mobile)
            MissionCliContext()->config.values["MobileHUD"] = 1;
        ASSERT_NO_FATAL_FAILURE(Create());
        MissionCliContext()->config.values.erase("MobileHUD");
        EXPECT_EQ(GmViewIsMobileHud(), c.mobile);
        EXPECT_EQ(GmCamGetMode(GMCAM_MODE_OVERVIEW), c.overview);
        EXPECT_EQ(GmCamGetMode(GMCAM_MODE_ACTION), c.action);
        EXPECT_EQ(GmCamGetMode(GMCAM_MODE_OUTPOST), c.outpost);
        FrameDestroy(view);
        view = 0;
        rig->Step();
    }
    GcGameSendSetTapForTest(nullptr);
    MissionCliContext()->m_map = MISSION_MAPS;
    PrefSetFlag(24, 0);
}

// The walking input through the view: bound by the take-control message, its
// keys registered by the view, a click on the ground ordering a move.
TEST_F(GmViewFrame, WalkingKeysAndGroundClicksReachTheWalkingInput) {
    ViewWalkOrders orders;
    g_viewWalk = &orders;
    GmWalkSetWorld(&kViewWalkOps);
    PrefSetFlag(23, 1);  // click to move
    ASSERT_NO_FATAL_FAILURE(Create());
    FrameBroadcastMsg(CHAR_UI_CONTROLLED, 7, 0);
    Key(GMWALK_KEY_FORWARD);
    Steps(2);
    EXPECT_EQ(GmCamGetMode(GMCAM_MODE_KEYWALK), 1u) << "the view registered the walking keys";
    EXPECT_NE(std::count(orders.kinds.begin(), orders.kinds.end(), 'd'), 0);
    Key(GMWALK_KEY_FORWARD, true);
    Steps(2);
    EXPECT_EQ(GmCamGetMode(GMCAM_MODE_KEYWALK), 0u);

    Mouse(EVENT_MOUSE_MOVE, EVT_OS_NO_BUTTON, 0.4f, 0.3f);
    Mouse(EVENT_MOUSE_DOWN, 0, 0.4f, 0.3f);
    Mouse(EVENT_MOUSE_UP, 0, 0.4f, 0.3f);
    Steps(1);
    EXPECT_NE(std::count(orders.kinds.begin(), orders.kinds.end(), 'p'), 0) << "a click on the ground moves";

    // The gamepad's move stick sets the walking direction.
    FrameGamepadAxisMsg stick{0, 1, 0.0f, -1.0f};
    uint32_t            taken = 0;
    FrameMsgSend(FrameLookup(view), FRAME_MSG_GAMEPAD_AXIS, reinterpret_cast<uintptr_t>(&stick),
                 reinterpret_cast<uintptr_t>(&taken));
    EXPECT_EQ(taken, 1u);
    EXPECT_NE(std::count(orders.kinds.begin(), orders.kinds.end(), 's'), 0) << "the stick walks";
    stick.y = 0;
    FrameMsgSend(FrameLookup(view), FRAME_MSG_GAMEPAD_AXIS, reinterpret_cast<uintptr_t>(&stick), 0);

    // With the world map open nothing reaches it.
    orders.kinds.clear();
    Press(KEY_WORLD_MAP);
    Steps(8);
    Mouse(EVENT_MOUSE_DOWN, 0, 0.4f, 0.3f);
    Mouse(EVENT_MOUSE_UP, 0, 0.4f, 0.3f);
    EXPECT_EQ(std::count(orders.kinds.begin(), orders.kinds.end(), 'p'), 0);
    FrameDestroy(view);
    view = 0;
    GmWalkSetWorld(nullptr);
    g_viewWalk = nullptr;
}

// The view binds the walking input to the local player when it is built and
// again after a rebuild, and not at all in observer mode.
PlayerId g_viewWalkPlayer = 0;

TEST_F(GmViewFrame, TheWalkingInputIsBoundToTheLocalPlayerOutsideObserverMode) {
    ViewWalkOrders orders;
    g_viewWalk           = &orders;
    GmWalkWorldOps ops   = kViewWalkOps;
    ops.playerAgent      = [](PlayerId player) {
        g_viewWalkPlayer = player;
        return AgentId(1);
    };
    GmWalkSetWorld(&ops);
    MissionCliContext()->m_playerId = 100;
    auto walk = [&] {
        orders.kinds.clear();
        g_viewWalkPlayer = 0;
        Key(GMWALK_KEY_FORWARD);
        Steps(2);
        Key(GMWALK_KEY_FORWARD, true);
        Steps(2);
        return std::count(orders.kinds.begin(), orders.kinds.end(), 'd');
    };
    ASSERT_NO_FATAL_FAILURE(Create());
    EXPECT_NE(walk(), 0) << "bound at the build, before any take-control message";
    EXPECT_EQ(g_viewWalkPlayer, 100u);

    const uintptr_t rebuild[1] = {3};
    FrameBroadcastMsg(0x10000086, reinterpret_cast<uintptr_t>(rebuild), 0);
    rig->Step();
    EXPECT_NE(walk(), 0) << "bound again after a rebuild";
    EXPECT_EQ(g_viewWalkPlayer, 100u);
    FrameDestroy(view);
    view = 0;
    rig->Step();

    GcGameSendSetTapForTest([](const void*, uint32_t) {});
    MissionCliSetPlayerFlags(OBSERVER, 0);
    ASSERT_NO_FATAL_FAILURE(Create());
    GcGameSendSetTapForTest(nullptr);
    EXPECT_EQ(walk(), 0) << "an observer walks nothing";
    EXPECT_EQ(g_viewWalkPlayer, 0u);
    FrameDestroy(view);
    view = 0;
    rig->Step();
    MissionCliContext()->m_playerId = 0;
    GmWalkSetWorld(nullptr);
    g_viewWalk = nullptr;
}

// ---- Layout ------------------------------------------------------------------------------------

// A child's rectangle as placed: left, bottom, width, height (y up).
struct LayRect {
    uint32_t code;
    float    x, y, w, h;
};
struct LayCase {
    uint32_t             width, height;      // pixels
    float                uiWidth, uiHeight;  // interface units
    std::vector<LayRect> rects;
    std::vector<LayRect> withParty;  // the party frame, and the rows it moves
};

// Worked out by hand from the layout's formulas (margin m = W x 0.0146484375,
// band v = 0.22 W, cell z from the action cluster's 12 x 10 grid) in the
// interface's units: a screen of a diagonal under 1280 pixels is drawn at 0.9:
// 800 x 600 pixels are 888.89 x 666.67 units. The
// stand-in children measure nothing, so the compass is as wide as nothing
// and the effect bar as high as nothing.
const LayCase kLayCases[] = {
    // 1280 x 720
    {1280, 720, 1280.0000f, 720.0000f, {
        {84, 0.00, 0.00, 384.00, 720.00},
        {12, 384.00, 144.00, 896.00, 576.00},
        {85, 504.20, 4.00, 271.60, 20.00},
        {121, 504.20, 29.00, 135.80, 20.00},
        {120, 640.00, 29.00, 135.80, 20.00},
        {123, 499.20, 54.00, 281.60, 32.00},
        {114, 499.20, 91.00, 281.60, 40.00},
        {115, 499.20, 136.00, 281.60, 108.00},
        {93, 894.95, 18.75, 366.30, 305.25},
        {13, 18.75, 18.75, 461.70, 256.00},
        {95, 140.85, 18.75, 305.25, 76.31},
        {14, 18.75, 449.25, 0.00, 234.00},
        {90, 18.75, 382.50, 461.70, 48.00},
        {124, 18.75, 18.75, 461.70, 345.00},
        {96, 42.75, 653.25, 0.00, 48.00},
        {94, 0.00, 648.00, 72.00, 72.00},
        {77, 198.75, 681.25, 1042.50, 0.00},
    }, {
        {100, 1001.79, 342.75, 244.20, 358.50},
        {77, 198.75, 681.25, 783.04, 0.00},
    }},
    // 1920 x 1080
    {1920, 1080, 1920.0000f, 1080.0000f, {
        {84, 0.00, 0.00, 576.00, 1080.00},
        {12, 576.00, 216.00, 1344.00, 864.00},
        {85, 753.80, 4.00, 412.40, 20.00},
        {121, 753.80, 29.00, 206.20, 20.00},
        {120, 960.00, 29.00, 206.20, 20.00},
        {123, 748.80, 54.00, 422.40, 32.00},
        {114, 748.80, 91.00, 422.40, 40.00},
        {115, 748.80, 136.00, 422.40, 108.00},
        {93, 1342.43, 28.12, 549.45, 457.87},
        {13, 28.12, 28.12, 692.55, 256.00},
        {95, 211.27, 28.12, 457.87, 114.47},
        {14, 28.12, 682.88, 0.00, 351.00},
        {90, 28.12, 606.75, 692.55, 48.00},
        {124, 28.12, 28.12, 692.55, 550.50},
        {96, 52.12, 1003.88, 0.00, 48.00},
        {94, 0.00, 1008.00, 72.00, 72.00},
        {77, 298.12, 1031.88, 1573.75, 0.00},
    }, {
        {100, 1502.68, 514.12, 366.30, 537.75},
        {77, 298.12, 1031.88, 1184.56, 0.00},
    }},
    // 800 x 600 (interface units 888.89 x 666.67)
    {800, 600, 888.8889f, 666.6667f, {
        {84, 0.00, 0.00, 266.67, 666.67},
        {12, 266.67, 133.33, 622.22, 533.33},
        {85, 351.67, 4.00, 185.56, 20.00},
        {121, 351.67, 29.00, 92.78, 20.00},
        {120, 444.44, 29.00, 92.78, 20.00},
        {123, 346.67, 54.00, 195.56, 32.00},
        {114, 346.67, 91.00, 195.56, 40.00},
        {115, 346.67, 136.00, 195.56, 108.00},
        {93, 555.24, 13.02, 320.62, 267.19},
        {13, 13.02, 13.02, 320.62, 256.00},
        {95, 119.90, 13.02, 267.19, 66.80},
        {14, 13.02, 418.98, 0.00, 216.67},
        {90, 13.02, 357.96, 320.62, 48.00},
        {124, 13.02, 13.02, 320.62, 331.92},
        {96, 37.02, 605.65, 0.00, 48.00},
        {94, 0.00, 594.67, 72.00, 72.00},
        {77, 179.69, 633.65, 676.18, 0.00},
    }, {
        {100, 648.76, 293.23, 213.75, 360.42},
        {77, 179.69, 633.65, 449.07, 0.00},
    }},
};

std::vector<std::pair<const LayCase&, bool>> LayRuns() {
    std::vector<std::pair<const LayCase&, bool>> runs;
    for (const LayCase& c : kLayCases)
        for (bool party : {false, true})
            runs.emplace_back(c, party);
    return runs;
}

void LayExpect(FrameId view, const LayRect& r) {
    SCOPED_TRACE(r.code);
    const FrameId child = FrameGetChild(view, r.code);
    ASSERT_TRUE(child);
    const FrameRect o = FrameGetOuterRect(child);
    EXPECT_NEAR(o.left, r.x, 1.0f);
    EXPECT_NEAR(o.bottom, r.y, 1.0f);
    EXPECT_NEAR(o.right - o.left, r.w, 1.0f);
    EXPECT_NEAR(o.top - o.bottom, r.h, 1.0f);
}

TEST_F(GmViewFrame, TheMobileLayoutGivesTheHandWorkedRectangles) {
    for (const auto& [c, party] : LayRuns()) {
        SCOPED_TRACE(testing::Message() << c.width << " x " << c.height << (party ? " with a party frame" : ""));
        rig.reset();
        rig = std::make_unique<CtlRig>(c.width, c.height);
        ASSERT_TRUE(rig->Ready());
        MissionCliContext()->config.values["MobileHUD"] = 1;
        ASSERT_NO_FATAL_FAILURE(Create());
        ASSERT_TRUE(GmViewIsMobileHud());
        if (party) {
            FrameCreate(view, 32, GMVIEW_CHILD_PARTY, FrameDefProc, 0, nullptr);
            FrameInvalidateLayout(view);
        }
        rig->Step();
        rig->Step();
        float screen[2] = {};
        GmViewGetScreenSize(screen);
        EXPECT_NEAR(screen[0], c.uiWidth, 0.01f);
        EXPECT_NEAR(screen[1], c.uiHeight, 0.01f);
        for (const LayRect& r : c.rects) {
            const auto moved = std::find_if(c.withParty.begin(), c.withParty.end(),
                                            [&](const LayRect& p) { return p.code == r.code; });
            LayExpect(view, party && moved != c.withParty.end() ? *moved : r);
        }
        if (party)
            LayExpect(view, c.withParty[0]);
        FrameDestroy(view);
        view = 0;
        MissionCliContext()->config.values.erase("MobileHUD");
    }
}

// The mobile HUD of play with the performance overlay asked for: the
// table's mobile rows, the desktop-only names left out so that the form does
// not place them, the mobile styles, and no desktop-only window.
TEST_F(GmViewFrame, TheMobileHudChildrenAreTheTablesMobileRows) {
    MissionCliContext()->config.values["MobileHUD"] = 1;
    ParamSetFlag(PARAM_PERF, 1);
    ASSERT_NO_FATAL_FAILURE(Create());
    ParamSetFlag(PARAM_PERF, 0);
    MissionCliContext()->config.values.erase("MobileHUD");
    struct Row {
        uint32_t        code;
        const char16_t* name;  // null: none
        uint32_t        style;
        int32_t         layer;
    };
    constexpr int32_t NONE = 0;
    const Row kRows[] = {
        {104, u"NpcDialogue1", 0, NONE},   {105, u"NpcDialogue2", 0, NONE},   {11, u"Bundle", 0, 2},
        {84, u"JoystickRegion", 0, -1},    {12, u"CameraSwipeZone", 0, -1},   {93, u"MobileActionCluster", 0, NONE},
        {95, u"MobileWeaponCluster", 0, NONE}, {14, nullptr, 0, -1},          {77, nullptr, 0x1000, -3},
        {107, u"Hint", 0, NONE},           {85, nullptr, 0x1000, NONE},       {90, nullptr, 0, NONE},
        {116, u"SkillWarmup", 0, 1},       {115, nullptr, 0x3000, NONE},      {120, nullptr, 0x1092000, 1},
        {121, nullptr, 0x8a2000, 1},       {125, u"BtnTrade", 0x40000, NONE}, {124, u"TaskTracker", 0, -1},
        {82, u"InputGuide", 0, NONE},      {106, u"Blurb", 0, NONE},          {13, nullptr, 0, NONE},
        {15, u"DamageMonitor", 0, 1},      {79, u"DnStat", 0, NONE},          {16, u"StClock", 0x800, 10},
        {91, u"MissionStatus", 0, 4},      {108, u"NotifyText", 0, NONE},     {7, u"Perf", 0, 9},
        {114, nullptr, 0, 1},              {96, nullptr, 0, 8},               {94, nullptr, 0, 8},
        {123, nullptr, 0x1000, NONE},
    };
    bool expected[CONTROL_DIRECTLY_MAPPED_TERM] = {};
    Frame* const parent = FrameLookup(view);
    for (const Row& r : kRows) {
        SCOPED_TRACE(r.code);
        expected[r.code]    = true;
        const FrameId child = FrameGetChild(view, r.code);
        ASSERT_TRUE(child);
        const Frame* f = FrameLookup(child);
        EXPECT_EQ(f->style & 0xFFFFF00u, r.style & 0xFFFFF00u);
        EXPECT_EQ(f->relation.layer, r.layer);
        if (r.name) {
            EXPECT_EQ(FrameChildByName(parent, StrHashI(r.name)), f);
        }
    }
    // The start-menu button is the built one, drawing its art.
    const TArray<FrameClass>& classes = FrameLookup(FrameGetChild(view, 94))->msg.m_classes;
    ASSERT_NE(classes.Count(), 0u);
    EXPECT_EQ(classes[classes.Count() - 1].proc, &GmStartMenuButtonProc);
    for (const char16_t* desktopName : {u"Compass", u"Effects", u"LevelProgress", u"MissionProgress", u"SkillUpkeep",
                                        u"StatEnergy", u"StatHealth", u"Chat", u"SkillMonitor", u"Target"})
        EXPECT_FALSE(FrameChildByName(parent, StrHashI(desktopName)));
    for (uint32_t code = 0; code < CONTROL_DIRECTLY_MAPPED_TERM; ++code) {
        if (!expected[code]) {
            EXPECT_FALSE(FrameGetChild(view, code)) << code;
        }
    }
}

// The score summary: 0.4 of the screen wide, centred, 95 above the bottom,
// 100 more while the intro is pending.
TEST_F(GmViewFrame, TheScoreSummarySitsAboveTheBottomAndHigherDuringTheIntro) {
    for (uint32_t intro : {0u, 1u}) {
        SCOPED_TRACE(intro);
        ASSERT_NO_FATAL_FAILURE(Create(intro));
        EXPECT_EQ((GmViewGetState() & GMVIEW_STATE_INTRO) != 0, intro != 0);
        FrameCreate(view, 0, 112, FrameDefProc, 0, nullptr);
        FrameInvalidateLayout(view);
        rig->Step();
        LayExpect(view, {112, 384, intro ? 195.0f : 95.0f, 512, 0});
        // The intro ends with the first cinematic: the summary comes down.
        FrameBroadcastMsg(0x10000076, 0, 0);
        rig->Step();
        LayExpect(view, {112, 384, 95, 512, 0});
        FrameBroadcastMsg(0x1000007a, 0, 0);
        FrameDestroy(view);
        view = 0;
        rig->Step();
    }
}

// The desktop forms: full screen or windowed by the device's mode, each
// placing the download status where its form says.
TEST_F(GmViewFrame, TheDesktopFormFollowsTheDevicesMode) {
    const FrameFormControl windowed{79, 100, 200, 50, 20, FRAME_FORM_L | FRAME_FORM_T, 0, 0};
    const FrameFormControl fullScreen{79, 300, 400, 60, 30, FRAME_FORM_L | FRAME_FORM_T, 0, 0};
    FrameApplyFormControls(0, u"GmView-Windowed", {1280, 720}, 1, &windowed);
    FrameApplyFormControls(0, u"GmView-FullScreen", {1280, 720}, 1, &fullScreen);
    ASSERT_NO_FATAL_FAILURE(Create());
    rig->Step();
    const FrameRect w = FrameGetOuterRect(FrameGetChild(view, 79));
    EXPECT_NEAR(w.left, 100, 1);
    EXPECT_NEAR(w.right - w.left, 50, 1);

    const HGrDevice device = FrameGetDevice();
    GrDeviceSetModeMetric(device, GR_MODE_FULLSCREEN, GR_METRIC_WIDTH, 1280);
    GrDeviceSetModeMetric(device, GR_MODE_FULLSCREEN, GR_METRIC_HEIGHT, 720);
    ASSERT_TRUE(GrDeviceSetMode(device, GR_MODE_FULLSCREEN));
    ASSERT_EQ(GrDeviceGetMode(device), GR_MODE_FULLSCREEN);
    FrameInvalidateLayout(view);
    rig->Step();
    rig->Step();
    const FrameRect f = FrameGetOuterRect(FrameGetChild(view, 79));
    EXPECT_NEAR(f.left, 300, 1);
    EXPECT_NEAR(f.right - f.left, 60, 1);
    GrDeviceSetMode(device, GR_MODE_WINDOWED);
    FrameDestroy(view);
    view = 0;
    rig->Step();
    FrameFormsReset();
}

}  // namespace

// The game view as the shell makes it: the root frame and its game frame on
// the frame rig, the loading state, then the mission client's report
// (0x10000013) on which the game frame creates the view. In each set-up
// (desktop, mobile, observer, observer with preference flag 24): the HUD
// children alive by code and form name, the customisation table's rows,
// camera modes 7, 8 and 9 and the walking input's player; and a rebuild of
// the shell's view keeps its party frame.
namespace {

constexpr PlayerId kShellPlayer   = 100;
PlayerId           g_shellWalkPlayer = 0;

struct ShellCase {
    const char*           what;
    bool                  mobile, observer, flag24;
    std::vector<uint32_t> children;  // by code, ascending
    // Children the form finds by name (the mobile HUD names fewer).
    std::vector<const char16_t*> named, unnamed;
    uint32_t                     customizeRows;
    uint32_t                     overview, action;
    bool                         walks;
};

class GmViewShell : public GmViewFrame {
protected:
    void SetUp() override {
        GmViewFrame::SetUp();
        g_viewWalk = &orders;
        walkOps    = kViewWalkOps;
        walkOps.playerAgent = [](PlayerId player) {
            g_shellWalkPlayer = player;
            return AgentId(1);
        };
        GmWalkSetWorld(&walkOps);
        GcGameSendSetTapForTest([](const void*, uint32_t) {});
    }
    void TearDown() override {
        Close();
        GcGameSendSetTapForTest(nullptr);
        MissionCliContext()->m_playerId = 0;
        MissionCliContext()->config.values.erase("MobileHUD");
        PrefSetFlag(24, 0);
        GmWalkSetWorld(nullptr);
        g_viewWalk = nullptr;
        GmViewFrame::TearDown();
    }
    // The shell up to play: the root, its game frame's loading state, and
    // the report that makes the view.
    void Open() {
        // The mission's player (the game frame's end shuts the mission client down).
        MissionCliContext()->m_playerId = kShellPlayer;
        ASSERT_NO_FATAL_FAILURE(OpenRoot());
        Broadcast(UI_MSG_LOADING, {1, 0, 0});
        Broadcast(UI_MSG_AGENT_INIT_REPORTING);
        view = FrameGetChild(game, CONTROL_GAME_VIEW);
        ASSERT_TRUE(view) << "the game frame made the view";
        ASSERT_EQ(UiGetState(), uint32_t(UI_STATE_IN_GAME));
        // The agent view names the camera's agent.
        FrameBroadcastMsg(AV_UI_CONTROLLED_AGENT, 1, 0);
        rig->Step();
    }
    // The root and its game frame, laid out by the content set's forms as
    // the program loads them (unplaced, the game frame takes no keys).
    void OpenRoot() {
        UiContextCreate();
        root = FrameCreate(0, FRAME_STYLE_FILL_PARENT, 0, UiRootProc, 0, u"Root");
        game = FrameGetChild(root, UI_ROOT_CHILD_GAME);
        ASSERT_TRUE(game);
        ASSERT_TRUE(CtlRigLoadForms(formsFolder));
        FrameApplyForm(root, u"UiRoot");
        // The play request before every game starts the chat, as the program's does.
        const uintptr_t play[2] = {1, 1};
        FrameBroadcastMsg(UI_MSG_PLAY_SESSION, reinterpret_cast<uintptr_t>(play), 0);
        rig->Step();
    }
    void Close() {
        if (root && FrameIsValid(root)) {
            FrameDestroy(root);
            rig->Step();
            UiContextDestroy();
            FrameFormsReset();
        }
        root = game = view = 0;
    }
    void Broadcast(uint32_t msg, std::vector<uintptr_t> words = {}) {
        words.resize(8);
        FrameBroadcastMsg(msg, reinterpret_cast<uintptr_t>(words.data()), 0);
        rig->Step();
    }
    // The walking orders a held forward key gives.
    long Walk() {
        orders.kinds.clear();
        Key(GMWALK_KEY_FORWARD);
        Steps(2);
        Key(GMWALK_KEY_FORWARD, true);
        Steps(1);
        return std::count(orders.kinds.begin(), orders.kinds.end(), 'd');
    }
    // The view's children by code.
    std::vector<uint32_t> Children() const {
        std::vector<uint32_t> codes;
        for (uint32_t code = 0; code < CONTROL_DIRECTLY_MAPPED_TERM; ++code)
            if (FrameId c = FrameGetChild(view, code); c && !FrameIsDestroying(c))
                codes.push_back(code);
        return codes;
    }

    // `outpost`: whether the mission's map is an outpost (camera mode 9 and,
    // on the desktop, the district row).
    void Check(const ShellCase& c, PlayerId player, uint32_t outpost);

    TempFolder     formsFolder;
    ViewWalkOrders orders;
    GmWalkWorldOps walkOps{};
    FrameId        root = 0, game = 0;
};

// The four set-ups: desktop, mobile, observer, observer with preference flag 24.
const std::vector<ShellCase>& ShellCases() {
    static const std::vector<ShellCase> kCases = {
        {"desktop", false, false, false,
         {11, 13, 14, 15, 16, 77, 79, 82, 85, 90, 91, 104, 105, 106, 107, 108, 113, 114, 115, 116, 120, 121, 122, 123,
          124, 125, 126},
         {u"Compass", u"Chat", u"SkillBar", u"StartMenuBar", u"WeaponBar", u"Target"},
         {u"JoystickRegion", u"ObserveAuto"},
         29, 0, 0, true},
        {"mobile", true, false, false,
         {11, 12, 13, 14, 15, 16, 77, 79, 82, 84, 85, 90, 91, 93, 94, 95, 96, 104, 105, 106, 107, 108, 114, 115, 116,
          120, 121, 123, 124, 125},
         {u"JoystickRegion", u"CameraSwipeZone", u"MobileActionCluster", u"SkillWarmup"},
         {u"Compass", u"Chat", u"Target", u"SkillBar", u"StartMenuBar"},
         29, 0, 0, true},
        {"observer", false, true, false,
         {13, 15, 16, 79, 91, 97, 99, 106, 108, 114, 122, 123},
         {u"ObserveAuto", u"ObservedPartiesHud", u"Chat", u"StartMenuBar"},
         {u"Compass", u"SkillBar", u"Bundle"},
         9, 1, 0, false},
        {"observer, flag 24", false, true, true,
         {13, 15, 16, 79, 91, 97, 99, 106, 108, 114, 122, 123},
         {u"ObserveAuto", u"ObservedPartiesHud", u"Target"},
         {u"WeaponBar", u"Effects"},
         9, 1, 1, false},
    };
    return kCases;
}

// The view the shell made against the set-up's row; `player` is the one the
// mission names.
void GmViewShell::Check(const ShellCase& c, PlayerId player, uint32_t outpost) {
    EXPECT_EQ(FrameLookup(view)->msg.m_classes[0].proc, &GmViewProc);
    // In the outpost (its region known) the desktop HUD has the district too.
    std::vector<uint32_t> children = c.children;
    if (outpost && !c.mobile && !c.observer)
        children.insert(std::upper_bound(children.begin(), children.end(), 78u), 78u);
    EXPECT_EQ(Children(), children);
    Frame* const parent = FrameLookup(view);
    for (const char16_t* name : c.named)
        EXPECT_TRUE(FrameChildByName(parent, StrHashI(name))) << "named";
    for (const char16_t* name : c.unnamed)
        EXPECT_FALSE(FrameChildByName(parent, StrHashI(name))) << "not named";
    EXPECT_EQ(GmViewIsMobileHud(), c.mobile);
    EXPECT_EQ(GmViewCustomizeRowCount(), c.customizeRows);
    EXPECT_EQ(GmCamGetMode(GMCAM_MODE_OVERVIEW), c.overview);
    EXPECT_EQ(GmCamGetMode(GMCAM_MODE_ACTION), c.action);
    EXPECT_EQ(GmCamGetMode(GMCAM_MODE_OUTPOST), outpost);
    if (c.mobile) {
        const TArray<FrameClass>& classes = FrameLookup(FrameGetChild(view, 94))->msg.m_classes;
        ASSERT_NE(classes.Count(), 0u);
        EXPECT_EQ(classes[classes.Count() - 1].proc, &GmStartMenuButtonProc);
    }
    // Bound at the build to the mission's player, an observer's never.
    EXPECT_EQ(g_shellWalkPlayer, c.walks ? player : 0u);
    EXPECT_EQ(Walk() != 0, c.walks);
}

TEST_F(GmViewShell, TheShellMakesTheViewOfEachSetUp) {
    for (const ShellCase& c : ShellCases()) {
        SCOPED_TRACE(c.what);
        PrefSetFlag(24, c.flag24);
        MissionCliSetPlayerFlags(c.observer ? OBSERVER : 0, c.observer ? 0 : OBSERVER);
        if (c.mobile)
            MissionCliContext()->config.values["MobileHUD"] = 1;
        else
            MissionCliContext()->config.values.erase("MobileHUD");
        g_shellWalkPlayer = 0;
        ASSERT_NO_FATAL_FAILURE(Open());
        Check(c, kShellPlayer, 0);  // no map
        Close();
    }
}

// A server's map change (0x10000086 with 3) builds the shell's view again:
// the HUD anew, the party frame as it was.
TEST_F(GmViewShell, ARebuildOfTheShellsViewKeepsThePartyFrame) {
    ASSERT_NO_FATAL_FAILURE(Open());
    ASSERT_TRUE(FrameGetChild(view, 14));
    GmViewShowPartyFrame(view, true);
    rig->Step();
    Broadcast(0x10000086, {3});
    EXPECT_EQ(FrameGetChild(game, CONTROL_GAME_VIEW), view) << "the same view";
    EXPECT_TRUE(GmViewIsPartyFrameOpen(view));
    EXPECT_TRUE(FrameGetChild(view, 14)) << "the HUD was built again";
    EXPECT_EQ(g_shellWalkPlayer, kShellPlayer);
}

// The same shell, entered from the loopback peer over a real connection:
// the client signs in to the peer's auth server, the mission client travels
// and connects to its game server as the command-line sign-in does, and the
// peer's game-view scenario (0xBB) sends the map information, the server's
// settings and the player's agent with its control; the character client's
// report (0x10000013) is what makes the view. Nothing of the set-up is set
// by the test but preference flag 24, which is the player's own choice.
std::vector<uint32_t> g_shellPosted;  // the game-server client's records, by code
std::deque<std::function<void()>> g_shellPortal;

void OnShellPosted(const EvtMsg&, const void* data) {
    EvtPostedHdr hdr;
    std::memcpy(&hdr, data, sizeof(hdr));
    g_shellPosted.push_back(hdr.code);
}

class GmViewShellPeer : public GmViewShell {
protected:
    void SetUp() override {
        GmViewShell::SetUp();
        if (HasFatalFailure())
            return;
        GcGameSendSetTapForTest(nullptr);  // the requests go to the peer
        static const bool s_roles = [] {
            PeerRolesRegisterOpened();
            return true;
        }();
        (void)s_roles;
        g_shellPosted.clear();
        g_shellPortal.clear();
        GcStoreReset();
        server = PeerServerStart(0, nullptr, nullptr, 0);
        ASSERT_TRUE(server);
        PeerGameForgetCharacterBlobs();
        PeerAuthSetTravelValue(PEER_SCENARIO_GAME_VIEW);
        GcApiSetPortal(&PortalFakeOps([](std::function<void()> a) { g_shellPortal.push_back(std::move(a)); }));
        EvtHandlerRegister(EVENT_POSTED, OnShellPosted, 0);
        const std::string    text = "127.0.0.1:" + std::to_string(PeerServerGetPort(server));
        const std::u16string auth(text.begin(), text.end());
        GcApiSetAuthServer(auth.c_str());
        ASSERT_EQ(GcApiStart(PeerServerGetPort(server)), 1u);
        ASSERT_TRUE(Until([] { return Posted(GC_RECORD_HELLO); })) << "the auth server's hello";
        GcApiLogin(PEER_AUTH_ACCOUNT, PEER_AUTH_PASSWORD, nullptr);
        ASSERT_TRUE(Until([] { return Posted(GC_RECORD_LOGIN); })) << "signed in";
        ASSERT_TRUE(GcApiIsLoggedIn());
    }
    void TearDown() override {
        ClosePeerGame();
        if (server) {
            GcApiStop();
            for (int i = 0; i < 50; ++i) {
                rig->Step();
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
        }
        EvtHandlerUnregister(EVENT_POSTED, OnShellPosted);
        GcApiSetPortal(nullptr);
        if (server)
            PeerServerStop(server);
        PeerAuthSetTravelValue(PEER_AUTH_SERVER_VALUE);
        PeerGameViewSetSetUp(PEER_VIEW_DESKTOP);
        GmViewShell::TearDown();
    }
    static bool Posted(uint32_t code) {
        return std::find(g_shellPosted.begin(), g_shellPosted.end(), code) != g_shellPosted.end();
    }
    // Passes of the rig (and the portal's answers) until done() holds,
    // bounded in real time: the peer answers from its own threads.
    ::testing::AssertionResult Until(const std::function<bool()>& done) {
        return StepUntil(
            [this] {
                // The interface sets the send queue's flush on each frame (the
                // root's render tick); before the root exists the test does.
                GcApiSetQueueFlushMs(16);
                while (!g_shellPortal.empty()) {
                    std::function<void()> action = std::move(g_shellPortal.front());
                    g_shellPortal.pop_front();
                    action();
                }
                rig->Step();
            },
            done, "the peer");
    }
    // The shell up to play from the peer: the root and its game frame, then
    // the session's character entering the world.
    void OpenFromPeer() {
        ASSERT_NO_FATAL_FAILURE(OpenRoot());
        // What the map's load does before the agents come: their world's
        // rectangle (the scenario sends no map file).
        AgentSetWorldRect({0, 0, 4096, 4096});
        MissionCliEnterWorld(0);
        ASSERT_TRUE(Until([this] { return FrameGetChild(game, CONTROL_GAME_VIEW) != 0; }))
            << "the peer's game made the view";
        view = FrameGetChild(game, CONTROL_GAME_VIEW);
        ASSERT_EQ(UiGetState(), uint32_t(UI_STATE_IN_GAME));
        rig->Step();
    }

    // The shell gone, and the game's agents with it, as the map's unload
    // clears them (the scenario sends no map).
    void ClosePeerGame() {
        Close();
        AgentClearAll(1);
    }

    PeerServer* server = nullptr;
};

TEST_F(GmViewShellPeer, ThePeersGameMakesTheViewOfEachSetUp) {
    world.agents[PEER_VIEW_AGENT].position = {PEER_VIEW_X, PEER_VIEW_Y, -50};
    for (const ShellCase& c : ShellCases()) {
        SCOPED_TRACE(c.what);
        PrefSetFlag(24, c.flag24);
        const uint32_t setUp = c.mobile ? PEER_VIEW_MOBILE : c.observer ? PEER_VIEW_OBSERVER : PEER_VIEW_DESKTOP;
        ASSERT_TRUE(PeerGameViewSetSetUp(setUp));
        g_shellWalkPlayer = 0;
        LogCapture lines;
        ASSERT_NO_FATAL_FAILURE(OpenFromPeer());
        // What the peer said, as the client holds it.
        uint8_t opening[64];
        PeerGameLastOpening(opening);
        uint32_t value;
        std::memcpy(&value, opening + 20, 4);
        EXPECT_EQ(value, PEER_SCENARIO_GAME_VIEW) << "the travel's scenario";
        EXPECT_EQ(MissionCliGetPlayerId(), PEER_VIEW_PLAYER);
        EXPECT_EQ(MissionCliIsObserver(), uint32_t(c.observer));
        EXPECT_EQ(MissionCliGetConfigValue("MobileHUD", 0), uint32_t(c.mobile));
        EXPECT_EQ(CharCliAgentGetControlled(), c.observer ? 0u : PEER_VIEW_AGENT);
        EXPECT_EQ(lines.Count(u"arrived again"), 0u) << "the view was made once";
        // An observer's map is the match's, the others' the outpost.
        Check(c, PEER_VIEW_PLAYER, c.observer ? 0 : 1);
        // The view tells the server that an observer without the action
        // view watches freely (request 32): the peer has it from that set-up
        // alone, once the game's close (8), sent after it, has come.
        const uint32_t closes = PeerGameGetCounts().disconnects;
        ClosePeerGame();
        EXPECT_TRUE(Until([&] { return PeerGameGetCounts().disconnects > closes; }))
            << "the game frame's end left the game";
        const std::vector<PeerScenarioRequest> requests = PeerScenarioGetProgress().requests;
        auto sent = [&](uint32_t id) {
            return std::count_if(requests.begin(), requests.end(),
                                 [id](const PeerScenarioRequest& r) { return r.id == id; });
        };
        EXPECT_EQ(sent(32), c.observer && !c.flag24 ? 1 : 0);
        EXPECT_EQ(sent(145), 1) << "the client's ready";
        MissionCliContext()->config.values.erase("MobileHUD");
    }
}

}  // namespace
