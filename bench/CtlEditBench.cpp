// A character typed at the end of a multi-line edit of 10,000 characters and
// drawn again (the layout pass and the content step that rebuilds the edit),
// on the null device with font 0 of 16 units over DejaVu Sans. The whole
// text is laid out on each drawing; the goal is under 2 ms, and the 2,500 and
// 40,000-character runs beside it show the cost growing no worse than linearly.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "Base/Rtl/Prop.h"
#include "Engine/Controls/Ctl.h"
#include "Engine/Frame/FrameInt.h"
#include "Engine/Gr/GrDevice.h"
#include "content/ContentFontUi.h"

namespace {

constexpr uint32_t kHeight = 16;

int32_t EdBenchRootProc(const FrameMsgHdr* hdr, uintptr_t w, uintptr_t l) {
    return FrameDefProc(hdr, w, l);
}

struct EdBench {
    PropContext* context = nullptr;
    HGrDevice    device  = nullptr;
    FrameId      root = 0, edit = 0;
    std::string  dir;
    explicit EdBench(uint32_t chars) {
        context = PropContextCreate(PROP_CONTEXT_INTERACTIVE);
        PropContextSet(context);
        device      = GrDeviceCreate(0, 0, nullptr);
        char temp[] = "/tmp/kv-editbench-XXXXXX";
        if (!mkdtemp(temp))
            return;
        dir = temp;
        ContentBytes bytes;
        ContentFontWriteSans(0x21, 0x7F, kHeight, &bytes);
        ContentSaveFile(dir + "/a.fnt", bytes.data(), bytes.size());
        const std::string    path(dir + "/a.fnt");
        const std::u16string a(path.begin(), path.end());
        const char16_t*      names[]  = {a.c_str()};
        const FrameFontRange ranges[] = {{0x21, 0x7F}};
        FrameFontRegister(0, 0, 0, 0, {kHeight, kHeight}, 1, names, ranges, 0);
        FrameSetScreenSize(1280, 720, 1.0f);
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
        FrameFontReset();
        FrameReleaseFreedIds();
        FrameMsgReset();
        if (device)
            GrDeviceClose(device);
        PropContextSet(nullptr);
        PropContextDestroy(context);
        if (!dir.empty()) {
            std::remove((dir + "/a.fnt").c_str());
            rmdir(dir.c_str());
        }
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
