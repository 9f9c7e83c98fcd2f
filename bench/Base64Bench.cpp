// Base64 encoding and decoding beside OpenSSL's EVP_EncodeBlock and
// EVP_DecodeBlock on 4 KiB and 1 MiB buffers.
#include <benchmark/benchmark.h>
#include <openssl/evp.h>

#include <random>
#include <vector>

#include "Base/Rtl/Base64.h"

namespace {

// Times Base64 encoding and decoding against OpenSSL on the same input. A seeded generator fills
// one 3 MiB buffer, and the encoding of that buffer is the text the decoders read; both are built
// on first use and then shared by the rows. Each row works on a prefix, so a size argument must
// not exceed 3 << 20, and it should be a multiple of 3 for the decoders' byte count to be exact.
const std::vector<uint8_t>& Bytes() {
    static std::vector<uint8_t> buf = [] {
        std::vector<uint8_t> b(3 << 20);
        std::mt19937 rng(64);
        for (uint8_t& x : b)
            x = uint8_t(rng());
        return b;
    }();
    return buf;
}

const std::vector<char>& Text() {
    static std::vector<char> text = [] {
        const auto& b = Bytes();
        // The buffer's length is a multiple of 3, so the text has no padding, and each three bytes
        // encode on their own: its first 4096 characters are the encoding of the first 3072 bytes.
        std::vector<char> t(Base64EncodeSize(uint32_t(b.size())));
        Base64Encode(uint32_t(b.size()), b.data(), uint32_t(t.size()), t.data());
        return t;
    }();
    return text;
}

void BM_Base64Encode(benchmark::State& state) {
    const auto& b = Bytes();
    uint32_t n = uint32_t(state.range(0));
    std::vector<char> out(Base64EncodeSize(n));
    for (auto _ : state)
        benchmark::DoNotOptimize(Base64Encode(n, b.data(), uint32_t(out.size()), out.data()));
    state.SetBytesProcessed(int64_t(state.iterations()) * n);
}

void BM_OpenSslEncodeBlock(benchmark::State& state) {
    const auto& b = Bytes();
    int n = int(state.range(0));
    // EVP_EncodeBlock ends its output with a NUL, hence the extra byte: 3072 bytes need 4 * 1024 +
    // 1 = 4097.
    std::vector<unsigned char> out(4 * ((n + 2) / 3) + 1);
    for (auto _ : state)
        benchmark::DoNotOptimize(EVP_EncodeBlock(out.data(), b.data(), n));
    state.SetBytesProcessed(int64_t(state.iterations()) * n);
}

// Decoding is measured per decoded byte: range(0) bytes come from 4/3 as many characters.
void BM_Base64Decode(benchmark::State& state) {
    const auto& t = Text();
    uint32_t chars = uint32_t(state.range(0)) / 3 * 4;
    std::vector<uint8_t> out(Base64DecodeSize(chars));
    for (auto _ : state)
        benchmark::DoNotOptimize(Base64Decode(chars, t.data(), uint32_t(out.size()), out.data()));
    state.SetBytesProcessed(int64_t(state.iterations()) * state.range(0));
}

void BM_OpenSslDecodeBlock(benchmark::State& state) {
    const auto& t = Text();
    int chars = int(state.range(0)) / 3 * 4;
    // One byte per character is more than enough, as four characters give three bytes.
    std::vector<unsigned char> out(chars);
    for (auto _ : state)
        benchmark::DoNotOptimize(
            EVP_DecodeBlock(out.data(), reinterpret_cast<const unsigned char*>(t.data()), chars));
    state.SetBytesProcessed(int64_t(state.iterations()) * state.range(0));
}

}  // namespace

BENCHMARK(BM_Base64Encode)->Arg(3 << 10)->Arg(3 << 20);
BENCHMARK(BM_OpenSslEncodeBlock)->Arg(3 << 10)->Arg(3 << 20);
BENCHMARK(BM_Base64Decode)->Arg(3 << 10)->Arg(3 << 20);
BENCHMARK(BM_OpenSslDecodeBlock)->Arg(3 << 10)->Arg(3 << 20);
BENCHMARK_MAIN();
