// FrameMeasureText of a 20,000-character English paragraph and of a Japanese
// one (in the box face) in a 400-unit column, beside a floor of ICU's line
// break iterator over the same text plus one GrFontMeasure per break segment.
// The goal is within 1.5x of the floor. FrameLayoutText building the line
// models of the same text (on the null device) is reported beside them.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include <unicode/brkiter.h>
#include <unicode/locid.h>
#include <unicode/unistr.h>

#include "Engine/Frame/FrameInt.h"
#include "support/CtlFontRig.h"

namespace {

constexpr uint32_t kChars  = 20000;
constexpr float    kColumn = 400;

int32_t Proc(const FrameMsgHdr* hdr, uintptr_t w, uintptr_t l) {
    return FrameDefProc(hdr, w, l);
}

std::u16string Wide(const std::string& s) {
    return std::u16string(s.begin(), s.end());
}

// A frame system on a context of its own with the null device, and font 0
// of 16 units over DejaVu Sans and the box face (CtlFontRig).
struct Bench : CtlFontRig {
    FrameId        root = 0;
    std::u16string english, japanese;

    Bench() : CtlFontRig(SANS_AND_BOX) {
        root = FrameCreateInternal(nullptr, 0, 0, Proc, 0, nullptr);

        static const char* const words[] = {"the", "quick", "brown", "fox", "jumps", "over", "a", "lazy",
                                            "dog,", "while", "travellers", "rest."};
        for (uint32_t i = 0; english.size() < kChars; ++i) {
            english += Wide(words[(i * 7 + i / 3) % std::size(words)]);
            english += u' ';
        }
        english.resize(kChars);
        static const char16_t punct[] = {0x3001, 0x3002, 0x300C, 0x300D};
        uint32_t              seed    = 91;
        while (japanese.size() < kChars) {
            seed = seed * 1664525u + 1013904223u;
            japanese += (seed >> 24) % 9 == 0 ? punct[(seed >> 8) % 4] : char16_t(0x3042 + (seed >> 16) % 80);
        }
    }
    ~Bench() {
        if (root)
            FrameDestroyInternal(FrameLookup(root));
    }
    const std::u16string& Text(int which) const { return which ? japanese : english; }
};

void BM_FrameMeasureText(benchmark::State& state) {
    Bench                 b;
    const std::u16string& text = b.Text(int(state.range(0)));
    uint32_t              chars = 0;
    for (auto _ : state) {
        FrameTextParams p{FRAME_TEXT_PARAM_CHARS, nullptr, &chars, nullptr, nullptr};
        FrameSize size = FrameMeasureText(b.root, text.c_str(), uint32_t(text.size()), {0, 0, kColumn, 1e7f}, 0, 0,
                                          0, &p);
        benchmark::DoNotOptimize(size);
    }
    if (chars != text.size())
        state.SkipWithError("not every character was laid out");
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(text.size()));
}
BENCHMARK(BM_FrameMeasureText)->Arg(0)->Arg(1)->ArgName("japanese")->Unit(benchmark::kMicrosecond);

// The floor: the break positions by ICU and a width for each segment.
void BM_IcuBreakAndMeasureFloor(benchmark::State& state) {
    Bench                 b;
    const std::u16string& text = b.Text(int(state.range(0)));
    UErrorCode            status = U_ZERO_ERROR;
    std::unique_ptr<icu::BreakIterator> it(icu::BreakIterator::createLineInstance(icu::Locale("ja@lb=strict"), status));
    if (U_FAILURE(status)) {
        state.SkipWithError("no ICU line breaker");
        return;
    }
    FrameFontInfo             font = FrameFontGet(0);
    const icu::UnicodeString  u(text.data(), int32_t(text.size()));
    for (auto _ : state) {
        it->setText(u);
        float   total = 0;
        int32_t start = it->first();
        for (int32_t end = it->next(); end != icu::BreakIterator::DONE; start = end, end = it->next()) {
            float width = 0;
            GrFontMeasure(font.font, text.data() + start, uint32_t(end - start), 1e9f, font.height, 0, nullptr,
                          &width);
            total += width;
        }
        benchmark::DoNotOptimize(total);
    }
    GrFontClose(font.font);
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(text.size()));
}
BENCHMARK(BM_IcuBreakAndMeasureFloor)->Arg(0)->Arg(1)->ArgName("japanese")->Unit(benchmark::kMicrosecond);

void BM_FrameLayoutTextModels(benchmark::State& state) {
    Bench                 b;
    const std::u16string& text = b.Text(int(state.range(0)));
    std::vector<HGrModel> models;
    for (auto _ : state) {
        FrameLayoutText(b.root, text.c_str(), uint32_t(text.size()), {0, 0, kColumn, 1e7f}, 0, 0, 0, 0, nullptr,
                        &models);
        state.PauseTiming();
        for (HGrModel m : models)
            GrModelClose(m);
        models.clear();
        GrFontEndFrame();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(text.size()));
}
BENCHMARK(BM_FrameLayoutTextModels)->Arg(0)->Arg(1)->ArgName("japanese")->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
