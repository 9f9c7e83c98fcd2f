// A 2,000-statement cinematic script parsed and played for 600 frames (ten
// seconds at 60 frames a second: camera keys, texts, fades and character
// calls on the stand-ins), beside a hand-written floor that only parses the
// same bytes into an array of fixed records.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "Base/Rtl/Prop.h"
#include "Client/Cinematic/Cli/CiCliInt.h"

namespace {

constexpr uint32_t kStatements = 2000;
constexpr uint32_t kFrames     = 600;

void Put(std::vector<uint8_t>* out, uint32_t value, uint32_t bytes) {
    for (uint32_t i = 0; i < bytes; ++i)
        out->push_back(uint8_t(value >> (8 * i)));
}

// Statements of eight kinds in turn, their times spread over ten seconds,
// on tracks 0 and 1.
const std::vector<uint8_t>& Script() {
    static const std::vector<uint8_t> script = [] {
        std::vector<uint8_t> s = {0};
        for (uint32_t i = 0; i < kStatements; ++i) {
            const uint32_t kind  = i % 8;
            const uint8_t  ids[] = {23, 25, 30, 10, 34, 50, 21, 57};
            const uint32_t track = i < kStatements / 2 ? 0 : 1;
            const uint32_t ms    = (i % (kStatements / 2)) * 10;
            s.push_back(ids[kind]);
            Put(&s, track, 1);
            Put(&s, ms, 4);
            switch (kind) {
                case 0: Put(&s, 500 + i % 300, 2); Put(&s, i % 360, 2); Put(&s, 236, 1); Put(&s, 0x09, 1); break;
                case 1: Put(&s, 50 + i % 40, 1); Put(&s, 0x11, 1); break;
                case 2: Put(&s, 1, 1); Put(&s, 0x01, 1); break;
                case 3: Put(&s, 250, 2); break;
                case 4: for (char16_t c : u"Line") Put(&s, c, 2); Put(&s, 2, 1); break;
                case 5: Put(&s, 1, 4); Put(&s, i, 4); break;
                case 6: Put(&s, 20, 1); Put(&s, 300, 4); break;
                default: Put(&s, 1, 4); Put(&s, 7, 4); Put(&s, 50, 1); break;
            }
        }
        // The position token the look-at keys name, last.
        s.push_back(8);
        Put(&s, 1, 1);
        for (int i = 0; i < 3; ++i)
            Put(&s, 100, 4);
        return s;
    }();
    return script;
}

void BM_CineParseAndPlay(benchmark::State& state) {
    PropContext* context = PropContextCreate(PROP_CONTEXT_INTERACTIVE);
    PropContextSet(context);
    const std::vector<uint8_t>& bytes = Script();
    for (auto _ : state) {
        CinematicClientContext* c = CineCliContext();
        c->m_script               = CineScriptParse(bytes.data(), bytes.size());
        c->m_script->m_charTokens[1] = {7, 0};
        c->m_script->m_flags |= CINE_FLAG_PLAYING;
        CineScriptStartTrack(c->m_script, 0, 0, 0, true);
        CineScriptStartTrack(c->m_script, 1, 0, 0, true);
        CineCamera camera;
        for (uint32_t frame = 0; frame < kFrames; ++frame)
            CineCliUpdate(1.0f / 60, &camera);
        benchmark::DoNotOptimize(camera);
        CineCliStopScript();
    }
    PropContextSet(nullptr);
    PropContextDestroy(context);
}
BENCHMARK(BM_CineParseAndPlay)->Unit(benchmark::kMicrosecond);

// The parse alone, for the share of the whole.
void BM_CineParse(benchmark::State& state) {
    const std::vector<uint8_t>& bytes = Script();
    for (auto _ : state) {
        CineCliScript* s = CineScriptParse(bytes.data(), bytes.size());
        benchmark::DoNotOptimize(s->m_events.data());
        delete s;
    }
}
BENCHMARK(BM_CineParse)->Unit(benchmark::kMicrosecond);

// The floor: each statement into a fixed record by a table of field sizes
// (0 a string), nothing resolved, scheduled or played.
struct FloorRecord {
    uint8_t  id;
    uint8_t  track;
    uint32_t ms;
    uint32_t value[4];
};

void BM_CineParseFloor(benchmark::State& state) {
    static const std::vector<std::vector<uint8_t>> sizes = [] {
        std::vector<std::vector<uint8_t>> t(256);
        t[23] = {2, 2, 1, 1};
        t[25] = {1, 1};
        t[30] = {1, 1};
        t[10] = {2};
        t[34] = {0, 1};
        t[50] = {4, 4};
        t[21] = {1, 4};
        t[57] = {4, 4, 1};
        return t;
    }();
    const std::vector<uint8_t>& bytes = Script();
    std::vector<FloorRecord>    records;
    for (auto _ : state) {
        records.clear();
        size_t p = 1;
        while (p < bytes.size() && bytes[p] != 8) {
            FloorRecord r{};
            r.id    = bytes[p];
            r.track = bytes[p + 1];
            std::memcpy(&r.ms, &bytes[p + 2], 4);
            p += 6;
            uint32_t field = 0;
            for (uint8_t size : sizes[r.id]) {
                uint32_t v = 0;
                if (size == 0) {
                    while (bytes[p] | bytes[p + 1])
                        p += 2;
                    p += 2;
                } else {
                    std::memcpy(&v, &bytes[p], size);
                    p += size;
                }
                r.value[field++] = v;
            }
            records.push_back(r);
        }
        benchmark::DoNotOptimize(records.data());
    }
}
BENCHMARK(BM_CineParseFloor)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
