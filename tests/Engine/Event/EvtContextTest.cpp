#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstring>
#include <string>
#include <vector>

#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Prop.h"
#include "Base/Rtl/Time.h"
#include "Engine/Event/EvtContext.h"
#include "Engine/Gr/GrDevice.h"
#include "support/CrashFolder.h"
#include "support/EvtHostFake.h"
#include "support/GrDdiRecorder.h"
#include "support/TempFolder.h"

namespace {

// What the handlers saw, one word per event.
std::vector<std::string> g_seen;
EvtContext* g_context;
uint32_t g_startBytes;
std::string g_startData;
uint32_t g_lastElapsed;
uint32_t g_source;

void Seen(const std::string& s) { g_seen.push_back(s); }

void OnTick(const EvtMsg& msg, const void* data) {
    std::memcpy(&g_lastElapsed, data, 4);
    g_source = msg.source;
    Seen("tick");
}
void OnRender(const EvtMsg& msg, const void*) {
    EXPECT_NE(msg.extra, nullptr);
    Seen("render");
}
void OnPosted(const EvtMsg&, const void* data) {
    EvtPostedHdr hdr;
    std::memcpy(&hdr, data, sizeof(hdr));
    Seen("posted" + std::to_string(hdr.code));
}
void OnTimer(const EvtMsg&, const void* data) {
    Seen("timer" + std::to_string(static_cast<const EvtTimerData*>(data)->key));
}
void OnQuit(const EvtMsg&, const void*) { Seen("quit"); }

void OnCreate(const EvtMsg& msg, const void* data) {
    Seen("create");
    g_context = EvtGetCurrentContext();
    EXPECT_EQ(msg.id, uint32_t(EVENT_START));
    EXPECT_EQ(msg.source, EVT_SOURCE_LIVE);
    EXPECT_EQ(msg.bytes, 16u + 3u);
    std::memcpy(&g_startBytes, static_cast<const uint8_t*>(data) + 12, 4);
    g_startData.assign(static_cast<const char*>(data) + 16, 3);
    EXPECT_EQ(EvtIsPlayback(), 0u);
    EvtHandlerRegister(EVENT_TICK, OnTick, 0);
    EvtHandlerRegister(EVENT_RENDER, OnRender, 0);
    EvtHandlerRegister(EVENT_POSTED, OnPosted, 0);
    EvtHandlerRegister(EVENT_QUIT, OnQuit, 0);
}

class EvtContextFixture : public ::testing::Test {
protected:
    void SetUp() override {
        g_host = EvtHostFake{};
        g_seen.clear();
        g_context = nullptr;
        EvtSetHost(&kFakeHost);
        EvtSystemReset();
    }
    void TearDown() override {
        // Whatever a test left running ends here.
        if (EvtContextCount()) {
            uint32_t worker = g_context && g_context->boundWorker ? g_context->boundWorker : 1;
            EvtQuit();
            for (int i = 0; i < 10 && EvtContextCount(); ++i)
                Idle(worker);
        }
        EXPECT_EQ(EvtContextCount(), 0u);
        EvtSetHost(nullptr);
        EvtSystemReset();
    }
    uint32_t Idle(uint32_t worker = 1) { return EvtIdleProc(g_host.now, worker); }
    void Create() {
        EvtCreate(OnCreate, 3, "abc", nullptr);
        ASSERT_EQ(EvtContextCount(), 1u);
    }
    std::string Seen() const {
        std::string s;
        for (const std::string& e : g_seen)
            s += e + " ";
        return s;
    }
};

}  // namespace

TEST_F(EvtContextFixture, FirstPassStartsLaterPassesRunInOrder) {
    Create();
    EXPECT_EQ(g_host.calls, (std::vector<std::string>{"idleAdd"}));
    EXPECT_EQ(Idle(), 0u);
    EXPECT_EQ(Seen(), "create ");
    EXPECT_EQ(g_startBytes, 3u);
    EXPECT_EQ(g_startData, "abc");

    // Work posted from outside, a timer due now and one due later: the pass
    // order is tick, posted work, due timers, render.
    g_host.now += 10;
    EvtPost(g_context, 0, 7, nullptr, 0);
    PropContextSet(g_context->prop);
    EvtTimerAdd(0.0f, OnTimer, 1);
    EvtTimerAdd(0.015f, OnTimer, 2);
    PropContextSet(nullptr);
    Idle();
    EXPECT_EQ(Seen(), "create tick posted7 timer1 render ");
    EXPECT_EQ(g_lastElapsed, 10u);
    EXPECT_EQ(g_source, EVT_SOURCE_LIVE);

    g_host.now += 20;
    Idle();
    EXPECT_EQ(Seen(), "create tick posted7 timer1 render tick timer2 render ");
    EXPECT_EQ(g_lastElapsed, 20u);
}

TEST_F(EvtContextFixture, ElapsedIsClamped) {
    Create();
    Idle();
    // Passes at times given directly: a clock that went back, and one that
    // stood still for 20 minutes.
    struct Step {
        int64_t advance;
        uint32_t elapsed;
    } steps[] = {{16, 16}, {-50, 0}, {20 * 60 * 1000, 600000}, {600000, 600000}, {1, 1}, {0, 0}};
    for (const Step& step : steps) {
        g_host.now += uint32_t(step.advance);
        EXPECT_EQ(EvtPass(g_context, g_host.now), 1u);
        EXPECT_EQ(g_lastElapsed, step.elapsed) << step.advance;
    }
    PropContextSet(nullptr);
}

TEST_F(EvtContextFixture, QuitEndsTheContextAndStopsTheExecutive) {
    Create();
    Idle();
    g_host.now += 5;
    EvtQuit();
    EXPECT_TRUE(EvtIsQuitting());
    Idle();
    EXPECT_EQ(Seen(), "create quit ");
    EXPECT_EQ(EvtContextCount(), 0u);
    EXPECT_EQ(g_host.calls, (std::vector<std::string>{"idleAdd", "idleRemove", "stop"}));
    EXPECT_FALSE(EvtIsQuitting());
}

TEST_F(EvtContextFixture, QuitWithoutContextsStopsAtOnce) {
    EvtQuit();
    EXPECT_EQ(g_host.calls, (std::vector<std::string>{"stop"}));
    // A context made while the program stops never runs.
    EvtCreate(OnCreate, 0, nullptr, nullptr);
    EXPECT_EQ(EvtContextCount(), 0u);
    EXPECT_EQ(Seen(), "");
}

TEST_F(EvtContextFixture, QuitCurrentClosesTheQueue) {
    Create();
    Idle();
    PropContextSet(g_context->prop);
    EvtQuitCurrent();
    PropContextSet(nullptr);
    EXPECT_EQ(EvtPost(g_context, 0, 1, nullptr, 0), 0u);  // refused once the quit record is queued
    g_host.now += 1;
    Idle();
    EXPECT_EQ(Seen(), "create tick quit ");
    EXPECT_EQ(EvtContextCount(), 0u);
}

// Named for death tests: GoogleTest runs them first, their children forked.
using EvtContextFixtureDeathTest = EvtContextFixture;

TEST_F(EvtContextFixtureDeathTest, BoundToTheFirstWorkerAndRunOncePerCall) {
    Create();
    EXPECT_EQ(Idle(3), 0u);  // worker 3 runs it first and keeps it
    g_host.now += 1;
    EXPECT_EQ(Idle(4), 1u);  // another worker polls again soon
    EXPECT_EQ(Seen(), "create ");
    // Unpaced: one pass per call, even though the context is due again at once.
    EXPECT_EQ(Idle(3), 0u);
    EXPECT_EQ(Seen(), "create tick render ");
    EXPECT_DEATH(Idle(0), "threadId");
}

TEST_F(EvtContextFixture, PacedWorkerWaitsWithoutBlocking) {
    EvtSetFrameRate(60);
    Create();
    // The first frame starts a period after creation; until then the worker
    // yields (and spins through the last quarter millisecond).
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (g_seen.empty() && std::chrono::steady_clock::now() < until)
        EXPECT_EQ(Idle(), 0u);
    EXPECT_EQ(Seen(), "create ");
    g_host.calls.clear();
    // The next frame is some milliseconds away: the bound worker sleeps a
    // millisecond or yields, and never asks to wait on the completion port.
    EXPECT_EQ(Idle(), 0u);
    ASSERT_EQ(g_host.calls.size(), 1u);
    EXPECT_TRUE(g_host.calls[0] == "sleep1" || g_host.calls[0] == "sleep0") << g_host.calls[0];
    EXPECT_EQ(Seen(), "create ");
    EvtSetFrameRate(0);
}

TEST_F(EvtContextFixture, ContextClockAndTimerSeconds) {
    Create();
    Idle();
    PropContextSet(g_context->prop);
    uint32_t start = TimeGetMs();
    EvtTimerAdd(0.1f, OnTimer, 9);
    PropContextSet(nullptr);
    for (int i = 0; i < 4; ++i) {
        g_host.now += 40;
        Idle();
    }
    PropContextSet(g_context->prop);
    EXPECT_EQ(TimeGetMs() - start, 160u);  // the context clock follows the passes
    PropContextSet(nullptr);
    EXPECT_EQ(Seen(), "create tick render tick render tick timer9 render tick render ");
}

TEST_F(EvtContextFixtureDeathTest, HandlersNeedAContext) {
    EXPECT_DEATH(EvtHandlerRegister(EVENT_TICK, OnTick, 0), "PropContextGet");
    EXPECT_DEATH(EvtTimerAdd(1.0f, OnTimer, 0), "PropContextGet");
    EXPECT_DEATH(EvtPost(nullptr, 0, 0, nullptr, 0), "context");
}

namespace {

void CrashOnTick(const EvtMsg&, const void*) {
    std::raise(SIGSEGV);
}

}  // namespace

// A crash during a pass is reported with the game's context.
TEST_F(EvtContextFixture, CrashInAPassNotesTheGameContext) {
    GTEST_FLAG_SET(death_test_style, "fast");
    TempFolder temp;
    TestCrashFolderSet(temp.PathW());
    Create();
    Idle();
    EXPECT_EXIT(
        {
            g_context->mapId = 42;
            PropContextSet(g_context->prop);
            EvtHandlerRegister(EVENT_TICK, CrashOnTick, 0);
            PropContextSet(nullptr);
            g_host.now += 3723000;  // 1 h 2 min 3 s after creation
            Idle();
        },
        ::testing::ExitedWithCode(1), "");
    TestCrashFolderReset();
    std::string log = ReadFileText(temp / "Velmorax.log");
    EXPECT_EQ(log.find("*--> Crash <--*\r\nException: c0000005 SIGSEGV"), 0u) << log.substr(0, 200);
    char note[128];
    std::snprintf(note, sizeof(note),
                  "*--> Game Context <--*\r\nMapId: 42\r\nFlags: 0x%x\r\nElapsedTime: 01:02:03\r\n\r\n",
                  g_context->flags);
    EXPECT_NE(log.find(note), std::string::npos) << log.substr(log.size() > 400 ? log.size() - 400 : 0);
}

// The context holds its own handle of the device, so the device lives on after
// its maker lets go, until the context ends.
TEST_F(EvtContextFixture, TheGraphicsDeviceLivesUntilTheContextEnds) {
    GrDdiRecorder recorder;
    Create();
    Idle();
    HGrDevice device = GrDeviceCreate(0, 0, nullptr);
    ASSERT_NE(device, nullptr);
    PropContextSet(g_context->prop);
    EvtGrSetDevice(device);
    PropContextSet(nullptr);
    // Setting the device validated it: its pending state went to the back end.
    EXPECT_EQ(recorder.OfType(DDI_CMD_APPLY_STATE).size(), 1u);
    GrDeviceClose(device);
    EXPECT_EQ(IGrDeviceGetCount(), 1u);
    EvtQuit();
    Idle(g_context->boundWorker);
    EXPECT_EQ(EvtContextCount(), 0u);
    EXPECT_EQ(IGrDeviceGetCount(), 0u);
}

TEST(EvtGrSetDeviceDeathTest, RefusesWhatIsNoDeviceOrASecondOne) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    TempFolder crashes;
    TestCrashFolderSet(crashes.PathW());
    EXPECT_DEATH(EvtGrSetDevice(nullptr), "device");
    EXPECT_DEATH(
        {
            // A back end that cannot apply the device's settings.
            GrDdiRecorder recorder;
            recorder.Answer(DDI_CMD_APPLY_STATE, DDI_STATE_NOT_APPLIED);
            EvtGrSetDevice(GrDeviceCreate(0, 0, nullptr));
        },
        "Failed to validate Gr device");
    EXPECT_DEATH(
        {
            GrDdiRecorder recorder;
            EvtGrSetDevice(GrDeviceCreate(0, 0, nullptr));
            EvtGrSetDevice(GrDeviceCreate(0, 0, nullptr));
        },
        "!s_grDevice");
    TestCrashFolderReset();
}
