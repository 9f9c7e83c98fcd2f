// The fly camera's keys in a real window on a private X server: xdotool
// presses keys through XTEST, SDL and the frame system turn them into key
// codes, and a frame that registered the fly keys routes them to the camera,
// as the view root does while the fly mode is requested. The camera runs one
// frame of 0.1 s per render, only while a test drives it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "Client/Comm/CommCli.h"
#include "Client/Ui/Game/GmCam.h"
#include "Client/Ui/Game/GmCamCtlSpecial.h"
#include "GmCamFakeWorld.h"
#include "support/CtlWindowFixture.h"
#include "support/UiMsgLog.h"

namespace {

int32_t FlyHostProc(const FrameMsgHdr* hdr, uintptr_t wparam, uintptr_t lparam) {
    switch (hdr->msgId) {
    case FRAME_MSG_KEY_DOWN: {
        bool handled = false;
        GmCamFlyKeyDown(reinterpret_cast<const uint32_t*>(wparam)[0], &handled);
        return handled ? 1 : 0;
    }
    case FRAME_MSG_KEY_UP: GmCamFlyKeyUp(reinterpret_cast<const uint32_t*>(wparam)[0]); return 1;
    default: return FrameDefProc(hdr, wparam, lparam);
    }
}

std::vector<uint32_t> g_budgets;

class GmCamFlyWindowTest : public CtlWindowFixture {
protected:
    GmCamFlyWindowTest() : CtlWindowFixture(u"KvFlyCamera", FlyHostProc) {}
    void SetUp() override {
        CtlWindowFixture::SetUp();
        if (HasFatalFailure())
            return;
        GmCamRegisterFlyKeys(m_host);
        g_world         = &world;
        world.agents[1] = FakeAgent{};
        GmCamSetWorld(&kFakeOps);
        // The real view line path (coded text, chat line); the budget recorded.
        special                  = *GmCamSpecialWorld();
        special.setTerrainBudget = [](uint32_t b) { g_budgets.push_back(b); };
        GmCamSetSpecialWorld(&special);
        g_budgets.clear();
        GmCamResetFlyKeys();
        GmCamInit();
        GmCamReset();
        GmCamGetRig()->flags |= GMCAM_RIG_NO_PROFILE;
        GmCamSetAgent(1);
        m_rig->onRenderEnd = [this] {
            if (m_drive) {
                Vec3  e{}, t{};
                float f = 1;
                GmCamUpdate(0.1f, &e, &t, &f);
            }
        };
        Drive(20);
        GmCamSetMode(GMCAM_MODE_FLY, 1);
        Drive(30);  // the rig settled on the fly position
    }
    void TearDown() override {
        if (m_rig)
            m_rig->onRenderEnd = nullptr;
        GmCamReset();
        GmCamResetFlyKeys();
        GmCamSetSpecialWorld(nullptr);
        GmCamSetWorld(nullptr);
        g_world = nullptr;
        CtlWindowFixture::TearDown();
    }
    // Camera frames, one a render.
    void Drive(int frames) {
        m_drive = true;
        for (int i = 0; i < frames; ++i)
            m_rig->Step();
        m_drive = false;
    }
    bool WaitKeys(uint32_t keys) {
        return Pump([&] { return GmCamGetFlyKeys() == keys; });
    }
    float Speed() const { return GmCamGetController()->moveSpeed; }

    FakeWorld            world;
    GmCamSpecialWorldOps special{};
    bool                 m_drive = false;
};

}  // namespace

TEST_F(GmCamFlyWindowTest, HeldKeysDriveTheSpeeds) {
    ASSERT_EQ(GmCamGetKind(), GMCAM_KIND_FLY);
    EXPECT_EQ(g_budgets, std::vector<uint32_t>{1});
    for (float factor : {1.0f, 0.75f}) {
        SCOPED_TRACE(factor);
        // W held: 1750 a second, at most 5000; released: 3500 a second down to 50.
        X({"keydown", "w"});
        ASSERT_TRUE(WaitKeys(GMCAM_FLY_FORWARD));
        const float start = Speed();
        Drive(10);
        EXPECT_NEAR(Speed(), std::min(start + 1750 * factor, 5000 * factor), 0.05f);
        Drive(30);
        EXPECT_EQ(Speed(), 5000 * factor);
        // S while W is held: only S's bit.
        X({"keydown", "s"});
        ASSERT_TRUE(WaitKeys(GMCAM_FLY_BACK));
        X({"keyup", "s"});
        X({"keyup", "w"});
        ASSERT_TRUE(WaitKeys(0));
        Drive(10);
        EXPECT_NEAR(Speed(), 1500 * factor, 0.05f);
        Drive(10);
        EXPECT_EQ(Speed(), 50 * factor);
        // The minus key: the speed factor times 0.75.
        X({"key", "minus"});
        ASSERT_TRUE(Pump([&] { return GmCamGetFlySpeedFactor() != factor; }));
        EXPECT_NEAR(GmCamGetFlySpeedFactor(), factor * 0.75f, 1e-6);
        Drive(1);
    }
    X({"key", "equal"});
    ASSERT_TRUE(Pump([&] { return GmCamGetFlySpeedFactor() > 0.57f; }));
    EXPECT_NEAR(GmCamGetFlySpeedFactor(), 0.75f, 1e-6);
    GmCamSetMode(GMCAM_MODE_FLY, 0);
    EXPECT_EQ(g_budgets, (std::vector<uint32_t>{1, 0}));
}

TEST_F(GmCamFlyWindowTest, AltPrintsOneViewLinePerPress) {
    UiMsgLog log({{COMM_UI_CODED_LINE, 2, 0x2}});
    X({"keydown", "alt"});
    ASSERT_TRUE(WaitKeys(GMCAM_FLY_PRINT));
    Drive(10);
    ASSERT_EQ(log.Of(COMM_UI_CODED_LINE).size(), 1u) << "however long it is held";
    const GmCamRig* rig = GmCamGetRig();
    X({"keyup", "alt"});
    ASSERT_TRUE(WaitKeys(0));
    const UiMsgEntry line = log.Of(COMM_UI_CODED_LINE)[0];
    EXPECT_EQ(line.words[0], 10u) << "the notice channel";
    char want[64];
    std::snprintf(want, sizeof(want), "CameraPos: (%.0f, %.0f, %.0f)", rig->eye.current.x, rig->eye.current.y,
                  rig->eye.current.z);
    const std::u16string text(want, want + std::strlen(want));
    EXPECT_NE(line.texts[1].find(text), std::u16string::npos) << "the line carries the rig's eye";
    EXPECT_NE(line.texts[1].find(u"TargetPos: ("), std::u16string::npos);
    Drive(1);  // a frame with the key up, as between two presses in play
    X({"keydown", "alt"});
    ASSERT_TRUE(WaitKeys(GMCAM_FLY_PRINT));
    Drive(3);
    X({"keyup", "alt"});
    ASSERT_TRUE(WaitKeys(0));
    EXPECT_EQ(log.Of(COMM_UI_CODED_LINE).size(), 2u) << "a second press prints another";
}
