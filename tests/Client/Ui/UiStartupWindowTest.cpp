// The interface start-up on a private X server (1280 x 1024): the window the
// device makes from the saved preferences, as the X tools see it. The saved
// windowed position and size, the borderless variant (no decorations in the
// motif hints), full screen over the whole screen, and the SteamDeck mock's
// client area with its interface scale and touch.
#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

#include "Client/Param/Param.h"
#include "Client/Pref/PrefFixture.h"
#include "Client/Ui/UiApi.h"
#include "Client/Ui/UiStartupRig.h"
#include "Engine/Frame/Frame.h"
#include "Engine/Frame/FrameInt.h"
#include "Engine/Gr/GrDevice.h"
#include "support/ArchiveFiles.h"
#include "support/TempFolder.h"
#include "support/WaitUntil.h"
#include "support/XServer.h"
#include "support/XWindowInfo.h"

namespace {

using UswGeometry = XWindowGeometry;

class UiStartupWindowTest : public PrefFixture {
protected:
    void SetUp() override {
        ASSERT_TRUE(m_x.Start());
        // Without a window manager no one makes the motif hints' atom; the
        // window library marks decorations through it only once it exists.
        ASSERT_EQ(RunProgram(XToolLimited({"xprop", "-root", "-f", "_MOTIF_WM_HINTS", "32c", "-set", "_MOTIF_WM_HINTS", "0"})),
                  0);
        PrefFixture::SetUp();
        setenv("SDL_VIDEODRIVER", "x11", 1);
        archive = ArchiveOpenDefault(folder.PathW("Kv.dat"), nullptr);
        rig.emplace();
    }
    void TearDown() override {
        if (rig && rig->Alive())
            rig->Run([] { UiShutdown(); });
        rig.reset();
        // The mock's touch interface and scale are the frame system's, not
        // the rig's: a later test of the process would start with them.
        FrameSetTouchUi(false);
        FrameFontSetDisplayScaleStep(0);
        ArchiveCloseDefault(archive, nullptr);
        ParamReset();
        setenv("SDL_VIDEODRIVER", "offscreen", 1);
        PrefFixture::TearDown();
    }
    // UiInit, then passes until the window shows on the X server.
    bool Start() {
        bool ok = false;
        rig->Run([&] { ok = UiInit(nullptr, ClientSettings{}); });
        if (!ok)
            return false;
        return WaitUntil([&] {
            rig->Pass();
            const std::string id = RunProgramOutput(XToolLimited({"xdotool", "search", "--onlyvisible", "--name",
                                                                "Kestrovane Umbrasel"}));
            m_xid = id.substr(0, id.find('\n'));
            return !m_xid.empty();
        }, 20000);
    }
    UswGeometry Geometry() const { return XWindowGetGeometry(m_xid); }
    // The geometry once it settles on `want` (the server may place the window in steps).
    UswGeometry SettledGeometry(const UswGeometry& want) {
        UswGeometry g;
        WaitUntil([&] {
            rig->Pass();
            g = Geometry();
            return g == want;
        }, 10000);
        return g;
    }
    int32_t Decorations() const { return XWindowGetDecorations(m_xid); }

    TestXServer               m_x;
    TempFolder                folder;
    HArchive                  archive = nullptr;
    std::optional<StartupRig> rig;
    std::string               m_xid;
};

TEST_F(UiStartupWindowTest, TheSavedWindowIsWhereTheServerFindsIt) {
    PrefSetFlag(46, 1);
    PrefSetValue(29, 120);
    PrefSetValue(30, 90);
    PrefSetValue(31, 800);
    PrefSetValue(32, 600);
    PrefSetValue(37, 0);
    ASSERT_TRUE(Start());
    const UswGeometry want{120, 90, 800, 600};
    EXPECT_EQ(SettledGeometry(want), want) << Geometry().Text();
    EXPECT_NE(Decorations(), 0) << "a framed window keeps its decorations";
}

TEST_F(UiStartupWindowTest, BorderlessValueTwoHasNoDecorations) {
    PrefSetFlag(46, 1);
    PrefSetValue(29, 40);
    PrefSetValue(30, 30);
    PrefSetValue(31, 640);
    PrefSetValue(32, 480);
    PrefSetValue(37, 2);
    ASSERT_TRUE(Start());
    EXPECT_TRUE(WaitUntil([&] {
        rig->Pass();
        return Decorations() == 0;
    }, 10000)) << RunProgramOutput(XToolLimited({"xprop", "-id", m_xid, "_MOTIF_WM_HINTS"}));
    // Borderless 2 is the whole monitor, whatever the saved size.
    const UswGeometry screen{0, 0, 1280, 1024};
    EXPECT_EQ(SettledGeometry(screen), screen) << Geometry().Text();
}

TEST_F(UiStartupWindowTest, FullScreenCoversTheScreen) {
    PrefSetFlag(46, 0);
    PrefSetValue(14, 1280);
    PrefSetValue(15, 1024);
    ASSERT_TRUE(Start());
    const UswGeometry want{0, 0, 1280, 1024};
    EXPECT_EQ(SettledGeometry(want), want) << Geometry().Text();
    uint32_t mode = GR_MODES;
    rig->Run([&] { mode = GrDeviceGetMode(FrameGetDevice()); });
    EXPECT_EQ(mode, GR_MODE_FULLSCREEN);
}

TEST_F(UiStartupWindowTest, SteamDeckMockIsA1280By800TouchWindowAtScaleTwo) {
    ParamParseLine(u"-mock SteamDeck");
    ASSERT_EQ(std::u16string(ParamGetString(PARAM_MOCK)), u"SteamDeck");
    PrefSetFlag(46, 0);  // the mock is windowed whatever the saved mode
    PrefSetValue(29, 10);
    PrefSetValue(30, 20);
    PrefSetValue(37, 0);  // a framed window: 1 and 2 would cover the screen
    ASSERT_TRUE(Start());
    const UswGeometry want{10, 20, 1280, 800};
    EXPECT_EQ(SettledGeometry(want), want) << Geometry().Text();
    uint32_t scale = 0;
    bool     touch = false;
    rig->Run([&] {
        scale = FrameRefreshDisplayScaleStep();
        touch = FrameIsTouchUi();
    });
    EXPECT_EQ(scale, 2u);
    EXPECT_TRUE(touch);
}

}  // namespace
