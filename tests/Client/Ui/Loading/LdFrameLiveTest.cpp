// The loading screen over a loaded map on llvmpipe: with the live-view flag
// its picture is the map drawn from the map's mission camera (a vertical
// field of view of 75 degrees over the screen's aspect, reaching 48000), the
// frame read back, scaled into a texture and drawn over the whole screen. The
// expected picture is the world scene's own frame of that camera, drawn on
// the rig's device before the screen opens. Mission 855, and a device without
// the capability, show the region picture instead.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <memory>
#include <vector>

#include "Client/Pref/Pref.h"
#include "Client/Ui/Loading/LdFrame.h"
#include "Engine/Gr/GrDevice.h"
#include "Engine/Map/Map.h"
#include "Engine/Model/MdlObject.h"
#include "../UiGameArtRig.h"
#include "LdRegionColour.h"
#include "support/GrReadBackFault.h"
#include "support/LogCapture.h"
#include "support/WorldScene.h"
#include "support/WorldSceneSuite.h"

namespace {

// Wider than the texture's largest side: the live view's texture is capped.
constexpr uint32_t kLiveW = 1100, kLiveH = 200, kLiveStepMs = 50;

DnTrackStatus s_liveStatus;
uint32_t      s_liveNow = 1000;

// The download is the fake's (nothing downloads); the map is the real one.
const LdFrameSources kLiveSources = {
    [](DnTrackStatus* status) { *status = s_liveStatus; },
    [](uint32_t, uint32_t) {},
    [] {},
    [] {},
    [] {},
    [](uint8_t out[24]) { std::fill(out, out + 24, uint8_t(0)); },
    nullptr,
    [] { return s_liveNow; },
};

// Mean difference a channel over the rows between the screen's bands, and
// the share of pixels more than 32 apart in a channel.
struct LiveDifference {
    double mean = 0, far = 0;
};
LiveDifference LiveCompare(const std::vector<uint32_t>& a, const std::vector<uint32_t>& b) {
    LiveDifference d;
    uint64_t   sum = 0, far = 0, n = 0;
    for (uint32_t y = kLiveH / 4; y < kLiveH * 3 / 4; ++y)
        for (uint32_t x = 0; x < kLiveW; ++x, ++n) {
            const uint32_t p = a[size_t(y) * kLiveW + x], q = b[size_t(y) * kLiveW + x];
            bool           off = false;
            for (uint32_t s : {0u, 8u, 16u}) {
                const int e = std::abs(int(p >> s & 0xFF) - int(q >> s & 0xFF));
                sum += uint64_t(e);
                off |= e > 32;
            }
            far += off;
        }
    d.mean = double(sum) / double(3 * n);
    d.far  = double(far) / double(n);
    return d;
}

class LdFrameLive : public WorldSceneSuite {
protected:
    void SetUp() override {
        ASSERT_TRUE(s_archive->Ready()) << s_archive->Error();
        PrefInit();
        s_liveStatus = {};
        LdFrameSetSources(&kLiveSources);
        rig = std::make_unique<CtlRig>(kLiveW, kLiveH);
        ASSERT_TRUE(rig->Ready());
        for (int i = 0; i < 20; ++i)
            rig->Step(kLiveStepMs);
        // The scene at the loading screen's camera: the mission camera, 75
        // degrees from top to bottom (the scene takes a diagonal angle of a
        // 4:3 screen: tan(d / 2) = tan(v / 2) x 5 / 3).
        WorldSceneSetup setup;
        setup.device     = rig->device;
        setup.width      = kLiveW;
        setup.height     = kLiveH;
        setup.depth      = 48000;
        setup.fov        = 2 * std::atan(std::tan(75.0f * 3.14159265f / 360) * 5 / 3);
        setup.fovType    = 2;
        setup.ringRadius = 0;  // the snapshot leaves overlays out
        scene            = std::make_unique<WorldScene>(*s_archive, setup);
        ASSERT_TRUE(scene->Ready()) << scene->Error();
        // The region pictures beside the map in the scene's archive.
        UiGameArtWriteFiles();
        world = scene->Draw();
        ASSERT_EQ(world.size(), size_t(kLiveW) * kLiveH);
    }
    void TearDown() override {
        if (LdFrameGet())
            FrameDestroy(LdFrameGet());
        if (rig)
            rig->Step(kLiveStepMs);
        scene.reset();
        rig.reset();
        EXPECT_EQ(ModelLiveCount(), 0u);
        LdFrameSetSources(nullptr);
        PrefShutdownForTest();
    }
    std::vector<uint32_t> Show(uint32_t mission, uint32_t liveView) {
        LdFrameCreateParam param{mission, liveView, 1};
        const FrameId      f = FrameCreate(0, 0x80, 0, LdFrameProc, uintptr_t(&param), nullptr);
        FrameSetRect(f, {0, 0}, {float(kLiveW), float(kLiveH)});
        FrameLayoutPass();
        std::vector<uint32_t> frame = rig->SettledFrame();
        FrameDestroy(f);
        rig->Step(kLiveStepMs);
        return frame;
    }

    std::unique_ptr<CtlRig>          rig;
    std::unique_ptr<WorldScene>      scene;
    std::vector<uint32_t>            world;
};

TEST_F(LdFrameLive, TheLiveViewShowsTheMapFromItsMissionCamera) {
    const LiveDifference live = LiveCompare(Show(5, 1), world);
    EXPECT_LT(live.mean, 6.0) << "far " << live.far;
    EXPECT_LT(live.far, 0.02) << "mean " << live.mean;
    // The check can fail: the region picture is far from the world.
    const LiveDifference region = LiveCompare(Show(5, 0), world);
    EXPECT_GT(region.mean, 20.0) << "far " << region.far;
}

// Mission 855 shows its region's picture even with the flag and a map; so
// does a device without the capability, and one that cannot read the map's
// frame back. The colour is the content set's.
TEST_F(LdFrameLive, Mission855NoCapabilityAndNoReadBackShowTheRegionPicture) {
    auto regionAt = [&](const std::vector<uint32_t>& frame, uint32_t mission) {
        const uint32_t want = LdRegionColour(LdMissionRegion(mission));
        for (auto [x, y] : {std::pair{2u, kLiveH / 2}, std::pair{kLiveW - 3, kLiveH / 2}}) {
            const uint32_t got = rig->At(frame, x, y) & 0xFFFFFF;
            for (uint32_t s : {0u, 8u, 16u})
                EXPECT_NEAR(int((got >> s) & 0xFF), int((want >> s) & 0xFF), 2)
                    << std::hex << got << " for " << want << " at " << std::dec << x << "," << y;
        }
    };
    regionAt(Show(LD_FRAME_MISSION_ALWAYS_PICTURE, 1), LD_FRAME_MISSION_ALWAYS_PICTURE);
    const int32_t caps = GrDeviceGetMetric(nullptr, GR_METRIC_CAPS);
    ASSERT_TRUE(uint32_t(caps) & LD_FRAME_LIVE_VIEW_CAP);
    GrDeviceSetModeMetric(nullptr, GR_MODE_WINDOWED, GR_METRIC_CAPS, int32_t(uint32_t(caps) & ~LD_FRAME_LIVE_VIEW_CAP));
    ASSERT_FALSE(uint32_t(GrDeviceGetMetric(nullptr, GR_METRIC_CAPS)) & LD_FRAME_LIVE_VIEW_CAP);
    regionAt(Show(5, 1), 5);
    GrDeviceSetModeMetric(nullptr, GR_MODE_WINDOWED, GR_METRIC_CAPS, caps);
    {
        SCOPED_TRACE("the read-back fails");
        GrReadBackFault fault;
        fault.Fail(1);
        LogCapture      log;
        regionAt(Show(5, 1), 5);
        EXPECT_EQ(fault.Failed(), 1u) << "the screen's own read-back";
        EXPECT_TRUE(log.Has(u"could not be read back"));
    }
}

// The texture's sides: the screen's rounded up to powers of two, at most 1024.
TEST(LdFrameLiveDims, PowersOfTwoCappedAt1024) {
    const struct {
        Coord2u screen, texture;
    } cases[] = {
        {{1, 1}, {1, 1}},           {{320, 180}, {512, 256}},     {{512, 256}, {512, 256}},
        {{800, 600}, {1024, 1024}}, {{1024, 768}, {1024, 1024}},  {{1100, 200}, {1024, 256}},
        {{1920, 1080}, {1024, 1024}}, {{4096, 513}, {1024, 1024}}, {{640, 1025}, {1024, 1024}},
    };
    for (const auto& c : cases) {
        const Coord2u got = LdFrameLiveViewDims(c.screen);
        EXPECT_EQ(got.x, c.texture.x) << c.screen.x << " x " << c.screen.y;
        EXPECT_EQ(got.y, c.texture.y) << c.screen.x << " x " << c.screen.y;
    }
}

}  // namespace
