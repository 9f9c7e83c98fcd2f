// The frame system's message paths beside a floor of the same number of calls
// through a plain table of function pointers: a send through a chain of three
// classes (each passing the message on with FrameDefProc), and a broadcast to
// 1,000 subscribers. The goal is within 5x of the floor.
#include <benchmark/benchmark.h>

#include <vector>

#include "Engine/Frame/FrameInt.h"

namespace {

constexpr uint32_t MSG_BENCH   = FRAME_MSG_EX + 1;
constexpr int      SUBSCRIBERS = 1000;

int32_t s_sink;

// The chain A -> B -> C: every class hands the message on, the base answers.
int32_t ProcC(const FrameMsgHdr* hdr, uintptr_t wparam, uintptr_t) {
    return hdr->msgId == MSG_BENCH ? int32_t(wparam) + 1 : 0;
}
int32_t ProcB(const FrameMsgHdr* hdr, uintptr_t wparam, uintptr_t lparam) {
    if (hdr->msgId == FRAME_MSG_CLASS_CREATE)
        *reinterpret_cast<FrameClassCreateParams*>(wparam)->baseProc = ProcC;
    return FrameDefProc(hdr, wparam, lparam);
}
int32_t ProcA(const FrameMsgHdr* hdr, uintptr_t wparam, uintptr_t lparam) {
    if (hdr->msgId == FRAME_MSG_CLASS_CREATE)
        *reinterpret_cast<FrameClassCreateParams*>(wparam)->baseProc = ProcB;
    return FrameDefProc(hdr, wparam, lparam);
}

int32_t ProcCount(const FrameMsgHdr* hdr, uintptr_t, uintptr_t) {
    s_sink += int32_t(hdr->frameId);
    return 0;
}

// The floor: the same calls, each through a table entry, carrying the same
// three arguments.
struct FloorArgs {
    uint32_t frameId, msgId;
};
using FloorFn = int32_t (*)(const FloorArgs*, uintptr_t, uintptr_t);
int32_t FloorA(const FloorArgs*, uintptr_t, uintptr_t);
int32_t FloorB(const FloorArgs*, uintptr_t, uintptr_t);
int32_t FloorC(const FloorArgs*, uintptr_t, uintptr_t);
FloorFn s_floorChain[3] = {FloorA, FloorB, FloorC};

[[gnu::noinline]] int32_t FloorC(const FloorArgs*, uintptr_t wparam, uintptr_t) {
    return int32_t(wparam) + 1;
}
[[gnu::noinline]] int32_t FloorB(const FloorArgs* args, uintptr_t wparam, uintptr_t lparam) {
    return s_floorChain[2](args, wparam, lparam);
}
[[gnu::noinline]] int32_t FloorA(const FloorArgs* args, uintptr_t wparam, uintptr_t lparam) {
    return s_floorChain[1](args, wparam, lparam);
}
[[gnu::noinline]] int32_t FloorCount(const FloorArgs* args, uintptr_t, uintptr_t) {
    s_sink += int32_t(args->frameId);
    return 0;
}

struct Frames {
    Frames() { FrameCreateInternal(nullptr, 0, 0, nullptr, 0, nullptr); }
    ~Frames() {
        FrameDestroyInternal(FrameGetRoot());
        FrameReleaseFreedIds();
        FrameMsgReset();
    }
};

void BM_FrameSendThreeClasses(benchmark::State& state) {
    Frames  frames;
    FrameId f = FrameCreate(0, 0, 0, ProcA, 0, nullptr);
    uintptr_t w = 0;
    for (auto _ : state) {
        int32_t r = FrameSendMsg(f, MSG_BENCH, w, 0);
        benchmark::DoNotOptimize(r);
        w = uintptr_t(r) & 7;
    }
    state.SetItemsProcessed(int64_t(state.iterations()));
}

void BM_FloorThreeCalls(benchmark::State& state) {
    FloorArgs args{2, MSG_BENCH};
    uintptr_t w = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(args);
        int32_t r = s_floorChain[0](&args, w, 0);
        benchmark::DoNotOptimize(r);
        w = uintptr_t(r) & 7;
    }
    state.SetItemsProcessed(int64_t(state.iterations()));
}

void BM_FrameBroadcast1000(benchmark::State& state) {
    Frames frames;
    for (int i = 0; i < SUBSCRIBERS; ++i)
        FrameRegisterMsg(FrameCreate(0, 0, 0, ProcCount, 0, nullptr), MSG_BENCH);
    for (auto _ : state)
        FrameBroadcastMsg(MSG_BENCH, 0, 0);
    benchmark::DoNotOptimize(s_sink);
    state.SetItemsProcessed(int64_t(state.iterations()) * SUBSCRIBERS);
}

void BM_FloorCalls1000(benchmark::State& state) {
    std::vector<FloorFn>   table(SUBSCRIBERS, FloorCount);
    std::vector<FloorArgs> args(SUBSCRIBERS);
    for (int i = 0; i < SUBSCRIBERS; ++i)
        args[i] = {uint32_t(i + 2), MSG_BENCH};
    for (auto _ : state) {
        benchmark::DoNotOptimize(table.data());
        for (int i = 0; i < SUBSCRIBERS; ++i)
            table[i](&args[i], 0, 0);
    }
    benchmark::DoNotOptimize(s_sink);
    state.SetItemsProcessed(int64_t(state.iterations()) * SUBSCRIBERS);
}

}  // namespace

BENCHMARK(BM_FloorThreeCalls);
BENCHMARK(BM_FrameSendThreeClasses);
BENCHMARK(BM_FloorCalls1000);
BENCHMARK(BM_FrameBroadcast1000);
BENCHMARK_MAIN();
