// Decoding 100,000 pasted skill codes, beside a floor that only turns the
// characters into the bit stream (no fields, no table checks). Goal: the
// decoder within 4 times the floor.
#include <benchmark/benchmark.h>

#include <random>
#include <string>
#include <vector>

#include "Client/Account/AcctTemplate.h"
#include "Client/Const/ConstSkill.h"

namespace {

// Builds one list of skill codes and times two passes over it: the real decoder, and a loop that
// only maps characters to 6-bit values and packs them into bytes. Both benchmarks fetch the list
// through Codes(), which fills it on the first call, before the timed loop starts. Both count
// codes as items, so their rates compare directly.
constexpr size_t kCodes = 100000;

const std::vector<std::u16string>& Codes() {
    static std::vector<std::u16string> codes = [] {
        // Indexed by profession, 0 to 10; the < 11 test below keeps larger values from indexing
        // past the end.
        std::vector<std::vector<uint32_t>> byProf(11);
        for (uint32_t s = 1; s < CONST_SKILLS; ++s)
            if (ConstSkillGet(s)->availability == 1 && ConstSkillGet(s)->profession < 11)
                byProf[ConstSkillGet(s)->profession].push_back(s);
        // The fixed seed gives the same codes on every run with the same skill table.
        std::mt19937                 rng(101);
        std::vector<std::u16string> out;
        TArray<char16_t>             code;
        for (size_t i = 0; i < kCodes; ++i) {
            AccountTemplateDataSkill d{};
            d.profPrimary = 1 + rng() % 10;
            for (uint32_t& s : d.skill) {
                // An empty pool falls back to profession 0; if that is empty too, the slot gets 0,
                // which avoids a modulo by zero.
                const auto& pool = byProf[d.profPrimary].empty() ? byProf[0] : byProf[d.profPrimary];
                s                = pool.empty() ? 0 : pool[rng() % pool.size()];
            }
            AccountCliTemplateSkillToCode(d, &code);
            out.emplace_back(code.Ptr());
        }
        return out;
    }();
    return codes;
}

void BM_TemplateCodeDecodeSkill(benchmark::State& state) {
    const auto&              codes = Codes();
    AccountTemplateDataSkill d;
    for (auto _ : state)
        for (const std::u16string& c : codes)
            benchmark::DoNotOptimize(AccountCliTemplateCodeToSkill(c.c_str(), &d));
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(codes.size()));
}

// Returns 0 to 63, or -1 for any other character, which ends the caller's loop.
int32_t FloorValue(char16_t c) {
    if (c >= u'A' && c <= u'Z')
        return c - u'A';
    if (c >= u'a' && c <= u'z')
        return c - u'a' + 26;
    if (c >= u'0' && c <= u'9')
        return c - u'0' + 52;
    return c == u'+' ? 62 : c == u'/' ? 63 : -1;
}

void BM_TemplateCodeFloorBits(benchmark::State& state) {
    const auto&          codes = Codes();
    std::vector<uint8_t> bytes;
    for (auto _ : state) {
        for (const std::u16string& c : codes) {
            bytes.clear();
            uint32_t rack = 0, bits = 0;
            for (char16_t ch : c) {
                const int32_t v = FloorValue(ch);
                if (v < 0)
                    break;
                // The first character lands in the lowest bits. "BC" has the values 1 and 2: rack
                // becomes 1 | 2 << 6 = 0x81 with 12 bits, so 0x81 is stored and 4 bits stay.
                rack |= uint32_t(v) << bits;
                bits += 6;
                // At most 6 bits are left over from the previous round, so bits never passes 12
                // and one test is enough.
                if (bits >= 8) {
                    bytes.push_back(uint8_t(rack));
                    rack >>= 8;
                    bits -= 8;
                }
            }
            // Leftover bits still make a last byte, with zeros above them.
            if (bits)
                bytes.push_back(uint8_t(rack));
            benchmark::DoNotOptimize(bytes.data());
        }
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(codes.size()));
}

} // namespace

BENCHMARK(BM_TemplateCodeDecodeSkill)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TemplateCodeFloorBits)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
