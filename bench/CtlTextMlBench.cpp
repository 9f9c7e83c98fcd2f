// The marked-up text of 30,000 characters (colours, bold, lists, an anchor
// every few lines, a few floating pictures) in a 500-unit column: the
// measuring walk and the walk that builds the text's models, beside the floor
// of FrameMeasureText and FrameLayoutText over the same text with its tags
// removed, in one call. The goal is within 2x of the floor. Beside them, the
// children's layout of a text with 500 anchors (a text button per piece),
// with a goal under 10 ms. The null device and DejaVu Sans at 16 units
// (CtlFontRig).
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "Engine/Controls/Ctl.h"
#include "Engine/Controls/CtlMarkup.h"
#include "Engine/Frame/FrameInt.h"
#include "Engine/Text/Text.h"
#include "support/CtlFontRig.h"

namespace {

constexpr uint32_t kChars  = 30000;
constexpr float    kColumn = 500;
constexpr float    kTall   = 1e7f;
constexpr uint32_t kHeight = CtlFontRig::kFontHeight;

int32_t Proc(const FrameMsgHdr* hdr, uintptr_t w, uintptr_t l) {
    return FrameDefProc(hdr, w, l);
}

std::u16string Wide(const std::string& s) {
    return std::u16string(s.begin(), s.end());
}

struct Bench : CtlFontRig {
    FrameId        root = 0;
    std::u16string marked, plain, anchors;

    Bench() {
        TextSetDownloadFunc(nullptr, TEXT_STRINGS_PER_FILE);
        // A string file that never comes: a coded text's decoding waits, and
        // the decoded text is handed over by hand.
        const char16_t* files[] = {u"/nonexistent/kv-markup-strings.bin"};
        TextSetLanguageFiles(0, 1, files);
        TextSetLanguage(0);
        FrameTextStyleRegister(0, 0, 0, 0xFFF0F0F0, u"Body");
        root = FrameCreateInternal(nullptr, 0, 0, Proc, 0, nullptr);

        static const char* const words[] = {"the", "quick", "brown", "fox", "jumps", "over", "a", "lazy",
                                            "dog,", "while", "travellers", "rest."};
        // Each piece is a tagged run and its plain text.
        for (uint32_t i = 0; plain.size() < kChars; ++i) {
            std::string w = words[(i * 7 + i / 3) % std::size(words)];
            std::string tagged = w;
            switch (i % 53) {
                case 5: tagged = "<c=@Quest>" + w + "</c>"; break;
                case 11: tagged = "<b>" + w + "</b>"; break;
                case 17: tagged = "<a=" + std::to_string(i) + " color=@ItemRare>" + w + "</a>"; break;
                case 23: tagged = "<li>" + w; break;
                case 29: tagged = w + "</li>"; break;
                case 37: tagged = "<c=#32F00d>" + w + "</c>"; break;
            }
            if (i % 400 == 200)
                tagged = "<img=" + std::to_string(i / 400 % 2) + " size=(40,40)" +
                         (i % 800 == 200 ? " halign=right" : "") + ">" + tagged;
            marked += Wide(tagged + " ");
            plain += Wide(w + " ");
        }
        for (uint32_t i = 0; i < 500; ++i)
            anchors += Wide("text <a=" + std::to_string(i) + ">anchor number " + std::to_string(i) + "</a> and more ");
    }
    ~Bench() {
        if (root)
            FrameDestroyInternal(FrameLookup(root));
    }
    CtlTextMlWalkParams Walk(const std::u16string& text, CtlTextMlCallbacks callbacks) const {
        static const HGrMaterial images[2] = {};
        CtlTextMlWalkParams      p{};
        p.frameId      = root;
        p.defaultStyle = CtlTextMlDefaultStyle();
        p.fontHeight   = kHeight;
        p.rect         = {0, 0, kColumn, kTall};
        p.text         = text.c_str();
        p.imageCount   = 2;
        p.images       = images;
        p.callbacks    = callbacks;
        return p;
    }
};

void BM_MarkupMeasure(benchmark::State& state) {
    Bench                b;
    CtlTextMlMeasureUser user{b.root, 0, false};
    FrameRect            bounds{};
    for (auto _ : state) {
        CtlTextMlWalkParams p = b.Walk(b.marked, {CtlTextMlMeasureSnippet, nullptr, &user});
        p.outBounds           = &bounds;
        CtlTextMlWalk(p);
        benchmark::DoNotOptimize(bounds);
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(b.plain.size()));
}
BENCHMARK(BM_MarkupMeasure)->Unit(benchmark::kMillisecond);

void BM_MeasureFloor(benchmark::State& state) {
    Bench b;
    for (auto _ : state) {
        FrameSize size = FrameMeasureText(b.root, b.plain.c_str(), uint32_t(b.plain.size()), {0, 0, kColumn, kTall}, 0,
                                          0, 0, nullptr);
        benchmark::DoNotOptimize(size);
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(b.plain.size()));
}
BENCHMARK(BM_MeasureFloor)->Unit(benchmark::kMillisecond);

// The content build's walk: each snippet's line models built as the content
// layer would get them.
struct BuildUser {
    FrameId               frameId;
    std::vector<HGrModel> models;
};
void BuildSnippet(void* user, CtlTextMlSnippet* s) {
    auto&                 u    = *static_cast<BuildUser*>(user);
    const CtlTextMlStyle& st   = *s->style;
    FramePoint            cont = s->pen;
    FrameRect             bounds{};
    uint32_t              used = 0;
    FrameTextParams p{FRAME_TEXT_PARAM_BOUNDS | FRAME_TEXT_PARAM_CHARS | FRAME_TEXT_PARAM_CONTINUATION, &bounds, &used,
                      nullptr, &cont};
    FrameLayoutText(u.frameId, s->text, s->count, s->region, 0, st.font == -1 ? FRAME_TEXT_STYLE_DEFAULT : uint32_t(st.font),
                    uint32_t(st.flags), st.textColor, &p, &u.models);
    s->used      = used;
    s->pen       = {cont.x, cont.y < 0 ? cont.y : 0};
    s->bounds    = bounds;
    s->hasBounds = used > 0;
}

void CloseModels(std::vector<HGrModel>* models) {
    for (HGrModel m : *models)
        GrModelClose(m);
    models->clear();
    GrFontEndFrame();
}

void BM_MarkupBuild(benchmark::State& state) {
    Bench     b;
    BuildUser user{b.root, {}};
    for (auto _ : state) {
        CtlTextMlWalk(b.Walk(b.marked, {BuildSnippet, nullptr, &user}));
        state.PauseTiming();
        CloseModels(&user.models);
        state.ResumeTiming();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(b.plain.size()));
}
BENCHMARK(BM_MarkupBuild)->Unit(benchmark::kMillisecond);

void BM_BuildFloor(benchmark::State& state) {
    Bench                 b;
    std::vector<HGrModel> models;
    for (auto _ : state) {
        FrameLayoutText(b.root, b.plain.c_str(), uint32_t(b.plain.size()), {0, 0, kColumn, kTall}, 0, 0, 0, 0, nullptr,
                        &models);
        state.PauseTiming();
        CloseModels(&models);
        state.ResumeTiming();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(b.plain.size()));
}
BENCHMARK(BM_BuildFloor)->Unit(benchmark::kMillisecond);

// The children of a text with 500 anchors, made anew as a layout makes them.
void BM_AnchorChildren(benchmark::State& state) {
    Bench         b;
    const FrameId ctl = FrameCreate(b.root, 0, 1, CtlTextMlProc, 0, nullptr);
    CtlTextMlSetText(ctl, TextEncodeString(1));
    FrameMsgDecodedText decoded{0, b.anchors.c_str()};
    FrameMsgSend(FrameLookup(ctl), FRAME_MSG_DECODED_TEXT, reinterpret_cast<uintptr_t>(&decoded), 0);
    FrameMsgRectApply apply{kColumn, kTall, {0, 0, kColumn, kTall}};
    uint32_t          pieces = 0;
    for (auto _ : state) {
        FrameMsgSend(FrameLookup(ctl), FRAME_MSG_RECT_APPLY, reinterpret_cast<uintptr_t>(&apply), 0);
        state.PauseTiming();
        pieces = 0;
        for (FrameId c = FrameGetRelative(ctl, FRAME_REL_FIRST_CHILD, 0); c; c = FrameGetRelative(ctl, FRAME_REL_NEXT_CHILD, c))
            ++pieces;
        FrameReleaseFreedIds();
        state.ResumeTiming();
    }
    std::u16string shown;
    CtlTextMlGetDecodedText(ctl, &shown);
    if (shown != b.anchors)
        state.SkipWithError("the text was not taken");
    else if (pieces < 500)
        state.SkipWithError("fewer pieces than anchors");
    state.counters["pieces"] = pieces;
}
BENCHMARK(BM_AnchorChildren)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
