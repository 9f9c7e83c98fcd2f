// ChatFilterApply over 10,000 chat lines with a 200-entry user list, beside
// the floor of one A-Z-folded std::u16string_view::find per entry and line.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "Base/Rtl/Prop.h"
#include "Client/Chat/CtFilter.h"

namespace {

// Writes a random filter file and a set of chat lines once, then times two passes over those
// lines. The shared fixture is built on the first call to Get, points the filter at its file
// through the test hooks, and takes the hooks back at exit. One pass hands each line to
// ChatFilterApply; the other folds the line and searches it for each listed word without the
// filter.
constexpr int kLines   = 10000;
constexpr int kEntries = 200;

std::string Word(std::mt19937& rng, int minChars, int maxChars) {
    std::string w;
    // Both ends are included: 4 and 8 give 4 + rng % 5, so 4 to 8 letters.
    int n = minChars + int(rng() % uint32_t(maxChars - minChars + 1));
    for (int i = 0; i < n; ++i)
        w += char((rng() % 4 == 0 ? 'A' : 'a') + rng() % 26);
    return w;
}

struct Fixture {
    std::vector<std::u16string> lines;
    std::vector<std::u16string> words;  // folded
    std::filesystem::path       file;
    PropContext*                context = nullptr;

    Fixture() {
        // The fixed seed gives each run the same words and lines.
        std::mt19937 rng(87);
        std::string  ini = "[ChatFilter]\n";
        for (int i = 0; i < kEntries; ++i) {
            std::string w = Word(rng, 4, 8);
            // Entries alternate between the two forms, so half of them carry the Word option.
            ini += w + (i % 2 ? "=Censor,Word\n" : "=Censor\n");
            std::u16string folded;
            for (char c : w)
                folded += char16_t(c >= 'A' && c <= 'Z' ? c + 32 : c);
            words.push_back(folded);
        }
        file = std::filesystem::temp_directory_path() /
               ("kv-chat-filter-bench-" + std::to_string(getpid()) + ".ini");
        // The temporary stream is flushed and closed at the end of this statement, so the file is
        // complete before the filter is given its path.
        std::ofstream(file) << ini;
        for (int i = 0; i < kLines; ++i) {
            std::string line;
            // The last append starts at 59 characters at most and adds up to 9 letters and 2
            // separators, so a line has at most 70 characters and fits the 256-unit buffers with
            // its end mark.
            while (line.size() < 60)
                line += Word(rng, 2, 9) + (rng() % 6 ? " " : ", ");
            lines.emplace_back(line.begin(), line.end());
        }
        context = PropContextCreate(PROP_CONTEXT_INTERACTIVE);
        PropContextSet(context);
        ChatFilterSetClockForTest([]() -> uint32_t { return 1; });
        std::string path = file.string();
        ChatFilterSetUserFileForTest(std::u16string(path.begin(), path.end()).c_str());
    }
    ~Fixture() {
        // The hooks and the filter's state are reset while the context is still current; the file
        // goes last.
        ChatFilterSetUserFileForTest(nullptr);
        ChatFilterSetClockForTest(nullptr);
        ChatFilterResetForTest();
        PropContextSet(nullptr);
        PropContextDestroy(context);
        std::filesystem::remove(file);
    }
};

Fixture& Get() {
    static Fixture f;
    return f;
}

void BM_ChatFilterApply(benchmark::State& state) {
    Fixture& f = Get();
    char16_t buf[256];
    for (auto _ : state) {
        for (const std::u16string& line : f.lines) {
            // The filter gets a writable buffer, so each call starts from a fresh copy. copy()
            // writes no end mark, hence the next line.
            line.copy(buf, line.size());
            buf[line.size()] = 0;
            ChatFilterApply(buf, 0);
            benchmark::DoNotOptimize(buf[0]);
        }
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kLines);
}

void BM_FoldedFindFloor(benchmark::State& state) {
    Fixture& f = Get();
    char16_t buf[256];
    for (auto _ : state) {
        for (const std::u16string& line : f.lines) {
            // The folding is timed with the search, and the view carries the length, so no end
            // mark is needed.
            for (size_t i = 0; i < line.size(); ++i) {
                char16_t c = line[i];
                buf[i] = c >= u'A' && c <= u'Z' ? char16_t(c + 32) : c;
            }
            std::u16string_view view(buf, line.size());
            size_t hits = 0;
            for (const std::u16string& w : f.words)
                hits += view.find(w) != std::u16string_view::npos;
            benchmark::DoNotOptimize(hits);
        }
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kLines);
}

BENCHMARK(BM_ChatFilterApply)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FoldedFindFloor)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
