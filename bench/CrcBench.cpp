// CRC-32 throughput beside zlib's crc32 on 64 KiB and 1 MiB buffers.
#include <benchmark/benchmark.h>
#include <zlib.h>

#include <random>
#include <vector>

#include "Base/Rtl/Crc.h"

namespace {

// Random bytes, enough for the largest run.
const std::vector<uint8_t>& Buffer() {
    // Built on the first call and shared afterwards. The benchmarks call Buffer before their
    // loops, so filling it is not timed.
    static std::vector<uint8_t> buf = [] {
        // 1 << 20 is 1048576 bytes, the largest size registered below; a larger Arg would read
        // past the end.
        std::vector<uint8_t> b(1 << 20);
        std::mt19937         rng(1);
        for (uint8_t& x : b)
            x = uint8_t(rng());
        return b;
    }();
    return buf;
}

void BM_CrcCompute(benchmark::State& state) {
    const auto& buf = Buffer();
    uint32_t    crc = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(crc = CrcCompute(crc, buf.data(), size_t(state.range(0))));
    state.SetBytesProcessed(int64_t(state.iterations()) * state.range(0));
}

void BM_CrcPath(benchmark::State& state, CrcPath path) {
    // Checked before the path is run; the return keeps a skipped benchmark out of the timing loop.
    if (!CrcPathAvailable(path)) {
        state.SkipWithError("path not available on this processor");
        return;
    }
    const auto& buf = Buffer();
    uint32_t    crc = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(crc = CrcComputePath(path, crc, buf.data(), size_t(state.range(0))));
    state.SetBytesProcessed(int64_t(state.iterations()) * state.range(0));
}

void BM_ZlibCrc32(benchmark::State& state) {
    const auto& buf = Buffer();
    // Zero is zlib's own start value for a new CRC.
    uLong       crc = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(crc = crc32(crc, buf.data(), uInt(state.range(0))));
    state.SetBytesProcessed(int64_t(state.iterations()) * state.range(0));
}

}  // namespace

BENCHMARK(BM_ZlibCrc32)->Arg(64 << 10)->Arg(1 << 20);
BENCHMARK(BM_CrcCompute)->Arg(64 << 10)->Arg(1 << 20);
// The second argument becomes part of the reported name, as in BM_CrcPath/table/65536.
BENCHMARK_CAPTURE(BM_CrcPath, table, CRC_PATH_TABLE)->Arg(64 << 10)->Arg(1 << 20);
BENCHMARK_CAPTURE(BM_CrcPath, clmul, CRC_PATH_CLMUL)->Arg(64 << 10)->Arg(1 << 20);
BENCHMARK_CAPTURE(BM_CrcPath, vpclmul, CRC_PATH_VPCLMUL)->Arg(64 << 10)->Arg(1 << 20);
BENCHMARK_MAIN();
