// A fake agent view and character client for the camera and the movement
// input: agents by id, the controlled character's facing, and a record of
// what the camera set on them.
#pragma once
#include <map>
#include <vector>

#include "Client/Ui/Game/GmCamCtl.h"

struct FakeAgent {
    Vec3     position{0, 0, -1000};
    Vec2     facing{1, 0};
    float    height = 100;
    uint32_t flags  = 0;
    uint32_t token  = 0;
    uint32_t masks  = 0;  // the find masks it passes
};

struct FakeWorld {
    std::map<AgentId, FakeAgent>             agents;
    AgentId                                  controlled = 1;
    std::vector<std::pair<AgentId, uint8_t>> alphas;
    std::vector<bool>                        hidden;
    std::vector<Vec2>                        facings;  // given to the controlled character
    Vec2                                     playerFacing{1, 0};
    bool                                     movedRecently = false;
    uint32_t                                 feature = 0, mission = 0;
};
inline FakeWorld* g_world = nullptr;

inline FakeAgent* Find(AgentId id) {
    auto it = g_world->agents.find(id);
    return it == g_world->agents.end() ? nullptr : &it->second;
}

inline const GmCamWorldOps kFakeOps{
    [](AgentId a) { return Find(a) != nullptr; },
    [](AgentId a, Vec3* p) { return Find(a) ? (*p = Find(a)->position, true) : false; },
    [](AgentId a, Vec2* f) { return Find(a) ? (*f = Find(a)->facing, true) : false; },
    [](AgentId a, float* h) { return Find(a) ? (*h = Find(a)->height, true) : false; },
    [](AgentId a) { return Find(a) ? Find(a)->flags : 0u; },
    [](uint32_t mask, TArray<AgentId>* out) {
        for (auto& [id, agent] : g_world->agents)
            if (agent.masks & mask)
                out->Add(id);
    },
    [](AgentId a) { return Find(a) ? Find(a)->token : 0u; },
    []() { return g_world->controlled; },
    [](AgentId a, uint8_t alpha) { g_world->alphas.push_back({a, alpha}); },
    []() { return g_world->playerFacing; },
    [](const Vec2& f) { g_world->facings.push_back(f); },
    []() { return g_world->movedRecently; },
    [](bool h) { g_world->hidden.push_back(h); },
    [](uint32_t) { return g_world->feature; },
    []() { return g_world->mission; },
};

