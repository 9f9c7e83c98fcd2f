// 1,000 agents walking to random targets across an 8192 x 8192 floor with
// contacts (radius 20, the definition's spacing between them) and 300 round
// obstacles to step round, a new target on every arrival or stop: the cost of
// one simulated second of AgentTick in 20-ms ticks, beside Detour's
// dtCrowd::update with the same ticks, agents, radii, speed and targets on
// the same floor polygon (Detour's crowd has no round obstacles: its floor is
// open).
#include <benchmark/benchmark.h>

#include <DetourCrowd.h>
#include <DetourNavMesh.h>
#include <DetourNavMeshBuilder.h>
#include <DetourNavMeshQuery.h>

#include <cmath>
#include <random>
#include <vector>

#include "Base/Rtl/Prop.h"
#include "Engine/Agent/AgentInt.h"
#include "Engine/Map/Map.h"
#include "Engine/Map/Path/Path.h"
#include "../tests/support/PathFixture.h"

namespace {

constexpr uint32_t AGENTS  = 1000;
constexpr float    SIDE    = 8192;
constexpr uint32_t OBSTACLES = 300;
constexpr float    RADIUS  = 20;
constexpr float    SPEED   = 100;
constexpr uint32_t TICK_MS = 20;
constexpr uint32_t TICKS_PER_SECOND = 1000 / TICK_MS;

std::mt19937 s_rng(45);

Vec2 RandomPoint() {
    std::uniform_real_distribution<float> d(100, SIDE - 100);
    return {d(s_rng), d(s_rng)};
}

// ---- The agents ----

void OnNotify(const AgentNotification* n) {
    if (n->code == AGENT_NOTIFY_ARRIVE || n->code == AGENT_NOTIFY_STOP)
        AgentMoveTo(n->agent, {RandomPoint(), 0, nullptr}, 1.0f, 1, 0);
}

void Factory(AgentId, uint32_t, uint32_t, AgentNotifyFunc* func, void** object, float[3], uint32_t[2]) {
    *func   = OnNotify;
    *object = nullptr;
}

// The floor as one trapezoid, with the obstacles in its grid.
PathState* BuildMap() {
    ContentPathMap map = PathFixtureMap({PathFixturePlane({{0, SIDE, 0, SIDE, 0, SIDE}})}, 0, 0, SIDE, SIDE);
    std::vector<ContentPathObstacle> obstacles;
    for (uint32_t i = 0; i < OBSTACLES; ++i) {
        Vec2 at = RandomPoint();
        obstacles.push_back({at.x, at.y, 50});
    }
    ContentPathObstacleGrid(obstacles, &map);
    ContentBytes bytes;
    ContentPathWriteBloated(map, &bytes);
    return PathImport({0, 0, SIDE, SIDE}, bytes.data(), uint32_t(bytes.size()), nullptr);
}

struct Agents {
    PropContext* context;
    PathState*   path;
    Agents() {
        path = BuildMap();
        MapSetPathState(path, {0, 0, SIDE, SIDE}, 1);
        context = PropContextCreate(PROP_CONTEXT_INTERACTIVE);
        PropContextSet(context);
        AgentDefRegister(1, Factory);
        AgentSetWorldRect({0, 0, SIDE, SIDE});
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
            AgentMoveTo(id, {RandomPoint(), 0, nullptr}, 1.0f, 1, 0);
        }
    }
    ~Agents() {
        AgentClearAll(1);
        PropContextSet(nullptr);
        PropContextDestroy(context);
        MapSetPathState(nullptr, {0, 0, 0, 0}, 0);
        PathDestroy(path);
    }
};

void BM_AgentTick(benchmark::State& state) {
    Agents agents;
    for (auto _ : state) {
        for (uint32_t i = 0; i < TICKS_PER_SECOND; ++i) {
            AgentMsgTime(TICK_MS);  // the server's clock keeps pace
            AgentTick(TICK_MS);
        }
    }
    uint32_t moving = 0;
    for (AgentId id = 1; id <= AGENTS; ++id)
        moving += AgentGet(AgentContextGet(), WORLD_CLIENT, id)->IsMoving();
    state.counters["moving"] = double(moving);
    state.counters["map"]    = agents.path ? 1 : 0;
    state.SetLabel("per simulated second");
}

// ---- Detour's crowd ----

struct Crowd {
    dtNavMesh*      mesh   = nullptr;
    dtNavMeshQuery* query  = nullptr;
    dtCrowd*        crowd  = nullptr;
    dtPolyRef       floor  = 0;

    Crowd() {
        // The floor: one four-sided polygon, corners on a 1-unit grid.
        const uint16_t side    = uint16_t(SIDE);
        uint16_t       verts[] = {0, 0, side, side, 0, side, side, 0, 0, 0, 0, 0};
        uint16_t       polys[] = {0, 1, 2, 3, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF};
        uint16_t       flags[] = {1};
        uint8_t        areas[] = {0};
        dtNavMeshCreateParams p = {};
        p.verts = verts;
        p.vertCount = 4;
        p.polys = polys;
        p.polyFlags = flags;
        p.polyAreas = areas;
        p.polyCount = 1;
        p.nvp = 4;
        p.bmin[0] = 0;
        p.bmin[1] = -1;
        p.bmin[2] = 0;
        p.bmax[0] = SIDE;
        p.bmax[1] = 1;
        p.bmax[2] = SIDE;
        p.walkableHeight = 2;
        p.walkableRadius = RADIUS;
        p.walkableClimb = 1;
        p.cs = 1;
        p.ch = 1;
        p.buildBvTree = true;
        unsigned char* data = nullptr;
        int            size = 0;
        if (!dtCreateNavMeshData(&p, &data, &size))
            return;
        mesh = dtAllocNavMesh();
        mesh->init(data, size, DT_TILE_FREE_DATA);
        query = dtAllocNavMeshQuery();
        query->init(mesh, 2048);
        dtQueryFilter filter;
        const float   centre[3] = {SIDE / 2, 0, SIDE / 2}, extents[3] = {10, 2, 10};
        float         nearest[3];
        query->findNearestPoly(centre, extents, &filter, &floor, nearest);
        crowd = dtAllocCrowd();
        crowd->init(int(AGENTS), RADIUS, mesh);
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
    ~Crowd() {
        dtFreeCrowd(crowd);
        dtFreeNavMeshQuery(query);
        dtFreeNavMesh(mesh);
    }
    void Retarget(int index) {
        Vec2  to     = RandomPoint();
        float pos[3] = {to.x, 0, to.y};
        crowd->requestMoveTarget(index, floor, pos);
    }
    // A new target on arrival, as the agents get one.
    void RetargetArrived() {
        for (int i = 0; i < crowd->getAgentCount(); ++i) {
            const dtCrowdAgent* a = crowd->getAgent(i);
            if (!a->active)
                continue;
            float dx = a->npos[0] - a->targetPos[0], dz = a->npos[2] - a->targetPos[2];
            if (dx * dx + dz * dz < 1)
                Retarget(i);
        }
    }
};

void BM_DetourCrowdUpdate(benchmark::State& state) {
    Crowd c;
    if (!c.crowd) {
        state.SkipWithError("navigation mesh not built");
        return;
    }
    for (auto _ : state) {
        for (uint32_t i = 0; i < TICKS_PER_SECOND; ++i) {
            c.crowd->update(TICK_MS / 1000.0f, nullptr);
            c.RetargetArrived();
        }
    }
    state.SetLabel("per simulated second");
}

} // namespace

BENCHMARK(BM_AgentTick)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DetourCrowdUpdate)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
