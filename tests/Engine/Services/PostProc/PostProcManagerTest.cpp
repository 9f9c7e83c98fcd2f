#include "Engine/Services/PostProc/PostProcManager.h"

#include <gtest/gtest.h>

#include <cmath>

#include "Engine/Gr/GrDevice.h"
#include "support/GrDdiRecorder.h"

namespace {

constexpr float    kFrame    = 1.0f / 60;
constexpr uint32_t kGlesCaps = 0x07B3C1F1;  // what the GL ES back end publishes
constexpr uint32_t kPs20     = 0x104000;
constexpr uint32_t kPs30     = 0x144000;
constexpr uint32_t kIntz     = 0x400000;
constexpr int32_t  kMb       = 0x100000;

const PostProcState& Out() {
    return PostProcGetState();
}

void RunFor(float seconds) {
    for (float t = 0; t < seconds; t += kFrame)
        PostProcUpdate(kFrame);
}

// The control is process-wide: every test starts from a shut-down service.
class PostProcManagerTest : public ::testing::Test {
protected:
    void SetUp() override {
        PostProcShutdown();
        PostProcUpdate(kFrame);
    }
    void TearDown() override { PostProcShutdown(); }
};

TEST_F(PostProcManagerTest, TheDeviceDecidesWhichEffectsAreEnabled) {
    struct Row {
        uint32_t caps;
        int32_t  videoMemory;
        uint32_t requested, enabled;
    };
    const Row rows[] = {
        {kGlesCaps, 64 * kMb, 0x7F, 0x1D},          // GL ES: bloom, overlay, motion blur, colour
        {kPs20, 64 * kMb, 0x7F, 0x1D},              // no HD bloom, FXAA or SSAO
        {kPs30, 64 * kMb, 0x7F, 0x3F},              // SSAO needs INTZ depth textures
        {kPs30 | kIntz, 64 * kMb, 0x7F, 0x7F},
        {kPs30 | kIntz, 64 * kMb, 0x1D | 0x20, 0x3D},
        {kPs20, 32 * kMb, 0x1D, 0x1D},
        {kPs20, 31 * kMb, 0x7F, 0},
        {kPs30 | kIntz | 0x200, 64 * kMb, 0x7F, 0},  // bit 0x200 refuses
        {0x100000, 64 * kMb, 0x7F, 0},
    };
    GrDdiRecorder recorder;
    HGrDevice     device = GrDeviceCreate(0, 0, nullptr);
    ASSERT_NE(device, nullptr);
    GrDeviceSetMode(device, GR_MODE_WINDOWED);
    for (const Row& r : rows) {
        GrDeviceSetModeMetric(device, GR_MODE_WINDOWED, GR_METRIC_CAPS, int32_t(r.caps));
        GrDeviceSetModeMetric(device, GR_MODE_WINDOWED, GR_METRIC_VIDEO_MEMORY, r.videoMemory);
        PostProcStartup(r.requested);
        EXPECT_TRUE(PostProcIsStarted());
        EXPECT_EQ(Out().enabledMask, r.enabled) << std::hex << r.caps << " " << r.videoMemory;
        PostProcShutdown();
        EXPECT_FALSE(PostProcIsStarted());
        EXPECT_EQ(Out().enabledMask, 0u);
    }
    GrDeviceClose(device);
    // Without a device nothing is enabled, and the service still starts.
    PostProcStartup(0x7F);
    EXPECT_TRUE(PostProcIsStarted());
    EXPECT_EQ(Out().enabledMask, 0u);
}

// A motion-blur target set first makes its current value equal the target,
// so with a base amount of 0 the output amount is the master's value.
float Master() {
    return Out().motionBlur[0];
}

TEST_F(PostProcManagerTest, TheMasterStepsTwicePerUpdate) {
    PostProcFadeIn(1.0f);
    PostProcSetFilterTarget(1.0f, 1.0f);
    SmoothDamp single{1.0f, 0, 1, 0};
    int        frames = 0, singleFrames = 0;
    for (int i = 1; i <= 600 && (!frames || !singleFrames); ++i) {
        PostProcUpdate(kFrame);
        SmoothDampUpdate(&single, kFrame);
        if (!frames && Master() >= 0.9f)
            frames = i;
        if (!singleFrames && single.current >= 0.9f)
            singleFrames = i;
        if (i == 30) {
            // Two steps of a frame each: half a second of a one-second spring.
            double wt = 2.0 * 60 * kFrame;
            EXPECT_NEAR(Master(), 1 - (1 + wt) * std::exp(-wt), 1e-4);
        }
    }
    ASSERT_GT(frames, 0);
    EXPECT_NEAR(double(frames) / singleFrames, 0.5, 0.02);
    EXPECT_EQ(Out().activeMask, POST_EFFECT_MOTION_BLUR);
}

TEST_F(PostProcManagerTest, AFadeOfNoTimeJumpsWithoutNaN) {
    for (float seconds : {0.0f, -2.0f}) {
        PostProcSetBloom(0.25f, 0);
        PostProcFadeIn(seconds);
        PostProcSetFilterTarget(1.0f, 1.0f);
        PostProcSetBloomTarget(0.75f);
        PostProcUpdate(kFrame);
        EXPECT_EQ(Master(), 1.0f) << seconds;
        EXPECT_GT(Out().bloom, 0.25f);
        RunFor(5);
        EXPECT_NEAR(Out().bloom, 0.75f, 1e-3) << seconds;

        // A fade-out of no time returns the bloom to its base at the next update.
        PostProcFadeOut(seconds);
        PostProcUpdate(kFrame);
        EXPECT_EQ(Out().bloom, 0.25f) << seconds;
        EXPECT_EQ(Out().motionBlur[0], 0.0f);
        EXPECT_EQ(Out().activeMask, POST_EFFECT_BLOOM);
        // The bloom started again from its base, not from where it was left.
        PostProcFadeIn(0);
        PostProcSetBloomTarget(0.75f);
        PostProcUpdate(kFrame);
        EXPECT_GT(Out().bloom, 0.25f);
        EXPECT_LT(Out().bloom, 0.3f);
        PostProcResetTransitions();
        PostProcUpdate(kFrame);
    }

    // Also in the middle of a fade-in, whose velocity must not carry the
    // master on past the jump.
    PostProcSetBloom(0.25f, 0);
    PostProcFadeIn(1.0f);
    PostProcSetBloomTarget(0.75f);
    RunFor(0.3f);
    EXPECT_GT(Out().bloom, 0.26f);
    PostProcFadeOut(0);
    PostProcUpdate(kFrame);
    EXPECT_EQ(Out().bloom, 0.25f);
}

// Scripts give fade times in whole milliseconds: from 0 (and a negative
// slip) through the stiffest spring of 1 ms to a 16-bit field's longest,
// a fade from rest moves the master one way only, between its ends, without
// overshooting.
TEST_F(PostProcManagerTest, FadesOfScriptTimesStayBetweenTheirEnds) {
    struct Row {
        int32_t milliseconds;
        float   inAfterOneUpdate;  // at least, fading in
    } rows[] = {{-5, 1.0f}, {0, 1.0f}, {1, 0.99f}, {16, 0.5f}, {1000, 0.0f}, {65535, 0.0f}};
    for (const Row& row : rows) {
        const float seconds = float(row.milliseconds) / 1000.0f;
        PostProcSetFilterTarget(1.0f, 1.0f);
        PostProcFadeIn(seconds);
        float last = 0;
        for (int frame = 0; frame < 120; ++frame) {
            PostProcUpdate(kFrame);
            float m = Master();
            ASSERT_TRUE(m >= last && m <= 1.0f) << row.milliseconds << " ms, frame " << frame << ": " << m;
            if (frame == 0) {
                EXPECT_GE(m, row.inAfterOneUpdate) << row.milliseconds;
            }
            last = m;
        }
        // From rest at 1: a spring still moving keeps its way for a while.
        PostProcFadeIn(0);
        PostProcUpdate(kFrame);
        last = 1.0f;
        PostProcFadeOut(seconds);
        for (int frame = 0; frame < 120; ++frame) {
            PostProcUpdate(kFrame);
            float m = Master();
            ASSERT_TRUE(m <= last && m >= 0.0f) << row.milliseconds << " ms out, frame " << frame << ": " << m;
            last = m;
        }
        // At rest for the next row: a jump leaves the master no velocity.
        PostProcFadeOut(0);
        PostProcUpdate(kFrame);
    }
}

TEST_F(PostProcManagerTest, SaturationBelowTheNeutralBandMakesColourActive) {
    struct Row {
        float    tintAmount, saturation;
        uint32_t active;
    };
    const Row rows[] = {
        {0, 0.97f, POST_EFFECT_COLOR}, {0, 0.98f, 0}, {0, 1.0f, 0},
        {0.002f, 1.0f, POST_EFFECT_COLOR}, {0.0019f, 1.0f, 0},
    };
    for (const Row& r : rows) {
        PostProcFadeIn(1.0f);
        PostProcSetTintTarget(r.tintAmount, 0xFFFFFFFF, r.saturation);
        RunFor(3);
        EXPECT_EQ(Out().activeMask, r.active) << r.tintAmount << " " << r.saturation;
        PostProcResetTransitions();
        PostProcUpdate(kFrame);
    }
}

TEST_F(PostProcManagerTest, TheTintMovesFromItsOwnLastOutput) {
    PostProcSetColorBase(0.5f, 0xFF00FF00, 0.5f);  // green base, half saturation
    PostProcUpdate(kFrame);
    EXPECT_EQ(Out().tintColor[1], 1.0f);
    EXPECT_EQ(Out().color[1], 0.5f);
    EXPECT_EQ(Out().activeMask, POST_EFFECT_COLOR);

    PostProcFadeIn(1.0f);
    PostProcSetFilterTarget(1.0f, 1.0f);
    PostProcSetTintTarget(1.0f, 0xFFFF0000, 1.0f);  // red
    float last[3] = {0, 1, 0};
    for (int i = 0; i < 3; ++i) {
        PostProcUpdate(kFrame);
        float m = Master();
        EXPECT_NEAR(Out().color[0], 0.5f + 0.5f * m, 1e-6);
        EXPECT_NEAR(Out().tintColor[0], last[0] + (1 - last[0]) * m, 1e-6) << i;
        EXPECT_NEAR(Out().tintColor[1], last[1] - last[1] * m, 1e-6) << i;
        std::copy(Out().tintColor, Out().tintColor + 3, last);
    }

    // A reset makes the colour neutral again.
    PostProcResetTransitions();
    PostProcUpdate(kFrame);
    EXPECT_EQ(Out().color[0], 0.0f);
    EXPECT_EQ(Out().color[1], 1.0f);
    for (float c : Out().tintColor)
        EXPECT_EQ(c, 1.0f);
    EXPECT_EQ(Out().activeMask, 0u);
}

TEST_F(PostProcManagerTest, DistortionEasesItsAmplitudeAndAdvancesItsPhase) {
    PostProcFadeIn(0);
    PostProcSetDistortTarget(2.0f, 3.0f, 4.0f);
    PostProcUpdate(0.1f);
    EXPECT_TRUE(Out().distort);
    EXPECT_GT(Out().distortAmplitude, 0.0f);
    EXPECT_LT(Out().distortAmplitude, 1.0f);
    EXPECT_EQ(Out().distortFrequency, 3.0f);
    EXPECT_FLOAT_EQ(Out().distortPhase, 0.4f);
    PostProcUpdate(0.1f);
    EXPECT_FLOAT_EQ(Out().distortPhase, 0.8f);

    // Once the fade-out has ended, every timed effect is back at its base.
    PostProcFadeOut(0.1f);
    RunFor(2);
    EXPECT_FALSE(Out().distort);
    EXPECT_EQ(Out().distortAmplitude, 0.0f);
}

TEST_F(PostProcManagerTest, TheActiveMaskFollowsTheOutputsAndTheEnabledMask) {
    GrDdiRecorder recorder;
    HGrDevice     device = GrDeviceCreate(0, 0, nullptr);
    ASSERT_NE(device, nullptr);
    GrDeviceSetMode(device, GR_MODE_WINDOWED);
    GrDeviceSetModeMetric(device, GR_MODE_WINDOWED, GR_METRIC_CAPS, int32_t(kPs30 | kIntz));
    GrDeviceSetModeMetric(device, GR_MODE_WINDOWED, GR_METRIC_VIDEO_MEMORY, 64 * kMb);
    PostProcStartup(0x1D | POST_EFFECT_BLOOM_HD | POST_EFFECT_SSAO);
    PostProcUpdate(kFrame);
    EXPECT_EQ(Out().activeMask, POST_EFFECT_SSAO);
    PostProcSetBloom(0.5f, 1);
    EXPECT_TRUE(Out().bloomAddSmooth);
    PostProcUpdate(kFrame);
    EXPECT_EQ(Out().activeMask, POST_EFFECT_BLOOM | POST_EFFECT_BLOOM_HD | POST_EFFECT_SSAO);
    PostProcShutdown();
    EXPECT_FALSE(Out().bloomAddSmooth);
    PostProcUpdate(kFrame);
    EXPECT_EQ(Out().activeMask, 0u);
    GrDeviceClose(device);
}

}  // namespace
