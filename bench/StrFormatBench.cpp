// The formatter beside glibc's snprintf on the kinds of lines the program
// formats most: log lines with integers and strings, and floating values.
#include <benchmark/benchmark.h>

#include <cstdio>

#include "Base/Rtl/Str.h"

namespace {

// Times StrPrintfA and StrPrintf on constant arguments in a loop, with std::snprintf doing the
// same narrow formats. The narrow benchmarks share this one buffer, so both sides of a pair write
// to the same memory.
char g_buf[256];

void BM_LogLine(benchmark::State& state) {
    for (auto _ : state)
        benchmark::DoNotOptimize(StrPrintfA(g_buf, sizeof g_buf, "[%08x] %-12s %5u of %llu: %s",
                                            0xBEEFu, "Download", 17u, 123456789ull, "ok"));
}

// The text written is "[0000beef] Download        17 of 123456789: ok": %-12s pads the name on the
// right, %5u pads the number on the left.
void BM_LogLineLibc(benchmark::State& state) {
    for (auto _ : state)
        benchmark::DoNotOptimize(std::snprintf(g_buf, sizeof g_buf, "[%08x] %-12s %5u of %llu: %s",
                                               0xBEEFu, "Download", 17u, 123456789ull, "ok"));
}

void BM_Floats(benchmark::State& state) {
    for (auto _ : state)
        benchmark::DoNotOptimize(
            StrPrintfA(g_buf, sizeof g_buf, "%.3f %g %e", 1234.5678, 0.000123, 6.02214076e23));
}

// Gives "1234.568 0.000123 6.022141e+23", one value for each floating conversion.
void BM_FloatsLibc(benchmark::State& state) {
    for (auto _ : state)
        benchmark::DoNotOptimize(
            std::snprintf(g_buf, sizeof g_buf, "%.3f %g %e", 1234.5678, 0.000123, 6.02214076e23));
}

void BM_WideLine(benchmark::State& state) {
    // The size passed below is 256, the count of char16_t elements; sizeof wide would give 512.
    char16_t wide[256];
    for (auto _ : state)
        benchmark::DoNotOptimize(StrPrintf(wide, 256, u"%s: %S (%d)", u"Kestrovane", "Kv.dat", 42));
}

}  // namespace

BENCHMARK(BM_LogLine);
BENCHMARK(BM_LogLineLibc);
BENCHMARK(BM_Floats);
BENCHMARK(BM_FloatsLibc);
BENCHMARK(BM_WideLine);
BENCHMARK_MAIN();
