// The graphics page on a real window of a private X server (1280 x 1024):
// what the X server reports of the window after each display-mode choice.
// The borderless variant loses its decorations at once; full screen at the
// screen's size covers the screen and waits in the countdown, which keeps it
// when the player answers and gives the window back when it runs out.
#include <gtest/gtest.h>

#include <string>

#include "Client/Pref/Pref.h"
#include "Client/Ui/Dialog/DlgOptions.h"
#include "Engine/Controls/Ctl.h"
#include "Engine/Dialog/DlgMsg.h"
#include "Engine/Gr/GrDevice.h"
#include "support/CtlWindowFixture.h"
#include "support/XWindowInfo.h"

namespace {

int32_t GwHostProc(const FrameMsgHdr* hdr, uintptr_t w, uintptr_t l) {
    return FrameDefProc(hdr, w, l);
}

using GwGeometry = XWindowGeometry;

class DlgOptGrWindowTest : public CtlWindowFixture {
protected:
    DlgOptGrWindowTest() : CtlWindowFixture(u"KvOptionsGraphics", GwHostProc) {}
    void SetUp() override {
        PrefInit();
        CtlWindowFixture::SetUp();
        if (HasFatalFailure())
            return;
        // A window manager would have made the motif hints' atom; without it
        // the window library marks a borderless window with a transient hint
        // alone, the same whatever the frame.
        ASSERT_EQ(RunProgram(Limited({"xprop", "-root", "-f", "_MOTIF_WM_HINTS", "32c", "-set", "_MOTIF_WM_HINTS", "0"})),
                  0);
        m_page = FrameCreate(m_host, 0, 1, DlgOptGrProc, 0, nullptr);
        FrameSetRect(m_page, {100, 20}, {700, 680});
        Step();
        Step();
    }
    void TearDown() override {
        CtlWindowFixture::TearDown();
        PrefShutdownForTest();
    }
    FrameId Child(uint32_t code) const { return FrameGetChild(m_page, code); }
    // The resolution entry the player picks, as the list reports it.
    void Choose(uint32_t index) {
        const FrameId list = Child(DLG_OPT_GR_CHILD_RESOLUTION);
        FrameSendMsg(list, 96, index, 0);
        FrameNotifyParent(list, 7, index, 0);
        for (int i = 0; i < 4; ++i)
            Step();
    }
    uint32_t FullScreenEntry(uint32_t width, uint32_t height) const {
        const FrameId list = Child(DLG_OPT_GR_CHILD_RESOLUTION);
        const std::string want = std::to_string(width) + " x " + std::to_string(height);
        for (uint32_t i = 3; i < CtlDropListGetItemCount(list); ++i) {
            char16_t text[64] = {};
            CtlDropListGetItemText(list, i, text, 64);
            const std::u16string t(text);
            if (std::string(t.begin(), t.end()).find(want) != std::string::npos)
                return i;
        }
        return 0;
    }
    GwGeometry Geometry() const { return XWindowGetGeometry(m_xid); }
    int32_t    Decorations() const { return XWindowGetDecorations(m_xid); }
    // Steps the countdown by whole seconds.
    void Seconds(uint32_t n) {
        for (uint32_t i = 0; i < n * 4; ++i)
            m_rig->Step(250);
    }

    FrameId m_page = 0;
};

TEST_F(DlgOptGrWindowTest, TheBorderlessVariantAppliesAtOnce) {
    ASSERT_EQ(FrameGetUserValue(Child(DLG_OPT_GR_CHILD_RESOLUTION)),
              uint32_t(CtlDropListGetSelection(Child(DLG_OPT_GR_CHILD_RESOLUTION))));
    Choose(1);
    EXPECT_EQ(Child(DLG_OPT_GR_CHILD_CONFIRM), 0u) << "no countdown for a window variant";
    EXPECT_EQ(GrDeviceGetModeMetric(nullptr, GR_MODE_WINDOWED, GR_METRIC_WINDOW_FRAME), 1);
    EXPECT_EQ(PrefGetValue(37), 1);
    EXPECT_TRUE(Pump([&] { return Decorations() == 0; }))
        << "xprop: the window keeps its decorations: "
        << RunProgramOutput(Limited({"xprop", "-id", m_xid, "_MOTIF_WM_HINTS"}));
    Choose(0);
    EXPECT_TRUE(Pump([&] { return Decorations() != 0; })) << "the framed window again";
    EXPECT_EQ(PrefGetValue(37), 0);
}

TEST_F(DlgOptGrWindowTest, FullScreenKeptInTheCountdownCoversTheScreen) {
    const uint32_t   entry  = FullScreenEntry(1280, 1024);
    ASSERT_NE(entry, 0u) << "the screen's mode is offered";
    PrefSetFlag(46, 1);
    Choose(entry);
    const FrameId dlg = Child(DLG_OPT_GR_CHILD_CONFIRM);
    ASSERT_NE(dlg, 0u) << "the countdown opens";
    EXPECT_EQ(GrDeviceGetMode(nullptr), GR_MODE_FULLSCREEN);
    EXPECT_TRUE(Pump([&] {
        const GwGeometry g = Geometry();
        return g.x == 0 && g.y == 0 && g.width == 1280 && g.height == 1024;
    })) << "xwininfo: the window over the screen";
    Seconds(5);
    ASSERT_TRUE(FrameIsValid(dlg)) << "still counting";
    X({"windowfocus", "--sync", m_xid});
    ASSERT_NE(FrameGetChild(dlg, DLG_MSG_CODE_BTN_6), 0u) << "the keep button, taken with Enter";
    X({"key", "Return"});  // keep
    for (int i = 0; i < 20 && Child(DLG_OPT_GR_CHILD_CONFIRM); ++i)
        Step();
    ASSERT_EQ(Child(DLG_OPT_GR_CHILD_CONFIRM), 0u) << "the answer closes it";
    EXPECT_EQ(GrDeviceGetMode(nullptr), GR_MODE_FULLSCREEN) << "kept";
    EXPECT_EQ(PrefGetFlag(46), 0u);
    EXPECT_EQ(PrefGetValue(14), 1280);
    EXPECT_EQ(PrefGetValue(15), 1024);
    EXPECT_EQ(PrefGetValue(13), 0) << "the default refresh";
    EXPECT_EQ(FrameGetUserValue(Child(DLG_OPT_GR_CHILD_RESOLUTION)), entry) << "the committed choice";
    Seconds(12);
    EXPECT_EQ(GrDeviceGetMode(nullptr), GR_MODE_FULLSCREEN) << "nothing counts down any more";
}

TEST_F(DlgOptGrWindowTest, ACountdownThatRunsOutGivesTheWindowBackWithoutAntiAliasing) {
    Step();
    const GwGeometry before = Geometry();
    ASSERT_EQ(before.width, 1280);
    const uint32_t entry = FullScreenEntry(1280, 1024);
    ASSERT_NE(entry, 0u);
    Choose(entry);
    ASSERT_NE(Child(DLG_OPT_GR_CHILD_CONFIRM), 0u);
    ASSERT_TRUE(Pump([&] { return Geometry().height == 1024; }));
    Seconds(14);
    ASSERT_NE(Child(DLG_OPT_GR_CHILD_CONFIRM), 0u) << "one second left";
    Seconds(2);
    EXPECT_EQ(Child(DLG_OPT_GR_CHILD_CONFIRM), 0u);
    EXPECT_EQ(GrDeviceGetMode(nullptr), GR_MODE_WINDOWED) << "reverted";
    EXPECT_EQ(CtlDropListGetSelection(Child(DLG_OPT_GR_CHILD_MULTISAMPLE)), 0) << "anti-aliasing none";
    EXPECT_EQ(GrDeviceGetMetric(nullptr, GR_METRIC_MULTISAMPLE), 0);
    EXPECT_TRUE(Pump([&] {
        const GwGeometry g = Geometry();
        return g.width == before.width && g.height == before.height && g.x == before.x && g.y == before.y;
    })) << "xwininfo: the saved window's geometry";
}

}  // namespace
