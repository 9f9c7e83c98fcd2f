#include "peer/PeerAgents.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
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

constexpr uint32_t LAG_FROM   = PEER_AGENTS_LAG_FROM;  // no time messages for 2 s from here
constexpr uint32_t LAG_MS     = PEER_AGENTS_LAG_MS;
constexpr uint32_t CLOCK_SET  = PEER_AGENTS_CLOCK_SET;
constexpr uint32_t DESTROY_AT = 7000;
constexpr uint32_t QUIET_FROM = 8000;  // only time messages from here
constexpr uint32_t END        = 10000;
constexpr uint32_t AGENTS     = PEER_AGENTS_COUNT;
// A move order's current plane is the mover's plane when the order goes.
constexpr uint32_t CURRENT_PLANE = 0xFFFFFFFF;

constexpr uint32_t MSG_CLIENT_LAG     = 0x0C;
constexpr uint32_t MSG_CLIENT_RESUMED = 0x0D;
// How long the lag waits for the client's word before it ends all the same.
constexpr auto LAG_WAIT_LIMIT = std::chrono::seconds(20);

std::atomic<uint32_t> s_messages{0}, s_checks{0}, s_quiet{0}, s_done{0}, s_gapFrom{0}, s_gapTo{0};
std::atomic<int64_t>  s_startMs{-1};
// The client's clock messages: the last one and when it came (ms from the
// script's start), and the lag the script's own waited for and the resume
// after it.
std::mutex              s_clockLock;
std::condition_variable s_clockChanged;
uint32_t                s_lastClockId = 0, s_lastClockAt = 0, s_lagAt = 0, s_resumedAt = 0;

Msg Create(AgentId id, float x, float y, uint32_t token) {
    uint32_t def   = id % 2 ? PEER_AGENTS_DEF_A : PEER_AGENTS_DEF_B;
    // The walker goes its straight line through everyone.
    uint32_t flags = id == PEER_AGENTS_WALKER ? 0 : AGENT_FLAG_BLOCKING;
    return {0x20, id,   id * 3, def,  flags, F(x), F(y), 0,    F(1), F(0), 1, F(200), F(0.5f), F(20),
            token, F(10), 0,    0,    0,     0,    F(0), F(0), F(0), F(0), 0, 0,      F(0),    F(0), 0};
}

// The script: creates, then orders of every kind among time messages every
// 100 to 500 ms with one lag of 2 s and a clock set, destroys, a quiet last
// stretch and the clear-all. Move orders cross between the ground (plane 0)
// and a prop layer (plane 1). The walker gets one straight walk.
std::vector<Step> Script() {
    std::mt19937      rng(2026);  // 32-bit results
    auto              uniform = [&](float lo, float hi) { return std::uniform_real_distribution<float>(lo, hi)(rng); };
    auto              point   = [&] { return uniform(500, PEER_AGENTS_SIDE - 500); };
    auto              plane   = [&] { return uint32_t(rng() % 4 == 0); };
    std::vector<Step> steps;
    for (AgentId id = 1; id <= AGENTS; ++id)
        steps.push_back({0, Create(id, float(600 + 400 * (id % 5)), float(600 + 400 * (id / 5)), id % 4 == 0 ? 7 : 0)});
    uint32_t t = 0, last = 0;
    while (t < END) {
        uint32_t gap = 100 + rng() % 401;
        if (t >= LAG_FROM && t < LAG_FROM + LAG_MS)
            gap = LAG_FROM + LAG_MS - t;
        // Time messages fall on the clock set and on the walk's start.
        for (uint32_t at : {CLOCK_SET, PEER_AGENTS_WALK_AT}) {
            if (t < at && t + gap > at)
                gap = at - t;
        }
        // Orders between time messages, never in the quiet stretch.
        for (uint32_t n = rng() % 4; n && t < QUIET_FROM; --n) {
            AgentId id = 1 + rng() % AGENTS;
            if ((t + gap >= DESTROY_AT && id > AGENTS - 5) || id == PEER_AGENTS_WALKER)
                continue;
            uint32_t at = t + rng() % gap;
            switch (rng() % 10) {
            case 0: case 1: case 2:
                steps.push_back({at, {0x29, id, F(point()), F(point()), plane(), CURRENT_PLANE}});
                break;
            case 3:
                steps.push_back({at, {0x2A, id, F(point()), F(point()), plane(), CURRENT_PLANE,
                                      uint32_t(1 + rng() % AGENTS)}});
                break;
            case 4: steps.push_back({at, {0x2B, id, F(uniform(0.2f, 1.0f)), 1}}); break;
            case 5: steps.push_back({at, {0x2E, id, F(uniform(-3, 3)), F(uniform(0.5f, 4))}}); break;
            case 6: steps.push_back({at, {0x26, id, AGENT_FLAG_BLOCKING | (rng() % 2 ? AGENT_FLAG_FREE_FACING : 0)}}); break;
            case 7: steps.push_back({at, {0x2F, id, uint32_t(rng() % 3)}}); break;
            case 8: steps.push_back({at, {0x2C, id, F(point()), F(point()), 0}}); break;
            default: steps.push_back({at, {0x27, id, F(uniform(100, 300))}}); break;
            }
        }
        t += gap;
        steps.push_back({t, {0x1E, t - last}});
        if (t == CLOCK_SET)
            steps.push_back({t, {0x1F, PEER_AGENTS_CLOCK_VALUE}});
        if (t == PEER_AGENTS_WALK_AT) {
            const AgentId w = PEER_AGENTS_WALKER;
            steps.push_back({t, {0x2C, w, F(PEER_AGENTS_WALK_X), F(PEER_AGENTS_WALK_Y), 0}});
            steps.push_back({t, {0x2B, w, F(PEER_AGENTS_WALK_SPEED / 200), 1}});
            steps.push_back({t, {0x29, w, F(PEER_AGENTS_WALK_X + PEER_AGENTS_WALK_LENGTH), F(PEER_AGENTS_WALK_Y), 1,
                                 CURRENT_PLANE}});
        }
        if (t >= DESTROY_AT && last < DESTROY_AT) {
            for (AgentId id = AGENTS - 4; id <= AGENTS; ++id)
                steps.push_back({t, {0x21, id}});
        }
        last = t;
    }
    steps.push_back({t, {0x22, 0, 0}});
    std::stable_sort(steps.begin(), steps.end(), [](const Step& a, const Step& b) { return a.at < b.at; });
    return steps;
}

// The server's agent messages on the wire, as the protocol gives them: the
// field codes after the id. 0x404 four bytes, 0x204 two, 0x104 one; 0x21 and
// 0x1 a float; 0x12 and 0x2 two floats. Written here, not taken from the
// client's schema table, so that a fault in that table shows.
const std::vector<uint32_t>* Codes(uint32_t id) {
    static const std::vector<uint32_t> codes[] = {
        /* 0x1E */ {0x404},
        /* 0x1F */ {0x404},
        /* 0x20 */ {0x404, 0x404, 0x104, 0x104, 0x12, 0x204, 0x2, 0x104, 0x21, 0x1, 0x404, 0x404, 0x404, 0x404, 0x404,
                    0x404, 0x404, 0x2, 0x12, 0x204, 0x404, 0x12, 0x204},
        /* 0x21 */ {0x404},
        /* 0x22 */ {0x404, 0x404},
        /* 0x23 */ {0x404, 0x404},
        /* 0x24 */ {0x404, 0x404},
        /* 0x25 */ {0x404, 0x2, 0x104},
        /* 0x26 */ {0x404, 0x104},
        /* 0x27 */ {0x404, 0x21},
        /* 0x28 */ {0x404},
        /* 0x29 */ {0x404, 0x12, 0x204, 0x204},
        /* 0x2A */ {0x404, 0x12, 0x204, 0x204, 0x404},
        /* 0x2B */ {0x404, 0x1, 0x104},
        /* 0x2C */ {0x404, 0x12, 0x204},
        /* 0x2D */ {0x404},
        /* 0x2E */ {0x404, 0x404, 0x404},
        /* 0x2F */ {0x404, 0x404},
    };
    return id >= 0x1E && id <= 0x2F ? &codes[id - 0x1E] : nullptr;
}

void PutLe(std::vector<uint8_t>* out, uint32_t v, uint32_t bytes) {
    for (uint32_t i = 0; i < bytes; ++i)
        out->push_back(uint8_t(v >> (8 * i)));
}

// The wire bytes of a message given as its values (id first, then one value
// per number, two for a two-float field): a 16-bit id, then each field.
std::vector<uint8_t> Encode(const Msg& m) {
    std::vector<uint8_t> out;
    PutLe(&out, m[0], 2);
    size_t v = 1;
    for (uint32_t code : *Codes(m[0])) {
        uint32_t words = code == 0x12 || code == 0x2 ? 2 : 1;
        uint32_t bytes = code == 0x204 ? 2 : code == 0x104 ? 1 : 4;
        for (uint32_t w = 0; w < words; ++w)
            PutLe(&out, m.at(v++), bytes);
    }
    if (v != m.size())
        std::fprintf(stderr, "peer: agent message 0x%02X has %zu values for %zu\n", m[0], m.size(), v);
    return out;
}

float Fl(uint32_t bits) {
    return std::bit_cast<float>(bits);
}

PathPoint Point(const Msg& m, size_t at) {
    return {{Fl(m[at]), Fl(m[at + 1])}, m[at + 2], nullptr};
}

// The server's own world takes each order from the script's values.
void Apply(const Msg& m) {
    AgentContext* context = AgentContextGet();
    CAgent*       a       = m.size() > 1 ? AgentFind(context, WORLD_SYNC, m[1]) : nullptr;
    switch (m[0]) {
    case 0x1E: AgentMsgTime(m[1]); return;
    case 0x1F: AgentMsgClockSet(m[1]); return;
    case 0x20: {
        AgentCreateParams p{};
        p.id             = m[1];
        p.classData      = m[2];
        p.agentDef       = m[3];
        p.flags          = m[4];
        p.point          = Point(m, 5);
        p.facing         = {Fl(m[8]), Fl(m[9])};
        p.facingMode     = m[10];
        p.maxSpeed       = Fl(m[11]);
        p.moveSpeed      = Fl(m[12]);
        p.boundingRadius = Fl(m[13]);
        p.teamToken      = m[14];
        p.teamRadius     = Fl(m[15]);
        p.targetPoint = p.segmentPoint = PathPointInvalid();
        AgentMsgCreate(p);
        return;
    }
    case 0x21: AgentMsgDestroy(m[1]); return;
    case 0x22: AgentClearAll(0); return;
    default: break;
    }
    if (!a)
        return;
    switch (m[0]) {
    case 0x26: a->SetFlags(m[2]); break;
    case 0x27: a->SetMaxSpeed(Fl(m[2])); break;
    case 0x29: a->MoveTo(Point(m, 2), 0, int32_t(m[5])); break;
    case 0x2A: a->MoveTo(Point(m, 2), m[6], int32_t(m[5])); break;
    case 0x2B: a->SetMoveSpeed(Fl(m[2]), m[3]); break;
    case 0x2C: a->Teleport(Point(m, 2)); break;
    case 0x2E: a->Turn(Fl(m[2]), Fl(m[3])); break;
    case 0x2F: a->SetTeamToken(m[2]); break;
    default: break;
    }
    AgentNotifyDeliver(context);
}

void Factory(AgentId, uint32_t, uint32_t, AgentNotifyFunc* func, void** object, float[3], uint32_t[2]) {
    *func   = [](const AgentNotification*) {};
    *object = nullptr;
}

int64_t NowMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

uint32_t ScriptMs() {
    return uint32_t(std::max<int64_t>(1, NowMs() - s_startMs));
}

} // namespace

void (*s_worldEnter)() = nullptr;
void (*s_worldLeave)() = nullptr;

struct PeerAgentsRun {
    PeerConn*         conn;
    void (*send)(PeerConn*, const void*, uint32_t);
    std::atomic<bool> stop{false};
    std::thread       thread;

    void Send(const Msg& m) {
        std::vector<uint8_t> wire = Encode(m);
        send(conn, wire.data(), uint32_t(wire.size()));
        s_messages++;
    }

    // Until the client has said that it lags, since the time message that
    // opened the lag, or the run stops.
    void WaitForClientLag() {
        std::unique_lock<std::mutex> held(s_clockLock);
        if (s_clockChanged.wait_for(held, LAG_WAIT_LIMIT, [&] {
                return stop || (s_lastClockId == MSG_CLIENT_LAG && s_lastClockAt >= s_gapFrom);
            }) && !stop)
            s_lagAt = s_lastClockAt;
    }

    void Play() {
        // The server's own agent worlds, on this thread's context.
        PropContext* context = PropContextCreate(PROP_CONTEXT_INTERACTIVE);
        PropContextSet(context);
        void (*leave)() = s_worldLeave;  // the test may move on once the script is done
        if (s_worldEnter)
            s_worldEnter();
        PeerAgentsRegisterSilentDef(PEER_AGENTS_DEF_A);
        PeerAgentsRegisterSilentDef(PEER_AGENTS_DEF_B);
        AgentSetWorldRect({0, 0, PEER_AGENTS_SIDE, PEER_AGENTS_SIDE});
        std::vector<Step> steps = Script();
        // The lag: from the last time message before LAG_FROM + LAG_MS to that one.
        uint32_t gapOpen = 0;
        for (const Step& s : steps)
            if (s.msg[0] == 0x1E && s.at < LAG_FROM + LAG_MS)
                gapOpen = s.at;
        auto start = std::chrono::steady_clock::now();
        s_startMs  = NowMs();
        for (Step& s : steps) {
            std::this_thread::sleep_until(start + std::chrono::milliseconds(s.at));
            if (stop)
                break;
            const bool isTime = s.msg[0] == 0x1E;
            // A loaded machine holds this thread back, and time messages sent
            // further apart than scripted make the client lag elsewhere too;
            // so the times of the lag's ends are measured, and on a connection
            // (which carries the client's answer) the lag lasts until the
            // client has said it lags, the rest of the script keeping its
            // spacing after it.
            if (isTime && s.at == LAG_FROM + LAG_MS) {
                if (conn) {
                    WaitForClientLag();
                    start = std::max(start, std::chrono::steady_clock::now() - std::chrono::milliseconds(s.at));
                }
                s_gapTo = ScriptMs();
            }
            if (isTime && s.at == gapOpen)
                s_gapFrom = ScriptMs();
            s_quiet = s.at >= QUIET_FROM;
            if ((s.msg[0] == 0x29 || s.msg[0] == 0x2A) && s.msg[5] == CURRENT_PLANE) {
                CAgent* a = AgentFind(AgentContextGet(), WORLD_SYNC, s.msg[1]);
                s.msg[5]  = a ? a->m_point.plane : 0;
            }
            Apply(s.msg);
            Send(s.msg);
            if (!isTime)
                continue;
            // Each time message is followed by the checks of every agent.
            for (AgentId id = 1; id <= AGENTS; ++id) {
                CAgent* a = AgentFind(AgentContextGet(), WORLD_SYNC, id);
                if (!a || a->IsDestroying())
                    continue;
                Send({0x23, id, PeerAgentsPositionCheck(a)});
                s_checks++;
            }
        }
        s_done = !stop;
        AgentClearAll(1);
        if (leave)
            leave();
        PropContextSet(nullptr);
        PropContextDestroy(context);
    }
};

uint32_t PeerAgentsPositionCheck(const CAgent* a) {
    return F(a->m_point.position.x) ^ F(a->m_point.position.y) ^ a->m_point.plane ^ F(a->m_velocity.x) ^
           F(a->m_velocity.y);
}

void PeerAgentsRegisterSilentDef(uint32_t def) {
    AgentDefRegister(def, Factory);
}

void PeerAgentsSetWorld(void (*enter)(), void (*leave)()) {
    s_worldEnter = enter;
    s_worldLeave = leave;
}

PeerAgentsRun* PeerAgentsStart(PeerConn* conn, void (*send)(PeerConn*, const void*, uint32_t)) {
    s_messages = s_checks = s_quiet = s_done = s_gapFrom = s_gapTo = 0;
    {
        std::lock_guard<std::mutex> held(s_clockLock);
        s_lastClockId = s_lastClockAt = s_lagAt = s_resumedAt = 0;
    }
    s_startMs = -1;
    auto* run   = new PeerAgentsRun;
    run->conn   = conn;
    run->send   = send;
    run->thread = std::thread([run] { run->Play(); });
    return run;
}

void PeerAgentsStop(PeerAgentsRun* run) {
    if (!run)
        return;
    {
        std::lock_guard<std::mutex> held(s_clockLock);
        run->stop = true;
    }
    s_clockChanged.notify_all();
    run->thread.join();
    delete run;
}

PeerAgentsProgress PeerAgentsGetProgress() {
    std::lock_guard<std::mutex> held(s_clockLock);
    return {s_messages, s_checks, s_quiet, s_done, s_gapFrom, s_gapTo, s_lagAt, s_resumedAt, s_startMs};
}

void PeerAgentsClientMessage(uint32_t id) {
    if (s_startMs < 0 || (id != MSG_CLIENT_LAG && id != MSG_CLIENT_RESUMED))
        return;
    const uint32_t              at = ScriptMs();
    std::lock_guard<std::mutex> held(s_clockLock);
    s_lastClockId = id;
    s_lastClockAt = at;
    if (id == MSG_CLIENT_RESUMED && s_lagAt && !s_resumedAt)
        s_resumedAt = at;
    s_clockChanged.notify_all();
}
