#include "peer/PeerMove.h"

#include <atomic>
#include <bit>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <thread>

#include "Base/Rtl/Prop.h"
#include "Engine/Agent/AgentInt.h"
#include "Engine/Map/Map.h"
#include "Engine/Map/MapData.h"
#include "Engine/Map/Path/Path.h"
#include "Engine/Map/Path/PathApi.h"
#include "content/Content.h"
#include "content/ContentPath.h"
#include "peer/PeerAgents.h"
#include "peer/PeerConn.h"
#include "peer/PeerScenario.h"

namespace {

constexpr uint32_t DEF_CHAR = 1;
// Radians a second of a full turn request; the request's factor scales it.
constexpr float TURN_RATE = 2.0943952f;
// Points of a step's walk along the map: as many as the client asks.
constexpr uint32_t PEER_MOVE_ALONG = 9;

struct Shared {
    std::mutex                  lock;
    std::vector<PeerMoveRecord> records;
    PeerMoveStats               stats{};
};

Shared& State() {
    static Shared s_state;
    return s_state;
}

PeerArg N(uint32_t v) {
    return PeerArg::N(v);
}
PeerArg F(float v) {
    return PeerArg::F(v);
}

// The request's slots as the message layer packs them: the id, then one
// 4-byte slot a value (a point takes two).
struct Request {
    uint32_t slot[7];
    float    Fl(uint32_t i) const { return std::bit_cast<float>(slot[i]); }
};

uint32_t SlotsOf(uint32_t id) {
    switch (id) {
    case 61: return 7;
    case 62: return 4;
    case 64: return 3;
    case 71: return 4;
    default: return 0;
    }
}

bool Usable(const PathPoint& p) {
    return std::isfinite(p.position.x) && std::isfinite(p.position.y) && MapIsPointWalkable(p);
}

} // namespace

struct PeerMoveRun {
    PeerConn* conn;
    void (*send)(PeerConn*, const void*, uint32_t);
    AgentId                 agent;
    uint32_t                classId;
    Vec2                    start;
    Vec2                    facing;
    std::mutex              lock;
    std::condition_variable changed;
    std::deque<Request>     queue;
    bool                    stop   = false;
    bool                    active = false;  // checks run from the first move until the end
    bool                    moving = false;  // at the last tick, or a request taken since
    std::atomic<bool>       ended{false};
    std::thread             thread;

    void Send(uint32_t id, const std::vector<PeerArg>& args) {
        std::vector<uint8_t> record = PeerScenarioBuild(id, args);
        if (!record.empty())
            send(conn, record.data(), uint32_t(record.size()));
    }

    CAgent* Me() { return AgentFind(AgentContextGet(), WORLD_SYNC, agent); }

    void MoveTo(CAgent* a, const PathPoint& to) {
        const uint32_t current = a->m_point.plane;
        a->MoveTo(to, 0, int32_t(current));
        Send(0x29, {N(agent), F(to.position.x), F(to.position.y), N(to.plane), N(current)});
    }

    // Back to where the server has it: the client's copy follows.
    void Refuse(CAgent* a) {
        const PathPoint at = a->m_point;
        a->Teleport(at);
        Send(0x2C, {N(agent), F(at.position.x), F(at.position.y), N(at.plane)});
    }

    void Apply(const Request& r) {
        CAgent* a = Me();
        if (!a)
            return;
        bool refused = false;
        switch (r.slot[0]) {
        case 61: {
            const PathPoint from = {{r.Fl(1), r.Fl(2)}, r.slot[3], nullptr};
            PathPoint       to   = {{r.Fl(1) + r.Fl(4), r.Fl(2) + r.Fl(5)}, r.slot[3], nullptr};
            // Where it starts must be ground. The step ends where the map's
            // walk along it ends, as the client's own walk does (the query
            // reaches half a unit past the step): a short step (a
            // turn-around's 2 units) would otherwise leave the two apart.
            refused = !Usable(from) || !std::isfinite(to.position.x) || !std::isfinite(to.position.y);
            if (!refused) {
                PathPoint along[PEER_MOVE_ALONG];
                uint32_t  count = 0;
                MapFindPathAlong(from, {r.Fl(4), r.Fl(5)}, true, PEER_MOVE_ALONG, &count, along);
                if (count)
                    to = along[count - 1];
                MoveTo(a, to);
            }
            break;
        }
        case 62:
        case 71: {
            const PathPoint to = {{r.Fl(1), r.Fl(2)}, r.slot[3], nullptr};
            refused            = !Usable(to);
            if (!refused)
                MoveTo(a, to);
            break;
        }
        case 64: {
            const float angle = r.Fl(1), factor = r.Fl(2);
            // An infinite angle is a turn that goes on until the next.
            refused = std::isnan(angle) || (std::isfinite(angle) && (angle < -AGENT_PI || angle > AGENT_PI)) ||
                      !(factor > 0) || !std::isfinite(factor);
            if (!refused) {
                const float rate = std::fmin(std::fmax(TURN_RATE * factor, AGENT_MIN_ROTATION), AGENT_MAX_ROTATION);
                a->Turn(angle, rate);
                Send(0x2E, {N(agent), N(std::bit_cast<uint32_t>(angle)), N(std::bit_cast<uint32_t>(rate))});
            }
            break;
        }
        default: return;
        }
        if (refused)
            Refuse(a);
        moving = true;
        AgentNotifyDeliver(AgentContextGet());
        std::lock_guard<std::mutex> held(State().lock);
        State().stats.requests++;
        State().stats.refused += refused;
        State().records.push_back({r.slot[0], refused, a->m_point.position.x, a->m_point.position.y, a->m_point.plane});
        Note(a);
        // The server's record for a test in another process (floats exact, in
        // hexadecimal): the request's own point (a turn's angle), where the
        // character stands, its facing and its speed.
        PeerConnRecordText(conn, "move %u %s at %a %a stands %a %a %u facing %a speed %a", r.slot[0],
                           refused ? "refused" : "taken", r.Fl(1), r.slot[0] == 64 ? 0.0f : r.Fl(2),
                           a->m_point.position.x, a->m_point.position.y, a->m_point.plane,
                           std::atan2(a->m_facing.y, a->m_facing.x), a->m_maxSpeed * a->m_moveSpeed);
    }

    bool NoteEnd() {
        if (const CAgent* a = Me()) {
            const PathPoint at = a->GetPointAt(AgentGetSyncTime());
            PeerConnRecordText(conn, "move end stands %a %a %u", at.position.x, at.position.y, at.plane);
        }
        return true;
    }

    // Under the state's lock.
    static void Note(const CAgent* a) {
        PeerMoveStats& s = State().stats;
        s.x              = a->m_point.position.x;
        s.y              = a->m_point.position.y;
        s.plane          = a->m_point.plane;
        s.moving         = a->IsMoving();
    }

    void Tick() {
        AgentMsgTime(PEER_MOVE_TICK_MS);
        Send(0x1E, {N(PEER_MOVE_TICK_MS)});
        if (CAgent* a = Me()) {
            Send(0x23, {N(agent), N(PeerAgentsPositionCheck(a))});
            // A test leaves only once the server's agent has come to rest:
            // while it still moves, the client's copy trails it by the ticks
            // in flight.
            const bool now = a->IsMoving();
            if (moving && !now)
                PeerConnRecordText(conn, "move rest stands %a %a %u", a->m_point.position.x, a->m_point.position.y,
                                   a->m_point.plane);
            moving = now;
            std::lock_guard<std::mutex> held(State().lock);
            State().stats.checks++;
            Note(a);
        }
    }

    void Play() {
        PropContext* context = PropContextCreate(PROP_CONTEXT_INTERACTIVE);
        PropContextSet(context);
        // The set's path map with the prop layers closed: the character walks
        // the ground, as the client's copy of the map keeps it.
        ContentRng     rng(CONTENT_DEFAULT_SEED);
        ContentPathMap map;
        ContentPathSetMap(rng, &map);
        ContentBytes chunk;
        ContentPathWriteBloated(map, &chunk);
        const Rect rect = {map.x0, map.y0, map.x1, map.y1};
        PathState* path = PathImport({rect.x0, rect.y0, rect.x1, rect.y1}, chunk.data(), uint32_t(chunk.size()), nullptr);
        PathState* lent = nullptr;
        if (path) {
            for (uint32_t i = 1; i < path->staticData->map.Count(); ++i)
                PathCloseMap(path, i);
            MsProgress progress;
            const Vec2 dims = {std::ceil((rect.x1 - rect.x0) / CHUNK_DIMS) * CHUNK_DIMS,
                               std::ceil((rect.y1 - rect.y0) / CHUNK_DIMS) * CHUNK_DIMS};
            CMap* created        = MapDataCreateDefault(MAP_TYPE_CLIENT, dims, &progress);
            created->params.rect = rect;
            MapTestSetMap(created);
            lent = MapTestLendPath(path);
        }
        PeerAgentsRegisterSilentDef(DEF_CHAR);
        AgentSetWorldRect({rect.x0, rect.y0, rect.x1, rect.y1});
        // The values of the scenario's creation message, field for field.
        AgentCreateParams p{};
        p.id             = agent;
        p.classData      = classId;
        p.agentDef       = DEF_CHAR;
        p.point          = {start, 0, nullptr};
        p.facing         = facing;
        p.facingMode     = 1;
        p.maxSpeed       = 200;
        p.moveSpeed      = 1;
        p.boundingRadius = 20;
        p.teamToken      = 0x55;
        p.teamRadius     = 10;
        p.targetPoint = p.segmentPoint = {{0, 0}, 0, nullptr};
        AgentMsgCreate(p);

        auto next = std::chrono::steady_clock::now();
        bool endNoted = false;
        for (;;) {
            std::deque<Request> taken;
            {
                std::unique_lock<std::mutex> held(lock);
                changed.wait_until(held, next, [this] { return stop || !queue.empty(); });
                if (stop)
                    break;
                taken.swap(queue);
            }
            for (const Request& r : taken)
                Apply(r);
            // Where the server has the character when the client leaves: no
            // request moves it after that.
            if (ended && !endNoted)
                endNoted = NoteEnd();
            if (std::chrono::steady_clock::now() >= next) {
                next += std::chrono::milliseconds(PEER_MOVE_TICK_MS);
                bool walking;
                {
                    std::lock_guard<std::mutex> held(lock);
                    walking = active && !ended;
                }
                // Sent without the run's lock: the game role holds its own
                // while it hands requests in.
                if (walking)
                    Tick();
            }
        }
        // A connection closed without the end message ends here.
        if (!endNoted)
            NoteEnd();
        AgentClearAll(1);
        if (path) {
            MapTestLendPath(lent);
            MapTestSetMap(nullptr);
            PathDestroy(path);
        }
        PropContextSet(nullptr);
        PropContextDestroy(context);
    }
};

PeerMoveRun* PeerMoveStart(PeerConn* conn, uint32_t agent, uint32_t classId, float x, float y,
                           void (*send)(PeerConn* conn, const void* msg, uint32_t bytes), Vec2 facing) {
    {
        std::lock_guard<std::mutex> held(State().lock);
        State().records.clear();
        State().stats = {};
    }
    auto* run    = new PeerMoveRun;
    run->conn    = conn;
    run->send    = send;
    run->agent   = agent;
    run->classId = classId;
    run->start   = {x, y};
    run->facing  = facing;
    run->thread  = std::thread([run] { run->Play(); });
    return run;
}

void PeerMoveStop(PeerMoveRun* run) {
    if (!run)
        return;
    {
        std::lock_guard<std::mutex> held(run->lock);
        run->stop = true;
    }
    run->changed.notify_all();
    run->thread.join();
    delete run;
}

void PeerMoveClientMessage(PeerMoveRun* run, const void* msg, uint32_t endId) {
    if (!run)
        return;
    uint32_t id;
    std::memcpy(&id, msg, 4);
    std::lock_guard<std::mutex> held(run->lock);
    if (id == endId) {
        run->ended = true;
        run->changed.notify_all();
        return;
    }
    const uint32_t slots = SlotsOf(id);
    if (!slots || run->ended)
        return;
    Request r{};
    std::memcpy(r.slot, msg, 4 * slots);
    run->queue.push_back(r);
    run->active = true;
    run->changed.notify_all();
}

bool PeerMoveEnded(const PeerMoveRun* run) {
    return run && run->ended;
}

std::vector<PeerMoveRecord> PeerMoveRecords() {
    std::lock_guard<std::mutex> held(State().lock);
    return State().records;
}

PeerMoveStats PeerMoveGetStats() {
    std::lock_guard<std::mutex> held(State().lock);
    return State().stats;
}
