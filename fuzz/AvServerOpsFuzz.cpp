// Arbitrary bytes as what the character client hands the character views
// from the server: actions by raw code with their words, effects by raw
// kind, damage, stat changes, limits, values, maxima and rates, energy,
// statuses, attack timings, marked attacks, projectiles, auras,
// interaction states, levels and relations, on a player and two monsters
// of the content set (agents 61, 62 and 63, as in the peer's
// agents-in-action scenario) and on agents without a view, with frames of the manager between them. Nothing may
// trip an assertion or leak.
//
// Records: {call byte, word count byte, words (32-bit little-endian)}; the
// call byte picks a row of AvOpsCalls (AvOpsFrame: a frame of byte x 10 ms).
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "Client/AgentView/AvCharAction.h"
#include "Client/AgentView/AvCharEffect.h"
#include "Client/AgentView/AvCharViewRig.h"
#include "AvServerOps.h"
#include "support/AgentFuzz.h"

namespace {

class AvOpsRig : public AvCharFightRig {
public:
    void TestBody() override {}
    void Up() { SetUp(); }
    void Down() { TearDown(); }
    void Frame(float seconds) {
        AgentMsgTime(uint32_t(seconds * 1000));
        AgentTick(uint32_t(seconds * 1000));
        Step(seconds);
    }
    void Characters() {
        Character(61, kCvPlayerClass, {m_centre.x, m_centre.y}, 7);
        Character(62, kCvMonsterClass, {m_centre.x + 300, m_centre.y});
        Character(63, kCvMonsterClass, {m_centre.x, m_centre.y + 400});
    }
    // What a game's end leaves: no views, no agents, the records freed.
    void Reset() {
        AvClear();
        AgentClearAll(1);
        AvInit();
        AvSetCamera({m_centre.x, m_centre.y - 300, -400}, {m_centre.x, m_centre.y, 0});
    }
};

AvOpsRig* s_avOpsRig = nullptr;

void AvOpsShutdown() {
    s_avOpsRig->Down();
    delete s_avOpsRig;
    s_avOpsRig = nullptr;
}

AvOpsRig* AvOpsGetRig() {
    if (!s_avOpsRig) {
        s_avOpsRig = new AvOpsRig;
        s_avOpsRig->Up();
        std::atexit(AvOpsShutdown);
    }
    return s_avOpsRig;
}

float F(uint32_t w) {
    return std::bit_cast<float>(w);
}

// The action and effect entries take their words as a list.
template <class Fn>
void WithList(const std::vector<uint32_t>& w, size_t from, Fn fn) {
    auto a = [&](size_t i) { return from + i < w.size() ? w[from + i] : 0u; };
    switch (w.size() > from ? w.size() - from : 0) {
    case 0: fn({}); break;
    case 1: fn({a(0)}); break;
    case 2: fn({a(0), a(1)}); break;
    case 3: fn({a(0), a(1), a(2)}); break;
    case 4: fn({a(0), a(1), a(2), a(3)}); break;
    case 5: fn({a(0), a(1), a(2), a(3), a(4)}); break;
    case 6: fn({a(0), a(1), a(2), a(3), a(4), a(5)}); break;
    default: fn({a(0), a(1), a(2), a(3), a(4), a(5), a(6)}); break;
    }
}

void AvOpsCall(uint32_t call, const std::vector<uint32_t>& w) {
    auto a = [&](size_t i) { return i < w.size() ? w[i] : 0u; };
    switch (call) {
    case AV_OPS_QUEUE_ACTION:
        WithList(w, 2, [&](std::initializer_list<uint32_t> l) { AvCharQueueAction(a(0), a(1), l); });
        break;
    case AV_OPS_QUEUE_SIDELINE:
        WithList(w, 2, [&](std::initializer_list<uint32_t> l) { AvCharQueueSideline(a(0), a(1), l); });
        break;
    case AV_OPS_DAMAGE: AvCharDamage(a(0), a(1), F(a(2)), a(3), a(4)); break;
    case AV_OPS_SET_STAT: AvCharSetStat(a(0), a(1), a(2), F(a(3)), a(4), a(5)); break;
    case AV_OPS_SET_STAT_LIMIT: AvCharSetStatLimit(a(0), a(1), F(a(2)), F(a(3))); break;
    case AV_OPS_SET_STAT_VALUE: AvCharSetStatValue(a(0), a(1), F(a(2))); break;
    case AV_OPS_RESIZE_STAT: AvCharResizeStat(a(0), a(1), a(2)); break;
    case AV_OPS_SET_STAT_RATE: AvCharSetStatRate(a(0), a(1), F(a(2))); break;
    case AV_OPS_CHANGE_ENERGY: AvCharChangeEnergy(a(0), a(1), F(a(2))); break;
    case AV_OPS_SET_STATUS: AvCharSetStatusFlags(a(0), a(1)); break;
    case AV_OPS_UPDATE_STATUS: AvCharUpdateStatusFlags(a(0), a(1)); break;
    case AV_OPS_ATTACK_SPEED: AvCharSetAttackSpeed(a(0), F(a(1)), F(a(2))); break;
    case AV_OPS_MARK_NEXT: AvCharMarkNextAction(a(0)); break;
    case AV_OPS_PROJECTILE: AvCharQueueProjectile(a(0), a(1), F(a(2)), a(3), F(a(4)), F(a(5)), a(6)); break;
    case AV_OPS_CALLBACK: AvCharCallback(a(0), a(1), a(2)); break;
    case AV_OPS_SET_EFFECT: AvCharSetEffect(a(0), a(1), a(2)); break;
    case AV_OPS_SET_ALLEGIANCE: AvCharSetAllegiance(a(0), a(1)); break;
    case AV_OPS_SET_LINK: AvCharSetLink(a(0), a(1)); break;
    case AV_OPS_SET_LEVEL: AvCharSetLevel(a(0), a(1)); break;
    case AV_OPS_SET_LEVEL_ANIMATED: AvCharSetLevelAnimated(a(0), a(1)); break;
    default: break;
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    AvOpsRig* rig = AvOpsGetRig();
    rig->Characters();
    AgentFuzzInput in{data, data + size};
    std::vector<uint32_t> words;
    while (in.More()) {
        const uint32_t call  = in.Byte() % AV_OPS_CALLS;
        const uint32_t count = in.Byte() % 9;
        if (call == AV_OPS_FRAME) {
            rig->Frame(float(count + 1) * 0.01f);
            continue;
        }
        words.clear();
        for (uint32_t i = 0; i < count; ++i)
            words.push_back(in.Word());
        AvOpsCall(call, words);
    }
    // Long enough for every swing, cast, knock-down and flight to end.
    for (int i = 0; i < 20; ++i)
        rig->Frame(0.5f);
    rig->Reset();
    return 0;
}
