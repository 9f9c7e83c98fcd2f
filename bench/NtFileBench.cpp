// Reading a 64 MiB file through the executive's files beside a plain pread
// loop: 1 MiB requests, eight in flight, and synchronous 4 KiB reads. The file
// is removed at exit.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "Base/Os/Exe/ExeFile.h"

namespace {

constexpr uint32_t FILE_BYTES = 64 << 20;
constexpr uint32_t REQUEST = 1 << 20;
constexpr uint32_t IN_FLIGHT = 8;

// The first call creates the file and writes it in 64 blocks of 1 MiB; later calls only return the
// name. The benchmarks call this before their loops, so the writing is not timed.
const std::string& FilePath() {
    // Never destroyed, so that the removal at exit still has the name.
    static const std::string* s_path = [] {
        const char* tmp = std::getenv("TMPDIR");
        // A name of its own, so that two runs at once do not share the file.
        std::string path = std::string(tmp && *tmp ? tmp : "/tmp") + "/kv-ntfile-bench-XXXXXX";
        // Replaces the X characters in place, so path holds the real name only from here on.
        int fd = mkstemp(path.data());
        std::vector<char> block(REQUEST, 'f');
        for (uint32_t at = 0; at < FILE_BYTES; at += REQUEST)
            (void)!write(fd, block.data(), block.size());
        close(fd);
        std::atexit([] { std::remove(FilePath().c_str()); });
        return new std::string(path);
    }();
    return *s_path;
}

// Widens byte by byte, which keeps the name intact for an ASCII path.
std::u16string Wide(const std::string& path) {
    return std::u16string(path.begin(), path.end());
}

std::atomic<uint32_t> s_done;

// Counts one finished read per call, whatever the code. The release here pairs with the acquire
// loads in the benchmark's waits.
void Count(NtFile*, uint32_t, void*, uintptr_t*) {
    s_done.fetch_add(1, std::memory_order_release);
}

NtFile* OpenForReading() {
    uint32_t error;
    return IoFileOpen(Wide(FilePath()).c_str(), Count, &error, IO_FILE_OPEN_READ_ONLY, 0,
                      nullptr, nullptr);
}

void BM_FileRead1MiB_Executive(benchmark::State& state) {
    NtFile* file = OpenForReading();
    std::vector<char> buffers(size_t(REQUEST) * IN_FLIGHT);
    for (auto _ : state) {
        // May be reset because the previous pass waited until all of its reads were counted.
        s_done = 0;
        uint32_t issued = 0;
        for (uint32_t at = 0; at < FILE_BYTES; at += REQUEST) {
            // Spins while eight reads are outstanding: with 8 issued and none done it waits, and
            // one completion lets the ninth go out.
            while (issued - s_done.load(std::memory_order_acquire) >= IN_FLIGHT) {
            }
            IoFileRead(file, at, &buffers[size_t(issued % IN_FLIGHT) * REQUEST], REQUEST,
                       IO_FILE_RW_NOTIFY, nullptr);
            ++issued;
        }
        // Waits for the last reads too, so that an iteration covers all 64 MiB.
        while (s_done.load(std::memory_order_acquire) != issued) {
        }
    }
    uint32_t last = IoFileMarker(file, 0, nullptr);
    IoFileWait(file, last, EXE_INFINITE);
    IoFileClose(file, IO_FILE_DONT_TRUNCATE);
    state.SetBytesProcessed(int64_t(state.iterations()) * FILE_BYTES);
}

void BM_FileRead1MiB_Pread(benchmark::State& state) {
    int fd = open(FilePath().c_str(), O_RDONLY);
    std::vector<char> buffer(REQUEST);
    for (auto _ : state)
        for (uint32_t at = 0; at < FILE_BYTES; at += REQUEST)
            benchmark::DoNotOptimize(pread(fd, buffer.data(), REQUEST, at));
    close(fd);
    state.SetBytesProcessed(int64_t(state.iterations()) * FILE_BYTES);
}

void BM_FileRead4KiBSync_Executive(benchmark::State& state) {
    NtFile* file = OpenForReading();
    char buffer[4096];
    uint64_t at = 0;
    for (auto _ : state) {
        IoFileRead(file, at, buffer, sizeof(buffer), IO_FILE_RW_SYNC, nullptr);
        // Steps 1234567 pages, which is 5,767 modulo the file's 16,384 pages: page 0, 5767, 11534,
        // then 917. The step is odd, so every page is read once before any repeats. The % binds
        // before the &.
        at = (at + 1234567 * 4096ull) % FILE_BYTES & ~4095ull;
    }
    uint32_t last = IoFileMarker(file, 0, nullptr);
    IoFileWait(file, last, EXE_INFINITE);
    IoFileClose(file, IO_FILE_DONT_TRUNCATE);
    state.SetBytesProcessed(int64_t(state.iterations()) * 4096);
}

void BM_FileRead4KiBSync_Pread(benchmark::State& state) {
    int fd = open(FilePath().c_str(), O_RDONLY);
    char buffer[4096];
    uint64_t at = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(pread(fd, buffer, sizeof(buffer), off_t(at)));
        // The same sequence as the executive's benchmark, so both read the same pages.
        at = (at + 1234567 * 4096ull) % FILE_BYTES & ~4095ull;
    }
    close(fd);
    state.SetBytesProcessed(int64_t(state.iterations()) * 4096);
}

// Wall time, because the calling thread's CPU time would leave out waiting and work done on other
// threads.
BENCHMARK(BM_FileRead1MiB_Executive)->UseRealTime();
BENCHMARK(BM_FileRead1MiB_Pread)->UseRealTime();
BENCHMARK(BM_FileRead4KiBSync_Executive)->UseRealTime();
BENCHMARK(BM_FileRead4KiBSync_Pread)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
