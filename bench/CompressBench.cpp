// The compressed format beside zlib (level 6) on two corpora: real files of
// this machine (the shipped corpus) and asset-like records, half text and half
// noise, as the file server's downloads are. Argument 0 names the corpus.
#include "Base/Compress/CmpApi.h"
#include <benchmark/benchmark.h>
#include <zlib.h>
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <cstring>
#include <iterator>
#include <random>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

// Text, data and executables of this machine, about 8 MiB.
const std::vector<Bytes>& Corpus() {
    // Filled on the first call and kept, so all benchmarks of this corpus work on the same bytes.
    static std::vector<Bytes> corpus = [] {
        std::vector<std::filesystem::path> files;
        for (const char* root : {"/usr/share/common-licenses", "/usr/share/dpkg", "/usr/share/debconf",
                                 "/usr/share/perl5", "/usr/share/zoneinfo/Europe"}) {
            // With an error code a missing folder throws nothing: ec is set, the loop is skipped
            // and the next root is tried. A failed increment ends only its own root.
            std::error_code ec;
            for (auto it = std::filesystem::recursive_directory_iterator(root, ec);
                 !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec))
                if (it->is_regular_file())
                    files.push_back(it->path());
        }
        for (const char* exe : {"/usr/bin/perl", "/usr/bin/bash", "/usr/bin/cmake"})
            if (std::filesystem::is_regular_file(exe))
                files.push_back(exe);
        // Folders are listed in no fixed order, and the size limit below keeps only the first
        // files, so sorting makes the choice repeatable. It also puts the programs under /usr/bin
        // ahead of everything under /usr/share.
        std::sort(files.begin(), files.end());
        std::vector<Bytes> out;
        size_t total = 0;
        for (const auto& f : files) {
            std::ifstream in(f, std::ios::binary);
            Bytes bytes((std::istreambuf_iterator<char>(in)), {});
            // Caps a file at its first 2 MiB, so the three programs together take at most 6 of the
            // 8 MiB.
            if (bytes.size() > (2u << 20))
                bytes.resize(2u << 20);
            // Stops at the first file that does not fit, without trying smaller ones after it: at
            // 7 MiB, a file of 2 MiB ends the corpus at 7.
            if (total + bytes.size() > (8u << 20))
                break;
            total += bytes.size();
            out.push_back(std::move(bytes));
        }
        return out;
    }();
    return corpus;
}

// 64 records of 4 to 256 KiB, each half words and half noise (assets come
// compressed already, so their bytes look like noise).
const std::vector<Bytes>& AssetCorpus() {
    static std::vector<Bytes> corpus = [] {
        static const char* const words[] = {"stone", "river", "ember", "vale", "tower", "glyph",
                                            "rune",  "shard", "spire", "moss", "frost", "cinder"};
        // The fixed seed makes the records the same in each run.
        std::mt19937 rng(27);
        std::vector<Bytes> out;
        for (int k = 0; k < 64; ++k) {
            // The remainder is 0 to 252 KiB, so with the 4096 added a size lies between 4 and 256
            // KiB, both included.
            size_t size = 4096 + rng() % (252 * 1024 + 1);
            Bytes  b;
            // Whole words are added, so the text may pass the half by up to 6 bytes; the noise
            // then fills what is left.
            while (b.size() < size / 2) {
                const char* w = words[rng() % 12];
                b.insert(b.end(), w, w + std::strlen(w));
                b.push_back(' ');
            }
            while (b.size() < size)
                b.push_back(uint8_t(rng()));
            b.resize(size);
            out.push_back(std::move(b));
        }
        return out;
    }();
    return corpus;
}

const std::vector<Bytes>& Corpus(int which) {
    return which ? AssetCorpus() : Corpus();
}

size_t CorpusBytes(int which) {
    size_t total = 0;
    for (const Bytes& b : Corpus(which))
        total += b.size();
    return total;
}

// Packs each input by itself and keeps the order, as the decompression benchmarks pair packed[k]
// with corpus[k].
std::vector<Bytes> PackedOurs(int which) {
    std::vector<Bytes> packed;
    for (const Bytes& src : Corpus(which)) {
        Bytes out(src.size());
        uint32_t bytes = 0;
        CmpCompress(out.data(), &bytes, src.data(), uint32_t(src.size()), nullptr, 0, 0);
        out.resize(bytes);
        packed.push_back(std::move(out));
    }
    return packed;
}

std::vector<Bytes> PackedZlib(int which) {
    std::vector<Bytes> packed;
    for (const Bytes& src : Corpus(which)) {
        // compressBound gives the largest size zlib can need, so the output always has room. The
        // variable goes in as the capacity and comes back as the length written, to which the
        // buffer is then cut.
        uLongf bytes = compressBound(src.size());
        Bytes out(bytes);
        compress2(out.data(), &bytes, src.data(), src.size(), 6);
        out.resize(bytes);
        packed.push_back(std::move(out));
    }
    return packed;
}

void Report(benchmark::State& state, const std::vector<Bytes>& packed) {
    int    which = int(state.range(0));
    size_t total = 0;
    for (const Bytes& p : packed)
        total += p.size();
    // Counts unpacked bytes in both directions, so the rates of packing and unpacking can be
    // compared directly.
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(CorpusBytes(which)));
    // Unpacked size over packed size: 8 MiB packed into 2 MiB gives 4, and higher is better.
    state.counters["ratio"] = double(CorpusBytes(which)) / double(total);
}

void BM_Compress(benchmark::State& state) {
    Corpus(int(state.range(0)));  // read the files before timing
    std::vector<Bytes> packed;
    // Packs the whole corpus in each iteration, buffer allocation included; the last result is
    // kept for the ratio.
    for (auto _ : state)
        packed = PackedOurs(int(state.range(0)));
    Report(state, packed);
}

void BM_CompressZlib6(benchmark::State& state) {
    Corpus(int(state.range(0)));
    std::vector<Bytes> packed;
    for (auto _ : state)
        packed = PackedZlib(int(state.range(0)));
    Report(state, packed);
}

void BM_Decompress(benchmark::State& state) {
    // Packing happens before the loop, so only unpacking is timed.
    std::vector<Bytes> packed = PackedOurs(int(state.range(0)));
    const auto& corpus = Corpus(int(state.range(0)));
    // The outputs get their exact sizes beforehand and are reused, which keeps allocation out of
    // the timing.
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
    std::vector<Bytes> packed = PackedZlib(int(state.range(0)));
    const auto& corpus = Corpus(int(state.range(0)));
    std::vector<Bytes> out(corpus.size());
    for (size_t k = 0; k < corpus.size(); ++k)
        out[k].resize(corpus[k].size());
    for (auto _ : state) {
        for (size_t k = 0; k < corpus.size(); ++k) {
            // Set again for each call, because uncompress reads it as the room available and
            // overwrites it with the length produced.
            uLongf bytes = out[k].size();
            if (uncompress(out[k].data(), &bytes, packed[k].data(), packed[k].size()) != Z_OK)
                state.SkipWithError("inflate failed");
        }
    }
    Report(state, packed);
}

// Each benchmark runs twice, with 0 for the files of this machine and 1 for the made-up records.
BENCHMARK(BM_Compress)->ArgName("assets")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CompressZlib6)->ArgName("assets")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Decompress)->ArgName("assets")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DecompressZlib)->ArgName("assets")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
