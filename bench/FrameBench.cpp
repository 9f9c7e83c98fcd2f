// The frame system's message paths beside a floor of the same number of calls
// through a plain table of function pointers: a send through a chain of three
// classes (each passing the message on with FrameDefProc), and a broadcast to
// 1,000 subscribers. The goal is within 5x of the floor. And the layout pass
// over a 4,000-frame tree after the root's tree was invalidated, beside a
// floor that computes the same anchored rects over a flat array (no messages,
// no queue); the goal is within 10x of that floor and under 2 ms.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <random>
#include <vector>

#include "Engine/Frame/FrameInt.h"
#include "support/FrameAnchorRef.h"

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

// ---- Layout --------------------------------------------------------------------

constexpr int LAYOUT_FRAMES = 4000;

struct TreeNode {
    int           parent;  // index, -1 under the root
    FramePosition pos;
};

std::vector<TreeNode> MakeTree() {
    std::mt19937                          rng(4000);
    std::uniform_real_distribution<float> word(1, 100);
    std::vector<TreeNode>                 nodes;
    for (int i = 0; i < LAYOUT_FRAMES; ++i) {
        // A bushy tree: most frames sit a few levels down.
        int      parent = i < 8 ? -1 : int(rng() % uint32_t(i));
        uint32_t flags  = (uint32_t(rng() % 16)) << 1;
        float    x0 = word(rng), y0 = word(rng);
        FramePosition pos{flags, x0, y0, x0 + word(rng), y0 + word(rng)};
        if ((flags & FRAME_ANCHOR_RIGHT) && !(flags & FRAME_ANCHOR_LEFT))
            std::swap(pos.x0, pos.x1);
        if ((flags & FRAME_ANCHOR_TOP) && !(flags & FRAME_ANCHOR_BOTTOM))
            std::swap(pos.y0, pos.y1);
        nodes.push_back({parent, pos});
    }
    return nodes;
}

void BM_FrameLayoutPass4000(benchmark::State& state) {
    Frames frames;
    FrameSetScreenSize(1920, 1080, 1.0f);
    std::vector<FrameId> ids;
    for (const TreeNode& n : MakeTree()) {
        FrameId id = FrameCreate(n.parent < 0 ? 0 : ids[size_t(n.parent)], 0, 0, nullptr, 0, nullptr);
        FrameSetPosition(id, &n.pos);
        ids.push_back(id);
    }
    FrameLayoutPass();
    for (auto _ : state) {
        FrameInvalidateTree(FrameGetRoot());
        FrameLayoutPass();
    }
    benchmark::DoNotOptimize(FrameGetOuterRect(ids.back()));
    state.SetItemsProcessed(int64_t(state.iterations()) * LAYOUT_FRAMES);
}

void BM_FloorAnchoredRects4000(benchmark::State& state) {
    std::vector<TreeNode>  nodes = MakeTree();
    std::vector<FrameRect> rects(nodes.size());
    for (auto _ : state) {
        benchmark::DoNotOptimize(nodes.data());
        for (size_t i = 0; i < nodes.size(); ++i) {
            FrameRect parent = nodes[i].parent < 0 ? FrameRect{0, 0, 1920, 1080} : rects[size_t(nodes[i].parent)];
            rects[i]         = FrameAnchorRef(nodes[i].pos, parent);
        }
        benchmark::DoNotOptimize(rects.data());
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * LAYOUT_FRAMES);
}

}  // namespace

BENCHMARK(BM_FloorAnchoredRects4000);
BENCHMARK(BM_FrameLayoutPass4000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FloorThreeCalls);
BENCHMARK(BM_FrameSendThreeClasses);
BENCHMARK(BM_FloorCalls1000);
BENCHMARK(BM_FrameBroadcast1000);
BENCHMARK_MAIN();
