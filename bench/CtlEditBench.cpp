// A character typed at the end of a multi-line edit of 10,000 characters and
// drawn again (the layout pass and the content step that rebuilds the edit),
// with font 0 of 16 units over DejaVu Sans (CtlFontRig). The whole
// text is laid out on each drawing; the goal is under 2 ms, and the 2,500 and
// 40,000-character runs beside it show the cost growing no worse than linearly.
#include <benchmark/benchmark.h>
#include <string>

#include "Engine/Controls/Ctl.h"
#include "Engine/Frame/FrameInt.h"
#include "support/CtlFontRig.h"

namespace {

int32_t EdBenchRootProc(const FrameMsgHdr* hdr, uintptr_t w, uintptr_t l) {
    return FrameDefProc(hdr, w, l);
}

// The edit over a text of `chars` characters, focused, the caret at the end.
struct EdBench : CtlFontRig {
    FrameId root = 0, edit = 0;
    explicit EdBench(uint32_t chars) {
        root = FrameCreateInternal(nullptr, 0, 0, EdBenchRootProc, 0, nullptr);
        edit = FrameCreate(root, CTL_EDIT_STYLE_MULTILINE, 1, CtlEditProc, 0, nullptr);
        FrameSetRect(edit, {100, 100}, {600, 400});
        static const char* const words[] = {"the", "quick", "brown", "fox", "jumps", "over", "a", "lazy", "dog,"};
        std::u16string           text;
        for (uint32_t i = 0; text.size() < chars; ++i) {
            for (const char* c = words[(i * 7 + i / 3) % std::size(words)]; *c; ++c)
                text += char16_t(*c);
            text += i % 40 == 39 ? u'\n' : u' ';
        }
        text.resize(chars);
        CtlEditSetText(edit, text.c_str());
        FrameSetKeyFocus(edit);
        uint32_t end[3] = {23, 0, 2};  // Ctrl+End
        FrameMsgSend(FrameLookup(edit), FRAME_MSG_KEY_DOWN, reinterpret_cast<uintptr_t>(end), 0);
        Draw();
    }
    ~EdBench() {
        if (root)
            FrameDestroyInternal(FrameLookup(root));
    }
    void Draw() {
        FrameLayoutPass();
        FrameContentAdvance(0.016f);
    }
};

void BM_CtlEditTypeAtEnd(benchmark::State& state) {
    EdBench  b(uint32_t(state.range(0)));
    uint32_t i = 0;
    for (auto _ : state) {
        // Type and take back, so that the text keeps its length.
        uint32_t ch[3] = {uint32_t(u'a' + i++ % 26), 0, 0};
        FrameMsgSend(FrameLookup(b.edit), FRAME_MSG_CHAR, reinterpret_cast<uintptr_t>(ch), 0);
        b.Draw();
        uint32_t back[3] = {18, 0, 0};
        FrameMsgSend(FrameLookup(b.edit), FRAME_MSG_KEY_DOWN, reinterpret_cast<uintptr_t>(back), 0);
        b.Draw();
    }
    state.counters["draws"] = benchmark::Counter(2, benchmark::Counter::kIsIterationInvariantRate);
}

}  // namespace

BENCHMARK(BM_CtlEditTypeAtEnd)->Arg(2500)->Arg(10000)->Arg(40000)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
