// Writing the content set (every writer, then the files and their list) beside
// writing the same bytes with plain stdio: the generator's own cost is the
// difference. Its goal is well under 5 s on two cores.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "content/Content.h"

namespace {

struct Folder {
    std::string path;
    Folder() {
        char name[] = "/tmp/kvbench-XXXXXX";
        path        = mkdtemp(name);
    }
    ~Folder() { std::filesystem::remove_all(path); }
};

uint64_t SetBytes(const std::vector<ContentEntry>& set) {
    uint64_t bytes = 0;
    for (const ContentEntry& e : set)
        bytes += e.data.size();
    return bytes;
}

void BM_ContentWriteSet(benchmark::State& state) {
    Folder folder;
    for (auto _ : state)
        ContentWriteSet(folder.path.c_str(), CONTENT_DEFAULT_SEED);
    std::vector<ContentEntry> set;
    ContentBuildSet(CONTENT_DEFAULT_SEED, &set);
    state.SetBytesProcessed(int64_t(state.iterations() * SetBytes(set)));
    state.counters["files"] = double(set.size());
}
BENCHMARK(BM_ContentWriteSet)->Unit(benchmark::kMillisecond);

// The reference: the finished bytes written as files, nothing generated.
void BM_StdioWriteSameBytes(benchmark::State& state) {
    Folder                    folder;
    std::vector<ContentEntry> set;
    ContentBuildSet(CONTENT_DEFAULT_SEED, &set);
    for (auto _ : state) {
        for (const ContentEntry& e : set) {
            FILE* f = std::fopen((folder.path + "/" + e.name).c_str(), "wb");
            std::fwrite(e.data.data(), 1, e.data.size(), f);
            std::fclose(f);
        }
    }
    state.SetBytesProcessed(int64_t(state.iterations() * SetBytes(set)));
}
BENCHMARK(BM_StdioWriteSameBytes)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
