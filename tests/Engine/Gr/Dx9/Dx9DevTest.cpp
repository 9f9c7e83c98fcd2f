// The Direct3D 9 device on the recording platform: creation with its
// behaviour-flag and depth-format fallbacks, presentation parameters from the
// metrics, lost devices reset by the next scene, window events during an
// update, the full-screen request's fallbacks and the frame-rate cap, each
// compared as the recorded call sequence.
#include "Engine/Gr/Dx9/Dx9Dev.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Engine/Gr/Window/Win32Window.h"
#include "support/Dx9Rig.h"

namespace {

using Calls = std::vector<std::string>;

// The present parameters of the rig's 640 x 480 window with a depth format.
std::string Windowed(uint32_t depth, uint32_t interval = 0) {
    // 75 is D24S8 and 80 is D16. Any nonzero interval stands for 0x80000000, Direct3D's immediate
    // presentation.
    return "640x480 fmt 22 ms 0/0 win 1 depth " + std::to_string(depth) + " flags 0 hz 0 int 0x" +
           (interval ? "80000000" : "0");
}

std::string Create(const char* flags, uint32_t depth) {
    return std::string("CreateDevice(0, 1, ") + flags + ", " + Windowed(depth) + ")";
}

// Calls the device's handler directly, so a test can raise an event at an exact moment, even from
// inside a recorded call.
void RaiseEvent(Dx9Context* context, uint32_t code, int32_t a = 0, int32_t b = 0) {
    GrWindowEvent event{code, {a, b}, context->devWindow};
    IDxDeviceWindowEvent(&event, context);
}

// Returns the dispatcher's own answer. The rig's Clear goes through the entry, which turns
// DDI_DEVICE_LOST into DDI_OK and would hide it.
uint32_t Dispatch(Dx9Context* context, const DdiCommand& cmd) {
    return Dx9DdiDispatch(context, &cmd);
}

}  // namespace

// Both the context creation and the adapter query must fail without keeping a user count on the
// binding, and without reaching the recorder.
TEST(Dx9Dev, WithoutTheLibraryNothingIsMade) {
    Dx9Rig rig;
    IDxBindSetPlatform(nullptr);  // the program's platform: no library on this system
    EXPECT_EQ(rig.Create(), DDI_NO_PLATFORM);
    EXPECT_EQ(rig.Context(), nullptr);
    uint32_t          caps = 0;
    DdiCmdAdapterInfo info{};
    info.caps = &caps;
    EXPECT_EQ(rig.Send(DDI_CMD_ADAPTER_INFO, info), DDI_NO_PLATFORM);
    EXPECT_EQ(IDxBindUsers(), 0u);
    EXPECT_TRUE(rig.rec.calls.empty());
}

// Create only makes the context; the first Apply creates the device. The flag sets are tried in
// turn with one depth format, then again from the first set with D16. With two formats and three
// flag sets, success on the fourth answer therefore means 0x50 with format 80. When D16 is already
// the first choice there is no second format, and three failures end the attempt.
TEST(Dx9Dev, CreationTriesBehaviourFlagsThenTheSecondDepthFormat) {
    struct Case {
        const char*            name;
        uint32_t               vertexShaderVersion;
        uint32_t               driverMajor;  // 5: the driver table asks for D16 in a window
        std::vector<Dx9Result> answers;      // of CreateDevice, in order
        Calls                  expect;
        // The software field is 1 only where an adapter with vertex shaders falls back to 0x20.
        // The adapter without them keeps 0 even when it is created with 0x20.
        uint32_t               software, stencil;
        uint32_t               applyResult;
    };
    const Dx9Result F = DX9_FAIL, OK = DX9_OK;
    const Case      cases[] = {
        {"hardware", 0xFFFE0101, 6, {OK}, {Create("0x50", 75)}, 0, 1, DDI_OK},
        {"not pure", 0xFFFE0101, 6, {F, OK}, {Create("0x50", 75), Create("0x40", 75)}, 0, 1, DDI_OK},
        {"software last",
         0xFFFE0101, 6, {F, F, OK},
         {Create("0x50", 75), Create("0x40", 75), Create("0x20", 75)}, 1, 1, DDI_OK},
        {"no vertex shaders", 0, 6, {OK}, {Create("0x30", 75)}, 0, 1, DDI_OK},
        {"no vertex shaders, software",
         0, 6, {F, OK}, {Create("0x30", 75), Create("0x20", 75)}, 0, 1, DDI_OK},
        {"second depth format",
         0xFFFE0101, 6, {F, F, F, OK},
         {Create("0x50", 75), Create("0x40", 75), Create("0x20", 75), Create("0x50", 80)}, 0, 0,
         DDI_OK},
        {"windowed D16 only",
         0xFFFE0101, 5, {F, OK}, {Create("0x50", 80), Create("0x40", 80)}, 0, 0, DDI_OK},
        {"every try fails",
         0xFFFE0101, 5, {F, F, F},
         {Create("0x50", 80), Create("0x40", 80), Create("0x20", 80)}, 0, 0, DDI_STATE_NOT_APPLIED},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Dx9Rig rig;
        rig.rec.adapters[0].caps.vertexShaderVersion = c.vertexShaderVersion;
        // Four 16-bit words, highest first: major 6 gives 6.14.10.6000.
        rig.rec.adapters[0].identifier.driverVersion = uint64_t(c.driverMajor) << 48 | 14ull << 32 | 10ull << 16 | 6000;
        rig.rec.Script("CreateDevice", c.answers);
        ASSERT_EQ(rig.Create(), DDI_OK);
        EXPECT_EQ(rig.Apply(), c.applyResult);
        EXPECT_EQ(rig.rec.Only({"CreateDevice"}), c.expect);
        Dx9Context* ctx = rig.Context();
        if (c.applyResult == DDI_OK) {
            EXPECT_EQ(ctx->softwareVertexProcessing, c.software);
            EXPECT_EQ(ctx->hasStencil, c.stencil);
            EXPECT_EQ(ctx->depthFormat, c.stencil ? D3DFMT_D24S8 : D3DFMT_D16);
            // The stencil capability follows the depth format that was really created, so a fall
            // back to D16 must remove it from the published metric.
            EXPECT_EQ(rig.fake.devices[0].metrics[GR_MODE_WINDOWED][GR_METRIC_CAPS],
                      ctx->adapter.devCaps | (c.stencil ? DEVCAPS_STENCIL : 0));
        } else {
            // A failed creation leaves the context marked lost with no device, the state from
            // which a later update tries again.
            EXPECT_EQ(ctx->device, nullptr);
            EXPECT_EQ(ctx->devLost, 1u);
        }
    }
}

TEST(Dx9Dev, FirstCreationPublishesTheAdapterAndSetsItsStates) {
    Dx9Rig rig;
    ASSERT_TRUE(rig.Start());
    Calls calls = rig.rec.Take();
    // After the creation: the device's own mode, the states no cache holds, the material.
    std::vector<std::string> tail;
    // The prefix ending in 14 matches state 14 as well as 140 to 149, so the exact list below also
    // shows that state 14 is not set here. The other creation calls are left out, but the order of
    // these is checked.
    for (const std::string& call : calls)
        if (call.rfind("GetDisplayMode", 0) == 0 || call.rfind("SetRenderState(14", 0) == 0 ||
            call.rfind("SetRenderState(26", 0) == 0 || call.rfind("SetMaterial", 0) == 0)
            tail.push_back(call);
    EXPECT_EQ(tail, (Calls{"GetDisplayMode(0)", "SetRenderState(143, 1)", "SetRenderState(26, 0)",
                           "SetRenderState(142, 0)", "SetMaterial(1 1 1 1 1 1 1 1 0 0 0 0 0 0 0 0, 0)"}));
    const GrDdiFakeDevice& d = rig.fake.devices[0];
    // Adapter facts are written for both modes, so they hold whichever mode the device switches to
    // later.
    for (uint32_t mode = 0; mode < GR_MODES; ++mode) {
        EXPECT_EQ(d.metrics[mode][GR_METRIC_VIDEO_MEMORY], 256u << 20);
        EXPECT_EQ(d.metrics[mode][GR_METRIC_VENDOR_ID], 0x10DEu);
        EXPECT_EQ(d.metrics[mode][GR_METRIC_DEVICE_ID], 0x0040u);
        EXPECT_EQ(d.metrics[mode][GR_METRIC_FIRST_RATING], 2u);  // device class 51
    }
    EXPECT_EQ(d.metrics[GR_MODE_WINDOWED][GR_METRIC_WIDTH], 640u);
    EXPECT_EQ(d.metrics[GR_MODE_WINDOWED][GR_METRIC_HEIGHT], 480u);
    EXPECT_EQ(d.resets, 0u);  // a first creation is no reset
    // 256 constants leave room for (256 - 53) / 3 bones.
    EXPECT_EQ(rig.Context()->maxBones, 67u);
}

// Each bone takes three registers after the 53 built-in ones: (96 - 53) / 3 = 14, rounded down.
// Without the vertex shader capability the limit is 0, however many constants there are.
TEST(Dx9Dev, BoneLimitHasNoRoomBelowTheBuiltInConstants) {
    EXPECT_EQ(IDxDeviceBoneLimit(DEVCAPS_VS_1_1, 96), 14u);
    EXPECT_EQ(IDxDeviceBoneLimit(DEVCAPS_VS_1_1, 53), 0u);
    EXPECT_EQ(IDxDeviceBoneLimit(DEVCAPS_VS_1_1, 40), 0u);  // would wrap unsigned
    EXPECT_EQ(IDxDeviceBoneLimit(0, 256), 0u);
}

// Vsync has three states: unset gives interval 0x0, 1 gives 0x1 and 0 gives 0x80000000. In the
// "ms" pair the first number is the multisample type and the second its quality. Metric 3 asks for
// 4 samples, and 9 is held to 8.
TEST(Dx9Dev, PresentParametersFollowTheMetrics) {
    struct Case {
        const char* name;
        uint32_t    metric, value;
        std::string expect;
        int32_t     nonMaskableLevels = -1;  // >= 0: only non-maskable multisampling
        uint32_t    driverBuild       = 6000;  // 5664: the driver table turns multisampling off
    };
    const Case cases[] = {
        {"vsync on", GR_METRIC_VSYNC, 1, "640x480 fmt 22 ms 0/0 win 1 depth 75 flags 0 hz 0 int 0x1"},
        {"vsync off", GR_METRIC_VSYNC, 0, Windowed(75, 1)},
        {"lockable", GR_METRIC_LOCKABLE_BACK_BUFFER, 1,
         "640x480 fmt 22 ms 0/0 win 1 depth 75 flags 1 hz 0 int 0x0"},
        {"multisample 4", GR_METRIC_MULTISAMPLE, 3,
         "640x480 fmt 22 ms 4/0 win 1 depth 75 flags 0 hz 0 int 0x0"},
        {"multisample past the table", GR_METRIC_MULTISAMPLE, 9,
         "640x480 fmt 22 ms 8/0 win 1 depth 75 flags 0 hz 0 int 0x0"},
        {"non-maskable", GR_METRIC_MULTISAMPLE, 3,
         "640x480 fmt 22 ms 1/2 win 1 depth 75 flags 0 hz 0 int 0x0", 2},
        {"multisampling off for the driver", GR_METRIC_MULTISAMPLE, 3, Windowed(75), -1, 5664},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Dx9Rig rig;
        // Set before Start, because the present parameters are built from the metrics when the
        // device is created.
        rig.fake.devices[0].SetMetric(c.metric, c.value);
        if (c.nonMaskableLevels >= 0) {
            // With the list of sample counts empty, only the non-maskable type is left to choose.
            rig.rec.adapters[0].multisample.clear();
            rig.rec.adapters[0].nonMaskableLevels = c.nonMaskableLevels;
        }
        // The build is the low 16 bits of the version, so it can be put in without touching
        // 6.14.10.
        rig.rec.adapters[0].identifier.driverVersion = 0x0006000E000A0000ull | c.driverBuild;
        ASSERT_TRUE(rig.Start());
        EXPECT_EQ(Dx9PresentText(rig.rec.presented), c.expect);
    }
}

// An unset depth takes the desktop's format. 16 gives R5G6B5 (23) and 24 gives X8R8G8B8 (22).
// State 26 is dithering, which is on only for the 16-bit format. The depth really used, 16 or 32,
// is written back to the metric, so a request for 24 reads 32 afterwards.
TEST(Dx9Dev, FullScreenColourDepthFromMetricZero) {
    struct Case {
        int32_t     bits;  // -1: unset
        uint32_t    desktop;
        const char* expect;
        const char* dither;
        uint32_t    written;
    };
    const Case cases[] = {
        {-1, D3DFMT_X8R8G8B8, "fmt 22", "SetRenderState(26, 0)", 32},
        {-1, D3DFMT_R5G6B5, "fmt 23", "SetRenderState(26, 1)", 16},
        {16, D3DFMT_X8R8G8B8, "fmt 23", "SetRenderState(26, 1)", 16},
        {24, D3DFMT_R5G6B5, "fmt 22", "SetRenderState(26, 0)", 32},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expect);
        Dx9Rig           rig;
        GrDdiFakeDevice& d = rig.fake.devices[0];
        d.mode             = GR_MODE_FULLSCREEN;
        d.SetMetric(GR_METRIC_WIDTH, 640, GR_MODE_FULLSCREEN);
        d.SetMetric(GR_METRIC_HEIGHT, 480, GR_MODE_FULLSCREEN);
        d.SetMetric(GR_METRIC_REFRESH_RATE, 85, GR_MODE_FULLSCREEN);
        // Direct3D 9 allows dialog box mode only with a lockable back buffer, so this metric goes
        // with the SetDialogBoxMode call expected below.
        d.SetMetric(GR_METRIC_LOCKABLE_BACK_BUFFER, 1, GR_MODE_FULLSCREEN);
        // Left unset rather than set to 0, since "unset" is the case in which the desktop decides.
        if (c.bits >= 0)
            d.SetMetric(GR_METRIC_COLOR_BITS, uint32_t(c.bits), GR_MODE_FULLSCREEN);
        rig.rec.adapters[0].desktop.format = c.desktop;
        ASSERT_TRUE(rig.Start());
        EXPECT_EQ(Dx9PresentText(rig.rec.presented),
                  std::string("640x480 ") + c.expect + " ms 0/0 win 0 depth 75 flags 1 hz 85 int 0x0");
        EXPECT_EQ(rig.rec.Matching("SetRenderState(26"), Calls{c.dither});
        EXPECT_EQ(rig.rec.Only({"SetDialogBoxMode"}), Calls{"SetDialogBoxMode(1)"});
        EXPECT_EQ(d.metrics[GR_MODE_FULLSCREEN][GR_METRIC_COLOR_BITS], c.written);
    }
}

TEST(Dx9Dev, DeviceInfoText) {
    Dx9AdapterIdentifier id{};
    id.vendorId      = 0x10DE;
    id.deviceId      = 0x40;
    // Words 6, 14, 10 and 0x1770 = 6000. The third is printed with four digits, hence
    // 6.14.0010.6000.
    id.driverVersion = 0x0006000E000A1770ull;
    std::snprintf(id.description, sizeof(id.description), "Recorded Adapter");
    char text[512];
    IDxDeviceInfoText(id, 0x1400001, 256u << 20, text, sizeof(text));
    EXPECT_STREQ(text,
                 "VendorId    = 0x10de\r\nDeviceId    = 0x0040\r\nVersion     = 6.14.0010.6000\r\n"
                 "Description = Recorded Adapter\r\nCompat      = 0x01400001\r\nVidMem      = 256 MB\r\n");
}

// Until the first update there is a context but no device. Commands must then answer without
// making a call, and a later update of any kind must create the device.
TEST(Dx9Dev, FramesBeforeADeviceAnswerLostAndTheNextUpdateMakesIt) {
    Dx9Rig rig;
    ASSERT_EQ(rig.Create(), DDI_OK);
    rig.rec.Take();
    Dx9Context* ctx = rig.Context();
    DdiCmdClear    clear{{sizeof(DdiCmdClear), DDI_CMD_CLEAR}, DDI_CLEAR_COLOR, 0};
    DdiCmdEndFrame end{{sizeof(DdiCmdEndFrame), DDI_CMD_END_FRAME}, 0};
    DdiCmdDrawBatch batch{{sizeof(DdiCmdDrawBatch), DDI_CMD_DRAW_BATCH}, 0, sizeof(DdiCmdDrawBatch)};
    DdiCmdReadPixels read{};
    read.hdr = {sizeof(DdiCmdReadPixels), DDI_CMD_READ_PIXELS};
    EXPECT_EQ(Dispatch(ctx, clear.hdr), DDI_DEVICE_LOST);
    EXPECT_EQ(Dispatch(ctx, end.hdr), DDI_DEVICE_LOST);
    EXPECT_EQ(Dispatch(ctx, batch.hdr), DDI_DEVICE_LOST);
    EXPECT_EQ(Dispatch(ctx, read.hdr), DDI_DEVICE_LOST);
    EXPECT_EQ(rig.Clear(), DDI_OK);  // the entry answers 0 for "lost"
    EXPECT_TRUE(rig.rec.calls.empty());

    // A creation that fails leaves no device, and the next update tries again.
    rig.rec.Script("CreateDevice", {DX9_FAIL, DX9_FAIL, DX9_FAIL, DX9_FAIL, DX9_FAIL, DX9_FAIL});
    // Two depth formats with three flag sets each use up the six scripted failures, so this update
    // fails as a whole.
    EXPECT_EQ(rig.Apply(), DDI_STATE_NOT_APPLIED);
    EXPECT_EQ(Dispatch(ctx, clear.hdr), DDI_DEVICE_LOST);
    // A fog bit alone is enough to retry, because a missing device is created whatever the
    // update's bits say. This is the seventh CreateDevice.
    EXPECT_EQ(rig.Apply(GR_DIRTY_FOG), DDI_OK);
    EXPECT_NE(ctx->device, nullptr);
    EXPECT_EQ(rig.rec.Only({"CreateDevice"}).size(), 7u);
    rig.rec.Take();
    EXPECT_EQ(Dispatch(ctx, clear.hdr), DDI_OK);
    // The clear opens the scene itself; no separate command begins it.
    EXPECT_EQ(rig.rec.Only({"BeginScene", "Clear"}),
              (Calls{"BeginScene()", "Clear(0, 0x1, 0x0, 1, 0)"}));
}

// A lost device is noticed at Present, but recovery waits for the next clear. EndFrame still
// answers DDI_OK and only sets devLost.
TEST(Dx9Dev, LostDeviceIsResetByTheNextClear) {
    Dx9Rig rig;
    ASSERT_TRUE(rig.Start());
    ASSERT_EQ(rig.Clear(0xFF102030), DDI_OK);
    rig.rec.Script("Present", {D3DERR_DEVICELOST});
    rig.rec.Take();
    ASSERT_EQ(rig.EndFrame(), DDI_OK);
    EXPECT_EQ(rig.Context()->devLost, 1u);
    ASSERT_EQ(rig.Clear(0xFF102030), DDI_OK);
    // Release is in the filter although none is expected, so releasing the device instead of
    // resetting it would fail the comparison.
    EXPECT_EQ(rig.rec.Only({"EndScene", "Present", "TestCooperativeLevel", "Reset", "BeginScene",
                            "Clear", "Release"}),
              (Calls{"EndScene()", "Present()", "TestCooperativeLevel()", "Reset(" + Windowed(75) + ")",
                     "BeginScene()", "Clear(0, 0x1, 0xff102030, 1, 0)"}));
    EXPECT_EQ(rig.Context()->devLost, 0u);
    EXPECT_EQ(rig.fake.devices[0].resets, 1u);  // the core skips its next present

    // A reset that fails with both depth formats leaves it lost: clears answer 2.
    rig.rec.Script("Present", {D3DERR_DEVICELOST});
    ASSERT_EQ(rig.EndFrame(), DDI_OK);
    // This answer holds for the Resets that follow, including the one made by the Apply below.
    // Script, used above, gives its answers one by one.
    rig.rec.Answer("Reset", D3DERR_DEVICELOST);
    rig.rec.Take();
    DdiCmdClear clear{{sizeof(DdiCmdClear), DDI_CMD_CLEAR}, DDI_CLEAR_COLOR, 0};
    EXPECT_EQ(Dispatch(rig.Context(), clear.hdr), DDI_DEVICE_LOST);
    // Each depth format tests the cooperative level again before its Reset, and no scene is begun
    // once both have failed.
    EXPECT_EQ(rig.rec.Only({"TestCooperativeLevel", "Reset", "BeginScene", "Clear"}),
              (Calls{"TestCooperativeLevel()", "Reset(" + Windowed(75) + ")", "TestCooperativeLevel()",
                     "Reset(" + Windowed(80) + ")"}));
    EXPECT_EQ(rig.Apply(GR_DIRTY_WINDOW), DDI_STATE_NOT_APPLIED);
    // A batch while lost with a scene open is skipped.
    rig.Context()->inScene = 1;
    DdiCmdDrawBatch batch{{sizeof(DdiCmdDrawBatch), DDI_CMD_DRAW_BATCH}, 0, sizeof(DdiCmdDrawBatch)};
    // With no scene open, a batch before the first device answers DDI_DEVICE_LOST instead.
    EXPECT_EQ(Dispatch(rig.Context(), batch.hdr), DDI_OK);
    rig.Context()->inScene = 0;
    // The device still exists here, so the answer is "lost". Without any device the same command
    // answers DDI_NO_DEVICE.
    DdiCmdValidateMaterial validate{{sizeof(DdiCmdValidateMaterial), DDI_CMD_VALIDATE_MATERIAL}, 1};
    EXPECT_EQ(Dispatch(rig.Context(), validate.hdr), DDI_DEVICE_LOST);
}

// Covers commands that arrive in the wrong state. A material record outside a batch is refused
// with a result, while a draw item outside a batch ends the program.
TEST(Dx9DevDeathTest, ValidationWithoutADeviceAnswersNoDevice) {
    Dx9Rig rig;
    ASSERT_EQ(rig.Create(), DDI_OK);
    DdiCmdValidateMaterial validate{{sizeof(DdiCmdValidateMaterial), DDI_CMD_VALIDATE_MATERIAL}, 1};
    EXPECT_EQ(Dispatch(rig.Context(), validate.hdr), DDI_NO_DEVICE);
    EXPECT_EQ(rig.Send(DDI_CMD_BATCH_MATERIAL, DdiCmdBatchMaterial{}), DDI_NOT_SUPPORTED);
    DdiCmdDrawItem item{};
    item.hdr = {sizeof(DdiCmdDrawItem), DDI_CMD_BATCH_GEOSET};
    EXPECT_DEATH(Dispatch(rig.Context(), item.hdr),
                 "Encountered draw command outside of draw batch");
}

// The events are raised from inside the recorded Reset, that is, in the middle of an update. A
// display change must not start a nested reset; its bits are kept in pendingUpdate and join the
// next Apply.
TEST(Dx9Dev, DisplayChangeDuringAnUpdateIsKeptForTheNext) {
    Dx9Rig rig;
    ASSERT_TRUE(rig.Start());
    Dx9Context* ctx = rig.Context();
    bool        raised = false;
    rig.rec.onCall = [&](const std::string& call) {
        // The second update resets too, and without this flag it would raise the events again and
        // never leave pendingUpdate at 0.
        if (raised || call.rfind("Reset(", 0) != 0)
            return;
        raised             = true;
        ctx->pendingUpdate = GR_DIRTY_VIEWPORT;  // replaced, not added to
        RaiseEvent(ctx, GR_WINDOW_EVENT_DISPLAY_CHANGE);
        // Moves and sizes raised by the reset itself are the update's own.
        RaiseEvent(ctx, GR_WINDOW_EVENT_MOVE, 300, 400);
        RaiseEvent(ctx, GR_WINDOW_EVENT_SIZE, 10, 10);
    };
    // Cleared so that the check after the update can show that the move and size raised during the
    // reset marked nothing.
    rig.fake.devices[0].dirty = 0;
    rig.rec.Take();
    ASSERT_EQ(rig.Apply(GR_DIRTY_WINDOW), DDI_OK);
    EXPECT_TRUE(raised);
    // The display change's own bits have overwritten the viewport bit stored just before.
    EXPECT_EQ(ctx->pendingUpdate, 0x2005u);
    EXPECT_EQ(rig.fake.devices[0].dirty, 0u);
    EXPECT_EQ(rig.rec.Only({"Reset"}).size(), 1u);
    // The next update, whatever its own bits, resets for the new desktop.
    ASSERT_EQ(rig.Apply(GR_DIRTY_FOG), DDI_OK);
    EXPECT_EQ(ctx->pendingUpdate, 0u);
    // Nothing was taken since the first update, so the list covers both: each reads the desktop
    // mode before it resets.
    EXPECT_EQ(rig.rec.Only({"GetAdapterDisplayMode", "Reset"}),
              (Calls{"GetAdapterDisplayMode(0)", "Reset(" + Windowed(75) + ")",
                     "GetAdapterDisplayMode(0)", "Reset(" + Windowed(75) + ")"}));
    // Outside an update it updates at once; moves mark their metrics.
    rig.rec.onCall = nullptr;
    rig.rec.Take();
    RaiseEvent(ctx, GR_WINDOW_EVENT_DISPLAY_CHANGE);
    EXPECT_EQ(rig.rec.Only({"Reset"}).size(), 1u);
    RaiseEvent(ctx, GR_WINDOW_EVENT_SIZE, 320, 200);
    // Masked, because other dirty bits may be set as well.
    EXPECT_EQ(rig.fake.devices[0].dirty & GR_DIRTY_SIZE, GR_DIRTY_SIZE);
    EXPECT_EQ(rig.fake.devices[0].metrics[GR_MODE_WINDOWED][GR_METRIC_WIDTH], 320u);
}

// Each step tries both depth formats before giving way to the next: first refresh 75, then refresh
// 0, then the window. The third answer is therefore refresh 0 with format 75, and the fifth is the
// window.
TEST(Dx9Dev, FullScreenRequestFallsBackToRefreshZeroThenToTheWindow) {
    struct Case {
        const char*            name;
        std::vector<Dx9Result> resets;
        Calls                  expect;
        uint32_t               mode;
    };
    const Dx9Result L = D3DERR_DEVICELOST, OK = DX9_OK;
    const std::string full75 = "Reset(640x480 fmt 22 ms 0/0 win 0 depth 75 flags 0 hz 75 int 0x0)";
    const std::string full75d = "Reset(640x480 fmt 22 ms 0/0 win 0 depth 80 flags 0 hz 75 int 0x0)";
    const std::string full0  = "Reset(640x480 fmt 22 ms 0/0 win 0 depth 75 flags 0 hz 0 int 0x0)";
    const std::string full0d = "Reset(640x480 fmt 22 ms 0/0 win 0 depth 80 flags 0 hz 0 int 0x0)";
    const Case cases[] = {
        {"at once", {OK}, {full75}, GR_MODE_FULLSCREEN},
        {"refresh 0", {L, L, OK}, {full75, full75d, full0}, GR_MODE_FULLSCREEN},
        {"back to the window",
         {L, L, L, L, OK},
         {full75, full75d, full0, full0d, "Reset(" + Windowed(75) + ")"},
         GR_MODE_WINDOWED},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Dx9Rig rig;
        GrDdiFakeDevice& d = rig.fake.devices[0];
        // The full-screen metrics are set while the device starts in a window, so they come into
        // use only when the request switches mode.
        d.SetMetric(GR_METRIC_REFRESH_RATE, 75, GR_MODE_FULLSCREEN);
        d.SetMetric(GR_METRIC_WIDTH, 640, GR_MODE_FULLSCREEN);
        d.SetMetric(GR_METRIC_HEIGHT, 480, GR_MODE_FULLSCREEN);
        ASSERT_TRUE(rig.Start());
        rig.rec.Script("Reset", c.resets);
        rig.rec.Take();
        RaiseEvent(rig.Context(), GR_WINDOW_EVENT_REQUEST_FULLSCREEN);
        EXPECT_EQ(rig.rec.Only({"Reset"}), c.expect);
        EXPECT_EQ(d.mode, c.mode);
        // The context's own mode must agree with the core's after a fall back, or later updates
        // would work on the wrong set of metrics.
        EXPECT_EQ(rig.Context()->devMode, c.mode);
        // The refresh rate is restored unless refresh 0 is what worked.
        EXPECT_EQ(d.metrics[GR_MODE_FULLSCREEN][GR_METRIC_REFRESH_RATE],
                  c.resets.size() == 3 ? 0u : 75u);
    }
}

// Two failures use up both depth formats of the window. The third Reset goes back to full screen,
// so the mode ends as it began.
TEST(Dx9Dev, WindowedRequestFallsBackToThePreviousMode) {
    Dx9Rig rig;
    GrDdiFakeDevice& d = rig.fake.devices[0];
    d.mode             = GR_MODE_FULLSCREEN;
    d.SetMetric(GR_METRIC_WIDTH, 640, GR_MODE_FULLSCREEN);
    d.SetMetric(GR_METRIC_HEIGHT, 480, GR_MODE_FULLSCREEN);
    ASSERT_TRUE(rig.Start());
    rig.rec.Script("Reset", {D3DERR_DEVICELOST, D3DERR_DEVICELOST, DX9_OK});
    rig.rec.Take();
    RaiseEvent(rig.Context(), GR_WINDOW_EVENT_REQUEST_WINDOWED);
    EXPECT_EQ(rig.rec.Only({"Reset"}),
              (Calls{"Reset(" + Windowed(75) + ")", "Reset(" + Windowed(80) + ")",
                     "Reset(640x480 fmt 22 ms 0/0 win 0 depth 75 flags 0 hz 0 int 0x0)"}));
    EXPECT_EQ(d.mode, GR_MODE_FULLSCREEN);
}

// The cap is 1000 / 60 = 16 whole milliseconds, and 10000 clock units are 1 ms. From 100 ms to 105
// ms is 5, so it sleeps 11. The frame at 140 ms is late and does not sleep; the one at 150 ms has
// used 10 and sleeps 6.
TEST(Dx9Dev, FrameCapSleepsTheRestOfItsMilliseconds) {
    struct Case {
        const char*           name;
        int32_t               rate;  // -1: unset
        std::vector<uint64_t> times;  // the clock at each end of frame, 100 ns units
        std::vector<uint32_t> skip;
        Calls                 expect;
    };
    const Case cases[] = {
        {"unset", -1, {0, 10000}, {0, 0}, {"Present()", "Present()"}},
        {"zero", 0, {0, 10000}, {0, 0}, {"Present()", "Present()"}},
        {"60 gives 16 ms",
         60, {1000000, 1050000, 1400000, 1500000},
         {0, 0, 0, 0},
         {"Present()", "Present()", "Sleep(11)", "Present()", "Present()", "Sleep(6)"}},
        {"skip present neither presents nor sleeps",
         60, {1000000, 1050000, 1060000}, {0, 1, 0}, {"Present()", "Present()", "Sleep(10)"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Dx9Rig rig;
        if (c.rate >= 0)
            rig.fake.devices[0].SetMetric(GR_METRIC_FRAME_RATE_CAP, uint32_t(c.rate));
        ASSERT_TRUE(rig.Start());
        // The first capped frame measures from time 0, long past.
        rig.rec.Take();
        // A skipped frame must not move the start of the measurement. With 105 ms skipped, the
        // frame at 106 ms counts 6 ms from 100 and sleeps 10; counted from the skipped frame it
        // would sleep 15.
        for (size_t i = 0; i < c.times.size(); ++i) {
            rig.rec.now = c.times[i];
            ASSERT_EQ(rig.EndFrame(c.skip[i]), DDI_OK);
        }
        EXPECT_EQ(rig.rec.Only({"Present", "Sleep"}), c.expect);
        // Both an unset rate and a rate of 0 mean no cap, which also avoids a division by zero.
        EXPECT_EQ(rig.Context()->frameTimeMin, c.rate > 0 ? 1000u / uint32_t(c.rate) : 0u);
    }
}

// EndFrame closes the books of one frame: it publishes the memory counters, clears the per-frame
// values and lets go of the back buffer. Direct3D refuses a Reset while such references are held,
// so they must not outlive the frame.
TEST(Dx9Dev, EndFrameCountsFrameMemoryAndReleasesTheBackBuffer) {
    Dx9Rig rig;
    ASSERT_TRUE(rig.Start());
    Dx9Context* ctx             = rig.Context();
    ctx->textureBytesThisFrame  = 1000;
    ctx->resetPending           = 1;
    uint32_t frame              = ctx->frameCounter;
    ASSERT_EQ(rig.EndFrame(), DDI_OK);
    // The device mode and the back buffer, 640 x 480 x 4 each; depth formats
    // have no size in the surface table.
    EXPECT_EQ(rig.fake.counters[GR_COUNTER_VIDMEM_RESOURCES], 1000u);
    // Two surfaces of 1,228,800 bytes and the 1000 texture bytes make 2,458,600.
    EXPECT_EQ(rig.fake.counters[GR_COUNTER_VIDMEM_TOTAL], 2u * 640 * 480 * 4 + 1000);
    EXPECT_EQ(ctx->backBuffer, nullptr);
    EXPECT_EQ(ctx->backBufferDepth, nullptr);
    EXPECT_EQ(ctx->frameCounter, frame + 1);
    EXPECT_EQ(ctx->textureBytesThisFrame, 0u);
    EXPECT_EQ(ctx->resetPending, 0u);
    EXPECT_EQ(rig.fake.nopCalls, 1u);
    // The counter goes from its highest value to 1, so it never takes the value 0 on wrapping.
    ctx->frameCounter = 0xFFFFFFFF;
    ASSERT_EQ(rig.EndFrame(), DDI_OK);
    EXPECT_EQ(ctx->frameCounter, 1u);
    EXPECT_EQ(rig.rec.LiveObjects(), 0u);
}

TEST(Dx9Dev, DestroyReleasesTheDeviceAndTheBinding) {
    {
        Dx9Rig rig;
        ASSERT_TRUE(rig.Start());
        // A clear begins a scene and no end of frame follows, so the context is destroyed with
        // that scene still open.
        ASSERT_EQ(rig.Clear(), DDI_OK);
        EXPECT_EQ(IDxBindUsers(), 1u);
        EXPECT_EQ(rig.rec.deviceRefs, 1u);
        EXPECT_EQ(rig.Send(DDI_CMD_DESTROY_CONTEXT, DdiCmdEmpty{}), DDI_OK);
        EXPECT_EQ(rig.Context(), nullptr);
        // Both the device and the objects taken from it must be gone, and the binding must have
        // lost its only user.
        EXPECT_EQ(rig.rec.deviceRefs, 0u);
        EXPECT_EQ(rig.rec.LiveObjects(), 0u);
        EXPECT_EQ(IDxBindUsers(), 0u);
    }
    Dx9Rig rig;
    // The failure comes after the binding can have been taken, so the user count must be back at
    // 0.
    EXPECT_EQ(rig.Create(3), DDI_NO_DEVICE);  // past the adapter list
    EXPECT_EQ(IDxBindUsers(), 0u);
}
