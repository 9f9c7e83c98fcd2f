// The game view in a real window on a private X server: xdotool's keys and
// pointer go through SDL and the frame system's routing to the view's key
// registrations and pointer rows, and from there to the game camera and the
// walking input. The camera follows a fake agent; the walking input's world
// records its orders (the ground under the pointer is a point of the test's
// own). The program's own road checks the same click against the game peer
// (KvRoadWindow.APersonEntersTheWorldAndWalksInIt: request 62).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "Client/AgentView/AvApi.h"
#include "Client/Char/CharUiMsg.h"
#include "Client/Chat/CtApi.h"
#include "Client/Pref/PrefFixture.h"
#include "Client/Ui/Game/GmCam.h"
#include "Client/Ui/Game/GmView.h"
#include "Client/Ui/Game/GmWalk.h"
#include "Client/Ui/UiGame.h"
#include "Engine/Frame/FrameInt.h"
#include "GmCamFakeWorld.h"
#include "GmViewWalkFake.h"
#include "support/CtlWindowFixture.h"

namespace {

int32_t GmViewWindowHostProc(const FrameMsgHdr* hdr, uintptr_t wparam, uintptr_t lparam) {
    return FrameDefProc(hdr, wparam, lparam);
}

class GmViewWindow : public CtlWindowFixture {
protected:
    GmViewWindow() : CtlWindowFixture(u"KvGmView", GmViewWindowHostProc) {
        // xdotool's pointer gives the X server no raw motion, which SDL's
        // relative mode reads: it warps the pointer instead.
        setenv("SDL_MOUSE_RELATIVE_MODE_WARP", "1", 1);
    }
    void SetUp() override {
        g_prefHost = PrefFakeHost{};
        PrefShutdownForTest();
        PrefSetHostForTest(&kPrefFakeHost);
        PrefInit();
        PrefSetFlag(23, 1);  // click to move
        world.agents[1].position = {1000, 2000, -50};
        g_world                  = &world;
        GmCamSetWorld(&kFakeOps);
        GmCamInit();
        g_viewWalk = &orders;
        GmWalkSetWorld(&kViewWalkOps);
        CtlWindowFixture::SetUp();
        if (HasFatalFailure())
            return;
        ChatInit();  // as the program starts it before the game view
        view = FrameCreate(0, FRAME_STYLE_FILL_PARENT, CONTROL_GAME_VIEW, GmViewProc, 0, u"GmView");
        ASSERT_TRUE(view);
        FrameBroadcastMsg(AV_UI_CONTROLLED_AGENT, 1, 0);
        FrameBroadcastMsg(CHAR_UI_CONTROLLED, 7, 0);
        Step();
    }
    void TearDown() override {
        if (view && m_rig && FrameIsValid(view))
            FrameDestroy(view);
        CtlWindowFixture::TearDown();
        ChatShutdown();
        GmWalkSetWorld(nullptr);
        g_viewWalk = nullptr;
        GmCamSetWorld(nullptr);
        g_world = nullptr;
        PrefShutdownForTest();
        PrefSetHostForTest(nullptr);
        unsetenv("SDL_MOUSE_RELATIVE_MODE_WARP");
    }
    size_t Orders(char kind) const { return size_t(std::count(orders.kinds.begin(), orders.kinds.end(), kind)); }

    FakeWorld      world;
    ViewWalkOrders orders;
    FrameId        view = 0;
};

TEST_F(GmViewWindow, KeysAndThePointerReachTheCameraAndTheWalkingInput) {
    // The forward key held walks with the camera's key-walk mode raised;
    // its release lowers it.
    X({"keydown", "w"});
    EXPECT_TRUE(Pump([&] { return Orders('d') > 0 && GmCamGetMode(GMCAM_MODE_KEYWALK) == 1; }));
    X({"keyup", "w"});
    EXPECT_TRUE(Pump([&] { return GmCamGetMode(GMCAM_MODE_KEYWALK) == 0; }));

    // A right-button drag raises mode 5 and turns the camera while held.
    MoveTo(640, 360);
    ASSERT_TRUE(Pump([&] { return true; }));
    GmCamRig* rig  = GmCamGetRig();
    const float yaw = rig->desiredYaw;
    X({"mousedown", "3"});
    EXPECT_TRUE(Pump([&] { return GmCamGetMode(GMCAM_MODE_INPUT) == 1; }));
    for (int i = 0; i < 4; ++i) {
        X({"mousemove_relative", "--", "40", "0"});
        Step();
    }
    EXPECT_TRUE(Pump([&] { return std::fabs(rig->desiredYaw - yaw) > 0.05f; })) << "the drag turned the camera";
    EXPECT_EQ(GmCamGetMode(GMCAM_MODE_INPUT), 1u);
    X({"mouseup", "3"});
    EXPECT_TRUE(Pump([&] { return GmCamGetMode(GMCAM_MODE_INPUT) == 0; }));

    // One notch of the wheel each way zooms by 93.75 and back.
    const float distance = rig->desiredDistance;
    X({"click", "5"});
    EXPECT_TRUE(Pump([&] { return rig->desiredDistance != distance; }));
    EXPECT_FLOAT_EQ(std::fabs(rig->desiredDistance - distance), 93.75f);
    X({"click", "4"});
    EXPECT_TRUE(Pump([&] { return rig->desiredDistance == distance; }));

    // A left click on the ground orders a move to the point under it.
    MoveTo(500, 300);
    X({"click", "1"});
    EXPECT_TRUE(Pump([&] { return Orders('p') > 0; })) << "a click on the ground moves";
}

}  // namespace
