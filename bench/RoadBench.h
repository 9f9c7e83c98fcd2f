// What the road benchmarks share: the built program driven on a private X
// server (tests/support/KvRoad), its milestone lines read as times, a row
// of another benchmark program run beside it as the floor, and rows of one
// measured value each.
#pragma once
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>

#include "support/KvRoad.h"
#include "support/XServer.h"

[[noreturn]] inline void RoadBenchFail(const std::string& what, const KvRoad* road = nullptr) {
    std::fprintf(stderr, "%s\n%s", what.c_str(), road ? road->Report().c_str() : "");
    std::exit(1);
}

// Milliseconds between two of the program's milestones.
inline double RoadBenchBetween(const KvRoad& road, const char from[], const char to[]) {
    KvMilestone a, b;
    if (!road.Milestone(from, &a) || !road.Milestone(to, &b))
        RoadBenchFail(std::string("no milestone \"") + from + "\" or \"" + to + "\"", &road);
    return b.ms - a.ms;
}

// The fixture finds kv, the peer and the content writer beside this program;
// llvmpipe on one thread unless LP_NUM_THREADS says otherwise, as in the
// scene benchmarks.
inline void RoadBenchInit(int* argc, char** argv) {
    benchmark::Initialize(argc, argv);
    std::filesystem::current_path(std::filesystem::canonical("/proc/self/exe").parent_path());
    setenv("LP_NUM_THREADS", "0", 0);
}

// One row of a benchmark program beside this one (run as its own process),
// by its name without the suffixes of its settings: its `field`
// ("cpu_time", "real_time") in the row's unit.
inline double RoadBenchSiblingRow(const std::string& program, const std::string& row, const char field[]) {
    const std::string out =
        RunProgramOutput({"./" + program, "--benchmark_filter=^" + row + "(/|$)", "--benchmark_format=json"});
    const std::string key = std::string("\"") + field + "\": ";
    const size_t      at  = out.find(key);
    double            v   = 0;
    if (at == std::string::npos || std::sscanf(out.c_str() + at + key.size(), "%lf", &v) != 1)
        RoadBenchFail(program + "'s row " + row + " gave nothing:\n" + out);
    return v;
}

// A row of one measured time (ms) with its counters.
inline void RoadBenchRow(const char name[], double ms, const std::function<void(benchmark::State&)>& counters) {
    benchmark::RegisterBenchmark(name, [ms, counters](benchmark::State& state) {
        for (auto _ : state)
            state.SetIterationTime(ms / 1000);
        counters(state);
    })->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
}

inline int RoadBenchRun() {
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
