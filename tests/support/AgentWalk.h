// A figure walking the content set's Path chunk: the chunk (the writer's
// bloated stage, default seed) imported as the map's path state, its prop
// planes closed so that walks stay on the ground plane, a fresh agent
// context with one agent definition, and a walker that follows a route of
// the path API corner by corner under the agents' tick, as the game moves
// the figure it controls. Everything goes with the object.
//
//   AgentWalk walk;
//   std::vector<PathPoint> route = walk.Route(from, to);
//   std::vector<Vec2> track = walk.Walk(from, route, 300, 100);  // positions after each tick
#pragma once
#include <cstdint>
#include <vector>

#include "Base/Rtl/Prop.h"
#include "Engine/Agent/Agent.h"
#include "Engine/Map/Map.h"
#include "Engine/Map/Path/Path.h"
#include "Engine/Map/Path/PathApi.h"
#include "content/Content.h"
#include "content/ContentPath.h"
#include "support/MapPathLoan.h"

class AgentWalk {
public:
    static constexpr uint32_t kDef    = 1;
    static constexpr AgentId  kWalker = 1;
    static constexpr uint32_t kMapId  = 60;
    // Units per second at full move speed.
    static constexpr float kMaxSpeed = 400;

    explicit AgentWalk(uint32_t seed = CONTENT_DEFAULT_SEED) {
        ContentRng rng(seed);
        ContentPathSetMap(rng, &map);
        ContentPathWriteBloated(map, &m_chunk);
        rect   = {map.x0, map.y0, map.x1, map.y1};
        m_path = PathImport({rect.x0, rect.y0, rect.x1, rect.y1}, m_chunk.data(), uint32_t(m_chunk.size()),
                            nullptr);
        if (!m_path)
            return;
        for (uint32_t i = 1; i < m_path->staticData->map.Count(); ++i)
            PathCloseMap(m_path, i);
        m_context = PropContextCreate(PROP_CONTEXT_INTERACTIVE);
        PropContextSet(m_context);
        m_map = new MapPathLoan(m_path, rect, kMapId);
        AgentDefRegister(kDef, Factory);
        AgentSetWorldRect({rect.x0, rect.y0, rect.x1, rect.y1});
    }
    ~AgentWalk() {
        if (m_context) {
            AgentClearAll(1);
            delete m_map;
            PropContextSet(nullptr);
            PropContextDestroy(m_context);
        }
        PathDestroy(m_path);
    }
    AgentWalk(const AgentWalk&)            = delete;
    AgentWalk& operator=(const AgentWalk&) = delete;

    bool       Ready() const { return m_path != nullptr; }
    PathState* Path() const { return m_path; }

    // A standing agent of the walker's definition at the point, facing +x, as
    // the views' tests place them; false when the agents refuse it.
    static bool Stand(AgentId id, Vec2 at, float boundingRadius = 0) {
        AgentCreateParams p{};
        p.id             = id;
        p.agentDef       = kDef;
        p.point          = {at, 0, nullptr};
        p.facing         = {1, 0};
        p.facingMode     = 1;
        p.maxSpeed       = kMaxSpeed;
        p.moveSpeed      = 1;
        p.boundingRadius = boundingRadius;
        p.targetPoint = p.segmentPoint = PathPointInvalid();
        return AgentMsgCreate(p);
    }

    // The route's corners after `from`, ending at `to`; empty when none.
    std::vector<PathPoint> Route(const PathPoint& from, const PathPoint& to, float limit = 1e9f,
                                 uint32_t maxCount = 1024) const {
        std::vector<PathPoint> corners(maxCount);
        uint32_t               count = 0;
        MapFindPathTo(from, to, limit, maxCount, &count, corners.data());
        corners.resize(count);
        return corners;
    }

    // Creates the walker at `from` and plays `ticks` agent ticks of `tickMs`
    // (the server's time messages keeping the pace), moving it on to the
    // next corner whenever it arrives at one; its position after each tick.
    std::vector<Vec2> Walk(const PathPoint& from, const std::vector<PathPoint>& corners, uint32_t ticks,
                           uint32_t tickMs, float moveSpeed = 1.0f) {
        AgentCreateParams p{};
        p.id          = kWalker;
        p.agentDef    = kDef;
        p.point       = from;
        p.facing      = {1, 0};
        p.facingMode  = 1;
        p.maxSpeed    = kMaxSpeed;
        p.moveSpeed   = moveSpeed;
        p.targetPoint = p.segmentPoint = PathPointInvalid();
        std::vector<Vec2> track;
        if (!AgentMsgCreate(p))
            return track;
        // Corner k goes with cookie k + 1; its arrival sends the walker on.
        s_arrived   = 0;
        size_t next = 0;
        auto   on   = [&]() {
            if (next < corners.size() && s_arrived == next) {
                AgentMoveTo(kWalker, corners[next], moveSpeed, 1, uint32_t(next + 1));
                ++next;
            }
        };
        on();
        for (uint32_t t = 0; t < ticks; ++t) {
            AgentMsgTime(tickMs);
            AgentTick(tickMs);
            on();
            Vec2 at;
            AgentGetPosition(&at, kWalker);
            track.push_back(at);
        }
        return track;
    }

    ContentPathMap map;  // as written into the chunk
    MapRect        rect{};

private:
    static void Factory(AgentId, uint32_t, uint32_t, AgentNotifyFunc* func, void** object, float[3], uint32_t[2]) {
        *func   = Notified;
        *object = nullptr;
    }
    static void Notified(const AgentNotification* n) {
        if (n->code == AGENT_NOTIFY_ARRIVE)
            s_arrived = n->value;
    }

    static inline uint32_t s_arrived = 0;
    ContentBytes           m_chunk;
    PathState*             m_path    = nullptr;
    PropContext*           m_context = nullptr;
    MapPathLoan*           m_map     = nullptr;
};
