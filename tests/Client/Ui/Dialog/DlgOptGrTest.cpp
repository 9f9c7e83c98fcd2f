// The graphics and quality pages: the resolution list from a mode list the
// recording back end answers, the tables of rows, quality steps and gamma;
// and the quality page on the frame rig, whose every change reaches the
// device's metrics of both modes, the frame-rate cap and post-processing.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "Client/AgentView/AvApi.h"
#include "Client/Mission/Cli/MsCliInt.h"
#include "Client/Param/Param.h"
#include "Client/Pref/PrConst.h"
#include "Client/Pref/PrefFixture.h"
#include "Client/Ui/Dialog/DlgOptions.h"
#include "Engine/Controls/Ctl.h"
#include "Engine/Event/Evt.h"
#include "Engine/Gr/GrDevice.h"
#include "Engine/Map/Map.h"
#include "Engine/Services/PostProc/PostProcManager.h"
#include "support/CtlRig.h"
#include "support/GrDdiRecorder.h"

namespace {

// One display mode of a made-up list. The lists are written as plain braces, so the field order
// width, height, bits, refresh is what gives their numbers a meaning.
struct RecordedMode {
    uint32_t width, height, bits, refresh;
};

// Answers the display-mode question from a list, as a back end would.
void AnswerModes(GrDdiRecorder& recorder, const std::vector<RecordedMode>& modes) {
    // The list is captured by reference: it must live as long as this handler is installed, so
    // pass a named vector and not a temporary. An index past its end is refused with DDI_NO_MODE,
    // which is how the caller learns that the list is over; an empty list refuses index 0 at once.
    recorder.onRecord = [&modes](uint32_t, const DdiCommand* cmd) -> uint32_t {
        if (cmd->type != DDI_CMD_DISPLAY_MODE)
            return GrDdiRecorder::kNoAnswer;
        const auto* m = reinterpret_cast<const DdiCmdDisplayMode*>(cmd);
        if (m->adapter != 0 || m->mode >= modes.size())
            return DDI_NO_MODE;
        // The mode goes back through the pointers inside the command, while the return value tells
        // just whether there was one.
        const RecordedMode& r = modes[m->mode];
        *m->width             = r.width;
        *m->height            = r.height;
        *m->colorBits         = r.bits;
        *m->refresh           = r.refresh;
        return DDI_OK;
    };
}

TEST(DlgOptGrRules, TheResolutionListFromARecordedModeList) {
    // The list is unsorted and holds entries that must drop out: 640 x 480 and 799 x 600 are too
    // narrow, 1024 x 599 is too low, and 800 x 600 at 16 bits has too few colours, while the same
    // size at 24 bits stays. 1920 x 1080 at 60 is there twice.
    const std::vector<RecordedMode> modes = {
        {1920, 1080, 32, 144}, {640, 480, 32, 60},  {800, 600, 16, 60},   {1024, 768, 32, 60},
        {800, 600, 24, 75},    {1920, 1080, 32, 60}, {799, 600, 32, 60},  {1280, 1024, 32, 75},
        {1024, 599, 32, 60},   {1280, 720, 32, 60},  {1280, 1024, 32, 60}, {1920, 1080, 32, 60},
    };
    GrDdiRecorder recorder;
    AnswerModes(recorder, modes);
    DlgOptGrResList list;
    DlgOptGrBuildResolutions(GR_INTERFACE_GLES, &list);

    // {mode, variant, width, height, refresh rates}
    using Row = std::tuple<uint32_t, uint32_t, uint32_t, uint32_t, std::vector<uint32_t>>;
    // The three window variants come first, without a size, then the full-screen sizes by width
    // and height. Each rate list starts with a 0 entry and goes on in rising order with duplicates
    // kept: 1920 x 1080 was answered with 144, 60 and 60 and becomes 0, 60, 60, 144.
    const std::vector<Row> expected = {
        {2, 0, 0, 0, {0}},
        {2, 1, 0, 0, {0}},
        {2, 2, 0, 0, {0}},
        {0, 0, 800, 600, {0, 75}},
        {0, 0, 1024, 768, {0, 60}},
        {0, 0, 1280, 720, {0, 60}},
        {0, 0, 1280, 1024, {0, 60, 75}},
        {0, 0, 1920, 1080, {0, 60, 60, 144}},
    };
    std::vector<Row> got;
    for (const DlgOptGrRes& e : list.entries) {
        // The entries share one refresh array, and each owns the slice of refreshCount values from
        // firstRefresh. The bound is asserted before the slice is copied, because iterators past
        // the end would be undefined behaviour rather than a failed test.
        ASSERT_LE(e.firstRefresh + e.refreshCount, list.refresh.size());
        got.emplace_back(e.mode, e.variant, e.width, e.height,
                         std::vector<uint32_t>(list.refresh.begin() + e.firstRefresh,
                                               list.refresh.begin() + e.firstRefresh + e.refreshCount));
    }
    EXPECT_EQ(got, expected);
    // Twelve modes give thirteen questions: indexes 0 to 11 are answered and 12 is refused. Modes
    // that are filtered out still count, so a dropped mode must not end the loop.
    EXPECT_EQ(recorder.OfType(DDI_CMD_DISPLAY_MODE).size(), modes.size() + 1) << "asked until refused";

    // A back end that lists nothing leaves the window variants alone.
    std::vector<RecordedMode> none;
    AnswerModes(recorder, none);
    DlgOptGrBuildResolutions(GR_INTERFACE_GLES, &list);
    // The same list object is filled again. Three entries instead of the eight from before, and
    // three zeros in the refresh array, show that building replaces the old content and does not
    // append to it.
    EXPECT_EQ(list.entries.size(), 3u);
    EXPECT_EQ(list.refresh, (std::vector<uint32_t>{0, 0, 0}));

    // One that never ends its list (every index answers the same mode) is cut short.
    recorder.onRecord = nullptr;
    // Forgets the fourteen questions of the two builds above, so that the count below belongs to
    // the next build alone.
    recorder.Clear();
    DlgOptGrBuildResolutions(GR_INTERFACE_GLES, &list);
    EXPECT_EQ(recorder.OfType(DDI_CMD_DISPLAY_MODE).size(), 4096u);
}

// Row 0 is there whatever the bits say. Row 1 needs bit 0x40000 and post-processing together; rows
// 2 to 5 come from the bits 0x400 to 0x2000, so 0x400 with 0x1000 gives 2 and 4. A full screen
// without levels takes rows 2 to 5 away but leaves row 1.
TEST(DlgOptGrRules, MultisampleRowsFollowTheCapabilityBits) {
    struct Row {
        uint32_t              caps;
        bool                  fullScreenWithoutLevels, postProcess;
        std::vector<uint32_t> rows;
    } rows[] = {
        {0, false, true, {0}},
        {0x40000, false, false, {0}},
        {0x40000, false, true, {0, 1}},
        {0x400 | 0x1000, false, false, {0, 2, 4}},
        {0x40000 | 0x400 | 0x800 | 0x1000 | 0x2000, false, true, {0, 1, 2, 3, 4, 5}},
        {0x40000 | 0x400 | 0x800 | 0x1000 | 0x2000, true, true, {0, 1}},
        {0x400 | 0x800 | 0x1000 | 0x2000, true, false, {0}},
        {0x2000, false, true, {0, 5}},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(testing::Message() << std::hex << r.caps << " " << r.fullScreenWithoutLevels << r.postProcess);
        EXPECT_EQ(DlgOptGrMultisampleRows(r.caps, r.fullScreenWithoutLevels, r.postProcess), r.rows);
    }
}

TEST(DlgOptGrRules, TheScaleList) {
    // The rows are the scale steps themselves, with -1 for automatic. Steps 3 and 4 need the
    // second argument true and the first one false.
    EXPECT_EQ(DlgOptGrScaleRows(false, true), (std::vector<int32_t>{-1, 0, 1, 2, 3, 4}));
    EXPECT_EQ(DlgOptGrScaleRows(false, false), (std::vector<int32_t>{-1, 0, 1, 2}));
    EXPECT_EQ(DlgOptGrScaleRows(true, true), (std::vector<int32_t>{-1, 0, 1, 2})) << "not on the handheld";
    // Both sides have to be above 800 x 600, not equal to it: 801 x 601 passes, while 1920 x 600
    // and 800 x 1080 each fail on one side. An automatic resolution switches the list off at any
    // of these sizes.
    struct Row {
        int32_t w, h;
        bool    automatic, enabled;
    } rows[] = {{800, 600, false, false}, {801, 601, false, true}, {1920, 600, false, false},
                {800, 1080, false, false}, {1920, 1080, true, false}, {1920, 1080, false, true}};
    for (const Row& r : rows)
        EXPECT_EQ(DlgOptGrScaleEnabled(r.w, r.h, r.automatic), r.enabled) << r.w << " x " << r.h << " " << r.automatic;
}

TEST(DlgOptGrRules, QualityStepsAndWhatTheSliderShows) {
    // {terrain, reflections, shaders, filtering, shadows, texture, post-processing, player resolution}
    using S = std::tuple<uint32_t, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t, bool, uint32_t>;
    // One row for each slider position, 0 to 3. Texture runs the other way from the rest: step 0
    // has 1 and the higher steps have 0.
    const S expected[] = {{1, 0, 1, 0, 1, 1, false, 0},
                          {2, 1, 2, 0, 2, 0, false, 0},
                          {3, 2, 3, 0, 3, 0, true, 0},
                          {3, 3, 3, 1, 4, 0, true, 1}};
    for (int32_t q = 0; q < 4; ++q) {
        const DlgOptGrQuality s = DlgOptGrQualityStep(q);
        EXPECT_EQ(S(s.terrain, s.reflections, s.shaders, s.filtering, s.shadows, s.texture, s.postProcess,
                    s.playerResolution),
                  expected[q])
            << "step " << q;
        // Every step reads back as itself.
        EXPECT_EQ(DlgOptGrQualityShown(s.terrain, s.postProcess, s.reflections, s.shadows), q);
    }
    // Mixed settings that match no step. Reflections 3 with shadows 4 show 3 even at terrain 1
    // without post-processing. Failing that, post-processing shows 2, and without it terrain
    // decides: 0 and 1 show 0, 2 shows 1, 3 and 4 show 2. So {3, true, 3, 3} stays at 2 because
    // its shadows are one short.
    struct Row {
        uint32_t terrain;
        bool     post;
        uint32_t reflections, shadows;
        int32_t  shown;
    } rows[] = {
        {1, false, 0, 0, 0}, {1, true, 0, 0, 2}, {2, false, 1, 2, 1}, {2, true, 1, 2, 2}, {3, false, 2, 3, 2},
        {3, true, 3, 3, 2},  {3, true, 2, 4, 2}, {1, false, 3, 4, 3},
        // Stored profile values the map admits but the list does not.
        {0, false, 0, 1, 0}, {4, false, 2, 3, 2}, {4, true, 3, 4, 3},
    };
    for (const Row& r : rows)
        EXPECT_EQ(DlgOptGrQualityShown(r.terrain, r.post, r.reflections, r.shadows), r.shown)
            << r.terrain << " " << r.post << " " << r.reflections << " " << r.shadows;
    // The threadsafe style runs the test program anew for each death check instead of going on in
    // a bare fork, which could hang if other threads held locks.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(DlgOptGrQualityStep(4), "No valid case for switch variable 'quality'");
    EXPECT_DEATH(DlgOptGrQualityStep(-1), "No valid case for switch variable 'quality'");
    EXPECT_DEATH(DlgOptGrQualityShown(5, false, 0, 0), "No valid case for switch variable 'texPref'");
}

TEST(DlgOptGrRules, GammaSliderAndDeviceValueBothWays) {
    // The slider's 0 to 1000 covers 0.5 to 3.5 in 16.16 fixed point, that is 32768 plus slider *
    // 196608 / 1000, rounded down. For 166 this is 32768 + 32636 = 65404, a little under 1.0
    // (65536), because no slider position hits 1.0 exactly.
    struct Row {
        int32_t slider, device;
    } toDevice[] = {{0, 32768}, {1000, 229376}, {500, 131072}, {166, 65404}};
    for (const Row& r : toDevice)
        EXPECT_EQ(DlgOptGammaToDevice(r.slider), r.device) << r.slider;
    // A device value of 0 stands for no setting and shows as 1.0, position 166, whereas 1 is a
    // real value below the range and is held at 0. At the other end 40 << 16 is held at 1000.
    Row toSlider[] = {{166, 0},     {166, 65536},  {0, 32768},      {1000, 229376},
                      {0, 16384},   {0, 1},        {1000, 40 << 16}, {500, 131072}};
    for (const Row& r : toSlider)
        EXPECT_EQ(DlgOptGammaToSlider(r.device), r.slider) << r.device;
}

// ---- Quality page on the frame rig --------------------------------------------------------

class DlgOptQualityPage : public PrefFixture {
protected:
    void SetUp() override {
        PrefFixture::SetUp();
        rig = std::make_unique<CtlRig>(1024, 768);
        ASSERT_TRUE(rig->Ready());
        // The notes are static because the owner's frame procedure is a static function without
        // access to the fixture object. They outlive each test, so they are emptied before the
        // owner exists.
        notes.clear();
        owner = FrameCreate(0, FRAME_STYLE_FILL_PARENT, 3, Owner, 0, nullptr);
    }
    void TearDown() override {
        // Tests that destroy the page themselves set it to 0, which keeps it from being destroyed
        // twice here. The page goes before its owner, and both frames and post-processing go while
        // the rig still stands. ParamReset drops a command line that a test has parsed.
        if (page)
            FrameDestroy(page);
        FrameDestroy(owner);
        if (PostProcIsStarted())
            PostProcShutdown();
        rig.reset();
        ParamReset();
        PrefFixture::TearDown();
    }
    static int32_t Owner(const FrameMsgHdr* hdr, uintptr_t wparam, uintptr_t lparam) {
        // Records which notifications the page sends to its parent; the wparam of a child
        // notification points to the record that holds the id. The message still goes on to the
        // default handling.
        if (hdr->msgId == FRAME_MSG_CHILD_NOTIFY)
            notes.push_back(reinterpret_cast<const FrameNotifyRecord*>(wparam)->notifyId);
        return FrameDefProc(hdr, wparam, lparam);
    }
    // Overwrites the page handle without destroying an earlier page, so a test that opens twice
    // must call FrameDestroy first.
    void Open() {
        page = FrameCreate(owner, FRAME_STYLE_FILL_PARENT, 0, DlgOptQualityProc, 0, nullptr);
        rig->Step();
    }
    FrameId Child(uint32_t code) const { return FrameGetChild(page, code); }
    // Picks an entry by its data, not by its row, as the two need not agree. The row is set with
    // message 96 and then reported to the page with notification 7, since the page applies a
    // setting when it is told of the choice. Data that the list lacks fails the test instead of
    // passing unnoticed.
    void    Choose(uint32_t code, uint32_t data) {
        const FrameId list = Child(code);
        for (uint32_t i = 0; i < CtlDropListGetItemCount(list); ++i)
            if (CtlDropListGetItemData(list, i) == data) {
                FrameSendMsg(list, 96, i, 0);
                FrameNotifyParent(list, 7, i, 0);
                return;
            }
        ADD_FAILURE() << "no entry " << data << " in list " << code;
    }
    void Tick(uint32_t code, bool ticked) {
        CtlBtnSetChecked(Child(code), ticked);
        FrameNotifyParent(Child(code), ticked ? CTL_BTN_NOTIFY_CHECKED : CTL_BTN_NOTIFY_UNCHECKED, 0, 0);
    }
    // Gives the value back when the windowed and the full-screen mode both hold it and -1
    // otherwise, so a change that reached one mode alone shows up as a mismatch with the expected
    // value.
    static int32_t Both(uint32_t metric, int32_t value) {
        const bool same = GrDeviceGetModeMetric(nullptr, GR_MODE_WINDOWED, metric) == value &&
                          GrDeviceGetModeMetric(nullptr, GR_MODE_FULLSCREEN, metric) == value;
        return same ? value : -1;
    }
    uint32_t Selected(uint32_t code) const {
        const int32_t sel = CtlDropListGetSelection(Child(code));
        return sel < 0 ? 0xFFFFFFFF : CtlDropListGetItemData(Child(code), uint32_t(sel));
    }

    static inline std::vector<uint32_t> notes;
    std::unique_ptr<CtlRig>             rig;
    FrameId                             owner = 0, page = 0;
};

TEST_F(DlgOptQualityPage, DeviceChoicesReachBothModesAndTheParentHearsEach) {
    Open();
    struct Row {
        uint32_t list, data, metric;
    } rows[] = {{22, 3, GR_METRIC_SHADER_QUALITY}, {22, 1, GR_METRIC_SHADER_QUALITY},
                {20, 2, GR_METRIC_TEXTURE_DETAIL}, {20, 0, GR_METRIC_TEXTURE_DETAIL}};
    for (const Row& r : rows) {
        SCOPED_TRACE(testing::Message() << "list " << r.list << " data " << r.data);
        // Emptied for each row, because the check below wants exactly one notification for one
        // choice.
        notes.clear();
        Choose(r.list, r.data);
        EXPECT_EQ(Both(r.metric, int32_t(r.data)), int32_t(r.data));
        EXPECT_EQ(notes, std::vector<uint32_t>{DLG_OPT_QUALITY_NOTIFY_APPLIED});
    }
    // The last choices of the loop are the ones stored: shaders 1 and texture 0.
    EXPECT_EQ(PrefGetEnum(3), 1);
    EXPECT_EQ(PrefGetValue(21), 0);
    Tick(8, true);
    EXPECT_EQ(Both(GR_METRIC_ANISOTROPIC, 1), 1);
    EXPECT_EQ(PrefGetValue(22), 1);
    Tick(13, false);
    EXPECT_EQ(Both(GR_METRIC_VSYNC, 0), 0);
    EXPECT_EQ(PrefGetFlag(65), 0u);
    Tick(13, true);
    EXPECT_EQ(Both(GR_METRIC_VSYNC, 1), 1);
    EXPECT_EQ(PrefGetFlag(65), 1u);

    // The gamma slider writes the 16.16 value to both modes and the preference.
    CtlSliderSetValue(Child(24), 1000);
    FrameNotifyParent(Child(24), 8, 1000, 0);
    EXPECT_EQ(Both(GR_METRIC_GAMMA, 229376), 229376);
    EXPECT_EQ(PrefGetValue(8), 229376);

    // A page made again reads what the device now holds.
    FrameDestroy(page);
    Open();
    EXPECT_EQ(Selected(22), 1u);
    EXPECT_EQ(Selected(20), 0u);
    EXPECT_TRUE(CtlBtnIsChecked(Child(8)));
    EXPECT_EQ(CtlSliderGetValue(Child(24)), 1000);
}

TEST_F(DlgOptQualityPage, TheFrameRateListReachesTheEventLoopUnlessTheCommandLineSetsIt) {
    Open();
    EXPECT_TRUE(FrameIsEnabled(Child(23)));
    // On the rig's pbuffer the display's refresh is unknown: the caps are 30 and
    // 60, none the default 400.
    struct Row {
        // Choice 0 comes last, so that the 400 has to replace the 60 set just before it.
        uint32_t data, rate;
    } rows[] = {{1, 30}, {2, 60}, {0, 400}};
    for (const Row& r : rows) {
        Choose(23, r.data);
        EXPECT_EQ(PrefGetEnum(7), int32_t(r.data));
        EXPECT_EQ(EvtGetFrameRate(), r.rate) << "choice " << r.data;
    }
    FrameDestroy(page);
    page = 0;
    ParamParseLine(u"-fps 45");
    Open();
    EXPECT_FALSE(FrameIsEnabled(Child(23)));
}

TEST_F(DlgOptQualityPage, ThePostProcessingBoxStartsAndStopsItWithThePreferenceMask) {
    // Both effect flags are off before the page is made, so the SSAO bit in the mask further down
    // can come from the tick alone.
    PrefSetFlag(98, 0);
    PrefSetFlag(100, 0);
    Open();
    EXPECT_FALSE(CtlBtnIsChecked(Child(10)));
    ASSERT_NE(Child(11), 0u) << "the client feature is on by default";
    EXPECT_FALSE(FrameIsEnabled(Child(11))) << "bloom waits for post-processing";
    Tick(10, true);
    EXPECT_TRUE(PostProcIsStarted());
    EXPECT_EQ(PrefGetFlag(44), 1u);
    EXPECT_TRUE(FrameIsEnabled(Child(11)));
    EXPECT_TRUE(FrameIsEnabled(Child(12)));
    Tick(12, true);
    EXPECT_EQ(PrefGetFlag(100), 1u);
    EXPECT_EQ(PrefGetPostProcMask() & POST_EFFECT_SSAO, uint32_t(POST_EFFECT_SSAO));
    EXPECT_TRUE(PostProcIsStarted()) << "started again with the new mask";
    Tick(10, false);
    EXPECT_FALSE(PostProcIsStarted());
    EXPECT_EQ(PrefGetFlag(44), 0u);
    EXPECT_FALSE(FrameIsEnabled(Child(12)));
}

TEST_F(DlgOptQualityPage, StoredTerrainValuesOutsideTheListOpenThePage) {
    for (uint32_t stored : {0u, 4u}) {
        SCOPED_TRACE(stored);
        MapSetPref(2, stored);
        ASSERT_EQ(MapGetPref(2), stored) << "the map admits it";
        Open();
        // A stored value outside the list is shown as the nearest entry: 0 as 1 and 4 as 3.
        EXPECT_EQ(Selected(18), stored == 0 ? 1u : 3u);
        FrameDestroy(page);
        page = 0;
    }
    // The loop leaves 4 in the map, so an ordinary value is put back.
    MapSetPref(2, 3);
}

// A stored "FullscreenGamma" below 0.5 (the profile admits 0 .. 229376)
// reaches the device as the program's start sets it; the page opens with its
// slider at 0 (it had asked the slider for a negative position).
TEST_F(DlgOptQualityPage, StoredGammaBelowTheSliderOpensThePage) {
    struct Row {
        int32_t stored, slider;
    } rows[] = {{16384, 0}, {1, 0}, {32767, 0}, {32768, 0}, {229376, 1000}, {65536, 166}, {0, 166}};
    for (const Row& r : rows) {
        SCOPED_TRACE(r.stored);
        PrefSetValue(8, r.stored);
        ASSERT_EQ(PrefGetValue(8), r.stored) << "the profile admits it";
        // The page reads its gamma from the device and not from the preference, so the stored
        // value is copied to both modes before it opens.
        for (uint32_t mode : {GR_MODE_WINDOWED, GR_MODE_FULLSCREEN})
            GrDeviceSetModeMetric(nullptr, mode, GR_METRIC_GAMMA, PrefGetValue(8));
        Open();
        EXPECT_EQ(CtlSliderGetValue(Child(24)), r.slider);
        FrameDestroy(page);
        page = 0;
    }
}

TEST_F(DlgOptQualityPage, AutoDetectTicksVerticalSyncAndClearsNoLodAndPlayerResolution) {
    // Everything checked below starts at the opposite of what auto-detect sets: both flags on,
    // vertical sync off and gamma at 900. Otherwise the checks could pass without the click doing
    // anything.
    PrefSetFlag(82, 1);
    PrefSetFlag(84, 1);
    Open();
    Tick(13, false);
    CtlSliderSetValue(Child(24), 900);
    FrameNotifyParent(Child(24), 8, 900, 0);
    notes.clear();
    FrameNotifyParent(Child(17), CTL_BTN_NOTIFY_CLICK, 0, 0);
    EXPECT_EQ(notes, std::vector<uint32_t>{DLG_OPT_QUALITY_NOTIFY_APPLIED});
    EXPECT_TRUE(CtlBtnIsChecked(Child(13)));
    EXPECT_EQ(Both(GR_METRIC_VSYNC, 1), 1);
    EXPECT_EQ(PrefGetFlag(82), 0u);
    EXPECT_EQ(PrefGetFlag(84), 0u);
    EXPECT_EQ(CtlSliderGetValue(Child(24)), 166);
    EXPECT_EQ(Both(GR_METRIC_GAMMA, 65404), 65404) << "gamma 1.0 as the slider's step gives it";
    uint32_t r[7] = {};
    // The recommendation depends on the device the test runs on, so it is asked for again and
    // compared with what the click applied, instead of being written down as fixed numbers.
    PrefGetRecommendedGraphics(true, r);
    EXPECT_EQ(MapGetPref(1), r[3]);
    EXPECT_EQ(AvGetPref(0), r[4]);
    EXPECT_EQ(Both(GR_METRIC_TEXTURE_DETAIL, int32_t(r[6])), int32_t(r[6]));
}


// ---- Graphics page on the frame rig ---------------------------------------------------------

class DlgOptGrPage : public DlgOptQualityPage {
protected:
    void OpenGraphics() {
        page = FrameCreate(owner, FRAME_STYLE_FILL_PARENT, 0, DlgOptGrProc, 0, nullptr);
        rig->Step();
        // The quality page is a child of the graphics page, so its controls are looked up under
        // this handle and not through Child. The handle is good until the page is destroyed and is
        // fetched anew at each opening.
        quality = FrameGetChild(page, DLG_OPT_GR_CHILD_QUALITY);
        ASSERT_NE(quality, 0u);
    }
    uint32_t QualitySelected(uint32_t code) const {
        const FrameId list = FrameGetChild(quality, code);
        const int32_t sel  = CtlDropListGetSelection(list);
        return sel < 0 ? 0xFFFFFFFF : CtlDropListGetItemData(list, uint32_t(sel));
    }
    // The window takes a new size, as a player dragging its border would
    // give it: the device's window and the frame system's screen follow.
    void ResizeScreen(int32_t w, int32_t h) {
        // The device takes the new size before the event is noted, so whoever hears the event
        // already finds the new width and height there.
        GrDeviceSetModeMetric(nullptr, GR_MODE_WINDOWED, GR_METRIC_WIDTH, w);
        GrDeviceSetModeMetric(nullptr, GR_MODE_WINDOWED, GR_METRIC_HEIGHT, h);
        ASSERT_TRUE(GrDeviceValidate(nullptr));
        EvtOsPair size{w, h};
        EvtOsNote(EVENT_RESIZED, &size, sizeof(size));
        for (int i = 0; i < 3; ++i)
            rig->Step();
    }
    FrameId quality = 0;
};

TEST_F(DlgOptGrPage, TheQualitySliderSetsEveryPreferenceAndMetricAndTheQualityPageShowsThem) {
    OpenGraphics();
    const FrameId slider = Child(DLG_OPT_GR_CHILD_SLIDER);
    // {terrain, reflections, shaders, filtering, shadows, texture, post-processing, player resolution}
    struct Row {
        // The order 3, 0, 1, 2 makes each row differ from the one before, and ending on 2 makes
        // the later return to 3 a real change as well.
        int32_t  q;
        uint32_t terrain, reflections, shaders, filtering, shadows, texture;
        bool     post;
        uint32_t playerResolution;
    } rows[] = {{3, 3, 3, 3, 1, 4, 0, true, 1},
                {0, 1, 0, 1, 0, 1, 1, false, 0},
                {1, 2, 1, 2, 0, 2, 0, false, 0},
                {2, 3, 2, 3, 0, 3, 0, true, 0}};
    for (const Row& r : rows) {
        SCOPED_TRACE(r.q);
        CtlSliderSetValue(slider, r.q);
        FrameNotifyParent(slider, 8, uintptr_t(r.q), 0);
        EXPECT_EQ(PrefGetEnum(5), int32_t(r.terrain));
        EXPECT_EQ(MapGetPref(2), r.terrain);
        EXPECT_EQ(PrefGetEnum(2), int32_t(r.reflections));
        EXPECT_EQ(MapGetPref(1), r.reflections);
        EXPECT_EQ(PrefGetEnum(3), int32_t(r.shaders));
        EXPECT_EQ(Both(GR_METRIC_SHADER_QUALITY, int32_t(r.shaders)), int32_t(r.shaders));
        EXPECT_EQ(PrefGetValue(22), int32_t(r.filtering));
        EXPECT_EQ(Both(GR_METRIC_ANISOTROPIC, int32_t(r.filtering)), int32_t(r.filtering));
        EXPECT_EQ(PrefGetEnum(4), int32_t(r.shadows));
        EXPECT_EQ(AvGetPref(0), r.shadows);
        EXPECT_EQ(PrefGetValue(21), int32_t(r.texture));
        EXPECT_EQ(Both(GR_METRIC_TEXTURE_DETAIL, int32_t(r.texture)), int32_t(r.texture));
        EXPECT_EQ(PrefGetFlag(44), uint32_t(r.post));
        EXPECT_EQ(PostProcIsStarted(), r.post);
        EXPECT_EQ(PrefGetFlag(82), r.playerResolution);
        // The quality page read them again.
        EXPECT_EQ(QualitySelected(18), r.terrain);
        EXPECT_EQ(QualitySelected(19), r.reflections);
        EXPECT_EQ(QualitySelected(21), r.shadows);
        EXPECT_EQ(QualitySelected(22), r.shaders);
        EXPECT_EQ(CtlBtnIsChecked(FrameGetChild(quality, 10)) != 0, r.post);
    }
    // Step 3 again, then reflections one lower on the quality page: the
    // graphics page reads the device after the change and no longer shows 3.
    CtlSliderSetValue(slider, 3);
    FrameNotifyParent(slider, 8, 3, 0);
    // Step 3 needs reflections 3 with shadows 4. With reflections at 2 the post-processing that is
    // still on holds the slider at 2, and putting them back brings 3 again. In this list row and
    // value are the same number, so the row is passed directly.
    const FrameId reflections = FrameGetChild(quality, 19);
    FrameSendMsg(reflections, 96, 2, 0);
    FrameNotifyParent(reflections, 7, 2, 0);
    EXPECT_EQ(MapGetPref(1), 2u);
    EXPECT_EQ(CtlSliderGetValue(slider), 2);
    FrameSendMsg(reflections, 96, 3, 0);
    FrameNotifyParent(reflections, 7, 3, 0);
    EXPECT_EQ(CtlSliderGetValue(slider), 3);
}


TEST_F(DlgOptGrPage, TheScaleListOnTheLivePageFollowsTheFeatureTheScreenAndTheChoice) {
    // {"LargestFonts", the rows as the list shows them}
    struct Row {
        uint32_t                     largest;
        std::vector<std::u16string> shown;
    } rows[] = {{1, {u"Automatic", u"Small", u"Normal", u"Large", u"Larger", u"Largest"}},
                {0, {u"Automatic", u"Small", u"Normal", u"Large"}}};
    const std::vector<int32_t> values = {-1, 0, 1, 2, 3, 4};
    // Step 1 is Normal. Automatic, with value -1, takes row 0, so a step stands one row further
    // down and the list is expected to select row 2.
    FrameSetDisplayScaleStep(1);
    for (const Row& r : rows) {
        SCOPED_TRACE(r.largest);
        // Set before the page opens, because the rows are filled in when the page is made. Once
        // the key is erased after the loop, the list has all six rows again, which choose(5)
        // relies on.
        MissionCliContext()->config.values["LargestFonts"] = r.largest;
        OpenGraphics();
        const FrameId list = Child(DLG_OPT_GR_CHILD_SCALE);
        std::vector<std::u16string> shown;
        for (uint32_t i = 0; i < CtlDropListGetItemCount(list); ++i) {
            char16_t text[64] = {};
            CtlDropListGetItemText(list, i, text, 64);
            shown.emplace_back(text);
            EXPECT_EQ(int32_t(CtlDropListGetItemData(list, i)), values[i]) << "row " << i;
        }
        EXPECT_EQ(shown, r.shown);
        EXPECT_EQ(CtlDropListGetSelection(list), 2) << "the scale in force, Normal";
        EXPECT_TRUE(FrameIsEnabled(list)) << "1024 x 768";
        FrameDestroy(page);
        page = 0;
    }
    MissionCliContext()->config.values.erase("LargestFonts");

    // A choice sets the scale the frame system lays text out with and stores it.
    OpenGraphics();
    const FrameId list   = Child(DLG_OPT_GR_CHILD_SCALE);
    auto          choose = [&](uint32_t index) {
        FrameSendMsg(list, 96, index, 0);
        FrameNotifyParent(list, 7, index, 0);
        rig->Step();
    };
    choose(5);
    EXPECT_EQ(FrameRefreshDisplayScaleStep(), 4u);
    EXPECT_EQ(PrefGetEnum(6), 4);
    choose(0);
    // The getter returns an unsigned number, so automatic comes back as 0xFFFFFFFF and is cast
    // before the comparison with -1.
    EXPECT_EQ(int32_t(FrameRefreshDisplayScaleStep()), -1);
    EXPECT_EQ(PrefGetEnum(6), -1);
    choose(2);
    EXPECT_EQ(FrameRefreshDisplayScaleStep(), 1u);
    EXPECT_EQ(PrefGetEnum(6), 1);

    // The screen shrinks to 800 x 600 and grows again: the page hears each
    // size change and takes the list away and back.
    for (auto [w, h, enabled] : {std::tuple{800, 600, false}, std::tuple{1024, 768, true}}) {
        SCOPED_TRACE(testing::Message() << w << " x " << h);
        ResizeScreen(w, h);
        EXPECT_EQ(GrDeviceGetMetric(nullptr, GR_METRIC_WIDTH), w);
        EXPECT_EQ(FrameIsEnabled(list) != 0, enabled);
        EXPECT_EQ(CtlDropListGetSelection(list), 2) << "still Normal";
    }
    // The scale step belongs to the frame system and not to the page, so it would otherwise keep
    // this test's last choice.
    FrameSetDisplayScaleStep(0);
}

}  // namespace
