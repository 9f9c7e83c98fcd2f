// Digests, RC4 and 512-bit modular exponentiation beside OpenSSL and GMP. Our
// portable digests are set beside OpenSSL with the processor's SHA
// instructions masked (OPENSSL_ia32cap, read once at its start): that runs in
// a second process of this program, after the first.
#include "Base/Crypt/BigNum.h"
#include "Base/Crypt/CptRc4.h"
#include "Base/Crypt/CptSha.h"
#include <benchmark/benchmark.h>
#include <gmp.h>
#include <openssl/evp.h>
#include <openssl/provider.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

// Times each algorithm against a library on shared input, then lets main start the program once
// more through RunMasked with a changed environment. That child finds KV_CRYPT_BENCH_MASKED set,
// registers two extra OpenSSL digests and does not start a further child. The digests and RC4 work
// on the one random buffer from Buffer, and both exponentiations build their numbers from the same
// seed. The SHA block procedures are selected through ShaSelectProcs, so a digest benchmark sets
// its choice first and resets it at the end.
extern char** environ;

namespace {

const std::vector<uint8_t>& Buffer() {
    // Made once, on first use, and reused by the later benchmarks; callers fetch it before their
    // loops, so its cost is not timed.
    static std::vector<uint8_t> buffer = [] {
        std::vector<uint8_t> b(1 << 20);
        std::mt19937 rng(1);
        for (auto& x : b)
            x = uint8_t(rng());
        return b;
    }();
    return buffer;
}

void Sha1Ours(benchmark::State& state, const ShaBlockProcs* procs) {
    ShaSelectProcs(procs);
    const auto& buf = Buffer();
    uint8_t digest[SHA1_DIGEST_BYTES];
    for (auto _ : state) {
        // A fresh state per iteration, so that each one times a complete digest: init, one update
        // over the whole 1 MiB, final.
        ShaInfo info;
        Sha1Init(&info, digest);
        Sha1Update(&info, digest, buf.data(), buf.size());
        Sha1Final(&info, digest);
        benchmark::DoNotOptimize(digest);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(buf.size()));
    // Puts the default choice back, or the benchmarks that run next would inherit the portable
    // procedures.
    ShaSelectProcs(nullptr);
}

void Sha256Ours(benchmark::State& state, const ShaBlockProcs* procs) {
    ShaSelectProcs(procs);
    const auto& buf = Buffer();
    uint8_t digest[SHA256_DIGEST_BYTES];
    for (auto _ : state) {
        Sha256Info info;
        Sha256Init(&info);
        Sha256Update(&info, buf.data(), buf.size());
        Sha256Final(&info, digest);
        benchmark::DoNotOptimize(digest);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(buf.size()));
    ShaSelectProcs(nullptr);
}

void DigestOpenSsl(benchmark::State& state, const EVP_MD* md) {
    const auto& buf = Buffer();
    uint8_t digest[EVP_MAX_MD_SIZE];
    unsigned len;
    for (auto _ : state) {
        // The one-shot call covers init, update and final, the same work as one iteration of our
        // own digests.
        EVP_Digest(buf.data(), buf.size(), digest, &len, md, nullptr);
        benchmark::DoNotOptimize(digest);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(buf.size()));
}

void BM_Sha1(benchmark::State& s) { Sha1Ours(s, nullptr); }
void BM_Sha1Portable(benchmark::State& s) { Sha1Ours(s, &SHA_PROCS_PORTABLE); }
void BM_Sha1OpenSsl(benchmark::State& s) { DigestOpenSsl(s, EVP_sha1()); }
void BM_Sha256(benchmark::State& s) { Sha256Ours(s, nullptr); }
void BM_Sha256Portable(benchmark::State& s) { Sha256Ours(s, &SHA_PROCS_PORTABLE); }
void BM_Sha256OpenSsl(benchmark::State& s) { DigestOpenSsl(s, EVP_sha256()); }
BENCHMARK(BM_Sha1);
BENCHMARK(BM_Sha1Portable);
BENCHMARK(BM_Sha1OpenSsl);
BENCHMARK(BM_Sha256);
BENCHMARK(BM_Sha256Portable);
BENCHMARK(BM_Sha256OpenSsl);

const uint8_t RC4_KEY[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};

void BM_Rc4(benchmark::State& state) {
    const auto& buf = Buffer();
    std::vector<uint8_t> out(buf.size());
    Rc4State rc4;
    // The key is scheduled once and the state carries on from one iteration to the next, so only
    // the encryption is timed. The OpenSSL run keeps its context in the same way.
    Rc4Schedule(&rc4, sizeof(RC4_KEY), RC4_KEY);
    for (auto _ : state) {
        Rc4Crypt(&rc4, uint32_t(buf.size()), buf.data(), out.data());
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(buf.size()));
}

void BM_Rc4OpenSsl(benchmark::State& state) {
    OSSL_PROVIDER_load(nullptr, "legacy");
    // Loading a provider by hand stops OpenSSL from loading the default one by itself, so it is
    // asked for as well.
    OSSL_PROVIDER_load(nullptr, "default");
    EVP_CIPHER* rc4 = EVP_CIPHER_fetch(nullptr, "RC4", nullptr);
    if (!rc4) {
        state.SkipWithError("OpenSSL's legacy provider has no RC4");
        return;
    }
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    // No key length is given: RC4 in OpenSSL defaults to 128 bits, which matches the 16 bytes of
    // RC4_KEY.
    EVP_EncryptInit_ex(ctx, rc4, nullptr, RC4_KEY, nullptr);
    const auto& buf = Buffer();
    std::vector<uint8_t> out(buf.size());
    for (auto _ : state) {
        int len = 0;
        EVP_EncryptUpdate(ctx, out.data(), &len, buf.data(), int(buf.size()));
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(buf.size()));
    EVP_CIPHER_CTX_free(ctx);
    EVP_CIPHER_free(rc4);
}
BENCHMARK(BM_Rc4);
BENCHMARK(BM_Rc4OpenSsl);

// The key agreement's shape: 512-bit odd modulus, base and exponent.
struct ModExpInputs {
    uint32_t modulus[16], base[16], exponent[16];
    ModExpInputs() {
        // The fixed seed gives both exponentiation benchmarks the same three numbers.
        std::mt19937 rng(512);
        for (int k = 0; k < 16; ++k) {
            modulus[k] = rng();
            base[k] = rng();
            exponent[k] = rng();
        }
        modulus[0] |= 1;
        // With word 15 the highest, this bit makes the modulus a full 512 bits long. Clearing the
        // same bit in the base keeps it below 2^511, and so below the modulus, with no reduction
        // needed first.
        modulus[15] |= 0x80000000;
        base[15] &= 0x7FFFFFFF;
    }
};

void BM_ModExp512(benchmark::State& state) {
    ModExpInputs in;
    // Sizes are in bytes: 16 words of 4 bytes are 64.
    BigNum m(64, in.modulus), b(64, in.base), e(64, in.exponent), r;
    for (auto _ : state) {
        r.ModExp(b, e, m);
        benchmark::DoNotOptimize(r.Words());
    }
}

void BM_ModExp512Gmp(benchmark::State& state) {
    ModExpInputs in;
    mpz_t m, b, e, r;
    mpz_inits(m, b, e, r, nullptr);
    // 16 words, least significant first (-1), 4 bytes each, in native byte order (0) and with no
    // unused bits (0).
    mpz_import(m, 16, -1, 4, 0, 0, in.modulus);
    mpz_import(b, 16, -1, 4, 0, 0, in.base);
    mpz_import(e, 16, -1, 4, 0, 0, in.exponent);
    for (auto _ : state) {
        mpz_powm(r, b, e, m);
        benchmark::DoNotOptimize(r);
    }
    mpz_clears(m, b, e, r, nullptr);
}
BENCHMARK(BM_ModExp512);
BENCHMARK(BM_ModExp512Gmp);

// Runs this program again with OpenSSL's SHA instructions masked, for the
// digests only, beside our portable path; their names end in NoShaExt.
int RunMasked(int argc, char** argv) {
    std::vector<std::string> args(argv, argv + argc);
    // Added last, so it overrides a filter from the command line. It must come before the pointers
    // are collected, because growing the vector can move the strings.
    args.push_back("--benchmark_filter=Portable|NoShaExt");
    std::vector<char*> childArgv;
    for (std::string& a : args)
        childArgv.push_back(a.data());
    // posix_spawn takes null-terminated arrays, for the arguments and the environment alike.
    childArgv.push_back(nullptr);
    // The part after the colon applies to OpenSSL's second capability word, and the tilde clears
    // the given bit: 0x20000000 is bit 29.
    std::vector<std::string> env = {"OPENSSL_ia32cap=:~0x20000000", "KV_CRYPT_BENCH_MASKED=1"};
    std::vector<char*>       childEnv;
    for (std::string& e : env)
        childEnv.push_back(e.data());
    for (char** e = environ; *e; ++e)
        if (std::strncmp(*e, "OPENSSL_ia32cap=", 16))
            childEnv.push_back(*e);
    childEnv.push_back(nullptr);
    pid_t pid;
    // /proc/self/exe names the running program itself, whatever path or directory it was started
    // from. A nonzero result means that no child was started.
    if (posix_spawn(&pid, "/proc/self/exe", nullptr, nullptr, childArgv.data(), childEnv.data()))
        return 1;
    int status = 0;
    waitpid(pid, &status, 0);
    // Passes on the child's exit code; a child ended by a signal counts as 1.
    return WIFEXITED(status) ? WEXITSTATUS(status) : 1;
}

}  // namespace

int main(int argc, char** argv) {
    bool masked = std::getenv("KV_CRYPT_BENCH_MASKED") != nullptr;
    if (masked) {
        // Registered in the child alone, where the mask makes the name true, and before
        // RunSpecifiedBenchmarks, which would otherwise not see it.
        benchmark::RegisterBenchmark("BM_Sha1OpenSslNoShaExt", DigestOpenSsl, EVP_sha1());
        benchmark::RegisterBenchmark("BM_Sha256OpenSslNoShaExt", DigestOpenSsl, EVP_sha256());
    }
    // Initialize removes the flags it recognises from the array it is given. Working on a copy
    // leaves argv whole for RunMasked, so the child gets the same options.
    std::vector<char*> args(argv, argv + argc);
    int                count = argc;
    benchmark::Initialize(&count, args.data());
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return masked ? 0 : RunMasked(argc, argv);
}
