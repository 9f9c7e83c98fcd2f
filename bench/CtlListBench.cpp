// The list control on the tests' control rig (GL ES on llvmpipe, the content
// set's fonts and strings): a list of 512 rows of three decoded columns.
// (a) One wheel notch laid out and drawn: the layout pass and the content
// step that rebuilds the shown rows' models (goal: under 1 ms). (b) 512 rows
// inserted, their texts decoded, and the first layout and draw (goal: under
// 20 ms). Beside them a floor: the texts of the rows one list page shows,
// laid out straight into models with FrameLayoutText, which is what the notch
// cannot do without.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "Engine/Controls/Ctl.h"
#include "Engine/Frame/FrameInt.h"
#include "support/CtlRig.h"

namespace {

constexpr uint32_t kRows = 512, kColumns = 3;
constexpr float    kWidth = 600, kHeight = 400;

std::vector<std::u16string> BenchTexts() {
    std::vector<std::u16string> texts;
    const char* words[] = {"Warrior", "Ranger", "Monk", "Necromancer", "Mesmer", "Elementalist"};
    for (uint32_t r = 0; r < kRows; ++r)
        for (uint32_t c = 0; c < kColumns; ++c) {
            const std::string s = std::string(words[(r + c) % 6]) + " " + std::to_string(r * 7 + c);
            texts.emplace_back(s.begin(), s.end());
        }
    return texts;
}

struct ListBench {
    CtlRig                      rig;
    std::vector<std::u16string> texts = BenchTexts();
    std::vector<std::u16string> coded;

    ListBench() {
        for (const std::u16string& t : texts)
            coded.emplace_back(TextEncodeStringParams(65820, 7, t.c_str(), 0));
    }
    FrameId Make() {
        static const float widths[2] = {0.5f, 0.25f};
        const CtlListCreate create{kColumns, widths, nullptr};
        FrameId list = FrameCreate(0, 0, 1, CtlListProc, uintptr_t(&create), nullptr);
        FrameSetRect(list, {100, 100}, {kWidth, kHeight});
        return list;
    }
    void Fill(FrameId list) {
        for (uint32_t r = 0; r < kRows; ++r) {
            CtlListItem cells[kColumns] = {};
            for (uint32_t c = 0; c < kColumns; ++c) {
                cells[c].fieldMask = CtlListItem::FIELD_TEXT;
                cells[c].text      = coded[r * kColumns + c].c_str();
            }
            CtlListInsertRow(list, cells);
        }
    }
    // The frame system's part of a frame: layout, then content rebuilt.
    static void LayOutAndDraw() {
        FrameLayoutPass();
        FrameContentAdvance(0.016f);
    }
};

void BM_ListWheelNotch(benchmark::State& state) {
    ListBench b;
    if (!b.rig.Ready()) {
        state.SkipWithError("no GL device");
        return;
    }
    FrameId list = b.Make();
    b.Fill(list);
    b.rig.Step();
    b.rig.Step();
    float         notch = -120;
    FrameMouseMsg wheel{};
    uint32_t      turns = 0;
    for (auto _ : state) {
        // Down the list and back, one row a notch.
        notch = (turns++ / 100) % 2 ? 120.0f : -120.0f;
        std::memcpy(&wheel.button, &notch, sizeof(notch));
        FrameMsgSend(FrameLookup(list), FRAME_MSG_MOUSE_WHEEL, reinterpret_cast<uintptr_t>(&wheel), 0);
        ListBench::LayOutAndDraw();
    }
    state.counters["top"] = double(CtlListGetTopRow(list));
    state.SetLabel("goal: under 1 ms");
}
BENCHMARK(BM_ListWheelNotch)->Unit(benchmark::kMicrosecond);

void BM_ListInsert512AndFirstDraw(benchmark::State& state) {
    ListBench b;
    if (!b.rig.Ready()) {
        state.SkipWithError("no GL device");
        return;
    }
    for (auto _ : state) {
        FrameId list = b.Make();
        b.Fill(list);
        ListBench::LayOutAndDraw();
        state.PauseTiming();
        if (CtlListGetRowCount(list) != kRows)
            state.SkipWithError("rows missing");
        FrameDestroy(list);
        b.rig.Step();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kRows);
    state.SetLabel("goal: under 20 ms");
}
BENCHMARK(BM_ListInsert512AndFirstDraw)->Unit(benchmark::kMillisecond);

// The floor: one page's texts (as many rows as the list shows) laid out into
// models directly, with no list around them.
void BM_PageOfTextsFloor(benchmark::State& state) {
    ListBench b;
    if (!b.rig.Ready()) {
        state.SkipWithError("no GL device");
        return;
    }
    const float   lh    = FrameTextStyleGetHeight(0);
    const uint32_t rows = uint32_t(kHeight / lh);
    FrameId       frame = FrameCreate(0, 0, 2, CtlTextProc, 0, nullptr);
    for (auto _ : state) {
        std::vector<HGrModel> models;
        for (uint32_t r = 0; r < rows; ++r)
            for (uint32_t c = 0; c < kColumns; ++c)
                FrameLayoutText(frame, b.texts[r * kColumns + c].c_str(), FRAME_TEXT_ALL, {0, 0, kWidth / 3, lh}, 0,
                                FRAME_TEXT_STYLE_DEFAULT, 0, 0, nullptr, &models);
        for (HGrModel m : models)
            HandleClose(HandleRecOf(m));
    }
    state.counters["rows"] = double(rows);
}
BENCHMARK(BM_PageOfTextsFloor)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
