/*
 * Measures machine load by comparing the wall time of a busy loop with the CPU time its thread
 * received.
 */
#include "support/MachineSlowdown.h"

#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <thread>
#include <vector>

double KvNowMs() {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

double KvMachineSlowdown() {
    auto cpuMs = [] {
        timespec t{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
        return double(t.tv_sec) * 1000 + double(t.tv_nsec) / 1e6;
    };
    std::vector<double> ratios;
    // Volatile keeps the compiler from dropping the loop's work.
    volatile uint64_t   sink = 0;
    for (int sample = 0; sample < 5; ++sample) {
        const double wall0 = KvNowMs(), cpu0 = cpuMs();
        while (cpuMs() - cpu0 < 20)
            for (int i = 0; i < 10000; ++i)
                sink = sink * 6364136223846793005ull + 1;
        // For example, 20 ms of CPU time spread over 50 ms of wall time gives 2.5.
        ratios.push_back((KvNowMs() - wall0) / (cpuMs() - cpu0));
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    std::sort(ratios.begin(), ratios.end());
    // Index 2 is the median of five sorted ratios; clock jitter below 1 is raised to 1.
    return std::max(1.0, ratios[2]);
}
