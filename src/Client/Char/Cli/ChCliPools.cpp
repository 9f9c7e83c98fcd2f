// The three time-driven pools of each agent and its state word. The server's
// floats reach them here: a fraction outside [0, 1], a maximum of 0 or a
// value that is not finite would trip the pools' own checks, so each is
// mended where it enters, with one line.
#include <cmath>

#include "Base/Rtl/Log.h"
#include "Client/Char/Cli/ChCliContext.h"

namespace {

// While this bit is set, a new maximum is applied without asking to keep the fill.
constexpr uint32_t STATE_EMPTY = 0x10;

float Finite(float v, const char what[], AgentId agent) {
    if (std::isfinite(v))
        return v;
    LogMsg(LOG_ERROR, "Char: agent %u: %s not finite; taken as 0", agent, what);
    return 0;
}

float Fraction(float f, AgentId agent) {
    // Must come before the range test: a NaN fails every comparison and would otherwise end up
    // clamped to 1. As it is, NaN gives 0, 1.3 gives 1 and -0.2 gives 0.
    f = Finite(f, "pool fraction", agent);
    if (f >= 0 && f <= 1)
        return f;
    LogMsg(LOG_ERROR, "Char: agent %u: pool fraction %g outside [0, 1]; clamped", agent, double(f));
    return f < 0 ? 0.0f : 1.0f;
}

// Grows the array to cover the agent; null for an id no agent can have.
CharCliAgentPools* Pools(AgentId agent) {
    // The id sets the size of the array, so it is checked before anything grows.
    if (agent >= AGENT_ID_LIMIT) {
        LogMsg(LOG_ERROR, "Char: agent %u: pools of an id out of range ignored", agent);
        return nullptr;
    }
    TArray<CharCliAgentPools>& pools = CharCliGetContext()->poolArray;
    // With 3 records, agent 5 grows the array to 6 and initialises records 3, 4 and 5. Growing may
    // move the array, so a record pointer from an earlier call must not be used after this one.
    if (pools.Count() <= agent) {
        uint32_t first = pools.Count();
        pools.SetCount(agent + 1);
        for (uint32_t i = first; i <= agent; ++i)
            CharCliAgentPoolsInit(&pools[i]);
    }
    return &pools[agent];
}

} // namespace

void CharCliAgentPoolsInit(CharCliAgentPools* record) {
    for (CharPool& pool : record->pool)
        CharPoolInit(&pool);
    record->state = 0;
}

// Never grows the array: null past its end, while an agent below it that had no report yet gives a
// record in its initial state.
const CharCliAgentPools* CharCliAgentPoolsFind(AgentId agent) {
    const TArray<CharCliAgentPools>& pools = CharCliGetContext()->poolArray;
    return agent < pools.Count() ? &pools[agent] : nullptr;
}

void CharCliAgentPoolsSetRates(AgentId agent, float fraction, float rateFraction) {
    CharCliAgentPools* p = Pools(agent);
    if (!p)
        return;
    uint32_t  now  = AgentGetSyncTime();
    CharPool& pool = p->pool[1];
    CharPoolSetFraction(&pool, now, Fraction(fraction, agent));
    // The rate arrives as a fraction of the maximum: 0.02 with a maximum of 480 sets 9.6.
    CharPoolSetRate(&pool, now, Finite(rateFraction, "pool rate", agent) * pool.maximum);
}

void CharCliAgentPoolsApplyValue(AgentId agent, uint32_t kind, uint32_t number) {
    // Other kinds leave before Pools, so they neither grow the array nor log.
    if (kind != 32 && kind != 41 && kind != 42)
        return;
    CharCliAgentPools* p = Pools(agent);
    if (!p)
        return;
    // Kind 32 makes no use of the number, so 0 is refused only for the two kinds that set a
    // maximum.
    if (kind != 32 && !number) {
        LogMsg(LOG_ERROR, "Char: agent %u: pool maximum of 0 ignored", agent);
        return;
    }
    uint32_t now      = AgentGetSyncTime();
    uint32_t keepFill = !(p->state & STATE_EMPTY);
    switch (kind) {
    // Fills the third pool and stops its rate.
    case 32:
        CharPoolSetFraction(&p->pool[2], now, 1.0f);
        CharPoolSetRate(&p->pool[2], now, 0);
        break;
    // The first two pools get the same maximum, so their values can be compared directly, as the
    // modifier kinds 52 and 62 do.
    case 41:
        CharPoolSetMaximum(&p->pool[0], now, number, keepFill);
        CharPoolSetMaximum(&p->pool[1], now, number, keepFill);
        break;
    default:
        CharPoolSetMaximum(&p->pool[2], now, number, keepFill);
        break;
    }
}

void CharCliAgentPoolsApplyModifier(AgentId agent, uint32_t kind, float f) {
    // Kinds 16, 33, 34, 43, 44, 52, 55 and 62, as bits.
    constexpr uint64_t kinds = 1ull << 16 | 1ull << 33 | 1ull << 34 | 1ull << 43 | 1ull << 44 | 1ull << 52 |
                               1ull << 55 | 1ull << 62;
    // The limit is tested first because shifting a 64-bit value by 64 or more is undefined.
    if (kind >= 64 || !(kinds >> kind & 1))
        return;
    CharCliAgentPools* p = Pools(agent);
    if (!p)
        return;
    uint32_t  now = AgentGetSyncTime();
    CharPool* p0  = &p->pool[0];
    CharPool* p2  = &p->pool[2];
    switch (kind) {
    case 16:
    case 55: {
        // The amount is a signed share of the maximum: -0.25 of 60 is -15.
        float amount = Finite(f, "pool amount", agent) * p2->maximum;
        CharPoolApply(p2, now, CharPoolGet(p2, now), amount, 1);
        break;
    }
    case 33: CharPoolSetFraction(p0, now, Fraction(f, agent)); break;
    case 34: CharPoolSetFraction(p2, now, Fraction(f, agent)); break;
    case 43: CharPoolSetRate(p0, now, Finite(f, "pool rate", agent) * p0->maximum); break;
    case 44: CharPoolSetRate(p2, now, Finite(f, "pool rate", agent) * p2->maximum); break;
    default: {  // 52, 62: on the lower of the first two pools
        float amount = Finite(f, "pool amount", agent) * p0->maximum;
        // With the pools at 300 and 280, a maximum of 400 and f -0.1, the first pool is given base
        // 280 and amount -40.
        float base   = std::fmin(CharPoolGet(p0, now), CharPoolGet(&p->pool[1], now));
        CharPoolApply(p0, now, base, amount, 1);
        break;
    }
    }
}

void CharCliAgentPoolsSetState(AgentId agent, uint32_t state) {
    CharCliAgentPools* p = Pools(agent);
    if (!p)
        return;
    p->state = state;
    // Clearing the bit refills nothing; the pools wait for the server's next values.
    if (!(state & STATE_EMPTY))
        return;
    uint32_t now = AgentGetSyncTime();
    // Both the fill and the rate go to 0, since a rate left running would move the pool away from
    // empty again.
    for (CharPool& pool : p->pool) {
        CharPoolSetFraction(&pool, now, 0);
        CharPoolSetRate(&pool, now, 0);
    }
}
