/*
 * Counts graphics work in running totals and answers period queries by subtracting snapshots of
 * them. The end-of-frame step copies the live counters into a stamped record and drops records
 * older than about a second; a reset leaves one zero record, so the list is never empty. Graph
 * samples take another path: when there is a default device, each sample is copied, a command
 * points at the copy, and the flush begin and end calls decide when the copy is freed. The clocks
 * and the trace hook can be replaced, with null standing for the default.
 */
#include "Engine/Gr/GrPerf.h"

#include <atomic>
#include <chrono>
#include <cstring>
#include <memory>

#include "Base/Rtl/Assert.h"
#include "Base/Rtl/Prop.h"
#include "Base/Rtl/Str.h"
#include "Base/Rtl/Time.h"
#include "Engine/Gr/GrDevice.h"
#include "Engine/Gr/GrDeviceQueue.h"

namespace {

// The counters are totals as of the end of a frame, not that frame's own amounts, so a span is the
// difference of two records and stays right when a 32-bit counter wraps once.
struct FrameRecord {
    uint32_t counter[GR_COUNTERS];
    uint32_t ms;
};

// Nanoseconds divided by 100 give the 100 ns unit: 1 ms is 1000000 ns, thus 10000 ticks.
uint64_t SteadyTicks() {
    using namespace std::chrono;
    return uint64_t(duration_cast<nanoseconds>(steady_clock::now().time_since_epoch()).count() / 100);
}

struct PerfState {
    uint32_t counter[GR_COUNTERS] = {};
    // Oldest first from `head`; records before it are spare and reused when
    // the array is compacted, so a warm frame allocates nothing.
    TArray<FrameRecord> frames{64};
    uint32_t            head = 0;
    GrPerfMsClock       msClock = TimeGetMs;
    GrPerfTickClock     tickClock = SteadyTicks;

    // The body runs after the member initialisers, so msClock is already set when Restart stamps
    // the first record.
    PerfState() { Restart(); }
    // The zero record is the baseline the first frame is measured against, and Head and Tail need
    // it to exist. The clocks stay as they are.
    void Restart() {
        std::memset(counter, 0, sizeof(counter));
        frames.SetCount(0);
        head                = 0;
        FrameRecord* first  = frames.New();
        std::memset(first, 0, sizeof(*first));
        first->ms = msClock();
    }
    // Dropped records stay in the array before head until it is compacted, so the count alone
    // would overstate the window.
    uint32_t Kept() const { return frames.Count() - head; }
    const FrameRecord& Head() const { return frames[head]; }
    const FrameRecord& Tail() const { return frames.Top(); }
};

PerfState& State() {
    static PerfState s_state;
    return s_state;
}

// Sample copies by device id: `queued` since the last flush began, `sending`
// those the running flush may still read.
struct SampleCopies {
    std::vector<std::unique_ptr<float[]>> queued;
    std::vector<std::unique_ptr<float[]>> sending;
};

std::vector<SampleCopies>& Copies() {
    static std::vector<SampleCopies> s_copies;
    return s_copies;
}

// The table is indexed by device id and grows to the highest id asked for. Growing can move the
// entries, so use the reference at once and do not keep it.
SampleCopies& CopiesOf(uint32_t deviceId) {
    std::vector<SampleCopies>& copies = Copies();
    if (copies.size() <= deviceId)
        copies.resize(deviceId + 1);
    return copies[deviceId];
}

// Takes the place of a null hook, so s_trace can be called without a check.
void NoTrace(const char*) {}

// The image services report from any thread.
std::atomic<GrPerfTraceProc> s_trace{NoTrace};

std::string Utf8(const char16_t* text) {
    std::string out(StrUtf8Bytes(text), '\0');
    out.resize(StrUnicodeToUtf8(out.data(), text, uint32_t(out.size())));
    return out;
}

}  // namespace

// ---- Counters -------------------------------------------------------------------------

uint32_t GrPerfGetCounter(uint32_t counter, uint32_t period) {
    ASSERTMSG(counter < GR_COUNTERS, "counter < GR_COUNTERS");
    ASSERTMSG(period < GR_PERIODS, "period < GR_PERIODS");
    const PerfState&   s    = State();
    const FrameRecord& head = s.Head();
    const FrameRecord& tail = s.Tail();
    switch (period) {
    case GR_PERIOD_AVERAGE: {
        uint32_t d      = tail.counter[counter] - head.counter[counter];
        // The frame count is itself a counter, so the number of frames in the window comes from
        // the same two records.
        uint32_t frames = tail.counter[GR_COUNTER_FRAMES] - head.counter[GR_COUNTER_FRAMES];
        // Before the first end of frame there is nothing to average; asking
        // then is no reason to end the program.
        if (!frames)
            return 0;
        // Half the divisor is added to round to nearest: 10 draw calls over 4 frames give (10 + 2)
        // / 4 = 3, where plain division gives 2.
        return (d + frames / 2) / frames;
    }
    case GR_PERIOD_CURRENT:
        // The live totals less the newest snapshot are what was added since the last end of frame.
        return s.counter[counter] - tail.counter[counter];
    case GR_PERIOD_LAST_FRAME:
        // A single record is only the baseline; a completed frame needs the record before it too.
        if (s.Kept() < 2)
            return 0;
        return tail.counter[counter] - s.frames[s.frames.Count() - 2].counter[counter];
    case GR_PERIOD_TOTAL:
        return tail.counter[counter] - head.counter[counter];
    case GR_PERIOD_RUNNING:
        // Counts from the last reset, not from the oldest kept record.
        return tail.counter[counter];
    default:
        NO_VALID_CASE(period);
        return 0;
    }
}

// Adds to the same totals as IGrPerfAddCounter; the assertion keeps back ends off the core's own
// counters, such as the frame count that GrPerfFrame checks.
void GrPerfAddCounter(uint32_t counter, uint32_t amount) {
    ASSERTMSG((counter == GR_COUNTER_DRAW_CALLS) || (counter == GR_COUNTER_MATERIALS) ||
                  (counter == GR_COUNTER_MATERIAL_PASSES) ||
                  (counter == GR_COUNTER_VERTICES_HARDWARE_TRANSFORM) ||
                  (counter == GR_COUNTER_VERTICES_SOFTWARE_TRANSFORM) ||
                  (counter == GR_COUNTER_VIDMEM_RESOURCES) || (counter == GR_COUNTER_VIDMEM_TOTAL),
              "(counter == GR_COUNTER_DRAW_CALLS) || (counter == GR_COUNTER_MATERIALS) || "
              "(counter == GR_COUNTER_MATERIAL_PASSES) || "
              "(counter == GR_COUNTER_VERTICES_HARDWARE_TRANSFORM) || "
              "(counter == GR_COUNTER_VERTICES_SOFTWARE_TRANSFORM) || "
              "(counter == GR_COUNTER_VIDMEM_RESOURCES) || (counter == GR_COUNTER_VIDMEM_TOTAL)");
    State().counter[counter] += amount;
}

void IGrPerfAddCounter(uint32_t counter, uint32_t amount) {
    ASSERTMSG(counter < GR_COUNTERS, "counter < GR_COUNTERS");
    State().counter[counter] += amount;
}

void GrPerfFrame() {
    PerfState& s = State();
    // Counted before the snapshot, so the new record includes the frame it closes.
    ++s.counter[GR_COUNTER_FRAMES];
    ASSERTMSG(s.counter[GR_COUNTER_FRAMES] == s.Tail().counter[GR_COUNTER_FRAMES] + 1,
              "counter[GR_COUNTER_FRAMES] == m_frameList.Tail()->counter[GR_COUNTER_FRAMES] + 1");
    // Reuse the spare records before the head once they are half the array.
    if (s.head && s.head >= s.Kept()) {
        // With head at 5 of 9 records, 4 are kept and 5 >= 4, so those 4 move to the front. At
        // least as many spare slots lie before them, so source and target do not overlap.
        std::memmove(s.frames.Ptr(), s.frames.Ptr() + s.head, s.Kept() * sizeof(FrameRecord));
        s.frames.SetCount(s.Kept());
        s.head = 0;
    }
    // Taken after the compaction, which moves records and would leave an earlier pointer on the
    // wrong one.
    FrameRecord* record = s.frames.New();
    std::memcpy(record->counter, s.counter, sizeof(s.counter));
    record->ms = s.msClock();
    // Keep just over one second: drop the head while the record after it is
    // at least 1000 ms older than the new one.
    while (true) {
        ASSERTMSG(s.Kept() >= 2, "next");
        const FrameRecord& next = s.frames[s.head + 1];
        // The signed difference copes with the millisecond clock wrapping. With records at 0, 400
        // and 1000 and a new one at 1400, the record at 0 goes because 1400 - 400 is 1000, and the
        // one at 400 stays because 1400 - 1000 is 400. The new record differs from itself by 0, so
        // the loop stops there at the latest and at least two records remain.
        if (int32_t(record->ms - next.ms) < 1000)
            break;
        ++s.head;
    }
}

void GrPerfReset() {
    State().Restart();
}

std::vector<uint32_t> GrPerfGetFrameTimes() {
    const PerfState&      s = State();
    std::vector<uint32_t> times;
    for (uint32_t i = s.head; i < s.frames.Count(); ++i)
        times.push_back(s.frames[i].ms);
    return times;
}

// ---- Clocks ---------------------------------------------------------------------------

void GrPerfSetClocks(GrPerfMsClock ms, GrPerfTickClock ticks) {
    // Records already kept hold stamps of the former clock; GrPerfReset afterwards starts the list
    // on the new one.
    State().msClock   = ms ? ms : TimeGetMs;
    State().tickClock = ticks ? ticks : SteadyTicks;
}

uint32_t GrPerfGetMs() {
    return State().msClock();
}

uint64_t GrPerfGetTicks() {
    return State().tickClock();
}

// ---- Graphs -----------------------------------------------------------------------------

CIGrPerfGraph* IGrPerfGraphCreate(const char16_t* title, uint32_t seriesCount,
                                  const char16_t* const* seriesNames, const uint32_t* seriesColors,
                                  const float* range, uint32_t toggleCount,
                                  const char16_t* const* toggleNames) {
    ASSERTMSG(title, "title");
    ASSERTMSG(seriesCount, "seriesCount");
    ASSERTMSG(seriesNames, "seriesName");
    ASSERTMSG(seriesColors, "seriesColor");
    ASSERTMSG(toggleCount <= GR_PERF_TOGGLES, "toggleCount <= 32");
    ASSERTMSG(!toggleCount || toggleNames, "toggleNames");
    auto* graph    = new CIGrPerfGraph;
    graph->m_title = Utf8(title);
    for (uint32_t i = 0; i < seriesCount; ++i) {
        graph->m_seriesNames.push_back(Utf8(seriesNames[i]));
        graph->m_seriesColors.push_back(seriesColors[i]);
    }
    if (range) {
        graph->m_range[0] = range[0];
        graph->m_range[1] = range[1];
    }
    for (uint32_t i = 0; i < toggleCount; ++i)
        graph->m_toggleNames.push_back(Utf8(toggleNames[i]));
    // The pointers are gathered only once the string vectors are complete: a growing vector moves
    // its strings, and short ones may hold their text inside the object. The name vectors must not
    // change after this.
    for (const std::string& name : graph->m_seriesNames)
        graph->m_seriesNamePtrs.push_back(name.c_str());
    for (const std::string& name : graph->m_toggleNames)
        graph->m_toggleNamePtrs.push_back(name.c_str());
    // Also fixes how many floats each later sample has to supply.
    graph->m_samples.assign(seriesCount, 0.0f);
    graph->m_refCount = 1;
    return graph;
}

HGrPerfGraph GrPerfGraphCreate(const char16_t* title, uint32_t seriesCount,
                               const char16_t* const* seriesNames, const uint32_t* seriesColors,
                               const float* range, uint32_t toggleCount,
                               const char16_t* const* toggleNames) {
    ASSERTMSG(PropIsInteractive(), "PropIsInteractive()");
    CIGrPerfGraph* graph = IGrPerfGraphCreate(title, seriesCount, seriesNames, seriesColors, range,
                                              toggleCount, toggleNames);
    // The handle takes over the creation reference.
    graph->m_refCount = 0;
    return reinterpret_cast<HGrPerfGraph>(
        HandleCreate(graph, "HGrPerfGraph", GR_PERF_GRAPH_KEY, nullptr, nullptr));
}

void IGrPerfGraphRelease(CIGrPerfGraph* graph) {
    if (!graph)
        return;
    // fetch_sub returns the count before the drop, so 1 means this was the last reference and 0
    // means there was none to drop.
    uint32_t prevCount = graph->m_refCount.fetch_sub(1);
    ASSERTMSG(prevCount, "prevCount");
    if (prevCount == 1)
        delete graph;
}

void GrPerfGraphClose(HGrPerfGraph graph) {
    HandleClose(HandleRecOf(graph));
}

void IGrPerfGraphAddSample(CIGrPerfGraph* graph, const float* values) {
    ASSERTMSG(graph, "ptr");
    ASSERTMSG(values, "values");
    uint32_t series = uint32_t(graph->m_samples.size());
    // The graph keeps its latest sample even when there is no default device to send it to.
    std::memcpy(graph->m_samples.data(), values, series * sizeof(float));
    uint32_t deviceId = GrDeviceGetDefaultId();
    if (deviceId == DDI_INVALID_ID)
        return;
    std::unique_ptr<float[]> copy(new float[series]);
    std::memcpy(copy.get(), values, series * sizeof(float));
    auto* cmd = static_cast<DdiCmdPerfGraph*>(
        GrDeviceAllocCommand(deviceId, 2, sizeof(DdiCmdPerfGraph)));
    cmd->hdr.type = DDI_CMD_PERF_GRAPH;
    cmd->graphId  = graph->m_id;
    // Moving the unique_ptr into the list below passes on ownership without moving the floats, so
    // this address stays good.
    cmd->values   = copy.get();
    CopiesOf(deviceId).queued.push_back(std::move(copy));
}

void GrPerfGraphAddSample(HGrPerfGraph graph, const float* values) {
    auto* ptr = static_cast<CIGrPerfGraph*>(
        GrIdDerefHandle(HandleRecOf(graph), GR_PERF_GRAPH_KEY, DDI_ID_PERF_GRAPH));
    IGrPerfGraphAddSample(ptr, values);
}

void GrPerfGraphDdiGetInfo(uint32_t graphId, const char** title, uint32_t* seriesCount,
                           const char* const** seriesNames, const uint32_t** seriesColors,
                           float* minimum, float* maximum, uint32_t* toggleCount,
                           const char* const** toggleNames, uint32_t* selection) {
    if (!GrIdIsValid(DDI_ID_PERF_GRAPH, graphId)) {
        *title        = nullptr;
        *seriesCount  = 0;
        *seriesNames  = nullptr;
        *seriesColors = nullptr;
        *minimum = *maximum = 0;
        *toggleCount        = 0;
        *toggleNames        = nullptr;
        *selection          = 0xFFFFFFFF;
        return;
    }
    // The answers point into the graph's own strings and vectors, so they hold only as long as the
    // graph lives.
    auto* graph   = static_cast<CIGrPerfGraph*>(GrIdDeref(DDI_ID_PERF_GRAPH, graphId));
    *title        = graph->m_title.c_str();
    *seriesCount  = uint32_t(graph->m_seriesNames.size());
    *seriesNames  = graph->m_seriesNamePtrs.data();
    *seriesColors = graph->m_seriesColors.data();
    *minimum      = graph->m_range[0];
    *maximum      = graph->m_range[1];
    *toggleCount  = uint32_t(graph->m_toggleNames.size());
    *toggleNames  = graph->m_toggleNamePtrs.data();
    *selection    = graph->m_selection;
}

void GrPerfGraphDdiSetSelection(uint32_t graphId, uint32_t value) {
    static_cast<CIGrPerfGraph*>(GrIdDeref(DDI_ID_PERF_GRAPH, graphId))->m_selection = value;
}

// Samples added after this gather in the emptied queued list and so outlive the matching
// IGrPerfFlushEnd. Copies already in sending are kept, as the new ones are appended.
void IGrPerfFlushBegin(uint32_t deviceId) {
    SampleCopies& c = CopiesOf(deviceId);
    for (auto& copy : c.queued)
        c.sending.push_back(std::move(copy));
    c.queued.clear();
}

// Call this only when the flush has finished reading, since its commands point at the copies freed
// here.
void IGrPerfFlushEnd(uint32_t deviceId) {
    CopiesOf(deviceId).sending.clear();
}

// The emptied slot stays in the table for a device that gets the same id.
void IGrPerfDeviceGone(uint32_t deviceId) {
    SampleCopies& c = CopiesOf(deviceId);
    c.queued.clear();
    c.sending.clear();
}

// ---- Conversion report -------------------------------------------------------------------

GrPerfTraceProc GrPerfSetTraceHook(GrPerfTraceProc hook) {
    // The returned hook, the discarding default included, can be passed back later to restore it.
    // Another thread may have loaded it just before the exchange, so it has to stay callable for a
    // while.
    return s_trace.exchange(hook ? hook : NoTrace);
}

void GrPerfTrace(const char text[]) {
    s_trace.load()(text);
}

void GrPerfWarnNoBlitter(const char[], int, const char caller[], EGrFormat formatA,
                         EGrFormat formatB, uint32_t flags) {
    char text[256];
    // The conversion runs from formatB to formatA, hence the swapped arguments. Each flag adds its
    // own words: 0x5 yields " (blending) (preserve rgb)".
    StrPrintfA(text, sizeof(text), "%s: No direct blitter for conversion from %S to %S%s%s%s", caller,
               ImgFmtGetName(formatB), ImgFmtGetName(formatA), flags & 0x1 ? " (blending)" : "",
               flags & 0x4 ? " (preserve rgb)" : "", flags & 0x2 ? " (preserve alpha)" : "");
    s_trace.load()(text);
}
