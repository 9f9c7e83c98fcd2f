// Frame pacing of the interactive context at 60 passes a second, on the real
// executive, beside a plain sleep_until loop at the same rate, each in five
// windows of 2 seconds reported one by one (the executive runs once per
// process: its run covers all five windows, and each window is a row).
// Counters: passes, their rate, and how far the intervals stray from the
// period (standard deviation and worst case, in microseconds).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <thread>
#include <vector>

#include "Base/Os/Exe/ExeIo.h"
#include "Base/Os/OsCalendar.h"
#include "Engine/Event/Evt.h"

namespace {

constexpr uint32_t kFps = 60;
constexpr double kPeriodUs = 1e6 / kFps;
constexpr auto kRun = std::chrono::seconds(2);
constexpr int kWindows = 5;

std::vector<uint64_t> g_stampsUs;

void Report(benchmark::State& state, const std::vector<uint64_t>& stampsUs) {
    std::vector<double> intervals;
    for (size_t i = 1; i < stampsUs.size(); ++i)
        intervals.push_back(double(stampsUs[i] - stampsUs[i - 1]));
    double mean = 0, var = 0, worst = 0;
    for (double d : intervals)
        mean += d;
    mean /= intervals.empty() ? 1 : double(intervals.size());
    for (double d : intervals) {
        var += (d - kPeriodUs) * (d - kPeriodUs);
        worst = std::max(worst, std::fabs(d - kPeriodUs));
    }
    var /= intervals.empty() ? 1 : double(intervals.size());
    state.counters["passes"] = double(stampsUs.size());
    state.counters["fps"] = mean > 0 ? 1e6 / mean : 0;
    state.counters["mean_us"] = mean;
    state.counters["jitter_us"] = std::sqrt(var);
    state.counters["worst_us"] = worst;
}

void OnTick(const EvtMsg&, const void*) {
    g_stampsUs.push_back(OsCounterToUs(OsCounterGet()));
}

void OnCreate(const EvtMsg&, const void*) {
    EvtSetFrameRate(kFps);
    EvtHandlerRegister(EVENT_TICK, OnTick, 0);
}

// The stamps of one window of the single run.
std::vector<uint64_t> Window(int window) {
    std::vector<uint64_t> out;
    if (g_stampsUs.empty())
        return out;
    uint64_t from = g_stampsUs.front() + uint64_t(window) * 2000000ull;
    for (uint64_t stamp : g_stampsUs)
        if (stamp >= from && stamp < from + 2000000ull)
            out.push_back(stamp);
    return out;
}

void BM_EventLoopPacing(benchmark::State& state) {
    int window = int(state.range(0));
    for (auto _ : state) {
        if (window)
            continue;
        g_stampsUs.clear();
        g_stampsUs.reserve(kWindows * 4 * kFps);
        EvtCreate(OnCreate, 0, nullptr, nullptr);
        std::thread quitter([] {
            std::this_thread::sleep_for(kRun * kWindows);
            EvtQuit();
        });
        IoRun();
        quitter.join();
    }
    Report(state, Window(window));
}
BENCHMARK(BM_EventLoopPacing)->ArgName("window")->DenseRange(0, kWindows - 1)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_SleepUntilReference(benchmark::State& state) {
    std::vector<uint64_t> stamps;
    for (auto _ : state) {
        stamps.clear();
        auto period = std::chrono::microseconds(uint64_t(kPeriodUs));
        auto start = std::chrono::steady_clock::now();
        auto next = start;
        while (std::chrono::steady_clock::now() - start < kRun) {
            stamps.push_back(OsCounterToUs(OsCounterGet()));
            next += period;
            std::this_thread::sleep_until(next);
        }
    }
    Report(state, stamps);
}
BENCHMARK(BM_SleepUntilReference)->Iterations(1)->Repetitions(kWindows)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
