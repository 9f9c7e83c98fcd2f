// Performance counters and graphs. The graphics core counts what it does per
// frame in a fixed set of counters and keeps a snapshot of them at each end of
// frame for about the last second, so that a counter can be read as a per-frame
// average, the frame in progress, the last frame or a total. Performance graphs
// are named series the back end's overlay plots; the device's frame-time graph
// is one. Interactive thread only.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "Base/Rtl/Handle.h"
#include "Engine/Gr/GrId.h"
#include "Engine/Gr/Img/ImgFmt.h"

// Counters not in the back ends' share (GrDdi.h names those).
constexpr uint32_t GR_COUNTER_DRAW_MODEL_CALLS = 0;
constexpr uint32_t GR_COUNTER_MODELS_QUEUED    = 1;
constexpr uint32_t GR_COUNTER_FONT_PAGES       = 3;
constexpr uint32_t GR_COUNTER_FRAMES           = 4;
constexpr uint32_t GR_COUNTER_LIGHTS           = 5;
constexpr uint32_t GR_COUNTER_MODELS_DRAWN     = 8;
constexpr uint32_t GR_COUNTER_PARTICLES        = 9;  // particles updated by the clouds
constexpr uint32_t GR_COUNTER_SUBMODELS        = 10;  // of the models queued
constexpr uint32_t GR_COUNTER_SUBMODELS_QUEUED = 11;
constexpr uint32_t GR_COUNTER_TRIANGLES_QUEUED = 12;
constexpr uint32_t GR_COUNTER_VERTICES_QUEUED  = 13;

// Periods of a counter query.
enum GrPerfPeriod : uint32_t {
    GR_PERIOD_AVERAGE    = 0,  // rounded per-frame average over the kept frames
    GR_PERIOD_CURRENT    = 1,  // the frame in progress
    GR_PERIOD_LAST_FRAME = 2,  // the last completed frame
    GR_PERIOD_TOTAL      = 3,  // over the kept frames
    GR_PERIOD_RUNNING    = 4,  // everything up to the last completed frame
};
constexpr uint32_t GR_PERIODS = 5;

uint32_t GrPerfGetCounter(uint32_t counter, uint32_t period);
// For the back ends (callback slot 20): only their counters are accepted.
void GrPerfAddCounter(uint32_t counter, uint32_t amount);
// For the graphics core's own modules: any counter.
void IGrPerfAddCounter(uint32_t counter, uint32_t amount);
// The end-of-frame step (GrDeviceEndFrame).
void GrPerfFrame();

// ---- Graphs ------------------------------------------------------------------------

DECLARE_HANDLE(HGrPerfGraph);
constexpr uint32_t GR_PERF_GRAPH_KEY = HandleKey("grpg");
constexpr uint32_t GR_PERF_TOGGLES   = 32;

class CIGrPerfGraph : public CIGrIdObject {
public:
    CIGrPerfGraph() : CIGrIdObject(DDI_ID_PERF_GRAPH) {}

    // Kept as 8-bit text, the form the back ends read.
    std::string              m_title;
    std::vector<std::string> m_seriesNames;
    std::vector<uint32_t>    m_seriesColors;
    float                    m_range[2] = {0, 0};  // bottom, top
    std::vector<std::string> m_toggleNames;
    uint32_t                 m_selection = 0xFFFFFFFF;  // set by the back end
    std::vector<float>       m_samples;                 // the last sample, one per series

    // Name pointers the back end is handed (slot 21).
    std::vector<const char*> m_seriesNamePtrs;
    std::vector<const char*> m_toggleNamePtrs;
};

// range: {bottom, top}. Every name is copied.
HGrPerfGraph GrPerfGraphCreate(const char16_t* title, uint32_t seriesCount,
                               const char16_t* const* seriesNames, const uint32_t* seriesColors,
                               const float* range, uint32_t toggleCount,
                               const char16_t* const* toggleNames);
// The twin without a handle: the object with one reference, for a module's own graph.
CIGrPerfGraph* IGrPerfGraphCreate(const char16_t* title, uint32_t seriesCount,
                                  const char16_t* const* seriesNames, const uint32_t* seriesColors,
                                  const float* range, uint32_t toggleCount,
                                  const char16_t* const* toggleNames);
// Drops a reference taken by IGrPerfGraphCreate.
void IGrPerfGraphRelease(CIGrPerfGraph* graph);
void GrPerfGraphClose(HGrPerfGraph graph);

// Copies one value per series and queues command 30 on the default device.
// The record points at a copy that lives until the flush that sends it, so a
// graph closed before that flush leaves nothing dangling.
void GrPerfGraphAddSample(HGrPerfGraph graph, const float* values);
void IGrPerfGraphAddSample(CIGrPerfGraph* graph, const float* values);

// Callback slots 21 and 22. An id not in use answers no names and no toggles.
void GrPerfGraphDdiGetInfo(uint32_t graphId, const char** title, uint32_t* seriesCount,
                           const char* const** seriesNames, const uint32_t** seriesColors,
                           float* minimum, float* maximum, uint32_t* toggleCount,
                           const char* const** toggleNames, uint32_t* selection);
void GrPerfGraphDdiSetSelection(uint32_t graphId, uint32_t value);

// The device tells when a flush begins and ends, so that sample copies queued
// before it can go once it is over.
void IGrPerfFlushBegin(uint32_t deviceId);
void IGrPerfFlushEnd(uint32_t deviceId);
void IGrPerfDeviceGone(uint32_t deviceId);

// ---- Conversion report --------------------------------------------------------------

// Reports a conversion from formatB to formatA that had no direct kernel and
// went through ARGB 8888. flags are the blit mode bits (0x1 blending,
// 0x2 preserve alpha, 0x4 preserve rgb). The text goes to the debug trace hook.
void GrPerfWarnNoBlitter(const char sourceFile[], int line, const char caller[], EGrFormat formatA,
                         EGrFormat formatB, uint32_t flags);

// The debug trace hook; by default it discards the text. Returns the previous hook.
using GrPerfTraceProc = void (*)(const char* text);
GrPerfTraceProc GrPerfSetTraceHook(GrPerfTraceProc hook);
// Hands a line to the debug trace hook.
void GrPerfTrace(const char text[]);

// ---- Clocks -------------------------------------------------------------------------

// The millisecond clock of frame records, and a monotonic clock in 100 ns units
// for frame times. Tests put their own; null restores the default.
using GrPerfMsClock   = uint32_t (*)();
using GrPerfTickClock = uint64_t (*)();
void     GrPerfSetClocks(GrPerfMsClock ms, GrPerfTickClock ticks);
uint32_t GrPerfGetMs();
uint64_t GrPerfGetTicks();

// Counters to 0 and the frame list to one zero record stamped now, as at start-up.
void GrPerfReset();
// The kept frame records' stamps, oldest first (for reports and tests).
std::vector<uint32_t> GrPerfGetFrameTimes();
