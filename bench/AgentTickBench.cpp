// 1,000 agents walking the map's routes to random targets on a built map
// (terrain, props and their walls, as a map's bloat builds it) with contacts
// (radius 20, the definition's spacing between them), a new target on every
// arrival or stop:
// the cost of one simulated second of AgentTick in 20-ms ticks, beside
// Detour's dtCrowd::update with the same ticks, agents, radii, speed and
// targets on the same map's polygons (each trapezoid of the ground a polygon,
// linked as our search walks them). Both sides meet the same round obstacles
// on the open ground: ours as the path's obstacle grid, which the agents
// detour round; Detour's as octagons (grown by the agents' radius, since its
// agents' centres keep to the polygons) cut out of the same map's ground by
// the same build, so that its corridors and its crowd's wall avoidance go
// round them.
#include <benchmark/benchmark.h>

#include <DetourCrowd.h>
#include <DetourNavMesh.h>
#include <DetourNavMeshQuery.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "Base/Rtl/Prop.h"
#include "Engine/Agent/AgentInt.h"
#include "Engine/Map/Map.h"
#include "Engine/Map/Path/Path.h"
#include "Engine/Map/Path/PathLocate.h"
#include "support/MapPathLoan.h"
#include "support/PathBuilt.h"
#include "support/PathDetourLinked.h"

namespace {

constexpr uint32_t AGENTS  = 1000;
constexpr float    RADIUS  = 20;
constexpr float    SPEED   = 100;
constexpr uint32_t TICK_MS = 20;
constexpr uint32_t TICKS_PER_SECOND = 1000 / TICK_MS;
// Each run plays the same simulated seconds from the same start, so that runs
// (and builds) are compared on the same work: the cost of a second grows as
// the agents crowd together.
constexpr uint32_t SECONDS = 4;
constexpr uint32_t SEED    = 45;

std::mt19937 s_rng(SEED);

// The built map's world: seed, size, start points, props.
constexpr uint32_t WORLD_SEED = 5, WORLD_TILES_X = 96, WORLD_TILES_Y = 80, WORLD_STARTS = 3, WORLD_PROPS = 4;
constexpr uint32_t OBSTACLES  = 150;
constexpr float    OBSTACLE_MIN_RADIUS = 30, OBSTACLE_MAX_RADIUS = 100;

// Round obstacles on the open ground, room for two agents between them.
const std::vector<PathObstaclePlacement>& Obstacles() {
    static const std::vector<PathObstaclePlacement> s_obstacles =
        PathBuiltObstacleSpots(WORLD_SEED, WORLD_TILES_X, WORLD_TILES_Y, WORLD_STARTS, WORLD_PROPS, SEED, OBSTACLES,
                               OBSTACLE_MIN_RADIUS, OBSTACLE_MAX_RADIUS, RADIUS, 4 * RADIUS);
    return s_obstacles;
}

// The built map with the obstacles as its obstacle grid; its ground is path map 0.
PathState* World() {
    static PathState* s_path = PathBuiltWorld(WORLD_SEED, WORLD_TILES_X, WORLD_TILES_Y, WORLD_STARTS, WORLD_PROPS,
                                              Obstacles(), PathBuiltObstacles::Round);
    return s_path;
}

// The same map with each obstacle, grown by an agent's radius, cut out of the
// ground: Detour's polygons.
PathState* CutWorld() {
    static PathState* s_path = [] {
        std::vector<PathObstaclePlacement> grown = Obstacles();
        for (PathObstaclePlacement& o : grown)
            o.radius += RADIUS;
        return PathBuiltWorld(WORLD_SEED, WORLD_TILES_X, WORLD_TILES_Y, WORLD_STARTS, WORLD_PROPS, grown,
                              PathBuiltObstacles::Cut);
    }();
    return s_path;
}

struct Spot {
    Vec2     at;
    uint32_t trapezoid;
};

bool ClearOfObstacles(Vec2 p) {
    for (const PathObstaclePlacement& o : Obstacles()) {
        float d = o.radius + 3 * RADIUS, dx = p.x - o.position.x, dy = p.y - o.position.y;
        if (dx * dx + dy * dy < d * d)
            return false;
    }
    return true;
}

// Each trapezoid of the ground by its area, summed: a spot falls on a
// trapezoid as often as on the same area elsewhere. (Picked by index, the
// small ones each took as many agents as the large ones, a dozen agents
// overlapping in each, which no server creates: such a clump stops every
// order of its members at once, and Detour's crowd pushes it apart.)
const std::vector<double>& AreaSums() {
    static const std::vector<double> s_sums = [] {
        const PathMap&      m = World()->staticData->map[0];
        std::vector<double> sums;
        double              sum = 0;
        for (uint32_t i = 0; i < m.trapezoidCount; ++i) {
            const PathTrapezoid& t = m.trapezoids[i];
            sum += 0.5 * (double(t.xTopRight) - t.xTopLeft + t.xBottomRight - t.xBottomLeft) * (t.yTop - t.yBottom);
            sums.push_back(sum);
        }
        return sums;
    }();
    return s_sums;
}

// A point well inside a random trapezoid of the ground with room for an
// agent, clear of the obstacles.
Spot RandomSpot() {
    const PathMap& m = World()->staticData->map[0];
    std::uniform_real_distribution<float> unit(0, 1);
    const std::vector<double>& sums = AreaSums();
    for (;;) {
        double               pick = sums.back() * std::uniform_real_distribution<double>(0, 1)(s_rng);
        uint32_t             i  = uint32_t(std::upper_bound(sums.begin(), sums.end(), pick) - sums.begin());
        if (i >= m.trapezoidCount)
            continue;
        const PathTrapezoid& t = m.trapezoids[i];
        if (t.yTop - t.yBottom < 4 * RADIUS)
            continue;
        float v  = 0.25f + 0.5f * unit(s_rng);
        float y  = t.yBottom + v * (t.yTop - t.yBottom);
        float xl = t.xBottomLeft + v * (t.xTopLeft - t.xBottomLeft);
        float xr = t.xBottomRight + v * (t.xTopRight - t.xBottomRight);
        if (xr - xl < 4 * RADIUS)
            continue;
        Vec2 at = {xl + (0.25f + 0.5f * unit(s_rng)) * (xr - xl), y};
        if (ClearOfObstacles(at))
            return {at, i};
    }
}

Vec2 RandomPoint() {
    return RandomSpot().at;
}

// ---- The agents ----

// Each agent walks a route to its target, as the character client orders
// it: the map's route, one move order per leg. New orders on arrival at the
// route's end and on a stop short of a leg's end (a contact that no detour
// gets past).
constexpr uint32_t ROUTE_POINTS = 64;

struct Route {
    PathPoint points[ROUTE_POINTS];
    uint32_t  count = 0, next = 0;
};
std::vector<Route> s_routes;
uint32_t           s_arrivals = 0, s_stops = 0;

void SetOutFor(AgentId id) {
    CAgent* a     = AgentGet(AgentContextGet(), WORLD_CLIENT, id);
    Route&  route = s_routes[id];
    route.count = route.next = 0;
    for (uint32_t tries = 0; tries < 8 && !route.count; ++tries)
        MapFindPathTo(a->m_point, {RandomPoint(), 0, nullptr}, 1e9f, ROUTE_POINTS, &route.count, route.points);
    if (route.count)
        AgentMoveTo(id, route.points[route.next++], 1.0f, 1, 0);
}

void OnNotify(const AgentNotification* n) {
    if (n->code == AGENT_NOTIFY_ARRIVE) {
        Route& route = s_routes[n->agent];
        if (route.next < route.count) {
            AgentMoveTo(n->agent, route.points[route.next++], 1.0f, 1, 0);
            return;
        }
        ++s_arrivals;
        SetOutFor(n->agent);
    } else if (n->code == AGENT_NOTIFY_STOP) {
        ++s_stops;
        SetOutFor(n->agent);
    }
}

void Factory(AgentId, uint32_t, uint32_t, AgentNotifyFunc* func, void** object, float[3], uint32_t[2]) {
    *func   = OnNotify;
    *object = nullptr;
}

struct Agents {
    PropContext* context;
    PathState*   path;
    MapPathLoan* map;
    Agents() {
        path              = World();
        const GridRect& r = path->staticData->rect;
        context = PropContextCreate(PROP_CONTEXT_INTERACTIVE);
        PropContextSet(context);
        map = new MapPathLoan(path, {r.x0, r.y0, r.x1, r.y1}, 1);
        AgentDefRegister(1, Factory);
        s_routes.assign(AGENTS + 1, Route{});
        AgentSetWorldRect({r.x0, r.y0, r.x1, r.y1});
        for (AgentId id = 1; id <= AGENTS; ++id) {
            AgentCreateParams p{};
            p.id             = id;
            p.agentDef       = 1;
            p.flags          = AGENT_FLAG_BLOCKING;
            p.point          = {RandomPoint(), 0, nullptr};
            p.facing         = {1, 0};
            p.facingMode     = 1;
            p.maxSpeed       = SPEED;
            p.moveSpeed      = 1;
            p.boundingRadius = RADIUS;
            p.teamRadius     = RADIUS;
            p.targetPoint = p.segmentPoint = PathPointInvalid();
            AgentMsgCreate(p);
            SetOutFor(id);
        }
    }
    ~Agents() {
        AgentClearAll(1);
        delete map;
        PropContextSet(nullptr);
        PropContextDestroy(context);
    }
};

void BM_AgentTick(benchmark::State& state) {
    if (!World()) {
        state.SkipWithError("map not built");
        return;
    }
    s_rng.seed(SEED);
    Agents agents;
    s_arrivals = s_stops = 0;
    for (auto _ : state) {
        for (uint32_t i = 0; i < TICKS_PER_SECOND; ++i) {
            AgentMsgTime(TICK_MS);  // the server's clock keeps pace
            AgentTick(TICK_MS);
        }
    }
    // The positions' sum shows two builds moved the agents alike.
    uint32_t moving = 0;
    uint32_t hash   = 2166136261u;
    for (AgentId id = 1; id <= AGENTS; ++id) {
        CAgent* a = AgentGet(AgentContextGet(), WORLD_CLIENT, id);
        moving += a->IsMoving();
        uint32_t bits[2];
        std::memcpy(bits, &a->m_point.position, sizeof(bits));
        for (uint32_t b : bits)
            hash = (hash ^ b) * 16777619u;
    }
    state.counters["moving"] = double(moving);
    state.counters["positions"] = double(hash % 1000000);
    state.counters["trapezoids"] = double(agents.path->staticData->map[0].trapezoidCount);
    state.counters["obstacles"]  = double(Obstacles().size());
    state.counters["arrivals"]   = double(s_arrivals);
    state.counters["stops"]      = double(s_stops);
    state.SetLabel("per simulated second");
}

// ---- Detour's crowd ----

struct Crowd {
    PathDetourLinked dt;
    dtCrowd*         crowd = nullptr;

    Crowd() {
        if (!World() || !CutWorld() || !PathDetourBuildLinked(CutWorld(), 0, &dt))
            return;
        crowd = dtAllocCrowd();
        crowd->init(int(AGENTS), RADIUS, dt.mesh);
        dtCrowdAgentParams ap = {};
        ap.radius                = RADIUS;
        ap.height                = 2;
        ap.maxAcceleration       = 8 * SPEED;
        ap.maxSpeed              = SPEED;
        ap.collisionQueryRange   = RADIUS * 12;
        ap.pathOptimizationRange = RADIUS * 30;
        ap.updateFlags           = DT_CROWD_OBSTACLE_AVOIDANCE | DT_CROWD_SEPARATION;
        ap.obstacleAvoidanceType = 3;
        ap.separationWeight      = 2;
        for (uint32_t i = 0; i < AGENTS; ++i) {
            Vec2  at     = RandomPoint();
            float pos[3] = {at.x, 0, at.y};
            int   index  = crowd->addAgent(pos, &ap);
            Retarget(index);
        }
    }
    ~Crowd() { dtFreeCrowd(crowd); }
    void Retarget(int index) {
        if (index < 0)
            return;
        Spot        to     = RandomSpot();
        const auto* trap   = FindTrapezoid(CutWorld(), {to.at, 0, nullptr});
        float       pos[3] = {to.at.x, 0, to.at.y};
        if (trap)
            crowd->requestMoveTarget(index, dt.Polys({trap}, to.at, to.at)[0], pos);
    }
    uint32_t retargets = 0;
    // A new target on arrival or a failed route, as the agents get one.
    void RetargetArrived() {
        for (int i = 0; i < crowd->getAgentCount(); ++i) {
            const dtCrowdAgent* a = crowd->getAgent(i);
            if (!a->active)
                continue;
            float dx = a->npos[0] - a->targetPos[0], dz = a->npos[2] - a->targetPos[2];
            if (dx * dx + dz * dz < 1 || a->targetState == DT_CROWDAGENT_TARGET_FAILED) {
                Retarget(i);
                ++retargets;
            }
        }
    }
};

void BM_DetourCrowdUpdate(benchmark::State& state) {
    s_rng.seed(SEED);
    Crowd c;
    if (!c.crowd || c.crowd->getAgentCount() != int(AGENTS)) {
        state.SkipWithError("navigation mesh not built");
        return;
    }
    for (auto _ : state) {
        for (uint32_t i = 0; i < TICKS_PER_SECOND; ++i) {
            c.crowd->update(TICK_MS / 1000.0f, nullptr);
            c.RetargetArrived();
        }
    }
    state.counters["polygons"]  = double(c.dt.trapOfPoly.size());
    state.counters["retargets"] = double(c.retargets);
    // Obstacles whose centre the cut ground still holds: 0 when every cut held.
    uint32_t uncut = 0;
    for (const PathObstaclePlacement& o : Obstacles())
        uncut += FindTrapezoid(CutWorld(), {o.position, 0, nullptr}) != nullptr;
    state.counters["uncut"] = double(uncut);
    state.counters["obstacles"] = double(Obstacles().size());
    state.SetLabel("per simulated second");
}

} // namespace

BENCHMARK(BM_AgentTick)->Unit(benchmark::kMillisecond)->Iterations(SECONDS);
BENCHMARK(BM_AgentTick)->Unit(benchmark::kMillisecond)->Iterations(16);
BENCHMARK(BM_DetourCrowdUpdate)->Unit(benchmark::kMillisecond)->Iterations(SECONDS);
BENCHMARK(BM_DetourCrowdUpdate)->Unit(benchmark::kMillisecond)->Iterations(16);
BENCHMARK_MAIN();
