// The chat log under a flood: 10,000 coded lines through ChatLogAdd with a
// full ChatLogGetNext walk of the 512 lines after every 100, beside the floor
// of a ring of 512 std::u16string doing the same with the same zero-ended
// texts (goal: within 1.5 times).
// And ChatLogDump of a full log, decoding and the file write included
// (goal: under 50 ms in Release).
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "Base/Rtl/Prop.h"
#include "Base/Rtl/Time.h"
#include "Client/Chat/CtApi.h"
#include "Client/Pref/PrefFixture.h"
#include "Engine/Text/Text.h"
#include "content/ContentStrings.h"

namespace {

// Drives the chat log with prepared coded lines and compares it with a plain ring of strings. The
// first call to Get builds the fixture: a property context with its clock, preferences on a fake
// host, string files in a temporary folder, the coded lines, and last the chat module with its
// operations replaced. The flood and the floor take the same lines and walk at the same intervals.
// The dump benchmark refills the log, asks for a dump and ticks the text module until the replaced
// print operation is called.
constexpr int      kLines     = 10000;
constexpr int      kWalkEvery = 100;
constexpr uint32_t kRing      = 512;

// Counts calls of the first operation below. The dump benchmark takes a change in it as the sign
// that the dump has finished.
uint32_t g_benchPrinted = 0;

const ChatOps kBenchOps = {
    [](uint32_t, const char16_t[]) { ++g_benchPrinted; },
    [](const char16_t[], uint32_t) {},
    [] {},
    [](const uint8_t[16], GcStoredMessage*) { return false; },
    []() -> uint32_t { return 1; },
};

uint32_t LineType(int i) {
    return i % 15 == 7 ? 40 : uint32_t(i % 15);
}

struct Fixture {
    PropContext*                context = nullptr;
    std::vector<std::u16string> lines;
    std::filesystem::path       folder;

    Fixture() {
        // The process id keeps runs at the same time out of each other's folder. The folder must
        // exist before StringFiles writes into it.
        folder = std::filesystem::temp_directory_path() / ("kv-chat-log-bench-" + std::to_string(getpid()));
        std::filesystem::create_directories(folder);
        context = PropContextCreate(PROP_CONTEXT_INTERACTIVE);
        PropContextSet(context);
        // As on the interactive context, where a line takes its pass's time.
        const uint64_t now = TimeGetFileTime();
        // The time was read before this switch, so the context clock starts from the system's
        // time.
        TimeUseContextClock();
        TimeContextStart(now, 1);
        PrefSetHostForTest(&kPrefFakeHost);
        PrefInit();
        StringFiles();
        for (int i = 0; i < kLines; ++i) {
            std::string    text = "[" + std::to_string(i) + "] a line of chat as players type it, fairly long";
            std::u16string wide(text.begin(), text.end());
            TArray<char16_t> buffer;
            // The coded text is copied into the vector, as the buffer it was built in ends with
            // this pass of the loop.
            lines.emplace_back(TextBufferEncodeStringParams(&buffer, CHAT_STR_NAME, 7u, wide.c_str(), 0u));
        }
        // The operations and the dump path are in place before ChatInit, and the destructor takes
        // them away only after ChatShutdown.
        ChatSetOpsForTest(&kBenchOps);
        const std::string dir = folder.string();
        ChatSetUserDataPathForTest(std::u16string(dir.begin(), dir.end()).c_str());
        ChatInit();
    }
    ~Fixture() {
        ChatShutdown();
        ChatSetOpsForTest(nullptr);
        ChatSetUserDataPathForTest(nullptr);
        PrefShutdownForTest();
        PrefSetHostForTest(nullptr);
        TimeUseSystemClock();
        PropContextSet(nullptr);
        PropContextDestroy(context);
        std::filesystem::remove_all(folder);
    }

    // The content writer's English string files, so that dumps decode.
    void StringFiles() {
        TextSetDownloadFunc(nullptr, TEXT_STRINGS_PER_FILE);
        std::vector<std::u16string> names;
        for (uint32_t k = 0; k < ContentStringFileCount(0); ++k) {
            const std::string name = (folder / ("strings-0-" + std::to_string(k))).string();
            // A file without a base id or texts is not written, but its name is still listed
            // below, so that position k in the list stays file number k.
            if (ContentStringFileBaseId(0, k) && ContentStringFileHasTexts(0, k)) {
                // Seeding anew for each file makes its content independent of the files before it.
                ContentRng   rng(1);
                ContentBytes bytes;
                ContentWriteStrings(rng, k, &bytes);
                ContentSaveFile(name, bytes.data(), bytes.size());
            }
            names.emplace_back(name.begin(), name.end());
        }
        // The pointers are taken only once names is complete: growing the vector moves its
        // strings, and a short string keeps its characters inside itself.
        std::vector<const char16_t*> pointers;
        for (const std::u16string& n : names)
            pointers.push_back(n.c_str());
        TextSetLanguageFiles(0, uint32_t(pointers.size()), pointers.data());
        TextSetLanguage(0);
    }
};

Fixture& Get() {
    static Fixture f;
    return f;
}

void BM_ChatLogFlood(benchmark::State& state) {
    Fixture& f = Get();
    for (auto _ : state) {
        for (int i = 0; i < kLines; ++i) {
            ChatLogAdd(f.lines[size_t(i)].c_str(), LineType(i));
            if ((i + 1) % kWalkEvery == 0) {
                // Each walk starts again from index 0 and ends when ChatLogGetNext returns null.
                unsigned index = 0, commType;
                size_t   units = 0;
                while (const char16_t* text = ChatLogGetNext(&index, &commType, nullptr))
                    units += text[0];
                benchmark::DoNotOptimize(units);
            }
        }
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kLines);
}

void BM_U16StringRingFloor(benchmark::State& state) {
    Fixture&       f = Get();
    std::u16string ring[kRing];
    uint32_t       types[kRing] = {};
    uint32_t       head = 0;
    for (auto _ : state) {
        for (int i = 0; i < kLines; ++i) {
            if (LineType(i) == 7)
                continue;
            ring[head] = f.lines[size_t(i)].c_str();  // a zero-ended text, as ChatLogAdd takes it
            types[head] = LineType(i);
            head = (head + 1) % kRing;
            if ((i + 1) % kWalkEvery == 0) {
                size_t units = 0;
                for (uint32_t k = 0; k < kRing; ++k) {
                    // head is the next slot to overwrite, so in a full ring it holds the oldest
                    // line, and counting up from it goes from oldest to newest.
                    const std::u16string& line = ring[(head + k) % kRing];
                    if (!line.empty())
                        units += line[0] + types[(head + k) % kRing];
                }
                benchmark::DoNotOptimize(units);
            }
        }
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kLines);
}

void BM_ChatLogDumpFull(benchmark::State& state) {
    Fixture& f = Get();
    // Fills the log with 512 lines of one type, so the dump does not depend on what the flood left
    // behind.
    for (int i = 0; i < int(kRing); ++i)
        ChatLogAdd(f.lines[size_t(i)].c_str(), 14);
    const std::filesystem::path dumps = f.folder / "ChatDumps";
    for (auto _ : state) {
        // Sampled before the request, so that a print made during ChatLogDump itself also counts.
        const uint32_t before = g_benchPrinted;
        ChatLogDump();
        // The decoding finishes on the text module's ticks once its files are read.
        for (int tick = 0; g_benchPrinted == before && tick < 100000; ++tick)
            TextUpdate(1);
        // Reached with no print only after 100,000 ticks; the benchmark then ends with an error
        // instead of waiting forever.
        if (g_benchPrinted == before)
            state.SkipWithError("the dump was not written");
        // The clean-up is not timed, and the next dump finds no folder left by this one.
        state.PauseTiming();
        std::filesystem::remove_all(dumps);
        state.ResumeTiming();
    }
}

BENCHMARK(BM_ChatLogFlood)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_U16StringRingFloor)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ChatLogDumpFull)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
