// The graphics page on a device of the recording back end that refuses the
// state of one window variant: the choice is reverted at once and the
// failure message shown; a back end that refuses the revert too ends the
// program after the embedded text.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "Base/Rtl/Prop.h"
#include "Client/Pref/PrefFixture.h"
#include "Client/Ui/Dialog/DlgOptions.h"
#include "Engine/Controls/Ctl.h"
#include "Engine/Dialog/DlgMsg.h"
#include "Engine/Event/EvtContext.h"
#include "Engine/Event/EvtInput.h"
#include "Engine/Frame/FrameInt.h"
#include "Engine/Gr/GrDevice.h"
#include "support/EvtHostFake.h"
#include "support/GrDdiRecorder.h"

namespace {

EvtContext* g_rfContext;
HGrDevice   g_rfDevice;

void RfOnCreate(const EvtMsg&, const void*) {
    g_rfContext = EvtGetCurrentContext();
    g_rfDevice  = GrDeviceCreate(0, 0, nullptr);
    ASSERT_NE(g_rfDevice, nullptr);
    GrDeviceSetModeMetric(g_rfDevice, GR_MODE_WINDOWED, GR_METRIC_WIDTH, 1280);
    GrDeviceSetModeMetric(g_rfDevice, GR_MODE_WINDOWED, GR_METRIC_HEIGHT, 720);
    GrDeviceSetMode(g_rfDevice, GR_MODE_WINDOWED);
    FrameInit(g_rfDevice);
}

class DlgOptGrRefusal : public PrefFixture {
protected:
    void SetUp() override {
        PrefFixture::SetUp();
        g_host      = EvtHostFake{};
        g_rfContext = nullptr;
        g_rfDevice  = nullptr;
        FrameSystemResetMetrics();
        EvtOsPair size{1280, 720}, dpi{96, 96};
        EvtOsNote(EVENT_RESIZED, &size, sizeof(size));
        EvtOsNote(EVENT_DPI_CHANGED, &dpi, sizeof(dpi));
        EvtSetHost(&kFakeHost);
        EvtSystemReset();
        recorder.Answer(DDI_CMD_DISPLAY_MODE, DDI_NO_MODE);
        EvtCreate(RfOnCreate, 0, nullptr, nullptr);
        Pass(0);
        ASSERT_NE(g_rfContext, nullptr);
        PropContextSet(g_rfContext->prop);
        page = FrameCreate(0, 0, 1, DlgOptGrProc, 0, nullptr);
        FrameSetRect(page, {0, 0}, {700, 680});
    }
    void TearDown() override {
        if (g_rfContext) {
            PropContextSet(g_rfContext->prop);
            FrameShutdown();
            PropContextSet(nullptr);
        }
        if (g_rfDevice)
            GrDeviceClose(g_rfDevice);
        if (EvtContextCount()) {
            EvtQuit();
            for (int i = 0; i < 10 && EvtContextCount(); ++i)
                EvtIdleProc(g_host.now, g_rfContext && g_rfContext->boundWorker ? g_rfContext->boundWorker : 1);
        }
        EvtSetHost(nullptr);
        EvtSystemReset();
        FrameReleaseFreedIds();
        FrameMsgReset();
        FrameTimerReset();
        FrameSystemResetMetrics();
        PrefFixture::TearDown();
    }
    void Pass(uint32_t ms) {
        g_host.now += ms;
        EvtIdleProc(g_host.now, g_rfContext ? g_rfContext->boundWorker : 1);
    }
    FrameId Child(uint32_t code) const { return FrameGetChild(page, code); }
    void    Choose(uint32_t index) {
        const FrameId list = Child(DLG_OPT_GR_CHILD_RESOLUTION);
        FrameSendMsg(list, 96, index, 0);
        FrameNotifyParent(list, 7, index, 0);
    }
    // Refuses every state while the windowed mode holds that window variant.
    void RefuseVariant(int32_t variant) {
        recorder.onRecord = [variant](uint32_t, const DdiCommand* cmd) -> uint32_t {
            const CIGrDevice* device = IGrDeviceFromHandle(g_rfDevice);
            if (cmd->type == DDI_CMD_APPLY_STATE && device->m_metrics[GR_MODE_WINDOWED][GR_METRIC_WINDOW_FRAME] == variant)
                return DDI_STATE_NOT_APPLIED;
            return GrDdiRecorder::kNoAnswer;
        };
    }

    GrDdiRecorder recorder;
    FrameId       page = 0;
};

TEST_F(DlgOptGrRefusal, ARefusedVariantIsRevertedAtOnceWithTheFailureMessage) {
    const int32_t committed = CtlDropListGetSelection(Child(DLG_OPT_GR_CHILD_RESOLUTION));
    ASSERT_EQ(committed, 0) << "the framed window";
    // Anti-aliasing at a level first: the revert leaves it at none.
    const FrameId ms = Child(DLG_OPT_GR_CHILD_MULTISAMPLE);
    CtlDropListAddItem(ms, u"", 3);
    FrameSendMsg(ms, 96, CtlDropListGetItemCount(ms) - 1, 0);
    RefuseVariant(2);
    Choose(2);
    EXPECT_EQ(CtlDropListGetSelection(Child(DLG_OPT_GR_CHILD_RESOLUTION)), committed);
    EXPECT_EQ(GrDeviceGetModeMetric(nullptr, GR_MODE_WINDOWED, GR_METRIC_WINDOW_FRAME), 0);
    EXPECT_EQ(CtlDropListGetSelection(Child(DLG_OPT_GR_CHILD_MULTISAMPLE)), 0);
    EXPECT_EQ(GrDeviceGetModeMetric(nullptr, GR_MODE_WINDOWED, GR_METRIC_MULTISAMPLE), 0);
    EXPECT_EQ(Child(DLG_OPT_GR_CHILD_CONFIRM), 0u) << "no countdown";
    const FrameId failure = Child(DLG_OPT_GR_CHILD_FAILURE);
    ASSERT_NE(failure, 0u) << "the failure message";
    EXPECT_NE(FrameGetChild(failure, DLG_MSG_CODE_BTN_5), 0u);

    // A variant the back end takes applies at once, and stays.
    Choose(1);
    EXPECT_EQ(GrDeviceGetModeMetric(nullptr, GR_MODE_WINDOWED, GR_METRIC_WINDOW_FRAME), 1);
    EXPECT_EQ(PrefGetValue(37), 1);
    EXPECT_EQ(FrameGetUserValue(Child(DLG_OPT_GR_CHILD_RESOLUTION)), 1u);
}

TEST_F(DlgOptGrRefusal, ABackEndThatRefusesTheRevertTooEndsTheProgram) {
    // No display: the alert goes to the error stream instead of a window.
    const char* display = std::getenv("DISPLAY");
    const std::string saved = display ? display : "";
    unsetenv("DISPLAY");
    recorder.onRecord = [](uint32_t, const DdiCommand* cmd) -> uint32_t {
        return cmd->type == DDI_CMD_APPLY_STATE ? DDI_STATE_NOT_APPLIED : GrDdiRecorder::kNoAnswer;
    };
    testing::internal::CaptureStderr();
    Choose(2);
    const std::string said = testing::internal::GetCapturedStderr();
    if (display)
        setenv("DISPLAY", saved.c_str(), 1);
    EXPECT_NE(said.find("Unable to revert to previous video settings"), std::string::npos) << said;
    EXPECT_TRUE(EvtIsQuitting()) << "the program quits";
}

}  // namespace
