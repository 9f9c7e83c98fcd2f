#include <gtest/gtest.h>

#include <cstring>
#include <random>

#include "Engine/Event/EvtInput.h"
#include "FrameRig.h"

using namespace frame_rig;

namespace {

// Counts the frame system's broadcasts to one subscriber and keeps what the
// time messages carried.
struct Watch {
    int   screenSize = 0, update = 0, begin = 0, prepare = 0, end = 0;
    float lastUpdate[2]{};
    float lastPrepare = -1;
};
Watch g_watch;

class FrInitTest : public FrameTest {
protected:
    void SetUp() override {
        FrameSystemResetMetrics();
        SetWindow(0, 0, 0, 0);
        FrameTest::SetUp();
        g_watch = Watch{};
        Cfg()['W'].on = [](const FrameMsgHdr* hdr, uintptr_t w, uintptr_t, int32_t*) {
            switch (hdr->msgId) {
                case FRAME_MSG_SCREEN_SIZE: ++g_watch.screenSize; break;
                case FRAME_MSG_UPDATE:
                    ++g_watch.update;
                    std::memcpy(g_watch.lastUpdate, reinterpret_cast<const float*>(w), 8);
                    break;
                case FRAME_MSG_RENDER_BEGIN: ++g_watch.begin; break;
                case FRAME_MSG_PREPARE:
                    ++g_watch.prepare;
                    g_watch.lastPrepare = *reinterpret_cast<const float*>(w);
                    break;
                case FRAME_MSG_RENDER_END: ++g_watch.end; break;
            }
            return false;
        };
        m_watcher = Make(Proc<'W'>);
        for (uint32_t id : {FRAME_MSG_SCREEN_SIZE, FRAME_MSG_UPDATE, FRAME_MSG_RENDER_BEGIN, FRAME_MSG_PREPARE,
                            FRAME_MSG_RENDER_END})
            FrameRegisterMsg(m_watcher, id);
    }
    void TearDown() override {
        FrameTest::TearDown();
        FrameSystemResetMetrics();
        SetWindow(0, 0, 0, 0);
    }
    // What the event system last noted of the window.
    static void SetWindow(int32_t w, int32_t h, int32_t dpiX, int32_t dpiY) {
        EvtOsPair size{w, h}, dpi{dpiX, dpiY};
        EvtOsNote(EVENT_RESIZED, &size, sizeof(size));
        EvtOsNote(EVENT_DPI_CHANGED, &dpi, sizeof(dpi));
    }
    static FrameScreenMetrics Metrics() {
        FrameScreenMetrics m{};
        FrameGetScreenMetrics(&m);
        return m;
    }
    FrameId m_watcher = 0;
};

}  // namespace

// The UI space: small windows get at least 792 x 536 units, windows between
// the two diagonals shrink the text (the font system's own factor is 1 here).
TEST_F(FrInitTest, ScreenMetricsByWindowSize) {
    struct Case {
        uint32_t w, h;
        float    uiW, uiH, pixel;
    };
    const Case cases[] = {
        {640, 480, 792.0f, 594.0f, 1.0f},                    // r = 640/792
        {800, 600, 800 / 0.9f, 600 / 0.9f, 1 / 0.9f},        // d = 1e6: text 0.9
        {1920, 1080, 1920, 1080, 1.0f},
        {792, 536, 792 / 0.9f, 536 / 0.9f, 1 / 0.9f},        // d = 914560, just above 956²
        {1366, 768, 1366, 768, 1.0f},
        {3840, 2160, 3840, 2160, 1.0f},
        {1024, 600, 1024 / 0.9f, 600 / 0.9f, 1 / 0.9f},      // d = 1408576
        {1000, 500, 1072, 536, 1.0f},                        // h < 536: r = 500/536
    };
    int broadcasts = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h));
        FrameSetScreenSize(c.w, c.h, 1.0f);
        ++broadcasts;
        FrameScreenMetrics m = Metrics();
        EXPECT_NEAR(m.uiWidth, c.uiW, 1e-4f * c.uiW);
        EXPECT_NEAR(m.uiHeight, c.uiH, 1e-4f * c.uiH);
        EXPECT_NEAR(m.pixelSize, c.pixel, 1e-6f);
        EXPECT_EQ(FrameGetPixelSize(), m.pixelSize);
        EXPECT_EQ(m.pixelWidth, c.w);
        EXPECT_EQ(g_watch.screenSize, broadcasts);
    }
    // A window smaller than 792 x 536 still fills the UI space's width of 792
    // when it is the narrower ratio.
    FrameSetScreenSize(396, 400, 1.0f);
    EXPECT_NEAR(Metrics().uiWidth, 792.0f, 1e-3f);
    EXPECT_NEAR(Metrics().uiHeight, 800.0f, 1e-3f);
}

TEST_F(FrInitTest, SameSizeAgainWithAnotherScaleNeitherStoresTheScaleNorBroadcasts) {
    FrameSetScreenSize(1920, 1080, 1.5f);
    EXPECT_EQ(g_watch.screenSize, 1);
    EXPECT_EQ(Metrics().dpiScale, 1.5f);
    FrameSetScreenSize(1920, 1080, 2.0f);
    EXPECT_EQ(g_watch.screenSize, 1);
    EXPECT_EQ(Metrics().dpiScale, 1.5f);
    // A scale below 1 is taken as 1.
    FrameSetScreenSize(1280, 1024, 0.5f);
    EXPECT_EQ(Metrics().dpiScale, 1.0f);
    EXPECT_EQ(g_watch.screenSize, 2);
}

// The DPI scale: 1 without use-DPI, the forced DPI when set, else the smaller
// of the window's pair (0 read as 96).
TEST_F(FrInitTest, DpiScaleByMode) {
    struct Case {
        bool     useDpi;
        uint32_t forced;
        int32_t  dpiX, dpiY;
        float    scale;
    };
    const Case cases[] = {
        {false, 0, 144, 144, 1.0f}, {false, 0, 192, 192, 1.0f}, {true, 0, 96, 96, 1.0f},
        {true, 0, 144, 144, 1.5f},  {true, 0, 192, 192, 2.0f},  {true, 0, 192, 144, 1.5f},
        {true, 0, 0, 192, 1.0f},    {true, 120, 192, 192, 1.25f}, {false, 120, 192, 192, 1.0f},
        {true, 48, 192, 192, 1.0f},  // below 1 is taken as 1
    };
    int32_t width = 1600;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.useDpi << " " << c.forced << " " << c.dpiX << "x" << c.dpiY);
        // A mode that differs, then a new width, so that the scale is stored.
        FrameSetDpiMode(!c.useDpi, c.forced + 1);
        SetWindow(++width, 900, c.dpiX, c.dpiY);
        FrameSetDpiMode(c.useDpi, c.forced);
        EXPECT_EQ(Metrics().pixelWidth, uint32_t(width));
        EXPECT_NEAR(Metrics().dpiScale, c.scale, 1e-6f);
    }
}

// The DPI event recomputes only once the screen is known.
TEST_F(FrInitTest, DpiEventAndClientSizeEvents) {
    FrameSetDpiMode(true, 0);
    SetWindow(1280, 1024, 192, 192);
    FrameOnClientSize(1280, 1024);
    EXPECT_TRUE(Metrics().screenKnown);
    EXPECT_EQ(Metrics().dpiScale, 2.0f);
    EXPECT_EQ(Metrics().pixelWidth, 1280u);
    int seen = g_watch.screenSize;
    // Minimised: unknown, nothing broadcast, the old size kept.
    FrameOnClientSize(0, 0);
    EXPECT_FALSE(Metrics().screenKnown);
    EXPECT_EQ(g_watch.screenSize, seen);
    EXPECT_EQ(Metrics().pixelWidth, 1280u);
    // Still unknown and unusable: nothing changes.
    FrameOnClientSize(0, 0);
    EXPECT_FALSE(Metrics().screenKnown);
    FrameOnClientSize(1440, 900);
    EXPECT_TRUE(Metrics().screenKnown);
    EXPECT_EQ(g_watch.screenSize, seen + 1);
}

// 10,000 random ticks: the smoothed times add up to the raw times (what is
// still owed sits in the carry, at most a few short ticks' worth).
TEST_F(FrInitTest, TickSmoothingKeepsTheSum) {
    std::mt19937 rng(80);
    std::uniform_int_distribution<uint32_t> ms(0, 400);
    double rawSum = 0, smoothedSum = 0;
    int    updates = 0, longTicks = 0;
    for (int i = 0; i < 10000; ++i) {
        uint32_t t = ms(rng);
        // Runs of short ticks, as a real frame rate gives, between long ones.
        if (i % 50)
            t %= 40;
        FrameTickAdvance(t);
        float smoothed, raw;
        FrameGetTime(&smoothed, &raw);
        EXPECT_EQ(raw, float(t) / 1000.0f);
        rawSum += raw;
        smoothedSum += smoothed;
        if (smoothed > 0)
            ++updates;
        if (t >= 250) {
            ++longTicks;
            // A long tick is the raw time plus the carry, and ends the carry:
            // the sums meet again.
            EXPECT_NEAR(smoothedSum, rawSum, 1e-3);
        }
        if (t == 0) {
            EXPECT_EQ(smoothed, 0.0f);
        }
    }
    EXPECT_GT(longTicks, 10);
    EXPECT_EQ(g_watch.update, updates);
    EXPECT_NEAR(smoothedSum, rawSum, 0.05);
    // After a long tick nothing is owed.
    FrameTickAdvance(300);
    float smoothed, raw;
    FrameGetTime(&smoothed, &raw);
    rawSum += raw;
    smoothedSum += smoothed;
    EXPECT_NEAR(smoothedSum, rawSum, 1e-3);
    EXPECT_NEAR(g_watch.lastUpdate[1], 0.3f, 1e-6f);
}

TEST_F(FrInitTest, SteadyTicksSmoothTowardTheirAverage) {
    for (int i = 0; i < 200; ++i)
        FrameTickAdvance(16);
    float smoothed, raw;
    FrameGetTime(&smoothed, &raw);
    EXPECT_NEAR(smoothed, 0.016f, 1e-4f);
    // One short hitch is spread over the ticks that follow.
    FrameTickAdvance(48);
    FrameGetTime(&smoothed, &raw);
    EXPECT_LT(smoothed, 0.048f);
    EXPECT_GT(smoothed, 0.016f);
}

// A 0 ms tick frees no ids and broadcasts nothing, and the render after it
// does nothing.
TEST_F(FrInitTest, ZeroTickFreesNothingAndTheRenderAfterItDoesNothing) {
    FrameOnClientSize(1024, 768);
    FrameId doomed = Make(A);
    FrameDestroy(doomed);
    FrameTickAdvance(0);
    EXPECT_EQ(g_watch.update, 0);
    // The id is still held: a new frame does not get it.
    EXPECT_NE(Make(A), doomed);
    FrameRender(0, 1);
    EXPECT_EQ(g_watch.begin, 0);
    FrameTickAdvance(16);
    EXPECT_EQ(g_watch.update, 1);
    FrameRender(16, 1);
    EXPECT_EQ(g_watch.begin, 1);
    EXPECT_EQ(g_watch.prepare, 1);
    EXPECT_EQ(g_watch.end, 1);
}

// Minimised, nothing is drawn and the time adds up; the first render after the
// restore gets it, clamped to 1 second.
TEST_F(FrInitTest, MinimisedRendersAccumulateAndClampOnRestore) {
    FrameOnClientSize(1024, 768);
    FrameTickAdvance(300);
    FrameRender(300, 1);
    EXPECT_EQ(g_watch.prepare, 1);
    EXPECT_NEAR(g_watch.lastPrepare, 0.3f, 1e-6f);
    FrameOnClientSize(0, 0);
    for (int i = 0; i < 5; ++i) {
        FrameTickAdvance(300);
        FrameRender(300, 1);
    }
    EXPECT_EQ(g_watch.begin, 6);  // the begin message still goes out
    EXPECT_EQ(g_watch.prepare, 1);
    EXPECT_EQ(g_watch.end, 1);
    FrameOnClientSize(1024, 768);
    FrameTickAdvance(300);
    FrameRender(300, 1);
    EXPECT_EQ(g_watch.prepare, 2);
    EXPECT_EQ(g_watch.lastPrepare, 1.0f);
    // A short stay: the accumulated time itself.
    FrameOnClientSize(0, 0);
    FrameTickAdvance(300);
    FrameRender(300, 1);
    FrameOnClientSize(1024, 768);
    FrameTickAdvance(300);
    FrameRender(300, 1);
    EXPECT_NEAR(g_watch.lastPrepare, 0.3f, 1e-6f);
}

TEST_F(FrInitTest, ScreenSizeChangeInvalidatesNothingWhileTheSizeIsTheSame) {
    FrameOnClientSize(1024, 768);
    int seen = g_watch.screenSize;
    FrameOnClientSize(1024, 768);
    EXPECT_EQ(g_watch.screenSize, seen);
}

using FrInitDeathTest = FrInitTest;

TEST_F(FrInitDeathTest, RenderWithoutParamAndNullDevice) {
    FrameTickAdvance(16);
    EXPECT_DEATH(FrameRender(16, 0), "param");
    EXPECT_DEATH(FrameInit(nullptr), "device");
}
