// The graphics page on a device of the recording back end. One that refuses
// the state of one window variant: the choice is reverted at once and the
// failure message shown; a back end that refuses the revert too ends the
// program after the embedded text. One that reports its capability bits,
// video memory and levels as a back end does: auto-detect on the quality
// page takes its recommendation from them.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "Base/Rtl/Prop.h"
#include "Client/AgentView/AvApi.h"
#include "Client/Pref/PrefFixture.h"
#include "Client/Ui/Dialog/DlgOptions.h"
#include "Engine/Controls/Ctl.h"
#include "Engine/Dialog/DlgMsg.h"
#include "Engine/Event/EvtContext.h"
#include "Engine/Event/EvtInput.h"
#include "Engine/Frame/FrameInt.h"
#include "Engine/Gr/GrDevice.h"
#include "Engine/Map/Map.h"
#include "Engine/Services/PostProc/PostProcManager.h"
#include "support/CtlRig.h"
#include "support/EvtHostFake.h"
#include "support/GrDdiRecorder.h"
#include "support/TempFolder.h"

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

class DlgOptGrRecorded : public PrefFixture {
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
        CtlRigStringFiles(strings);
        page = FrameCreate(0, 0, 1, DlgOptGrProc, 0, nullptr);
        FrameSetRect(page, {0, 0}, {700, 680});
    }
    void TearDown() override {
        // The device's last flush on close answers as any back end would.
        recorder.onRecord = nullptr;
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
    // The loop's idle pass leaves no context current: the test's calls
    // after it are the interactive context's again.
    void Pass(uint32_t ms) {
        g_host.now += ms;
        EvtIdleProc(g_host.now, g_rfContext ? g_rfContext->boundWorker : 1);
        if (g_rfContext)
            PropContextSet(g_rfContext->prop);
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

    TempFolder    strings;
    GrDdiRecorder recorder;
    FrameId       page = 0;
};

class DlgOptGrRefusal : public DlgOptGrRecorded {};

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
    ASSERT_NE(FrameGetChild(failure, DLG_MSG_CODE_BTN_5), 0u);
    // Its text, string 1356, once decoded.
    std::u16string said;
    EXPECT_TRUE(StepUntil([this] { Pass(16); },
                          [&] {
                              CtlTextGetDecodedText(FrameGetChild(failure, DLG_MSG_CODE_TEXT), &said);
                              return !said.empty();
                          },
                          "the message's text"));
    EXPECT_EQ(said, u"The graphics device could not use this display mode; the previous mode is back.");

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

// ---- Auto-detect from what the back end reports ---------------------------------------------

class DlgOptGrAutoDetect : public DlgOptGrRecorded {
protected:
    void TearDown() override {
        if (PostProcIsStarted())
            PostProcShutdown();
        DlgOptGrRecorded::TearDown();
    }
    // The current mode's capability bits, video memory and two capability
    // levels, reported through the core's table as a back end reports them.
    void Report(uint32_t caps, uint32_t megabytes, uint32_t a, uint32_t b) {
        const uint32_t device      = GrDeviceGetDefaultId();
        const uint32_t metrics[][2] = {{GR_METRIC_CAPS, caps},
                                       {GR_METRIC_VIDEO_MEMORY, megabytes << 20},
                                       {GR_METRIC_FIRST_RATING, a},
                                       {GR_METRIC_SECOND_RATING, b}};
        for (const auto& m : metrics)
            recorder.Callbacks().GrDeviceReportMetric(device, GR_MODE_WINDOWED, m[0], m[1], 0);
    }
    FrameId  Quality(uint32_t code) const { return FrameGetChild(Child(DLG_OPT_GR_CHILD_QUALITY), code); }
    uint32_t Selected(uint32_t code) const {
        const int32_t sel = CtlDropListGetSelection(Quality(code));
        return sel < 0 ? 0xFFFFFFFF : CtlDropListGetItemData(Quality(code), uint32_t(sel));
    }
    uint32_t Ticked(uint32_t code) const { return CtlBtnIsChecked(Quality(code)) ? 1 : 0; }
    static int32_t Both(uint32_t metric) {
        const int32_t windowed = GrDeviceGetModeMetric(nullptr, GR_MODE_WINDOWED, metric);
        return windowed == GrDeviceGetModeMetric(nullptr, GR_MODE_FULLSCREEN, metric) ? windowed : -1;
    }
};

TEST_F(DlgOptGrAutoDetect, TheRecommendationFollowsTheRecordedCapabilityBits) {
    ASSERT_NE(Quality(11), 0u) << "bloom and SSAO are offered (the client feature is on by default)";
    constexpr uint32_t B8 = 1u << 8, B15 = 1u << 15, B18 = 1u << 18, B22 = 1u << 22, B25 = 1u << 25;
    // What the back end reports; what the page then takes: {forced filtering,
    // post-processing, bloom and SSAO, reflections, shadows, terrain, texture
    // setting}, and what the overall slider shows after.
    struct Row {
        uint32_t caps, megabytes, a, b;
        uint32_t filter, post, advanced, reflections, shadows, terrain, texture;
        int32_t  slider;
    } rows[] = {
        {B8 | B15 | B18 | B22 | B25, 256, 2, 2, 1, 1, 1, 3, 2, 3, 0, 2},
        {B8 | B15 | B25, 64, 1, 0, 0, 1, 0, 1, 1, 3, 0, 2},
        {B8 | B15 | B18 | B22 | B25, 128, 1, 2, 0, 1, 0, 3, 2, 3, 0, 2},
        {B8, 16, 1, 0, 0, 0, 0, 0, 1, 2, 1, 1},
        {B8 | B15, 512, 0, 0, 0, 0, 0, 1, 1, 1, 0, 0},
        {B8 | B15 | B25, 33, 1, 1, 0, 0, 0, 2, 2, 3, 0, 2},
        {0, 8, 1, 1, 0, 0, 0, 0, 1, 1, 2, 0},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(testing::Message() << std::hex << r.caps << std::dec << ", " << r.megabytes << " MB, levels "
                                        << r.a << " " << r.b);
        // The opposite of what auto-detect always sets, read by the page.
        PrefSetFlag(82, 1);
        PrefSetFlag(84, 1);
        for (uint32_t mode : {GR_MODE_WINDOWED, GR_MODE_FULLSCREEN}) {
            GrDeviceSetModeMetric(nullptr, mode, GR_METRIC_VSYNC, 0);
            GrDeviceSetModeMetric(nullptr, mode, GR_METRIC_GAMMA, 3 << 16);
        }
        FrameSendMsg(Child(DLG_OPT_GR_CHILD_QUALITY), DLG_OPT_QUALITY_MSG_REREAD, 0, 0);
        ASSERT_EQ(Ticked(13), 0u);
        ASSERT_EQ(Ticked(14), 1u);
        ASSERT_NE(CtlSliderGetValue(Quality(24)), 166);

        Report(r.caps, r.megabytes, r.a, r.b);
        FrameNotifyParent(Quality(17), CTL_BTN_NOTIFY_CLICK, 0, 0);

        EXPECT_EQ(Selected(18), r.terrain);
        EXPECT_EQ(Selected(19), r.reflections);
        EXPECT_EQ(Selected(21), r.shadows);
        EXPECT_EQ(Selected(20), r.texture);
        EXPECT_EQ(Ticked(8), r.filter);
        EXPECT_EQ(Ticked(10), r.post);
        EXPECT_EQ(Ticked(11), r.advanced);
        EXPECT_EQ(Ticked(12), r.advanced);
        // Each reached what it sets.
        EXPECT_EQ(MapGetPref(2), r.terrain);
        EXPECT_EQ(MapGetPref(1), r.reflections);
        EXPECT_EQ(AvGetPref(0), r.shadows);
        EXPECT_EQ(Both(GR_METRIC_TEXTURE_DETAIL), int32_t(r.texture));
        EXPECT_EQ(Both(GR_METRIC_ANISOTROPIC), int32_t(r.filter));
        EXPECT_EQ(PrefGetFlag(44), r.post);
        EXPECT_EQ(PostProcIsStarted(), r.post != 0);
        if (r.post) {
            EXPECT_EQ(PrefGetFlag(98), r.advanced);
            EXPECT_EQ(PrefGetFlag(100), r.advanced);
        }
        // And always: vertical sync on, no-LOD and player resolution off, gamma 1.0.
        EXPECT_EQ(Ticked(13), 1u);
        EXPECT_EQ(Both(GR_METRIC_VSYNC), 1);
        EXPECT_EQ(PrefGetFlag(65), 1u);
        EXPECT_EQ(Ticked(14), 0u);
        EXPECT_EQ(PrefGetFlag(82), 0u);
        EXPECT_EQ(Ticked(15), 0u);
        EXPECT_EQ(PrefGetFlag(84), 0u);
        EXPECT_EQ(CtlSliderGetValue(Quality(24)), 166);
        EXPECT_EQ(Both(GR_METRIC_GAMMA), 65404);
        // The graphics page heard the change and read the device again.
        EXPECT_EQ(CtlSliderGetValue(Child(DLG_OPT_GR_CHILD_SLIDER)), r.slider);
    }
}

}  // namespace
