// The compressed format beside zlib (level 6) on the same corpus of real files.
#include "Base/Compress/CmpApi.h"
#include <benchmark/benchmark.h>
#include <zlib.h>
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

// Text, data and executables of this machine, about 8 MiB.
const std::vector<Bytes>& Corpus() {
    static std::vector<Bytes> corpus = [] {
        std::vector<std::filesystem::path> files;
        for (const char* root : {"/usr/share/common-licenses", "/usr/share/dpkg", "/usr/share/debconf",
                                 "/usr/share/perl5", "/usr/share/zoneinfo/Europe"}) {
            std::error_code ec;
            for (auto it = std::filesystem::recursive_directory_iterator(root, ec);
                 !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec))
                if (it->is_regular_file())
                    files.push_back(it->path());
        }
        for (const char* exe : {"/usr/bin/perl", "/usr/bin/bash", "/usr/bin/cmake"})
            if (std::filesystem::is_regular_file(exe))
                files.push_back(exe);
        std::sort(files.begin(), files.end());
        std::vector<Bytes> out;
        size_t total = 0;
        for (const auto& f : files) {
            std::ifstream in(f, std::ios::binary);
            Bytes bytes((std::istreambuf_iterator<char>(in)), {});
            if (bytes.size() > (2u << 20))
                bytes.resize(2u << 20);
            if (total + bytes.size() > (8u << 20))
                break;
            total += bytes.size();
            out.push_back(std::move(bytes));
        }
        return out;
    }();
    return corpus;
}

size_t CorpusBytes() {
    size_t total = 0;
    for (const Bytes& b : Corpus())
        total += b.size();
    return total;
}

std::vector<Bytes> PackedOurs() {
    std::vector<Bytes> packed;
    for (const Bytes& src : Corpus()) {
        Bytes out(src.size());
        uint32_t bytes = 0;
        CmpCompress(out.data(), &bytes, src.data(), uint32_t(src.size()), nullptr, 0, 0);
        out.resize(bytes);
        packed.push_back(std::move(out));
    }
    return packed;
}

std::vector<Bytes> PackedZlib() {
    std::vector<Bytes> packed;
    for (const Bytes& src : Corpus()) {
        uLongf bytes = compressBound(src.size());
        Bytes out(bytes);
        compress2(out.data(), &bytes, src.data(), src.size(), 6);
        out.resize(bytes);
        packed.push_back(std::move(out));
    }
    return packed;
}

void Report(benchmark::State& state, const std::vector<Bytes>& packed) {
    size_t total = 0;
    for (const Bytes& p : packed)
        total += p.size();
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(CorpusBytes()));
    state.counters["ratio"] = double(CorpusBytes()) / double(total);
}

void BM_Compress(benchmark::State& state) {
    Corpus();  // read the files before timing
    std::vector<Bytes> packed;
    for (auto _ : state)
        packed = PackedOurs();
    Report(state, packed);
}

void BM_CompressZlib6(benchmark::State& state) {
    Corpus();
    std::vector<Bytes> packed;
    for (auto _ : state)
        packed = PackedZlib();
    Report(state, packed);
}

void BM_Decompress(benchmark::State& state) {
    std::vector<Bytes> packed = PackedOurs();
    const auto& corpus = Corpus();
    std::vector<Bytes> out(corpus.size());
    for (size_t k = 0; k < corpus.size(); ++k)
        out[k].resize(corpus[k].size());
    for (auto _ : state)
        for (size_t k = 0; k < corpus.size(); ++k)
            if (!CmpDecompress(out[k].data(), uint32_t(out[k].size()), packed[k].data(), uint32_t(packed[k].size()),
                               nullptr, 0))
                state.SkipWithError("decompression failed");
    Report(state, packed);
}

void BM_DecompressZlib(benchmark::State& state) {
    std::vector<Bytes> packed = PackedZlib();
    const auto& corpus = Corpus();
    std::vector<Bytes> out(corpus.size());
    for (size_t k = 0; k < corpus.size(); ++k)
        out[k].resize(corpus[k].size());
    for (auto _ : state) {
        for (size_t k = 0; k < corpus.size(); ++k) {
            uLongf bytes = out[k].size();
            if (uncompress(out[k].data(), &bytes, packed[k].data(), packed[k].size()) != Z_OK)
                state.SkipWithError("inflate failed");
        }
    }
    Report(state, packed);
}

BENCHMARK(BM_Compress)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CompressZlib6)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Decompress)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DecompressZlib)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
