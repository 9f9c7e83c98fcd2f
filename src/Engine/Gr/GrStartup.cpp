#include "Engine/Gr/GrStartup.h"

#include <cstdlib>

#include "Base/Rtl/Assert.h"
#include "Engine/Gr/GrPerf.h"

namespace {

struct Step {
    void (*init)();
    void (*shutdown)();
};

struct Startup {
    // More than one step may share a position; they run in the order added.
    Step     steps[GR_STARTUP_STEPS][4] = {};
    uint32_t counts[GR_STARTUP_STEPS]   = {};
    bool     done                       = false;
};

Startup& State() {
    static Startup s_startup;
    return s_startup;
}

void Shutdown() {
    Startup& s = State();
    for (uint32_t order = GR_STARTUP_STEPS; order-- > 0;)
        for (uint32_t i = s.counts[order]; i-- > 0;)
            if (s.steps[order][i].shutdown)
                s.steps[order][i].shutdown();
}

// Touching a module's state builds it: the frame list's first record stamped
// with the start time.
void PerfInit() {
    GrPerfGetCounter(GR_COUNTER_FRAMES, GR_PERIOD_RUNNING);
}

const GrStartupStep s_perf{GR_STARTUP_PERF, PerfInit, nullptr};

}  // namespace

GrStartupStep::GrStartupStep(uint32_t order, void (*init)(), void (*shutdown)()) {
    ASSERTMSG(order < GR_STARTUP_STEPS, "order < GR_STARTUP_STEPS");
    Startup& s = State();
    ASSERTMSG(s.counts[order] < 4, "steps per position < 4");
    s.steps[order][s.counts[order]++] = {init, shutdown};
}

void GrStartup() {
    Startup& s = State();
    if (s.done)
        return;
    s.done = true;
    for (uint32_t order = 0; order < GR_STARTUP_STEPS; ++order)
        for (uint32_t i = 0; i < s.counts[order]; ++i)
            if (s.steps[order][i].init)
                s.steps[order][i].init();
    std::atexit(Shutdown);
}

bool GrStartupIsDone() {
    return State().done;
}
