#include "peer/PeerAgents.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <chrono>
#include <random>
#include <thread>
#include <vector>

#include "Base/Rtl/Prop.h"
#include "Engine/Agent/AgentInt.h"

namespace {

using Msg = std::vector<uint32_t>;

uint32_t F(float v) {
    return std::bit_cast<uint32_t>(v);
}

struct Step {
    uint32_t at;  // ms of script time
    Msg      msg;
};

constexpr uint32_t LAG_FROM   = 3000;  // no time messages for 2 s from here
constexpr uint32_t LAG_MS     = 2000;
constexpr uint32_t CLOCK_SET  = 6200;
constexpr uint32_t DESTROY_AT = 7000;
constexpr uint32_t QUIET_FROM = 8000;  // only time messages from here
constexpr uint32_t END        = 10000;
constexpr uint32_t AGENTS     = PEER_AGENTS_COUNT;

std::atomic<uint32_t> s_messages{0}, s_checks{0}, s_quiet{0}, s_done{0};

Msg Create(AgentId id, float x, float y, uint32_t token) {
    uint32_t def = id % 2 ? PEER_AGENTS_DEF_A : PEER_AGENTS_DEF_B;
    return {0x20, id,   id * 3, def,  AGENT_FLAG_BLOCKING, F(x), F(y), 0,    F(1), F(0), 1, F(200), F(0.5f), F(20),
            token, F(10), 0,    0,    0,                   0,    F(0), F(0), F(0), F(0), 0, 0,      F(0),    F(0), 0};
}

// The script: creates, then orders of every kind among time messages every
// 100 to 500 ms with one lag of 2 s and a clock set, destroys, a quiet last
// stretch and the clear-all.
std::vector<Step> Script() {
    std::mt19937      rng(2026);  // 32-bit results
    auto              uniform = [&](float lo, float hi) { return std::uniform_real_distribution<float>(lo, hi)(rng); };
    auto              point   = [&] { return uniform(500, PEER_AGENTS_SIDE - 500); };
    std::vector<Step> steps;
    for (AgentId id = 1; id <= AGENTS; ++id)
        steps.push_back({0, Create(id, float(600 + 400 * (id % 5)), float(600 + 400 * (id / 5)), id % 4 == 0 ? 7 : 0)});
    uint32_t t = 0, last = 0;
    while (t < END) {
        uint32_t gap = 100 + rng() % 401;
        if (t >= LAG_FROM && t < LAG_FROM + LAG_MS)
            gap = LAG_FROM + LAG_MS - t;
        // Orders between time messages, never in the quiet stretch.
        for (uint32_t n = rng() % 4; n && t < QUIET_FROM; --n) {
            AgentId id = 1 + rng() % AGENTS;
            if (t + gap >= DESTROY_AT && id > AGENTS - 5)
                continue;
            uint32_t at = t + rng() % gap;
            switch (rng() % 10) {
            case 0: case 1: case 2: steps.push_back({at, {0x29, id, F(point()), F(point()), 0, 0}}); break;
            case 3: steps.push_back({at, {0x2A, id, F(point()), F(point()), 0, 0, uint32_t(1 + rng() % AGENTS)}}); break;
            case 4: steps.push_back({at, {0x2B, id, F(uniform(0.2f, 1.0f)), 1}}); break;
            case 5: steps.push_back({at, {0x2E, id, F(uniform(-3, 3)), F(uniform(0.5f, 4))}}); break;
            case 6: steps.push_back({at, {0x26, id, AGENT_FLAG_BLOCKING | (rng() % 2 ? AGENT_FLAG_FREE_FACING : 0)}}); break;
            case 7: steps.push_back({at, {0x2F, id, uint32_t(rng() % 3)}}); break;
            case 8: steps.push_back({at, {0x2C, id, F(point()), F(point()), 0}}); break;
            default: steps.push_back({at, {0x27, id, F(uniform(100, 300))}}); break;
            }
        }
        t += gap;
        if (t >= CLOCK_SET && last < CLOCK_SET)
            steps.push_back({t, {0x1F, 0x7FFF0000}});
        if (t >= DESTROY_AT && last < DESTROY_AT) {
            for (AgentId id = AGENTS - 4; id <= AGENTS; ++id)
                steps.push_back({t, {0x21, id}});
        }
        steps.push_back({t, {0x1E, t - last}});
        last = t;
    }
    steps.push_back({t, {0x22, 0, 0}});
    std::stable_sort(steps.begin(), steps.end(), [](const Step& a, const Step& b) { return a.at < b.at; });
    return steps;
}

void Factory(AgentId, uint32_t, uint32_t, AgentNotifyFunc* func, void** object, float[3], uint32_t[2]) {
    *func   = [](const AgentNotification*) {};
    *object = nullptr;
}

uint32_t PositionCheck(const CAgent* a) {
    return F(a->m_point.position.x) ^ F(a->m_point.position.y) ^ a->m_point.plane ^ F(a->m_velocity.x) ^
           F(a->m_velocity.y);
}

} // namespace

struct PeerAgentsRun {
    PeerConn*         conn;
    void (*send)(PeerConn*, const void*, uint32_t);
    std::atomic<bool> stop{false};
    std::thread       thread;

    void Send(const Msg& m) {
        send(conn, m.data(), uint32_t(m.size() * 4));
        s_messages++;
    }

    void Play() {
        // The peer's own agent worlds, on this thread's context.
        PropContext* context = PropContextCreate(PROP_CONTEXT_INTERACTIVE);
        PropContextSet(context);
        AgentDefRegister(PEER_AGENTS_DEF_A, Factory);
        AgentDefRegister(PEER_AGENTS_DEF_B, Factory);
        AgentSetWorldRect({0, 0, PEER_AGENTS_SIDE, PEER_AGENTS_SIDE});
        std::vector<Step> steps = Script();
        auto start = std::chrono::steady_clock::now();
        for (const Step& s : steps) {
            std::this_thread::sleep_until(start + std::chrono::milliseconds(s.at));
            if (stop)
                break;
            s_quiet = s.at >= QUIET_FROM;
            AgentMsgDispatch(s.msg.data(), nullptr);
            Send(s.msg);
            if (s.msg[0] != 0x1E)
                continue;
            // Each time message is followed by the checks of every agent.
            for (AgentId id = 1; id <= AGENTS; ++id) {
                CAgent* a = AgentFind(AgentContextGet(), WORLD_SYNC, id);
                if (!a || a->IsDestroying())
                    continue;
                Send({0x23, id, PositionCheck(a)});
                s_checks++;
            }
        }
        s_done = !stop;
        AgentClearAll(1);
        PropContextSet(nullptr);
        PropContextDestroy(context);
    }
};

PeerAgentsRun* PeerAgentsStart(PeerConn* conn, void (*send)(PeerConn*, const void*, uint32_t)) {
    s_messages = s_checks = s_quiet = s_done = 0;
    auto* run   = new PeerAgentsRun;
    run->conn   = conn;
    run->send   = send;
    run->thread = std::thread([run] { run->Play(); });
    return run;
}

void PeerAgentsStop(PeerAgentsRun* run) {
    if (!run)
        return;
    run->stop = true;
    run->thread.join();
    delete run;
}

PeerAgentsProgress PeerAgentsGetProgress() {
    return {s_messages, s_checks, s_quiet, s_done};
}
