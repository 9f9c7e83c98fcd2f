#include "Engine/Gr/GrPerf.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Engine/Gr/GrDevice.h"
#include "support/GrDdiRecorder.h"

namespace {

uint32_t g_ms;
uint32_t FakeMs() {
    return g_ms;
}

class GrPerfTest : public ::testing::Test {
protected:
    void SetUp() override {
        g_ms = 0;
        GrPerfSetClocks(FakeMs, nullptr);
        GrPerfReset();
    }
    void TearDown() override { GrPerfSetClocks(nullptr, nullptr); }
};

TEST_F(GrPerfTest, FramesKeepJustOverOneSecond) {
    for (uint32_t t = 400; t <= 1600; t += 400) {
        g_ms = t;
        GrPerfFrame();
    }
    EXPECT_EQ(GrPerfGetFrameTimes(), (std::vector<uint32_t>{400, 800, 1200, 1600}));
    // The clock wraps: differences still order the records.
    g_ms = 0xFFFFFF00u;
    GrPerfReset();
    for (int i = 0; i < 4; ++i) {
        g_ms += 400;
        GrPerfFrame();
    }
    EXPECT_EQ(GrPerfGetFrameTimes().size(), 4u);
    // Many short frames keep only the last second, and reuse their records.
    for (int i = 0; i < 1000; ++i) {
        g_ms += 16;
        GrPerfFrame();
    }
    std::vector<uint32_t> times = GrPerfGetFrameTimes();
    EXPECT_EQ(times.back() - times[1], 16u * 62);  // the record after the head: under 1000 ms older
    EXPECT_GE(times.back() - times.front(), 1000u);
}

// Named for death tests: GoogleTest runs them first, their children forked.
using GrPerfDeathTest = GrPerfTest;

TEST_F(GrPerfDeathTest, EveryPeriodOfACounter) {
    // Before any end of frame: no average yet (answered, not fatal), no last frame.
    EXPECT_EQ(GrPerfGetCounter(GR_COUNTER_DRAW_CALLS, GR_PERIOD_AVERAGE), 0u);
    EXPECT_EQ(GrPerfGetCounter(GR_COUNTER_DRAW_CALLS, GR_PERIOD_LAST_FRAME), 0u);
    // Frames of 10, 20 and 31 draw calls, 400 ms apart, then 5 more in progress.
    for (uint32_t calls : {10u, 20u, 31u}) {
        GrPerfAddCounter(GR_COUNTER_DRAW_CALLS, calls);
        g_ms += 400;
        GrPerfFrame();
    }
    GrPerfAddCounter(GR_COUNTER_DRAW_CALLS, 5);
    struct Case {
        uint32_t period, expected;
    } cases[] = {
        {GR_PERIOD_AVERAGE, (61 + 1) / 3},  // rounded: 61 over 3 frames
        {GR_PERIOD_CURRENT, 5},
        {GR_PERIOD_LAST_FRAME, 31},
        {GR_PERIOD_TOTAL, 61},
        {GR_PERIOD_RUNNING, 61},
    };
    for (const Case& c : cases)
        EXPECT_EQ(GrPerfGetCounter(GR_COUNTER_DRAW_CALLS, c.period), c.expected) << c.period;
    EXPECT_EQ(GrPerfGetCounter(GR_COUNTER_FRAMES, GR_PERIOD_RUNNING), 3u);
    // A fourth frame 400 ms on drops the first record: the totals cover the
    // frames after it.
    g_ms += 400;
    GrPerfFrame();
    EXPECT_EQ(GrPerfGetCounter(GR_COUNTER_DRAW_CALLS, GR_PERIOD_TOTAL), 56u);
    EXPECT_EQ(GrPerfGetCounter(GR_COUNTER_DRAW_CALLS, GR_PERIOD_AVERAGE), 19u);  // (56 + 1) / 3
    EXPECT_EQ(GrPerfGetCounter(GR_COUNTER_DRAW_CALLS, GR_PERIOD_RUNNING), 66u);
    EXPECT_EQ(GrPerfGetCounter(GR_COUNTER_DRAW_CALLS, GR_PERIOD_CURRENT), 0u);

    EXPECT_DEATH(GrPerfGetCounter(GR_COUNTERS, 0), "counter < GR_COUNTERS");
    EXPECT_DEATH(GrPerfGetCounter(0, GR_PERIODS), "period < GR_PERIODS");
}

TEST_F(GrPerfDeathTest, TheBackEndsAddOnlyTheirOwnCounters) {
    for (uint32_t counter : {2u, 6u, 7u, 14u, 15u, 16u, 17u}) {
        GrPerfAddCounter(counter, 3);
        EXPECT_EQ(GrPerfGetCounter(counter, GR_PERIOD_CURRENT), 3u) << counter;
    }
    // The frame count and the core's own counters are not theirs.
    for (uint32_t counter : {0u, GR_COUNTER_FRAMES, 13u})
        EXPECT_DEATH(GrPerfAddCounter(counter, 1), "counter == GR_COUNTER_DRAW_CALLS") << counter;
    // The core's own modules add to any counter; counters wrap.
    IGrPerfAddCounter(GR_COUNTER_MODELS_DRAWN, 0xFFFFFFFF);
    IGrPerfAddCounter(GR_COUNTER_MODELS_DRAWN, 2);
    EXPECT_EQ(GrPerfGetCounter(GR_COUNTER_MODELS_DRAWN, GR_PERIOD_CURRENT), 1u);
}

TEST_F(GrPerfDeathTest, GraphsAreCheckedAndDescribedToTheBackEnd) {
    const char16_t* series[2]  = {u"Draws", u"Mat\u00e9rials"};
    const uint32_t  colors[2]  = {0xFF0000FF, 0xFF00FF00};
    const float     range[2]   = {-1, 50};
    const char16_t* toggles[1] = {u"Log"};
    EXPECT_DEATH(GrPerfGraphCreate(nullptr, 2, series, colors, range, 0, nullptr), "title");
    EXPECT_DEATH(GrPerfGraphCreate(u"G", 0, series, colors, range, 0, nullptr), "seriesCount");
    EXPECT_DEATH(GrPerfGraphCreate(u"G", 2, nullptr, colors, range, 0, nullptr), "seriesName");
    EXPECT_DEATH(GrPerfGraphCreate(u"G", 2, series, nullptr, range, 0, nullptr), "seriesColor");
    std::vector<const char16_t*> many(33, u"t");
    EXPECT_DEATH(GrPerfGraphCreate(u"G", 2, series, colors, range, 33, many.data()), "toggleCount <= 32");

    HGrPerfGraph graph = GrPerfGraphCreate(u"Load", 2, series, colors, range, 1, toggles);
    uint32_t     id    = static_cast<CIGrPerfGraph*>(HandleGetObject(HandleRecOf(graph), GR_PERF_GRAPH_KEY))->m_id;
    const char*        title;
    uint32_t           count, toggleCount, selection;
    const char* const* names;
    const char* const* toggleNames;
    const uint32_t*    colorOut;
    float              lo, hi;
    GrPerfGraphDdiGetInfo(id, &title, &count, &names, &colorOut, &lo, &hi, &toggleCount, &toggleNames,
                          &selection);
    EXPECT_STREQ(title, "Load");
    ASSERT_EQ(count, 2u);
    EXPECT_STREQ(names[1], "Mat\xc3\xa9rials");
    EXPECT_EQ(colorOut[0], 0xFF0000FFu);
    EXPECT_EQ(lo, -1.0f);
    EXPECT_EQ(hi, 50.0f);
    ASSERT_EQ(toggleCount, 1u);
    EXPECT_STREQ(toggleNames[0], "Log");
    EXPECT_EQ(selection, 0xFFFFFFFFu);
    GrPerfGraphDdiSetSelection(id, 1);
    GrPerfGraphDdiGetInfo(id, &title, &count, &names, &colorOut, &lo, &hi, &toggleCount, &toggleNames,
                          &selection);
    EXPECT_EQ(selection, 1u);
    GrPerfGraphClose(graph);
    // An id no longer in use: no names, no toggles.
    GrPerfGraphDdiGetInfo(id, &title, &count, &names, &colorOut, &lo, &hi, &toggleCount, &toggleNames,
                          &selection);
    EXPECT_EQ(title, nullptr);
    EXPECT_EQ(count, 0u);
    EXPECT_EQ(toggleCount, 0u);
}

// The record of a sample points at a copy that lives until the flush: a graph
// closed in between leaves the back end reading good memory (ASan would stop
// a read of the graph's own freed array).
TEST_F(GrPerfTest, AGraphClosedBeforeTheFlushLeavesTheSampleReadable) {
    GrDdiRecorder recorder;
    HGrDevice     device = GrDeviceCreate(0, 0, nullptr);
    ASSERT_NE(device, nullptr);
    std::vector<float> seen;
    recorder.onRecord = [&](uint32_t, const DdiCommand* cmd) {
        if (cmd->type == DDI_CMD_PERF_GRAPH) {
            const float* v = reinterpret_cast<const DdiCmdPerfGraph*>(cmd)->values;
            seen.insert(seen.end(), v, v + 2);
        }
        return GrDdiRecorder::kNoAnswer;
    };
    const char16_t* series[2] = {u"a", u"b"};
    const uint32_t  colors[2] = {1, 2};
    HGrPerfGraph    graph     = GrPerfGraphCreate(u"G", 2, series, colors, nullptr, 0, nullptr);
    uint32_t        id = static_cast<CIGrPerfGraph*>(HandleGetObject(HandleRecOf(graph), GR_PERF_GRAPH_KEY))->m_id;
    const float first[2] = {1, 2}, second[2] = {3, 4};
    GrPerfGraphAddSample(graph, first);
    GrPerfGraphAddSample(graph, second);
    GrPerfGraphClose(graph);
    recorder.Clear();
    EXPECT_TRUE(GrDeviceFlush(device));
    EXPECT_EQ(seen, (std::vector<float>{1, 2, 3, 4}));
    std::vector<GrDdiRecord> samples = recorder.OfType(DDI_CMD_PERF_GRAPH);
    ASSERT_EQ(samples.size(), 2u);
    EXPECT_EQ(samples[0].Word(0), sizeof(DdiCmdPerfGraph));
    EXPECT_EQ(samples[0].Word(8), id);
    GrDeviceClose(device);
}

std::string g_lastMessage;
void Capture(const char* message) {
    g_lastMessage = message;
}

TEST_F(GrPerfTest, NoBlitterReportNamesBothFormatsAndTheFlags) {
    GrPerfTraceProc previous = GrPerfSetTraceHook(Capture);
    struct Case {
        uint32_t    flags;
        const char* suffix;
    } cases[] = {
        {0, ""},
        {1, " (blending)"},
        {2, " (preserve alpha)"},
        {4, " (preserve rgb)"},
        {7, " (blending) (preserve rgb) (preserve alpha)"},
    };
    for (const Case& c : cases) {
        GrPerfWarnNoBlitter("Img.cpp", 12, "ImgBlt", GR_FORMAT_RGB_565, GR_FORMAT_DXT1, c.flags);
        EXPECT_EQ(g_lastMessage,
                  std::string("ImgBlt: No direct blitter for conversion from DXT1 to RGB 565") + c.suffix);
    }
    GrPerfSetTraceHook(previous);
}

}  // namespace
