// The frame list with the natural-order sort: (a) 512 lines added in random
// order and laid out, beside a floor that sorts the same 512 names with
// std::stable_sort and the same comparison and stacks their rectangles in a
// loop (goal: within 20x of the floor, under 5 ms); (c) one line's resort
// after its name changed (goal: under 0.1 ms). In these the lines are plain
// frames of a fixed height whose names the bench keeps, so that no text is
// laid out. (b) One wheel notch over a scroll view around 512 selectable
// text lines on the tests' control rig (GL ES on llvmpipe): the smooth
// scroll settled, the layout pass (the page's offset queues every line) and
// the content step that rebuilds the shown lines' models (goal: under 1 ms,
// the list control's notch in CtlListBench is the one to set it beside).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <unordered_map>
#include <vector>

#include "Engine/Controls/Ctl.h"
#include "Engine/Frame/FrameInt.h"
#include "support/CtlFontRig.h"
#include "support/CtlRig.h"

namespace {

constexpr uint32_t kLines = 512;
constexpr float    kLineHeight = 20, kWidth = 400;

std::unordered_map<FrameId, const char16_t*> g_benchNames;
const char16_t*                              g_benchPending = nullptr;
uint64_t                                     g_benchCompares = 0;  // a count the machine's load leaves alone

int32_t RootProc(const FrameMsgHdr* hdr, uintptr_t w, uintptr_t l) {
    return FrameDefProc(hdr, w, l);
}

int32_t LineProc(const FrameMsgHdr* hdr, uintptr_t w, uintptr_t l) {
    switch (hdr->msgId) {
        case FRAME_MSG_CLASS_CREATE:
            *reinterpret_cast<FrameClassCreateParams*>(w)->baseProc = FrameBaseProc;
            return 0;
        case FRAME_MSG_CREATE:
            g_benchNames[hdr->frameId] = g_benchPending;
            break;
        case FRAME_MSG_MEASURE:
            *reinterpret_cast<const FrameMsgMeasure*>(w)->result = {kWidth, kLineHeight};
            return 0;
    }
    return FrameDefProc(hdr, w, l);
}

int32_t ByName(FrameId a, FrameId b) {
    ++g_benchCompares;
    return CtlTextNaturalCompare(g_benchNames[a], g_benchNames[b]) > 0;
}

std::vector<std::u16string> Names() {
    std::mt19937                rng(512);
    const char16_t*             prefixes[] = {u"item", u"line ", u"Zed", u"a"};
    const char16_t*             suffixes[] = {u"", u"b", u"c", u" x"};
    std::vector<std::u16string> names;
    for (uint32_t i = 0; i < kLines; ++i) {
        std::u16string n = prefixes[rng() % 4];
        for (char c : std::to_string(rng() % 1000))
            n.push_back(char16_t(c));
        names.push_back(n + suffixes[rng() % 4]);
    }
    return names;
}

struct Bench : CtlFontRig {
    FrameId root = 0;
    Bench() { root = FrameCreateInternal(nullptr, 0, 0, RootProc, 0, nullptr); }
    ~Bench() {
        if (root)
            FrameDestroyInternal(FrameLookup(root));
        g_benchNames.clear();
    }
    FrameId List() {
        FrameId list = FrameCreate(0, 0, 1, CtlFrameListProc, 0, nullptr);
        FrameSetRect(list, {0, 0}, {kWidth, kLines * kLineHeight});
        CtlFrameListSetSortHandler(list, ByName);
        return list;
    }
    static void Fill(FrameId list, const std::vector<std::u16string>& names) {
        for (uint32_t i = 0; i < names.size(); ++i) {
            g_benchPending = names[i].c_str();
            CtlFrameListAddItem(list, 0, i + 1, LineProc, 0);
        }
    }
};

void BM_FrameListAddInOrderAndLayOut(benchmark::State& state) {
    Bench                             b;
    const std::vector<std::u16string> names = Names();
    g_benchCompares                         = 0;
    for (auto _ : state) {
        FrameId list = b.List();
        Bench::Fill(list, names);
        FrameLayoutPass();
        state.PauseTiming();
        FrameDestroy(list);
        FrameReleaseFreedIds();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kLines);
    state.counters["compares"] = double(g_benchCompares) / double(state.iterations());
}
BENCHMARK(BM_FrameListAddInOrderAndLayOut)->Unit(benchmark::kMicrosecond);

void BM_ViewOf512LinesWheelNotch(benchmark::State& state) {
    CtlRig rig;
    if (!rig.Ready()) {
        state.SkipWithError("no GL device");
        return;
    }
    const CtlViewPageParams page{0, CtlFrameListSelectProc, 0};
    const FrameId view = FrameCreate(0, CTL_VIEW_STYLE_SCROLL_ON_RIGHT, 2, CtlViewProc, uintptr_t(&page), nullptr);
    FrameSetRect(view, {100, 100}, {kWidth, 300});
    CtlFrameListSetSortHandler(view, CtlTextSelectableSortHandler);
    const std::vector<std::u16string> names = Names();
    for (uint32_t i = 0; i < kLines; ++i)
        CtlTextSelectableSetUnencodedText(CtlFrameListAddItem(view, 0, i + 1, CtlTextSelectableProc, 0),
                                          names[i].c_str());
    rig.Step();
    rig.Step();
    FrameMouseMsg wheel{};
    uint32_t      turns = 0;
    for (auto _ : state) {
        // Down the page and back, one step a notch; the spring is given a
        // whole second, so that it settles in the one update.
        const float notch = (turns++ / 100) % 2 ? 120.0f : -120.0f;
        std::memcpy(&wheel.button, &notch, sizeof(notch));
        FrameMsgSend(FrameLookup(view), FRAME_MSG_MOUSE_WHEEL, reinterpret_cast<uintptr_t>(&wheel), 0);
        float second[2] = {1, 1};
        FrameMsgBroadcast(FRAME_MSG_UPDATE, reinterpret_cast<uintptr_t>(second), 0);
        FrameLayoutPass();
        FrameContentAdvance(0.016f);
    }
    CtlViewScrollData bar{};
    CtlViewGetVerticalScrollData(view, &bar);
    state.counters["position"] = double(bar.position);
    state.counters["range"]    = double(bar.rangeMax);
    state.SetLabel("goal: under 1 ms");
    FrameDestroy(view);
}
BENCHMARK(BM_ViewOf512LinesWheelNotch)->Unit(benchmark::kMicrosecond);

// The floor: the same names sorted stably with the same comparison, and their
// rectangles stacked from the top.
void BM_StableSortAndStackFloor(benchmark::State& state) {
    const std::vector<std::u16string> names = Names();
    std::vector<FrameRect>            rects(kLines);
    g_benchCompares = 0;
    for (auto _ : state) {
        std::vector<const std::u16string*> order;
        order.reserve(kLines);
        for (const std::u16string& n : names)
            order.push_back(&n);
        std::stable_sort(order.begin(), order.end(), [](const std::u16string* a, const std::u16string* b) {
            ++g_benchCompares;
            return CtlTextNaturalCompare(a->c_str(), b->c_str()) < 0;
        });
        float top = kLines * kLineHeight;
        for (uint32_t i = 0; i < kLines; ++i, top -= kLineHeight)
            rects[i] = {0, top - kLineHeight, kWidth, top};
        benchmark::DoNotOptimize(rects.data());
        benchmark::DoNotOptimize(order.data());
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kLines);
    state.counters["compares"] = double(g_benchCompares) / double(state.iterations());
}
BENCHMARK(BM_StableSortAndStackFloor)->Unit(benchmark::kMicrosecond);

// One line's name changes between the first and the last place and back.
void BM_FrameListResortOne(benchmark::State& state) {
    Bench                             b;
    const std::vector<std::u16string> names = Names();
    FrameId                           list  = b.List();
    Bench::Fill(list, names);
    FrameLayoutPass();
    const FrameId line  = CtlFrameListGetItemFrameId(list, kLines / 2);
    const char16_t* ends[2] = {u"\u0001first", u"\uFFFFlast"};
    uint32_t        k       = 0;
    for (auto _ : state) {
        g_benchNames[line] = ends[k++ & 1];
        CtlFrameListResortItem(list, int32_t(kLines / 2));
    }
}
BENCHMARK(BM_FrameListResortOne)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
