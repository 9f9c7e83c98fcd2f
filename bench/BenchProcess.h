// What the scene benchmarks share: the clocks they read, and the fresh
// process of a cold load (this program run again with one argument, its
// archive dropped from the page cache first).
#pragma once
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

#include "support/Spawn.h"

extern char** environ;

inline double BenchNow() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

inline double BenchThreadCpu() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

// This process's peak resident size in MB.
inline double BenchPeakRssMb() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_maxrss) / 1024;  // KiB on Linux
}

// The frame row of a scene benchmark: each frame timed, then a floor frame
// outside the timing, so that "x_floor_cpu" and "x_floor_wall" (the frame's
// times over the floor's) see the same load on a shared machine.
template <typename Frame, typename Floor>
void BenchFramesBesideFloor(benchmark::State& state, Frame frame, Floor floor) {
    double frameCpu = 0, frameWall = 0, floorCpu = 0, floorWall = 0;
    for (auto _ : state) {
        double cpu = BenchThreadCpu(), wall = BenchNow();
        frame();
        frameCpu += BenchThreadCpu() - cpu;
        frameWall += BenchNow() - wall;
        state.PauseTiming();
        cpu = BenchThreadCpu(), wall = BenchNow();
        floor();
        floorCpu += BenchThreadCpu() - cpu;
        floorWall += BenchNow() - wall;
        state.ResumeTiming();
    }
    state.counters["x_floor_cpu"]  = frameCpu / floorCpu;
    state.counters["x_floor_wall"] = frameWall / floorWall;
}

// Writes the file out and asks the kernel to drop its pages; false when it
// cannot be opened.
inline bool BenchDropFromCache(const std::string& path) {
    const int fd = open(path.c_str(), O_RDONLY);
    if (fd < 0)
        return false;
    fdatasync(fd);
    posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
    close(fd);
    return true;
}

// This program run again with `argument` alone: its standard output, and
// false when it could not start or did not end with 0.
inline bool BenchRunSelf(const std::string& argument, std::string* out) {
    int pipes[2];
    if (pipe2(pipes, O_CLOEXEC) != 0)
        return false;
    char        self[] = "/proc/self/exe";
    std::string arg    = argument;
    char*       argv[] = {self, arg.data(), nullptr};
    const int   pid    = SpawnChild(argv, environ, -1, pipes[1], -1);
    close(pipes[1]);
    if (pid <= 0) {
        close(pipes[0]);
        return false;
    }
    out->clear();
    char buffer[512];
    for (ssize_t got; (got = read(pipes[0], buffer, sizeof(buffer))) > 0;)
        out->append(buffer, size_t(got));
    close(pipes[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// A scene benchmark's main: the fresh process of a cold load when an
// argument starts with `coldFlag` (nothing compiled before it: no shader
// from Mesa's disk cache), else the rows and then `atEnd`. llvmpipe on the
// measured thread unless LP_NUM_THREADS says otherwise.
inline int BenchSceneMain(int argc, char** argv, const char coldFlag[], int (*coldChild)(const std::string& path),
                          void (*atEnd)()) {
    setenv("LP_NUM_THREADS", "0", 0);
    for (int i = 1; i < argc; ++i)
        if (!std::strncmp(argv[i], coldFlag, std::strlen(coldFlag))) {
            setenv("MESA_SHADER_CACHE_DISABLE", "true", 1);
            return coldChild(argv[i] + std::strlen(coldFlag));
        }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    atEnd();
    return 0;
}
