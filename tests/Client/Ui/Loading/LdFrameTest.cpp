// The loading screen on llvmpipe with the content set's art, strings and
// pictures, fed by a scripted download tracker: the status lines decoded by
// the text module, the throttle of the texts, the second line hidden when it
// would overlap the first, the region picture read back at its corners, the
// fade-out and what destroying the screen puts back.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "Base/Os/Exe/ExeAddr.h"
#include "Client/Const/ConstManifest.h"
#include "Client/Const/ConstMission.h"
#include "Client/Download/DnApi.h"
#include "Client/Pref/Pref.h"
#include "Client/Ui/Controls/UiCtlProgress.h"
#include "Client/Ui/Loading/LdFrame.h"
#include "Client/Ui/UiArt.h"
#include "Engine/Controls/Ctl.h"
#include "Engine/Gr/GrDevice.h"
#include "../UiGameArtRig.h"
#include "LdRegionColour.h"
#include "support/LogCapture.h"

namespace {

constexpr uint32_t kW = 1280, kH = 720;

struct Tracker {
    DnTrackStatus status{};
    uint32_t      now = 1000, begins = 0, ends = 0, cancels = 0, manifests = 0, beginFlag = 99, loadingFlag = 99;
    bool          map = false;
    uint8_t       address[24] = {};
};
Tracker s_t;

const LdFrameSources kFake = {
    [](DnTrackStatus* status) { *status = s_t.status; },
    [](uint32_t tracking, uint32_t loading) {
        ++s_t.begins;
        s_t.beginFlag   = tracking;
        s_t.loadingFlag = loading;
    },
    [] { ++s_t.ends; },
    [] { ++s_t.cancels; },
    [] { ++s_t.manifests; },
    [](uint8_t out[24]) { std::copy(s_t.address, s_t.address + 24, out); },
    [] { return s_t.map; },
    [] { return s_t.now; },
};

class LdFrameTest : public ::testing::Test {
protected:
    void SetUp() override {
        PrefInit();
        s_t = {};
        LdFrameSetSources(&kFake);
        m_art = std::make_unique<UiGameArtRig>(kW, kH);
        ASSERT_TRUE(m_art->Ready());
        m_rig = m_art->rig.get();
    }
    void TearDown() override {
        if (LdFrameGet())
            FrameDestroy(LdFrameGet());
        m_art.reset();
        LdFrameSetSources(nullptr);
        PrefShutdownForTest();
    }
    // The screen fills its parent: a parent of w x h stands for a small screen.
    FrameId Open(uint32_t mission, uint32_t liveView = 0, float w = kW, float h = kH) {
        LdFrameCreateParam param{mission, liveView, 1};
        FrameId            parent = 0;
        if (w != kW || h != kH) {
            parent = FrameCreate(0, 0, 77, [](const FrameMsgHdr* hdr, uintptr_t a, uintptr_t b) { return FrameDefProc(hdr, a, b); }, 0, nullptr);
            FrameSetRect(parent, {0, 0}, {w, h});
        }
        const FrameId f = FrameCreate(parent, 0x80, 0, LdFrameProc, uintptr_t(&param), nullptr);
        FrameSetRect(f, {0, 0}, {w, h});
        FrameLayoutPass();
        return f;
    }
    std::u16string Decode(const char16_t* coded) {
        return CtlRigDecoded(*m_rig, coded);
    }
    std::u16string Shown(FrameId f, uint32_t child) {
        std::u16string text;
        CtlTextGetDecodedText(FrameGetChild(f, child), &text);
        return text;
    }

    std::unique_ptr<UiGameArtRig> m_art;
    CtlRig*                       m_rig = nullptr;
};

TEST_F(LdFrameTest, StatusLinesByPhaseAmountAndCount) {
    struct {
        uint32_t        phase, bytes, rate;
        const char16_t* text;
    } cases[] = {
        {0, 0, 0, u"Connecting..."},
        {2, 1023999, 511, u"Downloading 999 KB (0 KB/s)"},    // K = 999, the rate rounds down
        {2, 1048575, 512, u"Downloading 1.0 MB (1 KB/s)"},    // K = 1023, the rate rounds up
        {2, 5 * 1024000 + 700 * 1024, 0xFFFFFFFF, u"Downloading 5.7 MB (4,194,304 KB/s)"},  // no wrap
        {3, 0, 0, u"Decompressing..."},
        {4, 0, 0, u"Loading..."},
        {5, 0, 0, u"The download failed."},
    };
    TextBuffer text;
    for (const auto& c : cases) {
        DnTrackStatus status{};
        status.phase = c.phase;
        status.bytes = c.bytes;
        status.rate  = c.rate;
        ASSERT_TRUE(LdFrameStatusText(status, &text)) << c.phase;
        EXPECT_EQ(Decode(text.Ptr()), c.text);
    }
    DnTrackStatus phase1{};
    phase1.phase = 1;
    EXPECT_FALSE(LdFrameStatusText(phase1, &text)) << "no line, and no crash";

    DnTrackStatus count{};
    count.remaining = 12;
    LdFrameCountText(count, &text);
    EXPECT_EQ(Decode(text.Ptr()), u"Files to come: 12");
    count.remaining = DNTRACK_REMAINING_UNKNOWN;
    LdFrameCountText(count, &text);
    EXPECT_EQ(Decode(text.Ptr()), Decode(TextEncodeString(1)));
}

TEST_F(LdFrameTest, RegionPicturesByMission) {
    // The game constants put mission m in region m mod 28.
    ASSERT_EQ(ConstMissionGetClientData(5)->word[2], 5u);
    EXPECT_EQ(LdFrameRegionPicture(5), 134763u);
    EXPECT_EQ(LdFrameRegionPicture(26), 369352u);
    EXPECT_EQ(LdFrameRegionPicture(27), LD_FRAME_OTHER_PICTURE);  // region 27
    EXPECT_EQ(LdFrameRegionPicture(28), LD_FRAME_OTHER_PICTURE);  // region 0
    EXPECT_EQ(LdFrameRegionPicture(900), LD_FRAME_OTHER_PICTURE);  // beyond the table (server data)
    EXPECT_EQ(LdFrameMissionName(900), 1u);
    EXPECT_EQ(LdFrameMissionName(5), ConstMissionGetClientData(5)->word[29]);

    // On screen, for every region: the picture fills the frame, and its
    // corners show the colour the content set gives the region's picture
    // (found by the row's name there). Mission m is in region m mod 28: 28
    // is region 0, 27 has none of the table's, both the "other" picture.
    // The check tells each region from every other: their stored colours
    // lie further apart than twice the rounding allowed.
    constexpr int kRounding = 2;
    for (uint32_t r = 0; r < LD_FRAME_REGIONS; ++r)
        for (uint32_t q = 0; q < r; ++q) {
            const uint32_t a = LdRegionColour(r), b = LdRegionColour(q);
            int            apart = 0;
            for (uint32_t s : {0u, 8u, 16u})
                apart = std::max(apart, std::abs(int((a >> s) & 0xFF) - int((b >> s) & 0xFF)));
            EXPECT_GT(apart, 2 * kRounding) << std::hex << a << " and " << b;
        }
    // The live-view flag with no map loaded: the region picture, said once
    // (at most: an earlier test in this process may have said it).
    LogCapture log;
    for (uint32_t mission = 1; mission <= 28; ++mission) {
        SCOPED_TRACE(mission);
        const uint32_t want = LdRegionColour(LdMissionRegion(mission));
        ASSERT_NE(want, 0u);
        const FrameId               f     = Open(mission, 1);
        const std::vector<uint32_t> frame = m_rig->SettledFrame();
        // The band and the frame art lie over the bottom and top; the sides
        // between them are the picture's.
        for (auto [x, y] : {std::pair{2u, 300u}, std::pair{kW - 3, 300u}, std::pair{kW - 3, 500u}, std::pair{2u, 500u}}) {
            const uint32_t got = m_rig->At(frame, x, y) & 0xFFFFFF;
            for (uint32_t s : {0u, 8u, 16u})
                EXPECT_NEAR(int((got >> s) & 0xFF), int((want >> s) & 0xFF), kRounding)
                    << std::hex << got << " for " << want << " at " << std::dec << x << "," << y;
        }
        FrameDestroy(f);
        m_rig->Step();
    }
    EXPECT_LE(log.Count(u"no map loaded"), 1u);
}

// The screen cancels every download and asks for the later manifest alone
// (DnRequestManifest1): on a fresh archive its own art comes only from there.
TEST(LdFrameArt, ComesWithTheManifestTheScreenAsksFor) {
    uint32_t        count = 0;
    const uint32_t* ids   = ConstManifestGet(DN_MANIFEST_EXTRA, &count);
    auto            listed = [&](FileId file) { return std::binary_search(ids, ids + count, file); };
    // Mission m lies in region m mod 28: every region's picture, the "other" one included.
    for (uint32_t mission = 0; mission < 28; ++mission)
        EXPECT_TRUE(listed(LdFrameRegionPicture(mission))) << "mission " << mission;
    const FileId shared[] = {LD_FRAME_BAND_TEXTURE, UI_ART_BAND_TEXTURE, UI_CTL_ART_PROGRESS_ACTION_FRAME,
                             UI_CTL_ART_PROGRESS_ACTION_FLASH0, UI_CTL_ART_PROGRESS_ACTION_FLASH1};
    for (FileId file : shared)
        EXPECT_TRUE(listed(file)) << file;
    for (uint32_t skin = 0; skin < UI_CTL_PROGRESS_ACTION_SKINS; ++skin)
        EXPECT_TRUE(listed(UI_CTL_ART_PROGRESS_ACTION_SKIN0 + skin)) << "skin " << skin;
}

TEST_F(LdFrameTest, TextsFollowTheChangeValueAtMostEvery100Ms) {
    const FrameId f = Open(5);
    EXPECT_EQ(s_t.begins, 1u);
    EXPECT_EQ(s_t.beginFlag, 1u);
    EXPECT_EQ(s_t.loadingFlag, 1u);
    EXPECT_EQ(s_t.cancels, 1u);
    EXPECT_EQ(s_t.manifests, 1u);
    m_rig->Step();
    EXPECT_EQ(Shown(f, LD_FRAME_CHILD_STATUS1), u"Connecting...");

    s_t.status = {7, 40, 1638, DNTRACK_PHASE_DOWNLOADING, 1023999, 512, 3};
    m_rig->Step();
    m_rig->Step();
    EXPECT_EQ(Shown(f, LD_FRAME_CHILD_STATUS1), u"Downloading 999 KB (1 KB/s)");
    EXPECT_EQ(Shown(f, LD_FRAME_CHILD_STATUS2), u"Files to come: 3");
    EXPECT_EQ(CtlProgressGetCurr(FrameGetChild(f, LD_FRAME_CHILD_BAR)), 40u);
    // A new value within 100 ms: nothing yet; after it: the new texts.
    s_t.status = {8, 60, 2457, DNTRACK_PHASE_DECOMPRESSING, 0, 0, 1};
    s_t.now += 50;
    m_rig->Step();
    EXPECT_EQ(Shown(f, LD_FRAME_CHILD_STATUS1), u"Downloading 999 KB (1 KB/s)");
    s_t.now += 60;
    m_rig->Step();
    m_rig->Step();
    EXPECT_EQ(Shown(f, LD_FRAME_CHILD_STATUS1), u"Decompressing...");
    EXPECT_EQ(CtlProgressGetCurr(FrameGetChild(f, LD_FRAME_CHILD_BAR)), 60u);
    // The same change value keeps the texts, however long.
    s_t.status.phase = DNTRACK_PHASE_LOADING;
    for (int i = 0; i < 5; ++i) {
        s_t.now += 1000;
        m_rig->Step();
    }
    EXPECT_EQ(Shown(f, LD_FRAME_CHILD_STATUS1), u"Decompressing...");
}

TEST_F(LdFrameTest, TheSecondLineHidesWhenItWouldOverlapTheFirst) {
    s_t.status = {7, 40, 1638, DNTRACK_PHASE_DOWNLOADING, 1023999, 512, 3};
    FrameId f = Open(5);
    m_rig->SettledFrame();
    EXPECT_TRUE(FrameIsShown(FrameGetChild(f, LD_FRAME_CHILD_STATUS2)));
    FrameDestroy(f);
    m_rig->Step();
    f = Open(5, 0, 200, 400);  // a bar of 160 holds not both lines
    m_rig->SettledFrame();
    const FrameRect a = FrameGetOuterRect(FrameGetChild(f, LD_FRAME_CHILD_STATUS1));
    const FrameRect b = FrameGetOuterRect(FrameGetChild(f, LD_FRAME_CHILD_STATUS2));
    EXPECT_LT(b.left, a.right);
    EXPECT_FALSE(FrameIsShown(FrameGetChild(f, LD_FRAME_CHILD_STATUS2)));
}

// The form "Loading" of the content set puts the address 8 units in from the
// top right corner once known; the map's name stands centred above the status
// lines. On a wide and a small screen.
TEST_F(LdFrameTest, TheAddressByTheFormAndTheMapNameAboveTheLines) {
    ASSERT_TRUE(CtlRigLoadForms(m_rig->folder));
    NetAddress address{};
    AddrParse(&address, "10.1.2.3:6112", 0);
    std::memcpy(s_t.address, &address, sizeof(address));
    for (auto [w, h] : {std::pair{float(kW), float(kH)}, std::pair{800.0f, 600.0f}}) {
        SCOPED_TRACE(w);
        const FrameId f = Open(5, 0, w, h);
        m_rig->SettledFrame();
        const FrameId ip = FrameGetChild(f, LD_FRAME_CHILD_SERVER_IP);
        EXPECT_EQ(Shown(f, LD_FRAME_CHILD_SERVER_IP), u"10.1.2.3");
        ASSERT_TRUE(FrameIsShown(ip));
        const FrameRect i = FrameGetOuterRect(ip), n = FrameGetOuterRect(FrameGetChild(f, LD_FRAME_CHILD_MISSION));
        EXPECT_GT(i.right - i.left, 20.0f);
        EXPECT_NEAR(i.right, w - 8, 1);
        EXPECT_NEAR(i.top, h - 8, 1);
        EXPECT_GT(n.right - n.left, 20.0f);
        EXPECT_NEAR((n.left + n.right) / 2, w / 2, 1);
        EXPECT_GT(n.bottom, FrameGetOuterRect(FrameGetChild(f, LD_FRAME_CHILD_STATUS1)).top);
        FrameDestroy(f);
        m_rig->Step();
    }
}

TEST_F(LdFrameTest, TheFadeOutEndsAtZeroAndTheEndPutsBackTheFrameRateCap) {
    GrDeviceSetModeMetric(nullptr, GR_MODE_FULLSCREEN, GR_METRIC_FRAME_RATE_CAP, 144);
    GrDeviceSetModeMetric(nullptr, GR_MODE_WINDOWED, GR_METRIC_FRAME_RATE_CAP, 144);
    const FrameId f = Open(5);
    EXPECT_EQ(GrDeviceGetModeMetric(nullptr, GR_MODE_WINDOWED, GR_METRIC_FRAME_RATE_CAP), 60);
    EXPECT_EQ(GrDeviceGetModeMetric(nullptr, GR_MODE_FULLSCREEN, GR_METRIC_FRAME_RATE_CAP), 60);
    // The frame system's time smooths the frames' lengths: settled on 100 ms first.
    for (int i = 0; i < 30; ++i)
        m_rig->Step(100);
    FrameSendMsg(f, LD_FRAME_MSG_FADE_OUT, 0, 0);
    std::vector<float> opacity;
    for (int i = 0; i < 40 && FrameIsValid(f); ++i) {
        opacity.push_back(FrameGetOpacity(f));
        m_rig->Step(100);
    }
    // Above 0 at 1.4 s, 0 at 1.5 s, then gone.
    ASSERT_GE(opacity.size(), 15u);
    EXPECT_GT(opacity[14], 0.0f);
    EXPECT_LE(opacity.size(), 16u) << "still there at " << opacity.size() << " steps";
    const float last = opacity.back();
    EXPECT_FALSE(FrameIsValid(f));
    EXPECT_EQ(last, 0.0f);
    EXPECT_EQ(LdFrameGet(), 0u);
    EXPECT_EQ(s_t.ends, 1u);
    EXPECT_EQ(GrDeviceGetModeMetric(nullptr, GR_MODE_WINDOWED, GR_METRIC_FRAME_RATE_CAP), 144);
    EXPECT_EQ(GrDeviceGetModeMetric(nullptr, GR_MODE_FULLSCREEN, GR_METRIC_FRAME_RATE_CAP), 144);
}

}  // namespace
