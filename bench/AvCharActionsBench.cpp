// 500 characters of the content set (the set's creature, its composite
// built), each receiving every simulated second an attack on its neighbour
// with its hit, the damage bound to that hit on the neighbour and a status
// change, played through AvUpdate in 20 frames of 50 ms (the swings of 0.8 s
// end within the second): the action queues, triggers, bound effects and
// the killing-blow scan as the game runs them. Beside the floor, which
// appends the same records (two actions, one effect, one status word per
// character) to plain per-character arrays and pops each when its moment
// comes in the same frames. Goal: within 3 times the floor.
//
// The rounds time AvUpdate alone, as the floor does no drawing: the render
// pass (models posed, ghosts drawn and their records recycled, as a game
// frame ends) runs once a round with the clock stopped. The queues' own
// cost is a round of BM_AvCharActions less one of BM_AvCharIdle.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>
#include <vector>

#include "Client/AgentView/AvCharAction.h"
#include "Client/AgentView/AvCharEffect.h"
#include "Client/AgentView/AvCharViewRig.h"

namespace {

constexpr uint32_t kChars     = 500;
constexpr AgentId  kFirstChar = 100;
constexpr uint32_t kFrames    = 20;
constexpr float    kFrame     = 0.05f;

class AvActionsBenchRig : public AvCharFightRig {
public:
    void TestBody() override {}
    void Up() { SetUp(); }
    void Down() { TearDown(); }
    uint32_t Populate() {
        const uint32_t cols = 25;
        const float    dx   = (m_rect.x1 - m_rect.x0 - 200) / float(cols);
        const float    dy   = (m_rect.y1 - m_rect.y0 - 200) / float(kChars / cols);
        uint32_t       made = 0;
        for (uint32_t i = 0; i < kChars; ++i) {
            const Vec2 at{m_rect.x0 + 100 + dx * float(i % cols), m_rect.y0 + 100 + dy * float(i / cols)};
            if (Character(kFirstChar + i, kCvMonsterClass, at)) {
                AvCharSetAttackSpeed(kFirstChar + i, 0.8f, 1);
                ++made;
            }
        }
        return made;
    }
    void Frame() { AvUpdate(kFrame); }
    void Draw() { Render(); }
};

// A round's frames through AvUpdate, then its render pass untimed.
void Round(benchmark::State& state, AvActionsBenchRig& rig) {
    for (uint32_t f = 0; f < kFrames; ++f)
        rig.Frame();
    state.PauseTiming();
    rig.Draw();
    state.ResumeTiming();
}

AvActionsBenchRig* s_avBenchRig = nullptr;

// The archive and the views go before the program's end checks them.
void AvBenchShutdown() {
    s_avBenchRig->Down();
    delete s_avBenchRig;
    s_avBenchRig = nullptr;
}

AvActionsBenchRig& Rig() {
    if (!s_avBenchRig) {
        s_avBenchRig = new AvActionsBenchRig;
        s_avBenchRig->Up();
        s_avBenchRig->Populate();
        std::atexit(AvBenchShutdown);
    }
    return *s_avBenchRig;
}

// The same characters and frames with nothing queued: what AvUpdate costs
// the views without the actions (bars, records, placement), to tell the
// queues' share.
void BM_AvCharIdle(benchmark::State& state) {
    AvActionsBenchRig& rig = Rig();
    for (auto _ : state)
        Round(state, rig);
    state.SetItemsProcessed(int64_t(state.iterations()) * kChars);
}
BENCHMARK(BM_AvCharIdle)->Unit(benchmark::kMillisecond);

void BM_AvCharActions(benchmark::State& state) {
    AvActionsBenchRig& rig = Rig();
    uint32_t           round = 0;
    for (auto _ : state) {
        for (uint32_t i = 0; i < kChars; ++i) {
            const AgentId a = kFirstChar + i, t = kFirstChar + (i + 1) % kChars;
            AvCharQueueAction(a, CHAR_ACTION_ATTACK, {t, 0});
            AvCharQueueAction(a, CHAR_ACTION_HIT);
            AvCharDamage(t, a, -0.001f, 0, 0);
            AvCharUpdateStatusFlags(a, (round & 1) ? 0x2 : 0);
        }
        Round(state, rig);
        ++round;
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kChars);
    state.counters["actions_left"] = double(AvCharActionCount());
    state.counters["effects_left"] = double(AvCharEffectCount());
}
BENCHMARK(BM_AvCharActions)->Unit(benchmark::kMillisecond);

// The floor's record: what an action or effect holds.
struct FloorRecord {
    uint32_t code;
    uint32_t agent;
    float    due;
    uint32_t param[6];
};

void BM_AvCharActionsFloor(benchmark::State& state) {
    std::vector<std::vector<FloorRecord>> queues(kChars);
    std::vector<uint32_t>                 heads(kChars, 0), status(kChars, 0);
    for (auto& q : queues)
        q.reserve(16);
    uint64_t popped = 0;
    uint32_t round  = 0;
    for (auto _ : state) {
        for (uint32_t i = 0; i < kChars; ++i) {
            const uint32_t t = (i + 1) % kChars;
            queues[i].push_back({CHAR_ACTION_ATTACK, i, 0.0f, {t, 0, 0, 0, 0, 0}});
            queues[i].push_back({CHAR_ACTION_HIT, i, 0.8f, {}});
            queues[t].push_back({CHAR_EFFECT_DAMAGE, t, 0.8f, {i, 0, 0, 0, 0, 0}});
            status[i] = (round & 1) ? 0x2 : 0;
        }
        for (uint32_t f = 0; f < kFrames; ++f) {
            const float now = float(f + 1) * kFrame;
            for (uint32_t i = 0; i < kChars; ++i) {
                std::vector<FloorRecord>& q = queues[i];
                while (heads[i] < q.size() && q[heads[i]].due <= now) {
                    popped += q[heads[i]].code + q[heads[i]].param[0];
                    ++heads[i];
                }
                if (heads[i] == q.size())
                    q.clear(), heads[i] = 0;
            }
        }
        ++round;
    }
    benchmark::DoNotOptimize(popped);
    benchmark::DoNotOptimize(status.data());
    state.SetItemsProcessed(int64_t(state.iterations()) * kChars);
}
BENCHMARK(BM_AvCharActionsFloor)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
