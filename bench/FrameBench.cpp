// The frame system's message paths beside a floor of the same number of calls
// through a plain table of function pointers: a send through a chain of three
// classes (each passing the message on with FrameDefProc), and a broadcast to
// 1,000 subscribers. The goal is within 5x of the floor. Release builds are
// link-time optimised, so FrameSendMsg is inlined into this loop and
// FrameDefProc into the class procs: the send makes 3 calls and 3 returns.
// Send/floor, eight rounds of medians of 15 interleaved repetitions on one
// core (load 0.2 to 17): 3.6 to 4.6, median 3.9; the broadcast 3.2 to 4.3. Without that
// optimisation the send read 4.9 to 5.4, median 5.2. The pass-on copies id
// and message as one word, as FrameMsgDeliver stores them (optimised at link
// time, g++ had paired them in a vector register). And the layout pass over a
// 4,000-frame tree after the root's tree was invalidated, beside a floor that
// computes the same anchored rects over a flat array (no messages, no queue);
// the goal is within 10x of that floor and under 2 ms. And one directional
// navigation of the gamepad cursor over 1,000 navigable frames; the goal is
// under 0.5 ms.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <vector>

#include "Engine/Event/EvtInput.h"
#include "Engine/Frame/FrameInt.h"
#include "Engine/Gr/Gles3/GlBind.h"
#include "content/ContentUiArt.h"
#include "support/FrameAnchorRef.h"
#include "support/FrameRig.h"
#include "support/GlSceneFloor.h"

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
    // The table's address escapes: else the compiler, seeing that nothing
    // writes it, calls its entries directly, none through the table.
    benchmark::DoNotOptimize(s_floorChain);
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

// ---- Mouse hit test --------------------------------------------------------------
//
// A mouse move over the 4,000-frame layout tree: the hit test walks the draw
// list front to back (asking each frame whose clip holds the point through
// messages 23 and 22) and the hover moves, beside a floor that scans a plain
// array of the same rectangles, front to back, with the same clip test. Goal
// within 3 x, on the tree as laid out (frames without procedures); the same
// tree with a procedure on every frame shows what the messages cost.

constexpr uint32_t MOUSE_POINTS = 64;

std::vector<FramePoint> MousePoints() {
    std::mt19937                          rng(96);
    std::uniform_real_distribution<float> x(0, 1920), y(0, 1080);
    std::vector<FramePoint>               points;
    for (uint32_t i = 0; i < MOUSE_POINTS; ++i)
        points.push_back({x(rng), y(rng)});
    return points;
}

// A procedure that hears every message and handles none.
int32_t ProcPass(const FrameMsgHdr* hdr, uintptr_t wparam, uintptr_t lparam) {
    return FrameDefProc(hdr, wparam, lparam);
}

struct MouseTree {
    explicit MouseTree(FrameProc proc = nullptr) {
        FrameSetScreenSize(1920, 1080, 1.0f);
        for (const TreeNode& n : MakeTree()) {
            FrameId id = FrameCreate(n.parent < 0 ? 0 : ids[size_t(n.parent)], 0, 0, proc, 0, nullptr);
            FrameSetPosition(id, &n.pos);
            ids.push_back(id);
        }
        FrameLayoutPass();
    }
    Frames               frames;
    std::vector<FrameId> ids;
};

// state.range(0): 1 when every frame has a procedure, so that each frame whose
// clip holds the point hears 23 (and 22 when inside); 0 for the plain tree,
// whose frames have none and so hear nothing.
void BM_FrameMouseMove4000(benchmark::State& state) {
    MouseTree               tree(state.range(0) ? ProcPass : nullptr);
    std::vector<FramePoint> points = MousePoints();
    uint32_t                i      = 0;
    for (auto _ : state) {
        FramePoint     p = points[i++ % MOUSE_POINTS];
        EvtOsMouseData d{EVT_OS_NO_BUTTON, 0, p.x / 1920, p.y / 1080, 0, 0};
        uint32_t       consumed = 0;
        EvtMsg         msg{0, EVENT_MOUSE_MOVE, sizeof(d), &consumed, nullptr};
        FrameRouteInput(msg, &d);
    }
    benchmark::DoNotOptimize(FrameGetMouseFocus());
    state.SetItemsProcessed(int64_t(state.iterations()));
}

void BM_FloorMouseScan4000(benchmark::State& state) {
    std::vector<FrameRect> clips, outers;
    {
        MouseTree     tree;
        uint32_t      count = 0;
        Frame* const* list  = FrameGetDrawList(&count);
        for (uint32_t k = 0; k < count; ++k) {
            clips.push_back(FrameClippedTo(list[k]));
            outers.push_back(list[k]->rect.outer);
        }
    }
    auto inside = [](const FrameRect& r, FramePoint p) {
        return r.left <= p.x && p.x < r.right && r.bottom <= p.y && p.y < r.top;
    };
    std::vector<FramePoint> points = MousePoints();
    uint32_t                i      = 0;
    state.counters["frames"] = double(clips.size());
    for (auto _ : state) {
        FramePoint p   = points[i++ % MOUSE_POINTS];
        size_t     hit = clips.size();
        benchmark::DoNotOptimize(clips.data());
        for (size_t k = clips.size(); k-- > 0;)
            if (inside(clips[k], p) && inside(outers[k], p)) {
                hit = k;
                break;
            }
        benchmark::DoNotOptimize(hit);
    }
    state.SetItemsProcessed(int64_t(state.iterations()));
}

// ---- Drawing -------------------------------------------------------------------
//
// A tree of 4,000 frames at 1280 x 720 on llvmpipe (single-threaded, as
// EngineSceneBench): 40 panels, each with its fill and a sliced border, and
// 99 children each: fills, art quads and image-list cells, a third of each.
// (a) The unchanged replay (tick, render, the frame's GL work finished),
// beside the floor: the same frame's draws written down once and drawn again
// by a plain GL ES 3 program (support/GlSceneFloor). Goal within 1.3 x.
// (b) A full rebuild after the root's layout is invalidated: the layout
// pass, every layer of every frame, the draw list and the commands (no GL
// drawing). Goal under 8 ms. (c) One frame's layer invalidated and the
// commands rebuilt; its art quad shows another cell each time, so that the
// layer really changes. Goal under 5 % of (b).

constexpr uint32_t DRAW_PANELS   = 40;
constexpr uint32_t DRAW_CHILDREN = 99;

uint32_t BenchTexel(uint32_t x, uint32_t y) {
    return ContentUiArtTexel(CONTENT_UI_ART_ATLAS, x, y);
}

// The tree's class: a panel whose base is FrameBaseProc (its fill on layer
// 0) and whose content the frame's create parameter chooses: a panel's
// sliced border, a child's fill, art quad or image-list cell. It keeps no
// record of the messages it gets (the tests' panels log every rebuild).
const std::u16string* s_benchArt;
HFrameImageList       s_benchList;
uint32_t              s_benchTurn;  // added to every cell number (the layer change turns it)
constexpr uintptr_t   BENCH_PANEL = 1u << 16;

int32_t BenchPanelProc(const FrameMsgHdr* hdr, uintptr_t w, uintptr_t l) {
    switch (hdr->msgId) {
        case FRAME_MSG_CLASS_CREATE:
            *reinterpret_cast<FrameClassCreateParams*>(w)->baseProc = FrameBaseProc;
            return 0;
        case FRAME_MSG_CREATE: *hdr->param = *reinterpret_cast<const uintptr_t*>(w); break;
        case FRAME_MSG_ADD_FILL: {
            const uintptr_t what = *hdr->param;
            if (!(what & BENCH_PANEL) && (what >> 8 & 0xFF) && !reinterpret_cast<const FrameMsgAddFill*>(w)->kind)
                return 0;
            break;
        }
        case FRAME_MSG_CONTENT_REBUILD: {
            const auto&     m    = *reinterpret_cast<const FrameMsgContentRebuild*>(w);
            const uintptr_t what = *hdr->param;
            const uint32_t  kind = uint32_t(what >> 8 & 0xFF), c = uint32_t(what & 0xFF) + s_benchTurn;
            const FrameId   f    = hdr->frameId;
            if (what & BENCH_PANEL)
                FrameContentAddArtSliced(f, m.content, {16, 8, 16, 8}, s_benchArt->c_str(), {64, 32}, 0, 0, 2, nullptr);
            else if (kind == 1)
                FrameContentAddArt(f, m.content, s_benchArt->c_str(), {64, 32}, {16 * (c % 4), 16 * (c / 4 % 2)},
                                   {16, 16}, 0, 0, 4, nullptr);
            else if (kind == 2)
                FrameContentAddImage(f, m.content, s_benchList, c % 8, 4, nullptr);
            return 0;
        }
    }
    return FrameDefProc(hdr, w, l);
}

FrameId BenchPanel(FrameId parent, float x, float y, float w, float h, uintptr_t what) {
    FrameId id = FrameCreate(parent, 0, 0, BenchPanelProc, what, nullptr);
    FrameSetRect(id, {x, y}, {w, h});
    return id;
}

struct DrawTree {
    DrawTree() : rig(1280, 720) {
        if (!rig.Ready()) {
            std::fprintf(stderr, "no GL ES device\n");
            std::exit(1);
        }
        art  = rig.Art("Bench.dds", 64, 32, BenchTexel);
        list = FrameImageListCreateFromArt(GR_FORMAT_ARGB_8888, 0, 0, {16, 16}, {64, 32}, art.c_str(), 8);
        s_benchArt  = &art;
        s_benchList = list;
        for (uint32_t p = 0; p < DRAW_PANELS; ++p) {
            const float px = 160.0f * float(p % 8), py = 144.0f * float(p / 8);
            FrameId     panel = BenchPanel(0, px + 2, py + 2, 156, 140, BENCH_PANEL);
            for (uint32_t c = 0; c < DRAW_CHILDREN; ++c) {
                const float cx = 8.0f + 13 * float(c % 11), cy = 8.0f + 14 * float(c / 11);
                FrameId child = BenchPanel(panel, cx, cy, 12, 12, uintptr_t(c % 3) << 8 | c);
                if (p == DRAW_PANELS / 2 && c == DRAW_CHILDREN / 2)
                    changing = child;
            }
        }
        rig.SettledFrame();
    }
    ~DrawTree() { FrameImageListDestroy(list); }
    FrameRig        rig;
    std::u16string  art;
    HFrameImageList list     = nullptr;
    FrameId         changing = 0;
};

DrawTree& Tree() {
    static DrawTree tree;
    return tree;
}

void BM_FrameReplay4000(benchmark::State& state) {
    DrawTree& t = Tree();
    for (auto _ : state) {
        t.rig.Step();
        glFinish();
    }
    uint32_t count = 0;
    FrameCacheCommands(&count);
    state.counters["commands"] = double(count);
    FrameCacheModelPool(&count);
    state.counters["models"] = double(count);
}

void BM_FloorReplay4000(benchmark::State& state) {
    DrawTree&                t = Tree();
    std::vector<GlFloorDraw> draws;
    {
        GlSceneCapture capture(IGrDeviceFromHandle(t.rig.device)->m_id);
        t.rig.Step();
        draws = capture.draws;
    }
    GlSceneFloor floor(draws);
    for (auto _ : state) {
        floor.Draw(0xFF000000);
        glFinish();
    }
    state.counters["draws"]     = double(draws.size());
    state.counters["triangles"] = double(floor.Triangles());
}

void BM_FrameRebuild4000(benchmark::State& state) {
    Tree();
    for (auto _ : state) {
        FrameInvalidateTree(FrameGetRoot());
        FrameCacheInvalidate();
        FrameLayoutPass();
        FrameContentAdvance(0);
        FrameCacheRebuild();
    }
}

void BM_FrameLayerChange(benchmark::State& state) {
    DrawTree& t = Tree();
    for (auto _ : state) {
        s_benchTurn ^= 1;
        FrameContentClearLayers(t.changing, 0x10);
        FrameContentAdvance(0);
        FrameCacheRebuild();
    }
}

// 1,000 navigable frames in a grid under one cursor user, over the drawing
// bench's tree (one rig at a time), the cursor on the grid's middle.
void BM_FrameGamepadNavigate1000(benchmark::State& state) {
    DrawTree&      t   = Tree();
    std::u16string art = t.rig.Art("cursor.dds", 32, 32, [](uint32_t, uint32_t) { return 0xFFFFFFFFu; });
    FrameEnableGamepad();
    FrameSetGamepadCursor(art.c_str(), {32, 32}, {0, 0}, 16);
    FrameId user = FrameCreate(0, 0, 77, FrameDefProc, 0, nullptr);
    FrameSetRect(user, {0, 0}, {1280, 720});
    FrameSetMouseFlags(user, 0, ~0u);
    FrameId middle = 0;
    for (uint32_t i = 0; i < 1000; ++i) {
        FrameId f = FrameCreate(user, 0, i, FrameDefProc, 0, nullptr);
        FrameSetRect(f, {4.0f + 31 * float(i % 40), 4.0f + 28 * float(i / 40)}, {27, 24});
        FrameSetGamepadFlags(f, FRAME_GAMEPAD_NAVIGABLE, 0);
        if (i == 12 * 40 + 20)
            middle = f;
    }
    FrameGamepadAddTarget(user);
    FrameSetGamepadActive(true, 0);
    t.rig.Step();
    FrameRect r = FrameGetContentRect(middle);
    FrameGamepadMoveCursor({(r.left + r.right) / 2, (r.bottom + r.top) / 2});
    t.rig.Step();
    if (FrameGetMouseFocus() != middle)
        state.SkipWithError("the cursor does not hover the middle frame");
    // The hover moves only in a tick: every navigation starts from the middle.
    for (auto _ : state)
        benchmark::DoNotOptimize(FrameGamepadNavigate(1));
}

}  // namespace

BENCHMARK(BM_FloorAnchoredRects4000);
BENCHMARK(BM_FrameLayoutPass4000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FloorMouseScan4000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FrameMouseMove4000)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FloorThreeCalls);
BENCHMARK(BM_FrameSendThreeClasses);
BENCHMARK(BM_FloorCalls1000);
BENCHMARK(BM_FrameBroadcast1000);
// The drawing rows last: their tree (and its root) lives until the end.
BENCHMARK(BM_FloorReplay4000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FrameReplay4000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FrameRebuild4000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FrameLayerChange)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FrameGamepadNavigate1000)->Unit(benchmark::kMicrosecond);
BENCHMARK_MAIN();
