// The interface start-up on a recording back end: the saved display mode
// against the modes the adapter offers, the fallback chain when every mode is
// refused (then the alert of text 59, the quit and false), and the screen of
// unsupported video hardware with its always-warn and warn-once lists.
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <tuple>
#include <vector>

#include "Client/Const/ConstTxtEmb.h"
#include "Client/Pref/PrefFixture.h"
#include "Client/Ui/UiApi.h"
#include "Client/Ui/UiStartupRig.h"
#include "Engine/Controls/Ctl.h"
#include "Engine/Frame/FrameInt.h"
#include "Engine/Gr/GrDevice.h"
#include "support/ArchiveFiles.h"
#include "support/GrDdiRecorder.h"
#include "support/LogCapture.h"
#include "support/TempFolder.h"
#include "content/ContentForms.h"

namespace {

// One entry of the adapter's list. Its position in modes is the mode number the device asks for.
struct AdapterMode {
    uint32_t width, height, bits, refresh;
};

// The full-screen size and depth at each validation of the full-screen mode.
using Tried = std::tuple<uint32_t, uint32_t, uint32_t, uint32_t>;

// Plays the adapter to the interface's start-up. A test sets modes, refuseModes and the PCI ids
// first, since OnRecord reads them while UiInit runs, then calls Init and looks at tried, the log
// and rig->Alive().
class UiStartupTest : public PrefFixture {
protected:
    void SetUp() override {
        PrefFixture::SetUp();
        // Archive files named at start-up (the model effects table) are looked for there.
        archive = ArchiveOpenDefault(folder.PathW("Kv.dat"), nullptr);
        recorder.onRecord = [this](uint32_t device, const DdiCommand* cmd) { return OnRecord(device, cmd); };
        rig.emplace();
        PrefSetFlag(46, 0);  // full screen first
    }
    void TearDown() override {
        // The rig goes first because its destructor still runs passes to end a living context, and
        // the archive and preferences stay open until that is done.
        rig.reset();
        ArchiveCloseDefault(archive, nullptr);
        PrefFixture::TearDown();
    }
    // A new context: a quit ends the old one.
    void Restart() {
        // Only the context is renewed. Preferences, the archive, tried and the adapter's settings
        // carry over, so a later start sees what an earlier one saved.
        rig.reset();
        rig.emplace();
    }

    // Answers two command types as the adapter would and adds the PCI ids on a third. Whatever
    // gets no answer here returns kNoAnswer.
    uint32_t OnRecord(uint32_t device, const DdiCommand* cmd) {
        if (cmd->type == DDI_CMD_DISPLAY_MODE) {
            auto* q = reinterpret_cast<const DdiCmdDisplayMode*>(cmd);
            // The first number past the list ends the enumeration, so an empty modes offers no
            // mode at all.
            if (q->mode >= modes.size())
                return DDI_NO_MODE;
            const AdapterMode& m = modes[q->mode];
            *q->width = m.width, *q->height = m.height, *q->colorBits = m.bits, *q->refresh = m.refresh;
            return DDI_OK;
        }
        if (cmd->type == DDI_CMD_CREATE_CONTEXT) {
            // The ids are reported under each mode index, so a check reads the same adapter
            // whichever mode it asks about.
            for (uint32_t mode = 0; mode < GR_MODES; ++mode) {
                GrDeviceReportMetric(device, mode, GR_METRIC_DEVICE_ID, pciDevice, 0);
                GrDeviceReportMetric(device, mode, GR_METRIC_VENDOR_ID, pciVendor, 0);
            }
        }
        if (cmd->type == DDI_CMD_APPLY_STATE) {
            // GR_MODES lies one past the last mode index, so it cannot be taken for full screen
            // below.
            uint32_t mode = GR_MODES, w = 0, h = 0, bits = 0, refresh = 0;
            GrDeviceGetModeIndex(device, &mode);
            GrDeviceGetModeParam(device, GR_METRIC_WIDTH, &w);
            GrDeviceGetModeParam(device, GR_METRIC_HEIGHT, &h);
            GrDeviceGetModeParam(device, GR_METRIC_COLOR_BITS, &bits);
            GrDeviceGetModeParam(device, GR_METRIC_REFRESH_RATE, &refresh);
            // The attempt is noted before the answer is given, so refused modes are listed too, in
            // the order they were tried. Windowed validations are left out.
            if (mode == GR_MODE_FULLSCREEN)
                tried.emplace_back(w, h, bits, refresh);
            return refuseModes ? DDI_NO_MODE : GrDdiRecorder::kNoAnswer;
        }
        return GrDdiRecorder::kNoAnswer;
    }

    // UiInit's answer, run on the context; the context is gone after a quit.
    bool Init(const ClientSettings& settings = {}) {
        // Starts as true so that a test expecting a refusal fails if the action did not run.
        bool ok = true;
        rig->Run([&] { ok = UiInit(nullptr, settings); });
        // A quit takes effect in later passes. These let it end the context before a test asks
        // Alive().
        for (int i = 0; i < 5; ++i)
            rig->Pass();
        return ok;
    }
    void Shutdown() {
        // After a quit there is no context left to tick, so an action handed to Run would not be
        // carried out.
        if (rig->Alive())
            rig->Run([] { UiShutdown(); });
    }

    TempFolder               folder;
    HArchive                 archive = nullptr;
    GrDdiRecorder            recorder{GR_INTERFACE_GLES};
    std::optional<StartupRig> rig;
    std::vector<AdapterMode> modes;
    // Grows across starts until a test clears it.
    std::vector<Tried>       tried;
    bool                     refuseModes = false;
    uint32_t                 pciVendor = 0, pciDevice = 0;
};

TEST_F(UiStartupTest, EveryModeRefusedTriesTheStandardModesThenAlertsAndQuits) {
    refuseModes = true;
    LogCapture log;
    EXPECT_FALSE(Init());
    const std::vector<Tried> fallback = {
        {1024, 768, 32, 0}, {1024, 768, 16, 0}, {800, 600, 32, 0}, {800, 600, 16, 0}, {640, 480, 16, 0},
    };
    // Guards the iterator arithmetic below: with fewer than five attempts, end() - 5 would lie
    // before the first element.
    ASSERT_GE(tried.size(), fallback.size());
    // Only the tail is compared, because attempts at the saved mode may come before the fallback
    // chain.
    EXPECT_EQ(std::vector<Tried>(tried.end() - fallback.size(), tried.end()), fallback);
    const std::string text = ConstTxtEmbGet(59);
    // The first 30 characters are enough to recognise the alert. They are widened one by one,
    // which holds for plain ASCII text.
    EXPECT_TRUE(log.Has(std::u16string(text.begin(), text.begin() + 30).c_str()));
    EXPECT_FALSE(rig->Alive()) << "the quit event ended the context";
}

TEST_F(UiStartupTest, ASavedRefreshTheAdapterLacksStartsAtTheDeviceDefault) {
    modes = {{1920, 1080, 24, 60}, {1280, 720, 24, 60}, {1280, 720, 24, 75}};
    // The size must be offered for the saved mode to be used, and the refresh is kept only if
    // offered with that size. 1920x1080 at 75 matches the first mode in size alone, so refresh
    // becomes 0, while 1280x720 at 75 matches the third mode fully. An unknown size or safe video
    // gives 800x600 at 24 bits and refresh 0.
    struct Row {
        int32_t  width, height, refresh;
        uint32_t safeVideo;
        Tried    want;
    } rows[] = {
        {1920, 1080, 75, 0, {1920, 1080, 24, 0}},
        {1920, 1080, 60, 0, {1920, 1080, 24, 60}},
        {1280, 720, 75, 0, {1280, 720, 24, 75}},
        {1600, 900, 60, 0, {800, 600, 24, 0}},   // not offered
        {1920, 1080, 60, 1, {800, 600, 24, 0}},  // safe video
    };
    refuseModes = true;  // stop at the first validation: the fallback follows it
    for (const Row& r : rows) {
        // The previous row's fallback attempts are still in the list and would otherwise supply
        // front().
        tried.clear();
        PrefSetValue(14, r.width);
        PrefSetValue(15, r.height);
        PrefSetValue(13, r.refresh);
        ClientSettings settings{};
        settings.modifiersHeld = r.safeVideo;
        EXPECT_FALSE(Init(settings));
        ASSERT_FALSE(tried.empty());
        // The first attempt is the one made from the preferences; those after it belong to the
        // fallback.
        EXPECT_EQ(tried.front(), r.want) << r.width << "x" << r.height << "@" << r.refresh;
        // The refused start has quit its context, so the next row needs a new one.
        Restart();
    }
}

// refuseModes stays false here, so the refusal comes from the adapter's ids and not from its
// modes.
TEST_F(UiStartupTest, AnAlwaysWarnedAdapterRefusedQuits) {
    pciVendor = 0x10DE;
    pciDevice = 0x2C;
    LogCapture log;
    EXPECT_FALSE(Init());
    EXPECT_EQ(log.Count(u"Unsupported video hardware"), 1u);
    EXPECT_FALSE(rig->Alive());
}

// Preference 12 keeps the device id last warned about. The first start stores 0x7800 and fails,
// the second finds the same id and succeeds, and the third reports 0x2562, which differs from the
// stored id, so it warns and fails again.
TEST_F(UiStartupTest, AWarnOnceAdapterWarnsOnItsFirstStartAndAnotherOfTheListAgain) {
    pciVendor = 0x8086;
    pciDevice = 0x7800;
    {
        // Each start has a capture of its own, so the counts do not add up across starts.
        LogCapture log;
        EXPECT_FALSE(Init());
        EXPECT_EQ(log.Count(u"Unsupported video hardware"), 1u);
        EXPECT_EQ(PrefGetValue(12), 0x7800);
    }
    Restart();
    {
        LogCapture log;
        EXPECT_TRUE(Init());
        EXPECT_EQ(log.Count(u"Unsupported video hardware"), 0u);
        // This start succeeded, so the interface is up and must be shut down before its context is
        // replaced.
        Shutdown();
    }
    Restart();
    pciDevice = 0x2562;
    {
        LogCapture log;
        EXPECT_FALSE(Init());
        EXPECT_EQ(log.Count(u"Unsupported video hardware"), 1u);
        EXPECT_EQ(PrefGetValue(12), 0x2562);
    }
}

// The real thing headless: the GL ES device on llvmpipe takes the saved
// settings as its metrics.
class UiStartupGlTest : public PrefFixture {
protected:
    // No recorder is installed, so the device is a real one. Flag 46 is left for each test to set
    // before UiInit.
    void SetUp() override {
        PrefFixture::SetUp();
        archive = ArchiveOpenDefault(folder.PathW("Kv.dat"), nullptr);
        rig.emplace();
    }
    void TearDown() override {
        // The interface is closed on its own context, which the rig's destructor then ends.
        if (rig->Alive())
            rig->Run([] { UiShutdown(); });
        rig.reset();
        ArchiveCloseDefault(archive, nullptr);
        PrefFixture::TearDown();
    }
    TempFolder                folder;
    HArchive                  archive = nullptr;
    std::optional<StartupRig> rig;
};

TEST_F(UiStartupGlTest, SavedSettingsBecomeTheDevicesMetrics) {
    PrefSetFlag(46, 1);  // windowed
    PrefSetValue(29, 40);
    PrefSetValue(30, 30);
    PrefSetValue(31, 1024);
    PrefSetValue(32, 640);
    // The expected gamma is read back through PrefGetValue, so the test compares with what the
    // preference holds and not with this literal.
    PrefSetValue(8, 70000);
    PrefSetFlag(65, 1);
    PrefSetEnum(1, 2);
    PrefSetEnum(3, 1);
    PrefSetValue(22, 4);
    PrefSetFlag(83, 1);  // windowed full screen: stored as borderless 2
    ClientSettings settings{};
    // Expected below as the texture detail of both modes.
    settings.prefValue21 = 2;
    bool ok = false;
    HGrDevice device = nullptr;
    std::vector<std::pair<int32_t, int32_t>> got, want;
    rig->Run([&] {
        ok = UiInit(nullptr, settings);
        // Leaves only the lambda; the failure is reported by the assertion on ok after Run.
        if (!ok)
            return;
        device = FrameGetDevice();
        struct Row {
            uint32_t mode, metric;
            int32_t  pref;
        } rows[] = {
            {GR_MODE_WINDOWED, GR_METRIC_WINDOW_X, PrefGetValue(29)},
            {GR_MODE_WINDOWED, GR_METRIC_WINDOW_Y, PrefGetValue(30)},
            {GR_MODE_WINDOWED, GR_METRIC_WIDTH, PrefGetValue(31)},
            {GR_MODE_WINDOWED, GR_METRIC_HEIGHT, PrefGetValue(32)},
            {GR_MODE_WINDOWED, GR_METRIC_WINDOW_FRAME, 2},
            {GR_MODE_FULLSCREEN, GR_METRIC_WIDTH, 800},  // no mode offered headless: the safe one
            {GR_MODE_FULLSCREEN, GR_METRIC_HEIGHT, 600},
            {GR_MODE_FULLSCREEN, GR_METRIC_REFRESH_RATE, 0},
            {GR_MODE_FULLSCREEN, GR_METRIC_COLOR_BITS, 24},
        };
        for (const Row& r : rows) {
            got.emplace_back(r.metric, GrDeviceGetModeMetric(device, r.mode, r.metric));
            want.emplace_back(r.metric, r.pref);
        }
        for (uint32_t mode : {GR_MODE_FULLSCREEN, GR_MODE_WINDOWED}) {
            const std::pair<uint32_t, int32_t> both[] = {
                {GR_METRIC_GAMMA, PrefGetValue(8)},          {GR_METRIC_VSYNC, 1},
                {GR_METRIC_MULTISAMPLE, PrefGetEnum(1)},     {GR_METRIC_SHADER_QUALITY, PrefGetEnum(3)},
                {GR_METRIC_TEXTURE_FILTER, PrefGetValue(22)}, {GR_METRIC_TEXTURE_DETAIL, 2},
            };
            for (auto [metric, value] : both) {
                // Adding 100 times the mode to the metric keeps the two modes' entries apart when
                // a mismatch is printed.
                got.emplace_back(metric + 100 * mode, GrDeviceGetModeMetric(device, mode, metric));
                want.emplace_back(metric + 100 * mode, value);
            }
        }
    });
    ASSERT_TRUE(ok);
    EXPECT_EQ(got, want);
    // Start-up turns flag 83 into value 2 of preference 37 and clears the flag.
    EXPECT_EQ(PrefGetValue(37), 2);
    EXPECT_EQ(PrefGetFlag(83), 0u);
    EXPECT_NE(PrefGetValue(8), 0) << "the gamma row must test something";
}

// The content set's profile, read from the archive at start-up, reaches the
// controls' tap gestures: a hold of 0.25 s and a drag of 4 units (the
// defaults are 0.2 s and 3, so either set of values tells the other apart).
TEST_F(UiStartupGlTest, TheSetsTuningProfileReachesTheTapGestures) {
    ContentRng   rng(1);
    ContentBytes bytes;
    ContentWriteInputTuning(rng, 0, &bytes);
    // Stored before UiInit, which reads the profile while it starts.
    ArchiveStoreId(UI_INPUT_TUNING_FILE, std::vector<uint8_t>(bytes.begin(), bytes.end()));
    // The gestures' thresholds are the process's: later tests in it expect the defaults.
    struct DefaultTaps {
        // A destructor restores the defaults even when a failed ASSERT leaves the test early.
        ~DefaultTaps() { CtlSetTapThresholds(0.2f, 3.0f); }
    } defaultTaps;
    PrefSetFlag(46, 1);  // windowed: headless offers no full-screen mode
    // Each result starts as the opposite of what is expected, so an action that did not run cannot
    // pass.
    bool ok = false, heldEarly = true, held = false, draggedShort = true, dragged = false;
    LogCapture log;
    rig->Run([&] {
        ok = UiInit(nullptr, ClientSettings{});
        CtlTapTracker tap{};
        CtlTapBegin(&tap, 1, {100, 100});
        // 0.24 s is past the default hold of 0.2 s but short of 0.25 s. The next 0.02 s brings the
        // total to 0.26 s, so the hold is reached only if the times add up.
        heldEarly = CtlTapAdvance(&tap, 0.24f);
        held      = CtlTapAdvance(&tap, 0.02f);
        CtlTapBegin(&tap, 1, {100, 100});
        // 3.5 units would already be a drag at the default of 3 but not at 4. The second point
        // lies 4.5 units from the start and passes both.
        draggedShort = CtlTapMove(&tap, {103.5f, 100});
        dragged      = CtlTapMove(&tap, {100, 104.5f});
    });
    std::string lines;
    for (const std::u16string& l : log.lines)
        lines += std::string(l.begin(), l.end()) + "\n";
    ASSERT_TRUE(ok) << lines;
    EXPECT_EQ(log.Count(u"Input tuning"), 0u) << lines;
    EXPECT_FALSE(heldEarly);
    EXPECT_TRUE(held);
    EXPECT_FALSE(draggedShort);
    EXPECT_TRUE(dragged);
    EXPECT_EQ(UiGetScrollSwipeConfig().configured, 1);
}

}  // namespace
